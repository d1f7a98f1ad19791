/* Runtime-internal: the server record, its request and route types and the
   functions that the web server's files (server, request, response) share.
   Generated code and hosts use vexla_web.h only. */
#ifndef VEXLA_WEB_INTERNAL_H
#define VEXLA_WEB_INTERNAL_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include "vexla_memory.h"
#include "vexla_support.h"
#include "vexla_web.h"

enum {
    WEB_MAX_ROUTES = 128,
    WEB_MAX_HEADERS = 64,
    WEB_MAX_PARAMS = 32,
    WEB_MAX_RESPONSE_HEADERS = 32,
    /* URL, header names and header values share one budget. */
    WEB_HEADER_BYTES = 16384,
    WEB_DEFAULT_BODY_LIMIT = 1048576,
    WEB_MAX_BODY_LIMIT = 16777216,
    WEB_DEFAULT_TIMEOUT_MS = 5000,
    WEB_MIN_TIMEOUT_MS = 50,
    WEB_MAX_TIMEOUT_MS = 60000,
    /* Largest response head or OpenAPI document the writers assemble. */
    WEB_OUTPUT_CAP = 0x1010000,
    WEB_ARENA_BLOCK = 65536,
    WEB_READ_CHUNK = 4096,
    /* How long a connection closed after an error reply or with unread input
       keeps draining what the client still sends. */
    WEB_LINGER_MS = 1000,
    WEB_ALLOW_LIST_MAX = 255,
    WEB_PARAM_NAME_MAX = 127,
};

static const char JSON_TYPE[] = "application/json; charset=utf-8";
static const char TEXT_TYPE[] = "text/plain; charset=utf-8";
static const char HTML_TYPE[] = "text/html; charset=utf-8";
/* The answer to a request the server cannot read as one. */
static const char BAD_REQUEST_BODY[] = "{\"error\":\"bad_request\"}";

typedef struct WebRoute {
    char method[16];
    char path[256];
    char summary[256];
} WebRoute;

typedef struct WebPair {
    const char *name;
    const char *value;
} WebPair;

typedef struct WebServer WebServer;

/* Per-connection parser state; llhttp's data member points here. */
typedef struct WebParseState {
    WebServer *server;
    StrBuf url;
    StrBuf header_name;
    StrBuf header_value;
    StrBuf body;
    uint64_t header_bytes;
    bool in_value;
    bool message_complete;
    int32_t error_status;
} WebParseState;

struct WebServer {
    int listen_fd;
    int client_fd;
    int32_t port;
    /* The bound IPv4 address as text, and whether it is a loopback one
       (127.0.0.0/8): such a server answers only to local host names. */
    char bind_address[16];
    bool loopback_bind;
    int32_t served;
    int32_t max_body_bytes;
    int32_t timeout_ms;
    char cors_origin[256];
    WebRoute routes[WEB_MAX_ROUTES];
    int32_t route_count;
    VexlaArena *arena;
    bool request_active;
    bool response_sent;
    /* The client may still be sending (error reply, bytes after the request):
       give it time before closing, so our answer is not lost to a reset. */
    bool linger;
    int32_t status;
    int64_t start_monotonic_ms;
    int64_t start_unix_ms;
    int64_t duration_ms;
    char method[16];
    const char *raw_url;
    const char *path;
    const char *query;
    const char *body;
    uint64_t body_length;
    WebPair headers[WEB_MAX_HEADERS];
    int32_t header_count;
    WebPair params[WEB_MAX_PARAMS];
    int32_t param_count;
    WebPair response_headers[WEB_MAX_RESPONSE_HEADERS];
    int32_t response_header_count;
    /* Kept in the server so that a run ended in the middle of a read still
       frees the parse buffers through the server's destructor. */
    WebParseState parse;
};

/* What programs set up before and while serving; copied into a server at listen. */
typedef struct WebModuleState {
    WebRoute routes[WEB_MAX_ROUTES];
    int32_t route_count;
    char cors_origin[256];
    int32_t max_body_bytes;
    int32_t timeout_ms;
} WebModuleState;

extern WebModuleState web_module;
/* The one live server, or null. */
extern WebServer *web_current_server;

/* ---- server (vexla_web_server.c) --------------------------------------------------- */

/* Whether the banner and the request lines may be written to standard error. */
bool console_log_enabled(void);

/* ---- request (vexla_web_request.c) ------------------------------------------------- */

typedef enum ReadOutcome {
    READ_COMPLETE,
    READ_TIMEOUT,
    READ_CONNECTION_ERROR,
    READ_PARSE_ERROR,
    READ_SILENT_CLOSE,
} ReadOutcome;

/* Reads and parses the connection's request and, when it is complete, sets up
   the server's request fields; the parse buffers are freed either way. */
ReadOutcome web_read_request(WebServer *server);
void parse_buffers_free(WebParseState *state);
bool is_param_segment(const char *segment, size_t length);
/* Segment-wise match of a route pattern against a decoded path; captures may be null. */
bool web_path_match(VexlaArena *arena, const char *pattern, const char *path, WebPair *captures,
                    int32_t *count);
/* The request handed to the program, or null. */
WebServer *web_active_request(void);
/* The first request header of that name (ASCII case-insensitive), or null. */
const WebPair *web_find_header(const WebServer *server, const char *name);

/* ---- request checks (vexla_web_guard.c) -------------------------------------------- */

/* Answers a request that repeats Host or Origin (400) or that another site or
   another host name sent (421 for a Host a loopback server does not answer to,
   403 for an unsafe method from a foreign Origin); true when it did, so no
   handler runs. */
bool web_refuse_request(WebServer *server);

/* ---- response (vexla_web_response.c) ----------------------------------------------- */

/* Writes one whole response: marks it sent, records status and duration and
   prints the console line. The connection is closed by the caller. */
void web_send_response(WebServer *server, int status, const char *content_type, const char *body,
                       size_t body_length, const char *allow);
void send_json(WebServer *server, int status, const char *json, const char *allow);

#endif

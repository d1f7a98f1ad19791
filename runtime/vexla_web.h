/* Web API server: routes, listening, request parsing, request accessors,
   responses, CORS, the OpenAPI document and the request log. One connection
   at a time on the calling thread; every response closes its connection. */
#ifndef VEXLA_WEB_H
#define VEXLA_WEB_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include "vexla_memory.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Result of vexla_web_listen: error is null or a static code ("web_invalid_port",
   "web_socket_failed", "web_invalid_bind_addr", "web_bind_failed",
   "web_listen_failed"); value is the bound port, 0 on failure. */
typedef struct VexlaWebListenResult {
    const char *error;
    int32_t value;
} VexlaWebListenResult;

/* Answer of an optional request lookup; text is never null ("" when not found). */
typedef struct VexlaWebOption {
    bool found;
    const char *text;
} VexlaWebOption;

/* ---- server control ------------------------------------------------------------ */

/* Body limit 1..16777216 bytes and request time-out 50..60000 ms, both read as
   unsigned 32-bit values; a value out of range leaves its setting unchanged. */
void vexla_web_limits(int32_t max_body_bytes, int32_t timeout_ms);
/* Sets the allowed CORS origin (cut to 255 bytes); null, or a text holding CR
   or LF, switches CORS off. */
void vexla_web_cors(const char *origin);
/* Registers a route (at most 128; method "*" matches every method). */
void vexla_web_route(const char *method, const char *path_pattern, const char *summary);
/* Listens on VEXLA_BIND_ADDR (default 127.0.0.1) and the port (0: any free one). */
VexlaWebListenResult vexla_web_listen(int32_t port);
/* Finishes the previous request and waits for the next one for the program.
   False when serving is over (no server, max_requests > 0 connections served,
   or accepting failed). */
bool vexla_web_accept(int32_t max_requests);
/* Finishes the pending request, releases the server and resets routes, CORS
   origin and limits to their defaults. */
void vexla_web_close(void);

/* ---- routing and request accessors ----------------------------------------------
   Lookups copy into the given arena (null: the active arena), so results outlive
   the request. */

/* Whether the current request matches; on a match its path parameters become
   the captures of this pattern. */
bool vexla_web_match(const char *method, const char *pattern);
const char *vexla_req_method(VexlaArena *arena);
const char *vexla_req_path(VexlaArena *arena);
VexlaWebOption vexla_req_query(VexlaArena *arena, const char *name);
VexlaWebOption vexla_req_param(VexlaArena *arena, const char *name);
VexlaWebOption vexla_req_header(VexlaArena *arena, const char *name);
VexlaWebOption vexla_req_cookie(VexlaArena *arena, const char *name);
const char *vexla_req_body(VexlaArena *arena);

/* ---- responses, OpenAPI document, request log -------------------------------- */

void vexla_res_header(const char *name, const char *value);
void vexla_res_text(int32_t status, const char *text);
void vexla_res_json(int32_t status, const char *json_text);
bool vexla_res_sent(void);
/* OpenAPI 3.0.3 document of the live server's routes (else the registered ones). */
const char *vexla_web_openapi(VexlaArena *arena);
/* JSON record of the current request: ts, method, path, status, duration_ms. */
const char *vexla_web_request_log(VexlaArena *arena);

/* ---- route patterns --------------------------------------------------------------
   A pattern is split at '/'; a segment of two or more bytes that begins with ':'
   captures a path parameter named by the rest of the segment. The checker, the
   interpreter and the translator use these to tell path parameters from query
   parameters, the server to match and to describe routes. */

/* Number of parameter segments in the pattern. */
int vexla_route_param_count(const char *pattern);
/* The index-th parameter (from 0): its name's start inside the pattern and its
   length. False when there is no such parameter. */
bool vexla_route_param_at(const char *pattern, int index, const char **name, size_t *length);
/* Whether some parameter segment of the pattern is named exactly name. */
bool vexla_route_has_param(const char *pattern, const char *name);

#ifdef __cplusplus
}
#endif

#endif

/* Web API server: module state, listening, the accept step with request parsing
   on llhttp, routing and request accessors, the response writer with CORS and the
   console request line, the OpenAPI document and the request log.

   Everything runs on the calling thread. One connection is open at a time, the
   program answers it between vexla_web_accept calls, and every response closes
   the connection. */
#include "vexla_web.h"

#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <llhttp.h>

#include "vexla_http.h"
#include "vexla_json.h"
#include "vexla_sys.h"

enum {
    /* Routes beyond 128 are silently left out of both the module list and the running server's
       list by vexla_web_route. */
    WEB_MAX_ROUTES = 128,
    /* A 65th distinct header makes commit_header refuse the request with 431; repeated Cookie
       headers fold into one entry and take no extra slot. */
    WEB_MAX_HEADERS = 64,
    /* Path parameters past 32 still take part in matching but are not captured, so vexla_req_param
       cannot see them. */
    WEB_MAX_PARAMS = 32,
    /* Program headers past 32 are dropped without notice by vexla_res_header. */
    WEB_MAX_RESPONSE_HEADERS = 32,
    /* URL, header names and header values share one budget. */
    WEB_HEADER_BYTES = 16384,
    /* Default request body limit in bytes; vexla_web_limits accepts 1 up to WEB_MAX_BODY_LIMIT and
       ignores anything else. */
    WEB_DEFAULT_BODY_LIMIT = 1048576,
    WEB_MAX_BODY_LIMIT = 16777216,
    /* The read time-out in milliseconds covers the whole request from accept and also sets the
       socket send time-out; vexla_web_limits keeps it between WEB_MIN_TIMEOUT_MS and
       WEB_MAX_TIMEOUT_MS. */
    WEB_DEFAULT_TIMEOUT_MS = 5000,
    WEB_MIN_TIMEOUT_MS = 50,
    WEB_MAX_TIMEOUT_MS = 60000,
    /* Largest response head or OpenAPI document the writers assemble. */
    WEB_OUTPUT_CAP = 0x1010000,
    /* Block size for the server arena that holds each request's strings until reset_request resets
       it. */
    WEB_ARENA_BLOCK = 65536,
    /* Bytes asked for per recv in read_request; each chunk received goes to llhttp whole. */
    WEB_READ_CHUNK = 4096,
    /* How long a connection closed after an error reply or with unread input
       keeps draining what the client still sends. */
    WEB_LINGER_MS = 1000,
    /* Longest Allow list allowed_methods builds, so that it fits a 256-byte array with its
       terminator. */
    WEB_ALLOW_LIST_MAX = 255,
    /* Parameter names in the OpenAPI document are cut to this many bytes; see add_operation. */
    WEB_PARAM_NAME_MAX = 127,
};

/* Content types written into response heads; JSON_TYPE also serves every built-in error answer. */
static const char JSON_TYPE[] = "application/json; charset=utf-8";
static const char TEXT_TYPE[] = "text/plain; charset=utf-8";
static const char HTML_TYPE[] = "text/html; charset=utf-8";

/* A registered route as route_fill stores it: the method cut to 15 bytes, pattern and summary to
   255, each NUL-terminated. */
typedef struct WebRoute {
    char method[16];
    char path[256];
    char summary[256];
} WebRoute;

/* Name and value strings held in the server arena for headers, parameters and response headers, so
   they stay valid only until reset_request resets that arena. */
typedef struct WebPair {
    const char *name;
    const char *value;
} WebPair;

/* Growable NUL-terminated byte buffer on the heap. */
typedef struct StrBuf {
    /* data stays NULL until the first append; length excludes the terminator, capacity includes
       it. */
    char *data;
    size_t length;
    size_t capacity;
} StrBuf;

typedef struct WebServer WebServer;

/* Per-connection parser state; llhttp's data member points here. */
typedef struct WebParseState {
    /* Back pointer through which the callbacks reach the body limit, the header list and the
       arena. */
    WebServer *server;
    StrBuf url;
    StrBuf header_name;
    StrBuf header_value;
    StrBuf body;
    /* URL, header names and values summed together, checked by header_budget_exceeded against
       WEB_HEADER_BYTES. */
    uint64_t header_bytes;
    /* True once a value piece of the current header arrived, so the next name piece means the
       previous header is whole and must be committed first. */
    bool in_value;
    /* Set by web_on_message_complete; read_request checks it after every llhttp call. */
    bool message_complete;
    /* 413 or 431 recorded by a callback before it stops the parser, zero otherwise;
       answer_read_failure lets it decide the reply. */
    int32_t error_status;
} WebParseState;

struct WebServer {
    /* Both descriptors are -1 while closed; close_client and web_server_destroy test this before
       closing. */
    int listen_fd;
    int client_fd;
    /* The port actually bound, read back with getsockname, so a listen on port 0 reports the port
       the system chose. */
    int32_t port;
    /* Connections accepted so far, counted whether or not they reached the program;
       vexla_web_accept compares it with max_requests. */
    int32_t served;
    int32_t max_body_bytes;
    int32_t timeout_ms;
    /* Empty means no CORS headers and no built-in OPTIONS answer. */
    char cors_origin[256];
    /* Copy of the module routes taken at listen and extended by vexla_web_route during the run;
       the 405 check and the OpenAPI document read it. */
    WebRoute routes[WEB_MAX_ROUTES];
    int32_t route_count;
    VexlaArena *arena;
    /* True only between vexla_web_accept handing a request to the program and the next
       web_finish_request; every accessor checks it through active_request. */
    bool request_active;
    /* Set by web_send_response; once true, the program's further replies are ignored. */
    bool response_sent;
    /* The client may still be sending (error reply, bytes after the request):
       give it time before closing, so our answer is not lost to a reset. */
    bool linger;
    /* The status actually sent, 0 while nothing was sent, and 500 when the program's head could
       not be built. */
    int32_t status;
    /* Set at accept in reset_request; both the read deadline and duration_ms count from it. */
    int64_t start_monotonic_ms;
    int64_t start_unix_ms;
    int64_t duration_ms;
    char method[16];
    /* raw_url is the target as received, path its percent-decoded part before '?', query the
       undecoded rest after '?' or "" when there is none. */
    const char *raw_url;
    const char *path;
    const char *query;
    const char *body;
    /* Kept beside body so vexla_req_body copies by length rather than by strlen. */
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

/* ---- module state ------------------------------------------------------------------ */

typedef struct WebModuleState {
    /* What the program registers, with or without a running server; vexla_web_listen copies it
       into the new server and web_server_destroy restores defaults via module_reset. */
    WebRoute routes[WEB_MAX_ROUTES];
    int32_t route_count;
    char cors_origin[256];
    int32_t max_body_bytes;
    int32_t timeout_ms;
} WebModuleState;

/* Starts with the same defaults module_reset restores. */
static WebModuleState module = {.max_body_bytes = WEB_DEFAULT_BODY_LIMIT,
                                .timeout_ms = WEB_DEFAULT_TIMEOUT_MS};
/* The one listening server or NULL; every public function goes through it, so a new listen first
   releases the old server. */
static WebServer *current_server;

static void module_reset(void) {
    /* Route texts stay in the array; a count of 0 alone makes them unused. */
    module.route_count = 0;
    module.cors_origin[0] = '\0';
    module.max_body_bytes = WEB_DEFAULT_BODY_LIMIT;
    module.timeout_ms = WEB_DEFAULT_TIMEOUT_MS;
}

/* Copies text into a fixed field, cut to the field's size. */
static void copy_cut(char *field, size_t size, const char *text) {
    /* Needs non-NULL text and a size of at least 1; a 20-byte method copied into method[16] keeps
       its first 15 bytes. */
    size_t length = strlen(text);
    if (length > size - 1) length = size - 1;
    memcpy(field, text, length);
    field[length] = '\0';
}

/* ---- small helpers ------------------------------------------------------------------- */

static int ascii_lower(int c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; }

/* Folds only A-Z, independent of the C locale, and returns 0 on equality as strcmp does; when b
   ends first the loop stops on the differing byte against b's terminator. */
static int ascii_strcasecmp(const char *a, const char *b) {
    const unsigned char *x = (const unsigned char *)a, *y = (const unsigned char *)b;
    while (*x && ascii_lower(*x) == ascii_lower(*y)) x++, y++;
    return ascii_lower(*x) - ascii_lower(*y);
}

/* A NULL arena selects the runtime's active arena, for public functions whose arena argument may
   be NULL. */
static VexlaArena *arena_or_active(VexlaArena *arena) {
    return arena ? arena : vexla_get_active_arena();
}

/* Copies exactly length bytes and adds a terminator, so text need not be terminated; with length 0
   text is not read. */
static char *arena_strndup(VexlaArena *arena, const char *text, size_t length) {
    char *copy = (char *)vexla_arena_alloc(arena_or_active(arena), length + 1);
    if (length) memcpy(copy, text, length);
    copy[length] = '\0';
    return copy;
}

static char *arena_strdup(VexlaArena *arena, const char *text) {
    /* A NULL text is copied as "". */
    if (!text) text = "";
    return arena_strndup(arena, text, strlen(text));
}

/* Used to refuse a CORS origin or program header that would end its head line early and start
   another. */
static bool has_line_break(const char *text) { return strpbrk(text, "\r\n") != NULL; }

static int64_t elapsed_since(int64_t start_ms) {
    int64_t elapsed = vexla_time_monotonic_ms() - start_ms;
    /* Clamped so a duration is never reported below zero. */
    return elapsed < 0 ? 0 : elapsed;
}

/* ---- StrBuf ----------------------------------------------------------------------------- */

/* Appends n bytes unless the length would pass cap; capacity starts at 256 and
   doubles, but never beyond cap + 1. */
static bool strbuf_append_max(StrBuf *buf, const char *bytes, size_t n, size_t cap) {
    /* A zero-byte append succeeds without allocating, so data may still be NULL afterwards;
       callers check data before reading it. */
    if (n == 0) return true;
    /* Written as a subtraction so length + n cannot wrap; with cap 16384, length 16000 and n 500,
       16000 > 15884 refuses the append. */
    if (n > cap || buf->length > cap - n) return false;
    size_t needed = buf->length + n + 1;
    if (needed > buf->capacity) {
        /* Example: 300 bytes into an empty buffer need 301, so capacity goes 256 then 512; with
           cap 1000 and 700 needed, doubling reaches 1024 and is clamped to 1001, still enough
           since length + n stays within cap. */
        size_t capacity = buf->capacity ? buf->capacity : 256;
        while (capacity < needed) capacity *= 2;
        if (capacity > cap + 1) capacity = cap + 1;
        char *grown = (char *)realloc(buf->data, capacity);
        /* On failure the old data stays owned by buf and the append reports false, as a cap
           overrun does. */
        if (!grown) return false;
        buf->data = grown;
        buf->capacity = capacity;
    }
    memcpy(buf->data + buf->length, bytes, n);
    buf->length += n;
    buf->data[buf->length] = '\0';
    return true;
}

static bool strbuf_add(StrBuf *buf, const char *text) {
    /* Every writer-side append is bounded by WEB_OUTPUT_CAP; a false result is what sends
       build_response_head's caller to its 500 fallback. */
    return strbuf_append_max(buf, text, strlen(text), WEB_OUTPUT_CAP);
}

static void strbuf_clear(StrBuf *buf) {
    /* Keeps the allocation so the next header name or value reuses it. */
    buf->length = 0;
    if (buf->data) buf->data[0] = '\0';
}

static void strbuf_free(StrBuf *buf) {
    free(buf->data);
    *buf = (StrBuf){0};
}

/* Runs before and after each connection's read and in the destructor; each call leaves zeroed
   buffers, so a further call only frees NULL. */
static void parse_buffers_free(WebParseState *state) {
    strbuf_free(&state->url);
    strbuf_free(&state->header_name);
    strbuf_free(&state->header_value);
    strbuf_free(&state->body);
}

/* ---- route patterns ---------------------------------------------------------------------- */

static bool is_param_segment(const char *segment, size_t length) {
    /* A parameter is ':' followed by at least one byte; a lone ':' is a literal segment. */
    return length >= 2 && segment[0] == ':';
}

/* Walks the '/'-separated segments, counting index down at each parameter; for
   "/users/:id/posts/:pid" and index 1 it passes "", "users", ":id", "posts" and returns "pid" with
   length 3. name points into pattern and is bounded only by length. */
bool vexla_route_param_at(const char *pattern, int index, const char **name, size_t *length) {
    if (!pattern || index < 0) return false;
    const char *p = pattern;
    for (;;) {
        size_t segment = strcspn(p, "/");
        /* The post-decrement runs only on parameter segments, so literal segments never use up the
           index. */
        if (is_param_segment(p, segment) && index-- == 0) {
            if (name) *name = p + 1;
            if (length) *length = segment - 1;
            return true;
        }
        /* The last segment ends the walk, so an index past the last parameter gives false. */
        if (!p[segment]) return false;
        p += segment + 1;
    }
}

/* Each probe restarts the walk at the pattern's start. */
int vexla_route_param_count(const char *pattern) {
    int count = 0;
    while (vexla_route_param_at(pattern, count, NULL, NULL)) count++;
    return count;
}

/* Byte-exact, case-sensitive comparison; a NULL pattern gives false through vexla_route_param_at. */
bool vexla_route_has_param(const char *pattern, const char *name) {
    if (!name) return false;
    size_t wanted = strlen(name);
    const char *found;
    size_t length;
    for (int i = 0; vexla_route_param_at(pattern, i, &found, &length); i++)
        if (length == wanted && !memcmp(found, name, length)) return true;
    return false;
}

/* ---- URL decoding and path matching ----------------------------------------------------- */

static int hex_value(int c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    /* -1 marks a byte that is not a hexadecimal digit. */
    return -1;
}

/* Percent-decodes; malformed escapes stay as they are, %00 is dropped. */
static char *url_decode(VexlaArena *arena, const char *bytes, size_t length, bool plus_is_space) {
    /* Each input byte yields at most one output byte, so length + 1 bytes are enough. */
    char *out = (char *)vexla_arena_alloc(arena_or_active(arena), length + 1);
    size_t o = 0;
    for (size_t i = 0; i < length; i++) {
        char c = bytes[i];
        /* An escape needs two bytes after '%' within length: "a%2" keeps '%' and '2' as typed, and
           "%zz" stays unchanged. */
        if (c == '%' && i + 2 < length) {
            int high = hex_value((unsigned char)bytes[i + 1]);
            int low = hex_value((unsigned char)bytes[i + 2]);
            if (high >= 0 && low >= 0) {
                char decoded = (char)(high * 16 + low);
                /* A decoded zero byte is dropped so the result stays one C string: "%41" gives
                   "A", "a%00b" gives "ab". */
                if (decoded) out[o++] = decoded;
                i += 2;
                continue;
            }
        }
        /* '+' becomes a space only for query parts; the path keeps '+'. */
        out[o++] = (c == '+' && plus_is_space) ? ' ' : c;
    }
    out[o] = '\0';
    return out;
}

static void skip_slashes(const char **p) {
    while (**p == '/') (*p)++;
}

/* Segment-wise match; runs of '/' and leading or trailing '/' do not matter.
   Captured parameter values are the segments of the already decoded path. */
static bool web_path_match(VexlaArena *arena, const char *pattern, const char *path,
                           WebPair *captures, int32_t *count) {
    /* Example: pattern "/users/:id" against "users//42/" compares "users" to "users", captures id
       = "42", skips the slashes and matches with count 1; against "/users/42/posts" the pattern
       ends while "posts" remains, so there is no match. */
    int32_t stored = 0;
    skip_slashes(&pattern);
    skip_slashes(&path);
    while (*pattern) {
        /* A path with fewer segments than the pattern fails here. */
        if (!*path) return false;
        size_t pattern_length = strcspn(pattern, "/");
        size_t path_length = strcspn(path, "/");
        if (is_param_segment(pattern, pattern_length)) {
            /* captures is NULL when allowed_methods only tests a path; then nothing is allocated. */
            if (captures && stored < WEB_MAX_PARAMS) {
                captures[stored].name = arena_strndup(arena, pattern + 1, pattern_length - 1);
                captures[stored].value = arena_strndup(arena, path, path_length);
                stored++;
            }
        } else if (pattern_length != path_length || memcmp(pattern, path, path_length) != 0) {
            return false;
        }
        pattern += pattern_length;
        path += path_length;
        skip_slashes(&pattern);
        skip_slashes(&path);
    }
    /* Leftover path segments mean no match. */
    if (*path) return false;
    /* count is written only on a match, so a failed attempt leaves the caller's count as it was. */
    if (count) *count = stored;
    return true;
}

/* ---- console switch, banner and request line ------------------------------------------ */

static bool env_set(const char *name) { return getenv(name) != NULL; }

static bool env_equals(const char *name, const char *value) {
    const char *set = getenv(name);
    return set && !strcmp(set, value);
}

/* Banner and request lines only go to a console, and never when the user asked
   for quiet or colourless output. */
static bool console_log_enabled(void) {
    /* Any of these variables turns console output off; VEXLA_COLOR and TERM only when they hold
       exactly "0" or "dumb". */
    if (env_set("VEXLA_QUIET") || env_equals("VEXLA_COLOR", "0") || env_set("NO_COLOR") ||
        env_equals("TERM", "dumb"))
        return false;
    /* Tests stderr because the banner and request lines are written there. */
    return isatty(STDERR_FILENO) == 1;
}

#define BOX_RULE                                                                               \
    "──────────────────────────────────────────────────────────"
#define ARROW "  \x1b[1;32m➜\x1b[0m  "

static void print_banner(const char *bind_address, int port, int route_count) {
    const char *env = vexla_env_name();
    /* In the "prod" environment the portal links are left out, matching that those pages are
       refused there; an empty environment name shows as "dev". */
    bool prod = !strcmp(env, "prod");
    const char *env_colour = prod ? "\x1b[1;33m" : "\x1b[1;32m";
    const char *env_text = prod ? "prod (OpenAPI kilitli)" : (*env ? env : "dev");
    /* Stays empty outside the non-prod case, so its %s below then adds nothing. */
    char portal_lines[512] = "";
    if (!prod)
        snprintf(portal_lines, sizeof portal_lines,
                 ARROW "\x1b[1mVexla Dazed:\x1b[0m \x1b[4;36mhttp://%s:%d/forge\x1b[0m "
                       "\x1b[2m(/docs, /portal)\x1b[0m\n" ARROW
                       "\x1b[1mOpenAPI:\x1b[0m     \x1b[4;36mhttp://%s:%d/openapi.json\x1b[0m\n",
                 bind_address, port, bind_address, port);
    fprintf(stderr,
            "\n"
            "\x1b[1;34m╭" BOX_RULE "╮\x1b[0m\n"
            "\x1b[1;34m│\x1b[0m  \x1b[1;36m⚡ Vexla Web Server\x1b[0m \x1b[2mv0.8.0-rc · llhttp "
            "v9.4.4\x1b[0m          \x1b[1;34m│\x1b[0m\n"
            "\x1b[1;34m╰" BOX_RULE "╯\x1b[0m\n" ARROW
            "\x1b[1mDinleniyor:\x1b[0m  \x1b[1;36mhttp://%s:%d\x1b[0m\n" ARROW
            "\x1b[1mOrtam:\x1b[0m       %s%s\x1b[0m\n" ARROW
            "\x1b[1mRotalar:\x1b[0m     %d kayitli uc nokta\n"
            "%s"
            "  \x1b[2m➜  Durdurmak icin Ctrl+C basin.\x1b[0m\n"
            "\n",
            bind_address, port, env_colour, env_text, route_count, portal_lines);
    /* Flushed at once so the banner appears before the first blocking accept. */
    fflush(stderr);
}

static const char *status_colour(int status) {
    /* One colour per status class: 5xx, 4xx, below 300, and the remaining 3xx range. */
    if (status >= 500) return "\x1b[1;31m";
    if (status >= 400) return "\x1b[1;33m";
    if (status < 300) return "\x1b[1;32m";
    return "\x1b[1;36m";
}

/* Control characters of a client's path are written as \xHH so that no client
   can move the cursor, recolour the console or forge a line of its own. That
   includes the C1 controls (U+0080-U+009F, such as the one-character CSI),
   which UTF-8 terminals obey as well. */
static void escape_for_console(StrBuf *out, const char *text) {
    /* Example: a path holding ESC followed by "[2J" prints "\x1b[2J" as text, and the pair c2 9b
       prints as "\xc2\x9b", taking both bytes. */
    for (const unsigned char *p = (const unsigned char *)text; *p; p++) {
        /* Room for the byte itself or for the longest escape, eight characters, plus the
           terminator. */
        char piece[9] = {(char)*p, 0};
        if (*p < 0x20 || *p == 0x7f)
            snprintf(piece, sizeof piece, "\\x%02x", *p);
        else if (p[0] == 0xc2 && p[1] >= 0x80 && p[1] <= 0x9f)
            snprintf(piece, sizeof piece, "\\xc2\\x%02x", *++p);
        strbuf_add(out, piece);
    }
}

static void print_request_line(const WebServer *server) {
    StrBuf path = {0};
    /* The escaped path lives in a heap buffer freed after printing; a request that failed before
       its headers shows method "REQ". */
    escape_for_console(&path, server->path && *server->path ? server->path : "/");
    fprintf(stderr, "  \x1b[2minfo:\x1b[0m \x1b[1m%-6s\x1b[0m %-32s %s%d\x1b[0m \x1b[2m(%lld ms)\x1b[0m\n",
            server->method[0] ? server->method : "REQ", path.data ? path.data : "/",
            status_colour(server->status), server->status, (long long)server->duration_ms);
    fflush(stderr);
    strbuf_free(&path);
}

/* ---- response writer -------------------------------------------------------------------- */

static const struct {
    int status;
    const char *reason;
} reason_phrases[] = {
    {200, "OK"},
    {201, "Created"},
    {204, "No Content"},
    {301, "Moved Permanently"},
    {302, "Found"},
    {304, "Not Modified"},
    {400, "Bad Request"},
    {401, "Unauthorized"},
    {403, "Forbidden"},
    {404, "Not Found"},
    {405, "Method Not Allowed"},
    {408, "Request Timeout"},
    {409, "Conflict"},
    {413, "Payload Too Large"},
    {415, "Unsupported Media Type"},
    {422, "Unprocessable Entity"},
    {429, "Too Many Requests"},
    {431, "Request Header Fields Too Large"},
    {500, "Internal Server Error"},
    {502, "Bad Gateway"},
    {503, "Service Unavailable"},
};

/* Any code outside the table, such as 418, goes out with "OK" while its number stays as given. */
static const char *reason_phrase(int status) {
    for (size_t i = 0; i < sizeof reason_phrases / sizeof reason_phrases[0]; i++)
        if (reason_phrases[i].status == status) return reason_phrases[i].reason;
    return "OK";
}

/* 204 and 304 answers never carry a body, so they carry no length or type either. */
static bool status_has_body(int status) { return status != 204 && status != 304; }

/* The && chains stop appending after the first failure, so a false result means some part passed
   WEB_OUTPUT_CAP; the order is status line, Server, Content-Type, Allow, CORS, program headers,
   Content-Length, Connection. */
static bool build_response_head(StrBuf *head, const WebServer *server, int status,
                                const char *content_type, size_t body_length,
                                const char *allow) {
    char line[128];
    snprintf(line, sizeof line, "HTTP/1.1 %d %s\r\nServer: Vexla-Web/0.8\r\n", status,
             reason_phrase(status));
    bool ok = strbuf_add(head, line);
    bool has_body = status_has_body(status);
    /* Content-Type only for a status with a body and a non-empty type; the CORS preflight passes
       NULL. */
    if (has_body && content_type && *content_type)
        ok = ok && strbuf_add(head, "Content-Type: ") && strbuf_add(head, content_type) &&
             strbuf_add(head, "\r\n");
    if (allow && *allow)
        ok = ok && strbuf_add(head, "Allow: ") && strbuf_add(head, allow) &&
             strbuf_add(head, "\r\n");
    if (server->cors_origin[0]) {
        ok = ok && strbuf_add(head, "Access-Control-Allow-Origin: ") &&
             strbuf_add(head, server->cors_origin) &&
             strbuf_add(head,
                        "\r\nAccess-Control-Allow-Methods: GET, POST, PUT, PATCH, DELETE, OPTIONS\r\n"
                        "Access-Control-Allow-Headers: Content-Type, Authorization, X-Request-Id\r\n");
        /* A named origin also gets credentials allowed and Vary: Origin; "*" gets neither. */
        if (strcmp(server->cors_origin, "*") != 0)
            ok = ok && strbuf_add(head, "Access-Control-Allow-Credentials: true\r\nVary: Origin\r\n");
    }
    for (int32_t i = 0; i < server->response_header_count; i++)
        ok = ok && strbuf_add(head, server->response_headers[i].name) && strbuf_add(head, ": ") &&
             strbuf_add(head, server->response_headers[i].value) && strbuf_add(head, "\r\n");
    if (has_body) {
        /* Written even for a zero-length body, so the client knows the body's end without waiting
           for the close. */
        snprintf(line, sizeof line, "Content-Length: %zu\r\n", body_length);
        ok = ok && strbuf_add(head, line);
    }
    /* Every head announces Connection: close, matching that close_client runs after every
       response. */
    return ok && strbuf_add(head, "Connection: close\r\n\r\n");
}

/* Writes one whole response: marks it sent, records status and duration and
   prints the console line. The connection is closed by the caller. */
static void web_send_response(WebServer *server, int status, const char *content_type,
                              const char *body, size_t body_length, const char *allow) {
    /* Forced to zero so 204/304 and a NULL body send no body bytes, and Content-Length and the
       send agree. */
    if (!status_has_body(status)) body_length = 0;
    if (!body) body_length = 0;
    StrBuf head = {0};
    /* Fails only when program headers push the head past WEB_OUTPUT_CAP; the fallback head carries
       none of them. */
    if (!build_response_head(&head, server, status, content_type, body_length, allow)) {
        /* The program's headers alone passed the writer's cap: say so instead of
           sending a cut head. */
        strbuf_free(&head);
        status = 500;
        body_length = 0;
        strbuf_add(&head, "HTTP/1.1 500 Internal Server Error\r\nServer: Vexla-Web/0.8\r\n"
                          "Content-Length: 0\r\nConnection: close\r\n\r\n");
    }
    /* The body goes out only when the whole head was sent; the last argument says whether more
       data follows the head. */
    if (server->client_fd >= 0 && http_send_all(server->client_fd, head.data, head.length,
                                                body_length > 0))
        http_send_all(server->client_fd, body, body_length, false);
    strbuf_free(&head);
    /* Marked sent and timed even when the client is gone or a send failed, so the program's later
       replies are ignored either way. */
    server->response_sent = true;
    server->status = status;
    server->duration_ms = elapsed_since(server->start_monotonic_ms);
    if (console_log_enabled()) print_request_line(server);
}

static void send_json(WebServer *server, int status, const char *json, const char *allow) {
    /* json must be non-NULL; its strlen is the body length. */
    web_send_response(server, status, JSON_TYPE, json, strlen(json), allow);
}

/* ---- server control ------------------------------------------------------------------------ */

void vexla_web_limits(int32_t max_body_bytes, int32_t timeout_ms) {
    /* The unsigned cast turns negatives huge, so -1 becomes 4294967295 and is ignored like 0; each
       limit is checked on its own, so one bad value does not block the other. */
    uint32_t body = (uint32_t)max_body_bytes, timeout = (uint32_t)timeout_ms;
    if (body >= 1 && body <= WEB_MAX_BODY_LIMIT) module.max_body_bytes = (int32_t)body;
    if (timeout >= WEB_MIN_TIMEOUT_MS && timeout <= WEB_MAX_TIMEOUT_MS)
        module.timeout_ms = (int32_t)timeout;
    /* A running server takes the new limits, used from the next connection it reads. */
    if (current_server) {
        current_server->max_body_bytes = module.max_body_bytes;
        current_server->timeout_ms = module.timeout_ms;
    }
}

void vexla_web_cors(const char *origin) {
    /* NULL or an origin with CR or LF turns CORS off rather than being written into the head. */
    if (!origin || has_line_break(origin))
        module.cors_origin[0] = '\0';
    else
        copy_cut(module.cors_origin, sizeof module.cors_origin, origin);
    if (current_server) memcpy(current_server->cors_origin, module.cors_origin, sizeof module.cors_origin);
}

static void route_fill(WebRoute *route, const char *method, const char *path, const char *summary) {
    copy_cut(route->method, sizeof route->method, method);
    copy_cut(route->path, sizeof route->path, path);
    copy_cut(route->summary, sizeof route->summary, summary);
}

void vexla_web_route(const char *method, const char *path_pattern, const char *summary) {
    /* Empty or NULL method or pattern is ignored; each route goes into the module list, kept for
       the next listen, and into the running server's list, and duplicates are kept. */
    if (!method || !*method || !path_pattern || !*path_pattern) return;
    if (!summary) summary = "";
    if (module.route_count < WEB_MAX_ROUTES)
        route_fill(&module.routes[module.route_count++], method, path_pattern, summary);
    if (current_server && current_server->route_count < WEB_MAX_ROUTES)
        route_fill(&current_server->routes[current_server->route_count++], method, path_pattern,
                   summary);
}

static void close_client(WebServer *server) {
    if (server->client_fd < 0) return;
    /* Drains for up to WEB_LINGER_MS only when linger is set; otherwise the linger time is 0. */
    http_lingering_close(server->client_fd, server->linger ? WEB_LINGER_MS : 0);
    server->client_fd = -1;
}

/* Destructor of the server resource: closes its sockets, frees its arena and
   parse buffers, and puts the module state back to its defaults. */
static void web_server_destroy(void *payload) {
    WebServer *server = (WebServer *)payload;
    /* Closes without lingering, unlike close_client; afterwards the module holds defaults and no
       routes, which is why vexla_web_listen saves it around releasing an old server. */
    if (server->client_fd >= 0) close(server->client_fd);
    if (server->listen_fd >= 0) close(server->listen_fd);
    server->client_fd = server->listen_fd = -1;
    parse_buffers_free(&server->parse);
    if (server->arena) vexla_arena_destroy(server->arena);
    server->arena = NULL;
    if (current_server == server) current_server = NULL;
    module_reset();
}

/* Collects the methods of every route whose pattern matches the path, each
   once, joined by ", " and kept under 256 characters. */
static void allowed_methods(const WebServer *server, char *list) {
    /* Example: routes GET /users/:id, DELETE /users/:id and GET /users/:id again with path
       /users/7 give "GET, DELETE"; duplicates are found by exact, case-sensitive method text. */
    const char *listed[WEB_MAX_ROUTES];
    int listed_count = 0;
    size_t length = 0;
    list[0] = '\0';
    for (int32_t i = 0; i < server->route_count; i++) {
        const char *method = server->routes[i].method;
        if (!web_path_match(server->arena, server->routes[i].path, server->path, NULL, NULL))
            continue;
        bool seen = false;
        for (int j = 0; j < listed_count && !seen; j++) seen = !strcmp(listed[j], method);
        size_t separator = length ? 2 : 0, method_length = strlen(method);
        /* A method that would push the list past 255 characters is skipped, but a later shorter
           one may still fit. */
        if (seen || length + separator + method_length > WEB_ALLOW_LIST_MAX) continue;
        memcpy(list + length, ", ", separator);
        memcpy(list + length + separator, method, method_length + 1);
        length += separator + method_length;
        listed[listed_count++] = method;
    }
}

/* Answers a request the program left unanswered (404, or 405 with Allow when
   another method's route has this path), then closes the connection. */
static void web_finish_request(WebServer *server) {
    /* Only a request handed to the program and still unanswered gets the 404 or 405; built-in
       answers and failed reads never set request_active. */
    if (server->request_active && !server->response_sent && server->client_fd >= 0) {
        char allow[WEB_ALLOW_LIST_MAX + 1] = "";
        if (server->route_count > 0) allowed_methods(server, allow);
        if (allow[0])
            send_json(server, 405, "{\"error\":\"method_not_allowed\"}", allow);
        else
            send_json(server, 404, "{\"error\":\"not_found\"}", NULL);
    }
    close_client(server);
    /* Cleared after closing, so accessors return empty values until the next accept. */
    server->request_active = false;
}

static void release_current_server(void) {
    WebServer *server = current_server;
    if (!server) return;
    /* An open request is answered before the release, which through web_server_destroy closes the
       sockets and clears current_server. */
    web_finish_request(server);
    vexla_resource_release(server);
}

void vexla_web_close(void) {
    /* Without a server it still clears the registered routes and settings. */
    if (current_server)
        release_current_server();
    else
        module_reset();
}

static const char *bind_address_text(void) {
    const char *address = getenv("VEXLA_BIND_ADDR");
    /* Loopback unless VEXLA_BIND_ADDR is set; the value must be a dotted IPv4 address for
       inet_pton. */
    return address && *address ? address : "127.0.0.1";
}

static VexlaWebListenResult listen_failed(WebServer *server, const char *code) {
    /* Releasing the half-built server closes any socket it opened and, through its destructor,
       resets the module state. */
    vexla_resource_release(server);
    return (VexlaWebListenResult){code, 0};
}

static const char *open_listening_socket(WebServer *server, uint16_t port) {
    /* Returns NULL or an error code; on error the descriptor stays in listen_fd for the destructor
       to close. */
    server->listen_fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (server->listen_fd < 0) return "web_socket_failed";
    int one = 1;
    setsockopt(server->listen_fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    struct sockaddr_in address = {.sin_family = AF_INET, .sin_port = htons(port)};
    if (inet_pton(AF_INET, bind_address_text(), &address.sin_addr) != 1)
        return "web_invalid_bind_addr";
    if (bind(server->listen_fd, (struct sockaddr *)&address, sizeof address) != 0)
        return "web_bind_failed";
    /* A backlog of 128 pending connections. */
    if (listen(server->listen_fd, 128) != 0) return "web_listen_failed";
    socklen_t length = sizeof address;
    /* Read back so that port 0 resolves to the port the system chose. */
    if (getsockname(server->listen_fd, (struct sockaddr *)&address, &length) != 0)
        return "web_listen_failed";
    server->port = ntohs(address.sin_port);
    return NULL;
}

VexlaWebListenResult vexla_web_listen(int32_t port) {
    /* The cast also catches negatives; port 0 is allowed and means any free port. */
    if ((uint32_t)port > 65535) return (VexlaWebListenResult){"web_invalid_port", 0};
    /* Releasing the previous server resets the module state; what was
       registered for this listen must survive that. */
    if (current_server) {
        /* A heap copy of about 67 KB of routes and settings; if malloc fails, the registrations
           are lost to module_reset. */
        WebModuleState *saved = (WebModuleState *)malloc(sizeof *saved);
        if (saved) *saved = module;
        release_current_server();
        if (saved) module = *saved;
        free(saved);
    }

    WebServer *server = (WebServer *)vexla_resource_register(sizeof(WebServer), web_server_destroy);
    memset(server, 0, sizeof *server);
    /* Descriptors set to -1 right after the memset, so a destructor run after a failed listen
       never closes descriptor 0. */
    server->listen_fd = server->client_fd = -1;
    server->max_body_bytes = module.max_body_bytes;
    server->timeout_ms = module.timeout_ms;
    memcpy(server->cors_origin, module.cors_origin, sizeof server->cors_origin);
    memcpy(server->routes, module.routes, sizeof server->routes);
    server->route_count = module.route_count;
    server->arena = vexla_arena_create(WEB_ARENA_BLOCK);
    /* Placeholder texts until the first request, so the log and accessors have strings to return. */
    server->path = server->raw_url = "/";
    server->query = server->body = "";

    const char *error = open_listening_socket(server, (uint16_t)port);
    if (error) return listen_failed(server, error);
    /* Set only after the socket is listening, so a failed listen leaves no current server. */
    current_server = server;
    if (console_log_enabled()) print_banner(bind_address_text(), server->port, server->route_count);
    return (VexlaWebListenResult){NULL, server->port};
}

/* ---- request parsing ------------------------------------------------------------------------ */

static WebParseState *parse_state(llhttp_t *parser) { return (WebParseState *)parser->data; }

static int stop_with(WebParseState *state, int32_t status) {
    /* HPE_USER makes llhttp_execute return an error, which read_request reports as
       READ_PARSE_ERROR; the status recorded here picks the reply. */
    state->error_status = status;
    return HPE_USER;
}

/* Charges n bytes against the shared URL-and-headers budget. */
static bool header_budget_exceeded(WebParseState *state, size_t n) {
    /* Added before the test, so the sum only grows: a 10000-byte URL and 6385 header bytes reach
       16385 and stop with 431. */
    state->header_bytes += n;
    return state->header_bytes > WEB_HEADER_BYTES;
}

/* Example: "Cookie: a=1" then "cookie: b=2" leave one entry "a=1; b=2" under the first header's
   name; other repeated headers stay separate entries, and find_header returns the first. */
static bool commit_header(WebParseState *state) {
    WebServer *server = state->server;
    /* Nothing pending, for example when the headers end right after a committed one. */
    if (state->header_name.length == 0) return true;
    if (server->header_count >= WEB_MAX_HEADERS) {
        state->error_status = 431;
        return false;
    }
    const char *name = state->header_name.data;
    const char *value = state->header_value.data ? state->header_value.data : "";
    WebPair *cookie = NULL;
    if (!ascii_strcasecmp(name, "Cookie"))
        for (int32_t i = 0; i < server->header_count && !cookie; i++)
            if (!ascii_strcasecmp(server->headers[i].name, "Cookie")) cookie = &server->headers[i];
    if (cookie) {
        /* Several Cookie headers read as one list. */
        size_t old_length = strlen(cookie->value), add = strlen(value);
        /* The joined value is a new arena string; the old one stays in the arena unused until
           reset. */
        char *joined = (char *)vexla_arena_alloc(server->arena, old_length + 2 + add + 1);
        memcpy(joined, cookie->value, old_length);
        memcpy(joined + old_length, "; ", 2);
        memcpy(joined + old_length + 2, value, add + 1);
        cookie->value = joined;
    } else {
        server->headers[server->header_count].name = arena_strdup(server->arena, name);
        server->headers[server->header_count].value = arena_strdup(server->arena, value);
        server->header_count++;
    }
    strbuf_clear(&state->header_name);
    strbuf_clear(&state->header_value);
    return true;
}

/* llhttp may deliver one URL in several pieces across reads; each piece is appended. */
static int web_on_url(llhttp_t *parser, const char *at, size_t n) {
    WebParseState *state = parse_state(parser);
    if (header_budget_exceeded(state, n) ||
        !strbuf_append_max(&state->url, at, n, WEB_HEADER_BYTES))
        return stop_with(state, 431);
    return 0;
}

static int web_on_header_field(llhttp_t *parser, const char *at, size_t n) {
    WebParseState *state = parse_state(parser);
    if (state->in_value) {
        /* commit_header already recorded 431, so HPE_USER is returned directly. */
        if (!commit_header(state)) return HPE_USER;
        state->in_value = false;
    }
    if (header_budget_exceeded(state, n) ||
        !strbuf_append_max(&state->header_name, at, n, WEB_HEADER_BYTES))
        return stop_with(state, 431);
    return 0;
}

static int web_on_header_value(llhttp_t *parser, const char *at, size_t n) {
    WebParseState *state = parse_state(parser);
    state->in_value = true;
    if (header_budget_exceeded(state, n) ||
        !strbuf_append_max(&state->header_value, at, n, WEB_HEADER_BYTES))
        return stop_with(state, 431);
    return 0;
}

static int web_on_headers_complete(llhttp_t *parser) {
    WebParseState *state = parse_state(parser);
    WebServer *server = state->server;
    /* The last header has no following name callback, so it is committed here. */
    if ((state->in_value || state->header_name.length) && !commit_header(state)) return HPE_USER;
    state->in_value = false;
    const char *method = llhttp_method_name((llhttp_method_t)parser->method);
    /* llhttp's method name cut to 15 bytes, or "GET" when it gives none. */
    copy_cut(server->method, sizeof server->method, method && *method ? method : "GET");
    /* A declared body over the limit is refused before any of it is read. */
    if (parser->content_length > (uint64_t)server->max_body_bytes) return stop_with(state, 413);
    return 0;
}

static int web_on_body(llhttp_t *parser, const char *at, size_t n) {
    WebParseState *state = parse_state(parser);
    /* Checks the running total, which also covers bodies sent without a Content-Length; limit 100
       with 60 bytes held and a 50-byte piece gives 413. */
    size_t limit = (size_t)state->server->max_body_bytes;
    if (state->body.length + n > limit || !strbuf_append_max(&state->body, at, n, limit))
        return stop_with(state, 413);
    return 0;
}

/* Pausing here stops the parser at the end of the first message, so pipelined
   bytes or an upgrade after it cannot disturb a request that is complete. */
static int web_on_message_complete(llhttp_t *parser) {
    parse_state(parser)->message_complete = true;
    return HPE_PAUSED;
}

typedef enum ReadOutcome {
    READ_COMPLETE,
    READ_TIMEOUT,
    READ_CONNECTION_ERROR,
    READ_PARSE_ERROR,
    READ_SILENT_CLOSE,
} ReadOutcome;

/* Reads and parses until the message is complete or the read fails. The
   time-out runs from the moment the connection was accepted. */
static ReadOutcome read_request(WebServer *server, llhttp_t *parser) {
    WebParseState *state = &server->parse;
    char chunk[WEB_READ_CHUNK];
    for (;;) {
        /* Recomputed every round, so a client trickling bytes cannot stretch the deadline: timeout
           5000 with 4990 ms gone leaves poll 10 ms. */
        int64_t left = server->start_monotonic_ms + server->timeout_ms - vexla_time_monotonic_ms();
        if (left < 1) return READ_TIMEOUT;
        struct pollfd p = {.fd = server->client_fd, .events = POLLIN};
        int ready = poll(&p, 1, (int)left);
        /* A signal retries with the recomputed time left. */
        if (ready < 0 && errno == EINTR) continue;
        if (ready == 0) return READ_TIMEOUT;
        if (ready < 0) return READ_CONNECTION_ERROR;
        ssize_t got = recv(server->client_fd, chunk, sizeof chunk, 0);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return READ_CONNECTION_ERROR;
        if (got > 0) {
            llhttp_errno_t result = llhttp_execute(parser, chunk, (size_t)got);
            if (state->message_complete) {
                /* Pipelined bytes or an upgraded protocol follow the request. */
                if (result != HPE_OK && llhttp_get_error_pos(parser) < chunk + got) server->linger = true;
                return READ_COMPLETE;
            }
            /* Any other stop, including HPE_USER from a callback, is a parse error. */
            if (result != HPE_OK) return READ_PARSE_ERROR;
            continue;
        }
        /* The peer closed its side. */
        if (state->header_bytes == 0 && state->body.length == 0) return READ_CONNECTION_ERROR;
        /* Lets llhttp complete a message whose end is marked by the close. */
        llhttp_errno_t result = llhttp_finish(parser);
        if (state->error_status) return READ_PARSE_ERROR;
        if (state->message_complete) return READ_COMPLETE;
        /* A close mid-request without an llhttp error is READ_SILENT_CLOSE, which
           answer_read_failure answers with nothing. */
        return result != HPE_OK ? READ_PARSE_ERROR : READ_SILENT_CLOSE;
    }
}

/* Answers a failed read: a recorded 413 or 431 wins over the outcome's own answer. */
static void answer_read_failure(WebServer *server, ReadOutcome outcome) {
    /* Connection errors and silent closes send nothing, though linger is still set for the close. */
    int32_t status = server->parse.error_status;
    if (server->response_sent) return;
    server->linger = true;
    if (status == 413)
        send_json(server, 413, "{\"error\":\"payload_too_large\"}", NULL);
    else if (status == 431)
        send_json(server, 431, "{\"error\":\"headers_too_large\"}", NULL);
    else if (outcome == READ_TIMEOUT)
        send_json(server, 408, "{\"error\":\"request_timeout\"}", NULL);
    else if (outcome == READ_PARSE_ERROR)
        send_json(server, 400, "{\"error\":\"bad_request\"}", NULL);
}

/* Must run before parse_buffers_free, since it copies URL and body into the arena; "/a%20b?x=1"
   gives path "/a b" and query "x=1", and "/a?" gives query "". */
static void set_up_request(WebServer *server) {
    WebParseState *state = &server->parse;
    const char *url = state->url.data ? state->url.data : "";
    server->raw_url = arena_strdup(server->arena, url);
    size_t path_length = strcspn(url, "?");
    server->path = url_decode(server->arena, url, path_length, false);
    server->query = url[path_length] ? arena_strdup(server->arena, url + path_length + 1) : "";
    server->body_length = state->body.length;
    server->body = arena_strndup(server->arena, state->body.data ? state->body.data : "",
                                 state->body.length);
}

static void reset_request(WebServer *server) {
    /* Frees every string of the previous request, so the header, parameter and response-header
       lists are emptied alongside. */
    vexla_arena_reset(server->arena);
    server->status = 0;
    server->request_active = server->response_sent = server->linger = false;
    server->header_count = server->param_count = server->response_header_count = 0;
    server->method[0] = '\0';
    server->path = server->raw_url = "/";
    server->query = server->body = "";
    server->body_length = 0;
    /* The clock starts before the request is read, so reading time counts toward both the deadline
       and duration_ms. */
    server->start_monotonic_ms = vexla_time_monotonic_ms();
    server->start_unix_ms = vexla_time_unix_ms();
}

static void tune_client_socket(WebServer *server) {
    /* timeout_ms split into seconds and microseconds: 1500 gives 1 s and 500000 µs, after which a
       blocked send gives up. */
    struct timeval send_limit = {server->timeout_ms / 1000, (server->timeout_ms % 1000) * 1000};
    setsockopt(server->client_fd, SOL_SOCKET, SO_SNDTIMEO, &send_limit, sizeof send_limit);
    /* Heads and bodies leave corked (MSG_MORE); nothing is gained by Nagle's wait. */
    int one = 1;
    setsockopt(server->client_fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

/* Body of the 403 sent when vexla_api_portal_enabled returns false. */
static const char forbidden_body[] = "{\"hata\":\"Erisim Engellendi\"}";

/* Serves the server's own answers; false when the request is the program's. */
static bool answer_built_in(WebServer *server) {
    /* A CORS preflight gets 204 without reaching the program, and only while a CORS origin is set;
       otherwise OPTIONS goes to the program. */
    if (server->cors_origin[0] && !strcmp(server->method, "OPTIONS")) {
        web_send_response(server, 204, NULL, NULL, 0, NULL);
        return true;
    }
    if (strcmp(server->method, "GET") != 0) return false;
    /* Exact comparison on the decoded path, so "/docs/" or "/docs?x" reaches the program rather
       than the built-in page. */
    bool document = !strcmp(server->path, "/openapi.json");
    bool studio = !strcmp(server->path, "/forge") || !strcmp(server->path, "/docs") ||
                  !strcmp(server->path, "/portal");
    if (!document && !studio) return false;
    if (!vexla_api_portal_enabled()) {
        send_json(server, 403, forbidden_body, NULL);
    } else if (document) {
        /* The document is built in the server arena, freed at the next reset. */
        send_json(server, 200, vexla_web_openapi(server->arena), NULL);
    } else {
        size_t length;
        const char *page = http_studio_page(&length);
        web_send_response(server, 200, HTML_TYPE, page, length, NULL);
    }
    return true;
}

/* Reads one connection; true when it holds a request for the program. */
static bool serve_connection(WebServer *server) {
    WebParseState *state = &server->parse;
    /* Frees the previous connection's buffers first, since the assignment below zeroes the struct
       and would otherwise lose them. */
    parse_buffers_free(state);
    *state = (WebParseState){.server = server};
    llhttp_settings_t settings;
    /* Clears every callback before the six used here are set. */
    llhttp_settings_init(&settings);
    settings.on_url = web_on_url;
    settings.on_header_field = web_on_header_field;
    settings.on_header_value = web_on_header_value;
    settings.on_headers_complete = web_on_headers_complete;
    settings.on_body = web_on_body;
    settings.on_message_complete = web_on_message_complete;
    llhttp_t parser;
    llhttp_init(&parser, HTTP_REQUEST, &settings);
    /* parser.data is set after llhttp_init, and every callback finds its state through it. */
    parser.data = state;

    ReadOutcome outcome = read_request(server, &parser);
    if (outcome == READ_COMPLETE) set_up_request(server);
    /* Freed on every outcome; on completion their content is already copied. */
    parse_buffers_free(state);
    if (outcome != READ_COMPLETE) {
        answer_read_failure(server, outcome);
        return false;
    }
    /* True only when answer_built_in did not answer the request itself. */
    return !answer_built_in(server);
}

/* Each call first finishes the previous request (404/405 if unanswered, then close), then accepts
   until a connection holds a request for the program; false with no server, after max_requests
   connections (0 or less means no limit), or when accept fails. */
bool vexla_web_accept(int32_t max_requests) {
    /* Flushes the program's output from the last request before blocking in accept. */
    fflush(stdout);
    WebServer *server = current_server;
    if (!server || server->listen_fd < 0) return false;
    web_finish_request(server);
    for (;;) {
        /* max_requests 3 with served 3 returns false while the socket stays open. */
        if (max_requests > 0 && server->served >= max_requests) return false;
        int fd = http_accept(server->listen_fd);
        if (fd < 0) return false;
        server->served++;
        server->client_fd = fd;
        reset_request(server);
        tune_client_socket(server);
        if (serve_connection(server)) {
            server->request_active = true;
            return true;
        }
        /* Connections answered by the server itself or ended by a failed read close here, and the
           loop accepts the next. */
        close_client(server);
    }
}

/* ---- routing and request accessors ------------------------------------------------------- */

/* The request handed to the program, or null. */
static WebServer *active_request(void) {
    /* Accessors return empty or not-found values outside a request handed to the program. */
    return current_server && current_server->request_active ? current_server : NULL;
}

static VexlaWebOption not_found(void) { return (VexlaWebOption){false, ""}; }

static VexlaWebOption found_copy(VexlaArena *arena, const char *text, size_t length) {
    return (VexlaWebOption){true, arena_strndup(arena, text, length)};
}

bool vexla_web_match(const char *method, const char *pattern) {
    WebServer *server = active_request();
    if (!server || !method || !pattern) return false;
    /* "*" matches any method; otherwise the comparison ignores case, so "get" matches GET. */
    if (strcmp(method, "*") != 0 && ascii_strcasecmp(method, server->method) != 0) return false;
    WebPair captures[WEB_MAX_PARAMS];
    int32_t count = 0;
    if (!web_path_match(server->arena, pattern, server->path, captures, &count)) return false;
    /* Parameters are replaced only on a match, so failed attempts leave the last match's captures;
       count never exceeds WEB_MAX_PARAMS. */
    memcpy(server->params, captures, sizeof captures[0] * (size_t)count);
    server->param_count = count;
    return true;
}

const char *vexla_req_method(VexlaArena *arena) {
    WebServer *server = active_request();
    /* Outside a request these accessors return "" in the caller's arena. */
    return arena_strdup(arena, server ? server->method : "");
}

const char *vexla_req_path(VexlaArena *arena) {
    WebServer *server = active_request();
    return arena_strdup(arena, server ? server->path : "");
}

const char *vexla_req_body(VexlaArena *arena) {
    WebServer *server = active_request();
    if (!server) return arena_strdup(arena, "");
    return arena_strndup(arena, server->body, (size_t)server->body_length);
}

/* Example: query "a=1&debug&c=x%20y" gives "x y" for "c" and a found "" for "debug"; the first
   piece with a matching name wins. */
VexlaWebOption vexla_req_query(VexlaArena *arena, const char *name) {
    WebServer *server = active_request();
    if (!server || !name || !*name || !*server->query) return not_found();
    for (const char *piece = server->query;;) {
        size_t piece_length = strcspn(piece, "&");
        const char *equals = memchr(piece, '=', piece_length);
        size_t name_length = equals ? (size_t)(equals - piece) : piece_length;
        /* The name is decoded with '+' as a space, so "first+name=x" matches "first name". */
        if (!strcmp(url_decode(arena, piece, name_length, true), name)) {
            if (!equals) return (VexlaWebOption){true, arena_strdup(arena, "")};
            size_t value_length = piece_length - name_length - 1;
            return (VexlaWebOption){true, url_decode(arena, equals + 1, value_length, true)};
        }
        /* The scan ends at the last piece, or at a '&' that ends the query. */
        if (!piece[piece_length] || !piece[piece_length + 1]) return not_found();
        piece += piece_length + 1;
    }
}

/* Parameters come from the last successful vexla_web_match and are compared case-sensitively. */
VexlaWebOption vexla_req_param(VexlaArena *arena, const char *name) {
    WebServer *server = active_request();
    if (!server || !name || !*name) return not_found();
    for (int32_t i = 0; i < server->param_count; i++)
        if (!strcmp(server->params[i].name, name))
            return (VexlaWebOption){true, arena_strdup(arena, server->params[i].value)};
    return not_found();
}

static const WebPair *find_header(const WebServer *server, const char *name) {
    for (int32_t i = 0; i < server->header_count; i++)
        if (!ascii_strcasecmp(server->headers[i].name, name)) return &server->headers[i];
    return NULL;
}

VexlaWebOption vexla_req_header(VexlaArena *arena, const char *name) {
    WebServer *server = active_request();
    if (!server || !name || !*name) return not_found();
    const WebPair *header = find_header(server, name);
    return header ? (VexlaWebOption){true, arena_strdup(arena, header->value)} : not_found();
}

static bool is_blank(char c) { return c == ' ' || c == '\t'; }

/* Example: "Cookie:  sid = abc ; theme=dark" gives "abc" for "sid"; pairs without '=' are skipped. */
VexlaWebOption vexla_req_cookie(VexlaArena *arena, const char *name) {
    WebServer *server = active_request();
    if (!server || !name || !*name) return not_found();
    const WebPair *cookie = find_header(server, "Cookie");
    if (!cookie) return not_found();
    size_t wanted = strlen(name);
    const char *p = cookie->value;
    for (;;) {
        while (is_blank(*p) || *p == ';') p++;
        if (!*p) return not_found();
        size_t pair_length = strcspn(p, ";");
        const char *equals = memchr(p, '=', pair_length);
        if (equals) {
            size_t name_length = (size_t)(equals - p);
            while (name_length > 0 && is_blank(p[name_length - 1])) name_length--;
            /* The name must match exactly, case included. */
            if (name_length > 0 && name_length == wanted && !memcmp(p, name, wanted)) {
                const char *value = equals + 1, *end = p + pair_length;
                while (value < end && is_blank(*value)) value++;
                while (end > value && is_blank(end[-1])) end--;
                return found_copy(arena, value, (size_t)(end - value));
            }
        }
        /* p lands on the ';' or the end, and the loop's skip moves past it. */
        p += pair_length;
    }
}

/* ---- program replies --------------------------------------------------------------------- */

/* The request the program may still answer, or null. */
static WebServer *unanswered_request(void) {
    WebServer *server = active_request();
    return server && !server->response_sent ? server : NULL;
}

void vexla_res_header(const char *name, const char *value) {
    /* Only headers added before the reply reach its head; names or values with CR or LF are
       refused, and the 33rd header is dropped. */
    WebServer *server = unanswered_request();
    if (!server || !name || !*name || !value || has_line_break(name) || has_line_break(value) ||
        server->response_header_count >= WEB_MAX_RESPONSE_HEADERS)
        return;
    WebPair *header = &server->response_headers[server->response_header_count++];
    header->name = arena_strdup(server->arena, name);
    header->value = arena_strdup(server->arena, value);
}

/* NULL text sends an empty body; status goes out as given. */
void vexla_res_text(int32_t status, const char *text) {
    WebServer *server = unanswered_request();
    if (!server) return;
    if (!text) text = "";
    web_send_response(server, status, TEXT_TYPE, text, strlen(text), NULL);
}

void vexla_res_json(int32_t status, const char *json_text) {
    WebServer *server = unanswered_request();
    if (!server) return;
    /* NULL sends "{}"; other text is sent as given without checking that it is JSON. */
    send_json(server, status, json_text ? json_text : "{}", NULL);
}

/* Does not check request_active, so it stays true after a finished request until the next accept
   resets it. */
bool vexla_res_sent(void) { return current_server && current_server->response_sent; }

/* ---- OpenAPI document ------------------------------------------------------------------------ */

/* Appends text as a JSON string, or the fallback literal when it is not UTF-8. */
static void add_quoted(StrBuf *out, VexlaArena *arena, const char *text, const char *fallback) {
    /* fallback must itself be a JSON literal, as every caller passes. */
    VexlaJsonResult quoted = vexla_json_quote(arena, text);
    strbuf_add(out, quoted.error ? fallback : quoted.text);
}

/* /users/:id becomes /users/{id}. Document paths begin with '/', which a
   pattern may leave out (matching ignores leading slashes). */
static void add_path_key(StrBuf *out, VexlaArena *arena, const char *pattern) {
    /* Example: "users/:id/posts" becomes "/users/{id}/posts"; a trailing slash stays, so "users/"
       becomes "/users/". */
    StrBuf key = {0};
    if (pattern[0] != '/') strbuf_add(&key, "/");
    const char *p = pattern;
    for (;;) {
        size_t segment = strcspn(p, "/");
        if (is_param_segment(p, segment)) {
            strbuf_add(&key, "{");
            strbuf_append_max(&key, p + 1, segment - 1, WEB_OUTPUT_CAP);
            strbuf_add(&key, "}");
        } else {
            strbuf_append_max(&key, p, segment, WEB_OUTPUT_CAP);
        }
        if (!p[segment]) break;
        strbuf_add(&key, "/");
        p += segment + 1;
    }
    add_quoted(out, arena, key.data ? key.data : "", "\"/\"");
    strbuf_free(&key);
}

/* Example: "POST /users/:id" writes "post" with its summary, one required string path parameter
   "id" and a single 200 response. */
static void add_operation(StrBuf *out, VexlaArena *arena, const WebRoute *route) {
    char method[16];
    size_t i = 0;
    /* Lower case as the document's operation keys use; cut to 15 bytes like the route field. */
    for (; route->method[i] && i < sizeof method - 1; i++) method[i] = (char)ascii_lower(route->method[i]);
    method[i] = '\0';
    add_quoted(out, arena, method, "\"get\"");
    strbuf_add(out, ":{\"summary\":");
    add_quoted(out, arena, route->summary, "\"\"");
    strbuf_add(out, ",\"parameters\":[");
    const char *name;
    size_t length;
    for (int k = 0; vexla_route_param_at(route->path, k, &name, &length); k++) {
        /* The document names a parameter by at most 127 bytes of its segment. */
        char parameter[WEB_PARAM_NAME_MAX + 1];
        /* A name longer than 127 bytes keeps its first 127; if the bytes are then not UTF-8, "id"
           is written instead. */
        if (length > WEB_PARAM_NAME_MAX) length = WEB_PARAM_NAME_MAX;
        memcpy(parameter, name, length);
        parameter[length] = '\0';
        if (k) strbuf_add(out, ",");
        strbuf_add(out, "{\"name\":");
        add_quoted(out, arena, parameter, "\"id\"");
        strbuf_add(out, ",\"in\":\"path\",\"required\":true,\"schema\":{\"type\":\"string\"}}");
    }
    strbuf_add(out, "],\"responses\":{\"200\":{\"description\":\"OK\"}}}");
}

/* A path item may only hold these operations; a route for "*" or another
   method stays out of the document, which would otherwise be invalid. */
static bool is_openapi_method(const char *method) {
    static const char *const methods[] = {"get", "put", "post", "delete", "options", "head", "patch", "trace"};
    for (size_t i = 0; i < sizeof methods / sizeof methods[0]; i++)
        if (!ascii_strcasecmp(method, methods[i])) return true;
    return false;
}

/* Routes are grouped by exact pattern text: the first route with a pattern writes its key, and the
   inner loop from i gathers that pattern's operations in registration order. */
static const char *web_openapi_json(VexlaArena *arena, const WebRoute *routes, int32_t count) {
    StrBuf out = {0};
    strbuf_add(&out, "{\"openapi\":\"3.0.3\",\"info\":{\"title\":\"Vexla Web API\",\"version\":\"1.0.0\"},"
                     "\"paths\":{");
    bool first_path = true;
    for (int32_t i = 0; i < count; i++) {
        bool seen = false;
        /* An earlier route with the same pattern already wrote this key. */
        for (int32_t j = 0; j < i && !seen; j++) seen = !strcmp(routes[j].path, routes[i].path);
        if (seen) continue;
        if (!first_path) strbuf_add(&out, ",");
        first_path = false;
        add_path_key(&out, arena, routes[i].path);
        strbuf_add(&out, ":{");
        bool first_operation = true;
        for (int32_t k = i; k < count; k++) {
            if (strcmp(routes[k].path, routes[i].path) != 0) continue;
            /* A pattern whose routes are all skipped still appears with an empty object. */
            if (!is_openapi_method(routes[k].method)) continue;
            if (!first_operation) strbuf_add(&out, ",");
            first_operation = false;
            add_operation(&out, arena, &routes[k]);
        }
        strbuf_add(&out, "}");
    }
    strbuf_add(&out, "}}");
    /* The result is copied into the caller's arena and the heap buffer freed. */
    const char *document = arena_strndup(arena, out.data, out.length);
    strbuf_free(&out);
    return document;
}

const char *vexla_web_openapi(VexlaArena *arena) {
    arena = arena_or_active(arena);
    /* While listening, the server's list, which includes routes registered during the run;
       otherwise the registered module list. */
    if (current_server)
        return web_openapi_json(arena, current_server->routes, current_server->route_count);
    return web_openapi_json(arena, module.routes, module.route_count);
}

/* ---- request log ------------------------------------------------------------------------------- */

const char *vexla_web_request_log(VexlaArena *arena) {
    /* One JSON object for the last request: ts, method, path, status and duration_ms; status and
       duration are 0 while nothing was sent. */
    WebServer *server = current_server;
    arena = arena_or_active(arena);
    if (!server) return arena_strdup(arena, "{}");
    VexlaSysResult time = vexla_time_format_utc(arena, server->start_unix_ms);
    StrBuf out = {0};
    strbuf_add(&out, "{\"ts\":");
    /* A failed time formatting gives the Unix epoch timestamp instead. */
    add_quoted(&out, arena, time.error ? "1970-01-01T00:00:00.000Z" : time.text, "\"\"");
    strbuf_add(&out, ",\"method\":");
    add_quoted(&out, arena, server->method, "\"\"");
    strbuf_add(&out, ",\"path\":");
    add_quoted(&out, arena, server->path && *server->path ? server->path : "/", "\"/\"");
    char tail[96];
    /* Two numbers and fixed keys always fit the 96-byte tail. */
    snprintf(tail, sizeof tail, ",\"status\":%d,\"duration_ms\":%lld}", server->status,
             (long long)server->duration_ms);
    strbuf_add(&out, tail);
    const char *record = arena_strndup(arena, out.data, out.length);
    strbuf_free(&out);
    return record;
}

/* Request side of the web server: reading and parsing one request with
   llhttp, route patterns and path matching, and the request accessors. */
#include "vexla_web_internal.h"

#include <errno.h>
#include <poll.h>
#include <string.h>
#include <sys/socket.h>

#include <llhttp.h>

#include "vexla_sys.h"

/* web_read_request calls this twice. It runs before the parse state is zeroed, which releases
   buffers a read ended partway may have left, and again after parsing, once set_up_request has
   copied what it needs into the arena. */
void parse_buffers_free(WebParseState *state) {
    strbuf_free(&state->url);
    strbuf_free(&state->header_name);
    strbuf_free(&state->header_value);
    strbuf_free(&state->body);
}

/* ---- route patterns ---------------------------------------------------------------------- */

bool is_param_segment(const char *segment, size_t length) { return length >= 2 && segment[0] == ':'; }

/* Walks the pattern one '/'-separated segment at a time. index is decremented only on parameter
   segments, because the && short-circuits. For "/users/:id/posts/:post" with index 1, ":id" takes
   index to 0 and ":post" then matches, giving name "post" and length 4. The name is not
   NUL-terminated inside the pattern. */
bool vexla_route_param_at(const char *pattern, int index, const char **name, size_t *length) {
    if (!pattern || index < 0) return false;
    const char *p = pattern;
    for (;;) {
        size_t segment = strcspn(p, "/");
        if (is_param_segment(p, segment) && index-- == 0) {
            if (name) *name = p + 1;
            if (length) *length = segment - 1;
            return true;
        }
        /* The segment ended at the terminator, not at a '/', so there are no segments left. */
        if (!p[segment]) return false;
        p += segment + 1;
    }
}

/* Asks for index 0, 1, 2 and so on until a lookup fails. A null pattern therefore counts 0. */
int vexla_route_param_count(const char *pattern) {
    int count = 0;
    while (vexla_route_param_at(pattern, count, NULL, NULL)) count++;
    return count;
}

/* Compares the length first and then the bytes, because the found name runs on into the rest of
   the pattern. */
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

/* Percent-decodes; malformed escapes stay as they are, %00 is dropped. */
static char *url_decode(VexlaArena *arena, const char *bytes, size_t length, bool plus_is_space) {
    /* Each escape shrinks three bytes to one or none, so the output never needs more than length
       plus the terminator. */
    char *out = (char *)vexla_arena_alloc(arena_or_active(arena), length + 1);
    size_t o = 0;
    for (size_t i = 0; i < length; i++) {
        char c = bytes[i];
        /* i + 2 < length requires both hex digits to lie inside the range. A trailing "%4" is
           copied as it stands. */
        if (c == '%' && i + 2 < length) {
            int high = hex_digit_value((unsigned char)bytes[i + 1]);
            int low = hex_digit_value((unsigned char)bytes[i + 2]);
            if (high >= 0 && low >= 0) {
                char decoded = (char)(high * 16 + low);
                /* A decoded NUL would cut the result short for every caller that reads it as a C
                   string. */
                if (decoded) out[o++] = decoded;
                i += 2;
                continue;
            }
        }
        /* plus_is_space is true for query names and values and false for the path, so "a+b" in a
           path keeps its '+'. */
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
bool web_path_match(VexlaArena *arena, const char *pattern, const char *path,
                           WebPair *captures, int32_t *count) {
    /* For pattern "/users/:id" and path "//users/42/", the leading slashes are skipped and "users"
       equals "users". ":id" captures "42", the trailing '/' is skipped, and both strings end, so
       the match succeeds with count 1. */
    int32_t stored = 0;
    skip_slashes(&pattern);
    skip_slashes(&path);
    while (*pattern) {
        /* The pattern has segments left but the path does not. */
        if (!*path) return false;
        size_t pattern_length = strcspn(pattern, "/");
        size_t path_length = strcspn(path, "/");
        if (is_param_segment(pattern, pattern_length)) {
            /* Beyond WEB_MAX_PARAMS captures, matching continues but further values are not
               stored. */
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
    /* The path has segments that the pattern lacks. */
    if (*path) return false;
    /* count is written only on success. On failure, captures may already hold partial entries. */
    if (count) *count = stored;
    return true;
}

/* ---- request parsing ------------------------------------------------------------------------ */

static WebParseState *parse_state(llhttp_t *parser) { return (WebParseState *)parser->data; }

static int stop_with(WebParseState *state, int32_t status) {
    /* The status is kept in the state for whoever answers the request, while HPE_USER makes llhttp
       stop and report an error. */
    state->error_status = status;
    return HPE_USER;
}

/* Charges n bytes against the shared URL-and-headers budget. */
static bool header_budget_exceeded(WebParseState *state, size_t n) {
    /* The total accumulates over every URL, field and value piece, so many small headers reach the
       limit just as one large header does. */
    state->header_bytes += n;
    return state->header_bytes > WEB_HEADER_BYTES;
}

static bool commit_header(WebParseState *state) {
    WebServer *server = state->server;
    /* A call with no field name pending stores nothing. */
    if (state->header_name.length == 0) return true;
    /* This is checked before the Cookie merge, so a further Cookie header is also refused once 64
       headers are stored. */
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
    /* Example: "Cookie: a=1" then "Cookie: b=2" leave one stored header whose value is "a=1; b=2". */
    if (cookie) {
        /* Several Cookie headers read as one list. */
        size_t old_length = strlen(cookie->value), add = strlen(value);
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
    /* llhttp may deliver a field or value in several pieces, so the buffers are emptied only here,
       once the whole header has been stored. */
    strbuf_clear(&state->header_name);
    strbuf_clear(&state->header_value);
    return true;
}

/* The URL may arrive in several calls when it spans reads, hence the append. */
static int web_on_url(llhttp_t *parser, const char *at, size_t n) {
    WebParseState *state = parse_state(parser);
    if (header_budget_exceeded(state, n) ||
        !strbuf_append_max(&state->url, at, n, WEB_HEADER_BYTES))
        return stop_with(state, 431);
    return 0;
}

static int web_on_header_field(llhttp_t *parser, const char *at, size_t n) {
    WebParseState *state = parse_state(parser);
    /* in_value means the previous header's value was being received. A new field callback shows
       that header is complete, so it is committed before the new name is gathered. */
    if (state->in_value) {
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
    /* Commits the last header, including one whose name arrived without any value callback. */
    if ((state->in_value || state->header_name.length) && !commit_header(state)) return HPE_USER;
    state->in_value = false;
    const char *method = llhttp_method_name((llhttp_method_t)parser->method);
    /* A method longer than the field is cut to fit, and an empty name falls back to "GET". */
    copy_cut(server->method, sizeof server->method, method && *method ? method : "GET");
    /* A declared body over the limit is refused before any of it is read. */
    if (parser->content_length > (uint64_t)server->max_body_bytes) return stop_with(state, 413);
    return 0;
}

static int web_on_body(llhttp_t *parser, const char *at, size_t n) {
    WebParseState *state = parse_state(parser);
    /* The running total covers bodies without Content-Length, such as chunked ones. It also
       catches a body that keeps arriving past a declared length that was under the limit. */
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

/* Reads and parses until the message is complete or the read fails. The
   time-out runs from the moment the connection was accepted. */
static ReadOutcome read_request(WebServer *server, llhttp_t *parser) {
    /* The loop continues until the message is complete, the deadline passes, or the connection or
       the parser fails. */
    WebParseState *state = &server->parse;
    char chunk[WEB_READ_CHUNK];
    for (;;) {
        /* Example: accepted at 1000 ms with a 5000 ms time-out, the check at 5800 leaves 200 ms
           for poll. At 6000 nothing is left, which gives READ_TIMEOUT. */
        int64_t left = server->start_monotonic_ms + server->timeout_ms - vexla_time_monotonic_ms();
        if (left < 1) return READ_TIMEOUT;
        struct pollfd p = {.fd = server->client_fd, .events = POLLIN};
        int ready = poll(&p, 1, (int)left);
        /* After an interrupted poll or recv the loop starts over, so the remaining time is
           computed afresh. */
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
            /* This covers llhttp's own errors and the HPE_USER that a callback returned through
               stop_with. */
            if (result != HPE_OK) return READ_PARSE_ERROR;
            continue;
        }
        /* The peer closed its side. */
        if (state->header_bytes == 0 && state->body.length == 0) return READ_CONNECTION_ERROR;
        /* llhttp_finish lets the parser settle a message whose end is the close itself. Its
           callbacks may set error_status or message_complete. */
        llhttp_errno_t result = llhttp_finish(parser);
        if (state->error_status) return READ_PARSE_ERROR;
        if (state->message_complete) return READ_COMPLETE;
        /* Finishing cleanly without a completed message gives READ_SILENT_CLOSE. */
        return result != HPE_OK ? READ_PARSE_ERROR : READ_SILENT_CLOSE;
    }
}


/* The URL is split at the first '?' before decoding, so an encoded %3F stays in the path. Example:
   "/a%20b?x=1" gives path "/a b", query "x=1" kept raw for per-piece decoding, and raw_url as
   sent. */
static void set_up_request(WebServer *server) {
    WebParseState *state = &server->parse;
    const char *url = state->url.data ? state->url.data : "";
    server->raw_url = arena_strdup(server->arena, url);
    size_t path_length = strcspn(url, "?");
    server->path = url_decode(server->arena, url, path_length, false);
    server->query = url[path_length] ? arena_strdup(server->arena, url + path_length + 1) : "";
    /* The length is kept so that vexla_req_body copies exactly that many bytes. */
    server->body_length = state->body.length;
    server->body = arena_strndup(server->arena, state->body.data ? state->body.data : "",
                                 state->body.length);
}

ReadOutcome web_read_request(WebServer *server) {
    WebParseState *state = &server->parse;
    parse_buffers_free(state);
    *state = (WebParseState){.server = server};
    llhttp_settings_t settings;
    llhttp_settings_init(&settings);
    settings.on_url = web_on_url;
    settings.on_header_field = web_on_header_field;
    settings.on_header_value = web_on_header_value;
    settings.on_headers_complete = web_on_headers_complete;
    settings.on_body = web_on_body;
    settings.on_message_complete = web_on_message_complete;
    llhttp_t parser;
    llhttp_init(&parser, HTTP_REQUEST, &settings);
    /* This links llhttp's callbacks to the server's parse state. Both the settings and the parser
       live only for this call. */
    parser.data = state;

    ReadOutcome outcome = read_request(server, &parser);
    /* The request fields are filled only for a complete message. */
    if (outcome == READ_COMPLETE) set_up_request(server);
    /* By now the URL and body have been copied into the server's arena, and headers were copied as
       they were committed. */
    parse_buffers_free(state);
    return outcome;
}

/* ---- routing and request accessors ------------------------------------------------------- */

/* The request handed to the program, or null. */
WebServer *web_active_request(void) {
    /* request_active limits every accessor to the request currently handed to the program. */
    return web_current_server && web_current_server->request_active ? web_current_server : NULL;
}

static VexlaWebOption not_found(void) { return (VexlaWebOption){false, ""}; }

static VexlaWebOption found_copy(VexlaArena *arena, const char *text, size_t length) {
    return (VexlaWebOption){true, arena_strndup(arena, text, length)};
}

bool vexla_web_match(const char *method, const char *pattern) {
    WebServer *server = web_active_request();
    if (!server || !method || !pattern) return false;
    /* "*" accepts any method. Otherwise the method name is compared without regard to ASCII case. */
    if (strcmp(method, "*") != 0 && ascii_strcasecmp(method, server->method) != 0) return false;
    WebPair captures[WEB_MAX_PARAMS];
    int32_t count = 0;
    if (!web_path_match(server->arena, pattern, server->path, captures, &count)) return false;
    /* Captures are copied only after a successful match, so a failed match leaves the parameters
       of the last successful one in place. */
    memcpy(server->params, captures, sizeof captures[0] * (size_t)count);
    server->param_count = count;
    return true;
}

const char *vexla_req_method(VexlaArena *arena) {
    WebServer *server = web_active_request();
    return arena_strdup(arena, server ? server->method : "");
}

const char *vexla_req_path(VexlaArena *arena) {
    WebServer *server = web_active_request();
    return arena_strdup(arena, server ? server->path : "");
}

const char *vexla_req_body(VexlaArena *arena) {
    WebServer *server = web_active_request();
    if (!server) return arena_strdup(arena, "");
    /* This copies body_length bytes instead of measuring the body with strlen. */
    return arena_strndup(arena, server->body, (size_t)server->body_length);
}

VexlaWebOption vexla_req_query(VexlaArena *arena, const char *name) {
    WebServer *server = web_active_request();
    /* A lookup with no query, an empty query, or an empty name finds nothing. */
    if (!server || !name || !*name || !*server->query) return not_found();
    for (const char *piece = server->query;;) {
        size_t piece_length = strcspn(piece, "&");
        const char *equals = memchr(piece, '=', piece_length);
        size_t name_length = equals ? (size_t)(equals - piece) : piece_length;
        /* The piece's name is decoded before comparing, so "first+name=x" answers the name "first
           name". Only the first matching piece is returned, and a piece without '=' gives "". */
        if (!strcmp(url_decode(arena, piece, name_length, true), name)) {
            if (!equals) return (VexlaWebOption){true, arena_strdup(arena, "")};
            /* Example: the piece "c=x%20y" has piece_length 7 and name_length 1, so the value is
               the 5 bytes "x%20y", decoded to "x y". */
            size_t value_length = piece_length - name_length - 1;
            return (VexlaWebOption){true, url_decode(arena, equals + 1, value_length, true)};
        }
        /* The scan ends at the last piece, or at a '&' that ends the query. */
        if (!piece[piece_length] || !piece[piece_length + 1]) return not_found();
        piece += piece_length + 1;
    }
}

VexlaWebOption vexla_req_param(VexlaArena *arena, const char *name) {
    WebServer *server = web_active_request();
    if (!server || !name || !*name) return not_found();
    /* Parameters come from the last successful vexla_web_match and are compared case-sensitively. */
    for (int32_t i = 0; i < server->param_count; i++)
        if (!strcmp(server->params[i].name, name))
            return (VexlaWebOption){true, arena_strdup(arena, server->params[i].value)};
    return not_found();
}

const WebPair *web_find_header(const WebServer *server, const char *name) {
    /* Repeated headers other than Cookie are stored separately, and only the first one with the
       name is returned. */
    for (int32_t i = 0; i < server->header_count; i++)
        if (!ascii_strcasecmp(server->headers[i].name, name)) return &server->headers[i];
    return NULL;
}

VexlaWebOption vexla_req_header(VexlaArena *arena, const char *name) {
    WebServer *server = web_active_request();
    if (!server || !name || !*name) return not_found();
    const WebPair *header = web_find_header(server, name);
    return header ? (VexlaWebOption){true, arena_strdup(arena, header->value)} : not_found();
}

VexlaWebOption vexla_req_cookie(VexlaArena *arena, const char *name) {
    WebServer *server = web_active_request();
    if (!server || !name || !*name) return not_found();
    /* Several Cookie headers were already joined into the first one when they were committed. */
    const WebPair *cookie = web_find_header(server, "Cookie");
    if (!cookie) return not_found();
    size_t wanted = strlen(name);
    const char *p = cookie->value;
    for (;;) {
        while (is_space_or_tab(*p) || *p == ';') p++;
        if (!*p) return not_found();
        size_t pair_length = strcspn(p, ";");
        const char *equals = memchr(p, '=', pair_length);
        /* A pair without '=' is skipped. */
        if (equals) {
            size_t name_length = (size_t)(equals - p);
            while (name_length > 0 && is_space_or_tab(p[name_length - 1])) name_length--;
            /* Cookie names are compared case-sensitively. Example: in "a=1; sid = x ;b", the name
               "sid" matches after trailing blanks are trimmed, and the value " x " is trimmed to
               "x". */
            if (name_length > 0 && name_length == wanted && !memcmp(p, name, wanted)) {
                const char *value = equals + 1, *end = p + pair_length;
                while (value < end && is_space_or_tab(*value)) value++;
                while (end > value && is_space_or_tab(end[-1])) end--;
                return found_copy(arena, value, (size_t)(end - value));
            }
        }
        /* This stops on the ';' or the terminator. The skip at the loop's top passes the ';', and
           the terminator ends the scan as not found. */
        p += pair_length;
    }
}

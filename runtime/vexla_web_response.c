/* Response side of the web server: the response writer with CORS and the
   console request line, the program's replies, the OpenAPI document and the
   request log. */
#include "vexla_web_internal.h"

#include <stdio.h>
#include <string.h>

#include "vexla_http.h"
#include "vexla_json.h"
#include "vexla_sys.h"
#include "vexla_text.h"

/* Appends a text under the writers' cap. */
static bool strbuf_add(StrBuf *buf, const char *text) {
    return strbuf_append_max(buf, text, strlen(text), WEB_OUTPUT_CAP);
}

/* ---- console request line ------------------------------------------------------------- */

static const char *status_colour(int status) {
    if (status >= 500) return "\x1b[1;31m";
    if (status >= 400) return "\x1b[1;33m";
    if (status < 300) return "\x1b[1;32m";
    return "\x1b[1;36m";
}

static bool is_control(uint32_t codepoint) {
    return codepoint < 0x20 || (codepoint >= 0x7f && codepoint <= 0x9f);
}

/* A client's path as the console line and the request log write it: every
   byte that is not printable valid UTF-8 (a C0 or C1 control, DEL, a byte of
   an invalid sequence) becomes the four characters \xNN. So no client can move
   the cursor, recolour the console or forge a line (UTF-8 terminals obey the
   C1 controls too, such as the one-character CSI), and none can hide which
   path it asked for. "/" stands for no path. */
static void escape_path(StrBuf *out, const char *path) {
    if (!path || !*path) path = "/";
    const unsigned char *p = (const unsigned char *)path;
    size_t remaining = strlen(path);
    while (remaining > 0) {
        uint32_t codepoint = 0;
        size_t length = (size_t)text_utf8_decode(p, remaining, &codepoint);
        if (length > 0 && !is_control(codepoint)) {
            strbuf_append_max(out, (const char *)p, length, WEB_OUTPUT_CAP);
        } else {
            if (length == 0) length = 1;
            for (size_t i = 0; i < length; i++) {
                char escaped[5];
                snprintf(escaped, sizeof escaped, "\\x%02x", p[i]);
                strbuf_add(out, escaped);
            }
        }
        p += length;
        remaining -= length;
    }
}

static void print_request_line(const WebServer *server) {
    StrBuf path = {0};
    escape_path(&path, server->path);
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
    {421, "Misdirected Request"},
    {429, "Too Many Requests"},
    {431, "Request Header Fields Too Large"},
    {500, "Internal Server Error"},
    {502, "Bad Gateway"},
    {503, "Service Unavailable"},
};

static const char *reason_phrase(int status) {
    for (size_t i = 0; i < sizeof reason_phrases / sizeof reason_phrases[0]; i++)
        if (reason_phrases[i].status == status) return reason_phrases[i].reason;
    return "OK";
}

/* 204 and 304 answers never carry a body, so they carry no length or type either. */
static bool status_has_body(int status) { return status != 204 && status != 304; }

static bool build_response_head(StrBuf *head, const WebServer *server, int status,
                                const char *content_type, size_t body_length,
                                const char *allow) {
    char line[128];
    snprintf(line, sizeof line, "HTTP/1.1 %d %s\r\nServer: Vexla-Web/0.8\r\n", status,
             reason_phrase(status));
    bool ok = strbuf_add(head, line);
    bool has_body = status_has_body(status);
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
        if (strcmp(server->cors_origin, "*") != 0)
            ok = ok && strbuf_add(head, "Access-Control-Allow-Credentials: true\r\nVary: Origin\r\n");
    }
    for (int32_t i = 0; i < server->response_header_count; i++)
        ok = ok && strbuf_add(head, server->response_headers[i].name) && strbuf_add(head, ": ") &&
             strbuf_add(head, server->response_headers[i].value) && strbuf_add(head, "\r\n");
    if (has_body) {
        snprintf(line, sizeof line, "Content-Length: %zu\r\n", body_length);
        ok = ok && strbuf_add(head, line);
    }
    return ok && strbuf_add(head, "Connection: close\r\n\r\n");
}

/* Writes one whole response: marks it sent, records status and duration and
   prints the console line. The connection is closed by the caller. */
void web_send_response(WebServer *server, int status, const char *content_type,
                              const char *body, size_t body_length, const char *allow) {
    if (!status_has_body(status)) body_length = 0;
    if (!body) body_length = 0;
    StrBuf head = {0};
    if (!build_response_head(&head, server, status, content_type, body_length, allow)) {
        /* The program's headers alone passed the writer's cap: say so instead of
           sending a cut head. */
        strbuf_free(&head);
        status = 500;
        body_length = 0;
        strbuf_add(&head, "HTTP/1.1 500 Internal Server Error\r\nServer: Vexla-Web/0.8\r\n"
                          "Content-Length: 0\r\nConnection: close\r\n\r\n");
    }
    if (server->client_fd >= 0 && http_send_all(server->client_fd, head.data, head.length,
                                                body_length > 0))
        http_send_all(server->client_fd, body, body_length, false);
    strbuf_free(&head);
    server->response_sent = true;
    server->status = status;
    server->duration_ms = elapsed_since(server->start_monotonic_ms);
    if (console_log_enabled()) print_request_line(server);
}

void send_json(WebServer *server, int status, const char *json, const char *allow) {
    web_send_response(server, status, JSON_TYPE, json, strlen(json), allow);
}

/* ---- program replies --------------------------------------------------------------------- */

/* The request the program may still answer, or null. */
static WebServer *unanswered_request(void) {
    WebServer *server = web_active_request();
    return server && !server->response_sent ? server : NULL;
}

/* Header names are HTTP tokens. */
static bool is_token(const char *name) {
    static const char punctuation[] = "!#$%&'*+-.^_`|~";
    if (!*name) return false;
    for (const unsigned char *p = (const unsigned char *)name; *p; p++)
        if (!is_ascii_letter_or_digit(*p) && !strchr(punctuation, *p)) return false;
    return true;
}

/* A tab is the only control byte a header value may hold. */
static bool is_header_value(const char *value) {
    for (const unsigned char *p = (const unsigned char *)value; *p; p++)
        if ((*p < 0x20 && *p != '\t') || *p == 0x7f) return false;
    return true;
}

/* The server frames every answer itself: a second Content-Length, a
   Transfer-Encoding or a Connection header from the program would let a proxy
   and the client split the answer differently. */
static bool is_framing_header(const char *name) {
    static const char *const framing[] = {"Content-Length", "Transfer-Encoding", "Connection"};
    for (size_t i = 0; i < sizeof framing / sizeof framing[0]; i++)
        if (!ascii_strcasecmp(name, framing[i])) return true;
    return false;
}

void vexla_res_header(const char *name, const char *value) {
    WebServer *server = unanswered_request();
    if (!server || !name || !value || !is_token(name) || is_framing_header(name) ||
        !is_header_value(value) || server->response_header_count >= WEB_MAX_RESPONSE_HEADERS)
        return;
    WebPair *header = &server->response_headers[server->response_header_count++];
    header->name = arena_strdup(server->arena, name);
    header->value = arena_strdup(server->arena, value);
}

void vexla_res_text(int32_t status, const char *text) {
    WebServer *server = unanswered_request();
    if (!server) return;
    if (!text) text = "";
    web_send_response(server, status, TEXT_TYPE, text, strlen(text), NULL);
}

void vexla_res_json(int32_t status, const char *json_text) {
    WebServer *server = unanswered_request();
    if (!server) return;
    send_json(server, status, json_text ? json_text : "{}", NULL);
}

bool vexla_res_sent(void) { return web_current_server && web_current_server->response_sent; }

/* ---- OpenAPI document ------------------------------------------------------------------------ */

/* Appends text as a JSON string, or the fallback literal when it is not UTF-8. */
static void add_quoted(StrBuf *out, VexlaArena *arena, const char *text, const char *fallback) {
    VexlaJsonResult quoted = vexla_json_quote(arena, text);
    strbuf_add(out, quoted.error ? fallback : quoted.text);
}

/* /users/:id becomes /users/{id}. Document paths begin with '/', which a
   pattern may leave out (matching ignores leading slashes). */
static void add_path_key(StrBuf *out, VexlaArena *arena, const char *pattern) {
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

static void add_operation(StrBuf *out, VexlaArena *arena, const WebRoute *route) {
    char method[16];
    size_t i = 0;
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

static const char *web_openapi_json(VexlaArena *arena, const WebRoute *routes, int32_t count) {
    StrBuf out = {0};
    strbuf_add(&out, "{\"openapi\":\"3.0.3\",\"info\":{\"title\":\"Vexla Web API\",\"version\":\"1.0.0\"},"
                     "\"paths\":{");
    bool first_path = true;
    for (int32_t i = 0; i < count; i++) {
        bool seen = false;
        for (int32_t j = 0; j < i && !seen; j++) seen = !strcmp(routes[j].path, routes[i].path);
        if (seen) continue;
        if (!first_path) strbuf_add(&out, ",");
        first_path = false;
        add_path_key(&out, arena, routes[i].path);
        strbuf_add(&out, ":{");
        bool first_operation = true;
        for (int32_t k = i; k < count; k++) {
            if (strcmp(routes[k].path, routes[i].path) != 0) continue;
            if (!is_openapi_method(routes[k].method)) continue;
            if (!first_operation) strbuf_add(&out, ",");
            first_operation = false;
            add_operation(&out, arena, &routes[k]);
        }
        strbuf_add(&out, "}");
    }
    strbuf_add(&out, "}}");
    const char *document = arena_strndup(arena, out.data, out.length);
    strbuf_free(&out);
    return document;
}

const char *vexla_web_openapi(VexlaArena *arena) {
    arena = arena_or_active(arena);
    if (web_current_server)
        return web_openapi_json(arena, web_current_server->routes, web_current_server->route_count);
    return web_openapi_json(arena, web_module.routes, web_module.route_count);
}

/* ---- request log ------------------------------------------------------------------------------- */

const char *vexla_web_request_log(VexlaArena *arena) {
    WebServer *server = web_current_server;
    arena = arena_or_active(arena);
    if (!server) return arena_strdup(arena, "{}");
    VexlaSysResult time = vexla_time_format_utc(arena, server->start_unix_ms);
    StrBuf out = {0};
    strbuf_add(&out, "{\"ts\":");
    add_quoted(&out, arena, time.error ? "1970-01-01T00:00:00.000Z" : time.text, "\"\"");
    strbuf_add(&out, ",\"method\":");
    add_quoted(&out, arena, server->method, "\"\"");
    strbuf_add(&out, ",\"path\":");
    StrBuf path = {0};
    escape_path(&path, server->path);
    add_quoted(&out, arena, path.data ? path.data : "/", "\"/\"");
    strbuf_free(&path);
    char tail[96];
    snprintf(tail, sizeof tail, ",\"status\":%d,\"duration_ms\":%lld}", server->status,
             (long long)server->duration_ms);
    strbuf_add(&out, tail);
    const char *record = arena_strndup(arena, out.data, out.length);
    strbuf_free(&out);
    return record;
}

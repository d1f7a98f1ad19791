/* Checks every request passes before the server's own answers or a handler see
   it. The Host and Origin checks concern browsers: a page of another site may
   send a request to a local service (a plain form can POST), and a page whose
   own host name was made to resolve to 127.0.0.1 (DNS rebinding) reads our
   answers as its own. Clients that send neither Origin nor Host (curl,
   servers, HTTP/1.0) pass. A request that repeats either header is refused
   first: which one counts would be a guess, and a proxy in front of us may
   have judged the other. */
#include "vexla_web_internal.h"

#include <string.h>

/* A header value without the blanks around it. */
typedef struct WebText {
    const char *bytes;
    size_t length;
} WebText;

static WebText trimmed(const char *text) {
    size_t length = strlen(text);
    while (length > 0 && is_space_or_tab(*text)) text++, length--;
    while (length > 0 && is_space_or_tab(text[length - 1])) length--;
    return (WebText){text, length};
}

static bool texts_equal_ignoring_case(WebText a, WebText b) {
    if (a.length != b.length) return false;
    for (size_t i = 0; i < a.length; i++)
        if (ascii_lower((unsigned char)a.bytes[i]) != ascii_lower((unsigned char)b.bytes[i])) return false;
    return true;
}

static bool same_ignoring_case(WebText text, const char *expected) {
    return texts_equal_ignoring_case(text, (WebText){expected, strlen(expected)});
}

/* ---- one Host, one Origin ---------------------------------------------------------- */

static bool header_repeated(const WebServer *server, const char *name) {
    const WebPair *first = web_find_header(server, name);
    if (!first) return false;
    for (const WebPair *header = first + 1; header < server->headers + server->header_count; header++)
        if (!ascii_strcasecmp(header->name, name)) return true;
    return false;
}

/* ---- Host on a loopback bind ----------------------------------------------------- */

/* The host name of a Host value: up to a ":port" of one to five digits, an
   IPv6 literal with its brackets. False when the value has no such shape. */
static bool host_name(WebText host, WebText *name) {
    const char *end = host.bytes + host.length;
    const char *colon;
    if (host.length > 0 && host.bytes[0] == '[') {
        const char *close = memchr(host.bytes, ']', host.length);
        if (!close) return false;
        colon = close + 1;
    } else {
        colon = memchr(host.bytes, ':', host.length);
        if (!colon) colon = end;
    }
    *name = (WebText){host.bytes, (size_t)(colon - host.bytes)};
    if (colon == end) return true;
    if (*colon != ':') return false;
    size_t digits = (size_t)(end - colon - 1);
    if (digits < 1 || digits > 5) return false;
    for (const char *p = colon + 1; p < end; p++)
        if (*p < '0' || *p > '9') return false;
    return true;
}

/* A loopback server answers to the local names and its own address, with or
   without a port (a forwarded port may differ from ours). */
static bool host_allowed(const WebServer *server) {
    if (!server->loopback_bind) return true;
    const WebPair *header = web_find_header(server, "Host");
    if (!header) return true;
    WebText name;
    if (!host_name(trimmed(header->value), &name)) return false;
    return same_ignoring_case(name, "localhost") || same_ignoring_case(name, "127.0.0.1") ||
           same_ignoring_case(name, "[::1]") ||
           (server->bind_address[0] && same_ignoring_case(name, server->bind_address));
}

/* ---- Origin of an unsafe method ---------------------------------------------------- */

static bool is_unsafe_method(const char *method) {
    static const char *const unsafe[] = {"POST", "PUT", "PATCH", "DELETE"};
    for (size_t i = 0; i < sizeof unsafe / sizeof unsafe[0]; i++)
        if (!strcmp(method, unsafe[i])) return true;
    return false;
}

/* Whether origin is "http://" followed by the request's Host. */
static bool is_own_origin(const WebServer *server, WebText origin) {
    static const char scheme[] = "http://";
    const WebPair *host = web_find_header(server, "Host");
    if (!host || origin.length < sizeof scheme - 1) return false;
    if (!same_ignoring_case((WebText){origin.bytes, sizeof scheme - 1}, scheme)) return false;
    WebText rest = {origin.bytes + sizeof scheme - 1, origin.length - (sizeof scheme - 1)};
    return texts_equal_ignoring_case(rest, trimmed(host->value));
}

/* CORS only governs whether a page may read an answer; the request itself has
   run by then. So an unsafe request from a page of another site is refused
   unless the configured CORS origin names that site ("*": every site). */
static bool origin_allowed(const WebServer *server) {
    if (!is_unsafe_method(server->method)) return true;
    const WebPair *header = web_find_header(server, "Origin");
    if (!header || !strcmp(server->cors_origin, "*")) return true;
    WebText origin = trimmed(header->value);
    if (server->cors_origin[0] && same_ignoring_case(origin, server->cors_origin)) return true;
    return is_own_origin(server, origin);
}

bool web_refuse_request(WebServer *server) {
    if (header_repeated(server, "Host") || header_repeated(server, "Origin")) {
        send_json(server, 400, BAD_REQUEST_BODY, NULL);
        return true;
    }
    if (!host_allowed(server)) {
        send_json(server, 421, "{\"error\":\"invalid_host\"}", NULL);
        return true;
    }
    if (!origin_allowed(server)) {
        send_json(server, 403, "{\"error\":\"cross_origin\"}", NULL);
        return true;
    }
    return false;
}

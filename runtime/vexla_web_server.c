/* Web API server: module state, listening, and the accept step that reads a
   request, answers errors and the built-in paths itself and hands every other
   request to the program.

   Everything runs on the calling thread. One connection is open at a time, the
   program answers it between vexla_web_accept calls, and every response closes
   the connection. */
#include "vexla_web_internal.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include "vexla_http.h"
#include "vexla_sys.h"

/* ---- module state ------------------------------------------------------------------ */

WebModuleState web_module = {.max_body_bytes = WEB_DEFAULT_BODY_LIMIT,
                             .timeout_ms = WEB_DEFAULT_TIMEOUT_MS};
/* The running server, or null; set only after a listen succeeds and cleared by that server's
   destructor, so the setters below also push their values onto it when it exists. */
WebServer *web_current_server;

/* Only the route count is zeroed, not the route entries; every later reader stops at route_count,
   so the stale entries are never seen. */
static void module_reset(void) {
    web_module.route_count = 0;
    web_module.cors_origin[0] = '\0';
    web_module.max_body_bytes = WEB_DEFAULT_BODY_LIMIT;
    web_module.timeout_ms = WEB_DEFAULT_TIMEOUT_MS;
}

/* ---- console switch and banner ------------------------------------------ */

static bool env_set(const char *name) { return getenv(name) != NULL; }

/* An unset variable never equals the value; the match is exact and case-sensitive. */
static bool env_equals(const char *name, const char *value) {
    const char *set = getenv(name);
    return set && !strcmp(set, value);
}

/* Banner and request lines only go to a console, and never when the user asked
   for quiet or colourless output. */
bool console_log_enabled(void) {
    /* These switches only need to be present (NO_COLOR counts even when empty), except VEXLA_COLOR
       and TERM, which must hold exactly "0" and "dumb". */
    if (env_set("VEXLA_QUIET") || env_equals("VEXLA_COLOR", "0") || env_set("NO_COLOR") ||
        env_equals("TERM", "dumb"))
        return false;
    /* Redirected or piped stderr is not a terminal, so it gets neither the banner nor the request
       lines. */
    return isatty(STDERR_FILENO) == 1;
}

#define BOX_RULE                                                                               \
    "──────────────────────────────────────────────────────────"
#define ARROW "  \x1b[1;32m➜\x1b[0m  "

static void print_banner(const char *bind_address, int port, int route_count) {
    const char *env = vexla_env_name();
    /* Only the exact name "prod" counts as production; an empty name is shown as "dev". */
    bool prod = !strcmp(env, "prod");
    const char *env_colour = prod ? "\x1b[1;33m" : "\x1b[1;32m";
    const char *env_text = prod ? "prod (OpenAPI kilitli)" : (*env ? env : "dev");
    /* Starts empty so that in prod the banner's last %s adds nothing; snprintf cuts the portal
       lines at 512 bytes if the bind address is very long. */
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
    fflush(stderr);
}

/* ---- server control ------------------------------------------------------------------------ */

void vexla_web_limits(int32_t max_body_bytes, int32_t timeout_ms) {
    /* The unsigned cast turns a negative value into a huge one, so a single range check rejects
       both cases: -1 becomes 4294967295 and leaves the old limit in place. An out-of-range value
       is ignored, with no error. */
    uint32_t body = (uint32_t)max_body_bytes, timeout = (uint32_t)timeout_ms;
    if (body >= 1 && body <= WEB_MAX_BODY_LIMIT) web_module.max_body_bytes = (int32_t)body;
    if (timeout >= WEB_MIN_TIMEOUT_MS && timeout <= WEB_MAX_TIMEOUT_MS)
        web_module.timeout_ms = (int32_t)timeout;
    /* reset_request leaves these fields alone, so new limits reach a live server only through this
       copy. */
    if (web_current_server) {
        web_current_server->max_body_bytes = web_module.max_body_bytes;
        web_current_server->timeout_ms = web_module.timeout_ms;
    }
}

void vexla_web_cors(const char *origin) {
    /* A null origin or one containing a line break switches CORS off entirely, so the origin can
       never split a header line. With it off there are no CORS headers and no automatic OPTIONS
       answer. */
    if (!origin || has_line_break(origin))
        web_module.cors_origin[0] = '\0';
    else
        copy_cut(web_module.cors_origin, sizeof web_module.cors_origin, origin);
    if (web_current_server)
        memcpy(web_current_server->cors_origin, web_module.cors_origin, sizeof web_module.cors_origin);
}

static void route_fill(WebRoute *route, const char *method, const char *path, const char *summary) {
    copy_cut(route->method, sizeof route->method, method);
    copy_cut(route->path, sizeof route->path, path);
    copy_cut(route->summary, sizeof route->summary, summary);
}

void vexla_web_route(const char *method, const char *path_pattern, const char *summary) {
    if (!method || !*method || !path_pattern || !*path_pattern) return;
    if (!summary) summary = "";
    /* Routes go into the module list, which the next listen copies, and also onto the live server.
       Routes past WEB_MAX_ROUTES are dropped silently, and duplicates are kept and listed twice. */
    if (web_module.route_count < WEB_MAX_ROUTES)
        route_fill(&web_module.routes[web_module.route_count++], method, path_pattern, summary);
    if (web_current_server && web_current_server->route_count < WEB_MAX_ROUTES)
        route_fill(&web_current_server->routes[web_current_server->route_count++], method,
                   path_pattern, summary);
}

/* Only answer_read_failure sets linger, so only a connection whose request failed to read is
   closed with the WEB_LINGER_MS wait. */
static void close_client(WebServer *server) {
    if (server->client_fd < 0) return;
    http_lingering_close(server->client_fd, server->linger ? WEB_LINGER_MS : 0);
    server->client_fd = -1;
}

/* Destructor of the server resource: closes its sockets, frees its arena and
   parse buffers, and puts the module state back to its defaults. */
static void web_server_destroy(void *payload) {
    WebServer *server = (WebServer *)payload;
    /* Plain close, with no lingering; a request the program left unanswered gets its 404 or 405
       from release_current_server before this runs. */
    if (server->client_fd >= 0) close(server->client_fd);
    if (server->listen_fd >= 0) close(server->listen_fd);
    server->client_fd = server->listen_fd = -1;
    parse_buffers_free(&server->parse);
    if (server->arena) vexla_arena_destroy(server->arena);
    server->arena = NULL;
    if (web_current_server == server) web_current_server = NULL;
    /* Resets the registered routes and settings too, which is why vexla_web_listen saves them
       before releasing an old server. */
    module_reset();
}

/* Collects the methods of every route whose pattern matches the path, each
   once, joined by ", " and kept under 256 characters. */
static void allowed_methods(const WebServer *server, char *list) {
    /* At most one entry per route, so WEB_MAX_ROUTES entries always suffice. */
    const char *listed[WEB_MAX_ROUTES];
    int listed_count = 0;
    size_t length = 0;
    list[0] = '\0';
    for (int32_t i = 0; i < server->route_count; i++) {
        const char *method = server->routes[i].method;
        /* The request's method plays no part here: every route whose pattern matches the path adds
           its method, so a request for a registered route that the program leaves unanswered also
           gets 405. */
        if (!web_path_match(server->arena, server->routes[i].path, server->path, NULL, NULL))
            continue;
        bool seen = false;
        for (int j = 0; j < listed_count && !seen; j++) seen = !strcmp(listed[j], method);
        size_t separator = length ? 2 : 0, method_length = strlen(method);
        /* A method that would not fit is skipped, but a shorter one later may still fit. For
           example, "GET, POST" is 9 characters, and adding DELETE needs 9+2+6=17. */
        if (seen || length + separator + method_length > WEB_ALLOW_LIST_MAX) continue;
        memcpy(list + length, ", ", separator);
        /* Copying the terminator keeps list a valid string after each addition. */
        memcpy(list + length + separator, method, method_length + 1);
        length += separator + method_length;
        listed[listed_count++] = method;
    }
}

/* Answers a request the program left unanswered (404, or 405 with Allow when
   another method's route has this path), then closes the connection. */
static void web_finish_request(WebServer *server) {
    /* Only a request handed to the program, still unanswered and with its socket open, gets a
       fallback answer. */
    if (server->request_active && !server->response_sent && server->client_fd >= 0) {
        char allow[WEB_ALLOW_LIST_MAX + 1] = "";
        if (server->route_count > 0) allowed_methods(server, allow);
        if (allow[0])
            send_json(server, 405, "{\"error\":\"method_not_allowed\"}", allow);
        else
            send_json(server, 404, "{\"error\":\"not_found\"}", NULL);
    }
    /* Runs even when there was no request, so any open client socket is closed. */
    close_client(server);
    server->request_active = false;
}

static void release_current_server(void) {
    WebServer *server = web_current_server;
    if (!server) return;
    /* The pending request is finished before the resource goes, so it gets its 404 or 405 while
       the socket is still open. */
    web_finish_request(server);
    vexla_resource_release(server);
}

/* With no server, closing just discards the registered routes, CORS and limits. */
void vexla_web_close(void) {
    if (web_current_server)
        release_current_server();
    else
        module_reset();
}

static const char *bind_address_text(void) {
    /* An unset or empty VEXLA_BIND_ADDR falls back to loopback. The variable is read anew on each
       of the three calls in listen. */
    const char *address = getenv("VEXLA_BIND_ADDR");
    return address && *address ? address : "127.0.0.1";
}

static VexlaWebListenResult listen_failed(WebServer *server, const char *code) {
    vexla_resource_release(server);
    return (VexlaWebListenResult){code, 0};
}

/* Keeps the bound address in its canonical form for the Host check. */
static void remember_bind_address(WebServer *server, const char *text) {
    struct in_addr address;
    /* A text that is not an IPv4 address, such as a host name, leaves bind_address empty and
       loopback_bind false. */
    if (inet_pton(AF_INET, text, &address) != 1) return;
    inet_ntop(AF_INET, &address, server->bind_address, sizeof server->bind_address);
    server->loopback_bind = (ntohl(address.s_addr) >> 24) == 127;
}

VexlaWebListenResult vexla_web_listen(int32_t port) {
    /* The unsigned cast rejects negative ports. Port 0 passes, and the result reports server->port
       as filled in by http_listen. */
    if ((uint32_t)port > 65535) return (VexlaWebListenResult){"web_invalid_port", 0};
    /* Releasing the previous server resets the module state; what was
       registered for this listen must survive that. */
    if (web_current_server) {
        WebModuleState *saved = (WebModuleState *)malloc(sizeof *saved);
        /* If the allocation fails, nothing is restored and the reset defaults stay in force. */
        if (saved) *saved = web_module;
        release_current_server();
        if (saved) web_module = *saved;
        free(saved);
    }

    WebServer *server = (WebServer *)vexla_resource_register(sizeof(WebServer), web_server_destroy);
    /* Descriptors are set to -1 after zeroing because 0 is a valid descriptor. */
    memset(server, 0, sizeof *server);
    server->listen_fd = server->client_fd = -1;
    server->max_body_bytes = web_module.max_body_bytes;
    server->timeout_ms = web_module.timeout_ms;
    memcpy(server->cors_origin, web_module.cors_origin, sizeof server->cors_origin);
    /* A snapshot of the routes; routes added later reach both lists through vexla_web_route. */
    memcpy(server->routes, web_module.routes, sizeof server->routes);
    server->route_count = web_module.route_count;
    server->arena = vexla_arena_create(WEB_ARENA_BLOCK);
    /* Defaults so that matching, the log and the console line all have strings to use before any
       request is read. */
    server->path = server->raw_url = "/";
    server->query = server->body = "";

    const char *error =
        http_listen(&server->listen_fd, bind_address_text(), (uint16_t)port, &server->port);
    if (error) return listen_failed(server, error);
    remember_bind_address(server, bind_address_text());
    /* Set only on success, so a failed listen leaves no current server. */
    web_current_server = server;
    if (console_log_enabled()) print_banner(bind_address_text(), server->port, server->route_count);
    return (VexlaWebListenResult){NULL, server->port};
}

/* ---- accepting a connection --------------------------------------------------------------- */

/* Answers a failed read: a recorded 413 or 431 wins over the outcome's own answer. */
static void answer_read_failure(WebServer *server, ReadOutcome outcome) {
    int32_t status = server->parse.error_status;
    if (server->response_sent) return;
    server->linger = true;
    /* A recorded 413 or 431 is checked first; any other outcome with no recorded status, other
       than a timeout or a parse error, gets no answer at all. */
    if (status == 413)
        send_json(server, 413, "{\"error\":\"payload_too_large\"}", NULL);
    else if (status == 431)
        send_json(server, 431, "{\"error\":\"headers_too_large\"}", NULL);
    else if (outcome == READ_TIMEOUT)
        send_json(server, 408, "{\"error\":\"request_timeout\"}", NULL);
    else if (outcome == READ_PARSE_ERROR)
        send_json(server, 400, BAD_REQUEST_BODY, NULL);
}

static void reset_request(WebServer *server) {
    /* Frees everything allocated for the previous request, including the response header strings
       and the OpenAPI document, which is why their counts are zeroed alongside. */
    vexla_arena_reset(server->arena);
    server->status = 0;
    server->request_active = server->response_sent = server->linger = false;
    server->header_count = server->param_count = server->response_header_count = 0;
    server->method[0] = '\0';
    server->path = server->raw_url = "/";
    server->query = server->body = "";
    server->body_length = 0;
    /* Taken after the accept, so the logged duration leaves out the time spent waiting for a
       connection. */
    server->start_monotonic_ms = vexla_time_monotonic_ms();
    server->start_unix_ms = vexla_time_unix_ms();
}

static void tune_client_socket(WebServer *server) {
    /* Milliseconds become a timeval: 2500 gives {2, 500000}. Only sending is limited here. */
    struct timeval send_limit = {server->timeout_ms / 1000, (server->timeout_ms % 1000) * 1000};
    setsockopt(server->client_fd, SOL_SOCKET, SO_SNDTIMEO, &send_limit, sizeof send_limit);
    /* Heads and bodies leave corked (MSG_MORE); nothing is gained by Nagle's wait. */
    int one = 1;
    setsockopt(server->client_fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

static const char forbidden_body[] = "{\"hata\":\"Erisim Engellendi\"}";

/* Serves the server's own answers; false when the request is the program's. */
static bool answer_built_in(WebServer *server) {
    /* When CORS is on, OPTIONS gets a 204 for any path and never reaches the program; when it is
       off, OPTIONS goes to the program. */
    if (server->cors_origin[0] && !strcmp(server->method, "OPTIONS")) {
        web_send_response(server, 204, NULL, NULL, 0, NULL);
        return true;
    }
    /* Only GET reaches the built-in pages; HEAD or POST to these paths go to the program. */
    if (strcmp(server->method, "GET") != 0) return false;
    bool document = !strcmp(server->path, "/openapi.json");
    bool studio = http_is_studio_path(server->path);
    if (!document && !studio) return false;
    /* A disabled portal returns 403 for both the document and the studio pages. */
    if (!vexla_api_portal_enabled()) {
        send_json(server, 403, forbidden_body, NULL);
    } else if (document) {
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
    ReadOutcome outcome = web_read_request(server);
    if (outcome != READ_COMPLETE) {
        answer_read_failure(server, outcome);
        return false;
    }
    /* When the check refuses the request, it goes no further: no built-in answer and no hand-off
       to the program. */
    if (web_refuse_request(server)) return false;
    return !answer_built_in(server);
}

bool vexla_web_accept(int32_t max_requests) {
    /* Program output written before this call appears before the server blocks waiting for the
       next connection. */
    fflush(stdout);
    WebServer *server = web_current_server;
    if (!server || server->listen_fd < 0) return false;
    /* The previous request is finished first: if it is unanswered, it gets 404 or 405, and its
       connection is closed. */
    web_finish_request(server);
    for (;;) {
        /* served counts over the whole life of this server and is never reset, and a value of 0 or
           less means no limit. With 3, the fourth call returns false. */
        if (max_requests > 0 && server->served >= max_requests) return false;
        int fd = http_accept(server->listen_fd);
        if (fd < 0) return false;
        /* Every accepted connection counts, including those answered by the server itself or that
           failed to read. */
        server->served++;
        server->client_fd = fd;
        reset_request(server);
        tune_client_socket(server);
        if (serve_connection(server)) {
            /* Marks the request as handed over, so the next accept or close finishes it if the
               program does not. */
            server->request_active = true;
            return true;
        }
        /* Connections the server answered itself are closed here, and the loop waits for the next
           one instead of returning. */
        close_client(server);
    }
}

/* Deployment environment, API portal switch, the minimal fixed-answer server and
   the socket helpers that the web server shares with it. */
#include "vexla_http.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include "vexla_memory.h"
#include "vexla_sys.h"

/* ---- deployment environment and portal switch ------------------------------ */

static const char *env_name = "dev";
/* Holds the studio switch that vexla_set_env sets for each environment until vexla_set_api_portal
   fixes it; vexla_api_portal_enabled still answers false in prod whatever this holds. */
static bool portal_flag = true;
/* Once the program chose the portal itself, environment changes leave it alone. */
static bool portal_fixed = false;

/* Each name maps to one of three environments and that environment's default switch: prod closes
   it, stage and dev open it. Example: after vexla_set_api_portal(true), vexla_set_env("canli")
   sets env_name to "prod" and leaves portal_flag true, yet nothing is served because the prod
   check wins. */
void vexla_set_env(const char *name) {
    if (!name) return;
    bool portal;
    if (!strcmp(name, "prod") || !strcmp(name, "canli") || !strcmp(name, "production")) {
        env_name = "prod";
        portal = false;
    } else if (!strcmp(name, "stage") || !strcmp(name, "on_canli") || !strcmp(name, "staging")) {
        env_name = "stage";
        portal = true;
    } else {
        env_name = "dev";
        portal = true;
    }
    if (!portal_fixed) portal_flag = portal;
}

const char *vexla_env_name(void) { return env_name; }

/* Marks the switch as fixed, so later vexla_set_env calls keep this choice; none of these
   functions clears portal_fixed again. */
void vexla_set_api_portal(bool enabled) {
    portal_flag = enabled;
    portal_fixed = true;
}

/* The environment is checked before the flag, so even a switch fixed open stays closed in prod. */
bool vexla_api_portal_enabled(void) {
    if (!strcmp(env_name, "prod")) return false;
    return portal_flag;
}

/* ---- socket helpers ----------------------------------------------------------- */

enum { SEND_PIECE = 65536 };

/* Resets the descriptor to -1 after closing, so a second call on the same payload closes nothing. */
void http_socket_close(void *payload) {
    int *fd = (int *)payload;
    if (*fd != -1) close(*fd);
    *fd = -1;
}

/* MSG_MORE goes on every piece but the last of this call, and on the last only when more is set;
   MSG_NOSIGNAL turns a closed peer into a failed send instead of SIGPIPE. A send of zero bytes
   ends with false, as an error does. Example: 150000 bytes whose sends each take the whole piece
   go as 65536, 65536 and 18928. */
bool http_send_all(int fd, const char *bytes, size_t length, bool more) {
    while (length > 0) {
        size_t piece = length < SEND_PIECE ? length : SEND_PIECE;
        int flags = MSG_NOSIGNAL;
        if (more || piece < length) flags |= MSG_MORE;
        ssize_t sent = send(fd, bytes, piece, flags);
        if (sent < 0 && errno == EINTR) continue;
        if (sent <= 0) return false;
        bytes += sent;
        length -= (size_t)sent;
    }
    return true;
}


/* If shutdown fails, the socket is closed without reading anything. */
void http_lingering_close(int fd, int linger_ms) {
    if (fd < 0) return;
    /* Closing with unread input makes the kernel answer with a reset, which can
       destroy our answer in the client's buffers before it was read. Input
       already queued is always drained; with linger_ms the client also gets
       that long to finish sending and close its side. */
    if (shutdown(fd, SHUT_WR) == 0) {
        int64_t deadline = vexla_time_monotonic_ms() + linger_ms;
        char scratch[4096];
        for (;;) {
            ssize_t got = recv(fd, scratch, sizeof scratch, MSG_DONTWAIT);
            if (got == 0) break;
            if (got < 0 && errno == EINTR) continue;
            if (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK) break;
            /* The deadline is checked after each read, so a client that keeps sending cannot hold
               the connection past linger_ms; an empty queue waits in poll for at most the time
               left. */
            int64_t left = deadline - vexla_time_monotonic_ms();
            if (left <= 0) break;
            if (got > 0) continue;
            struct pollfd p = {.fd = fd, .events = POLLIN};
            if (poll(&p, 1, (int)left) < 0 && errno != EINTR) break;
        }
    }
    close(fd);
}

/* On any failure after socket() the descriptor stays in *fd for the caller to close; the result of
   SO_REUSEADDR is not checked. */
const char *http_listen(int *fd, const char *address_text, uint16_t port, int32_t *bound_port) {
    *fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (*fd < 0) return "web_socket_failed";
    int one = 1;
    setsockopt(*fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    struct sockaddr_in address = {.sin_family = AF_INET, .sin_port = htons(port)};
    if (inet_pton(AF_INET, address_text, &address.sin_addr) != 1) return "web_invalid_bind_addr";
    if (bind(*fd, (struct sockaddr *)&address, sizeof address) != 0) return "web_bind_failed";
    if (listen(*fd, 128) != 0) return "web_listen_failed";
    socklen_t length = sizeof address;
    /* getsockname gives the port the system picked when port was 0. */
    if (getsockname(*fd, (struct sockaddr *)&address, &length) != 0) return "web_listen_failed";
    *bound_port = ntohs(address.sin_port);
    return NULL;
}

/* Each descriptor or memory shortage sleeps 50 ms before the next try, so the loop can wait
   indefinitely; only an errno outside both lists returns -1. */
int http_accept(int listen_fd) {
    for (;;) {
        /* accept + FD_CLOEXEC rather than the GNU accept4, so the file also
         * compiles as plain POSIX C11; the program is single-threaded, so no
         * child can be started in between. */
        int fd = accept(listen_fd, NULL, NULL);
        if (fd >= 0) {
            fcntl(fd, F_SETFD, FD_CLOEXEC);
            return fd;
        }
        switch (errno) {
        case EINTR:
        case ECONNABORTED:
        case EPROTO:
        case EPERM:
        case ETIMEDOUT:
            continue;
        case EMFILE:
        case ENFILE:
        case ENOBUFS:
        case ENOMEM:
        case EAGAIN: {
            /* Out of descriptors or memory: wait for some to be given back. */
            struct timespec pause = {0, 50 * 1000000L};
            nanosleep(&pause, NULL);
            continue;
        }
        default:
            return -1;
        }
    }
}

/* ---- minimal server ------------------------------------------------------------ */

#define SERVER_HEADER "Server: Vexla-DidezAvorar/1.0\r\n"
/* Sent when vexla_http_serve gets a null json_text. */
static const char default_body[] =
    "{\"durum\":\"Basarili\",\"mesaj\":\"Vexla Zero-GC Web API Calisiyor!\"}";
static const char forbidden_body[] =
    "{\"hata\":\"Erisim Engellendi\",\"mesaj\":\"Guvenlik nedeniyle Canli (Production) "
    "ortaminda Vexla API Portali devre disidir.\"}";

/* The receive limit becomes whole seconds for SO_RCVTIMEO and SO_SNDTIMEO (5 s); the linger is
   handed to http_lingering_close. */
enum { MINIMAL_RECV_TIMEOUT_MS = 5000, MINIMAL_LINGER_MS = 1000 };

/* The resource holds -1 until a socket is stored, so its close function skips it before then. */
static int *socket_resource(void) {
    int *fd = (int *)vexla_resource_register(sizeof(int), http_socket_close);
    *fd = -1;
    return fd;
}

/* A request line without two words counts as target "/". The studio page is asked for by a studio
   path, or by "/" with "text/html" anywhere in the request. Example: "GET / HTTP/1.1" with
   "Accept: text/html" gives the studio answer; the same line with only a JSON Accept gives the
   JSON body. */
static bool is_studio_request(const char *request) {
    char method[16] = "", target[256] = "";
    if (sscanf(request, "%15s %255s", method, target) < 2) strcpy(target, "/");
    if (http_is_studio_path(target)) return true;
    return !strcmp(target, "/") && strstr(request, "text/html") != NULL;
}

/* The body is sent only if the whole head went out, and the head carries MSG_MORE when a body
   follows. */
static void send_answer(int fd, const char *status_line, const char *content_type,
                        const char *body, size_t length) {
    char head[256];
    int n = snprintf(head, sizeof head,
                     "HTTP/1.1 %s\r\n" SERVER_HEADER "Content-Type: %s\r\n"
                     "Content-Length: %zu\r\nConnection: close\r\n\r\n",
                     status_line, content_type, length);
    if (http_send_all(fd, head, (size_t)n, length > 0)) http_send_all(fd, body, length, false);
}

/* A single recv of at most 4095 bytes is all that is read, so a longer request is judged by its
   start; a timeout or error leaves an empty string, which gets the JSON body. */
static void answer_connection(int fd, const char *json_text) {
    struct timeval limit = {MINIMAL_RECV_TIMEOUT_MS / 1000, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);

    char request[4096];
    ssize_t got = recv(fd, request, sizeof request - 1, 0);
    request[got > 0 ? got : 0] = '\0';

    const char *json_type = "application/json; charset=utf-8";
    if (!is_studio_request(request)) {
        send_answer(fd, "200 OK", json_type, json_text, strlen(json_text));
    } else if (vexla_api_portal_enabled()) {
        size_t length;
        const char *page = http_studio_page(&length);
        send_answer(fd, "200 OK", "text/html; charset=utf-8", page, length);
    } else {
        send_answer(fd, "403 Forbidden", json_type, forbidden_body, sizeof forbidden_body - 1);
    }
}

/* The minimal server's message for each failed step of http_listen. */
static const struct {
    const char *code;
    const char *message;
} listen_messages[] = {
    {"web_socket_failed", "Vexla Ag Hatasi: Soket olusturulamadi.\n"},
    {"web_bind_failed", "Vexla Ag Hatasi: Port %d baglanamadi (bind failed).\n"},
    {"web_listen_failed", "Vexla Ag Hatasi: Dinleme baslatilamadi (listen failed).\n"},
};

/* Prints the message for the code, with the port filled in where it has %d;
   "web_invalid_bind_addr" is not in the table and prints nothing. Releasing listen_fd hands back
   the listening socket's resource. */
static int network_error(int *listen_fd, const char *code, int port) {
    for (size_t i = 0; i < sizeof listen_messages / sizeof listen_messages[0]; i++)
        if (!strcmp(listen_messages[i].code, code)) fprintf(stderr, listen_messages[i].message, port);
    vexla_resource_release(listen_fd);
    return 1;
}

/* The port is cut to 16 bits, so 65537 binds port 1. After each answer the connection is drained
   and closed, and *client is set to -1 before release so http_socket_close skips the descriptor
   already closed. */
int vexla_http_serve(int32_t port, int32_t max_requests, const char *json_text) {
    uint16_t port16 = (uint16_t)port;
    if (!json_text) json_text = default_body;

    /* The minimal server listens on every local address; port 0 asks the system
       for a free port, and the one really bound is printed. */
    int *listen_fd = socket_resource();
    /* Starts as the requested port; http_listen overwrites it with the port really bound. */
    int32_t bound = port16;
    const char *error = http_listen(listen_fd, "0.0.0.0", port16, &bound);
    if (error) return network_error(listen_fd, error, port16);
    printf("⚡ Vexla Web API Dinliyor: http://127.0.0.1:%d [%s Ortami]\n", bound, env_name);
    if (!vexla_api_portal_enabled())
        printf("🔒 Vexla API Studio Guvenlik Nedeniyle Kapali (Production Modu)\n");
    else
        printf("Vexla Dazed (Morvane API Arayuzu) Acik: http://127.0.0.1:%d/forge\n", bound);
    fflush(stdout);

    int served = 0;
    for (;;) {
        /* A max_requests of zero or less never ends the loop here; only a failed accept does. */
        if (max_requests > 0 && served >= max_requests) break;
        int *client = socket_resource();
        *client = http_accept(*listen_fd);
        if (*client < 0) {
            vexla_resource_release(client);
            break;
        }
        answer_connection(*client, json_text);
        http_lingering_close(*client, MINIMAL_LINGER_MS);
        *client = -1;
        vexla_resource_release(client);
        served++;
    }

    vexla_resource_release(listen_fd);
    printf("✔ Vexla Web API %d istek tamamlayarak kapandi.\n", served);
    fflush(stdout);
    return 0;
}

/* ---- studio page ------------------------------------------------------------------ */

/* Joined from runtime/studio at build time. */
extern const char vexla_studio_page_data[];
extern const size_t vexla_studio_page_size;

/* Hands out the page built in at build time with its size; every studio path gets these same
   bytes. */
const char *http_studio_page(size_t *length) {
    *length = vexla_studio_page_size;
    return vexla_studio_page_data;
}

/* Uses an exact strcmp, so "/forge/" or "/Forge" is not a studio path. */
bool http_is_studio_path(const char *path) {
    static const char *const studio_paths[] = {"/forge", "/docs", "/portal"};
    for (size_t i = 0; i < sizeof studio_paths / sizeof studio_paths[0]; i++)
        if (!strcmp(path, studio_paths[i])) return true;
    return false;
}

/* Deployment environment, API portal switch and the minimal fixed-answer server. */
#ifndef VEXLA_HTTP_H
#define VEXLA_HTTP_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Deployment environment: "prod"/"canli"/"production" select prod (portal closed
   unless chosen explicitly), "stage"/"on_canli"/"staging" select stage, any other
   text selects dev. Null changes nothing. */
void vexla_set_env(const char *name);
/* "dev", "stage" or "prod". */
const char *vexla_env_name(void);
/* Opens or closes the API studio and the OpenAPI document for good: later
   environment changes no longer move the switch. */
void vexla_set_api_portal(bool enabled);
/* Whether the studio page and the OpenAPI document may be served; never in prod. */
bool vexla_api_portal_enabled(void);

/* Minimal blocking server: answers every connection with one fixed JSON body
   (null means the default body), except the studio paths. Serves until
   max_requests connections were answered (<= 0: no limit) or accepting fails.
   Returns 0 after serving, 1 on a network error at start. */
int vexla_http_serve(int32_t port, int32_t max_requests, const char *json_text);

/* ---- runtime-internal: socket helpers shared with the web server ---------- */

/* Destructor of a socket resource (payload: one int descriptor). */
void http_socket_close(void *payload);
/* Sends all bytes (MSG_NOSIGNAL, pieces of at most 64 KiB); stops at the first
   failed send. more: further bytes follow at once (lets the kernel coalesce). */
bool http_send_all(int fd, const char *bytes, size_t length, bool more);
/* Closes a connection so an answer already written still reaches a client that
   may still be sending: shut down writing, drop the input already queued and,
   for up to linger_ms, what follows until the client closes; then close. */
void http_lingering_close(int fd, int linger_ms);
/* Opens a listening IPv4 socket (close-on-exec, SO_REUSEADDR, backlog 128) on
   a dotted address and a port (0: any free one). *fd holds the socket as soon
   as it exists, so the caller's resource closes it whatever fails. Null and the
   bound port, or the failed step: "web_socket_failed", "web_invalid_bind_addr",
   "web_bind_failed", "web_listen_failed". */
const char *http_listen(int *fd, const char *address_text, uint16_t port, int32_t *bound_port);
/* accept4 with SOCK_CLOEXEC; transient failures (interrupts, aborted
   handshakes, descriptor or memory shortage) are retried after a short pause.
   -1 only when the listening socket itself is unusable. */
int http_accept(int listen_fd);
/* The studio page served at /forge, /docs and /portal. */
const char *http_studio_page(size_t *length);
/* Whether a request path is one of the studio page's, compared byte for byte
   (another case, a query or a trailing "/" makes another path). */
bool http_is_studio_path(const char *path);

#ifdef __cplusplus
}
#endif

#endif

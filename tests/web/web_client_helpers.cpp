/*
 * Runs a served application on its own thread for tests, and builds requests and reads replies for
 * a plain client. The constructor starts the thread, which runs setup, listens on a port the
 * system picks, and passes the result back through a promise. It then handles requests while
 * accept succeeds and stop has not been asked for. stop and the destructor wake a waiting server
 * with requests, and the destructor then joins.
 */
#include "web_client.h"

#include <poll.h>
#include <unistd.h>

#include <chrono>

#include "runtime/vexla_memory.h"

namespace webtest {

ServedApp::ServedApp(ServerPlan plan) : plan_(std::move(plan)) {
    std::future<VexlaWebListenResult> listened = listened_.get_future();
    thread_ = std::thread([this] {
        vexla_runtime_execute(&ServedApp::run, this);
        finished_ = true;
    });
    // If no answer comes within 5 seconds, port() is 0, so stop sends no request.
    if (listened.wait_for(std::chrono::seconds(5)) == std::future_status::ready) listen_result_ = listened.get();
    else listen_result_ = {"test_listen_timeout", 0};
}

void ServedApp::run(void* data) {
    auto* self = static_cast<ServedApp*>(data);
    if (self->plan_.setup) self->plan_.setup();
    VexlaWebListenResult result = vexla_web_listen(0);
    // The value is set before the error return, so the constructor never waits out its timeout
    // after a failed listen.
    self->listened_.set_value(result);
    if (result.error) return;
    // A blocked accept returns for the request that stop sends, and its handler still runs before
    // the flag ends the loop.
    while (!self->stopping_ && vexla_web_accept(self->plan_.max_requests))
        if (self->plan_.handler) self->plan_.handler();
    vexla_web_close();
}

bool ServedApp::wait_finished(int timeout_ms) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (!finished_ && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return finished_;
}

void ServedApp::stop() {
    stopping_ = true;
    // Wakes the server up with one more request, after which it stops.
    for (int i = 0; i < 50 && !wait_finished(100); i++)
        if (port() > 0) round_trip(port(), get("/"));
}

ServedApp::~ServedApp() {
    // A test that failed early may leave the server waiting for connections.
    if (!wait_finished(50)) stop();
    thread_.join();
}

std::string get(const std::string& target, const std::string& headers) {
    return "GET " + target + " HTTP/1.1\r\nHost: localhost\r\n" + headers + "\r\n";
}

std::string read_until(int fd, const std::string& until) {
    std::string text;
    char buffer[4096];
    while (until.empty() || text.find(until) == std::string::npos) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 5000) <= 0) break;
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0) break;
        text.append(buffer, static_cast<size_t>(n));
    }
    return text;
}

}  // namespace webtest

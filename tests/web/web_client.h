// Test support for the web server: a served application on its own thread, the
// plain socket client on 127.0.0.1 and reading its answers.
#pragma once

#include <atomic>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "runtime/vexla_memory.h"
#include "runtime/vexla_web.h"
#include "tests/support/loopback.h"

namespace webtest {

// Runs body inside a runtime context of its own, as a served program runs.
template <typename F>
void in_runtime(F body) {
    vexla_runtime_execute([](void* data) { (*static_cast<F*>(data))(); }, &body);
}

// What the served application does. setup runs on the server thread before it
// listens (routes, limits, CORS); handler runs for every request handed to the
// program; max_requests bounds the connections the server accepts.
struct ServerPlan {
    std::function<void()> setup;
    std::function<void()> handler;
    int max_requests = 1;
};

class ServedApp {
public:
    explicit ServedApp(ServerPlan plan);
    ~ServedApp();
    ServedApp(const ServedApp&) = delete;
    ServedApp& operator=(const ServedApp&) = delete;

    int port() const { return listen_result_.value; }
    const VexlaWebListenResult& listen_result() const { return listen_result_; }
    // Waits (bounded) until the server thread has stopped serving.
    bool wait_finished(int timeout_ms = 5000);
    // Ends serving: the next request handed to the program is the last.
    void stop();

private:
    static void run(void* self);
    ServerPlan plan_;
    std::promise<VexlaWebListenResult> listened_;
    VexlaWebListenResult listen_result_{};
    std::atomic<bool> finished_{false};
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

using loopback::parse_reply;
using loopback::RawClient;
using loopback::Reply;
using loopback::round_trip;
using loopback::TakenPort;

// A GET request for target with a Host line and any further header lines.
std::string get(const std::string& target, const std::string& headers = "");

// Reads fd until the text holds `until` (to the end when empty), the other
// side closes, or 5 seconds pass without data.
std::string read_until(int fd, const std::string& until = "");

}  // namespace webtest

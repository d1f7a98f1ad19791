// Locating dependencies without fetching: only what is already in place;
// and a git server that accepts and never answers, which must not hold the
// fetch, nor outlive a signal that ends `vexla deps`.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "project/project.h"
#include "tests/support/capture.h"
#include "tests/support/scoped_state.h"
#include "tests/support/temp_dir.h"
#include "tools/tool_support.h"

namespace {

using namespace std::chrono_literals;

TEST(DepFetch, WithoutFetchingFindsOnlyWhatIsInPlace) {
    TempDir dir;
    dir.make_dirs(".vexla/deps/here");
    dir.make_dirs("libs/local");
    struct LocateCase {
        DepKind kind;
        const char* name;
        const char* source;
        bool found;
        std::string resolved;
    } cases[] = {
        {DEP_KIND_GIT, "here", "https://example.org/x.git", true, dir / ".vexla/deps/here"},
        {DEP_KIND_REGISTRY, "here", "", true, dir / ".vexla/deps/here"},
        {DEP_KIND_GIT, "absent", "https://example.org/x.git", false, ""},
        {DEP_KIND_REGISTRY, "absent", "", false, ""},
        {DEP_KIND_PATH, "local", "libs/local/", true, dir / "libs/local"},
    };
    for (const LocateCase& c : cases) {
        Dependency dep;
        dep.kind = c.kind;
        dep.name = c.name;
        dep.source = c.source;
        EXPECT_EQ(dep_fetch(dir.path(), dep, false), c.found) << c.name;
        EXPECT_EQ(dep.resolved, c.resolved) << c.name;
    }
}

// A server on 127.0.0.1 that accepts every connection and never answers.
// It holds a connection until the client closes it, or closes it itself
// after kHold, so that a client nobody ends cannot hang the test.
class SilentServer {
public:
    static constexpr auto kHold = 30s;

    SilentServer() {
        listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
            listen(listener_, 16) != 0 || getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
            return;
        }
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    SilentServer(const SilentServer&) = delete;
    SilentServer& operator=(const SilentServer&) = delete;
    ~SilentServer() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        for (const Connection& c : connections_) {
            if (c.fd >= 0) close(c.fd);
        }
        if (listener_ >= 0) close(listener_);
    }

    int port() const { return port_; }

    // Waits until a connection came; false when none came within kHold.
    bool wait_for_connection() {
        return wait_until([this] { return !connections_.empty(); });
    }
    // Waits until every connection so far is closed; true when their clients
    // closed them all, false when one was left to the server's own limit.
    bool clients_closed_every_connection() {
        wait_until([this] {
            for (const Connection& c : connections_) {
                if (c.fd >= 0) return false;
            }
            return true;
        });
        std::lock_guard lock(mutex_);
        for (const Connection& c : connections_) {
            if (!c.closed_by_client) return false;
        }
        return !connections_.empty();
    }

private:
    struct Connection {
        int fd;
        std::chrono::steady_clock::time_point since;
        bool closed_by_client = false;
    };
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_ = false;
    std::mutex mutex_;
    std::vector<Connection> connections_;
    std::thread thread_;

    template <typename Done>
    bool wait_until(Done done) {
        auto deadline = std::chrono::steady_clock::now() + kHold + 5s;
        while (std::chrono::steady_clock::now() < deadline) {
            {
                std::lock_guard lock(mutex_);
                if (done()) return true;
            }
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }

    void serve() {
        while (!stop_) {
            std::vector<pollfd> waiting = {{listener_, POLLIN, 0}};
            {
                std::lock_guard lock(mutex_);
                for (const Connection& c : connections_) {
                    if (c.fd >= 0) waiting.push_back({c.fd, POLLIN, 0});
                }
            }
            poll(waiting.data(), waiting.size(), 10);
            std::lock_guard lock(mutex_);
            if (waiting[0].revents & POLLIN) {
                int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
                if (fd >= 0) connections_.push_back({fd, std::chrono::steady_clock::now()});
            }
            for (Connection& c : connections_) {
                if (c.fd < 0) continue;
                char buffer[4096];
                pollfd one = {c.fd, POLLIN, 0};
                // The request is read and left unanswered; only its end counts.
                if (poll(&one, 1, 0) > 0 && recv(c.fd, buffer, sizeof buffer, MSG_DONTWAIT) == 0) {
                    c.closed_by_client = true;
                } else if (std::chrono::steady_clock::now() - c.since < kHold) {
                    continue;
                }
                close(c.fd);
                c.fd = -1;
            }
        }
    }
};

// The URL of a repository on the silent server, in git's smart HTTP
// protocol and in its own.
std::vector<std::string> silent_sources(const SilentServer& server) {
    std::string authority = "127.0.0.1:" + std::to_string(server.port());
    return {"http://" + authority + "/lib.git", "git://" + authority + "/lib.git"};
}

// Git reads no configuration of the machine's and goes to no proxy.
void isolate_git(ScopedEnv& env) {
    env.set("GIT_CONFIG_NOSYSTEM", "1");
    env.set("GIT_CONFIG_GLOBAL", "/dev/null");
    for (const char* proxy : {"http_proxy", "https_proxy", "all_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY"}) {
        env.unset(proxy);
    }
}

TEST(DepFetch, ASilentGitServerFailsTheDependencyOnceTheLimitPasses) {
    ScopedEnv env;
    isolate_git(env);
    SilentServer server;
    ASSERT_NE(server.port(), 0);
    for (const std::string& source : silent_sources(server)) {
        TempDir dir;
        Dependency dep;
        dep.kind = DEP_KIND_GIT;
        dep.name = "lib";
        dep.source = source;
        dep.rev = "0123456789012345678901234567890123456789";
        bool fetched = true;
        Captured printed = capture_output([&] { fetched = dep_fetch(dir.path(), dep, true, nullptr, 1s); });
        EXPECT_FALSE(fetched) << source;
        EXPECT_EQ(printed.out, "") << source;
        EXPECT_EQ(printed.err, "Vexla deps error: failed to clone git repository 'lib'.\n") << source;
        // Git and its transport helper went: the client side closed every
        // connection before the server would have.
        EXPECT_TRUE(server.clients_closed_every_connection()) << source;
        EXPECT_TRUE(std::filesystem::is_empty(dir / ".vexla/deps")) << source;
    }
}

// Runs `vexla deps` in `dir` as a terminal would start it (the ending
// signals at their default action); its pid.
pid_t start_deps(const std::string& dir) {
    pid_t pid = fork();
    if (pid != 0) return pid;
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) std::signal(signal, SIG_DFL);
    int null_device = open("/dev/null", O_WRONLY);
    if (chdir(dir.c_str()) != 0 || null_device < 0) _exit(127);
    dup2(null_device, 1);
    dup2(null_device, 2);
    execl(VEXLA_BINARY, VEXLA_BINARY, "deps", static_cast<char*>(nullptr));
    _exit(127);
}

// The status of child `pid` once it ended within a bounded wait; -1 (and
// the child killed) when it did not.
int wait_bounded(pid_t pid) {
    for (int step = 0; step < 3000; ++step) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) return status;
        std::this_thread::sleep_for(10ms);
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return -1;
}

TEST(DepsCommand, AnEndingSignalTakesTheGitChildAndItsHelpersWithIt) {
    ScopedEnv env;
    isolate_git(env);
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SilentServer server;
        ASSERT_NE(server.port(), 0);
        TempDir dir;
        dir.write_file("vexla.toml", "[package]\nname = \"app\"\n[dependencies]\nlib = { git = \"" +
                                         silent_sources(server)[0] +
                                         "\", rev = \"0123456789012345678901234567890123456789\" }\n");
        pid_t deps = start_deps(dir.path());
        ASSERT_GT(deps, 0);
        ASSERT_TRUE(server.wait_for_connection()) << signal;
        kill(deps, signal);
        int status = wait_bounded(deps);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << signal << " " << status;
        EXPECT_TRUE(server.clients_closed_every_connection()) << signal;
    }
}

}  // namespace

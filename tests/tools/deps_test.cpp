// Locating dependencies without fetching: only what is already in place;
// and a git server that accepts and never answers, which must not hold the
// fetch, nor outlive a signal that ends `vexla deps`.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "project/project.h"
#include "tests/support/capture.h"
#include "tests/support/process_state.h"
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

// ---- a git dependency's size --------------------------------------------------

// The bound the tests hold clones to, small enough to pass cheaply.
constexpr std::uint64_t kSmallBound = 1 << 20;

const std::string kCloneFailed = "Vexla deps error: failed to clone git repository 'lib'.\n";

// Runs a fixture's shell script in `dir`; git commits with a fixed author.
void run_script(const std::string& dir, const std::string& script) {
    const std::string full =
        "set -e; export GIT_AUTHOR_NAME=t GIT_AUTHOR_EMAIL=t@example.org GIT_COMMITTER_NAME=t "
        "GIT_COMMITTER_EMAIL=t@example.org; " +
        script;
    ASSERT_EQ(run_process({"sh", "-c", full}, dir.c_str(), true), 0) << script;
}

// The first line of `dir`/`name`.
std::string first_line(const std::string& dir, const std::string& name) {
    std::ifstream in(dir + "/" + name);
    std::string line;
    std::getline(in, line);
    return line;
}

Dependency git_dependency(const std::string& source, const std::string& rev) {
    Dependency dep;
    dep.kind = DEP_KIND_GIT;
    dep.name = "lib";
    dep.source = source;
    dep.rev = rev;
    return dep;
}

// A repository "work" whose commit, named in the file "rev", checks out six
// files of 300,000 random bytes: more than the bound together, each less
// than the file-size limit, in the pack too.
constexpr const char* kLargeRepository =
    "git init -q -b main work; for i in 1 2 3 4 5 6; do head -c 300000 /dev/urandom > work/f$i; done; "
    "git -C work add .; git -C work commit -q -m large; git -C work rev-parse HEAD > rev";
// A repository whose pack is small, whose branch checks out small, and whose
// commit named in "rev" checks out 1.5 MB of zeros.
constexpr const char* kLargeAtRev =
    "git init -q -b main work; head -c 1500000 /dev/zero > work/zeros; git -C work add .; "
    "git -C work commit -q -m large; git -C work rev-parse HEAD > rev; git -C work rm -q zeros; "
    "echo 'let one = 1;' > work/lib.vxl; git -C work add .; git -C work commit -q -m small";
constexpr const char* kSmallRepository =
    "git init -q -b main work; echo 'let one = 1;' > work/lib.vxl; "
    "git -C work add .; git -C work commit -q -m one; "
    "git -C work rev-parse HEAD > rev";

TEST(DepFetch, AGitDependencyLargerThanTheBoundFailsAndLeavesNothing) {
    ScopedEnv env;
    isolate_git(env);
    const struct {
        const char* what;
        const char* repository;
        bool over_file_url;
        const char* lang;
        std::string failure;  // how standard error ends; empty when it is fetched
    } cases[] = {
        {"a small clone is fetched", kSmallRepository, true, "en", ""},
        {"from a local path, its hard links counted", kLargeRepository, false, "en",
         "Vexla deps error: 'lib' is larger than 1 GiB.\n" + kCloneFailed},
        {"over file://", kLargeRepository, true, "en",
         "Vexla deps error: 'lib' is larger than 1 GiB.\n" + kCloneFailed},
        {"a small pack that checks out large at the pinned rev", kLargeAtRev, true, "en",
         "Vexla deps error: 'lib' is larger than 1 GiB.\n" + kCloneFailed},
        {"in Turkish", kLargeRepository, false, "tr",
         "Vexla deps hatasi: 'lib' 1 GiB sinirini asiyor.\nVexla deps hatasi: 'lib' git deposu klonlanamadi.\n"},
    };
    for (const auto& c : cases) {
        TempDir dir;
        run_script(dir.path(), c.repository);
        Dependency dep =
            git_dependency((c.over_file_url ? "file://" : "") + (dir / "work"), first_line(dir.path(), "rev"));
        bool fetched = false;
        ui_lang_select(c.lang);
        Captured printed =
            capture_output([&] { fetched = dep_fetch(dir.path(), dep, true, nullptr, 60s, kSmallBound); });
        ui_lang_select("en");
        EXPECT_EQ(fetched, c.failure.empty()) << c.what;
        EXPECT_EQ(printed.out, "") << c.what;
        EXPECT_TRUE(printed.err.ends_with(c.failure)) << c.what << ": " << printed.err;
        if (c.failure.empty()) continue;
        EXPECT_TRUE(std::filesystem::is_empty(dir / ".vexla/deps")) << c.what;
    }
}

// An ssh whose server answers a fetch with a pack whose one object never
// ends, at 400 KB/s: it passes a bound of 1 MiB within seconds and would take
// seconds more to meet the file-size limit at twice that. It first writes its
// pid to the file that ENDLESS_PID_FILE names.
constexpr const char* kEndlessPackServer = R"(#!/usr/bin/env python3
import os, sys, time, zlib
if sys.argv[1] == "-G":
    sys.exit(1)  # no OpenSSH: git passes only the host and the command
with open(os.environ["ENDLESS_PID_FILE"], "w") as pid_file:
    pid_file.write(str(os.getpid()))
out, into = sys.stdout.buffer, sys.stdin.buffer
def packet(data):
    out.write(b"%04x" % (len(data) + 4) + data)
commit = b"1" * 40
packet(commit + b" HEAD\0\n")
packet(commit + b" refs/heads/main\n")
out.write(b"0000")
out.flush()
while True:
    size = into.read(4)
    if not size:
        sys.exit(1)
    length = int(size, 16)
    if length and into.read(length - 4).startswith(b"done"):
        break
packet(b"NAK\n")
size = 1 << 40
header = [0x80 | (3 << 4) | (size & 15)]
size >>= 4
while size:
    header.append((size & 0x7F) | (0x80 if size >> 7 else 0))
    size >>= 7
out.write(b"PACK" + (2).to_bytes(4, "big") + (1).to_bytes(4, "big") + bytes(header))
stored = zlib.compressobj(0)
noise = os.urandom(8192)
try:
    while True:
        out.write(stored.compress(noise))
        out.flush()
        time.sleep(0.02)
except BrokenPipeError:
    pass
)";

TEST(DepFetch, AnEndlessPackIsEndedOnceTheCloneIsLargerThanTheBound) {
    ScopedEnv env;
    isolate_git(env);
    TempDir dir;
    dir.write_file("endless-ssh", kEndlessPackServer);
    chmod((dir / "endless-ssh").c_str(), 0755);
    env.set("GIT_SSH_COMMAND", dir / "endless-ssh");
    env.set("ENDLESS_PID_FILE", dir / "server.pid");
    Dependency dep = git_dependency("ssh://example.invalid/lib.git", std::string(40, '1'));
    bool fetched = true;
    Captured printed = capture_output([&] { fetched = dep_fetch(dir.path(), dep, true, nullptr, 60s, kSmallBound); });
    EXPECT_FALSE(fetched);
    EXPECT_TRUE(printed.err.ends_with("Vexla deps error: 'lib' is larger than 1 GiB.\n" + kCloneFailed)) << printed.err;
    EXPECT_TRUE(std::filesystem::is_empty(dir / ".vexla/deps"));
    // The server's side went with git's group.
    pid_t server = static_cast<pid_t>(std::atoi(first_line(dir.path(), "server.pid").c_str()));
    ASSERT_GT(server, 0);
    EXPECT_TRUE(dies_soon(server));
}

TEST(DepFetch, AGitChildIsHeldToTwiceTheBoundInEachFile) {
    ScopedEnv env;
    isolate_git(env);
    TempDir dir;
    run_script(dir.path(), kSmallRepository);
    // A clone that writes faster than the watchdog looks, outside the clone
    // directory, where only the file-size limit sees it.
    dir.write_file("bin/git", "#!/bin/sh\nif [ \"$1\" = clone ]; then exec head -c 3000000 /dev/zero > '" +
                                  (dir / "big") + "'; fi\nPATH=/usr/bin:/bin exec git \"$@\"\n");
    chmod((dir / "bin/git").c_str(), 0755);
    env.set("PATH", dir / "bin" + ":/usr/bin:/bin");
    Dependency dep = git_dependency(dir / "work", first_line(dir.path(), "rev"));
    bool fetched = true;
    Captured printed = capture_output([&] { fetched = dep_fetch(dir.path(), dep, true, nullptr, 60s, kSmallBound); });
    EXPECT_FALSE(fetched);
    // The clone directory is empty: nothing to say it is larger.
    EXPECT_EQ(printed.err, kCloneFailed);
    EXPECT_EQ(std::filesystem::file_size(dir / "big"), 2 * kSmallBound);
    EXPECT_TRUE(std::filesystem::is_empty(dir / ".vexla/deps"));
}

// ---- an ssh command of the user's that asks at the terminal ---------------------

// How a child at a terminal ended and what the terminal showed.
struct TerminalRun {
    int status = -1;
    std::string shown;
};

// Runs `body` in a child that leads a new session whose controlling terminal
// is a fresh pseudo-terminal holding its standard streams; in `background`,
// in a second group of that session, not the terminal's foreground. `typed`
// is typed at the terminal first. The child's exit code is body's.
TerminalRun run_at_terminal(bool background, const std::string& typed, const std::function<int()>& body) {
    TerminalRun run;
    std::string terminal;
    int master = open_pseudo_terminal(O_RDWR | O_NOCTTY | O_CLOEXEC, terminal);
    if (master < 0) return run;
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        // The terminal holds the child's standard streams.
        int fd = lead_session_at(terminal.c_str(), background, 121);
        if (fd < 0) _exit(120);
        for (int stream : {0, 1, 2}) dup2(fd, stream);
        _exit(body());
    }
    if (write(master, typed.data(), typed.size()) != static_cast<ssize_t>(typed.size())) kill(pid, SIGKILL);
    for (int step = 0; step < 3000; ++step) {
        // Without a reader at the terminal's end, poll does not wait.
        pollfd readable = {master, POLLIN, 0};
        char buffer[4096];
        ssize_t got = poll(&readable, 1, 10) > 0 ? read(master, buffer, sizeof buffer) : 0;
        if (got > 0) run.shown.append(buffer, static_cast<std::size_t>(got));
        else std::this_thread::sleep_for(10ms);
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) {
            run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            break;
        }
    }
    // What it wrote last.
    for (;;) {
        pollfd readable = {master, POLLIN, 0};
        char buffer[4096];
        ssize_t got = poll(&readable, 1, 0) > 0 ? read(master, buffer, sizeof buffer) : 0;
        if (got <= 0) break;
        run.shown.append(buffer, static_cast<std::size_t>(got));
    }
    if (run.status < 0) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    close(master);
    return run;
}

TEST(DepFetch, AnSshCommandOfTheUsersAsksAtTheTerminalWhenWeHoldItsForeground) {
    ScopedEnv env;
    isolate_git(env);
    for (bool background : {false, true}) {
        TempDir dir;
        run_script(dir.path(), std::string(kSmallRepository) + "; git clone -q --bare work lib.git");
        // An ssh that asks for a passphrase on the terminal, as ssh does, after
        // a pause longer than the silence limit; then serves the repository.
        dir.write_file("fake-ssh",
                       "#!/bin/sh\n[ \"$1\" = -G ] && exit 1\nsleep 1.5\n"
                       "IFS= read -r answer < /dev/tty || exit 1\necho \"$answer\" > '" +
                           (dir / "answer") + "'\nfor last; do :; done\nexec sh -c \"$last\"\n");
        chmod((dir / "fake-ssh").c_str(), 0755);
        env.set("GIT_SSH_COMMAND", dir / "fake-ssh");
        Dependency dep = git_dependency("ssh://example.invalid" + (dir / "lib.git"), first_line(dir.path(), "rev"));
        TerminalRun run = run_at_terminal(background, "secret\n", [&] {
            return dep_fetch(dir.path(), dep, true, nullptr, 1s, kGitDiskBound) ? 0 : 1;
        });
        if (!background) {
            EXPECT_EQ(run.status, 0) << run.shown;
            EXPECT_EQ(first_line(dir.path(), "answer"), "secret");
            EXPECT_TRUE(std::filesystem::exists(dir / ".vexla/deps/lib/lib.vxl"));
            continue;
        }
        // In the background, as without a terminal, ssh cannot ask: stopped
        // at the terminal, it falls silent and is ended.
        EXPECT_EQ(run.status, 1) << run.shown;
        EXPECT_FALSE(std::filesystem::exists(dir / "answer"));
        EXPECT_NE(run.shown.find("Vexla deps error: failed to clone git repository 'lib'."), std::string::npos)
            << run.shown;
    }
}

}  // namespace

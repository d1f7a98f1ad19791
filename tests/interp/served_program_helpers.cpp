/*
 * Runs the interpreter as a child process in a temporary directory and follows it from outside.
 * The constructor writes the sources and spawns `run main.vxl` with a fixed environment, stdin
 * from /dev/null and stdout/stderr in files. port() polls /proc until the child's socket is
 * listening. wait_exit() and stop() reap the child. Once a child is reaped, pid_ is -1 and status_
 * keeps its wait status, so later port(), wait_exit() and stop() calls find no process and the
 * destructor's stop() does nothing.
 */
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <thread>

#include "served_program.h"
#include "tests/support/files.h"
#include "tests/support/loopback.h"

extern char** environ;

namespace servetest {

namespace {

constexpr int kIoTimeoutMs = 10000;
constexpr int kStartTimeoutMs = 20000;
constexpr int kExitTimeoutMs = 20000;

void sleep_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Inodes of the sockets that process `pid` holds open.
std::set<unsigned long> socket_inodes(pid_t pid) {
    std::set<unsigned long> inodes;
    // Each entry here is a symlink; for a socket its target reads "socket:[<inode>]".
    std::string fd_dir = "/proc/" + std::to_string(pid) + "/fd";
    DIR* dir = opendir(fd_dir.c_str());
    if (!dir) return inodes;
    while (dirent* entry = readdir(dir)) {
        char target[128];
        std::string link = fd_dir + "/" + entry->d_name;
        // readlink writes no terminator, so one byte is kept free for it; "." and ".." fail here
        // and are skipped.
        ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
        if (n <= 0) continue;
        target[n] = '\0';
        unsigned long inode = 0;
        if (std::sscanf(target, "socket:[%lu]", &inode) == 1) inodes.insert(inode);
    }
    closedir(dir);
    return inodes;
}

// The local port of a listening IPv4 socket of `pid`, or 0.
int listening_port(pid_t pid) {
    std::set<unsigned long> inodes = socket_inodes(pid);
    if (inodes.empty()) return 0;
    // The table lists IPv4 TCP sockets of the process's network namespace, addresses and ports in
    // hex.
    std::ifstream table("/proc/" + std::to_string(pid) + "/net/tcp");
    std::string line;
    std::getline(table, line);  // header
    while (std::getline(table, line)) {
        unsigned local_addr, local_port, remote_addr, remote_port, state;
        unsigned long inode;
        char rest[256];
        // Reads slot, local address:port, remote address:port, state, skips queues, timers,
        // retransmits, uid and timeout, then reads the inode.
        int got = std::sscanf(line.c_str(), " %*d: %x:%x %x:%x %x %*x:%*x %*x:%*x %*x %*u %*d %lu %255s", &local_addr,
                              &local_port, &remote_addr, &remote_port, &state, &inode, rest);
        // State 0x0A is LISTEN. The inode check drops listeners of other processes that share the
        // namespace. A local port field of "1F90" gives 8080.
        if (got >= 6 && state == 0x0A && inodes.count(inode)) return static_cast<int>(local_port);
    }
    return 0;
}

}  // namespace

std::string http_request(const std::string& method, const std::string& target, const std::string& body) {
    std::string request = method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n";
    // POST, PUT and PATCH carry a length even without a body, as "Content-Length: 0".
    if (!body.empty() || method == "POST" || method == "PUT" || method == "PATCH") {
        request += "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n";
    }
    return request + "\r\n" + body;
}

Reply http_exchange(int port, const std::string& request) {
    return loopback::parse_reply(loopback::round_trip(port, request, kIoTimeoutMs));
}

ServedProgram::ServedProgram(const std::string& program,
                             const std::vector<std::pair<std::string, std::string>>& files) {
    dir_.write_file("main.vxl", program);
    for (const auto& [name, text] : files) dir_.write_file(name, text);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, (dir_ / "stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, (dir_ / "stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // The relative "main.vxl" in argv resolves against this working directory.
    posix_spawn_file_actions_addchdir_np(&actions, dir_.path().c_str());
    std::string binary = VEXLA_BINARY;
    char* argv[] = {binary.data(), const_cast<char*>("run"), const_cast<char*>("main.vxl"), nullptr};
    // The child gets only this environment, not the test's. Sanitizer options alone are passed
    // through.
    std::vector<std::string> env_text = {"PATH=/usr/bin:/bin", "VEXLA_LANG=en", "VEXLA_COLOR=0", "TERM=dumb",
                                         "VEXLA_ARGON2_MEM_KIB=4096"};
    for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
        if (const char* value = std::getenv(name)) env_text.push_back(std::string(name) + "=" + value);
    }
    std::vector<char*> envp;
    for (std::string& entry : env_text) envp.push_back(entry.data());
    envp.push_back(nullptr);
    // On failure pid_ stays -1, so port() returns 0 at once and nothing is ever killed.
    if (posix_spawn(&pid_, binary.c_str(), &actions, nullptr, argv, envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
}

ServedProgram::~ServedProgram() { stop(); }

int ServedProgram::port() {
    // Polls every 10 ms for up to kStartTimeoutMs. A child that exits first ends the wait early.
    for (int waited = 0; pid_ > 0 && waited < kStartTimeoutMs; waited += 10) {
        if (int found = listening_port(pid_)) return found;
        // Reaping here keeps its status and clears pid_, so stop() never signals a pid that may
        // have been reused.
        if (waitpid(pid_, &status_, WNOHANG) == pid_) {
            pid_ = -1;
            break;
        }
        sleep_ms(10);
    }
    return 0;
}

int ServedProgram::wait_exit() {
    for (int waited = 0; pid_ > 0 && waited < kExitTimeoutMs; waited += 10) {
        if (waitpid(pid_, &status_, WNOHANG) == pid_) {
            pid_ = -1;
            break;
        }
        sleep_ms(10);
    }
    if (pid_ > 0) {
        stop();
        return -1;
    }
    // A child ended by a signal also gives -1.
    return WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
}

void ServedProgram::stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    // A blocking wait reaps the killed child so no zombie is left.
    waitpid(pid_, &status_, 0);
    pid_ = -1;
}

std::string ServedProgram::out() const { return read_file(dir_ / "stdout"); }
std::string ServedProgram::err() const { return read_file(dir_ / "stderr"); }

}  // namespace servetest

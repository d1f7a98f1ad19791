/*
 * Runs a language server as a child process for tests and builds the JSON-RPC texts they exchange.
 * LspProcess starts the binary with the argument lsp and connects its stdin and stdout to two
 * pipes. Each outgoing body gets a Content-Length header, and incoming bytes collect in buffer_
 * until next cuts one whole message from its front. next_reply skips published diagnostics, so a
 * test sees the reply to its own request. finish closes the server's input, drains what is left
 * and collects the exit status; the destructor does this when status_ is still -2.
 */
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "lsp_client.h"

// The parent's environment, which child_environment copies for the server after dropping every
// entry that an override replaces.
extern char** environ;

namespace lsptest {

namespace {

// Ends the header block in both directions; the body starts right after these four bytes.
constexpr char kHeaderEnd[] = "\r\n\r\n";

// Returns NAME=VALUE strings for the server: VEXLA_LANG=en first, then the caller's pairs, where a
// later pair removes an earlier one of the same name. For example, {{"VEXLA_LANG","tr"}} leaves
// only VEXLA_LANG=tr. Each name ends up once, and the overrides follow the kept inherited entries.
std::vector<std::string> child_environment(const Env& env) {
    Env all = {{"VEXLA_LANG", "en"}};
    for (const auto& change : env) {
        std::erase_if(all, [&](const auto& earlier) { return earlier.first == change.first; });
        all.push_back(change);
    }
    std::vector<std::string> entries;
    for (char** entry = environ; *entry; entry++) {
        std::string text = *entry;
        bool replaced = false;
        // The prefix includes '=', so overriding LANG does not also drop an inherited LANGUAGE.
        for (const auto& [name, value] : all) replaced = replaced || text.starts_with(name + "=");
        if (!replaced) entries.push_back(text);
    }
    for (const auto& [name, value] : all) entries.push_back(name + "=" + value);
    return entries;
}

}  // namespace

LspProcess::LspProcess(const Env& env, const std::string& cwd, bool nonblocking_input, const std::string& binary) {
    int in[2], out[2];
    // O_CLOEXEC keeps all four pipe ends out of the exec'd server except the copies dup2 places on
    // fds 0 and 1. As a result the server sees end of input once to_server_ is closed.
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) return;
    // The server's reads then fail with EAGAIN instead of blocking when nothing is pending.
    if (nonblocking_input) fcntl(in[0], F_SETFL, fcntl(in[0], F_GETFL) | O_NONBLOCK);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    std::vector<std::string> entries = child_environment(env);
    std::vector<char*> envp;
    // envp points into the strings of entries, so entries must stay alive until posix_spawn has
    // returned.
    for (std::string& entry : entries) envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::string program = binary.empty() ? VEXLA_BINARY : binary;
    char lsp[] = "lsp";
    char* argv[] = {program.data(), lsp, nullptr};
    // If spawning fails, pid_ becomes -1, but the pipe ends are still stored. Writes then fail
    // because no reader is left, and reads see end of file, which sets closed_.
    if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    close(out[1]);
    to_server_ = in[1];
    from_server_ = out[0];
    // With SIGPIPE ignored, writing to a server that has exited fails with EPIPE and send_raw
    // returns false, instead of the signal ending the test process.
    signal(SIGPIPE, SIG_IGN);
}

// Closing the server's input first lets it exit by itself. The destructor then waits up to 5000 ms
// and kills it only if it is still running and has not already been reaped.
LspProcess::~LspProcess() {
    if (to_server_ >= 0) close(to_server_);
    if (pid_ > 0 && status_ == -2) {
        if (wait_exit(5000) == -1) kill(pid_, SIGKILL);
    }
    if (from_server_ >= 0) close(from_server_);
}

// WUNTRACED makes waitpid report the stop, so on true the server is known to be halted, not just
// signalled.
bool LspProcess::pause() {
    int status = 0;
    return kill(pid_, SIGSTOP) == 0 && waitpid(pid_, &status, WUNTRACED) == pid_ && WIFSTOPPED(status);
}

bool LspProcess::resume() { return kill(pid_, SIGCONT) == 0; }

// Loops because write may accept only part of the bytes. An error or a zero-byte write returns
// false, possibly after part of the message was already sent.
bool LspProcess::send_raw(const std::string& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        ssize_t n = write(to_server_, bytes.data() + sent, bytes.size() - sent);
        if (n <= 0) return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

bool LspProcess::send(const std::string& body) {
    return send_raw("Content-Length: " + std::to_string(body.size()) + kHeaderEnd + body);
}

// A poll timeout returns false but leaves closed_ unset, so a later call can still read. End of
// file or a read error sets closed_, after which every call returns false at once. One call
// appends at most 64 KiB.
bool LspProcess::fill(int timeout_ms) {
    if (closed_) return false;
    pollfd fd = {from_server_, POLLIN, 0};
    if (poll(&fd, 1, timeout_ms) <= 0) return false;
    char chunk[65536];
    ssize_t n = read(from_server_, chunk, sizeof chunk);
    if (n <= 0) {
        closed_ = true;
        return false;
    }
    buffer_.append(chunk, static_cast<std::size_t>(n));
    return true;
}

// The length is read from just after the fixed "Content-Length: " prefix at the buffer's start.
// For example, "Content-Length: 2\r\n\r\n{}" gives end 17, start 21 and length 2; the buffer needs
// 23 bytes, the body is "{}", and all 23 bytes are erased.
std::optional<std::string> LspProcess::next(int timeout_ms) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        std::size_t end = buffer_.find(kHeaderEnd);
        if (end != std::string::npos) {
            std::size_t length = std::strtoul(buffer_.c_str() + std::strlen("Content-Length: "), nullptr, 10);
            std::size_t start = end + std::strlen(kHeaderEnd);
            if (buffer_.size() >= start + length) {
                std::string body = buffer_.substr(start, length);
                buffer_.erase(0, start + length);
                return body;
            }
        }
        // The deadline is fixed once, so all fills for one message share a single timeout_ms
        // budget.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || !fill(static_cast<int>(left.count()))) return std::nullopt;
    }
}

// Each call to next gets a fresh timeout_ms, so a steady stream of diagnostics extends the total
// wait. The method is matched by exact text with no blanks around the colon.
std::optional<std::string> LspProcess::next_reply(int timeout_ms) {
    for (;;) {
        std::optional<std::string> message = next(timeout_ms);
        if (!message || message->find("\"method\":\"textDocument/publishDiagnostics\"") == std::string::npos)
            return message;
    }
}

// Polls without blocking every 10 ms, for timeout_ms/10 + 1 tries. It returns the exit code, or -1
// both for a signal death (stored in status_) and for a timeout (status_ left unchanged).
int LspProcess::wait_exit(int timeout_ms) {
    for (int waited = 0; waited <= timeout_ms; waited += 10) {
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            return status_;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -1;
}

// Reads the remaining messages until one next call times out or the output ends; each call may
// wait up to timeout_ms. A server still running afterwards is killed, reaped and marked -1 so the
// destructor does not wait again; the call still returns -1.
int LspProcess::finish(std::vector<std::string>* rest, int timeout_ms) {
    if (to_server_ >= 0) close(to_server_);
    to_server_ = -1;
    while (std::optional<std::string> message = next(timeout_ms)) {
        if (rest) rest->push_back(*message);
    }
    int status = wait_exit(timeout_ms);
    if (status == -1 && status_ == -2) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        status_ = -1;
    }
    return status;
}

std::string json_quote(const std::string& text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c < 0x20) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", c);
            out += escape;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

std::string file_uri(const std::string& path) {
    std::string uri = "file://";
    for (char c : path) uri += c == ' ' ? std::string("%20") : std::string(1, c);
    return uri;
}

// id and params are inserted unquoted, so a string id must arrive already quoted, for example
// through json_quote.
std::string request(const std::string& id, const std::string& method, const std::string& params) {
    return "{\"jsonrpc\":\"2.0\",\"id\":" + id + ",\"method\":\"" + method + "\",\"params\":" + params + "}";
}

std::string notification(const std::string& method, const std::string& params) {
    return "{\"jsonrpc\":\"2.0\",\"method\":\"" + method + "\",\"params\":" + params + "}";
}

std::string did_open(const std::string& uri, const std::string& text) {
    return notification("textDocument/didOpen",
                        "{\"textDocument\":{\"uri\":" + json_quote(uri) +
                            ",\"languageId\":\"vexla\",\"version\":1,\"text\":" + json_quote(text) + "}}");
}

// Always version 2 with the whole text as one change, so it fits a single change after did_open's
// version 1.
std::string did_change(const std::string& uri, const std::string& text) {
    return notification("textDocument/didChange",
                        "{\"textDocument\":{\"uri\":" + json_quote(uri) +
                            ",\"version\":2},\"contentChanges\":[{\"text\":" + json_quote(text) + "}]}");
}

std::string text_document(const std::string& uri) { return "{\"textDocument\":{\"uri\":" + json_quote(uri) + "}}"; }

std::string at_position(const std::string& uri, int line, int character) {
    return "{\"textDocument\":{\"uri\":" + json_quote(uri) + "},\"position\":{\"line\":" + std::to_string(line) +
           ",\"character\":" + std::to_string(character) + "}}";
}

// list is pasted between the brackets unchanged, for example diagnostic outputs joined by commas.
std::string diagnostics_of(const std::string& uri, const std::string& list) {
    return "{\"jsonrpc\":\"2.0\",\"method\":\"textDocument/publishDiagnostics\",\"params\":{\"uri\":" +
           json_quote(uri) + ",\"diagnostics\":[" + list + "]}}";
}

// One error-severity (1) diagnostic; line is used for both the start and the end of the range.
std::string diagnostic(int line, int start, int end, const std::string& message) {
    std::string l = std::to_string(line);
    return "{\"range\":{\"start\":{\"line\":" + l + ",\"character\":" + std::to_string(start) +
           "},\"end\":{\"line\":" + l + ",\"character\":" + std::to_string(end) +
           "}},\"severity\":1,\"source\":\"vexla\",\"message\":" + json_quote(message) + "}";
}

std::string result_of(const std::string& id, const std::string& result) {
    return "{\"jsonrpc\":\"2.0\",\"id\":" + id + ",\"result\":" + result + "}";
}

}  // namespace lsptest

// Content-Length framing of JSON-RPC messages in both directions, and the
// pieces of JSON that replies share.
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <strings.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "lsp/lsp_internal.h"
#include "runtime/vexla_json.h"

namespace {

constexpr char kLengthHeader[] = "Content-Length:";
constexpr std::size_t kLengthHeaderSize = sizeof kLengthHeader - 1;
// Header lines are read in pieces of at most this many bytes less one (what
// a line buffer of this size holds); each piece is treated as a line of its
// own.
constexpr std::size_t kHeaderLineBuffer = 1024;
// Bytes asked for by one read of the input.
constexpr std::size_t kReadChunk = 65536;
// What is read during one check at most; past it the client waits as it
// would on a full pipe.
constexpr std::size_t kReadAheadLimit = 64 * 1024 * 1024;

// Reads `fd` into `arrived` until `stop` becomes readable, the input ends or
// the limit is reached; true when the input ended. Runs on its own thread.
bool read_ahead(int fd, int stop, std::string& arrived) {
    std::vector<char> chunk(kReadChunk);
    pollfd ready[2] = {{fd, POLLIN, 0}, {stop, POLLIN, 0}};
    while (arrived.size() < kReadAheadLimit) {
        if (poll(ready, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (ready[1].revents) return false;
        ssize_t n = read(fd, chunk.data(), chunk.size());
        if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
        if (n <= 0) return true;
        try {
            arrived.append(chunk.data(), static_cast<std::size_t>(n));
        } catch (const std::bad_alloc&) {
            return true;  // as for a failed allocation of a body: the loop ends
        }
    }
    return false;
}

// The header piece of `text` that begins at `at`: through its '\n', or the
// most a line buffer holds. Zero when the piece has not arrived whole.
std::size_t header_piece_size(std::string_view text, std::size_t at) {
    std::size_t longest = kHeaderLineBuffer - 1;
    std::size_t newline = text.find('\n', at);
    if (newline != std::string_view::npos && newline - at < longest) return newline - at + 1;
    return text.size() - at >= longest ? longest : 0;
}

// The length a Content-Length header piece announces; nothing for another
// header.
std::optional<long> announced_length(std::string_view piece) {
    if (piece.size() < kLengthHeaderSize || strncasecmp(piece.data(), kLengthHeader, kLengthHeaderSize) != 0)
        return std::nullopt;
    std::string number(piece.substr(kLengthHeaderSize));
    return std::strtol(number.c_str(), nullptr, 10);
}

std::string position_json(int64_t line, int64_t character) {
    return "{\"line\":" + std::to_string(line) + ",\"character\":" + std::to_string(character) + "}";
}

// A window notification: "method" with the type and the message, or the
// fallback when the message cannot be quoted.
void send_window_message(LspServer& server, const char* method, LspMessageType type, const std::string& message,
                         const std::string& fallback) {
    std::string notification = std::string("{\"jsonrpc\":\"2.0\",\"method\":\"") + method +
                               "\",\"params\":{\"type\":" + std::to_string(static_cast<int>(type)) + ",\"message\":";
    VexlaJsonResult quoted = vexla_json_quote(server.arena, message.c_str());
    if (quoted.error) quoted = vexla_json_quote(server.arena, fallback.c_str());
    notification += quoted.error ? "\"\"" : quoted.text;
    notification += "}}";
    lsp_send(server.out, notification);
}

}  // namespace

// One message from the unread part of the buffer. Empty lines before the
// first header line lie between two messages and are skipped; an empty line
// after it ends the header block, and the last Content-Length line wins.
LspInput::Status LspInput::frame(std::string_view rest, std::size_t& body_at, std::size_t& length) const {
    const Status short_input = end_of_input_ ? Status::ended : Status::waiting;
    std::size_t at = 0;
    long announced_size = -1;
    bool any_header = false;
    for (;;) {
        std::size_t size = header_piece_size(rest, at);
        if (size == 0) return short_input;
        std::string_view piece = rest.substr(at, size);
        at += size;
        if (piece == "\r\n" || piece == "\n") {
            if (any_header) break;
            continue;
        }
        any_header = true;
        if (std::optional<long> announced = announced_length(piece)) announced_size = *announced;
    }
    if (announced_size < 1 || announced_size > kLspMaxContentLength) return Status::ended;
    if (rest.size() - at < static_cast<std::size_t>(announced_size)) return short_input;
    body_at = at;
    length = static_cast<std::size_t>(announced_size);
    return Status::message;
}

std::vector<std::string_view> LspInput::pending() {
    // A client that never stops writing must not keep us here, nor grow the
    // buffer past what a check may read ahead.
    while (buffer_.size() - taken_ < kReadAheadLimit && readable_now()) read_some();
    std::vector<std::string_view> bodies;
    std::string_view rest(buffer_);
    rest.remove_prefix(taken_);
    std::size_t at = 0, length = 0;
    while (frame(rest, at, length) == Status::message) {
        bodies.push_back(rest.substr(at, length));
        rest.remove_prefix(at + length);
    }
    return bodies;
}

LspInput::Status LspInput::take(std::string& body) {
    std::string_view rest(buffer_);
    rest.remove_prefix(taken_);
    std::size_t at = 0, length = 0;
    Status status = frame(rest, at, length);
    if (status != Status::message) return status;
    try {
        body.assign(rest.substr(at, length));
    } catch (const std::bad_alloc&) {
        return Status::ended;  // no room for the body: the loop ends as for a short one
    }
    taken_ += at + length;
    // Drop what was handed out once it is most of the buffer, so that a long
    // session keeps no more than about one message.
    if (taken_ == buffer_.size()) {
        buffer_.clear();
        taken_ = 0;
    } else if (taken_ > buffer_.size() / 2) {
        buffer_.erase(0, taken_);
        taken_ = 0;
    }
    return Status::message;
}

bool LspInput::read_some() {
    std::size_t old_size = buffer_.size();
    try {
        buffer_.resize(old_size + kReadChunk);
    } catch (const std::bad_alloc&) {
        end_of_input_ = true;
        return false;
    }
    ssize_t n;
    for (;;) {
        n = read(fd_, buffer_.data() + old_size, kReadChunk);
        if (n >= 0) break;
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) break;
        // An input the editor left non-blocking: wait until it is readable.
        pollfd ready = {fd_, POLLIN, 0};
        int polled;
        do {
            polled = poll(&ready, 1, -1);
        } while (polled < 0 && errno == EINTR);
        if (polled < 0) break;
    }
    buffer_.resize(old_size + static_cast<std::size_t>(n > 0 ? n : 0));
    if (n <= 0) end_of_input_ = true;
    return n > 0;
}

bool LspInput::readable_now() const {
    pollfd ready = {fd_, POLLIN, 0};
    return !end_of_input_ && poll(&ready, 1, 0) > 0;
}

void LspInput::read_while(const std::function<void()>& work) {
    int stop[2];
    if (end_of_input_ || pipe2(stop, O_CLOEXEC) != 0) {
        work();
        return;
    }
    std::string arrived;
    bool ended = false;
    // The reader starts with every signal blocked, so that signals reach the
    // loop's thread and its handlers there.
    sigset_t all, previous;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &previous);
    std::thread reader;
    try {
        reader = std::thread([&] { ended = read_ahead(fd_, stop[0], arrived); });
    } catch (const std::system_error&) {
        // No thread to be had: the check runs without reading meanwhile.
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    if (!reader.joinable()) {
        close(stop[0]);
        close(stop[1]);
        work();
        return;
    }
    // The reader is stopped and joined on every way out, also when `work`
    // throws.
    struct StopReader {
        std::thread& reader;
        int* stop;
        ~StopReader() {
            while (write(stop[1], "", 1) < 0 && errno == EINTR) {}
            reader.join();
            close(stop[0]);
            close(stop[1]);
        }
    };
    {
        StopReader guard{reader, stop};
        work();
    }
    try {
        buffer_ += arrived;
    } catch (const std::bad_alloc&) {
        ended = true;  // no room for what arrived: the loop ends as for a short body
    }
    if (ended) end_of_input_ = true;
}

LspInput::Status LspInput::wait(std::string& body) {
    for (;;) {
        Status status = take(body);
        if (status != Status::waiting) return status;
        read_some();
    }
}

LspInput::Status LspInput::arrived(std::string& body) {
    for (;;) {
        Status status = take(body);
        if (status != Status::waiting || !readable_now()) return status;
        read_some();
    }
}

void lsp_send(std::FILE* out, std::string_view body) {
    std::fprintf(out, "Content-Length: %zu\r\n\r\n", body.size());
    std::fwrite(body.data(), 1, body.size(), out);
    std::fflush(out);
}

void lsp_append_json_string(std::string& buf, VexlaArena* arena, const std::string& text) {
    VexlaJsonResult quoted = vexla_json_quote(arena, text.c_str());
    buf += quoted.error ? "\"\"" : quoted.text;
}

void lsp_log_message(LspServer& server, LspMessageType type, const std::string& message, const std::string& fallback) {
    send_window_message(server, "window/logMessage", type, message, fallback);
}

void lsp_show_message(LspServer& server, LspMessageType type, const std::string& message, const std::string& fallback) {
    send_window_message(server, "window/showMessage", type, message, fallback);
}

std::string lsp_range_json(int64_t start_line, int64_t start_character, int64_t end_line, int64_t end_character) {
    return "{\"start\":" + position_json(start_line, start_character) +
           ",\"end\":" + position_json(end_line, end_character) + "}";
}

/*
 * Gives tests a raw TCP view of a server on 127.0.0.1. RawClient connects in its constructor and
 * marks any failure by holding fd_ at -1, so later sends and reads do nothing. Requests go out
 * whole or one byte at a time, and replies are read until the peer stops or a deadline passes.
 * parse_reply splits those bytes into status, headers and body. TakenPort keeps a listening socket
 * on a port the kernel chooses, for as long as it lives.
 */
#include "tests/support/loopback.h"

#include <arpa/inet.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>

namespace loopback {

RawClient::RawClient(int port) {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // A failed connect closes the socket at once, leaving fd_ at -1.
    if (fd_ >= 0 && connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) close_now();
    int one = 1;
    // TCP_NODELAY keeps small writes, such as send_slowly's single bytes, from being held back and
    // joined.
    if (fd_ >= 0) setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

RawClient::~RawClient() { close_now(); }

void RawClient::finish_sending() {
    // Half-closes the socket: the server sees the end of input while its reply can still be read.
    if (fd_ >= 0) shutdown(fd_, SHUT_WR);
}

void RawClient::close_now() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

bool RawClient::send(const std::string& bytes) {
    size_t done = 0;
    // Loops because send may write only part of the bytes. MSG_NOSIGNAL turns a closed peer into
    // an error return instead of a SIGPIPE.
    while (fd_ >= 0 && done < bytes.size()) {
        ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return fd_ >= 0;
}

bool RawClient::send_slowly(const std::string& bytes, int pause_us) {
    for (char c : bytes) {
        if (!send(std::string(1, c))) return false;
        usleep(pause_us);
        // Once the server has answered, sending on would only provoke a reset.
        pollfd p{fd_, POLLIN, 0};
        // A zero timeout only checks without waiting. Readable data or a hangup both count as an
        // answer.
        if (poll(&p, 1, 0) > 0) return false;
    }
    return true;
}

std::string RawClient::read_all(int timeout_ms) {
    std::string out;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    char buffer[65536];
    while (fd_ >= 0) {
        auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0) break;
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left)) <= 0) break;
        ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        out.append(buffer, static_cast<size_t>(n));
    }
    return out;
}

std::string round_trip(int port, const std::string& request, int timeout_ms) {
    RawClient client(port);
    // A failed connect or send shows only as an empty or short reply.
    client.send(request);
    return client.read_all(timeout_ms);
}

TakenPort::TakenPort(uint32_t address) {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in bound{};
    bound.sin_family = AF_INET;
    bound.sin_addr.s_addr = htonl(address);
    socklen_t length = sizeof bound;
    // Port 0 lets the kernel pick a free port, and getsockname reads it back. port_ is set only
    // when all four steps succeed.
    if (fd_ >= 0 && bind(fd_, reinterpret_cast<sockaddr*>(&bound), sizeof bound) == 0 && listen(fd_, 1) == 0 &&
        getsockname(fd_, reinterpret_cast<sockaddr*>(&bound), &length) == 0)
        port_ = ntohs(bound.sin_port);
}

TakenPort::~TakenPort() {
    if (fd_ >= 0) ::close(fd_);
}

std::string Reply::header(const std::string& name) const {
    for (const auto& [key, value] : headers)
        if (strcasecmp(key.c_str(), name.c_str()) == 0) return value;
    return "";
}

bool Reply::has_header(const std::string& name) const {
    for (const auto& entry : headers)
        if (strcasecmp(entry.first.c_str(), name.c_str()) == 0) return true;
    return false;
}

Reply parse_reply(const std::string& bytes) {
    Reply reply;
    // Without a blank line, the whole input becomes the head and the body is empty.
    size_t head_end = bytes.find("\r\n\r\n");
    std::string head = bytes.substr(0, head_end);
    reply.body = head_end == std::string::npos ? "" : bytes.substr(head_end + 4);
    size_t line_end = head.find("\r\n");
    reply.status_line = head.substr(0, line_end);
    // Offset 9 skips "HTTP/1.1 ": in "HTTP/1.1 200 OK" it points at '2', so status becomes 200. A
    // status line of 12 characters or fewer leaves status unset.
    if (reply.status_line.size() > 12) reply.status = std::atoi(reply.status_line.c_str() + 9);
    while (line_end != std::string::npos) {
        size_t start = line_end + 2;
        line_end = head.find("\r\n", start);
        // Takes the next line up to CRLF. The last line has no CRLF and runs to the end of the
        // head.
        std::string line = head.substr(start, line_end == std::string::npos ? std::string::npos : line_end - start);
        size_t colon = line.find(": ");
        // Lines without ": " are skipped, so a header with no space after its colon is not
        // recorded.
        if (colon != std::string::npos) reply.headers.emplace_back(line.substr(0, colon), line.substr(colon + 2));
    }
    return reply;
}

}  // namespace loopback

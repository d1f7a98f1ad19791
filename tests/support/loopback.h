// Plain TCP on 127.0.0.1 for the tests of every subsystem that serves HTTP:
// a client with bounded waits, a port held taken by this process, and the
// reading of an HTTP answer.
#pragma once

#include <netinet/in.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace loopback {

// A client connection with bounded waits.
class RawClient {
public:
    explicit RawClient(int port);
    ~RawClient();
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;
    bool connected() const { return fd_ >= 0; }
    bool send(const std::string& bytes);
    // Sends one byte at a time with a short pause between them; stops early,
    // with false, once an answer arrives.
    bool send_slowly(const std::string& bytes, int pause_us = 300);
    // Reads until the server closes or timeout_ms passes.
    std::string read_all(int timeout_ms = 5000);
    // Shuts down the sending side: the server reads the end of the request.
    void finish_sending();
    void close_now();

private:
    int fd_ = -1;
};

// Connects, sends the request and reads the whole answer.
std::string round_trip(int port, const std::string& request, int timeout_ms = 5000);

// A listening socket on `address` at a port the system picks, held until the
// object goes, so that anyone else's listen on that port fails. port() is 0
// when no socket could be bound.
class TakenPort {
public:
    explicit TakenPort(uint32_t address = INADDR_LOOPBACK);
    ~TakenPort();
    TakenPort(const TakenPort&) = delete;
    TakenPort& operator=(const TakenPort&) = delete;
    int port() const { return port_; }

private:
    int fd_ = -1;
    int port_ = 0;
};

// An HTTP answer as read from the wire; status 0 when no status line came.
struct Reply {
    std::string status_line;
    int status = 0;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    std::string header(const std::string& name) const;  // "" when absent; names in any case
    bool has_header(const std::string& name) const;
};
Reply parse_reply(const std::string& bytes);

}  // namespace loopback

// Runs `vexla run` on a program that serves HTTP, finds the port it listens
// on (through /proc, so port 0 works without a banner), and talks to it as a
// plain HTTP/1.1 client on 127.0.0.1.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "tests/support/loopback.h"
#include "tests/support/temp_dir.h"

namespace servetest {

using loopback::Reply;

// Sends one raw request to 127.0.0.1:port and reads the answer to its end.
Reply http_exchange(int port, const std::string& request);
// A request with Host and Connection: close; a body gets its Content-Length.
std::string http_request(const std::string& method, const std::string& target, const std::string& body = "");

class ServedProgram {
public:
    // Writes main.vxl (and any further files) into a fresh directory and starts
    // `vexla run main.vxl` there, with standard output and error in files.
    explicit ServedProgram(const std::string& program,
                           const std::vector<std::pair<std::string, std::string>>& files = {});
    ~ServedProgram();
    ServedProgram(const ServedProgram&) = delete;
    ServedProgram& operator=(const ServedProgram&) = delete;

    // The port the program listens on; 0 when none appeared in time.
    int port();
    // Waits for the program to end (bounded); its exit status, or -1 when it
    // had to be stopped.
    int wait_exit();
    // Stops a program that serves without end.
    void stop();
    std::string out() const;
    std::string err() const;
    const std::string& dir() const { return dir_.path(); }

private:
    TempDir dir_;
    pid_t pid_ = -1;
    int status_ = -1;
};

}  // namespace servetest

// A `vexla lsp` child driven over pipes, for the language server's tests:
// raw bytes or framed messages in, framed messages out, with bounded waits.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace lsptest {

// Environment changes for the server only: name and value.
using Env = std::vector<std::pair<std::string, std::string>>;

class LspProcess {
public:
    // Starts the server in `cwd` (empty: ours) with `env` applied; the
    // server's message language is English unless `env` says otherwise. With
    // `nonblocking_input` its standard input is handed over in O_NONBLOCK mode.
    // `binary` is the program started (empty: the build's vexla).
    explicit LspProcess(const Env& env = {}, const std::string& cwd = "", bool nonblocking_input = false,
                        const std::string& binary = "");
    ~LspProcess();
    LspProcess(const LspProcess&) = delete;
    LspProcess& operator=(const LspProcess&) = delete;

    pid_t pid() const { return pid_; }
    // Stops the server and returns once it is stopped, so that what is sent
    // next is all there when it resumes: it finds the messages together.
    bool pause();
    bool resume();
    bool send_raw(const std::string& bytes);
    // Frames `body` with its Content-Length header and sends it.
    bool send(const std::string& body);
    // The next message body, or nothing when none arrived in time or the
    // server closed its output.
    std::optional<std::string> next(int timeout_ms = 20000);
    // The next message that is not a publishDiagnostics notification.
    std::optional<std::string> next_reply(int timeout_ms = 20000);
    // Closes the server's input, reads what is left and waits for its exit
    // status (-1 when it had to be killed).
    int finish(std::vector<std::string>* rest = nullptr, int timeout_ms = 20000);
    // Bytes written to standard output that were not a whole framed message.
    const std::string& unread() const { return buffer_; }

private:
    bool fill(int timeout_ms);
    int wait_exit(int timeout_ms);

    pid_t pid_ = -1;
    int to_server_ = -1;
    int from_server_ = -1;
    std::string buffer_;
    bool closed_ = false;
    int status_ = -2;
};

// `text` as a JSON string.
std::string json_quote(const std::string& text);
// A "file://" URI of an absolute path, blanks written as %20.
std::string file_uri(const std::string& path);

// Message bodies the tests send.
std::string request(const std::string& id, const std::string& method, const std::string& params);
std::string notification(const std::string& method, const std::string& params);
std::string did_open(const std::string& uri, const std::string& text);
std::string did_change(const std::string& uri, const std::string& text);
// params of a request at a position of a document.
std::string at_position(const std::string& uri, int line, int character);
std::string text_document(const std::string& uri);

// The diagnostics notification the server sends for `uri` with this list.
std::string diagnostics_of(const std::string& uri, const std::string& list);
// One diagnostic as the server writes it.
std::string diagnostic(int line, int start, int end, const std::string& message);
// The reply to request `id` with this result.
std::string result_of(const std::string& id, const std::string& result);

}  // namespace lsptest

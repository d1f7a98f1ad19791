// Framing and dispatch of `vexla lsp`, driven with raw bytes over its pipes.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "lsp/lsp_internal.h"
#include "lsp_client.h"
#include "tests/support/temp_dir.h"

using namespace lsptest;

namespace {

const std::string INITIALIZE_REPLY =
    "{\"jsonrpc\":\"2.0\",\"id\":1,\"result\":{\"capabilities\":{\"textDocumentSync\":1,\"hoverProvider\":true,"
    "\"definitionProvider\":true,\"documentFormattingProvider\":true,\"documentSymbolProvider\":true,"
    "\"completionProvider\":{\"triggerCharacters\":[\".\"]}},\"serverInfo\":{\"name\":\"vexla-lsp\",\"version\":"
    "\"0.8.0\"}}}";
const std::string NOT_FOUND_TAIL = ",\"error\":{\"code\":-32601,\"message\":\"Method not found\"}}";
const std::string PARSE_ERROR =
    "{\"jsonrpc\":\"2.0\",\"id\":null,\"error\":{\"code\":-32700,\"message\":\"Parse error\"}}";
const std::string INVALID_REQUEST =
    "{\"jsonrpc\":\"2.0\",\"id\":null,\"error\":{\"code\":-32600,\"message\":\"Invalid Request\"}}";

std::string frame(const std::string& body, const std::string& header = "Content-Length: ") {
    return header + std::to_string(body.size()) + "\r\n\r\n" + body;
}

const std::string SHUTDOWN_2 = request("2", "shutdown", "{}");
const std::string SHUTDOWN_REPLY_2 = result_of("2", "null");

// A shutdown request padded with blanks to exactly `size` bytes.
std::string shutdown_of_size(std::size_t size) {
    std::string body = request("9", "shutdown", "{}");
    body.insert(body.size() - 1, size - body.size(), ' ');
    return body;
}

struct FramingCase {
    const char* name;
    std::string input;
    std::vector<std::string> replies;
};

TEST(LspFraming, HeadersLengthsAndDispatch) {
    const std::string big = shutdown_of_size(4194304);
    const FramingCase cases[] = {
        {"initialize", frame(request("1", "initialize", "{\"capabilities\":{}}")), {INITIALIZE_REPLY}},
        {"header name in lower case", frame(request("1", "initialize", "{}"), "content-length: "), {INITIALIZE_REPLY}},
        {"blanks before the number, other headers ignored",
         "Content-Type: application/vscode-jsonrpc; charset=utf-8\r\nContent-Length:    " +
             std::to_string(SHUTDOWN_2.size()) + "\r\n\r\n" + SHUTDOWN_2,
         {SHUTDOWN_REPLY_2}},
        {"the last length header wins",
         "Content-Length: 3\r\nContent-Length: " + std::to_string(SHUTDOWN_2.size()) + "\n\n" + SHUTDOWN_2,
         {SHUTDOWN_REPLY_2}},
        {"two frames in one write",
         frame(SHUTDOWN_2) + frame(request("\"x\"", "shutdown", "{}")),
         {SHUTDOWN_REPLY_2, result_of("\"x\"", "null")}},
        {"length 0 ends the server", frame("") + frame(SHUTDOWN_2), {}},
        {"the largest body is read", frame(big), {result_of("9", "null")}},
        {"one byte more ends the server", frame(big + " ") + frame(SHUTDOWN_2), {}},
        {"no length header ends the server", "Content-Type: x\r\n\r\n" + SHUTDOWN_2, {}},
        {"a short body ends the server", "Content-Length: 500\r\n\r\n" + SHUTDOWN_2, {}},
        {"ids are echoed as sent",
         frame(request("\"a7\"", "shutdown", "{}")) + frame(request("-0.5e3", "shutdown", "{}")) +
             frame(request("[1, {\"k\": null}]", "shutdown", "{}")),
         {result_of("\"a7\"", "null"), result_of("-0.5e3", "null"), result_of("[1, {\"k\": null}]", "null")}},
        {"unknown methods: an error with an id, nothing without",
         frame(request("4", "workspace/symbol", "{}")) + frame(notification("workspace/symbol", "{}")) +
             frame("{\"jsonrpc\":\"2.0\",\"id\":5,\"method\":5}"),
         {"{\"jsonrpc\":\"2.0\",\"id\":4" + NOT_FOUND_TAIL, "{\"jsonrpc\":\"2.0\",\"id\":5" + NOT_FOUND_TAIL}},
        {"requests without an id get nothing",
         frame(notification("initialize", "{}")) + frame(notification("shutdown", "{}")) +
             frame(notification("textDocument/hover", "{}")) + frame(SHUTDOWN_2),
         {SHUTDOWN_REPLY_2}},
        {"bodies that are no JSON get a parse error",
         frame("{\"id\":3") + frame("\xff\xfe") + frame("{\"id\":3,\"method\":\"x\xc3\"}") +
             frame(std::string("{\"id\":3}\0x", 10)) + frame(SHUTDOWN_2),
         {PARSE_ERROR, PARSE_ERROR, PARSE_ERROR, PARSE_ERROR, SHUTDOWN_REPLY_2}},
        {"a batch and bodies that are no object are invalid requests",
         frame("[" + SHUTDOWN_2 + "]") + frame("[]") + frame("5") + frame("\"shutdown\"") + frame(SHUTDOWN_2),
         {INVALID_REQUEST, INVALID_REQUEST, INVALID_REQUEST, INVALID_REQUEST, SHUTDOWN_REPLY_2}},
        {"an object without a method is the client's answer and gets none",
         frame("{\"jsonrpc\":\"2.0\",\"id\":3,\"result\":null}") + frame("{}") + frame(SHUTDOWN_2),
         {SHUTDOWN_REPLY_2}},
        {"empty lines between messages are skipped",
         "\r\n" + frame(SHUTDOWN_2) + "\r\n\n\r\n" + frame(request("3", "shutdown", "{}")),
         {SHUTDOWN_REPLY_2, result_of("3", "null")}},
        {"exit with an id ends the server without a reply", frame(request("7", "exit", "{}")) + frame(SHUTDOWN_2), {}},
        {"the server goes on after shutdown until exit",
         frame(SHUTDOWN_2) + frame(request("1", "initialize", "{}")) + frame(notification("exit", "{}")) +
             frame(SHUTDOWN_2),
         {SHUTDOWN_REPLY_2, INITIALIZE_REPLY}},
        {"requests on documents that are not open get empty answers",
         frame(request("1", "textDocument/hover", at_position("file:///nowhere.vxl", 0, 0))) +
             frame(request("2", "textDocument/definition", "{}")) +
             frame(request("3", "textDocument/documentSymbol", text_document("file:///nowhere.vxl"))) +
             frame(request("4", "textDocument/formatting", "{\"textDocument\":7}")),
         {result_of("1", "null"), result_of("2", "null"), result_of("3", "[]"), result_of("4", "[]")}},
    };
    for (const FramingCase& c : cases) {
        LspProcess server;
        server.send_raw(c.input);  // fails where the server has already ended
        std::vector<std::string> replies;
        EXPECT_EQ(server.finish(&replies), 0) << c.name;
        EXPECT_EQ(replies, c.replies) << c.name;
        EXPECT_EQ(server.unread(), "") << c.name;
    }
}

TEST(LspFraming, FramesSplitAcrossWritesAreJoined) {
    // Also when the input is handed over non-blocking: the server waits all the same.
    for (bool nonblocking_input : {false, true}) {
        LspProcess server({}, "", nonblocking_input);
        std::string bytes = frame(request("1", "initialize", "{}"));
        // Cut inside the header and inside the body; each reply waits for its whole frame.
        ASSERT_TRUE(server.send_raw(bytes.substr(0, 9)));
        EXPECT_EQ(server.next(200), std::nullopt);
        ASSERT_TRUE(server.send_raw(bytes.substr(9, 30)));
        EXPECT_EQ(server.next(200), std::nullopt);
        ASSERT_TRUE(server.send_raw(bytes.substr(39)));
        EXPECT_EQ(server.next(), INITIALIZE_REPLY);
        EXPECT_EQ(server.finish(), 0);
    }
}

TEST(LspFraming, ExitStatusIsZeroWhicheverWayTheLoopEnds) {
    const std::vector<std::string> endings[] = {
        {frame(SHUTDOWN_2), frame(notification("exit", "{}"))},
        {frame(notification("exit", "{}"))},
        {},  // end of input alone
    };
    for (const std::vector<std::string>& ending : endings) {
        LspProcess server;
        for (const std::string& bytes : ending) ASSERT_TRUE(server.send_raw(bytes));
        EXPECT_EQ(server.finish(), 0);
    }
}

}  // namespace

namespace {

// A document whose only error, a call left open, is reported on line `line` + 2 (counted from 0).
std::string error_on_line(int line) { return std::string(line, '\n') + "fn main() {\n    yaz(1 + \n}\n"; }

std::string symbols_of_main(int line) {
    std::string l = std::to_string(line);
    return "[{\"name\":\"main\",\"detail\":\"fn main()\",\"kind\":12,\"range\":{\"start\":{\"line\":" + l +
           ",\"character\":0},\"end\":{\"line\":" + l +
           ",\"character\":7}},\"selectionRange\":{\"start\":{\"line\":" + l +
           ",\"character\":3},\"end\":{\"line\":" + l + ",\"character\":7}}}]";
}

// Messages that arrive while the server is busy are taken together: requests
// are answered first, and a document is checked once, at its latest text.
TEST(LspArrivedMessages, ChangesWaitingTogetherAreCheckedOnceAtTheLatestText) {
    TempDir dir;
    const std::string uri = file_uri(dir / "a.vxl");
    LspProcess server;
    ASSERT_TRUE(server.send(did_open(uri, "fn main() {\n}\n")));
    ASSERT_EQ(server.next(), diagnostics_of(uri, ""));

    ASSERT_TRUE(server.pause());
    for (int version = 1; version <= 40; version++) ASSERT_TRUE(server.send(did_change(uri, error_on_line(version))));
    ASSERT_TRUE(server.send(request("1", "textDocument/documentSymbol", text_document(uri))));
    // A message cut short waits for its end; it does not hold the check back.
    const std::string second = frame(request("2", "shutdown", "{}"));
    ASSERT_TRUE(server.send_raw(second.substr(0, 30)));
    ASSERT_TRUE(server.resume());

    EXPECT_EQ(server.next(), result_of("1", symbols_of_main(40)));
    const std::string error = "Parser hatasi: ifade bekleniyordu. Bulunan: '}' (satir: 43, sutun: 1)";
    EXPECT_EQ(server.next(), diagnostics_of(uri, diagnostic(42, 0, 1, error)));
    ASSERT_TRUE(server.send_raw(second.substr(30)));
    EXPECT_EQ(server.next(), result_of("2", "null"));
    EXPECT_EQ(server.finish(), 0);
}

TEST(LspArrivedMessages, AnExitAmongThemEndsTheServerWithoutACheck) {
    TempDir dir;
    const std::string uri = file_uri(dir / "a.vxl");
    LspProcess server;
    ASSERT_TRUE(server.pause());
    ASSERT_TRUE(server.send(did_open(uri, error_on_line(0))));
    ASSERT_TRUE(server.send(request("1", "shutdown", "{}")));
    ASSERT_TRUE(server.send(notification("exit", "{}")));
    ASSERT_TRUE(server.resume());
    std::vector<std::string> replies;
    EXPECT_EQ(server.finish(&replies), 0);
    EXPECT_EQ(replies, std::vector<std::string>{result_of("1", "null")});
}

// When the input ends, the documents changed before its end are still checked.
TEST(LspArrivedMessages, ChangesBeforeTheEndOfInputAreChecked) {
    TempDir dir;
    const std::string uri = file_uri(dir / "a.vxl");
    LspProcess server;
    ASSERT_TRUE(server.pause());
    ASSERT_TRUE(server.send(did_open(uri, "fn main() {\n}\n")));
    ASSERT_TRUE(server.send_raw(frame(request("1", "shutdown", "{}")) + "Content-Length: 0\r\n\r\n"));
    ASSERT_TRUE(server.resume());
    std::vector<std::string> replies;
    EXPECT_EQ(server.finish(&replies), 0);
    EXPECT_EQ(replies, (std::vector<std::string>{result_of("1", "null"), diagnostics_of(uri, "")}));
}

// A check does not wait for a client that keeps writing requests: the
// diagnostics of a change come while requests are still on their way, and
// every request is answered in order. Each hover reads the document's large
// imports again, so the server answers much slower than the client asks and
// always finds more requests waiting, however the client is scheduled.
TEST(LspArrivedMessages, ACheckStartsWhileRequestsKeepArriving) {
    TempDir dir;
    std::string padding;
    for (int line = 0; line < 1000; line++) padding += "// a line that a hover reads again\n";
    std::string text;
    for (int i = 0; i < 20; i++) {
        const std::string name = "m" + std::to_string(i) + ".vxl";
        dir.write_file(name, padding + "fn yardim" + std::to_string(i) + "() {\n}\n");
        text += "import \"" + name + "\"\n";
    }
    text += "fn main() {\n    yaz(1 + \n}\n";
    const std::string uri = file_uri(dir / "main.vxl");
    auto hover = [&](int id) {
        return frame(request(std::to_string(id), "textDocument/hover", at_position(uri, 20, 4)));
    };
    const std::string hover_result = "{\"contents\":{\"kind\":\"markdown\",\"value\":\"```vexla\\nfn main()\\n```\"}}";
    const std::string error = "Parser hatasi: ifade bekleniyordu. Bulunan: '}' (satir: 23, sutun: 1)";
    // Requests sent and not yet answered: few enough that neither pipe fills
    // while this one thread writes, so the client never blocks.
    constexpr int kOnTheirWay = 128;
    constexpr int kMostRequests = 2000;

    LspProcess server;
    std::string opening = frame(did_open(uri, text));
    for (int id = 0; id < kOnTheirWay; id++) opening += hover(id);
    ASSERT_TRUE(server.send_raw(opening));
    int sent = kOnTheirWay, answered = 0, answered_before_diagnostics = -1;
    while (answered < sent) {
        std::optional<std::string> message = server.next();
        ASSERT_TRUE(message) << answered;
        if (message->find("publishDiagnostics") != std::string::npos) {
            EXPECT_EQ(*message, diagnostics_of(uri, diagnostic(22, 0, 1, error)));
            answered_before_diagnostics = answered;
            continue;
        }
        ASSERT_EQ(*message, result_of(std::to_string(answered), hover_result));
        answered++;
        // Once the diagnostics are in, the client stops asking.
        if (answered_before_diagnostics < 0 && sent < kMostRequests) {
            ASSERT_TRUE(server.send_raw(hover(sent++)));
        }
    }
    EXPECT_GE(answered_before_diagnostics, 0) << "the diagnostics waited until the requests stopped";
    EXPECT_EQ(server.finish(), 0);
}

}  // namespace

// What arrived meanwhile is read up to the read-ahead limit (64 MiB), not for
// as long as there is more: a file stands for a client that never stops
// writing.
TEST(LspPendingMessages, AreReadNoFurtherThanTheReadAheadLimit) {
    TempDir dir;
    const std::string message = frame("{}");
    const std::size_t total = 72u * 1024 * 1024 / message.size();
    std::string burst;
    for (int i = 0; i < 4096; ++i) burst += message;
    const std::string path = dir.path() + "/input";
    {
        std::FILE* file = std::fopen(path.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        for (std::size_t written = 0; written < total; written += 4096)
            std::fwrite(burst.data(), 1, burst.size(), file);
        std::fclose(file);
    }
    int fd = open(path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    LspInput input(fd);
    std::size_t count = input.pending().size();
    close(fd);
    EXPECT_GT(count, 60u * 1024 * 1024 / message.size());
    EXPECT_LE(count, 64u * 1024 * 1024 / message.size() + 1);
}

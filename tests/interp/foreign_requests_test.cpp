// Requests a browser may send on behalf of another site, against a served
// program on 127.0.0.1: unsafe methods from a foreign Origin and host names a
// local service does not answer to (DNS rebinding) are refused before any
// handler runs; program headers that would reframe the answer are dropped.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "served_program.h"

using namespace servetest;

namespace {

// Prints in every handler, so the output shows which handlers ran.
const char kNotes[] = R"(struct Note { text: metin }
@post("/notes")
fn create(note: Note): metin { print("post " + note.text); return note.text; }
@get("/notes")
fn list(): metin { print("get"); return "list"; }
@put("/notes")
fn replace(note: Note): metin { print("put " + note.text); return note.text; }
@patch("/notes")
fn change(note: Note): metin { print("patch " + note.text); return note.text; }
@delete("/notes")
fn remove(): metin { print("delete"); return "gone"; }
)";

// Each header line passed in must end in CRLF, and Connection: close is always added. A non-empty
// body also gets Content-Type and a Content-Length equal to its byte count, so an empty body sends
// neither. The final CRLF ends the header block.
std::string request(const std::string& method, const std::string& headers, const std::string& body = "") {
    std::string text = method + " /notes HTTP/1.1\r\n" + headers + "Connection: close\r\n";
    if (!body.empty()) text += "Content-Type: text/plain\r\nContent-Length: " + std::to_string(body.size()) + "\r\n";
    return text + "\r\n" + body;
}

// The request text may hold {P}, which serve swaps for the served port before sending.
struct Exchange {
    const char* name;
    std::string request;
    int status;
    std::string body;
};

// Serves the exchanges in order and compares every answer; out is what the
// handlers printed.
void serve(const std::string& setup, const std::vector<Exchange>& exchanges, const std::string& out) {
    // The program is kNotes, then the test's setup lines, then app_run_max on port 0 with the
    // number of exchanges as its limit. The server therefore stops after the last request and
    // prints done, or the error.
    ServedProgram served(std::string(kNotes) + setup + "match (app_run_max(0, " + std::to_string(exchanges.size()) +
                         ")) { Ok(p) => { print(\"done\"); } Err(e) => { print(e); } }\n");
    int port = served.port();
    ASSERT_GT(port, 0) << served.err();
    // e is a copy, so the {P} edits below leave the caller's const vector as it is.
    for (Exchange e : exchanges) {
        SCOPED_TRACE(e.name);
        const std::string p = std::to_string(port);
        // Every {P} is replaced, not only the first; 3 is the length of "{P}". Searching again
        // from the start is enough because the port digits never form {P}.
        for (size_t at; (at = e.request.find("{P}")) != std::string::npos;) e.request.replace(at, 3, p);
        Reply reply = http_exchange(port, e.request);
        EXPECT_EQ(reply.status, e.status) << reply.status_line;
        EXPECT_EQ(reply.body, e.body);
    }
    EXPECT_EQ(served.wait_exit(), 0);
    // The output must list exactly the lines printed by the handlers that ran. A refused request
    // whose handler still ran would show up here as an extra line.
    EXPECT_EQ(served.out(), out + "done\n");
}

// Expected error bodies: 403 for a foreign Origin, 421 for a Host the server does not answer to,
// and 400 for a repeated Host or Origin.
const char kCrossOrigin[] = "{\"error\":\"cross_origin\"}";
const char kInvalidHost[] = "{\"error\":\"invalid_host\"}";
const char kBadRequest[] = "{\"error\":\"bad_request\"}";

}  // namespace

// Only the four accepted POSTs (a, b, c, t) and the foreign GET print, in that order: GET passes
// even with a foreign Origin. The Origin must match scheme, host and port, so port 1, https with
// our host and the literal null all get 403. The host compare ignores case (LocalHost and
// localhost), and tabs around both values are trimmed. With no Host field, an Origin is refused
// even when it names 127.0.0.1.
TEST(ForeignRequests, UnsafeMethodsFromAnotherSiteAreRefused) {
    const std::string local = "Host: 127.0.0.1:{P}\r\n";
    const std::string foreign = local + "Origin: https://attacker.example\r\n";
    serve(
        "",
        {
            {"no Origin", request("POST", local, "{\"text\":\"a\"}"), 200, "a"},
            {"same origin", request("POST", local + "Origin: http://127.0.0.1:{P}\r\n", "{\"text\":\"b\"}"), 200, "b"},
            {"same origin, other case",
             request("POST", "Host: LocalHost:{P}\r\nOrigin: http://localhost:{P}\r\n", "{\"text\":\"c\"}"), 200, "c"},
            {"same origin, tabs around both",
             request("POST", "Host:\t127.0.0.1:{P}\t\r\nOrigin:\thttp://127.0.0.1:{P}\t\r\n", "{\"text\":\"t\"}"), 200,
             "t"},
            {"another site, POST as a form sends it", request("POST", foreign, "{\"text\":\"x\"}"), 403, kCrossOrigin},
            {"another site, PUT", request("PUT", foreign, "{\"text\":\"x\"}"), 403, kCrossOrigin},
            {"another site, PATCH", request("PATCH", foreign, "{\"text\":\"x\"}"), 403, kCrossOrigin},
            {"another site, DELETE", request("DELETE", foreign), 403, kCrossOrigin},
            {"another site, GET", request("GET", foreign), 200, "list"},
            {"another port of this host", request("POST", local + "Origin: http://127.0.0.1:1\r\n", "{\"text\":\"x\"}"),
             403, kCrossOrigin},
            {"https with this host", request("POST", local + "Origin: https://127.0.0.1:{P}\r\n", "{\"text\":\"x\"}"),
             403, kCrossOrigin},
            {"sandboxed page", request("POST", local + "Origin: null\r\n", "{\"text\":\"x\"}"), 403, kCrossOrigin},
            {"Origin without Host", "POST /notes HTTP/1.0\r\nOrigin: http://127.0.0.1\r\nContent-Length: 2\r\n\r\n{}",
             403, kCrossOrigin},
        },
        "post a\npost b\npost c\npost t\nget\n");
}

// With web_cors naming one origin, that origin may POST, and its OPTIONS preflight gets 204 with
// an empty body. The preflight runs no handler and prints nothing. Other sites are still refused
// while our own origin still passes.
TEST(ForeignRequests, TheCorsOriginMayPost) {
    const std::string local = "Host: 127.0.0.1:{P}\r\n";
    serve("web_cors(\"https://app.example\");\n",
          {
              {"the CORS origin", request("POST", local + "Origin: https://app.example\r\n", "{\"text\":\"a\"}"), 200,
               "a"},
              {"its preflight", request("OPTIONS", local + "Origin: https://app.example\r\n"), 204, ""},
              {"another site", request("DELETE", local + "Origin: https://attacker.example\r\n"), 403, kCrossOrigin},
              {"same origin still", request("DELETE", local + "Origin: http://127.0.0.1:{P}\r\n"), 200, "gone"},
          },
          "post a\ndelete\n");
    // A second server, with "*" as the CORS origin, lets a POST from any site through.
    serve("web_cors(\"*\");\n",
          {
              {"any site with *", request("POST", local + "Origin: https://attacker.example\r\n", "{\"text\":\"b\"}"),
               200, "b"},
          },
          "post b\n");
}

// A server bound to 127.0.0.1 answers only to the local names; the document
// and the studio page are refused to a rebound name as well.
TEST(ForeignRequests, LoopbackServersAnswerOnlyLocalHostNames) {
    // The Host value is put in as given, so the empty case sends "Host: " with nothing after it.
    auto get = [](const std::string& target, const std::string& host) {
        return "GET " + target + " HTTP/1.1\r\nHost: " + host + "\r\nConnection: close\r\n\r\n";
    };
    serve("",
          {
              {"127.0.0.1 with the port", get("/notes", "127.0.0.1:{P}"), 200, "list"},
              {"localhost with the port", get("/notes", "localhost:{P}"), 200, "list"},
              {"[::1] with the port", get("/notes", "[::1]:{P}"), 200, "list"},
              {"without a port", get("/notes", "localhost"), 200, "list"},
              {"a forwarded port", get("/notes", "127.0.0.1:8080"), 200, "list"},
              {"no Host (HTTP/1.0)", "GET /notes HTTP/1.0\r\n\r\n", 200, "list"},
              {"another name", get("/notes", "attacker.example"), 421, kInvalidHost},
              {"another name with the port", get("/notes", "attacker.example:{P}"), 421, kInvalidHost},
              {"a name that begins like ours", get("/notes", "127.0.0.1.evil.example"), 421, kInvalidHost},
              {"localhost under another domain", get("/notes", "localhost.evil.example:{P}"), 421, kInvalidHost},
              {"a port that is no number", get("/notes", "localhost:x"), 421, kInvalidHost},
              {"two ports", get("/notes", "localhost:1:2"), 421, kInvalidHost},
              {"empty", get("/notes", ""), 421, kInvalidHost},
              {"the OpenAPI document", get("/openapi.json", "attacker.example"), 421, kInvalidHost},
              {"the studio page", get("/forge", "attacker.example"), 421, kInvalidHost},
              {"a POST", request("POST", "Host: attacker.example\r\n", "{\"text\":\"x\"}"), 421, kInvalidHost},
          },
          "get\nget\nget\nget\nget\nget\n");
}

// With two Host or two Origin fields the checks above could read one while
// something in front of the server read the other: such a request is refused
// before them, whatever its method and path, and no handler runs.
TEST(ForeignRequests, ARepeatedHostOrOriginIsABadRequest) {
    const std::string local = "Host: 127.0.0.1:{P}\r\n";
    const std::string own = "Origin: http://127.0.0.1:{P}\r\n";
    const std::string body = "{\"text\":\"x\"}";
    // Field names are compared without case, so host after Host counts as a second field. The
    // refusal comes before any Host, Origin or route check, so even two copies of our own values
    // get 400. The preflight is refused too despite the CORS origin. Only the last case, with one
    // of each, reaches a handler.
    serve(
        "web_cors(\"https://app.example\");\n",
        {
            {"our name, then another", request("GET", local + "Host: attacker.example\r\n"), 400, kBadRequest},
            {"another name, then ours", request("GET", "Host: attacker.example\r\n" + local), 400, kBadRequest},
            {"the same Host twice", request("DELETE", local + local), 400, kBadRequest},
            {"names in another case", request("GET", local + "host: localhost\r\n"), 400, kBadRequest},
            {"the OpenAPI document", "GET /openapi.json HTTP/1.1\r\n" + local + local + "\r\n", 400, kBadRequest},
            {"our Origin twice", request("POST", local + own + own, body), 400, kBadRequest},
            {"another site's Origin twice",
             request("PUT", local + "Origin: https://attacker.example\r\nORIGIN: https://attacker.example\r\n", body),
             400, kBadRequest},
            {"two Origins on a GET", request("GET", local + own + "origin: https://app.example\r\n"), 400, kBadRequest},
            {"a preflight with two Origins",
             request("OPTIONS", local + "Origin: https://app.example\r\nOrigin: https://attacker.example\r\n"), 400,
             kBadRequest},
            {"one of each", request("PATCH", local + own, "{\"text\":\"a\"}"), 200, "a"},
        },
        "patch a\n");
}

// Headers the server writes itself, names that are no HTTP token and values
// with control bytes never reach the answer.
TEST(ForeignRequests, ProgramHeadersCannotReframeTheAnswer) {
    // The program sets headers the server writes itself (Content-Length, transfer-encoding and
    // CONNECTION in any case). It also sets names that are not HTTP tokens (a space, a colon, an
    // empty name) and values with a backspace or DEL byte. The DEL byte is joined outside the raw
    // string because a raw string would keep \x7f as four characters. A tab inside a value, a name
    // built from token punctuation, and a non-ASCII value all survive.
    ServedProgram served(std::string(R"(@get("/h")
fn h(): metin {
    res_header("Content-Length", "0");
    res_header("transfer-encoding", "chunked");
    res_header("CONNECTION", "keep-alive");
    res_header("X Space", "v");
    res_header("X:Colon", "v");
    res_header("X-Ctl", "a\bb");
    res_header("X-Del", "a)") +
                         "\x7f" + R"(b");
    res_header("", "v");
    res_header("X-Tab", "a\tb");
    res_header("X-Token!#$%&'*+-.^_`|~", "ç");
    return "0123456789";
}
match (app_run_max(0, 1)) { Ok(p) => { print("done"); } Err(e) => { print(e); } }
)");
    int port = served.port();
    ASSERT_GT(port, 0) << served.err();
    Reply reply = http_exchange(port, http_request("GET", "/h"));
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, "0123456789");
    // The whole list is compared in order: the server's Server and Content-Type first, then the
    // surviving program headers. Last come Content-Length 10 for the ten-byte body and Connection
    // close, not the values the program set. ç arrives as its two UTF-8 bytes.
    const std::vector<std::pair<std::string, std::string>> headers = {
        {"Server", "Vexla-Web/0.8"}, {"Content-Type", "text/plain; charset=utf-8"},
        {"X-Tab", "a\tb"},           {"X-Token!#$%&'*+-.^_`|~", "\xc3\xa7"},
        {"Content-Length", "10"},    {"Connection", "close"},
    };
    EXPECT_EQ(reply.headers, headers);
    EXPECT_EQ(served.wait_exit(), 0);
}

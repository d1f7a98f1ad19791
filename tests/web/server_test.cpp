// The server's connection handling: listening, request parsing, limits,
// time-outs, built-in answers and the request count.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "runtime/vexla_http.h"
#include "runtime/vexla_memory.h"
#include "tests/support/scoped_state.h"
#include "web_client.h"

using namespace webtest;

namespace {

const std::string kHost = "Host: localhost\r\n";

// Answers every request with 200 and "method path body".
void echo_request() {
    std::string text =
        std::string(vexla_req_method(nullptr)) + " " + vexla_req_path(nullptr) + " " + vexla_req_body(nullptr);
    vexla_res_text(200, text.c_str());
}

}  // namespace

TEST(WebListen, RefusesBadPortsAndBindAddresses) {
    struct Case {
        int32_t port;
        const char* bind_address;  // null: unset
        const char* error;
    } cases[] = {
        {-1, nullptr, "web_invalid_port"},
        {70000, nullptr, "web_invalid_port"},
        {65536, nullptr, "web_invalid_port"},
        {0, "localhost", "web_invalid_bind_addr"},
        {0, "127.0.0.1.5", "web_invalid_bind_addr"},
        {0, "", nullptr},
        {0, "0.0.0.0", nullptr},
        {0, "127.0.0.1", nullptr},
    };
    // The bind address is read from the environment when listen runs, so each case sets or clears
    // it first. An empty string is accepted, the same as the valid dotted addresses.
    ScopedEnv env;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.port) + " " + (c.bind_address ? c.bind_address : "(unset)"));
        if (c.bind_address) env.set("VEXLA_BIND_ADDR", c.bind_address);
        else env.unset("VEXLA_BIND_ADDR");
        VexlaWebListenResult result{};
        // Listen and close run together, so every successful case closes its server before the
        // next case listens.
        in_runtime([&] {
            result = vexla_web_listen(c.port);
            vexla_web_close();
        });
        // A refused listen must give a value of 0 and the named error. An accepted one must give a
        // positive value and no error.
        if (c.error) {
            EXPECT_STREQ(result.error, c.error);
            EXPECT_EQ(result.value, 0);
        } else {
            EXPECT_EQ(result.error, nullptr);
            EXPECT_GT(result.value, 0);
        }
    }
}

TEST(WebListen, PortInUseGivesBindFailed) {
    // TakenPort holds a port for the whole test, so the listen fails at bind rather than at port
    // validation.
    TakenPort taken;
    ASSERT_GT(taken.port(), 0);
    VexlaWebListenResult result{};
    in_runtime([&] { result = vexla_web_listen(taken.port()); });
    EXPECT_STREQ(result.error, "web_bind_failed");
}

TEST(WebListen, AllZeroAddressServesLoopback) {
    ScopedEnv env;
    env.set("VEXLA_BIND_ADDR", "0.0.0.0");
    // The variable only has to be set while ServedApp's construction listens. listen_result is
    // checked after it has already been cleared.
    ServedApp app({nullptr, echo_request, 1});
    env.unset("VEXLA_BIND_ADDR");
    ASSERT_EQ(app.listen_result().error, nullptr);
    EXPECT_EQ(parse_reply(round_trip(app.port(), get("/x"))).status, 200);
}

// Only a server bound to a loopback address refuses other host names; one
// bound to every address keeps serving them (it may be reached by any name).
TEST(WebListen, OnlyLoopbackBindsCheckTheHost) {
    struct Case {
        const char* bind_address;
        int status;
    } cases[] = {{"127.0.0.1", 421}, {"0.0.0.0", 200}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bind_address);
        setenv("VEXLA_BIND_ADDR", c.bind_address, 1);
        ServedApp app({nullptr, echo_request, 1});
        unsetenv("VEXLA_BIND_ADDR");
        ASSERT_EQ(app.listen_result().error, nullptr);
        std::string request = "GET /x HTTP/1.1\r\nHost: attacker.example\r\n\r\n";
        EXPECT_EQ(parse_reply(round_trip(app.port(), request)).status, c.status);
    }
}

// A request with two Host or two Origin fields is refused on every bind
// address, whether or not the Host is checked there, before the server's own
// answers and before the program sees it.
TEST(WebListen, RepeatedHostOrOriginIsABadRequestOnEveryBind) {
    // Three kinds of repeat: the same field with different values, the same value in different
    // letter case on a built-in path, and a doubled Origin on a method other than GET.
    const std::vector<std::string> requests = {
        "GET /x HTTP/1.1\r\nHost: 127.0.0.1\r\nHost: evil.example\r\n\r\n",
        "GET /openapi.json HTTP/1.1\r\nhost: localhost\r\nHOST: localhost\r\n\r\n",
        "PATCH /x HTTP/1.1\r\n" + kHost + "Origin: http://localhost\r\norigin: http://localhost\r\n\r\n",
    };
    for (const char* bind_address : {"127.0.0.1", "0.0.0.0"}) {
        SCOPED_TRACE(bind_address);
        ScopedEnv env;
        env.set("VEXLA_BIND_ADDR", bind_address);
        // Each request gets its own connection, so the app serves three and then finishes.
        ServedApp app({nullptr, echo_request, static_cast<int>(requests.size())});
        env.unset("VEXLA_BIND_ADDR");
        ASSERT_EQ(app.listen_result().error, nullptr);
        for (const std::string& request : requests) {
            SCOPED_TRACE(request);
            Reply reply = parse_reply(round_trip(app.port(), request));
            EXPECT_EQ(reply.status, 400);
            EXPECT_EQ(reply.body, "{\"error\":\"bad_request\"}");
        }
    }
}

// The routes, CORS origin and limits registered for a listen survive the
// release of the server that was live before it.
TEST(WebListen, SecondListenKeepsWhatWasRegisteredForIt) {
    std::string document;
    in_runtime([&] {
        VexlaWebListenResult first = vexla_web_listen(0);
        ASSERT_EQ(first.error, nullptr);
        vexla_web_route("GET", "/second", "for the second server");
        vexla_web_close();  // resets the module state...
        vexla_web_route("GET", "/kept", "");
        // This listen starts from /kept, which was registered with no server live after the close.
        VexlaWebListenResult again = vexla_web_listen(0);
        ASSERT_EQ(again.error, nullptr);
        vexla_web_route("POST", "/later", "");
        VexlaWebListenResult third = vexla_web_listen(0);  // ...but a replaced server does not
        ASSERT_EQ(third.error, nullptr);
        document = vexla_web_openapi(nullptr);
        vexla_web_close();
    });
    EXPECT_NE(document.find("\"/kept\""), std::string::npos) << document;
    EXPECT_NE(document.find("\"/later\""), std::string::npos) << document;
    EXPECT_EQ(document.find("\"/second\""), std::string::npos) << document;
}

// A close without a server and a failed listen both drop what was registered.
TEST(WebListen, CloseAndFailedListenResetTheRegistrations) {
    std::string after_close, still_live, after_failure;
    ScopedEnv env;
    in_runtime([&] {
        // Registered while no server is live, then dropped by the close, so after_close is the
        // empty document.
        vexla_web_route("GET", "/dropped", "");
        vexla_web_close();
        ASSERT_EQ(vexla_web_listen(0).error, nullptr);
        after_close = vexla_web_openapi(nullptr);
        vexla_web_route("GET", "/dropped", "");
        ASSERT_STREQ(vexla_web_listen(-1).error, "web_invalid_port");  // the live server stays
        still_live = vexla_web_openapi(nullptr);
        env.set("VEXLA_BIND_ADDR", "not-an-address");
        // Unlike the invalid port above, this bind-address failure drops what was registered, so
        // after_failure is the empty document.
        ASSERT_STREQ(vexla_web_listen(0).error, "web_invalid_bind_addr");
        env.unset("VEXLA_BIND_ADDR");
        after_failure = vexla_web_openapi(nullptr);
        vexla_web_close();
    });
    // The document with no paths, as served after the registrations are reset.
    const std::string empty =
        "{\"openapi\":\"3.0.3\",\"info\":{\"title\":\"Vexla Web API\",\"version\":\"1.0.0\"},\"paths\":{}}";
    EXPECT_EQ(after_close, empty);
    EXPECT_NE(still_live.find("\"/dropped\""), std::string::npos) << still_live;
    EXPECT_EQ(after_failure, empty);
}

// Each limit at its boundary and one past it.
TEST(WebLimits, BoundariesGiveTheirStatus) {
    // For example, headers_of(64) adds X-H1 to X-H63, which is 63 fields, and Host makes 64.
    auto headers_of = [](int count) {
        std::string lines;
        for (int i = 1; i < count; i++) lines += "X-H" + std::to_string(i) + ": v\r\n";
        return lines;  // plus Host makes count headers
    };
    // URL, header names and values share 16384 bytes: "Host" + "localhost" take 13.
    auto url_of = [](size_t budget_used) { return "/" + std::string(budget_used - 13 - 1, 'a'); };
    auto post = [](const std::string& extra, const std::string& body) {
        return "POST /upload HTTP/1.1\r\n" + kHost + extra + "\r\n" + body;
    };
    // Sizes are written in hex. {60, 40} gives the lines "3c" and "28", 100 body bytes in all,
    // exactly the limit set below; {60, 41} gives 101.
    auto chunked = [](std::vector<size_t> sizes) {
        std::string body;
        for (size_t n : sizes) {
            char size_line[32];
            snprintf(size_line, sizeof size_line, "%zx\r\n", n);
            body += size_line + std::string(n, 'b') + "\r\n";
        }
        return body + "0\r\n\r\n";
    };
    struct Case {
        const char* name;
        std::string request;
        int status;
        std::string body;  // checked when not empty
    } cases[] = {
        {"header bytes at limit", get(url_of(16384)), 200, ""},
        {"header bytes over limit", get(url_of(16385)), 431, "{\"error\":\"headers_too_large\"}"},
        {"64 headers", get("/h", headers_of(64)), 200, ""},
        {"65 headers", get("/h", headers_of(65)), 431, "{\"error\":\"headers_too_large\"}"},
        {"body at limit", post("Content-Length: 100\r\n", std::string(100, 'b')), 200, ""},
        // Refused on the declared length, before any body byte is sent.
        {"declared body over limit", post("Content-Length: 101\r\n", ""), 413, "{\"error\":\"payload_too_large\"}"},
        {"chunked body at limit", post("Transfer-Encoding: chunked\r\n", chunked({60, 40})), 200, ""},
        {"chunked body over limit", post("Transfer-Encoding: chunked\r\n", chunked({60, 41})), 413,
         "{\"error\":\"payload_too_large\"}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The body limit is 100 bytes and the time-out is 5000. A fresh server for each case keeps
        // one refused connection from affecting the next.
        ServedApp app({[] { vexla_web_limits(100, 5000); }, echo_request, 1});
        ASSERT_EQ(app.listen_result().error, nullptr);
        Reply reply = parse_reply(round_trip(app.port(), c.request));
        EXPECT_EQ(reply.status, c.status) << reply.status_line;
        if (!c.body.empty()) {
            EXPECT_EQ(reply.body, c.body);
        }
        // Only the accepted 100-byte body is also checked to reach the handler whole, after "POST
        // /upload ".
        if (c.name == std::string("body at limit")) {
            EXPECT_EQ(reply.body, "POST /upload " + std::string(100, 'b'));
        }
    }
}

// The ends of the accepted ranges take effect: a body limit of 16777216 or 1
// byte and a time-out of 50 ms.
TEST(WebLimits, AcceptedRangeEnds) {
    auto post = [](size_t declared, const std::string& body) {
        return "POST /u HTTP/1.1\r\n" + kHost + "Content-Length: " + std::to_string(declared) + "\r\n\r\n" + body;
    };
    // The first case declares the largest accepted body but sends none. The server accepts the
    // length and then waits until the 50 ms time-out, giving 408, while one byte more is refused
    // at once with 413.
    struct Case {
        int32_t max_body;
        std::string request;
        int status;
    } cases[] = {
        {16777216, post(16777216, ""), 408},  // allowed, then the 50 ms run out
        {16777216, post(16777217, ""), 413},
        {1, post(1, "a"), 200},
        {1, post(2, "ab"), 413},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request.substr(0, 48));
        // The setup lambda reads c by reference while c is the current case.
        ServedApp app({[&] { vexla_web_limits(c.max_body, 50); }, echo_request, 1});
        RawClient client(app.port());
        client.send(c.request);
        // read_all is given 2000, far longer than the 50 ms time-out.
        EXPECT_EQ(parse_reply(client.read_all(2000)).status, c.status);
    }
}

// Limits and CORS set while a server is live reach it at once.
TEST(WebLimits, SettersWhileServingReachTheServer) {
    // Counting requests makes the limit and CORS change happen during the first request only,
    // after its answer has already been set.
    int requests = 0;
    ServedApp app({nullptr,
                   [&] {
                       echo_request();
                       if (++requests == 1) {
                           vexla_web_limits(10, 5000);
                           vexla_web_cors("https://app.test");
                       }
                   },
                   2});
    std::string eleven = "POST /u HTTP/1.1\r\n" + kHost + "Content-Length: 11\r\n\r\n" + std::string(11, 'b');
    Reply first = parse_reply(round_trip(app.port(), eleven));
    EXPECT_EQ(first.status, 200);
    EXPECT_FALSE(first.has_header("Access-Control-Allow-Origin"));
    Reply second = parse_reply(round_trip(app.port(), eleven));
    // The 11 bytes exceed the limit of 10 set during the first request, and even this refusal
    // carries the new CORS origin.
    EXPECT_EQ(second.status, 413);
    EXPECT_EQ(second.header("Access-Control-Allow-Origin"), "https://app.test");
}

TEST(WebLimits, OutOfRangeValuesLeaveSettingsUnchanged) {
    // The body limit stays 100 through the refused values, so 101 bytes still get 413.
    ServedApp app({[] {
                       vexla_web_limits(100, 5000);
                       vexla_web_limits(0, 10);
                       vexla_web_limits(16777217, 60001);
                       vexla_web_limits(-1, -1);
                   },
                   echo_request, 2});
    // This is the first of the app's two connections; the slow request below is the second.
    std::string over = "POST /u HTTP/1.1\r\n" + kHost + "Content-Length: 101\r\n\r\n";
    EXPECT_EQ(parse_reply(round_trip(app.port(), over)).status, 413);
    // A request time-out of 10 ms would have been refused; 5000 leaves time to send slowly.
    RawClient slow(app.port());
    slow.send_slowly(get("/slow"), 200);
    EXPECT_EQ(parse_reply(slow.read_all()).status, 200);
}

TEST(WebParsing, ByteByByteDelivery) {
    std::string seen;
    ServedApp app({nullptr,
                   [&] {
                       // The header is looked up in lower case while the request sends X-Tag, so
                       // name matching ignores case.
                       VexlaWebOption header = vexla_req_header(nullptr, "x-tag");
                       VexlaWebOption query = vexla_req_query(nullptr, "q");
                       seen = std::string(vexla_req_method(nullptr)) + "|" + vexla_req_path(nullptr) + "|" +
                              query.text + "|" + header.text + "|" + vexla_req_body(nullptr);
                       vexla_res_text(200, "ok");
                   },
                   1});
    RawClient client(app.port());
    // Trace: %20 in the path becomes a space, + in the query becomes a space, and the chunks of 3
    // and 2 bytes join to abcde. That gives POST|/a b/c|1 2|slow|abcde.
    client.send_slowly(
        "POST /a%20b/c?q=1+2 HTTP/1.1\r\nHost: localhost\r\nX-Tag: slow\r\n"
        "Transfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n2\r\nde\r\n0\r\n\r\n");
    EXPECT_EQ(parse_reply(client.read_all()).status, 200);
    client.close_now();
    // seen is read only after the app has finished its one connection.
    ASSERT_TRUE(app.wait_finished());
    EXPECT_EQ(seen, "POST|/a b/c|1 2|slow|abcde");
}

TEST(WebParsing, HalfRequestTimesOutWith408) {
    int handled = 0;
    // The time-out is 200 ms. The handler only counts calls, and an unfinished request must leave
    // that count at 0.
    ServedApp app({[] { vexla_web_limits(0, 200); }, [&] { handled++; }, 1});
    RawClient client(app.port());
    client.send("GET /never-finished HTTP/1.1\r\nHost: localhost\r\nX-Partial: ");
    std::string answer = client.read_all(5000);
    client.close_now();
    // The 408 answer is compared byte for byte: a 27-byte JSON body and Connection: close.
    EXPECT_EQ(answer,
              "HTTP/1.1 408 Request Timeout\r\nServer: Vexla-Web/0.8\r\n"
              "Content-Type: application/json; charset=utf-8\r\nContent-Length: 27\r\n"
              "Connection: close\r\n\r\n{\"error\":\"request_timeout\"}");
    ASSERT_TRUE(app.wait_finished());
    EXPECT_EQ(handled, 0);
}

TEST(WebParsing, SilentConnectionsAndGarbage) {
    // Each connection counts against the limit of 4; only the last reaches the program.
    std::vector<std::string> paths;
    ServedApp app({nullptr,
                   [&] {
                       paths.push_back(vexla_req_path(nullptr));
                       vexla_res_text(200, "served");
                   },
                   4});
    // A temporary client that connects and is closed in the same statement.
    RawClient(app.port()).close_now();  // connects and closes at once: no answer
    {
        // Its destructor at the closing brace ends the connection in the middle of the request
        // line.
        RawClient partial(app.port());  // closes in the middle of a request line
        partial.send("GET /cut");
    }
    // Bad syntax gets 400 and never reaches the handler; only /after is recorded.
    EXPECT_EQ(parse_reply(round_trip(app.port(), "NOT HTTP AT ALL\r\n\r\n")).status, 400);
    Reply reply = parse_reply(round_trip(app.port(), get("/after")));
    EXPECT_EQ(reply.body, "served");
    ASSERT_TRUE(app.wait_finished());
    EXPECT_EQ(paths, std::vector<std::string>{"/after"});
}

// Hostile or unusual clients get an answer (or the program gets a request it
// can route), and each leaves the server serving the next connection.
TEST(WebParsing, HostileAndUnusualClients) {
    // The whole error answers are compared. Content-Length 23 and 29 match their JSON bodies.
    const std::string bad_request =
        "HTTP/1.1 400 Bad Request\r\nServer: Vexla-Web/0.8\r\nContent-Type: application/json; "
        "charset=utf-8\r\nContent-Length: 23\r\nConnection: close\r\n\r\n{\"error\":\"bad_request\"}";
    const std::string too_large =
        "HTTP/1.1 431 Request Header Fields Too Large\r\nServer: Vexla-Web/0.8\r\nContent-Type: "
        "application/json; charset=utf-8\r\nContent-Length: 29\r\nConnection: close\r\n\r\n"
        "{\"error\":\"headers_too_large\"}";
    std::string garbage;
    // 300000 bytes from a fixed formula, so every run sends the same data. It is far past the
    // header budget, yet the expected answer is 400, not 431.
    for (unsigned i = 0; i < 300000; i++) garbage += static_cast<char>((i * 7919u + 13u) % 256u);
    std::string many_headers;
    // 5000 fields, against the limit of 64 shown in WebLimits.BoundariesGiveTheirStatus.
    for (int i = 0; i < 5000; i++) many_headers += "X" + std::to_string(i) + ": v\r\n";
    auto post = [](const std::string& headers, const std::string& body) {
        return "POST /p HTTP/1.1\r\nHost: localhost\r\n" + headers + "\r\n" + body;
    };
    struct Case {
        const char* name;
        std::string request;
        std::string expected;  // whole answer, or the program's text after "200:"
    } cases[] = {
        {"binary garbage", garbage, bad_request},
        {"chunk size that is not hexadecimal", post("Transfer-Encoding: chunked\r\n", "zz\r\nab\r\n0\r\n\r\n"),
         bad_request},
        {"chunk longer than its size", post("Transfer-Encoding: chunked\r\n", "2\r\nabcd\r\n0\r\n\r\n"), bad_request},
        {"length and chunked together", post("Content-Length: 3\r\nTransfer-Encoding: chunked\r\n", "0\r\n\r\n"),
         bad_request},
        {"two different lengths", post("Content-Length: 1\r\nContent-Length: 2\r\n", "ab"), bad_request},
        {"NUL in a header value", get("/n", std::string("X-A: a\0b\r\n", 10)), bad_request},
        {"one huge header", get("/h", "X-Big: " + std::string(100000, 'v') + "\r\n"), too_large},
        {"thousands of headers", get("/h", many_headers), too_large},
        {"very long path", get("/" + std::string(100000, 'p')), too_large},
        {"HTTP/1.0", "GET /old?x=1 HTTP/1.0\r\n\r\n", "200:GET /old "},
        {"percent escapes in the path", get("/p%00q%zz%4%"), "200:GET /pq%zz%4% "},
        // The target is taken as it comes: no route names a scheme and host.
        {"absolute-form target", "GET http://localhost/x?q=1 HTTP/1.1\r\nHost: localhost\r\n\r\n",
         "200:GET http://localhost/x "},
    };
    // One connection per case plus the /still-serving check: 12 cases + 1 = 13.
    ServedApp app({nullptr, echo_request, static_cast<int>(std::size(cases)) + 1});
    ASSERT_EQ(app.listen_result().error, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RawClient client(app.port());
        client.send(c.request);
        std::string answer = client.read_all();
        // An expected value starting with "200:" means the status must be 200 and the rest is the
        // program's body. The HTTP/1.0 case reaches the program without a Host and loses its
        // query. The percent case keeps malformed escapes as written and drops %00.
        if (c.expected.rfind("200:", 0) == 0) {
            Reply reply = parse_reply(answer);
            EXPECT_EQ(reply.status, 200) << reply.status_line;
            EXPECT_EQ(reply.body, c.expected.substr(4));
        } else {
            EXPECT_EQ(answer, c.expected);
        }
    }
    EXPECT_EQ(parse_reply(round_trip(app.port(), get("/still-serving"))).body, "GET /still-serving ");
    EXPECT_TRUE(app.wait_finished());
}

// The time-out runs from the connection's start: a client that keeps
// trickling bytes does not keep the server waiting past it.
TEST(WebParsing, TricklingClientTimesOut) {
    int handled = 0;
    ServedApp app({[] { vexla_web_limits(0, 200); }, [&] { handled++; }, 1});
    RawClient client(app.port());
    // About 40 bytes at 20 ms each: the whole request would take 800 ms.
    bool sent_all = client.send_slowly(get("/slowly", "X-Drip: 1\r\n"), 20000);
    Reply reply = parse_reply(client.read_all());
    // The server answers 408 about 200 ms into the connection, long before the full request would
    // be sent, so send_slowly reports that it could not send everything.
    EXPECT_FALSE(sent_all);
    EXPECT_EQ(reply.status, 408);
    EXPECT_EQ(reply.body, "{\"error\":\"request_timeout\"}");
    client.close_now();
    ASSERT_TRUE(app.wait_finished());
    EXPECT_EQ(handled, 0);
}

TEST(WebParsing, PipelinedAndUpgradeRequestsAreServedOnce) {
    std::vector<std::string> paths;
    ServedApp app({nullptr,
                   [&] {
                       paths.push_back(vexla_req_path(nullptr));
                       vexla_res_text(200, vexla_req_body(nullptr));
                   },
                   2});
    // /second follows the 3-byte body on the same connection. The app counts 2 connections, and
    // paths shows only /first from this one reaching the program.
    std::string pipelined = "POST /first HTTP/1.1\r\n" + kHost + "Content-Length: 3\r\n\r\none" +
                            "GET /second HTTP/1.1\r\n" + kHost + "\r\n";
    Reply first = parse_reply(round_trip(app.port(), pipelined));
    EXPECT_EQ(first.status, 200);
    EXPECT_EQ(first.body, "one");
    // Extra bytes follow the upgrade request's headers. It is answered as a plain request, and the
    // trailing bytes start no further request.
    std::string upgrade = get("/socket", "Connection: Upgrade\r\nUpgrade: websocket\r\n") + "\x81\x05hello";
    EXPECT_EQ(parse_reply(round_trip(app.port(), upgrade)).status, 200);
    ASSERT_TRUE(app.wait_finished());
    EXPECT_EQ(paths, (std::vector<std::string>{"/first", "/socket"}));
}

TEST(WebParsing, CookieHeadersAreJoined) {
    std::string cookie;
    int header_count = 0;
    ServedApp app({nullptr,
                   [&] {
                       // Two Cookie fields, in different case and split by another field, read
                       // back as one value joined with "; ".
                       cookie = vexla_req_header(nullptr, "cookie").text;
                       // found for the cookie b is expected to be 1, though b sits only in the
                       // second Cookie field.
                       header_count = vexla_req_cookie(nullptr, "b").found;
                       vexla_res_text(200, "");
                   },
                   1});
    round_trip(app.port(), get("/", "Cookie: a=1\r\nX-Other: 1\r\ncookie: b=2\r\n"));
    ASSERT_TRUE(app.wait_finished());
    EXPECT_EQ(cookie, "a=1; b=2");
    EXPECT_EQ(header_count, 1);
}

TEST(WebBuiltIns, DocumentAndStudioFollowThePortal) {
    // With dev and stage the built-in pages are served; prod, production and canli get 403 with a
    // JSON body.
    struct Case {
        const char* env;
        const char* target;
        int status;
        const char* content_type;
    } cases[] = {
        {"dev", "/openapi.json", 200, "application/json; charset=utf-8"},
        {"dev", "/forge", 200, "text/html; charset=utf-8"},
        {"stage", "/docs", 200, "text/html; charset=utf-8"},
        {"dev", "/portal", 200, "text/html; charset=utf-8"},
        {"prod", "/openapi.json", 403, "application/json; charset=utf-8"},
        {"prod", "/forge", 403, "application/json; charset=utf-8"},
        {"canli", "/portal", 403, "application/json; charset=utf-8"},
        // The decoded path is compared; the query does not count.
        {"dev", "/forge?tab=1", 200, "text/html; charset=utf-8"},
        {"dev", "/%66orge", 200, "text/html; charset=utf-8"},
        {"dev", "/openapi.json?x", 200, "application/json; charset=utf-8"},
        {"production", "/openapi%2Ejson", 403, "application/json; charset=utf-8"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.env) + " " + c.target);
        bool handled = false;
        // The setup sets the environment before listening. The handler only flags a call, which
        // built-in answers must never cause.
        ServedApp app({[&] { vexla_set_env(c.env); }, [&] { handled = true; }, 1});
        Reply reply = parse_reply(round_trip(app.port(), get(c.target)));
        ASSERT_TRUE(app.wait_finished());
        EXPECT_FALSE(handled);
        EXPECT_EQ(reply.status, c.status);
        EXPECT_EQ(reply.header("Content-Type"), c.content_type);
        // A 403 has a fixed JSON body. Otherwise Content-Length must equal the size of the body
        // actually received.
        if (c.status == 403) {
            EXPECT_EQ(reply.body, "{\"hata\":\"Erisim Engellendi\"}");
        } else {
            EXPECT_EQ(reply.header("Content-Length"), std::to_string(reply.body.size()));
        }
    }
    // Sets dev again so later tests do not run under the last case's setting.
    vexla_set_env("dev");
}

TEST(WebBuiltIns, OnlyExactGetPathsAreBuiltIn) {
    std::vector<std::string> handled;
    ServedApp app({nullptr,
                   [&] {
                       handled.push_back(std::string(vexla_req_method(nullptr)) + " " + vexla_req_path(nullptr));
                       vexla_res_text(200, "program");
                   },
                   3});
    // Content-Length: 0 makes the POST complete with an empty body.
    round_trip(app.port(), "POST /openapi.json HTTP/1.1\r\n" + kHost + "Content-Length: 0\r\n\r\n");
    round_trip(app.port(), get("/forge/"));
    round_trip(app.port(), get("/Docs"));
    ASSERT_TRUE(app.wait_finished());
    // All three reach the program: a method other than GET, a trailing slash, and different letter
    // case.
    EXPECT_EQ(handled, (std::vector<std::string>{"POST /openapi.json", "GET /forge/", "GET /Docs"}));
}

TEST(WebServing, RequestLimitCountsEveryConnection) {
    int handled = 0;
    // The limit of 3 is reached after an error reply, a built-in answer and one routed request,
    // though only the routed one reaches the handler.
    ServedApp app({nullptr,
                   [&] {
                       handled++;
                       vexla_res_text(200, "");
                   },
                   3});
    round_trip(app.port(), "BROKEN\r\n\r\n");      // error reply
    round_trip(app.port(), get("/openapi.json"));  // built-in answer
    round_trip(app.port(), get("/routed"));        // the program's
    EXPECT_TRUE(app.wait_finished());
    EXPECT_EQ(handled, 1);
}

// Running out of descriptors is a pause, not the end of serving: the waiting
// connection is accepted once a descriptor is free again.
TEST(WebServing, AcceptWaitsOutADescriptorShortage) {
    // The client is created before the limit drops, because afterwards no descriptor above the
    // listening socket's can be opened.
    int client = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);  // made while descriptors are free
    ASSERT_GE(client, 0);
    rlimit saved{};
    getrlimit(RLIMIT_NOFILE, &saved);
    // The server gets one more descriptor, for listening; its accept finds none.
    ServedApp app({[&] {
                       // dup returns the lowest free descriptor, and closing it frees it again. A
                       // soft limit of that number plus one leaves just it usable: lowest_free 7
                       // gives a limit of 8, allowing 0 to 7, and listening takes 7.
                       int lowest_free = dup(client);
                       close(lowest_free);
                       rlimit exhausted = saved;
                       exhausted.rlim_cur = static_cast<rlim_t>(lowest_free + 1);
                       setrlimit(RLIMIT_NOFILE, &exhausted);
                   },
                   echo_request, 1});
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(app.port()));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string request = get("/after-shortage");
    // connect completes through the listen backlog though accept cannot yet take it. sent is kept
    // rather than asserted so the limit is always restored first.
    bool sent = app.port() > 0 && connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                send(client, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size());
    // Gives the server 200 ms to run into the shortage before descriptors are freed.
    usleep(200000);
    // Restoring the saved limit lets the waiting accept succeed and the request be served.
    setrlimit(RLIMIT_NOFILE, &saved);
    ASSERT_TRUE(sent);
    std::string answer = read_until(client);
    close(client);
    EXPECT_EQ(parse_reply(answer).body, "GET /after-shortage ");
    EXPECT_TRUE(app.wait_finished());
}

// A client that never reads its answer holds the server no longer than the
// request time-out per stalled send; the next client is served.
TEST(WebServing, ClientThatDoesNotReadIsLeftBehind) {
    // 48 MiB, so sending the answer to a client that never reads stalls once the socket buffers
    // fill.
    const std::string huge(48 * 1024 * 1024, 'h');
    // The 200 ms time-out bounds each stalled send.
    ServedApp app({[] { vexla_web_limits(0, 200); },
                   [&] {
                       if (std::string(vexla_req_path(nullptr)) == "/huge") vexla_res_text(200, huge.c_str());
                       else echo_request();
                   },
                   2});
    RawClient stalled(app.port());
    stalled.send(get("/huge"));  // and never reads
    // /next is answered only if the server gives up on the stalled client's send.
    Reply next = parse_reply(round_trip(app.port(), get("/next")));
    EXPECT_EQ(next.body, "GET /next ");
    stalled.close_now();
    EXPECT_TRUE(app.wait_finished());
}

// The server's sockets are closed on exec, so a program started by a handler
// does not keep the port or a client's connection open.
TEST(WebServing, SocketsAreClosedOnExec) {
    auto open_sockets_without_cloexec = [] {
        int count = 0;
        // Each entry of /proc/self/fd is one of the process's descriptors. A socket's link target
        // starts with "socket:", and entries whose link cannot be read are skipped.
        for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
            std::error_code error;
            std::string target = std::filesystem::read_symlink(entry.path(), error).string();
            int fd = std::atoi(entry.path().filename().c_str());
            if (!error && target.rfind("socket:", 0) == 0 && !(fcntl(fd, F_GETFD) & FD_CLOEXEC)) count++;
        }
        return count;
    };
    int leaked = -1;
    ServedApp app({nullptr,
                   [&] {
                       // Measured inside the handler, while the listening socket and the served
                       // connection are both open.
                       leaked = open_sockets_without_cloexec();
                       vexla_res_text(200, "");
                   },
                   1});
    round_trip(app.port(), get("/"));
    ASSERT_TRUE(app.wait_finished());
    EXPECT_EQ(leaked, 0);
}

// The refusal is written while the client is still sending a body larger than
// the socket buffers; the client still gets the whole answer.
TEST(WebLimits, RefusalReachesAClientStillSending) {
    // A 4 MiB body against a body limit of 100 bytes.
    const std::string body(4 * 1024 * 1024, 'b');
    struct Case {
        const char* name;
        std::string request;
    } cases[] = {
        {"declared length",
         "POST /u HTTP/1.1\r\nHost: localhost\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body},
        {"chunked", "POST /u HTTP/1.1\r\nHost: localhost\r\nTransfer-Encoding: chunked\r\n\r\n400000\r\n" + body +
                        "\r\n0\r\n\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ServedApp app({[] { vexla_web_limits(100, 5000); }, echo_request, 1});
        RawClient client(app.port());
        client.send(c.request);
        Reply reply = parse_reply(client.read_all());
        EXPECT_EQ(reply.status, 413);
        EXPECT_EQ(reply.body, "{\"error\":\"payload_too_large\"}");
    }
}

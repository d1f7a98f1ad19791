// What the server writes: exact response bytes, CORS, unanswered requests, the
// OpenAPI document, the request log and the console request line.
#include <gtest/gtest.h>
#include <pty.h>
#include <poll.h>
#include <regex>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "runtime/vexla_memory.h"
#include "web_client.h"

using namespace webtest;

namespace {

const char kHead[] = "Server: Vexla-Web/0.8\r\n";
const char kJson[] = "Content-Type: application/json; charset=utf-8\r\n";
const char kText[] = "Content-Type: text/plain; charset=utf-8\r\n";
const char kClose[] = "Connection: close\r\n\r\n";
const char kCorsBlock[] =
    "Access-Control-Allow-Methods: GET, POST, PUT, PATCH, DELETE, OPTIONS\r\n"
    "Access-Control-Allow-Headers: Content-Type, Authorization, X-Request-Id\r\n";

std::string get(const std::string &target) { return "GET " + target + " HTTP/1.1\r\nHost: t\r\n\r\n"; }

void register_items() {
    vexla_web_route("GET", "/items/:id", "Read");
    vexla_web_route("DELETE", "/items/:id", "Remove");
    vexla_web_route("GET", "/items/:id", "Read again");
    vexla_web_route("GET", "/other", "");
}

}  // namespace

TEST(WebResponses, ExactBytes) {
    struct Case {
        const char *name;
        std::function<void()> setup;
        std::function<void()> handler;
        std::string request;
        std::string expected;
    } cases[] = {
        {"json with null body", nullptr, [] { vexla_res_json(201, nullptr); }, get("/"),
         std::string("HTTP/1.1 201 Created\r\n") + kHead + kJson + "Content-Length: 2\r\n" + kClose + "{}"},
        {"unknown status keeps the reason OK", nullptr, [] { vexla_res_text(299, "hi"); }, get("/"),
         std::string("HTTP/1.1 299 OK\r\n") + kHead + kText + "Content-Length: 2\r\n" + kClose + "hi"},
        {"program headers in order, broken ones dropped", nullptr,
         [] {
             vexla_res_header("X-First", "1");
             vexla_res_header("X-Bad", "a\r\nInjected: yes");
             vexla_res_header("X-Bad\n", "b");
             vexla_res_header("", "c");
             vexla_res_header("Server", "mine");
             vexla_res_text(200, nullptr);
         },
         get("/"),
         std::string("HTTP/1.1 200 OK\r\n") + kHead + kText + "X-First: 1\r\nServer: mine\r\n" +
             "Content-Length: 0\r\n" + kClose},
        {"204 carries no length, type or body", nullptr, [] { vexla_res_text(204, "dropped"); }, get("/"),
         std::string("HTTP/1.1 204 No Content\r\n") + kHead + kClose},
        {"304 likewise", nullptr, [] { vexla_res_json(304, "{\"a\":1}"); }, get("/"),
         std::string("HTTP/1.1 304 Not Modified\r\n") + kHead + kClose},
        {"only the first reply counts", nullptr,
         [] {
             vexla_res_text(200, "first");
             vexla_res_json(500, "{}");
             vexla_res_header("X-Late", "1");
         },
         get("/"), std::string("HTTP/1.1 200 OK\r\n") + kHead + kText + "Content-Length: 5\r\n" + kClose + "first"},
        {"JSON is sent unchecked", nullptr, [] { vexla_res_json(422, "not json"); }, get("/"),
         std::string("HTTP/1.1 422 Unprocessable Entity\r\n") + kHead + kJson + "Content-Length: 8\r\n" +
             kClose + "not json"},
        {"unanswered without routes", nullptr, [] {}, get("/nothing"),
         std::string("HTTP/1.1 404 Not Found\r\n") + kHead + kJson + "Content-Length: 21\r\n" + kClose +
             "{\"error\":\"not_found\"}"},
        {"unanswered with a route of another method", register_items, [] {},
         "PUT /items/7 HTTP/1.1\r\nHost: t\r\nContent-Length: 0\r\n\r\n",
         std::string("HTTP/1.1 405 Method Not Allowed\r\n") + kHead + kJson + "Allow: GET, DELETE\r\n" +
             "Content-Length: 30\r\n" + kClose + "{\"error\":\"method_not_allowed\"}"},
        {"unanswered with routes of other paths", register_items, [] {}, get("/items"),
         std::string("HTTP/1.1 404 Not Found\r\n") + kHead + kJson + "Content-Length: 21\r\n" + kClose +
             "{\"error\":\"not_found\"}"},
        {"CORS with the origin *", [] { vexla_web_cors("*"); }, [] { vexla_res_text(200, "c"); }, get("/"),
         std::string("HTTP/1.1 200 OK\r\n") + kHead + kText + "Access-Control-Allow-Origin: *\r\n" +
             kCorsBlock + "Content-Length: 1\r\n" + kClose + "c"},
        {"CORS with one origin", [] { vexla_web_cors("https://app.test"); },
         [] { vexla_res_text(200, "c"); }, get("/"),
         std::string("HTTP/1.1 200 OK\r\n") + kHead + kText +
             "Access-Control-Allow-Origin: https://app.test\r\n" + kCorsBlock +
             "Access-Control-Allow-Credentials: true\r\nVary: Origin\r\n" + "Content-Length: 1\r\n" +
             kClose + "c"},
        {"OPTIONS with CORS on is answered by the server",
         [] { vexla_web_cors("https://app.test"); }, [] { vexla_res_text(500, "program"); },
         "OPTIONS /items/1 HTTP/1.1\r\nHost: t\r\n\r\n",
         std::string("HTTP/1.1 204 No Content\r\n") + kHead +
             "Access-Control-Allow-Origin: https://app.test\r\n" + kCorsBlock +
             "Access-Control-Allow-Credentials: true\r\nVary: Origin\r\n" + kClose},
        {"OPTIONS with CORS off goes to the program", register_items, [] {},
         "OPTIONS /items/1 HTTP/1.1\r\nHost: t\r\n\r\n",
         std::string("HTTP/1.1 405 Method Not Allowed\r\n") + kHead + kJson + "Allow: GET, DELETE\r\n" +
             "Content-Length: 30\r\n" + kClose + "{\"error\":\"method_not_allowed\"}"},
        {"CORS origin with a line feed switches CORS off",
         [] {
             vexla_web_cors("*");
             vexla_web_cors("https://a.test\nX-Evil: 1");
         },
         [] { vexla_res_text(200, ""); }, get("/"),
         std::string("HTTP/1.1 200 OK\r\n") + kHead + kText + "Content-Length: 0\r\n" + kClose},
        {"malformed request", nullptr, [] {}, "GET / HTTP/1.1\r\nBad Header\r\n\r\n",
         std::string("HTTP/1.1 400 Bad Request\r\n") + kHead + kJson + "Content-Length: 23\r\n" + kClose +
             "{\"error\":\"bad_request\"}"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ServedApp app({c.setup, c.handler, 1});
        ASSERT_EQ(app.listen_result().error, nullptr);
        EXPECT_EQ(round_trip(app.port(), c.request), c.expected);
    }
}

TEST(WebResponses, CorsOriginIsCutTo255Bytes) {
    std::string origin(300, 'o');
    ServedApp app({[&] { vexla_web_cors(origin.c_str()); }, [] { vexla_res_text(200, ""); }, 1});
    Reply reply = parse_reply(round_trip(app.port(), get("/")));
    EXPECT_EQ(reply.header("Access-Control-Allow-Origin"), std::string(255, 'o'));
}

TEST(WebResponses, LargeBodyArrivesWhole) {
    std::string big(3 * 1024 * 1024 + 17, 'x');
    for (size_t i = 0; i < big.size(); i += 4096) big[i] = static_cast<char>('a' + i / 4096 % 26);
    ServedApp app({nullptr, [&] { vexla_res_text(200, big.c_str()); }, 1});
    Reply reply = parse_reply(round_trip(app.port(), get("/big")));
    EXPECT_EQ(reply.header("Content-Length"), std::to_string(big.size()));
    EXPECT_TRUE(reply.body == big) << "body of " << reply.body.size() << " bytes differs";
}

TEST(WebResponses, SentFlagFollowsTheReply) {
    std::vector<int> flags;
    ServedApp app({nullptr,
                   [&] {
                       flags.push_back(vexla_res_sent());
                       vexla_res_text(200, "once");
                       flags.push_back(vexla_res_sent());
                   },
                   1});
    round_trip(app.port(), get("/"));
    ASSERT_TRUE(app.wait_finished());
    EXPECT_EQ(flags, (std::vector<int>{0, 1}));
}

TEST(WebOpenApi, DocumentOfTheRoutes) {
    std::string served;
    ServedApp app({[] {
                       register_items();
                       vexla_web_route("post", "/api/v1/users/:user/posts/:post", "Add \"quoted\"");
                       vexla_web_route("GET", "/a/:/b", "lone colon");
                       vexla_web_route("*", "/any", "no operation of its own");
                       vexla_web_route("GET", "plain/:x", "");
                   },
                   nullptr, 1});
    served = parse_reply(round_trip(app.port(), get("/openapi.json"))).body;
    const std::string ok = "\"responses\":{\"200\":{\"description\":\"OK\"}}}";
    const std::string id = "{\"name\":\"id\",\"in\":\"path\",\"required\":true,\"schema\":{\"type\":\"string\"}}";
    EXPECT_EQ(served,
              "{\"openapi\":\"3.0.3\",\"info\":{\"title\":\"Vexla Web API\",\"version\":\"1.0.0\"},"
              "\"paths\":{"
              "\"/items/{id}\":{"
              "\"get\":{\"summary\":\"Read\",\"parameters\":[" + id + "]," + ok + ","
              "\"delete\":{\"summary\":\"Remove\",\"parameters\":[" + id + "]," + ok + ","
              "\"get\":{\"summary\":\"Read again\",\"parameters\":[" + id + "]," + ok + "},"
              "\"/other\":{\"get\":{\"summary\":\"\",\"parameters\":[]," + ok + "},"
              "\"/api/v1/users/{user}/posts/{post}\":{\"post\":{\"summary\":\"Add \\\"quoted\\\"\","
              "\"parameters\":["
              "{\"name\":\"user\",\"in\":\"path\",\"required\":true,\"schema\":{\"type\":\"string\"}},"
              "{\"name\":\"post\",\"in\":\"path\",\"required\":true,\"schema\":{\"type\":\"string\"}}"
              "]," + ok + "},"
              "\"/a/:/b\":{\"get\":{\"summary\":\"lone colon\",\"parameters\":[]," + ok + "},"
              "\"/any\":{},"
              "\"/plain/{x}\":{\"get\":{\"summary\":\"\",\"parameters\":["
              "{\"name\":\"x\",\"in\":\"path\",\"required\":true,\"schema\":{\"type\":\"string\"}}"
              "]," + ok + "}"
              "}}");
}

TEST(WebOpenApi, InvalidUtf8FallsBackPerField) {
    std::string document;
    ServedApp app({[] { vexla_web_route("GET", "/x\xff/:i\xfd", "bad \xc3"); }, nullptr, 1});
    document = parse_reply(round_trip(app.port(), get("/openapi.json"))).body;
    EXPECT_EQ(document,
              "{\"openapi\":\"3.0.3\",\"info\":{\"title\":\"Vexla Web API\",\"version\":\"1.0.0\"},"
              "\"paths\":{\"/\":{\"get\":{\"summary\":\"\",\"parameters\":[{\"name\":\"id\",\"in\":\"path\","
              "\"required\":true,\"schema\":{\"type\":\"string\"}}],\"responses\":{\"200\":"
              "{\"description\":\"OK\"}}}}}}");
}

TEST(WebRequestLog, RecordOfTheRequest) {
    std::string before, after, outside;
    ServedApp app({[&] { outside = vexla_web_request_log(nullptr); },
                   [&] {
                       before = vexla_web_request_log(nullptr);
                       vexla_res_text(201, "made");
                       after = vexla_web_request_log(nullptr);
                   },
                   1});
    round_trip(app.port(), "POST /items/%22q%22 HTTP/1.1\r\nHost: t\r\nContent-Length: 0\r\n\r\n");
    ASSERT_TRUE(app.wait_finished());
    EXPECT_EQ(outside, "{}");
    const std::string ts = "\\{\"ts\":\"\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}Z\",";
    EXPECT_TRUE(std::regex_match(before, std::regex(ts + "\"method\":\"POST\",\"path\":\"/items/\\\\\"q\\\\\"\","
                                                         "\"status\":0,\"duration_ms\":0\\}")))
        << before;
    EXPECT_TRUE(std::regex_match(after, std::regex(ts + "\"method\":\"POST\",\"path\":\"/items/\\\\\"q\\\\\"\","
                                                        "\"status\":201,\"duration_ms\":\\d+\\}")))
        << after;
}

// The banner and the request lines appear only on a console: run a server in a
// child whose standard error is a pseudo-terminal and read what it printed.
TEST(WebConsole, BannerAndRequestLinesOnATerminal) {
    int master = -1;
    int ports[2];
    ASSERT_EQ(pipe(ports), 0);
    pid_t child = forkpty(&master, nullptr, nullptr, nullptr);
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(ports[0]);
        unsetenv("VEXLA_QUIET");
        unsetenv("NO_COLOR");
        unsetenv("VEXLA_COLOR");
        setenv("TERM", "xterm", 1);
        static int port_pipe;
        port_pipe = ports[1];
        vexla_runtime_execute(
            [](void *) {
                vexla_web_route("GET", "/users/:id", "");
                VexlaWebListenResult listening = vexla_web_listen(0);
                if (write(port_pipe, &listening.value, sizeof listening.value) < 0) _exit(3);
                while (vexla_web_accept(3))
                    if (std::string(vexla_req_path(nullptr)) == "/users/7") vexla_res_text(200, "seven");
                vexla_web_close();
            },
            nullptr);
        _exit(0);
    }
    close(ports[1]);
    int port = 0;
    ASSERT_EQ(read(ports[0], &port, sizeof port), static_cast<ssize_t>(sizeof port));
    close(ports[0]);
    round_trip(port, get("/users/7"));
    round_trip(port, get("/a%1b[31mred%0a"));
    round_trip(port, "\x01\x02\r\n\r\n");
    std::string screen;
    char buffer[4096];
    for (;;) {
        pollfd p{master, POLLIN, 0};
        if (poll(&p, 1, 5000) <= 0) break;
        ssize_t n = read(master, buffer, sizeof buffer);
        if (n <= 0) break;
        screen.append(buffer, static_cast<size_t>(n));
    }
    int status = 0;
    waitpid(child, &status, 0);
    close(master);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // The terminal turns "\n" into "\r\n".
    std::string expected_start =
        "\r\n\x1b[1;34m╭──────────────────────────────────────────────────────────╮\x1b[0m\r\n"
        "\x1b[1;34m│\x1b[0m  \x1b[1;36m⚡ Vexla Web Server\x1b[0m \x1b[2mv0.8.0-rc · llhttp v9.4.4\x1b[0m"
        "          \x1b[1;34m│\x1b[0m\r\n"
        "\x1b[1;34m╰──────────────────────────────────────────────────────────╯\x1b[0m\r\n"
        "  \x1b[1;32m➜\x1b[0m  \x1b[1mDinleniyor:\x1b[0m  \x1b[1;36mhttp://127.0.0.1:" + std::to_string(port) +
        "\x1b[0m\r\n"
        "  \x1b[1;32m➜\x1b[0m  \x1b[1mOrtam:\x1b[0m       \x1b[1;32mdev\x1b[0m\r\n"
        "  \x1b[1;32m➜\x1b[0m  \x1b[1mRotalar:\x1b[0m     1 kayitli uc nokta\r\n"
        "  \x1b[1;32m➜\x1b[0m  \x1b[1mVexla Dazed:\x1b[0m \x1b[4;36mhttp://127.0.0.1:" + std::to_string(port) +
        "/forge\x1b[0m \x1b[2m(/docs, /portal)\x1b[0m\r\n"
        "  \x1b[1;32m➜\x1b[0m  \x1b[1mOpenAPI:\x1b[0m     \x1b[4;36mhttp://127.0.0.1:" + std::to_string(port) +
        "/openapi.json\x1b[0m\r\n"
        "  \x1b[2m➜  Durdurmak icin Ctrl+C basin.\x1b[0m\r\n\r\n";
    EXPECT_EQ(screen.substr(0, expected_start.size()), expected_start);
    std::string lines = screen.substr(std::min(screen.size(), expected_start.size()));
    std::regex request_lines(
        "  \x1b\\[2minfo:\x1b\\[0m \x1b\\[1mGET   \x1b\\[0m /users/7                         "
        "\x1b\\[1;32m200\x1b\\[0m \x1b\\[2m\\(\\d+ ms\\)\x1b\\[0m\r\n"
        "  \x1b\\[2minfo:\x1b\\[0m \x1b\\[1mGET   \x1b\\[0m /a\\\\x1b\\[31mred\\\\x0a                "
        "\x1b\\[1;33m404\x1b\\[0m \x1b\\[2m\\(\\d+ ms\\)\x1b\\[0m\r\n"
        "  \x1b\\[2minfo:\x1b\\[0m \x1b\\[1mREQ   \x1b\\[0m /                                "
        "\x1b\\[1;33m400\x1b\\[0m \x1b\\[2m\\(\\d+ ms\\)\x1b\\[0m\r\n");
    EXPECT_TRUE(std::regex_match(lines, request_lines)) << lines;
}

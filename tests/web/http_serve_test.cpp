// Deployment environment, portal switch and the minimal fixed-answer server.
// Both keep process-wide state for good, so every case runs in a child process.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "runtime/vexla_http.h"
#include "runtime/vexla_memory.h"
#include "web_client.h"

using namespace webtest;

namespace {

// Handle of a forked child; -1 marks a field that was not set, as when the pipes could not be
// made.
struct Child {
    pid_t pid = -1;
    int out = -1;  // the child's standard output
    int err = -1;  // the child's standard error
};

// Runs body in a child process whose standard output and error are pipes.
Child spawn(const std::function<int()>& body) {
    // body's return value becomes the child's exit status.
    int out[2], err[2];
    if (pipe(out) != 0 || pipe(err) != 0) return {};
    Child child;
    child.pid = fork();
    if (child.pid == 0) {
        dup2(out[1], STDOUT_FILENO);
        dup2(err[1], STDERR_FILENO);
        close(out[0]);
        close(err[0]);
        int status = body();
        // _exit does not flush stdio buffers, so without these flushes anything body printed with
        // printf would be lost.
        fflush(stdout);
        fflush(stderr);
        _exit(status);
    }
    // The parent keeps only the read ends, so read_until sees end of file once the child has
    // exited.
    close(out[1]);
    close(err[1]);
    child.out = out[0];
    child.err = err[0];
    return child;
}

// Waits before closing the pipes; returns -1 if the child did not exit normally.
int finish(Child& child) {
    int status = 0;
    waitpid(child.pid, &status, 0);
    close(child.out);
    close(child.err);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int port_of(const std::string& line) {
    size_t colon = line.find("127.0.0.1:");
    return colon == std::string::npos ? 0 : std::atoi(line.c_str() + colon + 10);
}

int serve_in_runtime(int32_t port, int32_t max_requests, const char* body) {
    int result = -1;
    // The serve call runs inside in_runtime; its result is copied out through the reference
    // capture.
    in_runtime([&] { result = vexla_http_serve(port, max_requests, body); });
    return result;
}

// The reply start shared by the JSON answers; the body length and the rest follow it.
const std::string kJsonHead =
    "HTTP/1.1 200 OK\r\nServer: Vexla-DidezAvorar/1.0\r\n"
    "Content-Type: application/json; charset=utf-8\r\nContent-Length: ";

}  // namespace

// Environment and portal state persist for the process, so each sequence runs in a fresh child and
// prints the state after every step. prod, canli and production select prod; staging and on_canli
// select stage; Prod changes nothing visible from dev, a null name keeps prod, and an empty name
// returns to dev. A portal chosen closed stays closed in stage, while prod closes it even after it
// was chosen open.
TEST(DeploymentEnvironment, EnvironmentMovesThePortalUntilItIsChosen) {
    struct Step {
        const char* action;  // "env:<name>", "env:null", "portal:on", "portal:off"
        const char* env;
        bool portal;
    };
    struct Sequence {
        const char* name;
        std::vector<Step> steps;
    } sequences[] = {
        {"environment alone",
         {{"env:prod", "prod", false},
          {"env:dev", "dev", true},
          {"env:Prod", "dev", true},
          {"env:staging", "stage", true},
          {"env:canli", "prod", false},
          {"env:null", "prod", false},
          {"env:on_canli", "stage", true},
          {"env:production", "prod", false},
          {"env:", "dev", true}}},
        {"portal chosen open", {{"portal:on", "dev", true}, {"env:prod", "prod", false}, {"env:dev", "dev", true}}},
        {"portal chosen closed", {{"portal:off", "dev", false}, {"env:stage", "stage", false}}},
    };
    for (const Sequence& sequence : sequences) {
        SCOPED_TRACE(sequence.name);
        Child child = spawn([&] {
            for (const Step& step : sequence.steps) {
                std::string action = step.action;
                // A null name differs from "env:", which passes an empty string.
                if (action == "env:null") vexla_set_env(nullptr);
                else if (action.rfind("env:", 0) == 0) vexla_set_env(action.c_str() + 4);
                else vexla_set_api_portal(action == "portal:on");
                // Written with printf; spawn flushes it before the child exits.
                printf("%s %d\n", vexla_env_name(), vexla_api_portal_enabled());
            }
            return 0;
        });
        std::string expected;
        for (const Step& step : sequence.steps)
            expected += std::string(step.env) + " " + (step.portal ? "1" : "0") + "\n";
        EXPECT_EQ(read_until(child.out), expected);
        EXPECT_EQ(finish(child), 0);
    }
}

// With a body given, every request gets that JSON body, a POST, /forge with a query and a
// connection that sends nothing included, except /docs and a browser's GET /, which get the HTML
// studio page; the fifth connection ends the server.
TEST(MinimalServer, AnswersEveryConnectionAndCloses) {
    Child child = spawn([] { return serve_in_runtime(0, 5, "{\"ok\":true}"); });
    std::string start = read_until(child.out, "/forge\n");
    int port = port_of(start);
    ASSERT_GT(port, 0) << start;
    EXPECT_EQ(start, "⚡ Vexla Web API Dinliyor: http://127.0.0.1:" + std::to_string(port) +
                         " [dev Ortami]\nVexla Dazed (Morvane API Arayuzu) Acik: http://127.0.0.1:" +
                         std::to_string(port) + "/forge\n");

    // Content-Length 11 is the length of {"ok":true}; each answer also closes the connection.
    const std::string json_answer = kJsonHead + "11\r\nConnection: close\r\n\r\n{\"ok\":true}";
    EXPECT_EQ(round_trip(port, "POST /anything HTTP/1.1\r\n\r\n"), json_answer);
    EXPECT_EQ(round_trip(port, "GET /forge?x=1 HTTP/1.1\r\nAccept: text/html\r\n\r\n"), json_answer);
    Reply studio = parse_reply(round_trip(port, "GET /docs HTTP/1.1\r\n\r\n"));
    EXPECT_EQ(studio.status, 200);
    EXPECT_EQ(studio.header("Content-Type"), "text/html; charset=utf-8");
    EXPECT_EQ(studio.header("Content-Length"), std::to_string(studio.body.size()));
    EXPECT_NE(studio.body.find("<title>Vexla Dazed — OpenAPI 3.0.3 Reference</title>"), std::string::npos);
    Reply browser = parse_reply(round_trip(port, "GET / HTTP/1.1\r\nAccept: text/html,*/*\r\n\r\n"));
    EXPECT_EQ(browser.header("Content-Type"), "text/html; charset=utf-8");
    // Counts as the fifth request and gets the same answer although it sent no request text.
    RawClient silent(port);  // sends nothing, only ends its side
    silent.finish_sending();
    EXPECT_EQ(silent.read_all(), json_answer);

    // Printed only after the fifth connection was served, so reading to the end also waits for the
    // server to stop.
    EXPECT_EQ(read_until(child.out), "✔ Vexla Web API 5 istek tamamlayarak kapandi.\n");
    EXPECT_EQ(finish(child), 0);
}

// In prod the portal path gets 403 with a JSON error, and with a null body other paths get the
// built-in JSON message; the banner's second line changes to match.
TEST(MinimalServer, ProductionClosesTheStudio) {
    Child child = spawn([] {
        vexla_set_env("prod");
        return serve_in_runtime(0, 2, nullptr);
    });
    std::string start = read_until(child.out, "(Production Modu)\n");
    int port = port_of(start);
    ASSERT_GT(port, 0) << start;
    EXPECT_EQ(start, "⚡ Vexla Web API Dinliyor: http://127.0.0.1:" + std::to_string(port) +
                         " [prod Ortami]\n🔒 Vexla API Studio Guvenlik Nedeniyle Kapali (Production Modu)\n");
    EXPECT_EQ(round_trip(port, "GET /portal HTTP/1.1\r\n\r\n"),
              "HTTP/1.1 403 Forbidden\r\nServer: Vexla-DidezAvorar/1.0\r\n"
              "Content-Type: application/json; charset=utf-8\r\nContent-Length: 119\r\n"
              "Connection: close\r\n\r\n{\"hata\":\"Erisim Engellendi\",\"mesaj\":\"Guvenlik nedeniyle Canli "
              "(Production) ortaminda Vexla API Portali devre disidir.\"}");
    EXPECT_EQ(round_trip(port, "GET /x HTTP/1.1\r\n\r\n"),
              kJsonHead +
                  "63\r\nConnection: close\r\n\r\n"
                  "{\"durum\":\"Basarili\",\"mesaj\":\"Vexla Zero-GC Web API Calisiyor!\"}");
    EXPECT_EQ(read_until(child.out), "✔ Vexla Web API 2 istek tamamlayarak kapandi.\n");
    EXPECT_EQ(finish(child), 0);
}

// The port is taken as its low 16 bits: 65536 asks for port 0, a free one.
// A request text with fewer than two words is a request for "/".
TEST(MinimalServer, PortIsItsLow16BitsAndShortRequestsMeanTheRoot) {
    // 65536 has low 16 bits 0, so a free port is picked and its number appears in the banner.
    Child child = spawn([] { return serve_in_runtime(65536, 2, nullptr); });
    std::string start = read_until(child.out, "/forge\n");
    int port = port_of(start);
    ASSERT_GT(port, 0) << start;
    // The one-word text "text/html" is answered as a request for "/" with the HTML page, while
    // "GET" alone gets JSON.
    EXPECT_EQ(parse_reply(round_trip(port, "text/html")).header("Content-Type"), "text/html; charset=utf-8");
    EXPECT_EQ(parse_reply(round_trip(port, "GET\r\n")).header("Content-Type"), "application/json; charset=utf-8");
    EXPECT_EQ(read_until(child.out), "✔ Vexla Web API 2 istek tamamlayarak kapandi.\n");
    EXPECT_EQ(finish(child), 0);
}

TEST(MinimalServer, PortInUseIsANetworkError) {
    // TakenPort holds a port bound on every local address, so binding the server to it fails.
    TakenPort taken(INADDR_ANY);
    ASSERT_GT(taken.port(), 0);
    int port = taken.port();
    Child child = spawn([port] { return serve_in_runtime(port, 1, nullptr); });
    // Standard error is read first; both pipes are read to their end before the wait.
    std::string errors = read_until(child.err);
    std::string output = read_until(child.out);
    // The bind failure gives exit status 1, one error line naming the port, and no banner on
    // standard output.
    EXPECT_EQ(finish(child), 1);
    EXPECT_EQ(errors, "Vexla Ag Hatasi: Port " + std::to_string(port) + " baglanamadi (bind failed).\n");
    EXPECT_EQ(output, "");
}

// What the server writes on the console: the banner and the request lines,
// which appear only on a terminal and never when the user asked for quiet or
// colourless output. Each case runs a server in a child whose standard error
// is a pseudo-terminal (or a pipe) and reads what it printed.
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "runtime/vexla_http.h"
#include "runtime/vexla_memory.h"
#include "web_client.h"

using namespace webtest;

namespace {

// One server run: extra environment for the child, where standard error goes, route setup before
// listening, the per-request handler and how many requests to accept before closing.
struct ConsoleServer {
    std::vector<std::pair<std::string, std::string>> env;  // set in the child
    bool terminal = true;                                  // standard error on a terminal, else a pipe
    std::function<void()> setup;                           // before listening
    std::function<void()> handler;                         // for every request handed to the program
    // Passed to vexla_web_accept on every loop; the server closes once accept returns false.
    int max_requests = 1;
};

// port stays 0 when no port came through the pipe, and exit_status stays -1 when setup failed or
// the child did not exit normally.
struct ConsoleRun {
    int port = 0;
    std::string screen;  // what standard error showed
    int exit_status = -1;
};

// Serves in a child with a clean console environment (TERM=xterm, none of the
// quiet or colour switches) plus plan.env; clients(port) talks to it.
ConsoleRun run_on_console(const ConsoleServer& plan, const std::function<void(int)>& clients) {
    ConsoleRun run;
    // ports carries the listening port from child to parent; errors is made only for the pipe case
    // and stays -1 otherwise.
    int ports[2], errors[2] = {-1, -1};
    if (pipe(ports) != 0 || (!plan.terminal && pipe(errors) != 0)) return run;
    int master = -1;
    // The child's standard streams are the pseudo-terminal; the parent reads its output through
    // master.
    pid_t child = forkpty(&master, nullptr, nullptr, nullptr);
    if (child < 0) return run;
    if (child == 0) {
        close(ports[0]);
        // Switches inherited from the test process are cleared and TERM fixed first, so plan.env,
        // applied after, decides alone and can even override TERM.
        for (const char* name : {"VEXLA_QUIET", "NO_COLOR", "VEXLA_COLOR", "VEXLA_BIND_ADDR"}) unsetenv(name);
        setenv("TERM", "xterm", 1);
        for (const auto& [name, value] : plan.env) setenv(name.c_str(), value.c_str(), 1);
        // Only standard error moves to the pipe; standard output stays on the pseudo-terminal.
        if (!plan.terminal) dup2(errors[1], STDERR_FILENO);
        // The lambda captures nothing and gets a null argument, so the plan and the pipe end reach
        // it through these statics, set in the child's own copy of memory.
        static const ConsoleServer* serving;
        static int port_pipe;
        serving = &plan;
        port_pipe = ports[1];
        vexla_runtime_execute(
            [](void*) {
                if (serving->setup) serving->setup();
                // Port 0 asks for a free port; the chosen one is written raw to the pipe, and the
                // parent takes it only if it reads exactly sizeof(int) bytes and the value is
                // positive.
                VexlaWebListenResult listening = vexla_web_listen(0);
                // A failed write ends the child with status 3, which the tests see as a non-zero
                // exit_status.
                if (write(port_pipe, &listening.value, sizeof listening.value) < 0) _exit(3);
                while (vexla_web_accept(serving->max_requests))
                    if (serving->handler) serving->handler();
                vexla_web_close();
            },
            nullptr);
        // _exit ends the child without running the exit handlers and stdio flushes it shares with
        // the test process.
        _exit(0);
    }
    // Closing the parent's copies of the write ends lets the reads below reach end of file once
    // the child is gone.
    close(ports[1]);
    if (!plan.terminal) close(errors[1]);
    // Clients run only when a valid port arrived; otherwise the parent goes straight to reading
    // and waiting.
    if (read(ports[0], &run.port, sizeof run.port) == static_cast<ssize_t>(sizeof run.port) && run.port > 0)
        clients(run.port);
    close(ports[0]);
    // Read only after the clients finish, so the screen holds the banner and every request line.
    run.screen = read_until(plan.terminal ? master : errors[0]);
    // In the pipe case the pseudo-terminal is read too and its text discarded, so whatever the
    // child wrote to standard output is taken off it.
    if (!plan.terminal) {
        read_until(master);
        close(errors[0]);
    }
    int status = 0;
    waitpid(child, &status, 0);
    close(master);
    // A child ended by a signal counts as -1.
    run.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// The banner as a terminal shows it ("\n" becomes "\r\n").
std::string banner(const std::string& address, int port, const std::string& environment, int routes,
                   bool portal_lines) {
    // The terminal turns every "\n" into "\r\n", so the expected text is written that way;
    // environment carries its own colour code, and routes is the count of registered routes shown.
    const std::string url = address + ":" + std::to_string(port);
    std::string text =
        "\r\n\x1b[1;34m╭──────────────────────────────────────────────────────────╮\x1b[0m\r\n"
        "\x1b[1;34m│\x1b[0m  \x1b[1;36m⚡ Vexla Web Server\x1b[0m \x1b[2mv0.8.0-rc · llhttp v9.4.4\x1b[0m"
        "          \x1b[1;34m│\x1b[0m\r\n"
        "\x1b[1;34m╰──────────────────────────────────────────────────────────╯\x1b[0m\r\n"
        "  \x1b[1;32m➜\x1b[0m  \x1b[1mDinleniyor:\x1b[0m  \x1b[1;36mhttp://" +
        url +
        "\x1b[0m\r\n"
        "  \x1b[1;32m➜\x1b[0m  \x1b[1mOrtam:\x1b[0m       " +
        environment +
        "\x1b[0m\r\n"
        "  \x1b[1;32m➜\x1b[0m  \x1b[1mRotalar:\x1b[0m     " +
        std::to_string(routes) + " kayitli uc nokta\r\n";
    // Two extra URL lines, present only when the environment allows them, as the bind-address
    // cases show.
    if (portal_lines)
        text += "  \x1b[1;32m➜\x1b[0m  \x1b[1mVexla Dazed:\x1b[0m \x1b[4;36mhttp://" + url +
                "/forge\x1b[0m \x1b[2m(/docs, /portal)\x1b[0m\r\n"
                "  \x1b[1;32m➜\x1b[0m  \x1b[1mOpenAPI:\x1b[0m     \x1b[4;36mhttp://" +
                url + "/openapi.json\x1b[0m\r\n";
    return text + "  \x1b[2m➜  Durdurmak icin Ctrl+C basin.\x1b[0m\r\n\r\n";
}

// Request lines with their durations written as N.
std::string without_durations(const std::string& lines) {
    // Durations vary from run to run, so e.g. "(12 ms)" becomes "(N ms)", matching request_line.
    return std::regex_replace(lines, std::regex("\\(\\d+ ms\\)"), "(N ms)");
}

std::string request_line(const std::string& method, const std::string& path, const std::string& colour, int status) {
    // The method is padded to 6 columns and the path to 32, e.g. "GET" as "GET   "; the status
    // carries the given colour, and the duration is already N.
    char line[512];
    snprintf(line, sizeof line, "  \x1b[2minfo:\x1b[0m \x1b[1m%-6s\x1b[0m %-32s %s%d\x1b[0m \x1b[2m(N ms)\x1b[0m\r\n",
             method.c_str(), path.c_str(), colour.c_str(), status);
    return line;
}

}  // namespace

// The handler answers only /users/:id, /moved and /boom; others get 404 on their own, an
// unparsable request shows as REQ "/" with 400, OPTIONS gets 204 for the CORS route, DELETE on the
// GET route 405, and /openapi.json is served in dev. Colours: 2xx green, 3xx cyan, 4xx yellow, 5xx
// red. Control bytes, DEL, C1 controls and bytes of broken UTF-8 in the path are written as \xNN
// text.
TEST(WebConsole, BannerAndRequestLinesOnATerminal) {
    ConsoleServer plan;
    plan.setup = [] {
        vexla_web_route("GET", "/users/:id", "");
        vexla_web_cors("*");
    };
    plan.handler = [] {
        std::string path = vexla_req_path(nullptr);
        if (vexla_web_match("GET", "/users/:id")) vexla_res_text(200, "seven");
        if (path == "/moved") vexla_res_text(301, "");
        if (path == "/boom") vexla_res_json(500, nullptr);
    };
    // Ten, one per round trip below, so the server closes after the last and the screen can be
    // read to its end.
    plan.max_requests = 10;
    ConsoleRun run = run_on_console(plan, [](int port) {
        round_trip(port, get("/users/7"));
        round_trip(port, get("/a%1b[31mred%0a"));
        round_trip(port, "\x01\x02\r\n\r\n");
        round_trip(port, get("/c1%C2%9B2J%c2%85%C2%A0"));  // C1 controls escaped, U+00A0 kept
        round_trip(port, get("/bad%ff%c3x%7f%e2%82"));     // bytes of invalid sequences and DEL
        round_trip(port, get("/moved"));
        round_trip(port, get("/boom"));
        round_trip(port, "OPTIONS /users/7 HTTP/1.1\r\nHost: localhost\r\n\r\n");
        round_trip(port, get("/openapi.json"));
        round_trip(port, "DELETE /users/7 HTTP/1.1\r\nHost: localhost\r\n\r\n");
    });
    EXPECT_EQ(run.exit_status, 0);
    std::string expected_start = banner("127.0.0.1", run.port, "\x1b[1;32mdev", 1, true);
    EXPECT_EQ(run.screen.substr(0, expected_start.size()), expected_start);
    const std::string green = "\x1b[1;32m", yellow = "\x1b[1;33m", red = "\x1b[1;31m", cyan = "\x1b[1;36m";
    // min keeps substr from throwing when the screen is shorter than the banner; the failed
    // comparison above then shows why.
    EXPECT_EQ(without_durations(run.screen.substr(std::min(run.screen.size(), expected_start.size()))),
              request_line("GET", "/users/7", green, 200) + request_line("GET", "/a\\x1b[31mred\\x0a", yellow, 404) +
                  request_line("REQ", "/", yellow, 400) +
                  request_line("GET", "/c1\\xc2\\x9b2J\\xc2\\x85\xc2\xa0", yellow, 404) +
                  request_line("GET", "/bad\\xff\\xc3x\\x7f\\xe2\\x82", yellow, 404) +
                  request_line("GET", "/moved", cyan, 301) + request_line("GET", "/boom", red, 500) +
                  request_line("OPTIONS", "/users/7", green, 204) + request_line("GET", "/openapi.json", green, 200) +
                  request_line("DELETE", "/users/7", yellow, 405));
}

TEST(WebConsole, BannerFollowsTheEnvironmentAndBindAddress) {
    struct Case {
        const char* name;
        std::function<void()> setup;
        std::vector<std::pair<std::string, std::string>> env;
        std::string address;
        std::string environment;  // colour and text of the Ortam line
        bool portal_lines;
    } cases[] = {
        {"prod locks the document and drops the URL lines",
         [] { vexla_set_env("prod"); },
         {{"VEXLA_BIND_ADDR", "0.0.0.0"}},
         "0.0.0.0",
         "\x1b[1;33mprod (OpenAPI kilitli)",
         false},
        {"stage", [] { vexla_set_env("staging"); }, {}, "127.0.0.1", "\x1b[1;32mstage", true},
        // The lines follow the environment alone, not the portal switch.
        {"portal closed in dev",
         [] { vexla_set_api_portal(false); },
         {{"VEXLA_BIND_ADDR", ""}},
         "127.0.0.1",
         "\x1b[1;32mdev",
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ConsoleServer plan;
        plan.env = c.env;
        plan.setup = c.setup;
        ConsoleRun run = run_on_console(plan, [](int port) { round_trip(port, get("/x")); });
        EXPECT_EQ(run.exit_status, 0);
        std::string expected = banner(c.address, run.port, c.environment, 0, c.portal_lines);
        EXPECT_EQ(run.screen.substr(0, expected.size()), expected);
        EXPECT_EQ(without_durations(run.screen.substr(std::min(run.screen.size(), expected.size()))),
                  request_line("GET", "/x", "\x1b[1;33m", 404));
    }
}

// Output shows only on a terminal, VEXLA_COLOR=1 cannot force it, and VEXLA_QUIET or NO_COLOR with
// any value, VEXLA_COLOR=0 or TERM exactly "dumb" turn it off.
TEST(WebConsole, QuietAndColourSwitches) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> env;
        bool terminal;
        bool shown;
    } cases[] = {
        {"terminal", {}, true, true},
        {"VEXLA_QUIET with any value", {{"VEXLA_QUIET", ""}}, true, false},
        {"VEXLA_COLOR=0", {{"VEXLA_COLOR", "0"}}, true, false},
        {"VEXLA_COLOR=1 on a terminal", {{"VEXLA_COLOR", "1"}}, true, true},
        {"NO_COLOR set", {{"NO_COLOR", ""}}, true, false},
        {"TERM=dumb", {{"TERM", "dumb"}}, true, false},
        {"TERM=Dumb is not dumb", {{"TERM", "Dumb"}}, true, true},
        {"not a terminal", {}, false, false},
        {"VEXLA_COLOR=1 does not force it on", {{"VEXLA_COLOR", "1"}}, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ConsoleServer plan;
        plan.env = c.env;
        plan.terminal = c.terminal;
        ConsoleRun run =
            run_on_console(plan, [](int port) { EXPECT_EQ(parse_reply(round_trip(port, get("/x"))).status, 404); });
        EXPECT_EQ(run.exit_status, 0);
        if (c.shown) {
            // rfind at position 0 is a starts-with test: the screen must open with the banner's
            // top line.
            EXPECT_EQ(run.screen.rfind("\r\n\x1b[1;34m╭", 0), 0u) << run.screen;
            EXPECT_NE(run.screen.find("info:"), std::string::npos) << run.screen;
        } else {
            // Neither banner nor request lines: standard error stays empty.
            EXPECT_EQ(run.screen, "");
        }
    }
}

// The served OpenAPI document against the OpenAPI 3.0 schema, and the studio
// page in a headless browser. Both need Node.js with the packages of js/
// (installed by scripts/setup.sh); the browser check also needs Chromium.
// Each is skipped when its tools are missing.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <regex>
#include <string>

#include "web_client.h"

using namespace webtest;
namespace fs = std::filesystem;

namespace {

// VEXLA_TEST_DIR comes from the build. The two node scripts and their node_modules live under its
// js directory.
const fs::path kScripts = fs::path(VEXLA_TEST_DIR) / "js";
const char kChromium[] = "/usr/bin/chromium";

// True when the shell's command -v finds the program; its output is discarded.
bool on_path(const std::string& program) {
    return std::system(("command -v " + program + " >/dev/null 2>&1").c_str()) == 0;
}

// Returns the first missing requirement as a skip reason, or an empty string when node 20 or newer
// and both packages are present.
std::string missing_node_tools() {
    if (!on_path("node")) return "node is not installed";
    // node -e exits 0 only when the text before the first dot of its version, the major number, is
    // at least 20.
    if (std::system("node -e 'process.exit(+process.versions.node.split(\".\")[0] >= 20 ? 0 : 1)'") != 0)
        return "node is older than 20";
    if (!fs::exists(kScripts / "node_modules" / "playwright-core") ||
        !fs::exists(kScripts / "node_modules" / "@seriousme" / "openapi-schema-validator"))
        return "the packages of tests/web/js are not installed (scripts/setup.sh)";
    return "";
}

// Runs a command with a time limit and returns its standard output and error.
std::string run(const std::string& command, int* status) {
    std::string output;
    // timeout 90 ends a hung script, and 2>&1 merges standard error into the output shown when an
    // assertion fails.
    FILE* pipe = popen(("timeout 90 " + command + " 2>&1").c_str(), "r");
    // If popen fails, the output is empty and *status is left untouched, so callers start it at
    // -1.
    if (!pipe) return output;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
    *status = pclose(pipe);
    return output;
}

// Splits the output into lines and each line at its first ": ". "get status: 200 OK" maps "get
// status" to "200 OK"; lines without ": " are skipped, and a repeated key keeps its last value.
std::map<std::string, std::string> report_lines(const std::string& output) {
    std::map<std::string, std::string> lines;
    size_t start = 0;
    while (start < output.size()) {
        size_t end = output.find('\n', start);
        std::string line = output.substr(start, end == std::string::npos ? std::string::npos : end - start);
        size_t colon = line.find(": ");
        if (colon != std::string::npos) lines[line.substr(0, colon)] = line.substr(colon + 2);
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return lines;
}

std::string escape(const char* text) {
    std::string out;
    for (const char* p = text; *p; p++) {
        if (*p == '"' || *p == '\\') out += '\\';
        out += *p;
    }
    return out;
}

// A small users API: GET /api/v1/users/:id echoes the id and the credentials it
// was sent, POST /api/v1/users echoes its body with 201, GET /healthz says ok.
void users_routes() {
    vexla_web_route("GET", "/api/v1/users/:id", "Read a user");
    vexla_web_route("POST", "/api/v1/users", "Create a user");
    vexla_web_route("GET", "/healthz", "Liveness probe");
}

void users_handler() {
    // Each branch matches one pattern from users_routes. The id is the value bound to :id, and
    // missing credentials are read as their option text.
    if (vexla_web_match("GET", "/api/v1/users/:id")) {
        std::string body = "{\"id\":\"" + escape(vexla_req_param(nullptr, "id").text) + "\",\"auth\":\"" +
                           escape(vexla_req_header(nullptr, "Authorization").text) + "\",\"key\":\"" +
                           escape(vexla_req_header(nullptr, "X-API-Key").text) + "\"}";
        vexla_res_json(200, body.c_str());
    } else if (vexla_web_match("POST", "/api/v1/users")) {
        vexla_res_json(201, vexla_req_body(nullptr));
    } else if (vexla_web_match("GET", "/healthz")) {
        vexla_res_text(200, "ok");
    }
}

}  // namespace

TEST(WebOpenApiSchema, ServedDocumentsValidate) {
    std::string missing = missing_node_tools();
    if (!missing.empty()) GTEST_SKIP() << missing;
    struct Case {
        const char* name;
        std::function<void()> routes;
    } cases[] = {
        {"no routes", [] {}},
        {"users", users_routes},
        {"every method, parameters, odd patterns",
         [] {
             vexla_web_route("GET", "/", "Root");
             vexla_web_route("PUT", "/items/:id", "Replace");
             vexla_web_route("PATCH", "/items/:id", "Change");
             vexla_web_route("DELETE", "/items/:id", "Remove \"it\" \xc3\xbc");
             vexla_web_route("get", "/a/:x/b/:y", "");
             vexla_web_route("*", "/anything", "every method");
             vexla_web_route("GET", "/a/:/b", "lone colon");
             vexla_web_route("GET", "/bad\xff/:id", "bad text \xfe");
             vexla_web_route("GET", "no/leading/:slash", "");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // There is no handler, and one connection: the validator's fetch of /openapi.json.
        ServedApp app({c.routes, nullptr, 1});
        ASSERT_EQ(app.listen_result().error, nullptr);
        int status = -1;
        std::string output = run("node " + (kScripts / "validate_openapi.mjs").string() +
                                     " http://127.0.0.1:" + std::to_string(app.port()) + "/openapi.json",
                                 &status);
        EXPECT_EQ(status, 0) << output;
        // The whole output must be this single line, not just a zero status.
        EXPECT_EQ(output, "valid 3.0 3.0.3\n");
    }
}

TEST(WebStudio, PageListsOperationsAndSendsRequests) {
    std::string missing = missing_node_tools();
    if (!missing.empty()) GTEST_SKIP() << missing;
    if (!fs::exists(kChromium)) GTEST_SKIP() << "chromium is not installed";
    // A limit of 0 with an explicit stop, since the page sends several requests of its own.
    ServedApp app({users_routes, users_handler, 0});
    ASSERT_EQ(app.listen_result().error, nullptr);
    int status = -1;
    std::string output = run("node " + (kScripts / "studio_check.mjs").string() + " " + kChromium +
                                 " http://127.0.0.1:" + std::to_string(app.port()),
                             &status);
    // Stopped before the status assertion, so a failing script still leaves no server running.
    app.stop();
    ASSERT_EQ(status, 0) << output;
    auto seen = report_lines(output);
    EXPECT_EQ(seen["title"], "Vexla Dazed — OpenAPI 3.0.3 Reference");
    EXPECT_EQ(seen["api"], "Vexla Web API");
    EXPECT_EQ(seen["badges"], "OAS 3.0.3 | v1.0.0");
    // Three routes: /healthz counted under System and the two users routes under Users.
    EXPECT_EQ(seen["counts"], "3 operations · 2 groups");
    EXPECT_EQ(seen["nav"], "GET /healthz | POST /users | GET /users/{id}");
    EXPECT_EQ(seen["groups"], "System 1 | Users 2");
    EXPECT_EQ(seen["filter focused"], "filter");
    EXPECT_EQ(seen["filtered"], "/healthz");
    EXPECT_EQ(seen["post only"], "/users");
    EXPECT_EQ(seen["stored auth"],
              "{\"bearer\":\"secret-token\",\"headerName\":\"X-API-Key\",\"headerVal\":\"key-1\"}");
    EXPECT_EQ(seen["get status"], "200 OK");
    EXPECT_TRUE(std::regex_match(seen["get time"], std::regex("\\d+\\.\\d ms"))) << seen["get time"];
    // 54 bytes is the handler's compact body {"id":"42","auth":"Bearer
    // secret-token","key":"key-1"}, which the page shows spaced out under get body.
    EXPECT_EQ(seen["get size"], "54 B");
    EXPECT_EQ(seen["get body"], "{ \"id\": \"42\", \"auth\": \"Bearer secret-token\", \"key\": \"key-1\" }");
    EXPECT_EQ(seen["get headers has length"], "true");
    EXPECT_EQ(seen["curl"], "\"curl -X GET 'http://127.0.0.1:" + std::to_string(app.port()) +
                                "/api/v1/users/42' \\\\\\n  -H 'Accept: application/json' \\\\\\n"
                                "  -H 'Authorization: Bearer secret-token' \\\\\\n  -H 'X-API-Key: key-1'\"");
    EXPECT_EQ(
        seen["vexla snippet"],
        "\"// Vexla route registration\\nweb_route(\\\"GET\\\", \\\"/api/v1/users/:id\\\", \\\"Read a user\\\")\"");
    EXPECT_EQ(seen["invalid body"], "Invalid JSON");
    EXPECT_EQ(seen["post status"], "201 Created");
    EXPECT_EQ(seen["console status"], "404 Not Found");
    // The page may start in either theme, so both orders are accepted.
    EXPECT_TRUE(seen["theme"] == "dark/dark then light/null" || seen["theme"] == "light/light then dark/null")
        << seen["theme"];
    EXPECT_EQ(seen["page errors"], "none");
}

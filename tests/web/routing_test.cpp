// Route matching, URL decoding and the request accessors, through real requests.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/vexla_memory.h"
#include "web_client.h"

using namespace webtest;

namespace {

// Gives = followed by the text when found and - otherwise, so an empty value (=) stays distinct
// from a missing one (-).
std::string show(VexlaWebOption option) { return option.found ? std::string("=") + option.text : "-"; }

// Serves one request per entry of targets (in order) and runs probe on each,
// returning what the probes recorded.
std::vector<std::string> probe_requests(const std::vector<std::string>& requests, std::function<std::string()> probe) {
    std::vector<std::string> seen;
    {
        // The app lives in its own block, so it is destroyed, and done serving, before seen is
        // returned.
        ServedApp app({nullptr,
                       [&] {
                           seen.push_back(probe());
                           vexla_res_text(200, "");
                       },
                       static_cast<int>(requests.size())});
        // Requests go one at a time, so probes run in the order of requests and a caller can pick
        // its case with a counter.
        for (const std::string& request : requests) round_trip(app.port(), request);
        app.wait_finished();
    }
    return seen;
}

}  // namespace

// Shown by the table: method * matches any method and method names compare without case; empty
// path segments are skipped, yet a parameter needs a non-empty segment. The target is
// percent-decoded once before splitting, so %2F acts as a slash, + stays a plus, broken escapes
// stay literal and %00 is dropped; literal segments and parameter names compare with case, and a
// lone colon segment is literal.
TEST(WebRouting, PatternMatching) {
    struct Case {
        const char* request_method;
        const char* target;
        const char* method;
        const char* pattern;
        bool matches;
        const char* param;        // parameter to read after the match
        const char* param_value;  // null: not found
    } cases[] = {
        {"GET", "/a/1", "*", "/a/:x", true, "x", "1"},
        {"POST", "/a/1", "*", "/a/:x", true, "x", "1"},
        {"GET", "/a/1", "get", "/a/:x", true, "x", "1"},
        {"GET", "/a/1", "POST", "/a/:x", false, "x", nullptr},
        {"GET", "/a", "GET", "/a/:x", false, "x", nullptr},
        {"GET", "/a/", "GET", "/a/:x", false, "x", nullptr},
        {"GET", "/a/1/2", "GET", "/a/:x", false, "x", nullptr},
        {"GET", "/a//1/", "GET", "/a/:x", true, "x", "1"},
        {"GET", "/users//42/", "GET", "users/:id", true, "id", "42"},
        {"GET", "/files/a%20b", "GET", "/files/:name", true, "name", "a b"},
        {"GET", "/files/a+b", "GET", "/files/:name", true, "name", "a+b"},
        // Decoded once: an escaped percent stays a percent.
        {"GET", "/files/%2541", "GET", "/files/:name", true, "name", "%41"},
        {"GET", "/a%2Fb", "GET", "/a/b", true, "x", nullptr},
        {"GET", "/", "GET", "/", true, "x", nullptr},
        {"GET", "/a", "GET", "/", false, "x", nullptr},
        {"GET", "/", "GET", "/a", false, "x", nullptr},
        {"GET", "/A", "GET", "/a", false, "x", nullptr},
        {"GET", "/a/:", "GET", "/a/:", true, "", nullptr},
        {"GET", "/a/b", "GET", "/a/:", false, "", nullptr},
        {"GET", "/x/%41%zz%", "GET", "/x/:v", true, "v", "A%zz%"},
        {"GET", "/x/a%00b", "GET", "/x/:v", true, "v", "ab"},
        {"GET", "/x/%C3%BC", "GET", "/x/:v", true, "v", "\xc3\xbc"},
        {"GET", "/x/1", "GET", "/x/:v", true, "V", nullptr},
    };
    std::vector<std::string> requests;
    for (const Case& c : cases)
        requests.push_back(std::string(c.request_method) + " " + c.target +
                           " HTTP/1.1\r\nHost: localhost\r\nContent-Length: 0\r\n\r\n");
    // next walks the cases in step with the requests served.
    size_t next = 0;
    std::vector<std::string> seen = probe_requests(requests, [&] {
        const Case& c = cases[next++];
        bool matched = vexla_web_match(c.method, c.pattern);
        return std::string(matched ? "match " : "no ") + show(vexla_req_param(nullptr, c.param));
    });
    ASSERT_EQ(seen.size(), std::size(cases));
    for (size_t i = 0; i < seen.size(); i++) {
        const Case& c = cases[i];
        std::string expected =
            std::string(c.matches ? "match " : "no ") + (c.param_value ? std::string("=") + c.param_value : "-");
        EXPECT_EQ(seen[i], expected) << c.request_method << " " << c.target << " vs " << c.pattern;
    }
}

// All 33 parameters match, but after 32 captures p33 is not stored; the later failed match on
// /other leaves p1 from the first match in place.
TEST(WebRouting, CapturesBeyond32AreNotStoredAndFailedMatchesKeepThem) {
    std::string pattern, target;
    for (int i = 1; i <= 33; i++) {
        pattern += "/:p" + std::to_string(i);
        target += "/" + std::to_string(i);
    }
    std::vector<std::string> seen = probe_requests({get(target)}, [&] {
        std::string out = vexla_web_match("GET", pattern.c_str()) ? "match" : "no";
        out += " " + show(vexla_req_param(nullptr, "p32")) + " " + show(vexla_req_param(nullptr, "p33"));
        out += vexla_web_match("GET", "/other/:p1") ? " rematch" : " kept";
        out += " " + show(vexla_req_param(nullptr, "p1"));
        return out;
    });
    EXPECT_EQ(seen, std::vector<std::string>{"match =32 - kept =1"});
}

// Shown by the table: the first of repeated names wins, + and %20 both decode to a space in names
// and values, a name without = is found with an empty value, broken escapes stay literal, %00 is
// dropped and a value runs past further = signs. Names compare with case, and an empty name or
// query finds nothing.
TEST(WebRouting, QueryLookups) {
    struct Case {
        const char* query;
        const char* name;
        const char* expected;  // "-" when not found
    } cases[] = {
        {"q=a+b%21&q=2", "q", "=a b!"},
        {"flag&x=1", "flag", "="},
        {"x=%zz", "x", "=%zz"},
        {"a=1&", "a", "=1"},
        {"&a=1", "a", "=1"},
        {"a=1&&b=2", "b", "=2"},
        {"a%20b=c", "a b", "=c"},
        {"a+b=c", "a b", "=c"},
        {"x=1", "X", "-"},
        {"", "x", "-"},
        {"x=1", "", "-"},
        {"x=a=b", "x", "=a=b"},
        {"x=%00y", "x", "=y"},
        {"y=1&x", "x", "="},
    };
    std::vector<std::string> requests;
    for (const Case& c : cases) requests.push_back(get(std::string("/q?") + c.query));
    size_t next = 0;
    std::vector<std::string> seen =
        probe_requests(requests, [&] { return show(vexla_req_query(nullptr, cases[next++].name)); });
    ASSERT_EQ(seen.size(), std::size(cases));
    for (size_t i = 0; i < seen.size(); i++)
        EXPECT_EQ(seen[i], cases[i].expected) << cases[i].query << " / " << cases[i].name;
}

// Header names compare without case and the first of repeated headers wins. Cookies are searched
// across both Cookie lines; spaces and tabs around names and values are trimmed, quotes and
// percent escapes are kept, names compare with case, and c, which has no =, is not found.
TEST(WebRouting, HeaderAndCookieLookups) {
    struct Case {
        const char* name;
        bool cookie;
        const char* expected;
    } cases[] = {
        {"content-type", false, "=application/json"},
        {"X-Dup", false, "=first"},
        {"X-Missing", false, "-"},
        {"a", true, "=1"},
        {"b", true, "=2"},
        {"c", true, "-"},
        {"B", true, "-"},
        {"q", true, "=\"x y\""},
        {"enc", true, "=a%20b"},
        {"empty", true, "="},
        {"t", true, "=tab"},
    };
    std::string headers =
        "Content-Type: application/json\r\nX-Dup: first\r\nX-Dup: second\r\n"
        "Cookie: a=1; b = 2 ;c\r\nCookie: q=\"x y\";enc=a%20b; empty=;\tt\t=\ttab\t;x=1\r\n";
    std::vector<std::string> seen = probe_requests({get("/h", headers)}, [&] {
        std::string out;
        for (const Case& c : cases)
            out += show(c.cookie ? vexla_req_cookie(nullptr, c.name) : vexla_req_header(nullptr, c.name)) + ",";
        return out;
    });
    std::string expected;
    for (const Case& c : cases) expected += std::string(c.expected) + ",";
    EXPECT_EQ(seen, std::vector<std::string>{expected});
}

TEST(WebRouting, LastCookieWithoutEqualsEndsTheSearch) {
    // c without = is not found though the a=1 before it is; a header of empty segments finds
    // nothing, and so does a request with no Cookie header.
    std::vector<std::string> seen =
        probe_requests({get("/", "Cookie: a=1; c\r\n"), get("/", "Cookie: ; ;\r\n"), get("/")},
                       [] { return show(vexla_req_cookie(nullptr, "c")) + show(vexla_req_cookie(nullptr, "a")); });
    EXPECT_EQ(seen, (std::vector<std::string>{"-=1", "--", "--"}));
}

TEST(WebRouting, BodyReadsAsTextUpToNul) {
    // The five-byte body holds a NUL at index 2; read as text it ends there, leaving ab.
    std::string body("ab\0cd", 5);
    std::vector<std::string> seen =
        probe_requests({"POST /b HTTP/1.1\r\nHost: localhost\r\nContent-Length: 5\r\n\r\n" + body},
                       [] { return std::string(vexla_req_body(nullptr)); });
    EXPECT_EQ(seen, std::vector<std::string>{"ab"});
}

// Run as setup before listening, with no request, every accessor gives an empty string or not
// found, matching fails, sent reads 0 and the reply call leaves that unchanged.
TEST(WebRouting, AccessorsWithoutARequest) {
    std::string out;
    auto probe = [&] {
        out = std::string("[") + vexla_req_method(nullptr) + "][" + vexla_req_path(nullptr) + "][" +
              vexla_req_body(nullptr) + "]" + show(vexla_req_query(nullptr, "a")) +
              show(vexla_req_header(nullptr, "Host")) + show(vexla_req_param(nullptr, "id")) +
              show(vexla_req_cookie(nullptr, "a")) + (vexla_web_match("*", "/") ? "match" : "no") +
              (vexla_res_sent() ? "sent" : "unsent");
        vexla_res_text(200, "nobody to answer");
    };
    ServedApp app({probe, nullptr, 1});  // before listening: no server
    EXPECT_EQ(out, "[][][]----nounsent");
}

// The rule the table shows: a segment between slashes that starts with : and has more bytes is a
// parameter named by the rest, colons included. A colon inside a segment, or a bare :, is literal,
// and extra slashes are skipped.
TEST(WebRouting, SharedRouteParameterRule) {
    struct Case {
        const char* pattern;
        std::vector<std::string> params;
    } cases[] = {
        {"/users/:id", {"id"}}, {":a/b/:c", {"a", "c"}}, {"/a/:/b", {}},
        {"/a:b/:c:d", {"c:d"}}, {"//:x//", {"x"}},       {"", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern);
        std::vector<std::string> found;
        const char* name;
        size_t length;
        // Each name comes back as pointer and length, and the call returns false once the index
        // passes the last parameter.
        for (int i = 0; vexla_route_param_at(c.pattern, i, &name, &length); i++) found.emplace_back(name, length);
        EXPECT_EQ(found, c.params);
        EXPECT_EQ(vexla_route_param_count(c.pattern), static_cast<int>(c.params.size()));
        for (const std::string& p : c.params) EXPECT_TRUE(vexla_route_has_param(c.pattern, p.c_str()));
    }
    // Names must match whole: b in /a:b is literal text and i is only a prefix of id. A null name
    // or a null pattern gives false.
    EXPECT_FALSE(vexla_route_has_param("/a:b", "b"));
    EXPECT_FALSE(vexla_route_has_param("/:id", "i"));
    EXPECT_FALSE(vexla_route_has_param("/:id", nullptr));
    EXPECT_FALSE(vexla_route_param_at(nullptr, 0, nullptr, nullptr));
}

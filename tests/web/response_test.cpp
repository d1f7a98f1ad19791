// What the server writes: exact response bytes, CORS, unanswered requests, the
// OpenAPI document and the request log.
#include <gtest/gtest.h>
#include <unistd.h>
#include <regex>

#include <functional>
#include <string>
#include <vector>

#include "runtime/vexla_memory.h"
#include "web_client.h"

using namespace webtest;

namespace {

// Fixed head lines shared by the expected replies. Each reply here starts with the status line,
// then this Server line, then the content type if any, program headers, Content-Length and finally
// Connection: close with the blank line that ends the head, so expected strings must be joined in
// that order.
const char kHead[] = "Server: Vexla-Web/0.8\r\n";
const char kJson[] = "Content-Type: application/json; charset=utf-8\r\n";
const char kText[] = "Content-Type: text/plain; charset=utf-8\r\n";
const char kClose[] = "Connection: close\r\n\r\n";
// Follows Access-Control-Allow-Origin whenever CORS is on, on program replies and on the server's
// own OPTIONS answer alike; a single origin then adds Allow-Credentials and Vary after it, while
// the origin * adds neither.
const char kCorsBlock[] =
    "Access-Control-Allow-Methods: GET, POST, PUT, PATCH, DELETE, OPTIONS\r\n"
    "Access-Control-Allow-Headers: Content-Type, Authorization, X-Request-Id\r\n";

// Two GET routes share one pattern around a DELETE, and one route has an empty summary. A PUT or
// OPTIONS to /items/7 then gets Allow: GET, DELETE, so each method is listed once, in
// first-registered order; /items has no segment for :id and stays 404.
void register_items() {
    vexla_web_route("GET", "/items/:id", "Read");
    vexla_web_route("DELETE", "/items/:id", "Remove");
    vexla_web_route("GET", "/items/:id", "Read again");
    vexla_web_route("GET", "/other", "");
}

}  // namespace

// Each case starts its own app, runs setup before listening and handler for the single request,
// then compares every byte of the reply. The lengths follow the bodies: the not_found error body
// is 21 bytes, the method_not_allowed body 30 and the bad_request body 23.
TEST(WebResponses, ExactBytes) {
    // setup may be null; handler runs for the request and may send nothing, which leaves the
    // answer to the server.
    struct Case {
        const char* name;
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
             // Only X-First and the second Server line survive: a value holding CR LF, a name
             // ending in a line feed and an empty name are each dropped, and a program Server
             // header is added after the fixed one rather than replacing it. A null text body
             // gives Content-Length 0.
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
        {"header names keep to the bytes of an HTTP token", nullptr,
         [] {
             // Letters, digits and every punctuation byte an HTTP token allows pass together as
             // one name.
             vexla_res_header("AZaz09!#$%&'*+-.^_`|~", "1");
             // Each of these names holds one byte outside the token set: a separator, a space, DEL
             // or the two bytes of a UTF-8 é; none of them reaches the reply.
             for (const char* name : {"X@", "X[", "X{", "X/", "X:", "X Y", "X\x7f", "X\xc3\xa9"}) {
                 vexla_res_header(name, "dropped");
             }
             vexla_res_text(200, nullptr);
         },
         get("/"),
         std::string("HTTP/1.1 200 OK\r\n") + kHead + kText + "AZaz09!#$%&'*+-.^_`|~: 1\r\n" + "Content-Length: 0\r\n" +
             kClose},
        {"204 carries no length, type or body", nullptr, [] { vexla_res_text(204, "dropped"); }, get("/"),
         std::string("HTTP/1.1 204 No Content\r\n") + kHead + kClose},
        {"304 likewise", nullptr, [] { vexla_res_json(304, "{\"a\":1}"); }, get("/"),
         std::string("HTTP/1.1 304 Not Modified\r\n") + kHead + kClose},
        {"only the first reply counts", nullptr,
         [] {
             // Once this reply is sent, the later reply and header are ignored, so status, type
             // and body stay those of this call.
             vexla_res_text(200, "first");
             vexla_res_json(500, "{}");
             vexla_res_header("X-Late", "1");
         },
         get("/"), std::string("HTTP/1.1 200 OK\r\n") + kHead + kText + "Content-Length: 5\r\n" + kClose + "first"},
        {"JSON is sent unchecked", nullptr, [] { vexla_res_json(422, "not json"); }, get("/"),
         std::string("HTTP/1.1 422 Unprocessable Entity\r\n") + kHead + kJson + "Content-Length: 8\r\n" + kClose +
             "not json"},
        {"unanswered without routes", nullptr, [] {}, get("/nothing"),
         std::string("HTTP/1.1 404 Not Found\r\n") + kHead + kJson + "Content-Length: 21\r\n" + kClose +
             "{\"error\":\"not_found\"}"},
        {"unanswered with a route of another method", register_items, [] {},
         "PUT /items/7 HTTP/1.1\r\nHost: localhost\r\nContent-Length: 0\r\n\r\n",
         std::string("HTTP/1.1 405 Method Not Allowed\r\n") + kHead + kJson + "Allow: GET, DELETE\r\n" +
             "Content-Length: 30\r\n" + kClose + "{\"error\":\"method_not_allowed\"}"},
        {"unanswered with routes of other paths", register_items, [] {}, get("/items"),
         std::string("HTTP/1.1 404 Not Found\r\n") + kHead + kJson + "Content-Length: 21\r\n" + kClose +
             "{\"error\":\"not_found\"}"},
        {"CORS with the origin *", [] { vexla_web_cors("*"); }, [] { vexla_res_text(200, "c"); }, get("/"),
         std::string("HTTP/1.1 200 OK\r\n") + kHead + kText + "Access-Control-Allow-Origin: *\r\n" + kCorsBlock +
             "Content-Length: 1\r\n" + kClose + "c"},
        {"CORS with one origin", [] { vexla_web_cors("https://app.test"); }, [] { vexla_res_text(200, "c"); }, get("/"),
         std::string("HTTP/1.1 200 OK\r\n") + kHead + kText + "Access-Control-Allow-Origin: https://app.test\r\n" +
             kCorsBlock + "Access-Control-Allow-Credentials: true\r\nVary: Origin\r\n" + "Content-Length: 1\r\n" +
             kClose + "c"},
        {"OPTIONS with CORS on is answered by the server", [] { vexla_web_cors("https://app.test"); },
         [] { vexla_res_text(500, "program"); }, "OPTIONS /items/1 HTTP/1.1\r\nHost: localhost\r\n\r\n",
         std::string("HTTP/1.1 204 No Content\r\n") + kHead + "Access-Control-Allow-Origin: https://app.test\r\n" +
             kCorsBlock + "Access-Control-Allow-Credentials: true\r\nVary: Origin\r\n" + kClose},
        {"OPTIONS with CORS off goes to the program", register_items, [] {},
         "OPTIONS /items/1 HTTP/1.1\r\nHost: localhost\r\n\r\n",
         std::string("HTTP/1.1 405 Method Not Allowed\r\n") + kHead + kJson + "Allow: GET, DELETE\r\n" +
             "Content-Length: 30\r\n" + kClose + "{\"error\":\"method_not_allowed\"}"},
        {"CORS origin with a line feed switches CORS off",
         [] {
             // The second call, whose origin holds a line feed, turns CORS off altogether instead
             // of keeping the earlier *, so the reply below carries no Access-Control lines.
             vexla_web_cors("*");
             vexla_web_cors("https://a.test\nX-Evil: 1");
         },
         [] { vexla_res_text(200, ""); }, get("/"),
         std::string("HTTP/1.1 200 OK\r\n") + kHead + kText + "Content-Length: 0\r\n" + kClose},
        {"malformed request", nullptr, [] {}, "GET / HTTP/1.1\r\nBad Header\r\n\r\n",
         std::string("HTTP/1.1 400 Bad Request\r\n") + kHead + kJson + "Content-Length: 23\r\n" + kClose +
             "{\"error\":\"bad_request\"}"},
    };
    // SCOPED_TRACE tags failures with the case name; a failed ASSERT inside the loop ends the
    // whole test and skips the remaining cases.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The third field is how many requests the app serves before finishing; each case makes
        // one round trip.
        ServedApp app({c.setup, c.handler, 1});
        ASSERT_EQ(app.listen_result().error, nullptr);
        EXPECT_EQ(round_trip(app.port(), c.request), c.expected);
    }
}

// The Allow list of a 405 stays within 255 characters: a method that would
// pass that is left out, and a later shorter one still joins.
TEST(WebResponses, AllowListStaysUnder256Characters) {
    // Fourteen distinct 15-byte methods joined by ", " take 14 * 15 + 13 * 2 = 236 characters; BB
    // then brings the list to 240.
    std::vector<std::string> methods;
    for (int i = 0; i < 14; i++) methods.push_back(std::string(14, 'A') + static_cast<char>('a' + i));
    methods.push_back("BB");                  // the list is now 240 characters
    methods.push_back(std::string(15, 'L'));  // 257: left out
    methods.push_back(std::string(13, 'S'));  // exactly 255: joins
    methods.push_back("T");                   // 258: left out
    std::string allow;
    // No handler runs and GET is not among the registered methods, so GET /m is answered 405 with
    // the clipped Allow list.
    ServedApp app({[&] {
                       for (const std::string& method : methods) vexla_web_route(method.c_str(), "/m", "");
                   },
                   nullptr, 1});
    Reply reply = parse_reply(round_trip(app.port(), get("/m")));
    EXPECT_EQ(reply.status, 405);
    // Indices 15 and 17 are the two methods marked as left out above; the others rebuild the
    // expected list in registration order.
    for (size_t i = 0; i < methods.size(); i++)
        if (i != 15 && i != 17) allow += (allow.empty() ? "" : ", ") + methods[i];
    ASSERT_EQ(allow.size(), 255u);
    EXPECT_EQ(reply.header("Allow"), allow);
}

// A 300-byte origin keeps only its first 255 bytes in the header.
TEST(WebResponses, CorsOriginIsCutTo255Bytes) {
    std::string origin(300, 'o');
    ServedApp app({[&] { vexla_web_cors(origin.c_str()); }, [] { vexla_res_text(200, ""); }, 1});
    Reply reply = parse_reply(round_trip(app.port(), get("/")));
    EXPECT_EQ(reply.header("Access-Control-Allow-Origin"), std::string(255, 'o'));
}

TEST(WebResponses, LargeBodyArrivesWhole) {
    // The size, 3 MiB plus 17 bytes, does not end on a 4096-byte boundary, so the last partial
    // chunk is checked too.
    std::string big(3 * 1024 * 1024 + 17, 'x');
    // Every 4096th byte gets a letter cycling a to z (offset 4096 is b, offset 26 * 4096 is a
    // again), so a chunk sent twice, lost or out of place changes the body.
    for (size_t i = 0; i < big.size(); i += 4096) big[i] = static_cast<char>('a' + i / 4096 % 26);
    ServedApp app({nullptr, [&] { vexla_res_text(200, big.c_str()); }, 1});
    Reply reply = parse_reply(round_trip(app.port(), get("/big")));
    EXPECT_EQ(reply.header("Content-Length"), std::to_string(big.size()));
    // Compared through EXPECT_TRUE so a mismatch prints only the size, not megabytes of both
    // bodies.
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
    // round_trip returns once the reply arrives, which can be before the handler pushes its second
    // flag; waiting for the app to finish makes both pushes visible.
    ASSERT_TRUE(app.wait_finished());
    EXPECT_EQ(flags, (std::vector<int>{0, 1}));
}

// Paths are listed in registration order with operations grouped under a shared path, a repeated
// get kept as is. Methods are lowercased, :name becomes {name} with a required string path
// parameter, a lone colon stays literal, a pattern without a leading slash gains one, the method *
// yields an empty object and quotes in summaries are JSON-escaped.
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
    // No handler is set, so /openapi.json is answered by the server itself.
    served = parse_reply(round_trip(app.port(), get("/openapi.json"))).body;
    const std::string ok = "\"responses\":{\"200\":{\"description\":\"OK\"}}}";
    const std::string id = "{\"name\":\"id\",\"in\":\"path\",\"required\":true,\"schema\":{\"type\":\"string\"}}";
    EXPECT_EQ(served,
              "{\"openapi\":\"3.0.3\",\"info\":{\"title\":\"Vexla Web API\",\"version\":\"1.0.0\"},"
              "\"paths\":{"
              "\"/items/{id}\":{"
              "\"get\":{\"summary\":\"Read\",\"parameters\":[" +
                  id + "]," + ok +
                  ","
                  "\"delete\":{\"summary\":\"Remove\",\"parameters\":[" +
                  id + "]," + ok +
                  ","
                  "\"get\":{\"summary\":\"Read again\",\"parameters\":[" +
                  id + "]," + ok +
                  "},"
                  "\"/other\":{\"get\":{\"summary\":\"\",\"parameters\":[]," +
                  ok +
                  "},"
                  "\"/api/v1/users/{user}/posts/{post}\":{\"post\":{\"summary\":\"Add \\\"quoted\\\"\","
                  "\"parameters\":["
                  "{\"name\":\"user\",\"in\":\"path\",\"required\":true,\"schema\":{\"type\":\"string\"}},"
                  "{\"name\":\"post\",\"in\":\"path\",\"required\":true,\"schema\":{\"type\":\"string\"}}"
                  "]," +
                  ok +
                  "},"
                  "\"/a/:/b\":{\"get\":{\"summary\":\"lone colon\",\"parameters\":[]," +
                  ok +
                  "},"
                  "\"/any\":{},"
                  "\"/plain/{x}\":{\"get\":{\"summary\":\"\",\"parameters\":["
                  "{\"name\":\"x\",\"in\":\"path\",\"required\":true,\"schema\":{\"type\":\"string\"}}"
                  "]," +
                  ok +
                  "}"
                  "}}");
}

// 128 routes at most; method, pattern and summary are cut to 15, 255 and 255
// bytes.
TEST(WebOpenApi, RouteTableLimits) {
    // The path is 300 bytes with its slash and the summary 300 bytes; the document shows both cut
    // to 255.
    const std::string long_path = "/" + std::string(299, 'p'), long_summary(300, 's');
    ServedApp app({[&] {
                       vexla_web_route("GET", long_path.c_str(), long_summary.c_str());
                       // A 20-byte method is kept as its first 15 bytes, ABCDEFGHIJKLMNO.
                       vexla_web_route("ABCDEFGHIJKLMNOPQRST", "/m", "");
                       // With the two routes above, /r2 to /r128 bring the count to 129; the
                       // 128-route table keeps up to /r127 and drops /r128.
                       for (int i = 2; i <= 128; i++) vexla_web_route("GET", ("/r" + std::to_string(i)).c_str(), "");
                   },
                   nullptr, 2});
    std::string document = parse_reply(round_trip(app.port(), get("/openapi.json"))).body;
    // GET /m finds only the clipped method on that path, so it is refused with 405.
    Reply unanswered = parse_reply(round_trip(app.port(), get("/m")));
    auto operation = [](const std::string& summary) {
        return ":{\"get\":{\"summary\":\"" + summary +
               "\",\"parameters\":[],\"responses\":{\"200\":{\"description\":\"OK\"}}}}";
    };
    std::string expected =
        "{\"openapi\":\"3.0.3\",\"info\":{\"title\":\"Vexla Web API\",\"version\":\"1.0.0\"},"
        "\"paths\":{\"" +
        long_path.substr(0, 255) + "\"" + operation(long_summary.substr(0, 255)) + ",\"/m\":{}";
    for (int i = 2; i <= 127; i++) expected += ",\"/r" + std::to_string(i) + "\"" + operation("");
    EXPECT_EQ(document, expected + "}}");
    EXPECT_EQ(unanswered.status, 405);
    EXPECT_EQ(unanswered.header("Allow"), "ABCDEFGHIJKLMNO");
}

// Each field that is not valid UTF-8 falls back on its own: the path key becomes /, the parameter
// name id and the summary empty, while the parameter entry itself remains.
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

// Before its answer a request logs status 0 and the duration of the last
// response on this server.
TEST(WebRequestLog, StatusBeforeTheAnswer) {
    // The first request sleeps 30 ms before answering, so its record shows at least 30 ms. logs[1]
    // is that record after the answer and logs[2] the second request's record before its answer.
    std::vector<std::string> logs;
    ServedApp app({nullptr,
                   [&] {
                       logs.push_back(vexla_web_request_log(nullptr));
                       if (logs.size() == 1) usleep(30000);
                       vexla_res_text(200, "");
                       logs.push_back(vexla_web_request_log(nullptr));
                   },
                   2});
    round_trip(app.port(), get("/first"));
    round_trip(app.port(), get("/second"));
    // Both handlers must have finished so all four records are in place before they are read.
    ASSERT_TRUE(app.wait_finished());
    ASSERT_EQ(logs.size(), 4u);
    std::smatch first, before_second;
    // Captures the path, the status and the duration at the end of a record.
    std::regex tail("\"path\":(\"[^\"]*\"),\"status\":(\\d+),\"duration_ms\":(\\d+)\\}$");
    ASSERT_TRUE(std::regex_search(logs[1], first, tail)) << logs[1];
    ASSERT_TRUE(std::regex_search(logs[2], before_second, tail)) << logs[2];
    EXPECT_EQ(first[1], "\"/first\"");
    EXPECT_GE(std::stoi(first[3]), 30);
    EXPECT_EQ(before_second[1], "\"/second\"");
    EXPECT_EQ(before_second[2], "0");
    // Before the second answer its status reads 0 and its duration repeats that of the first
    // response.
    EXPECT_EQ(before_second[3], first[3]);
}

// The path key keeps a long parameter name whole; the parameter list names it
// by its first 127 bytes (a cut inside a character falls back to "id").
TEST(WebOpenApi, ParameterNamesAreCutTo127Bytes) {
    // The 200-byte name stays whole in the path key but is cut to 127 bytes in the parameter list.
    const std::string long_name(200, 'n');
    // 126 bytes plus a two-byte ü make 128, so a 127-byte cut ends inside ü and this name falls
    // back to id.
    const std::string split_name = std::string(126, 'u') + "\xc3\xbc";
    std::string document;
    // The document is built by calling vexla_web_openapi directly, with no request served.
    in_runtime([&] {
        vexla_web_route("GET", ("/l/:" + long_name).c_str(), "");
        vexla_web_route("GET", ("/s/:" + split_name).c_str(), "");
        document = vexla_web_openapi(nullptr);
        vexla_web_close();
    });
    auto operation = [](const std::string& parameter) {
        return ":{\"get\":{\"summary\":\"\",\"parameters\":[{\"name\":\"" + parameter +
               "\",\"in\":\"path\",\"required\":true,\"schema\":{\"type\":\"string\"}}],"
               "\"responses\":{\"200\":{\"description\":\"OK\"}}}}";
    };
    EXPECT_EQ(document,
              "{\"openapi\":\"3.0.3\",\"info\":{\"title\":\"Vexla Web API\",\"version\":\"1.0.0\"},"
              "\"paths\":{\"/l/{" +
                  long_name + "}\"" + operation(std::string(127, 'n')) + ",\"/s/{" + split_name + "}\"" +
                  operation("id") + "}}");
}

// The record keeps the path a client asked for: every byte that is not
// printable UTF-8 is written as \xNN, with the backslash escaped as JSON
// requires, so the record stays valid JSON and no byte becomes a character.
TEST(WebRequestLog, PathBytesThatAreNotPrintableAreEscaped) {
    // Targets are percent-decoded before logging. Valid printable UTF-8 such as é and € is kept,
    // while lone or cut-off lead bytes, a surrogate, an overlong form, tab, CR, LF, DEL and the C1
    // control U+009B each become \xNN text; a backslash and a quote get the ordinary JSON escapes.
    struct Case {
        const char* target;
        const char* path;  // as the JSON record writes it
    } cases[] = {
        {"/caf%C3%A9/%E2%82%AC", "\"/café/€\""},
        {"/%FF", "\"/\\\\xff\""},
        {"/a%C3", "\"/a\\\\xc3\""},
        {"/%E2%82x", "\"/\\\\xe2\\\\x82x\""},
        {"/%ED%A0%80", "\"/\\\\xed\\\\xa0\\\\x80\""},  // a surrogate
        {"/%C0%AF", "\"/\\\\xc0\\\\xaf\""},            // an overlong '/'
        {"/a%09b%0D%0A%7F", "\"/a\\\\x09b\\\\x0d\\\\x0a\\\\x7f\""},
        {"/%C2%9B2J", "\"/\\\\xc2\\\\x9b2J\""},
        {"/back%5Cslash%22", "\"/back\\\\slash\\\"\""},
    };
    std::vector<std::string> logs;
    // The handler never answers, so each record is read with status 0.
    ServedApp app({nullptr, [&] { logs.push_back(vexla_web_request_log(nullptr)); }, int(std::size(cases))});
    for (const Case& c : cases) round_trip(app.port(), get(c.target));
    ASSERT_TRUE(app.wait_finished());
    ASSERT_EQ(logs.size(), std::size(cases));
    for (size_t i = 0; i < logs.size(); i++) {
        SCOPED_TRACE(cases[i].target);
        // The path and status keys around the value pin the match to the whole path field.
        EXPECT_NE(logs[i].find(std::string(",\"path\":") + cases[i].path + ",\"status\":0,"), std::string::npos)
            << logs[i];
    }
}

TEST(WebRequestLog, RecordOfTheRequest) {
    std::string before, after, outside;
    // Read in setup before listening, with no request, the record is {}.
    ServedApp app({[&] { outside = vexla_web_request_log(nullptr); },
                   [&] {
                       before = vexla_web_request_log(nullptr);
                       vexla_res_text(201, "made");
                       after = vexla_web_request_log(nullptr);
                   },
                   1});
    round_trip(app.port(), "POST /items/%22q%22 HTTP/1.1\r\nHost: localhost\r\nContent-Length: 0\r\n\r\n");
    ASSERT_TRUE(app.wait_finished());
    EXPECT_EQ(outside, "{}");
    // Every record opens with a UTC timestamp carrying milliseconds.
    const std::string ts = "\\{\"ts\":\"\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}Z\",";
    // Before the answer, status and duration are both 0; %22 decodes to a quote, which the record
    // escapes with a backslash.
    EXPECT_TRUE(std::regex_match(before, std::regex(ts + "\"method\":\"POST\",\"path\":\"/items/\\\\\"q\\\\\"\","
                                                         "\"status\":0,\"duration_ms\":0\\}")))
        << before;
    // After the answer the record holds status 201 and a measured duration.
    EXPECT_TRUE(std::regex_match(after, std::regex(ts + "\"method\":\"POST\",\"path\":\"/items/\\\\\"q\\\\\"\","
                                                        "\"status\":201,\"duration_ms\":\\d+\\}")))
        << after;
}

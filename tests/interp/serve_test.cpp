// Served programs end to end: `vexla run` serves routed functions with
// app_run / app_run_max (or the web built-ins directly) and a client on
// 127.0.0.1 checks every answer, the program's output and its exit status.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "served_program.h"
#include "tests/support/loopback.h"

using namespace servetest;

namespace {

// Numbers, flags, lists, structs and error bodies are checked against kJson, and metin results
// against kText.
const char kJson[] = "application/json; charset=utf-8";
const char kText[] = "text/plain; charset=utf-8";

struct Exchange {
    std::string request;
    int status;
    std::string body;
    const char* content_type = nullptr;  // null: not checked
};

// All of a case's exchanges are sent to one server. err is the exact text expected on the error
// stream, so an unexpected runtime message fails the case.
struct ServeCase {
    const char* name;
    std::string program;  // routes; the app_run_max call is appended
    std::vector<Exchange> exchanges;
    std::string out;  // handler output; "dogru\n" from the final Ok is appended
    std::string err;
};

Exchange get(const std::string& target, int status, const std::string& body, const char* type = nullptr) {
    return {http_request("GET", target), status, body, type};
}

// Every POST exchange checks for the JSON content type, on error answers as well.
Exchange post(const std::string& target, const std::string& json, int status, const std::string& body) {
    return {http_request("POST", target, json), status, body, kJson};
}

// The detail is added only when it is non-empty. Neither part is escaped, so both must hold no
// quote or backslash. For example, ("invalid_path_param", "id") gives
// {"error":"invalid_path_param","detail":"id"}.
std::string error_body(const std::string& code, const std::string& detail = "") {
    std::string body = "{\"error\":\"" + code + "\"";
    if (!detail.empty()) body += ",\"detail\":\"" + detail + "\"";
    return body + "}";
}

// Serves exactly the case's requests on a port the system picks.
void run_case(const ServeCase& c) {
    SCOPED_TRACE(c.name);
    // The request limit equals the number of exchanges, so the server stops right after the last
    // one. The final print adds the "dogru\n" line that run_case expects after the handler output.
    std::string program = c.program + "\nmatch (app_run_max(0, " + std::to_string(c.exchanges.size()) +
                          ")) { Ok(p) => { print(p > 0); } Err(e) => { print(e); } }\n";
    ServedProgram served(program);
    int port = served.port();
    // A port of zero or less means the server never started. Both output streams are shown to
    // explain why.
    ASSERT_GT(port, 0) << served.out() << served.err();
    // Requests go one at a time, in order, each answered before the next is sent.
    for (const Exchange& e : c.exchanges) {
        SCOPED_TRACE(e.request);
        Reply answer = http_exchange(port, e.request);
        EXPECT_EQ(answer.status, e.status);
        EXPECT_EQ(answer.body, e.body);
        if (e.content_type) {
            EXPECT_EQ(answer.header("Content-Type"), e.content_type);
        }
    }
    EXPECT_EQ(served.wait_exit(), 0);
    EXPECT_EQ(served.out(), c.out + "dogru\n");
    EXPECT_EQ(served.err(), c.err);
}

// tag is optional: when the body leaves it out it binds as None, and it is written back as null.
const char kItem[] = "struct Item { name: metin, qty: i32, tag: Option<metin> }\n";

}  // namespace

TEST(AppRun, BindsPathQueryAndBodyParameters) {
    // Path values are percent-decoded, must be valid UTF-8 and must fit the parameter type. So
    // %FF, a cut-off %C3, 2147483648 for i32 and 5x are refused, while 9000000000 fits i64. A
    // missing required query value gives missing_query_param. An empty one is invalid for i32 but
    // allowed for metin, and note= binds an empty string rather than falling back to "-". The flag
    // accepts dogru, yanlis, 0, 1 and true but not yes. The overlong %C0%80 is refused. In a JSON
    // body, key order is free and unknown fields are ignored.
    const ServeCase cases[] = {
        {"path parameters",
         R"(@get("/users/:id/posts/:slug")
fn post(id: i64, slug: metin): metin { return $"{id} {slug}"; }
@get("/n/:id")
fn n(id: i32): i32 { return id; }
)",
         {
             get("/users/9000000000/posts/a%20b", 200, "9000000000 a b", kText),
             get("/users/x/posts/a", 400, error_body("invalid_path_param", "id"), kJson),
             get("/users/1/posts/%C3%A9", 200, "1 \xc3\xa9", kText),
             get("/users/1/posts/%FF", 400, error_body("invalid_path_param", "slug"), kJson),
             get("/users/1/posts/a%C3", 400, error_body("invalid_path_param", "slug")),
             get("/n/-5", 200, "-5", kJson),
             get("/n/2147483648", 400, error_body("invalid_path_param", "id")),
             get("/n/5x", 400, error_body("invalid_path_param", "id")),
         },
         "",
         ""},
        {"query parameters, required and optional",
         R"(@get("/q")
fn q(name: metin, n: i32, big: i64, flag: mantik, opt: Option<i32>, note: Option<metin>): metin {
    let o = opt ?? -1;
    let t = note ?? "-";
    return $"{name} {n} {big} {flag} {o} {t}";
}
)",
         {
             get("/q?name=a%20b&n=1&big=5000000000&flag=dogru", 200, "a b 1 5000000000 true -1 -"),
             get("/q?name=&n=-2&big=0&flag=0&opt=7&note=hi", 200, " -2 0 false 7 hi"),
             get("/q?flag=yanlis&big=1&n=3&name=x&note=", 200, "x 3 1 false -1 "),
             get("/q?n=1&big=0&flag=1", 400, error_body("missing_query_param", "name")),
             get("/q?name=x&big=0&flag=1", 400, error_body("missing_query_param", "n")),
             get("/q?name=x&n=abc&big=0&flag=1", 400, error_body("invalid_query_param", "n")),
             get("/q?name=x&n=&big=0&flag=1", 400, error_body("invalid_query_param", "n")),
             get("/q?name=x&n=2147483648&big=0&flag=1", 400, error_body("invalid_query_param", "n")),
             get("/q?name=x&n=1&big=9223372036854775808&flag=1", 400, error_body("invalid_query_param", "big")),
             get("/q?name=x&n=1&big=0&flag=yes", 400, error_body("invalid_query_param", "flag")),
             get("/q?name=x&n=1&big=0&flag=true&opt=z", 400, error_body("invalid_query_param", "opt")),
             get("/q?name=%FF&n=1&big=0&flag=1", 400, error_body("invalid_query_param", "name")),
             get("/q?name=x&n=1&big=0&flag=1&note=%C0%80", 400, error_body("invalid_query_param", "note")),
         },
         "",
         ""},
        {"a JSON body bound to a struct",
         std::string(kItem) + R"(@post("/items")
fn create(item: Item, dry: Option<mantik>): Item {
    print(item.name);
    return item;
}
)",
         {
             post("/items", R"({"name":"ç","qty":2})", 200, R"({"name":"ç","qty":2,"tag":null})"),
             post("/items?dry=1", R"({"qty":2,"name":"b","tag":"t","x":[]})", 200, R"({"name":"b","qty":2,"tag":"t"})"),
             post("/items", R"({"name":"a"})", 400, error_body("invalid_json_body", "missing_field:qty")),
             post("/items", "[1]", 400, error_body("invalid_json_body", "json_not_object")),
             post("/items", "{", 400, error_body("invalid_json_body", "json_syntax")),
             post("/items", R"({"name":"a","qty":1.5})", 400, error_body("invalid_json_body", "json_number")),
         },
         "ç\nb\n",
         ""},
    };
    // Only the two accepted POST bodies print, so a refused body never reaches the handler.
    for (const ServeCase& c : cases) run_case(c);
}

// The return type picks the answer. No return value gives 204 with an empty body. metin gives 200
// text. None gives 404 not_found, and Some of metin gives text. A Result Err gives 400 with the
// Err text as the error code. An Ok struct gives JSON, while an Ok metin gives text. Lists, i64
// and mantik give JSON, and the quote in "a\"b" is escaped.
TEST(AppRun, AnswersByReturnType) {
    const ServeCase cases[] = {
        {"each return kind",
         std::string(kItem) + R"(@delete("/void")
fn v() { print("void ran"); }
@get("/text")
fn t(): metin { return "düz"; }
@get("/opt/:id")
fn o(id: i32): Option<metin> {
    if (id == 0) { return Option<metin>.None; }
    return Option<metin>.Some("bulundu");
}
@get("/optlist")
fn ol(): Option<List<i32>> {
    List<i32> xs = List<i32>.Empty;
    xs = list_append(xs, 4);
    return Option<List<i32>>.Some(xs);
}
@get("/res/:id")
fn r(id: i32): Result<Item, metin> {
    if (id == 0) { return Result<Item, metin>.Err("yok_boyle"); }
    return Result<Item, metin>.Ok(Item { name: "n", qty: id, tag: Option<metin>.None });
}
@get("/restext")
fn rt(): Result<metin, metin> { return Result<metin, metin>.Ok("tamam"); }
@get("/list")
fn l(): List<metin> { return list_append(List<metin>.Empty, "a\"b"); }
@get("/num")
fn num(): i64 { return 5; }
@get("/flag")
fn flag(): mantik { return false; }
)",
         {
             {http_request("DELETE", "/void"), 204, "", nullptr},
             get("/text", 200, "düz", kText),
             get("/opt/1", 200, "bulundu", kText),
             get("/opt/0", 404, error_body("not_found"), kJson),
             get("/optlist", 200, "[4]", kJson),
             get("/res/3", 200, R"({"name":"n","qty":3,"tag":null})", kJson),
             get("/res/0", 400, error_body("yok_boyle"), kJson),
             get("/restext", 200, "tamam", kText),
             get("/list", 200, R"(["a\"b"])", kJson),
             get("/num", 200, "5", kJson),
             get("/flag", 200, "false", kJson),
         },
         "void ran\n",
         ""},
        {"a handler that answers itself gets no second answer",
         R"(@get("/self")
fn s() { res_header("X-Kendi", "evet"); res_json(201, "{\"kendi\":true}"); }
@get("/selftext")
fn st(): metin { res_text(202, "once"); return "sonra"; }
@get("/check")
fn c(): mantik { return res_sent(); }
)",
         {
             get("/self", 201, R"({"kendi":true})", kJson),
             get("/selftext", 202, "once", kText),
             get("/check", 200, "false", kJson),
         },
         "",
         ""},
        {"requests no route takes are answered by the server",
         R"(@get("/a/:id")
fn a(id: i32): i32 { return id; }
@get("/a/:id/b")
fn b(id: i32): i32 { return 0 - id; }
@get("/a/7")
fn never(): metin { return "not reached"; }
)",
         {
             get("/a/7", 200, "7"),
             get("/a/7/b", 200, "-7"),
             get("/nowhere", 404, error_body("not_found")),
             {http_request("POST", "/a/1"), 405, error_body("method_not_allowed"), kJson},
             get("/openapi.json", 200,
                 R"({"openapi":"3.0.3","info":{"title":"Vexla Web API","version":"1.0.0"},"paths":{"/a/{id}":{"get":{"summary":"a","parameters":[{"name":"id","in":"path","required":true,"schema":{"type":"string"}}],"responses":{"200":{"description":"OK"}}}},"/a/{id}/b":{"get":{"summary":"b","parameters":[{"name":"id","in":"path","required":true,"schema":{"type":"string"}}],"responses":{"200":{"description":"OK"}}}},"/a/7":{"get":{"summary":"never","parameters":[],"responses":{"200":{"description":"OK"}}}}}})"),
         },
         "",
         ""},
    };
    // In the second case, a handler that answers itself keeps its own status and body, and a
    // returned value such as "sonra" is dropped. In the third case, the earlier :id route takes
    // /a/7, so never does not run. A path no route takes gets 404, and a known path with another
    // method gets 405. /openapi.json lists the three routes in declaration order, with :id written
    // as {id} of type string.
    for (const ServeCase& c : cases) run_case(c);
}

TEST(AppRun, RoutesOfImportedModulesComeWhereTheirImportStands) {
    // The second argument holds extra files by name. lib.vxl's routes are added at the import,
    // before main_route. So /hello/:name takes /hello/world, and main never prints its text.
    ServedProgram served(
        R"(import "lib.vxl"
@get("/hello/world")
fn main_route(): metin { return "main"; }
match (app_run_max(0, 2)) { Ok(p) => { print("served"); } Err(e) => { print(e); } }
)",
        {{"lib.vxl", "@get(\"/hello/:name\")\nfn lib_route(name: metin): metin { return \"lib \" + name; }\n"}});
    int port = served.port();
    ASSERT_GT(port, 0) << served.err();
    EXPECT_EQ(http_exchange(port, http_request("GET", "/hello/world")).body, "lib world");
    EXPECT_EQ(http_exchange(port, http_request("GET", "/hello/x")).body, "lib x");
    EXPECT_EQ(served.wait_exit(), 0);
    EXPECT_EQ(served.out(), "served\n");
}

// A run-time error inside a handler answers that request 500 and serving goes on.
TEST(AppRun, AFailingHandlerAnswers500AndServingGoesOn) {
    // 2 × 2147483647 overflows i32, so that request gets 500 while /boom/1 still works right
    // after. deep(63) fits the call depth but deep(64) does not. Invalid UTF-8 in s is refused
    // with 400 and adds no error line. In late, the answer is sent before 1/0 fails, so the client
    // sees 200 early, yet the error is still written. The four error lines come in request order
    // from boom/2, deep/64, late and bad.
    const ServeCase c = {
        "failing handlers",
        R"(@get("/boom/:n")
fn boom(n: i32): i32 { return n * 2147483647; }
@get("/deep/:n")
fn deep(n: i32): i32 {
    if (n == 0) { return 0; }
    return 1 + deep(n - 1);
}
@get("/echo")
fn echo(s: metin): metin { return to_json(s); }
@get("/late")
fn late(n: i32): i32 {
    res_text(200, "early");
    return 1 / n;
}
@get("/bad")
fn bad(n: i32): i32 { return n / 0; }
)",
        {
            get("/boom/1", 200, "2147483647"),
            get("/boom/2", 500, error_body("internal_error"), kJson),
            get("/boom/1", 200, "2147483647"),
            get("/deep/63", 200, "63"),
            get("/deep/64", 500, error_body("internal_error")),
            get("/echo?s=%C3%A7", 200, "\"ç\""),
            get("/echo?s=%FF", 400, error_body("invalid_query_param", "s")),
            get("/late?n=0", 200, "early"),
            get("/bad?n=1", 500, error_body("internal_error")),
            get("/deep/3", 200, "3"),
        },
        "",
        "Vexla runtime hatasi: i32 tasmasi\n"
        "Vexla Runtime: Runtime cagri derinligi siniri asildi\n"
        "Vexla runtime hatasi: sifira bolme\n"
        "Vexla runtime hatasi: sifira bolme\n",
    };
    run_case(c);
}

// Each failed request gives back what it allocated: far more requests than the
// run's memory could hold at once fail one by one, and the next still succeeds.
TEST(AppRun, FailedRequestsReleaseTheirMemory) {
    // Eighteen doublings of the 16-byte string reach 16 × 2^18 = 4194304 bytes, and 80 of those
    // make 320 MiB. Adding its length to 2147483647 then overflows, so each request fails only
    // after allocating. The limit is set to failing + 1 so that /ok is the last request.
    const int failing = 80;  // about 4 MiB each, well past the 256 MiB of a run
    ServedProgram served(R"(@get("/big")
fn big(): i32 {
    let s = "0123456789abcdef";
    for (let i = 0; i < 18; i += 1) { s = s + s; }
    let n = 2147483647;
    return n + length(s);
}
@get("/ok")
fn ok(): metin { return "ok"; }
match (app_run_max(0, )" +
                         std::to_string(failing + 1) +
                         R"()) { Ok(p) => { print("served"); } Err(e) => { print(e); } }
)");
    int port = served.port();
    ASSERT_GT(port, 0) << served.err();
    for (int i = 0; i < failing; ++i) {
        Reply answer = http_exchange(port, http_request("GET", "/big"));
        // ASSERT stops at the first answer that is not 500, and the message shows its index.
        ASSERT_EQ(answer.status, 500) << i;
    }
    Reply last = http_exchange(port, http_request("GET", "/ok"));
    EXPECT_EQ(last.status, 200);
    EXPECT_EQ(last.body, "ok");
    EXPECT_EQ(served.wait_exit(), 0);
    EXPECT_EQ(served.out(), "served\n");
    std::string line = "Vexla runtime hatasi: i32 tasmasi\n";
    std::string expected;
    // One overflow line is expected per failing request, 80 in all.
    for (int i = 0; i < failing; ++i) expected += line;
    EXPECT_EQ(served.err(), expected);
}

TEST(AppRun, BannerWithoutALimitOnly) {
    // Plain app_run writes the banner with the port to the error stream. The test ends the server
    // with stop(), so the match never prints and out stays empty.
    ServedProgram served(R"(@get("/ping")
fn ping(): metin { return "pong"; }
match (app_run(0)) { Ok(p) => { print("served"); } Err(e) => { print(e); } }
)");
    int port = served.port();
    ASSERT_GT(port, 0) << served.err();
    EXPECT_EQ(http_exchange(port, http_request("GET", "/ping")).body, "pong");
    served.stop();
    EXPECT_EQ(served.err(), "Vexla API dinleniyor: http://127.0.0.1:" + std::to_string(port) +
                                "  (OpenAPI: /openapi.json, Studio: /forge)\n");
    EXPECT_EQ(served.out(), "");
}

TEST(AppRun, ListenFailuresComeBackAsErr) {
    // TakenPort keeps a port busy, so app_run on it cannot bind.
    loopback::TakenPort holder;
    ASSERT_GT(holder.port(), 0);
    std::string taken = std::to_string(holder.port());

    const struct {
        std::string call;
        const char* out;
    } cases[] = {
        {"app_run(" + taken + ")", "web_bind_failed\n"},
        {"uygulama_calistir_sinirli(70000, 1)", "web_invalid_port\n"},
        {"uygulama_calistir(-1)", "web_invalid_port\n"},
    };
    // The other two calls use ports outside 0 to 65535 (70000 and -1). Each error comes back as
    // Err and is printed to out. The error stream stays empty, so no banner is written when
    // listening fails.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.call);
        ServedProgram served("@get(\"/x\")\nfn x(): metin { return \"x\"; }\nmatch (" + c.call +
                             ") { Ok(p) => { print(p); } Err(e) => { print(e); } }\n");
        EXPECT_EQ(served.wait_exit(), 0);
        EXPECT_EQ(served.out(), c.out);
        EXPECT_EQ(served.err(), "");
    }
}

// /openapi.json is served by default. server_env("prod") refuses it with 403 even when the portal
// is switched on. A portal switched off refuses it in the dev environment, and api_portal(true)
// alone still serves it.
TEST(AppRun, EnvironmentAndPortalSwitchGuardTheDocument) {
    const struct {
        const char* setup;
        int status;
    } cases[] = {
        {"", 200},
        {"server_env(\"prod\");", 403},
        {"sunucu_ortami(\"dev\"); api_portal(false);", 403},
        {"server_env(\"prod\"); api_portali(true);", 403},
        {"api_portal(true);", 200},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.setup);
        ServedProgram served(std::string(c.setup) + R"(
@get("/x")
fn x(): metin { return "x"; }
match (app_run_max(0, 1)) { Ok(p) => { print("served"); } Err(e) => { print(e); } }
)");
        int port = served.port();
        ASSERT_GT(port, 0) << served.err();
        Reply answer = http_exchange(port, http_request("GET", "/openapi.json"));
        EXPECT_EQ(answer.status, c.status);
        if (c.status == 403) {
            EXPECT_EQ(answer.body, R"({"hata":"Erisim Engellendi"})");
        }
        EXPECT_EQ(served.wait_exit(), 0);
    }
}

// The web built-ins used without app_run: a program that runs its own loop.
TEST(WebBuiltins, AProgramServesWithItsOwnLoop) {
    // The expected output reads as follows. web_listen prints dogru. The GET branch prints
    // res_sent() as dogru after answering. The POST branch prints yanlis before answering and then
    // 201 from the request log. The 100-byte body gets 413 and prints nothing. 80 is what
    // text_find returns for /h/{id} in the OpenAPI text, and the log printed after web_close is
    // {}.
    ServedProgram served(R"(web_limits(64, 2000);
web_cors("https://a.example");
web_route("GET", "/h/:id", "h");
web_rota("POST", "/b", "b");
match (web_listen(0)) { Ok(p) => { print(p > 0); } Err(e) => { print(e); } }
while (web_accept(3)) {
    if (web_match("GET", "/h/:id")) {
        let id = req_param("id") ?? "?";
        let q = req_query("q") ?? "-";
        let hd = req_header("x-test") ?? "-";
        let ck = req_cookie("c") ?? "-";
        let none = req_query("absent") ?? "none";
        res_header("X-Reply", "yes");
        res_text(200, req_method() + " " + req_path() + " " + id + " " + q + " " + hd + " " + ck + " " + none);
        print(res_sent());
    } else if (web_esles("POST", "/b")) {
        print(yanit_gonderildi());
        res_json(201, istek_govde());
        match (json_get(web_request_log(), "status")) { Ok(s) => { print(s ?? "?"); } Err(e) => { print(e); } }
    }
}
match (text_find(web_openapi(), "/h/{id}")) { Ok(i) => { print(i ?? -1); } Err(e) => { print(e); } }
web_close();
print(web_request_log());
)");
    int port = served.port();
    ASSERT_GT(port, 0) << served.err();
    // The path is percent-decoded, so req_path gives /h/ç. The + in the query becomes a space.
    // req_header("x-test") finds the field sent as X-Test. Only cookie c of the two is read, and
    // the absent query value falls back to none.
    Reply h = http_exchange(port,
                            "GET /h/%C3%A7?q=a+b HTTP/1.1\r\nHost: localhost\r\nX-Test: t1\r\n"
                            "Cookie: c=kurabiye; d=2\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(h.status, 200);
    EXPECT_EQ(h.body, "GET /h/ç ç a b t1 kurabiye none");
    EXPECT_EQ(h.header("X-Reply"), "yes");
    // The CORS origin set with web_cors is echoed in every answer, here on a GET without an Origin
    // field.
    EXPECT_EQ(h.header("Access-Control-Allow-Origin"), "https://a.example");
    Reply b = http_exchange(port, http_request("POST", "/b", "{\"v\":1}"));
    EXPECT_EQ(b.status, 201);
    EXPECT_EQ(b.body, "{\"v\":1}");
    // A 100-byte body is over the first web_limits value of 64, so the server answers 413.
    Reply big = http_exchange(port, http_request("POST", "/b", std::string(100, ' ')));
    EXPECT_EQ(big.status, 413);
    EXPECT_EQ(served.wait_exit(), 0);
    EXPECT_EQ(served.out(), "dogru\ndogru\nyanlis\n201\n80\n{}\n");
}

TEST(WebBuiltins, ServerStartAnswersWithItsBody) {
    // server_start answers any path with 200 and the given body, for one request here. The output
    // holds the listen address with the port and ends with the printed return value 0.
    ServedProgram served(R"(print(server_start(0, 1, "{\"a\":1}"));
)");
    int port = served.port();
    ASSERT_GT(port, 0) << served.err();
    Reply answer = http_exchange(port, http_request("GET", "/anything"));
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.body, "{\"a\":1}");
    EXPECT_EQ(served.wait_exit(), 0);
    std::string out = served.out();
    EXPECT_NE(out.find("http://127.0.0.1:" + std::to_string(port)), std::string::npos) << out;
    EXPECT_EQ(out.substr(out.size() - 2), "0\n") << out;
}

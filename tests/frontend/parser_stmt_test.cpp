// Statement parsing: every statement form to its tree, error lines, limits.
#include <gtest/gtest.h>

#include "frontend/lexer.h"
#include "frontend/parser.h"
#include "parser_helpers.h"

namespace {

// Every parse_source call uses a fresh load, so the first generic in each case is instance g0.
TEST(ParserStmt, Declarations) {
    // Each declaration spelling, with the type before the name, after a colon, or omitted, reduces
    // to one var or const form. Named non-builtin types, dotted or not, print with the struct:
    // prefix, and array types print as array.
    expect_trees({
        {"i32 x = 1;", "(var x i32 1)"},
        {"i64 x = 1;", "(var x i64 1)"},
        {"f64 x = 1;", "(var x f64 1)"},
        {"bool x = true;", "(var x mantik #true)"},
        {"metin x = \"a\";", "(var x metin \"a\")"},
        {"byte x = 1;", "(var x byte 1)"},
        {"var x = 1;", "(var x ? 1)"},
        {"let x = 1;", "(var x ? 1)"},
        {"degisken x: i64 = 1;", "(var x i64 1)"},
        {"const x: i32 = 5;", "(const x i32 5)"},
        {"sabit x = 5;", "(const x ? 5)"},
        {"Point p = P { x: 1 };", "(var p struct:Point (new P (x 1)))"},
        {"geo.Point p = q;", "(var p struct:geo.Point q)"},
        {"dizi a = [1, 2];", "(var a array [1 2])"},
        {"array a = [];", "(var a array [])"},
        {"List<i32> xs = List<i32>.Empty;", "(var xs g0 (List.Empty:g0))"},
        {"Option<i32> o = Option<i32>.None;", "(var o g0 (Option.None:g0))"},
    });
}

// Covers every compound operator and targets built from a field path plus a trailing index.
TEST(ParserStmt, AssignmentsAndExpressionStatements) {
    // Statements that are calls or casts print as (expr ...), while yaz and print become (print
    // ...). An interpolated string with one placeholder becomes a to_string call, and a propagate
    // suffix wraps the whole from_json.
    expect_trees({
        {"x = 1;", "(set x = 1)"},
        {"x += 1;", "(set x += 1)"},
        {"x -= 1;", "(set x -= 1)"},
        {"x *= 2;", "(set x *= 2)"},
        {"x /= 2;", "(set x /= 2)"},
        {"x %= 2;", "(set x %= 2)"},
        {"p.a.b = 1;", "(set p.a.b = 1)"},
        {"xs[i + 1] = 2;", "(set xs[(+ i 1)] = 2)"},
        {"p.items[0] += 3;", "(set p.items[0] += 3)"},
        {"f(x) + 1;", "(expr (+ (call f x) 1))"},
        {"m.f(1);", "(expr (call m.f 1))"},
        {"byte(1);", "(expr (byte 1))"},
        {"from_json<P>(s);", "(expr (from_json struct:P s))"},
        {"json_oku<P>(s)?;", "(expr (? (from_json struct:P s)))"},
        // The constructor statement is the constructor alone.
        {"Option<i32>.Some(1);", "(expr (Option.Some:g0 1))"},
        {"yaz(1 + 2);", "(print (+ 1 2))"},
        {"print($\"{x}\");", "(print (call to_string x))"},
    });
}

// Expects unbraced bodies to be wrapped in a block, so braced and unbraced forms give the same
// tree.
TEST(ParserStmt, ControlFlow) {
    // Each for clause may be empty. The init clause may be an assignment or a declaration whose
    // type is builtin, struct, dotted or generic. foreach is accepted with or without parentheses
    // and under several keyword spellings, and a parenthesised iterable may contain a struct
    // literal.
    expect_trees({
        {"if (a) { } else if (b) { } else { x = 1; }", "(if a (block) (block (if b (block) (block (set x = 1)))))"},
        {"eger (a) yaz(1); degilse yaz(2);", "(if a (block (print 1)) (block (print 2)))"},
        {"while (x) y = y + 1;", "(while x (block (set y = (+ y 1))))"},
        {"iken (dogru) { kir; devam; }", "(while #dogru (block (break) (continue)))"},
        {"for (i32 i = 0; i < 3; i += 1) { }", "(for (var i i32 0) (< i 3) (set i += 1) (block))"},
        {"for (;;) { }", "(for _ _ _ (block))"},
        {"for (i = 0; ; i = i + 1) x = i;", "(for (set i = 0) _ (set i = (+ i 1)) (block (set x = i)))"},
        {"for (var i = 0; i < n;) { }", "(for (var i ? 0) (< i n) _ (block))"},
        {"for (P p = q; ;) { }", "(for (var p struct:P q) _ _ (block))"},
        {"for (m.P p = q; ;) { }", "(for (var p struct:m.P q) _ _ (block))"},
        {"for (List<i32> l = k; ;) { }", "(for (var l g0 k) _ _ (block))"},
        {"for x in xs { }", "(foreach x xs (block))"},
        {"for (x in xs) { }", "(foreach x xs (block))"},
        {"dongu x icinde xs yaz(x);", "(foreach x xs (block (print x)))"},
        {"foreach x in xs { }", "(foreach x xs (block))"},
        {"herbiri (x icinde f(P { a: 1 })) { }", "(foreach x (call f (new P (a 1))) (block))"},
        // Without parentheses the brace is the body, not a struct literal.
        {"foreach p in points { yaz(p); }", "(foreach p points (block (print p)))"},
        {"foreach p in (make(P { x: 1 })) { }", "(foreach p (call make (new P (x 1))) (block))"},
        {"{ x = 1; { } }", "(block (set x = 1) (block))"},
        {"return;", "(return)"},
        {"dondur x + 1;", "(return (+ x 1))"},
    });
}

// Parameter types may come before the name, after a colon, or be left out, and a trailing comma is
// accepted.
TEST(ParserStmt, Declarations_FunctionsStructsEnumsMatch) {
    // Struct fields may be separated by ";", "," or nothing. Enum and match lists accept trailing
    // commas, and a match with no arms still parses.
    expect_trees({
        {"fn f() { }", "(fn f (params) -> ? (block))"},
        {"fonksiyon topla(a, b: i32, i64 c, Option<i32> d,) -> i64 { dondur a; }",
         "(fn topla (params a:? b:i32 c:i64 d:g0) -> i64 (block (return a)))"},
        {"islev f(p: geo.Point, xs: dizi): List<i32> { }", "(fn f (params p:struct:geo.Point xs:array) -> g0 (block))"},
        {"function f(): bos { }", "(fn f (params) -> bos (block))"},
        {"struct P { x: i32; y: metin, z: Option<P> w: array }", "(struct P x:i32 y:metin z:g0 w:struct:array)"},
        {"yapi Bos { }", "(struct Bos)"},
        {"enum E { A, B, C }", "(enum E A B C)"},
        {"sayim E { A, }", "(enum E A)"},
        {"match (r) { Ok(v) => { yaz(v); } Err(e) => { } }", "(match r (Ok(v) (block (print v))) (Err(e) (block)))"},
        {"eslestir (o) { Some(x) => { }, None => { }, }", "(match o (Some(x) (block)) (None (block)))"},
        {"match (o) { }", "(match o)"},
    });
}

// Expects the method name in either all lowercase or all uppercase to print in uppercase. An
// omitted or empty summary becomes the function name, as "@post(\"/a\", \"\")" yields "add".
TEST(ParserStmt, RouteAttributes) {
    expect_trees({
        {"@get(\"/users\") fn list() { }", "(fn @GET \"/users\" \"list\" list (params) -> ? (block))"},
        {"@GET(\"/users/:id\", \"One user\") fn one(id: i64) { }",
         "(fn @GET \"/users/:id\" \"One user\" one (params id:i64) -> ? (block))"},
        {"@post(\"/a\", \"\") fn add() { }", "(fn @POST \"/a\" \"add\" add (params) -> ? (block))"},
        {"@put(\"/\") fn p() { }", "(fn @PUT \"/\" \"p\" p (params) -> ? (block))"},
        {"@PATCH(\"/x\") fn p() { }", "(fn @PATCH \"/x\" \"p\" p (params) -> ? (block))"},
        {"@delete(\"/x\") islev d() { }", "(fn @DELETE \"/x\" \"d\" d (params) -> ? (block))"},
    });
}

// Nested functions, structs and enums parse like top-level ones.
TEST(ParserStmt, NestedDeclarationsParse) {
    // Nested declarations appear in source order inside the enclosing function's block.
    expect_trees({
        {"fn f() { fn g() { } struct S { } enum E { A } }",
         "(fn f (params) -> ? (block (fn g (params) -> ? (block)) (struct S) (enum E A)))"},
    });
}

// Each failure produces exactly one line. Most go to standard output, but unknown type names and
// bad match variant or binding names go to standard error, so the cases fix the stream as well as
// the text.
TEST(ParserStmt, StatementErrors) {
    // Columns are 1-based. At end of input the found token prints as '' at the column just past
    // the last character, so "yaz(1)" reports column 7. Bare expressions that are neither calls
    // nor assignments, such as "x + 1;" or "5;", fail at their first token.
    expect_errors({
        {"x + 1;", "Parser hatasi: beklenmeyen token 'x' (satir: 1, sutun: 1)\n", ""},
        {"x < 1;", "Parser hatasi: beklenmeyen token 'x' (satir: 1, sutun: 1)\n", ""},
        {"5;", "Parser hatasi: beklenmeyen token '5' (satir: 1, sutun: 1)\n", ""},
        {"i16 x = 1;", "Parser hatasi: beklenmeyen token 'i16' (satir: 1, sutun: 1)\n", ""},
        {"void x = 1;", "Parser hatasi: beklenmeyen token 'void' (satir: 1, sutun: 1)\n", ""},
        {"  class A { }", "Parser hatasi: beklenmeyen token 'class' (satir: 1, sutun: 3)\n", ""},
        {"import \"a.vxl\";", "Parser hatasi: beklenmeyen token 'import' (satir: 1, sutun: 1)\n", ""},
        {"yaz 1;", "Parser hatasi: '(' bekleniyordu. (Bulunan: '1', satir: 1, sutun: 5)\n", ""},
        {"yaz(1)", "Parser hatasi: ';' bekleniyordu. (Bulunan: '', satir: 1, sutun: 7)\n", ""},
        {"const x;", "Parser hatasi: '=' bekleniyordu. (Bulunan: ';', satir: 1, sutun: 8)\n", ""},
        {"var 5 = 1;", "Parser hatasi: degisken adi bekleniyordu. Bulunan: '5'\n", ""},
        {"i32 x: i64 = 5;", "Parser hatasi: Degisken tipi zaten belirtildi.\n", ""},
        {"var x: i32 = ;", "Parser hatasi: ifade bekleniyordu. Bulunan: ';' (satir: 1, sutun: 14)\n", ""},
        {"x.5 = 1;", "Parser hatasi: '.' sonrasinda alan adi bekleniyordu.\n", ""},
        {"x[1].a = 1;", "Parser hatasi: '=' bekleniyordu (Bulunan: '.', satir: 1, sutun: 5)\n", ""},
        {"x.a == 1;", "Parser hatasi: '=' bekleniyordu (Bulunan: '==', satir: 1, sutun: 5)\n", ""},
        {"x[1 = 2;", "Parser hatasi: ']' bekleniyordu. (Bulunan: '=', satir: 1, sutun: 5)\n", ""},
        {"if x { }", "Parser hatasi: '(' bekleniyordu. (Bulunan: 'x', satir: 1, sutun: 4)\n", ""},
        // Inside a condition "x {" starts a struct literal.
        {"while (x { }", "Parser hatasi: ')' bekleniyordu. (Bulunan: '', satir: 1, sutun: 13)\n", ""},
        {"while (x; { }", "Parser hatasi: ')' bekleniyordu. (Bulunan: ';', satir: 1, sutun: 9)\n", ""},
        {"for i = 0; { }", "Parser hatasi: '(' bekleniyordu. (Bulunan: 'i', satir: 1, sutun: 5)\n", ""},
        {"for (i = 0; i < 3; i + 1) { }", "Parser hatasi: '=' bekleniyordu (Bulunan: '+', satir: 1, sutun: 22)\n", ""},
        {"for (i = 0; i < 3; 1) { }", "Parser hatasi: dongu artis ifadesi gecersiz.\n", ""},
        {"for (i = 0; i < 3 { }", "Parser hatasi: ';' bekleniyordu. (Bulunan: '{', satir: 1, sutun: 19)\n", ""},
        {"for (i = 0; ; i += 1 { }", "Parser hatasi: ')' bekleniyordu. (Bulunan: '{', satir: 1, sutun: 22)\n", ""},
        {"foreach 5 in xs { }", "Parser hatasi: foreach dongu degiskeni adi bekleniyordu.\n", ""},
        {"foreach (x of xs) { }",
         "Parser hatasi: 'in' veya 'icinde' bekleniyordu. (Bulunan: 'of', satir: 1, sutun: 12)\n", ""},
        {"foreach (x in xs { }", "Parser hatasi: ')' bekleniyordu. (Bulunan: '', satir: 1, sutun: 21)\n", ""},
        // Only parentheses of their own let a struct literal into an unparenthesised
        // iterable; call, index and array brackets do not.
        {"foreach x in f(P { a: 1 }) { }", "Parser hatasi: ')' bekleniyordu. (Bulunan: '{', satir: 1, sutun: 18)\n",
         ""},
        {"foreach x in xs[P { a: 1 }] { }", "Parser hatasi: ']' bekleniyordu. (Bulunan: '{', satir: 1, sutun: 19)\n",
         ""},
        {"foreach x in [P { a: 1 }] { }", "Parser hatasi: ']' bekleniyordu. (Bulunan: '{', satir: 1, sutun: 17)\n", ""},
        {"break", "Parser hatasi: ';' bekleniyordu. (Bulunan: '', satir: 1, sutun: 6)\n", ""},
        {"fn 5() { }", "Parser hatasi: fonksiyon adi bekleniyordu. Bulunan: '5'\n", ""},
        {"fn f { }", "Parser hatasi: '(' bekleniyordu. (Bulunan: '{', satir: 1, sutun: 6)\n", ""},
        {"fn f(P p) { }", "Parser hatasi: ')' bekleniyordu. (Bulunan: 'p', satir: 1, sutun: 8)\n", ""},
        {"fn f(i32) { }", "Parser hatasi: parametre adi bekleniyordu.\n", ""},
        {"fn f(5) { }", "Parser hatasi: parametre bekleniyordu. Bulunan: '5'\n", ""},
        {"fn f(bos x) { }", "Parser hatasi: parametre bekleniyordu. Bulunan: 'bos'\n", ""},
        {"fn f() yaz(1);", "Parser hatasi: '{' bekleniyordu. (Bulunan: 'yaz', satir: 1, sutun: 8)\n", ""},
        {"fn f() -> u32 { }", "", "Parser hatasi: Gecersiz tip bildirimi: 'u32'.\n"},
        {"fn f(x: f32) { }", "", "Parser hatasi: Gecersiz tip bildirimi: 'f32'.\n"},
        {"struct 5 { }", "Parser hatasi: yapi (struct) adi bekleniyordu. Bulunan: '5'\n", ""},
        {"struct S { 5 }", "Parser hatasi: alan tanimi bekleniyordu. Bulunan: '5'\n", ""},
        {"struct S { a i32 }", "Parser hatasi: ':' bekleniyordu. (Bulunan: 'i32', satir: 1, sutun: 14)\n", ""},
        {"struct S { a: i32", "Parser hatasi: '}' bekleniyordu. (Bulunan: '', satir: 1, sutun: 18)\n", ""},
        {"enum { A }", "Parser hatasi: enum / sayim adi bekleniyordu.\n", ""},
        {"enum E { }", "Parser hatasi: enum uyesi bekleniyordu; bos enum desteklenmiyor.\n", ""},
        {"enum E { A = 1 }",
         "Parser hatasi: Enum uyeleri arasinda ',' bekleniyordu; deger/payload desteklenmiyor. "
         "(Bulunan: '=', satir: 1, sutun: 12)\n",
         ""},
        {"match r { }", "Parser hatasi: match / eslestir icin '(' bekleniyordu. (Bulunan: 'r', satir: 1, sutun: 7)\n",
         ""},
        {"match (r) { 5 => { } }", "", "Parser hatasi: match varyant adi bekleniyordu.\n"},
        {"match (r) { Ok(5) => { } }", "", "Parser hatasi: match deger adi bekleniyordu.\n"},
        {"match (r) { Ok(v w) => { } }",
         "Parser hatasi: Match kolu bir deger baglar; ')' bekleniyordu. (Bulunan: 'w', satir: 1, sutun: 18)\n", ""},
        {"match (r) { Ok(v) -> { } }",
         "Parser hatasi: Match kolunda '=>' bekleniyordu. (Bulunan: '->', satir: 1, sutun: 19)\n", ""},
        {"match (r) { None => yaz(1); }", "Parser hatasi: '{' bekleniyordu. (Bulunan: 'yaz', satir: 1, sutun: 21)\n",
         ""},
        {"{ x = 1;", "Parser hatasi: '}' bekleniyordu. (Bulunan: '', satir: 1, sutun: 9)\n", ""},
    });
}

// The method name must be all lowercase or all uppercase, so "@Get" fails. The path must be a
// string literal starting with "/", and an empty string or an identifier gets the same message.
// The summary must be a string, and the attribute must be followed directly by a function, so a
// second attribute is rejected.
TEST(ParserStmt, RouteAttributeErrors) {
    expect_errors({
        {"@ 5", "Parser hatasi: '@' sonrasinda rota ozniteligi bekleniyordu (get, post, put, patch, delete).\n", ""},
        {"@Get(\"/\") fn f() { }",
         "Parser hatasi: Desteklenmeyen oznitelik '@Get' (beklenen: @get, @post, @put, @patch, @delete).\n", ""},
        {"@get \"/\" fn f() { }",
         "Parser hatasi: Rota ozniteligi icin '(' bekleniyordu. (Bulunan: '/', satir: 1, sutun: 6)\n", ""},
        {"@get(\"users\") fn f() { }", "Parser hatasi: Rota yolu '/' ile baslayan bir metin olmalidir.\n", ""},
        {"@get(\"\") fn f() { }", "Parser hatasi: Rota yolu '/' ile baslayan bir metin olmalidir.\n", ""},
        {"@get(users) fn f() { }", "Parser hatasi: Rota yolu '/' ile baslayan bir metin olmalidir.\n", ""},
        {"@get(\"/\", 5) fn f() { }", "Parser hatasi: Rota aciklamasi metin olmalidir.\n", ""},
        {"@get(\"/\" fn f() { }",
         "Parser hatasi: Rota ozniteligi icin ')' bekleniyordu. (Bulunan: 'fn', satir: 1, sutun: 10)\n", ""},
        {"@get(\"/\") struct S { }",
         "Parser hatasi: Rota ozniteligi yalnizca bir fonksiyon bildirimine uygulanabilir.\n", ""},
        {"@get(\"/\") @post(\"/\") fn f() { }",
         "Parser hatasi: Rota ozniteligi yalnizca bir fonksiyon bildirimine uygulanabilir.\n", ""},
    });
}

// Lines printed before an error stay in order with it: standard output is
// flushed after each line.
TEST(ParserStmt, ErrorLineIsTheOnlyOutput) {
    // The first line parses and prints nothing.
    ParseRun run = parse_source("var a = 1;\nvar b = 2\nvar c = 3;");
    EXPECT_FALSE(run.ok);
    EXPECT_EQ(run.out, "Parser hatasi: ';' bekleniyordu. (Bulunan: 'var', satir: 3, sutun: 1)\n");
    EXPECT_EQ(run.err, "");
}

// Each case builds one program with exactly limit items and one with limit + 1, then expect_limit
// checks both sides. For the field path, "x" followed by 32 ".a" and " = 1;" parses, and 33 fails.
TEST(ParserStmt, CountLimitsAtTheBoundary) {
    // program builds the source for n items. out and err are the exact lines expected for limit +
    // 1.
    struct LimitCase {
        std::string (*program)(int);
        int limit;
        const char* out;
        const char* err;
    };
    // The lambdas capture nothing, so they convert to the plain function pointers
    // LimitCase::program requires.
    const LimitCase cases[] = {
        {[](int n) { return "x" + repeat(".a", n, "") + " = 1;"; }, 32, "Parser hatasi: Alan yolu siniri asildi.\n",
         ""},
        {[](int n) { return "fn f(" + numbered("p", n, "", ", ") + ") { }"; }, 16,
         "Parser hatasi: cok fazla fonksiyon parametresi.\n", ""},
        {[](int n) { return "struct S { " + numbered("f", n, ": i32", " ") + " }"; }, 16,
         "Parser hatasi: yapi icerisinde cok fazla alan.\n", ""},
        {[](int n) { return "enum E { " + numbered("M", n, "", ", ") + " }"; }, 32,
         "Parser hatasi: enum en fazla 32 uye icerebilir.\n", ""},
        {[](int n) { return "match (r) { " + repeat("Ok(v) => { }", n, " ") + " }"; }, 32, "",
         "Parser hatasi: match kol siniri asildi.\n"},
        {[](int n) { return "{ " + repeat("x = 1;", n, " ") + " }"; }, 128,
         "Parser hatasi: blok icerisinde cok fazla ifade.\n", ""},
        {[](int n) { return "fn f() { " + repeat("x = 1;", n, " ") + " }"; }, 128,
         "Parser hatasi: blok icerisinde cok fazla ifade.\n", ""},
    };
    // The statement-count limit is checked both for a bare block and for a function body. Only the
    // match-arm overflow goes to standard error.
    for (const LimitCase& c : cases) expect_limit(c.program(c.limit), c.program(c.limit + 1), c.out, c.err);
    // Trailing commas after the last allowed item are not items.
    EXPECT_TRUE(parse_source("fn f(" + numbered("p", 16, "", ", ") + ",) { }").ok);
    EXPECT_TRUE(parse_source("enum E { " + numbered("M", 32, "", ", ") + ", }").ok);
}

TEST(ParserStmt, StatementDepthAtTheBoundary) {
    // blocks(2) gives "{{}}", two statements nested one inside the other.
    auto blocks = [](int depth) { return std::string(depth, '{') + std::string(depth, '}'); };
    // Nesting 64 deep parses, and 65 fails with the depth message on standard error.
    expect_limit(blocks(64), blocks(65), "", "Parser hatasi: statement_depth siniri asildi.\n");
    // Each "else if" nests one statement deeper.
    auto chain = [](int ifs) { return "if (a) { }" + repeat(" else if (a) { }", ifs - 1, ""); };
    EXPECT_TRUE(parse_source(chain(64)).ok);
    // Only the error stream is compared here, and it must hold the same depth message as the block
    // case.
    EXPECT_EQ(parse_source(chain(65)).err, "Parser hatasi: statement_depth siniri asildi.\n");
}

// Drives the lexer and parser directly with its own TreeContext, so the resulting StmtNode list
// can be examined in place instead of only as text.
TEST(ParserStmt, BlockListsGrowByDoubling) {
    TreeContext tree;
    Lexer lexer;
    lexer_open_text(&lexer, "{ a = 1; a = 2; a = 3; a = 4; a = 5; }", "t.vxl");
    lexer.unwind_on_error = true;
    Parser parser;
    parser_init(parser, lexer, 0, tree);
    std::vector<StmtNode> list;
    // One call parses the whole braced block as a single statement.
    parse_statement(parser, list);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].stmts.size(), 5u);
    // Five statements leave a capacity of 8, the value reached by doubling 1, 2, 4, 8, not an
    // exact fit of 5.
    EXPECT_EQ(list[0].stmts.capacity(), 8u);
}

}  // namespace

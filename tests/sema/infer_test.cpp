// Type inference over resolved programs: the types written back into
// function declarations, and the one conflict message on standard error.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frontend/ast.h"
#include "resolve_helpers.h"
#include "sema/infer.h"
#include "sema/resolve.h"

namespace {

// "f(x: i64): i64" in the printed kind names; a named kind adds its name.
std::string signature(const StmtNode& function) {
    // Renders a kind with its type name in angle brackets when one is set. For example, a Result
    // named g0 prints as "Result<g0>".
    auto type = [](TypeKind kind, const std::string& name) {
        std::string text = type_kind_name(kind);
        if (!name.empty()) text += "<" + name + ">";
        return text;
    };
    // Builds "name(param: kind, ...): return", matching the strings listed in the cases.
    std::string text = function.name + "(";
    for (size_t i = 0; i < function.params.size(); ++i) {
        if (i > 0) text += ", ";
        text += function.params[i].name + ": " + type(function.params[i].kind, function.params[i].type_name);
    }
    return text + "): " + type(function.return_kind, function.return_type);
}

// One inference scenario: the source of main.vxl, the signatures of its functions in declaration
// order, and the exact standard-error text, empty when inference must succeed.
struct InferCase {
    const char* label;
    std::string source;
    std::vector<std::string> signatures;  // of the program's functions, in order
    std::string expected_err;             // empty when inference succeeds
};

// Built once on first use and kept for the rest of the run.
const std::vector<InferCase>& infer_cases() {
    // For example, f(2) gives i32 evidence and f(3000000000) gives i64, which join to i64. When
    // evidence conflicts, the parameter and any return type depending on it become bilinmeyen, and
    // only the first conflict in the program is printed. A parameter with no calls stays
    // bilinmeyen while its return is bos. Written types ignore all evidence.
    static const std::vector<InferCase> cases = {
        {"i32 and i64 arguments join to i64",
         "fn f(x) { return x + 1; }\nf(2);\nf(3000000000);\n",
         {"f(x: i64): i64"},
         ""},
        {"i32 and f64 arguments join to f64", "fn f(x) { return x; }\nf(1);\nf(1.5);\n", {"f(x: f64): f64"}, ""},
        {"i64 and f64 do not join",
         "fn f(x) { return x; }\ni64 a = 5;\nf(a);\nf(1.5);\n",
         {"f(x: bilinmeyen): bilinmeyen"},
         "Vexla tip hatasi: 'f.x' parametre tipi icin uyumsuz cikarim kaniti; acik tip "
         "belirtin.\n"},
        {"a function that never returns a value gets bos",
         "fn f(x) { print(x); }\nf(\"a\");\n",
         {"f(x: metin): bos"},
         ""},
        {"a bare return gives bos", "fn f() { return; }\n", {"f(): bos"}, ""},
        {"text on one path and i32 on another",
         "fn f(b: mantik) { if (b) { return \"a\"; } return 1; }\n",
         {"f(b: mantik): bilinmeyen"},
         "Vexla tip hatasi: 'f' donus tipi icin uyumsuz cikarim kaniti; acik tip belirtin.\n"},
        {"a value and a bare return",
         "fn f(b: mantik) { if (b) { return; } return 1; }\n",
         {"f(b: mantik): bilinmeyen"},
         "Vexla tip hatasi: 'f' donus tipi icin uyumsuz cikarim kaniti; acik tip belirtin.\n"},
        {"two struct types for one parameter",
         "struct A { x: i32 }\nstruct B { x: i32 }\nfn f(x) { }\nf(A { x: 1 });\n"
         "f(B { x: 1 });\n",
         {"f(x: bilinmeyen): bilinmeyen"},
         "Vexla tip hatasi: 'f.x' parametre tipi icin uyumsuz cikarim kaniti (Yapi kimligi "
         "uyusmuyor); acik tip belirtin.\n"},
        {"a struct and a number",
         "struct A { x: i32 }\nfn f(x) { }\nf(A { x: 1 });\nf(1);\n",
         {"f(x: bilinmeyen): bilinmeyen"},
         "Vexla tip hatasi: 'f.x' parametre tipi icin uyumsuz cikarim kaniti; acik tip "
         "belirtin.\n"},
        {"only the first conflict is reported",
         "fn f(x) { }\nfn g(y) { }\nf(1);\nf(\"a\");\ng(1);\ng(\"b\");\n",
         {"f(x: bilinmeyen): bilinmeyen", "g(y: bilinmeyen): bilinmeyen"},
         "Vexla tip hatasi: 'f.x' parametre tipi icin uyumsuz cikarim kaniti; acik tip "
         "belirtin.\n"},
        {"a function never called keeps its parameters unknown", "fn f(x) { }\n", {"f(x: bilinmeyen): bos"}, ""},
        {"evidence flows along a chain over several passes",
         "fn g(y) { return f(y); }\nfn f(y) { return y; }\ng(5);\n",
         {"g(y: i32): i32", "f(y: i32): i32"},
         ""},
        {"the top level sees a return type found after it was walked",
         "fn g(x) { }\nfn f(y) { return y; }\nvar r = f(2.5);\ng(r);\n",
         {"g(x: f64): bos", "f(y: f64): f64"},
         ""},
        {"mutual recursion settles on both functions",
         "fn even(n) { if (n == 0) { return dogru; } return odd(n - 1); }\n"
         "fn odd(n) { if (n == 0) { return yanlis; } return even(n - 1); }\n"
         "var b = even(10);\n",
         {"even(n: i32): mantik", "odd(n: i32): mantik"},
         ""},
        {"a return type found late still meets a conflicting argument",
         "fn g(x) { }\nfn f(y) { return y; }\ng(\"a\");\ng(f(1));\n",
         {"g(x: bilinmeyen): bilinmeyen", "f(y: bilinmeyen): bilinmeyen"},
         "Vexla tip hatasi: 'g.x' parametre tipi icin uyumsuz cikarim kaniti; acik tip "
         "belirtin.\n"},
        {"written types take no evidence", "fn f(x: i64): i64 { return x; }\nf(1.5);\n", {"f(x: i64): i64"}, ""},
        {"whether a return was seen is decided per function",
         "fn f() { return 1; }\nfn g() { }\n",
         {"f(): i32", "g(): bos"},
         ""},
        {"byte with byte stays byte, their sum is i32",
         "fn f(x) { return x; }\nfn g(x) { return x; }\nbyte a = 1;\nf(a);\ng(a + a);\n",
         {"f(x: byte): byte", "g(x: i32): i32"},
         ""},
        {"byte and i32 join to i32", "fn f(x) { }\nbyte a = 1;\nf(a);\nf(7);\n", {"f(x: i32): bos"}, ""},
        {"globals and locals carry their guessed types",
         "fn f(x) { }\nfn g(y) { }\nvar big = 3000000000;\nf(big);\n"
         "fn h() { var t = \"a\" + \"b\"; g(t); }\n",
         {"f(x: i64): bos", "g(y: metin): bos", "h(): bos"},
         ""},
        {"a function body does not see globals",
         "fn f(x) { }\nvar n = 1.5;\nfn g() { f(n); }\ng();\n",
         {"f(x: bilinmeyen): bos", "g(): bos"},
         ""},
        {"match bindings take the payload type",
         "fn f(x) { }\nfn e(x) { }\nfn g(r: Result<f64, metin>) {\n"
         "  match (r) { Ok(v) => { f(v); } Err(m) => { e(m); } }\n}\n",
         {"f(x: f64): bos", "e(x: metin): bos", "g(r: Result<g0>): bos"},
         ""},
        {"foreach variables take the element type",
         "fn f(x) { }\nfn g(h) { }\nfn k(xs: List<mantik>) { for x in xs { f(x); } "
         "for y in [1, 2] { g(y); } }\n",
         {"f(x: mantik): bos", "g(h: i32): bos", "k(xs: List<g0>): bos"},
         ""},
        {"struct fields, indexing and propagation",
         "struct P { x: f64 }\nfn f(v) { }\nfn g(v) { }\nfn h(v) { }\nP p = P { x: 1.0 };\n"
         "f(p.x);\nList<metin> xs = List<metin>.Empty;\ng(xs[0]);\n"
         "fn k(o: Option<i64>): Option<i64> { h(o?); return o; }\n",
         {"f(v: f64): bos", "g(v: metin): bos", "h(v: i64): bos", "k(o: Option<g1>): Option<g1>"},
         ""},
        {"built-in calls give their return types",
         "fn f(x) { }\nfn g(x) { }\nfn h(x) { }\nf(time_unix_ms());\ng(uzunluk(\"abc\"));\n"
         "h(to_string(1));\n",
         {"f(x: i64): bos", "g(x: i32): bos", "h(x: metin): bos"},
         ""},
        {"comparisons are mantik, negated bytes i32",
         "fn f(x) { }\nfn g(x) { }\nbyte b = 2;\nf(1 < 2.5);\ng(-b);\n",
         {"f(x: mantik): bos", "g(x: i32): bos"},
         ""},
    };
    return cases;
}

// Each case is loaded and resolved, and resolution must succeed silently. Inference is then run
// with its output captured. It must return 1 exactly when no message is expected and print nothing
// on standard output. Finally, the signatures of all top-level functions are compared in order.
TEST(Infer, WritesJoinedTypesOrReportsTheFirstConflict) {
    for (const InferCase& c : infer_cases()) {
        SCOPED_TRACE(c.label);
        LoadedProgram loaded({{"main.vxl", c.source}});
        ASSERT_TRUE(loaded.loaded());
        Captured resolved = capture_output([&] { EXPECT_EQ(resolve_program(&loaded.program()), 1); });
        ASSERT_EQ(resolved.err, "");
        int result = -1;
        Captured output = capture_output([&] { result = infer_program(&loaded.program()); });
        EXPECT_EQ(result, c.expected_err.empty() ? 1 : 0);
        EXPECT_EQ(output.err, c.expected_err);
        EXPECT_EQ(output.out, "");
        std::vector<std::string> signatures;
        for (const StmtNode& stmt : loaded.program().stmts)
            if (stmt.kind == STMT_FUNCTION) signatures.push_back(signature(stmt));
        EXPECT_EQ(signatures, c.signatures);
    }
}

// `count` top-level variables, all visible at once, and one function.
std::string program_with_globals(int count) {
    // For example, a count of 2 gives "fn f(x) { }", "var v0 = 1;", "var v1 = 1;" and "f(v0);" on
    // four lines.
    std::string text = "fn f(x) { }\n";
    for (int i = 0; i < count; ++i) text += "var v" + std::to_string(i) + " = 1;\n";
    return text + "f(v0);\n";
}

// 1024 globals still fit, and f's parameter takes i32 from v0. With 1025, inference returns 0 and
// prints the table-full message instead of inferring anything.
TEST(Infer, EvidenceTableHoldsAtMost1024Names) {
    LoadedProgram fits({{"main.vxl", program_with_globals(1024)}});
    ASSERT_TRUE(fits.loaded());
    ASSERT_EQ(resolve_program(&fits.program()), 1);
    Captured ok = capture_output([&] { EXPECT_EQ(infer_program(&fits.program()), 1); });
    EXPECT_EQ(ok.err, "");
    // f is the program's first statement, so index 0 is its declaration.
    EXPECT_EQ(fits.program().stmts.at(0).params.at(0).kind, TYPE_I32);

    LoadedProgram over({{"main.vxl", program_with_globals(1025)}});
    ASSERT_TRUE(over.loaded());
    ASSERT_EQ(resolve_program(&over.program()), 1);
    Captured full = capture_output([&] { EXPECT_EQ(infer_program(&over.program()), 0); });
    EXPECT_EQ(full.err, "Vexla tip hatasi: cikarim sembol tablosu doldu.\n");
    EXPECT_EQ(full.out, "");
}

}  // namespace

// Name resolution and type inference over one large generated program: many
// top-level functions, structs, enums, globals and generic types, calls to
// untyped functions and built-ins, bodies with many locals, and a long chain
// of untyped functions.
// Usage: build/bench/resolve_bench [units]   (default 20000; each unit adds
// about ten declarations and forty references)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "frontend/frontend.h"
#include "frontend/lexer.h"
#include "frontend/parser.h"
#include "sema/infer.h"
#include "sema/resolve.h"

namespace {

std::string generated_source(int units) {
    std::string source;
    for (int i = 0; i < units; ++i) {
        std::string n = std::to_string(i);
        std::string prev = std::to_string(i % 500);  // the generic table holds 1024 types
        source += "struct S" + n + " { x: i32, e: E" + n + " }\n";
        source += "enum E" + n + " { A, B, C }\n";
        // Top-level names are all visible at once and inference holds 1024.
        if (i < 500) source += "var g" + n + " = " + n + ";\n";
        source += "fn fun" + n + "(a, b, s: S" + n +
                  ") {\n"
                  "    var t = a + b;\n"
                  "    var e = E" +
                  n +
                  ".B;\n"
                  "    for (i32 i = 0; i < 3; i += 1) { t = t + i; }\n"
                  "    List<S" +
                  prev + "> ys = List<S" + prev +
                  ">.Empty;\n"
                  "    for y in ys { t = t + y.x; }\n"
                  "    var r = text_count(\"abc\");\n"
                  "    if (s.x > 0) { return t; }\n"
                  "    return a;\n"
                  "}\n";
        source += "fn call" + n + "() { var r = fun" + n + "(" + n + ", 2, S" + n + " { x: 1, e: E" + n + ".A }); }\n";
        if (i < 500) source += "fun" + n + "(g" + n + ", 3000000000, S" + n + " { x: 2, e: E" + n + ".C });\n";
    }
    // A chain whose return types flow against statement order, one function
    // per pass in a naive fixed-point loop.
    int chain = units / 4;
    for (int i = 0; i < chain; ++i) {
        std::string next = i + 1 < chain ? "link" + std::to_string(i + 1) + "(x)" : "x";
        source += "fn link" + std::to_string(i) + "(x) { return " + next + "; }\n";
    }
    if (chain > 0) source += "var chained = link0(1);\n";
    return source;
}

// One module parsed in memory; its tree moves into the program.
bool parse_program(const std::string& source, Program& program) {
    TreeContext tree;
    tree.limit = static_cast<size_t>(-1);
    Lexer lexer;
    if (!lexer_open_text(&lexer, source, "bench.vxl")) return false;
    lexer.unwind_on_error = true;
    try {
        Parser parser;
        parser_init(parser, lexer, 0, tree);
        while (parser.current.type != TOKEN_EOF) parse_statement(parser, program.stmts);
    } catch (const FrontendError&) {
        lexer_close(&lexer);
        return false;
    }
    lexer_close(&lexer);
    program_take_tree(program, tree);
    return true;
}

double elapsed_ms(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
    int units = argc > 1 ? std::atoi(argv[1]) : 20000;
    std::string source = generated_source(units);
    Program program;
    if (!parse_program(source, program)) return 1;

    auto start = std::chrono::steady_clock::now();
    if (!resolve_program(&program)) return 1;
    double resolve_ms = elapsed_ms(start);
    start = std::chrono::steady_clock::now();
    if (!infer_program(&program)) return 1;
    double infer_ms = elapsed_ms(start);

    std::printf("%zu statements, %zu generic instances: resolve %.1f ms, infer %.1f ms\n", program.stmts.size(),
                program.generics ? program.generics->items.size() : 0, resolve_ms, infer_ms);
    return 0;
}

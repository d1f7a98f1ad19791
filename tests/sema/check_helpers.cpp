/*
 * Parses source text held in memory as the single module "/src/main.vxl" and runs the checker on
 * the result. The parsed tree is moved into the caller's program so annotations can be inspected
 * afterwards. check_text records a syntax error as a test failure and returns ok 0 with no output.
 * Otherwise it returns the checker's result and everything it printed.
 */
#include "check_helpers.h"

#include <gtest/gtest.h>

#include "frontend/ast.h"
#include "frontend/lexer.h"
#include "frontend/parser.h"
#include "resolve_helpers.h"
#include "sema/sema.h"

bool parse_program_text(std::string_view text, ParsedProgram& out) {
    Lexer lexer;
    if (!lexer_open_text(&lexer, text, "/src/main.vxl")) return false;
    lexer.unwind_on_error = true;
    TreeContext tree;
    std::vector<StmtNode> stmts;
    // A FrontendError from lexing or parsing closes the lexer and returns false, leaving out
    // untouched.
    try {
        Parser parser;
        parser_init(parser, lexer, 0, tree);
        while (parser.current.type != TOKEN_EOF) parse_statement(parser, stmts);
    } catch (const FrontendError&) {
        lexer_close(&lexer);
        return false;
    }
    lexer_close(&lexer);
    out.program.stmts = std::move(stmts);
    out.program.modules = std::make_unique<ModuleTable>();
    out.program.modules->paths = {"/src/main.vxl"};
    program_take_tree(out.program, tree);
    out.parsed = true;
    return true;
}

CheckRun check_text(std::string_view text, ParsedProgram& parsed) {
    CheckRun run;
    if (!parse_program_text(text, parsed)) {
        ADD_FAILURE() << "syntax error in:\n" << text;
        return run;
    }
    Captured output = capture_output([&] { run.ok = check_program(&parsed.program); });
    run.out = std::move(output.out);
    run.err = std::move(output.err);
    return run;
}

// Test support for the parser: parsing in-memory text and printing trees as
// S-expressions, so that tables of cases can compare whole trees.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "frontend/ast.h"

struct ParseRun {
    bool ok = false;
    std::string tree;       // one line per top-level statement (empty on failure)
    std::string generics;   // the generic table, one "gN=Kind(args)@module" per instance
    std::string out;        // what the parse wrote to standard output
    std::string err;        // and to standard error
    size_t tree_bytes = 0;  // tree memory counted when the parse ended
};

// Parses `source` as module `module_index` of a fresh load, capturing both
// streams; the tree is freed before returning.
ParseRun parse_source(std::string_view source, size_t tree_limit = kTreeMemoryLimit, int module_index = 0);
// Parses each source as the next module (0, 1, ...) of one load.
ParseRun parse_modules(const std::vector<std::string>& sources);
// Parses `source` and, when it parses, hands its top-level statements to
// `inspect` before the tree is freed.
ParseRun parse_and_inspect(std::string_view source, const std::function<void(std::vector<StmtNode>&)>& inspect);

// Parses "var r = <expression>;" and gives the initializer's tree.
std::string expression_tree(std::string_view expression);

std::string expr_sexpr(const ExprNode* node);
std::string stmt_sexpr(const StmtNode* stmt);

// ---- tables of cases ----------------------------------------------------------------

struct ParseTreeCase {
    const char* source;
    const char* tree;
};

struct ParseErrorCase {
    const char* source;
    const char* out;  // what the failed parse wrote to standard output
    const char* err;  // and to standard error
};

// Each source parses, to exactly its tree.
void expect_trees(const std::vector<ParseTreeCase>& cases);
// Each source fails with exactly its lines on the two streams.
void expect_errors(const std::vector<ParseErrorCase>& cases);
// `at_limit` parses; `over_limit`, one past it, fails with exactly these lines.
void expect_limit(const std::string& at_limit, const std::string& over_limit, const char* out, const char* err);

// `item` n times, joined by `separator`.
std::string repeat(const std::string& item, int n, const std::string& separator);
// head0tail, head1tail, ... n items joined by `separator`.
std::string numbered(const std::string& head, int n, const std::string& tail, const std::string& separator);

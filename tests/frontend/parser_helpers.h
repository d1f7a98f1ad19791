// Test support for the parser: parsing in-memory text and printing trees as
// S-expressions, so that tables of cases can compare whole trees.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "frontend/ast.h"

struct ParseRun {
    bool ok = false;
    std::string tree;      // one line per top-level statement (empty on failure)
    std::string generics;  // the generic table, one "gN=Kind(args)@module" per instance
    std::string out;       // what the parse wrote to standard output
    std::string err;       // and to standard error
    size_t tree_bytes = 0; // tree memory counted when the parse ended
};

// Parses `source` as module `module_index` of a fresh load, capturing both
// streams; the tree is freed before returning.
ParseRun parse_source(std::string_view source, size_t tree_limit = kTreeMemoryLimit, int module_index = 0);
// Parses each source as the next module (0, 1, ...) of one load.
ParseRun parse_modules(const std::vector<std::string>& sources);

// Parses "var r = <expression>;" and gives the initializer's tree.
std::string expression_tree(std::string_view expression);

std::string expr_sexpr(const ExprNode* node);
std::string stmt_sexpr(const StmtNode* stmt);

// Project tooling: formatter, dependencies, templates, test runner.
// What other folders call; the declarations only the tools' own files share
// are in tools/tool_support.h.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct LockRecords;

enum TestMode {
    TEST_MODE_COMPARE = 0,
    TEST_MODE_INTERPRETER = 1,
    TEST_MODE_NATIVE = 2,
};

// ---- the formatter ------------------------------------------------------------------

// The whole text in the house layout; every line ends with "\n" (save one
// that ends inside a character literal left open). For a text the lexer
// reads, the result reads as the same tokens. Nothing when memory runs out.
std::optional<std::string> format_source_text(std::string_view source);
// Formats one file to standard output, or with `write_back` over itself. 0 or 1.
int cmd_fmt_file(const char* path, int write_back);

// ---- commands ---------------------------------------------------------------------------

// `vexla deps`. `locked` is vexla.lock as the calling command read it when it
// began; null reads it now.
int cmd_deps_lock(const char* project_dir, const LockRecords* locked = nullptr);
int cmd_new_project(const char* name, const char* lang, const char* template_name);
int cmd_test(const char* exe, const char* target, TestMode mode);

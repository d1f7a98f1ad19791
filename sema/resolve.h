// Module name resolution: the first pass over a loaded Program.
//
// Gives every top-level function, struct, enum and global variable its unique
// name "m%d_d%d" (module index, declaration index) and writes it into the
// declaration and every reference; resolves plain and alias-qualified names
// across modules; rewrites written types to unique names and to canonical
// generic instances; turns Enum.Member into EXPR_ENUM_MEMBER and alias.global
// into an identifier; interns the generic instances that built-in calls and
// from_json return. Every error is one line on standard error.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

#include "shared/types.h"

struct Program;
struct GenericInstance;

// Resolves the whole program once: 1 on success (also when already resolved),
// 0 after one message on standard error (also, silently, when an earlier pass failed).
int resolve_program(Program* program);

// Lookup index over a program's generic table for `generic_intern`. It catches
// up with entries appended since its last use; build it only once the parser's
// instances are resolved, since resolution rewrites their argument names.
struct GenericInternIndex {
    std::unordered_map<std::string, int32_t> first;  // instance key -> first index with it
    size_t indexed = 0;                              // table entries already in `first`
};

// The canonical name of the instance kind<arg_kind arg_name> (Result's error
// argument is metin), appending a new instance owned by `module` when the table
// has none. On failure prints "Vexla modul hatasi: <module path>: <reason> '<context>'"
// on standard error and returns an empty name.
std::string generic_intern(Program& program, GenericInternIndex& index, int module, TypeKind kind, TypeKind arg_kind,
                           std::string_view arg_name, std::string_view context);

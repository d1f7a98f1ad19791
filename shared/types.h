// Static type kinds shared by the parser, semantic analysis, the built-in
// table, the interpreter, the C translator and the language server.
#pragma once

#include <cstdint>

// The numbering is part of the built-in table and of the interpreter's values.
enum TypeKind : int32_t {
    TYPE_UNKNOWN = 0,  // not inferred yet
    TYPE_ERROR = 1,
    TYPE_VOID = 2,
    TYPE_I32 = 3,
    TYPE_I64 = 4,
    TYPE_F64 = 5,
    TYPE_BYTE = 6,
    TYPE_STRING = 7,
    TYPE_BOOL = 8,
    TYPE_STRUCT = 9,
    TYPE_ENUM = 10,
    TYPE_OPTION = 11,
    TYPE_RESULT = 12,
    TYPE_LIST = 13,
    TYPE_ARRAY = 14,  // array of i32
};

// Number of type arguments of a generic kind: Result 2, Option and List 1.
constexpr int generic_arity(int kind) {
    return kind == TYPE_RESULT ? 2 : (kind == TYPE_OPTION || kind == TYPE_LIST) ? 1 : 0;
}

// Printed name of a kind in messages; "bilinmeyen" for unknown, error and out of range.
const char* type_kind_name(int kind);

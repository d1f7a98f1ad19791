// Static type kinds shared by the parser, semantic analysis, the built-in
// table, the interpreter, the C translator and the language server, and the
// questions every one of them asks about a kind.
#pragma once

#include <cstdint>

// The numbering is part of the built-in table and of the interpreter's values.
// The underlying type is fixed: records that hold a kind keep a 4-byte field,
// and a value outside the list (an unchecked input) stays representable.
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

// A kind added after it becomes the new last one.
inline constexpr TypeKind kTypeKindLast = TYPE_ARRAY;

// Printed name of a kind in messages; "bilinmeyen" for unknown, error and out of range.
const char* type_kind_name(TypeKind kind);

// ---- kind predicates --------------------------------------------------------------
// Each answers one question about a kind alone; a kind added later is classified
// here once for every pass.

// Number of type arguments of a generic kind: Result 2, Option and List 1.
constexpr int generic_arity(TypeKind kind) {
    return kind == TYPE_RESULT ? 2 : (kind == TYPE_OPTION || kind == TYPE_LIST) ? 1 : 0;
}

// Option, Result and List: the kinds named by a generic instance.
constexpr bool type_is_generic(TypeKind kind) { return generic_arity(kind) > 0; }

constexpr bool type_is_option_or_result(TypeKind kind) { return kind == TYPE_OPTION || kind == TYPE_RESULT; }

// Struct, enum, Option, Result and List: the kinds whose type carries a name.
constexpr bool type_has_name(TypeKind kind) { return kind >= TYPE_STRUCT && kind <= TYPE_LIST; }

// A type that already failed or was never known: operators give up silently on it.
constexpr bool type_is_unusable(TypeKind kind) { return kind == TYPE_UNKNOWN || kind == TYPE_ERROR; }

// i32 and byte: the integers that widen to i64 and f64.
constexpr bool type_is_small_integer(TypeKind kind) { return kind == TYPE_I32 || kind == TYPE_BYTE; }

// i32, i64 and byte.
constexpr bool type_is_integer(TypeKind kind) { return type_is_small_integer(kind) || kind == TYPE_I64; }

// i32, i64, byte and f64: the operands of arithmetic.
constexpr bool type_is_numeric(TypeKind kind) { return type_is_integer(kind) || kind == TYPE_F64; }

// i32, i64, byte and bool: a value that is nothing but one whole number.
constexpr bool type_is_integer_or_bool(TypeKind kind) { return type_is_integer(kind) || kind == TYPE_BOOL; }

// i32, i64, byte, bool and enum: a value held as one whole number (an enum
// value as its member index).
constexpr bool type_is_integral(TypeKind kind) { return type_is_integer_or_bool(kind) || kind == TYPE_ENUM; }

// i32, i64, f64, byte, bool and enum: a value held whole in one C scalar,
// copied by value and owning no memory; a flat struct's fields are of these
// kinds or flat structs themselves.
constexpr bool type_is_scalar(TypeKind kind) { return type_is_integral(kind) || kind == TYPE_F64; }

// The scalar kinds and void: a result of these kinds never carries storage, so
// it never has to be copied out of the memory it was computed in.
constexpr bool type_is_scalar_or_void(TypeKind kind) { return type_is_scalar(kind) || kind == TYPE_VOID; }

// The scalar kinds, string and array: JSON holds the value as it is, with no
// struct fields or type arguments to judge first.
constexpr bool type_is_json_leaf(TypeKind kind) {
    return type_is_scalar(kind) || kind == TYPE_STRING || kind == TYPE_ARRAY;
}

// String, struct, array, Option, Result and List: a value that refers to memory
// of its own. (The C translator holds a struct whose fields are all scalars by
// value; it asks about the struct by name.)
constexpr bool type_owns_memory(TypeKind kind) {
    return kind == TYPE_STRING || kind == TYPE_STRUCT || kind == TYPE_ARRAY || type_is_generic(kind);
}

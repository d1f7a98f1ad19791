// Type rules of semantic analysis: kind rules, number literals, and the
// rules shared by inference and the checker (validity, JSON compatibility,
// value ordering, printing, assignability, returns, `?`).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "sema/symbols.h"
#include "shared/types.h"

struct ExprNode;
struct StmtNode;

// ---- kind rules ------------------------------------------------------------------
// (the predicates on one kind alone are in shared/types.h)

// Whether a value of the plain kind `actual` stands where `expected` is asked
// without a written conversion: the same kind, a small integer where i64 or
// f64 is asked, a byte where i32 is asked.
bool type_widens_to(TypeKind expected, TypeKind actual);
// Some 0 / None 1 for Option, Ok 0 / Err 1 for Result, else -1. The index is also
// the instance argument that carries the payload (Err carries argument 1).
int variant_index(TypeKind kind, std::string_view variant);
// Instance argument that holds a variant's payload: 1 for Err, else 0.
inline int variant_payload_argument(TypeKind kind, int variant) { return kind == TYPE_RESULT && variant == 1 ? 1 : 0; }

// ---- number literals ---------------------------------------------------------------

// The value of a number literal's text read as an integer; none when the text
// is not a whole integer or lies outside i64.
std::optional<int64_t> integer_literal_value(std::string_view text);
// The kind a number literal's text gives: f64 when it has a point or an
// exponent (its range is not judged here), else i32 when its value fits, else
// i64; TYPE_ERROR for an integer outside i64.
TypeKind number_literal_kind(std::string_view text);

// Type argument `arg` of the instance of this name, when the instance exists.
std::optional<TypeRef> generic_argument(const Program* program, std::string_view instance, int arg);

// ---- type rules ----------------------------------------------------------------------

bool type_is_json_compatible(TypeKind kind, std::string_view name, const TypeTable& types);
// Validity of a written type; prints on false.
bool type_check_declared(TypeKind kind, std::string_view name, const TypeTable& types, bool allow_unknown,
                         bool allow_void);
// Value-type ordering for C emission; `counter` is shared by the whole pass.
// Both print on false (invalid type or cycle).
bool type_order_value(TypeKind kind, std::string_view name, TypeTable& types, int32_t& counter);
bool struct_order_value(StructInfo& info, TypeTable& types, int32_t& counter);

// A type in source form, as the mismatch messages show it.
std::string type_format(TypeKind kind, std::string_view name, const TypeTable& types);

// Whether a value of the actual type may be stored where the expected type is
// asked. `actual_expr` (may be null) serves only the byte-literal rule. Prints the
// generic, enum and struct identity messages; other refusals are silent.
bool type_assignable(TypeKind expected_kind, std::string_view expected_name, TypeKind actual_kind,
                     std::string_view actual_name, const ExprNode* actual_expr, const TypeTable& types);

// True when every path through the statement ends in a return.
bool stmt_always_returns(const StmtNode* stmt);
// True when the expression is or contains a `?`.
bool expr_contains_propagation(const ExprNode* expr);

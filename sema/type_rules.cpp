/*
 * Holds the type rules that the checker shares: kind widening, variant indices, number-literal
 * kinds, JSON compatibility, validity of written types, value-type ordering, printing in source
 * form, assignability, and the return and `?` scans. Every rule reaches named types through the
 * TypeTable: structs through its index, enums through its map or a program scan, and generic
 * instances through the program. Recursion over struct fields and instance arguments is bounded by
 * a nesting guard when judging JSON compatibility and when printing. Ordering uses visit marks
 * instead, and a mark still in progress means a cycle. Refusals that explain themselves print
 * through check_report.
 */
#include "sema/type_rules.h"

#include <charconv>
#include <cstdio>

#include "frontend/ast.h"
#include "frontend/frontend.h"
#include "sema/check_messages.h"

// ---- kind rules ------------------------------------------------------------------

bool type_widens_to(TypeKind expected, TypeKind actual) {
    // Example: an expected i64 with an actual byte widens through the small-integer test; an
    // expected i32 with an actual i64 does not.
    if (expected == actual) return true;
    if (expected == TYPE_I64 || expected == TYPE_F64) return type_is_small_integer(actual);
    return expected == TYPE_I32 && actual == TYPE_BYTE;
}

int variant_index(TypeKind kind, std::string_view variant) {
    if (kind == TYPE_OPTION) {
        if (variant == "Some") return 0;
        if (variant == "None") return 1;
    } else if (kind == TYPE_RESULT) {
        if (variant == "Ok") return 0;
        if (variant == "Err") return 1;
    }
    return -1;
}

// ---- number literals ---------------------------------------------------------------

std::optional<int64_t> integer_literal_value(std::string_view text) {
    int64_t value = 0;
    // from_chars reports a range error for values outside i64, and the end check refuses trailing
    // text, so "12x" gives none.
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

TypeKind number_literal_kind(std::string_view text) {
    // A point or an exponent letter makes the literal f64 before any integer parse, so "1e3" is
    // f64 although its value is whole.
    if (text.find_first_of(".eE") != std::string_view::npos) return TYPE_F64;
    std::optional<int64_t> value = integer_literal_value(text);
    if (!value) return TYPE_ERROR;
    // Example: "2147483647" gives i32, "2147483648" gives i64, and "9223372036854775808" fails to
    // parse and gives TYPE_ERROR.
    return *value >= INT32_MIN && *value <= INT32_MAX ? TYPE_I32 : TYPE_I64;
}

// ---- generic instances ---------------------------------------------------------------

std::optional<TypeRef> generic_argument(const Program* program, std::string_view instance, int arg) {
    const GenericInstance* found = program_find_generic(program, instance);
    if (found == nullptr) return std::nullopt;
    return TypeRef{found->arg_kinds[arg], found->arg_names[arg]};
}

// ---- JSON compatibility ----------------------------------------------------------------

namespace {

// Far above any chain that valid tables allow (256 structs, 1024 instances); it
// only keeps a damaged table from recursing without end.
constexpr int kTypeNestingGuard = 2048;

// Verdicts already reached during one question, by struct or instance record:
// structs that share components form a graph whose paths multiply (16 fields
// of a struct with 16 fields of ...), so every record is judged once.
using JsonVerdicts = std::unordered_map<const void*, bool>;

// The verdict on a struct or instance record, judged on first sight only.
template <typename Judge>
bool remembered_verdict(const void* record, JsonVerdicts& verdicts, Judge judge) {
    auto found = verdicts.find(record);
    if (found != verdicts.end()) return found->second;
    // The verdict is stored only after the judge returns, so a path that comes back to a record
    // still being judged is ended by the depth guard rather than by the cache.
    bool verdict = judge();
    verdicts.emplace(record, verdict);
    return verdict;
}

bool json_compatible_at(TypeKind kind, std::string_view name, const TypeTable& types, int depth,
                        JsonVerdicts& verdicts) {
    if (depth > kTypeNestingGuard) return false;
    // Leaf kinds are accepted at once, with no table lookup.
    if (type_is_json_leaf(kind)) return true;
    switch (kind) {
    case TYPE_OPTION:
    case TYPE_LIST: {
        // Option and List carry their element in argument 0; an instance name that cannot be found
        // is refused.
        const GenericInstance* instance = program_find_generic(types.program, name);
        if (instance == nullptr) return false;
        return remembered_verdict(instance, verdicts, [&] {
            return json_compatible_at(instance->arg_kinds[0], instance->arg_names[0], types, depth + 1, verdicts);
        });
    }
    case TYPE_STRUCT: {
        const StructInfo* info = type_table_find_struct(types, name);
        if (info == nullptr) return false;
        return remembered_verdict(info, verdicts, [&] {
            // The first incompatible field ends the check, and a struct with no fields is
            // compatible.
            for (const StructField& field : info->fields) {
                if (!json_compatible_at(field.kind, field.type_name, types, depth + 1, verdicts)) {
                    return false;
                }
            }
            return true;
        });
    }
    // Any kind that is not a leaf, Option, List or struct is refused.
    default: return false;
    }
}

}  // namespace

bool type_is_json_compatible(TypeKind kind, std::string_view name, const TypeTable& types) {
    // Each question starts with a fresh cache, so verdicts never carry over between calls.
    JsonVerdicts verdicts;
    return json_compatible_at(kind, name, types, 0, verdicts);
}

// ---- validity of a written type -----------------------------------------------------------

namespace {

std::string to_string(std::string_view text) { return std::string(text); }

}  // namespace

bool type_check_declared(TypeKind kind, std::string_view name, const TypeTable& types, bool allow_unknown,
                         bool allow_void) {
    // A generic must exist, and its recorded kind must equal the written one, so an Option
    // instance named where a List is written is reported as undefined.
    if (type_is_generic(kind)) {
        const GenericInstance* instance = program_find_generic(types.program, name);
        if (instance == nullptr || instance->kind != kind) {
            check_report(CheckMessage::undefined_generic, to_string(name).c_str());
            return false;
        }
        // Both backends carry an Err payload as text, so no other error type can run.
        if (kind == TYPE_RESULT && instance->arg_kinds[1] != TYPE_STRING) {
            std::string error_type = type_format(instance->arg_kinds[1], instance->arg_names[1], types);
            check_report(CheckMessage::result_error_not_text, error_type.c_str());
            return false;
        }
        return true;
    }
    switch (kind) {
    case TYPE_ENUM:
        // An empty name is refused before any lookup.
        if (name.empty() || type_table_find_enum(types, name) == nullptr) {
            check_report(CheckMessage::undefined_enum, to_string(name).c_str());
            return false;
        }
        return true;
    case TYPE_STRUCT:
        if (name.empty() || type_table_find_struct(types, name) == nullptr) {
            check_report(CheckMessage::undefined_struct_type, to_string(name).c_str());
            return false;
        }
        return true;
    case TYPE_UNKNOWN:
    case TYPE_VOID:
    case TYPE_ERROR:
        // Unknown and void pass only when their flag allows them; TYPE_ERROR is always refused.
        if ((kind == TYPE_UNKNOWN && allow_unknown) || (kind == TYPE_VOID && allow_void)) return true;
        check_report(CheckMessage::invalid_type);
        return false;
    // Plain kinds need no table and are always valid.
    default: return true;
    }
}

// ---- value-type ordering ------------------------------------------------------------------

bool type_order_value(TypeKind kind, std::string_view name, TypeTable& types, int32_t& counter) {
    // Validation comes first, which guarantees that the struct and instance lookups below find
    // their records.
    if (!type_check_declared(kind, name, types, false, false)) return false;
    if (kind == TYPE_STRUCT) return struct_order_value(*type_table_find_struct(types, name), types, counter);
    if (!type_is_generic(kind)) return true;

    GenericInstance* instance = program_find_generic(types.program, name);
    // A done mark means the instance is already ordered. An in-progress mark means it was reached
    // again while its own arguments were being ordered, which is a cycle.
    if (instance->order_state == VisitMark::done) return true;
    if (instance->order_state == VisitMark::in_progress) {
        check_report(CheckMessage::cyclic_generic);
        return false;
    }
    instance->order_state = VisitMark::in_progress;
    for (int arg = 0; arg < generic_arity(kind); ++arg) {
        if (!type_order_value(instance->arg_kinds[arg], instance->arg_names[arg], types, counter)) {
            return false;
        }
    }
    // The number is taken only after every argument is ordered, so dependencies always get smaller
    // numbers. Example: for a List of struct Point with the counter at 0, Point gets 0 and the
    // list instance gets 1.
    instance->order = counter++;
    instance->order_state = VisitMark::done;
    return true;
}

bool struct_order_value(StructInfo& info, TypeTable& types, int32_t& counter) {
    if (info.order_state == VisitMark::done) return true;
    if (info.order_state == VisitMark::in_progress) {
        // A struct met again while it is in progress contains itself by value through some chain
        // of fields or instance arguments.
        check_report(CheckMessage::cyclic_struct, info.decl->name.c_str());
        return false;
    }
    info.order_state = VisitMark::in_progress;
    for (const StructField& field : info.fields) {
        if (!type_order_value(field.kind, field.type_name, types, counter)) return false;
    }
    // The order is stored on the declaration node rather than on the StructInfo.
    info.decl->order_level = counter++;
    info.order_state = VisitMark::done;
    return true;
}

// ---- printing -----------------------------------------------------------------------------

namespace {

// "path::Name" of a struct or enum declaration; the module part only when the
// program has a module table.
void append_declared_name(std::string& out, const StmtNode* decl, const TypeTable& types) {
    if (decl == nullptr) {
        out += '?';
        return;
    }
    const char* path = program_module_path(types.program, decl->module);
    if (path != nullptr) {
        out += path;
        out += "::";
    }
    out += decl->name;
}

const StmtNode* struct_decl_of(std::string_view name, const TypeTable& types) {
    const StructInfo* info = type_table_find_struct(types, name);
    return info == nullptr ? nullptr : info->decl;
}

void append_type(std::string& out, TypeKind kind, std::string_view name, const TypeTable& types, int depth) {
    // A generic prints its kind name followed by its arguments, separated by ", ", inside angle
    // brackets. A missing instance, or a depth past the guard, prints empty brackets.
    if (type_is_generic(kind)) {
        out += type_kind_name(kind);
        out += '<';
        const GenericInstance* instance = program_find_generic(types.program, name);
        if (instance != nullptr && depth < kTypeNestingGuard) {
            for (int arg = 0; arg < generic_arity(kind); ++arg) {
                if (arg > 0) out += ", ";
                append_type(out, instance->arg_kinds[arg], instance->arg_names[arg], types, depth + 1);
            }
        }
        out += '>';
    } else if (kind == TYPE_STRUCT) {
        append_declared_name(out, struct_decl_of(name, types), types);
    } else if (kind == TYPE_ENUM) {
        append_declared_name(out, type_table_find_enum(types, name), types);
    } else {
        out += type_kind_name(kind);
    }
}

// The module path and source name of a declaration for the identity messages;
// "?" stands for whatever is missing.
struct DeclaredIdentity {
    std::string module = "?";
    std::string name = "?";
};

DeclaredIdentity identity_of(const StmtNode* decl, const TypeTable& types) {
    DeclaredIdentity identity;
    if (decl == nullptr) return identity;
    // The module stays "?" when the program gives no path for the declaration's module.
    if (const char* path = program_module_path(types.program, decl->module)) identity.module = path;
    identity.name = decl->name;
    return identity;
}

void report_identity_mismatch(CheckMessage message, const StmtNode* expected, const StmtNode* actual,
                              const TypeTable& types) {
    DeclaredIdentity want = identity_of(expected, types);
    DeclaredIdentity got = identity_of(actual, types);
    check_report(message, want.module.c_str(), want.name.c_str(), got.module.c_str(), got.name.c_str());
}

// A number literal whose decimal value lies in 0..255.
bool is_byte_literal(const ExprNode* expr) {
    if (expr == nullptr || expr->kind != EXPR_LITERAL || expr->literal_kind != LIT_NUMBER) return false;
    std::optional<int64_t> value = integer_literal_value(expr->text);
    // Example: "255" counts as a byte literal, while "256", "-1" and "2.0" do not.
    return value && *value >= 0 && *value <= 255;
}

}  // namespace

std::string type_format(TypeKind kind, std::string_view name, const TypeTable& types) {
    std::string out;
    append_type(out, kind, name, types, 0);
    return out;
}

// ---- assignability ------------------------------------------------------------------------

bool type_assignable(TypeKind expected_kind, std::string_view expected_name, TypeKind actual_kind,
                     std::string_view actual_name, const ExprNode* actual_expr, const TypeTable& types) {
    // Two generics of the same kind match only when their instance names are equal; otherwise both
    // types are printed in source form in the message.
    if (expected_kind == actual_kind && type_is_generic(expected_kind)) {
        if (expected_name == actual_name) return true;
        std::string want = type_format(expected_kind, expected_name, types);
        std::string got = type_format(actual_kind, actual_name, types);
        check_report(CheckMessage::generic_mismatch, want.c_str(), got.c_str());
        return false;
    }
    // Enums, like structs below, match by unique name, and a mismatch names the module and
    // declaration of each side.
    if (expected_kind == TYPE_ENUM && actual_kind == TYPE_ENUM) {
        if (expected_name == actual_name) return true;
        report_identity_mismatch(CheckMessage::enum_identity, type_table_find_enum(types, expected_name),
                                 type_table_find_enum(types, actual_name), types);
        return false;
    }
    if (expected_kind == TYPE_STRUCT && actual_kind == TYPE_STRUCT) {
        if (expected_name == actual_name) return true;
        report_identity_mismatch(CheckMessage::struct_identity, struct_decl_of(expected_name, types),
                                 struct_decl_of(actual_name, types), types);
        return false;
    }
    if (type_widens_to(expected_kind, actual_kind)) return true;
    // i32 narrows to byte only for a literal from 0 to 255; an i32 variable is refused without a
    // message.
    if (expected_kind == TYPE_BYTE && actual_kind == TYPE_I32) return is_byte_literal(actual_expr);
    return false;
}

// ---- control flow and `?` ------------------------------------------------------------------

bool stmt_always_returns(const StmtNode* stmt) {
    if (stmt == nullptr) return false;
    switch (stmt->kind) {
    case STMT_RETURN: return true;
    case STMT_BLOCK:
        // A block returns when any of its statements always returns, whatever follows that
        // statement.
        for (const StmtNode& inner : stmt->stmts) {
            if (stmt_always_returns(&inner)) return true;
        }
        return false;
    case STMT_IF:
        // An if without an else may skip its body, so it returns only when both branches always
        // return.
        return stmt->else_body != nullptr && stmt_always_returns(stmt->then_body) &&
               stmt_always_returns(stmt->else_body);
    case STMT_MATCH:
        // Only a match with exactly two arms, both of which always return, counts as returning.
        return stmt->arms.size() == 2 && stmt_always_returns(stmt->arms[0].body) &&
               stmt_always_returns(stmt->arms[1].body);
    case STMT_WHILE:
    case STMT_FOR:
    case STMT_FOREACH:  // a loop may run no time
    case STMT_VAR_DECL:
    case STMT_ASSIGN:
    case STMT_PRINT:
    case STMT_BREAK:
    case STMT_CONTINUE:
    case STMT_FUNCTION:
    case STMT_EXPR:
    case STMT_STRUCT:
    case STMT_ENUM: return false;
    }
    // This covers kind values outside the listed cases.
    return false;
}

bool expr_contains_propagation(const ExprNode* expr) {
    if (expr == nullptr) return false;
    if (expr->kind == EXPR_PROPAGATE) return true;
    bool found = false;
    // Once a child has been found, the short-circuit skips recursion into the remaining children,
    // although the iteration still visits each of them.
    expr_for_each_child(expr, [&](const ExprNode* child) { found = found || expr_contains_propagation(child); });
    return found;
}

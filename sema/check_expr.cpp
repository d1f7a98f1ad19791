/*
 * Computes the static type of every expression node and reports the first rule it breaks.
 * check_expr_store sends a node through check_node to a checker for its kind, and each checker
 * returns a TypeRef: a kind plus a type name for named kinds. Children are checked through child,
 * which re-enters check_expr, so every visited node has its result_kind and result_type stored
 * before its parent reads them. Some checkers also write annotations on the node (symbol_id,
 * variant_index, payload_kind, coalesce_mode, callee_index, field_index, element_kind). A failure
 * reports through check_report and returns TYPE_ERROR, which several parents pass on without a
 * second message.
 */
#include "sema/check_expr.h"

#include <cmath>
#include <cstdlib>
#include <optional>

#include "frontend/ast.h"
#include "frontend/frontend.h"
#include "frontend/token.h"
#include "sema/check_messages.h"
#include "shared/builtins.h"

namespace {

// The error result with an empty name; callers return it either after a check_report or silently
// when a child already failed.
TypeRef failed() { return TypeRef{TYPE_ERROR, {}}; }

// Result for kinds that carry no type name, such as bool, string or the numeric kinds.
TypeRef of_kind(TypeKind kind) { return TypeRef{kind, {}}; }

// Checks a child through the store and returns its type.
TypeRef child(ExprNode* expr, CheckContext& ctx) {
    // The child's name is filled by check_expr from the node it has just annotated, so parent and
    // child always agree on the stored type.
    TypeRef type;
    type.kind = check_expr(expr, ctx, type.name);
    return type;
}

// Operand pairs that arithmetic and ordering accept: integers among themselves,
// f64 with f64 or a small integer; never i64 with f64.
bool numeric_pair(TypeKind left, TypeKind right) {
    if (type_is_integer(left) && type_is_integer(right)) return true;
    if (type_is_small_integer(left) && right == TYPE_F64) return true;
    return left == TYPE_F64 && (right == TYPE_F64 || type_is_small_integer(right));
}

// The checked expression node goes along to type_assignable so the rule can look at it; enum
// equality passes nullptr because no single node stands for the value.
bool assignable(const TypeRef& expected, const TypeRef& actual, const ExprNode* actual_expr, const CheckContext& ctx) {
    return type_assignable(expected.kind, expected.name, actual.kind, actual.name, actual_expr, ctx.types);
}

// ---- literals -------------------------------------------------------------------------

// A non-zero digit before the exponent: such a literal must not read as zero.
bool mantissa_is_nonzero(const std::string& text) {
    // Only the mantissa counts: "0.0e5" reaches 'e' without a non-zero digit and gives false,
    // while "0.001" gives true at '1'.
    for (char c : text) {
        if (c == 'e' || c == 'E') break;
        if (c >= '1' && c <= '9') return true;
    }
    return false;
}

// number_literal_kind picks the kind from the text; f64 literals are then parsed to prove they can
// be held, and TYPE_ERROR from the classifier means an integer too large for i64.
TypeRef check_number(const ExprNode& expr) {
    const std::string& text = expr.text;
    TypeKind kind = number_literal_kind(text);
    if (kind == TYPE_F64) {
        // strtod reads in the C locale: the program never changes it.
        char* end = nullptr;
        double value = std::strtod(text.c_str(), &end);
        // The literal must be consumed to its last character; an empty text never counts as whole.
        bool whole = !text.empty() && end == text.c_str() + text.size();
        // Rejects trailing unparsed characters, overflow such as "1e400" (strtod returns infinity,
        // which is not finite), and underflow such as "1e-400", which parses to 0.0 although its
        // mantissa has a '1'; "0e10" is zero on purpose and passes.
        if (!whole || !std::isfinite(value) || (value == 0.0 && mantissa_is_nonzero(text))) {
            check_report(CheckMessage::f64_range);
            return failed();
        }
    } else if (kind == TYPE_ERROR) {
        check_report(CheckMessage::int_range);
        return failed();
    }
    return of_kind(kind);
}

TypeRef check_identifier(ExprNode& expr, CheckContext& ctx) {
    // Resolution uses both the source text and the unique name; a miss reports the name as
    // written.
    const SymbolEntry* entry = symtab_find_reference(ctx.symbols, expr.text, expr.unique_name);
    if (entry == nullptr) {
        check_report(CheckMessage::undefined_name, expr.text.c_str());
        return failed();
    }
    // The symbol id is kept on the node so later passes can reach the same entry without another
    // lookup.
    expr.symbol_id = entry->id;
    return TypeRef{entry->kind, entry->type_name};
}

TypeRef check_literal(ExprNode& expr, CheckContext& ctx) {
    switch (expr.literal_kind) {
    case LIT_NUMBER: return check_number(expr);
    case LIT_STRING: return of_kind(TYPE_STRING);
    case LIT_BOOL: return of_kind(TYPE_BOOL);
    case LIT_IDENTIFIER: return check_identifier(expr, ctx);
    }
    // Reached only for a literal_kind outside the four handled values; no message is printed.
    return failed();
}

// ---- constructors -----------------------------------------------------------------------

TypeRef check_variant(ExprNode& expr, CheckContext& ctx) {
    // The payload is checked before the constructor is validated, so the operand node is annotated
    // even when the variant is rejected.
    TypeRef payload = expr.operand != nullptr ? child(expr.operand, ctx) : TypeRef{};
    const GenericInstance* instance = program_find_generic(ctx.types.program, expr.instance);
    // A negative index means the name is not a variant of the node's generic kind.
    int variant = variant_index(expr.generic_kind, expr.name);
    if (instance == nullptr || instance->kind != expr.generic_kind || variant < 0) {
        check_report(CheckMessage::invalid_variant, expr.name.c_str());
        return failed();
    }
    // Variant 1 of Option is the only constructor without a payload; every other variant of either
    // kind needs exactly one operand.
    bool wants_payload = !(expr.generic_kind == TYPE_OPTION && variant == 1);
    // Catches both a missing payload and a payload given to the payload-less variant.
    if (wants_payload != (expr.operand != nullptr)) {
        check_report(CheckMessage::variant_count);
        return failed();
    }
    expr.variant_index = variant;
    if (wants_payload) {
        // variant_payload_argument chooses which of the instance's generic arguments the payload
        // must fit.
        int arg = variant_payload_argument(expr.generic_kind, variant);
        TypeRef expected{instance->arg_kinds[arg], instance->arg_names[arg]};
        if (!assignable(expected, payload, expr.operand, ctx)) {
            check_report(CheckMessage::variant_type);
            return failed();
        }
        // Records the declared argument kind, not the operand's own kind.
        expr.payload_kind = expected.kind;
    }
    // The result is named by the instance the node already carries.
    return TypeRef{expr.generic_kind, expr.instance};
}

TypeRef check_list_empty(ExprNode& expr, CheckContext& ctx) {
    const GenericInstance* instance = program_find_generic(ctx.types.program, expr.instance);
    // A missing instance or a non-List instance fails without a message.
    if (instance == nullptr || instance->kind != TYPE_LIST) return failed();
    return TypeRef{TYPE_LIST, expr.instance};
}

// ---- operators ----------------------------------------------------------------------------

TypeRef check_logical(ExprNode& expr, const TypeRef& left, const TypeRef& right) {
    const char* spelling = expr.op == TOKEN_AMP_AMP ? "&&" : "||";
    // A '?' anywhere in the right operand is rejected before the operand types are looked at; the
    // left operand may contain one.
    if (expr_contains_propagation(expr.right)) {
        check_report(CheckMessage::propagate_on_right, spelling);
        return failed();
    }
    if (left.kind == TYPE_BOOL && right.kind == TYPE_BOOL) return of_kind(TYPE_BOOL);
    check_report(CheckMessage::logical_operands, spelling);
    return failed();
}

TypeRef check_arithmetic(ExprNode& expr, const TypeRef& left, const TypeRef& right) {
    // '+' on two strings is concatenation; every other operator on strings falls through to the
    // numeric rules and fails there.
    if (expr.op == TOKEN_PLUS && left.kind == TYPE_STRING && right.kind == TYPE_STRING) {
        return of_kind(TYPE_STRING);
    }
    if (type_is_integer(left.kind) && type_is_integer(right.kind)) {
        // Integer results widen to i64 if either side is i64, otherwise i32: i32 - i64 gives i64,
        // i32 * i32 gives i32.
        return of_kind(left.kind == TYPE_I64 || right.kind == TYPE_I64 ? TYPE_I64 : TYPE_I32);
    }
    // Mixed pairs allowed by numeric_pair yield f64, but '%' does not accept them: f64 % f64
    // reports numeric_operands, while integer '%' was already accepted above.
    if (expr.op != TOKEN_PERCENT && numeric_pair(left.kind, right.kind)) return of_kind(TYPE_F64);
    check_report(CheckMessage::numeric_operands);
    return failed();
}

TypeRef check_equality(const TypeRef& left, const TypeRef& right, CheckContext& ctx) {
    if (left.kind == TYPE_ENUM && right.kind == TYPE_ENUM) {
        // The identity message comes from the assignability rule.
        return assignable(left, right, nullptr, ctx) ? of_kind(TYPE_BOOL) : failed();
    }
    // Strings and bools compare only with their own kind; numbers go through numeric_pair, so i64
    // == f64 is rejected just as it is for arithmetic.
    bool same_plain = left.kind == right.kind && (left.kind == TYPE_STRING || left.kind == TYPE_BOOL);
    if (same_plain || numeric_pair(left.kind, right.kind)) return of_kind(TYPE_BOOL);
    // Both kind names go into the message, left operand first.
    check_report(CheckMessage::equality_operands, type_kind_name(left.kind), type_kind_name(right.kind));
    return failed();
}

TypeRef check_binary(ExprNode& expr, CheckContext& ctx) {
    // Both operands are checked before any rule applies, so both nodes are annotated even when one
    // of them fails.
    TypeRef left = child(expr.left, ctx);
    TypeRef right = child(expr.right, ctx);
    // A failing operand has already reported, so the binary node fails quietly.
    if (type_is_unusable(left.kind) || type_is_unusable(right.kind)) return failed();
    switch (expr.op) {
    case TOKEN_AMP_AMP:
    case TOKEN_PIPE_PIPE: return check_logical(expr, left, right);
    case TOKEN_PLUS:
    case TOKEN_MINUS:
    case TOKEN_STAR:
    case TOKEN_SLASH:
    case TOKEN_PERCENT: return check_arithmetic(expr, left, right);
    case TOKEN_GREATER:
    case TOKEN_GREATER_EQUAL:
    case TOKEN_LESS:
    case TOKEN_LESS_EQUAL:
        if (numeric_pair(left.kind, right.kind)) return of_kind(TYPE_BOOL);
        check_report(CheckMessage::comparison_operands);
        return failed();
    case TOKEN_EQUAL_EQUAL:
    case TOKEN_BANG_EQUAL: return check_equality(left, right, ctx);
    // Any other operator token fails without a message.
    default: return failed();
    }
}

TypeRef check_negate(ExprNode& expr, CheckContext& ctx) {
    TypeRef operand = child(expr.operand, ctx);
    // Negating a byte gives i32; i32, i64 and f64 keep their own TypeRef.
    if (operand.kind == TYPE_BYTE) return of_kind(TYPE_I32);
    if (operand.kind == TYPE_I32 || operand.kind == TYPE_I64 || operand.kind == TYPE_F64) return operand;
    check_report(CheckMessage::negate_operand);
    return failed();
}

TypeRef check_not(ExprNode& expr, CheckContext& ctx) {
    if (child(expr.operand, ctx).kind == TYPE_BOOL) return of_kind(TYPE_BOOL);
    check_report(CheckMessage::not_operand);
    return failed();
}

TypeRef check_coalesce(ExprNode& expr, CheckContext& ctx) {
    TypeRef left = child(expr.left, ctx);
    TypeRef right = child(expr.right, ctx);
    // Same quiet failure as for binary operators when either side already failed.
    if (type_is_unusable(left.kind) || type_is_unusable(right.kind)) return failed();
    // Checked after the operand types, so a failing right operand reports its own message instead
    // of this one.
    if (expr_contains_propagation(expr.right)) {
        check_report(CheckMessage::propagate_on_right, "??");
        return failed();
    }
    if (!type_is_option_or_result(left.kind)) {
        check_report(CheckMessage::coalesce_left);
        return failed();
    }
    // Mode 0: the default has exactly the left Option/Result type, and the whole expression keeps
    // that type.
    if (right.kind == left.kind && right.name == left.name) {
        expr.coalesce_mode = 0;
        return left;
    }
    // Mode 1: the default must fit generic argument 0 and the result is that payload type; with an
    // Option<i32> on the left, an i32 default gives i32, while an Option<i32> default takes mode
    // 0.
    std::optional<TypeRef> payload = generic_argument(ctx.types.program, left.name, 0);
    if (!payload || !assignable(*payload, right, expr.right, ctx)) {
        check_report(CheckMessage::coalesce_default);
        return failed();
    }
    expr.coalesce_mode = 1;
    return *payload;
}

// The error arguments of two Result instances name the same type.
bool same_error_type(const CheckContext& ctx, std::string_view operand, std::string_view function) {
    // Argument 1 of a Result instance is its error type.
    std::optional<TypeRef> a = generic_argument(ctx.types.program, operand, 1);
    std::optional<TypeRef> b = generic_argument(ctx.types.program, function, 1);
    if (!a || !b || a->kind != b->kind) return false;
    // Equal kinds suffice for kinds without a name; named kinds must also match by name.
    return !type_has_name(a->kind) || a->name == b->name;
}

TypeRef check_propagate(ExprNode& expr, CheckContext& ctx) {
    TypeRef operand = child(expr.operand, ctx);
    if (type_is_unusable(operand.kind)) return failed();
    // A null current function means the expression is outside any function body.
    if (ctx.current == nullptr) {
        check_report(CheckMessage::propagate_outside_function);
        return failed();
    }
    if (!type_is_option_or_result(operand.kind)) {
        check_report(CheckMessage::propagate_operand);
        return failed();
    }
    // The operand kind must equal the enclosing function's return kind, so '?' on an Option inside
    // a Result-returning function is rejected.
    if (operand.kind != ctx.current->ret_kind) {
        check_report(CheckMessage::propagate_return_kind, type_kind_name(operand.kind));
        return failed();
    }
    // Only Result has an error argument to compare; Option passes once the kinds match.
    if (operand.kind == TYPE_RESULT && !same_error_type(ctx, operand.name, ctx.current->ret_type)) {
        check_report(CheckMessage::propagate_error_type);
        return failed();
    }
    std::optional<TypeRef> payload = generic_argument(ctx.types.program, operand.name, 0);
    // '?' yields argument 0, the success payload; a missing argument fails without a message.
    return payload ? *payload : failed();
}

TypeRef check_from_json(ExprNode& expr, CheckContext& ctx) {
    if (child(expr.operand, ctx).kind != TYPE_STRING) {
        check_report(CheckMessage::from_json_argument);
        return failed();
    }
    // The target must be a known struct and one the JSON rules accept; the result is the Result
    // instance the node carries.
    if (expr.target_kind != TYPE_STRUCT || type_table_find_struct(ctx.types, expr.name) == nullptr ||
        !type_is_json_compatible(TYPE_STRUCT, expr.name, ctx.types)) {
        check_report(CheckMessage::from_json_target);
        return failed();
    }
    return TypeRef{TYPE_RESULT, expr.instance};
}

TypeRef check_byte_cast(ExprNode& expr, CheckContext& ctx) {
    // Any integer operand is accepted; this check does not test its value against the byte range.
    if (type_is_integer(child(expr.operand, ctx).kind)) return of_kind(TYPE_BYTE);
    check_report(CheckMessage::byte_cast_operand);
    return failed();
}

// ---- calls ----------------------------------------------------------------------------------

// Whether a built-in row accepts an argument: a plain kind widens as in any
// assignment; a list slot takes only List<byte>.
bool row_accepts(TypeKind wanted, const TypeRef& actual, const CheckContext& ctx) {
    // A list slot accepts only a List whose element type is byte, so a List<i32> argument is
    // rejected.
    if (wanted == TYPE_LIST) {
        if (actual.kind != TYPE_LIST) return false;
        std::optional<TypeRef> element = generic_argument(ctx.types.program, actual.name, 0);
        return element && element->kind == TYPE_BYTE;
    }
    return type_widens_to(wanted, actual.kind);
}

TypeRef check_row_call(ExprNode& expr, const BuiltinSignature& row, CheckContext& ctx) {
    // The count is checked before any argument, so with a wrong count no argument node is
    // annotated.
    if (static_cast<int>(expr.args.size()) != row.arity) {
        check_report(CheckMessage::argument_count, expr.name.c_str(), row.arity);
        return failed();
    }
    // Stops at the first mismatch; later arguments stay unchecked.
    for (int i = 0; i < row.arity; ++i) {
        TypeRef arg = child(expr.args[i], ctx);
        if (!row_accepts(row.arg_kind[i], arg, ctx)) {
            const char* wanted = row.arg_kind[i] == TYPE_LIST ? "List<byte>" : type_kind_name(row.arg_kind[i]);
            check_report(CheckMessage::argument_type, expr.name.c_str(), i + 1, wanted);
            return failed();
        }
    }
    // Only generic return kinds take the call's instance name; all others stay unnamed.
    return TypeRef{row.ret_kind, type_is_generic(row.ret_kind) ? expr.instance : std::string()};
}

// Checks every argument against a fixed list of plain kinds, widened as in any
// assignment; `port_message` selects the app_run wording.
bool check_plain_arguments(ExprNode& expr, CheckContext& ctx, std::initializer_list<TypeKind> kinds,
                           bool port_message) {
    // Callers must have checked that args has at least as many entries as kinds, because args is
    // indexed here without a bound check; both callers compare the counts first.
    int position = 0;
    for (TypeKind wanted : kinds) {
        TypeRef arg = child(expr.args[position], ctx);
        // Incremented before reporting, so messages count arguments from 1.
        ++position;
        if (type_widens_to(wanted, arg.kind)) continue;
        if (port_message) {
            // The port wording fixes the expected kind in its text, so only the name and position
            // are passed.
            check_report(CheckMessage::port_type, expr.name.c_str(), position);
        } else {
            check_report(CheckMessage::argument_type, expr.name.c_str(), position, type_kind_name(wanted));
        }
        return false;
    }
    return true;
}

TypeRef check_length(ExprNode& expr, CheckContext& ctx) {
    if (expr.args.size() != 1) {
        check_report(CheckMessage::length_count, expr.name.c_str(), static_cast<int>(expr.args.size()));
        return failed();
    }
    TypeKind kind = child(expr.args[0], ctx).kind;
    // Accepts string, List, array and the unknown kind; the length is always i32.
    if (kind == TYPE_STRING || kind == TYPE_LIST || kind == TYPE_ARRAY || kind == TYPE_UNKNOWN) {
        return of_kind(TYPE_I32);
    }
    check_report(CheckMessage::length_type, expr.name.c_str());
    return failed();
}

TypeRef check_to_string(ExprNode& expr, CheckContext& ctx) {
    if (expr.args.size() != 1) {
        check_report(CheckMessage::one_argument, expr.name.c_str());
        return failed();
    }
    TypeKind kind = child(expr.args[0], ctx).kind;
    // Scalars and strings convert; anything else reports to_string_type.
    if (type_is_scalar(kind) || kind == TYPE_STRING) return of_kind(TYPE_STRING);
    check_report(CheckMessage::to_string_type, expr.name.c_str());
    return failed();
}

TypeRef check_to_json(ExprNode& expr, CheckContext& ctx) {
    if (expr.args.size() != 1) {
        check_report(CheckMessage::one_argument, expr.name.c_str());
        return failed();
    }
    TypeRef arg = child(expr.args[0], ctx);
    if (type_is_unusable(arg.kind)) return failed();
    // Compatibility is judged by kind and name, so a struct is judged by its own named type.
    if (!type_is_json_compatible(arg.kind, arg.name, ctx.types)) {
        check_report(CheckMessage::to_json_type, expr.name.c_str());
        return failed();
    }
    return of_kind(TYPE_STRING);
}

TypeRef check_list_append(ExprNode& expr, CheckContext& ctx) {
    if (expr.args.size() != 2) {
        check_report(CheckMessage::list_append_count);
        return failed();
    }
    TypeRef list = child(expr.args[0], ctx);
    // The element type is List argument 0; a non-List first argument gives no element and reports
    // list_append_first without checking the second argument.
    std::optional<TypeRef> element =
        list.kind == TYPE_LIST ? generic_argument(ctx.types.program, list.name, 0) : std::nullopt;
    if (!element) {
        check_report(CheckMessage::list_append_first);
        return failed();
    }
    // element_kind is stored before the value is checked, so it is set even when the value is
    // rejected.
    expr.element_kind = element->kind;
    TypeRef value = child(expr.args[1], ctx);
    if (!assignable(*element, value, expr.args[1], ctx)) {
        check_report(CheckMessage::list_element_type);
        return failed();
    }
    // The call's type is the list's own type, name included.
    return list;
}

// app_run and app_run_max: one or two ports.
TypeRef check_app_run(ExprNode& expr, CheckContext& ctx, int ports) {
    if (static_cast<int>(expr.args.size()) != ports) {
        check_report(CheckMessage::argument_count, expr.name.c_str(), ports);
        return failed();
    }
    // Each port must widen to i32; the result is the Result instance the node carries.
    bool ok = ports == 1 ? check_plain_arguments(expr, ctx, {TYPE_I32}, true)
                         : check_plain_arguments(expr, ctx, {TYPE_I32, TYPE_I32}, true);
    return ok ? TypeRef{TYPE_RESULT, expr.instance} : failed();
}

// server_start, server_env and api_portal: fixed plain arguments.
TypeRef check_server_call(ExprNode& expr, CheckContext& ctx, std::initializer_list<TypeKind> kinds, TypeKind result) {
    // The count is checked before any argument, with its own count message.
    if (expr.args.size() != kinds.size()) {
        check_report(CheckMessage::server_argument_count, expr.name.c_str(), static_cast<int>(kinds.size()));
        return failed();
    }
    return check_plain_arguments(expr, ctx, kinds, false) ? of_kind(result) : failed();
}

TypeRef check_special_call(ExprNode& expr, SpecialBuiltin special, CheckContext& ctx) {
    switch (special) {
    case SPECIAL_LENGTH: return check_length(expr, ctx);
    case SPECIAL_TO_STRING: return check_to_string(expr, ctx);
    case SPECIAL_TO_JSON: return check_to_json(expr, ctx);
    case SPECIAL_LIST_APPEND: return check_list_append(expr, ctx);
    case SPECIAL_APP_RUN: return check_app_run(expr, ctx, 1);
    case SPECIAL_APP_RUN_MAX: return check_app_run(expr, ctx, 2);
    // server_start takes i32, i32 and string and returns i32; server_env and api_portal return
    // void.
    case SPECIAL_SERVER_START: return check_server_call(expr, ctx, {TYPE_I32, TYPE_I32, TYPE_STRING}, TYPE_I32);
    case SPECIAL_SERVER_ENV: return check_server_call(expr, ctx, {TYPE_STRING}, TYPE_VOID);
    case SPECIAL_API_PORTAL: return check_server_call(expr, ctx, {TYPE_BOOL}, TYPE_VOID);
    case SPECIAL_NONE: break;
    }
    // SPECIAL_NONE fails without a message; check_call never passes it.
    return failed();
}

TypeRef check_user_call(ExprNode& expr, CheckContext& ctx) {
    auto found = ctx.functions.by_name.find(expr.unique_name);
    // An empty unique name is reported as undefined whatever the lookup returned.
    if (expr.unique_name.empty() || found == ctx.functions.by_name.end()) {
        check_report(CheckMessage::undefined_function, expr.name.c_str());
        return failed();
    }
    const FunctionInfo& callee = ctx.functions.items[found->second];
    // Messages use the declared name, not the unique name.
    const char* name = declared_name(callee.decl);
    int expected = static_cast<int>(callee.params.size());
    int given = static_cast<int>(expr.args.size());
    if (expected != given) {
        check_report(CheckMessage::call_argument_count, name, expected, given);
        return failed();
    }
    // Stored as the table index plus one (the first function gets 1), after the count check and
    // before the arguments are checked.
    expr.callee_index = found->second + 1;
    for (int i = 0; i < given; ++i) {
        TypeRef arg = child(expr.args[i], ctx);
        // An argument that already failed stops the call check without a further message.
        if (type_is_unusable(arg.kind)) return failed();
        const TypeRef& param = callee.params[i];
        if (!assignable(param, arg, expr.args[i], ctx)) {
            check_report(CheckMessage::call_argument_type, name, i + 1, type_kind_name(param.kind),
                         type_kind_name(arg.kind));
            return failed();
        }
    }
    // Checked after the arguments: a callee whose return type is still unknown cannot yet be used
    // as a value.
    if (callee.ret_kind == TYPE_UNKNOWN) {
        check_report(CheckMessage::return_not_inferred, name);
        return failed();
    }
    return TypeRef{callee.ret_kind, callee.ret_type};
}

TypeRef check_call(ExprNode& expr, CheckContext& ctx) {
    // Fixed-signature built-ins are tried first, then special built-ins, so a name found in either
    // table never reaches the user-function lookup.
    if (const BuiltinSignature* row = builtin_lookup(expr.name)) return check_row_call(expr, *row, ctx);
    SpecialBuiltin special = special_builtin_lookup(expr.name);
    if (special != SPECIAL_NONE) return check_special_call(expr, special, ctx);
    return check_user_call(expr, ctx);
}

// ---- structs, arrays, indexing ------------------------------------------------------------------

TypeRef check_struct_literal(ExprNode& expr, CheckContext& ctx) {
    const StructInfo* info = type_table_find_struct(ctx.types, expr.unique_name);
    if (expr.unique_name.empty() || info == nullptr) {
        check_report(CheckMessage::undefined_struct, expr.name.c_str());
        return failed();
    }
    const char* struct_name = declared_name(info->decl);
    // One flag per declared field, in declaration order, to catch duplicates and missing
    // initializers.
    std::vector<bool> given(info->fields.size(), false);
    for (StructLiteralField& field : expr.fields) {
        int index = struct_field_index(*info, field.name);
        if (index < 0) {
            check_report(CheckMessage::no_such_field, struct_name, field.name.c_str());
            return failed();
        }
        if (given[index]) {
            check_report(CheckMessage::duplicate_initializer, struct_name, field.name.c_str());
            return failed();
        }
        given[index] = true;
        const StructField& declared = info->fields[index];
        // Field annotations are written before the value is checked, so they are set even when the
        // value is rejected.
        field.field_index = index;
        field.field_kind = declared.kind;
        TypeRef value = child(field.value, ctx);
        if (!assignable(TypeRef{declared.kind, declared.type_name}, value, field.value, ctx)) {
            check_report(CheckMessage::field_value_type, struct_name, field.name.c_str(), type_kind_name(declared.kind),
                         type_kind_name(value.kind));
            return failed();
        }
    }
    // Only the first missing field in declared order is reported; for fields a, b, c and a literal
    // giving only c, the message names a.
    for (size_t i = 0; i < given.size(); ++i) {
        if (!given[i]) {
            check_report(CheckMessage::missing_initializer, struct_name, info->fields[i].name.c_str());
            return failed();
        }
    }
    // The result is named by the struct's table name, not by the name written in the literal.
    return TypeRef{TYPE_STRUCT, info->name};
}

TypeRef check_field(ExprNode& expr, CheckContext& ctx) {
    TypeRef object = child(expr.object, ctx);
    // An unnamed struct kind is treated like any non-struct object.
    if (object.kind != TYPE_STRUCT || object.name.empty()) {
        check_report(CheckMessage::field_access_object);
        return failed();
    }
    const StructInfo* info = type_table_find_struct(ctx.types, object.name);
    if (info == nullptr) {
        check_report(CheckMessage::struct_not_found, object.name.c_str());
        return failed();
    }
    int index = struct_field_index(*info, expr.name);
    if (index < 0) {
        check_report(CheckMessage::no_such_field, declared_name(info->decl), expr.name.c_str());
        return failed();
    }
    expr.field_index = index;
    const StructField& field = info->fields[index];
    return TypeRef{field.kind, field.type_name};
}

TypeRef check_array_literal(ExprNode& expr, CheckContext& ctx) {
    for (ExprNode* element : expr.elements) {
        // Every element must be a small integer; an empty literal passes, and the result is an
        // unnamed array kind.
        if (!type_is_small_integer(child(element, ctx).kind)) {
            check_report(CheckMessage::array_element);
            return failed();
        }
    }
    return of_kind(TYPE_ARRAY);
}

TypeRef check_index(ExprNode& expr, CheckContext& ctx) {
    TypeRef object = child(expr.object, ctx);
    TypeKind index = child(expr.index, ctx).kind;
    // The index is checked before the object's kind, and an unknown index kind is allowed.
    if (!type_is_small_integer(index) && index != TYPE_UNKNOWN) {
        check_report(CheckMessage::index_type);
        return failed();
    }
    switch (object.kind) {
    case TYPE_LIST: {
        std::optional<TypeRef> element = generic_argument(ctx.types.program, object.name, 0);
        // Indexing a List yields its element type.
        return element ? *element : failed();
    }
    case TYPE_STRING:
    case TYPE_ARRAY:
    // Strings, arrays and the unknown kind index to i32.
    case TYPE_UNKNOWN: return of_kind(TYPE_I32);
    default: check_report(CheckMessage::index_object); return failed();
    }
}

TypeRef check_node(ExprNode& expr, CheckContext& ctx) {
    switch (expr.kind) {
    case EXPR_LITERAL: return check_literal(expr, ctx);
    case EXPR_ENUM_MEMBER:
        // The type name is the enum declaration's unique name; a member with no declaration
        // attached fails without a message.
        return expr.enum_decl != nullptr ? TypeRef{TYPE_ENUM, expr.enum_decl->unique_name} : failed();
    case EXPR_VARIANT: return check_variant(expr, ctx);
    case EXPR_LIST_EMPTY: return check_list_empty(expr, ctx);
    case EXPR_BINARY: return check_binary(expr, ctx);
    case EXPR_NEGATE: return check_negate(expr, ctx);
    case EXPR_NOT: return check_not(expr, ctx);
    case EXPR_COALESCE: return check_coalesce(expr, ctx);
    case EXPR_PROPAGATE: return check_propagate(expr, ctx);
    case EXPR_FROM_JSON: return check_from_json(expr, ctx);
    case EXPR_BYTE_CAST: return check_byte_cast(expr, ctx);
    case EXPR_CALL: return check_call(expr, ctx);
    case EXPR_STRUCT_LITERAL: return check_struct_literal(expr, ctx);
    case EXPR_FIELD: return check_field(expr, ctx);
    case EXPR_ARRAY_LITERAL: return check_array_literal(expr, ctx);
    case EXPR_INDEX: return check_index(expr, ctx);
    }
    // Reached only for an expression kind outside the handled cases.
    return failed();
}

}  // namespace

TypeKind check_expr_store(ExprNode* expr, CheckContext& ctx) {
    // A null node stores nothing and reports nothing.
    if (expr == nullptr) return TYPE_ERROR;
    TypeRef type = check_node(*expr, ctx);
    expr->result_kind = type.kind;
    // Only kinds that carry a name keep one, so unnamed kinds always store an empty name.
    expr->result_type = type_has_name(type.kind) ? std::move(type.name) : std::string();
    return expr->result_kind;
}

TypeKind check_expr(ExprNode* expr, CheckContext& ctx, std::string& type_name) {
    TypeKind kind = check_expr_store(expr, ctx);
    // A null node yields an empty name to match its TYPE_ERROR.
    type_name = expr != nullptr ? expr->result_type : std::string();
    return kind;
}

/*
 * Checks one statement at a time against the symbol, function and type tables carried in a
 * CheckContext, reporting the first problem and returning 0. check_stmt dispatches on the
 * statement kind, and the helpers call back into it for nested bodies. They open and close symbol
 * scopes around blocks, for loops, foreach bodies and match arms, and raise the loop depth that
 * break and continue test. Checking also writes results into the syntax tree: inferred variable
 * types, symbol ids, field indexes along assignment paths, container and element types, and
 * match-arm payloads. Function bodies get their own symbol table holding only their parameters.
 */
#include "sema/check_stmt.h"

#include <memory>
#include <new>
#include <optional>

#include "frontend/ast.h"
#include "frontend/frontend.h"
#include "frontend/token.h"
#include "runtime/vexla_web.h"
#include "sema/check_expr.h"
#include "sema/check_messages.h"

namespace {

// The element a List or an array yields; null for a List whose instance is missing.
std::optional<TypeRef> element_of(const TypeRef& container, const TypeTable& types) {
    // An array always yields i32 here. A List yields generic argument 0 of its instance, and that
    // lookup is empty when the instance is absent.
    if (container.kind == TYPE_ARRAY) return TypeRef{TYPE_I32, {}};
    return generic_argument(types.program, container.name, 0);
}

// Runs `body` with the loop depth one higher.
int check_loop_body(StmtNode* body, CheckContext& ctx) {
    // The depth is restored after the body whether or not the body passed, so a failure leaves the
    // context balanced.
    ++ctx.loop_depth;
    int ok = check_stmt(body, ctx);
    --ctx.loop_depth;
    return ok;
}

// Stops at the first failing statement; the statements after it are not checked.
int check_statements(std::vector<StmtNode>& stmts, CheckContext& ctx) {
    for (StmtNode& stmt : stmts) {
        if (!check_stmt(&stmt, ctx)) return 0;
    }
    return 1;
}

// A block in its own scope.
int check_block(StmtNode& stmt, CheckContext& ctx) {
    // The scope is closed on both success and failure, so the block's names never outlive it.
    SymbolScope scope = symtab_begin_scope(ctx.symbols);
    int ok = check_statements(stmt.stmts, ctx);
    symtab_end_scope(ctx.symbols, scope);
    return ok;
}

// A value that a variable or a function's caller keeps: its type, or nothing
// after `void_message` for a void value (silently when the expression failed).
std::optional<TypeRef> check_kept_value(ExprNode* value, CheckContext& ctx, CheckMessage void_message) {
    TypeRef type;
    // check_expr returns the kind and fills the named type through its third argument.
    type.kind = check_expr(value, ctx, type.name);
    // An unusable kind means the expression already failed and reported, so nothing more is
    // printed.
    if (type_is_unusable(type.kind)) return std::nullopt;
    if (type.kind == TYPE_VOID) {
        check_report(void_message);
        return std::nullopt;
    }
    return type;
}

// ---- declarations and assignments ---------------------------------------------------------

int check_var_decl(StmtNode& stmt, CheckContext& ctx) {
    if (!type_check_declared(stmt.type_kind, stmt.type_name, ctx.types, true, false)) return 0;
    std::optional<TypeRef> init = check_kept_value(stmt.value, ctx, CheckMessage::void_initializer);
    if (!init) return 0;
    // TYPE_UNKNOWN means the declaration gave no type, so it takes the initializer's type. For
    // example, an initializer of kind i64 writes i64 and its name into the statement for later
    // stages.
    if (stmt.type_kind == TYPE_UNKNOWN) {
        stmt.type_kind = init->kind;
        stmt.type_name = init->name;
    } else if (!type_assignable(stmt.type_kind, stmt.type_name, init->kind, init->name, stmt.value, ctx.types)) {
        check_report(CheckMessage::decl_type, stmt.name.c_str(), type_kind_name(stmt.type_kind),
                     type_kind_name(init->kind));
        return 0;
    }
    // A non-empty unique_name marks a global, which is declared under that name; locals use their
    // plain name.
    bool is_global = !stmt.unique_name.empty();
    int32_t id = symtab_declare(ctx.symbols, is_global ? stmt.unique_name : stmt.name, stmt.type_kind, stmt.type_name,
                                stmt.is_const != 0, is_global);
    stmt.symbol_id = id;
    // symtab_declare returns 0 when it refuses, so 0 fails the statement.
    return id != 0;
}

// Follows an assignment's field path from the variable's type; the type of the
// last field, or nothing after a message.
std::optional<TypeRef> resolve_assign_path(StmtNode& stmt, TypeRef target, CheckContext& ctx) {
    // One slot per path step, zero-filled, then set as each field resolves.
    stmt.path_field_indexes.assign(stmt.path.size(), 0);
    for (size_t i = 0; i < stmt.path.size(); ++i) {
        // Each step must stand on a struct found in the table. For a path pos, x on a variable of
        // struct Player, Player's index of pos is stored, then the next step looks up x in pos's
        // struct type. Any non-struct step fails with field_assign_struct.
        const StructInfo* info = target.kind == TYPE_STRUCT ? type_table_find_struct(ctx.types, target.name) : nullptr;
        if (info == nullptr) {
            check_report(CheckMessage::field_assign_struct);
            return std::nullopt;
        }
        int index = struct_field_index(*info, stmt.path[i]);
        if (index < 0) {
            check_report(CheckMessage::field_assign_missing, declared_name(info->decl), stmt.path[i].c_str());
            return std::nullopt;
        }
        stmt.path_field_indexes[i] = index;
        target = TypeRef{info->fields[index].kind, info->fields[index].type_name};
    }
    return target;
}

// Narrows an indexed assignment's target to the element slot.
std::optional<TypeRef> resolve_assign_index(StmtNode& stmt, const TypeRef& target, CheckContext& ctx) {
    if (target.kind != TYPE_LIST && target.kind != TYPE_ARRAY) {
        check_report(CheckMessage::index_assign_target);
        return std::nullopt;
    }
    // An index of TYPE_UNKNOWN is let through; any other kind must be a small integer.
    TypeKind index = check_expr_store(stmt.index, ctx);
    if (!type_is_small_integer(index) && index != TYPE_UNKNOWN) {
        check_report(CheckMessage::index_type);
        return std::nullopt;
    }
    // The container is recorded on the statement before the element type is looked up.
    stmt.container_kind = target.kind;
    stmt.container_type = target.name;
    return element_of(target, ctx.types);
}

// Value kinds a compound operator accepts on a target kind: numbers widen as in
// any assignment, f64 has no %=, text only +=.
bool compound_accepts(TypeKind target, int op, TypeKind value) {
    // A text target accepts only += with text, so s -= "x" is refused. f64 refuses %=. Bool,
    // struct, list and every other target kind refuse all compound operators.
    switch (target) {
    case TYPE_STRING: return op == TOKEN_PLUS_EQUAL && value == TYPE_STRING;
    case TYPE_I32:
    case TYPE_I64: return type_widens_to(target, value);
    case TYPE_F64: return op != TOKEN_PERCENT_EQUAL && type_widens_to(target, value);
    default: return false;
    }
}

int check_assign(StmtNode& stmt, CheckContext& ctx) {
    // The variable is looked up by both its plain and its unique name, so assignments reach
    // globals as well as locals.
    const SymbolEntry* entry = symtab_find_reference(ctx.symbols, stmt.name, stmt.unique_name);
    if (entry == nullptr) {
        check_report(CheckMessage::assign_undefined, stmt.name.c_str());
        return 0;
    }
    if (entry->is_const) {
        check_report(CheckMessage::assign_constant, stmt.name.c_str());
        return 0;
    }
    stmt.symbol_id = entry->id;
    TypeRef variable{entry->kind, entry->type_name};

    std::string value_name;
    // The value is checked before the target path, so an error inside the value is reported first.
    TypeKind value_kind = check_expr(stmt.value, ctx, value_name);
    if (type_is_unusable(value_kind)) return 0;

    std::optional<TypeRef> target = resolve_assign_path(stmt, variable, ctx);
    // The index applies to the type at the end of the field path, or to the variable's own type
    // when the path is empty.
    if (target && stmt.index != nullptr) target = resolve_assign_index(stmt, *target, ctx);
    if (!target) return 0;
    // target_kind is stored before the compatibility check, so it is set even when the assignment
    // is then refused.
    stmt.target_kind = target->kind;

    // op 0 is a plain assignment; any other value is the token kind of a compound operator.
    if (stmt.op == 0) {
        if (type_assignable(target->kind, target->name, value_kind, value_name, stmt.value, ctx.types)) {
            return 1;
        }
        check_report(CheckMessage::assign_type, stmt.name.c_str());
        return 0;
    }
    if (compound_accepts(target->kind, stmt.op, value_kind)) return 1;
    check_report(CheckMessage::compound_types, stmt.name.c_str(), type_kind_name(target->kind),
                 type_kind_name(value_kind));
    return 0;
}

// ---- simple statements ------------------------------------------------------------------

int check_print(StmtNode& stmt, CheckContext& ctx) {
    // Void, struct, option, result and list values cannot be printed; every other kind passes.
    TypeKind kind = check_expr_store(stmt.value, ctx);
    if (type_is_unusable(kind)) return 0;
    switch (kind) {
    case TYPE_VOID:
    case TYPE_STRUCT:
    case TYPE_OPTION:
    case TYPE_RESULT:
    case TYPE_LIST: check_report(CheckMessage::print_type); return 0;
    default: return 1;
    }
}

// Conditions of if and while: i32 or mantik; a failed condition stays silent.
int check_condition(ExprNode* cond, CheckContext& ctx, CheckMessage message) {
    TypeKind kind = check_expr_store(cond, ctx);
    if (type_is_unusable(kind)) return 0;
    // Both i32 and bool are accepted as condition kinds.
    if (kind == TYPE_I32 || kind == TYPE_BOOL) return 1;
    check_report(message);
    return 0;
}

int check_if(StmtNode& stmt, CheckContext& ctx) {
    if (!check_condition(stmt.cond, ctx, CheckMessage::if_condition)) return 0;
    if (!check_stmt(stmt.then_body, ctx)) return 0;
    // The else branch is optional; when present, it must pass too.
    return stmt.else_body == nullptr || check_stmt(stmt.else_body, ctx);
}

int check_while(StmtNode& stmt, CheckContext& ctx) {
    if (!check_condition(stmt.cond, ctx, CheckMessage::while_condition)) return 0;
    return check_loop_body(stmt.body, ctx);
}

int check_for_parts(StmtNode& stmt, CheckContext& ctx) {
    // The init statement runs inside the for's scope, so its variable is visible in the condition,
    // the step and the body.
    if (stmt.init != nullptr && !check_stmt(stmt.init, ctx)) return 0;
    if (stmt.cond != nullptr) {
        TypeKind kind = check_expr_store(stmt.cond, ctx);
        // Only bool and i32 conditions are accepted here.
        if (kind != TYPE_BOOL && kind != TYPE_I32) {
            check_report(CheckMessage::for_condition);
            return 0;
        }
    }
    if (stmt.step != nullptr && !check_stmt(stmt.step, ctx)) return 0;
    return check_loop_body(stmt.body, ctx);
}

int check_for(StmtNode& stmt, CheckContext& ctx) {
    // Closing this scope removes the init variable once the whole for has been checked.
    SymbolScope scope = symtab_begin_scope(ctx.symbols);
    int ok = check_for_parts(stmt, ctx);
    symtab_end_scope(ctx.symbols, scope);
    return ok;
}

int check_foreach(StmtNode& stmt, CheckContext& ctx) {
    std::string iterable_name;
    TypeKind iterable_kind = check_expr(stmt.iterable, ctx, iterable_name);
    if (type_is_unusable(iterable_kind)) return 0;
    if (iterable_kind != TYPE_LIST && iterable_kind != TYPE_ARRAY) {
        check_report(CheckMessage::foreach_iterable);
        return 0;
    }
    // The iterable's kind and type and the element's kind and type are stored on the statement for
    // later stages.
    stmt.iterable_kind = iterable_kind;
    stmt.iterable_type = iterable_name;
    std::optional<TypeRef> element = element_of(TypeRef{iterable_kind, iterable_name}, ctx.types);
    if (!element) return 0;
    stmt.element_kind = element->kind;
    stmt.element_type = element->name;
    // The backends keep the loop position under this extra id.
    stmt.extra_id = ++*ctx.symbols.next_id;

    // The loop variable is mutable, lives only in this scope, and the body is checked only if its
    // declaration succeeded.
    SymbolScope scope = symtab_begin_scope(ctx.symbols);
    int32_t id = symtab_declare(ctx.symbols, stmt.name, element->kind, element->name, false, false);
    stmt.symbol_id = id;
    int ok = id != 0 && check_loop_body(stmt.body, ctx);
    symtab_end_scope(ctx.symbols, scope);
    return ok;
}

int check_return(StmtNode& stmt, CheckContext& ctx) {
    if (ctx.current == nullptr) {
        check_report(CheckMessage::return_outside_function);
        return 0;
    }
    const FunctionInfo& function = *ctx.current;
    // A bare return passes only in a void function; otherwise the message names the expected kind.
    if (stmt.value == nullptr) {
        if (function.ret_kind == TYPE_VOID) return 1;
        check_report(CheckMessage::bare_return, type_kind_name(function.ret_kind));
        return 0;
    }
    std::optional<TypeRef> value = check_kept_value(stmt.value, ctx, CheckMessage::void_return_value);
    if (!value) return 0;
    if (type_assignable(function.ret_kind, function.ret_type, value->kind, value->name, stmt.value, ctx.types)) {
        return 1;
    }
    check_report(CheckMessage::return_type, type_kind_name(function.ret_kind), type_kind_name(value->kind));
    return 0;
}

// Break and continue share this check: any loop depth above zero passes.
int check_loop_jump(CheckContext& ctx) {
    if (ctx.loop_depth > 0) return 1;
    check_report(CheckMessage::break_outside_loop);
    return 0;
}

// ---- match ----------------------------------------------------------------------------------

int check_match_arm(MatchArm& arm, const TypeRef& subject, bool seen[2], CheckContext& ctx) {
    // A negative index means the name is not a variant of this subject kind. seen has two slots,
    // one per variant, and marks the arms already met.
    int variant = variant_index(subject.kind, arm.variant);
    if (variant < 0) {
        check_report(CheckMessage::match_variant, arm.variant.c_str());
        return 0;
    }
    if (seen[variant]) {
        check_report(CheckMessage::match_duplicate_arm);
        return 0;
    }
    seen[variant] = true;
    // Option's variant 1 must have no binding, and every other variant must have one; a mismatch
    // either way fails.
    bool binds_nothing = subject.kind == TYPE_OPTION && variant == 1;
    if (binds_nothing != arm.binding.empty()) {
        check_report(CheckMessage::match_binding);
        return 0;
    }
    arm.variant_index = variant;

    SymbolScope scope = symtab_begin_scope(ctx.symbols);
    int ok = 1;
    if (!arm.binding.empty()) {
        // The payload's type is the generic argument that variant_payload_argument picks for this
        // variant of the subject's instance.
        TypeRef payload =
            *generic_argument(ctx.types.program, subject.name, variant_payload_argument(subject.kind, variant));
        arm.payload_kind = payload.kind;
        arm.payload_type = payload.name;
        arm.binding_id = symtab_declare(ctx.symbols, arm.binding, payload.kind, payload.name, false, false);
        ok = arm.binding_id != 0;
    }
    // The arm's block shares the arm's scope with its binding.
    if (ok && arm.body != nullptr) ok = check_statements(arm.body->stmts, ctx);
    symtab_end_scope(ctx.symbols, scope);
    return ok;
}

int check_match(StmtNode& stmt, CheckContext& ctx) {
    std::string subject_name;
    TypeKind subject_kind = check_expr(stmt.subject, ctx, subject_name);
    // The subject must be an Option or a Result whose instance is known. A subject expression that
    // failed also ends with this message.
    if (!type_is_option_or_result(subject_kind) || program_find_generic(ctx.types.program, subject_name) == nullptr) {
        check_report(CheckMessage::match_subject);
        return 0;
    }
    TypeRef subject{subject_kind, subject_name};
    bool seen[2] = {false, false};
    for (MatchArm& arm : stmt.arms) {
        if (!check_match_arm(arm, subject, seen, ctx)) return 0;
    }
    // Both variants need an arm, in either order; duplicates were refused earlier.
    if (seen[0] && seen[1]) return 1;
    check_report(CheckMessage::match_missing_arm);
    return 0;
}

// ---- routes -----------------------------------------------------------------------------------

bool is_query_scalar(TypeKind kind) {
    return kind == TYPE_STRING || kind == TYPE_I32 || kind == TYPE_I64 || kind == TYPE_BOOL;
}

// Parameters are checked in order. A name that appears in the route path must be text, i32 or i64.
// A struct parameter is the request body: only one is allowed, and it must be JSON-compatible. Any
// other parameter is read from the query and must be a scalar or an Option of one. For example, a
// second struct parameter fails with route_second_body.
int check_route_parameters(const StmtNode& fn, const FunctionInfo& info, const TypeTable& types) {
    const char* method = fn.route_method.c_str();
    const char* path = fn.route_path.c_str();
    bool has_body = false;
    for (size_t i = 0; i < fn.params.size(); ++i) {
        const std::string& name = fn.params[i].name;
        // info.params is filled from fn.params in the same order by fill_signature, so both share
        // the index i.
        const TypeRef& type = info.params[i];
        // The router, the interpreter and the translator read parameters by the same rule.
        if (vexla_route_has_param(fn.route_path.c_str(), name.c_str())) {
            if (type.kind == TYPE_STRING || type.kind == TYPE_I32 || type.kind == TYPE_I64) continue;
            check_report(CheckMessage::route_path_parameter, method, path, name.c_str());
            return 0;
        }
        if (type.kind == TYPE_STRUCT) {
            if (has_body) {
                check_report(CheckMessage::route_second_body, method, path);
                return 0;
            }
            has_body = true;
            if (type_is_json_compatible(type.kind, type.name, types)) continue;
            check_report(CheckMessage::route_body_json, method, path, name.c_str());
            return 0;
        }
        if (is_query_scalar(type.kind)) continue;
        if (type.kind == TYPE_OPTION) {
            std::optional<TypeRef> inner = generic_argument(types.program, type.name, 0);
            if (inner && is_query_scalar(inner->kind)) continue;
        }
        check_report(CheckMessage::route_query_parameter, method, path, name.c_str());
        return 0;
    }
    return 1;
}

// A route may return nothing, a JSON-compatible value, or a Result whose error is text and whose
// value is JSON-compatible.
bool route_return_allowed(const FunctionInfo& info, const TypeTable& types) {
    if (info.ret_kind == TYPE_VOID) return true;
    if (type_is_json_compatible(info.ret_kind, info.ret_type, types)) return true;
    if (info.ret_kind != TYPE_RESULT) return false;
    std::optional<TypeRef> value = generic_argument(types.program, info.ret_type, 0);
    std::optional<TypeRef> error = generic_argument(types.program, info.ret_type, 1);
    return value && error && error->kind == TYPE_STRING && type_is_json_compatible(value->kind, value->name, types);
}

int check_route(const StmtNode& fn, const FunctionInfo& info, const TypeTable& types) {
    if (!check_route_parameters(fn, info, types)) return 0;
    if (route_return_allowed(info, types)) return 1;
    check_report(CheckMessage::route_return, fn.route_method.c_str(), fn.route_path.c_str());
    return 0;
}

// ---- functions and declarations ---------------------------------------------------------------

int check_function_body(StmtNode& fn, const FunctionInfo& info, CheckContext& ctx) {
    // Each body gets a table of its own, built from the shared id counter. Only an allocation
    // failure here takes the standard-error message.
    std::unique_ptr<SymbolTable> table;
    try {
        table = std::make_unique<SymbolTable>(*ctx.symbols.next_id);
        table->entries.reserve(64);
    } catch (const std::bad_alloc&) {
        check_report_body_table_failure();
        return 0;
    }
    // Parameters are declared before the body, and a refused declaration stops the check.
    for (Param& param : fn.params) {
        param.id = symtab_declare(*table, param.name, param.kind, param.type_name, false, false);
        if (param.id == 0) return 0;
    }
    // Globals are not entered: a function body sees only its parameters and locals.
    CheckContext body_ctx{*table, ctx.functions, ctx.types, &info, 0};
    // The body block shares the parameters' scope.
    return fn.body == nullptr || check_statements(fn.body->stmts, body_ctx);
}

int check_function(StmtNode& fn, CheckContext& ctx) {
    // A function with no unique name, or whose table entry belongs to another declaration, is a
    // nested one.
    FunctionInfo* info = fn.unique_name.empty() ? nullptr : function_table_find(ctx.functions, fn.unique_name);
    if (info == nullptr || info->decl != &fn) {
        check_report(CheckMessage::nested_function);
        return 0;
    }
    for (const Param& param : fn.params) {
        // Every parameter must have a kind after inference.
        if (param.kind == TYPE_UNKNOWN) {
            check_report(CheckMessage::parameter_not_inferred, fn.name.c_str(), param.name.c_str());
            return 0;
        }
    }
    // The body is checked before the return kind is tested, so errors inside the body are reported
    // first.
    if (!check_function_body(fn, *info, ctx)) return 0;
    if (info->ret_kind == TYPE_UNKNOWN) {
        check_report(CheckMessage::return_not_inferred, fn.name.c_str());
        return 0;
    }
    // A non-void function must return on every path of its body, as stmt_always_returns judges.
    if (info->ret_kind != TYPE_VOID && !stmt_always_returns(fn.body)) {
        check_report(CheckMessage::missing_return, fn.name.c_str());
        return 0;
    }
    // The route check runs only for functions that carry a route method.
    return fn.route_method.empty() || check_route(fn, *info, ctx.types);
}

int check_struct_decl(StmtNode& stmt, CheckContext& ctx) {
    // Only the top-level declaration that the struct table holds passes; any other struct
    // declaration is nested.
    const StructInfo* info = stmt.unique_name.empty() ? nullptr : type_table_find_struct(ctx.types, stmt.unique_name);
    if (info != nullptr && info->decl == &stmt) return 1;
    check_report(CheckMessage::nested_struct);
    return 0;
}

int check_enum_decl(StmtNode& stmt, CheckContext& ctx) {
    auto found = ctx.types.enums.find(stmt.unique_name);
    // Same rule for enums: only the declaration stored under its unique name passes.
    if (!stmt.unique_name.empty() && found != ctx.types.enums.end() && found->second == &stmt) return 1;
    check_report(CheckMessage::nested_enum);
    return 0;
}

// An expression statement passes unless its expression failed.
int check_expr_stmt(StmtNode& stmt, CheckContext& ctx) { return !type_is_unusable(check_expr_store(stmt.value, ctx)); }

}  // namespace

int check_stmt(StmtNode* stmt, CheckContext& ctx) {
    // A null statement, or a kind not listed below, fails without a message.
    if (stmt == nullptr) return 0;
    switch (stmt->kind) {
    case STMT_VAR_DECL: return check_var_decl(*stmt, ctx);
    case STMT_ASSIGN: return check_assign(*stmt, ctx);
    case STMT_PRINT: return check_print(*stmt, ctx);
    case STMT_BLOCK: return check_block(*stmt, ctx);
    case STMT_IF: return check_if(*stmt, ctx);
    case STMT_WHILE: return check_while(*stmt, ctx);
    case STMT_FOR: return check_for(*stmt, ctx);
    case STMT_FOREACH: return check_foreach(*stmt, ctx);
    case STMT_BREAK:
    case STMT_CONTINUE: return check_loop_jump(ctx);
    case STMT_FUNCTION: return check_function(*stmt, ctx);
    case STMT_RETURN: return check_return(*stmt, ctx);
    case STMT_EXPR: return check_expr_stmt(*stmt, ctx);
    case STMT_STRUCT: return check_struct_decl(*stmt, ctx);
    case STMT_ENUM: return check_enum_decl(*stmt, ctx);
    case STMT_MATCH: return check_match(*stmt, ctx);
    }
    return 0;
}

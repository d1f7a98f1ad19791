// Statements as C. A statement whose expressions may allocate runs inside a
// region of its own, so what it computes vanishes when it ends; a value that
// must outlive it is first copied into the arena its binding owns. Owners are
// dropped at the end of their scope and on every jump out of it (break,
// continue, return through the clean-up label); a binding bound in a loop
// parks its owner as a spare there instead, which its next value takes, so a
// steady loop makes and destroys no arena.
//
// Writes into a binding's own value (an element, a field, an append to its
// list) happen in place, and only the new part is copied into its arena, so
// building a value piece by piece stays linear. What such a write replaces
// stays behind in the arena; once the arena holds more than twice what the
// value held at its last whole copy (plus some slack), the value is copied
// afresh and the old arena dropped, so rewriting the same slot again and
// again stays within bounded memory at linear amortised cost.
#include <unordered_set>

#include "cgen/emit.h"
#include "shared/builtins.h"

namespace {

void line(std::string& out, int depth, const std::string& text) {
    out_indent(out, depth);
    out += text;
    out += '\n';
}

// Opens the statement's region when its expressions may allocate; its number, or 0.
int32_t open_region(std::string& out, int depth, bool needed) {
    if (!needed) return 0;
    int32_t k = cgen_next_label();
    line(out, depth, "VexlaRegionFrame vexla_tmp" + std::to_string(k) + " = vexla_region_enter();");
    return k;
}

void close_region(std::string& out, int depth, int32_t k) {
    if (k) line(out, depth, "vexla_region_leave(&vexla_tmp" + std::to_string(k) + ");");
}

std::string var(int32_t id) { return "vexla_v" + std::to_string(id); }

// The row call whose result a binding takes over, made whole in an arena
// of its own, when the binding can; null when the value is copied as usual.
// Only what the statement computes besides that call needs its region.
const ExprNode* adoption_of(const ExprNode* value, bool binding_adopts) {
    return binding_adopts ? cgen_adoptable_call(value) : nullptr;
}

// That arena (binding id's next one) is had before the statement computes
// anything, and the call gets it instead of the region, so the binding takes
// the value over without a copy. Returns the arena's name, or "" when
// nothing is adopted.
std::string begin_adoption(std::string& out, const ExprNode* call, int32_t id, int depth) {
    if (!call) return "";
    std::string arena = "vexla_new" + std::to_string(cgen_next_label());
    line(out, depth, "VexlaArena *" + arena + " = " + cgen_new_owner_arena(id) + ";");
    g_cgen.adopted_call = call;
    g_cgen.adopted_arena = arena;
    return arena;
}

// After the value's propagations and expression are written.
void end_adoption() {
    g_cgen.adopted_call = nullptr;
    g_cgen.adopted_arena.clear();
}

// A text binding that keeps its length forgets it when it gets a new value;
// the storage is not its own to append into until an append copies it. One
// that keeps a walk forgets that too: the new text may lie where the old one was.
void reset_text_length(std::string& out, int32_t id, int depth) {
    cgen_emit_walk_reset(out, id, depth);
    if (!cgen_text_appended(id)) return;
    std::string n = std::to_string(id);
    line(out, depth, "vexla_len" + n + " = -1; vexla_cap" + n + " = 0;");
}
std::string grown_owner(int32_t id) { return "vexla_owner_grown(" + cgen_owner(id) + ")"; }

// ---- assignment ------------------------------------------------------------------------

struct SlotType {
    TypeKind kind = TYPE_UNKNOWN;
    std::string name;
};

// The type of the slot a field path leads to, starting from the binding's type.
SlotType path_type(const CgenBinding& binding, const StmtNode& stmt) {
    SlotType slot{binding.kind, binding.type_name};
    for (size_t i = 0; i < stmt.path.size(); ++i) {
        const StmtNode* decl = program_find_struct(g_cgen.program, slot.name);
        int32_t index = i < stmt.path_field_indexes.size() ? stmt.path_field_indexes[i] : -1;
        if (!decl || index < 0 || static_cast<size_t>(index) >= decl->fields.size()) return SlotType{};
        const FieldDecl& field = decl->fields[static_cast<size_t>(index)];
        slot = SlotType{field.kind, field.type_name};
    }
    return slot;
}

// The type of the slot an assignment writes: the field path's, or its element's when indexed.
SlotType target_type(const CgenBinding& binding, const StmtNode& stmt) {
    SlotType container = path_type(binding, stmt);
    if (!stmt.index) return container;
    const GenericInstance* list = container.kind == TYPE_LIST ? cgen_instance(container.name) : nullptr;
    return list ? SlotType{list->arg_kinds[0], list->arg_names[0]} : SlotType{TYPE_I32, ""};
}

bool is_identifier(const ExprNode* e, int32_t symbol_id) {
    return e->kind == EXPR_LITERAL && e->literal_kind == LIT_IDENTIFIER && e->symbol_id == symbol_id;
}

// Two index expressions that give the same number wherever they are read: names
// (no call can assign a caller's variable), number literals and arithmetic on them.
bool same_pure_index(const ExprNode* a, const ExprNode* b) {
    if (a->kind != b->kind) return false;
    if (a->kind == EXPR_LITERAL) {
        if (a->literal_kind != b->literal_kind) return false;
        if (a->literal_kind == LIT_IDENTIFIER) return a->symbol_id == b->symbol_id && a->symbol_id > 0;
        return a->literal_kind == LIT_NUMBER && a->text == b->text;
    }
    if (a->kind == EXPR_NEGATE) return same_pure_index(a->operand, b->operand);
    return a->kind == EXPR_BINARY && a->op == b->op && same_pure_index(a->left, b->left) &&
           same_pure_index(a->right, b->right);
}

// Whether an expression reads exactly the slot an assignment writes: the
// binding, its field path and the same index.
bool reads_target(const ExprNode* e, const StmtNode& stmt) {
    if (stmt.index) {
        if (e->kind != EXPR_INDEX || !same_pure_index(e->index, stmt.index)) return false;
        e = e->object;
    }
    for (size_t i = stmt.path.size(); i-- > 0;) {
        if (e->kind != EXPR_FIELD || e->name != stmt.path[i]) return false;
        e = e->object;
    }
    return is_identifier(e, stmt.symbol_id);
}

// `xs = list_append(xs, item)` on a list the binding owns: the variable itself,
// one of its fields or one of its elements.
bool is_append_to_self(const StmtNode& stmt, const CgenBinding& binding) {
    const ExprNode* value = stmt.value;
    if (stmt.op != 0 || value->kind != EXPR_CALL) return false;
    if (special_builtin_lookup(value->name) != SPECIAL_LIST_APPEND || value->args.size() != 2) return false;
    if (stmt.path.empty() && !stmt.index && binding.kind != TYPE_LIST) return false;
    return reads_target(value->args[0], stmt);
}

// A value operand: leaves and lowered nodes as they are, anything else through its temporary.
std::string stored_operand(std::string& out, int depth, const ExprNode* expr) {
    std::string text = cgen_expr(expr);
    if (expr_is_leaf(expr) || cgen_is_computed(expr)) return text;
    std::string temp = cgen_temp(expr);
    line(out, depth, temp + " = " + text + ";");
    return temp;
}

void emit_compaction(std::string& out, int32_t id, int depth) {
    const CgenBinding* binding = cgen_binding(id);
    if (!binding || !binding->rewritten) return;
    std::string live = "vexla_live" + std::to_string(id);
    line(out, depth,
         "if (" + cgen_owner(id) + " && " + cgen_owner(id) + "->bytes_allocated > 2 * " + live + " + 65536u) {");
    cgen_emit_binding_init(out, id, var(id), depth + 1, false, false);
    line(out, depth, "}");
}

// The item is pushed onto the list where the binding keeps it. An indexed
// slot is checked against its list's length first, the same failure as the
// read it stands for, before the item is computed.
void emit_append_to_self(std::string& out, const StmtNode& stmt, const CgenBinding& binding, int depth) {
    const ExprNode* item = stmt.value->args[1];
    SlotType container = path_type(binding, stmt);
    const GenericInstance* list = cgen_instance(stmt.value->args[0]->result_type);
    std::string slot = var(stmt.symbol_id);
    for (const std::string& name : stmt.path) slot += ".vexla_f_" + name;
    int32_t k = open_region(out, depth, expr_may_allocate(item) || (stmt.index && expr_may_allocate(stmt.index)));
    if (stmt.index) {
        cgen_emit_propagations(out, stmt.index, k, depth);
        std::string index = stored_operand(out, depth, stmt.index);
        line(out, depth, "(void)vexla_list_get_" + cgen_canonical(container.name) + "(" + slot + ", " + index + ");");
        slot += ".items[" + index + "]";
    }
    cgen_emit_propagations(out, item, k, depth);
    std::string value = cgen_expr(item);
    if (list) value = cgen_promote(list->arg_kinds[0], list->arg_names[0], grown_owner(stmt.symbol_id), value);
    line(out, depth,
         "vexla_list_push_" + cgen_canonical(stmt.value->args[0]->result_type) + "(&" + slot + ", " +
             cgen_owner(stmt.symbol_id) + ", " + value + ");");
    close_region(out, depth, k);
}

void emit_text_append(std::string& out, const StmtNode& stmt, int depth) {
    const ExprNode* operand = text_append_operand(stmt);
    int32_t k = open_region(out, depth, expr_may_allocate(operand));
    cgen_emit_propagations(out, operand, k, depth);
    std::string id = std::to_string(stmt.symbol_id);
    line(out, depth,
         var(stmt.symbol_id) + " = vexla_text_append_owned(&" + cgen_owner(stmt.symbol_id) + ", " +
             var(stmt.symbol_id) + ", " + cgen_expr(operand) + ", &vexla_len" + id + ", &vexla_cap" + id + ");");
    cgen_emit_walk_reset(out, stmt.symbol_id, depth);
    close_region(out, depth, k);
}

// An element or a field of the binding's value, written in place.
void emit_assign_in_place(std::string& out, const StmtNode& stmt, const CgenBinding& binding, int depth) {
    SlotType container = path_type(binding, stmt);
    std::string slot = var(stmt.symbol_id);
    for (const std::string& name : stmt.path) slot += ".vexla_f_" + name;
    SlotType target = target_type(binding, stmt);
    bool text_compound = stmt.op != 0 && target.kind == TYPE_STRING;
    bool allocates = text_compound || expr_may_allocate(stmt.value) || expr_may_allocate(stmt.index);
    int32_t k = open_region(out, depth, allocates);
    cgen_emit_propagations(out, stmt.value, k, depth);
    std::string value = stored_operand(out, depth, stmt.value);
    std::string index;
    if (stmt.index) {
        cgen_emit_propagations(out, stmt.index, k, depth);
        index = stored_operand(out, depth, stmt.index);
    }
    int32_t label = cgen_next_label();
    if (stmt.op != 0) {
        std::string current = "vexla_cur" + std::to_string(label);
        std::string read = slot;
        if (stmt.index) {
            read = container.kind == TYPE_LIST
                       ? "vexla_list_get_" + cgen_canonical(container.name) + "(" + slot + ", " + index + ")"
                       : "vexla_index_array(" + slot + ", " + index + ")";
        }
        line(out, depth, cgen_type(target.kind, target.name) + " " + current + " = " + read + ";");
        value = cgen_checked_compound(stmt.op, target.kind, current, value);
    }
    value = cgen_promote(target.kind, target.name, grown_owner(stmt.symbol_id), value);
    if (!stmt.index) {
        line(out, depth, slot + " = " + value + ";");
    } else if (container.kind == TYPE_LIST) {
        line(out, depth,
             "vexla_list_set_" + cgen_canonical(container.name) + "(&" + slot + ", " + index + ", " + value + ");");
    } else {
        line(out, depth, "vexla_array_i32_set(&" + slot + ", " + index + ", " + value + ");");
    }
    close_region(out, depth, k);
}

void emit_assign(std::string& out, const StmtNode& stmt, int depth) {
    const CgenBinding* binding = cgen_binding(stmt.symbol_id);
    if (!binding) return;
    line(out, depth, "{");
    if (is_append_to_self(stmt, *binding)) {
        emit_append_to_self(out, stmt, *binding, depth + 1);
        if (!stmt.path.empty() || stmt.index) emit_compaction(out, stmt.symbol_id, depth + 1);
    } else if (cgen_text_appended(stmt.symbol_id) && is_text_append(stmt)) {
        emit_text_append(out, stmt, depth + 1);
    } else if (!stmt.path.empty() || stmt.index) {
        emit_assign_in_place(out, stmt, *binding, depth + 1);
        if (cgen_write_fills_owner(stmt, *binding)) emit_compaction(out, stmt.symbol_id, depth + 1);
    } else {
        bool text_compound = stmt.op != 0 && binding->kind == TYPE_STRING;
        const ExprNode* call = adoption_of(stmt.value, stmt.op == 0 && cgen_binding_adopts(stmt.symbol_id));
        int32_t k = open_region(out, depth + 1, text_compound || expr_may_allocate(stmt.value, call));
        std::string adopted = begin_adoption(out, call, stmt.symbol_id, depth + 1);
        cgen_emit_propagations(out, stmt.value, k, depth + 1);
        std::string value = cgen_expr(stmt.value);
        end_adoption();
        if (stmt.op != 0) value = cgen_checked_compound(stmt.op, binding->kind, var(stmt.symbol_id), value);
        cgen_emit_binding_init(out, stmt.symbol_id, value, depth + 1, false, false, adopted);
        close_region(out, depth + 1, k);
    }
    line(out, depth, "}");
}

// ---- simple statements ----------------------------------------------------------------

std::string print_call(const ExprNode* value, const std::string& text) {
    switch (value->result_kind) {
    case TYPE_ENUM: return "vexla_print_string(vexla_en_" + value->result_type + "(" + text + "));";
    case TYPE_STRING: return "vexla_print_string(" + text + ");";
    case TYPE_BOOL: return "vexla_print_bool(" + text + ");";
    case TYPE_ARRAY: return "vexla_print_array_i32(" + text + ");";
    case TYPE_I64: return "vexla_print_i64(" + text + ");";
    case TYPE_F64: return "vexla_print_f64(" + text + ");";
    case TYPE_VOID: return text + ";";
    default: return "vexla_print_i32(" + text + ");";
    }
}

void emit_var_decl(std::string& out, const StmtNode& stmt, int depth) {
    const ExprNode* call = adoption_of(stmt.value, cgen_binding_adopts(stmt.symbol_id));
    int32_t k = open_region(out, depth, expr_may_allocate(stmt.value, call));
    std::string adopted = begin_adoption(out, call, stmt.symbol_id, depth);
    cgen_emit_propagations(out, stmt.value, k, depth);
    std::string value = cgen_expr(stmt.value);
    end_adoption();
    cgen_emit_binding_init(out, stmt.symbol_id, value, depth, true, stmt.is_const != 0, adopted);
    close_region(out, depth, k);
}

void emit_simple(std::string& out, const StmtNode& stmt, int depth) {
    line(out, depth, "{");
    int32_t k = open_region(out, depth + 1, expr_may_allocate(stmt.value));
    if (stmt.value) cgen_emit_propagations(out, stmt.value, k, depth + 1);
    switch (stmt.kind) {
    case STMT_PRINT: line(out, depth + 1, print_call(stmt.value, cgen_expr(stmt.value))); break;
    case STMT_EXPR:
        if (stmt.value->result_kind == TYPE_VOID) line(out, depth + 1, cgen_expr(stmt.value) + ";");
        else line(out, depth + 1, "(void)(" + cgen_expr(stmt.value) + ");");
        break;
    default: {  // return
        const StmtNode* fn = g_cgen.function;
        if (!stmt.value) {
            line(out, depth + 1, "/* void return */");
        } else if (fn && cgen_owns_memory(fn->return_kind, fn->return_type)) {
            g_cgen.region_parent_used = true;
            line(out, depth + 1,
                 "_vexla_ret = " +
                     cgen_promote(fn->return_kind, fn->return_type, "_region.parent", cgen_expr(stmt.value)) + ";");
        } else {
            line(out, depth + 1, "_vexla_ret = " + cgen_expr(stmt.value) + ";");
        }
        close_region(out, depth + 1, k);
        line(out, depth + 1, "goto _vexla_fn_cleanup;");
        g_cgen.cleanup_used = true;
        line(out, depth, "}");
        return;
    }
    }
    close_region(out, depth + 1, k);
    line(out, depth, "}");
}

// ---- blocks and control flow ---------------------------------------------------------------

void emit_block(std::string& out, const StmtNode* block, int depth) {
    if (!block) {
        line(out, depth, "{");
        line(out, depth, "}");
        return;
    }
    if (block->kind != STMT_BLOCK) {
        line(out, depth, "{");
        cgen_emit_stmt(out, *block, depth + 1);
        line(out, depth, "}");
        return;
    }
    g_cgen.scopes.push_back(OwnerScope{block, 0});
    line(out, depth, "{");
    for (const StmtNode& inner : block->stmts) cgen_emit_stmt(out, inner, depth + 1);
    cgen_emit_scope_drops(out, g_cgen.scopes.back(), depth + 1);
    g_cgen.scopes.pop_back();
    line(out, depth, "}");
}

// The condition in a region of its own when it may allocate; the C text to test.
std::string emit_condition(std::string& out, const ExprNode* cond, int depth) {
    if (!cond) return "true";
    int32_t k = open_region(out, depth, expr_may_allocate(cond));
    cgen_emit_propagations(out, cond, k, depth);
    int32_t label = cgen_next_label();
    std::string name = "vexla_condition" + std::to_string(label);
    line(out, depth, "bool " + name + " = " + cgen_expr(cond) + ";");
    close_region(out, depth, k);
    return name;
}

void emit_if(std::string& out, const StmtNode& stmt, int depth) {
    line(out, depth, "{");
    std::string cond = emit_condition(out, stmt.cond, depth + 1);
    line(out, depth + 1, "if (" + cond + ")");
    emit_block(out, stmt.then_body, depth + 1);
    if (stmt.else_body) {
        line(out, depth + 1, "else");
        emit_block(out, stmt.else_body, depth + 1);
    }
    line(out, depth, "}");
}

// The innermost loop's continue label, when something jumps to it.
void continue_label(std::string& out, int depth) {
    const LoopRecord& loop = g_cgen.loops.back();
    if (loop.continue_used) line(out, depth, "vexla_continue" + std::to_string(loop.label) + ":;");
}

// After the loop statement: its break label when used, the drops of the
// loop's own scope, and the loop's records popped; closes the loop's braces.
void end_loop(std::string& out, int depth) {
    const LoopRecord& loop = g_cgen.loops.back();
    if (loop.break_used) line(out, depth + 1, "vexla_break" + std::to_string(loop.label) + ":;");
    cgen_emit_scope_drops(out, g_cgen.scopes.back(), depth + 1);
    g_cgen.loops.pop_back();
    g_cgen.scopes.pop_back();
    line(out, depth, "}");
}

// A loop's body with its continue label, and the break label after the loop,
// each written only when something jumps to it.
void emit_loop(std::string& out, const StmtNode& stmt, int depth) {
    g_cgen.scopes.push_back(OwnerScope{stmt.kind == STMT_FOR ? stmt.init : nullptr, 0});
    int32_t k = cgen_next_label();
    g_cgen.loops.push_back(LoopRecord{k, g_cgen.scopes.size(), false, false});
    line(out, depth, "{");
    if (stmt.kind == STMT_FOR && stmt.init) cgen_emit_stmt(out, *stmt.init, depth + 1);
    line(out, depth + 1, "while (true) {");
    std::string cond = emit_condition(out, stmt.cond, depth + 2);
    if (stmt.cond) line(out, depth + 2, "if (!" + cond + ") break;");
    std::string body;
    emit_block(body, stmt.body, depth + 2);
    out += body;
    continue_label(out, depth + 2);
    if (stmt.kind == STMT_FOR && stmt.step) cgen_emit_stmt(out, *stmt.step, depth + 2);
    line(out, depth + 1, "}");
    end_loop(out, depth);
}

// A binding that a loop body or a match arm reads straight from where the value
// already lives, instead of from a copy of its own: allowed when the body
// assigns neither the binding nor the variable the value comes from (itself,
// or one of its fields or items; none for a value in a hidden copy), so it
// stays valid and unchanged throughout. Walking or matching a long list then
// copies nothing.
bool may_borrow(const StmtNode* body, int32_t binding_id, const ExprNode* source) {
    int32_t from = 0;
    if (source) {
        // A field or an item of a variable lives in that variable's storage.
        while (source->kind == EXPR_FIELD || source->kind == EXPR_INDEX) source = source->object;
        if (source->kind != EXPR_LITERAL || source->literal_kind != LIT_IDENTIFIER || source->symbol_id <= 0)
            return false;
        from = source->symbol_id;
    }
    std::unordered_set<int32_t> assigned;
    ast_collect_assigned(body, assigned);
    return !assigned.count(binding_id) && (!from || !assigned.count(from));
}

// Binds a value with its type: borrowed as it stands, or copied into an owner.
void bind_value(std::string& out, int32_t id, const std::string& value, int depth, bool borrowed) {
    const CgenBinding* binding = cgen_binding(id);
    if (!binding) return;
    if (!borrowed) {
        cgen_emit_binding_init(out, id, value, depth, true, false);
        return;
    }
    line(out, depth, cgen_type(binding->kind, binding->type_name) + " " + var(id) + " = " + value + ";");
    line(out, depth, "(void)" + var(id) + ";");
    reset_text_length(out, id, depth);
}

void emit_foreach(std::string& out, const StmtNode& stmt, int depth) {
    line(out, depth, "{");
    bool borrowed = may_borrow(stmt.body, stmt.extra_id, stmt.iterable);
    const ExprNode* call = adoption_of(stmt.iterable, !borrowed && cgen_binding_adopts(stmt.extra_id));
    int32_t region = open_region(out, depth + 1, expr_may_allocate(stmt.iterable, call));
    std::string adopted = begin_adoption(out, call, stmt.extra_id, depth + 1);
    cgen_emit_propagations(out, stmt.iterable, region, depth + 1);
    std::string iterable = cgen_expr(stmt.iterable);
    end_adoption();
    if (adopted.empty()) bind_value(out, stmt.extra_id, iterable, depth + 1, borrowed);
    else cgen_emit_binding_init(out, stmt.extra_id, iterable, depth + 1, true, false, adopted);
    close_region(out, depth + 1, region);
    g_cgen.scopes.push_back(OwnerScope{nullptr, stmt.extra_id});
    int32_t k = cgen_next_label();
    g_cgen.loops.push_back(LoopRecord{k, g_cgen.scopes.size(), false, false});
    std::string idx = "vexla_idx" + std::to_string(cgen_next_label());
    line(out, depth + 1,
         "for (int32_t " + idx + " = 0; " + idx + " < " + var(stmt.extra_id) + ".length; " + idx + "++) {");
    g_cgen.scopes.push_back(OwnerScope{nullptr, stmt.symbol_id});
    bind_value(out, stmt.symbol_id, var(stmt.extra_id) + ".items[" + idx + "]", depth + 2,
               may_borrow(stmt.body, stmt.symbol_id, nullptr));
    emit_block(out, stmt.body, depth + 2);
    continue_label(out, depth + 2);
    cgen_emit_scope_drops(out, g_cgen.scopes.back(), depth + 2);
    g_cgen.scopes.pop_back();
    line(out, depth + 1, "}");
    end_loop(out, depth);
}

void emit_jump(std::string& out, const StmtNode& stmt, int depth) {
    if (g_cgen.loops.empty()) return;
    LoopRecord& loop = g_cgen.loops.back();
    for (size_t i = g_cgen.scopes.size(); i > loop.scope_depth; --i)
        cgen_emit_scope_drops(out, g_cgen.scopes[i - 1], depth);
    bool is_break = stmt.kind == STMT_BREAK;
    (is_break ? loop.break_used : loop.continue_used) = true;
    line(out, depth, std::string("goto vexla_") + (is_break ? "break" : "continue") + std::to_string(loop.label) + ";");
}

void emit_match(std::string& out, const StmtNode& stmt, int depth) {
    line(out, depth, "{");
    // Some(x) and Ok(x) take a fresh payload over; every other arm drops its arena.
    auto arm_adopts = [](const MatchArm& arm) {
        return !arm.binding.empty() && arm.variant_index == 0 && cgen_binding_adopts(arm.binding_id);
    };
    int32_t adopter = 0;  // the binding of the one arm that may take the payload over
    for (const MatchArm& arm : stmt.arms) {
        if (!adopter && arm_adopts(arm)) adopter = arm.binding_id;
    }
    const ExprNode* call = adoption_of(stmt.subject, adopter != 0);
    int32_t region = open_region(out, depth + 1, expr_may_allocate(stmt.subject, call));
    std::string adopted = begin_adoption(out, call, adopter, depth + 1);
    cgen_emit_propagations(out, stmt.subject, region, depth + 1);
    std::string subject = stored_operand(out, depth + 1, stmt.subject);
    end_adoption();
    bool covered[2] = {false, false};
    bool first = true;
    for (size_t i = 0; i < stmt.arms.size(); ++i) {
        const MatchArm& arm = stmt.arms[i];
        if (arm.variant_index < 0 || arm.variant_index > 1 || covered[arm.variant_index]) continue;
        covered[arm.variant_index] = true;
        std::string test = "if (" + subject + ".vexla_tag == " + std::to_string(arm.variant_index) + ") {";
        line(out, depth + 1, first ? test : "else " + test);
        first = false;
        g_cgen.scopes.push_back(OwnerScope{nullptr, arm.binding.empty() ? 0 : arm.binding_id});
        std::string payload = subject + ".vexla_data.vexla_p" + std::to_string(arm.variant_index);
        if (!adopted.empty() && arm.binding_id == adopter) {
            cgen_emit_binding_init(out, arm.binding_id, payload, depth + 2, true, false, adopted);
        } else {
            if (!adopted.empty()) line(out, depth + 2, cgen_release_owner_arena(adopter, adopted) + ";");
            if (!arm.binding.empty()) {
                bind_value(out, arm.binding_id, payload, depth + 2, may_borrow(arm.body, arm.binding_id, stmt.subject));
            }
        }
        close_region(out, depth + 2, region);
        emit_block(out, arm.body, depth + 2);
        cgen_emit_scope_drops(out, g_cgen.scopes.back(), depth + 2);
        g_cgen.scopes.pop_back();
        line(out, depth + 1, "}");
    }
    if (!covered[0] || !covered[1]) {
        line(out, depth + 1, stmt.arms.empty() ? "{" : "else {");
        line(out, depth + 2, "vexla_numeric_fail(\"Gecersiz match varyanti\");");
        line(out, depth + 1, "}");
    }
    line(out, depth, "}");
}

}  // namespace

bool cgen_appends_in_place(const StmtNode& stmt, const CgenBinding& binding) {
    return is_append_to_self(stmt, binding);
}

// Appending to a list in the value, or storing a value that owns memory,
// copies into the binding's arena; numbers and flat structs are stored as they
// are and leave nothing behind to compact.
bool cgen_write_fills_owner(const StmtNode& stmt, const CgenBinding& binding) {
    if (is_append_to_self(stmt, binding)) return true;
    SlotType target = target_type(binding, stmt);
    return cgen_owns_memory(target.kind, target.name);
}

void cgen_emit_binding_init(std::string& out, int32_t id, const std::string& value, int depth, bool with_type,
                            bool is_const, const std::string& adopted) {
    const CgenBinding* binding = cgen_binding(id);
    if (!binding) return;
    std::string type = cgen_type(binding->kind, binding->type_name);
    std::string declared = with_type ? ((is_const && type_is_scalar(binding->kind) ? "const " : "") + type + " ") : "";
    if (!binding->owns) {
        line(out, depth, declared + var(id) + " = " + value + ";");
    } else {
        std::string arena = adopted;
        if (arena.empty()) {
            arena = "vexla_new" + std::to_string(cgen_next_label());
            line(out, depth, "VexlaArena *" + arena + " = " + cgen_new_owner_arena(id) + ";");
        }
        std::string bound = adopted.empty() ? cgen_promote(binding->kind, binding->type_name, arena, value) : value;
        line(out, depth, declared + var(id) + " = " + bound + ";");
        line(out, depth, cgen_release_owner_arena(id, cgen_owner(id)) + ";");
        line(out, depth, cgen_owner(id) + " = " + arena + ";");
        reset_text_length(out, id, depth);
        if (binding->rewritten)
            line(out, depth, "vexla_live" + std::to_string(id) + " = " + arena + "->bytes_allocated;");
    }
    if (with_type) line(out, depth, "(void)" + var(id) + ";");
}

void cgen_emit_stmt(std::string& out, const StmtNode& stmt, int depth) {
    switch (stmt.kind) {
    case STMT_VAR_DECL: emit_var_decl(out, stmt, depth); break;
    case STMT_ASSIGN: emit_assign(out, stmt, depth); break;
    case STMT_PRINT:
    case STMT_EXPR:
    case STMT_RETURN: emit_simple(out, stmt, depth); break;
    case STMT_BLOCK: emit_block(out, &stmt, depth); break;
    case STMT_IF: emit_if(out, stmt, depth); break;
    case STMT_WHILE:
    case STMT_FOR: emit_loop(out, stmt, depth); break;
    case STMT_FOREACH: emit_foreach(out, stmt, depth); break;
    case STMT_BREAK:
    case STMT_CONTINUE: emit_jump(out, stmt, depth); break;
    case STMT_MATCH: emit_match(out, stmt, depth); break;
    case STMT_FUNCTION:
    case STMT_STRUCT:
    case STMT_ENUM: break;
    }
}

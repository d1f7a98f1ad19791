// Stores into variables: the `let` declaration and assignment, and the
// choice of their executors. An assignment through a field path or an index
// writes into the variable's own storage when it has one; plain integer
// stores, text appends and list appends onto the variable itself skip the
// value records of the general path.
#include <cstring>

#include "frontend/frontend.h"
#include "frontend/token.h"
#include "interp/exec.h"
#include "interp/int_ops.h"
#include "shared/builtins.h"

namespace {

// ---- let ---------------------------------------------------------------------------------

Flow exec_var_decl(InterpEnv* env, const StmtCode* code) {
    InterpValue value = interp_eval(env, code->value);
    if (env->return_flag) return FLOW_RETURN;
    if (code->slot < 0) interp_too_many_vars();
    var_define(env->vars[code->slot], code->node->type_kind, value);
    return FLOW_NEXT;
}

// `let x = v` and `x = v` where v is a fresh row result: x takes it over
// with the arena it was made in.
Flow exec_adopting_store(InterpEnv* env, const StmtCode* code) {
    if (code->slot < 0) interp_too_many_vars();
    VexlaArena* arena = vexla_arena_create(kScratchBlockSize);
    InterpValue value = eval_fresh(env, code->value, arena);
    if (env->return_flag) return FLOW_RETURN;
    var_adopt(env->vars[code->slot], value_adjust_kind(value, code->store_kind), arena);
    return FLOW_NEXT;
}

// `let p = v` and `p = v` for a p that keeps its value in the frame (a flat
// struct, an Option, a struct that is not flat): v's parts go to p's place
// there, as the kind fixed at preparation.
Flow exec_store_kept(InterpEnv* env, const StmtCode* code) {
    InterpValue value = interp_eval(env, code->value);
    if (env->return_flag) return FLOW_RETURN;
    var_define_kept(env->vars[code->slot], env->flat + code->place.offset, code->place.size,
                    value_adjust_kind(value, code->store_kind));
    return FLOW_NEXT;
}

// `let xs = List<T>.Empty` and `xs = List<T>.Empty`: the variable's storage
// goes, and the empty list (a record of zeros but its kind) is written field
// by field where it lands, as value_set_int explains.
Flow exec_store_empty_list(InterpEnv* env, const StmtCode* code) {
    InterpVar& var = env->vars[code->slot];
    if (var.owner) vexla_value_owner_drop(&var.owner);
    value_set_int(var.value, TYPE_LIST, 0);
    var.settled = 0;
    return FLOW_NEXT;
}

// `let x = <integer expression>` and `x = <integer expression>`: the number
// goes straight into the slot.
Flow exec_store_int(InterpEnv* env, const StmtCode* code) {
    int64_t number = interp_eval_int(env, code->value);
    var_set_int(env->vars[code->slot], code->store_kind, number);
    return FLOW_NEXT;
}

// ---- assignment --------------------------------------------------------------------------

// Points `items` at a copy of its `count` entries in the scratch arena, so a
// write through it cannot reach other values that shared the old storage.
template <class T>
T* own_copy(InterpEnv* env, T*& items, size_t count) {
    size_t bytes = vexla_size_mul(count, sizeof(T));
    auto* copy = static_cast<T*>(vexla_arena_alloc(interp_scratch(env), bytes));
    std::memcpy(copy, items, bytes);
    items = copy;
    return copy;
}

// Where an assignment through a field path or an index writes. A variable's
// arena holds the only copy of its value (stores, parameters, loop variables
// and bindings all copy), so the writes go straight into it, and `xs[i] = v`
// or `s.items = list_append(s.items, v)` costs what the written value does,
// not what the whole container does. A variable without an arena of its own
// has its containers copied into the scratch arena first and is stored anew.
struct AssignTarget {
    InterpEnv* env;
    InterpVar* var;  // null: containers are copied
    InterpValue* root;

    template <class T>
    T* writable(T*& items, size_t count) const {
        return var ? items : own_copy(env, items, count);
    }
    void write(InterpValue& place, const InterpValue& value) const {
        if (var) var_write_part(*var, place, value);
        else place = value;
    }
};

// The path index of the assignment's field `i`; -1 when the checker gave none.
int32_t path_field(const StmtNode* stmt, size_t i) {
    return i < stmt->path_field_indexes.size() ? stmt->path_field_indexes[i] : -1;
}

// The assigned value for a target that holds `old_value`.
InterpValue assigned_value(InterpEnv* env, const StmtNode* stmt, const InterpValue& old_value,
                           const InterpValue& value) {
    return stmt->op ? interp_compound_assign(env, old_value, stmt->op, value, stmt->target_kind)
                    : value_adjust_kind(value, stmt->target_kind);
}

// The bytes of the field that the assignment's path names inside the flat
// struct `object`, from path step `from` on (there is one at least), and
// that field in `*field`.
uint8_t* flat_path_place(const InterpValue& object, const StmtNode* stmt, size_t from, const FlatField** field) {
    const FlatLayout* layout = object.layout;
    uint8_t* at = object.bytes;
    for (size_t i = from; i < stmt->path.size(); ++i) {
        int32_t index = path_field(stmt, i);
        if (!layout || index < 0 || static_cast<size_t>(index) >= layout->fields.size()) {
            interp_runtime_error("Gecersiz yapi alani");
        }
        *field = &layout->fields[static_cast<size_t>(index)];
        at += (*field)->offset;
        layout = (*field)->nested;
    }
    return at;
}

// Writes the assigned value into the flat struct `object` (bytes it owns),
// at the field that the path names from its step `from` on; with no steps
// left the whole struct is written over.
void assign_flat(InterpEnv* env, const StmtNode* stmt, const InterpValue& object, size_t from,
                 const InterpValue& value) {
    if (from == stmt->path.size()) {
        flat_copy_into(object.bytes, object.flat_size, assigned_value(env, stmt, object, value));
        return;
    }
    const FlatField* field = nullptr;
    uint8_t* at = flat_path_place(object, stmt, from, &field);
    flat_store(*field, at, assigned_value(env, stmt, flat_load(*field, at), value));
}

// Writes the assigned value at the end of the target's field path and index.
// False when a return became pending.
bool assign_into(const StmtCode* code, const AssignTarget& target, const InterpValue& value) {
    InterpEnv* env = target.env;
    const StmtNode* stmt = code->node;
    InterpValue* current = target.root;
    for (size_t i = 0; i < stmt->path.size(); ++i) {
        if (value_is_flat(*current)) {
            // The rest of the path lies in its bytes; nothing there is indexed.
            target.writable(current->bytes, current->flat_size);
            assign_flat(env, stmt, *current, i, value);
            return true;
        }
        int32_t field = path_field(stmt, i);
        if (current->kind != TYPE_STRUCT || field < 0 || field >= current->child_count) {
            interp_runtime_error("Gecersiz yapi alani");
        }
        current = &target.writable(current->children, current->child_count)[field];
    }
    if (!code->index) {
        target.write(*current, assigned_value(env, stmt, *current, value));
        return true;
    }
    InterpValue index_value = interp_eval(env, code->index);
    if (env->return_flag) return false;
    int32_t index = int_ops::low32(index_value.integer);
    if (current->kind == TYPE_LIST) {
        vexla_list_check_index(current->child_count, index);
        if (current->flat_size) {
            // Packed items: the struct is written over the item's bytes.
            size_t size = current->flat_size;
            uint8_t* items = target.writable(current->bytes, vexla_list_storage_bytes(current->child_count, size));
            flat_copy_into(items + static_cast<size_t>(index) * size, current->flat_size, value);
            return true;
        }
        InterpValue* items = target.writable(current->children, current->child_count);
        target.write(items[index], assigned_value(env, stmt, items[index], value));
        return true;
    }
    if (index < 0 || index >= current->array_length) interp_runtime_error("Dizi sinir disi atama");
    int32_t* elements = target.writable(current->array_items, current->array_length);
    int64_t element = value.integer;
    if (stmt->op) {
        element = interp_compound_assign(env, value_int(TYPE_I32, elements[index]), stmt->op, value, TYPE_I32).integer;
    }
    elements[index] = int_ops::low32(element);
    return true;
}

// Stores the evaluated right-hand side into the assignment's target.
Flow store_assigned(InterpEnv* env, const StmtCode* code, InterpValue value) {
    const StmtNode* stmt = code->node;
    InterpVar& var = env->vars[code->slot];
    if (value_is_flat(var.value) && !code->index) {
        // A flat struct variable owns its bytes (assigned variables are
        // never borrowed): they are written over in place.
        assign_flat(env, stmt, var.value, 0, value);
        return FLOW_NEXT;
    }
    if (stmt->path.empty() && !code->index) {
        // Plain `x = v` / `x op= v`: no container to copy on the way.
        if (stmt->op) value = interp_compound_assign(env, var.value, stmt->op, value, stmt->target_kind);
        else value_adjust_kind_in_place(value, stmt->target_kind);
        var_store_value(var, value);
        return FLOW_NEXT;
    }
    if (var.owner) return assign_into(code, AssignTarget{env, &var, &var.value}, value) ? FLOW_NEXT : FLOW_RETURN;
    InterpValue root = var.value;
    if (!assign_into(code, AssignTarget{env, nullptr, &root}, value)) return FLOW_RETURN;
    if (code->place.offset >= 0) var_define_kept(var, env->flat + code->place.offset, code->place.size, root);
    else var_store_value(var, root);
    return FLOW_NEXT;
}

Flow exec_assign(InterpEnv* env, const StmtCode* code) {
    if (code->slot < 0) env_var_not_found(code->node->name);
    InterpValue value = interp_eval(env, code->value);
    if (env->return_flag) return FLOW_RETURN;
    return store_assigned(env, code, value);
}

// `let x = f(...)` and `x = f(...)` for a user function f: when f returns a
// variable of its own that owns an arena, x takes the arena over instead of
// a copy of the value. Any other result is stored as the plain statement
// stores it.
Flow exec_store_call_result(InterpEnv* env, const StmtCode* code) {
    HandedOwner handed{nullptr, 0};
    env->result_owner = &handed;
    InterpValue value = interp_eval(env, code->value);
    env->result_owner = nullptr;
    if (env->return_flag) {
        if (handed.arena) vexla_arena_destroy(handed.arena);
        return FLOW_RETURN;
    }
    if (handed.arena) {
        var_adopt(env->vars[code->slot], value_adjust_kind(value, code->store_kind), handed.arena, handed.settled);
        return FLOW_NEXT;
    }
    if (code->node->kind == STMT_VAR_DECL) {
        var_define(env->vars[code->slot], code->store_kind, value);
        return FLOW_NEXT;
    }
    return store_assigned(env, code, value);
}

// `xs[i] = n` into a list of numbers that the variable owns: the number
// goes straight into its item, with no record built on the way. Anything
// else takes the general path, before the index is evaluated.
Flow exec_store_int_item(InterpEnv* env, const StmtCode* code) {
    int64_t number = interp_eval_int(env, code->value);
    InterpVar& var = env->vars[code->slot];
    if (!var.owner || var.value.kind != TYPE_LIST) {
        return with_scratch(env, [&] { return store_assigned(env, code, value_int(code->store_kind, number)); });
    }
    int32_t index = int_ops::low32(interp_eval_int(env, code->index));
    vexla_list_check_index(var.value.child_count, index);
    value_set_int(var.value.children[index], code->store_kind, number);
    return FLOW_NEXT;
}

// The list at the end of the target's field path, inside the variable's own
// storage; null when a field on the way is missing.
InterpValue* target_list(InterpVar& var, const StmtNode* stmt) {
    InterpValue* current = &var.value;
    for (size_t i = 0; i < stmt->path.size(); ++i) {
        int32_t field = i < stmt->path_field_indexes.size() ? stmt->path_field_indexes[i] : -1;
        if (current->kind != TYPE_STRUCT || field < 0 || field >= current->child_count) return nullptr;
        current = &current->children[field];
    }
    return current->kind == TYPE_LIST ? current : nullptr;
}

// The list to append to inside the variable's own storage: the variable
// itself, or the end of the target's field path; null when it has none.
template <bool HasPath>
InterpValue* own_target_list(InterpVar& var, const StmtNode* stmt) {
    if (!var.owner) return nullptr;
    if (HasPath) return target_list(var, stmt);
    return var.value.kind == TYPE_LIST ? &var.value : nullptr;
}

// No storage of the target's own to append to: the variable itself holding
// an empty list starts one (var_append_first); anything else (a field of a
// variable without an arena) takes the general rule, in a scratch arena.
Flow append_without_storage(InterpEnv* env, const StmtCode* code, InterpVar& var, const InterpValue& item) {
    if (!var.owner && code->node->path.empty() && var.value.kind == TYPE_LIST && var.value.child_count == 0) {
        var_append_first(var, item);
        return FLOW_NEXT;
    }
    return with_scratch(env, [&] {
        InterpValue current = interp_eval(env, code->value->list[0]);
        return store_assigned(env, code, list_append_value(env, current, item));
    });
}

// `t = list_append(t, item)` for a variable or a field path of one: the item
// goes straight into t's own storage. Reading t has no effects, so taking the
// item first changes nothing that a program can see.
template <bool HasPath>
Flow exec_append_onto_itself(InterpEnv* env, const StmtCode* code) {
    const ExprCode* call = code->value;
    InterpValue item = value_adjust_kind(interp_eval(env, call->list[1]), call->node->element_kind);
    if (env->return_flag) return FLOW_RETURN;
    InterpVar& var = env->vars[code->slot];
    if (InterpValue* list = own_target_list<HasPath>(var, code->node)) {
        var_append_item(var, *list, item);
        return FLOW_NEXT;
    }
    return append_without_storage(env, code, var, item);
}

// `t = list_append(t, n)` with a number item: the number is computed
// without a value record and written straight into t's storage.
template <bool HasPath>
Flow exec_append_number_onto_itself(InterpEnv* env, const StmtCode* code) {
    const ExprCode* call = code->value;
    TypeKind kind = call->node->element_kind;
    int64_t number = interp_eval_int(env, call->list[1]);
    InterpVar& var = env->vars[code->slot];
    if (InterpValue* list = own_target_list<HasPath>(var, code->node)) {
        var_append_number(var, *list, kind, number);
        return FLOW_NEXT;
    }
    return append_without_storage(env, code, var, value_int(kind, number));
}

// `x op= <integer expression>` on an integer variable; `Constant`: the
// expression is a number literal, read in place (`i += 1`).
template <class Op, bool Constant>
Flow exec_compound_int(InterpEnv* env, const StmtCode* code) {
    int64_t right = Constant ? code->value->imm : interp_eval_int(env, code->value);
    InterpVar& var = env->vars[code->slot];
    var_set_int(var, code->store_kind, Op::apply(var.value.integer, right));
    return FLOW_NEXT;
}

// `p.a.b = n` and `p.a.b op= n` for a number field of a flat struct
// variable: the number is computed without a value record and written
// straight into the variable's bytes. `Op` combines the field's number and n.
template <class Op>
Flow exec_flat_field_int(InterpEnv* env, const StmtCode* code) {
    int64_t right = interp_eval_int(env, code->value);
    const InterpValue& object = env->vars[code->slot].value;
    if (!value_is_flat(object)) {
        return with_scratch(env, [&] { return store_assigned(env, code, value_int(code->store_kind, right)); });
    }
    const FlatField* field = nullptr;
    uint8_t* at = flat_path_place(object, code->node, 0, &field);
    flat_store_int(field->kind, at, Op::apply(flat_load_int(field->kind, at), right));
    return FLOW_NEXT;
}

// The plain `=` of exec_flat_field_int.
struct Replace {
    static int64_t apply(int64_t, int64_t right) { return right; }
};

// `s += t` and `s = s + t` on a string variable: `value` is t.
Flow exec_append_text(InterpEnv* env, const StmtCode* code) {
    InterpValue tail = interp_eval(env, code->value);
    if (env->return_flag) return FLOW_RETURN;
    InterpVar& var = env->vars[code->slot];
    if (var.value.kind != TYPE_STRING) {
        // Not a text after all: the general rule, through a scratch arena.
        return with_scratch(env, [&] {
            var_store_value(var, interp_compound_assign(env, var.value, TOKEN_PLUS_EQUAL, tail, TYPE_STRING));
            return FLOW_NEXT;
        });
    }
    var_append_text(var, tail);
    return FLOW_NEXT;
}

// ---- choosing executors -----------------------------------------------------------------

// An integer result the statement may store as it is: free of `?` and, for
// a declared or target kind, not one that converts it (f64).
bool stores_integer(const ExprCode* value, TypeKind kind) {
    return value->int_only && !value->may_return && (kind == TYPE_UNKNOWN || type_is_integral(kind));
}

// `x op= v` for integer targets: the checked operation of the target's width.
StmtExecFn compound_int_executor(int32_t op, TypeKind target_kind, bool constant) {
    return int_ops::with_arithmetic(
        int_ops::arithmetic_operator(op, true), target_kind == TYPE_I64,
        [constant](auto operation) -> StmtExecFn {
            if (constant) return &exec_compound_int<decltype(operation), true>;
            return &exec_compound_int<decltype(operation), false>;
        },
        []() -> StmtExecFn { return nullptr; });
}

// `p.f = v` and `p.f op= v` for number fields of flat struct variables.
StmtExecFn flat_field_int_executor(int32_t op, TypeKind target_kind) {
    if (op == 0) return &exec_flat_field_int<Replace>;
    return int_ops::with_arithmetic(
        int_ops::arithmetic_operator(op, true), target_kind == TYPE_I64,
        [](auto operation) -> StmtExecFn { return &exec_flat_field_int<decltype(operation)>; },
        []() -> StmtExecFn { return nullptr; });
}

// `s = s + t`: the value is a text join whose left side is the variable itself.
bool joins_onto_itself(const StmtCode& code) {
    const ExprCode* value = code.value;
    const ExprNode* node = value->node;
    if (node->kind != EXPR_BINARY || node->op != TOKEN_PLUS || node->result_kind != TYPE_STRING) return false;
    const ExprNode* left = value->a->node;
    return left->kind == EXPR_LITERAL && left->literal_kind == LIT_IDENTIFIER && value->a->slot == code.slot &&
           left->result_kind == TYPE_STRING && value->b->node->result_kind == TYPE_STRING;
}

// `t = list_append(t, item)`: the call's list argument reads the target
// itself, the same variable through the same fields.
bool appends_onto_itself(const StmtCode& code) {
    const StmtNode* node = code.node;
    const ExprCode* value = code.value;
    if (node->op != 0 || code.index || value->node->kind != EXPR_CALL || value->call_target != CALL_SPECIAL ||
        value->call_index != SPECIAL_LIST_APPEND || value->list.size() != 2) {
        return false;
    }
    const ExprCode* list = value->list[0];
    for (size_t i = node->path.size(); i-- > 0;) {
        if (list->node->kind != EXPR_FIELD || i >= node->path_field_indexes.size() ||
            list->node->field_index != node->path_field_indexes[i]) {
            return false;
        }
        list = list->a;
    }
    return list->node->kind == EXPR_LITERAL && list->node->literal_kind == LIT_IDENTIFIER && list->slot == code.slot;
}

// The statement stores List<T>.Empty whole into a variable with no place in the frame.
bool stores_empty_list(const StmtCode& code) {
    return code.slot >= 0 && code.place.offset < 0 && code.value->node->kind == EXPR_LIST_EMPTY;
}

// The value is a call of a user function whose result may own memory, and
// the statement stores it whole into a variable with an arena of its own.
bool stores_call_result(const StmtCode& code) {
    const ExprCode* value = code.value;
    return code.slot >= 0 && code.place.offset < 0 && value->node->kind == EXPR_CALL &&
           value->call_target == CALL_USER && type_owns_memory(value->node->result_kind);
}

}  // namespace

void bind_assign_executor(StmtCode& code) {
    const StmtNode* node = code.node;
    TypeKind target = node->target_kind;
    // Copied containers and joined texts are made in the scratch arena.
    if (code.adopts) {
        code.store_kind = target;
        code.exec = &exec_adopting_store;
        return;
    }
    if (code.place.offset >= 0 && node->path.empty() && !code.index && node->op == 0) {
        code.store_kind = target;
        code.scoped = code.value->may_alloc;
        code.exec = maybe_scoped<exec_store_kept>(code);
        return;
    }
    if (node->path.empty() && !code.index && node->op == 0 && stores_empty_list(code)) {
        code.exec = &exec_store_empty_list;
        return;
    }
    if (node->path.empty() && !code.index && node->op == 0 && stores_call_result(code)) {
        code.store_kind = target;
        code.scoped = code.value->may_alloc;
        code.exec = maybe_scoped<exec_store_call_result>(code);
        return;
    }
    bool copies = !node->path.empty() || code.index || (node->op != 0 && target == TYPE_STRING);
    code.scoped = copies || code.value->may_alloc;
    code.exec = maybe_scoped<exec_assign>(code);
    if (code.slot >= 0 && appends_onto_itself(code)) {
        // Only computing the item may need a scratch arena: the appends
        // that need one for the list make their own.
        const ExprCode* item = code.value->list[1];
        bool number = item->int_only && !item->may_return && type_is_integer_or_bool(code.value->node->element_kind);
        code.scoped = item->may_alloc;
        if (node->path.empty()) {
            code.exec = number ? maybe_scoped<exec_append_number_onto_itself<false>>(code)
                               : maybe_scoped<exec_append_onto_itself<false>>(code);
        } else {
            code.exec = number ? maybe_scoped<exec_append_number_onto_itself<true>>(code)
                               : maybe_scoped<exec_append_onto_itself<true>>(code);
        }
        return;
    }
    if (code.slot < 0) return;
    if (!node->path.empty()) {
        bool plain_value = !code.value->may_return && !code.value->may_alloc;
        if (!code.index && type_is_integer_or_bool(target) && stores_integer(code.value, target) && plain_value) {
            if (StmtExecFn exec = flat_field_int_executor(node->op, target)) {
                code.store_kind = target;
                code.scoped = false;
                code.exec = exec;
            }
        }
        return;
    }
    if (code.index) {
        bool number_item = node->op == 0 && type_is_integer_or_bool(target) && stores_integer(code.value, target);
        if (number_item && code.index->integral && !code.index->may_return && !code.value->may_alloc &&
            !code.index->may_alloc) {
            code.store_kind = target;
            code.exec = &exec_store_int_item;
        }
        return;
    }
    if (node->op == 0 && stores_integer(code.value, target)) {
        code.store_kind = target != TYPE_UNKNOWN ? target : code.value->value_kind;
        code.scoped = code.value->may_alloc;
        code.exec = maybe_scoped<exec_store_int>(code);
        return;
    }
    bool plain_value = !code.value->may_return && !code.value->may_alloc;
    if (node->op != 0 && target != TYPE_STRING && target != TYPE_F64 && plain_value) {
        const ExprNode* value = code.value->node;
        bool constant =
            value->kind == EXPR_LITERAL && value->literal_kind == LIT_NUMBER && value->result_kind != TYPE_F64;
        if (StmtExecFn exec = compound_int_executor(node->op, target, constant)) {
            code.store_kind = target;
            code.scoped = false;
            code.exec = exec;
            return;
        }
    }
    // The appended text is copied into the variable's storage: only computing
    // it may need a scratch arena.
    if (target == TYPE_STRING && node->op == TOKEN_PLUS_EQUAL) {
        code.scoped = code.value->may_alloc;
        code.exec = maybe_scoped<exec_append_text>(code);
        return;
    }
    if (target == TYPE_STRING && node->op == 0 && joins_onto_itself(code)) {
        code.value = code.value->b;
        code.scoped = code.value->may_alloc;
        code.exec = maybe_scoped<exec_append_text>(code);
    }
}

void bind_var_decl_executor(StmtCode& code) {
    if (code.adopts) {
        code.store_kind = code.node->type_kind;
        code.exec = &exec_adopting_store;
        return;
    }
    code.scoped = expression_allocates(code.value);
    code.exec = maybe_scoped<exec_var_decl>(code);
    if (code.place.offset >= 0) {
        code.store_kind = code.node->type_kind;
        code.exec = maybe_scoped<exec_store_kept>(code);
        return;
    }
    if (stores_empty_list(code)) {
        code.exec = &exec_store_empty_list;
        return;
    }
    if (stores_call_result(code)) {
        code.store_kind = code.node->type_kind;
        code.exec = maybe_scoped<exec_store_call_result>(code);
        return;
    }
    TypeKind declared = code.node->type_kind;
    if (code.slot >= 0 && stores_integer(code.value, declared) && !code.scoped) {
        code.store_kind = declared != TYPE_UNKNOWN ? declared : code.value->value_kind;
        code.exec = &exec_store_int;
    }
}

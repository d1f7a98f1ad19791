// Statement execution and the program entry.
//
// Simple statements compute into a scratch arena of their own that ends with
// them; conditions, foreach iterables and match subjects get theirs too. A
// value outlives its statement only by being stored into a variable or
// returned from a function. Statements whose expressions never allocate skip
// the scratch arena: it would be made on first use and never be used.
//
// A statement reports what it leaves pending (break, continue, return) as its
// Flow; loops consume break and continue, calls consume return.
#include <cstdio>
#include <cstring>

#include "frontend/frontend.h"
#include "frontend/token.h"
#include "interp/frame.h"
#include "interp/int_ops.h"
#include "interp/interp.h"
#include "shared/builtins.h"

namespace {

constexpr uint64_t kScratchBlockSize = 4096;

// Runs `evaluate` with a fresh scratch arena (made on first use) that ends with it.
template <class Fn>
auto with_scratch(InterpEnv* env, Fn evaluate) {
    VexlaArena* saved = env->scratch_arena;
    env->scratch_arena = nullptr;
    auto result = evaluate();
    if (env->scratch_arena) vexla_arena_destroy(env->scratch_arena);
    env->scratch_arena = saved;
    return result;
}

// A fresh row result (StmtCode::adopts) made in `arena`, its arguments in a
// scratch arena that ends with it; on a pending return the arena is destroyed.
InterpValue eval_fresh(InterpEnv* env, const ExprCode* expr, VexlaArena* arena) {
    InterpValue value = with_scratch(env, [&] {
        env->result_arena = arena;
        InterpValue result = interp_eval(env, expr);
        env->result_arena = nullptr;
        return result;
    });
    if (env->return_flag) vexla_arena_destroy(arena);
    return value;
}

// A condition's truth, computed in its own arena when it may need one.
[[gnu::always_inline]] inline bool condition_holds(InterpEnv* env, const ExprCode* cond) {
    if (!cond->may_alloc) return interp_eval_int(env, cond) != 0;
    return with_scratch(env, [&] { return interp_eval(env, cond); }).integer != 0;
}

// Flow of a statement whose expression may have left a return pending.
Flow after_expression(const InterpEnv* env) { return env->return_flag ? FLOW_RETURN : FLOW_NEXT; }

// ---- simple statements ---------------------------------------------------------------

void print_value(const InterpValue& value) {
    switch (value.kind) {
    case TYPE_I32:
    case TYPE_I64:
    case TYPE_BYTE: std::printf("%lld\n", static_cast<long long>(value.integer)); return;
    case TYPE_F64: std::printf("%.17g\n", value.number); return;
    case TYPE_STRING: std::printf("%s\n", value.text ? value.text : ""); return;
    case TYPE_BOOL: std::fputs(value.integer ? "dogru\n" : "yanlis\n", stdout); return;
    case TYPE_ENUM: {
        const char* member = value_enum_member(value);
        std::printf("%s.%s\n", value.enum_decl ? value.enum_decl->name.c_str() : "", member ? member : "");
        return;
    }
    case TYPE_ARRAY:
        std::fputc('[', stdout);
        for (int32_t i = 0; i < value.array_length; ++i) {
            std::printf(i ? ", %d" : "%d", value.array_items[i]);
        }
        std::fputs("]\n", stdout);
        return;
    case TYPE_VOID: return;
    default: break;
    }
    interp_fail(InterpMessage::unprintable_value);
}

Flow exec_print(InterpEnv* env, const StmtCode* code) {
    InterpValue value = interp_eval(env, code->value);
    if (env->return_flag) return FLOW_RETURN;
    print_value(value);
    return FLOW_NEXT;
}

Flow exec_expr(InterpEnv* env, const StmtCode* code) {
    interp_eval(env, code->value);
    return after_expression(env);
}

// The bytes a flat struct variable keeps in its frame, at `place`; null for none.
uint8_t* flat_place(InterpEnv* env, int32_t place) { return place >= 0 ? env->flat + place : nullptr; }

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
    TypeKind kind = code->node->kind == STMT_VAR_DECL ? code->node->type_kind : code->node->target_kind;
    var_adopt(env->vars[code->slot], value_adjust_kind(value, kind), arena);
    return FLOW_NEXT;
}

// `let p = v` for a flat struct p: v's bytes go to p's place in the frame.
Flow exec_var_decl_flat(InterpEnv* env, const StmtCode* code) {
    InterpValue value = interp_eval(env, code->value);
    if (env->return_flag) return FLOW_RETURN;
    var_define_flat(env->vars[code->slot], env->flat + code->place, value);
    return FLOW_NEXT;
}

// `let x = <integer expression>` and `x = <integer expression>`: the number
// goes straight into the slot.
Flow exec_store_int(InterpEnv* env, const StmtCode* code) {
    int64_t number = interp_eval_int(env, code->value);
    var_set_int(env->vars[code->slot], code->store_kind, number);
    return FLOW_NEXT;
}

Flow exec_return(InterpEnv* env, const StmtCode* code) {
    if (code->value) {
        InterpValue value = interp_eval(env, code->value);
        if (env->return_flag) return FLOW_RETURN;  // a failing `?` already set the return value
        env->return_value = interp_return_value(env, value);
    } else {
        env->return_value = value_of_kind(TYPE_VOID);
    }
    env->return_flag = 1;
    return FLOW_RETURN;
}

// `return x` for a variable x.
Flow exec_return_slot(InterpEnv* env, const StmtCode* code) {
    env->return_value = interp_return_value(env, env->vars[code->value->slot].value);
    env->return_flag = 1;
    return FLOW_RETURN;
}

// `return <integer expression>`.
Flow exec_return_int(InterpEnv* env, const StmtCode* code) {
    value_set_int(env->return_value, code->value->value_kind, interp_eval_int(env, code->value));
    env->return_flag = 1;
    return FLOW_RETURN;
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
    var_store_value(var, root);
    return FLOW_NEXT;
}

Flow exec_assign(InterpEnv* env, const StmtCode* code) {
    if (code->slot < 0) env_var_not_found(code->node->name);
    InterpValue value = interp_eval(env, code->value);
    if (env->return_flag) return FLOW_RETURN;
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

// `t = list_append(t, item)` for a variable or a field path of one: the item
// goes straight into t's own storage. Reading t has no effects, so taking the
// item first changes nothing that a program can see.
Flow exec_append_onto_itself(InterpEnv* env, const StmtCode* code) {
    const ExprCode* call = code->value;
    InterpValue item = value_adjust_kind(interp_eval(env, call->list[1]), call->node->element_kind);
    if (env->return_flag) return FLOW_RETURN;
    InterpVar& var = env->vars[code->slot];
    InterpValue* list = var.owner ? target_list(var, code->node) : nullptr;
    if (list) {
        var_append_item(var, *list, item);
        return FLOW_NEXT;
    }
    // No storage of its own yet (an empty list): the general rule.
    InterpValue current = interp_eval(env, call->list[0]);
    return store_assigned(env, code, list_append_value(env, current, item));
}

// `t = list_append(t, n)` with a number item: the number is computed
// without a value record and written straight into t's storage.
Flow exec_append_number_onto_itself(InterpEnv* env, const StmtCode* code) {
    const ExprCode* call = code->value;
    TypeKind kind = call->node->element_kind;
    int64_t number = interp_eval_int(env, call->list[1]);
    InterpVar& var = env->vars[code->slot];
    InterpValue* list = var.owner ? target_list(var, code->node) : nullptr;
    if (list) {
        var_append_number(var, *list, kind, number);
        return FLOW_NEXT;
    }
    InterpValue current = interp_eval(env, call->list[0]);
    return store_assigned(env, code, list_append_value(env, current, value_int(kind, number)));
}

// `x op= <integer expression>` on an integer variable.
template <class Op>
Flow exec_compound_int(InterpEnv* env, const StmtCode* code) {
    int64_t right = interp_eval_int(env, code->value);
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
        // Not a text after all: the general rule, through the scratch arena.
        InterpValue joined = interp_compound_assign(env, var.value, TOKEN_PLUS_EQUAL, tail, TYPE_STRING);
        var_store_value(var, joined);
        return FLOW_NEXT;
    }
    var_append_text(var, tail);
    return FLOW_NEXT;
}

// Simple statements run with their own scratch arena when they may need one.
template <StmtExecFn Exec>
Flow scoped(InterpEnv* env, const StmtCode* code) {
    return with_scratch(env, [&] { return Exec(env, code); });
}

// ---- blocks and control flow ----------------------------------------------------------

[[gnu::always_inline]] inline Flow run_block(InterpEnv* env, const StmtCode* code) {
    Flow flow = FLOW_NEXT;
    for (const StmtCode* stmt : code->stmts) {
        flow = interp_exec(env, stmt);
        if (flow != FLOW_NEXT) break;
    }
    if (code->drop_from < code->drop_to) vars_drop(env->vars, code->drop_from, code->drop_to);
    return flow;
}

Flow exec_block(InterpEnv* env, const StmtCode* code) { return run_block(env, code); }

// Loop bodies and branches: a block runs here directly, saving a dispatch per round.
[[gnu::always_inline]] inline Flow run_body(InterpEnv* env, const StmtCode* body) {
    if (body->exec == &exec_block) return run_block(env, body);
    return interp_exec(env, body);
}

Flow exec_if(InterpEnv* env, const StmtCode* code) {
    bool taken = condition_holds(env, code->cond);
    if (env->return_flag) return FLOW_RETURN;
    if (taken) return run_body(env, code->body);
    if (code->else_body) return run_body(env, code->else_body);
    return FLOW_NEXT;
}

// The rounds of a loop. A while loop is a for loop without an init and a
// step; its copy does not look for them in every round.
template <bool HasInitAndStep>
Flow loop_rounds(InterpEnv* env, const StmtCode* code) {
    if (HasInitAndStep && code->init && interp_exec(env, code->init) == FLOW_RETURN) return FLOW_RETURN;
    for (;;) {
        if (code->cond) {
            bool go_on = condition_holds(env, code->cond);
            if (env->return_flag) return FLOW_RETURN;
            if (!go_on) return FLOW_NEXT;
        }
        Flow flow = run_body(env, code->body);
        if (flow == FLOW_BREAK) return FLOW_NEXT;
        if (flow == FLOW_RETURN) return FLOW_RETURN;
        // A continue still runs the step.
        if (HasInitAndStep && code->step && interp_exec(env, code->step) == FLOW_RETURN) return FLOW_RETURN;
    }
}

Flow exec_while(InterpEnv* env, const StmtCode* code) { return loop_rounds<false>(env, code); }

Flow exec_for(InterpEnv* env, const StmtCode* code) {
    Flow flow = loop_rounds<true>(env, code);
    vars_drop(env->vars, code->drop_from, code->drop_to);  // the loop variable ends with the loop
    return flow;
}

Flow foreach_rounds(InterpEnv* env, const StmtCode* code, const InterpValue& iterable) {
    bool is_list = iterable.kind == TYPE_LIST;
    int32_t count = is_list ? iterable.child_count : iterable.array_length;
    uint8_t* place = flat_place(env, code->place);
    for (int32_t i = 0; i < count; ++i) {
        InterpValue element =
            is_list ? list_item(iterable, i, code->flat) : value_int(TYPE_I32, iterable.array_items[i]);
        if (code->slot < 0) interp_too_many_vars();
        InterpVar& slot = env->vars[code->slot];
        if (code->borrows_element) {
            // Adjusted where it lands: relabelling a copy first would stall the store.
            slot.value = element;
            value_adjust_kind_in_place(slot.value, code->node->element_kind);
        } else if (place) var_define_flat(slot, place, element);
        else var_define(slot, code->node->element_kind, element);
        Flow flow = run_body(env, code->body);
        vars_drop(env->vars, code->drop_from, code->drop_to);
        if (flow == FLOW_BREAK) return FLOW_NEXT;
        if (flow == FLOW_RETURN) return FLOW_RETURN;
    }
    return FLOW_NEXT;
}

// Evaluates `expr` into `arena` instead of the scratch arena: a foreach
// iterable and a match subject outlive the expression that made them.
InterpValue eval_into(InterpEnv* env, const ExprCode* expr, VexlaArena* arena) {
    VexlaArena* saved = env->scratch_arena;
    env->scratch_arena = arena;
    InterpValue value = interp_eval(env, expr);
    env->scratch_arena = saved;
    return value;
}

Flow exec_foreach(InterpEnv* env, const StmtCode* code) {
    VexlaArena* iterable_arena = vexla_arena_create(kScratchBlockSize);
    if (code->adopts) {
        // A fresh result shares nothing with any variable: the body cannot change it.
        InterpValue iterable = eval_fresh(env, code->index, iterable_arena);
        if (env->return_flag) return FLOW_RETURN;
        Flow flow = foreach_rounds(env, code, iterable);
        vexla_arena_destroy(iterable_arena);
        return flow;
    }
    InterpValue iterable = eval_into(env, code->index, iterable_arena);
    Flow flow = FLOW_RETURN;
    if (!env->return_flag) {
        // A body that assigns what the iterable reads would change the items
        // under the loop: it walks a copy then.
        flow = foreach_rounds(env, code, code->copies_iterable ? value_deep_copy(iterable, iterable_arena) : iterable);
    }
    vexla_arena_destroy(iterable_arena);
    return flow;
}

// The arm of the subject's variant, with the subject's arena: an adopting arm
// binds the payload to keep it, a borrowing one shares it until the arm ends,
// any other lets the arena go once its binding has a copy.
Flow run_arm(InterpEnv* env, const StmtCode* code, const InterpValue& subject, VexlaArena* subject_arena) {
    const ArmCode* chosen = nullptr;
    for (const ArmCode& arm : code->arms) {
        if (arm.arm->variant_index == subject.integer) {
            chosen = &arm;
            break;
        }
    }
    if (!chosen) interp_runtime_error("Gecersiz match varyanti");
    const MatchArm* arm = chosen->arm;
    bool borrowed = false;
    if (!arm->binding.empty()) {
        if (chosen->slot < 0) interp_too_many_vars();
        InterpValue payload =
            value_adjust_kind(subject.child_count > 0 ? subject.children[0] : InterpValue{}, arm->payload_kind);
        borrowed = chosen->borrows_binding;
        if (borrowed) {
            env->vars[chosen->slot].value = payload;
        } else if (chosen->adopts) {
            var_adopt(env->vars[chosen->slot], payload, subject_arena);
            subject_arena = nullptr;
        } else {
            var_define_flat(env->vars[chosen->slot], flat_place(env, chosen->place), payload);
        }
    }
    if (!borrowed && subject_arena) vexla_arena_destroy(subject_arena);
    Flow flow = interp_exec(env, chosen->body);
    if (chosen->slot >= 0) vars_drop(env->vars, chosen->slot, chosen->slot + 1);
    if (borrowed) vexla_arena_destroy(subject_arena);
    return flow;
}

Flow exec_match(InterpEnv* env, const StmtCode* code) {
    VexlaArena* subject_arena = vexla_arena_create(kScratchBlockSize);
    if (code->adopts) {
        InterpValue subject = eval_fresh(env, code->index, subject_arena);
        if (env->return_flag) return FLOW_RETURN;
        return run_arm(env, code, subject, subject_arena);
    }
    InterpValue subject = eval_into(env, code->index, subject_arena);
    if (env->return_flag) {
        vexla_arena_destroy(subject_arena);
        return FLOW_RETURN;
    }
    return run_arm(env, code, subject, subject_arena);
}

Flow exec_break(InterpEnv*, const StmtCode*) { return FLOW_BREAK; }
Flow exec_continue(InterpEnv*, const StmtCode*) { return FLOW_CONTINUE; }
Flow exec_nothing(InterpEnv*, const StmtCode*) { return FLOW_NEXT; }

// ---- choosing executors -----------------------------------------------------------------

bool expression_allocates(const ExprCode* expr) { return expr && expr->may_alloc; }

// An integer result the statement may store as it is: free of `?` and, for
// a declared or target kind, not one that converts it (f64).
bool stores_integer(const ExprCode* value, TypeKind kind) {
    return value->int_only && !value->may_return && (kind == TYPE_UNKNOWN || type_is_integral(kind));
}

template <StmtExecFn Exec>
StmtExecFn maybe_scoped(const StmtCode& code) {
    return code.scoped ? &scoped<Exec> : Exec;
}

// `x op= v` for integer targets: the checked operation of the target's width.
StmtExecFn compound_int_executor(int32_t op, TypeKind target_kind) {
    return int_ops::with_arithmetic(
        int_ops::arithmetic_operator(op, true), target_kind == TYPE_I64,
        [](auto operation) -> StmtExecFn { return &exec_compound_int<decltype(operation)>; },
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

void bind_assign(StmtCode& code) {
    const StmtNode* node = code.node;
    TypeKind target = node->target_kind;
    // Copied containers and joined texts are made in the scratch arena.
    if (code.adopts) {
        code.exec = &exec_adopting_store;
        return;
    }
    bool copies = !node->path.empty() || code.index || (node->op != 0 && target == TYPE_STRING);
    code.scoped = copies || code.value->may_alloc;
    code.exec = maybe_scoped<exec_assign>(code);
    if (code.slot >= 0 && appends_onto_itself(code)) {
        const ExprCode* item = code.value->list[1];
        bool number = item->int_only && !item->may_return && type_is_integer_or_bool(code.value->node->element_kind);
        code.exec =
            number ? maybe_scoped<exec_append_number_onto_itself>(code) : maybe_scoped<exec_append_onto_itself>(code);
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
        if (StmtExecFn exec = compound_int_executor(node->op, target)) {
            code.store_kind = target;
            code.scoped = false;
            code.exec = exec;
            return;
        }
    }
    if (target == TYPE_STRING && node->op == TOKEN_PLUS_EQUAL) {
        code.exec = &scoped<exec_append_text>;
        return;
    }
    if (target == TYPE_STRING && node->op == 0 && joins_onto_itself(code)) {
        code.value = code.value->b;
        code.exec = &scoped<exec_append_text>;
    }
}

void bind_var_decl(StmtCode& code) {
    if (code.adopts) {
        code.exec = &exec_adopting_store;
        return;
    }
    code.scoped = expression_allocates(code.value);
    code.exec = maybe_scoped<exec_var_decl>(code);
    if (code.place >= 0) {
        code.exec = maybe_scoped<exec_var_decl_flat>(code);
        return;
    }
    TypeKind declared = code.node->type_kind;
    if (code.slot >= 0 && stores_integer(code.value, declared) && !code.scoped) {
        code.store_kind = declared != TYPE_UNKNOWN ? declared : code.value->value_kind;
        code.exec = &exec_store_int;
    }
}

}  // namespace

void bind_stmt_executor(StmtCode& code) {
    switch (code.node->kind) {
    case STMT_VAR_DECL: bind_var_decl(code); return;
    case STMT_ASSIGN: bind_assign(code); return;
    case STMT_PRINT:
        code.scoped = expression_allocates(code.value);
        code.exec = maybe_scoped<exec_print>(code);
        return;
    case STMT_RETURN:
        code.scoped = expression_allocates(code.value);
        code.exec = maybe_scoped<exec_return>(code);
        if (code.value && code.value->int_only && !code.scoped) code.exec = &exec_return_int;
        if (code.value && code.value->node->kind == EXPR_LITERAL && code.value->node->literal_kind == LIT_IDENTIFIER &&
            code.value->slot >= 0) {
            code.exec = &exec_return_slot;
        }
        return;
    case STMT_EXPR:
        code.scoped = expression_allocates(code.value);
        code.exec = maybe_scoped<exec_expr>(code);
        return;
    case STMT_BLOCK: code.exec = &exec_block; return;
    case STMT_IF: code.exec = &exec_if; return;
    case STMT_WHILE: code.exec = &exec_while; return;
    case STMT_FOR: code.exec = &exec_for; return;
    case STMT_FOREACH: code.exec = &exec_foreach; return;
    case STMT_MATCH: code.exec = &exec_match; return;
    case STMT_BREAK: code.exec = &exec_break; return;
    case STMT_CONTINUE: code.exec = &exec_continue; return;
    case STMT_FUNCTION:
    case STMT_STRUCT:
    case STMT_ENUM: code.exec = &exec_nothing; return;
    }
    code.exec = &exec_nothing;
}

// ---- frames and the program entry ----------------------------------------------------

VexlaArena* interp_scratch(InterpEnv* env) {
    if (!env->scratch_arena) env->scratch_arena = vexla_arena_create(kScratchBlockSize);
    return env->scratch_arena;
}

VexlaArena* interp_frame_arena(InterpEnv* env) {
    if (!env->frame_arena) env->frame_arena = vexla_arena_create(kScratchBlockSize);
    return env->frame_arena;
}

void frame_charge_refused(uint64_t flat_bytes) {
    // Refused as a runtime object of the frame's size would be.
    vexla_rt_object_alloc(sizeof(InterpEnv) + flat_bytes);
    vexla_runtime_abort();
}

void call_depth_refused() {
    vexla_runtime_call_enter();
    vexla_runtime_abort();
}

namespace {

void program_entry(void* data) {
    auto* program = static_cast<Program*>(data);
    const ProgramCode* code = interp_state().code;
    VexlaRuntime* context = vexla_runtime_current();
    uint64_t flat_bytes = static_cast<uint64_t>(code->top_flat_bytes);
    frame_charge(context, flat_bytes);
    InterpEnv top;
    SlotStack::Mark mark;
    InterpVar* vars = interp_state().slots.push(frame_slot_total(code->top_slot_count, code->top_flat_bytes), &mark);
    frame_open(&top, vars, frame_flat_bytes(vars, code->top_slot_count), nullptr, nullptr, program);
    for (const StmtCode* stmt : code->top) {
        if (interp_exec(&top, stmt) != FLOW_NEXT) break;
    }
    frame_close(&top, code->top_slot_count, code->top_flat_bytes, mark);
    frame_uncharge(context, flat_bytes);
}

void throwing_fatal_hook(VexlaRuntime*) { throw InterpAbort{}; }

void reset_state() {
    InterpState& state = interp_state();
    state.slots.release();
    state.code = nullptr;
}

}  // namespace

int interp_run_program_with_limits(Program* program, const VexlaRuntimeLimits* limits) {
    reset_state();
    interp_state().code = prepare_program(program);
    interp_state().slots.reset();
    VexlaFatalHook previous = vexla_runtime_set_fatal_hook(throwing_fatal_hook);
    int ok = 0;
    try {
        ok = limits ? vexla_runtime_execute_limits(program_entry, program, limits)
                    : vexla_runtime_execute(program_entry, program);
    } catch (const InterpAbort&) {
        vexla_runtime_release(vexla_runtime_current());
        ok = 0;
    }
    vexla_runtime_set_fatal_hook(previous);
    reset_state();
    std::fflush(stdout);
    return ok;
}

int interp_run_program(Program* program) { return interp_run_program_with_limits(program, nullptr); }

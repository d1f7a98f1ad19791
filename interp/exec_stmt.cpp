// Statement execution, user calls and the program entry.
//
// Simple statements compute into a scratch arena of their own that ends with
// them; conditions, foreach iterables and match subjects get theirs too. A
// value outlives its statement only by being stored into a variable or
// returned from a function.
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "frontend/frontend.h"
#include "interp/interp.h"

namespace {

constexpr uint64_t kScratchBlockSize = 4096;

bool flag_pending(const InterpEnv* env) {
    return env->break_flag || env->continue_flag || env->return_flag;
}

// Runs `evaluate` with a fresh scratch arena (made on first use) that ends with it.
template <class Fn>
InterpValue with_scratch(InterpEnv* env, Fn evaluate) {
    VexlaArena* saved = env->scratch_arena;
    env->scratch_arena = nullptr;
    InterpValue value = evaluate();
    if (env->scratch_arena) vexla_arena_destroy(env->scratch_arena);
    env->scratch_arena = saved;
    return value;
}

// Evaluates a condition in its own arena; only its truth survives.
bool eval_condition(InterpEnv* env, const ExprNode* cond) {
    return with_scratch(env, [&] { return interp_eval_expr(env, cond); }).integer != 0;
}

void print_value(const InterpValue& value) {
    switch (value.kind) {
    case TYPE_I32:
    case TYPE_I64:
    case TYPE_BYTE:
        std::printf("%lld\n", static_cast<long long>(value.integer));
        return;
    case TYPE_F64:
        std::printf("%.17g\n", value.number);
        return;
    case TYPE_STRING:
        std::printf("%s\n", value.text ? value.text : "");
        return;
    case TYPE_BOOL:
        std::fputs(value.integer ? "dogru\n" : "yanlis\n", stdout);
        return;
    case TYPE_ENUM: {
        const StmtNode* decl = value.enum_decl;
        const char* member = "";
        if (decl && value.integer >= 0 && static_cast<size_t>(value.integer) < decl->members.size()) {
            member = decl->members[value.integer].c_str();
        }
        std::printf("%s.%s\n", decl ? decl->name.c_str() : "", member);
        return;
    }
    case TYPE_ARRAY:
        std::fputc('[', stdout);
        for (int32_t i = 0; i < value.array_length; ++i) {
            std::printf(i ? ", %d" : "%d", value.array_items[i]);
        }
        std::fputs("]\n", stdout);
        return;
    case TYPE_VOID:
        return;
    }
    interp_stdout_error("Runtime hatasi: yazdirilamayan deger.\n");
}

void exec_var_decl(InterpEnv* env, const StmtNode* stmt) {
    InterpValue value = interp_eval_expr(env, stmt->value);
    if (env->return_flag) return;
    env_define_var(env, stmt->name, stmt->type_kind, stmt->symbol_id, value);
}

// Assigns into an item of a list or an element of an array; the container's
// storage is copied first, since other values may share it.
void assign_indexed(InterpEnv* env, const StmtNode* stmt, InterpValue* current, const InterpValue& value) {
    InterpValue index_value = interp_eval_expr(env, stmt->index);
    if (env->return_flag) return;
    int32_t index = static_cast<int32_t>(static_cast<uint32_t>(index_value.integer));
    if (current->kind == TYPE_LIST) {
        vexla_list_check_index(current->child_count, index);
        size_t bytes = vexla_size_mul(current->child_count, sizeof(InterpValue));
        auto* items = static_cast<InterpValue*>(vexla_arena_alloc(interp_scratch(env), bytes));
        std::memcpy(items, current->children, bytes);
        items[index] = stmt->op ? interp_compound_assign(env, items[index], stmt->op, value, stmt->target_kind)
                                : value_adjust_kind(value, stmt->target_kind);
        current->children = items;
        return;
    }
    if (index < 0 || index >= current->array_length) interp_runtime_error("Dizi sinir disi atama");
    size_t bytes = vexla_size_mul(current->array_length, sizeof(int32_t));
    auto* elements = static_cast<int32_t*>(vexla_arena_alloc(interp_scratch(env), bytes));
    std::memcpy(elements, current->array_items, bytes);
    int64_t element = value.integer;
    if (stmt->op) {
        element = interp_compound_assign(env, value_int(TYPE_I32, elements[index]), stmt->op, value, TYPE_I32).integer;
    }
    elements[index] = static_cast<int32_t>(static_cast<uint32_t>(element));
    current->array_items = elements;
}

void exec_assign(InterpEnv* env, const StmtNode* stmt) {
    int32_t slot = env_find_var(env, stmt->symbol_id, stmt->name);
    InterpValue value = interp_eval_expr(env, stmt->value);
    if (env->return_flag) return;

    if (stmt->path.empty() && !stmt->index) {
        // Plain `x = v` / `x op= v`: no container to copy on the way.
        InterpVar& var = interp_state().slots[slot];
        if (stmt->op) value = interp_compound_assign(env, var.value, stmt->op, value, stmt->target_kind);
        else value_adjust_kind_in_place(value, stmt->target_kind);
        var_store_value(var, value);
        return;
    }
    InterpValue root = interp_state().slots[slot].value;
    InterpValue* current = &root;
    for (size_t i = 0; i < stmt->path.size(); ++i) {
        int32_t field = i < stmt->path_field_indexes.size() ? stmt->path_field_indexes[i] : -1;
        if (current->kind != TYPE_STRUCT || field < 0 || field >= current->child_count) {
            interp_runtime_error("Gecersiz yapi alani");
        }
        size_t bytes = vexla_size_mul(current->child_count, sizeof(InterpValue));
        auto* fields = static_cast<InterpValue*>(vexla_arena_alloc(interp_scratch(env), bytes));
        std::memcpy(fields, current->children, bytes);
        current->children = fields;
        current = &fields[field];
    }
    if (stmt->index) {
        assign_indexed(env, stmt, current, value);
        if (env->return_flag) return;
    } else if (stmt->op) {
        *current = interp_compound_assign(env, *current, stmt->op, value, stmt->target_kind);
    } else {
        *current = value_adjust_kind(value, stmt->target_kind);
    }
    var_store_value(interp_state().slots[slot], root);
}

void exec_block(InterpEnv* env, const StmtNode* block) {
    int32_t mark = env_var_count(env);
    for (const StmtNode& stmt : block->stmts) {
        interp_exec_stmt_scoped(env, &stmt);
        if (flag_pending(env)) break;
    }
    env_pop_vars(env, mark);
}

// After a loop body: true when the loop must end. Break and continue are consumed.
bool loop_should_stop(InterpEnv* env) {
    if (env->break_flag) {
        env->break_flag = 0;
        return true;
    }
    if (env->return_flag) return true;
    env->continue_flag = 0;
    return false;
}

void exec_while(InterpEnv* env, const StmtNode* stmt) {
    for (;;) {
        bool go_on = eval_condition(env, stmt->cond);
        if (env->return_flag || !go_on) return;
        interp_exec_stmt(env, stmt->body);
        if (loop_should_stop(env)) return;
    }
}

void exec_for(InterpEnv* env, const StmtNode* stmt) {
    int32_t mark = env_var_count(env);
    if (stmt->init) interp_exec_stmt_scoped(env, stmt->init);
    while (!env->return_flag) {
        if (stmt->cond) {
            bool go_on = eval_condition(env, stmt->cond);
            if (env->return_flag || !go_on) break;
        }
        interp_exec_stmt(env, stmt->body);
        if (loop_should_stop(env)) break;
        if (stmt->step) interp_exec_stmt_scoped(env, stmt->step);
    }
    env_pop_vars(env, mark);
}

void exec_foreach(InterpEnv* env, const StmtNode* stmt) {
    VexlaArena* saved = env->scratch_arena;
    VexlaArena* iterable_arena = vexla_arena_create(kScratchBlockSize);
    env->scratch_arena = iterable_arena;
    InterpValue iterable = interp_eval_expr(env, stmt->iterable);
    env->scratch_arena = saved;
    if (!env->return_flag) {
        // The loop walks its own copy: the body may reassign the iterated variable.
        iterable = value_deep_copy(iterable, iterable_arena);
        bool is_list = iterable.kind == TYPE_LIST;
        int32_t count = is_list ? iterable.child_count : iterable.array_length;
        int32_t mark = env_var_count(env);
        for (int32_t i = 0; i < count; ++i) {
            InterpValue element = is_list ? iterable.children[i] : value_int(TYPE_I32, iterable.array_items[i]);
            env_define_var(env, stmt->name, stmt->element_kind, stmt->symbol_id, element);
            interp_exec_stmt(env, stmt->body);
            env_pop_vars(env, mark);
            if (loop_should_stop(env)) break;
        }
    }
    vexla_arena_destroy(iterable_arena);
}

void exec_match(InterpEnv* env, const StmtNode* stmt) {
    VexlaArena* saved = env->scratch_arena;
    VexlaArena* subject_arena = vexla_arena_create(kScratchBlockSize);
    env->scratch_arena = subject_arena;
    InterpValue subject = interp_eval_expr(env, stmt->subject);
    auto restore = [&] {
        vexla_arena_destroy(subject_arena);
        env->scratch_arena = saved;
    };
    if (env->return_flag) return restore();
    int32_t mark = env_var_count(env);
    const MatchArm* chosen = nullptr;
    for (const MatchArm& arm : stmt->arms) {
        if (arm.variant_index == subject.integer) {
            chosen = &arm;
            break;
        }
    }
    if (!chosen) interp_runtime_error("Gecersiz match varyanti");
    if (!chosen->binding.empty()) {
        InterpValue payload = subject.child_count > 0 ? subject.children[0] : InterpValue{};
        env_define_var(env, chosen->binding, chosen->payload_kind, chosen->binding_id, payload);
    }
    restore();
    interp_exec_stmt(env, chosen->body);
    env_pop_vars(env, mark);
}

void exec_return(InterpEnv* env, const StmtNode* stmt) {
    if (stmt->value) {
        InterpValue value = interp_eval_expr(env, stmt->value);
        if (env->return_flag) return;  // a failing `?` already set the return value
        env->return_value = value_has_heap_parts(value) ? value_deep_copy(value, interp_frame_arena(env)) : value;
    } else {
        env->return_value = value_of_kind(TYPE_VOID);
    }
    env->return_flag = 1;
}

}  // namespace

void interp_exec_stmt(InterpEnv* env, const StmtNode* stmt) {
    if (flag_pending(env)) return;
    switch (stmt->kind) {
    case STMT_VAR_DECL: exec_var_decl(env, stmt); return;
    case STMT_ASSIGN: exec_assign(env, stmt); return;
    case STMT_PRINT: {
        InterpValue value = interp_eval_expr(env, stmt->value);
        if (!env->return_flag) print_value(value);
        return;
    }
    case STMT_BLOCK: exec_block(env, stmt); return;
    case STMT_IF: {
        bool taken = eval_condition(env, stmt->cond);
        if (env->return_flag) return;
        if (taken) interp_exec_stmt(env, stmt->then_body);
        else if (stmt->else_body) interp_exec_stmt(env, stmt->else_body);
        return;
    }
    case STMT_WHILE: exec_while(env, stmt); return;
    case STMT_FOR: exec_for(env, stmt); return;
    case STMT_FOREACH: exec_foreach(env, stmt); return;
    case STMT_BREAK: env->break_flag = 1; return;
    case STMT_CONTINUE: env->continue_flag = 1; return;
    case STMT_FUNCTION: env_register_function(env, stmt); return;
    case STMT_RETURN: exec_return(env, stmt); return;
    case STMT_EXPR: interp_eval_expr(env, stmt->value); return;
    case STMT_STRUCT:
    case STMT_ENUM: return;
    case STMT_MATCH: exec_match(env, stmt); return;
    }
}

void interp_exec_stmt_scoped(InterpEnv* env, const StmtNode* stmt) {
    switch (stmt->kind) {
    case STMT_VAR_DECL:
    case STMT_ASSIGN:
    case STMT_PRINT:
    case STMT_RETURN:
    case STMT_EXPR:
        with_scratch(env, [&] {
            interp_exec_stmt(env, stmt);
            return InterpValue{};
        });
        return;
    default:
        interp_exec_stmt(env, stmt);
    }
}

namespace {

InterpEnv* frame_new(InterpEnv* parent, Program* program) {
    auto* frame = static_cast<InterpEnv*>(vexla_rt_object_alloc(sizeof(InterpEnv)));
    std::memset(frame, 0, sizeof(InterpEnv));
    frame->var_base = static_cast<int32_t>(interp_state().slots.size());
    frame->parent = parent;
    frame->program = program;
    return frame;
}

void frame_end(InterpEnv* frame) {
    env_pop_vars(frame, 0);
    if (frame->scratch_arena) vexla_arena_destroy(frame->scratch_arena);
    if (frame->frame_arena) vexla_arena_destroy(frame->frame_arena);
    vexla_rt_object_free(frame);
}

}  // namespace

VexlaArena* interp_scratch(InterpEnv* env) {
    if (!env->scratch_arena) env->scratch_arena = vexla_arena_create(kScratchBlockSize);
    return env->scratch_arena;
}

VexlaArena* interp_frame_arena(InterpEnv* env) {
    if (!env->frame_arena) env->frame_arena = vexla_arena_create(kScratchBlockSize);
    return env->frame_arena;
}

namespace {

}  // namespace

InterpValue interp_call_function(InterpEnv* caller, const StmtNode* decl, const InterpValue* args,
                                 int32_t arg_count) {
    vexla_runtime_call_enter();
    InterpEnv* frame = frame_new(caller, caller->program);
    for (size_t i = 0; i < decl->params.size(); ++i) {
        const Param& param = decl->params[i];
        InterpValue arg = static_cast<int32_t>(i) < arg_count ? args[i] : InterpValue{};
        env_define_var(frame, param.name, param.kind, param.id, arg);
    }
    interp_exec_stmt_scoped(frame, decl->body);
    InterpValue result = frame->return_flag ? frame->return_value : value_of_kind(decl->return_kind);
    result = value_adjust_kind(result, decl->return_kind);
    if (value_has_heap_parts(result)) result = value_deep_copy(result, interp_scratch(caller));
    frame_end(frame);
    vexla_runtime_call_leave();
    return result;
}

namespace {

void program_entry(void* data) {
    auto* program = static_cast<Program*>(data);
    InterpEnv* top = frame_new(nullptr, program);
    for (const StmtNode& stmt : program->stmts) {
        if (stmt.kind == STMT_FUNCTION) env_register_function(top, &stmt);
    }
    for (const StmtNode& stmt : program->stmts) {
        if (stmt.kind == STMT_FUNCTION || stmt.kind == STMT_STRUCT) continue;
        interp_exec_stmt_scoped(top, &stmt);
    }
    frame_end(top);
}

void throwing_fatal_hook(VexlaRuntime*) { throw InterpAbort{}; }

void reset_state() {
    InterpState& state = interp_state();
    state.slots.clear();
    state.slot_of_id.clear();
    state.function_of_id.clear();
}

}  // namespace

int interp_run_program_with_limits(Program* program, const VexlaRuntimeLimits* limits) {
    reset_state();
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

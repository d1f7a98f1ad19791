// Statement execution and the program entry. The statements that store into
// a variable (`let` and assignment) have their executors in exec_assign.cpp.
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

#include "frontend/frontend.h"
#include "interp/exec.h"
#include "interp/frame.h"
#include "interp/interp.h"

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

namespace {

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

// The bytes a variable keeps in its frame, at `place`; null for none.
uint8_t* flat_place(InterpEnv* env, const FramePlace& place) {
    return place.offset >= 0 ? env->flat + place.offset : nullptr;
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

// `return x` for a variable x. When the caller's binding takes the result
// and x owns an arena (which holds x's value alone), the arena goes to the
// binding: x ends with the call, so its value needs no copy.
Flow exec_return_slot(InterpEnv* env, const StmtCode* code) {
    InterpVar& var = env->vars[code->value->slot];
    if (env->return_owner && var.owner) {
        *env->return_owner = HandedOwner{var.owner, var.settled};
        var.owner = nullptr;
        env->return_value = var.value;
    } else {
        env->return_value = interp_return_value(env, var.value);
    }
    env->return_flag = 1;
    return FLOW_RETURN;
}

// `return <integer expression>`.
Flow exec_return_int(InterpEnv* env, const StmtCode* code) {
    value_set_int(env->return_value, code->value->value_kind, interp_eval_int(env, code->value));
    env->return_flag = 1;
    return FLOW_RETURN;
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
        } else if (place) {
            var_define_kept(slot, place, code->place.size, value_adjust_kind(element, code->node->element_kind));
        } else var_define(slot, code->node->element_kind, element);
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
    if (code->adopts) {
        // A fresh result shares nothing with any variable: the body cannot change it.
        VexlaArena* iterable_arena = vexla_arena_create(kScratchBlockSize);
        InterpValue iterable = eval_fresh(env, code->index, iterable_arena);
        if (env->return_flag) return FLOW_RETURN;
        Flow flow = foreach_rounds(env, code, iterable);
        vexla_arena_destroy(iterable_arena);
        return flow;
    }
    // An iterable that allocates nothing (a variable, a field of one) is
    // walked where it lives; only a computed one, or a copy, needs an arena.
    bool needs_arena = code->index->may_alloc || code->copies_iterable;
    VexlaArena* iterable_arena = needs_arena ? vexla_arena_create(kScratchBlockSize) : nullptr;
    InterpValue iterable = iterable_arena ? eval_into(env, code->index, iterable_arena) : interp_eval(env, code->index);
    Flow flow = FLOW_RETURN;
    if (!env->return_flag) {
        // A body that assigns what the iterable reads would change the items
        // under the loop: it walks a copy then.
        flow = foreach_rounds(env, code, code->copies_iterable ? value_deep_copy(iterable, iterable_arena) : iterable);
    }
    vexla_arena_destroy(iterable_arena);
    return flow;
}

// The arm of the subject's variant, with the subject's arena (null when it
// made none): an adopting arm binds the payload to keep it, a borrowing one
// shares it until the arm ends, any other lets the arena go once its binding
// has a copy.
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
            var_define_kept(env->vars[chosen->slot], flat_place(env, chosen->place), chosen->place.size, payload);
        }
    }
    if (!borrowed && subject_arena) vexla_arena_destroy(subject_arena);
    Flow flow = interp_exec(env, chosen->body);
    if (chosen->slot >= 0) vars_drop(env->vars, chosen->slot, chosen->slot + 1);
    if (borrowed) vexla_arena_destroy(subject_arena);
    return flow;
}

Flow exec_match(InterpEnv* env, const StmtCode* code) {
    if (code->adopts) {
        VexlaArena* subject_arena = vexla_arena_create(kScratchBlockSize);
        InterpValue subject = eval_fresh(env, code->index, subject_arena);
        if (env->return_flag) return FLOW_RETURN;
        return run_arm(env, code, subject, subject_arena);
    }
    // A subject that allocates nothing (a variable, a field of one) is
    // matched where it lives.
    VexlaArena* subject_arena = code->index->may_alloc ? vexla_arena_create(kScratchBlockSize) : nullptr;
    InterpValue subject = subject_arena ? eval_into(env, code->index, subject_arena) : interp_eval(env, code->index);
    if (env->return_flag) {
        vexla_arena_destroy(subject_arena);
        return FLOW_RETURN;
    }
    return run_arm(env, code, subject, subject_arena);
}

Flow exec_break(InterpEnv*, const StmtCode*) { return FLOW_BREAK; }
Flow exec_continue(InterpEnv*, const StmtCode*) { return FLOW_CONTINUE; }
Flow exec_nothing(InterpEnv*, const StmtCode*) { return FLOW_NEXT; }

}  // namespace

// ---- choosing executors -----------------------------------------------------------------

void bind_stmt_executor(StmtCode& code) {
    switch (code.node->kind) {
    case STMT_VAR_DECL: bind_var_decl_executor(code); return;
    case STMT_ASSIGN: bind_assign_executor(code); return;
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

bool interp_run_program_with_limits(Program* program, const VexlaRuntimeLimits* limits) {
    reset_state();
    interp_state().code = prepare_program(program);
    interp_state().slots.reset();
    VexlaFatalHook previous = vexla_runtime_set_fatal_hook(throwing_fatal_hook);
    bool ran = false;
    try {
        ran = (limits ? vexla_runtime_execute_limits(program_entry, program, limits)
                      : vexla_runtime_execute(program_entry, program)) != 0;
    } catch (const InterpAbort&) {
        vexla_runtime_release(vexla_runtime_current());
        ran = false;
    }
    vexla_runtime_set_fatal_hook(previous);
    reset_state();
    std::fflush(stdout);
    return ran;
}

bool interp_run_program(Program* program) { return interp_run_program_with_limits(program, nullptr); }

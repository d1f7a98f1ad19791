// Frames: what the top level and every user call take from the run while
// they last (slots, call depth, memory) and give back when they end.
#pragma once

#include "interp/code.h"

// A frame counts against the run's memory as a runtime object of its size would.
inline constexpr uint64_t kFrameCharge = sizeof(InterpEnv) + 32;

// At a limit the runtime's own check reports it and ends the run.
[[noreturn]] void frame_charge_refused();
[[noreturn]] void call_depth_refused();

// Takes the frame's memory from the run's context (none outside a run).
inline void frame_charge(VexlaRuntime* context) {
    if (!context) return;
    if (context->memory_limit - context->memory_used < kFrameCharge) frame_charge_refused();
    context->memory_used += kFrameCharge;
}

inline void frame_uncharge(VexlaRuntime* context) {
    if (!context) return;
    context->memory_used = kFrameCharge <= context->memory_used ? context->memory_used - kFrameCharge : 0;
}

inline void call_depth_enter(VexlaRuntime* context) {
    if (!context) return;
    if (context->call_depth >= context->call_depth_limit) call_depth_refused();
    context->call_depth++;
}

inline void call_depth_leave(VexlaRuntime* context) {
    if (context && context->call_depth > 0) context->call_depth--;
}

// A frame with no variables, arenas or pending return whose slots were
// pushed already (`vars`).
inline void frame_open(InterpEnv* frame, InterpVar* vars, InterpEnv* parent, const FunctionCode* function,
                       Program* program) {
    frame->vars = vars;
    frame->return_flag = 0;
    frame->return_value = InterpValue{};
    frame->parent = parent;
    frame->function = function;
    frame->program = program;
    frame->scratch_arena = nullptr;
    frame->frame_arena = nullptr;
}

// Drops the variables still live in slots [0, live), the frame's arenas and its slots.
inline void frame_close(InterpEnv* frame, int32_t live, const SlotStack::Mark& mark) {
    vars_drop(frame->vars, 0, live);
    if (frame->scratch_arena) vexla_arena_destroy(frame->scratch_arena);
    if (frame->frame_arena) vexla_arena_destroy(frame->frame_arena);
    interp_state().slots.pop(mark);
}

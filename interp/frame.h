// Frames: what the top level and every user call take from the run while
// they last (slots, call depth, memory) and give back when they end.
#pragma once

#include "interp/code.h"

// A frame counts against the run's memory as a runtime object of its size would.
inline constexpr uint64_t kFrameCharge = sizeof(InterpEnv) + 32;

// At a limit the runtime's own check reports it and ends the run.
[[noreturn]] void frame_charge_refused(uint64_t flat_bytes);
[[noreturn]] void call_depth_refused();

// Takes the frame's memory from the run's context (none outside a run):
// the frame itself and the bytes of its flat struct variables.
inline void frame_charge(VexlaRuntime* context, uint64_t flat_bytes) {
    if (!context) return;
    uint64_t charge = kFrameCharge + flat_bytes;
    if (context->memory_limit - context->memory_used < charge) frame_charge_refused(flat_bytes);
    context->memory_used += charge;
}

inline void frame_uncharge(VexlaRuntime* context, uint64_t flat_bytes) {
    if (!context) return;
    uint64_t charge = kFrameCharge + flat_bytes;
    context->memory_used = charge <= context->memory_used ? context->memory_used - charge : 0;
}

// A frame's slots: its variables, then room for the bytes of its flat struct
// variables (8-byte aligned, as slots are).
inline int32_t frame_slot_total(int32_t slot_count, int32_t flat_bytes) {
    size_t slots = (static_cast<size_t>(flat_bytes) + sizeof(InterpVar) - 1) / sizeof(InterpVar);
    return slot_count + static_cast<int32_t>(slots);
}

inline uint8_t* frame_flat_bytes(InterpVar* vars, int32_t slot_count) {
    return reinterpret_cast<uint8_t*>(vars + slot_count);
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
inline void frame_open(InterpEnv* frame, InterpVar* vars, uint8_t* flat, InterpEnv* parent,
                       const FunctionCode* function, Program* program) {
    frame->vars = vars;
    frame->flat = flat;
    frame->return_flag = 0;
    frame->return_value = InterpValue{};
    frame->parent = parent;
    frame->function = function;
    frame->program = program;
    frame->scratch_arena = nullptr;
    frame->frame_arena = nullptr;
    frame->result_arena = nullptr;
    frame->result_owner = nullptr;
    frame->return_owner = nullptr;
}

// Drops the variables still live in slots [0, live), the frame's arenas and
// its slots. The slots that held flat bytes are cleared, so that slots above
// the top hold no owner.
inline void frame_close(InterpEnv* frame, int32_t live, int32_t flat_bytes, const SlotStack::Mark& mark) {
    vars_drop(frame->vars, 0, live);
    if (frame->scratch_arena) vexla_arena_destroy(frame->scratch_arena);
    if (frame->frame_arena) vexla_arena_destroy(frame->frame_arena);
    if (flat_bytes > 0) std::memset(frame->flat, 0, static_cast<size_t>(flat_bytes));
    interp_state().slots.pop(mark);
}

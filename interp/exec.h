// What the statement executors share: the scratch arena a statement
// computes in, and the executors of the statements that store into a
// variable (`let` and assignment, interp/exec_assign.cpp), which
// bind_stmt_executor (interp/exec_stmt.cpp) hands their statements to.
#pragma once

#include "interp/code.h"

inline constexpr uint64_t kScratchBlockSize = 4096;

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
InterpValue eval_fresh(InterpEnv* env, const ExprCode* expr, VexlaArena* arena);

// Simple statements run with their own scratch arena when they may need one.
template <StmtExecFn Exec>
Flow scoped(InterpEnv* env, const StmtCode* code) {
    return with_scratch(env, [&] { return Exec(env, code); });
}

template <StmtExecFn Exec>
StmtExecFn maybe_scoped(const StmtCode& code) {
    return code.scoped ? &scoped<Exec> : Exec;
}

inline bool expression_allocates(const ExprCode* expr) { return expr && expr->may_alloc; }

// Choose the executor of a `let` and of an assignment.
void bind_var_decl_executor(StmtCode& code);
void bind_assign_executor(StmtCode& code);

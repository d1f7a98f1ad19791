// Tree-walking interpreter: runs a checked Program inside a runtime context.
#pragma once

struct Program;
struct VexlaRuntimeLimits;

// 1 when the program ran to its end, 0 when a runtime error ended it.
int interp_run_program(Program* program);
int interp_run_program_with_limits(Program* program, const VexlaRuntimeLimits* limits);

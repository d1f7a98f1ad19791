// Tree-walking interpreter: runs a checked Program inside a runtime context.
#pragma once

struct Program;
struct VexlaRuntimeLimits;

// True when the program ran to its end, false when a runtime error ended it.
bool interp_run_program(Program* program);
bool interp_run_program_with_limits(Program* program, const VexlaRuntimeLimits* limits);

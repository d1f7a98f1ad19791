// Tree-walking interpreter.
#pragma once

struct Program;

// 1 when the program ran to its end, 0 when a runtime error ended it.
int interp_run_program(Program* program);

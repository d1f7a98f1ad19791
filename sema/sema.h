// Semantic analysis: name resolution, inference and type checking.
#pragma once

struct Program;

// 1 when the program is well typed; 0 after one printed message.
int check_program(Program* program);

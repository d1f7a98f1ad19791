// Type inference: fills the parameter and return types a function leaves
// unwritten, from the arguments of its calls and the values it returns,
// before the type checker runs.
#pragma once

struct Program;

// 1 when every piece of evidence joined (places without evidence stay unknown
// for the checker to report); 0 after one message on standard error, leaving
// every declaration as written.
int infer_program(Program* program);

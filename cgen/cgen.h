// C translator and native build.
#pragma once

struct Program;

// 0 when the whole C file was written, 1 on failure.
int cgen_emit_program(Program* program, const char* path);
// 0 when the C compiler ran and succeeded, 1 otherwise.
int native_build(Program* program, const char* output);

// Front end: lexer, parser, syntax tree and module loader.
// Entry points used by the command line and the later passes.
#pragma once

// Thrown by the lexer, the parser and the loader after their one message is
// printed; `load_program` catches it and fails the whole load.
struct FrontendError {};

// The loaded program (statements of every module, module table, generic instances).
// Its members are defined by the module loader.
struct Program {
    int resolved = 0;
};

// Loads one entry file and everything it imports. 1 on success; on failure the
// front end has printed its message, `out` stays empty and must not be freed.
int load_program(const char* path, Program* out);
void program_free(Program* program);

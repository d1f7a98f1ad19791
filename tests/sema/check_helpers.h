// Checks source text held in memory as a one-module program.
#pragma once

#include <string>
#include <string_view>

#include "frontend/frontend.h"

// A program parsed from text, freed with the fixture.
struct ParsedProgram {
    Program program;
    bool parsed = false;
};

// Parses `text` as the module "/src/main.vxl"; false after a syntax error.
bool parse_program_text(std::string_view text, ParsedProgram& out);

// Result of one check: the return value and what it printed.
struct CheckRun {
    int ok = 0;
    std::string out;
    std::string err;
};

CheckRun check_text(std::string_view text, ParsedProgram& parsed);

/*
 * Writes each source file into a temporary directory, loads the first one as the entry, and offers
 * placeholder expansion and declaration lookup over the loaded program.
 */
#include "resolve_helpers.h"

#include <gtest/gtest.h>

LoadedProgram::LoadedProgram(const std::vector<SourceFile>& files) {
    for (const SourceFile& file : files) dir_.write_file(file.name, file.text);
    std::string entry = dir_ / files.front().name;
    loaded_ = load_program(entry.c_str(), &program_) == 1;
}

std::string LoadedProgram::expand(std::string text) const {
    const std::string& dir = dir_.path();
    for (size_t at = text.find("{dir}"); at != std::string::npos; at = text.find("{dir}", at)) {
        text.replace(at, 5, dir);
        // Moving past the inserted path keeps a directory that itself contains "{dir}" from being
        // expanded again.
        at += dir.size();
    }
    return text;
}

StmtNode* LoadedProgram::find_decl(int module, StmtKind kind, const std::string& name) {
    for (StmtNode& stmt : program_.stmts)
        if (stmt.module == module && stmt.kind == kind && stmt.name == name) return &stmt;
    return nullptr;
}

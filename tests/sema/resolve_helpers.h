// Fixtures for the name-resolution and inference tests: source files written
// into a fresh temporary directory, loaded with the real loader, and the
// output of a pass captured from both streams.
#pragma once

#include <functional>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "frontend/frontend.h"
#include "tests/support/capture.h"
#include "tests/support/temp_dir.h"

struct SourceFile {
    std::string name;  // relative to the program's directory
    std::string text;
};

// A loaded program; its files live in a temporary directory removed with it.
class LoadedProgram {
public:
    // Writes the files (the first is the entry) and loads the entry.
    explicit LoadedProgram(const std::vector<SourceFile>& files);
    LoadedProgram(std::initializer_list<SourceFile> files) : LoadedProgram(std::vector<SourceFile>(files)) {}
    LoadedProgram(const LoadedProgram&) = delete;
    LoadedProgram& operator=(const LoadedProgram&) = delete;

    bool loaded() const { return loaded_; }
    Program& program() { return program_; }
    // The directory's resolved path, as module paths show it.
    const std::string& dir() const { return dir_.path(); }
    // `text` with every "{dir}" replaced by dir().
    std::string expand(std::string text) const;

    // The top-level statement of that kind and name declared in module `module`.
    StmtNode* find_decl(int module, StmtKind kind, const std::string& name);

private:
    TempDir dir_;
    Program program_;
    bool loaded_ = false;
};

#include "resolve_helpers.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace {

std::string make_temp_dir() {
    std::string pattern =
        std::filesystem::temp_directory_path().string() + "/vexla-resolve-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    return std::filesystem::canonical(pattern).string();
}

}  // namespace

Captured capture_output(const std::function<void()>& body) {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    body();
    Captured captured;
    captured.out = testing::internal::GetCapturedStdout();
    captured.err = testing::internal::GetCapturedStderr();
    return captured;
}

LoadedProgram::LoadedProgram(const std::vector<SourceFile>& files) : dir_(make_temp_dir()) {
    for (const SourceFile& file : files) {
        std::filesystem::path path = std::filesystem::path(dir_) / file.name;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << file.text;
    }
    std::string entry = dir_ + "/" + files.front().name;
    loaded_ = load_program(entry.c_str(), &program_) == 1;
}

LoadedProgram::~LoadedProgram() {
    if (loaded_) program_free(&program_);
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
}

std::string LoadedProgram::expand(std::string text) const {
    for (size_t at = text.find("{dir}"); at != std::string::npos; at = text.find("{dir}", at)) {
        text.replace(at, 5, dir_);
        at += dir_.size();
    }
    return text;
}

StmtNode* LoadedProgram::find_decl(int module, StmtKind kind, const std::string& name) {
    for (StmtNode& stmt : program_.stmts)
        if (stmt.module == module && stmt.kind == kind && stmt.name == name) return &stmt;
    return nullptr;
}

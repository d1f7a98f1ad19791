#include "resolve_helpers.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace {

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Sends one descriptor to a file until finish() or the end of its scope.
class Redirect {
public:
    Redirect(int fd, std::string path) : fd_(fd), path_(std::move(path)) {
        saved_ = dup(fd_);
        int file = open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(file, fd_);
        close(file);
    }
    ~Redirect() { restore(); }
    std::string finish() {
        restore();
        std::string text = read_file(path_);
        std::remove(path_.c_str());
        return text;
    }

private:
    void restore() {
        if (saved_ < 0) return;
        dup2(saved_, fd_);
        close(saved_);
        saved_ = -1;
    }
    int fd_;
    std::string path_;
    int saved_ = -1;
};

std::string make_temp_dir() {
    std::string pattern =
        std::filesystem::temp_directory_path().string() + "/vexla-resolve-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    return std::filesystem::canonical(pattern).string();
}

}  // namespace

Captured capture_output(const std::function<void()>& body) {
    std::string base = std::filesystem::temp_directory_path().string() + "/vexla-capture-" +
                       std::to_string(getpid());
    std::fflush(stdout);
    std::fflush(stderr);
    Redirect out(STDOUT_FILENO, base + ".out");
    Redirect err(STDERR_FILENO, base + ".err");
    body();
    std::fflush(stdout);
    std::fflush(stderr);
    Captured captured;
    captured.err = err.finish();
    captured.out = out.finish();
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

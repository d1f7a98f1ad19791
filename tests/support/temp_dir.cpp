#include "tests/support/temp_dir.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>

TempDir::TempDir() {
    std::string pattern = std::filesystem::temp_directory_path().string() + "/vexla-test-XXXXXX";
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = std::filesystem::canonical(pattern).string();
}

TempDir::~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

void TempDir::make_dirs(const std::string& relative) const {
    std::filesystem::create_directories(path_ + "/" + relative);
}

void TempDir::write_file(const std::string& relative, const std::string& text) const {
    std::filesystem::path target = path_ + "/" + relative;
    std::filesystem::create_directories(target.parent_path());
    std::ofstream(target, std::ios::binary) << text;
}

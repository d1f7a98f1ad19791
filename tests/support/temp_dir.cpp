/*
 * Creates a uniquely named directory with mkdtemp, builds paths below it, and removes the whole
 * tree when the object goes.
 */
#include "tests/support/temp_dir.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>

TempDir::TempDir() {
    std::string pattern = std::filesystem::temp_directory_path().string() + "/vexla-test-XXXXXX";
    // mkdtemp replaces the six X's in place, so pattern then holds the created path.
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    // canonical resolves symbolic links in the temporary directory's path, such as a /tmp that is
    // a link.
    path_ = std::filesystem::canonical(pattern).string();
}

TempDir::~TempDir() {
    std::error_code ignored;
    // A test may have taken the write permission away to make a write fail.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ignored);
    // With an error code, a failed removal leaves files behind instead of throwing from the
    // destructor.
    std::filesystem::remove_all(path_, ignored);
}

std::string TempDir::make_dirs(const std::string& relative) const {
    std::string target = *this / relative;
    std::filesystem::create_directories(target);
    return target;
}

std::string TempDir::write_file(const std::string& relative, const std::string& text) const {
    std::string target = *this / relative;
    std::filesystem::create_directories(std::filesystem::path(target).parent_path());
    // The unnamed stream is closed at the end of the statement, and binary mode keeps newlines as
    // written.
    std::ofstream(target, std::ios::binary) << text;
    return target;
}

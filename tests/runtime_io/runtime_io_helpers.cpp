/*
 * Gives each test a uniquely named temporary directory that is created before it and removed after
 * it, and counts the file descriptors the process has open by listing /proc/self/fd.
 */
#include "runtime_io_helpers.h"

#include <cstdlib>
#include <unistd.h>

void TempDirTest::SetUp() {
    std::string pattern = (std::filesystem::temp_directory_path() / "vexla-io-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
}

void TempDirTest::TearDown() {
    std::error_code ignored;
    // Owner permissions are restored first, so a test that left part of the tree unreadable or
    // unwritable cannot stop remove_all from deleting it.
    std::filesystem::permissions(dir_, std::filesystem::perms::owner_all, ignored);
    std::filesystem::remove_all(dir_, ignored);
}

int open_descriptor_count() {
    int count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) count++;
    return count;
}

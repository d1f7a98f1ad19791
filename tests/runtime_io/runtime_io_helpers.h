// Shared by the runtime I/O tests: running code inside a runtime context,
// temporary directories and small file helpers.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include <gtest/gtest.h>

// Runs body inside a runtime context whose fatal errors throw instead of
// jumping over C++ frames. True when the body returned normally, false when
// a fatal error ended the run (its resources are then released).
bool run_in_context(const std::function<void()>& body, uint64_t memory_limit = 0);

// A fresh directory under the system's temporary directory, removed afterwards.
class TempDirTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    std::string path(const std::string& name) const { return (dir_ / name).string(); }
    std::filesystem::path dir_;
};

void write_file(const std::string& path, const std::string& content);
std::string read_file(const std::string& path);
// Number of descriptors this process has open.
int open_descriptor_count();

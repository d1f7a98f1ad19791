// Shared by the runtime I/O tests: running code inside a runtime context,
// temporary directories and small file helpers.
#pragma once

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/files.h"
#include "tests/support/runtime_context.h"

// A fresh directory under the system's temporary directory, removed afterwards.
class TempDirTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    std::string path(const std::string& name) const { return (dir_ / name).string(); }
    std::filesystem::path dir_;
};

// Number of descriptors this process has open.
int open_descriptor_count();

// Shared by the runtime I/O tests: running code inside a runtime context, a
// temporary directory per test and small file helpers.
#pragma once

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/files.h"
#include "tests/support/runtime_context.h"
#include "tests/support/scoped_state.h"
#include "tests/support/temp_dir.h"

// A fresh directory for each test, removed afterwards.
class TempDirTest : public ::testing::Test {
protected:
    std::string path(const std::string& name) const { return temp_ / name; }
    TempDir temp_;
    std::filesystem::path dir_{temp_.path()};
};

// Running test bodies inside a runtime context the way a C++ host does: the
// fatal-error hook throws, and the handler releases the context. Also the
// fixture of tests whose results live in an arena. Shared by the runtime's
// test binaries.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "runtime/vexla_memory.h"

struct RuntimeAbort {};

// Runs body in a fresh context; true when it completed, false when a fatal
// error ended it (the context is released either way).
bool run_in_context(const std::function<void()>& body, const VexlaRuntimeLimits* limits = nullptr);

// The same, with standard error captured into *stderr_text.
bool run_capturing_stderr(const std::function<void()>& body, std::string* stderr_text,
                          const VexlaRuntimeLimits* limits = nullptr);

// Succeeds when a fatal error ended the run of body with exactly `line` on
// standard error.
testing::AssertionResult run_fails_with(const std::function<void()>& body, const std::string& line,
                                        const VexlaRuntimeLimits* limits = nullptr);

// A fresh arena for every test; the results under test point into it.
class ArenaTest : public testing::Test {
protected:
    void SetUp() override { arena = vexla_arena_create(0); }
    void TearDown() override { vexla_arena_destroy(arena); }

    // The result's error code; "" when it has none.
    template <class Result>
    static std::string error_of(const Result& result) {
        return result.error ? result.error : "";
    }

    VexlaArena* arena = nullptr;
};

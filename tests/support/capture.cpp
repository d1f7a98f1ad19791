/*
 * Runs a callback with both standard streams captured by Google Test and returns each stream's
 * text separately.
 */
#include "tests/support/capture.h"

#include <gtest/gtest.h>

Captured capture_output(const std::function<void()>& body) {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    body();
    Captured captured;
    captured.out = testing::internal::GetCapturedStdout();
    captured.err = testing::internal::GetCapturedStderr();
    return captured;
}

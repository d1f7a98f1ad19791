/*
 * Bridges the runtime's C fatal-error hook to C++ exceptions. The hook throws and the run catches
 * the exception and releases the context, and the helpers that capture standard error build on
 * that run.
 */
#include "tests/support/runtime_context.h"

#include <gtest/gtest.h>

namespace {

// The throw unwinds out of the runtime back to the catch in run_in_context.
void throw_on_fatal(VexlaRuntime*) { throw RuntimeAbort{}; }

// The runtime hands back the pointer it was given, which is the address of the caller's
// std::function.
void call_body(void* data) { (*static_cast<const std::function<void()>*>(data))(); }

}  // namespace

bool run_in_context(const std::function<void()>& body, const VexlaRuntimeLimits* limits) {
    // The previous hook is put back after either path, so later tests see the hook they had.
    VexlaFatalHook previous = vexla_runtime_set_fatal_hook(throw_on_fatal);
    int ok;
    try {
        ok = vexla_runtime_execute_limits(call_body, const_cast<std::function<void()>*>(&body), limits);
    } catch (const RuntimeAbort&) {
        // After an abort the context is still current; the value release returns is what is
        // compared with 1 below.
        ok = vexla_runtime_release(vexla_runtime_current());
    }
    vexla_runtime_set_fatal_hook(previous);
    return ok == 1;
}

bool run_capturing_stderr(const std::function<void()>& body, std::string* stderr_text,
                          const VexlaRuntimeLimits* limits) {
    testing::internal::CaptureStderr();
    bool ok = run_in_context(body, limits);
    *stderr_text = testing::internal::GetCapturedStderr();
    return ok;
}

testing::AssertionResult run_fails_with(const std::function<void()>& body, const std::string& line,
                                        const VexlaRuntimeLimits* limits) {
    std::string err;
    if (run_capturing_stderr(body, &err, limits))
        return testing::AssertionFailure() << "the run completed; standard error: \"" << err << "\"";
    // The comparison is exact, so any extra output, or a newline that `line` lacks, fails it.
    if (err != line) return testing::AssertionFailure() << "standard error: \"" << err << "\"";
    return testing::AssertionSuccess();
}

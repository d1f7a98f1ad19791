// Running test bodies inside a runtime context the way a C++ host does: the
// fatal-error hook throws, and the handler releases the context.
#pragma once

#include <functional>
#include <string>

#include "vexla_memory.h"

struct RuntimeAbort {};

// Runs body in a fresh context; true when it completed, false when a fatal
// error ended it (the context is released either way).
bool run_in_context(const std::function<void()>& body, const VexlaRuntimeLimits* limits = nullptr);

// The same, with standard error captured into *stderr_text.
bool run_capturing_stderr(const std::function<void()>& body, std::string* stderr_text,
                          const VexlaRuntimeLimits* limits = nullptr);

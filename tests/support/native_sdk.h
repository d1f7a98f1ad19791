// What a native build of this build's programs needs in a test: a runtime
// directory laid out like an installation, and the C compiler to name in CC.
#pragma once

#include <optional>
#include <string>

#include "tests/support/temp_dir.h"

enum class RuntimeForm { library, sources };

struct NativeSdk {
    std::string runtime_dir;        // for VEXLA_RUNTIME
    std::optional<std::string> cc;  // for CC; none: the default gcc
};

// Lays out <tmp>/sdk/runtime with the runtime headers and either this build's
// libvexla_rt.a in <tmp>/sdk/build beside it, or the runtime's C files with the
// generated studio page. In a sanitizer build the library is instrumented, so
// the compiler is then gcc with the sanitizers, through a script in <tmp>/sdk.
NativeSdk make_native_sdk(const TempDir& tmp, RuntimeForm form);

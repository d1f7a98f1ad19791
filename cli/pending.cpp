// Entry points of subsystems that are not built yet. Each prints one honest line
// and fails; a subsystem removes its rows here when its real entry lands.
#include <cstdio>

#include "cgen/cgen.h"
#include "frontend/frontend.h"
#include "interp/interp.h"
#include "registry/registry.h"
#include "sema/sema.h"
#include "tools/tools.h"

static int not_available(const char* what) {
    std::fprintf(stderr, "vexla: %s is not available yet\n", what);
    return 1;
}


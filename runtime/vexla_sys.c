#include "vexla_sys.h"

#include <time.h>

static int stored_argc;
static char** stored_argv;

void vexla_runtime_set_args(int argc, char** argv) {
    stored_argc = argc;
    stored_argv = argv;
}

int64_t vexla_time_monotonic_ms(void) {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (int64_t)now.tv_sec * 1000 + now.tv_nsec / 1000000;
}

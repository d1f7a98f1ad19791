#include "vexla_sys.h"

#include <time.h>

static int stored_argc;
static char** stored_argv;

void vexla_runtime_set_args(int argc, char** argv) {
    if (argc <= 0 || argv == NULL) {
        stored_argc = 0;
        stored_argv = NULL;
        return;
    }
    stored_argc = argc;
    stored_argv = argv;
}

static int64_t clock_ms(clockid_t clock) {
    struct timespec now;
    if (clock_gettime(clock, &now) != 0) return 0;
    return (int64_t)now.tv_sec * 1000 + now.tv_nsec / 1000000;
}

int64_t vexla_time_unix_ms(void) {
    int64_t ms = clock_ms(CLOCK_REALTIME);
    return ms < 0 ? 0 : ms;
}

int64_t vexla_time_monotonic_ms(void) {
    return clock_ms(CLOCK_MONOTONIC);
}

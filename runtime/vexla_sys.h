/* Program arguments, environment and clocks. */
#ifndef VEXLA_SYS_H
#define VEXLA_SYS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Stores the program's arguments (pointers, not copies: they must stay valid for the run). */
void vexla_runtime_set_args(int argc, char** argv);

/* Milliseconds since 1970-01-01T00:00:00Z; 0 when the system clock is set before 1970. */
int64_t vexla_time_unix_ms(void);
/* Milliseconds of a clock that never goes back; only differences are meaningful. */
int64_t vexla_time_monotonic_ms(void);

#ifdef __cplusplus
}
#endif

#endif

/* Program arguments, environment and clocks. */
#ifndef VEXLA_SYS_H
#define VEXLA_SYS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Stores the program's arguments (pointers, not copies) for the argument functions. */
void vexla_runtime_set_args(int argc, char** argv);
int64_t vexla_time_monotonic_ms(void);

#ifdef __cplusplus
}
#endif

#endif

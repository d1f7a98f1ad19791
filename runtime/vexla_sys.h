/* The program's view of the process: its arguments, environment variables,
 * the working directory, wall-clock and monotonic time in milliseconds, and
 * the one ISO-8601 UTC text form of a time (YYYY-MM-DDTHH:MM:SS.mmmZ).
 * Fallible functions return a VexlaSysResult; strings come from the caller's
 * arena, which must be given. */
#ifndef VEXLA_SYS_H
#define VEXLA_SYS_H

#include <stdbool.h>
#include <stdint.h>

#include "vexla_memory.h"

#ifdef __cplusplus
extern "C" {
#endif

/* error is NULL on success, else one of "invalid_utf8", "env_name", "env_io",
 * "time_range", "time_format"; on an error every other field is zero. */
typedef struct VexlaSysResult {
    const char *error;
    bool flag;          /* env_has's answer, or whether env_get found the variable */
    int64_t number;     /* milliseconds (time_parse_utc) or the argument count (env_args) */
    const char *text;   /* a variable's value, the working directory or a formatted time */
    const char **items; /* the argument strings */
} VexlaSysResult;

/* Stores the program's arguments (pointers, not copies: they must stay valid
 * for the run). argc <= 0 or no argv stores none. */
void vexla_runtime_set_args(int argc, const char *const *argv);

VexlaSysResult vexla_env_has(const char *name);
VexlaSysResult vexla_env_get(VexlaArena *arena, const char *name);
VexlaSysResult vexla_env_cwd(VexlaArena *arena);
VexlaSysResult vexla_env_args(VexlaArena *arena);

/* Milliseconds since 1970-01-01T00:00:00Z; 0 when the system clock is set before 1970. */
int64_t vexla_time_unix_ms(void);
/* Milliseconds of a clock that never goes back; only differences are meaningful. */
int64_t vexla_time_monotonic_ms(void);

VexlaSysResult vexla_time_format_utc(VexlaArena *arena, int64_t milliseconds);
/* Accepts exactly YYYY-MM-DDTHH:MM:SSZ or YYYY-MM-DDTHH:MM:SS.mmmZ. */
VexlaSysResult vexla_time_parse_utc(const char *text);

#ifdef __cplusplus
}
#endif

#endif

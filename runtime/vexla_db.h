/* SQLite databases behind small integer handles (1..16): one SQL statement
 * at a time with positional parameters given as a JSON array text, query rows
 * as a JSON array of objects, transactions, named migrations applied once,
 * and online backup. Connections are runtime resources: a run that ends,
 * normally or by a fatal error, closes every connection it opened. */
#ifndef VEXLA_DB_H
#define VEXLA_DB_H

#include <stdbool.h>
#include <stdint.h>

#include "vexla_memory.h"

#ifdef __cplusplus
extern "C" {
#endif

/* error is NULL on success, else "db_busy", "db_locked", "db_readonly",
 * "db_corrupt", "db_full", "db_cant_open", "db_constraint", "db_error",
 * "db_invalid_path", "db_too_many_connections", "db_invalid_handle",
 * "db_invalid_sql", "db_invalid_params", "db_param_count_mismatch",
 * "db_bind_failed", "db_result_too_large" or "db_invalid_migration"; on an
 * error every other field is zero. */
typedef struct VexlaDbResult {
    const char *error;
    int32_t handle;   /* vexla_db_open */
    int64_t integer;  /* rows changed (vexla_db_exec) */
    bool flag;        /* success; for vexla_db_migrate: applied by this call */
    const char *text; /* query result JSON */
} VexlaDbResult;

VexlaDbResult vexla_db_open(const char *path);
VexlaDbResult vexla_db_close(int32_t handle);
/* arena NULL: the active arena. params: a JSON array text; NULL or "" means []. */
VexlaDbResult vexla_db_exec(VexlaArena *arena, int32_t handle, const char *sql, const char *params);
VexlaDbResult vexla_db_query(VexlaArena *arena, int32_t handle, const char *sql, const char *params);
/* 0 for an invalid handle. */
int64_t vexla_db_last_id(int32_t handle);
VexlaDbResult vexla_db_begin(int32_t handle);
VexlaDbResult vexla_db_commit(int32_t handle);
VexlaDbResult vexla_db_rollback(int32_t handle);
VexlaDbResult vexla_db_migrate(int32_t handle, const char *version, const char *sql);
VexlaDbResult vexla_db_backup(int32_t handle, const char *target_path);

#ifdef __cplusplus
}
#endif

#endif

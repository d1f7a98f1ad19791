#include "vexla_db.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <sqlite3.h>

#include "vexla_json.h"
#include "vexla_support.h"
#include "vexla_sys.h"
#include "vexla_text.h"

#define MAX_CONNECTIONS 16
/* Query results are held whole in memory and handed to the program as one text. */
#define RESULT_LIMIT 8388608
#define RESULT_FIRST_CAPACITY 512
#define BUSY_TIMEOUT_MS 5000

/* ---- result codes ---- */

static const struct {
    int sqlite_code;
    const char *code;
} sqlite_codes[] = {
    {SQLITE_BUSY, "db_busy"},       {SQLITE_LOCKED, "db_locked"},     {SQLITE_READONLY, "db_readonly"},
    {SQLITE_CORRUPT, "db_corrupt"}, {SQLITE_FULL, "db_full"},         {SQLITE_CANTOPEN, "db_cant_open"},
    {SQLITE_CONSTRAINT, "db_constraint"},
};

/* The error code of an SQLite result code; extended codes count by their primary code. */
static const char *db_error_name(int sqlite_code) {
    int primary = sqlite_code & 0xFF;
    for (size_t i = 0; i < sizeof sqlite_codes / sizeof sqlite_codes[0]; i++) {
        if (sqlite_codes[i].sqlite_code == primary) return sqlite_codes[i].code;
    }
    return "db_error";
}

static VexlaDbResult db_error(const char *code) {
    VexlaDbResult result = {0};
    result.error = code;
    return result;
}

static VexlaDbResult db_success(void) {
    VexlaDbResult result = {0};
    result.flag = true;
    return result;
}

/* Present, non-empty and strict UTF-8. */
static bool db_text_usable(const char *text) {
    return text != NULL && text[0] != '\0' && vexla_text_valid(text);
}

/* ---- connection table ---- */

typedef struct DbConnection {
    int32_t slot; /* 1..16 */
    sqlite3 *db;
    bool migrating; /* a migration's own SQL is running (see db_authorize) */
} DbConnection;

static DbConnection *connection_slots[MAX_CONNECTIONS];

static void db_connection_close(void *payload) {
    DbConnection *connection = payload;
    if (connection->slot >= 1 && connection->slot <= MAX_CONNECTIONS &&
        connection_slots[connection->slot - 1] == connection) {
        connection_slots[connection->slot - 1] = NULL;
    }
    /* A statement still open (its call ended by a fatal error in an inner
     * run) keeps the handle alive until it is finalized; close_v2 waits for it. */
    if (connection->db != NULL) sqlite3_close_v2(connection->db);
    connection->db = NULL;
}

static DbConnection *db_slot(int32_t handle) {
    if (handle < 1 || handle > MAX_CONNECTIONS) return NULL;
    return connection_slots[handle - 1];
}

/* The connection of a valid handle, or NULL. */
static sqlite3 *db_handle(int32_t handle) {
    DbConnection *connection = db_slot(handle);
    return connection ? connection->db : NULL;
}

/* Refused when a statement is prepared. Always: fts3_tokenizer, which hands a
 * process address to SQL (and, given one back, calls it). In a migration's own
 * SQL, which runs inside the transaction that records it: COMMIT or ROLLBACK,
 * which would end that transaction early and leave a half applied, unrecorded
 * migration behind, and ATTACH, whose file's writes would not be part of it. */
static int db_authorize(void *data, int action, const char *first, const char *second, const char *database,
                        const char *trigger) {
    (void)first, (void)database, (void)trigger;
    const DbConnection *connection = data;
    if (action == SQLITE_FUNCTION && second != NULL && sqlite3_stricmp(second, "fts3_tokenizer") == 0) {
        return SQLITE_DENY;
    }
    bool migrating = connection != NULL && connection->migrating;
    if (migrating && (action == SQLITE_TRANSACTION || action == SQLITE_ATTACH)) return SQLITE_DENY;
    return SQLITE_OK;
}

/* Defensive mode (no writable schema, no corrupting pragmas) and no trust in
 * functions and virtual tables a database file's own schema names. */
static void db_harden(sqlite3 *db, DbConnection *connection) {
    sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, NULL);
    sqlite3_db_config(db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, NULL);
    sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_FTS3_TOKENIZER, 0, NULL);
    sqlite3_set_authorizer(db, db_authorize, connection);
}

VexlaDbResult vexla_db_open(const char *path) {
    if (!db_text_usable(path)) return db_error("db_invalid_path");
    int free_slot = 0;
    while (free_slot < MAX_CONNECTIONS && connection_slots[free_slot] != NULL) free_slot++;
    if (free_slot == MAX_CONNECTIONS) return db_error("db_too_many_connections");

    DbConnection *connection = vexla_resource_register(sizeof(DbConnection), db_connection_close);
    connection->slot = free_slot + 1;
    connection_slots[free_slot] = connection;

    int rc = sqlite3_open_v2(path, &connection->db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, NULL);
    if (rc != SQLITE_OK || connection->db == NULL) {
        vexla_resource_release(connection);
        return db_error(rc != SQLITE_OK ? db_error_name(rc) : "db_error");
    }
    db_harden(connection->db, connection);
    sqlite3_busy_timeout(connection->db, BUSY_TIMEOUT_MS);
    sqlite3_exec(connection->db, "PRAGMA foreign_keys = ON;", NULL, NULL, NULL);
    /* An in-memory database has no journal file to put in WAL mode. */
    if (strcmp(path, ":memory:") != 0) sqlite3_exec(connection->db, "PRAGMA journal_mode = WAL;", NULL, NULL, NULL);

    VexlaDbResult result = {0};
    result.handle = connection->slot;
    return result;
}

VexlaDbResult vexla_db_close(int32_t handle) {
    DbConnection *connection = db_slot(handle);
    if (connection == NULL) return db_error("db_invalid_handle");
    vexla_resource_release(connection);
    return db_success();
}

int64_t vexla_db_last_id(int32_t handle) {
    sqlite3 *db = db_handle(handle);
    return db ? (int64_t)sqlite3_last_insert_rowid(db) : 0;
}

/* ---- the working state of one exec or query ---- */

/* A runtime resource, so a fatal error in the middle of a call (the memory
 * limit, say) still finalizes the statement and frees the result buffer. */
typedef struct DbWork {
    sqlite3_stmt *statement;
    StrBuf result; /* the query's JSON text */
    VexlaArena *scratch; /* decoded parameters and quoted values; owned by the run */
} DbWork;

static void db_work_release(void *payload) {
    DbWork *work = payload;
    sqlite3_finalize(work->statement);
    work->statement = NULL;
    strbuf_free(&work->result);
}

static DbWork *db_work_begin(void) {
    DbWork *work = vexla_resource_register(sizeof(DbWork), db_work_release);
    work->scratch = vexla_arena_create(4096);
    return work;
}

static void db_work_end(DbWork *work) {
    VexlaArena *scratch = work->scratch;
    vexla_resource_release(work);
    vexla_arena_destroy(scratch);
}

/* Appends to the result text; false when it would pass the limit or memory runs out. */
static bool db_append(DbWork *work, const char *text, size_t length) {
    if (!strbuf_reserve(&work->result, RESULT_FIRST_CAPACITY)) return false;
    return strbuf_append_max(&work->result, text, length, RESULT_LIMIT);
}

/* True when only blanks and comments follow the first statement; a second
 * statement would otherwise be dropped without a word. */
static bool db_rest_is_empty(sqlite3 *db, const char *rest) {
    while (*rest && is_white_space((unsigned char)*rest)) rest++;
    if (*rest == '\0') return true;
    sqlite3_stmt *extra = NULL;
    int rc = sqlite3_prepare_v2(db, rest, -1, &extra, NULL);
    sqlite3_finalize(extra);
    return rc == SQLITE_OK && extra == NULL;
}

static const char *db_prepare_single(sqlite3 *db, const char *sql, sqlite3_stmt **statement) {
    const char *rest = NULL;
    int rc = sqlite3_prepare_v2(db, sql, -1, statement, &rest);
    if (rc != SQLITE_OK) return db_error_name(rc);
    if (*statement == NULL) return "db_error"; /* only blanks or comments */
    if (!db_rest_is_empty(db, rest)) return "db_invalid_sql";
    return NULL;
}

static int db_bind_number(sqlite3_stmt *statement, int index, const char *item, const char **error) {
    VexlaJsonResult whole = vexla_json_as_i64(item);
    if (whole.error == NULL) return sqlite3_bind_int64(statement, index, whole.integer);
    VexlaJsonResult real = vexla_json_as_f64(item);
    if (real.error != NULL) {
        *error = "db_invalid_params";
        return SQLITE_OK;
    }
    return sqlite3_bind_double(statement, index, real.number);
}

/* Binds one element of the parameter array by its JSON type. */
static const char *db_bind_item(DbWork *work, int index, const char *item) {
    VexlaJsonResult type = vexla_json_type(item);
    if (type.error) return "db_invalid_params";
    const char *error = NULL;
    int rc;
    if (strcmp(type.text, "null") == 0) {
        rc = sqlite3_bind_null(work->statement, index);
    } else if (strcmp(type.text, "bool") == 0) {
        rc = sqlite3_bind_int64(work->statement, index, vexla_json_as_bool(item).flag ? 1 : 0);
    } else if (strcmp(type.text, "number") == 0) {
        rc = db_bind_number(work->statement, index, item, &error);
    } else {
        /* Strings are bound decoded; objects and arrays as their JSON text. */
        const char *text = item;
        if (strcmp(type.text, "string") == 0) {
            VexlaJsonResult decoded = vexla_json_as_string(work->scratch, item);
            if (decoded.error) return "db_invalid_params";
            text = decoded.text;
        }
        rc = sqlite3_bind_text(work->statement, index, text, (int)strlen(text), SQLITE_TRANSIENT);
    }
    if (error) return error;
    return rc == SQLITE_OK ? NULL : "db_bind_failed";
}

static const char *db_bind_params(DbWork *work, const char *params) {
    if (params == NULL || params[0] == '\0') params = "[]";
    VexlaJsonResult items = vexla_json_items(work->scratch, params);
    if (items.error) return "db_invalid_params";
    if (items.count != sqlite3_bind_parameter_count(work->statement)) return "db_param_count_mismatch";
    for (int32_t i = 0; i < items.count; i++) {
        const char *error = db_bind_item(work, i + 1, items.items[i]);
        if (error) return error;
    }
    return NULL;
}

/* Validates handle and SQL, prepares the one statement and binds its parameters. */
static const char *db_statement_begin(int32_t handle, const char *sql, const char *params, sqlite3 **db,
                                      DbWork **work) {
    *db = db_handle(handle);
    if (*db == NULL) return "db_invalid_handle";
    if (!db_text_usable(sql)) return "db_invalid_sql";
    *work = db_work_begin();
    const char *error = db_prepare_single(*db, sql, &(*work)->statement);
    if (error == NULL) error = db_bind_params(*work, params);
    return error;
}

VexlaDbResult vexla_db_exec(VexlaArena *arena, int32_t handle, const char *sql, const char *params) {
    (void)arena; /* nothing of an exec outlives the call */
    sqlite3 *db = NULL;
    DbWork *work = NULL;
    const char *error = db_statement_begin(handle, sql, params, &db, &work);
    if (error) {
        if (work) db_work_end(work);
        return db_error(error);
    }
    /* sqlite3_changes keeps the count of the last statement that changed
     * rows; a statement that changed none must report 0. */
    sqlite3_int64 total_before = sqlite3_total_changes64(db);
    int step = sqlite3_step(work->statement);
    int finalized = sqlite3_finalize(work->statement);
    work->statement = NULL;
    db_work_end(work);
    if (step != SQLITE_ROW && step != SQLITE_DONE) return db_error(db_error_name(step));
    if (finalized != SQLITE_OK) return db_error(db_error_name(finalized));

    VexlaDbResult result = {0};
    result.integer = sqlite3_total_changes64(db) != total_before ? sqlite3_changes64(db) : 0;
    return result;
}

/* ---- query results as JSON ---- */

/* Appends the JSON string of a NUL-free, strict UTF-8 text of the given byte length. */
static bool db_append_quoted(DbWork *work, const char *text, size_t length) {
    /* The quoted form must fit before it is made: control bytes grow sixfold,
     * and a value that cannot fit is refused instead of being escaped into
     * the run's memory first. */
    if (length > RESULT_LIMIT || length + 2 > RESULT_LIMIT - work->result.length) return false;
    if (vexla_json_quoted_length(text, length) > RESULT_LIMIT - work->result.length) return false;
    if (memchr(text, '\0', length) != NULL || !vexla_text_valid_bytes((const uint8_t *)text, length)) return false;
    VexlaJsonResult quoted = vexla_json_quote(work->scratch, text);
    bool appended = quoted.error == NULL && db_append(work, quoted.text, strlen(quoted.text));
    vexla_arena_reset(work->scratch);
    return appended;
}

static bool db_append_value(DbWork *work, int column) {
    sqlite3_stmt *statement = work->statement;
    switch (sqlite3_column_type(statement, column)) {
    case SQLITE_INTEGER: {
        char number[24];
        int length = snprintf(number, sizeof number, "%lld", (long long)sqlite3_column_int64(statement, column));
        return db_append(work, number, (size_t)length);
    }
    case SQLITE_FLOAT: {
        VexlaJsonResult number = vexla_json_from_f64(work->scratch, sqlite3_column_double(statement, column));
        const char *text = number.error ? "null" : number.text;
        bool appended = db_append(work, text, strlen(text));
        vexla_arena_reset(work->scratch);
        return appended;
    }
    case SQLITE_TEXT:
    case SQLITE_BLOB: {
        const char *text = (const char *)sqlite3_column_text(statement, column);
        size_t length = (size_t)sqlite3_column_bytes(statement, column);
        if (text == NULL) return db_append_quoted(work, "", 0);
        return db_append_quoted(work, text, length);
    }
    default:
        return db_append(work, "null", 4);
    }
}

static bool db_append_row(DbWork *work, int columns, bool first) {
    if (!first && !db_append(work, ",", 1)) return false;
    if (!db_append(work, "{", 1)) return false;
    for (int column = 0; column < columns; column++) {
        const char *name = sqlite3_column_name(work->statement, column);
        if (name == NULL) name = "";
        if (column > 0 && !db_append(work, ",", 1)) return false;
        if (!db_append_quoted(work, name, strlen(name)) || !db_append(work, ":", 1)) return false;
        if (!db_append_value(work, column)) return false;
    }
    return db_append(work, "}", 1);
}

/* Steps through every row into the result text; the last step result, or
 * SQLITE_TOOBIG when the text could not be built. */
static int db_collect_rows(DbWork *work) {
    if (!db_append(work, "[", 1)) return SQLITE_TOOBIG;
    int columns = sqlite3_column_count(work->statement);
    bool first = true;
    int step;
    while ((step = sqlite3_step(work->statement)) == SQLITE_ROW) {
        if (!db_append_row(work, columns, first)) return SQLITE_TOOBIG;
        first = false;
    }
    if (step == SQLITE_DONE && !db_append(work, "]", 1)) return SQLITE_TOOBIG;
    return step;
}

VexlaDbResult vexla_db_query(VexlaArena *arena, int32_t handle, const char *sql, const char *params) {
    sqlite3 *db = NULL;
    DbWork *work = NULL;
    const char *error = db_statement_begin(handle, sql, params, &db, &work);
    if (error == NULL) {
        int step = db_collect_rows(work);
        if (step == SQLITE_TOOBIG) error = "db_result_too_large";
        else if (step != SQLITE_DONE) error = db_error_name(step);
    }
    if (error) {
        if (work) db_work_end(work);
        return db_error(error);
    }
    char *text = arena_strndup(arena, work->result.data, work->result.length);
    db_work_end(work);
    VexlaDbResult result = {0};
    result.text = text;
    return result;
}

/* ---- transactions ---- */

static VexlaDbResult db_exec_simple(int32_t handle, const char *sql) {
    sqlite3 *db = db_handle(handle);
    if (db == NULL) return db_error("db_invalid_handle");
    int rc = sqlite3_exec(db, sql, NULL, NULL, NULL);
    return rc == SQLITE_OK ? db_success() : db_error(db_error_name(rc));
}

VexlaDbResult vexla_db_begin(int32_t handle) {
    return db_exec_simple(handle, "BEGIN IMMEDIATE;");
}

VexlaDbResult vexla_db_commit(int32_t handle) {
    return db_exec_simple(handle, "COMMIT;");
}

VexlaDbResult vexla_db_rollback(int32_t handle) {
    return db_exec_simple(handle, "ROLLBACK;");
}

/* ---- migrations ---- */

/* Runs one statement with the version bound as ?1 (and ?2 when given); the step result. */
static int db_migration_statement(sqlite3 *db, const char *sql, const char *version, const sqlite3_int64 *applied_at,
                                  bool *found_row) {
    sqlite3_stmt *statement = NULL;
    int rc = sqlite3_prepare_v2(db, sql, -1, &statement, NULL);
    if (rc != SQLITE_OK) return rc;
    if (statement == NULL) return SQLITE_ERROR;
    sqlite3_bind_text(statement, 1, version, -1, SQLITE_TRANSIENT);
    if (applied_at) sqlite3_bind_int64(statement, 2, *applied_at);
    int step = sqlite3_step(statement);
    sqlite3_finalize(statement);
    if (found_row) *found_row = step == SQLITE_ROW;
    return step;
}

/* Applies the script and records it, inside a transaction that is already open. */
static int db_apply_migration(DbConnection *connection, const char *version, const char *sql,
                              bool *already_applied) {
    sqlite3 *db = connection->db;
    /* Checked inside the write transaction, so a second process migrating
     * at the same moment waits and then sees this one's record. */
    int rc = db_migration_statement(db, "SELECT 1 FROM _vexla_migrations WHERE version = ?1;", version, NULL,
                                    already_applied);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) return rc;
    if (*already_applied) return SQLITE_OK;

    connection->migrating = true;
    rc = sqlite3_exec(db, sql, NULL, NULL, NULL);
    connection->migrating = false;
    if (rc != SQLITE_OK) return rc;

    sqlite3_int64 applied_at = vexla_time_unix_ms();
    rc = db_migration_statement(db, "INSERT INTO _vexla_migrations(version, applied_at) VALUES(?1, ?2);", version,
                                &applied_at, NULL);
    if (rc != SQLITE_DONE) return rc;
    return sqlite3_exec(db, "COMMIT;", NULL, NULL, NULL);
}

VexlaDbResult vexla_db_migrate(int32_t handle, const char *version, const char *sql) {
    DbConnection *connection = db_slot(handle);
    sqlite3 *db = connection ? connection->db : NULL;
    if (db == NULL) return db_error("db_invalid_handle");
    if (!db_text_usable(version) || !db_text_usable(sql)) return db_error("db_invalid_migration");

    int rc = sqlite3_exec(db,
                          "CREATE TABLE IF NOT EXISTS _vexla_migrations "
                          "(version TEXT PRIMARY KEY, applied_at INTEGER NOT NULL);",
                          NULL, NULL, NULL);
    if (rc != SQLITE_OK) return db_error(db_error_name(rc));
    rc = sqlite3_exec(db, "BEGIN IMMEDIATE;", NULL, NULL, NULL);
    if (rc != SQLITE_OK) return db_error(db_error_name(rc));

    bool already_applied = false;
    rc = db_apply_migration(connection, version, sql, &already_applied);
    if (rc != SQLITE_OK || already_applied) sqlite3_exec(db, "ROLLBACK;", NULL, NULL, NULL);
    if (rc != SQLITE_OK) return db_error(db_error_name(rc));
    VexlaDbResult result = {0};
    result.flag = !already_applied;
    return result;
}

/* ---- backup ---- */

VexlaDbResult vexla_db_backup(int32_t handle, const char *target_path) {
    sqlite3 *source = db_handle(handle);
    if (source == NULL) return db_error("db_invalid_handle");
    if (!db_text_usable(target_path) || strcmp(target_path, ":memory:") == 0) return db_error("db_invalid_path");

    sqlite3 *target = NULL;
    int rc = sqlite3_open_v2(target_path, &target, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, NULL);
    if (rc != SQLITE_OK || target == NULL) {
        sqlite3_close_v2(target);
        return db_error(rc != SQLITE_OK ? db_error_name(rc) : "db_error");
    }
    db_harden(target, NULL);
    sqlite3_backup *backup = sqlite3_backup_init(target, "main", source, "main");
    if (backup == NULL) {
        rc = sqlite3_errcode(target);
        sqlite3_close_v2(target);
        return db_error(db_error_name(rc));
    }
    int step = sqlite3_backup_step(backup, -1);
    int finished = sqlite3_backup_finish(backup);
    sqlite3_close_v2(target);
    if (step == SQLITE_DONE && finished == SQLITE_OK) return db_success();
    return db_error(db_error_name(finished != SQLITE_OK ? finished : step));
}

// SQLite connections on real temporary database files.
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "runtime_io_helpers.h"
#include "vexla_db.h"
#include "vexla_sys.h"

namespace {

namespace fs = std::filesystem;

// The result text, or "error:<code>".
std::string query(int32_t handle, const char* sql, const char* params = nullptr) {
    // This passes a null arena. The error code is prefixed so that one string comparison checks
    // both outcomes, and <null> marks a missing text that came without an error.
    VexlaDbResult result = vexla_db_query(nullptr, handle, sql, params);
    if (result.error) return std::string("error:") + result.error;
    return result.text ? result.text : "<null>";
}

// The number of changed rows, or -1 with the code in error.
int64_t exec(int32_t handle, const char* sql, const char* params = nullptr, const char** error = nullptr) {
    // integer carries the count of changed rows; -1 is only this helper's marker for a failure.
    VexlaDbResult result = vexla_db_exec(nullptr, handle, sql, params);
    if (error) *error = result.error;
    return result.error ? -1 : result.integer;
}

// Returns nullptr on success, which EXPECT_STREQ treats as equal to an expected nullptr.
const char* exec_error(int32_t handle, const char* sql, const char* params = nullptr) {
    const char* error = nullptr;
    exec(handle, sql, params, &error);
    return error;
}

// Database files live under path(name), the temporary directory that TempDirTest provides.
class Database : public TempDirTest {
protected:
    // Opens a database file of the test directory; fails the test when it cannot.
    int32_t open(const std::string& name) {
        // The handle is returned even on failure, so the caller's own checks still run.
        VexlaDbResult result = vexla_db_open(path(name).c_str());
        EXPECT_EQ(result.error, nullptr) << name;
        return result.handle;
    }
};

// Handles run from 1 to 16, and the seventeenth open fails with handle 0. After 16 and 1 are
// closed, the next open gets 1, the lowest free slot, not the slot freed last.
TEST_F(Database, HandlesTakeTheLowestFreeSlot) {
    ASSERT_TRUE(run_in_context([&] {
        for (int32_t expected = 1; expected <= 16; expected++) {
            EXPECT_EQ(open("db" + std::to_string(expected)), expected);
        }
        VexlaDbResult seventeenth = vexla_db_open(path("db17").c_str());
        EXPECT_STREQ(seventeenth.error, "db_too_many_connections");
        EXPECT_EQ(seventeenth.handle, 0);

        EXPECT_TRUE(vexla_db_close(3).flag);
        EXPECT_EQ(open("again"), 3);
        EXPECT_TRUE(vexla_db_close(16).flag);
        EXPECT_TRUE(vexla_db_close(1).flag);
        EXPECT_EQ(open("first"), 1);
    }));
}

TEST_F(Database, InvalidHandlesAndPaths) {
    ASSERT_TRUE(run_in_context([&] {
        int32_t closed = open("closed.db");
        ASSERT_TRUE(vexla_db_close(closed).flag);
        // 0 and -1 lie below the range, 17 lies above it, and closed is a slot that was once
        // valid. Every entry point refuses all four alike, and last_id gives 0.
        for (int32_t handle : {0, -1, 17, closed}) {
            SCOPED_TRACE(handle);
            EXPECT_STREQ(vexla_db_close(handle).error, "db_invalid_handle");
            EXPECT_STREQ(exec_error(handle, "SELECT 1"), "db_invalid_handle");
            EXPECT_EQ(query(handle, "SELECT 1"), "error:db_invalid_handle");
            EXPECT_STREQ(vexla_db_begin(handle).error, "db_invalid_handle");
            EXPECT_STREQ(vexla_db_commit(handle).error, "db_invalid_handle");
            EXPECT_STREQ(vexla_db_rollback(handle).error, "db_invalid_handle");
            EXPECT_STREQ(vexla_db_migrate(handle, "1", "SELECT 1").error, "db_invalid_handle");
            EXPECT_STREQ(vexla_db_backup(handle, path("b.db").c_str()).error, "db_invalid_handle");
            EXPECT_EQ(vexla_db_last_id(handle), 0);
        }
        // The empty path and a path that is not valid UTF-8 are refused before any open; a
        // directory that does not exist gets db_cant_open from the open itself.
        for (const char* bad : {"", "\xff.db"}) EXPECT_STREQ(vexla_db_open(bad).error, "db_invalid_path");
        EXPECT_STREQ(vexla_db_open(nullptr).error, "db_invalid_path");
        EXPECT_STREQ(vexla_db_open(path("no/such/dir.db").c_str()).error, "db_cant_open");
    }));
}

// File connections switch to write-ahead logging, while :memory: stays in memory mode. Foreign
// keys are on, so a child row naming a missing parent fails with db_constraint.
TEST_F(Database, FilesUseWriteAheadLogAndForeignKeys) {
    ASSERT_TRUE(run_in_context([&] {
        int32_t file = open("wal.db");
        int32_t memory = vexla_db_open(":memory:").handle;
        EXPECT_EQ(query(file, "PRAGMA journal_mode"), R"([{"journal_mode":"wal"}])");
        EXPECT_EQ(query(memory, "PRAGMA journal_mode"), R"([{"journal_mode":"memory"}])");
        EXPECT_EQ(query(memory, "PRAGMA foreign_keys"), R"([{"foreign_keys":1}])");
        EXPECT_EQ(exec(memory, "CREATE TABLE parent(id INTEGER PRIMARY KEY)"), 0);
        EXPECT_EQ(exec(memory, "CREATE TABLE child(parent INTEGER REFERENCES parent(id))"), 0);
        EXPECT_STREQ(exec_error(memory, "INSERT INTO child VALUES(7)"), "db_constraint");
    }));
}

// Parameters come as a JSON array, and each element binds by its JSON type. 9007199254740993 (2^53
// + 1) has no exact double, so integers that fit in 64 bits stay integers, while 2^63 does not fit
// and becomes real. 1.0 binds as real but prints as 1, true and false bind as 1 and 0, and objects
// and arrays bind as their source text with the spacing kept.
TEST_F(Database, ParametersBindByTheirJsonType) {
    struct BindCase {
        const char* params;
        const char* row;  // typeof and value of ?1 read back, or the error
    } cases[] = {
        {"[1]", R"([{"t":"integer","v":1}])"},
        {"[2.5]", R"([{"t":"real","v":2.5}])"},
        {"[1.0]", R"([{"t":"real","v":1}])"},
        {"[9007199254740993]", R"([{"t":"integer","v":9007199254740993}])"},
        {"[-9223372036854775808]", R"([{"t":"integer","v":-9223372036854775808}])"},
        {"[9223372036854775808]", R"([{"t":"real","v":9.2233720368547758e+18}])"},
        {R"(["x"])", R"([{"t":"text","v":"x"}])"},
        {R"(["a\"b\u00e9\n"])", R"([{"t":"text","v":"a\"bé\n"}])"},
        {"[null]", R"([{"t":"null","v":null}])"},
        {"[true]", R"([{"t":"integer","v":1}])"},
        {"[false]", R"([{"t":"integer","v":0}])"},
        {R"([{"k": [1, 2]}])", R"([{"t":"text","v":"{\"k\": [1, 2]}"}])"},
        {"[ [1,2] ]", R"([{"t":"text","v":"[1,2]"}])"},
        {"{}", "error:db_invalid_params"},
        {"1", "error:db_invalid_params"},
        {"[1,", "error:db_invalid_params"},
        {R"(["\u0000"])", "error:db_invalid_params"},
        {"[1e400]", "error:db_invalid_params"},
        {"[]", "error:db_param_count_mismatch"},
        {"[1, 2]", "error:db_param_count_mismatch"},
        {"", "error:db_param_count_mismatch"},
    };
    // A NUL inside a string, and 1e400, which overflows a double, make the parameters invalid. A
    // count that differs from the statement's, including "" for a statement that needs one, gives
    // db_param_count_mismatch.
    ASSERT_TRUE(run_in_context([&] {
        int32_t db = vexla_db_open(":memory:").handle;
        for (const BindCase& c : cases) {
            EXPECT_EQ(query(db, "SELECT typeof(?1) AS t, ?1 AS v", c.params), c.row) << c.params;
        }
        // Both null and "" mean no parameters for a statement that needs none.
        EXPECT_EQ(query(db, "SELECT 1 AS one", nullptr), R"([{"one":1}])");
        EXPECT_EQ(query(db, "SELECT 1 AS one", ""), R"([{"one":1}])");
        EXPECT_EQ(query(db, "SELECT ?1 + ?2 AS s", "[1]"), "error:db_param_count_mismatch");
    }));
}

TEST_F(Database, ExecBindsAndCountsOnlyItsOwnChanges) {
    ASSERT_TRUE(run_in_context([&] {
        int32_t db = open("count.db");
        EXPECT_EQ(exec(db, "CREATE TABLE t(a INTEGER PRIMARY KEY, b, c, d, e)"), 0);
        EXPECT_EQ(exec(db, "INSERT INTO t(b, c, d, e) VALUES(?, ?, ?, ?)", R"([2.5, "x", null, true])"), 1);
        EXPECT_EQ(vexla_db_last_id(db), 1);
        // The two-row insert reports 2 and moves last_id to the rowid of its last row, 3.
        EXPECT_EQ(exec(db, "INSERT INTO t(b) VALUES(1), (2)"), 2);
        EXPECT_EQ(vexla_db_last_id(db), 3);
        // Statements that change nothing report 0, not the count before them.
        EXPECT_EQ(exec(db, "CREATE TABLE u(x)"), 0);
        EXPECT_EQ(exec(db, "SELECT * FROM t"), 0);
        EXPECT_EQ(exec(db, "UPDATE t SET b = 0 WHERE a > 100"), 0);
        // Rows 2 and 3 are deleted; row 1 remains, with true stored as 1.
        EXPECT_EQ(exec(db, "DELETE FROM t WHERE a > 1"), 2);
        EXPECT_EQ(query(db, "SELECT b, c, d, e FROM t"), R"([{"b":2.5,"c":"x","d":null,"e":1}])");
    }));
}

// Every call takes exactly one statement. A text with a second statement is refused whole as
// db_invalid_sql, even when that second statement would fail to prepare; empty, null and
// invalid-UTF-8 texts get the same code. Blank or comment-only texts, and a lone statement that
// fails to prepare, give db_error.
TEST_F(Database, OnlyOneStatementPerCall) {
    struct SqlCase {
        const char* sql;
        const char* error;
    } cases[] = {
        {"INSERT INTO t VALUES(1); INSERT INTO t VALUES(2)", "db_invalid_sql"},
        {"INSERT INTO t VALUES(1); DROP TABLE t", "db_invalid_sql"},
        {"INSERT INTO t VALUES(1); garbage", "db_invalid_sql"},
        {"INSERT INTO t VALUES(1); INSERT INTO missing VALUES(2)", "db_invalid_sql"},
        {"", "db_invalid_sql"},
        {nullptr, "db_invalid_sql"},
        {"SELECT '\xff'", "db_invalid_sql"},
        {"  ", "db_error"},
        {"-- only a comment", "db_error"},
        {"INSERT INTO missing VALUES(1)", "db_error"},
        {"SELEC 1", "db_error"},
    };
    ASSERT_TRUE(run_in_context([&] {
        int32_t db = vexla_db_open(":memory:").handle;
        exec(db, "CREATE TABLE t(x)");
        for (const SqlCase& c : cases) {
            EXPECT_STREQ(exec_error(db, c.sql), c.error) << (c.sql ? c.sql : "<null>");
        }
        // The rest of the text is therefore checked before the first statement is stepped.
        EXPECT_EQ(query(db, "SELECT count(*) AS n FROM t"), R"([{"n":0}])") << "nothing of a refused text ran";
        EXPECT_EQ(query(db, "SELECT 1 AS a; SELECT 2"), "error:db_invalid_sql");

        // Blanks, comments and empty statements after the one statement are fine.
        EXPECT_EQ(exec(db, "INSERT INTO t VALUES(1);"), 1);
        EXPECT_EQ(exec(db, "INSERT INTO t VALUES(2); -- done\n /* really */ ;\n"), 1);
        EXPECT_EQ(query(db, "SELECT x FROM t ORDER BY x; "), R"([{"x":1},{"x":2}])");
    }));
}

TEST_F(Database, QueryResultsAsExactJson) {
    struct QueryCase {
        const char* sql;
        const char* json;
    } cases[] = {
        {"SELECT 1 AS a WHERE 0", "[]"},
        {"CREATE TABLE IF NOT EXISTS never(x)", "[]"},
        {"SELECT 9007199254740993 AS big, -9223372036854775808 AS low",
         R"([{"big":9007199254740993,"low":-9223372036854775808}])"},
        {"SELECT 0.1 AS r, -0.0 AS z, 1e300 * 1e300 AS inf, 2.0 AS two",
         R"([{"r":0.10000000000000001,"z":0,"inf":null,"two":2}])"},
        {"SELECT NULL AS n, '' AS e, x'616263' AS blob", R"([{"n":null,"e":"","blob":"abc"}])"},
        {"SELECT 'q\"b\\s/' || char(10, 9, 1, 127) || 'ü' AS t", R"([{"t":"q\"b\\s/\n\t\u0001)"
                                                                 "\x7f"
                                                                 R"(ü"}])"},
        {"SELECT 1 AS \"we\"\"ird\", 2 AS \"ç\"", R"([{"we\"ird":1,"ç":2}])"},
        {"SELECT 1 AS a, 2 AS a", R"([{"a":1,"a":2}])"},
        {"SELECT value AS v FROM (SELECT 1 AS value UNION ALL SELECT 2 UNION ALL SELECT 3)",
         R"([{"v":1},{"v":2},{"v":3}])"},
        {"SELECT 1", R"([{"1":1}])"},
    };
    ASSERT_TRUE(run_in_context([&] {
        int32_t db = vexla_db_open(":memory:").handle;
        for (const QueryCase& c : cases) EXPECT_EQ(query(db, c.sql), c.json) << c.sql;
    }));
}

// A value that holds a zero byte or is not valid UTF-8 cannot become a JSON text here. The whole
// query is refused with the same code as an oversized result, rather than the value being cut
// short.
TEST_F(Database, ValuesThatCannotBeTextAreRefusedNotCut) {
    ASSERT_TRUE(run_in_context([&] {
        int32_t db = vexla_db_open(":memory:").handle;
        EXPECT_EQ(query(db, "SELECT CAST(x'610062' AS TEXT) AS v"), "error:db_result_too_large");
        EXPECT_EQ(query(db, "SELECT x'ff' AS v"), "error:db_result_too_large");
        EXPECT_EQ(query(db, "SELECT x'c3a9' AS v"), R"([{"v":"é"}])");
    }));
}

TEST_F(Database, ResultLimitIsExact) {
    // '[{"v":""}]' is 10 bytes, so a value of 8388598 bytes fills 8 MiB exactly.
    const char* sql = "SELECT substr(replace(hex(zeroblob(?1)), '0', 'x'), 1, ?1) AS v";
    ASSERT_TRUE(run_in_context([&] {
        int32_t db = vexla_db_open(":memory:").handle;
        std::string fits = query(db, sql, "[8388598]");
        EXPECT_EQ(fits.size(), 8388608u);
        EXPECT_EQ(fits.substr(0, 10), R"([{"v":"xxx)");
        EXPECT_EQ(query(db, sql, "[8388599]"), "error:db_result_too_large");
        // Escapes count at their written size: 1398099 control bytes take six
        // bytes each, so four more plain bytes fill 8 MiB exactly.
        const char* escaped = "SELECT replace(hex(zeroblob(?1)), '00', char(1)) || substr('abcde', 1, ?2) AS v";
        std::string escaped_fits = query(db, escaped, "[1398099, 4]");
        EXPECT_EQ(escaped_fits.size(), 8388608u);
        // Seven bytes of frame followed by two six-byte escapes make the 19.
        EXPECT_EQ(escaped_fits.substr(0, 19), R"([{"v":"\u0001\u0001)");
        EXPECT_EQ(query(db, escaped, "[1398099, 5]"), "error:db_result_too_large");
        // Many small rows add up as well.
        EXPECT_EQ(query(db,
                        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1000000) "
                        "SELECT i FROM n"),
                  "error:db_result_too_large");
        // A refused query leaves the connection usable.
        EXPECT_EQ(query(db, "SELECT 1 AS ok"), R"([{"ok":1}])");
    }));
}

// The run's limit here is 16 << 20, or 16 MiB. The 20000000 hex digits pass both that limit and
// the 8 MiB cap, so the length has to be measured without building a quoted copy.
TEST_F(Database, HugeValueIsRefusedBeforeItIsQuoted) {
    // Quoting the 20 MB value first would pass this run's memory limit and end the run.
    const VexlaRuntimeLimits limits = {16 << 20, 0};
    ASSERT_TRUE(run_in_context(
        [&] {
            int32_t db = vexla_db_open(":memory:").handle;
            EXPECT_EQ(query(db, "SELECT hex(zeroblob(?1)) AS v", "[10000000]"), "error:db_result_too_large");
            // 3 MB of control bytes fit the cap as they are, but not escaped
            // (18 MB), which must not be built to find that out.
            EXPECT_EQ(query(db, "SELECT replace(hex(zeroblob(?1)), '00', char(1)) AS v", "[3000000]"),
                      "error:db_result_too_large");
        },
        &limits));
}

// 6 << 20 is 6291456 bytes, below the 7000000 hex digits of a 3500000-byte zeroblob. That value is
// still under the 8 MiB cap, so only its copy into the arena can end the run.
TEST_F(Database, RunEndingInsideAQueryReleasesItsStatement) {
    // The 7 MB result is built, but copying it into the arena passes the memory limit.
    const VexlaRuntimeLimits limits = {6 << 20, 0};
    EXPECT_TRUE(run_fails_with(
        [&] {
            int32_t db = open("query.db");
            exec(db, "CREATE TABLE t(x)");
            exec(db, "INSERT INTO t VALUES(1)");
            query(db, "SELECT hex(zeroblob(3500000)) AS v FROM t");
        },
        "Vexla Runtime: Runtime bellek siniri asildi\n", &limits));
    // A statement left open would keep the connection, and its log, alive.
    EXPECT_FALSE(fs::exists(path("query.db-wal")));
}

// begin opens a transaction and refuses to nest; commit and rollback need an open transaction, or
// they give db_error.
TEST_F(Database, TransactionsAndResultCodes) {
    ASSERT_TRUE(run_in_context([&] {
        int32_t db = open("tx.db");
        exec(db, "CREATE TABLE t(id INTEGER PRIMARY KEY)");
        EXPECT_TRUE(vexla_db_begin(db).flag);
        EXPECT_STREQ(vexla_db_begin(db).error, "db_error");
        exec(db, "INSERT INTO t VALUES(1)");
        EXPECT_TRUE(vexla_db_rollback(db).flag);
        EXPECT_EQ(query(db, "SELECT count(*) AS n FROM t"), R"([{"n":0}])");

        EXPECT_TRUE(vexla_db_begin(db).flag);
        exec(db, "INSERT INTO t VALUES(2)");
        EXPECT_TRUE(vexla_db_commit(db).flag);
        EXPECT_STREQ(vexla_db_commit(db).error, "db_error");
        EXPECT_STREQ(vexla_db_rollback(db).error, "db_error");

        // A primary-key violation is an extended code; it maps by its primary code.
        EXPECT_STREQ(exec_error(db, "INSERT INTO t VALUES(2)"), "db_constraint");

        // A second connection waits for the write lock, then gives up busy.
        int32_t other = open("tx.db");
        EXPECT_TRUE(vexla_db_begin(db).flag);
        // With busy_timeout at 0, the second connection gives up at once instead of waiting. Its
        // begin already fails while db holds a transaction with no write yet, so begin takes the
        // write lock itself.
        EXPECT_STREQ(exec_error(other, "PRAGMA busy_timeout = 0"), nullptr);
        EXPECT_STREQ(vexla_db_begin(other).error, "db_busy");
        EXPECT_TRUE(vexla_db_commit(db).flag);
        // After the commit, the other connection reads row 2.
        EXPECT_EQ(query(other, "SELECT id FROM t"), R"([{"id":2}])");
    }));
}

// query_only refuses writes with db_readonly. max_page_count 8 makes a 100000-byte row too large
// for the file, and it is refused as db_full with the earlier rows left intact.
TEST_F(Database, ReadOnlyFullAndCorruptDatabases) {
    ASSERT_TRUE(run_in_context([&] {
        int32_t db = open("codes.db");
        EXPECT_EQ(exec(db, "PRAGMA journal_mode = DELETE"), 0);  // the file alone holds every page
        exec(db, "CREATE TABLE t(x)");
        exec(db, "INSERT INTO t VALUES(randomblob(500)), (randomblob(500))");

        exec(db, "PRAGMA query_only = ON");
        EXPECT_STREQ(exec_error(db, "INSERT INTO t VALUES(1)"), "db_readonly");
        exec(db, "PRAGMA query_only = OFF");

        exec(db, "PRAGMA max_page_count = 8");
        EXPECT_STREQ(exec_error(db, "INSERT INTO t VALUES(randomblob(100000))"), "db_full");
        EXPECT_EQ(query(db, "SELECT count(*) AS n FROM t"), R"([{"n":2}])");
        EXPECT_TRUE(vexla_db_close(db).flag);
    }));
    // The table's root page (the second page) overwritten with garbage.
    {
        std::fstream file(path("codes.db"), std::ios::in | std::ios::out | std::ios::binary);
        // Offset 4096 is the start of the second page when pages are 4096 bytes.
        file.seekp(4096);
        std::string garbage(512, '\xff');
        file.write(garbage.data(), static_cast<std::streamsize>(garbage.size()));
    }
    ASSERT_TRUE(run_in_context([&] {
        int32_t db = open("codes.db");
        // count(x) has to read the damaged table, so the query reports db_corrupt, while opening
        // the file still succeeds.
        EXPECT_EQ(query(db, "SELECT count(x) AS n FROM t"), "error:db_corrupt");
    }));
}

// migrate runs a script once per version. flag is true when the script ran and false when the
// version was already recorded in _vexla_migrations, with applied_at in Unix milliseconds. The
// record lives in the database file, so a second connection sees it.
TEST_F(Database, MigrationsApplyOnce) {
    ASSERT_TRUE(run_in_context([&] {
        int32_t db = open("migrate.db");
        int64_t before = vexla_time_unix_ms();
        VexlaDbResult first = vexla_db_migrate(db, "001", "CREATE TABLE a(x); INSERT INTO a VALUES(1);");
        EXPECT_EQ(first.error, nullptr);
        EXPECT_TRUE(first.flag);
        VexlaDbResult second = vexla_db_migrate(db, "001", "CREATE TABLE a(x);");
        EXPECT_EQ(second.error, nullptr);
        EXPECT_FALSE(second.flag);

        // Another connection sees the record too.
        int32_t other = open("migrate.db");
        EXPECT_FALSE(vexla_db_migrate(other, "001", "CREATE TABLE a(x);").flag);
        EXPECT_TRUE(vexla_db_migrate(other, "002", "INSERT INTO a VALUES(2)").flag);

        EXPECT_EQ(query(db, "SELECT version FROM _vexla_migrations ORDER BY version"),
                  R"([{"version":"001"},{"version":"002"}])");
        // Both records have an applied_at between the times taken before and after.
        EXPECT_EQ(query(db, "SELECT count(*) AS n FROM _vexla_migrations WHERE applied_at BETWEEN ?1 AND ?2",
                        ("[" + std::to_string(before) + "," + std::to_string(vexla_time_unix_ms()) + "]").c_str()),
                  R"([{"n":2}])");
        EXPECT_EQ(query(db, "SELECT x FROM a"), R"([{"x":1},{"x":2}])");
        EXPECT_TRUE(vexla_db_begin(db).flag) << "no transaction is left open";
        EXPECT_TRUE(vexla_db_rollback(db).flag);
    }));
}

// Both processes block on a pipe until the parent writes two bytes, one per reader, so they ask
// about version 001 at nearly the same time. Exactly one must apply it and the other must find it
// applied; an error, outcome 2, would fail the min and max checks.
TEST_F(Database, TwoProcessesMigratingAtOnceApplyOnce) {
    // Long enough that both processes ask "applied?" while the first one still runs it.
    const char* script =
        "CREATE TABLE big(i); WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 300000) "
        "INSERT INTO big SELECT i FROM n;";
    // Version 000 is applied first, so the record table exists before the race begins.
    ASSERT_TRUE(run_in_context([&] { ASSERT_TRUE(vexla_db_migrate(open("race.db"), "000", "SELECT 1").flag); }));
    int start[2];
    ASSERT_EQ(pipe(start), 0);
    // 1 applied here, 0 found applied, 2 an error.
    auto migrate = [&] {
        int outcome = 2;
        run_in_context([&] {
            // Each side opens its connection before waiting, so only the migration itself races.
            int32_t db = vexla_db_open(path("race.db").c_str()).handle;
            char go;
            // A failed read returns early and leaves outcome at 2.
            if (read(start[0], &go, 1) != 1) return;
            VexlaDbResult result = vexla_db_migrate(db, "001", script);
            outcome = result.error ? 2 : result.flag ? 1 : 0;
        });
        return outcome;
    };
    pid_t child = fork();
    ASSERT_GE(child, 0);
    // The child reports through its exit status; _exit skips the atexit handlers and the stdio
    // flush the child inherited from the test process.
    if (child == 0) _exit(migrate());
    ASSERT_EQ(write(start[1], "gg", 2), 2);
    int here = migrate();
    int status = 0;
    waitpid(child, &status, 0);
    close(start[0]);
    close(start[1]);
    ASSERT_TRUE(WIFEXITED(status));
    int there = WEXITSTATUS(status);
    EXPECT_EQ(std::min(here, there), 0);
    EXPECT_EQ(std::max(here, there), 1);
    ASSERT_TRUE(run_in_context(
        [&] { EXPECT_EQ(query(open("race.db"), "SELECT count(*) AS n FROM big"), R"([{"n":300000}])"); }));
}

// A failed script leaves the schema, the record table and the transaction state as they were. This
// covers errors in the script, statements that end or start a transaction inside it, constraint
// failures and SQL that does not parse.
TEST_F(Database, FailedMigrationsLeaveNothing) {
    struct MigrationCase {
        const char* sql;
        const char* error;
    } cases[] = {
        {"CREATE TABLE b(x); INSERT INTO missing VALUES(1);", "db_error"},
        {"CREATE TABLE b(x); COMMIT; CREATE TABLE c(x);", "db_error"},
        {"CREATE TABLE b(x); END; CREATE TABLE c(x);", "db_error"},
        {"CREATE TABLE b(x); ROLLBACK; CREATE TABLE c(x);", "db_error"},
        {"CREATE TABLE b(x); BEGIN; CREATE TABLE c(x);", "db_error"},
        {"INSERT INTO a VALUES(NULL)", "db_constraint"},
        {"CREATE TABLE b(", "db_error"},
    };
    ASSERT_TRUE(run_in_context([&] {
        int32_t db = open("failed.db");
        ASSERT_TRUE(vexla_db_migrate(db, "000", "CREATE TABLE a(x NOT NULL)").flag);
        for (const MigrationCase& c : cases) {
            SCOPED_TRACE(c.sql);
            VexlaDbResult result = vexla_db_migrate(db, "001", c.sql);
            EXPECT_STREQ(result.error, c.error);
            EXPECT_FALSE(result.flag);
            // The autoindex belongs to the record table and comes from a uniqueness constraint on
            // it; any table that a failed script created would appear in this list.
            EXPECT_EQ(query(db, "SELECT name FROM sqlite_schema ORDER BY name"),
                      R"([{"name":"_vexla_migrations"},{"name":"a"},{"name":"sqlite_autoindex__vexla_migrations_1"}])");
            EXPECT_EQ(query(db, "SELECT version FROM _vexla_migrations"), R"([{"version":"000"}])");
            EXPECT_TRUE(vexla_db_begin(db).flag) << "the failed migration's transaction is gone";
            EXPECT_TRUE(vexla_db_rollback(db).flag);
        }
        EXPECT_TRUE(vexla_db_migrate(db, "001", "CREATE TABLE b(x)").flag) << "the version stays free";

        // An empty or invalid-UTF-8 version or script, and a null one, give db_invalid_migration.
        for (const char* bad : {"", "\xff"}) {
            EXPECT_STREQ(vexla_db_migrate(db, bad, "SELECT 1").error, "db_invalid_migration");
            EXPECT_STREQ(vexla_db_migrate(db, "003", bad).error, "db_invalid_migration");
        }
        EXPECT_STREQ(vexla_db_migrate(db, nullptr, "SELECT 1").error, "db_invalid_migration");
        EXPECT_STREQ(vexla_db_migrate(db, "003", nullptr).error, "db_invalid_migration");
    }));
}

// Every connection is defensive and does not trust its file's schema; SQL
// cannot read a process address through fts3_tokenizer; a migration cannot
// ATTACH another file, whose writes would not be part of its transaction.
TEST_F(Database, ConnectionsRefuseWhatAFileOrAMigrationCouldAbuse) {
    // trusted_schema is off, and fts3_tokenizer fails in both its one- and two-argument forms.
    // writable_schema can be switched on, yet editing sqlite_schema is still refused.
    ASSERT_TRUE(run_in_context([&] {
        int32_t db = open("guarded.db");
        EXPECT_EQ(query(db, "PRAGMA trusted_schema"), R"([{"trusted_schema":0}])");
        EXPECT_EQ(query(db, "SELECT fts3_tokenizer('simple') AS t"), "error:db_error");
        EXPECT_EQ(query(db, "SELECT fts3_tokenizer('simple', x'0000000000000000') AS t"), "error:db_error");
        EXPECT_EQ(exec(db, "CREATE TABLE a(x)"), 0);
        EXPECT_EQ(exec_error(db, "PRAGMA writable_schema = ON"), nullptr);
        EXPECT_STREQ(exec_error(db, "UPDATE sqlite_schema SET sql = 'CREATE TABLE a(y)' WHERE name = 'a'"), "db_error");

        const std::string other = path("other.db");
        // The ATTACH fails the whole migration: other.db is never created, table b made before it
        // is rolled back, and version 001 is not recorded.
        const std::string attach = "CREATE TABLE b(x); ATTACH '" + other + "' AS o; CREATE TABLE o.t(x);";
        VexlaDbResult result = vexla_db_migrate(db, "001", attach.c_str());
        EXPECT_STREQ(result.error, "db_error");
        EXPECT_FALSE(result.flag);
        EXPECT_FALSE(fs::exists(other));
        EXPECT_EQ(query(db, "SELECT name FROM sqlite_schema WHERE name = 'b'"), "[]");
        EXPECT_EQ(query(db, "SELECT version FROM _vexla_migrations"), "[]");
        EXPECT_TRUE(vexla_db_migrate(db, "001", "CREATE TABLE b(x)").flag) << "the version stays free";
    }));
}

// A backup copies the database as it is at the call, so the row inserted afterwards is not in the
// copy.
TEST_F(Database, BackupRoundTrip) {
    ASSERT_TRUE(run_in_context([&] {
        int32_t db = open("source.db");
        exec(db, "CREATE TABLE t(x, y)");
        exec(db, "INSERT INTO t VALUES(1, 'one'), (2, 'two')");
        EXPECT_TRUE(vexla_db_backup(db, path("copy.db").c_str()).flag);
        exec(db, "INSERT INTO t VALUES(3, 'three')");

        int32_t copy = open("copy.db");
        EXPECT_EQ(query(copy, "SELECT x, y FROM t ORDER BY x"), R"([{"x":1,"y":"one"},{"x":2,"y":"two"}])");

        // An in-memory database can be saved to a file as well.
        int32_t memory = vexla_db_open(":memory:").handle;
        exec(memory, "CREATE TABLE m(v)");
        exec(memory, "INSERT INTO m VALUES('kept')");
        EXPECT_TRUE(vexla_db_backup(memory, path("saved.db").c_str()).flag);
        EXPECT_EQ(query(open("saved.db"), "SELECT v FROM m"), R"([{"v":"kept"}])");

        // :memory: is not a backup target, and a missing directory fails when the target is
        // opened.
        EXPECT_STREQ(vexla_db_backup(db, ":memory:").error, "db_invalid_path");
        EXPECT_STREQ(vexla_db_backup(db, "").error, "db_invalid_path");
        EXPECT_STREQ(vexla_db_backup(db, nullptr).error, "db_invalid_path");
        EXPECT_STREQ(vexla_db_backup(db, path("no/such/dir.db").c_str()).error, "db_cant_open");
    }));
}

// Ending a run closes every connection it opened. The open transaction rolls back, the write-ahead
// log goes with the last connection, and the handles are freed, so the next run gets handle 1
// again and the old run's handle 1 is invalid.
TEST_F(Database, ConnectionsCloseWhenTheRunEnds) {
    EXPECT_TRUE(run_fails_with(
        [&] {
            int32_t db = open("fatal.db");
            exec(db, "CREATE TABLE t(x)");
            ASSERT_TRUE(vexla_db_begin(db).flag);
            exec(db, "INSERT INTO t VALUES(1)");
            open("second.db");
            runtime_fail("stop");
        },
        "Vexla Runtime: stop\n"));
    // The last connection to close removes the write-ahead log.
    EXPECT_FALSE(fs::exists(path("fatal.db-wal")));

    ASSERT_TRUE(run_in_context([&] {
        EXPECT_EQ(query(1, "SELECT 1"), "error:db_invalid_handle");
        int32_t db = open("fatal.db");
        EXPECT_EQ(db, 1);
        EXPECT_EQ(query(db, "SELECT count(*) AS n FROM t"), R"([{"n":0}])") << "the open transaction rolled back";
    }));
}

// With no run to register it in, open ends the process with status 1; EXPECT_EXIT runs it in a
// child process and matches the message.
TEST(DatabaseOutsideARun, OpenEndsTheProcess) {
    EXPECT_EXIT(vexla_db_open(":memory:"), testing::ExitedWithCode(1), "Gecersiz runtime kaynak kaydi");
}

}  // namespace

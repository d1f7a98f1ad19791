// Arguments, environment, working directory, clocks and the UTC time text.
#include <unistd.h>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "runtime_io_helpers.h"
#include "vexla_sys.h"

namespace {

// Constructing a std::string from a null pointer is undefined, so null results are mapped to
// "<null>" before they are compared or streamed into a failure message.
std::string text_or_null(const char* text) { return text ? text : "<null>"; }

// ---- time text ----

struct TimeCase {
    // Milliseconds from 1970-01-01T00:00:00.000Z in UTC, negative before it, so -1 is the last
    // millisecond of 1969.
    int64_t milliseconds;
    const char* text;
};

// Both directions: formatting gives the text, parsing gives the milliseconds back.
const TimeCase kTimes[] = {
    {0, "1970-01-01T00:00:00.000Z"},
    {-1, "1969-12-31T23:59:59.999Z"},
    {1, "1970-01-01T00:00:00.001Z"},
    {-62167219200000, "0000-01-01T00:00:00.000Z"},
    {253402300799999, "9999-12-31T23:59:59.999Z"},
    {-62162121600000, "0000-02-29T00:00:00.000Z"},  // year 0 is a leap year
    {-62035804800001, "0004-02-29T23:59:59.999Z"},
    {-11670974984750, "1600-02-29T06:30:15.250Z"},
    {-2203891200000, "1900-03-01T00:00:00.000Z"},  // 1900 has no Feb 29
    {-58017600000, "1968-02-29T12:00:00.000Z"},
    {951782400000, "2000-02-29T00:00:00.000Z"},
    {1709208000000, "2024-02-29T12:00:00.000Z"},
};

// Each table entry is checked both ways. Formatting allocates its text in the active arena, so it
// runs inside run_in_context. Parsing needs no arena, as the short-form test shows by calling it
// outside any context.
TEST(TimeText, FormatsAndParsesKnownTimes) {
    ASSERT_TRUE(run_in_context([] {
        for (const TimeCase& c : kTimes) {
            VexlaSysResult formatted = vexla_time_format_utc(vexla_get_active_arena(), c.milliseconds);
            EXPECT_EQ(formatted.error, nullptr) << c.milliseconds;
            EXPECT_EQ(text_or_null(formatted.text), c.text) << c.milliseconds;

            VexlaSysResult parsed = vexla_time_parse_utc(c.text);
            EXPECT_EQ(parsed.error, nullptr) << c.text;
            EXPECT_EQ(parsed.number, c.milliseconds) << c.text;
        }
    }));
}

TEST(TimeText, FormatRefusesTimesWithoutAFourDigitYear) {
    ASSERT_TRUE(run_in_context([] {
        // The first two values sit one millisecond outside the accepted range: one before
        // 0000-01-01T00:00:00.000Z and exactly 10000-01-01T00:00:00.000Z. The int64 extremes check
        // that far-off values are refused the same way and give no text.
        for (int64_t ms : {int64_t{-62167219200001}, int64_t{253402300800000}, INT64_MIN, INT64_MAX}) {
            VexlaSysResult result = vexla_time_format_utc(vexla_get_active_arena(), ms);
            EXPECT_STREQ(result.error, "time_range") << ms;
            EXPECT_EQ(result.text, nullptr);
        }
    }));
}

// Without a fraction the milliseconds are zero, so the last second of 1969 parses to -1000 and not
// -1.
TEST(TimeText, ParseAcceptsTheShortFormWithoutFraction) {
    EXPECT_EQ(vexla_time_parse_utc("2024-02-29T12:00:00Z").number, 1709208000000);
    EXPECT_EQ(vexla_time_parse_utc("1969-12-31T23:59:59Z").number, -1000);
    EXPECT_EQ(vexla_time_parse_utc("0000-01-01T00:00:00Z").number, -62167219200000);
}

// Every refused form, including the empty string and a null pointer, gives the same "time_format"
// code and a number of 0.
TEST(TimeText, ParseRefusesEveryOtherForm) {
    const char* refused[] = {
        "2023-02-29T12:00:00Z",  // not a leap year
        "1900-02-29T00:00:00Z",  // century, not a leap year
        "2024-04-31T00:00:00Z",  // April has 30 days
        "2024-13-01T00:00:00Z",
        "2024-00-10T00:00:00Z",
        "2024-01-00T00:00:00Z",
        "2024-01-01T24:00:00Z",
        "2024-01-01T00:60:00Z",
        "2024-01-01T23:59:60Z",    // no leap second
        "2024-01-01T00:00:00.5Z",  // fraction of one digit
        "2024-01-01T00:00:00.0000Z",
        "2024-01-01t00:00:00Z",
        "2024-01-01T00:00:00z",
        "2024-01-01 00:00:00Z",
        "2024-01-01T00:00:00",
        "2024-01-01T00:00:00+00:00",
        "2024-01-01T00:00:00,000Z",
        "+024-01-01T00:00:00Z",
        "2024-1-01T00:00:00.000Z",
        "2024-01-01T00:00:0 Z",
        "",
        nullptr,
    };
    for (const char* text : refused) {
        VexlaSysResult result = vexla_time_parse_utc(text);
        EXPECT_STREQ(result.error, "time_format") << text_or_null(text);
        EXPECT_EQ(result.number, 0);
    }
    // This text also lacks the closing Z, yet the code is "invalid_utf8", so a bad byte is
    // reported in place of the format error.
    EXPECT_STREQ(vexla_time_parse_utc("2024-01-01T00:00:00\xff").error, "invalid_utf8");
}

// The step is 684220834567 ms, which is 7919 days, 5 hours and 1234567 ms. It gives about 460
// samples over the 315569519999999 ms span, each at a different time of day.
TEST(TimeText, RoundTripsAcrossTheWholeRange) {
    ASSERT_TRUE(run_in_context([] {
        const int64_t first = -62167219200000, last = 253402300799999;
        // A step that is no whole number of days or seconds visits every time of day.
        const int64_t step = 86400000LL * 7919 + 3600000LL * 5 + 1234567;
        // last + step is far below INT64_MAX, so the final increment cannot overflow.
        for (int64_t ms = first; ms <= last; ms += step) {
            VexlaSysResult text = vexla_time_format_utc(vexla_get_active_arena(), ms);
            ASSERT_EQ(text.error, nullptr) << ms;
            VexlaSysResult back = vexla_time_parse_utc(text.text);
            ASSERT_EQ(back.error, nullptr) << text.text;
            ASSERT_EQ(back.number, ms) << text.text;
        }
        // The step rarely lands exactly on the last representable time, so that endpoint is
        // round-tripped on its own.
        EXPECT_EQ(vexla_time_parse_utc(vexla_time_format_utc(vexla_get_active_arena(), last).text).number, last);
    }));
}

// An independent walk through the calendar, day by day from 0000-01-01, gives
// the expected text of the first and the last day of every month of every
// year in range, at a time of day that changes with the day.
TEST(TimeText, EveryMonthBoundaryMatchesACalendarWalk) {
    // The expected texts are built with snprintf from a plain leap-year rule, independent of the
    // code under test. Both directions are checked on the first and last day of every month from
    // year 0 to 9999, 240000 dates in all.
    ASSERT_TRUE(run_in_context([] {
        VexlaArena* arena = vexla_get_active_arena();
        // 719528 days separate 0000-01-01 from 1970-01-01 in the proleptic Gregorian calendar.
        int64_t day = -719528;  // 0000-01-01, counted from 1970-01-01
        int mismatches = 0;
        for (int year = 0; year <= 9999; year++) {
            bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
            const int lengths[12] = {31, leap ? 29 : 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
            for (int month = 1; month <= 12; month++) {
                for (int of_month : {1, lengths[month - 1]}) {
                    int64_t date = day + of_month - 1;
                    // Spreads the time of day over the whole day. The trailing + 86400000 and %
                    // fold the negative remainders of pre-1970 dates into [0, 86400000). For
                    // example, date 1 gives 7919 ms, 00:00:07.919.
                    int64_t of_day = ((date % 86400000) * 7919 % 86400000 + 86400000) % 86400000;
                    int64_t ms = date * 86400000 + of_day;
                    char expected[32];
                    std::snprintf(expected, sizeof expected, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", year, month,
                                  of_month, static_cast<int>(of_day / 3600000), static_cast<int>(of_day / 60000 % 60),
                                  static_cast<int>(of_day / 1000 % 60), static_cast<int>(of_day % 1000));
                    VexlaSysResult text = vexla_time_format_utc(arena, ms);
                    VexlaSysResult back = vexla_time_parse_utc(expected);
                    // All three checks are folded into one condition. Only the first five
                    // mismatches are reported, so a systematic error does not print hundreds of
                    // thousands of failures.
                    if (text_or_null(text.text) != expected || back.error || back.number != ms) {
                        if (++mismatches <= 5) ADD_FAILURE() << expected << " is " << ms << " ms";
                    }
                }
                day += lengths[month - 1];
            }
            // Resetting once per year releases that year's 24 formatted texts. Arena use then
            // stays bounded over the 10000 years.
            vexla_arena_reset(arena);
        }
        EXPECT_EQ(day, 2932897) << "10000 years end on 10000-01-01";
        EXPECT_EQ(mismatches, 0);
    }));
}

// ---- clocks ----

TEST(Clocks, WallClockIsUnixMillisecondsAndMonotonicNeverGoesBack) {
    // The wall clock is read through std::chrono before the call, so the runtime value must be no
    // earlier. It must also be within a minute, which would catch seconds or microseconds being
    // returned.
    int64_t before =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    int64_t now = vexla_time_unix_ms();
    EXPECT_GE(now, before);
    EXPECT_LT(now - before, 60000);

    // A thousand back-to-back reads must never decrease; equal values are allowed.
    int64_t previous = vexla_time_monotonic_ms();
    for (int i = 0; i < 1000; i++) {
        int64_t current = vexla_time_monotonic_ms();
        ASSERT_GE(current, previous);
        previous = current;
    }
}

// ---- environment ----

class Environment : public ::testing::Test {
protected:
    // The four names cover each outcome: valid multi-byte UTF-8, an empty value, a value that is a
    // lone non-UTF-8 byte, and a name that is surely absent.
    void SetUp() override {
        env_.set("VEXLA_IO_TEST_TEXT", "h\xc3\xa9llo");
        env_.set("VEXLA_IO_TEST_EMPTY", "");
        env_.set("VEXLA_IO_TEST_BAD", "\xff");
        env_.unset("VEXLA_IO_TEST_MISSING");
    }
    ScopedEnv env_;
};

// One row per name. It holds the expected error and flag of env_has, and the expected error and
// text of env_get. A null value means env_get must report not found.
struct EnvCase {
    const char* name;
    const char* has_error;
    bool exists;
    const char* get_error;
    const char* value;  // expected text of env_get when found
};

TEST_F(Environment, HasAndGetByName) {
    // Empty names, null and names containing '=' give "env_name". A name with a bad byte gives
    // "invalid_utf8" even when it also contains '='.
    const EnvCase cases[] = {
        {"VEXLA_IO_TEST_TEXT", nullptr, true, nullptr, "h\xc3\xa9llo"},
        {"VEXLA_IO_TEST_EMPTY", nullptr, true, nullptr, ""},
        {"VEXLA_IO_TEST_MISSING", nullptr, false, nullptr, nullptr},
        {"VEXLA_IO_TEST_BAD", nullptr, true, "invalid_utf8", nullptr},  // only the value is bad
        {"", "env_name", false, "env_name", nullptr},
        {nullptr, "env_name", false, "env_name", nullptr},
        {"A=B", "env_name", false, "env_name", nullptr},
        {"=", "env_name", false, "env_name", nullptr},
        {"\xff", "invalid_utf8", false, "invalid_utf8", nullptr},
        {"=\xff", "invalid_utf8", false, "invalid_utf8", nullptr},  // UTF-8 is judged first
    };
    ASSERT_TRUE(run_in_context([&] {
        for (const EnvCase& c : cases) {
            SCOPED_TRACE(text_or_null(c.name));
            VexlaSysResult has = vexla_env_has(c.name);
            EXPECT_STREQ(has.error, c.has_error);
            // Whenever env_has reports an error, its flag must be false regardless of the
            // variable.
            EXPECT_EQ(has.flag, c.has_error ? false : c.exists);

            VexlaSysResult got = vexla_env_get(vexla_get_active_arena(), c.name);
            EXPECT_STREQ(got.error, c.get_error);
            // env_get's flag is true exactly when a text is expected, so a found-but-invalid value
            // and an error both leave it false.
            EXPECT_EQ(got.flag, c.value != nullptr);
            EXPECT_STREQ(got.text, c.value);
        }
    }));
}

// The variable is changed after the read. The earlier result must still hold the old text, which
// it can only do if it was copied into the arena.
TEST_F(Environment, GetCopiesTheValueIntoTheArena) {
    ASSERT_TRUE(run_in_context([&] {
        VexlaSysResult got = vexla_env_get(vexla_get_active_arena(), "VEXLA_IO_TEST_TEXT");
        env_.set("VEXLA_IO_TEST_TEXT", "changed");
        EXPECT_STREQ(got.text, "h\xc3\xa9llo");
    }));
}

class WorkingDirectory : public TempDirTest {};

// Twelve 60-character components ('a' through 'l' repeated) make the path longer than 720
// characters. That forces any fixed first buffer to be grown.
TEST_F(WorkingDirectory, GivesTheCurrentDirectoryAlsoWhenItIsLong) {
    std::filesystem::path original = std::filesystem::current_path();
    // Deeper than the first buffers tried.
    std::filesystem::path deep = dir_;
    for (int i = 0; i < 12; i++) deep /= std::string(60, 'a' + i);
    std::filesystem::create_directories(deep);
    // Compared in canonical form, since the process's working directory has no symbolic links or
    // dot components even when the temporary path does.
    std::string expected = std::filesystem::canonical(deep).string();
    ASSERT_GT(expected.size(), 700u);
    ASSERT_EQ(chdir(deep.c_str()), 0);
    bool ok = run_in_context([&] {
        VexlaSysResult cwd = vexla_env_cwd(vexla_get_active_arena());
        EXPECT_EQ(cwd.error, nullptr);
        EXPECT_EQ(text_or_null(cwd.text), expected);
    });
    // The original directory is restored before ok is checked. A failure then cannot leave the
    // process inside a tree that TearDown deletes.
    std::filesystem::current_path(original);
    EXPECT_TRUE(ok);
}

TEST_F(WorkingDirectory, UnusableDirectoriesGiveTheirCodes) {
    std::filesystem::path original = std::filesystem::current_path();
    // The name contains a byte that is not valid UTF-8 on its own, so the directory exists but its
    // path cannot be returned as text.
    std::filesystem::path latin1 = dir_ / "caf\xe9";
    std::filesystem::path removed = dir_ / "removed";
    std::filesystem::create_directory(latin1);
    std::filesystem::create_directory(removed);
    struct CwdCase {
        std::filesystem::path directory;
        bool remove_it;
        const char* error;
    } cases[] = {
        {latin1, false, "invalid_utf8"},
        {removed, true, "env_io"},
    };
    for (const CwdCase& c : cases) {
        ASSERT_EQ(chdir(c.directory.c_str()), 0);
        // Removing the directory while it is the current one leaves the process in a deleted
        // directory. That case must give "env_io" and no text.
        if (c.remove_it) std::filesystem::remove(c.directory);
        bool ok = run_in_context([&] {
            VexlaSysResult cwd = vexla_env_cwd(vexla_get_active_arena());
            EXPECT_STREQ(cwd.error, c.error);
            EXPECT_EQ(cwd.text, nullptr);
        });
        std::filesystem::current_path(original);
        EXPECT_TRUE(ok);
    }
}

// ---- arguments ----

class Arguments : public ::testing::Test {
protected:
    // The stored arguments are process-wide, so each test clears them to keep later tests from
    // seeing them.
    void TearDown() override { vexla_runtime_set_args(0, nullptr); }
};

TEST_F(Arguments, CopiesTheStoredArgumentsInOrder) {
    // Includes multi-byte UTF-8 and an empty final argument, which still counts as one of the
    // four.
    static const char* const argv[] = {"app.vxl", "--name", "\xc3\xa7\xc4\xb1kt\xc4\xb1", ""};
    vexla_runtime_set_args(4, argv);
    ASSERT_TRUE(run_in_context([] {
        VexlaSysResult args = vexla_env_args(vexla_get_active_arena());
        ASSERT_EQ(args.error, nullptr);
        ASSERT_EQ(args.number, 4);
        for (int i = 0; i < 4; i++) {
            EXPECT_STREQ(args.items[i], argv[i]);
            // The pointers must differ, which shows each argument was copied rather than handed
            // back.
            EXPECT_NE(args.items[i], argv[i]) << "a copy, not the caller's string";
        }
    }));
}

TEST_F(Arguments, NoArgumentsGiveAnEmptyList) {
    static const char* const argv[] = {"x"};
    // A zero or negative count gives an empty list with a null items pointer and no error. So does
    // a positive count with a null argv, checked below.
    for (int argc : {0, -1}) {
        vexla_runtime_set_args(argc, argv);
        ASSERT_TRUE(run_in_context([] {
            VexlaSysResult args = vexla_env_args(vexla_get_active_arena());
            EXPECT_EQ(args.error, nullptr);
            EXPECT_EQ(args.number, 0);
            EXPECT_EQ(args.items, nullptr);
        }));
    }
    vexla_runtime_set_args(3, nullptr);
    ASSERT_TRUE(run_in_context([] { EXPECT_EQ(vexla_env_args(vexla_get_active_arena()).number, 0); }));
}

TEST_F(Arguments, AnyBadArgumentRefusesTheWholeList) {
    // One list ends in a byte pair that is not valid UTF-8; the other ends in a null entry. Both
    // are reported as "invalid_utf8", and no partial list is returned even though the first
    // argument is fine.
    static const char* const invalid[] = {"ok", "\xc0\x80"};
    static const char* const missing[] = {"ok", nullptr};
    for (const char* const* argv : {invalid, missing}) {
        vexla_runtime_set_args(2, argv);
        ASSERT_TRUE(run_in_context([] {
            VexlaSysResult args = vexla_env_args(vexla_get_active_arena());
            EXPECT_STREQ(args.error, "invalid_utf8");
            EXPECT_EQ(args.number, 0);
            EXPECT_EQ(args.items, nullptr);
        }));
    }
}

}  // namespace

#include "vexla_sys.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include "vexla_support.h"
#include "vexla_text.h"

/* The arguments handed to the program; the caller keeps them alive for the run. */
static int stored_argc;
static const char *const *stored_argv;

static VexlaSysResult sys_error(const char *code) {
    VexlaSysResult result = {0};
    result.error = code;
    return result;
}

void vexla_runtime_set_args(int argc, const char *const *argv) {
    /* A Linux console already speaks UTF-8 and escape sequences: nothing to prepare. */
    if (argc <= 0 || argv == NULL) {
        stored_argc = 0;
        stored_argv = NULL;
        return;
    }
    stored_argc = argc;
    stored_argv = argv;
}

/* ---- environment ---- */

/* "invalid_utf8" or "env_name" for a name no variable can have, else NULL. */
static const char *env_name_error(const char *name) {
    if (!vexla_text_valid(name)) return "invalid_utf8";
    if (name == NULL || name[0] == '\0' || strchr(name, '=') != NULL) return "env_name";
    return NULL;
}

VexlaSysResult vexla_env_has(const char *name) {
    const char *error = env_name_error(name);
    if (error) return sys_error(error);
    VexlaSysResult result = {0};
    result.flag = getenv(name) != NULL;
    return result;
}

VexlaSysResult vexla_env_get(VexlaArena *arena, const char *name) {
    const char *error = env_name_error(name);
    if (error) return sys_error(error);
    VexlaSysResult result = {0};
    const char *value = getenv(name);
    if (value == NULL) return result;
    if (!vexla_text_valid(value)) return sys_error("invalid_utf8");
    size_t length = strlen(value);
    vexla_size_to_i32(length);
    result.flag = true;
    result.text = arena_strndup(arena, value, length);
    return result;
}

/* Paths longer than this are refused rather than chased further. */
#define CWD_BUFFER_LIMIT 65536

VexlaSysResult vexla_env_cwd(VexlaArena *arena) {
    /* Buffers that were too small stay in the arena; they are few and small. */
    for (size_t size = 256; size <= CWD_BUFFER_LIMIT; size *= 2) {
        char *buffer = vexla_arena_alloc(arena, size);
        if (getcwd(buffer, size) != NULL) {
            if (!vexla_text_valid(buffer)) return sys_error("invalid_utf8");
            VexlaSysResult result = {0};
            result.text = buffer;
            return result;
        }
        if (errno != ERANGE) break;
    }
    return sys_error("env_io");
}

VexlaSysResult vexla_env_args(VexlaArena *arena) {
    VexlaSysResult result = {0};
    if (stored_argc <= 0) return result;
    /* Every argument is tested before anything is copied. */
    for (int i = 0; i < stored_argc; i++) {
        if (stored_argv[i] == NULL || !vexla_text_valid(stored_argv[i])) return sys_error("invalid_utf8");
    }
    const char **items = vexla_arena_alloc(arena, vexla_size_mul((size_t)stored_argc, sizeof(char *)));
    for (int i = 0; i < stored_argc; i++) {
        items[i] = arena_strndup(arena, stored_argv[i], strlen(stored_argv[i]));
    }
    result.number = stored_argc;
    result.items = items;
    return result;
}

/* ---- clocks ---- */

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

int64_t elapsed_since(int64_t start_ms) {
    int64_t elapsed = vexla_time_monotonic_ms() - start_ms;
    return elapsed < 0 ? 0 : elapsed;
}

/* ---- UTC text form ---- */

#define MS_PER_DAY 86400000LL
/* The times whose year has four digits: 0000-01-01T00:00:00.000Z to 9999-12-31T23:59:59.999Z. */
#define TIME_MIN_MS (-62167219200000LL)
#define TIME_MAX_MS 253402300799999LL

typedef struct CivilDate {
    int64_t year;
    unsigned month; /* 1..12 */
    unsigned day;   /* 1..31 */
} CivilDate;

/* Days since 1970-01-01 to a proleptic Gregorian date, counted in 400-year
 * eras (146097 days each) so negative days need no special case. */
static CivilDate civil_from_days(int64_t days) {
    days += 719468; /* from 0000-03-01, so the leap day ends each year */
    int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    int64_t day_of_era = days - era * 146097;
    int64_t year_of_era = (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
    int64_t day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
    int64_t shifted_month = (5 * day_of_year + 2) / 153; /* 0 = March */
    CivilDate date;
    date.day = (unsigned)(day_of_year - (153 * shifted_month + 2) / 5 + 1);
    date.month = (unsigned)(shifted_month < 10 ? shifted_month + 3 : shifted_month - 9);
    date.year = year_of_era + era * 400 + (date.month <= 2);
    return date;
}

static int64_t days_from_civil(int64_t year, unsigned month, unsigned day) {
    year -= month <= 2;
    int64_t era = (year >= 0 ? year : year - 399) / 400;
    int64_t year_of_era = year - era * 400;
    int64_t shifted_month = month > 2 ? month - 3 : month + 9;
    int64_t day_of_year = (153 * shifted_month + 2) / 5 + day - 1;
    int64_t day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
    return era * 146097 + day_of_era - 719468;
}

static bool is_leap_year(int64_t year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

static unsigned days_in_month(int64_t year, unsigned month) {
    static const unsigned lengths[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && is_leap_year(year) ? 29 : lengths[month - 1];
}

VexlaSysResult vexla_time_format_utc(VexlaArena *arena, int64_t milliseconds) {
    if (milliseconds < TIME_MIN_MS || milliseconds > TIME_MAX_MS) return sys_error("time_range");
    int64_t days = milliseconds / MS_PER_DAY;
    int64_t of_day = milliseconds % MS_PER_DAY;
    if (of_day < 0) { /* floor division: times before 1970 count back */
        of_day += MS_PER_DAY;
        days -= 1;
    }
    CivilDate date = civil_from_days(days);
    unsigned ms = (unsigned)(of_day % 1000);
    unsigned seconds = (unsigned)(of_day / 1000 % 60);
    unsigned minutes = (unsigned)(of_day / 60000 % 60);
    unsigned hours = (unsigned)(of_day / 3600000);
    /* 24 characters; the roomier local buffer keeps the compiler's bound check quiet. */
    char text[48];
    int length = snprintf(text, sizeof text, "%04lld-%02u-%02uT%02u:%02u:%02u.%03uZ", (long long)date.year,
                          date.month, date.day, hours, minutes, seconds, ms);
    VexlaSysResult result = {0};
    result.text = arena_strndup(arena, text, (size_t)length);
    return result;
}

/* Reads count ASCII digits; false when any is not a digit. */
static bool read_digits(const char *text, int count, unsigned *value) {
    unsigned number = 0;
    for (int i = 0; i < count; i++) {
        if (text[i] < '0' || text[i] > '9') return false;
        number = number * 10 + (unsigned)(text[i] - '0');
    }
    *value = number;
    return true;
}

/* The separators at their fixed positions: '-' '-' 'T' ':' ':'. */
static bool separators_in_place(const char *text) {
    return text[4] == '-' && text[7] == '-' && text[10] == 'T' && text[13] == ':' && text[16] == ':';
}

VexlaSysResult vexla_time_parse_utc(const char *text) {
    if (!vexla_text_valid(text)) return sys_error("invalid_utf8");
    size_t length = text ? strlen(text) : 0;
    bool with_fraction = length == 24;
    if (length != 20 && !with_fraction) return sys_error("time_format");
    if (!separators_in_place(text)) return sys_error("time_format");
    if (with_fraction ? (text[19] != '.' || text[23] != 'Z') : text[19] != 'Z') return sys_error("time_format");

    unsigned year, month, day, hour, minute, second, ms = 0;
    if (!read_digits(text, 4, &year) || !read_digits(text + 5, 2, &month) || !read_digits(text + 8, 2, &day) ||
        !read_digits(text + 11, 2, &hour) || !read_digits(text + 14, 2, &minute) ||
        !read_digits(text + 17, 2, &second) || (with_fraction && !read_digits(text + 20, 3, &ms))) {
        return sys_error("time_format");
    }
    if (month < 1 || month > 12 || day < 1 || day > days_in_month(year, month)) return sys_error("time_format");
    /* No leap second: 23:59:60 is refused. */
    if (hour > 23 || minute > 59 || second > 59) return sys_error("time_format");

    VexlaSysResult result = {0};
    result.number = days_from_civil(year, month, day) * MS_PER_DAY +
                    ((int64_t)hour * 3600 + minute * 60 + second) * 1000 + ms;
    return result;
}

// Platform services shared by every subsystem: the message language and
// colour, message rows and their printer, paths and installation directories,
// temporary directories and child processes.
//
// Paths are std::string values. Every path function keeps the limit of the
// system's 4096-byte path buffers: a result holds at most PATH_LIMIT - 1 bytes,
// and one that would be longer fails with errno ENAMETOOLONG. `out` is left
// untouched whenever a function fails. Resolved paths are absolute, use "/"
// and carry no trailing "/" (except the root "/" itself).
#pragma once

#include <chrono>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

// Size of a path buffer in the system's file formats and messages; results
// hold at most PATH_LIMIT - 1 bytes.
constexpr std::size_t PATH_LIMIT = 4096;

// The value of the environment variable `name`; null when it is unset or empty.
const char* non_empty_env(const char* name);

// ---- message language and colour --------------------------------------------

// True when `value` names the language c1c2 ("tr" or "en"): its first two
// letters equal the code in either case and the third character is absent or
// one of "-", "_", "." and "@". Null and empty values never match.
bool lang_code_matches(const char* value, char c1, char c2);

// Settles the process-wide message language once at start-up from the
// --ui-lang value (null when none), then VEXLA_LANG, then LC_ALL / LC_MESSAGES /
// LANG; English when nothing decides.
void ui_lang_select(const char* value);
bool ui_lang_is_turkish();
// "tr" or "en".
const char* ui_lang_code();

// True when ANSI colour goes to `stream`: VEXLA_COLOR=1 forces it, VEXLA_COLOR=0,
// NO_COLOR (any value) and TERM=dumb turn it off, else only on a terminal.
bool use_color(std::FILE* stream);

// ASCII helpers for protocol and file text (never the locale's).
char lower_ascii(char c);
// The value of a hexadecimal digit, or -1 for any other byte.
int hex_digit_value(char c);
// A C0 control byte or DEL.
bool is_control_byte(unsigned char byte);
// Space, tab, line feed, vertical tab, form feed and carriage return.
inline bool is_white_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
inline std::string_view trim_white_space(std::string_view text) {
    while (!text.empty() && is_white_space(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_white_space(text.back())) text.remove_suffix(1);
    return text;
}

// `text` as a console line may show it: every byte of a C0 control, DEL, a C1
// control (U+0080-U+009F) or a bidirectional control (U+061C, U+200E, U+200F,
// U+202A-U+202E, U+2066-U+2069), and every byte that is not part of valid
// UTF-8, becomes \xNN, so a source file or a server can neither break the
// line, send terminal commands nor reorder what it shows.
std::string printable_text(std::string_view text);
// True when printable_text would give `text` back unchanged.
bool is_printable_text(std::string_view text);
// `text` cut to at most `limit` bytes without splitting a UTF-8 character.
std::string_view cut_utf8(std::string_view text, std::size_t limit);

// ---- messages -------------------------------------------------------------------

// The stream a message goes to.
enum class MessageStream : unsigned char { out, err };

// One message. Message tables are arrays of rows keyed by an enum: each row
// names its enumerator in `id`, and the rows follow the enum's order, one per
// enumerator, so a message is the row at its enumerator's index. Every table
// guards that with static_assert(rows_follow_enum(table, <last enumerator>)).
//
// The texts are printf formats. `en` is null for a message with one text in
// both languages (the front end, the checker and the interpreter speak Turkish
// only). A message with colour forms has `tr_color` (and `en_color` when it
// has `en`): they are shown when colour goes to the row's stream.
//
// A call passes the arguments once, in one order, to every form. A form that
// needs them in another order names them by position ("%2$s ... %1$s"); a
// form may leave off arguments at the end (a plain form without the colour
// form's elapsed time), never one before an argument it shows.
template <class Enum>
struct MessageRow {
    Enum id;
    MessageStream stream;
    const char* tr;
    const char* en = nullptr;
    const char* tr_color = nullptr;
    const char* en_color = nullptr;
};

namespace message_detail {

// What an argument is when it goes through a C variadic call, which is all
// that a form and its arguments have to agree on.
enum class ArgClass : unsigned char { none, int32, int64, floating, text, pointer };

constexpr std::size_t ARGS_MAX = 8;

// The arguments a printf format reads, by position. Not `valid` for a format
// this checker does not take: numbered and unnumbered conversions mixed, a
// numbered argument left out before one that is shown or read as two classes,
// more than ARGS_MAX arguments, or a conversion no message needs (%n, %m,
// long double, wide characters).
struct FormSignature {
    ArgClass args[ARGS_MAX] = {};
    std::size_t count = 0;
    bool valid = true;
};

constexpr bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The class read by conversion `conversion` with length modifier `length`
// ('l' for l, ll, j, z and t; 'h' for h and hh; 0 for none).
constexpr ArgClass conversion_class(char conversion, char length) {
    switch (conversion) {
    case 'd':
    case 'i':
    case 'o':
    case 'u':
    case 'x':
    case 'X': return length == 'l' ? ArgClass::int64 : ArgClass::int32;
    case 'c': return length == 0 ? ArgClass::int32 : ArgClass::none;
    case 'e':
    case 'E':
    case 'f':
    case 'F':
    case 'g':
    case 'G':
    case 'a':
    case 'A': return length == 0 ? ArgClass::floating : ArgClass::none;
    case 's': return length == 0 ? ArgClass::text : ArgClass::none;
    case 'p': return length == 0 ? ArgClass::pointer : ArgClass::none;
    default: return ArgClass::none;
    }
}

constexpr bool note_arg(FormSignature& signature, std::size_t position, ArgClass read) {
    if (position == 0 || position > ARGS_MAX || read == ArgClass::none) return false;
    ArgClass& slot = signature.args[position - 1];
    if (slot != ArgClass::none && slot != read) return false;
    slot = read;
    if (position > signature.count) signature.count = position;
    return true;
}

constexpr FormSignature form_signature(const char* form) {
    FormSignature signature;
    std::size_t next = 1;  // the next unnumbered argument
    bool numbered = false, unnumbered = false;
    for (const char* p = form; *p; ++p) {
        if (*p != '%') continue;
        ++p;
        if (*p == '%') continue;
        std::size_t position = 0;
        const char* digits = p;
        while (is_digit(*digits)) position = position * 10 + static_cast<std::size_t>(*digits++ - '0');
        if (*digits == '$' && digits != p) {
            numbered = true;
            p = digits + 1;
        } else {
            position = 0;
        }
        while (*p == '-' || *p == '+' || *p == ' ' || *p == '#' || *p == '0' || *p == '\'') ++p;
        for (int part = 0; part < 2; ++part) {  // width, then precision after '.'
            if (part == 1) {
                if (*p != '.') break;
                ++p;
            }
            if (*p == '*') {
                // A width or precision taken from the arguments: unnumbered forms only.
                if (position != 0) signature.valid = false;
                unnumbered = true;
                if (!note_arg(signature, next++, ArgClass::int32)) signature.valid = false;
                ++p;
            }
            while (is_digit(*p)) ++p;
        }
        char length = 0;
        if (*p == 'h') {
            length = 'h';
            p += p[1] == 'h' ? 2 : 1;
        } else if (*p == 'l') {
            length = 'l';
            p += p[1] == 'l' ? 2 : 1;
        } else if (*p == 'j' || *p == 'z' || *p == 't') {
            length = 'l';
            ++p;
        }
        if (*p == '\0') {
            signature.valid = false;
            break;
        }
        if (position == 0) {
            unnumbered = true;
            position = next++;
        }
        if (!note_arg(signature, position, conversion_class(*p, length))) signature.valid = false;
    }
    if (numbered && unnumbered) signature.valid = false;
    for (std::size_t i = 0; i < signature.count; ++i) {
        if (signature.args[i] == ArgClass::none) signature.valid = false;
    }
    return signature;
}

// Both formats are valid and read the same class at every position both read.
constexpr bool forms_agree(const char* first, const char* second) {
    FormSignature a = form_signature(first), b = form_signature(second);
    if (!a.valid || !b.valid) return false;
    for (std::size_t i = 0; i < a.count && i < b.count; ++i) {
        if (a.args[i] != b.args[i]) return false;
    }
    return true;
}

// The forms of a row exist as MessageRow says and agree on their arguments.
template <class Enum>
constexpr bool row_forms_agree(const MessageRow<Enum>& row) {
    if (!row.tr || (!row.tr_color && row.en_color)) return false;
    if (row.tr_color && !row.en != !row.en_color) return false;
    const char* forms[] = {row.tr, row.en, row.tr_color, row.en_color};
    for (std::size_t i = 0; i < 4; ++i) {
        for (std::size_t j = i + 1; j < 4; ++j) {
            if (forms[i] && forms[j] && !forms_agree(forms[i], forms[j])) return false;
        }
    }
    return form_signature(row.tr).valid;
}

template <class T>
constexpr ArgClass arg_class() {
    if constexpr (std::is_same_v<T, std::nullptr_t>) {
        return ArgClass::pointer;
    } else if constexpr (std::is_pointer_v<T>) {
        return std::is_same_v<std::remove_cv_t<std::remove_pointer_t<T>>, char> ? ArgClass::text : ArgClass::pointer;
    } else if constexpr (std::is_floating_point_v<T>) {
        return ArgClass::floating;
    } else {
        static_assert(std::is_integral_v<T>, "message arguments are numbers and pointers (a text as c_str())");
        return sizeof(T) <= sizeof(int) ? ArgClass::int32 : ArgClass::int64;
    }
}

// True when `form` reads no more arguments than `count` and each as its class
// (a text also fits %p).
bool arguments_fit(const char* form, const ArgClass* classes, std::size_t count);
// Ends the program after naming `form`: a call passed arguments it cannot read.
[[noreturn]] void arguments_do_not_fit(const char* form);
// Ends the program after naming the index of a message its table lacks.
[[noreturn]] void row_missing(std::size_t index);

// The form of the row's texts for the message language and, when it has
// colour forms, for whether colour goes to `stream`.
const char* pick_form(MessageStream stream, const char* tr, const char* en, const char* tr_color, const char* en_color);
std::FILE* stream_file(MessageStream stream);
// printf into a string.
std::string format_text(const char* form, ...);
// printf onto a stream.
void write_text(std::FILE* stream, const char* form, ...);
// The origin line of the current origin onto `stream`, when there is one to write.
void write_origin(std::FILE* stream);

}  // namespace message_detail

// True when the rows follow the enum's order up to `last` and the forms of
// every row agree on their arguments (MessageRow says how).
template <class Enum, std::size_t N>
constexpr bool rows_follow_enum(const MessageRow<Enum> (&rows)[N], Enum last) {
    if (N != static_cast<std::size_t>(last) + 1) return false;
    for (std::size_t i = 0; i < N; ++i) {
        if (static_cast<std::size_t>(rows[i].id) != i || !message_detail::row_forms_agree(rows[i])) return false;
    }
    return true;
}

namespace message_detail {

// The form of `row` that `args` fill: Turkish or English by the message
// language, the colour form when the row has one and colour goes to its stream.
template <class Enum, class... Args>
const char* form_for(const MessageRow<Enum>& row, Args...) {
#ifndef NDEBUG
    // Every form the row has, not only the one shown, must read what the call passes.
    const ArgClass classes[] = {arg_class<Args>()..., ArgClass::none};
    for (const char* form : {row.tr, row.en, row.tr_color, row.en_color}) {
        if (form && !arguments_fit(form, classes, sizeof...(Args))) arguments_do_not_fit(form);
    }
#endif
    return pick_form(row.stream, row.tr, row.en, row.tr_color, row.en_color);
}

}  // namespace message_detail

// The text of the message, for a caller that passes it on.
template <class Enum, class... Args>
std::string format_message(const MessageRow<Enum>& row, Args... args) {
    return message_detail::format_text(message_detail::form_for(row, args...), args...);
}

// The row of `id`. A table that stops before the enum's last enumerator
// passes its static_assert when that names an earlier one; debug builds
// catch the missing row here.
template <class Enum, std::size_t N>
const MessageRow<Enum>& message_row(const MessageRow<Enum> (&rows)[N], Enum id) {
    std::size_t index = static_cast<std::size_t>(id);
#ifndef NDEBUG
    if (index >= N) message_detail::row_missing(index);
#endif
    return rows[index];
}

template <class Enum, std::size_t N, class... Args>
std::string format_message(const MessageRow<Enum> (&rows)[N], Enum id, Args... args) {
    return format_message(message_row(rows, id), args...);
}

// Prints the message on its stream: the text format_message gives, written
// without a heap allocation of its own, so that out-of-memory lines print too.
template <class Enum, class... Args>
void print_message(const MessageRow<Enum>& row, Args... args) {
    std::FILE* stream = message_detail::stream_file(row.stream);
    message_detail::write_origin(stream);
    message_detail::write_text(stream, message_detail::form_for(row, args...), args...);
}

template <class Enum, std::size_t N, class... Args>
void print_message(const MessageRow<Enum> (&rows)[N], Enum id, Args... args) {
    print_message(message_row(rows, id), args...);
}

// Prints the message on `stream` rather than its row's, colour following
// that stream: one text that is a hint after an error on standard error and
// the answer to a request on standard output.
template <class Enum, std::size_t N, class... Args>
void print_message_on(MessageStream stream, const MessageRow<Enum> (&rows)[N], Enum id, Args... args) {
    MessageRow<Enum> row = message_row(rows, id);
    row.stream = stream;
    print_message(row, args...);
}

// ---- where a message comes from -------------------------------------------------

// The module an error of the front end or the checker is about: its resolved
// path and, for a module other than the entry file, the line and column of
// the entry file's import through which the load first reached it. A
// language server that reads a `check` child's output needs it: the lines
// themselves name no file or a file of their own choosing.
struct MessageOrigin {
    std::string_view path;  // must outlive every scope that holds it
    int import_line = 0;    // 0: the entry file itself
    int import_column = 0;
};

// The environment variable through which a language server asks `check` for
// origin lines; its value is their mark.
constexpr char MESSAGE_ORIGIN_MARK_ENV[] = "VEXLA_LSP_ORIGIN_MARK";

// Turns origin lines on. From then on every message printed while the origin
// of an imported module is current comes after one line on its own stream:
// `mark`, the import's line, its column and the module's path, separated by
// one blank, the path with '%' and control bytes written as %XX. The entry
// file's own messages get none. A mark is 16 to 64 ASCII letters and digits,
// so that no text a message shows can pass for one; false, and nothing
// changes, for any other.
bool message_origins_enable(std::string_view mark);

// Reads an origin line of `mark` (without its line end) into `origin`, whose
// path then points into `path`; false for any other line.
bool message_origin_read(std::string_view line, std::string_view mark, MessageOrigin& origin, std::string& path);

// Makes `origin` current while it lives; the one current before comes back.
class MessageOriginScope {
public:
    explicit MessageOriginScope(const MessageOrigin& origin);
    MessageOriginScope(const MessageOriginScope&) = delete;
    MessageOriginScope& operator=(const MessageOriginScope&) = delete;
    ~MessageOriginScope();

private:
    MessageOrigin previous_;
};

// ---- paths and installation directories ---------------------------------------

// The absolute form of an existing path, made lexically: the working directory
// goes in front of a relative path, "." and empty parts are dropped, ".." takes
// off the part before it; symbolic links stay as written. A path ending in "/"
// must be a directory. False with errno from stat (or ENAMETOOLONG).
bool path_resolve(const std::string& path, std::string& out);
// path_resolve, and the result must be a directory (errno ENOTDIR otherwise).
bool path_resolve_directory(const std::string& path, std::string& out);
// `name` alone when it is absolute, else dir + "/" + name (no second "/" after
// a directory that already ends in one; an empty dir gives name).
// No "." or ".." processing: path_resolve does that.
bool path_join(std::string& out, const std::string& dir, const std::string& name);
// The directory part: "." without a "/", "/" for a top-level name.
void path_dirname(const std::string& path, std::string& out);
// What stat says of `path` (links followed): a regular file, a directory.
bool path_is_regular_file(const std::string& path);
bool path_is_directory(const std::string& path);
// `dir`/`name` resolved, when that is a regular file. Otherwise false with
// errno saying why (EISDIR for a directory or anything else that is no file).
bool path_resolve_file(const std::string& dir, const std::string& name, std::string& out);

// Reads the rest of the open file `fd` into `out`, stopping one byte past
// `limit`, so that a longer file shows as limit + 1 bytes. The buffer starts
// at `size_hint` + 1 bytes (the size fstat gave, capped at the limit) and grows
// only when the file turns out longer. 0, or the errno of a failed read with
// what came before it in `out`.
int read_to_limit(int fd, std::size_t size_hint, std::size_t limit, std::string& out);

// Records the running executable's path (from /proc/self/exe, never argv[0]).
void init_exe_path();
// The recorded executable path, empty when unknown.
const std::string& exe_path();
// Replaces the recorded path; lets tests place the executable in any layout.
void override_exe_path(const std::string& path);

// VEXLA_STDLIB when set, else ../lib/vexla/stdlib, ../stdlib or stdlib beside
// the executable. 0 with errno on failure.
bool find_stdlib_dir(std::string& out);
// VEXLA_RUNTIME when set, else ../lib/vexla/runtime, ../runtime or runtime beside
// the executable, then ./runtime. 0 with errno on failure.
bool find_runtime_dir(std::string& out);

// ---- temporary directories and child processes -------------------------------

// Longest command line, terminating NUL included.
constexpr std::size_t COMMAND_LINE_LIMIT = 32767;

// Joins the arguments into one command line, quoting those that are empty or
// hold blanks or double quotes by the Microsoft C runtime's rules. False when
// the line would not fit COMMAND_LINE_LIMIT.
bool build_command_line(const std::vector<std::string>& args, std::string& out);

// Environment changes for one child only: each name is set to its value, or
// removed when the value is empty (std::nullopt). Our own environment is never
// touched.
using ChildEnv = std::vector<std::pair<std::string, std::optional<std::string>>>;

// Runs args[0] (searched on PATH when it holds no "/") with args as its argument
// vector, in `cwd` (null: the current directory), and waits for it. With `quiet`
// its standard output and error go to /dev/null. Returns the child's exit code
// (128 + n when signal n ended it), or -1 when it could not be started (after
// one line on standard error, except for an empty or too long argument list).
// The child inherits no descriptor but 0, 1 and 2, and our environment with
// `env` applied.
int run_process(const std::vector<std::string>& args, const char* cwd, bool quiet, const ChildEnv& env = {});

// Runs a child like run_process with standard input from /dev/null and its
// standard output (with `merge_stderr` also its standard error) captured. When
// `output` is given it receives at most `buf_len` - 1 bytes, the size of a C
// buffer of `buf_len` bytes; the rest is read and dropped so the child never
// blocks. True when the child ran (its exit code stored through `exit_code`),
// false when it could not be started (nothing is printed; errno says why).
// With `running` the child's pid is stored there once it started, and 0
// before it is reaped, each with every signal held: a signal handler that
// reads it can end the child, and never hits a process that took over the
// pid.
bool run_process_capture(const std::vector<std::string>& args, const char* cwd, bool merge_stderr, std::string* output,
                         std::size_t buf_len, int* exit_code, const ChildEnv& env = {},
                         volatile std::sig_atomic_t* running = nullptr);

// Bytes a piped child reads on its descriptor `child_fd` (0: its standard
// input); the pipe closes once they are written.
struct ChildInput {
    int child_fd;
    std::string_view data;
};

// What a piped child writes on its descriptor `child_fd` (1: its standard
// output), kept up to `limit` bytes.
struct ChildOutput {
    int child_fd;
    std::size_t limit;
    std::string data;
    bool over_limit = false;  // the child wrote more than `limit` bytes
};

// Runs a child like run_process (no working directory of its own) with one
// pipe per input and output, all served through poll so that none waits for
// another. A descriptor no pipe serves reads from or writes to /dev/null (its
// standard error always does unless an output names 2). Once an output passes
// its limit the child is ended (SIGTERM, then SIGKILL if it lingers) and
// reaped; no more than limit + 1 bytes of an output are ever read. A child
// that stops reading its input early costs us an unfinished write, never a
// SIGPIPE. Returns the child's exit code as run_process does, or -1 when it
// could not be started (after one line on standard error, except for an empty
// or too long argument list or a failed pipe).
int run_process_piped(const std::vector<std::string>& args, const std::vector<ChildInput>& inputs,
                      std::vector<ChildOutput>& outputs, const ChildEnv& env = {});

// How a watched child ended.
struct WatchedExit {
    int code = -1;        // as run_process gives it; -1 when it could not be started
    bool silent = false;  // the watchdog ended it for writing nothing
};

// Decides what of a watched child's standard error is copied to ours; the
// watchdog hears every byte either way.
class OutputFilter {
public:
    virtual ~OutputFilter() = default;
    // What to copy of the bytes the child just wrote (pieces of any size).
    virtual std::string pass(std::string_view bytes) = 0;
    // What to copy once the child has ended and nothing more comes.
    virtual std::string finish() = 0;
};

// Runs a child like run_process, under a watchdog: in a process group of its
// own, with standard input from /dev/null and its standard output and error
// read through pipes. What it writes on standard error is copied to ours as
// it comes (only what `error_filter` passes, when given), and so is its
// standard output unless `output` takes it (at most `buf_len` - 1 bytes kept,
// as run_process_capture keeps them). A child that writes nothing on either
// pipe for `silence_limit` is ended with its whole group: SIGTERM, then
// SIGKILL when the group is not gone within 2 s. While it runs, SIGINT,
// SIGTERM and SIGHUP (those not ignored) end its group and then take their
// default action, so no helper outlives us. Once the child itself has ended,
// members of its group that linger are left alone.
WatchedExit run_process_watched(const std::vector<std::string>& args, const char* cwd, const ChildEnv& env,
                                std::chrono::milliseconds silence_limit, std::string* output = nullptr,
                                std::size_t buf_len = 0, OutputFilter* error_filter = nullptr);

// Creates a fresh private (0700) directory "<base>/<name>-<pid>-<n>-<k>" under
// TMPDIR, TEMP, TMP or /tmp. False with errno on failure.
bool make_temp_dir(const std::string& name, std::string& out);

// A directory made by make_temp_dir that goes, with everything in it, when its
// owner does: on every way out of a command. Removal never follows a
// symbolic link.
class ScopedTempDir {
public:
    ScopedTempDir() = default;
    ScopedTempDir(const ScopedTempDir&) = delete;
    ScopedTempDir& operator=(const ScopedTempDir&) = delete;
    ~ScopedTempDir();
    // make_temp_dir(name); false with errno on failure.
    bool make(const std::string& name) { return make_temp_dir(name, path_); }
    // Empty until made.
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

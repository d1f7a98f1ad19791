// Platform services shared by every subsystem: the message language and
// colour, paths and installation directories, temporary directories and child
// processes, and (from platform/messages.h) message rows and their printer.
//
// Paths are std::string values. Every path function keeps the limit of the
// system's 4096-byte path buffers: a result holds at most kPathLimit - 1 bytes,
// and one that would be longer fails with errno ENAMETOOLONG. `out` is left
// untouched whenever a function fails. Resolved paths are absolute, use "/"
// and carry no trailing "/" (except the root "/" itself).
#pragma once

#include <chrono>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// ---- byte classes ---------------------------------------------------------------
// ASCII classes for protocol and file text (never the locale's); the message
// tables of platform/messages.h read their formats with them.

// "A" to "Z" lowered; every other byte as it is.
char lower_ascii(char c);
// The value of a hexadecimal digit, or -1 for any other byte.
int hex_digit_value(char c);
// A C0 control byte or DEL.
bool is_control_byte(unsigned char byte);
// Space, tab, line feed, vertical tab, form feed and carriage return.
inline bool is_white_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
// Space and tab only: the blanks within one line.
constexpr bool is_space_or_tab(char c) { return c == ' ' || c == '\t'; }
// "0" to "9".
constexpr bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
// "a" to "z".
constexpr bool is_ascii_lower(char c) { return c >= 'a' && c <= 'z'; }
// "A" to "Z" and "a" to "z"; no byte of a multi-byte character.
constexpr bool is_ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
constexpr bool is_ascii_letter_or_digit(char c) { return is_ascii_letter(c) || is_ascii_digit(c); }
// The bytes a URL carries as they are, never percent-encoded: letters,
// digits, "-", ".", "_" and "~".
constexpr bool is_url_unreserved(char c) {
    return is_ascii_letter_or_digit(c) || c == '-' || c == '.' || c == '_' || c == '~';
}

#include "platform/messages.h"

// Size of a path buffer in the system's file formats and messages; results
// hold at most kPathLimit - 1 bytes.
constexpr std::size_t kPathLimit = 4096;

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

// Appends `byte` as "%" and two upper-case hexadecimal digits.
inline void append_percent_encoded(std::string& out, unsigned char byte) {
    constexpr char kHexDigits[] = "0123456789ABCDEF";
    out += '%';
    out += kHexDigits[byte >> 4];
    out += kHexDigits[byte & 0x0F];
}
// `text` with every "%" and two hexadecimal digits (either case) turned into
// that byte; a "%" not so followed is kept. "%00" stays as written: a NUL
// byte would cut a path short at the system calls.
std::string percent_decoded(std::string_view text);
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
// `text` with every byte that is not part of valid UTF-8 replaced by U+FFFD,
// so that it can stand in JSON; everything else is kept, controls included.
std::string utf8_replaced(std::string_view text);
// `text` cut to at most `limit` bytes without splitting a UTF-8 character.
std::string_view cut_utf8(std::string_view text, std::size_t limit);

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

// Every entry of a tree counts as at least this much, so that a mass of
// empty files counts too.
constexpr std::uint64_t kTreeEntryMinimum = 4096;

// The apparent size of the tree under the directory `path`: each regular
// file's st_size, each hard link on its own, and every entry of any kind at
// least kTreeEntryMinimum; links are never followed. The walk stops once the
// sum passes `bound` (the result is then above it, not the whole), holds at
// most two descriptors at any depth, and counts for nothing an entry that a
// writer removes meanwhile. 0 when `path` is no directory.
std::uint64_t tree_size_up_to(const std::string& path, std::uint64_t bound);

// ---- lines typed at a prompt ----------------------------------------------------

// Whether a typed line shows on the terminal while it is typed.
enum class TypedEcho { shown, hidden };

// One line of standard input, read from descriptor 0 a byte at a time, so
// that nothing after its line feed is taken from whoever reads next: the
// line less its trailing carriage returns, cut to the last whole character
// within `limit` bytes. At most limit + 1 bytes are kept; the rest of a
// longer line is read and dropped. False at the end of input before any byte
// (a read error counts as the end).
//
// `hidden` turns echo off while the line is read, when standard input is a
// terminal whose foreground process group is ours, and then prints on
// standard output the line end that was not shown. Echo comes back on every
// way out: the end of the line or of the input, SIGINT, SIGTERM, SIGHUP and
// SIGQUIT (which then take the action they had before); SIGTSTP shows it
// before the stop, and SIGCONT hides it again when we come back in the
// foreground. Piped input and a terminal of another group are only read.
bool read_typed_line(std::size_t limit, TypedEcho echo, std::string& out);

// ---- temporary directories and child processes -------------------------------

// Longest command line, terminating NUL included.
constexpr std::size_t kCommandLineLimit = 32767;

// Joins the arguments into one command line, quoting those that are empty or
// hold blanks or double quotes by the Microsoft C runtime's rules. False when
// the line would not fit kCommandLineLimit.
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
    int code = -1;            // as run_process gives it; -1 when it could not be started
    bool silent = false;      // the watchdog ended it for writing nothing
    bool over_bound = false;  // its bounded tree passed the bound (ended for it unless it had ended)
};

// What a watched child is held to.
struct WatchRules {
    // How long it may write nothing on either pipe; none: as long as it likes.
    std::optional<std::chrono::milliseconds> silence_limit = {};
    // The tree it may grow no larger than `disk_bound` bytes, as
    // tree_size_up_to counts it; none when empty.
    std::string bounded_dir = {};
    std::uint64_t disk_bound = 0;
    // Its file-size limit (RLIMIT_FSIZE): the lower of ours and this; 0
    // leaves ours. A backstop against a writer quicker than the watchdog.
    std::uint64_t file_size_limit = 0;
    // It stays in our process group and reads our standard input, so that a
    // terminal's user can answer it and interrupt it.
    bool in_our_group = false;
};

// True when we have a controlling terminal and our process group is its
// foreground group: the user at it can answer a child of ours and interrupt it.
bool in_terminal_foreground();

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
// pipe for the rules' silence limit, or whose bounded tree passes its bound
// (summed every 250 ms or so, and once more when the child has ended), is
// ended with its whole group: SIGTERM, then SIGKILL when the group is not gone
// within 2 s. While it runs, SIGINT, SIGTERM and SIGHUP (those not ignored)
// end its group and then take their default action, so no helper outlives
// us. Once the child itself has ended, members of its group that linger are
// left alone. A child `in_our_group` is all of this save that it reads our
// standard input, and that everything said of its group is said of it alone
// (its own children see their pipes close).
WatchedExit run_process_watched(const std::vector<std::string>& args, const char* cwd, const ChildEnv& env,
                                const WatchRules& rules, std::string* output = nullptr, std::size_t buf_len = 0,
                                OutputFilter* error_filter = nullptr);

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

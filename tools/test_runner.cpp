// `vexla test`: runs a project's test programs, each in a fresh child of the
// program itself, interpreted and as a native executable, and holds the two
// standard outputs to be the same bytes.
#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/platform.h"
#include "project/project.h"
#include "tools/tools.h"

namespace {

enum class TestMessage {
    target_not_found,
    no_project,
    no_tests,
    no_temp_dir,
    output_mismatch,
    output_too_large,
    first_difference,  // line
    interpreter_output,
    native_output,
    passed,   // file
    failed,   // file
    summary,  // passed, failed, colour of the failed count
    count,
};

// Only the two FAIL notes among the errors leave the run going. The verdicts,
// the excerpt of a mismatch and the summary go to standard output; their
// colour is decided when each line is printed.
constexpr MessageRow<TestMessage> kMessages[] = {
    {TestMessage::target_not_found, MessageStream::err, "Vexla test hatasi: '%s' bulunamadi.\n",
     "Vexla test error: '%s' not found.\n"},
    {TestMessage::no_project, MessageStream::err, "Vexla test hatasi: 'tests/' klasoru veya vexla.toml bulunamadi.\n",
     "Vexla test error: 'tests/' directory or vexla.toml not found.\n"},
    {TestMessage::no_tests, MessageStream::err,
     "Vexla test hatasi: calistirilacak *_test.vxl veya test_*.vxl dosyasi bulunamadi.\n",
     "Vexla test error: no *_test.vxl or test_*.vxl files found.\n"},
    {TestMessage::no_temp_dir, MessageStream::err, "Vexla test hatasi: gecici klasor olusturulamadi.\n",
     "Vexla test error: failed to create temporary directory.\n"},
    {TestMessage::output_mismatch, MessageStream::err, "FAIL %s (yorumlayici/native cikti uyusmazligi)\n",
     "FAIL %s (interpreter/native output mismatch)\n"},
    {TestMessage::output_too_large, MessageStream::err, "FAIL %s (cikti 8 MiB sinirini asti, karsilastirilamadi)\n",
     "FAIL %s (output larger than 8 MiB, not compared)\n"},
    {TestMessage::first_difference, MessageStream::out, "ilk fark %d. satirda\n", "first difference at line %d\n"},
    {TestMessage::interpreter_output, MessageStream::out, "--- yorumlayici ciktisi\n", "--- interpreter output\n"},
    {TestMessage::native_output, MessageStream::out, "--- native cikti\n", "--- native output\n"},
    {TestMessage::passed, MessageStream::out, "PASS %s\n", nullptr, "\033[1;32mPASS\033[0m %s\n"},
    {TestMessage::failed, MessageStream::out, "FAIL %s\n", nullptr, "\033[1;31mFAIL\033[0m %s\n"},
    {TestMessage::summary, MessageStream::out, "Vexla test sonucu: %d gecti, %d basarisiz.\n",
     "Vexla test result: %d passed, %d failed.\n",
     "\n\033[1mVexla test sonucu:\033[0m \033[1;32m%1$d gecti\033[0m, %3$s%2$d basarisiz\033[0m.\n",
     "\n\033[1mVexla test result:\033[0m \033[1;32m%1$d passed\033[0m, %3$s%2$d failed\033[0m.\n"},
};

// A new message is an enumerator before `count` and a row at its place here.
static_assert(message_table_in_step<kMessages, TestMessage::count>());

// Test paths come from a project's tree, which may come from anyone: their
// control bytes are shown, never sent to the terminal.
void report(TestMessage id, const std::string& subject = "") {
    // Our own lines stay in order with the children's, also in one log.
    std::fflush(stdout);
    print_message(kMessages, id, printable_text(subject).c_str());
}

void print_verdict(bool passed, const std::string& file) {
    print_message(kMessages, passed ? TestMessage::passed : TestMessage::failed, printable_text(file).c_str());
    std::fflush(stdout);
}

void print_summary(int passed, int failed) {
    print_message(kMessages, TestMessage::summary, passed, failed, failed ? "\033[1;31m" : "\033[2m");
    std::fflush(stdout);
}

// ---- choosing the tests ------------------------------------------------------------

constexpr std::size_t kMaxTests = 512;

// test_*.vxl or *_test.vxl, at least 9 bytes: "test_.vxl" counts, "test.vxl" does not.
bool is_test_name(std::string_view name) {
    return name.size() >= 9 && name.ends_with(".vxl") && (name.starts_with("test_") || name.ends_with("_test.vxl"));
}

// Appends the test files under `dir`, sub-directories included. Symbolic links
// are not followed, so a link loop cannot keep the walk going.
void collect_test_files(const std::string& dir, std::vector<std::string>& found) {
    DIR* listing = opendir(dir.c_str());
    if (!listing) return;
    while (found.size() < kMaxTests) {
        const dirent* entry = readdir(listing);
        if (!entry) break;
        std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        std::string path;
        struct stat info;
        if (!path_join(path, dir, std::string(name)) || lstat(path.c_str(), &info) != 0) continue;
        if (S_ISDIR(info.st_mode)) collect_test_files(path, found);
        else if (S_ISREG(info.st_mode) && is_test_name(name)) found.push_back(std::move(path));
    }
    closedir(listing);
}

// The tests a target names: one file as it is, or the test files under a
// directory (the project's tests/ when there is no target), in byte order.
// 0, or the exit status after a failure has been reported.
int select_tests(const char* target, std::vector<std::string>& tests) {
    std::string dir;
    if (target && path_is_regular_file(target)) {
        std::string file;
        if (!path_resolve(target, file)) return 1;
        tests.push_back(std::move(file));
        return 0;
    }
    if (target && !path_resolve(target, dir)) {
        report(TestMessage::target_not_found, target);
        return 1;
    }
    std::string root;
    if (!target && !(manifest_find_root(".", root) && path_join(dir, root, "tests"))) {
        report(TestMessage::no_project);
        return 1;
    }
    collect_test_files(dir, tests);
    std::sort(tests.begin(), tests.end());
    if (tests.empty()) {
        report(TestMessage::no_tests);
        return 1;
    }
    return 0;
}

// ---- running one test ------------------------------------------------------------------

// Outputs are compared whole, NUL bytes included; a larger one cannot be and
// fails its test.
constexpr std::size_t kOutputCap = std::size_t{8} << 20;

// A run whose standard output is kept; standard error reaches the console,
// unless it is merged into the output.
struct CapturedRun {
    bool succeeded = false;
    std::string output;
    bool too_large() const { return output.size() > kOutputCap; }
};

CapturedRun run_captured(const std::vector<std::string>& args, bool merge_stderr = false) {
    CapturedRun run;
    int code = 1;
    // One byte past the cap shows that the cap was passed.
    bool started = run_process_capture(args, nullptr, merge_stderr, &run.output, kOutputCap + 2, &code);
    run.succeeded = started && code == 0;
    return run;
}

// What a failed test prints before its FAIL line, so that it says why: the
// outputs of its children up to the cap, each ending its last line so that the
// FAIL line stands on its own.
void show_output(std::string& shown, const CapturedRun& run) {
    std::string_view output(run.output.data(), std::min(run.output.size(), kOutputCap));
    shown += output;
    if (!output.empty() && output.back() != '\n') shown += '\n';
}

// A mismatch shows where the outputs part: this many lines of each from the
// first differing line on, each cut to this many bytes.
constexpr std::size_t kExcerptLines = 10;
constexpr std::size_t kExcerptLineBytes = 200;

// The line (from 1) of the first byte at which the outputs differ; when one is
// a prefix of the other, the line where the shorter ends.
std::size_t first_difference_line(std::string_view first, std::string_view second) {
    auto differs = std::mismatch(first.begin(), first.end(), second.begin(), second.end()).first;
    return 1 + static_cast<std::size_t>(std::count(first.begin(), differs, '\n'));
}

void append_excerpt(std::string& shown, std::string_view output, std::size_t first_line) {
    std::size_t start = 0;
    for (std::size_t line = 1; line < first_line && start < output.size(); ++line) {
        std::size_t end = output.find('\n', start);
        start = end == std::string_view::npos ? output.size() : end + 1;
    }
    for (std::size_t lines = 0; lines < kExcerptLines && start < output.size(); ++lines) {
        std::size_t end = std::min(output.find('\n', start), output.size());
        shown += printable_text(cut_utf8(output.substr(start, end - start), kExcerptLineBytes));
        shown += '\n';
        start = end + 1;
    }
}

// The excerpt a mismatch shows instead of the whole outputs.
std::string difference_excerpt(std::string_view interpreted, std::string_view native) {
    std::size_t line = first_difference_line(interpreted, native);
    std::string shown = format_message(kMessages, TestMessage::first_difference, static_cast<int>(line));
    shown += format_message(kMessages, TestMessage::interpreter_output);
    append_excerpt(shown, interpreted, line);
    shown += format_message(kMessages, TestMessage::native_output);
    append_excerpt(shown, native, line);
    return shown;
}

struct TestSession {
    std::string self;
    TestMode mode;
    std::string work_dir;
};

// In compare mode an output that passed the cap fails the test.
bool output_comparable(const TestSession& session, const CapturedRun& run, const std::string& file) {
    if (session.mode != TEST_MODE_COMPARE || !run.too_large()) return true;
    report(TestMessage::output_too_large, file);
    return false;
}

// The built executable, removed once it has run or failed to.
struct BuiltTest {
    std::string path;
    ~BuiltTest() { unlink(path.c_str()); }
};

bool run_test(const TestSession& session, const std::string& file, std::size_t index, std::string& shown) {
    CapturedRun interpreted;
    if (session.mode != TEST_MODE_NATIVE) {
        interpreted = run_captured({session.self, "run", file});
        show_output(shown, interpreted);
        if (!interpreted.succeeded || !output_comparable(session, interpreted, file)) return false;
        if (session.mode == TEST_MODE_INTERPRETER) return true;
    }
    BuiltTest built{session.work_dir + "/test_" + std::to_string(index) + ".exe"};
    // The build's progress and errors share one stream; both matter only when it fails.
    CapturedRun build = run_captured({session.self, "build", file, "-o", built.path}, true);
    if (!build.succeeded) {
        show_output(shown, build);
        return false;
    }
    CapturedRun native = run_captured({built.path});
    show_output(shown, native);
    if (!native.succeeded || !output_comparable(session, native, file)) return false;
    if (session.mode == TEST_MODE_NATIVE || interpreted.output == native.output) return true;
    report(TestMessage::output_mismatch, file);
    shown = difference_excerpt(interpreted.output, native.output);
    return false;
}

}  // namespace

int cmd_test(const char* exe, const char* target, TestMode mode) {
    std::vector<std::string> tests;
    if (int status = select_tests(target, tests)) return status;

    ScopedTempDir work_dir;
    if (!work_dir.make("vexla-test")) {
        report(TestMessage::no_temp_dir);
        return 1;
    }
    TestSession session{exe ? exe : "", mode, work_dir.path()};
    int passed = 0;
    int failed = 0;
    // A failing test never stops the run.
    for (std::size_t i = 0; i < tests.size(); ++i) {
        std::string shown;
        bool ok = run_test(session, tests[i], i, shown);
        if (!ok) std::fwrite(shown.data(), 1, shown.size(), stdout);
        print_verdict(ok, tests[i]);
        if (ok) ++passed;
        else ++failed;
    }
    print_summary(passed, failed);
    return failed ? 1 : 0;
}

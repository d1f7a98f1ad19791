// The test runner against a stub that stands in for vexla: each test file sets
// what its interpreted run, its build and its native run do, and the stub logs
// every call, so selection, order of calls, comparison and clean-up show.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "tests/support/files.h"
#include "tests/support/native_sdk.h"
#include "tests/support/scoped_state.h"
#include "tests/support/temp_dir.h"
#include "tools/tools.h"

namespace {

// "run F" and "build F -o OUT" source F, which may redefine interp, native and
// BUILD; the build prints a banner first, and the built OUT runs the stub
// again as "native F".
const char kStub[] = R"sh(#!/bin/sh
log="$(dirname "$0")/calls"
interp() { echo same; }
native() { echo same; }
BUILD=0
case "$1" in
run) echo "run $2" >>"$log"; . "$2"; interp ;;
build)
    echo "build $2 -o $(basename "$4")" >>"$log"; . "$2"
    echo "compiling"
    [ "$BUILD" = 0 ] || { echo "cc: error"; echo "Build aborted." >&2; exit "$BUILD"; }
    printf '#!/bin/sh\nexec "%s" native "%s"\n' "$0" "$2" >"$4"; chmod +x "$4" ;;
native) echo "native $2" >>"$log"; . "$2"; native ;;
*) exit 99 ;;
esac
)sh";

// The outcome of one cmd_test call: the exit status, everything on standard output and standard
// error, and the stub's call log, which lists each run, build and native step in the order the
// runner made them.
struct RunResult {
    int status;
    std::string out;
    std::string err;
    std::string calls;
};

// Each test gets its own temporary tree with the stub at bin/vexla, test files added under it, and
// a scratch directory used as TMPDIR, so run() can see which steps happened and whether the runner
// cleaned up.
class TestRunner : public testing::Test {
protected:
    void SetUp() override {
        // English messages and VEXLA_COLOR=0 fix the text the runner prints, so the expectations
        // below can be plain strings; AMismatchIsShownInTheMessageLanguage picks another language
        // for itself.
        ui_lang_select("en");
        env.set("VEXLA_COLOR", "0");
        stub = tmp / "bin/vexla";
        // The stub writes its log next to itself, at bin/calls, which run() reads and then
        // deletes.
        tmp.write_file("bin/vexla", kStub);
        // Without the execute bits cmd_test could not start the stub, and the built test_N.exe
        // scripts could not re-enter it as "native F".
        chmod(stub.c_str(), 0755);
        tmp.make_dirs("scratch");
        // The scratch directory must exist before TMPDIR names it; the last case of
        // ReportsWhatKeepsTheRunFromStarting points TMPDIR at a missing directory to make creating
        // the temporary directory fail.
        env.set("TMPDIR", tmp / "scratch");
    }

    // A test file: shell lines for the stub.
    void add(const std::string& relative, const std::string& settings = "") {
        // The stub sources this file with ".", so the trailing newline ends its last shell line;
        // with empty settings the file redefines nothing and both sides print "same", a passing
        // test.
        tmp.write_file(relative, settings + "\n");
    }

    RunResult run(const std::string& target, TestMode mode) {
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        // An empty target becomes nullptr, which makes cmd_test look for the project's tests from
        // the current directory instead of taking a path.
        int status = cmd_test(stub.c_str(), target.empty() ? nullptr : target.c_str(), mode);
        // The log is read only after cmd_test returns, when every stub call has finished; a run
        // that never reached the stub gives an empty log, as the error cases expect.
        RunResult result{status, testing::internal::GetCapturedStdout(), testing::internal::GetCapturedStderr(),
                         read_file(tmp / "bin/calls")};
        // Deleting the log makes each run() in a loop start from an empty log rather than adding
        // to the previous one.
        std::filesystem::remove(tmp / "bin/calls");
        // Checked on every run, failing ones included, so each path through the runner must remove
        // its temporary directory and the executables built in it.
        EXPECT_TRUE(std::filesystem::is_empty(tmp / "scratch")) << "the temporary directory is left behind";
        return result;
    }

    // Replaces the test directory's path by "T" so that expectations read short.
    std::string shorten(std::string text) const {
        // Every occurrence is replaced, e.g. "run <tmp>/t/a_test.vxl\n" becomes "run
        // T/a_test.vxl\n"; the search restarts at the inserted "T", which cannot begin the
        // absolute directory path, so the loop ends.
        const std::string dir = tmp / "t";
        for (std::size_t at = text.find(dir); at != std::string::npos; at = text.find(dir, at)) {
            text.replace(at, dir.size(), "T");
        }
        return text;
    }

    // Root of the test's tree; tmp / "x" gives the full path of x inside it.
    TempDir tmp;
    // Environment changes for the test: VEXLA_COLOR and TMPDIR, and in the last test VEXLA_RUNTIME
    // and CC.
    ScopedEnv env;
    // Full path of the stub, handed to cmd_test as the program to run.
    std::string stub;
};

// Only *_test.vxl and test_*.vxl files count, test_.vxl with its empty middle among them, and a
// hidden directory is searched like any other; test.vxl, atest.vxl, x_test.txt, main.vxl and
// test_x.vxl.bak are skipped. The order is byte order of the full path: ".hidden" sorts before
// "a_test" because '.' is below 'a', and "test_.vxl" before "test_b.vxl" for the same reason.
TEST_F(TestRunner, SelectsTestFilesByNameAndRunsThemInPathOrder) {
    for (const char* name :
         {"t/test_b.vxl", "t/a_test.vxl", "t/test_.vxl", "t/sub/z_test.vxl", "t/sub/a/test_c.vxl",
          "t/.hidden/test_h.vxl", "t/test.vxl", "t/x_test.txt", "t/main.vxl", "t/atest.vxl", "t/test_x.vxl.bak"}) {
        add(name);
    }
    // Links are not followed: not to a test file, and not round a loop.
    std::filesystem::create_symlink(tmp / "t/a_test.vxl", tmp / "t/link_test.vxl");
    std::filesystem::create_directory_symlink(tmp / "t", tmp / "t/sub/loop");

    // Interpreter mode only runs each file, so the log holds no build or native lines.
    RunResult result = run(tmp / "t", TEST_MODE_INTERPRETER);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(shorten(result.calls),
              "run T/.hidden/test_h.vxl\nrun T/a_test.vxl\nrun T/sub/a/test_c.vxl\nrun T/sub/z_test.vxl\n"
              "run T/test_.vxl\nrun T/test_b.vxl\n");
    EXPECT_EQ(shorten(result.out),
              "PASS T/.hidden/test_h.vxl\nPASS T/a_test.vxl\nPASS T/sub/a/test_c.vxl\nPASS T/sub/z_test.vxl\n"
              "PASS T/test_.vxl\nPASS T/test_b.vxl\nVexla test result: 6 passed, 0 failed.\n");
    EXPECT_EQ(result.err, "");
}

// The walk stops at 512 tests, across sub-directories too.
TEST_F(TestRunner, RunsAtMostFiveHundredTwelveTests) {
    // Odd numbers go to t and even ones to t/sub, 256 and 257 files, so neither directory alone
    // reaches 512 and the cap must count across both; only the summary is checked, not which file
    // was left out.
    for (int i = 0; i < 513; ++i) add((i % 2 ? "t/test_" : "t/sub/test_") + std::to_string(i) + ".vxl");
    RunResult result = run(tmp / "t", TEST_MODE_INTERPRETER);
    EXPECT_EQ(result.status, 0);
    // On failure only the first 200 characters are printed, since the full output has over 500
    // lines.
    EXPECT_TRUE(result.out.ends_with("Vexla test result: 512 passed, 0 failed.\n")) << result.out.substr(0, 200);
}

// A file named directly is run although main.vxl matches neither test pattern; the relative name
// is resolved against the current directory, and the log shows it as a full path.
TEST_F(TestRunner, AFileTargetIsRunWhateverItsName) {
    add("t/main.vxl");
    ScopedCwd cwd(tmp / "t");
    RunResult result = run("main.vxl", TEST_MODE_COMPARE);
    EXPECT_EQ(result.status, 0);
    // Compare mode runs the file interpreted, builds it and runs the result; the stub logs only
    // the base name of the -o path, which lies in the temporary directory that run() checks is
    // emptied.
    EXPECT_EQ(shorten(result.calls), "run T/main.vxl\nbuild T/main.vxl -o test_0.exe\nnative T/main.vxl\n");
    EXPECT_EQ(shorten(result.out), "PASS T/main.vxl\nVexla test result: 1 passed, 0 failed.\n");
}

// Each case is one test file in compare mode.
struct CompareCase {
    const char* name;
    std::string settings;
    bool passes;
    std::string calls;  // after the interpreted run; {f} stands for the file
    std::string err;    // {f} stands for the file
    std::string shown;  // what a failing test prints before its FAIL line
};

// What a mismatch shows before its FAIL line, in English.
std::string excerpt(int line, const std::string& interpreted, const std::string& native) {
    return "first difference at line " + std::to_string(line) + "\n--- interpreter output\n" + interpreted +
           "--- native output\n" + native;
}

// Each case rewrites the single test file, runs it in compare mode and checks log, standard error,
// standard output and status together.
TEST_F(TestRunner, ComparesWholeOutputsAndStopsAtTheFirstFailingStep) {
    const std::string big = "head -c 20000 /dev/zero | tr '\\0' x; ";
    const std::string mismatch = "FAIL {f} (interpreter/native output mismatch)\n";
    // A shown line stops at 200 bytes, so of the 20001-byte line only these x bytes show, the same
    // on both sides.
    const std::string xs(200, 'x');
    // Both stub functions print "same" unless settings redefine them. A failing step is reported
    // on standard output by what ran so far: the interpreted output, then the build's two streams
    // merged or the native output; the interpreted run's own standard error ("oops") stays on
    // standard error. An output over 8 MiB is cut to the cap and stops the test before the build,
    // while exactly 8388608 bytes is still compared.
    const CompareCase cases[] = {
        {"same output", "", true, "build {f} -o test_0.exe\nnative {f}\n", "", ""},
        // Only the excerpt shows, not the successful build's banner.
        {"different output", "native() { echo other; }", false, "build {f} -o test_0.exe\nnative {f}\n", mismatch,
         excerpt(1, "same\n", "other\n")},
        {"long equal outputs", "interp() { " + big + "echo a; }\nnative() { " + big + "echo a; }", true,
         "build {f} -o test_0.exe\nnative {f}\n", "", ""},
        // A line is shown up to 200 bytes, here before its difference.
        {"a difference after byte 20000", "interp() { " + big + "echo a; }\nnative() { " + big + "echo b; }", false,
         "build {f} -o test_0.exe\nnative {f}\n", mismatch, excerpt(1, xs + "\n", xs + "\n")},
        // An excerpt's last line gets a line end, so the FAIL line stands on its own.
        {"a difference after a NUL", "interp() { printf 'a\\0b'; }\nnative() { printf 'a\\0c'; }", false,
         "build {f} -o test_0.exe\nnative {f}\n", mismatch, excerpt(1, "a\\x00b\n", "a\\x00c\n")},
        {"one output a prefix of the other", "interp() { printf 'a'; }\nnative() { printf 'a\\0'; }", false,
         "build {f} -o test_0.exe\nnative {f}\n", mismatch, excerpt(1, "a\n", "a\\x00\n")},
        // The shorter ends where line 3 would begin: it has nothing to show.
        {"a prefix that ends with its line", "interp() { printf 'a\\nb\\n'; }\nnative() { printf 'a\\nb\\nc\\n'; }",
         false, "build {f} -o test_0.exe\nnative {f}\n", mismatch, excerpt(3, "", "c\n")},
        {"ten lines from the differing one", "interp() { seq 30; }\nnative() { seq 14; echo X; seq 16 30; }", false,
         "build {f} -o test_0.exe\nnative {f}\n", mismatch,
         excerpt(15, "15\n16\n17\n18\n19\n20\n21\n22\n23\n24\n", "X\n16\n17\n18\n19\n20\n21\n22\n23\n24\n")},
        // The cut at 200 bytes keeps whole characters; control bytes are shown, not sent.
        {"a long line and control bytes",
         "native() { printf '\\033[2J\\r\\n'; head -c 199 /dev/zero | tr '\\0' x; printf '\\303\\251\\n'; }", false,
         "build {f} -o test_0.exe\nnative {f}\n", mismatch,
         excerpt(1, "same\n", "\\x1B[2J\\x0D\n" + std::string(199, 'x') + "\n")},
        {"the interpreted run fails: never built", "interp() { echo x; echo oops >&2; exit 1; }", false, "", "oops\n",
         "x\n"},
        // Both streams of the build are shown, in the order it wrote them.
        {"the build fails", "BUILD=3", false, "build {f} -o test_0.exe\n", "",
         "same\ncompiling\ncc: error\nBuild aborted.\n"},
        {"the native run fails", "native() { echo native; exit 2; }", false, "build {f} -o test_0.exe\nnative {f}\n",
         "", "same\nnative\n"},
        {"an output past 8 MiB is shown up to the cap", "interp() { head -c 8388609 /dev/zero; }", false, "",
         "FAIL {f} (output larger than 8 MiB, not compared)\n", std::string(8388608, '\0') + "\n"},
        {"an output of exactly 8 MiB", "interp() { head -c 8388608 /dev/zero; }\nnative() { interp; }", true,
         "build {f} -o test_0.exe\nnative {f}\n", "", ""},
    };
    for (const CompareCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A full path to the file, so it is run as a file target and every {f} expands to the same
        // text the runner prints.
        std::string file = tmp / "t/one_test.vxl";
        add("t/one_test.vxl", c.settings);
        RunResult result = run(file, TEST_MODE_COMPARE);
        // Replaces each {f} placeholder with the file's full path, e.g. "build {f} -o
        // test_0.exe\n" becomes "build <tmp>/t/one_test.vxl -o test_0.exe\n".
        auto with_file = [&](std::string text) {
            for (std::size_t at = text.find("{f}"); at != std::string::npos; at = text.find("{f}", at)) {
                text.replace(at, 3, file);
            }
            return text;
        };
        // Every case starts with the interpreted run, so its log line is prefixed here rather than
        // written into each case.
        EXPECT_EQ(result.calls, "run " + file + "\n" + with_file(c.calls));
        EXPECT_EQ(result.err, with_file(c.err));
        // Standard output holds what a failure shows, then the PASS or FAIL line with the path,
        // then the summary of this single test.
        EXPECT_EQ(result.out, c.shown + (c.passes ? "PASS " : "FAIL ") + file + "\nVexla test result: " +
                                  (c.passes ? "1 passed, 0 failed" : "0 passed, 1 failed") + ".\n");
        // The status follows the outcome: 0 for a pass, 1 for a fail.
        EXPECT_EQ(result.status, c.passes ? 0 : 1);
    }
}

TEST_F(TestRunner, AMismatchIsShownInTheMessageLanguage) {
    ui_lang_select("tr");
    add("t/one_test.vxl", "interp() { printf 'a\\nb\\n'; }\nnative() { printf 'a\\nc\\n'; }");
    RunResult result = run(tmp / "t", TEST_MODE_COMPARE);
    EXPECT_EQ(shorten(result.err), "FAIL T/one_test.vxl (yorumlayici/native cikti uyusmazligi)\n");
    EXPECT_EQ(shorten(result.out),
              "ilk fark 2. satirda\n--- yorumlayici ciktisi\nb\n--- native cikti\nc\nFAIL T/one_test.vxl\n"
              "Vexla test sonucu: 0 gecti, 1 basarisiz.\n");
    EXPECT_EQ(result.status, 1);
}

// Three files fail at different steps: a only by its native output differing, b by its interpreted
// run, c by its native run; each mode fails only what it runs, and later files still run after a
// failure.
TEST_F(TestRunner, ModesRunOnlyTheirSideAndAFailureDoesNotStopTheRun) {
    add("t/a_test.vxl", "native() { echo other; }");
    add("t/b_test.vxl", "interp() { exit 1; }");
    add("t/c_test.vxl", "native() { exit 1; }");
    struct ModeCase {
        TestMode mode;
        std::string calls;
        std::string out;
        int status;
    } cases[] = {
        {TEST_MODE_INTERPRETER, "run T/a_test.vxl\nrun T/b_test.vxl\nrun T/c_test.vxl\n",
         "PASS T/a_test.vxl\nFAIL T/b_test.vxl\nPASS T/c_test.vxl\nVexla test result: 2 passed, 1 failed.\n", 1},
        {TEST_MODE_NATIVE,
         "build T/a_test.vxl -o test_0.exe\nnative T/a_test.vxl\nbuild T/b_test.vxl -o test_1.exe\n"
         "native T/b_test.vxl\nbuild T/c_test.vxl -o test_2.exe\nnative T/c_test.vxl\n",
         "PASS T/a_test.vxl\nPASS T/b_test.vxl\nFAIL T/c_test.vxl\nVexla test result: 2 passed, 1 failed.\n", 1},
        {TEST_MODE_COMPARE,
         "run T/a_test.vxl\nbuild T/a_test.vxl -o test_0.exe\nnative T/a_test.vxl\nrun T/b_test.vxl\n"
         "run T/c_test.vxl\nbuild T/c_test.vxl -o test_2.exe\nnative T/c_test.vxl\n",
         excerpt(1, "same\n", "other\n") + "FAIL T/a_test.vxl\nFAIL T/b_test.vxl\nsame\nFAIL T/c_test.vxl\n"
                                           "Vexla test result: 0 passed, 3 failed.\n",
         1},
    };
    // Native mode alone passes a, its output not being compared; builds are named by each file's
    // position, so in compare mode c is still test_2.exe although b was never built, and the
    // "same" before c's FAIL is its interpreted output shown when the native run fails.
    for (const ModeCase& c : cases) {
        // The mode is traced as its number.
        SCOPED_TRACE(c.mode);
        RunResult result = run(tmp / "t", c.mode);
        EXPECT_EQ(shorten(result.calls), c.calls);
        EXPECT_EQ(shorten(result.out), c.out);
        EXPECT_EQ(result.status, c.status);
    }
}

// Each of these stops the runner before any test: status 1, one error line on standard error,
// nothing on standard output and no stub call.
TEST_F(TestRunner, ReportsWhatKeepsTheRunFromStarting) {
    // A project root with vexla.toml but no tests/ directory; run from project/src, it is found
    // one level up, so that case reports no test files rather than a missing project.
    tmp.write_file("project/vexla.toml", "[package]\nname = \"p\"\n");
    tmp.make_dirs("project/src");
    tmp.make_dirs("empty");
    tmp.make_dirs("no-project");
    struct ErrorCase {
        const char* name;
        std::string cwd;
        std::string target;
        std::string err;
    } cases[] = {
        {"missing target", tmp.path(), "nothing", "Vexla test error: 'nothing' not found.\n"},
        {"no project", tmp / "no-project", "", "Vexla test error: 'tests/' directory or vexla.toml not found.\n"},
        {"a project without tests/", tmp / "project/src", "",
         "Vexla test error: no *_test.vxl or test_*.vxl files found.\n"},
        {"a directory without tests", tmp.path(), "empty",
         "Vexla test error: no *_test.vxl or test_*.vxl files found.\n"},
    };
    for (const ErrorCase& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedCwd cwd(c.cwd);
        RunResult result = run(c.target, TEST_MODE_COMPARE);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, c.err);
        EXPECT_EQ(result.calls, "");
    }

    // With a test now in project/tests/unit, found from project/src, only the temporary directory
    // stands in the way: TMPDIR names a directory that does not exist, and the error comes before
    // the stub is called, even in interpreter mode, which builds nothing.
    add("project/tests/unit/a_test.vxl");
    env.set("TMPDIR", tmp / "scratch/missing");
    ScopedCwd cwd(tmp / "project/src");
    RunResult result = run("", TEST_MODE_INTERPRETER);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "Vexla test error: failed to create temporary directory.\n");
    EXPECT_EQ(result.calls, "");
}

// Real programs through the real vexla: the tests of a project made by
// `vexla new`, with two more, agree interpreted and native in every mode, and
// one failing test fails the run.
TEST_F(TestRunner, ANewProjectPassesInEveryModeUntilATestFails) {
    // The SDK lets native mode build for real; VEXLA_RUNTIME points at its runtime, and CC is set
    // from it or removed, so a CC from the caller's environment never reaches the build.
    NativeSdk sdk = make_native_sdk(tmp, RuntimeForm::library);
    env.set("VEXLA_RUNTIME", sdk.runtime_dir);
    if (sdk.cc) env.set("CC", *sdk.cc);
    else env.unset("CC");
    // vexla new creates p with tests/basic_test.vxl, the first of the three passing files.
    ASSERT_EQ(run_process({VEXLA_BINARY, "new", "p"}, tmp.path().c_str(), true), 0);
    // Integer and float division, interpolation and to_json must print the same interpreted and
    // native, or compare mode fails.
    tmp.write_file("p/tests/test_math.vxl", R"(fn kare(n: i32) -> i32 { return n * n; }
assert(kare(12) == 144, "kare");
print($"{kare(3)} {7 / 2} {7.0 / 2.0} {to_json([1, 2])}");
)");
    // A test in a nested directory, with non-ASCII text whose length is printed.
    tmp.write_file("p/tests/text/words_test.vxl", R"(let s = "çay " + "ve " + "simit";
print(s);
print(length(s));
)");
    ScopedCwd cwd(tmp / "p");
    // The three files in byte order of their paths; test_math.vxl sorts before text/ because 's'
    // is below 'x'.
    const std::string passing = "PASS " + tmp / "p/tests/basic_test.vxl\nPASS " + tmp / "p/tests/test_math.vxl\nPASS " +
                                tmp / "p/tests/text/words_test.vxl\n";
    // Compare mode first, then each side alone; all must pass with nothing on standard error.
    for (TestMode mode : {TEST_MODE_COMPARE, TEST_MODE_INTERPRETER, TEST_MODE_NATIVE}) {
        SCOPED_TRACE(mode);
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        int status = cmd_test(VEXLA_BINARY, nullptr, mode);
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        EXPECT_EQ(out, passing + "Vexla test result: 3 passed, 0 failed.\n");
        EXPECT_EQ(status, 0);
    }

    // zero_test.vxl sorts last, after text/; its assert fails, and the message appears exactly
    // once on standard error.
    tmp.write_file("p/tests/zero_test.vxl", "assert(1 + 1 == 3, \"toplama\");\n");
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    int status = cmd_test(VEXLA_BINARY, nullptr, TEST_MODE_COMPARE);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Vexla Assert: toplama\n");
    EXPECT_EQ(out, passing + "FAIL " + tmp / "p/tests/zero_test.vxl\nVexla test result: 3 passed, 1 failed.\n");
    EXPECT_EQ(status, 1);
    // cmd_test is called directly here, so the clean-up that run() checks is checked by hand after
    // the real builds.
    EXPECT_TRUE(std::filesystem::is_empty(tmp / "scratch"));
}

}  // namespace

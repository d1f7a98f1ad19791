/*
 * Tests the platform process layer. It covers Windows-style quoting in build_command_line and the
 * launchers run_process, run_process_capture, run_process_piped and run_process_watched. It also
 * covers terminal foreground detection and make_temp_dir. Most cases run sh -c scripts and read
 * back the exit code (a death by signal shows as 128 plus the signal number), the captured output,
 * or what reached our own descriptors, redirected by console_output or capture_output. Many tests
 * change process-wide state (signal actions, descriptors, RLIMIT_FSIZE, environment, working
 * directory) and put it back before their checks, so a failed expectation does not leak into later
 * tests.
 */
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/platform.h"
#include "tests/support/capture.h"
#include "tests/support/process_state.h"
#include "tests/support/scoped_state.h"
#include "tests/support/temp_dir.h"

namespace {

using Args = std::vector<std::string>;

// One quoting case: a label for failure messages, the argument list, and the exact command line
// expected.
struct LineCase {
    const char* name;
    Args args;
    const char* expected;
};

TEST(BuildCommandLine, QuotesByTheMicrosoftRuntimeRules) {
    const LineCase cases[] = {
        {"plain words", {"gcc", "-O2", "a.c"}, "gcc -O2 a.c"},
        {"blank and empty", {"a", "b c", ""}, "a \"b c\" \"\""},
        {"quote after backslash", {"x\\\"y"}, "\"x\\\\\\\"y\""},
        {"quote alone", {"say \"hi\""}, "\"say \\\"hi\\\"\""},
        {"trailing backslash in quotes", {"C:\\Program Files\\"}, "\"C:\\Program Files\\\\\""},
        {"backslashes before other characters", {"a\\\\b c"}, "\"a\\\\b c\""},
        {"trailing backslash without quoting", {"dir\\"}, "dir\\"},
        {"tab, line feed, vertical tab", {"a\tb", "c\nd", "e\vf"}, "\"a\tb\" \"c\nd\" \"e\vf\""},
        {"no arguments", {}, ""},
    };
    for (const LineCase& c : cases) {
        std::string out;
        EXPECT_TRUE(build_command_line(c.args, out)) << c.name;
        EXPECT_EQ(out, c.expected) << c.name;
    }
}

TEST(BuildCommandLine, FailsWhenTheLineWithItsNulWouldNotFit) {
    std::string out = "untouched";
    // A single unquoted argument of kCommandLineLimit - 1 characters leaves exactly one slot for
    // the NUL, so it is accepted.
    ASSERT_TRUE(build_command_line({std::string(kCommandLineLimit - 1, 'x')}, out));
    EXPECT_EQ(out.size(), kCommandLineLimit - 1);

    out = "untouched";
    EXPECT_FALSE(build_command_line({std::string(kCommandLineLimit, 'x')}, out));
    // Quoting counts: 32763 characters with a blank become 32765 with the quotes,
    // plus " b" makes 32767 with no room for the NUL.
    EXPECT_FALSE(build_command_line({std::string(32762, 'x') + " ", "b"}, out));
    // Both refusals leave the output as it was.
    EXPECT_EQ(out, "untouched");
}

// Runs `body` with the process's standard output and error sent into one file,
// and returns what was written there (also by children).
template <typename Body>
std::string console_output(Body body) {
    // Flushing first keeps text buffered before the redirect out of the file; the flush after body
    // pushes body's buffered text into the file before descriptors 1 and 2 are restored.
    std::fflush(nullptr);
    TempDir tmp;
    int file = open((tmp / "console").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // The real descriptors are saved so they can be put back. Both streams then share one file, so
    // output and error appear interleaved in the order they were written.
    int saved_out = dup(1);
    int saved_err = dup(2);
    dup2(file, 1);
    dup2(file, 2);
    // Descriptors 1 and 2 now hold the file, so the original descriptor is no longer needed.
    close(file);
    body();
    std::fflush(nullptr);
    dup2(saved_out, 1);
    dup2(saved_err, 2);
    close(saved_out);
    close(saved_err);
    std::ifstream in(tmp / "console");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

struct ExitCase {
    const char* script;
    int expected;
};

TEST(RunProcess, ReturnsTheChildsExitCode) {
    // "kill -TERM $$" ends the shell itself, so the expected code is 128 + 15; the KILL case
    // likewise gives 128 + 9.
    const ExitCase cases[] = {
        {"exit 0", 0}, {"exit 3", 3}, {"exit 255", 255}, {"kill -TERM $$", 128 + 15}, {"kill -KILL $$", 128 + 9},
    };
    for (const ExitCase& c : cases) {
        EXPECT_EQ(run_process({"sh", "-c", c.script}, nullptr, true), c.expected) << c.script;
        int code = -1;
        // With no output string and a zero buffer, run_process_capture still reports the exit code
        // through its last pointer.
        EXPECT_TRUE(run_process_capture({"sh", "-c", c.script}, nullptr, false, nullptr, 0, &code)) << c.script;
        EXPECT_EQ(code, c.expected) << c.script;
    }
}

TEST(RunProcess, QuietSilencesBothStreams) {
    const Args talker = {"sh", "-c", "echo to-stdout; echo to-stderr >&2"};
    // The third argument silences the child: true lets nothing through, false lets both lines
    // reach our streams in the order written.
    EXPECT_EQ(console_output([&] { EXPECT_EQ(run_process(talker, nullptr, true), 0); }), "");
    EXPECT_EQ(console_output([&] { EXPECT_EQ(run_process(talker, nullptr, false), 0); }), "to-stdout\nto-stderr\n");
}

TEST(RunProcess, ReportsAProgramThatCannotStartInTheMessageLanguage) {
    const std::pair<const char*, const char*> languages[] = {
        {"en", "Vexla: failed to execute 'vexla-no-such-program' (Win32 error=2)\n"},
        {"tr", "Vexla: 'vexla-no-such-program' calistirilamadi (Win32 hata=2)\n"},
    };
    for (const auto& [lang, expected] : languages) {
        // The failure message follows the selected language; the error number stays 2 in both
        // languages for a missing program.
        ui_lang_select(lang);
        std::string printed = console_output([] {
            EXPECT_EQ(run_process({"vexla-no-such-program", "x"}, nullptr, false), -1);
        });
        EXPECT_EQ(printed, expected);
    }
    // English is restored so later tests that compare English messages are not affected.
    ui_lang_select("en");
}

// An empty list and an overlong argument are refused with -1 and no message. run_process_capture
// also prints nothing for a missing program and leaves code at 77.
TEST(RunProcess, RefusesEmptyAndOverlongArgumentListsSilently) {
    std::string printed = console_output([] {
        EXPECT_EQ(run_process({}, nullptr, false), -1);
        EXPECT_EQ(run_process({"true", std::string(kCommandLineLimit, 'x')}, nullptr, false), -1);
        int code = 77;
        EXPECT_FALSE(run_process_capture({}, nullptr, false, nullptr, 0, &code));
        EXPECT_FALSE(run_process_capture({"vexla-no-such-program"}, nullptr, false, nullptr, 0, &code));
        EXPECT_EQ(code, 77);
    });
    EXPECT_EQ(printed, "");
}

TEST(RunProcess, RunsInTheGivenDirectoryAndFindsRelativeProgramsFromTheOldOne) {
    TempDir tmp;
    tmp.write_file("bin/where.sh", "#!/bin/sh\npwd\n");
    chmod((tmp / "bin/where.sh").c_str(), 0755);
    tmp.make_dirs("elsewhere");
    // The program path ./bin/where.sh is relative to tmp, while the child is asked to run in
    // elsewhere; pwd proves which directory the child got.
    ScopedCwd cwd(tmp.path());

    std::string output;
    int code = -1;
    ASSERT_TRUE(run_process_capture({"./bin/where.sh"}, (tmp / "elsewhere").c_str(), false, &output, 4096, &code));
    EXPECT_EQ(code, 0);
    EXPECT_EQ(output, tmp / "elsewhere" + "\n");

    EXPECT_EQ(run_process({"./bin/where.sh"}, (tmp / "elsewhere").c_str(), true), 0);
    // A missing working directory is reported with the same message as a program that cannot be
    // found, error 2.
    EXPECT_EQ(console_output([&] { EXPECT_EQ(run_process({"true"}, (tmp / "missing").c_str(), false), -1); }),
              "Vexla: failed to execute 'true' (Win32 error=2)\n");
}

TEST(RunProcess, ChildrenInheritOnlyTheStandardStreams) {
    TempDir tmp;
    int fd = open((tmp / "held").c_str(), O_WRONLY | O_CREAT, 0600);  // no close-on-exec
    ASSERT_GE(fd, 0);
    // The descriptor at 57 has no close-on-exec flag, so only the launcher's own handling can keep
    // it out of the child.
    int high = dup2(fd, 57);
    ASSERT_EQ(high, 57);
    // The probe checks /proc/$$/fd in the child shell itself, since $$ is the shell's pid.
    const Args probe = {"sh", "-c",
                        "for n in 0 1 2 57; do if [ -e /proc/$$/fd/$n ]; then echo \"$n open\"; "
                        "else echo \"$n closed\"; fi; done"};
    std::string output;
    ASSERT_TRUE(run_process_capture(probe, nullptr, false, &output, 4096, nullptr));
    EXPECT_EQ(output, "0 open\n1 open\n2 open\n57 closed\n");
    close(high);
    close(fd);
}

TEST(RunProcess, ChildrenGetTheDefaultActionOfSigpipe) {
    // A host that ignores SIGPIPE (a server writing to sockets) must not pass
    // that on: a child writing into a closed pipe would otherwise spin on EPIPE.
    struct sigaction ignore = {}, saved = {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, &saved);
    // The child sends SIGPIPE to itself. With the default action it dies with 128 + SIGPIPE; an
    // inherited ignore would let it exit 0.
    int code = run_process({"sh", "-c", "kill -PIPE $$; exit 0"}, nullptr, true);
    sigaction(SIGPIPE, &saved, nullptr);
    EXPECT_EQ(code, 128 + SIGPIPE);
}

TEST(RunProcess, EnvironmentOverridesReachOnlyTheChild) {
    ScopedEnv env;
    env.set("VEXLA_T_KEEP", "kept");
    env.set("VEXLA_T_GONE", "there");
    env.set("VEXLA_T_CHANGED", "old");
    // nullopt removes a variable, other entries set or replace one, and a value holding "=" is
    // passed whole.
    const ChildEnv overrides = {{"VEXLA_T_CHANGED", "new"}, {"VEXLA_T_GONE", std::nullopt}, {"VEXLA_T_ADDED", "a=b"}};
    // ${VEXLA_T_GONE-unset} prints "unset" only when the variable is absent, not when it is empty,
    // so the check tells removal apart from emptying.
    const Args probe = {"sh", "-c", "echo \"$VEXLA_T_KEEP|${VEXLA_T_GONE-unset}|$VEXLA_T_CHANGED|$VEXLA_T_ADDED\""};
    std::string output;
    ASSERT_TRUE(run_process_capture(probe, nullptr, false, &output, 4096, nullptr, overrides));
    EXPECT_EQ(output, "kept|unset|new|a=b\n");
    // run_process takes the same overrides as its fourth argument.
    EXPECT_EQ(run_process({"sh", "-c", "test \"$VEXLA_T_CHANGED\" = new"}, nullptr, true, overrides), 0);
    // Our own environment is as it was.
    EXPECT_STREQ(std::getenv("VEXLA_T_CHANGED"), "old");
    EXPECT_STREQ(std::getenv("VEXLA_T_GONE"), "there");
    EXPECT_EQ(std::getenv("VEXLA_T_ADDED"), nullptr);
}

TEST(RunProcessCapture, ReadsLargeOutputToItsEndAndKeepsTheBufferBound) {
    // 4 MiB is far beyond any pipe buffer: a reader that stopped early would hang here.
    const Args big = {"sh", "-c", "head -c 4194304 /dev/zero | tr '\\0' x"};
    // Each pair is buffer size and bytes expected. A buffer of n keeps at most n - 1 bytes: 100
    // keeps 99 and 1 keeps none, while 8 MiB holds all 4194304 bytes.
    const std::pair<std::size_t, std::size_t> limits[] = {{100, 99}, {1, 0}, {0, 0}, {8 << 20, 4194304}};
    for (const auto& [buf_len, kept] : limits) {
        std::string output = "stale";
        int code = -1;
        // The fourth argument true merges standard error into the captured output; here it is
        // empty anyway.
        ASSERT_TRUE(run_process_capture(big, nullptr, true, &output, buf_len, &code)) << buf_len;
        EXPECT_EQ(code, 0);
        if (buf_len == 0) {
            EXPECT_EQ(output, "stale");  // no buffer, nothing touched
            continue;
        }
        EXPECT_EQ(output.size(), kept) << buf_len;
        EXPECT_EQ(output.find_first_not_of('x'), std::string::npos);
    }
}

TEST(RunProcessCapture, MergesStandardErrorOnlyWhenAsked) {
    const Args talker = {"sh", "-c", "echo out; echo err >&2"};
    std::string output;
    // With true, both lines land in the capture in the order the shell wrote them.
    ASSERT_TRUE(run_process_capture(talker, nullptr, true, &output, 4096, nullptr));
    EXPECT_EQ(output, "out\nerr\n");

    // With false, standard error stays on our own descriptor 2, which console_output catches.
    std::string printed =
        console_output([&] { ASSERT_TRUE(run_process_capture(talker, nullptr, false, &output, 4096, nullptr)); });
    EXPECT_EQ(output, "out\n");
    EXPECT_EQ(printed, "err\n");
}

// Both are sig_atomic_t so the handler may read and write them. The launcher stores the running
// child's pid in published_child, and the handler copies it into seen_by_handler.
volatile std::sig_atomic_t published_child = 0;
volatile std::sig_atomic_t seen_by_handler = -1;
void record_published_child(int) { seen_by_handler = published_child; }

// A signal handler that ends the running child reads its pid: it is there
// while the child runs, and gone once the child is reaped.
TEST(RunProcessCapture, PublishesTheRunningChildForASignalHandler) {
    struct sigaction record = {}, saved = {};
    record.sa_handler = record_published_child;
    sigaction(SIGUSR1, &record, &saved);
    std::string output;
    int code = -1;
    // $PPID is the launcher's process, so the handler runs while the child is still alive. The
    // child then echoes its own pid, which must match what the handler saw.
    bool ran = run_process_capture({"sh", "-c", "kill -USR1 $PPID; echo $$"}, nullptr, false, &output, 4096, &code, {},
                                   &published_child);
    sigaction(SIGUSR1, &saved, nullptr);
    ASSERT_TRUE(ran);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(std::to_string(seen_by_handler) + "\n", output);
    // After the child is reaped, the published pid is reset to 0.
    EXPECT_EQ(published_child, 0);
}

TEST(RunProcessCapture, GivesTheChildAnEmptyStandardInput) {
    std::string output = "stale";
    int code = -1;
    ASSERT_TRUE(
        run_process_capture({"sh", "-c", "wc -c; read line || echo eof"}, nullptr, false, &output, 4096, &code));
    EXPECT_EQ(code, 0);
    EXPECT_EQ(output, "0\neof\n");
}

// A piped child's outputs as (descriptor, limit) pairs, all fresh.
std::vector<ChildOutput> piped_outputs(std::initializer_list<std::pair<int, std::size_t>> pairs) {
    std::vector<ChildOutput> outputs;
    // Each output starts with an empty third member, so results from an earlier run cannot carry
    // over.
    for (const auto& [fd, limit] : pairs) outputs.push_back({fd, limit, {}});
    return outputs;
}

// True when this process has no child left, dead or alive.
bool no_child_left() {
    errno = 0;
    // ECHILD from waitpid(-1, WNOHANG) means no children at all; 0 means a running child, and a
    // pid means a dead one was found (and is reaped by this call).
    return waitpid(-1, nullptr, WNOHANG) < 0 && errno == ECHILD;
}

TEST(RunProcessPiped, KeepsAnOutputUpToItsLimitAndEndsTheChildBeyondIt) {
    const struct {
        const char* script;
        std::size_t limit;
        std::size_t kept;
        bool over;
    } cases[] = {
        {"head -c 4096 /dev/zero", 4096, 4096, false},
        {"head -c 4097 /dev/zero", 4096, 4096, true},
        {"head -c 0 /dev/zero", 0, 0, false},
        {"head -c 1 /dev/zero", 0, 0, true},
        // A writer that never stops: only the limit ends it.
        {"yes", 100000, 100000, true},
    };
    for (const auto& c : cases) {
        auto outputs = piped_outputs({{1, c.limit}});
        int code = run_process_piped({"sh", "-c", c.script}, {}, outputs);
        EXPECT_EQ(outputs[0].data.size(), c.kept) << c.script;
        EXPECT_EQ(outputs[0].over_limit, c.over) << c.script;
        // A child past its limit was ended by the launcher, so its exit code is not checked.
        if (!c.over) {
            EXPECT_EQ(code, 0) << c.script;
        }
        // Every run, ended or not, must leave its child reaped.
        EXPECT_TRUE(no_child_left()) << c.script;
    }
}

TEST(RunProcessPiped, KillsAChildThatIgnoresTheRequestToEnd) {
    auto outputs = piped_outputs({{1, 10}});
    // Past its limit, it neither writes again (which SIGPIPE would end) nor goes.
    int code = run_process_piped({"sh", "-c", "trap '' TERM; echo 0123456789abc; exec sleep 600"}, {}, outputs);
    EXPECT_TRUE(outputs[0].over_limit);
    EXPECT_EQ(code, 128 + SIGKILL);
    EXPECT_TRUE(no_child_left());
}

TEST(RunProcessPiped, ServesEveryPipeAtOnce) {
    // Each stream is far beyond a pipe buffer, and the child finishes one
    // before it starts the next: served one at a time, they would block.
    const std::string config(300000, 'c');
    const std::string body(300000, 'b');
    auto outputs = piped_outputs({{1, 1 << 20}, {3, 1 << 20}});
    const Args relay = {"sh", "-c", "cat <&4 >&3; cat"};
    // Inputs pair a descriptor with the bytes written into it: config goes to standard input, body
    // to descriptor 4.
    int code = run_process_piped(relay, {{0, config}, {4, body}}, outputs);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(outputs[0].data, config);
    EXPECT_EQ(outputs[1].data, body);
    EXPECT_FALSE(outputs[0].over_limit || outputs[1].over_limit);
}

TEST(RunProcessPiped, SurvivesAChildThatReadsNothing) {
    // Our own SIGPIPE is left at its default: a write into the closed pipe
    // would end this test binary.
    struct sigaction by_default = {}, saved = {};
    by_default.sa_handler = SIG_DFL;
    sigaction(SIGPIPE, &by_default, &saved);
    const std::string input(1 << 20, 'i');
    auto outputs = piped_outputs({{1, 100}});
    // The child closes both input descriptors at once, so the 1 MiB writes into them meet closed
    // pipes.
    int code = run_process_piped({"sh", "-c", "exec 0<&- 4<&-; echo done"}, {{0, input}, {4, input}}, outputs);
    sigset_t pending;
    // Beyond surviving, the run must leave no SIGPIPE pending for this process.
    sigpending(&pending);
    sigaction(SIGPIPE, &saved, nullptr);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(outputs[0].data, "done\n");
    EXPECT_FALSE(sigismember(&pending, SIGPIPE));
}

TEST(RunProcessPiped, GivesTheChildOnlyItsPipesAndTheNullDevice) {
    const Args probe = {"sh", "-c",
                        "for n in 0 1 2 3 4 5; do if [ -e /proc/$$/fd/$n ]; then target=$(readlink /proc/$$/fd/$n); "
                        "echo \"$n ${target%%[[]*}\" >&3; else echo \"$n closed\" >&3; fi; done; echo to-stderr >&2"};
    auto outputs = piped_outputs({{3, 4096}});
    std::string printed = console_output([&] { EXPECT_EQ(run_process_piped(probe, {}, outputs), 0); });
    // Standard input, output and error go to /dev/null, only 3 is a pipe, and 4 and 5 are closed;
    // the echo to standard error is lost, so nothing is printed.
    EXPECT_EQ(outputs[0].data, "0 /dev/null\n1 /dev/null\n2 /dev/null\n3 pipe:\n4 closed\n5 closed\n");
    EXPECT_EQ(printed, "");
}

TEST(RunProcessPiped, ReportsAProgramThatCannotStart) {
    auto outputs = piped_outputs({{1, 10}});
    std::string printed = console_output([&] {
        // A missing program prints the message once; the empty argument list that follows fails
        // silently.
        EXPECT_EQ(run_process_piped({"vexla-no-such-program"}, {}, outputs), -1);
        EXPECT_EQ(run_process_piped({}, {}, outputs), -1);
    });
    EXPECT_EQ(printed, "Vexla: failed to execute 'vexla-no-such-program' (Win32 error=2)\n");
}

using namespace std::chrono_literals;

// The pid a script wrote as the first word of `text`; 0 when there is none.
pid_t written_pid(const std::string& text) { return static_cast<pid_t>(std::atoi(text.c_str())); }

TEST(RunProcessWatched, EndsTheWholeGroupOfAChildThatWritesNothingForTheLimit) {
    // Each script first names another member of its group, which must go too.
    const struct {
        const char* why;
        const char* script;
        int code;
    } cases[] = {
        {"silent", "sleep 600 & echo $!; exec sleep 600", 128 + SIGTERM},
        {"its output closed", "sleep 600 >&- 2>&- & echo $!; exec sleep 600 >&- 2>&-", 128 + SIGTERM},
        {"a member ignores SIGTERM", "sh -c 'trap \"\" TERM; exec sleep 600' & echo $!; exec sleep 600", 128 + SIGTERM},
        {"the child ignores SIGTERM", "trap '' TERM; sleep 600 & echo $!; exec sleep 600", 128 + SIGKILL},
    };
    for (const auto& c : cases) {
        std::string output;
        WatchedExit ended =
            run_process_watched({"sh", "-c", c.script}, nullptr, {}, {.silence_limit = 300ms}, &output, 64);
        EXPECT_TRUE(ended.silent) << c.why;
        EXPECT_EQ(ended.code, c.code) << c.why;
        pid_t member = written_pid(output);
        ASSERT_GT(member, 0) << c.why;
        // The member is our grandchild; the SIGKILL afterwards only cleans up if it outlived the
        // check, and it does not affect no_child_left.
        EXPECT_TRUE(dies_soon(member)) << c.why;
        kill(member, SIGKILL);
    }
    EXPECT_TRUE(no_child_left());
}

// Shows nothing of what it is passed, as a filter that drops progress does.
class DropEverythingFilter : public OutputFilter {
public:
    std::string pass(std::string_view) override { return {}; }
    std::string finish() override { return {}; }
};

// The 16 writes are 0.1 s apart, so each pause stays well under the 800 ms limit even though the
// run outlasts it.
TEST(RunProcessWatched, LetsAChildRunAsLongAsItsPausesStayShorterThanTheLimit) {
    // Either stream keeps it going, and so do updates ended by \r that a
    // filter drops (git's meters on standard error); the whole run lasts
    // twice the limit.
    std::string lines;
    for (int i = 1; i <= 16; ++i) lines += std::to_string(i) + "\n";
    const struct {
        const char* why;
        const char* write;
        bool filtered;
        std::string printed;
    } cases[] = {
        {"standard output", "echo $i", false, lines},
        {"standard error", "echo $i >&2", false, lines},
        {"updates that a filter drops", "printf 'Receiving objects: %d%%\\r' $i >&2", true, ""},
    };
    for (const auto& c : cases) {
        std::string script = std::string("for i in $(seq 16); do ") + c.write + "; sleep 0.1; done";
        DropEverythingFilter filter;
        std::string printed = console_output([&] {
            WatchedExit ended = run_process_watched({"sh", "-c", script}, nullptr, {}, {.silence_limit = 800ms},
                                                    nullptr, 0, c.filtered ? &filter : nullptr);
            EXPECT_FALSE(ended.silent) << c.why;
            EXPECT_EQ(ended.code, 0) << c.why;
        });
        EXPECT_EQ(printed, c.printed) << c.why;
    }
}

TEST(RunProcessWatched, CopiesStandardErrorAndStandardOutputUnlessItIsTaken) {
    const Args talker = {"sh", "-c", "echo out; echo err >&2; read line || echo no-input; exit 3"};
    Captured printed =
        capture_output([&] { EXPECT_EQ(run_process_watched(talker, nullptr, {}, {.silence_limit = 10s}).code, 3); });
    // Without an output buffer both streams reach ours; "no-input" shows the child's standard
    // input is empty.
    EXPECT_EQ(printed.out, "out\nno-input\n");
    EXPECT_EQ(printed.err, "err\n");

    std::string output = "stale";
    printed = capture_output(
        [&] { EXPECT_EQ(run_process_watched(talker, nullptr, {}, {.silence_limit = 10s}, &output, 4).code, 3); });
    EXPECT_EQ(output, "out");
    EXPECT_EQ(printed.out, "");
    EXPECT_EQ(printed.err, "err\n");
}

// Shows what it is passed in capitals, and "<end>" once the child has ended.
class CapitalsFilter : public OutputFilter {
public:
    std::string pass(std::string_view bytes) override {
        std::string shown(bytes);
        for (char& c : shown) {
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        }
        return shown;
    }
    // "<end>" shows where finish's result lands: after everything pass returned.
    std::string finish() override { return "<end>"; }
};

TEST(RunProcessWatched, CopiesWhatTheFilterPassesOfStandardErrorOnly) {
    const struct {
        const char* why;
        const char* script;
        std::chrono::milliseconds limit;
    } cases[] = {
        {"it exits", "echo out; echo err >&2; exit 3", 10s},
        {"it falls silent", "echo out; echo err >&2; exec sleep 600", 300ms},
    };
    for (const auto& c : cases) {
        CapitalsFilter filter;
        Captured printed = capture_output([&] {
            run_process_watched({"sh", "-c", c.script}, nullptr, {}, {.silence_limit = c.limit}, nullptr, 0, &filter);
        });
        EXPECT_EQ(printed.out, "out\n") << c.why;
        // Only standard error goes through the filter, and finish's text follows it both when the
        // child exits and when it is ended for silence.
        EXPECT_EQ(printed.err, "ERR\n<end>") << c.why;
    }
}

TEST(RunProcessWatched, RunsTheChildInAGroupOfItsOwnInTheGivenDirectory) {
    TempDir tmp;
    std::string output;
    // The fifth field of /proc/$$/stat is the process group id; pwd runs only if it equals the
    // child's own pid, that is, if the child leads a new group.
    const Args probe = {"sh", "-c", "read -r _ _ _ _ group _ < /proc/$$/stat; [ \"$group\" = $$ ] && pwd"};
    EXPECT_EQ(
        run_process_watched(probe, tmp.path().c_str(), {{"VEXLA_PROBE", "x"}}, {.silence_limit = 10s}, &output, 4096)
            .code,
        0);
    EXPECT_EQ(output, tmp.path() + "\n");
}

TEST(RunProcessWatched, ReportsAProgramThatCannotStart) {
    std::string printed = console_output([&] {
        EXPECT_EQ(run_process_watched({"vexla-no-such-program"}, nullptr, {}, {.silence_limit = 10s}).code, -1);
        EXPECT_EQ(run_process_watched({}, nullptr, {}, {.silence_limit = 10s}).code, -1);
    });
    EXPECT_EQ(printed, "Vexla: failed to execute 'vexla-no-such-program' (Win32 error=2)\n");
}

TEST(RunProcessWatchedDeathTest, AnEndingSignalEndsTheChildsGroupAndThenUs) {
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        TempDir tmp;
        const std::string member_file = tmp / "member";
        // The child records its background member in a file, then sends the signal to its parent,
        // the launcher inside the forked death-test process.
        const std::string script =
            "sleep 600 & echo $! > '" + member_file + "'; kill -" + std::to_string(signal) + " $PPID; exec sleep 600";
        EXPECT_EXIT(
            {
                // As at a terminal, whatever the test was started with.
                std::signal(signal, SIG_DFL);
                run_process_watched({"sh", "-c", script}, nullptr, {}, {.silence_limit = 60s});
            },
            testing::KilledBySignal(signal), "")
            << signal;
        // The file outlives the death-test process, so the member's pid can be read here and its
        // end checked.
        std::ifstream in(member_file);
        std::string text;
        std::getline(in, text);
        pid_t member = written_pid(text);
        ASSERT_GT(member, 0) << signal;
        EXPECT_TRUE(dies_soon(member)) << signal;
        kill(member, SIGKILL);
    }
}

void ignore_signal(int) {}

TEST(RunProcessWatched, LeavesAnIgnoredSignalIgnoredAndGivesEveryOldActionBack) {
    struct sigaction ignored = {}, handled = {}, saved_int = {}, saved_hup = {};
    ignored.sa_handler = SIG_IGN;
    handled.sa_handler = ignore_signal;
    // SIGINT starts ignored and SIGHUP has a handler; the child then sends SIGINT to the launcher.
    sigaction(SIGINT, &ignored, &saved_int);
    sigaction(SIGHUP, &handled, &saved_hup);
    std::string output;
    WatchedExit ended = run_process_watched({"sh", "-c", "kill -INT $PPID; echo still-here"}, nullptr, {},
                                            {.silence_limit = 10s}, &output, 64);
    struct sigaction after_int = {}, after_hup = {};
    // Each call restores the saved action and returns whatever was installed after the launcher
    // finished, which must equal what was set before.
    sigaction(SIGINT, &saved_int, &after_int);
    sigaction(SIGHUP, &saved_hup, &after_hup);
    EXPECT_EQ(ended.code, 0);
    EXPECT_EQ(output, "still-here\n");
    EXPECT_EQ(after_int.sa_handler, SIG_IGN);
    EXPECT_EQ(after_hup.sa_handler, &ignore_signal);
}

// True while process `pid` (not our child) runs: neither gone nor a zombie.
bool still_running(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    if (!std::getline(stat, text)) return false;
    // The command name may hold spaces or ")", so the last ")" is searched for. In "12 (sleep) S
    // ..." it sits at index 9, and the state letter at index 11 is "S".
    std::size_t name_end = text.rfind(')');
    return name_end != std::string::npos && name_end + 2 < text.size() && text[name_end + 2] != 'Z';
}

// Writes empty files into its working directory without end, after it named
// a member of its group that does nothing: each file counts as an entry.
constexpr const char* kEndlessWriter = "sleep 600 & echo $!; i=0; while :; do i=$((i+1)); : > f$i; done";

TEST(RunProcessWatched, EndsAChildWhoseTreePassesTheBound) {
    // In a group of its own the whole group goes; in ours, the child alone.
    for (bool in_our_group : {false, true}) {
        TempDir tmp;
        const std::string tree = tmp.make_dirs("tree");
        // The working tree is bounded to 1 MiB while the silence limit of 60 s stays far off, so
        // only the bound can end the writer.
        WatchRules rules = {.silence_limit = 60s, .bounded_dir = tree, .disk_bound = 1 << 20};
        rules.in_our_group = in_our_group;
        std::string output;
        WatchedExit ended = run_process_watched({"sh", "-c", kEndlessWriter}, tree.c_str(), {}, rules, &output, 64);
        EXPECT_TRUE(ended.over_bound) << in_our_group;
        EXPECT_FALSE(ended.silent) << in_our_group;
        EXPECT_EQ(ended.code, 128 + SIGTERM) << in_our_group;
        pid_t member = written_pid(output);
        ASSERT_GT(member, 0) << in_our_group;
        // In its own group the member is ended with the child; in our group only the child is
        // ended and the member keeps running.
        EXPECT_EQ(still_running(member), in_our_group) << in_our_group;
        kill(member, SIGKILL);
        EXPECT_TRUE(dies_soon(member)) << in_our_group;
    }
    EXPECT_TRUE(no_child_left());
}

TEST(RunProcessWatched, HoldsAChildQuickerThanTheWatchdogToTheBound) {
    const struct {
        const char* why;
        int files;
        bool over;
    } cases[] = {
        {"within the bound", 10, false},
        {"past the bound before the first sum", 300, true},
    };
    for (const auto& c : cases) {
        TempDir tmp;
        const std::string tree = tmp.make_dirs("tree");
        const std::string script = "for i in $(seq " + std::to_string(c.files) + "); do : > f$i; done";
        WatchedExit ended = run_process_watched({"sh", "-c", script}, tree.c_str(), {},
                                                {.silence_limit = 60s, .bounded_dir = tree, .disk_bound = 1 << 20});
        EXPECT_EQ(ended.over_bound, c.over) << c.why;
        EXPECT_EQ(ended.code, 0) << c.why;
    }
}

TEST(RunProcessWatched, GivesTheChildTheLowerFileSizeLimit) {
    rlimit before = {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
    const struct {
        const char* why;
        rlim_t ours;
        std::uint64_t asked;
        std::uintmax_t written;
    } cases[] = {
        {"the one asked for", before.rlim_cur, 1 << 20, 1 << 20},
        {"ours, when it is lower", 512 << 10, 1 << 20, 512 << 10},
    };
    for (const auto& c : cases) {
        TempDir tmp;
        rlimit ours = before;
        ours.rlim_cur = c.ours;
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &ours), 0);
        WatchedExit ended =
            run_process_watched({"sh", "-c", "exec head -c 3000000 /dev/zero > big"}, tmp.path().c_str(), {},
                                {.silence_limit = 60s, .file_size_limit = c.asked});
        rlimit after = {};
        getrlimit(RLIMIT_FSIZE, &after);
        // Our limit is read and restored before any expectation, so a failure cannot leave it
        // lowered.
        setrlimit(RLIMIT_FSIZE, &before);
        EXPECT_EQ(ended.code, 128 + SIGXFSZ) << c.why;
        EXPECT_EQ(std::filesystem::file_size(tmp / "big"), c.written) << c.why;
        EXPECT_EQ(after.rlim_cur, c.ours) << c.why;
        EXPECT_EQ(after.rlim_max, before.rlim_max) << c.why;
    }
}

TEST(RunProcessWatched, RunsAChildInOurGroupOnOurStandardInput) {
    int typed[2];
    ASSERT_EQ(pipe(typed), 0);
    ASSERT_EQ(write(typed[1], "typed\n", 6), 6);
    // Closing the write end gives the reader end of file after "typed".
    close(typed[1]);
    int saved_input = dup(0);
    dup2(typed[0], 0);
    close(typed[0]);
    std::string output;
    const Args probe = {"sh", "-c", "read -r _ _ _ _ group _ < /proc/$$/stat; read -r line; echo \"$group $line\""};
    // With in_our_group the child shares our process group and reads our standard input, here the
    // pipe.
    WatchedExit ended = run_process_watched(probe, nullptr, {}, {.in_our_group = true}, &output, 4096);
    dup2(saved_input, 0);
    close(saved_input);
    EXPECT_EQ(ended.code, 0);
    EXPECT_EQ(output, std::to_string(getpgrp()) + " typed\n");
}

TEST(RunProcessWatchedDeathTest, AnEndingSignalEndsAChildInOurGroupByItsPid) {
    TempDir tmp;
    const std::string pids_file = tmp / "pids";
    // The file holds the child's pid ($$) and the member's pid ($!).
    const std::string script = "sleep 600 & echo $$ $! > '" + pids_file + "'; kill -TERM $PPID; exec sleep 600";
    EXPECT_EXIT(
        {
            std::signal(SIGTERM, SIG_DFL);
            run_process_watched({"sh", "-c", script}, nullptr, {}, {.in_our_group = true});
        },
        testing::KilledBySignal(SIGTERM), "");
    std::ifstream in(pids_file);
    pid_t child = 0, member = 0;
    in >> child >> member;
    ASSERT_GT(child, 0);
    ASSERT_GT(member, 0);
    EXPECT_TRUE(dies_soon(child));
    // Only the child is ended by its pid; the member of the shared group keeps running and is
    // killed afterwards.
    EXPECT_TRUE(still_running(member));
    kill(member, SIGKILL);
}

// Where a process stands towards a terminal.
enum class TerminalPlace { none, session_leader, background, brought_forward };

// Whether in_terminal_foreground holds in a child at `place`: in a new
// session, with a fresh pseudo-terminal as its controlling terminal unless
// `none`; `background` is a second group of that session, `brought_forward`
// that group made the terminal's foreground.
bool foreground_at(TerminalPlace place) {
    std::string terminal;
    int master = open_pseudo_terminal(O_RDWR | O_NOCTTY, terminal);
    if (master < 0) return false;
    // Flushing before fork keeps buffered text from being written by both processes.
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        bool second_group = place == TerminalPlace::background || place == TerminalPlace::brought_forward;
        int fd = lead_session_at(place == TerminalPlace::none ? nullptr : terminal.c_str(), second_group, 2);
        // Exit code 2 marks a failed setup, 1 a foreground answer and 0 a background one.
        if (place != TerminalPlace::none && fd < 0) _exit(2);
        if (place == TerminalPlace::brought_forward) {
            // Ignoring SIGTTOU keeps tcsetpgrp, called from a background group, from stopping the
            // process.
            std::signal(SIGTTOU, SIG_IGN);
            if (tcsetpgrp(fd, getpgrp()) != 0) _exit(2);
        }
        _exit(in_terminal_foreground() ? 1 : 0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    close(master);
    // A setup failure (code 2) is reported separately here, so it does not read as a plain "not
    // foreground".
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) < 2) << static_cast<int>(place);
    return WIFEXITED(status) && WEXITSTATUS(status) == 1;
}

TEST(InTerminalForeground, HoldsForTheTerminalsForegroundGroupOnly) {
    const std::pair<TerminalPlace, bool> cases[] = {
        {TerminalPlace::none, false},
        {TerminalPlace::session_leader, true},
        {TerminalPlace::background, false},
        {TerminalPlace::brought_forward, true},
    };
    for (const auto& [place, foreground] : cases) {
        EXPECT_EQ(foreground_at(place), foreground) << static_cast<int>(place);
    }
}

class TempDirs : public ::testing::Test {
protected:
    void SetUp() override {
        // All three base variables are cleared so the host's settings cannot choose the base
        // directory.
        env.unset("TMPDIR");
        env.unset("TEMP");
        env.unset("TMP");
    }
    ScopedEnv env;
    TempDir tmp;
};

TEST_F(TempDirs, AreFreshPrivateAndNamedAfterTheProcess) {
    env.set("TMPDIR", tmp.path());
    std::string first, second;
    ASSERT_TRUE(make_temp_dir("vexla-build", first));
    ASSERT_TRUE(make_temp_dir("vexla-build", second));
    EXPECT_NE(first, second);
    // A name is the base, the prefix, our pid, a counter and a final 0 on the first try; two calls
    // must differ, which the counter ensures.
    const std::regex shape(tmp.path() + "/vexla-build-" + std::to_string(getpid()) + "-[0-9]+-0");
    for (const std::string& dir : {first, second}) {
        EXPECT_TRUE(std::regex_match(dir, shape)) << dir;
        struct stat info;
        ASSERT_EQ(stat(dir.c_str(), &info), 0);
        EXPECT_TRUE(S_ISDIR(info.st_mode));
        // Only the owner may enter the directory: the mode is exactly 0700.
        EXPECT_EQ(info.st_mode & 07777, 0700u) << dir;
    }
}

TEST_F(TempDirs, TakeTheFirstNonEmptyBase) {
    tmp.make_dirs("temp");
    tmp.make_dirs("tmp");
    const struct {
        const char* tmpdir;
        const char* temp;
        const char* tmp_var;
        std::string base;
    } cases[] = {
        {"", "temp", "tmp", "temp"},
        {nullptr, nullptr, "tmp", "tmp"},
        {"", "", "", "/tmp"},
    };
    // The working directory is tmp, so the relative bases name the directories made above.
    ScopedCwd cwd(tmp.path());
    for (const auto& c : cases) {
        const std::pair<const char*, const char*> vars[] = {{"TMPDIR", c.tmpdir}, {"TEMP", c.temp}, {"TMP", c.tmp_var}};
        for (const auto& [name, value] : vars) {
            if (value) env.set(name, value);
            else env.unset(name);
        }
        std::string dir;
        ASSERT_TRUE(make_temp_dir("t", dir)) << c.base;
        std::string parent;
        path_dirname(dir, parent);
        EXPECT_EQ(parent, c.base);
        // Each directory is removed so the /tmp case leaves nothing behind.
        std::filesystem::remove(dir);
    }
}

TEST_F(TempDirs, SkipNamesThatAlreadyExist) {
    env.set("TMPDIR", tmp.path());
    std::string first;
    ASSERT_TRUE(make_temp_dir("x", first));
    // Occupy the next candidates: each attempt advances the counter and k.
    const std::string pid = std::to_string(getpid());
    // Starting three from the end skips the final "-0" and finds the dash before the counter;
    // stoul then reads the counter, stopping at the next dash.
    std::size_t dash = first.rfind('-', first.size() - 3);
    unsigned long counter = std::stoul(first.substr(dash + 1));
    tmp.make_dirs("x-" + pid + "-" + std::to_string(counter + 1) + "-0");
    // With a counter of 5, x-pid-6-0 and x-pid-7-1 are taken, so the next call must end at
    // x-pid-8-2.
    tmp.make_dirs("x-" + pid + "-" + std::to_string(counter + 2) + "-1");
    std::string next;
    ASSERT_TRUE(make_temp_dir("x", next));
    EXPECT_EQ(next, tmp / "x-" + pid + "-" + std::to_string(counter + 3) + "-2");
}

TEST_F(TempDirs, ReportFailuresThroughErrno) {
    std::string out = "untouched";
    // A missing base directory fails with ENOENT.
    env.set("TMPDIR", tmp / "missing");
    errno = 0;
    EXPECT_FALSE(make_temp_dir("x", out));
    EXPECT_EQ(errno, ENOENT);

    env.set("TMPDIR", tmp.path());
    errno = 0;
    // A prefix of kPathLimit characters cannot make a name that fits, so the call fails with
    // ENAMETOOLONG and leaves out as it was.
    EXPECT_FALSE(make_temp_dir(std::string(kPathLimit, 'n'), out));
    EXPECT_EQ(errno, ENAMETOOLONG);
    EXPECT_EQ(out, "untouched");
}

}  // namespace

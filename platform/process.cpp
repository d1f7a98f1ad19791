// Child processes: command lines and their quoting, environments, spawning
// and waiting, captured output and piped children, and whether a child of
// ours may ask at the terminal.
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/platform.h"
#include "platform/process_internal.h"

extern char** environ;

namespace {

enum class ProcessMessage {
    could_not_start,  // program, system error
    count,
};

constexpr MessageRow<ProcessMessage> kMessages[] = {
    {ProcessMessage::could_not_start, MessageStream::err, "Vexla: '%s' calistirilamadi (Win32 hata=%lu)\n",
     "Vexla: failed to execute '%s' (Win32 error=%lu)\n"},
};
// A new message is an enumerator before `count` and a row at its place here.
static_assert(message_table_in_step<kMessages, ProcessMessage::count>());

bool needs_quotes(const std::string& arg) { return arg.empty() || arg.find_first_of(" \t\n\v\"") != std::string::npos; }

// Appends one argument in double quotes so that the Microsoft C runtime's
// splitting rules give it back unchanged.
void append_quoted(std::string& line, const std::string& arg) {
    line += '"';
    std::size_t backslashes = 0;
    for (char c : arg) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        if (c == '"') {
            line.append(backslashes * 2 + 1, '\\');  // n backslashes + quote: 2n+1 and the quote
        } else {
            line.append(backslashes, '\\');
        }
        backslashes = 0;
        line += c;
    }
    line.append(backslashes * 2, '\\');  // keep the closing quote a quote
    line += '"';
}

// posix_spawn's file actions, destroyed when they go out of scope.
class FileActions {
public:
    FileActions() { posix_spawn_file_actions_init(&actions_); }
    FileActions(const FileActions&) = delete;
    FileActions& operator=(const FileActions&) = delete;
    ~FileActions() { posix_spawn_file_actions_destroy(&actions_); }
    posix_spawn_file_actions_t* get() { return &actions_; }

private:
    posix_spawn_file_actions_t actions_;
};

// Our environment with `overrides` applied, as the strings a child receives.
std::vector<std::string> child_environment(const ChildEnv& overrides) {
    std::vector<std::string> entries;
    for (char** entry = environ; entry && *entry; ++entry) {
        std::string_view text(*entry);
        std::string_view name = text.substr(0, text.find('='));
        bool overridden =
            std::any_of(overrides.begin(), overrides.end(), [&](const auto& change) { return change.first == name; });
        if (!overridden) entries.emplace_back(text);
    }
    for (const auto& [name, value] : overrides) {
        if (value) entries.push_back(name + "=" + *value);
    }
    return entries;
}

// Waits for a child whose pid `running` holds: until it ended, without
// reaping it, then takes the pid back and reaps it.
int wait_published_child(pid_t pid, volatile std::sig_atomic_t* running) {
    siginfo_t info;
    while (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {}
    SignalsHeld held(true);
    *running = 0;
    return wait_child(pid);
}

// How long a child we end may take over SIGTERM before SIGKILL follows, in
// steps of kEndStepNs.
constexpr int kEndSteps = 200;
constexpr long kEndStepNs = 10 * 1000 * 1000;

// One pipe between us and a piped child: our end, and how far it has gone.
struct PipeEnd {
    Descriptor ours;
    std::size_t done = 0;  // bytes of an input written
};

// Writes what the pipe can take now; false once the input is finished (all
// written, or the child stopped reading).
bool feed_input(PipeEnd& end, std::string_view data) {
    while (end.done < data.size()) {
        ssize_t written = write(end.ours.get(), data.data() + end.done, data.size() - end.done);
        if (written < 0 && errno == EINTR) continue;
        if (written < 0 && errno == EAGAIN) return true;
        if (written <= 0) return false;
        end.done += static_cast<std::size_t>(written);
    }
    return false;
}

// Reads what the pipe holds now, never past one byte beyond the limit; false
// at the end of the output or once the limit is passed.
bool drain_output(PipeEnd& end, ChildOutput& output, std::vector<char>& chunk) {
    for (;;) {
        std::size_t room = output.limit + 1 - output.data.size();
        ssize_t got = read(end.ours.get(), chunk.data(), std::min(room, chunk.size()));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0 && errno == EAGAIN) return true;
        if (got <= 0) return false;
        output.data.append(chunk.data(), static_cast<std::size_t>(got));
        if (output.data.size() > output.limit) {
            output.data.resize(output.limit);
            output.over_limit = true;
            return false;
        }
    }
}

}  // namespace

int spawn_child(const std::vector<std::string>& args, const char* cwd, const ChildStreams& streams, const ChildEnv& env,
                pid_t* pid, bool own_group) {
    // A program named by a path must not be looked up again from the child's
    // new working directory.
    std::string program = args[0];
    bool by_path = program.find('/') != std::string::npos;
    if (by_path && program[0] != '/') {
        char here[kPathLimit];
        if (!getcwd(here, sizeof here)) return errno;
        program = std::string(here) + "/" + program;
    }

    FileActions actions;
    if (streams.in >= 0) posix_spawn_file_actions_adddup2(actions.get(), streams.in, 0);
    if (streams.out >= 0) posix_spawn_file_actions_adddup2(actions.get(), streams.out, 1);
    if (streams.err >= 0) posix_spawn_file_actions_adddup2(actions.get(), streams.err, 2);
    int first_unmapped = 3;
    for (const auto& [ours, theirs] : streams.more) {
        posix_spawn_file_actions_adddup2(actions.get(), ours, theirs);
        first_unmapped = std::max(first_unmapped, theirs + 1);
    }
    // The child inherits nothing but its standard streams and the mapped ones.
    posix_spawn_file_actions_addclosefrom_np(actions.get(), first_unmapped);
    if (cwd) posix_spawn_file_actions_addchdir_np(actions.get(), cwd);

    // A child starts with nothing blocked and with the default action of SIGPIPE,
    // so that a writer into a closed pipe ends as it normally would.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t signals;
    sigemptyset(&signals);
    posix_spawnattr_setsigmask(&attributes, &signals);
    sigaddset(&signals, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &signals);
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    if (own_group) {
        posix_spawnattr_setpgroup(&attributes, 0);
        flags |= POSIX_SPAWN_SETPGROUP;
    }
    posix_spawnattr_setflags(&attributes, flags);

    std::vector<char*> argv;
    argv.reserve(args.size() + 1);
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);

    std::vector<std::string> env_entries;
    std::vector<char*> envp;
    if (!env.empty()) {
        env_entries = child_environment(env);
        for (std::string& entry : env_entries) envp.push_back(entry.data());
        envp.push_back(nullptr);
    }
    char** child_env = env.empty() ? environ : envp.data();

    // Whatever the parent printed must come before the child's output.
    std::fflush(nullptr);
    int error = by_path ? posix_spawn(pid, program.c_str(), actions.get(), &attributes, argv.data(), child_env)
                        : posix_spawnp(pid, program.c_str(), actions.get(), &attributes, argv.data(), child_env);
    posix_spawnattr_destroy(&attributes);
    return error;
}

int wait_child(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return 1;
    }
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return 1;
}

bool startable(const std::vector<std::string>& args) {
    std::string line;
    return !args.empty() && build_command_line(args, line);
}

int end_child(pid_t pid, bool whole_group) {
    pid_t target = whole_group ? -pid : pid;
    kill(target, SIGTERM);
    int code = -1;  // until the child is reaped
    for (int step = 0; step < kEndSteps; ++step) {
        if (code < 0) {
            int status = 0;
            pid_t done = waitpid(pid, &status, WNOHANG);
            if (done == pid) code = WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
            if (done < 0 && errno != EINTR) code = 1;
        }
        // An unreaped leader still counts as a member; once it is reaped, the
        // group is gone when no one is left to signal.
        if (code >= 0 && (!whole_group || (kill(target, 0) != 0 && errno == ESRCH))) return code;
        timespec pause = {0, kEndStepNs};
        nanosleep(&pause, nullptr);
    }
    kill(target, SIGKILL);
    return code >= 0 ? code : wait_child(pid);
}

void report_start_failure(const std::string& program, int error) {
    print_message(kMessages, ProcessMessage::could_not_start, program.c_str(), static_cast<unsigned long>(error));
}

SigpipeBlock::SigpipeBlock() {
    sigemptyset(&pipe_only_);
    sigaddset(&pipe_only_, SIGPIPE);
    sigset_t pending;
    sigpending(&pending);
    was_pending_ = sigismember(&pending, SIGPIPE) == 1;
    pthread_sigmask(SIG_BLOCK, &pipe_only_, &saved_);
}

SigpipeBlock::~SigpipeBlock() {
    sigset_t pending;
    sigpending(&pending);
    if (!was_pending_ && sigismember(&pending, SIGPIPE) == 1) {
        timespec now = {0, 0};
        while (sigtimedwait(&pipe_only_, nullptr, &now) < 0 && errno == EINTR) {}
    }
    pthread_sigmask(SIG_SETMASK, &saved_, nullptr);
}

bool open_child_pipe(bool child_reads, int floor, Descriptor& ours, Descriptor& theirs) {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) return false;
    Descriptor read_end(ends[0]);
    Descriptor write_end(ends[1]);
    Descriptor& child_end = child_reads ? read_end : write_end;
    int high = fcntl(child_end.get(), F_DUPFD_CLOEXEC, floor);
    if (high < 0) return false;
    Descriptor& our_end = child_reads ? write_end : read_end;
    if (fcntl(our_end.get(), F_SETFL, O_NONBLOCK) != 0) {
        close(high);
        return false;
    }
    theirs.reset(high);
    ours.reset(our_end.release());
    return true;
}

bool build_command_line(const std::vector<std::string>& args, std::string& out) {
    std::string line;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (i > 0) line += ' ';
        if (needs_quotes(args[i])) append_quoted(line, args[i]);
        else line += args[i];
        if (line.size() + 1 > kCommandLineLimit) return false;
    }
    out = std::move(line);
    return true;
}

int run_process(const std::vector<std::string>& args, const char* cwd, bool quiet, const ChildEnv& env) {
    if (!startable(args)) return -1;
    // Without /dev/null the child simply shares the console.
    Descriptor null_device(quiet ? open("/dev/null", O_WRONLY | O_CLOEXEC) : -1);
    ChildStreams streams;
    streams.out = streams.err = null_device.get();

    pid_t pid = 0;
    int error = spawn_child(args, cwd, streams, env, &pid);
    null_device.reset();
    if (error != 0) {
        report_start_failure(args[0], error);
        return -1;
    }
    return wait_child(pid);
}

bool run_process_capture(const std::vector<std::string>& args, const char* cwd, bool merge_stderr, std::string* output,
                         std::size_t buf_len, int* exit_code, const ChildEnv& env,
                         volatile std::sig_atomic_t* running) {
    if (!startable(args)) {
        errno = E2BIG;
        return false;
    }
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) return false;
    Descriptor read_end(ends[0]);
    Descriptor write_end(ends[1]);
    Descriptor null_input(open("/dev/null", O_RDONLY | O_CLOEXEC));

    ChildStreams streams;
    streams.in = null_input.get();
    streams.out = write_end.get();
    if (merge_stderr) streams.err = write_end.get();
    pid_t pid = 0;
    int error = 0;
    {
        SignalsHeld held(running != nullptr);
        error = spawn_child(args, cwd, streams, env, &pid);
        if (error == 0 && running) *running = static_cast<std::sig_atomic_t>(pid);
    }
    // The end of the child's output is seen only once no writer is left here.
    write_end.reset();
    null_input.reset();
    if (error != 0) {
        errno = error;
        return false;
    }

    std::size_t keep = 0;
    if (output && buf_len > 0) {
        output->clear();
        keep = buf_len - 1;
    }
    std::vector<char> chunk(kReadChunk);
    for (;;) {
        ssize_t got = read(read_end.get(), chunk.data(), chunk.size());
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        // Output beyond the buffer is still read so that the child never blocks.
        if (output && output->size() < keep) {
            std::size_t room = keep - output->size();
            output->append(chunk.data(), std::min(room, static_cast<std::size_t>(got)));
        }
    }
    read_end.reset();
    int code = running ? wait_published_child(pid, running) : wait_child(pid);
    if (exit_code) *exit_code = code;
    return true;
}

int run_process_piped(const std::vector<std::string>& args, const std::vector<ChildInput>& inputs,
                      std::vector<ChildOutput>& outputs, const ChildEnv& env) {
    for (ChildOutput& output : outputs) {
        output.data.clear();
        output.over_limit = false;
    }
    if (!startable(args)) return -1;
    int floor = 3;
    for (const ChildInput& input : inputs) floor = std::max(floor, input.child_fd + 1);
    for (const ChildOutput& output : outputs) floor = std::max(floor, output.child_fd + 1);

    std::vector<PipeEnd> input_ends(inputs.size()), output_ends(outputs.size());
    std::vector<Descriptor> child_ends(inputs.size() + outputs.size());
    ChildStreams streams;
    auto map = [&streams](int ours, int theirs) {
        if (theirs == 0) streams.in = ours;
        else if (theirs == 1) streams.out = ours;
        else if (theirs == 2) streams.err = ours;
        else streams.more.emplace_back(ours, theirs);
    };
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        if (!open_child_pipe(true, floor, input_ends[i].ours, child_ends[i])) return -1;
        map(child_ends[i].get(), inputs[i].child_fd);
    }
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        Descriptor& child_end = child_ends[inputs.size() + i];
        if (!open_child_pipe(false, floor, output_ends[i].ours, child_end)) return -1;
        map(child_end.get(), outputs[i].child_fd);
    }
    // What no pipe serves reads from and writes to the null device.
    Descriptor null_input(streams.in < 0 ? open("/dev/null", O_RDONLY | O_CLOEXEC) : -1);
    Descriptor null_output(open("/dev/null", O_WRONLY | O_CLOEXEC));
    if (streams.in < 0) streams.in = null_input.get();
    if (streams.out < 0) streams.out = null_output.get();
    if (streams.err < 0) streams.err = null_output.get();

    SigpipeBlock no_sigpipe;
    pid_t pid = 0;
    int error = spawn_child(args, nullptr, streams, env, &pid);
    // An output ends only once no writer is left here, an input once no reader.
    child_ends.clear();
    null_input.reset();
    null_output.reset();
    if (error != 0) {
        report_start_failure(args[0], error);
        return -1;
    }

    std::vector<char> chunk(kReadChunk);
    bool over_limit = false;
    for (;;) {
        std::vector<pollfd> waiting;
        for (PipeEnd& end : input_ends) {
            if (end.ours.get() >= 0) waiting.push_back({end.ours.get(), POLLOUT, 0});
        }
        for (PipeEnd& end : output_ends) {
            if (end.ours.get() >= 0) waiting.push_back({end.ours.get(), POLLIN, 0});
        }
        if (waiting.empty() || over_limit) break;
        if (poll(waiting.data(), waiting.size(), -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (std::size_t i = 0; i < inputs.size(); ++i) {
            if (input_ends[i].ours.get() >= 0 && !feed_input(input_ends[i], inputs[i].data)) input_ends[i].ours.reset();
        }
        for (std::size_t i = 0; i < outputs.size() && !over_limit; ++i) {
            if (output_ends[i].ours.get() < 0 || drain_output(output_ends[i], outputs[i], chunk)) continue;
            output_ends[i].ours.reset();
            over_limit = outputs[i].over_limit;
        }
    }
    input_ends.clear();
    output_ends.clear();
    return over_limit ? end_child(pid) : wait_child(pid);
}

bool in_terminal_foreground() {
    // Opening the terminal neither makes it ours nor stops a background group.
    int terminal = open("/dev/tty", O_RDONLY | O_NOCTTY | O_CLOEXEC);
    if (terminal < 0) return false;
    pid_t foreground = tcgetpgrp(terminal);
    close(terminal);
    return foreground > 0 && foreground == getpgrp();
}

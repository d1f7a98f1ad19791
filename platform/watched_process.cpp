// Watched children: a child in a process group of its own, its output read
// through pipes under a watchdog, and ending signals relayed to its group.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <iterator>
#include <string_view>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/platform.h"
#include "platform/process_internal.h"

namespace {

// How often a watched child is looked at between its writes.
constexpr std::chrono::milliseconds kWatchTick{10};

// The process group of the watched child that runs now, for the signal
// handler; 0 when none runs. Changed only with every signal held, so the
// handler never signals a group that is not ours.
volatile std::sig_atomic_t watched_group = 0;

// The signals that end us; a watched child's group goes with us.
constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP};

// Async-signal-safe only: end the watched group, then die of the signal as if
// no handler had been there (the action was reset to the default on entry,
// and the signal is not blocked in here).
void end_group_on_signal(int signal) {
    pid_t group = static_cast<pid_t>(watched_group);
    if (group > 0) kill(-group, SIGKILL);
    raise(signal);
    _exit(128 + signal);
}

// While it lives, an ending signal that was not ignored ends the published
// group before it ends us; the old actions come back when it goes.
class GroupEndsWithUs {
public:
    GroupEndsWithUs() {
        for (std::size_t i = 0; i < std::size(kEndingSignals); ++i) {
            int signal = kEndingSignals[i];
            if (sigaction(signal, nullptr, &previous_[i]) != 0 || previous_[i].sa_handler == SIG_IGN) continue;
            struct sigaction action {};
            action.sa_handler = end_group_on_signal;
            // The other ending signals wait while the handler runs.
            sigemptyset(&action.sa_mask);
            for (int other : kEndingSignals) {
                if (other != signal) sigaddset(&action.sa_mask, other);
            }
            action.sa_flags = SA_RESETHAND | SA_NODEFER;
            installed_[i] = sigaction(signal, &action, nullptr) == 0;
        }
    }
    GroupEndsWithUs(const GroupEndsWithUs&) = delete;
    GroupEndsWithUs& operator=(const GroupEndsWithUs&) = delete;
    ~GroupEndsWithUs() {
        SignalsHeld held(true);
        watched_group = 0;
        for (std::size_t i = 0; i < std::size(kEndingSignals); ++i) {
            if (installed_[i]) sigaction(kEndingSignals[i], &previous_[i], nullptr);
        }
    }
    // To be called with every signal held, right after the child started.
    void publish(pid_t group) { watched_group = static_cast<std::sig_atomic_t>(group); }
    void forget() {
        SignalsHeld held(true);
        watched_group = 0;
    }

private:
    struct sigaction previous_[std::size(kEndingSignals)] = {};
    bool installed_[std::size(kEndingSignals)] = {};
};

// True once the child has ended. It stays unreaped, so neither its pid nor
// its group can pass to another process meanwhile.
bool has_ended(pid_t pid) {
    siginfo_t info = {};
    while (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
        if (errno != EINTR) return true;  // no such child: nothing left to watch
    }
    return info.si_pid == pid;
}

// Copies bytes onto our descriptor `fd`; what a closed stream of ours cannot
// take is lost.
void relay(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        ssize_t written = write(fd, data, size);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return;
        data += written;
        size -= static_cast<std::size_t>(written);
    }
}

// The two pipes of a watched child and where their bytes go.
class WatchedPipes {
public:
    WatchedPipes(std::string* output, std::size_t buf_len, OutputFilter* error_filter)
        : output_(output), error_filter_(error_filter), chunk_(kReadChunk) {
        if (output_) {
            output_->clear();
            keep_ = buf_len > 0 ? buf_len - 1 : 0;
        }
    }

    // Index 0 is the child's standard output, 1 its standard error.
    Descriptor& end(int index) { return ends_[index]; }
    bool any_open() const { return ends_[0].get() >= 0 || ends_[1].get() >= 0; }
    std::chrono::steady_clock::time_point heard() const { return heard_; }

    // Waits up to `wait` for output and takes what came.
    void wait_and_take(std::chrono::steady_clock::duration wait) {
        pollfd waiting[2];
        int index_of[2];
        nfds_t count = 0;
        for (int i = 0; i < 2; ++i) {
            if (ends_[i].get() < 0) continue;
            waiting[count] = {ends_[i].get(), POLLIN, 0};
            index_of[count++] = i;
        }
        int timeout = static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(wait).count());
        if (poll(waiting, count, timeout) < 0) return;
        for (nfds_t i = 0; i < count; ++i) {
            if (waiting[i].revents != 0) take(index_of[i]);
        }
    }

    // Takes what the open pipes hold now.
    void take_all() {
        for (int i = 0; i < 2; ++i) {
            if (ends_[i].get() >= 0) take(i);
        }
    }

    // Copies what the filter still holds once the child has ended.
    void finish() {
        if (error_filter_) relay_error(error_filter_->finish());
    }

private:
    std::string* output_;
    OutputFilter* error_filter_;
    std::size_t keep_ = 0;
    std::vector<char> chunk_;
    Descriptor ends_[2];
    std::chrono::steady_clock::time_point heard_ = std::chrono::steady_clock::now();

    // Reads what the pipe holds now; closes it at the end of its output.
    void take(int index) {
        for (;;) {
            ssize_t got = read(ends_[index].get(), chunk_.data(), chunk_.size());
            if (got < 0 && errno == EINTR) continue;
            if (got < 0 && errno == EAGAIN) return;
            if (got <= 0) {
                ends_[index].reset();
                return;
            }
            heard_ = std::chrono::steady_clock::now();
            auto size = static_cast<std::size_t>(got);
            if (index == 0 && output_) {
                if (output_->size() < keep_) output_->append(chunk_.data(), std::min(keep_ - output_->size(), size));
            } else if (index == 1 && error_filter_) {
                relay_error(error_filter_->pass({chunk_.data(), size}));
            } else {
                relay(index == 0 ? STDOUT_FILENO : STDERR_FILENO, chunk_.data(), size);
            }
        }
    }

    static void relay_error(const std::string& shown) { relay(STDERR_FILENO, shown.data(), shown.size()); }
};

}  // namespace

WatchedExit run_process_watched(const std::vector<std::string>& args, const char* cwd, const ChildEnv& env,
                                std::chrono::milliseconds silence_limit, std::string* output, std::size_t buf_len,
                                OutputFilter* error_filter) {
    WatchedExit result;
    if (!startable(args)) return result;
    WatchedPipes pipes(output, buf_len, error_filter);
    Descriptor child_ends[2];
    for (int i = 0; i < 2; ++i) {
        if (!open_child_pipe(false, 3, pipes.end(i), child_ends[i])) return result;
    }
    // The child's group does not own the terminal: nothing may wait on it.
    Descriptor null_input(open("/dev/null", O_RDONLY | O_CLOEXEC));
    ChildStreams streams;
    streams.in = null_input.get();
    streams.out = child_ends[0].get();
    streams.err = child_ends[1].get();

    SigpipeBlock no_sigpipe;
    GroupEndsWithUs group;
    pid_t pid = 0;
    int error = 0;
    {
        SignalsHeld held(true);
        error = spawn_child(args, cwd, streams, env, &pid, true);
        if (error == 0) group.publish(pid);
    }
    // The end of the child's output is seen only once no writer is left here.
    for (Descriptor& end : child_ends) end.reset();
    null_input.reset();
    if (error != 0) {
        report_start_failure(args[0], error);
        return result;
    }

    using Clock = std::chrono::steady_clock;
    while (!has_ended(pid)) {
        Clock::duration quiet = Clock::now() - pipes.heard();
        if (quiet >= silence_limit) {
            result.silent = true;
            break;
        }
        Clock::duration wait = std::min<Clock::duration>(silence_limit - quiet, kWatchTick);
        // With both pipes closed, poll only waits.
        pipes.wait_and_take(wait);
    }
    if (result.silent) {
        result.code = end_child(pid, true);
        group.forget();
        pipes.finish();
        return result;
    }
    // What it wrote before it ended; a lingering member of its group that
    // keeps a pipe open is not waited for.
    pipes.take_all();
    group.forget();
    pipes.finish();
    result.code = wait_child(pid);
    return result;
}

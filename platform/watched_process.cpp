// Watched children: a child in a process group of its own (or in ours, for
// a terminal's user to answer), its output read through pipes under a
// watchdog that also holds what it writes to disk to a bound, and ending
// signals relayed to it.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <string_view>

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/platform.h"
#include "platform/process_internal.h"

namespace {

// How often a watched child is looked at between its writes.
constexpr std::chrono::milliseconds kWatchTick{10};

// How long the watchdog waits after one sum of a bounded tree before the
// next: with the walk itself, a sum every 250-500 ms while the walk stays
// short, and a child that passed the bound is ended within one of them.
constexpr std::chrono::milliseconds kDiskCheckPause{250};

// What the signal handler ends of the watched child that runs now, as kill()
// takes it: minus its process group, or its pid when it shares ours; 0 when
// none runs. Changed only with every signal held, so the handler never
// signals a process that is not ours.
volatile std::sig_atomic_t watched_target = 0;

// The signals that end us; a watched child goes with us.
constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP};

// Async-signal-safe only: end the watched child, then die of the signal as
// if no handler had been there (the action was reset to the default on entry,
// and the signal is not blocked in here).
void end_watched_on_signal(int signal) {
    pid_t target = static_cast<pid_t>(watched_target);
    if (target != 0) kill(target, SIGKILL);
    raise(signal);
    _exit(128 + signal);
}

// While it lives, an ending signal that was not ignored ends the published
// child before it ends us; the old actions come back when it goes.
class ChildEndsWithUs {
public:
    ChildEndsWithUs() {
        for (std::size_t i = 0; i < std::size(kEndingSignals); ++i) {
            int signal = kEndingSignals[i];
            if (sigaction(signal, nullptr, &previous_[i]) != 0 || previous_[i].sa_handler == SIG_IGN) continue;
            struct sigaction action {};
            action.sa_handler = end_watched_on_signal;
            // The other ending signals wait while the handler runs.
            sigemptyset(&action.sa_mask);
            for (int other : kEndingSignals) {
                if (other != signal) sigaddset(&action.sa_mask, other);
            }
            action.sa_flags = SA_RESETHAND | SA_NODEFER;
            installed_[i] = sigaction(signal, &action, nullptr) == 0;
        }
    }
    ChildEndsWithUs(const ChildEndsWithUs&) = delete;
    ChildEndsWithUs& operator=(const ChildEndsWithUs&) = delete;
    ~ChildEndsWithUs() {
        SignalsHeld held(true);
        watched_target = 0;
        for (std::size_t i = 0; i < std::size(kEndingSignals); ++i) {
            if (installed_[i]) sigaction(kEndingSignals[i], &previous_[i], nullptr);
        }
    }
    // To be called with every signal held, right after the child started:
    // its group goes with us, or the child alone when it shares our group.
    void publish(pid_t pid, bool own_group) { watched_target = static_cast<std::sig_atomic_t>(own_group ? -pid : pid); }
    void forget() {
        SignalsHeld held(true);
        watched_target = 0;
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

// Our soft file-size limit lowered to `limit` (unless it is lower already)
// while it lives, so that a child started meanwhile inherits it; 0 changes
// nothing. To live with every signal held and with our output flushed: no
// write of ours may meet the child's limit.
class FileSizeLimitForChild {
public:
    explicit FileSizeLimitForChild(std::uint64_t limit) {
        if (limit == 0 || getrlimit(RLIMIT_FSIZE, &ours_) != 0) return;
        if (ours_.rlim_cur != RLIM_INFINITY && ours_.rlim_cur <= limit) return;
        rlimit lowered = ours_;
        lowered.rlim_cur = static_cast<rlim_t>(limit);
        lowered_ = setrlimit(RLIMIT_FSIZE, &lowered) == 0;
    }
    FileSizeLimitForChild(const FileSizeLimitForChild&) = delete;
    FileSizeLimitForChild& operator=(const FileSizeLimitForChild&) = delete;
    ~FileSizeLimitForChild() {
        if (lowered_) setrlimit(RLIMIT_FSIZE, &ours_);
    }

private:
    rlimit ours_ = {};
    bool lowered_ = false;
};

// The watchdog's eye on the tree a child writes into.
class DiskWatch {
public:
    explicit DiskWatch(const WatchRules& rules) : rules_(rules) {}

    // Sums the tree when the pause since the last sum is over; true once it
    // passed the bound.
    bool passed_now() {
        if (rules_.bounded_dir.empty() || std::chrono::steady_clock::now() < next_) return false;
        bool passed = passed_at_end();
        next_ = std::chrono::steady_clock::now() + kDiskCheckPause;
        return passed;
    }
    // Sums the tree once more, whenever the last sum was.
    bool passed_at_end() const {
        return !rules_.bounded_dir.empty() &&
               tree_size_up_to(rules_.bounded_dir, rules_.disk_bound) > rules_.disk_bound;
    }

private:
    const WatchRules& rules_;
    std::chrono::steady_clock::time_point next_ = std::chrono::steady_clock::now() + kDiskCheckPause;
};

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
                                const WatchRules& rules, std::string* output, std::size_t buf_len,
                                OutputFilter* error_filter) {
    WatchedExit result;
    if (!startable(args)) return result;
    WatchedPipes pipes(output, buf_len, error_filter);
    Descriptor child_ends[2];
    for (int i = 0; i < 2; ++i) {
        if (!open_child_pipe(false, 3, pipes.end(i), child_ends[i])) return result;
    }
    // A group of its own does not own the terminal: nothing may wait on it.
    // One that shares ours reads what we read.
    Descriptor null_input(rules.in_our_group ? -1 : open("/dev/null", O_RDONLY | O_CLOEXEC));
    ChildStreams streams;
    streams.in = null_input.get();
    streams.out = child_ends[0].get();
    streams.err = child_ends[1].get();

    SigpipeBlock no_sigpipe;
    ChildEndsWithUs ends_with_us;
    pid_t pid = 0;
    int error = 0;
    {
        SignalsHeld held(true);
        std::fflush(nullptr);
        FileSizeLimitForChild limit(rules.file_size_limit);
        error = spawn_child(args, cwd, streams, env, &pid, !rules.in_our_group);
        if (error == 0) ends_with_us.publish(pid, !rules.in_our_group);
    }
    // The end of the child's output is seen only once no writer is left here.
    for (Descriptor& end : child_ends) end.reset();
    null_input.reset();
    if (error != 0) {
        report_start_failure(args[0], error);
        return result;
    }

    using Clock = std::chrono::steady_clock;
    DiskWatch disk(rules);
    while (!has_ended(pid)) {
        Clock::duration wait = kWatchTick;
        if (rules.silence_limit) {
            Clock::duration quiet = Clock::now() - pipes.heard();
            if (quiet >= *rules.silence_limit) {
                result.silent = true;
                break;
            }
            wait = std::min<Clock::duration>(*rules.silence_limit - quiet, wait);
        }
        if (disk.passed_now()) {
            result.over_bound = true;
            break;
        }
        // With both pipes closed, poll only waits.
        pipes.wait_and_take(wait);
    }
    if (result.silent || result.over_bound) {
        result.code = end_child(pid, !rules.in_our_group);
        ends_with_us.forget();
        pipes.finish();
        return result;
    }
    // What it wrote before it ended; a lingering member of its group that
    // keeps a pipe open is not waited for.
    pipes.take_all();
    ends_with_us.forget();
    pipes.finish();
    result.code = wait_child(pid);
    // A child quicker than the watchdog is held to the bound all the same.
    result.over_bound = disk.passed_at_end();
    return result;
}

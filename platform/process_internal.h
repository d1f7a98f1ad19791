// Private to platform/: what the child-process files share (spawn and wait,
// descriptors, pipes, held signals). The subsystem's public functions are in
// platform/platform.h.
#pragma once

#include <csignal>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include <signal.h>
#include <sys/types.h>
#include <unistd.h>

#include "platform/platform.h"

// Reading size of a capture; what is kept is bounded by the caller's buffer size.
constexpr std::size_t kReadChunk = 65536;

// A descriptor closed when it goes out of scope.
class Descriptor {
public:
    explicit Descriptor(int fd = -1) : fd_(fd) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() { reset(); }
    int get() const { return fd_; }
    void reset(int fd = -1) {
        if (fd_ >= 0) close(fd_);
        fd_ = fd;
    }
    int release() {
        int fd = fd_;
        fd_ = -1;
        return fd;
    }

private:
    int fd_;
};

// How a child's descriptors are connected; -1 keeps the parent's standard
// stream. `more` maps our descriptors onto the child's 3 and up; each source
// lies above every target, so no mapping overwrites another's source.
struct ChildStreams {
    int in = -1;
    int out = -1;
    int err = -1;
    std::vector<std::pair<int, int>> more;  // (ours, the child's)
};

// Starts the child, with `own_group` as the leader of a new process group.
// Returns 0 and its pid, or the errno of the failure.
int spawn_child(const std::vector<std::string>& args, const char* cwd, const ChildStreams& streams, const ChildEnv& env,
                pid_t* pid, bool own_group = false);

// Waits for the child; a signal n that ended it counts as exit code 128 + n.
int wait_child(pid_t pid);

// Ends a child we no longer listen to and reaps it: SIGTERM first so it can
// clean up, SIGKILL when it does not go within a moment. With `whole_group`
// the signals go to the process group it leads, and the moment lasts until
// every member is gone.
int end_child(pid_t pid, bool whole_group = false);

// A non-empty argument list whose command line fits.
bool startable(const std::vector<std::string>& args);

// The one line for a program that could not be started: argv[0] and the errno.
void report_start_failure(const std::string& program, int error);

// A close-on-exec pipe whose child end lies at or above `floor` (so mapping it
// onto the child's low descriptors never overwrites another source). Our end
// does not block. `child_reads` says which way the bytes go.
bool open_child_pipe(bool child_reads, int floor, Descriptor& ours, Descriptor& theirs);

// Holds every signal that can be held while it lives, when asked to.
class SignalsHeld {
public:
    explicit SignalsHeld(bool hold) : held_(hold) {
        if (!held_) return;
        sigset_t all;
        sigfillset(&all);
        sigprocmask(SIG_BLOCK, &all, &previous_);
    }
    SignalsHeld(const SignalsHeld&) = delete;
    SignalsHeld& operator=(const SignalsHeld&) = delete;
    ~SignalsHeld() {
        if (held_) sigprocmask(SIG_SETMASK, &previous_, nullptr);
    }

private:
    bool held_;
    sigset_t previous_;
};

// SIGPIPE blocked in this thread while we write into a child's pipes: a child
// that stops reading must cost us an EPIPE, not our life. A SIGPIPE our writes
// raised is taken off again before the old mask returns.
class SigpipeBlock {
public:
    SigpipeBlock();
    SigpipeBlock(const SigpipeBlock&) = delete;
    SigpipeBlock& operator=(const SigpipeBlock&) = delete;
    ~SigpipeBlock();

private:
    sigset_t pipe_only_;
    sigset_t saved_;
    bool was_pending_ = false;
};

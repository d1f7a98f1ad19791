// The temporary copy of a document that a check child reads: where it is
// made, and its removal when a signal ends the server in the middle of a
// check.
#include <cerrno>
#include <csignal>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "lsp/lsp_internal.h"
#include "platform/platform.h"

namespace {

// What the signal handler cleans up. Each path is written before its flag is
// set, with the signals held, so the handler reads only whole paths and never
// removes a file or directory that someone else made under the same name.
char copy_path[kPathLimit];
volatile std::sig_atomic_t copy_made = 0;
char private_path[kPathLimit];
volatile std::sig_atomic_t private_made = 0;
volatile std::sig_atomic_t check_child = 0;

// The signals that end the server; a check they interrupt leaves nothing.
constexpr int kEndSignals[] = {SIGTERM, SIGINT, SIGHUP};

sigset_t end_signals() {
    sigset_t set;
    sigemptyset(&set);
    for (int signal : kEndSignals) sigaddset(&set, signal);
    return set;
}

// Holds the ending signals while it lives.
class EndSignalsHeld {
public:
    EndSignalsHeld() {
        sigset_t set = end_signals();
        sigprocmask(SIG_BLOCK, &set, &previous_);
    }
    EndSignalsHeld(const EndSignalsHeld&) = delete;
    EndSignalsHeld& operator=(const EndSignalsHeld&) = delete;
    ~EndSignalsHeld() { sigprocmask(SIG_SETMASK, &previous_, nullptr); }

private:
    sigset_t previous_;
};

// Async-signal-safe only: end the child, remove what the check made, then
// die of the signal as if no handler had been there (the action was reset
// to the default on entry, and the signal is not blocked in here).
void end_on_signal(int signal) {
    pid_t child = static_cast<pid_t>(check_child);
    if (child > 0) kill(child, SIGKILL);
    if (copy_made) unlink(copy_path);
    if (private_made) rmdir(private_path);
    raise(signal);
    _exit(128 + signal);
}

// Installs the handler once, for every ending signal that was not ignored
// when the server started (a server started with nohup keeps ignoring
// SIGHUP).
void handle_end_signals() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    for (int signal : kEndSignals) {
        struct sigaction previous;
        if (sigaction(signal, nullptr, &previous) != 0 || previous.sa_handler == SIG_IGN) continue;
        struct sigaction action {};
        action.sa_handler = end_on_signal;
        // The other ending signals wait while the handler runs.
        action.sa_mask = end_signals();
        sigdelset(&action.sa_mask, signal);
        action.sa_flags = SA_RESETHAND | SA_NODEFER;
        sigaction(signal, &action, nullptr);
    }
}

// Copies `path` into a buffer the handler reads; false when it does not fit.
bool prepare(char (&buffer)[kPathLimit], const std::string& path) {
    if (path.size() >= kPathLimit) return false;
    std::memcpy(buffer, path.c_str(), path.size() + 1);
    return true;
}

// The directory of a copy that cannot stand beside its document: TMPDIR,
// TEMP or TMP, else /tmp; never the working directory.
std::string private_base() {
    for (const char* name : {"TMPDIR", "TEMP", "TMP"}) {
        if (const char* dir = non_empty_env(name)) return dir;
    }
    return "/tmp";
}

std::string copy_name(const std::string& dir, const char* prefix, unsigned long counter) {
    return dir + "/" + prefix + std::to_string(static_cast<unsigned long>(getpid())) + "_" + std::to_string(counter) +
           ".vxl";
}

// The directory beside the document: that of a file URI's absolute path,
// when it exists (a linked directory counts). Any other URI names no
// directory of the document's: an untitled buffer's would be the working
// directory.
bool beside_document(const LspDocument& document, std::string& dir) {
    if (!document.uri.starts_with("file://") || !lsp_path_from_uri(document.uri).starts_with('/')) return false;
    path_dirname(document.path, dir);
    return path_is_directory(dir);
}

}  // namespace

LspCheckCopies::~LspCheckCopies() {
    if (!private_dir_.empty()) forget_private_dir();
}

bool LspCheckCopies::write(const LspDocument& document, std::string& path, int& error) {
    // Before the first copy a signal has nothing to clean up.
    handle_end_signals();
    unsigned long counter = ++counter_;
    // Beside the document its relative imports resolve as they would for the
    // real file.
    std::string dir;
    if (beside_document(document, dir) && create(copy_name(dir, ".vexla_lsp_", counter), document.text, path))
        return true;
    // Each step leaves errno saying why it failed, so the last failure is
    // the one reported.
    if (make_private_dir()) {
        if (create(copy_name(private_dir_, "vexla_lsp_", counter), document.text, path)) return true;
        // The directory may have gone (a cleaner of old temporary files): once more in a new one.
        forget_private_dir();
        if (make_private_dir() && create(copy_name(private_dir_, "vexla_lsp_", counter), document.text, path))
            return true;
    }
    error = errno;
    return false;
}

void LspCheckCopies::remove(const std::string& path) {
    EndSignalsHeld held;
    unlink(path.c_str());
    copy_made = 0;
}

volatile std::sig_atomic_t* LspCheckCopies::child_slot() { return &check_child; }

// A new file, never one already there or a link: O_EXCL and O_NOFOLLOW.
// False with errno saying why, or 0 when no system error does.
bool LspCheckCopies::create(const std::string& name, const std::string& text, std::string& path) {
    int fd = -1;
    {
        EndSignalsHeld held;
        if (!prepare(copy_path, name)) {
            errno = ENAMETOOLONG;
            return false;
        }
        fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) return false;
        copy_made = 1;
    }
    std::size_t written = 0;
    int error = 0;
    while (written < text.size()) {
        ssize_t n = ::write(fd, text.data() + written, text.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) error = errno;
        if (n <= 0) break;
        written += static_cast<std::size_t>(n);
    }
    if (close(fd) != 0 && error == 0) error = errno;
    if (error != 0 || written != text.size()) {
        remove(name);
        errno = error;
        return false;
    }
    path = name;
    return true;
}

// A private (0700) directory of this server's, made once and kept until the
// server ends.
bool LspCheckCopies::make_private_dir() {
    if (!private_dir_.empty()) return true;
    std::string base = private_base();
    std::string pid = std::to_string(static_cast<unsigned long>(getpid()));
    for (unsigned attempt = 0; attempt < 100; attempt++) {
        std::string dir = base + "/vexla-lsp-" + pid + "-" + std::to_string(++private_counter_);
        EndSignalsHeld held;
        if (!prepare(private_path, dir)) {
            errno = ENAMETOOLONG;
            return false;
        }
        if (mkdir(dir.c_str(), 0700) == 0) {
            private_made = 1;
            private_dir_ = std::move(dir);
            return true;
        }
        if (errno != EEXIST) return false;
    }
    return false;
}

void LspCheckCopies::forget_private_dir() {
    EndSignalsHeld held;
    rmdir(private_dir_.c_str());
    private_made = 0;
    private_dir_.clear();
}

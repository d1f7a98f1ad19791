/*
 * Reads process state from /proc, opens pseudo-terminals, and places a freshly forked child in its
 * own session, so tests can watch processes they did not start and run children at a terminal.
 */
#include "tests/support/process_state.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <string>

bool dies_soon(pid_t pid) {
    // Up to 1000 tries 10 ms apart bound the wait to about ten seconds.
    for (int step = 0; step < 1000; ++step) {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string text;
        if (!std::getline(stat, text)) return true;
        // The state follows the command name, which may hold ')' itself.
        std::size_t name_end = text.rfind(')');
        // In "123 (name) Z ...", the state letter sits two characters past the last ')', after one
        // space.
        if (name_end != std::string::npos && name_end + 2 < text.size() && text[name_end + 2] == 'Z') return true;
        usleep(10000);
    }
    return false;
}

int open_pseudo_terminal(int flags, std::string& terminal) {
    int master = posix_openpt(flags);
    if (master < 0) return -1;
    // A master that cannot be granted or unlocked is of no use, so it is closed rather than
    // returned.
    if (grantpt(master) != 0 || unlockpt(master) != 0) {
        close(master);
        return -1;
    }
    terminal = ptsname(master);
    return master;
}

int lead_session_at(const char* terminal, bool background, int failed) {
    setsid();
    // The first terminal a session leader opens becomes its controlling one.
    int fd = terminal ? open(terminal, O_RDWR) : -1;
    if (background) {
        // The terminal descriptor is opened before the fork, so the inner child inherits it.
        pid_t inner = fork();
        if (inner != 0) {
            int status = 0;
            waitpid(inner, &status, 0);
            // _exit skips the exit handlers and the stdio buffers inherited through the fork.
            _exit(WIFEXITED(status) ? WEXITSTATUS(status) : failed);
        }
        setpgid(0, 0);
    }
    return fd;
}

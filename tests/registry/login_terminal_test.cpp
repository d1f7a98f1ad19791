// `vexla login` at a terminal: the real program on a pseudo-terminal, in a
// process group of its own that a shell-like parent has made the terminal's
// foreground group, against the registry double. The password is typed
// unseen, and every way out of its prompt leaves the terminal's echo on.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include "tests/support/files.h"
#include "tests/support/process_state.h"
#include "tests/support/registry_double.h"
#include "tests/support/temp_dir.h"

namespace {

// Waits for what a test waits on should come at once; this bound only keeps a
// broken build from hanging the suite.
constexpr int kPatienceMs = 30000;

std::string as_visible(std::string_view bytes) {
    std::string out;
    for (unsigned char c : bytes) {
        if (c >= 0x20 && c != 0x7f) {
            out += static_cast<char>(c);
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
            out += escaped;
        }
    }
    return out;
}

// Makes `group` the terminal's foreground group from wherever we are: SIGTTOU
// is held for the change, as a shell holds it.
void give_terminal(int terminal, pid_t group) {
    sigset_t ttou, before;
    sigemptyset(&ttou);
    sigaddset(&ttou, SIGTTOU);
    sigprocmask(SIG_BLOCK, &ttou, &before);
    tcsetpgrp(terminal, group);
    sigprocmask(SIG_SETMASK, &before, nullptr);
}

// One `vexla login` on its own pseudo-terminal. A parent stands in for a
// shell with job control: it leads the terminal's session and starts vexla
// in a process group of its own, made the foreground group unless
// `foreground` is false; it takes the terminal back whenever vexla stops,
// and on the test's word continues it in the foreground (`fg`) or the
// background (`bg`). Every change of vexla's state, as waitpid gives it,
// reaches the test through a pipe.
class TerminalLogin {
public:
    TerminalLogin(const std::string& base, const std::string& home, std::vector<std::string> args,
                  bool foreground = true) {
        std::string slave;
        master_ = open_pseudo_terminal(O_RDWR | O_NOCTTY | O_CLOEXEC, slave);
        if (master_ < 0) return;
        args.insert(args.begin(), "vexla");
        std::vector<std::string> env = {"HOME=" + home, "VEXLA_REGISTRY=" + base, "VEXLA_LANG=en", "VEXLA_COLOR=0",
                                        std::string("PATH=") + (std::getenv("PATH") ? std::getenv("PATH") : "")};
        std::vector<char*> argv, envp;
        for (std::string& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        for (std::string& entry : env) envp.push_back(entry.data());
        envp.push_back(nullptr);
        int report[2], command[2];
        if (pipe2(report, O_CLOEXEC) != 0) return;
        if (pipe2(command, O_CLOEXEC) != 0) {
            close(report[0]);
            close(report[1]);
            return;
        }
        shell_ = fork();
        if (shell_ == 0) {
            close(report[0]);
            close(command[1]);
            close(master_);
            run_shell(slave, argv.data(), envp.data(), foreground, report[1], command[0]);
        }
        close(report[1]);
        close(command[0]);
        reports_ = report[0];
        commands_ = command[1];
        int pid = -1;
        if (shell_ > 0 && read_report(pid)) pid_ = pid;
    }
    TerminalLogin(const TerminalLogin&) = delete;
    TerminalLogin& operator=(const TerminalLogin&) = delete;
    ~TerminalLogin() {
        if (pid_ > 0 && !ended_) kill(pid_, SIGKILL);
        if (commands_ >= 0) close(commands_);
        if (shell_ > 0) waitpid(shell_, nullptr, 0);
        if (reports_ >= 0) close(reports_);
        if (master_ >= 0) close(master_);
    }

    bool started() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }

    void type(std::string_view bytes) const {
        ASSERT_EQ(write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    // A stopped vexla goes on, given the terminal first (`fg`) or not (`bg`).
    void fg() const { ASSERT_EQ(write(commands_, "f", 1), 1); }
    void bg() const { ASSERT_EQ(write(commands_, "b", 1), 1); }

    // Everything the terminal showed up to and including `text`; all it
    // showed until vexla ended when `text` never comes.
    std::string shown_until(std::string_view text) {
        std::size_t from = shown_.size();
        while (shown_.find(text, from > text.size() ? from - text.size() : 0) == std::string::npos) {
            pollfd ready = {master_, POLLIN, 0};
            if (poll(&ready, 1, kPatienceMs) <= 0) break;
            char chunk[4096];
            ssize_t got = read(master_, chunk, sizeof chunk);
            if (got <= 0) break;  // EIO: the terminal's last user has gone
            shown_.append(chunk, static_cast<std::size_t>(got));
        }
        return shown_;
    }
    // Everything the terminal showed until vexla ended.
    std::string shown_to_the_end() { return shown_until(std::string_view("\0never\0", 7)); }

    bool echo_on() const {
        termios settings{};
        return tcgetattr(master_, &settings) == 0 && (settings.c_lflag & ECHO) != 0;
    }
    // Waits until echo is `on`, for a change that a signal handler makes.
    bool echo_becomes(bool on) const {
        for (int waited = 0; waited < kPatienceMs; waited += 10) {
            if (echo_on() == on) return true;
            usleep(10000);
        }
        return false;
    }

    // vexla's next change of state, as waitpid reports it.
    int next_report() {
        int status = -1;
        if (!read_report(status)) {
            ADD_FAILURE() << "vexla's state did not change";
            return -1;
        }
        ended_ = ended_ || WIFEXITED(status) || WIFSIGNALED(status);
        return status;
    }

private:
    int master_ = -1;
    int reports_ = -1;
    int commands_ = -1;
    pid_t shell_ = -1;
    pid_t pid_ = -1;
    bool ended_ = false;
    std::string shown_;

    bool read_report(int& value) {
        pollfd ready = {reports_, POLLIN, 0};
        return poll(&ready, 1, kPatienceMs) > 0 && read(reports_, &value, sizeof value) == sizeof value;
    }

    [[noreturn]] static void run_shell(const std::string& slave, char** argv, char** envp, bool foreground, int report,
                                       int commands) {
        // Should the test end abruptly, the terminal hangs up and vexla with it.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        int terminal = -1;
        if (setsid() < 0 || (terminal = open(slave.c_str(), O_RDWR)) < 0 || ioctl(terminal, TIOCSCTTY, 0) != 0) {
            _exit(127);
        }
        pid_t child = fork();
        if (child == 0) {
            setpgid(0, 0);
            if (foreground) give_terminal(terminal, getpid());
            // SIGQUIT would leave a core file.
            rlimit no_core = {0, 0};
            setrlimit(RLIMIT_CORE, &no_core);
            dup2(terminal, 0);
            dup2(terminal, 1);
            dup2(terminal, 2);
            if (terminal > 2) close(terminal);
            execve(VEXLA_BINARY, argv, envp);
            _exit(127);
        }
        setpgid(child, child);
        int pid = child;
        if (write(report, &pid, sizeof pid) != sizeof pid) _exit(127);
        for (;;) {
            pollfd ready = {commands, POLLIN, 0};
            char command = 0;
            if (poll(&ready, 1, 10) > 0 && read(commands, &command, 1) != 1) commands = -1;
            if (command == 'f') give_terminal(terminal, child);
            if (command != 0) kill(child, SIGCONT);
            int status = 0;
            pid_t changed = waitpid(child, &status, WNOHANG | WUNTRACED | WCONTINUED);
            if (changed < 0 && errno != EINTR) _exit(127);
            if (changed != child) continue;
            if (WIFSTOPPED(status)) give_terminal(terminal, getpgrp());
            if (write(report, &status, sizeof status) != sizeof status) _exit(127);
            if (WIFEXITED(status) || WIFSIGNALED(status)) _exit(0);
        }
    }
};

class LoginAtATerminal : public testing::Test {
protected:
    TempDir home;
    TempDir double_dir;
    RegistryDouble registry{double_dir, ""};

    std::string credentials() const { return read_file(home / ".vexla/credentials.toml"); }
};

TEST_F(LoginAtATerminal, ThePasswordIsTypedUnseenAndItsLineEndIsShown) {
    ASSERT_FALSE(registry.base().empty());
    TerminalLogin login(registry.base(), home.path(), {"login"});
    ASSERT_TRUE(login.started());
    EXPECT_EQ(login.shown_until("email: "), "Username or email: ");
    login.type("alice\n");
    // The user name shows as it is typed; the password prompt waits unseen.
    EXPECT_EQ(login.shown_until("Password: "), "Username or email: alice\r\nPassword: ");
    ASSERT_TRUE(login.echo_becomes(false));
    login.type("s3cret\n");
    std::string shown = login.shown_to_the_end();
    EXPECT_EQ(shown,
              "Username or email: alice\r\nPassword: \r\n\u2714 Logged in (alice -> " + registry.base() + ")\r\n")
        << as_visible(shown);
    int status = login.next_report();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_TRUE(login.echo_on());
    EXPECT_NE(credentials().find("token = \"vx_alice_token\""), std::string::npos);
}

TEST_F(LoginAtATerminal, WhatWasTypedAheadIsKept) {
    ASSERT_FALSE(registry.base().empty());
    TerminalLogin login(registry.base(), home.path(), {"login"});
    ASSERT_TRUE(login.started());
    // Both lines before either prompt: turning echo off must not throw the
    // password away, or the login would wait for it.
    login.type("alice\ns3cret\n");
    std::string shown = login.shown_to_the_end();
    EXPECT_NE(shown.find("\u2714 Logged in (alice -> " + registry.base() + ")\r\n"), std::string::npos)
        << as_visible(shown);
    int status = login.next_report();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_TRUE(login.echo_on());
}

TEST_F(LoginAtATerminal, EveryWayOutOfThePasswordPromptLeavesEchoOn) {
    ASSERT_FALSE(registry.base().empty());
    struct WayOut {
        const char* name;
        const char* typed;  // or nothing typed and `sent` sent
        int sent;
        int signal;  // the signal vexla ends by; 0: it exits with 1
    } ways[] = {
        {"Ctrl-C", "\x03", 0, SIGINT},  {"Ctrl-\\", "\x1c", 0, SIGQUIT},         {"SIGTERM", "", SIGTERM, SIGTERM},
        {"SIGHUP", "", SIGHUP, SIGHUP}, {"end of input (Ctrl-D)", "\x04", 0, 0},
    };
    for (const WayOut& way : ways) {
        TerminalLogin login(registry.base(), home.path(), {"login", "--username", "alice"});
        ASSERT_TRUE(login.started()) << way.name;
        login.shown_until("Password: ");
        ASSERT_TRUE(login.echo_becomes(false)) << way.name;
        if (way.sent) kill(login.pid(), way.sent);
        else login.type(way.typed);
        int status = login.next_report();
        if (way.signal) EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == way.signal) << way.name << " " << status;
        else EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << way.name << " " << status;
        EXPECT_TRUE(login.echo_on()) << way.name;
        EXPECT_EQ(credentials(), "") << way.name;
    }
    EXPECT_NE(access(registry.log().c_str(), F_OK), 0) << "a request was sent";
}

TEST_F(LoginAtATerminal, AStopShowsEchoAndTheForegroundHidesItAgain) {
    ASSERT_FALSE(registry.base().empty());
    for (bool via_background : {false, true}) {
        SCOPED_TRACE(via_background ? "Ctrl-Z, bg, fg" : "Ctrl-Z, fg");
        TerminalLogin login(registry.base(), home.path(), {"login", "--username", "alice"});
        ASSERT_TRUE(login.started());
        login.shown_until("Password: ");
        ASSERT_TRUE(login.echo_becomes(false));
        login.type("\x1a");  // Ctrl-Z
        int status = login.next_report();
        ASSERT_TRUE(WIFSTOPPED(status) && WSTOPSIG(status) == SIGTSTP) << status;
        EXPECT_TRUE(login.echo_on());
        if (via_background) {
            // In the background the terminal is the shell's: vexla leaves
            // its settings alone and stops when it reads (SIGTTIN), where a
            // change to them would have stopped it first (SIGTTOU).
            login.bg();
            EXPECT_TRUE(WIFCONTINUED(login.next_report()));
            status = login.next_report();
            ASSERT_TRUE(WIFSTOPPED(status) && WSTOPSIG(status) == SIGTTIN) << status;
            EXPECT_TRUE(login.echo_on());
        }
        login.fg();
        EXPECT_TRUE(WIFCONTINUED(login.next_report()));
        ASSERT_TRUE(login.echo_becomes(false));
        login.type("s3cret\n");
        std::string shown = login.shown_to_the_end();
        EXPECT_EQ(shown.find("s3cret"), std::string::npos) << as_visible(shown);
        EXPECT_NE(shown.find("\u2714 Logged in (alice -> "), std::string::npos) << as_visible(shown);
        status = login.next_report();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        EXPECT_TRUE(login.echo_on());
    }
}

TEST_F(LoginAtATerminal, InTheBackgroundTheTerminalIsLeftAlone) {
    ASSERT_FALSE(registry.base().empty());
    TerminalLogin login(registry.base(), home.path(), {"login", "--username", "alice"}, false);
    ASSERT_TRUE(login.started());
    // Reading stops vexla (SIGTTIN) as it stops any background reader; a
    // change to the terminal's settings would have stopped it first (SIGTTOU).
    int status = login.next_report();
    EXPECT_TRUE(WIFSTOPPED(status) && WSTOPSIG(status) == SIGTTIN) << status;
    EXPECT_TRUE(login.echo_on());
}

}  // namespace

// Lines typed at a prompt, and echo turned off while a secret such as a
// password is typed, so that it lands neither on the screen nor in a
// terminal's scrollback, a screen share or a terminal log.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <iterator>
#include <optional>
#include <string>

#include <termios.h>
#include <unistd.h>

#include "platform/platform.h"
#include "platform/process_internal.h"

namespace {

// ---- echo, async-signal-safe ------------------------------------------------------

// The terminal's settings as they were found, and the same without echo;
// written with every signal held, before any handler that reads them is in
// place.
struct termios shown_settings;
struct termios hidden_settings;
// Set while a hidden line is read: only then is echo turned off.
volatile std::sig_atomic_t hiding_wanted = 0;
// Set while the terminal has hidden_settings from us.
volatile std::sig_atomic_t echo_hidden = 0;

bool in_foreground() { return tcgetpgrp(STDIN_FILENO) == getpgrp(); }

// Out of the foreground the settings are left alone: the shell has set them
// for the group it runs now.
void show_echo() {
    if (echo_hidden && in_foreground()) tcsetattr(STDIN_FILENO, TCSANOW, &shown_settings);
    echo_hidden = 0;
}

// TCSANOW rather than TCSAFLUSH: what was typed ahead stays to be read.
void hide_echo() {
    if (hiding_wanted && !echo_hidden && in_foreground() && tcsetattr(STDIN_FILENO, TCSANOW, &hidden_settings) == 0) {
        echo_hidden = 1;
    }
}

// ---- the signals that must not leave echo off ------------------------------------

// The signals whose actions are replaced while echo is hidden, and the
// actions they had. SIGINT, SIGTERM, SIGHUP and SIGQUIT end us, SIGTSTP
// stops us, SIGCONT brings us back.
constexpr int kHandledSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP, SIGCONT};
struct sigaction previous_actions[std::size(kHandledSignals)];

const struct sigaction& previous_action(int signal) {
    std::size_t i = 0;
    while (kHandledSignals[i] != signal) ++i;
    return previous_actions[i];
}

// Shows echo, then lets the signal take the action it had before: it is
// sent again and arrives once this handler returns, which ends us unless
// that action was a handler of its own.
void show_then_resend(int signal) {
    int saved_errno = errno;
    show_echo();
    hiding_wanted = 0;
    sigaction(signal, &previous_action(signal), nullptr);
    raise(signal);
    errno = saved_errno;
}

// Shows echo for as long as we are stopped: the stop is taken here, with
// the action SIGTSTP had before, and echo is hidden again when SIGCONT
// brings us back in the foreground.
void show_while_stopped(int signal) {
    int saved_errno = errno;
    show_echo();
    struct sigaction ours {};
    sigaction(signal, &previous_action(signal), &ours);
    raise(signal);
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, signal);
    sigprocmask(SIG_UNBLOCK, &stop, nullptr);
    sigaction(signal, &ours, nullptr);
    hide_echo();
    errno = saved_errno;
}

void hide_on_continue(int) {
    int saved_errno = errno;
    hide_echo();
    errno = saved_errno;
}

void (*handler_for(int signal))(int) {
    if (signal == SIGTSTP) return show_while_stopped;
    if (signal == SIGCONT) return hide_on_continue;
    return show_then_resend;
}

// Echo off while it lives, when standard input is a terminal whose
// foreground group is ours; the handlers above in place meanwhile, except
// for a signal that was ignored, which stays so.
class EchoHidden {
public:
    EchoHidden() {
        if (!isatty(STDIN_FILENO) || !in_foreground()) return;
        SignalsHeld held(true);
        if (tcgetattr(STDIN_FILENO, &shown_settings) != 0) return;
        hidden_settings = shown_settings;
        // ECHONL would still show the line end, which is printed instead.
        hidden_settings.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL);
        for (std::size_t i = 0; i < std::size(kHandledSignals); ++i) {
            int signal = kHandledSignals[i];
            if (sigaction(signal, nullptr, &previous_actions[i]) != 0 || previous_actions[i].sa_handler == SIG_IGN) {
                continue;
            }
            struct sigaction action {};
            action.sa_handler = handler_for(signal);
            // One of these handlers at a time; a read they interrupt goes on.
            sigemptyset(&action.sa_mask);
            for (int other : kHandledSignals) sigaddset(&action.sa_mask, other);
            action.sa_flags = SA_RESTART;
            installed_[i] = sigaction(signal, &action, nullptr) == 0;
        }
        hiding_wanted = 1;
        hide_echo();
        engaged_ = true;
    }
    EchoHidden(const EchoHidden&) = delete;
    EchoHidden& operator=(const EchoHidden&) = delete;
    ~EchoHidden() {
        if (!engaged_) return;
        SignalsHeld held(true);
        hiding_wanted = 0;
        show_echo();
        for (std::size_t i = 0; i < std::size(kHandledSignals); ++i) {
            if (installed_[i]) sigaction(kHandledSignals[i], &previous_actions[i], nullptr);
        }
    }

private:
    bool engaged_ = false;
    bool installed_[std::size(kHandledSignals)] = {};
};

// ---- the line -----------------------------------------------------------------------

// What was read of one line: at most `limit` + 1 bytes, one past the limit
// showing whether a cut there falls inside a character.
struct LineRead {
    std::string kept;
    bool any = false;              // a byte came before the end of input
    bool ended = false;            // the line feed came
    bool dropped_only_cr = true;   // every byte past the kept ones was a carriage return
    bool line_end_unseen = false;  // echo was off when the line feed came
};

// Byte by byte, so that no byte after the line feed is taken.
LineRead read_line(std::size_t limit) {
    LineRead line;
    for (;;) {
        char byte;
        ssize_t got = read(STDIN_FILENO, &byte, 1);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return line;
        line.any = true;
        if (byte == '\n') {
            line.ended = true;
            line.line_end_unseen = echo_hidden != 0;
            return line;
        }
        if (line.kept.size() <= limit) line.kept += byte;
        else if (byte != '\r') line.dropped_only_cr = false;
    }
}

}  // namespace

bool read_typed_line(std::size_t limit, TypedEcho echo, std::string& out) {
    LineRead line;
    {
        std::optional<EchoHidden> hidden;
        if (echo == TypedEcho::hidden) hidden.emplace();
        line = read_line(limit);
    }
    if (line.line_end_unseen) {
        std::fputs("\n", stdout);
        std::fflush(stdout);
    }
    if (!line.any) return false;
    // The line's trailing carriage returns go, as far as the kept bytes hold
    // them: a dropped byte that is not one means the line ends past them.
    if (line.dropped_only_cr) {
        while (!line.kept.empty() && line.kept.back() == '\r') line.kept.pop_back();
    }
    out = cut_utf8(line.kept, limit);
    return true;
}

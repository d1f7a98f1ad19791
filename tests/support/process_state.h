// What the tests of the process watchers and of git dependencies read about
// a process that is not their child, and where they put a child towards a
// terminal.
#pragma once

#include <sys/types.h>

#include <string>

// True once process `pid` (not our child) has died within a bounded wait:
// gone, or a zombie its new parent has not reaped yet.
bool dies_soon(pid_t pid);

// The master end of a fresh pseudo-terminal, opened with `flags`, granted and
// unlocked, with the path of its other end in `terminal`; -1 when there is
// none to be had.
int open_pseudo_terminal(int flags, std::string& terminal);

// In a child just forked: leads a new session whose controlling terminal is
// `terminal` (opened; its descriptor is returned, -1 when it cannot be), or
// none when `terminal` is null. In `background` the child goes on in a second
// process group of that session, not the terminal's foreground: the first
// process waits for it and exits with its exit code, or `failed`.
int lead_session_at(const char* terminal, bool background, int failed);

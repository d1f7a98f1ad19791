// What the tests of the process watchers and of git dependencies read about
// a process that is not their child.
#pragma once

#include <sys/types.h>

// True once process `pid` (not our child) has died within a bounded wait:
// gone, or a zombie its new parent has not reaped yet.
bool dies_soon(pid_t pid);

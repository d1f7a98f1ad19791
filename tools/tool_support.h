// Private to tools/: the declarations the tools' own files share. The
// subsystem's public functions are in tools/tools.h.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"
#include "project/project.h"

// ---- the formatter ------------------------------------------------------------------

// Largest file `fmt` formats, the lexer's own source limit.
constexpr std::size_t FORMAT_INPUT_LIMIT = 8u << 20;

// ---- commands ---------------------------------------------------------------------------

// Creates or replaces one file of a new project; false after one message.
bool project_write_file(const std::string& path, std::string_view text);

// ---- dependencies ----------------------------------------------------------------------

// How long a git child may write nothing (its progress included) before it
// counts as stalled: a server that accepted and never answers.
constexpr std::chrono::seconds GIT_SILENCE_LIMIT{60};

// Puts one dependency in place and fills its `resolved`: a path dependency is
// located; with `fetch` a git one is cloned and a registry one downloaded into
// .vexla/deps/<name>, without it they must already be there. False after at
// most one message.
// With `locked` (vexla.lock's records), a registry package recorded from the
// same registry at the same version must have the recorded digest.
// A git child that writes nothing for `git_silence_limit` is ended and the
// dependency fails; tests shorten the limit.
bool dep_fetch(const std::string& root, Dependency& dep, bool fetch, const LockRecords* locked = nullptr,
               std::chrono::milliseconds git_silence_limit = GIT_SILENCE_LIMIT);

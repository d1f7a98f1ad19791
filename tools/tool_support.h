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

// What of a git child's standard error reaches ours: git's own messages, as
// `git clone --quiet` shows them, and none of the progress that clone is
// asked for so that the watchdog hears a live transfer. The stream is read in
// records, each ended by \r or \n; a record is held until its end comes.
// Dropped: a record ended by \r (a meter's update), a meter's last state
// ("<title>: N, done." or "<title>: P% (N/M)..., done.", with or without
// "remote: ") and the server's pack summary ("remote: Total N (delta N),
// reused N (delta N)..."). Every other record is shown with its control bytes
// escaped as printable_text escapes them, its \n kept. A record longer than
// any meter is shown as it comes, and one that git leaves unended is shown
// when git ends, with a \n.
class GitProgressFilter : public OutputFilter {
public:
    std::string pass(std::string_view bytes) override;
    std::string finish() override;

private:
    std::string record_;    // the record whose end has not come yet
    bool showing_ = false;  // the record grew too long to hold and is shown as it comes

    void end_record(char end, std::string& shown);
};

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

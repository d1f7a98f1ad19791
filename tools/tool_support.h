// Private to tools/: the declarations the tools' own files share. The
// subsystem's public functions are in tools/tools.h.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"
#include "project/project.h"

// ---- the formatter ------------------------------------------------------------------

// Largest file `fmt` formats, the lexer's own source limit.
constexpr std::size_t kFormatInputLimit = 8u << 20;

// ---- commands ---------------------------------------------------------------------------

// Creates or replaces one file of a new project; false after one message.
bool project_write_file(const std::string& path, std::string_view text);

// ---- dependencies ----------------------------------------------------------------------

// How long a git child may write nothing (its progress included) before it
// counts as stalled: a server that accepted and never answers.
constexpr std::chrono::seconds kGitSilenceLimit{60};

// The most a git dependency may take on disk, as tree_size_up_to counts its
// clone directory. Twice this is the file-size limit of every git child, the
// backstop against a writer quicker than the watchdog.
constexpr std::uint64_t kGitDiskBound = std::uint64_t{1} << 30;

// What of a git child's standard error reaches ours: git's own messages, as
// a quiet git shows them, and none of the progress that git is asked for so
// that the watchdog hears a live transfer or checkout. The stream is read in
// records, each ended by \r or \n; a record is held until its end comes.
// Git translates its texts, so records are told apart by their shape.
// Dropped: a record ended by \r (a meter's update); a meter's last state, a
// record whose title ("<title>: " then a count, with or without "remote: ")
// is that of an update dropped lately (among the last kRememberedTitles),
// or one of the form "<title>: N, done." or "<title>: P% (N/M)[, <amount> |
// <rate>], <done>." with git's one word for done; and the server's pack
// summary ("remote: Total N (delta N), reused N (delta N)..." in any
// language). A server's line ended by \r\n, which reaches us as "remote:
// <line><padding>\r" and "remote: \n", is shown as one line without the
// padding. Every other record is shown with its control bytes escaped as
// printable_text escapes them, its \n kept. A record longer than any meter is
// shown as it comes, and one that git leaves unended is shown when git ends,
// with a \n.
class GitProgressFilter : public OutputFilter {
public:
    // Git runs a handful of meters, each closed soon after its updates.
    static constexpr std::size_t kRememberedTitles = 16;

    GitProgressFilter() = default;
    // For a clone into `clone_dir`, which git runs without --quiet: its first
    // record, the line that names `clone_dir` between quotes ("Cloning into
    // '<dir>'..."), is dropped too, and so is one later record that clone
    // prints only when it is not quiet, the first of this shape before any
    // server line or meter: a local copy's "done." (one word, no blank) or
    // the warning that ends in the base URL an HTTP server redirected to.
    explicit GitProgressFilter(std::string clone_dir);

    std::string pass(std::string_view bytes) override;
    std::string finish() override;

private:
    std::string clone_dir_;                   // empty unless the child is a clone
    std::string record_;                      // the record whose end has not come yet
    bool showing_ = false;                    // the record grew too long to hold and is shown as it comes
    bool first_record_ = true;                // no record has ended yet
    bool clone_note_pending_ = false;         // clone's first line went; its note may follow
    std::optional<std::string> held_update_;  // a server's record ended by \r, unless \n follows
    // The titles of the updates dropped lately, the latest first: at most
    // kRememberedTitles, so a server that sends title after title costs
    // neither memory nor a longer search per line.
    std::vector<std::string> meter_titles_;

    void end_record(char end, std::string& shown);
    // Whether the record `line`, ended by \n, is dropped.
    bool drops_line(std::string_view line, bool first);
    // Remembers the title of a meter's update, which is dropped.
    void note_update(std::string_view update);
    // Drops a held server's record as a meter's update.
    void settle_held_update();
};

// Puts one dependency in place and fills its `resolved`: a path dependency is
// located; with `fetch` a git one is cloned and a registry one downloaded into
// .vexla/deps/<name>, without it they must already be there. False after at
// most one message.
// With `locked` (vexla.lock's records), a registry package recorded from the
// same registry at the same version must have the recorded digest.
// A git child that writes nothing for `git_silence_limit`, or whose clone
// grows past `git_disk_bound`, is ended and the dependency fails; tests
// shorten both. A clone with an ssh command of the user's, while we hold the
// terminal's foreground, runs in our process group without the silence
// limit, so that ssh can ask there.
bool dep_fetch(const std::string& root, Dependency& dep, bool fetch, const LockRecords* locked = nullptr,
               std::chrono::milliseconds git_silence_limit = kGitSilenceLimit,
               std::uint64_t git_disk_bound = kGitDiskBound);

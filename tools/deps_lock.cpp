// `vexla deps` / `vexla lock`: brings every dependency of the project into
// place and records what was used in vexla.lock.
//
// A git dependency is cloned fresh into a directory this run creates and then
// renamed into place: git never runs inside a directory that came with the
// project, so a shipped .git/config can run nothing.
#include <dirent.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/platform.h"
#include "project/project.h"
#include "registry/registry.h"
#include "tools/tool_support.h"
#include "tools/tools.h"

namespace {

enum class DepsMessage {
    local_missing,
    clone_failed,
    rev_not_found,
    head_mismatch,
    no_manifest,
    lock_not_written,
    resolved,
    road_link,
    road_not_directory,
    cannot_create_directory,
    invalid_git_source,
    head_unreadable,
    cannot_place,
    too_large,
    count,
};

constexpr MessageRow<DepsMessage> kMessages[] = {
    {DepsMessage::local_missing, MessageStream::err,
     "Vexla deps hatasi: '%s' yerel bagimlilik dizini bulunamadi: '%s'\n",
     "Vexla deps error: local dependency directory '%s' not found: '%s'\n"},
    {DepsMessage::clone_failed, MessageStream::err, "Vexla deps hatasi: '%s' git deposu klonlanamadi.\n",
     "Vexla deps error: failed to clone git repository '%s'.\n"},
    // Arguments: name and rev in both languages; the English text names the rev first.
    {DepsMessage::rev_not_found, MessageStream::err, "Vexla deps hatasi: '%1$s' sabit rev '%2$s' bulunamadi.\n",
     "Vexla deps error: pinned rev '%2$s' not found for '%1$s'.\n"},
    {DepsMessage::head_mismatch, MessageStream::err,
     "Vexla deps hatasi: '%s' HEAD (%s) beklenen rev (%s) ile uyusmuyor.\n",
     "Vexla deps error: '%s' HEAD (%s) does not match expected rev (%s).\n"},
    {DepsMessage::no_manifest, MessageStream::err, "Vexla deps hatasi: vexla.toml bulunamadi.\n",
     "Vexla deps error: vexla.toml not found.\n"},
    {DepsMessage::lock_not_written, MessageStream::err, "Vexla deps hatasi: vexla.lock yazilamadi.\n",
     "Vexla deps error: failed to write vexla.lock.\n"},
    {DepsMessage::resolved, MessageStream::out, "Bagimliliklar cozuldu ve vexla.lock guncellendi (%d bagimlilik).\n",
     "Resolved dependencies and updated vexla.lock (%d dependencies).\n"},
    {DepsMessage::road_link, MessageStream::err, "Vexla deps hatasi: '%s' sembolik baglanti; uzerinden yazilmaz.\n",
     "Vexla deps error: '%s' is a symbolic link; nothing is written through it.\n"},
    {DepsMessage::road_not_directory, MessageStream::err, "Vexla deps hatasi: '%s' bir klasor degil.\n",
     "Vexla deps error: '%s' is not a directory.\n"},
    {DepsMessage::cannot_create_directory, MessageStream::err, "Vexla deps hatasi: '%s' klasoru olusturulamadi: %s\n",
     "Vexla deps error: failed to create directory '%s': %s\n"},
    {DepsMessage::invalid_git_source, MessageStream::err, "Vexla deps hatasi: '%s' icin gecersiz git kaynagi '%s'.\n",
     "Vexla deps error: invalid git source for '%s': '%s'\n"},
    {DepsMessage::head_unreadable, MessageStream::err, "Vexla deps hatasi: '%s' icin HEAD okunamadi.\n",
     "Vexla deps error: could not read HEAD of '%s'.\n"},
    {DepsMessage::cannot_place, MessageStream::err, "Vexla deps hatasi: '%s' yerine konulamadi: %s\n",
     "Vexla deps error: failed to put '%s' in place: %s\n"},
    {DepsMessage::too_large, MessageStream::err, "Vexla deps hatasi: '%s' 1 GiB sinirini asiyor.\n",
     "Vexla deps error: '%s' is larger than 1 GiB.\n"},
};

// A new message is an enumerator before `count` and a row at its place here.
static_assert(message_table_in_step<kMessages, DepsMessage::count>());

// Our own lines stay in order with git's output on the console.
template <typename... Args>
void say(DepsMessage id, Args... args) {
    std::fflush(stdout);
    print_message(kMessages, id, args...);
}

// The lockfile belongs to a project that may come from anyone: a shipped
// vexla.lock link is replaced, the file it points to is never written.
constexpr VexlaReplacePolicy kLockWritePolicy = {VEXLA_LINK_REPLACE, 0666, false};

// rev-parse's answer is read as a C buffer of this size would hold it.
constexpr std::size_t kRevParseBuffer = 128;

bool equal_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); i++) {
        if (lower_ascii(a[i]) != lower_ascii(b[i])) return false;
    }
    return true;
}

// Checks that .vexla, .vexla/deps and .vexla/deps/<name> are real directories
// or absent, then makes the first two. False after one message.
bool prepare_deps_directory(const std::string& root, const std::string& name, std::string& deps_dir) {
    std::string offending;
    switch (check_deps_road(root, name, offending)) {
    case DepsRoad::clear: break;
    case DepsRoad::link: say(DepsMessage::road_link, offending.c_str()); return false;
    case DepsRoad::not_directory:
    case DepsRoad::unreadable: say(DepsMessage::road_not_directory, offending.c_str()); return false;
    }
    deps_dir = root + "/.vexla/deps";
    for (const std::string& dir : {root + "/.vexla", deps_dir}) {
        if (mkdir(dir.c_str(), 0777) != 0 && errno != EEXIST) {
            say(DepsMessage::cannot_create_directory, dir.c_str(), std::strerror(errno));
            return false;
        }
    }
    return true;
}

// Variables that point git at a repository, an index or an object store. A git
// hook (pre-commit running `vexla deps`) sets them for the enclosing
// repository; passed on, the dependency's clone and checkout would write its
// refs, objects and index there.
constexpr const char* kRepositoryVariables[] = {
    "GIT_DIR",        "GIT_WORK_TREE",        "GIT_INDEX_FILE",         "GIT_OBJECT_DIRECTORY",
    "GIT_COMMON_DIR", "GIT_NAMESPACE",        "GIT_SHALLOW_FILE",       "GIT_ALTERNATE_OBJECT_DIRECTORIES",
    "GIT_GRAFT_FILE", "GIT_REPLACE_REF_BASE", "GIT_NO_REPLACE_OBJECTS", "GIT_IMPLICIT_WORK_TREE",
};

// Every git child works on the clone alone and finds no repository above it.
// A source reaches git only through its ordinary transports (never "fd::" or
// "ext::", which would hang or run a command), and nothing ever waits for a
// password typed at the terminal.
ChildEnv git_environment(const std::string& deps_dir) {
    ChildEnv env = {{"GIT_CEILING_DIRECTORIES", deps_dir},
                    {"GIT_ALLOW_PROTOCOL", "file:git:http:https:ssh"},
                    {"GIT_TERMINAL_PROMPT", "0"}};
    for (const char* name : kRepositoryVariables) env.emplace_back(name, std::nullopt);
    return env;
}

constexpr std::string_view kClonePrefix = ".clone-";

// The process id in a clone directory's name ".clone-<name>-<pid>-XXXXXX";
// 0 when the name has no such form.
pid_t clone_owner(std::string_view entry) {
    if (!entry.starts_with(kClonePrefix) || entry.size() < kClonePrefix.size() + 9) return 0;
    std::string_view rest = entry.substr(0, entry.size() - 7);
    if (entry[entry.size() - 7] != '-') return 0;
    std::size_t dash = rest.rfind('-');
    if (dash == std::string_view::npos || dash <= kClonePrefix.size()) return 0;
    std::string_view digits = rest.substr(dash + 1);
    if (digits.empty() || digits.size() > 9) return 0;
    pid_t pid = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return 0;
        pid = pid * 10 + (c - '0');
    }
    return pid;
}

// Removes the clone directories that runs which no longer live left behind
// (killed halfway, for instance); a live run's clone is never touched.
void remove_dead_clones(const std::string& root) {
    std::string offending, deps_dir;
    if (check_deps_road(root, "", offending) != DepsRoad::clear || !path_join(deps_dir, root, ".vexla/deps")) return;
    std::vector<std::string> leftovers;
    if (DIR* dir = opendir(deps_dir.c_str())) {
        while (struct dirent* entry = readdir(dir)) {
            pid_t owner = clone_owner(entry->d_name);
            if (owner > 0 && owner != getpid() && kill(owner, 0) != 0 && errno == ESRCH) {
                leftovers.emplace_back(entry->d_name);
            }
        }
        closedir(dir);
    }
    for (const std::string& name : leftovers) remove_tree(deps_dir + "/" + name);
}

// What ssh runs with when the user chose no ssh command: it never asks at a
// terminal its process group does not own, and a connection that stops
// answering ends within a minute.
constexpr const char* kSshCommand = "ssh -o BatchMode=yes -o ServerAliveInterval=15 -o ServerAliveCountMax=4";

// The clone of one git dependency in a fresh directory of its own under
// .vexla/deps; removed again unless it is put in place.
class GitClone {
public:
    GitClone(const std::string& root, const std::string& deps_dir, const Dependency& dep,
             std::chrono::milliseconds silence_limit, std::uint64_t disk_bound)
        : root_(root),
          dep_(dep),
          env_(git_environment(deps_dir)),
          silence_limit_(silence_limit),
          disk_bound_(disk_bound) {}
    GitClone(const GitClone&) = delete;
    GitClone& operator=(const GitClone&) = delete;
    ~GitClone() {
        if (!dir_.empty()) remove_tree(dir_);
    }

    bool create(const std::string& deps_dir) {
        // The process id lets a later run tell a dead run's leftover from a live clone.
        std::string pattern =
            deps_dir + "/" + std::string(kClonePrefix) + dep_.name + "-" + std::to_string(getpid()) + "-XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr) {
            say(DepsMessage::cannot_create_directory, pattern.c_str(), std::strerror(errno));
            return false;
        }
        dir_ = pattern;
        // mkdtemp makes the directory private; once in place it is an ordinary
        // project directory, with the permissions a plain clone would give it.
        mode_t mask = umask(0);
        umask(mask);
        chmod(dir_.c_str(), 0777 & ~mask);
        return true;
    }

    // Unless the user chose an ssh command (GIT_SSH_COMMAND, GIT_SSH or
    // core.sshCommand, read where the clone reads it: from the empty clone
    // directory, which no repository encloses), ssh gets kSshCommand.
    bool choose_ssh() {
        own_ssh_ = std::getenv("GIT_SSH_COMMAND") || std::getenv("GIT_SSH");
        if (own_ssh_) return true;
        std::string ignored;
        std::optional<int> status = git({"-C", dir_, "config", "--get", "core.sshCommand"}, &ignored, 1);
        if (!status) return false;
        own_ssh_ = *status == 0;
        if (own_ssh_) return true;
        // 1 says the key is unset; anything else, that git cannot read its
        // configuration (or cannot run), and no clone would work either.
        if (*status != 1) {
            say(DepsMessage::clone_failed, dep_.name.c_str());
            return false;
        }
        env_.emplace_back("GIT_SSH_COMMAND", kSshCommand);
        return true;
    }

    bool clone() {
        // The progress keeps a slow but live transfer from looking silent: a
        // quiet clone runs no meter of its own download, which would leave
        // only the server's meters, done before the pack comes. The progress
        // is for the watchdog only; what a quiet clone shows reaches the
        // console.
        GitProgressFilter messages(dir_);
        // The one step that reaches the server, and so the one an ssh command
        // of the user's may ask in.
        std::optional<int> status =
            git({"clone", "--progress", "--", dep_.source, dir_}, messages, own_ssh_ && in_terminal_foreground());
        if (!status) return false;
        if (*status == 0) return true;
        say(DepsMessage::clone_failed, dep_.name.c_str());
        return false;
    }

    bool check_out() {
        // --progress runs the meter of a long checkout even with --quiet.
        std::optional<int> status = git({"-C", dir_, "checkout", "--quiet", "--progress", "--detach", dep_.rev});
        if (!status) return false;
        if (*status == 0) return true;
        say(DepsMessage::rev_not_found, dep_.name.c_str(), dep_.rev.c_str());
        return false;
    }

    bool head_matches() {
        std::string output;
        std::optional<int> status = git({"-C", dir_, "rev-parse", "HEAD"}, &output, kRevParseBuffer);
        if (!status) return false;
        if (*status != 0) {
            say(DepsMessage::head_unreadable, dep_.name.c_str());
            return false;
        }
        std::string_view head = trim_white_space(output);
        if (equal_ignoring_case(head, dep_.rev)) return true;
        say(DepsMessage::head_mismatch, dep_.name.c_str(), printable_text(head).c_str(), dep_.rev.c_str());
        return false;
    }

    // Replaces the dependency's old copy by the clone.
    bool place(const std::string& target) {
        if (!remove_tree(target) || rename(dir_.c_str(), target.c_str()) != 0) {
            say(DepsMessage::cannot_place, dep_.name.c_str(), std::strerror(errno));
            return false;
        }
        dir_.clear();
        return true;
    }

private:
    const std::string& root_;
    const Dependency& dep_;
    ChildEnv env_;
    std::chrono::milliseconds silence_limit_;
    std::uint64_t disk_bound_;
    bool own_ssh_ = false;  // the user chose the ssh command
    std::string dir_;

    // What every git child is held to: the clone may not grow past the bound,
    // and no file past twice the bound. One that `may_ask` at the terminal
    // shares our process group and has no silence limit: the user is there
    // to answer it or to interrupt it.
    WatchRules watch_rules(bool may_ask) const {
        WatchRules rules;
        rules.bounded_dir = dir_;
        rules.disk_bound = disk_bound_;
        rules.file_size_limit = 2 * disk_bound_;
        rules.in_our_group = may_ask;
        if (!may_ask) rules.silence_limit = silence_limit_;
        return rules;
    }

    // Runs git under the watchdog, with its standard output taken into
    // `output` when given; its messages reach our standard error through
    // `messages`, without its progress. Its exit code, or nothing once the
    // dependency failed with D2: git was silent, its clone passed the bound
    // (said first), or a file passed the file-size limit.
    std::optional<int> git(std::vector<std::string> args, GitProgressFilter& messages, bool may_ask = false,
                           std::string* output = nullptr, std::size_t buf_len = 0) {
        args.insert(args.begin(), "git");
        WatchedExit ended =
            run_process_watched(args, root_.c_str(), env_, watch_rules(may_ask), output, buf_len, &messages);
        if (ended.over_bound) say(DepsMessage::too_large, dep_.name.c_str());
        if (!ended.silent && !ended.over_bound && ended.code != 128 + SIGXFSZ) return ended.code;
        say(DepsMessage::clone_failed, dep_.name.c_str());
        return std::nullopt;
    }

    std::optional<int> git(std::vector<std::string> args, std::string* output = nullptr, std::size_t buf_len = 0) {
        GitProgressFilter messages;
        return git(std::move(args), messages, false, output, buf_len);
    }
};

bool fetch_git(const std::string& root, Dependency& dep, std::chrono::milliseconds silence_limit,
               std::uint64_t disk_bound) {
    // A source that git would read as an option is never passed on.
    if (dep.source.starts_with('-')) {
        say(DepsMessage::invalid_git_source, dep.name.c_str(), printable_text(dep.source).c_str());
        return false;
    }
    std::string deps_dir;
    if (!prepare_deps_directory(root, dep.name, deps_dir)) return false;
    GitClone clone(root, deps_dir, dep, silence_limit, disk_bound);
    std::string target = deps_dir + "/" + dep.name;
    return clone.create(deps_dir) && clone.choose_ssh() && clone.clone() && clone.check_out() && clone.head_matches() &&
           clone.place(target) && path_resolve_directory(target, dep.resolved);
}

}  // namespace

bool dep_fetch(const std::string& root, Dependency& dep, bool fetch, const LockRecords* locked,
               std::chrono::milliseconds git_silence_limit, std::uint64_t git_disk_bound) {
    if (dep.kind == DEP_KIND_PATH) {
        std::string joined;
        if (path_join(joined, root, dep.source) && path_resolve_directory(joined, dep.resolved)) return true;
        say(DepsMessage::local_missing, dep.name.c_str(), printable_text(dep.source).c_str());
        return false;
    }
    if (!fetch) {
        std::string installed;
        return path_join(installed, root, ".vexla/deps/" + dep.name) && path_resolve_directory(installed, dep.resolved);
    }
    return dep.kind == DEP_KIND_GIT ? fetch_git(root, dep, git_silence_limit, git_disk_bound)
                                    : registry_download_package(root, dep, locked);
}

int cmd_deps_lock(const char* start_dir, const LockRecords* locked) {
    std::string root;
    if (!manifest_find_root(start_dir ? start_dir : ".", root)) {
        say(DepsMessage::no_manifest);
        return 1;
    }
    Manifest manifest;
    if (!manifest_parse(root, manifest)) return 1;
    std::string lock_path;
    if (!path_join(lock_path, manifest.root, "vexla.lock")) {
        say(DepsMessage::lock_not_written);
        return 1;
    }
    // A lockfile that cannot be read stops the run before anything changes:
    // going on would fetch unpinned and write its pins over.
    LockRecords read_now;
    if (!locked) {
        if (!lockfile_load(manifest.root, read_now)) return 1;
        locked = &read_now;
    }
    remove_dead_clones(manifest.root);
    // A failed run leaves vexla.lock as it was: its digests still hold the
    // packages it recorded against whatever refused this run.
    for (Dependency& dep : manifest.deps) {
        if (!dep_fetch(manifest.root, dep, true, locked)) return 1;
    }
    if (write_file_atomic(lock_path, lockfile_text(manifest.deps), kLockWritePolicy).failed_step !=
        VEXLA_REPLACE_DONE) {
        say(DepsMessage::lock_not_written);
        return 1;
    }
    say(DepsMessage::resolved, static_cast<int>(manifest.deps.size()));
    return 0;
}

// `vexla fmt`: formats one file, printing the result or writing it back.
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include <sys/stat.h>

#include "platform/platform.h"
#include "project/project.h"
#include "tools/tool_support.h"
#include "tools/tools.h"

namespace {

enum class FmtMessage {
    cannot_open,
    cannot_format,
    cannot_write,
    formatted,
    too_large,
    holds_nul,
    cannot_print,
    link_refused,
    count,
};

constexpr MessageRow<FmtMessage> kMessages[] = {
    {FmtMessage::cannot_open, MessageStream::err, "Hata: '%s' dosyasi acilamadi.\n", "Error: could not open '%s'.\n"},
    {FmtMessage::cannot_format, MessageStream::err, "Hata: '%s' formatlanamadi.\n", "Error: could not format '%s'.\n"},
    {FmtMessage::cannot_write, MessageStream::err, "Hata: '%s' uzerine yazilamadi.\n",
     "Error: could not write '%s'.\n"},
    {FmtMessage::formatted, MessageStream::out, "✔ Formatlandi: %s\n", "✔ Formatted: %s\n"},
    {FmtMessage::too_large, MessageStream::err, "Hata: '%s' 8 MiB sinirini asiyor; formatlanmadi.\n",
     "Error: '%s' is larger than 8 MiB; not formatted.\n"},
    {FmtMessage::holds_nul, MessageStream::err, "Hata: '%s' NUL bayti iceriyor; formatlanmadi.\n",
     "Error: '%s' contains a NUL byte; not formatted.\n"},
    {FmtMessage::cannot_print, MessageStream::err, "Hata: '%s' icin formatli metin standart ciktiya yazilamadi.\n",
     "Error: could not write the formatted text of '%s' to standard output.\n"},
    {FmtMessage::link_refused, MessageStream::err,
     "Hata: '%s' proje disinda ya da .vxl olmayan bir dosyaya sembolik baglanti; dokunulmadi.\n",
     "Error: '%s' is a symbolic link to a file outside the project or not a .vxl source; left untouched.\n"},
};

// A new message is an enumerator before `count` and a row at its place here.
static_assert(message_table_in_step<kMessages, FmtMessage::count>());

// A name found by a shell glob in a project from anyone may hold control bytes.
void say(FmtMessage id, const char* path) { print_message(kMessages, id, printable_text(path).c_str()); }

// The file replaced is the one write_target chose, links already followed;
// should a link stand there by then, it is replaced, never followed.
constexpr VexlaReplacePolicy kFormatWritePolicy = {VEXLA_LINK_REPLACE, 0666, false};

bool is_symbolic_link(const std::string& path) {
    struct stat info {};
    return lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

// The project root of `file` (absolute, lexical): the nearest directory above
// it holding a vexla.toml. Found walking down from "/", where links before the
// first project are the user's own; a link met inside a project is one the
// project ships, and what lies behind it founds no root, so a shipped link
// cannot make another tree the project.
bool project_root_of(const std::string& file, std::string& root) {
    bool found = false;
    std::string level = "/";
    std::string_view rest = std::string_view(file).substr(1, file.rfind('/'));
    for (;;) {
        if (found && is_symbolic_link(level)) break;
        std::string manifest;
        if (path_join(manifest, level, "vexla.toml") && path_is_regular_file(manifest)) {
            root = level;
            found = true;
        }
        std::size_t slash = rest.find('/');
        if (slash == std::string_view::npos) break;
        if (level != "/") level += '/';
        level += rest.substr(0, slash);
        rest.remove_prefix(slash + 1);
    }
    return found;
}

// `path` with every symbolic link followed; false when it leads nowhere.
bool real_path(const std::string& path, std::string& out) {
    char* resolved = realpath(path.c_str(), nullptr);
    if (!resolved) return false;
    out = resolved;
    std::free(resolved);
    return true;
}

bool is_inside(const std::string& dir, const std::string& path) {
    return path.starts_with(dir) && (dir == "/" || (path.size() > dir.size() && path[dir.size()] == '/'));
}

enum class WriteTarget { found, refused, missing };

// The file that write-back reads and replaces for `path`: the file itself when
// no symbolic link lies on its way. A link (the file's own or a directory's on
// its path) comes from a project that may come from anyone, so it is followed
// only to a regular .vxl source inside the project root, and never without a
// project. `missing` when nothing is there, which reading reports.
WriteTarget write_target(const char* path, std::string& target) {
    std::string named, root, real_root;
    if (!path_resolve(path, named) || !real_path(path, target)) return WriteTarget::missing;
    if (target == named) return WriteTarget::found;
    bool allowed = project_root_of(named, root) && real_path(root, real_root) && is_inside(real_root, target) &&
                   target.ends_with(".vxl") && path_is_regular_file(target);
    return allowed ? WriteTarget::found : WriteTarget::refused;
}

}  // namespace

int cmd_fmt_file(const char* path, int write_back) {
    std::string file = path;
    if (write_back && write_target(path, file) == WriteTarget::refused) {
        say(FmtMessage::link_refused, path);
        return 1;
    }
    std::string source;
    ReadFailure failure = ReadFailure::none;
    if (!read_file_limited(file, source, kFormatInputLimit, &failure)) {
        say(failure == ReadFailure::too_large ? FmtMessage::too_large
            : failure == ReadFailure::read    ? FmtMessage::cannot_format
                                              : FmtMessage::cannot_open,
            path);
        return 1;
    }
    // Formatting stops at nothing, but text after a NUL byte would be lost.
    if (source.find('\0') != std::string::npos) {
        say(FmtMessage::holds_nul, path);
        return 1;
    }
    std::optional<std::string> formatted = format_source_text(source);
    if (!formatted) {
        say(FmtMessage::cannot_format, path);
        return 1;
    }
    if (!write_back) {
        // Output that is lost (a full disk, a closed pipe) is a failure, not a success.
        if (std::fwrite(formatted->data(), 1, formatted->size(), stdout) != formatted->size() ||
            std::fflush(stdout) != 0) {
            say(FmtMessage::cannot_print, path);
            return 1;
        }
        return 0;
    }
    VexlaReplaceResult written = write_file_atomic(file, *formatted, kFormatWritePolicy);
    if (written.failed_step != VEXLA_REPLACE_DONE) {
        say(FmtMessage::cannot_write, path);
        return 1;
    }
    say(FmtMessage::formatted, path);
    return 0;
}

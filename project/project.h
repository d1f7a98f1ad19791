// The project model, under the front end: the manifest `vexla.toml` and the
// lockfile `vexla.lock`, finding the project that encloses a path, resolving
// package imports through the project's dependencies, and the file services
// that never follow a link a project ships. The one home of all of them, so
// the loader, the tools, the registry client and the language server agree.
// The declarations only this folder's own files share are in
// project/project_internal.h.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "runtime/vexla_file.h"

// ---- the parsed manifest ------------------------------------------------------------

// Where a dependency comes from; the numbers are written nowhere, the names
// "path", "git" and "registry" are (vexla.lock).
enum DepKind {
    DEP_KIND_PATH = 0,
    DEP_KIND_GIT = 1,
    DEP_KIND_REGISTRY = 2,
};

// One [dependencies] entry. The parser fills name, kind, source, rev and
// version; fetching fills resolved, a registry download also integrity (and
// rewrites source and version with what it used).
struct Dependency {
    std::string name;
    DepKind kind = DEP_KIND_PATH;
    std::string source;     // directory, repository URL, or registry base URL (empty: the default)
    std::string rev;        // git: 40 hexadecimal digits as written
    std::string version;    // registry: "latest" or a version text
    std::string integrity;  // "blake2b-256:" and 64 lower-case hexadecimal digits
    std::string resolved;   // absolute directory of the fetched or located dependency
};

// The parsed vexla.toml. Text fields keep the byte limits of the file format
// (name 127, version 63, entry 4095, description 511, license 63, keywords and
// repository 255).
struct Manifest {
    std::string root;  // resolved project directory
    std::string name;
    std::string version;
    std::string entry = "src/main.vxl";
    std::string description;
    std::string license;
    std::string keywords;
    std::string repository;
    std::vector<Dependency> deps;  // in file order
};

constexpr std::size_t kManifestDependencyMax = 64;
// The UTF-8 byte order mark an editor may put at the start of vexla.toml or
// vexla.lock: skipped by both readers, kept when vexla.toml is rewritten.
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// Parses <root>/vexla.toml. False after one message on standard error.
bool manifest_parse(const std::string& root, Manifest& manifest);
// Parses `text` as <root>/vexla.toml would be parsed; without `speak` the
// message of a fault is not printed.
bool manifest_parse_text(const std::string& root, std::string_view text, Manifest& manifest, bool speak);

// Writes `name = value` into [dependencies] (replacing the name's line where
// it stands, or appending at the end of the first section, which is made when
// missing), or with a null value removes the name's line; the name's line is
// found as the parser finds it (the same key trimming, in every
// [dependencies] section). Every other line is kept. True when
// vexla.toml was rewritten.
bool manifest_set_dependency(const std::string& root, std::string_view name, const std::string* value);
// `add`'s edit: `intended.name = value` into [dependencies], by the same rules,
// only when the whole manifest then reads back as `before` with that one
// dependency set to `intended` (every other field and dependency unchanged).
// Without `write` it only tries. True when the edit holds (and was written).
bool manifest_set_dependency_checked(const std::string& root, const Manifest& before, const Dependency& intended,
                                     const std::string& value, bool write);

// ---- projects and imports ---------------------------------------------------------

// The nearest directory at or above `start` (a file stands for its directory)
// that holds a regular file "vexla.toml". `start` is resolved to an absolute
// path first; an empty start means ".". False when no project encloses it.
bool manifest_find_root(const std::string& start, std::string& root);

// What the project enclosing a directory gives as its entry file.
enum class ProjectEntry {
    found,           // `out` is the resolved entry file
    no_project,      // no vexla.toml encloses the directory
    manifest_error,  // vexla.toml does not parse; its one message is out
    missing,         // the entry file the manifest names does not exist; `out` is the entry as written
};
ProjectEntry project_entry_path(const char* start_dir, std::string& out);

// Who looks an import up. The two part ways only where noted.
enum class ImportReader {
    // The module loader: a file beside the importer that is there but cannot
    // be reached (for any reason but a missing file or a directory) fails the
    // import at once; packages are found through the [dependencies] lines of
    // vexla.toml whether or not the rest of it parses.
    loader,
    // The language server: such a file is passed over; a vexla.toml that does
    // not parse gives no package and prints its one message.
    language_server,
};

// The file an import text names, seen from the file `importer`, first found:
// 1. the text beside the importer (an absolute text stands alone);
// 2. a package of the project enclosing the importer, for a text that does
//    not begin with "/", "./" or "../": "name" is the package's src/lib.vxl,
//    src/main.vxl or lib.vxl, "name/sub/path.vxl" is under its src/, then its
//    top, where the package is the installed .vexla/deps/name, else the
//    directory its [dependencies] entry gives; failing both, the text under
//    the project's own src/;
// 3. for a text without '/', the text in the standard library.
// False when none is a file, with `error` the errno that says why: that of
// step 1 for a text with '/' or a file beside that cannot be reached, else
// that of step 3.
bool find_import(const std::string& importer, const std::string& text, ImportReader reader, std::string& out,
                 int& error);

// ---- the lockfile ----------------------------------------------------------------------

// vexla.lock as read back: each record under its dependency's name, which
// the writer records once. The writer writes only a manifest's dependencies,
// so the reader holds at most kManifestDependencyMax records.
struct LockRecords {
    std::unordered_map<std::string, Dependency> by_name;
};

// The text of vexla.lock for fetched dependencies in manifest order: the
// header, then one [[dependency]] record each, every value a TOML basic
// string, every line ended by a line feed.
std::string lockfile_text(const std::vector<Dependency>& deps);
// Reads back what lockfile_text writes into `records` (kind, name, source,
// rev, version, integrity and resolved as written). An editor's changes are
// taken too: a UTF-8 byte order mark at the start, CR LF line ends, and a
// file that lacks its last line end or its last empty line. Any other text,
// more than kManifestDependencyMax records, or a name the manifest would
// refuse gives false, with `bad_line` (when given) the number of the first
// line that is not as the writer writes it, from 1.
bool lockfile_parse(std::string_view text, LockRecords& records, int* bad_line = nullptr);
// The records of <root>/vexla.lock into `records`; none when there is no
// such file. False after one line naming the first bad line when the file is
// there but cannot be read: the command stops, since going on would drop
// every pin it holds.
bool lockfile_load(const std::string& root, LockRecords& records);
// The digest the records hold for registry package `name` downloaded from
// `source` (no trailing '/') at `version`; empty when they hold none.
std::string_view lockfile_locked_digest(const LockRecords& records, std::string_view name, std::string_view source,
                                        std::string_view version);

// ---- names -----------------------------------------------------------------------

// 1 to 96 ASCII letters, digits, '_' or '-'; "." and ".." never: the names of
// `new`, [package] and dependency keys.
bool project_name_is_valid(std::string_view name);
// The three parts of a version text such as "1.2.3" between its two dots;
// false when there are not exactly two dots. The parts may be empty.
bool version_parts(std::string_view version, std::string_view (&parts)[3]);

// ---- file services ------------------------------------------------------------------

// Largest file read_file_limited takes by default (4 MiB, that size allowed).
constexpr std::size_t kFileReadLimit = 4u << 20;

// Creates `path` and its missing parents, like mkdir -p (mode 0777 under the
// umask); true when it is then a directory. Otherwise `failed`, when given,
// names the first directory on the way that is not one.
bool make_dirs(const std::string& path, std::string* failed = nullptr);
// Why read_file_limited failed: it could not be opened (errno says why), it is
// not a regular file, it is larger than the limit, or reading it failed.
enum class ReadFailure { none, open, not_regular, too_large, read };
// The whole of a regular file in `out`; false (out untouched) when it is
// missing, unreadable, not a regular file or larger than `limit`, with the
// reason in `failure` when given.
bool read_file_limited(const std::string& path, std::string& out, std::size_t limit = kFileReadLimit,
                       ReadFailure* failure = nullptr);
// Replaces the file at `path` with `bytes` through the runtime's atomic
// replacement. A file-size limit makes the write fail instead of ending the
// process halfway, so the old file stays whole and the caller can say so.
VexlaReplaceResult write_file_atomic(const std::string& path, std::string_view bytes, VexlaReplacePolicy policy);
// Deletes `path` with everything below it. A symbolic link, at the top or
// anywhere inside, is unlinked itself and never followed. Any depth is
// removed with at most three descriptors open. True when nothing is left (also
// when nothing was there); else false with the errno of the first failure,
// everything else that could go being gone.
bool remove_tree(const std::string& path);

// The state of the road <root>/.vexla/deps/<name> that fetched dependencies
// travel; each of .vexla, .vexla/deps and <name> must be a real directory or
// absent (everything after an absent one is absent).
enum class DepsRoad { clear, link, not_directory, unreadable };
// Checks the road; `name` may be empty to check .vexla and .vexla/deps only.
// When it is not clear, `offending` is the first path that is not.
DepsRoad check_deps_road(const std::string& root, const std::string& name, std::string& offending);

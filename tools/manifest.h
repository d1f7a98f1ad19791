// The project manifest `vexla.toml`: finding the project that encloses a path
// and resolving package imports through the project's dependencies. The one
// home of both, so the loader, the tools and the language server agree.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// The nearest directory at or above `start` (a file stands for its directory)
// that holds a regular file "vexla.toml". `start` is resolved to an absolute
// path first; an empty start means ".". False when no project encloses it.
bool manifest_find_root(const std::string& start, std::string& root);

// The file an import of a project package names, seen from the file
// `importer`: "name" (the package's src/lib.vxl, src/main.vxl or lib.vxl) or
// "name/sub/path.vxl" (under its src/, then its top), where the package is the
// installed .vexla/deps/name, else the directory the [dependencies] entry
// `name` gives; failing both, the import read under the project's own src/.
// False when the importer lies in no project or no candidate is a file.
bool resolve_package_import(const std::string& importer, const std::string& text, std::string& out);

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

constexpr std::size_t MANIFEST_DEPENDENCY_MAX = 64;
// Skipped at the start of vexla.toml, kept when it is rewritten.
constexpr std::string_view MANIFEST_BYTE_ORDER_MARK = "\xEF\xBB\xBF";

// Parses <root>/vexla.toml. False after one message on standard error.
bool manifest_parse(const std::string& root, Manifest& manifest);
// Parses `text` as <root>/vexla.toml would be parsed; without `speak` the
// message of a fault is not printed.
bool manifest_parse_text(const std::string& root, std::string_view text, Manifest& manifest, bool speak);

// A line as the parser reads it: a '#' outside double quotes cuts it, then
// white space is trimmed. Empty for a blank or comment line.
std::string_view manifest_line_content(std::string_view line);
// A line's content split as the parser splits it: the key before the first
// '=', the value after it, each trimmed of white space. False without '='.
bool manifest_split_entry(std::string_view content, std::string_view& key, std::string_view& value);
// A double-quoted value (a backslash takes the next byte literally) with only
// white space around it, at most size - 1 bytes; false leaves out untouched.
bool manifest_parse_quoted(std::string_view value, std::string& out, std::size_t size);
// The string value of `key` in an inline table { key = "value", ... }, at most
// size - 1 bytes. A member whose value is not a string ends the lookup.
bool manifest_inline_table_get(std::string_view table, std::string_view key, std::string& out, std::size_t size);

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

// resolve_package_import for the language server: nothing resolves while the
// document's project has a manifest that does not parse.
bool resolve_package_import_manifest(const std::string& document, const std::string& text, std::string& out);

// ---- dependencies ----------------------------------------------------------------------

// Puts one dependency in place and fills its `resolved`: a path dependency is
// located; with `fetch` a git one is cloned and a registry one downloaded into
// .vexla/deps/<name>, without it they must already be there. False after at
// most one message.
// With `locked` (vexla.lock's records), a registry package recorded from the
// same registry at the same version must have the recorded digest.
bool dep_fetch(const std::string& root, Dependency& dep, bool fetch, const std::vector<Dependency>* locked = nullptr);

// ---- the lockfile ----------------------------------------------------------------------

// The text of vexla.lock for fetched dependencies in manifest order: the
// header, then one [[dependency]] record each, every value a TOML basic string.
std::string lockfile_text(const std::vector<Dependency>& deps);
// Reads back exactly what lockfile_text writes into `records` (kind, name,
// source, rev, version, integrity and resolved as written); false for any
// other text.
bool lockfile_parse(std::string_view text, std::vector<Dependency>& records);
// The records of <root>/vexla.lock; none when there is no such file. One
// warning line when it is there but cannot be read: nothing is locked then.
std::vector<Dependency> lockfile_load(const std::string& root);
// The digest the records hold for registry package `name` downloaded from
// `source` (no trailing '/') at `version`; empty when they hold none.
std::string_view lockfile_locked_digest(const std::vector<Dependency>& records, std::string_view name,
                                        std::string_view source, std::string_view version);

// Project tooling: formatter, manifest, dependencies, templates, test runner.
// What other folders call; the declarations only the tools' own files share
// are in tools/tool_support.h.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct Dependency;

enum TestMode {
    TEST_MODE_COMPARE = 0,
    TEST_MODE_INTERPRETER = 1,
    TEST_MODE_NATIVE = 2,
};

// ---- the formatter ------------------------------------------------------------------

// The whole text in the house layout; every line ends with "\n" (save one
// that ends inside a character literal left open). For a text the lexer
// reads, the result reads as the same tokens. Nothing when memory runs out.
std::optional<std::string> format_source_text(std::string_view source);
// Formats one file to standard output, or with `write_back` over itself. 0 or 1.
int cmd_fmt_file(const char* path, int write_back);

// ---- commands ---------------------------------------------------------------------------

// What the project enclosing a directory gives as its entry file.
enum class ProjectEntry {
    found,           // `out` is the resolved entry file
    no_project,      // no vexla.toml encloses the directory
    manifest_error,  // vexla.toml does not parse; its one message is out
    missing,         // the entry file the manifest names does not exist; `out` is the entry as written
};
ProjectEntry project_entry_path(const char* start_dir, std::string& out);
// `vexla deps`. `locked` is vexla.lock as the calling command read it when it
// began; null reads it now.
int cmd_deps_lock(const char* project_dir, const std::vector<Dependency>* locked = nullptr);
int cmd_new_project(const char* name, const char* lang, const char* template_name);
int cmd_test(const char* exe, const char* target, TestMode mode);

// ---- names and versions ----------------------------------------------------------

// A registry package name, [a-z][a-z0-9_-]{1,63}.
bool registry_name_is_valid(std::string_view name);
// MAJOR.MINOR.PATCH, each 1 to 6 digits without a leading zero, 5 to 32 bytes.
bool semver_is_valid(std::string_view version);
// A file path inside a package that cannot leave it: "vexla.toml", "README.md",
// "LICENSE", or a printable "src/....vxl" without "..", "\", "//" or "/.".
bool package_path_is_safe(std::string_view path);

// ---- file-system helpers ------------------------------------------------------------

// Largest file read_file_limited takes by default (4 MiB, that size allowed).
constexpr std::size_t FILE_READ_LIMIT = 4u << 20;

// Creates `path` and its missing parents, like mkdir -p; true when it is then
// a directory.
bool make_dirs(const std::string& path);
// Why read_file_limited failed: it could not be opened (errno says why), it is
// not a regular file, it is larger than the limit, or reading it failed.
enum class ReadFailure { none, open, not_regular, too_large, read };
// The whole of a regular file in `out`; false (out untouched) when it is
// missing, unreadable, not a regular file or larger than `limit`, with the
// reason in `failure` when given.
bool read_file_limited(const std::string& path, std::string& out, std::size_t limit = FILE_READ_LIMIT,
                       ReadFailure* failure = nullptr);
// Deletes `path` with everything below it. A symbolic link, at the top or
// anywhere inside, is unlinked itself and never followed. Any depth is
// removed with at most three descriptors open. True when nothing is left (also
// when nothing was there); else false with the errno of the first failure,
// everything else that could go being gone.
bool remove_tree(const std::string& path);

// The state of the road <root>/.vexla/deps/<name> that fetched dependencies
// travel; each of .vexla, .vexla/deps and <name> must be a real directory or
// absent (everything after an absent one is absent).
enum class DepsRoad { Clear, Link, NotDirectory, Unreadable };
// Checks the road; `name` may be empty to check .vexla and .vexla/deps only.
// When it is not clear, `offending` is the first path that is not.
DepsRoad check_deps_road(const std::string& root, const std::string& name, std::string& offending);

// Project tooling: formatter, manifest, dependencies, templates, test runner.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

enum TestMode {
    TEST_MODE_COMPARE = 0,
    TEST_MODE_INTERPRETER = 1,
    TEST_MODE_NATIVE = 2,
};

int cmd_fmt_file(const char* path, int write_back);
// 1 and the resolved entry file of the project enclosing `start_dir`, else 0.
int project_entry_path(const char* start_dir, char out[4096]);
int cmd_deps_lock(const char* project_dir);
int cmd_new_project(const char* name, const char* lang, const char* template_name);
int cmd_test(const char* exe, const char* target, TestMode mode);

// ---- names and versions ----------------------------------------------------------

// Longest project name: the names of `new`, [package] and dependency keys.
constexpr std::size_t PROJECT_NAME_MAX = 96;

// 1 to 96 ASCII letters, digits, '_' or '-'; "." and ".." never.
bool project_name_is_valid(std::string_view name);
// "latest", or three non-empty runs of ASCII digits joined by dots (leading
// zeros allowed): the versions a manifest may ask for.
bool manifest_version_is_valid(std::string_view version);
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
// The whole of a regular file in `out`; false (out untouched) when it is
// missing, unreadable, not a regular file or larger than `limit`.
bool read_file_limited(const std::string& path, std::string& out, std::size_t limit = FILE_READ_LIMIT);
// Deletes `path` with everything below it. A symbolic link, at the top or
// anywhere inside, is unlinked itself and never followed. True when nothing is
// left (also when nothing was there).
bool remove_tree(const std::string& path);

// The state of the road <root>/.vexla/deps/<name> that fetched dependencies
// travel; each of .vexla, .vexla/deps and <name> must be a real directory or
// absent (everything after an absent one is absent).
enum class DepsRoad { Clear, Link, NotDirectory, Unreadable };
// Checks the road; `name` may be empty to check .vexla and .vexla/deps only.
// When it is not clear, `offending` is the first path that is not.
DepsRoad check_deps_road(const std::string& root, const std::string& name, std::string& offending);

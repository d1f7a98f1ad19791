// Project root finding and the one import lookup: beside the importer, in a
// package of the enclosing project, in the standard library.
#include <cerrno>
#include <fstream>
#include <string>
#include <string_view>

#include "platform/platform.h"
#include "project/project.h"

namespace {

// Spaces and tabs, and at the end also "\r": manifest lines may end in CR LF.
std::string_view trim_blanks(std::string_view text) {
    while (!text.empty() && is_space_or_tab(text.front())) text.remove_prefix(1);
    while (!text.empty() && (is_space_or_tab(text.back()) || text.back() == '\r')) text.remove_suffix(1);
    return text;
}

// Reads a double-quoted string at the start of `text` and drops it from
// `text`. With `escapes` a backslash takes the next byte literally.
bool read_quoted(std::string_view& text, std::string& value, bool escapes) {
    if (text.empty() || text.front() != '"') return false;
    std::string collected;
    for (std::size_t i = 1; i < text.size(); i++) {
        char c = text[i];
        if (c == '"') {
            if (collected.size() >= kPathLimit) return false;
            value = std::move(collected);
            text.remove_prefix(i + 1);
            return true;
        }
        if (escapes && c == '\\' && i + 1 < text.size()) c = text[++i];
        collected.push_back(c);
    }
    return false;  // unterminated
}

// The string value of the whole key "path" in an inline table such as
// { path = "../web", version = "1.0" }.
bool inline_table_path(std::string_view table, std::string& value) {
    if (table.empty() || table.front() != '{') return false;
    table.remove_prefix(1);
    for (;;) {
        table = trim_blanks(table);
        std::size_t key_end = 0;
        while (key_end < table.size() && !is_space_or_tab(table[key_end]) && table[key_end] != '=' &&
               table[key_end] != ',' && table[key_end] != '}')
            key_end++;
        std::string_view key = table.substr(0, key_end);
        table = trim_blanks(table.substr(key_end));
        if (table.empty() || table.front() != '=') return false;
        table = trim_blanks(table.substr(1));
        std::string quoted;
        bool is_string = read_quoted(table, quoted, true);
        if (is_string && key == "path") {
            value = std::move(quoted);
            return true;
        }
        if (!is_string) {
            // Skip a value of another form up to the next member.
            std::size_t end = 0;
            while (end < table.size() && table[end] != ',' && table[end] != '}') end++;
            table.remove_prefix(end);
        }
        table = trim_blanks(table);
        if (table.empty() || table.front() != ',') return false;
        table.remove_prefix(1);
    }
}

// The location written for dependency `name` in the manifest's
// [dependencies] section: a quoted string, or an inline table's "path".
bool manifest_dependency_value(const std::string& manifest, std::string_view name, std::string& value) {
    std::ifstream file(manifest, std::ios::binary);
    std::string line;
    bool in_dependencies = false;
    while (std::getline(file, line)) {
        std::string_view text = trim_blanks(line);
        if (text.empty() || text.front() == '#') continue;
        if (text.front() == '[') {
            // Only the header itself opens the section, a comment may follow it.
            constexpr std::string_view kHeader = "[dependencies]";
            std::string_view rest = text.starts_with(kHeader) ? trim_blanks(text.substr(kHeader.size())) : "x";
            in_dependencies = rest.empty() || rest.front() == '#';
            continue;
        }
        if (!in_dependencies) continue;
        std::size_t equals = text.find('=');
        if (equals == std::string_view::npos || trim_blanks(text.substr(0, equals)) != name) continue;
        std::string_view rest = trim_blanks(text.substr(equals + 1));
        return read_quoted(rest, value, false) || inline_table_path(rest, value);
    }
    return false;
}

// The directory of installed package `name` in project `root`.
bool package_directory(const std::string& root, const std::string& name, std::string& dir) {
    std::string installed;
    if (path_join(installed, root, ".vexla/deps/" + name) && path_is_directory(installed)) {
        dir = std::move(installed);
        return true;
    }
    std::string manifest, value, written;
    if (!path_join(manifest, root, "vexla.toml") || !manifest_dependency_value(manifest, name, value)) return false;
    if (!path_join(written, root, value) || !path_is_directory(written)) return false;
    dir = std::move(written);
    return true;
}

// A text that names a package or a file under the project's src/: not empty,
// not absolute, not relative to the importer.
bool is_package_text(const std::string& text) {
    return !text.empty() && !text.starts_with("/") && !text.starts_with("./") && !text.starts_with("../");
}

// The file a package import names in the project enclosing `importer`:
// "name" (the package's src/lib.vxl, src/main.vxl or lib.vxl) or
// "name/sub/path.vxl" (under its src/, then its top), where the package is the
// installed .vexla/deps/name, else the directory the [dependencies] entry
// `name` gives; failing both, the text read under the project's own src/.
bool find_package_file(const std::string& importer, const std::string& text, ImportReader reader, std::string& out) {
    std::string importer_dir, root;
    // From the importer's directory: an editor's document need not be saved yet.
    path_dirname(importer, importer_dir);
    if (!manifest_find_root(importer_dir, root)) return false;
    // The language server takes packages only from a manifest that parses,
    // and says why not on standard error (the editor's log), whatever the text.
    if (reader == ImportReader::language_server) {
        Manifest manifest;
        if (!manifest_parse(root, manifest)) return false;
    }
    if (!is_package_text(text)) return false;

    std::size_t slash = text.find('/');
    std::string name = text.substr(0, slash);
    std::string dir;
    if (!name.empty() && name.size() <= 127 && package_directory(root, name, dir)) {
        std::string sub_path = slash == std::string::npos ? "" : text.substr(slash + 1);
        const char* entry_files[] = {"src/lib.vxl", "src/main.vxl", "lib.vxl"};
        if (sub_path.empty()) {
            for (const char* entry : entry_files)
                if (path_resolve_file(dir, entry, out)) return true;
        } else if (path_resolve_file(dir, "src/" + sub_path, out) || path_resolve_file(dir, sub_path, out)) {
            return true;
        }
    }
    return path_resolve_file(root, "src/" + text, out);
}

}  // namespace

bool manifest_find_root(const std::string& start, std::string& root) {
    std::string dir;
    if (!path_resolve(start.empty() ? "." : start, dir)) return false;
    if (!path_is_directory(dir)) {
        std::string parent;
        path_dirname(dir, parent);
        dir = std::move(parent);
    }
    for (;;) {
        std::string manifest;
        if (path_join(manifest, dir, "vexla.toml") && path_is_regular_file(manifest)) {
            root = dir;
            return true;
        }
        if (dir == "/") return false;
        std::string parent;
        path_dirname(dir, parent);
        if (parent == dir) return false;
        dir = std::move(parent);
    }
}

bool find_import(const std::string& importer, const std::string& text, ImportReader reader, std::string& out,
                 int& error) {
    std::string importer_dir;
    path_dirname(importer, importer_dir);
    if (path_resolve_file(importer_dir, text, out)) return true;
    int beside_error = errno;
    bool no_file_beside = beside_error == ENOENT || beside_error == ENOTDIR || beside_error == EISDIR;
    if (!no_file_beside && reader == ImportReader::loader) {
        error = beside_error;
        return false;
    }
    if (find_package_file(importer, text, reader, out)) return true;
    if (text.find('/') != std::string::npos) {
        error = beside_error;
        return false;
    }
    std::string stdlib;
    if (find_stdlib_dir(stdlib) && path_resolve_file(stdlib, text, out)) return true;
    error = errno;
    return false;
}

// Rewriting one entry of vexla.toml's [dependencies] for `add` and `remove`;
// every other line is kept byte for byte. Entries are found by the reader's
// own rules, so the edit changes the entry the reader sees and no other.
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"
#include "project/project.h"
#include "project/project_internal.h"

namespace {

// The manifest belongs to a project that may come from anyone: a shipped
// vexla.toml link is replaced, the file it points to is never written.
constexpr VexlaReplacePolicy kManifestWritePolicy = {VEXLA_LINK_REPLACE, 0666, false};

enum class LineRole { other, dependencies_header, other_header, entry_of_name };

// What a line is to the edit, read as the reader reads it: the same comment
// cut, white space and key, in every [dependencies] section.
LineRole role_of(std::string_view line, std::string_view name, bool in_dependencies) {
    std::string_view content = manifest_line_content(line);
    if (content.starts_with('['))
        return content == "[dependencies]" ? LineRole::dependencies_header : LineRole::other_header;
    std::string_view key, value;
    if (in_dependencies && manifest_split_entry(content, key, value) && key == name) return LineRole::entry_of_name;
    return LineRole::other;
}

bool is_header(LineRole role) { return role == LineRole::dependencies_header || role == LineRole::other_header; }

// The lines of a text split at '\n' (a final one makes no empty line), each
// without one trailing '\r'.
std::vector<std::string_view> split_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (line.ends_with('\r')) line.remove_suffix(1);
        lines.push_back(line);
    }
    return lines;
}

// The manifest text with `name = value` written, or with a null value the
// name's entries dropped. An entry already there is rewritten where it
// stands; a new one goes at the end of the first [dependencies] section,
// which is made when there is none.
std::string edited_text(std::string_view text, std::string_view name, const std::string* value) {
    std::string entry = value ? std::string(name) + " = " + *value + "\n" : std::string();
    if (text.empty()) return value ? "\n[dependencies]\n" + entry : std::string();
    std::string out;
    // A byte-order mark stays where it is and is no part of the first line.
    if (text.starts_with(kByteOrderMark)) {
        out += kByteOrderMark;
        text.remove_prefix(kByteOrderMark.size());
    }
    std::vector<std::string_view> lines = split_lines(text);
    std::vector<LineRole> roles;
    bool in_dependencies = false, has_entry = false;
    for (std::string_view line : lines) {
        roles.push_back(role_of(line, name, in_dependencies));
        if (is_header(roles.back())) in_dependencies = roles.back() == LineRole::dependencies_header;
        has_entry = has_entry || roles.back() == LineRole::entry_of_name;
    }
    bool pending = value && !has_entry, seen_dependencies = false;
    in_dependencies = false;
    for (std::size_t i = 0; i < lines.size(); i++) {
        if (is_header(roles[i])) {
            if (in_dependencies && pending) {
                out += entry;
                pending = false;
            }
            in_dependencies = roles[i] == LineRole::dependencies_header;
            seen_dependencies = seen_dependencies || in_dependencies;
        } else if (roles[i] == LineRole::entry_of_name) {
            if (value) out += entry;
            continue;
        }
        out.append(lines[i]);
        out += '\n';
    }
    if (pending) {
        if (!seen_dependencies) out += "\n[dependencies]\n";
        out += entry;
    }
    return out;
}

bool same_dependency(const Dependency& a, const Dependency& b) {
    return a.name == b.name && a.kind == b.kind && a.source == b.source && a.rev == b.rev && a.version == b.version;
}

// Whether `after` is `before` with the one dependency `intended` set: the same
// package fields, every other dependency as it was, nothing added besides.
bool reads_as_intended(const Manifest& before, const Dependency& intended, const Manifest& after) {
    if (after.name != before.name || after.version != before.version || after.entry != before.entry ||
        after.description != before.description || after.license != before.license ||
        after.keywords != before.keywords || after.repository != before.repository) {
        return false;
    }
    std::size_t expected = before.deps.size() + 1;
    for (const Dependency& dep : before.deps) {
        if (dep.name == intended.name) expected--;
    }
    if (after.deps.size() != expected) return false;
    for (const Dependency& dep : after.deps) {
        if (dep.name == intended.name) {
            if (!same_dependency(dep, intended)) return false;
            continue;
        }
        bool kept = false;
        for (const Dependency& old : before.deps) kept = kept || same_dependency(old, dep);
        if (!kept) return false;
    }
    return true;
}

}  // namespace

bool manifest_set_dependency(const std::string& root, std::string_view name, const std::string* value) {
    std::string path, text;
    if (!path_join(path, root, "vexla.toml") || !read_file_limited(path, text)) return false;
    if (text.empty() && !value) return false;
    return write_file_atomic(path, edited_text(text, name, value), kManifestWritePolicy).failed_step ==
           VEXLA_REPLACE_DONE;
}

bool manifest_set_dependency_checked(const std::string& root, const Manifest& before, const Dependency& intended,
                                     const std::string& value, bool write) {
    std::string path, text;
    if (!path_join(path, root, "vexla.toml") || !read_file_limited(path, text)) return false;
    std::string edited = edited_text(text, intended.name, &value);
    Manifest after;
    if (!manifest_parse_text(root, edited, after, false) || !reads_as_intended(before, intended, after)) return false;
    return !write || write_file_atomic(path, edited, kManifestWritePolicy).failed_step == VEXLA_REPLACE_DONE;
}

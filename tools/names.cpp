// The name and version rules shared by the manifest, `new` and the registry
// commands. Every rule works on bytes: a text with any byte outside its
// alphabet fails, whatever its encoding.
#include <cstddef>
#include <string_view>

#include "tools/tool_support.h"
#include "tools/tools.h"

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_lower(char c) { return c >= 'a' && c <= 'z'; }
bool is_letter(char c) { return is_lower(c) || (c >= 'A' && c <= 'Z'); }

// The components of `text` between dots, each handed to `component`; false
// when there are not exactly three or one of them fails.
template <typename ComponentRule>
bool three_components(std::string_view text, ComponentRule component) {
    int count = 0;
    std::size_t start = 0;
    for (;;) {
        std::size_t dot = text.find('.', start);
        std::string_view part = text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        if (++count > 3 || !component(part)) return false;
        if (dot == std::string_view::npos) return count == 3;
        start = dot + 1;
    }
}

bool all_digits(std::string_view part) {
    if (part.empty()) return false;
    for (char c : part) {
        if (!is_digit(c)) return false;
    }
    return true;
}

}  // namespace

bool project_name_is_valid(std::string_view name) {
    if (name.empty() || name.size() > PROJECT_NAME_MAX) return false;
    if (name == "." || name == "..") return false;
    for (char c : name) {
        if (!is_letter(c) && !is_digit(c) && c != '_' && c != '-') return false;
    }
    return true;
}

bool manifest_version_is_valid(std::string_view version) {
    if (version == "latest") return true;
    return three_components(version, all_digits);
}

bool registry_name_is_valid(std::string_view name) {
    if (name.size() < 2 || name.size() > 64 || !is_lower(name[0])) return false;
    for (char c : name.substr(1)) {
        if (!is_lower(c) && !is_digit(c) && c != '_' && c != '-') return false;
    }
    return true;
}

bool semver_is_valid(std::string_view version) {
    if (version.size() < 5 || version.size() > 32) return false;
    return three_components(version, [](std::string_view part) {
        return all_digits(part) && part.size() <= 6 && !(part.size() > 1 && part[0] == '0');
    });
}

bool package_path_is_safe(std::string_view path) {
    if (path.size() < 7 || path.size() > 160) return false;
    if (path == "vexla.toml" || path == "README.md" || path == "LICENSE") return true;
    if (path.size() < 9 || !path.starts_with("src/") || !path.ends_with(".vxl")) return false;
    if (path.find("..") != std::string_view::npos) return false;
    for (std::size_t i = 0; i < path.size(); ++i) {
        char c = path[i];
        if (c < '!' || c > '~' || c == '\\') return false;
        if (c == '/' && i + 1 < path.size() && (path[i + 1] == '.' || path[i + 1] == '/')) return false;
    }
    return true;
}

// The registry's name, version and package path rules, shared by every
// registry command and the download. Every rule works on bytes: a text with
// any byte outside its alphabet fails, whatever its encoding.
#include <cstddef>
#include <string_view>

#include "platform/platform.h"
#include "project/project.h"
#include "registry/registry_internal.h"

namespace {

// 1 to 6 digits without a leading zero.
bool is_version_number(std::string_view part) {
    if (part.empty() || part.size() > 6 || (part.size() > 1 && part[0] == '0')) return false;
    for (char c : part) {
        if (!is_ascii_digit(c)) return false;
    }
    return true;
}

}  // namespace

bool registry_name_is_valid(std::string_view name) {
    if (name.size() < 2 || name.size() > 64 || !is_ascii_lower(name[0])) return false;
    for (char c : name.substr(1)) {
        if (!is_ascii_lower(c) && !is_ascii_digit(c) && c != '_' && c != '-') return false;
    }
    return true;
}

bool semver_is_valid(std::string_view version) {
    std::string_view parts[3];
    if (version.size() < 5 || version.size() > 32 || !version_parts(version, parts)) return false;
    for (std::string_view part : parts) {
        if (!is_version_number(part)) return false;
    }
    return true;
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

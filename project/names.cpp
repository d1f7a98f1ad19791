// The project name and the manifest's version rules. Every rule works on
// bytes: a text with any byte outside its alphabet fails, whatever its
// encoding.
#include <cstddef>
#include <string_view>

#include "platform/platform.h"
#include "project/project.h"
#include "project/project_internal.h"

namespace {

bool all_digits(std::string_view part) {
    // An empty part fails here, which is what makes "1..3" or ".2.3" invalid versions even though
    // they have exactly two dots.
    if (part.empty()) return false;
    for (char c : part) {
        if (!is_ascii_digit(c)) return false;
    }
    return true;
}

}  // namespace

bool project_name_is_valid(std::string_view name) {
    // The limit is inclusive, so a name of exactly kProjectNameMax bytes passes.
    if (name.empty() || name.size() > kProjectNameMax) return false;
    if (name == "." || name == "..") return false;
    for (char c : name) {
        if (!is_ascii_letter(c) && !is_ascii_digit(c) && c != '_' && c != '-') return false;
    }
    return true;
}

bool version_parts(std::string_view version, std::string_view (&parts)[3]) {
    std::size_t first = version.find('.');
    if (first == std::string_view::npos) return false;
    std::size_t second = version.find('.', first + 1);
    if (second == std::string_view::npos || version.find('.', second + 1) != std::string_view::npos) return false;
    parts[0] = version.substr(0, first);
    // For "10.2.3", first is 2 and second is 4, so this takes 4 - 2 - 1 = 1 byte, "2".
    parts[1] = version.substr(first + 1, second - first - 1);
    parts[2] = version.substr(second + 1);
    return true;
}

bool manifest_version_is_valid(std::string_view version) {
    // Only the exact bytes "latest" pass here; "Latest" goes on to the digit check and fails.
    if (version == "latest") return true;
    std::string_view parts[3];
    if (!version_parts(version, parts)) return false;
    for (std::string_view part : parts) {
        if (!all_digits(part)) return false;
    }
    return true;
}

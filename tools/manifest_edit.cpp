// Rewriting one line of vexla.toml's [dependencies] section for `add` and
// `remove`; every other line is kept byte for byte.
#include <string>
#include <string_view>

#include "platform/platform.h"
#include "tools/manifest.h"
#include "tools/tool_support.h"
#include "tools/tools.h"

namespace {

// The manifest belongs to a project that may come from anyone: a shipped
// vexla.toml link is replaced, the file it points to is never written.
constexpr VexlaReplacePolicy kManifestWritePolicy = {VEXLA_LINK_REPLACE, 0666, false};

// True when `line`, a line of the [dependencies] section, writes the entry `name`.
bool is_entry_of(std::string_view line, std::string_view name) {
    while (!line.empty() && is_white_space(line.front())) line.remove_prefix(1);
    if (!line.starts_with(name) || line.size() == name.size()) return false;
    char after = line[name.size()];
    return after == ' ' || after == '\t' || after == '=';
}

}  // namespace

bool manifest_set_dependency(const std::string& root, std::string_view name, const std::string* value) {
    std::string path, text;
    if (!path_join(path, root, "vexla.toml") || !read_file_limited(path, text)) return false;
    std::string entry = value ? std::string(name) + " = " + *value + "\n" : std::string();
    std::string out;
    if (text.empty()) {
        if (!value) return false;
        out = "\n[dependencies]\n" + entry;
    } else {
        std::string_view rest = text;
        // A byte-order mark stays where it is and is no part of the first line.
        if (rest.starts_with(MANIFEST_BYTE_ORDER_MARK)) {
            out += MANIFEST_BYTE_ORDER_MARK;
            rest.remove_prefix(MANIFEST_BYTE_ORDER_MARK.size());
        }
        bool in_dependencies = false, seen_dependencies = false, written = false;
        while (!rest.empty()) {
            std::size_t end = rest.find('\n');
            std::string_view line = rest.substr(0, end);
            rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
            if (line.ends_with('\r')) line.remove_suffix(1);
            std::string_view content = manifest_line_content(line);
            if (content.starts_with('[')) {
                // A new entry goes at the end of the [dependencies] section.
                if (in_dependencies && value && !written) {
                    out += entry;
                    written = true;
                }
                in_dependencies = content == "[dependencies]";
                seen_dependencies = seen_dependencies || in_dependencies;
            } else if (in_dependencies && is_entry_of(line, name)) {
                if (value) out += entry;
                written = written || value;
                continue;
            }
            out.append(line);
            out += '\n';
        }
        if (value && !written) {
            if (!seen_dependencies) out += "\n[dependencies]\n";
            out += entry;
        }
    }
    return write_file_atomic(path, out, kManifestWritePolicy).failed_step == VEXLA_REPLACE_DONE;
}

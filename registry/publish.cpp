// `vexla publish`: the enclosing project, checked by the toolchain itself,
// packed with its manifest, documents and sources into one JSON document and
// sent to the registry with the user's token.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include <dirent.h>
#include <sys/stat.h>

#include "platform/platform.h"
#include "project/project.h"
#include "registry/registry.h"
#include "registry/registry_internal.h"
#include "runtime/vexla_json.h"
#include "runtime/vexla_text.h"

namespace {

constexpr std::uint64_t kArenaBlock = 512 * 1024;
constexpr std::size_t kMaxFiles = 32;
// A relative path must stay below the 256-byte buffer of the file list.
constexpr std::size_t kPathLimit = 255;

bool is_regular_file_itself(const std::string& path) {
    struct stat info;
    return lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// Appends the publishable files below `relative` (a directory under `root`):
// names beginning with '.' and symbolic links are skipped, directories walked,
// regular files kept when their path is a safe package path. False after a
// line when there are more files than a package holds.
bool collect_files(const std::string& root, const std::string& relative, std::vector<std::string>& files) {
    std::string directory;
    struct stat info;
    // src itself may be a link too; only a real directory is walked.
    if (!path_join(directory, root, relative) || lstat(directory.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        return true;
    }
    DIR* stream = opendir(directory.c_str());
    if (!stream) return true;
    std::vector<std::string> names;
    while (dirent* entry = readdir(stream)) {
        if (entry->d_name[0] != '.') names.emplace_back(entry->d_name);
    }
    closedir(stream);
    for (const std::string& name : names) {
        std::string path = relative + "/" + name, full;
        struct stat info;
        if (path.size() > kPathLimit || !path_join(full, root, path) || lstat(full.c_str(), &info) != 0) continue;
        if (S_ISDIR(info.st_mode)) {
            if (!collect_files(root, path, files)) return false;
        } else if (S_ISREG(info.st_mode) && package_path_is_safe(path)) {
            if (files.size() == kMaxFiles) {
                registry_message(RegistryMessage::publish_too_many_files);
                return false;
            }
            files.push_back(path);
        }
    }
    return true;
}

// The files of the package, sorted byte-wise; false after a line.
bool package_files(const std::string& root, std::vector<std::string>& files) {
    for (const char* name : {"vexla.toml", "README.md", "LICENSE"}) {
        std::string path;
        if (path_join(path, root, name) && is_regular_file_itself(path)) files.emplace_back(name);
    }
    if (!collect_files(root, "src", files)) return false;
    if (files.empty()) {
        registry_message(RegistryMessage::publish_no_files);
        return false;
    }
    std::sort(files.begin(), files.end());
    return true;
}

// Appends `text` as a JSON string; false when it is not UTF-8 or holds a NUL.
bool append_quoted(VexlaArena* arena, std::string& body, std::string_view text) {
    if (text.find('\0') != std::string_view::npos) return false;
    VexlaJsonResult quoted = vexla_json_quote(arena, std::string(text).c_str());
    if (quoted.error) return false;
    body += quoted.text;
    return true;
}

// The package file `relative` as a JSON string; false after a line.
bool append_file(VexlaArena* arena, const std::string& root, const std::string& relative, std::string& body) {
    std::string path, content;
    if (!path_join(path, root, relative) || !read_file_limited(path, content)) {
        registry_message(RegistryMessage::publish_read_failed, printable_text(relative).c_str());
        return false;
    }
    if (content.find('\0') != std::string::npos) {
        registry_message(RegistryMessage::publish_nul_byte, printable_text(relative).c_str());
        return false;
    }
    if (!vexla_text_valid(content.c_str())) {
        registry_message(RegistryMessage::publish_not_utf8, printable_text(relative).c_str());
        return false;
    }
    return append_quoted(arena, body, content);
}

// The request body, every value a JSON string, no spaces; false after a line.
bool build_body(const std::string& root, const Manifest& manifest, const std::string& readme,
                const std::vector<std::string>& files, std::string& body) {
    RegistryArena arena(kArenaBlock);
    const std::pair<const char*, std::string_view> fields[] = {
        {"name", manifest.name},
        {"version", manifest.version},
        {"description", manifest.description},
        {"license", manifest.license.empty() ? std::string_view("Apache-2.0") : std::string_view(manifest.license)},
        {"keywords", manifest.keywords},
        {"repository", manifest.repository},
        {"readme", readme},
    };
    body.assign(1, '{');
    for (const auto& [key, value] : fields) {
        body += body.size() == 1 ? "\"" : ",\"";
        body += key;
        body += "\":";
        if (!append_quoted(arena.get(), body, value)) {
            const char* shown = std::strcmp(key, "readme") == 0 ? "README.md" : "vexla.toml";
            registry_message(RegistryMessage::publish_not_utf8, shown);
            return false;
        }
    }
    body += ",\"files\":[";
    for (std::size_t i = 0; i < files.size(); ++i) {
        body += i == 0 ? "{\"path\":" : ",{\"path\":";
        append_quoted(arena.get(), body, files[i]);
        body += ",\"content\":";
        if (!append_file(arena.get(), root, files[i], body)) return false;
        body += i + 1 == files.size() ? "}]}" : "}";
        if (body.size() > kRegistryBodyLimit) {
            registry_message(RegistryMessage::publish_too_large);
            return false;
        }
    }
    return true;
}

// The file `check` reads: the manifest's entry, else src/lib.vxl.
bool check_target(const std::string& root, const Manifest& manifest, std::string& target) {
    if (path_join(target, root, manifest.entry) && path_is_regular_file(target)) return true;
    if (path_join(target, root, "src/lib.vxl") && path_is_regular_file(target)) return true;
    registry_message(RegistryMessage::publish_entry_missing, printable_text(manifest.entry).c_str());
    return false;
}

// VEXLA_REGISTRY_TOKEN, else the stored token when it was issued by `base`.
std::string publish_token(const std::string& base) {
    if (const char* token = non_empty_env("VEXLA_REGISTRY_TOKEN")) return std::string(token).substr(0, 255);
    Credentials stored;
    if (!credentials_load(stored)) return {};
    std::string_view issuer = stored.registry;
    while (issuer.size() > 1 && issuer.back() == '/') issuer.remove_suffix(1);
    return issuer == base ? stored.token : std::string();
}

int send(const std::string& base, const Manifest& manifest, const std::string& body) {
    std::string token = publish_token(base);
    if (token.empty()) {
        registry_message(RegistryMessage::publish_not_authenticated);
        return 1;
    }
    RegistryResponse response;
    if (!registry_http_request("POST", registry_api_url(base, "packages/publish"), token, &body, response)) return 1;
    if (response.status != 201) {
        registry_report_http_error(response);
        return 1;
    }
    std::string integrity;
    if (registry_body_is_json(response.body)) {
        RegistryArena arena(64 * 1024);
        json_get_string_field(arena.get(), response.body.c_str(), "integrity", integrity, 128);
    }
    registry_message(RegistryMessage::published, manifest.name.c_str(), manifest.version.c_str(),
                     printable_text(integrity).c_str());
    return 0;
}

}  // namespace

int cmd_publish(const char* exe, const char* project_dir, const char* registry, int dry_run) {
    std::string root;
    if (!manifest_find_root(project_dir ? project_dir : ".", root)) {
        registry_message(RegistryMessage::publish_no_manifest);
        return 1;
    }
    Manifest manifest;
    if (!manifest_parse(root, manifest)) return 1;
    if (!registry_name_is_valid(manifest.name)) {
        registry_message(RegistryMessage::publish_name_invalid, printable_text(manifest.name).c_str());
        return 1;
    }
    if (!semver_is_valid(manifest.version)) {
        registry_message(RegistryMessage::publish_version_invalid, printable_text(manifest.version).c_str());
        return 1;
    }
    std::string target;
    if (!check_target(root, manifest, target)) return 1;
    std::fflush(stdout);
    std::string self = exe && *exe ? exe : exe_path();
    if (run_process({self, "check", target}, root.c_str(), false) != 0) {
        registry_message(RegistryMessage::publish_check_failed);
        return 1;
    }
    std::vector<std::string> files;
    if (!package_files(root, files)) return 1;
    std::string readme, readme_path, body;
    if (path_join(readme_path, root, "README.md") && is_regular_file_itself(readme_path)) {
        read_file_limited(readme_path, readme);
    }
    if (!build_body(root, manifest, readme, files, body)) return 1;
    if (dry_run) {
        registry_message(RegistryMessage::dry_run_passed, manifest.name.c_str(), manifest.version.c_str(), files.size(),
                         body.size());
        for (const std::string& file : files) {
            registry_message(RegistryMessage::dry_run_file, printable_text(file).c_str());
        }
        return 0;
    }
    std::string base;
    if (!registry_base_url(registry, base)) return 1;
    return send(base, manifest, body);
}

// Package download: one JSON document holding a package's files, proven by
// its BLAKE2b-256 digest, checked whole before anything is written, then
// unpacked into <root>/.vexla/deps/<name>.
#include <vector>

#include "platform/platform.h"
#include "project/project.h"
#include "registry/registry.h"
#include "registry/registry_internal.h"
#include "runtime/vexla_auth.h"
#include "runtime/vexla_file.h"
#include "runtime/vexla_json.h"

namespace {

constexpr std::uint64_t kArenaBlock = 256 * 1024;
constexpr int kMaxFiles = 32;

struct PackageFile {
    std::string path;
    std::string content;
};

// The version the package document vouches for: its own "version" member when
// that is strict, else the version header when that is; empty when neither.
std::string received_version(VexlaArena* arena, const RegistryResponse& response) {
    std::string version;
    json_get_string_field(arena, response.body.c_str(), "version", version, 64);
    if (semver_is_valid(version)) return version;
    if (semver_is_valid(response.version)) return response.version;
    return {};
}

// Reads every file of the document, so that a package is refused before the
// old copy is touched: the list, each path and each content.
bool read_files(VexlaArena* arena, const char* document, std::vector<PackageFile>& files) {
    VexlaJsonResult list = vexla_json_get(arena, document, "files");
    if (list.error || !list.flag) {
        registry_message(RegistryMessage::files_missing);
        return false;
    }
    VexlaJsonResult items = vexla_json_items(arena, list.text);
    if (items.error || items.count == 0 || items.count > kMaxFiles) {
        registry_message(RegistryMessage::file_list_invalid);
        return false;
    }
    for (int i = 0; i < items.count; ++i) {
        PackageFile file;
        if (!json_get_string_field(arena, items.items[i], "path", file.path, 256) || !package_path_is_safe(file.path)) {
            registry_message(RegistryMessage::unsafe_path, printable_text(file.path).c_str());
            return false;
        }
        files.push_back(std::move(file));
    }
    // Contents are strings without NUL bytes; checked only once every path passed.
    for (int i = 0; i < items.count; ++i) {
        VexlaJsonResult member = vexla_json_get(arena, items.items[i], "content");
        VexlaJsonResult content = {};
        if (!member.error && member.flag) content = vexla_json_as_string(arena, member.text);
        if (content.error || !content.text) {
            registry_message(RegistryMessage::file_list_invalid);
            return false;
        }
        files[i].content = content.text;
    }
    return true;
}

// A package vexla.lock recorded from the same registry at the same version
// must be the bytes recorded then, whatever the registry vouches for now.
bool matches_locked_digest(const LockRecords& locked, const std::string& name, const std::string& base,
                           const std::string& version, const std::string& integrity) {
    std::string_view digest = lockfile_locked_digest(locked, name, base, version);
    if (digest.empty() || digest == integrity) return true;
    registry_message(RegistryMessage::locked_digest_mismatch, name.c_str(), printable_text(digest).c_str(),
                     integrity.c_str());
    return false;
}

// The destination, made empty; a link on the road to it is refused.
bool prepare_destination(const std::string& root, std::string_view name, std::string& destination) {
    std::string offending;
    DepsRoad road = check_deps_road(root, std::string(name), offending);
    if (road == DepsRoad::link) {
        registry_message(RegistryMessage::deps_road_link, printable_text(offending).c_str());
        return false;
    }
    if (road != DepsRoad::clear) {
        registry_message(RegistryMessage::directory_failed, printable_text(offending).c_str());
        return false;
    }
    std::string deps;
    if (!path_join(deps, root, ".vexla/deps") || !path_join(destination, deps, std::string(name)) ||
        !remove_tree(destination) || !make_dirs(destination)) {
        registry_message(RegistryMessage::directory_failed, printable_text(destination).c_str());
        return false;
    }
    return true;
}

bool write_file(const std::string& destination, const PackageFile& file) {
    std::string path, parent;
    if (!path_join(path, destination, file.path)) return false;
    path_dirname(path, parent);
    if (!make_dirs(parent)) return false;
    VexlaReplacePolicy policy = {VEXLA_LINK_REPLACE, 0644, false};
    return vexla_file_replace_atomic(path.c_str(), file.content.data(), file.content.size(), policy).failed_step ==
           VEXLA_REPLACE_DONE;
}

// Writes every file; on a failure the half-written copy goes again.
bool unpack(const std::string& destination, const std::vector<PackageFile>& files) {
    for (const PackageFile& file : files) {
        if (!write_file(destination, file)) {
            registry_message(RegistryMessage::file_write_failed, printable_text(file.path).c_str());
            remove_tree(destination);
            return false;
        }
    }
    return true;
}

}  // namespace

bool registry_download(const std::string& root, std::string_view name, std::string_view source,
                       std::string_view version, DownloadedPackage& out, const LockRecords* locked) {
    if (root.empty() || !registry_name_is_valid(name)) {
        registry_message(RegistryMessage::download_name_invalid);
        return false;
    }
    std::string base;
    if (source.empty() ? !registry_base_url(nullptr, base) : !registry_base_accept(source, base)) return false;
    std::string wanted = version.empty() ? "latest" : std::string(version);
    if (wanted != "latest" && !semver_is_valid(wanted)) {
        registry_message(RegistryMessage::download_version_invalid, printable_text(wanted).c_str(),
                         std::string(name).c_str());
        return false;
    }
    RegistryResponse response;
    std::string url = registry_api_url(base, "packages/" + std::string(name) + "/" + wanted + "/download");
    if (!registry_http_exchange("GET", url, "", nullptr, 200, response)) return false;
    std::string shown_name(name);
    if (!registry_body_is_json(response.body)) {
        registry_message(RegistryMessage::download_not_json, shown_name.c_str());
        return false;
    }
    RegistryArena arena(kArenaBlock);
    std::string integrity = std::string("blake2b-256:") +
                            vexla_auth_blake2b_256_hex(arena.get(), response.body.data(), response.body.size());
    if (!response.integrity.empty() && response.integrity != integrity) {
        registry_message(RegistryMessage::integrity_mismatch, shown_name.c_str(),
                         printable_text(response.integrity).c_str(), integrity.c_str());
        return false;
    }
    // A version other than the one asked for is no answer to the request.
    std::string received = received_version(arena.get(), response);
    if (received.empty() || (wanted != "latest" && received != wanted)) {
        registry_message(RegistryMessage::version_unresolved);
        return false;
    }
    if (locked && !matches_locked_digest(*locked, shown_name, base, received, integrity)) return false;
    std::vector<PackageFile> files;
    std::string destination;
    if (!read_files(arena.get(), response.body.c_str(), files) || !prepare_destination(root, name, destination) ||
        !unpack(destination, files)) {
        return false;
    }
    if (!path_resolve_directory(destination, out.resolved)) {
        registry_message(RegistryMessage::directory_failed, printable_text(destination).c_str());
        return false;
    }
    out.source = base;
    out.version = received;
    out.integrity = integrity;
    return true;
}

bool registry_download_package(const std::string& root, Dependency& dep, const LockRecords* locked) {
    DownloadedPackage package;
    if (!registry_download(root, dep.name, dep.source, dep.version, package, locked)) return false;
    dep.source = package.source;
    dep.version = package.version;
    dep.integrity = package.integrity;
    dep.resolved = package.resolved;
    return true;
}

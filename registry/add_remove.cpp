// `vexla add` and `vexla remove`: a registry package into or out of the
// enclosing project, its [dependencies] line and vexla.lock rewritten.
#include <cstdio>
#include <vector>

#include "platform/platform.h"
#include "project/project.h"
#include "registry/registry.h"
#include "registry/registry_internal.h"

namespace {

constexpr std::size_t kNameLimit = 127;
constexpr std::size_t kVersionLimit = 63;

// The manifest value that pins a version: the version alone, or with the
// registry base when one was named.
std::string manifest_value(const std::string& version, const std::string& base) {
    if (!base.empty()) return "{ version = \"" + version + "\", registry = \"" + base + "\" }";
    return "\"" + version + "\"";
}

// Sets the entry `name` to `version` from `base` (without `write`, only tries
// it). True when the manifest then reads back as `before` with just that
// dependency set; false after add's manifest line.
bool set_manifest_entry(const std::string& root, const Manifest& before, const std::string& name,
                        const std::string& version, const std::string& base, bool write) {
    Dependency intended;
    intended.name = name;
    intended.kind = DEP_KIND_REGISTRY;
    intended.source = base;
    intended.version = version;
    if (manifest_set_dependency_checked(root, before, intended, manifest_value(version, base), write)) return true;
    registry_message(RegistryMessage::add_manifest_failed);
    return false;
}

// Whether `name` is a [dependencies] key of the project at `root`.
bool manifest_names(const std::string& root, const std::string& name) {
    Manifest manifest;
    if (!manifest_parse(root, manifest)) return false;
    for (const Dependency& dep : manifest.deps) {
        if (dep.name == name) return true;
    }
    return false;
}

// The installed copy .vexla/deps/<name> to delete, empty when nothing of ours
// stands there. False after a line when a link on its road forbids touching it.
bool installed_copy(const std::string& root, const std::string& name, std::string& path) {
    std::string offending;
    DepsRoad road = check_deps_road(root, name, offending);
    if (road == DepsRoad::link) {
        registry_message(RegistryMessage::deps_road_link, printable_text(offending).c_str());
        return false;
    }
    if (road != DepsRoad::clear || !path_join(path, root, ".vexla/deps/" + name)) path.clear();
    return true;
}

}  // namespace

int cmd_add(const char* project_dir, const char* spec, const char* registry, RelockStep relock) {
    if (!spec || !*spec) {
        registry_message(RegistryMessage::add_spec_missing);
        return 1;
    }
    std::string_view text = spec;
    std::size_t at = text.find('@');
    std::string name(text.substr(0, std::min(at, text.size())).substr(0, kNameLimit));
    std::string version =
        at == std::string_view::npos ? "latest" : std::string(text.substr(at + 1).substr(0, kVersionLimit));
    if (!registry_name_is_valid(name)) {
        registry_message(RegistryMessage::add_name_invalid, printable_text(name).c_str());
        return 1;
    }
    if (version != "latest" && !semver_is_valid(version)) {
        registry_message(RegistryMessage::add_version_invalid, printable_text(version).c_str());
        return 1;
    }
    std::string root;
    if (!manifest_find_root(project_dir ? project_dir : ".", root)) {
        registry_message(RegistryMessage::add_no_manifest);
        return 1;
    }
    Manifest manifest;
    if (!manifest_parse(root, manifest)) return 1;
    std::string base;
    if (registry && *registry && !registry_base_accept(registry, base)) return 1;
    // The edit is tried with the version asked for before anything is
    // downloaded, so a manifest it would not leave as meant stays untouched
    // and nothing is fetched for it.
    if (!set_manifest_entry(root, manifest, name, version, base, false)) return 1;
    // Both downloads, this one and the relock's, answer to vexla.lock as it was
    // before the command began.
    LockRecords locked;
    if (!lockfile_load(root, locked)) return 1;
    DownloadedPackage package;
    if (!registry_download(root, name, base, version, package, &locked) ||
        !set_manifest_entry(root, manifest, name, package.version, base, true)) {
        return 1;
    }
    if (relock(root.c_str(), &locked) != 0) return 1;
    registry_message(RegistryMessage::added, name.c_str(), package.version.c_str(), package.integrity.c_str());
    return 0;
}

int cmd_remove(const char* project_dir, const char* package, RelockStep relock) {
    std::string name = package ? package : "";
    std::string root;
    bool have_root = manifest_find_root(project_dir ? project_dir : ".", root);
    // Any key of the manifest may go (git and path names need not follow the
    // registry rule); any other name must, so an option is never taken for one.
    if (!registry_name_is_valid(name) && !(have_root && manifest_names(root, name))) {
        registry_message(RegistryMessage::remove_name_invalid, printable_text(name).c_str());
        return 1;
    }
    if (!have_root) {
        registry_message(RegistryMessage::remove_no_manifest);
        return 1;
    }
    // The road and the lockfile are checked first, so a refusal changes
    // nothing; the relock answers to vexla.lock as it was read here.
    std::string copy;
    LockRecords locked;
    if (!installed_copy(root, name, copy) || !lockfile_load(root, locked)) return 1;
    if (!manifest_set_dependency(root, name, nullptr)) {
        registry_message(RegistryMessage::remove_manifest_failed);
        return 1;
    }
    if (!copy.empty() && !remove_tree(copy)) {
        registry_message(RegistryMessage::remove_delete_failed, printable_text(copy).c_str());
        return 1;
    }
    if (relock(root.c_str(), &locked) != 0) return 1;
    registry_message(RegistryMessage::removed, name.c_str());
    return 0;
}

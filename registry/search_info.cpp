// `vexla search` and `vexla info`: the registry's package list and one
// package's record, coloured or plain, in the message language.
#include <cinttypes>
#include <cstdio>

#include "platform/platform.h"
#include "registry/registry.h"
#include "registry/registry_internal.h"
#include "runtime/vexla_json.h"

namespace {

// Block size for the arena that each command's JSON parsing uses: 128 * 1024 = 131072 bytes.
constexpr std::uint64_t kArenaBlock = 128 * 1024;

// A string member as the console shows it: cut to size - 1 bytes, control
// bytes replaced, empty when missing.
std::string shown_field(VexlaArena* arena, const char* object, const char* key, std::size_t size) {
    std::string value;
    // The result is ignored on purpose: json_get_string_field clears `value` first, so a missing
    // or non-string member is shown as an empty string.
    json_get_string_field(arena, object, key, value, size);
    return printable_text(value);
}

// One GET under the base; the body of a 200 answer, else false after a line.
bool fetch(const std::string& url, RegistryResponse& response) {
    // An empty token sends no Authorization header and a null body sends no request body; any
    // status other than 200 has already been reported when this returns false.
    return registry_http_exchange("GET", url, "", nullptr, 200, response);
}

void print_search_row(VexlaArena* arena, const char* item) {
    std::string name = shown_field(arena, item, "name", 128);
    std::string version = shown_field(arena, item, "latest_version", 64);
    std::string description = shown_field(arena, item, "description", 256);
    long long downloads = json_get_total_downloads(arena, item);
    // A package with no latest version shows "-" so its version column is never blank.
    if (version.empty()) version = "-";
    registry_message(RegistryMessage::search_row, name.c_str(), version.c_str(), downloads, description.c_str());
}

void print_search_heading(const std::string& base, int count) {
    std::string rule;
    // Each "─" is three bytes in UTF-8, so the rule is 72 columns wide but 216 bytes long.
    for (int i = 0; i < 72; ++i) rule += "─";
    registry_message(RegistryMessage::search_heading, printable_text(base).c_str(), count, rule.c_str());
}

}  // namespace

int cmd_search(const char* query, const char* registry) {
    std::string base;
    if (!registry_base_url(registry, base)) return 1;
    // A null query becomes empty and is sent as "q=".
    std::string wanted = query ? query : "";
    RegistryResponse response;
    // Example: the query "json parser" becomes "packages?q=json%20parser&limit=30", because the
    // space is not unreserved and is encoded as %20.
    if (!fetch(registry_api_url(base, "packages?q=" + registry_percent_encode(wanted) + "&limit=30"), response))
        return 1;
    RegistryArena arena(kArenaBlock);
    // This is also null when the body is not JSON or holds a NUL byte.
    const char* packages = json_body_member(arena.get(), response.body, "packages");
    if (!packages) {
        registry_message(RegistryMessage::search_unparsable);
        return 1;
    }
    VexlaJsonResult items = vexla_json_items(arena.get(), packages);
    // A "packages" value that is not a list counts as no results and exits 0; the ": " separator
    // is printed only when a query was given.
    if (items.error || items.count == 0) {
        std::string shown = printable_text(wanted);
        registry_message(RegistryMessage::search_empty, wanted.empty() ? "" : ": ", shown.c_str());
        return 0;
    }
    // The heading and hint are printed only when standard output takes colour, so piped output
    // holds only the rows.
    bool colour = use_color(stdout);
    if (colour) print_search_heading(base, items.count);
    for (int i = 0; i < items.count; ++i) print_search_row(arena.get(), items.items[i]);
    if (colour) registry_message(RegistryMessage::search_hint);
    return 0;
}

int cmd_info(const char* package, const char* registry) {
    // The name is checked before any request; a null package prints the message with empty text.
    if (!package || !registry_name_is_valid(package)) {
        registry_message(RegistryMessage::info_name_invalid, printable_text(package ? package : "").c_str());
        return 1;
    }
    std::string base;
    if (!registry_base_url(registry, base)) return 1;
    RegistryResponse response;
    if (!fetch(registry_api_url(base, std::string("packages/") + package), response)) return 1;
    RegistryArena arena(kArenaBlock);
    const char* record = json_body_member(arena.get(), response.body, "package");
    if (!record) return 1;
    // "latest_version" and "latest_integrity" are read from the top level of the body, while the
    // other fields come from the "package" record.
    const char* top = response.body.c_str();
    std::string name, version;
    json_get_string_field(arena.get(), record, "name", name, 128);
    json_get_string_field(arena.get(), top, "latest_version", version, 64);
    // The suggested command is one a user may paste: it is offered only for a
    // name and a version that add itself would take.
    bool installable = registry_name_is_valid(name) && semver_is_valid(version);
    // Validity was judged on the raw values above, before they are escaped for printing here.
    name = printable_text(name);
    version = printable_text(version);
    registry_message(RegistryMessage::info_title, name.c_str(), version.c_str());
    registry_message(RegistryMessage::info_description, shown_field(arena.get(), record, "description", 512).c_str());
    registry_message(RegistryMessage::info_publisher, shown_field(arena.get(), record, "owner", 64).c_str());
    registry_message(RegistryMessage::info_license, shown_field(arena.get(), record, "license", 64).c_str());
    registry_message(RegistryMessage::info_downloads, json_get_total_downloads(arena.get(), record));
    registry_message(RegistryMessage::info_integrity, shown_field(arena.get(), top, "latest_integrity", 128).c_str());
    if (installable) registry_message(RegistryMessage::info_install, name.c_str(), version.c_str());
    return 0;
}

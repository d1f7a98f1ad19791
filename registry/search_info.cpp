// `vexla search` and `vexla info`: the registry's package list and one
// package's record, coloured or plain, in the message language.
#include <cinttypes>
#include <cstdio>

#include "platform/platform.h"
#include "registry/registry.h"
#include "registry/registry_internal.h"
#include "runtime/vexla_json.h"
#include "tools/tools.h"

namespace {

constexpr std::uint64_t kArenaBlock = 128 * 1024;

const UiText search_banner = {"\033[1;34m⚡ Vexla Paket Magazasi\033[0m \033[2m(%s · %d sonuc)\033[0m\n\n",
                              "\033[1;34m⚡ Vexla Package Registry\033[0m \033[2m(%s · %d results)\033[0m\n\n"};
const UiText search_columns[] = {
    {"PAKET", "PACKAGE"}, {"SURUM", "VERSION"}, {"INDIRME", "DOWNLOADS"}, {"ACIKLAMA", "DESCRIPTION"}};
const UiText search_hint = {"\n  \033[2mKurmak icin: vexla add <paket>\033[0m\n",
                            "\n  \033[2mInstall with: vexla add <package>\033[0m\n"};

const UiText info_description = {"Aciklama  : %s\n", "Description : %s\n"};
const UiText info_publisher = {"Yayinci   : %s\n", "Publisher   : %s\n"};
const UiText info_license = {"Lisans    : %s\n", "License     : %s\n"};
const UiText info_downloads = {"Indirme   : %" PRId64 "\n", "Downloads   : %" PRId64 "\n"};
const UiText info_integrity = {"Butunluk  : %s\n", "Integrity   : %s\n"};
const UiText info_install = {"Kurulum   : vexla add %s@%s\n", "Install     : vexla add %s@%s\n"};

// A string member as the console shows it: cut to size - 1 bytes, control
// bytes replaced, empty when missing.
std::string shown_field(VexlaArena* arena, const char* object, const char* key, std::size_t size) {
    std::string value;
    json_get_string_field(arena, object, key, value, size);
    return printable_text(value);
}

// One GET under the base; the body of a 200 answer, else false after a line.
bool fetch(const std::string& url, RegistryResponse& response) {
    return registry_http_exchange("GET", url, "", nullptr, 200, response);
}

void print_search_row(VexlaArena* arena, const char* item, bool colour) {
    std::string name = shown_field(arena, item, "name", 128);
    std::string version = shown_field(arena, item, "latest_version", 64);
    std::string description = shown_field(arena, item, "description", 256);
    long long downloads = json_get_total_downloads(arena, item);
    if (version.empty()) version = "-";
    if (colour) {
        std::printf("  \033[1;36m%-22s\033[0m \033[32m%-10s\033[0m \033[2m%-10lld\033[0m %s\n", name.c_str(),
                    version.c_str(), downloads, description.c_str());
    } else {
        std::printf("%s %s (%lld) - %s\n", name.c_str(), version.c_str(), downloads, description.c_str());
    }
}

void print_search_heading(const std::string& base, int count) {
    std::printf(ui_text(search_banner), printable_text(base).c_str(), count);
    std::printf("  \033[1m%-22s %-10s %-10s %s\033[0m\n", ui_text(search_columns[0]), ui_text(search_columns[1]),
                ui_text(search_columns[2]), ui_text(search_columns[3]));
    std::string rule = "  \033[2m";
    for (int i = 0; i < 72; ++i) rule += "─";
    std::printf("%s\033[0m\n", rule.c_str());
}

}  // namespace

int cmd_search(const char* query, const char* registry) {
    std::string base;
    if (!registry_base_url(registry, base)) return 1;
    std::string wanted = query ? query : "";
    RegistryResponse response;
    if (!fetch(base + "/api/v1/packages?q=" + registry_percent_encode(wanted) + "&limit=30", response)) return 1;
    RegistryArena arena(kArenaBlock);
    const char* packages = json_body_member(arena.get(), response.body, "packages");
    if (!packages) {
        registry_message(RegistryMessage::search_unparsable);
        return 1;
    }
    VexlaJsonResult items = vexla_json_items(arena.get(), packages);
    if (items.error || items.count == 0) {
        std::string shown = printable_text(wanted);
        registry_message(RegistryMessage::search_empty, wanted.empty() ? "" : ": ", shown.c_str());
        return 0;
    }
    bool colour = use_color(stdout);
    if (colour) print_search_heading(base, items.count);
    for (int i = 0; i < items.count; ++i) print_search_row(arena.get(), items.items[i], colour);
    if (colour) std::fputs(ui_text(search_hint), stdout);
    return 0;
}

int cmd_info(const char* package, const char* registry) {
    if (!package || !registry_name_is_valid(package)) {
        registry_message(RegistryMessage::info_name_invalid, printable_text(package ? package : "").c_str());
        return 1;
    }
    std::string base;
    if (!registry_base_url(registry, base)) return 1;
    RegistryResponse response;
    if (!fetch(base + "/api/v1/packages/" + package, response)) return 1;
    RegistryArena arena(kArenaBlock);
    const char* record = json_body_member(arena.get(), response.body, "package");
    if (!record) return 1;
    const char* top = response.body.c_str();
    std::string name, version;
    json_get_string_field(arena.get(), record, "name", name, 128);
    json_get_string_field(arena.get(), top, "latest_version", version, 64);
    // The suggested command is one a user may paste: it is offered only for a
    // name and a version that add itself would take.
    bool installable = registry_name_is_valid(name) && semver_is_valid(version);
    name = printable_text(name);
    version = printable_text(version);
    bool colour = use_color(stdout);
    std::printf("%s%s%s %s@%s%s\n", colour ? "\033[1;36m" : "", name.c_str(), colour ? "\033[0m" : "",
                colour ? "\033[32m" : "", version.c_str(), colour ? "\033[0m" : "");
    std::printf(ui_text(info_description), shown_field(arena.get(), record, "description", 512).c_str());
    std::printf(ui_text(info_publisher), shown_field(arena.get(), record, "owner", 64).c_str());
    std::printf(ui_text(info_license), shown_field(arena.get(), record, "license", 64).c_str());
    std::printf(ui_text(info_downloads), json_get_total_downloads(arena.get(), record));
    std::printf(ui_text(info_integrity), shown_field(arena.get(), top, "latest_integrity", 128).c_str());
    if (installable) std::printf(ui_text(info_install), name.c_str(), version.c_str());
    return 0;
}

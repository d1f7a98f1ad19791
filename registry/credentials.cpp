// The user's registry credentials, ~/.vexla/credentials.toml: written whole at
// each login with owner-only permissions, read back by publish.
#include <cstring>

#include <sys/stat.h>

#include "platform/platform.h"
#include "project/project.h"
#include "registry/registry_internal.h"
#include "runtime/vexla_file.h"

namespace {

// Loaded tokens are cut to their first 255 bytes, the same cut publish applies to a token taken
// from VEXLA_REGISTRY_TOKEN.
constexpr std::size_t kTokenLimit = 255;
// Loaded registry addresses are cut to 511 bytes, the length the base_url_too_long message names
// as the longest registry address.
constexpr std::size_t kRegistryLimit = 511;

// HOME, else USERPROFILE.
const char* home_directory() {
    const char* home = non_empty_env("HOME");
    // USERPROFILE is consulted only when HOME gives null. When both give null, save reports
    // home_missing and load simply returns false.
    return home ? home : non_empty_env("USERPROFILE");
}

// Builds <home>/.vexla/credentials.toml and returns false when either join fails. The intermediate
// directory string is thrown away, so save joins it a second time to create the directory.
bool credentials_path(const char* home, std::string& path) {
    std::string directory;
    return path_join(directory, home, ".vexla") && path_join(path, directory, "credentials.toml");
}

// Trailing '\r' is stripped as well as spaces and tabs, so a file with CRLF line ends still yields
// clean keys and values.
std::string_view trim_end(std::string_view text) {
    while (!text.empty() && (is_space_or_tab(text.back()) || text.back() == '\r')) text.remove_suffix(1);
    return text;
}

std::string_view trim_start(std::string_view text) {
    while (!text.empty() && is_space_or_tab(text.front())) text.remove_prefix(1);
    return text;
}

// The value of a "key = value" line: the text between a leading double quote
// and the next one (no escapes), or the rest of the line.
std::string_view line_value(std::string_view text) {
    // Example: ` "abc" # note` gives abc, and unquoted `abc  ` gives abc. With no closing quote,
    // find returns npos and the whole rest of the line is the value.
    text = trim_start(text);
    if (text.starts_with('"')) {
        text.remove_prefix(1);
        return text.substr(0, text.find('"'));
    }
    return trim_end(text);
}

}  // namespace

bool registry_username_is_plain(std::string_view username) {
    // Quotes and backslashes are refused because save writes the user name between double quotes
    // with no escaping.
    return username.find_first_of("\"\\") == std::string_view::npos && is_printable_text(username);
}

bool credentials_save(const Credentials& credentials) {
    const char* home = home_directory();
    if (!home) {
        registry_message(RegistryMessage::home_missing);
        return false;
    }
    std::string directory, path;
    if (!path_join(directory, home, ".vexla") || !credentials_path(home, path)) return false;
    mkdir(directory.c_str(), 0700);  // it may exist already
    std::string text = "# Vexla Registry Credentials (mode 0600)\nregistry = \"" + credentials.registry +
                       "\"\nusername = \"" + credentials.username + "\"\ntoken = \"" + credentials.token + "\"\n";
    // The mode is forced: an old file readable by others must not stay so.
    VexlaReplacePolicy policy = {VEXLA_LINK_REPLACE, 0600, true};
    // The whole file is replaced, so any other keys or comments a user added are lost at the next
    // login.
    VexlaReplaceResult result = vexla_file_replace_atomic(path.c_str(), text.data(), text.size(), policy);
    // Any failed step other than VEXLA_REPLACE_DONE is reported with the path and the strerror
    // text of the recorded errno.
    if (result.failed_step != VEXLA_REPLACE_DONE) {
        registry_message(RegistryMessage::credentials_write_failed, printable_text(path).c_str(),
                         std::strerror(result.error_number));
        return false;
    }
    return true;
}

bool credentials_load(Credentials& credentials) {
    const char* home = home_directory();
    std::string path, text;
    // Returns true even when no key matches. In that case the caller's fields keep whatever they
    // held before, and username is never read back.
    if (!home || !credentials_path(home, path) || !read_file_limited(path, text)) return false;
    std::string_view rest = text;
    while (!rest.empty()) {
        std::size_t end = rest.find('\n');
        std::string_view line = trim_start(rest.substr(0, end));
        // A last line without a newline is still handled, because rest becomes empty and the loop
        // ends after it.
        rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
        std::size_t equals = line.find('=');
        // Lines with no '=' and comment lines are skipped without any error.
        if (line.empty() || line.starts_with('#') || equals == std::string_view::npos) continue;
        std::string_view key = trim_end(line.substr(0, equals));
        std::string_view value = line_value(line.substr(equals + 1));
        // A key that appears twice takes its later value. The byte cut may split a UTF-8
        // character.
        if (key == "token") credentials.token.assign(value.substr(0, kTokenLimit));
        if (key == "registry") credentials.registry.assign(value.substr(0, kRegistryLimit));
    }
    return true;
}

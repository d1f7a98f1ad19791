// `vexla login`: a registry token, confirmed as given or obtained with a user
// name and password, stored in the user's credentials file.
#include <cstdio>

#include "platform/platform.h"
#include "registry/registry.h"
#include "registry/registry_internal.h"
#include "runtime/vexla_json.h"

namespace {

constexpr std::uint64_t kArenaBlock = 64 * 1024;
constexpr std::size_t kUsernameLimit = 127;
constexpr std::size_t kPasswordLimit = 255;
constexpr std::size_t kTokenLimit = 255;

// The option's value when given, else one line typed after the prompt;
// trailing line ends removed and cut to the last whole character within
// `limit` bytes. False at end of input.
bool option_or_prompt(const char* option, RegistryMessage prompt, std::size_t limit, TypedEcho echo, std::string& out) {
    if (option && *option) {
        out = cut_utf8(option, limit);
        return true;
    }
    registry_message(prompt);
    return read_typed_line(limit, echo, out);
}

// The publisher's user name of a registry answer, cut to the last whole
// character within the limit, when it may be stored.
std::string reported_username(VexlaArena* arena, const std::string& body) {
    std::string username;
    const char* publisher = json_body_member(arena, body, "publisher");
    if (!publisher) return {};
    // One byte past the limit shows whether the cut falls inside a character.
    json_get_string_field(arena, publisher, "username", username, kUsernameLimit + 2);
    username.resize(cut_utf8(username, kUsernameLimit).size());
    return registry_username_is_plain(username) ? username : std::string();
}

int finish(const Credentials& credentials, const std::string& shown_name) {
    if (!credentials_save(credentials)) return 1;
    registry_message(RegistryMessage::logged_in, printable_text(shown_name).c_str(), credentials.registry.c_str());
    return 0;
}

int login_with_token(const std::string& base, const std::string& token) {
    RegistryResponse response;
    if (!registry_http_exchange("GET", registry_api_url(base, "auth/me"), token, nullptr, 200, response)) return 1;
    RegistryArena arena(kArenaBlock);
    Credentials credentials = {base, reported_username(arena.get(), response.body), token};
    return finish(credentials, credentials.username.empty() ? "publisher" : credentials.username);
}

int login_with_password(const std::string& base, const char* username_option, const char* password_option) {
    std::string username, password;
    // The password is typed unseen; the user name shows as it is typed.
    if (!option_or_prompt(username_option, RegistryMessage::username_prompt, kUsernameLimit, TypedEcho::shown,
                          username) ||
        !option_or_prompt(password_option, RegistryMessage::password_prompt, kPasswordLimit, TypedEcho::hidden,
                          password)) {
        return 1;
    }
    // A NUL byte cannot travel in a JSON string any more than invalid UTF-8.
    if (username.find('\0') != std::string::npos || password.find('\0') != std::string::npos) return 1;
    RegistryArena arena(kArenaBlock);
    VexlaJsonResult quoted_username = vexla_json_quote(arena.get(), username.c_str());
    VexlaJsonResult quoted_password = vexla_json_quote(arena.get(), password.c_str());
    if (quoted_username.error || quoted_password.error) return 1;
    std::string body = std::string("{\"username\":") + quoted_username.text + ",\"password\":" + quoted_password.text +
                       ",\"name\":\"vexla-cli\"}";
    RegistryResponse response;
    if (!registry_http_exchange("POST", registry_api_url(base, "auth/token"), "", &body, 200, response)) return 1;
    std::string token;
    if (registry_body_is_json(response.body)) {
        json_get_string_field(arena.get(), response.body.c_str(), "token", token, kTokenLimit + 1);
    }
    if (token.empty()) return 1;
    if (!registry_token_is_valid(token)) {
        registry_message(RegistryMessage::token_invalid);
        return 1;
    }
    Credentials credentials = {base, reported_username(arena.get(), response.body), token};
    return finish(credentials, credentials.username.empty() ? username : credentials.username);
}

}  // namespace

int cmd_login(const char* registry, const char* token, const char* username, const char* password) {
    std::string base;
    if (!registry_base_url(registry, base)) return 1;
    if (token && *token) return login_with_token(base, token);
    return login_with_password(base, username, password);
}

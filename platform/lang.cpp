// The process-wide message language, the colour decision per stream, and
// reading the environment.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <unistd.h>

#include "platform/platform.h"

namespace {

// Set once by ui_lang_select before any command runs; read at every message.
bool ui_lang_turkish = false;

}  // namespace

char lower_ascii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool is_control_byte(unsigned char byte) { return byte < 0x20 || byte == 0x7F; }

const char* non_empty_env(const char* name) {
    const char* value = std::getenv(name);
    return value && *value ? value : nullptr;
}

bool lang_code_matches(const char* value, char c1, char c2) {
    if (!value || !value[0] || !value[1]) return false;
    if (lower_ascii(value[0]) != c1 || lower_ascii(value[1]) != c2) return false;
    char third = value[2];
    return third == '\0' || third == '-' || third == '_' || third == '.' || third == '@';
}

void ui_lang_select(const char* value) {
    if (value && *value) {
        if (lang_code_matches(value, 't', 'r')) {
            ui_lang_turkish = true;
            return;
        }
        if (lang_code_matches(value, 'e', 'n')) {
            ui_lang_turkish = false;
            return;
        }
    }
    // VEXLA_LANG decides alone when set: any value but Turkish means English.
    if (const char* chosen = non_empty_env("VEXLA_LANG")) {
        ui_lang_turkish = lang_code_matches(chosen, 't', 'r');
        return;
    }
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        if (const char* locale = non_empty_env(name)) {
            ui_lang_turkish = lang_code_matches(locale, 't', 'r');
            return;
        }
    }
    // No operating-system interface language beyond the locale variables on Linux.
    ui_lang_turkish = false;
}

bool ui_lang_is_turkish() { return ui_lang_turkish; }

const char* ui_lang_code() { return ui_lang_turkish ? "tr" : "en"; }

std::string printable_text(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (unsigned char byte : text) {
        if (is_control_byte(byte)) {
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
            out += escaped;
        } else {
            out += static_cast<char>(byte);
        }
    }
    return out;
}

const char* ui_text(const UiText& text) { return ui_lang_turkish ? text.tr : text.en; }

bool use_color(std::FILE* stream) {
    if (const char* forced = std::getenv("VEXLA_COLOR")) {
        if (std::strcmp(forced, "1") == 0) return true;
        if (std::strcmp(forced, "0") == 0) return false;
    }
    if (std::getenv("NO_COLOR")) return false;
    if (const char* term = std::getenv("TERM"); term && std::strcmp(term, "dumb") == 0) return false;
    int fd = stream ? fileno(stream) : -1;
    return fd >= 0 && isatty(fd);
}

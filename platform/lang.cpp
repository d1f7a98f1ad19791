// The process-wide message language, the colour decision per stream, and
// reading the environment.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <unistd.h>

#include "platform/platform.h"
#include "runtime/vexla_text.h"

namespace {

// Set once by ui_lang_select before any command runs; read at every message.
bool ui_lang_turkish = false;

// A C1 control (U+0080-U+009F: CSI and OSC among them) or a bidirectional
// control, which reorders what a terminal shows around it.
bool is_hidden_control(std::uint32_t code_point) {
    return (code_point >= 0x80 && code_point <= 0x9F) || code_point == 0x061C || code_point == 0x200E ||
           code_point == 0x200F || (code_point >= 0x202A && code_point <= 0x202E) ||
           (code_point >= 0x2066 && code_point <= 0x2069);
}

// The byte length of the character at the start of `text` when a console may
// show it as it is: valid UTF-8 and no control of any kind; else 0.
std::size_t shown_character_length(std::string_view text) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    if (is_control_byte(bytes[0])) return 0;
    std::uint32_t code_point = 0;
    int length = text_utf8_decode(bytes, text.size(), &code_point);
    return length > 0 && !is_hidden_control(code_point) ? static_cast<std::size_t>(length) : 0;
}

}  // namespace

char lower_ascii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

int hex_digit_value(char c) {
    if (is_ascii_digit(c)) return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool is_control_byte(unsigned char byte) { return byte < 0x20 || byte == 0x7F; }

std::string percent_decoded(std::string_view text) {
    std::string decoded;
    decoded.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); i++) {
        int high = i + 2 < text.size() && text[i] == '%' ? hex_digit_value(text[i + 1]) : -1;
        int low = high >= 0 ? hex_digit_value(text[i + 2]) : -1;
        if (low < 0 || high * 16 + low == 0) {
            decoded += text[i];
            continue;
        }
        decoded += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return decoded;
}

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
    while (!text.empty()) {
        std::size_t shown = shown_character_length(text);
        if (shown > 0) {
            out.append(text.data(), shown);
            text.remove_prefix(shown);
            continue;
        }
        // One byte at a time: the bytes after it are judged afresh, so every
        // byte of an escaped character is escaped too.
        char escaped[5];
        std::snprintf(escaped, sizeof escaped, "\\x%02X", static_cast<unsigned char>(text.front()));
        out += escaped;
        text.remove_prefix(1);
    }
    return out;
}

bool is_printable_text(std::string_view text) {
    while (!text.empty()) {
        std::size_t shown = shown_character_length(text);
        if (shown == 0) return false;
        text.remove_prefix(shown);
    }
    return true;
}

std::string utf8_replaced(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    while (!text.empty()) {
        std::uint32_t code_point = 0;
        int length = text_utf8_decode(reinterpret_cast<const unsigned char*>(text.data()), text.size(), &code_point);
        // One replacement per byte: the bytes after a broken one are judged afresh.
        std::size_t taken = length > 0 ? static_cast<std::size_t>(length) : 1;
        if (length > 0) out.append(text.data(), taken);
        else out += "\xEF\xBF\xBD";
        text.remove_prefix(taken);
    }
    return out;
}

std::string_view cut_utf8(std::string_view text, std::size_t limit) {
    if (text.size() <= limit) return text;
    std::size_t end = limit;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) end--;
    return text.substr(0, end);
}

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

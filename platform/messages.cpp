// Printing a message row: the form for the language and the stream's colour,
// formatted with the call's arguments.
#include <charconv>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/platform.h"

namespace {

// Origin marks run from 16 to 64 bytes; the buffer holds one more for the terminator, so the copy
// in message_origins_enable always fits.
constexpr std::size_t kOriginMarkMin = 16;
constexpr std::size_t kOriginMarkMax = 64;

// The mark of origin lines; empty while they are off. A fixed buffer: an
// origin line is written without a heap allocation, as its message is.
char origin_mark[kOriginMarkMax + 1];
// An import_line of 0 means the entry file, for which write_origin prints nothing;
// MessageOriginScope swaps this and restores it.
MessageOrigin current_origin;

// The decimal number at the start of `text`, which must be followed by one blank.
bool read_field(std::string_view& text, int& value) {
    // The number must be followed by a blank, so "12 7 a%25b" yields 12 and leaves "7 a%25b";
    // digits that end the line fail.
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end == text.data() + text.size() || *end != ' ') return false;
    text.remove_prefix(static_cast<std::size_t>(end - text.data()) + 1);
    return true;
}

}  // namespace

bool message_origins_enable(std::string_view mark) {
    if (mark.size() < kOriginMarkMin || mark.size() > kOriginMarkMax) return false;
    for (char c : mark) {
        if (!is_ascii_letter_or_digit(c)) return false;
    }
    std::memcpy(origin_mark, mark.data(), mark.size());
    origin_mark[mark.size()] = '\0';
    return true;
}

bool message_origin_read(std::string_view line, std::string_view mark, MessageOrigin& origin, std::string& path) {
    // The line must start with the mark and a blank; an empty mark never matches, so an empty
    // `mark` reads nothing.
    if (mark.empty() || !line.starts_with(mark) || line.size() == mark.size() || line[mark.size()] != ' ') return false;
    line.remove_prefix(mark.size() + 1);
    MessageOrigin read;
    // A line below 1 is refused, since the entry file never gets an origin line.
    if (!read_field(line, read.import_line) || !read_field(line, read.import_column) || read.import_line < 1)
        return false;
    // `read.path` points into the caller's `path`, so the origin stays usable only while that
    // string lives unchanged; `origin` is written only on success.
    path = percent_decoded(line);
    read.path = path;
    origin = read;
    return true;
}

MessageOriginScope::MessageOriginScope(const MessageOrigin& origin) : previous_(current_origin) {
    current_origin = origin;
}

MessageOriginScope::~MessageOriginScope() { current_origin = previous_; }

namespace message_detail {

void write_origin(std::FILE* stream) {
    // Nothing is written while origins are off (empty mark) or for the entry file.
    if (origin_mark[0] == '\0' || current_origin.import_line < 1) return;
    std::fprintf(stream, "%s %d %d ", origin_mark, current_origin.import_line, current_origin.import_column);
    // One line whatever the path holds; the reader decodes it.
    for (unsigned char c : current_origin.path) {
        // Escaping '%' and control bytes keeps the path on one line, and percent_decoded undoes
        // it: "a%b\n" is written "a%25b%0A".
        if (c == '%' || is_control_byte(c)) std::fprintf(stream, "%%%02X", c);
        else std::fputc(c, stream);
    }
    std::fputc('\n', stream);
}

bool arguments_fit(const char* form, const ArgClass* classes, std::size_t count) {
    FormSignature signature = form_signature(form);
    if (!signature.valid || signature.count > count) return false;
    for (std::size_t i = 0; i < signature.count; ++i) {
        ArgClass read = signature.args[i];
        // A char pointer may fill %p as well as %s.
        if (read != classes[i] && !(read == ArgClass::pointer && classes[i] == ArgClass::text)) return false;
    }
    return true;
}

void arguments_do_not_fit(const char* form) {
    std::fprintf(stderr, "vexla: message arguments do not fit the form \"%s\"\n", form);
    std::abort();
}

void row_missing(std::size_t index) {
    std::fprintf(stderr, "vexla: message table has no row %zu\n", index);
    std::abort();
}

const char* pick_form(MessageStream stream, const char* tr, const char* en, const char* tr_color,
                      const char* en_color) {
    // A row without English has one text for both languages.
    bool turkish = ui_lang_is_turkish() || !en;
    if (tr_color && use_color(stream_file(stream))) return turkish ? tr_color : en_color;
    return turkish ? tr : en;
}

std::FILE* stream_file(MessageStream stream) { return stream == MessageStream::out ? stdout : stderr; }

std::string format_text(const char* form, ...) {
    va_list args;
    va_start(args, form);
    va_list again;
    va_copy(again, args);
    char small[256];
    // vsnprintf returns the full length even when truncated: a 300-byte text gives 300, the string
    // is sized to 300 and refilled from the copied list, with 301 allowing the terminator. A
    // length of 0 or an error leaves the string empty.
    int length = std::vsnprintf(small, sizeof small, form, args);
    va_end(args);
    std::string text;
    if (length > 0 && static_cast<std::size_t>(length) < sizeof small) {
        text.assign(small, static_cast<std::size_t>(length));
    } else if (length > 0) {
        text.resize(static_cast<std::size_t>(length));
        std::vsnprintf(text.data(), text.size() + 1, form, again);
    }
    va_end(again);
    return text;
}

void write_text(std::FILE* stream, const char* form, ...) {
    va_list args;
    va_start(args, form);
    std::vfprintf(stream, form, args);
    va_end(args);
}

}  // namespace message_detail

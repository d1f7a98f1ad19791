// Printing a message row: the form for the language and the stream's colour,
// formatted with the call's arguments.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/platform.h"

namespace message_detail {

bool arguments_fit(const char* form, const ArgClass* classes, std::size_t count) {
    FormSignature signature = form_signature(form);
    if (!signature.valid || signature.count > count) return false;
    for (std::size_t i = 0; i < signature.count; ++i) {
        ArgClass read = signature.args[i];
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

// Helpers private to the tools' own files: message rows and white space.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <string_view>

#include "platform/platform.h"

// One message of a command: its id (rows follow the enum, checked with
// rows_follow_enum), the stream it goes to and its text in both languages.
template <typename Id>
struct ToolMessageRow {
    Id id;
    bool on_stdout;
    UiText text;
};

// Prints the row of `id` in the current message language with printf arguments.
template <typename Id, std::size_t N>
void print_message(const ToolMessageRow<Id> (&rows)[N], Id id, ...) {
    const ToolMessageRow<Id>& row = rows[static_cast<std::size_t>(id)];
    va_list args;
    va_start(args, id);
    std::vfprintf(row.on_stdout ? stdout : stderr, ui_text(row.text), args);
    va_end(args);
}

// Space, tab, line feed, vertical tab, form feed and carriage return.
inline bool is_white_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

inline std::string_view trim_white_space(std::string_view text) {
    while (!text.empty() && is_white_space(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_white_space(text.back())) text.remove_suffix(1);
    return text;
}

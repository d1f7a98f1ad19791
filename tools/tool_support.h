// Private to tools/: white space and the declarations the tools' own files
// share. The subsystem's public functions are in tools/tools.h.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>

#include "platform/platform.h"
#include "runtime/vexla_file.h"

// Space, tab, line feed, vertical tab, form feed and carriage return.
inline bool is_white_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

inline std::string_view trim_white_space(std::string_view text) {
    while (!text.empty() && is_white_space(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_white_space(text.back())) text.remove_suffix(1);
    return text;
}

// ---- the formatter ------------------------------------------------------------------

// Largest file `fmt` formats, the lexer's own source limit.
constexpr std::size_t FORMAT_INPUT_LIMIT = 8u << 20;

// ---- commands ---------------------------------------------------------------------------

// Creates or replaces one file of a new project; false after one message.
bool project_write_file(const std::string& path, std::string_view text);

// ---- names and versions ----------------------------------------------------------

// Longest project name: the names of `new`, [package] and dependency keys.
constexpr std::size_t PROJECT_NAME_MAX = 96;

// 1 to 96 ASCII letters, digits, '_' or '-'; "." and ".." never.
bool project_name_is_valid(std::string_view name);
// "latest", or three non-empty runs of ASCII digits joined by dots (leading
// zeros allowed): the versions a manifest may ask for.
bool manifest_version_is_valid(std::string_view version);

// ---- file-system helpers ------------------------------------------------------------

// Replaces the file at `path` with `bytes` through the runtime's atomic
// replacement. A file-size limit makes the write fail instead of ending the
// process halfway, so the old file stays whole and the caller can say so.
VexlaReplaceResult write_file_atomic(const std::string& path, std::string_view bytes, VexlaReplacePolicy policy);

// Private to project/: the manifest reader's line rules, which its editor
// reads lines by, and the manifest's own version rule. The folder's public
// functions are in project/project.h.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// ---- the manifest's lines -----------------------------------------------------------

// A line as the parser reads it: a '#' outside double quotes cuts it, then
// white space is trimmed. Empty for a blank or comment line.
std::string_view manifest_line_content(std::string_view line);
// A line's content split as the parser splits it: the key before the first
// '=', the value after it, each trimmed of white space. False without '='.
bool manifest_split_entry(std::string_view content, std::string_view& key, std::string_view& value);
// A double-quoted value (a backslash takes the next byte literally) with only
// white space around it, at most size - 1 bytes; false leaves out untouched.
bool manifest_parse_quoted(std::string_view value, std::string& out, std::size_t size);
// The string value of `key` in an inline table { key = "value", ... }, at most
// size - 1 bytes. A member whose value is not a string ends the lookup.
bool manifest_inline_table_get(std::string_view table, std::string_view key, std::string& out, std::size_t size);

// ---- names -----------------------------------------------------------------------

// Longest project name: the names of `new`, [package] and dependency keys.
constexpr std::size_t kProjectNameMax = 96;

// "latest", or three non-empty runs of ASCII digits joined by dots (leading
// zeros allowed): the versions a manifest may ask for.
bool manifest_version_is_valid(std::string_view version);

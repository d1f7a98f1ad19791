// The formatter's promise, checked on one text: what the lexer reads in the
// formatted text is what it read in the original (save closing brackets
// written apart that came out joined, "> >" as ">>" and "> >>" as ">>>"), and
// formatting it again changes nothing. Shared by the formatter's tests and its
// fuzz target.
#pragma once

#include <string>
#include <string_view>

// "" when the promise holds or the lexer rejects `text` (nothing to keep);
// else what broke, with the formatted text. The lexer's own messages go to
// standard error.
std::string format_property_fault(std::string_view text);

// "" when the lexer reads `after` as `before`, save those joined closing
// brackets; else the first token that differs.
std::string format_token_difference(std::string_view before, std::string_view after);

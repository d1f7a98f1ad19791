#include "tests/support/format_property.h"

#include <optional>
#include <utility>
#include <vector>

#include "frontend/lexer.h"
#include "tools/tools.h"

namespace {

using Tokens = std::vector<std::pair<int, std::string>>;

// Every token's type and text up to the end, or nothing when the lexer fails.
std::optional<Tokens> lex(std::string_view text) {
    Lexer lexer;
    if (!lexer_open_text(&lexer, text, "format-property")) return std::nullopt;
    Tokens tokens;
    for (;;) {
        Token token = lexer_next_token(&lexer);
        if (lexer.failed) return std::nullopt;
        if (token.type == TOKEN_EOF) break;
        tokens.emplace_back(token.type, std::move(token.text));
    }
    lexer_close(&lexer);
    return tokens;
}

std::string first_difference(const Tokens& before, const Tokens& after) {
    std::size_t i = 0;
    while (i < before.size() && i < after.size() && before[i] == after[i]) i++;
    auto describe = [&](const Tokens& tokens) {
        return i < tokens.size() ? "'" + tokens[i].second + "'" : std::string("the end");
    };
    return "token " + std::to_string(i) + ": " + describe(before) + " became " + describe(after);
}

}  // namespace

std::string format_property_fault(std::string_view text) {
    std::optional<Tokens> before = lex(text);
    if (!before) return "";
    std::optional<std::string> once = format_source_text(text);
    if (!once) return "the formatter gave nothing";
    std::optional<Tokens> after = lex(*once);
    if (!after) return "the lexer rejects the formatted text:\n" + *once;
    if (*after != *before) return first_difference(*before, *after) + "\n" + *once;
    std::optional<std::string> twice = format_source_text(*once);
    if (!twice || *twice != *once) return "formatting again changes the text:\n" + *once;
    return "";
}

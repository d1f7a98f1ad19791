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

bool is_greater(const Tokens& tokens, std::size_t at) {
    return at < tokens.size() && tokens[at].first == TOKEN_GREATER;
}

// "" when after reads as before, else the first token that differs. Two ">"
// written apart may come out as one ">>": where a generic closes the parser
// reads ">>" as two closers, and anywhere else two ">" in a row do not parse.
std::string token_difference(const Tokens& before, const Tokens& after) {
    std::size_t i = 0, j = 0;
    for (;;) {
        if (i < before.size() && j < after.size() && before[i] == after[j]) {
            i++, j++;
        } else if (is_greater(before, i) && is_greater(before, i + 1) && j < after.size() &&
                   after[j].first == TOKEN_SHIFT_RIGHT) {
            i += 2, j++;
        } else {
            break;
        }
    }
    if (i == before.size() && j == after.size()) return "";
    auto describe = [](const Tokens& tokens, std::size_t at) {
        return at < tokens.size() ? "'" + tokens[at].second + "'" : std::string("the end");
    };
    return "token " + std::to_string(i) + ": " + describe(before, i) + " became " + describe(after, j);
}

}  // namespace

std::string format_property_fault(std::string_view text) {
    std::optional<Tokens> before = lex(text);
    if (!before) return "";
    std::optional<std::string> once = format_source_text(text);
    if (!once) return "the formatter gave nothing";
    std::optional<Tokens> after = lex(*once);
    if (!after) return "the lexer rejects the formatted text:\n" + *once;
    std::string difference = token_difference(*before, *after);
    if (!difference.empty()) return difference + "\n" + *once;
    std::optional<std::string> twice = format_source_text(*once);
    if (!twice || *twice != *once) return "formatting again changes the text:\n" + *once;
    return "";
}

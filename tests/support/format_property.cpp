#include "tests/support/format_property.h"

#include <cstddef>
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

bool is_type(const Tokens& tokens, std::size_t at, int type) { return at < tokens.size() && tokens[at].first == type; }

// Where `after` reads ">>" and `before` a ">" and the closer after it, the
// two brackets were joined: `before` takes what the lexer reads in the joined
// text ("> >" reads ">>", "> >>" reads ">> >"). False when they were not.
bool join_closers(Tokens& before, std::size_t at, const Tokens& after, std::size_t after_at) {
    if (!is_type(before, at, TOKEN_GREATER) || !is_type(after, after_at, TOKEN_SHIFT_RIGHT)) return false;
    if (is_type(before, at + 1, TOKEN_GREATER)) {
        before.erase(before.begin() + static_cast<std::ptrdiff_t>(at));
    } else if (is_type(before, at + 1, TOKEN_SHIFT_RIGHT)) {
        std::swap(before[at], before[at + 1]);
    } else {
        return false;
    }
    before[at] = after[after_at];
    return true;
}

// "" when after reads as `original`, else the first token that differs.
// Closing brackets written apart may come out joined, "> >" as ">>" and
// "> >>" as ">>>": where a generic closes the parser reads ">>" as two
// closers, and anywhere else such brackets in a row do not parse.
std::string token_difference(const Tokens& original, const Tokens& after) {
    Tokens before = original;
    std::size_t i = 0, j = 0;
    for (;;) {
        if (i < before.size() && j < after.size() && before[i] == after[j]) {
            i++, j++;
        } else if (!join_closers(before, i, after, j)) {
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

std::string format_token_difference(std::string_view before, std::string_view after) {
    std::optional<Tokens> before_tokens = lex(before);
    std::optional<Tokens> after_tokens = lex(after);
    if (!before_tokens || !after_tokens) return "the lexer rejects a text";
    return token_difference(*before_tokens, *after_tokens);
}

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

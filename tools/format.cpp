// The source formatter: four blanks of indentation per brace level, one blank
// around binary operators, none inside brackets, no trailing blanks, at most
// one blank line in a row. It reads characters, not tokens, so it formats files
// that do not compile; the bytes of string and character literals and of
// comments never change.
#include <algorithm>
#include <cstddef>
#include <new>
#include <optional>
#include <string>
#include <string_view>

#include "tools/tool_support.h"
#include "tools/tools.h"

namespace {

// Interpolated strings nest at most this deep in the lexer; a deeper one is
// read as a plain string, which still leaves its bytes as they are.
constexpr int kInterpolationDepthMax = 8;
// Indentation stops growing here, so a run of "{" cannot blow up the output.
constexpr long long kIndentDepthMax = 64;

bool is_blank(char c) { return c == ' ' || c == '\t'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_word_char(char c) {
    return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

// ---- literals ------------------------------------------------------------------

std::size_t string_end(std::string_view line, std::size_t quote, int nesting);

// The end of a character literal opened at `quote`: its bytes are raw, up to the
// next single quote. A literal left open runs to the end of the line.
std::size_t char_literal_end(std::string_view line, std::size_t quote) {
    std::size_t close = line.find('\'', quote + 1);
    return close == std::string_view::npos ? line.size() : close + 1;
}

// The end of the expression inside an interpolation's braces, starting after
// its "{": just past the "}" that closes it, or the end of the line.
std::size_t interpolation_end(std::string_view line, std::size_t i, int nesting) {
    int braces = 0;
    while (i < line.size()) {
        char c = line[i];
        if (c == '"') {
            i = string_end(line, i, 0);
        } else if (c == '$' && i + 1 < line.size() && line[i + 1] == '"') {
            i = string_end(line, i + 1, nesting + 1);
        } else if (c == '\'') {
            i = char_literal_end(line, i);
        } else if (c == '}' && braces == 0) {
            return i + 1;
        } else {
            if (c == '{') braces++;
            if (c == '}') braces--;
            i++;
        }
    }
    return i;
}

// The end of a string whose opening double quote stands at `quote`: just past
// its closing quote, or the end of the line. `nesting` is 0 for a plain string
// and the interpolation level for one written with "$", whose embedded
// expressions (with their own strings) belong to it.
std::size_t string_end(std::string_view line, std::size_t quote, int nesting) {
    bool interpolated = nesting > 0 && nesting <= kInterpolationDepthMax;
    std::size_t i = quote + 1;
    while (i < line.size()) {
        char c = line[i];
        if (c == '\\') {
            i += 2;
        } else if (c == '"') {
            return i + 1;
        } else if (interpolated && c == '{') {
            if (i + 1 < line.size() && line[i + 1] == '{') i += 2;
            else i = interpolation_end(line, i + 1, nesting);
        } else {
            i++;
        }
    }
    return std::min(i, line.size());
}

// When a literal starts at `i` (a double quote not escaped by a backslash, "$"
// and a double quote, or a single quote), the index just past it; else npos.
std::size_t literal_end(std::string_view line, std::size_t i) {
    char c = line[i];
    if (c == '$' && i + 1 < line.size() && line[i + 1] == '"') return string_end(line, i + 1, 1);
    if (c == '\'') return char_literal_end(line, i);
    if (c != '"') return std::string_view::npos;
    std::size_t backslashes = 0;
    while (backslashes < i && line[i - 1 - backslashes] == '\\') backslashes++;
    // An escaped quote outside a string is an ordinary character.
    return backslashes % 2 == 0 ? string_end(line, i, 0) : std::string_view::npos;
}

// ---- respacing one line ------------------------------------------------------------

constexpr std::string_view kTwoCharOperators[] = {"==", "!=", "<=", ">=", "=>", "->", "+=",
                                                 "-=", "*=", "/=", "%=", "&&", "||", "??"};
constexpr std::string_view kGenericWords[] = {"List", "Option", "Result", "from_json", "json_oku"};
// After these characters a "-" starts an operand.
constexpr std::string_view kUnaryMinusAfter = "!%(*+,-/:;<=>[{&|";

class LineRespacer {
public:
    LineRespacer(std::string_view line, bool& in_block_comment) : line_(line), in_block_(in_block_comment) {
        out_.reserve(line.size() * 2 + 64);
    }

    std::string run() {
        while (i_ < line_.size()) {
            if (in_block_) {
                copy_block_comment();
                continue;
            }
            step();
        }
        trim_blanks();
        return std::move(out_);
    }

private:
    std::string_view line_;
    bool& in_block_;
    std::string out_;
    std::size_t i_ = 0;
    int generic_depth_ = 0;

    char next(std::size_t ahead = 1) const { return i_ + ahead < line_.size() ? line_[i_ + ahead] : '\0'; }
    bool at_end() const { return i_ >= line_.size(); }
    bool ends_with_any(std::string_view chars) const {
        return !out_.empty() && chars.find(out_.back()) != std::string_view::npos;
    }
    bool ends_with_blank() const { return !out_.empty() && is_blank(out_.back()); }
    void blank_before() {
        if (!out_.empty() && !ends_with_blank()) out_ += ' ';
    }
    void trim_blanks() {
        while (ends_with_blank()) out_.pop_back();
    }
    void skip_white() {
        while (!at_end() && is_white_space(line_[i_])) i_++;
    }
    // Copies `count` characters as an operator spaced on both sides.
    void spaced_operator(std::size_t count) {
        blank_before();
        out_.append(line_.substr(i_, count));
        i_ += count;
        skip_white();
        if (!at_end()) out_ += ' ';
    }
    // Skips white space after a character and puts one blank unless the line
    // ends or the next character is one of `tight_before`.
    void blank_after_unless(std::string_view tight_before) {
        skip_white();
        if (!at_end() && tight_before.find(line_[i_]) == std::string_view::npos) out_ += ' ';
    }

    void copy_block_comment() {
        std::size_t close = line_.find("*/", i_);
        std::size_t end = close == std::string_view::npos ? line_.size() : close + 2;
        out_.append(line_.substr(i_, end - i_));
        i_ = end;
        if (close != std::string_view::npos) in_block_ = false;
    }

    // The word that ends the output, blanks before it ignored.
    std::string_view last_word() const {
        std::size_t end = out_.size();
        while (end > 0 && is_blank(out_[end - 1])) end--;
        std::size_t start = end;
        while (start > 0 && is_word_char(out_[start - 1])) start--;
        return std::string_view(out_).substr(start, end - start);
    }

    // True when the output ends with the "e" of a number's exponent (1e, 2.5E),
    // so a sign right after it belongs to the number.
    bool ends_in_exponent() const {
        std::size_t end = out_.size();
        if (end < 2 || (out_[end - 1] != 'e' && out_[end - 1] != 'E')) return false;
        std::size_t i = end - 1;
        auto digits_before = [&] {
            std::size_t start = i;
            while (i > 0 && is_digit(out_[i - 1])) i--;
            return i < start;
        };
        if (!digits_before()) return false;
        if (i > 0 && out_[i - 1] == '.') {
            std::size_t dot = i - 1;
            i = dot;
            if (!digits_before()) i = dot + 1;  // ".5e" : the number starts after the dot
        }
        return i == 0 || !is_word_char(out_[i - 1]);
    }

    // The last character of the output that is not a blank, or NUL.
    char last_non_blank() const {
        std::size_t end = out_.size();
        while (end > 0 && is_blank(out_[end - 1])) end--;
        return end == 0 ? '\0' : out_[end - 1];
    }

    bool minus_is_unary() const {
        std::size_t end = out_.size();
        while (end > 0 && is_blank(out_[end - 1])) end--;
        if (end == 0) return true;
        char last = out_[end - 1];
        if (kUnaryMinusAfter.find(last) != std::string_view::npos) return true;
        // After "??" an operand follows; after a postfix "?" an operator does.
        if (last == '?') return end >= 2 && out_[end - 2] == '?';
        std::string_view word = last_word();
        return word == "return" || word == "dondur";
    }

    bool opens_generic() const {
        std::string_view word = last_word();
        return std::find(std::begin(kGenericWords), std::end(kGenericWords), word) != std::end(kGenericWords);
    }

    void step() {
        char c = line_[i_];
        std::size_t literal = literal_end(line_, i_);
        if (literal != std::string_view::npos) {
            out_.append(line_.substr(i_, literal - i_));
            i_ = literal;
            return;
        }
        if (is_white_space(c)) {
            skip_white();
            if (!out_.empty() && !ends_with_blank() && !ends_with_any("([")) out_ += ' ';
            return;
        }
        if (c == '/' && next() == '*') {
            if (!out_.empty() && !ends_with_blank() && !ends_with_any("([")) out_ += ' ';
            out_ += "/*";
            i_ += 2;
            in_block_ = true;
            return;
        }
        if (c == '/' && next() == '/') {
            blank_before();
            out_ += "//";
            if (i_ + 2 < line_.size() && !is_blank(line_[i_ + 2]) && line_[i_ + 2] != '/') out_ += ' ';
            out_.append(line_.substr(i_ + 2));
            i_ = line_.size();
            return;
        }
        std::string_view pair = line_.substr(i_, 2);
        for (std::string_view op : kTwoCharOperators) {
            if (pair == op) return spaced_operator(2);
        }
        if ((c == '+' || c == '-') && ends_in_exponent()) return copy_one();
        if (c == '-' && minus_is_unary()) return copy_one();
        if (c == '<' && opens_generic()) {
            trim_blanks();
            out_ += '<';
            i_++;
            skip_white();
            generic_depth_++;
            return;
        }
        if (c == '>' && generic_depth_ > 0) {
            trim_blanks();
            out_ += '>';
            i_++;
            generic_depth_--;
            return blank_after_unless(">(),.:;[]");
        }
        switch (c) {
        case '+': case '-': case '*': case '/': case '%': case '=': case '<': case '>':
            return spaced_operator(1);
        case '?':
            // Two postfix "?" keep their blank: joined they would read as "??".
            if (last_non_blank() != '?') trim_blanks();
            return copy_one();
        case ',': case ';':
            trim_blanks();
            copy_one();
            return blank_after_unless(");]}");
        case ':':
            trim_blanks();
            copy_one();
            return blank_after_unless("");
        case ')': case ']':
            trim_blanks();
            return copy_one();
        case '{':
            if (!out_.empty() && !ends_with_blank() && !ends_with_any("([")) out_ += ' ';
            copy_one();
            return blank_after_unless("}");
        case '}':
            if (!out_.empty() && !ends_with_blank() && !ends_with_any("([{")) out_ += ' ';
            copy_one();
            return blank_after_unless(";),.]}");
        default:
            return copy_one();
        }
    }

    void copy_one() { out_ += line_[i_++]; }
};

std::string_view trim_white_end(std::string_view line) {
    while (!line.empty() && is_white_space(line.back())) line.remove_suffix(1);
    return line;
}

}  // namespace

std::string format_source_line(std::string_view line, bool& in_block_comment) {
    return LineRespacer(line, in_block_comment).run();
}

void scan_brace_depth(std::string_view line, bool& in_block_comment, long long& depth) {
    std::size_t i = 0;
    while (i < line.size()) {
        if (in_block_comment) {
            std::size_t close = line.find("*/", i);
            if (close == std::string_view::npos) return;
            in_block_comment = false;
            i = close + 2;
            continue;
        }
        std::size_t literal = literal_end(line, i);
        if (literal != std::string_view::npos) {
            i = literal;
            continue;
        }
        if (line.substr(i, 2) == "//") break;
        if (line.substr(i, 2) == "/*") {
            in_block_comment = true;
            i += 2;
            continue;
        }
        if (line[i] == '{') depth++;
        if (line[i] == '}') depth--;
        i++;
    }
    // Within a line the depth may dip below zero; across lines it never does.
    if (depth < 0) depth = 0;
}

std::optional<std::string> format_source_text(std::string_view source) {
    try {
        std::string out;
        out.reserve(source.size() * 2 + 512);
        long long depth = 0;
        bool in_comment_respacing = false;
        bool in_comment_depth = false;
        bool last_blank = false;
        std::size_t start = 0;
        while (start < source.size()) {
            // A line ends at "\n", "\r\n" or a lone "\r".
            std::size_t end = source.find_first_of("\r\n", start);
            if (end == std::string_view::npos) end = source.size();
            std::string_view raw = source.substr(start, end - start);
            start = end;
            if (start < source.size() && source[start] == '\r') start++;
            if (start < source.size() && source[start] == '\n' && (start == end || source[start - 1] != '\n')) start++;

            std::string_view trimmed = trim_white_space(raw);
            if (trimmed.empty()) {
                if (!out.empty() && !last_blank) out += '\n';
                last_blank = true;
                continue;
            }
            if (in_comment_respacing) {
                // A block comment's inner lines keep their own indentation.
                out += format_source_line(trim_white_end(raw), in_comment_respacing);
            } else {
                long long levels = std::min(trimmed.front() == '}' ? depth - 1 : depth, kIndentDepthMax);
                if (levels > 0) out.append(static_cast<std::size_t>(levels) * 4, ' ');
                out += format_source_line(trimmed, in_comment_respacing);
            }
            out += '\n';
            scan_brace_depth(trimmed, in_comment_depth, depth);
            last_blank = false;
        }
        return out;
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
}

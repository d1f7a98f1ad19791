// The source formatter: four blanks of indentation per brace level, one blank
// around binary operators, none inside brackets, no trailing blanks, at most
// one blank line in a row. It formats files that do not compile, yet for a file
// the lexer reads it never changes what the lexer reads (but for closing
// generic brackets, which join: "> >" into ">>", "> >>" into ">>>"): a first
// pass marks every byte as the lexer will see it (code, comment, literal),
// lines end only where the lexer's do, literals keep their bytes, and a blank
// between two tokens is dropped only where the two cannot run into one.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "frontend/lexer.h"
#include "platform/platform.h"
#include "tools/tool_support.h"
#include "tools/tools.h"

namespace {

// Indentation stops growing here, so a run of "{" cannot blow up the output.
constexpr long long kIndentDepthMax = 64;
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

bool is_word_start(char c) { return is_ascii_letter(c) || c == '_'; }
bool is_word_char(char c) { return is_ascii_digit(c) || is_word_start(c); }
bool is_non_ascii(char c) { return static_cast<unsigned char>(c) >= 0x80; }

// ---- what each byte is ---------------------------------------------------------------

enum class ByteClass : uint8_t {
    code,            // laid out by the respacing rules
    literal,         // a string, a character literal, an interpolated string's text: kept as it is
    embedded,        // an interpolation's expression on the line where it opens: kept as it is
    embedded_close,  // the "}" that ends an interpolation's expression begun on an earlier line
    line_comment,
    block_comment,
};

struct SourceLine {
    std::size_t start = 0;           // first byte
    std::size_t end = 0;             // one past the last byte, line end excluded
    bool continues_comment = false;  // begins inside a block comment
};

struct SourceMap {
    std::vector<ByteClass> classes;  // one per source byte
    std::vector<SourceLine> lines;
    bool ends_in_literal = false;  // the source ends inside a character literal
};

// Walks the source once the way the lexer reads it. Lines end at "\n" (a "\r"
// before it is trailing white space) and, in code only, at a lone "\r": in a
// line comment a lone "\r" is comment text, and a character literal may hold
// both. An interpolated string's expression may go on over lines; it is kept as
// written on the line where it opens and laid out as code on the lines after.
class SourceScanner {
public:
    explicit SourceScanner(std::string_view source) : source_(source) { map_.classes.resize(source.size()); }

    SourceMap run() {
        while (i_ < source_.size()) step();
        if (line_start_ < source_.size()) map_.lines.push_back({line_start_, source_.size(), line_in_comment_});
        map_.ends_in_literal = mode_ == Mode::character;
        return std::move(map_);
    }

private:
    enum class Mode { code, line_comment, block_comment, string, interpolated_text, character };
    // One open interpolation expression.
    struct Expression {
        int braces = 0;            // "{" opened inside it and not yet closed
        bool spans_lines = false;  // a line ended inside it
    };

    std::string_view source_;
    SourceMap map_;
    std::size_t i_ = 0;
    Mode mode_ = Mode::code;
    std::vector<Expression> expressions_;
    std::size_t line_start_ = 0;
    bool line_in_comment_ = false;

    char at(std::size_t offset) const { return offset < source_.size() ? source_[offset] : '\0'; }
    bool verbatim_expression() const { return !expressions_.empty() && !expressions_.back().spans_lines; }
    ByteClass code_class() const { return verbatim_expression() ? ByteClass::embedded : ByteClass::code; }
    ByteClass comment_class(ByteClass comment) const { return verbatim_expression() ? ByteClass::literal : comment; }

    void mark(ByteClass byte_class, std::size_t count = 1) {
        for (std::size_t end = std::min(i_ + count, source_.size()); i_ < end; i_++) map_.classes[i_] = byte_class;
    }

    void end_line() {
        map_.lines.push_back({line_start_, i_, line_in_comment_});
        map_.classes[i_] = ByteClass::code;
        i_++;
        line_start_ = i_;
        // A string cannot go on past a line end (the lexer stops there).
        if (mode_ != Mode::block_comment && mode_ != Mode::character) mode_ = Mode::code;
        for (Expression& expression : expressions_) expression.spans_lines = true;
        line_in_comment_ = mode_ == Mode::block_comment;
    }

    void step() {
        char c = source_[i_];
        if (c == '\n' && mode_ != Mode::character) return end_line();
        if (c == '\r' && mode_ == Mode::code && at(i_ + 1) != '\n') return end_line();
        switch (mode_) {
        case Mode::code: return code();
        case Mode::line_comment: return mark(comment_class(ByteClass::line_comment));
        case Mode::block_comment: return block_comment();
        case Mode::string: return string_text(false);
        case Mode::interpolated_text: return string_text(true);
        case Mode::character:
            if (c == '\'') mode_ = Mode::code;
            return mark(ByteClass::literal);
        }
    }

    void code() {
        char c = source_[i_];
        char next = at(i_ + 1);
        if (c == '/' && (next == '/' || next == '*')) {
            mode_ = next == '/' ? Mode::line_comment : Mode::block_comment;
            return mark(comment_class(next == '/' ? ByteClass::line_comment : ByteClass::block_comment), 2);
        }
        if (c == '"' || c == '\'' || (c == '$' && next == '"')) {
            mode_ = c == '"' ? Mode::string : c == '\'' ? Mode::character : Mode::interpolated_text;
            return mark(ByteClass::literal, c == '$' ? 2 : 1);
        }
        if (expressions_.empty() || (c != '{' && c != '}')) return mark(code_class());
        Expression& expression = expressions_.back();
        if (c == '{') {
            expression.braces++;
            return mark(code_class());
        }
        if (expression.braces > 0) {
            expression.braces--;
            return mark(code_class());
        }
        // This "}" ends the expression; the string's text goes on.
        ByteClass close = expression.spans_lines ? ByteClass::embedded_close : ByteClass::embedded;
        expressions_.pop_back();
        mode_ = Mode::interpolated_text;
        mark(close);
    }

    void block_comment() {
        if (source_[i_] == '*' && at(i_ + 1) == '/') {
            mode_ = Mode::code;
            return mark(comment_class(ByteClass::block_comment), 2);
        }
        mark(comment_class(ByteClass::block_comment));
    }

    void string_text(bool interpolated) {
        char c = source_[i_];
        char next = at(i_ + 1);
        if (c == '\\') return mark(ByteClass::literal, next == '\n' ? 1 : 2);
        if (c == '"') {
            mode_ = Mode::code;
            return mark(ByteClass::literal);
        }
        if (!interpolated || (c != '{' && c != '}')) return mark(ByteClass::literal);
        if (next == c) return mark(ByteClass::literal, 2);  // "{{" and "}}" stand for one brace
        if (c == '}') return mark(ByteClass::literal);
        expressions_.push_back({});
        mode_ = Mode::code;
        mark(ByteClass::embedded);
    }
};

// ---- respacing one line ------------------------------------------------------------

constexpr std::string_view kSpacedOperators[] = {
    "==", "!=", "<=",   ">=", "=>", "->", "+=", "-=", "*=", "/=", "%=", "&&",
    "||", "??", "?\?=", "<<", ">>", "+",  "*",  "/",  "%",  "=",  "<",  ">"};
constexpr std::string_view kGenericWords[] = {"List", "Option", "Result", "from_json", "json_oku"};
// After these characters a "-" starts an operand.
constexpr std::string_view kUnaryMinusAfter = "!%(*+,-/:;<=>[{&|";

bool is_spaced_operator(std::string_view op) {
    return std::find(std::begin(kSpacedOperators), std::end(kSpacedOperators), op) != std::end(kSpacedOperators);
}

class LineRespacer {
public:
    LineRespacer(std::string_view line, const ByteClass* classes, bool continues_comment)
        : line_(line), classes_(classes), continues_comment_(continues_comment) {
        out_.reserve(line.size() * 2 + 64);
    }

    std::string run() {
        while (i_ < line_.size()) step();
        trim_blanks();
        return std::move(out_);
    }

private:
    // What the last thing written was, to tell whether a token written right
    // after it would run into it.
    enum class Last { nothing, word, number, op, other, literal, comment };

    std::string_view line_;
    const ByteClass* classes_;
    bool continues_comment_;
    std::string out_;
    std::size_t i_ = 0;
    std::size_t floor_ = 0;  // trimming never reaches into a literal
    int generic_depth_ = 0;
    Last last_ = Last::nothing;
    std::string_view last_text_;
    bool last_closed_generic_ = false;  // the last token written was a ">" or ">>" that closed a generic level
    std::size_t closer_run_ = 0;        // then: the ">" written in a row by it and the closers it joined

    bool at_end() const { return i_ >= line_.size(); }
    ByteClass class_at(std::size_t at) const { return classes_[at]; }
    bool ends_with_any(std::string_view chars) const {
        return !out_.empty() && chars.find(out_.back()) != std::string_view::npos;
    }
    bool ends_with_blank() const { return !out_.empty() && is_space_or_tab(out_.back()); }
    void blank_before() {
        if (!out_.empty() && !ends_with_blank()) out_ += ' ';
    }
    void blank_unless_after(std::string_view chars) {
        if (!out_.empty() && !ends_with_blank() && !ends_with_any(chars)) out_ += ' ';
    }
    void trim_blanks() {
        while (out_.size() > floor_ && ends_with_blank()) out_.pop_back();
    }
    // Skips the white space of code; true when there was some.
    bool skip_white() {
        std::size_t start = i_;
        while (!at_end() && class_at(i_) == ByteClass::code && is_white_space(line_[i_])) i_++;
        return i_ > start;
    }

    // Whether the token starting at i_, written right after the last one,
    // would be read together with it.
    bool would_join() const {
        if (at_end()) return false;
        char next = line_[i_];
        switch (last_) {
        case Last::word: return is_word_char(next);
        case Last::number: return is_word_char(next) || next == '.';
        case Last::op: {
            if (last_text_ == "/" && (next == '/' || next == '*')) return true;
            std::string joined(last_text_);
            joined += next;
            return lexer_operator_length(joined) > last_text_.size();
        }
        case Last::other:
            return (last_text_ == "$" && next == '"') || (is_non_ascii(last_text_.back()) && is_non_ascii(next));
        default: return false;
        }
    }

    // Removes the blanks before the token at i_, keeping one where the two
    // tokens would otherwise run into one.
    void trim_before() {
        if (!ends_with_blank() || out_.size() <= floor_) return;
        trim_blanks();
        if (would_join()) out_ += ' ';
    }

    // Skips white space after a token and puts one blank unless the line ends
    // or the next character is one of `tight_before` (and cannot join it).
    void blank_after_unless(std::string_view tight_before) {
        bool skipped = skip_white();
        if (at_end()) return;
        if (tight_before.find(line_[i_]) == std::string_view::npos || (skipped && would_join())) out_ += ' ';
    }

    void write(std::size_t count, Last kind) {
        last_text_ = line_.substr(i_, count);
        last_ = kind;
        last_closed_generic_ = false;
        out_.append(last_text_);
        i_ += count;
    }

    // Copies an operator spaced on both sides.
    void spaced_operator(std::size_t count) {
        blank_before();
        write(count, Last::op);
        skip_white();
        if (!at_end()) out_ += ' ';
    }

    // The length of the output without its trailing blanks.
    std::size_t end_before_blanks() const {
        std::size_t end = out_.size();
        while (end > 0 && is_space_or_tab(out_[end - 1])) end--;
        return end;
    }

    // The word that ends the output, blanks before it ignored.
    std::string_view last_word() const {
        std::size_t end = end_before_blanks();
        std::size_t start = end;
        while (start > 0 && is_word_char(out_[start - 1])) start--;
        return std::string_view(out_).substr(start, end - start);
    }

    // The last character of the output that is not a blank, or NUL.
    char last_non_blank() const {
        std::size_t end = end_before_blanks();
        return end == 0 ? '\0' : out_[end - 1];
    }

    bool minus_is_unary() const {
        std::size_t end = end_before_blanks();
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
        switch (class_at(i_)) {
        case ByteClass::literal:
        case ByteClass::embedded: return copy_verbatim();
        case ByteClass::line_comment: return line_comment();
        case ByteClass::block_comment: return block_comment();
        case ByteClass::embedded_close: return write(1, Last::other);
        case ByteClass::code: return code();
        }
    }

    // Literals and the expressions inside them keep their bytes.
    void copy_verbatim() {
        std::size_t end = i_;
        while (end < line_.size() && (class_at(end) == ByteClass::literal || class_at(end) == ByteClass::embedded))
            end++;
        write(end - i_, Last::literal);
        floor_ = out_.size();
    }

    // "//" gets a blank before it and one after it; the rest of the line is
    // the comment's own.
    void line_comment() {
        blank_before();
        out_ += "//";
        i_ += 2;
        if (!at_end() && !is_space_or_tab(line_[i_]) && line_[i_] != '/') out_ += ' ';
        write(line_.size() - i_, Last::comment);
    }

    void block_comment() {
        bool opens = i_ > 0 ? class_at(i_ - 1) != ByteClass::block_comment : !continues_comment_;
        if (opens) blank_unless_after("([");
        std::size_t end = i_;
        while (end < line_.size() && class_at(end) == ByteClass::block_comment) end++;
        write(end - i_, Last::comment);
    }

    // The longest operator at i_ within code.
    std::size_t operator_length() const {
        std::size_t end = i_;
        while (end < line_.size() && end < i_ + 3 && class_at(end) == ByteClass::code) end++;
        return lexer_operator_length(line_.substr(i_, end - i_));
    }

    void code() {
        char c = line_[i_];
        if (is_white_space(c)) {
            skip_white();
            blank_unless_after("([");
            return;
        }
        if (is_word_start(c)) return copy_word();
        if (is_ascii_digit(c)) return copy_number();
        std::size_t length = operator_length();
        if (length == 0) return write(1, Last::other);
        layout_operator(line_.substr(i_, length));
    }

    void copy_word() {
        std::size_t end = i_;
        while (end < line_.size() && is_word_char(line_[end])) end++;
        write(end - i_, Last::word);
    }

    // digits ["." digit digits] [("e"|"E") ["+"|"-"] digit digits], as the lexer reads a number.
    void copy_number() {
        auto digits_from = [&](std::size_t at) {
            while (at < line_.size() && is_ascii_digit(line_[at])) at++;
            return at;
        };
        auto char_at = [&](std::size_t at) { return at < line_.size() ? line_[at] : '\0'; };
        std::size_t end = digits_from(i_);
        if (char_at(end) == '.' && is_ascii_digit(char_at(end + 1))) end = digits_from(end + 1);
        if (char_at(end) == 'e' || char_at(end) == 'E') {
            std::size_t exponent = end + 1;
            if (char_at(exponent) == '+' || char_at(exponent) == '-') exponent++;
            if (is_ascii_digit(char_at(exponent))) end = digits_from(exponent);
        }
        write(end - i_, Last::number);
    }

    void layout_operator(std::string_view op) {
        if (op == "<" && opens_generic()) return open_generic();
        if (generic_depth_ > 0 && (op == ">" || op == ">>" || op == ">=")) return close_generic(op);
        if (op == "-" && minus_is_unary()) return write(1, Last::op);
        if (is_spaced_operator(op) || op == "-") return spaced_operator(op.size());
        if (op.size() > 1) return write(op.size(), Last::op);
        switch (op[0]) {
        case '?':
            // Two postfix "?" keep their blank: joined they would read as "??".
            if (last_non_blank() != '?') trim_before();
            return write(1, Last::op);
        case ',':
        case ';':
            trim_before();
            write(1, Last::op);
            return blank_after_unless(");]}");
        case ':':
            trim_before();
            write(1, Last::op);
            return blank_after_unless("");
        case ')':
        case ']': trim_before(); return write(1, Last::op);
        case '{':
            blank_unless_after("([");
            write(1, Last::op);
            return blank_after_unless("}");
        case '}':
            blank_unless_after("([{");
            write(1, Last::op);
            return blank_after_unless(";),.]}");
        default: return write(1, Last::op);
        }
    }

    // "<" after a generic word: tight on both sides.
    void open_generic() {
        trim_before();
        write(1, Last::op);
        generic_depth_++;
        if (skip_white() && would_join()) out_ += ' ';
    }

    // ">" closes one generic level, ">>" two; ">=" closes one and assigns.
    // A closer right after a closer joins it where each of its brackets closes
    // a level: the parser reads ">>" as two closers wherever a generic closes,
    // so "> >" and ">>", "> >>" and ">>>" (read ">> >") mean the same there.
    void close_generic(std::string_view op) {
        bool closes_each = op == ">" || (op == ">>" && generic_depth_ >= 2);
        bool joins = closes_each && last_closed_generic_;
        std::size_t run = (joins ? closer_run_ : 0) + op.size();
        if (joins) trim_blanks();
        // A ">=" keeps apart from closers, which a lone ">" among them would join.
        else if (op == ">=" && last_closed_generic_) blank_before();
        else trim_before();
        write(op.size(), Last::op);
        generic_depth_ = std::max(0, generic_depth_ - (op == ">>" ? 2 : 1));
        if (op != ">=") {
            last_closed_generic_ = true;
            closer_run_ = run;
            // The lexer reads a run of ">" two by two, so what follows meets
            // its last ">" alone or in a ">>" whichever way it was written.
            last_text_ = run % 2 == 1 ? ">" : ">>";
            return blank_after_unless(">(),.:;[]");
        }
        skip_white();
        if (!at_end()) out_ += ' ';
    }
};

// Adds the line's braces outside literals and comments to `depth`, which ends
// the line at 0 or above (within a line it may dip below zero).
void scan_brace_depth(std::string_view line, const ByteClass* classes, long long& depth) {
    for (std::size_t i = 0; i < line.size(); i++) {
        bool counts = classes[i] == ByteClass::code || classes[i] == ByteClass::embedded ||
                      classes[i] == ByteClass::embedded_close;
        if (!counts) continue;
        if (line[i] == '{') depth++;
        if (line[i] == '}') depth--;
    }
    if (depth < 0) depth = 0;
}

class Formatter {
public:
    explicit Formatter(std::string_view source) : source_(source), map_(SourceScanner(source).run()) {
        out_.reserve(source.size() * 2 + 512);
    }

    std::string run() {
        for (std::size_t n = 0; n < map_.lines.size(); n++) write_line(map_.lines[n], n + 1 == map_.lines.size());
        // A byte order mark is skipped only at the very start: one that comes
        // to stand there keeps a blank line before it.
        if (out_.starts_with(kByteOrderMark) && !source_.starts_with(kByteOrderMark)) out_.insert(out_.begin(), '\n');
        return std::move(out_);
    }

private:
    std::string_view source_;
    SourceMap map_;
    std::string out_;
    long long depth_ = 0;
    bool last_blank_ = false;

    bool is_trimmable(std::size_t at) const {
        return is_white_space(source_[at]) && map_.classes[at] != ByteClass::literal;
    }

    void write_line(const SourceLine& line, bool last) {
        std::size_t end = line.end;
        while (end > line.start && is_trimmable(end - 1)) end--;
        std::size_t first = line.start;
        while (first < end && is_white_space(source_[first])) first++;
        if (first == end) {
            // Blank lines vanish at the top and shrink to one elsewhere.
            if (!out_.empty() && !last_blank_) out_ += '\n';
            last_blank_ = true;
            return;
        }
        // A block comment's inner lines keep their own indentation.
        std::size_t start = line.continues_comment ? line.start : first;
        if (!line.continues_comment) {
            long long levels = std::min(source_[first] == '}' ? depth_ - 1 : depth_, kIndentDepthMax);
            if (levels > 0) out_.append(static_cast<std::size_t>(levels) * 4, ' ');
        }
        std::string_view text = source_.substr(start, end - start);
        const ByteClass* classes = map_.classes.data() + start;
        out_ += LineRespacer(text, classes, line.continues_comment).run();
        // A character literal left open runs to the end of the file: nothing may follow it.
        if (!(last && map_.ends_in_literal)) out_ += '\n';
        scan_brace_depth(source_.substr(first, end - first), map_.classes.data() + first, depth_);
        last_blank_ = false;
    }
};

}  // namespace

std::optional<std::string> format_source_text(std::string_view source) {
    try {
        return Formatter(source).run();
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
}

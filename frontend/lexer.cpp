// The lexer: source bytes to tokens, one token per call.
//
// The source arrives whole (source_file.cpp reads files); scanning walks it byte by byte with the
// current byte in `ch`, counting lines and byte columns. Every error prints one
// line on standard error and unwinds with FrontendError to `lexer_next_token`,
// which passes it on to the loader or turns it into a TOKEN_UNKNOWN token.
#include "frontend/lexer.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "frontend/frontend.h"
#include "platform/platform.h"

namespace {

// ---------------------------------------------------------------------------
// Messages (the front end speaks Turkish only)

enum class LexerMessage {
    source_read,  // path, system error
    size_limit,   // limit in bytes
    unclosed_comment,
    identifier_limit,     // line
    bad_exponent,         // line
    number_limit,         // line
    bad_escape,           // line, column
    control_byte,         // line
    string_limit,         // line
    unclosed_string,      // line, column
    lone_close_brace,     // line, column
    interpolation_depth,  // line
    count,
};

constexpr MessageRow<LexerMessage> kMessages[] = {
    {LexerMessage::source_read, MessageStream::err, "Vexla kaynak okuma hatasi: '%s': %s\n"},
    {LexerMessage::size_limit, MessageStream::err, "Lexer hatasi: Kaynak boyutu siniri asildi (%u bayt).\n"},
    {LexerMessage::unclosed_comment, MessageStream::err, "Lexer hatasi: Kapatilmamis blok yorumu.\n"},
    {LexerMessage::identifier_limit, MessageStream::err, "Lexer hatasi: Tanimlayici siniri 255 bayttir (satir: %d).\n"},
    {LexerMessage::bad_exponent, MessageStream::err, "Lexer hatasi: Gecersiz sayi ussu (satir: %d).\n"},
    {LexerMessage::number_limit, MessageStream::err,
     "Lexer hatasi: Sayi literali alpha siniri 254 bayttir (satir: %d).\n"},
    {LexerMessage::bad_escape, MessageStream::err, "Lexer hatasi: Gecersiz metin kacisi (satir: %d, sutun: %d).\n"},
    {LexerMessage::control_byte, MessageStream::err,
     "Lexer hatasi: Metin icinde gecersiz kontrol karakteri (satir: %d).\n"},
    {LexerMessage::string_limit, MessageStream::err, "Lexer hatasi: Metin alpha siniri 255 bayttir (satir: %d).\n"},
    {LexerMessage::unclosed_string, MessageStream::err, "Lexer hatasi: Kapatilmamis metin (satir: %d, sutun: %d).\n"},
    {LexerMessage::lone_close_brace, MessageStream::err,
     "Lexer hatasi: Interpolasyonlu metinde eslesmeyen '}' (satir: %d, sutun: %d).\n"},
    {LexerMessage::interpolation_depth, MessageStream::err,
     "Lexer hatasi: Interpolasyon ic ice derinlik siniri asildi (satir: %d).\n"},
};
// A new message is an enumerator before `count` and a row at its place here.
static_assert(message_table_in_step<kMessages, LexerMessage::count>());

// Prints nothing itself: the caller has printed the one line of this error.
[[noreturn]] void fail(Lexer* lexer) {
    lexer->failed = true;
    throw FrontendError{};
}

// ---------------------------------------------------------------------------
// Keywords: both spellings of every keyword, as data.

struct KeywordRow {
    TokenType type;
    const char* words[3];  // Turkish and English spellings, unused slots null
};

constexpr KeywordRow kKeywordRows[] = {
    {TOKEN_VAR, {"degisken", "var", "let"}},
    {TOKEN_CONST, {"sabit", "const"}},
    {TOKEN_TYPE_I8, {"i8"}},
    {TOKEN_TYPE_I16, {"i16"}},
    {TOKEN_TYPE_I32, {"i32"}},
    {TOKEN_TYPE_I64, {"i64"}},
    {TOKEN_TYPE_U8, {"bayt", "u8", "byte"}},
    {TOKEN_TYPE_U16, {"u16"}},
    {TOKEN_TYPE_U32, {"u32"}},
    {TOKEN_TYPE_U64, {"u64"}},
    {TOKEN_TYPE_F32, {"f32"}},
    {TOKEN_TYPE_F64, {"f64"}},
    {TOKEN_TYPE_BOOL, {"mantik", "bool"}},
    {TOKEN_TYPE_CHAR, {"karakter", "char"}},
    {TOKEN_TYPE_STRING, {"metin", "string"}},
    {TOKEN_TYPE_VOID, {"bos", "void"}},
    {TOKEN_TRUE, {"dogru", "true"}},
    {TOKEN_FALSE, {"yanlis", "false"}},
    {TOKEN_NULL, {"yok", "null"}},
    {TOKEN_IF, {"eger", "if"}},
    {TOKEN_ELSE, {"degilse", "else"}},
    {TOKEN_WHILE, {"iken", "while"}},
    {TOKEN_DO, {"yap", "do"}},
    {TOKEN_FOR, {"icin", "dongu", "for"}},
    {TOKEN_FOREACH, {"herbiri", "foreach"}},
    {TOKEN_IN, {"icinde", "in"}},
    {TOKEN_BREAK, {"kir", "break"}},
    {TOKEN_CONTINUE, {"devam", "continue"}},
    {TOKEN_RETURN, {"dondur", "return"}},
    {TOKEN_SWITCH, {"sec", "switch"}},
    {TOKEN_CASE, {"durum", "case"}},
    {TOKEN_DEFAULT, {"varsayilan", "default"}},
    {TOKEN_MATCH, {"eslestir", "match"}},
    {TOKEN_FUNCTION, {"islev", "fonksiyon", "function"}},
    {TOKEN_FUNCTION, {"fn"}},
    {TOKEN_ASYNC, {"eszamansiz", "async"}},
    {TOKEN_AWAIT, {"bekle", "await"}},
    {TOKEN_YIELD, {"uret", "yield"}},
    {TOKEN_CLASS, {"sinif", "class"}},
    {TOKEN_STRUCT, {"yapi", "struct"}},
    {TOKEN_INTERFACE, {"arayuz", "interface"}},
    {TOKEN_ENUM, {"sayim", "enum"}},
    {TOKEN_NEW, {"yeni", "new"}},
    {TOKEN_THIS, {"bu", "this"}},
    {TOKEN_BASE, {"temel", "base"}},
    {TOKEN_PUBLIC, {"genel", "public"}},
    {TOKEN_PRIVATE, {"ozel", "private"}},
    {TOKEN_PROTECTED, {"korumali", "protected"}},
    {TOKEN_INTERNAL, {"dahili", "internal"}},
    {TOKEN_STATIC, {"statik", "static"}},
    {TOKEN_ABSTRACT, {"soyut", "abstract"}},
    {TOKEN_SEALED, {"muhurlu", "sealed"}},
    {TOKEN_VIRTUAL, {"sanal", "virtual"}},
    {TOKEN_OVERRIDE, {"ez", "override"}},
    {TOKEN_READONLY, {"saltokunur", "readonly"}},
    {TOKEN_PARTIAL, {"kismi", "partial"}},
    {TOKEN_MODULE, {"modul", "module"}},
    {TOKEN_PACKAGE, {"paket", "package"}},
    {TOKEN_IMPORT, {"aktar", "import"}},
    {TOKEN_USING, {"kullan", "using"}},
    {TOKEN_AS, {"olarak", "as"}},
    {TOKEN_TRY, {"dene", "try"}},
    {TOKEN_CATCH, {"yakala", "catch"}},
    {TOKEN_FINALLY, {"sonunda", "finally"}},
    {TOKEN_THROW, {"firlat", "throw"}},
    {TOKEN_IS, {"is"}},
    {TOKEN_TYPEOF, {"typeof"}},
    {TOKEN_SIZEOF, {"sizeof"}},
    {TOKEN_WHERE, {"where"}},
    {TOKEN_UNSAFE, {"unsafe"}},
    {TOKEN_REF, {"ref"}},
    {TOKEN_OUT, {"out"}},
};

// Every spelling of `kKeywordRows` in an open-addressing table: looked up
// once per word, so it avoids the general-purpose hash map's cost.
class KeywordTable {
public:
    KeywordTable() {
        for (const KeywordRow& row : kKeywordRows)
            for (const char* word : row.words)
                if (word) insert(word, row.type);
    }

    TokenType find(std::string_view word) const {
        if (word.size() > longest_) return TOKEN_IDENTIFIER;
        for (std::size_t i = hash(word);; i = (i + 1) % slots_.size()) {
            const Slot& slot = slots_[i];
            if (slot.word.empty()) return TOKEN_IDENTIFIER;
            if (slot.word == word) return slot.type;
        }
    }

private:
    struct Slot {
        std::string_view word;
        TokenType type = TOKEN_IDENTIFIER;
    };

    // FNV-1a over the word's bytes.
    std::size_t hash(std::string_view word) const {
        uint32_t h = 2166136261u;
        for (char c : word) h = (h ^ static_cast<unsigned char>(c)) * 16777619u;
        return h % slots_.size();
    }

    void insert(std::string_view word, TokenType type) {
        std::size_t i = hash(word);
        while (!slots_[i].word.empty()) i = (i + 1) % slots_.size();
        slots_[i] = Slot{word, type};
        if (word.size() > longest_) longest_ = word.size();
    }

    std::array<Slot, 512> slots_{};  // about a third full
    std::size_t longest_ = 0;
};

// Built on first use, so no other static initialiser can see it unbuilt.
const KeywordTable& keywords() {
    static const KeywordTable table;
    return table;
}

// ---------------------------------------------------------------------------
// Operators and punctuation, matched by longest match. Every prefix of a
// spelling is itself a spelling, so extending one byte at a time finds the
// longest. "?." is deliberately absent: "r?.x" reads as "r", "?", ".", "x".

struct OperatorRow {
    const char* spelling;
    TokenType type;
};

constexpr OperatorRow kOperatorRows[] = {
    {"+", TOKEN_PLUS},
    {"-", TOKEN_MINUS},
    {"*", TOKEN_STAR},
    {"/", TOKEN_SLASH},
    {"%", TOKEN_PERCENT},
    {"++", TOKEN_PLUS_PLUS},
    {"--", TOKEN_MINUS_MINUS},
    {"=", TOKEN_EQUAL},
    {"+=", TOKEN_PLUS_EQUAL},
    {"-=", TOKEN_MINUS_EQUAL},
    {"*=", TOKEN_STAR_EQUAL},
    {"/=", TOKEN_SLASH_EQUAL},
    {"%=", TOKEN_PERCENT_EQUAL},
    {"==", TOKEN_EQUAL_EQUAL},
    {"!=", TOKEN_BANG_EQUAL},
    {">", TOKEN_GREATER},
    {">=", TOKEN_GREATER_EQUAL},
    {"<", TOKEN_LESS},
    {"<=", TOKEN_LESS_EQUAL},
    {"!", TOKEN_BANG},
    {"&&", TOKEN_AMP_AMP},
    {"||", TOKEN_PIPE_PIPE},
    {"&", TOKEN_AMP},
    {"|", TOKEN_PIPE},
    {"^", TOKEN_CARET},
    {"~", TOKEN_TILDE},
    {"<<", TOKEN_SHIFT_LEFT},
    {">>", TOKEN_SHIFT_RIGHT},
    {"?", TOKEN_QUESTION},
    {"??", TOKEN_QUESTION_QUESTION},
    {"?\?=", TOKEN_QUESTION_QUESTION_EQUAL},
    {"(", TOKEN_LEFT_PAREN},
    {")", TOKEN_RIGHT_PAREN},
    {"{", TOKEN_LEFT_BRACE},
    {"}", TOKEN_RIGHT_BRACE},
    {"[", TOKEN_LEFT_BRACKET},
    {"]", TOKEN_RIGHT_BRACKET},
    {";", TOKEN_SEMICOLON},
    {":", TOKEN_COLON},
    {",", TOKEN_COMMA},
    {".", TOKEN_DOT},
    {"::", TOKEN_DOUBLE_COLON},
    {"->", TOKEN_ARROW},
    {"=>", TOKEN_FAT_ARROW},
    {"@", TOKEN_AT},
    {"..", TOKEN_DOT_DOT},
    {"...", TOKEN_DOT_DOT_DOT},
};

class OperatorTable {
public:
    OperatorTable() {
        for (const OperatorRow& row : kOperatorRows) {
            std::string_view spelling = row.spelling;
            if (spelling.size() == 1) {
                single_[static_cast<unsigned char>(spelling[0])] = row.type;
            } else {
                longer_.push_back({spelling, row.type});
                for (char c : spelling.substr(1)) continues_[static_cast<unsigned char>(c)] = true;
            }
        }
    }

    // The one-byte operator, or TOKEN_UNKNOWN.
    TokenType single(int byte) const { return single_[byte]; }
    // Whether `byte` occurs after the first byte of some spelling.
    bool may_continue(int byte) const { return byte >= 0 && continues_[byte]; }

    // The operator spelled exactly `text` (two or three bytes), or TOKEN_UNKNOWN.
    TokenType longer(std::string_view text) const {
        for (const auto& [spelling, type] : longer_)
            if (text == spelling) return type;
        return TOKEN_UNKNOWN;
    }

private:
    std::array<TokenType, 256> single_{};
    std::array<bool, 256> continues_{};
    std::vector<std::pair<std::string_view, TokenType>> longer_;
};

const OperatorTable& operators() {
    static const OperatorTable table;
    return table;
}

// ---------------------------------------------------------------------------
// Reading bytes

// The byte classes of platform/ take a char: the current byte passes as one,
// and -1 (end of input), like every byte from 0x80 on, is in none of them.
bool is_word_byte(char c) { return is_ascii_letter(c) || is_ascii_digit(c) || c == '_'; }

// Reached the end of the bytes held: a plain end of file, or the failure that
// was met there while reading (the file grew past the limit, a read error).
[[gnu::cold, gnu::noinline]] int end_of_source(Lexer* lexer) {
    switch (lexer->source_end) {
    case LexerSourceEnd::end_of_file: return -1;
    case LexerSourceEnd::size_limit:
        print_message(kMessages, LexerMessage::size_limit, static_cast<unsigned>(kLexerSourceLimit));
        break;
    case LexerSourceEnd::read_error:
        print_message(kMessages, LexerMessage::source_read, lexer->path.c_str(), std::strerror(lexer->read_errno));
        break;
    }
    lexer->ch = -1;
    fail(lexer);
}

inline int byte_at(Lexer* lexer, std::size_t offset) {
    if (offset < lexer->source.size()) return static_cast<unsigned char>(lexer->source[offset]);
    return end_of_source(lexer);
}

// Steps to the next byte: a line feed starts a new line at column 1, any other
// byte moves one column on.
inline void advance(Lexer* lexer) {
    if (lexer->ch < 0) return;
    if (lexer->ch == '\n') {
        lexer->line++;
        lexer->column = 1;
    } else {
        lexer->column++;
    }
    lexer->pos++;
    lexer->ch = byte_at(lexer, lexer->pos);
}

// Jumps forward on the current line to `offset` (no line feed in between).
void move_to(Lexer* lexer, std::size_t offset) {
    lexer->column += static_cast<int>(offset - lexer->pos);
    lexer->pos = offset;
    lexer->ch = byte_at(lexer, offset);
}

int peek(Lexer* lexer) {
    if (lexer->ch < 0) return -1;
    return byte_at(lexer, lexer->pos + 1);
}

// ---------------------------------------------------------------------------
// Scanning

void skip_blanks_and_comments(Lexer* lexer) {
    for (;;) {
        if (is_white_space(lexer->ch)) {
            advance(lexer);
            continue;
        }
        if (lexer->ch != '/') return;
        int next = peek(lexer);
        if (next == '/') {
            while (lexer->ch >= 0 && lexer->ch != '\n') advance(lexer);
        } else if (next == '*') {
            advance(lexer);
            advance(lexer);
            // Block comments do not nest; the "*" of "/*" never closes "/*/".
            for (;;) {
                if (lexer->ch < 0) {
                    print_message(kMessages, LexerMessage::unclosed_comment);
                    fail(lexer);
                }
                if (lexer->ch == '*' && peek(lexer) == '/') break;
                advance(lexer);
            }
            advance(lexer);
            advance(lexer);
        } else {
            return;
        }
    }
}

// Appends a byte to a token's text within the token's byte limit: `limit`
// bytes fit, the next one fails with `message` on the token's line.
void append(Lexer* lexer, std::string& text, int byte, std::size_t limit, LexerMessage message, int line) {
    if (text.size() >= limit) {
        print_message(kMessages, message, line);
        fail(lexer);
    }
    text.push_back(static_cast<char>(byte));
}

// Appends the current byte and steps over it.
void take(Lexer* lexer, std::string& text, std::size_t limit, LexerMessage message, int line) {
    append(lexer, text, lexer->ch, limit, message, line);
    advance(lexer);
}

// A word holds no line feed, so it is scanned straight over the buffer.
Token scan_word(Lexer* lexer, int line, int column) {
    const std::string& source = lexer->source;
    std::size_t start = lexer->pos, end = start;
    while (end < source.size() && is_word_byte(source[end])) end++;
    std::size_t length = end - start;
    if (length > kTokenTextMax) {
        // Stop on the byte that broke the limit, as a byte-by-byte scan would.
        move_to(lexer, start + kTokenTextMax);
        print_message(kMessages, LexerMessage::identifier_limit, line);
        fail(lexer);
    }
    move_to(lexer, end);
    std::string_view word(source.data() + start, length);
    return Token{keywords().find(word), std::string(word), line, column};
}

// digits ["." digit digits] [("e"|"E") ["+"|"-"] digit digits]
Token scan_number(Lexer* lexer, int line, int column) {
    constexpr std::size_t kNumberMax = 254;
    std::string text;
    auto take_byte = [&] { take(lexer, text, kNumberMax, LexerMessage::number_limit, line); };
    bool is_float = false;
    while (is_ascii_digit(lexer->ch)) take_byte();
    if (lexer->ch == '.' && is_ascii_digit(peek(lexer))) {
        is_float = true;
        take_byte();
        while (is_ascii_digit(lexer->ch)) take_byte();
    }
    if (lexer->ch == 'e' || lexer->ch == 'E') {
        is_float = true;
        take_byte();
        if (lexer->ch == '+' || lexer->ch == '-') take_byte();
        if (!is_ascii_digit(lexer->ch)) {
            print_message(kMessages, LexerMessage::bad_exponent, line);
            fail(lexer);
        }
        while (is_ascii_digit(lexer->ch)) take_byte();
    }
    return Token{is_float ? TOKEN_FLOAT_LITERAL : TOKEN_INTEGER_LITERAL, std::move(text), line, column};
}

// The byte an escape stands for, or -1 for an unknown escape. Interpolated
// text also accepts an escaped brace.
int escaped_byte(int c, bool interpolated) {
    switch (c) {
    case '"': return '"';
    case '\\': return '\\';
    case 'b': return 8;
    case 'f': return 12;
    case 'n': return '\n';
    case 'r': return '\r';
    case 't': return '\t';
    case '{':
    case '}': return interpolated ? c : -1;
    default: return -1;
    }
}

[[noreturn]] void fail_unclosed(Lexer* lexer, int line, int column) {
    print_message(kMessages, LexerMessage::unclosed_string, line, column);
    fail(lexer);
}

// How a run of string text ended.
enum class TextEnd { quote, open_brace };

// Collects string text up to its closing quote or, in interpolated text, up to
// a single "{" (consumed either way). The token's position is (line, column).
TextEnd scan_text(Lexer* lexer, std::string& text, bool interpolated, int line, int column) {
    for (;;) {
        int c = lexer->ch;
        if (c < 0) fail_unclosed(lexer, line, column);
        if (c == '"') {
            advance(lexer);
            return TextEnd::quote;
        }
        if (c == '\\') {
            advance(lexer);
            if (lexer->ch < 0) fail_unclosed(lexer, line, column);
            int decoded = escaped_byte(lexer->ch, interpolated);
            if (decoded < 0) {
                print_message(kMessages, LexerMessage::bad_escape, lexer->line, lexer->column);
                fail(lexer);
            }
            append(lexer, text, decoded, kTokenTextMax, LexerMessage::string_limit, line);
            advance(lexer);
            continue;
        }
        if (c == 0 || c == '\n' || c == '\r') {
            print_message(kMessages, LexerMessage::control_byte, line);
            fail(lexer);
        }
        if (interpolated && c == '{') {
            advance(lexer);
            if (lexer->ch != '{') return TextEnd::open_brace;
        } else if (interpolated && c == '}') {
            int brace_line = lexer->line, brace_column = lexer->column;
            advance(lexer);
            if (lexer->ch != '}') {
                print_message(kMessages, LexerMessage::lone_close_brace, brace_line, brace_column);
                fail(lexer);
            }
        }
        take(lexer, text, kTokenTextMax, LexerMessage::string_limit, line);
    }
}

Token scan_string(Lexer* lexer, int line, int column) {
    advance(lexer);  // the opening quote
    std::string text;
    scan_text(lexer, text, false, line, column);
    return Token{TOKEN_STRING_LITERAL, std::move(text), line, column};
}

// One segment of an interpolated string: the first starts after `$"`, a later
// one after the "}" that closed an embedded expression (its position is that
// of the "$" or the "}").
Token scan_segment(Lexer* lexer, bool first, int line, int column) {
    std::string text;
    TextEnd end = scan_text(lexer, text, true, line, column);
    if (end == TextEnd::quote) {
        if (first) return Token{TOKEN_STRING_LITERAL, std::move(text), line, column};
        lexer->interpolation_depth--;
        return Token{TOKEN_INTERP_END, std::move(text), line, column};
    }
    if (!first) return Token{TOKEN_INTERP_MID, std::move(text), line, column};
    if (lexer->interpolation_depth == kLexerInterpolationDepthMax) {
        print_message(kMessages, LexerMessage::interpolation_depth, line);
        fail(lexer);
    }
    lexer->interpolation_braces[lexer->interpolation_depth++] = 0;
    return Token{TOKEN_INTERP_START, std::move(text), line, column};
}

// Raw bytes up to the next single quote, without escapes; the end of input
// also ends it.
Token scan_char(Lexer* lexer, int line, int column) {
    advance(lexer);
    std::string text;
    while (lexer->ch >= 0 && lexer->ch != '\'') take(lexer, text, kTokenTextMax, LexerMessage::identifier_limit, line);
    advance(lexer);
    return Token{TOKEN_CHAR_LITERAL, std::move(text), line, column};
}

// Length of the UTF-8 sequence a lead byte announces; 1 for a byte that
// cannot lead one.
int utf8_sequence_length(int lead) {
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    return 1;
}

// A byte of 0x80 or above outside strings: one unknown token carrying the
// whole UTF-8 sequence, so messages that quote it stay valid UTF-8. A broken
// sequence is carried as U+FFFD.
Token scan_non_ascii(Lexer* lexer, int line, int column) {
    std::string text(1, static_cast<char>(lexer->ch));
    int length = utf8_sequence_length(lexer->ch);
    advance(lexer);
    while (static_cast<int>(text.size()) < length && lexer->ch >= 0x80 && lexer->ch <= 0xBF) {
        text.push_back(static_cast<char>(lexer->ch));
        advance(lexer);
    }
    bool valid = length > 1 && static_cast<int>(text.size()) == length;
    if (valid) {
        auto lead = static_cast<unsigned char>(text[0]), second = static_cast<unsigned char>(text[1]);
        // Overlong forms, UTF-16 surrogates and code points above U+10FFFF.
        if ((lead == 0xE0 && second < 0xA0) || (lead == 0xED && second > 0x9F) || (lead == 0xF0 && second < 0x90) ||
            (lead == 0xF4 && second > 0x8F))
            valid = false;
    }
    if (!valid) text = "\xEF\xBF\xBD";
    return Token{TOKEN_UNKNOWN, std::move(text), line, column};
}

Token scan_operator(Lexer* lexer, int line, int column) {
    std::string_view rest = std::string_view(lexer->source).substr(lexer->pos, 3);
    std::size_t length = lexer_operator_length(rest);
    if (length == 0) {
        std::string byte(1, static_cast<char>(lexer->ch));
        advance(lexer);
        return Token{TOKEN_UNKNOWN, std::move(byte), line, column};
    }
    std::string spelling(rest.substr(0, length));
    TokenType type = length == 1 ? operators().single(lexer->ch) : operators().longer(spelling);
    for (std::size_t i = 0; i < length; i++) advance(lexer);
    return Token{type, std::move(spelling), line, column};
}

Token scan_token(Lexer* lexer) {
    skip_blanks_and_comments(lexer);
    int line = lexer->line, column = lexer->column;
    int c = lexer->ch;
    if (c < 0) return Token{TOKEN_EOF, {}, line, column};
    if (is_ascii_letter(c) || c == '_') return scan_word(lexer, line, column);
    if (is_ascii_digit(c)) return scan_number(lexer, line, column);
    if (c == '"') return scan_string(lexer, line, column);
    if (c == '\'') return scan_char(lexer, line, column);
    if (c == '$' && peek(lexer) == '"') {
        advance(lexer);
        advance(lexer);
        return scan_segment(lexer, true, line, column);
    }
    if (c >= 0x80) return scan_non_ascii(lexer, line, column);
    if (lexer->interpolation_depth > 0 && (c == '{' || c == '}')) {
        int& braces = lexer->interpolation_braces[lexer->interpolation_depth - 1];
        if (c == '}' && braces == 0) {
            // Not a token: it closes the embedded expression.
            advance(lexer);
            return scan_segment(lexer, false, line, column);
        }
        braces += c == '{' ? 1 : -1;
    }
    return scan_operator(lexer, line, column);
}

// Takes over the bytes of a source and reads its first byte. A UTF-8 byte
// order mark at the very start is skipped; positions count from after it.
int prime(Lexer* lexer) {
    lexer->open = true;
    if (lexer->source.starts_with("\xEF\xBB\xBF")) lexer->pos = 3;
    try {
        lexer->ch = byte_at(lexer, lexer->pos);
    } catch (const FrontendError&) {
        lexer_close(lexer);
        return 0;
    }
    return 1;
}

int open_failed(Lexer* lexer) {
    lexer->failed = true;
    return 0;
}

}  // namespace

std::size_t lexer_operator_length(std::string_view text) {
    if (text.empty() || operators().single(static_cast<unsigned char>(text[0])) == TOKEN_UNKNOWN) return 0;
    std::size_t length = 1;
    while (length < 3 && length < text.size() && operators().may_continue(static_cast<unsigned char>(text[length])) &&
           operators().longer(text.substr(0, length + 1)) != TOKEN_UNKNOWN)
        length++;
    return length;
}

int lexer_open_source(Lexer* lexer, SourceText source) {
    *lexer = Lexer{};
    lexer->path = std::move(source.path);
    lexer->source = std::move(source.bytes);
    lexer->source_end = source.end;
    lexer->read_errno = source.read_errno;
    lexer->device = source.device;
    lexer->inode = source.inode;
    return prime(lexer);
}

int lexer_open_text(Lexer* lexer, std::string_view text, std::string_view name) {
    *lexer = Lexer{};
    lexer->path = name;
    if (text.size() > kLexerSourceLimit) {
        print_message(kMessages, LexerMessage::size_limit, static_cast<unsigned>(kLexerSourceLimit));
        return open_failed(lexer);
    }
    lexer->source = text;
    return prime(lexer);
}

Token lexer_next_token(Lexer* lexer) {
    try {
        if (lexer->failed) throw FrontendError{};
        return scan_token(lexer);
    } catch (const FrontendError&) {
        if (lexer->unwind_on_error) throw;
        return Token{TOKEN_UNKNOWN, {}, lexer->line, lexer->column};
    }
}

void lexer_close(Lexer* lexer) {
    lexer->open = false;
    lexer->ch = -1;
    lexer->source.clear();
    lexer->source.shrink_to_fit();
    lexer->pos = 0;
}

/*
 * Runs source text and files through the lexer and checks each token's type, text, line and column
 * against expected rows. Tokens are pulled with lexer_next_token until end of input or a failure.
 * Positions are 1-based and count bytes, so every expected column can be worked out by counting
 * the source. Error cases capture standard error, match the exact message, and check that
 * lexer.failed stays set and that later calls keep failing. The open tests cover the source size
 * limit, lexical path resolution and file identity by device and inode.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "frontend/frontend.h"
#include "frontend/lexer.h"
#include "frontend/token.h"
#include "platform/platform.h"
#include "tests/support/capture.h"
#include "tests/support/temp_dir.h"

namespace {

// One expected token. Line and column are 1-based and the column counts bytes, not characters, so
// a three-byte sequence moves the next column on by three.
struct Expected {
    TokenType type;
    std::string text;
    int line;
    int column;
};

// Renders a token as "TYPE 'text' line:column". For example, an identifier a at the start gives
// "TOKEN_IDENTIFIER 'a' 1:1", so whole streams can be compared as one string.
std::string describe(const Token& token) {
    return std::string(token_type_name(token.type)) + " '" + token.text + "' " + std::to_string(token.line) + ":" +
           std::to_string(token.column);
}

std::string describe(const Expected& token) {
    // Builds a Token by aggregate initialization so expected rows go through the same formatting
    // as real tokens. This depends on Token listing type, text, line and column in that order.
    return describe(Token{token.type, token.text, token.line, token.column});
}

// Every token up to and including EOF or the first failure.
std::vector<Token> lex_all(Lexer& lexer) {
    std::vector<Token> tokens;
    for (;;) {
        tokens.push_back(lexer_next_token(&lexer));
        TokenType type = tokens.back().type;
        // Unknown bytes also give TOKEN_UNKNOWN but leave lexer.failed clear, so only an unknown
        // token with the failed flag set ends the loop early. Stopping there keeps a failed lexer
        // from being polled forever.
        if (type == TOKEN_EOF || (type == TOKEN_UNKNOWN && lexer.failed)) return tokens;
    }
}

// The tokens and everything the lexer printed to standard error during open, scan and close.
struct Lexed {
    std::vector<Token> tokens;
    std::string errors;
};

Lexed lex_text(const std::string& source) {
    Lexer lexer;
    // Standard error is captured before the open so a message from any of the three steps lands in
    // errors. EXPECT rather than ASSERT lets the scan still run if the open fails.
    testing::internal::CaptureStderr();
    EXPECT_EQ(lexer_open_text(&lexer, source, "test.vxl"), 1);
    Lexed lexed{lex_all(lexer), {}};
    lexer_close(&lexer);
    lexed.errors = testing::internal::GetCapturedStderr();
    return lexed;
}

void expect_tokens(const std::string& source, const std::vector<Expected>& expected) {
    Lexed lexed = lex_text(source);
    EXPECT_EQ(lexed.errors, "") << source;
    // After requiring an empty error stream, both sides are joined one token per line and compared
    // as strings. A mismatch then shows the whole stream with the first differing line, rather
    // than stopping at a size or index difference.
    std::string got, want;
    for (const Token& token : lexed.tokens) got += describe(token) + "\n";
    for (const Expected& token : expected) want += describe(token) + "\n";
    EXPECT_EQ(got, want) << "source: " << source;
}

// ---------------------------------------------------------------------------

TEST(TokenTypeName, NamesEveryValueAndInvalidOutside) {
    struct Row {
        int value;
        const char* name;
    };
    // The rows sample named values across the range and the invalid ones on both sides: 129 just
    // past TOKEN_DOT_DOT_DOT at 128, -1 below zero, and a large value.
    const Row rows[] = {
        {0, "TOKEN_UNKNOWN"},       {1, "TOKEN_EOF"},       {9, "TOKEN_CHAR_LITERAL"},  {12, "TOKEN_NULL"},
        {26, "TOKEN_TYPE_VOID"},    {42, "TOKEN_RETURN"},   {80, "TOKEN_OUT"},          {81, "TOKEN_PLUS"},
        {87, "TOKEN_MINUS_MINUS"},  {100, "TOKEN_BANG"},    {108, "TOKEN_SHIFT_RIGHT"}, {112, "TOKEN_QUESTION_DOT"},
        {128, "TOKEN_DOT_DOT_DOT"}, {129, "TOKEN_INVALID"}, {-1, "TOKEN_INVALID"},      {100000, "TOKEN_INVALID"},
    };
    // token_type_name is called with a plain int here, so out-of-range values reach it without a
    // cast.
    for (const Row& row : rows) EXPECT_STREQ(token_type_name(row.value), row.name) << row.value;
}

TEST(TokenMake, CutsTextTo255Bytes) {
    // 255 bytes is the longest text kept whole.
    EXPECT_EQ(token_make(TOKEN_IDENTIFIER, std::string(255, 'a'), 3, 4).text.size(), 255u);
    // A 300-byte text is cut to its first 255 bytes while type, line and column stay as given.
    Token cut = token_make(TOKEN_STRING_LITERAL, std::string(300, 'b'), 3, 4);
    EXPECT_EQ(cut.text, std::string(255, 'b'));
    EXPECT_EQ(cut.type, TOKEN_STRING_LITERAL);
    EXPECT_EQ(cut.line, 3);
    EXPECT_EQ(cut.column, 4);
}

TEST(LexerTokens, BlanksCommentsAndPositions) {
    // Empty input yields only EOF at 1:1. In each row below, EOF sits one column past the last
    // byte on its line.
    expect_tokens("", {{TOKEN_EOF, "", 1, 1}});
    // The block comment fills columns 2 to 5, so b is at 6 and EOF at 7. The comment yields no
    // token but still separates the two names.
    expect_tokens("a/**/b", {{TOKEN_IDENTIFIER, "a", 1, 1}, {TOKEN_IDENTIFIER, "b", 1, 6}, {TOKEN_EOF, "", 1, 7}});
    // A slash followed by neither / nor * is the division operator.
    expect_tokens("a/b", {{TOKEN_IDENTIFIER, "a", 1, 1},
                          {TOKEN_SLASH, "/", 1, 2},
                          {TOKEN_IDENTIFIER, "b", 1, 3},
                          {TOKEN_EOF, "", 1, 4}});
    expect_tokens("x//c\ny", {{TOKEN_IDENTIFIER, "x", 1, 1}, {TOKEN_IDENTIFIER, "y", 2, 1}, {TOKEN_EOF, "", 2, 2}});
    // A line comment reaching the end of input is no error. EOF follows its 7 bytes at column 8.
    expect_tokens("// only", {{TOKEN_EOF, "", 1, 8}});
    // "/*/" does not close; the comment may span lines.
    expect_tokens("/*/ x\n */y", {{TOKEN_IDENTIFIER, "y", 2, 4}, {TOKEN_EOF, "", 2, 5}});
    expect_tokens(" \t\v\f\r\n\tz", {{TOKEN_IDENTIFIER, "z", 2, 2}, {TOKEN_EOF, "", 2, 3}});
    // A byte-order mark at the start is skipped; one elsewhere is not text.
    expect_tokens(
        "\xEF\xBB\xBF"
        "a",
        {{TOKEN_IDENTIFIER, "a", 1, 1}, {TOKEN_EOF, "", 1, 2}});
    // After a, the mark is one unknown token of 3 bytes at column 2, so EOF lands at 1:5. At the
    // start its bytes do not move the column, since a is still at 1:1.
    expect_tokens("a\xEF\xBB\xBF",
                  {{TOKEN_IDENTIFIER, "a", 1, 1}, {TOKEN_UNKNOWN, "\xEF\xBB\xBF", 1, 2}, {TOKEN_EOF, "", 1, 5}});
}

TEST(LexerTokens, KeywordsInBothLanguages) {
    struct Row {
        const char* word;
        TokenType type;
    };
    // Several words map to one token type. Matching is exact and case-sensitive, so a longer word,
    // a capitalised one or a leading underscore stays an identifier.
    const Row rows[] = {
        {"degisken", TOKEN_VAR},
        {"var", TOKEN_VAR},
        {"let", TOKEN_VAR},
        {"sabit", TOKEN_CONST},
        {"const", TOKEN_CONST},
        {"i8", TOKEN_TYPE_I8},
        {"i16", TOKEN_TYPE_I16},
        {"i32", TOKEN_TYPE_I32},
        {"i64", TOKEN_TYPE_I64},
        {"bayt", TOKEN_TYPE_U8},
        {"u8", TOKEN_TYPE_U8},
        {"byte", TOKEN_TYPE_U8},
        {"u16", TOKEN_TYPE_U16},
        {"u32", TOKEN_TYPE_U32},
        {"u64", TOKEN_TYPE_U64},
        {"f32", TOKEN_TYPE_F32},
        {"f64", TOKEN_TYPE_F64},
        {"mantik", TOKEN_TYPE_BOOL},
        {"bool", TOKEN_TYPE_BOOL},
        {"karakter", TOKEN_TYPE_CHAR},
        {"char", TOKEN_TYPE_CHAR},
        {"metin", TOKEN_TYPE_STRING},
        {"string", TOKEN_TYPE_STRING},
        {"bos", TOKEN_TYPE_VOID},
        {"void", TOKEN_TYPE_VOID},
        {"dogru", TOKEN_TRUE},
        {"true", TOKEN_TRUE},
        {"yanlis", TOKEN_FALSE},
        {"false", TOKEN_FALSE},
        {"yok", TOKEN_NULL},
        {"null", TOKEN_NULL},
        {"eger", TOKEN_IF},
        {"if", TOKEN_IF},
        {"degilse", TOKEN_ELSE},
        {"else", TOKEN_ELSE},
        {"iken", TOKEN_WHILE},
        {"while", TOKEN_WHILE},
        {"yap", TOKEN_DO},
        {"do", TOKEN_DO},
        {"icin", TOKEN_FOR},
        {"dongu", TOKEN_FOR},
        {"for", TOKEN_FOR},
        {"herbiri", TOKEN_FOREACH},
        {"foreach", TOKEN_FOREACH},
        {"icinde", TOKEN_IN},
        {"in", TOKEN_IN},
        {"kir", TOKEN_BREAK},
        {"break", TOKEN_BREAK},
        {"devam", TOKEN_CONTINUE},
        {"continue", TOKEN_CONTINUE},
        {"dondur", TOKEN_RETURN},
        {"return", TOKEN_RETURN},
        {"sec", TOKEN_SWITCH},
        {"switch", TOKEN_SWITCH},
        {"durum", TOKEN_CASE},
        {"case", TOKEN_CASE},
        {"varsayilan", TOKEN_DEFAULT},
        {"default", TOKEN_DEFAULT},
        {"eslestir", TOKEN_MATCH},
        {"match", TOKEN_MATCH},
        {"islev", TOKEN_FUNCTION},
        {"fonksiyon", TOKEN_FUNCTION},
        {"function", TOKEN_FUNCTION},
        {"fn", TOKEN_FUNCTION},
        {"eszamansiz", TOKEN_ASYNC},
        {"async", TOKEN_ASYNC},
        {"bekle", TOKEN_AWAIT},
        {"await", TOKEN_AWAIT},
        {"uret", TOKEN_YIELD},
        {"yield", TOKEN_YIELD},
        {"sinif", TOKEN_CLASS},
        {"class", TOKEN_CLASS},
        {"yapi", TOKEN_STRUCT},
        {"struct", TOKEN_STRUCT},
        {"arayuz", TOKEN_INTERFACE},
        {"interface", TOKEN_INTERFACE},
        {"sayim", TOKEN_ENUM},
        {"enum", TOKEN_ENUM},
        {"yeni", TOKEN_NEW},
        {"new", TOKEN_NEW},
        {"bu", TOKEN_THIS},
        {"this", TOKEN_THIS},
        {"temel", TOKEN_BASE},
        {"base", TOKEN_BASE},
        {"genel", TOKEN_PUBLIC},
        {"public", TOKEN_PUBLIC},
        {"ozel", TOKEN_PRIVATE},
        {"private", TOKEN_PRIVATE},
        {"korumali", TOKEN_PROTECTED},
        {"protected", TOKEN_PROTECTED},
        {"dahili", TOKEN_INTERNAL},
        {"internal", TOKEN_INTERNAL},
        {"statik", TOKEN_STATIC},
        {"static", TOKEN_STATIC},
        {"soyut", TOKEN_ABSTRACT},
        {"abstract", TOKEN_ABSTRACT},
        {"muhurlu", TOKEN_SEALED},
        {"sealed", TOKEN_SEALED},
        {"sanal", TOKEN_VIRTUAL},
        {"virtual", TOKEN_VIRTUAL},
        {"ez", TOKEN_OVERRIDE},
        {"override", TOKEN_OVERRIDE},
        {"saltokunur", TOKEN_READONLY},
        {"readonly", TOKEN_READONLY},
        {"kismi", TOKEN_PARTIAL},
        {"partial", TOKEN_PARTIAL},
        {"modul", TOKEN_MODULE},
        {"module", TOKEN_MODULE},
        {"paket", TOKEN_PACKAGE},
        {"package", TOKEN_PACKAGE},
        {"aktar", TOKEN_IMPORT},
        {"import", TOKEN_IMPORT},
        {"kullan", TOKEN_USING},
        {"using", TOKEN_USING},
        {"olarak", TOKEN_AS},
        {"as", TOKEN_AS},
        {"dene", TOKEN_TRY},
        {"try", TOKEN_TRY},
        {"yakala", TOKEN_CATCH},
        {"catch", TOKEN_CATCH},
        {"sonunda", TOKEN_FINALLY},
        {"finally", TOKEN_FINALLY},
        {"firlat", TOKEN_THROW},
        {"throw", TOKEN_THROW},
        {"is", TOKEN_IS},
        {"typeof", TOKEN_TYPEOF},
        {"sizeof", TOKEN_SIZEOF},
        {"where", TOKEN_WHERE},
        {"unsafe", TOKEN_UNSAFE},
        {"ref", TOKEN_REF},
        {"out", TOKEN_OUT},
        // Not keywords: near misses, other case, built-in and type names.
        {"degiskenx", TOKEN_IDENTIFIER},
        {"Degisken", TOKEN_IDENTIFIER},
        {"IF", TOKEN_IDENTIFIER},
        {"yaz", TOKEN_IDENTIFIER},
        {"print", TOKEN_IDENTIFIER},
        {"Option", TOKEN_IDENTIFIER},
        {"dizi", TOKEN_IDENTIFIER},
        {"i", TOKEN_IDENTIFIER},
        {"_", TOKEN_IDENTIFIER},
        {"_if", TOKEN_IDENTIFIER},
        {"a1_b2", TOKEN_IDENTIFIER},
        {"u128", TOKEN_IDENTIFIER},
    };
    // Each word is lexed alone and must come back with its own text at 1:1, followed by EOF at 1
    // plus its length; for example, "fn" puts EOF at 1:3.
    for (const Row& row : rows)
        expect_tokens(row.word, {{row.type, row.word, 1, 1}, {TOKEN_EOF, "", 1, 1 + (int)strlen(row.word)}});
}

TEST(LexerTokens, Numbers) {
    // A dot followed by another dot is not a fraction, so 1..2 is a range between two integers.
    expect_tokens("1..2", {{TOKEN_INTEGER_LITERAL, "1", 1, 1},
                           {TOKEN_DOT_DOT, "..", 1, 2},
                           {TOKEN_INTEGER_LITERAL, "2", 1, 4},
                           {TOKEN_EOF, "", 1, 5}});
    // 1.5 fills columns 1 to 3, 1e3 starts at 5, 2E+10 at 9, 7e-2 at 15, 3.25e1 at 20 and 007 at
    // 27, ending at 29 so EOF is 30. An exponent alone makes a float, its letter may be either
    // case and may take a sign, and leading zeros leave an integer.
    expect_tokens("1.5 1e3 2E+10 7e-2 3.25e1 007", {{TOKEN_FLOAT_LITERAL, "1.5", 1, 1},
                                                    {TOKEN_FLOAT_LITERAL, "1e3", 1, 5},
                                                    {TOKEN_FLOAT_LITERAL, "2E+10", 1, 9},
                                                    {TOKEN_FLOAT_LITERAL, "7e-2", 1, 15},
                                                    {TOKEN_FLOAT_LITERAL, "3.25e1", 1, 20},
                                                    {TOKEN_INTEGER_LITERAL, "007", 1, 27},
                                                    {TOKEN_EOF, "", 1, 30}});
    // A fraction needs a digit right after the dot. Otherwise the integer ends before the dot and
    // e5 is an identifier, with no exponent error.
    expect_tokens("1.e5", {{TOKEN_INTEGER_LITERAL, "1", 1, 1},
                           {TOKEN_DOT, ".", 1, 2},
                           {TOKEN_IDENTIFIER, "e5", 1, 3},
                           {TOKEN_EOF, "", 1, 5}});
    expect_tokens("1.x", {{TOKEN_INTEGER_LITERAL, "1", 1, 1},
                          {TOKEN_DOT, ".", 1, 2},
                          {TOKEN_IDENTIFIER, "x", 1, 3},
                          {TOKEN_EOF, "", 1, 4}});
    // Letters end a number without any error, and a minus sign is always its own token, so -3 is
    // two tokens.
    expect_tokens("12ab -3", {{TOKEN_INTEGER_LITERAL, "12", 1, 1},
                              {TOKEN_IDENTIFIER, "ab", 1, 3},
                              {TOKEN_MINUS, "-", 1, 6},
                              {TOKEN_INTEGER_LITERAL, "3", 1, 7},
                              {TOKEN_EOF, "", 1, 8}});
    // There is no hexadecimal prefix: 0 is the number and x1F is an identifier.
    expect_tokens("0x1F", {{TOKEN_INTEGER_LITERAL, "0", 1, 1}, {TOKEN_IDENTIFIER, "x1F", 1, 2}, {TOKEN_EOF, "", 1, 5}});
    // 254 digits is the longest number accepted, with EOF at 255. One more digit is an error in
    // LexerErrors.
    expect_tokens(std::string(254, '9'),
                  {{TOKEN_INTEGER_LITERAL, std::string(254, '9'), 1, 1}, {TOKEN_EOF, "", 1, 255}});
}

TEST(LexerTokens, OperatorsByLongestMatch) {
    // Every operator is followed by one space, so each column is the previous one plus its length
    // plus one; for example, "++" at 11 fills 11 and 12 and "--" starts at 14.
    expect_tokens("+ - * / % ++ -- = += -= *= /= %= == != > >= < <= ! && || & | ^ ~ << >>",
                  {{TOKEN_PLUS, "+", 1, 1},
                   {TOKEN_MINUS, "-", 1, 3},
                   {TOKEN_STAR, "*", 1, 5},
                   {TOKEN_SLASH, "/", 1, 7},
                   {TOKEN_PERCENT, "%", 1, 9},
                   {TOKEN_PLUS_PLUS, "++", 1, 11},
                   {TOKEN_MINUS_MINUS, "--", 1, 14},
                   {TOKEN_EQUAL, "=", 1, 17},
                   {TOKEN_PLUS_EQUAL, "+=", 1, 19},
                   {TOKEN_MINUS_EQUAL, "-=", 1, 22},
                   {TOKEN_STAR_EQUAL, "*=", 1, 25},
                   {TOKEN_SLASH_EQUAL, "/=", 1, 28},
                   {TOKEN_PERCENT_EQUAL, "%=", 1, 31},
                   {TOKEN_EQUAL_EQUAL, "==", 1, 34},
                   {TOKEN_BANG_EQUAL, "!=", 1, 37},
                   {TOKEN_GREATER, ">", 1, 40},
                   {TOKEN_GREATER_EQUAL, ">=", 1, 42},
                   {TOKEN_LESS, "<", 1, 45},
                   {TOKEN_LESS_EQUAL, "<=", 1, 47},
                   {TOKEN_BANG, "!", 1, 50},
                   {TOKEN_AMP_AMP, "&&", 1, 52},
                   {TOKEN_PIPE_PIPE, "||", 1, 55},
                   {TOKEN_AMP, "&", 1, 58},
                   {TOKEN_PIPE, "|", 1, 60},
                   {TOKEN_CARET, "^", 1, 62},
                   {TOKEN_TILDE, "~", 1, 64},
                   {TOKEN_SHIFT_LEFT, "<<", 1, 66},
                   {TOKEN_SHIFT_RIGHT, ">>", 1, 69},
                   {TOKEN_EOF, "", 1, 71}});
    expect_tokens("? ?? ?\?= ( ) { } [ ] ; : , . :: -> => @ .. ...", {{TOKEN_QUESTION, "?", 1, 1},
                                                                      {TOKEN_QUESTION_QUESTION, "??", 1, 3},
                                                                      {TOKEN_QUESTION_QUESTION_EQUAL, "?\?=", 1, 6},
                                                                      {TOKEN_LEFT_PAREN, "(", 1, 10},
                                                                      {TOKEN_RIGHT_PAREN, ")", 1, 12},
                                                                      {TOKEN_LEFT_BRACE, "{", 1, 14},
                                                                      {TOKEN_RIGHT_BRACE, "}", 1, 16},
                                                                      {TOKEN_LEFT_BRACKET, "[", 1, 18},
                                                                      {TOKEN_RIGHT_BRACKET, "]", 1, 20},
                                                                      {TOKEN_SEMICOLON, ";", 1, 22},
                                                                      {TOKEN_COLON, ":", 1, 24},
                                                                      {TOKEN_COMMA, ",", 1, 26},
                                                                      {TOKEN_DOT, ".", 1, 28},
                                                                      {TOKEN_DOUBLE_COLON, "::", 1, 30},
                                                                      {TOKEN_ARROW, "->", 1, 33},
                                                                      {TOKEN_FAT_ARROW, "=>", 1, 36},
                                                                      {TOKEN_AT, "@", 1, 39},
                                                                      {TOKEN_DOT_DOT, "..", 1, 41},
                                                                      {TOKEN_DOT_DOT_DOT, "...", 1, 44},
                                                                      {TOKEN_EOF, "", 1, 47}});
    // Greedy and never "?.": r?.x propagates, then reads a field.
    expect_tokens("r?.x", {{TOKEN_IDENTIFIER, "r", 1, 1},
                           {TOKEN_QUESTION, "?", 1, 2},
                           {TOKEN_DOT, ".", 1, 3},
                           {TOKEN_IDENTIFIER, "x", 1, 4},
                           {TOKEN_EOF, "", 1, 5}});
    expect_tokens("a---b<<=....???", {{TOKEN_IDENTIFIER, "a", 1, 1},
                                      {TOKEN_MINUS_MINUS, "--", 1, 2},
                                      {TOKEN_MINUS, "-", 1, 4},
                                      {TOKEN_IDENTIFIER, "b", 1, 5},
                                      {TOKEN_SHIFT_LEFT, "<<", 1, 6},
                                      {TOKEN_EQUAL, "=", 1, 8},
                                      {TOKEN_DOT_DOT_DOT, "...", 1, 9},
                                      {TOKEN_DOT, ".", 1, 12},
                                      {TOKEN_QUESTION_QUESTION, "??", 1, 13},
                                      {TOKEN_QUESTION, "?", 1, 15},
                                      {TOKEN_EOF, "", 1, 16}});
}

// For the broken sequences, each replacement token has 3-byte text but the columns follow the
// source bytes. The byte at 1 is one token, the byte at 3 does not swallow the b after it, and the
// byte at 5 stands alone. The three bytes at 6 form one token, so after the space the next starts
// at 10, and its three bytes end at 12, giving EOF at 13.
TEST(LexerTokens, UnknownBytes) {
    // "$" without a quote, other ASCII bytes, and whole UTF-8 sequences.
    expect_tokens("$x #`\\", {{TOKEN_UNKNOWN, "$", 1, 1},
                              {TOKEN_IDENTIFIER, "x", 1, 2},
                              {TOKEN_UNKNOWN, "#", 1, 4},
                              {TOKEN_UNKNOWN, "`", 1, 5},
                              {TOKEN_UNKNOWN, "\\", 1, 6},
                              {TOKEN_EOF, "", 1, 7}});
    // Each multi-byte sequence is one unknown token whose text keeps all its bytes. The two-byte
    // one at 1 puts x at 3, the three-byte one sits at 5, and the four-byte one at 9 ends at 12,
    // so EOF is 13.
    expect_tokens("\xC3\xA7x \xE2\x82\xAC \xF0\x9F\x98\x80", {{TOKEN_UNKNOWN, "\xC3\xA7", 1, 1},
                                                              {TOKEN_IDENTIFIER, "x", 1, 3},
                                                              {TOKEN_UNKNOWN, "\xE2\x82\xAC", 1, 5},
                                                              {TOKEN_UNKNOWN, "\xF0\x9F\x98\x80", 1, 9},
                                                              {TOKEN_EOF, "", 1, 13}});
    // NUL, a C0 separator and a no-break space are no white space.
    expect_tokens(std::string("a\0", 2) +
                      "\x1c"
                      "b\xC2\xA0"
                      "c",
                  {{TOKEN_IDENTIFIER, "a", 1, 1},
                   {TOKEN_UNKNOWN, std::string(1, '\0'), 1, 2},
                   {TOKEN_UNKNOWN, "\x1c", 1, 3},
                   {TOKEN_IDENTIFIER, "b", 1, 4},
                   {TOKEN_UNKNOWN, "\xC2\xA0", 1, 5},
                   {TOKEN_IDENTIFIER, "c", 1, 7},
                   {TOKEN_EOF, "", 1, 8}});
    // Broken sequences become U+FFFD, consuming the bytes that belong to them.
    expect_tokens(
        "\xFF"
        "a\xC3"
        "b\xA7\xE0\x80\x80 \xED\xA0\x80",
        {{TOKEN_UNKNOWN, "\xEF\xBF\xBD", 1, 1},
         {TOKEN_IDENTIFIER, "a", 1, 2},
         {TOKEN_UNKNOWN, "\xEF\xBF\xBD", 1, 3},
         {TOKEN_IDENTIFIER, "b", 1, 4},
         {TOKEN_UNKNOWN, "\xEF\xBF\xBD", 1, 5},
         {TOKEN_UNKNOWN, "\xEF\xBF\xBD", 1, 6},
         {TOKEN_UNKNOWN, "\xEF\xBF\xBD", 1, 10},
         {TOKEN_EOF, "", 1, 13}});
}

TEST(LexerTokens, StringsAndCharacters) {
    // Each escape decodes to one byte. The source is 24 bytes (8 letters, 7 two-byte escapes and 2
    // quotes), so EOF is at 25 while the token text is 15 bytes.
    expect_tokens(R"("a\"b\\c\bd\fe\nf\rg\th")",
                  {{TOKEN_STRING_LITERAL, "a\"b\\c\bd\fe\nf\rg\th", 1, 1}, {TOKEN_EOF, "", 1, 25}});
    // Tab and other control bytes than NUL, CR and LF stay; bytes above 127 too.
    expect_tokens(
        "\"a\tb\x01\xC3\xA7\" x",
        {{TOKEN_STRING_LITERAL, "a\tb\x01\xC3\xA7", 1, 1}, {TOKEN_IDENTIFIER, "x", 1, 10}, {TOKEN_EOF, "", 1, 11}});
    // An empty string is valid, and braces in a plain string are ordinary text. The second string
    // starts at 4, after the 2-byte empty one and a space.
    expect_tokens("\"\" \"{}\"",
                  {{TOKEN_STRING_LITERAL, "", 1, 1}, {TOKEN_STRING_LITERAL, "{}", 1, 4}, {TOKEN_EOF, "", 1, 8}});
    // 255 content bytes is the most a string holds. With the two quotes the source is 257 bytes,
    // so EOF is at 258.
    expect_tokens("\"" + std::string(255, 's') + "\"",
                  {{TOKEN_STRING_LITERAL, std::string(255, 's'), 1, 1}, {TOKEN_EOF, "", 1, 258}});
    // The limit counts decoded bytes.
    std::string escapes;
    for (int i = 0; i < 255; i++) escapes += "\\n";
    // 255 escapes take 510 source bytes plus 2 quotes, so EOF is at 513. The decoded text is
    // exactly 255 bytes and is accepted.
    expect_tokens("\"" + escapes + "\"",
                  {{TOKEN_STRING_LITERAL, std::string(255, '\n'), 1, 1}, {TOKEN_EOF, "", 1, 513}});
    // Character literals are raw and may span lines; the end of input closes one.
    expect_tokens("'ab' '' 'a\\n' 'x\ny' z", {{TOKEN_CHAR_LITERAL, "ab", 1, 1},
                                              {TOKEN_CHAR_LITERAL, "", 1, 6},
                                              {TOKEN_CHAR_LITERAL, "a\\n", 1, 9},
                                              {TOKEN_CHAR_LITERAL, "x\ny", 1, 15},
                                              {TOKEN_IDENTIFIER, "z", 2, 4},
                                              {TOKEN_EOF, "", 2, 5}});
    // An unclosed character literal at the end of input gives an empty literal and prints no
    // message.
    expect_tokens("a '", {{TOKEN_IDENTIFIER, "a", 1, 1}, {TOKEN_CHAR_LITERAL, "", 1, 3}, {TOKEN_EOF, "", 1, 4}});
    // 255 bytes is the limit for character literals as for identifiers. A 256-byte character
    // literal fails with the identifier-limit message in LexerErrors.
    expect_tokens("'" + std::string(255, 'c') + "'",
                  {{TOKEN_CHAR_LITERAL, std::string(255, 'c'), 1, 1}, {TOKEN_EOF, "", 1, 258}});
    expect_tokens(std::string(255, 'i'), {{TOKEN_IDENTIFIER, std::string(255, 'i'), 1, 1}, {TOKEN_EOF, "", 1, 256}});
    expect_tokens("a\r\nb", {{TOKEN_IDENTIFIER, "a", 1, 1}, {TOKEN_IDENTIFIER, "b", 2, 1}, {TOKEN_EOF, "", 2, 2}});
}

TEST(LexerTokens, InterpolatedStrings) {
    // A START token carries the text before the first brace, a MID carries each text between
    // expressions, and an END carries the tail. START takes the column of the $, while MID and END
    // take the column of the brace that closes the preceding expression. So x is at 5, that brace
    // at 6, y at 9 and the next brace at 10, and the 12-byte source puts EOF at 13.
    expect_tokens(R"($"a{x}b{y}c")", {{TOKEN_INTERP_START, "a", 1, 1},
                                      {TOKEN_IDENTIFIER, "x", 1, 5},
                                      {TOKEN_INTERP_MID, "b", 1, 6},
                                      {TOKEN_IDENTIFIER, "y", 1, 9},
                                      {TOKEN_INTERP_END, "c", 1, 10},
                                      {TOKEN_EOF, "", 1, 13}});
    // Doubled braces are literal braces. An interpolated string with no expression comes back as a
    // plain string literal, including the empty one at 10. Backslash brace escapes are accepted
    // here, unlike in plain strings.
    expect_tokens(R"($"{{x}}" $"" $"\{\}\n")", {{TOKEN_STRING_LITERAL, "{x}", 1, 1},
                                                {TOKEN_STRING_LITERAL, "", 1, 10},
                                                {TOKEN_STRING_LITERAL, "{}\n", 1, 14},
                                                {TOKEN_EOF, "", 1, 23}});
    // Braces inside the expression are tokens; the unmatched "}" ends it.
    expect_tokens(R"($"a{ {1} }b")", {{TOKEN_INTERP_START, "a", 1, 1},
                                      {TOKEN_LEFT_BRACE, "{", 1, 6},
                                      {TOKEN_INTEGER_LITERAL, "1", 1, 7},
                                      {TOKEN_RIGHT_BRACE, "}", 1, 8},
                                      {TOKEN_INTERP_END, "b", 1, 10},
                                      {TOKEN_EOF, "", 1, 13}});
    // An interpolated string inside an expression starts its own segments. After the outer END at
    // 14, the closing quote at 16 ends the literal, so the brace at 18 is an ordinary token.
    expect_tokens(R"(x $"{$"<{y}>"}!" })", {{TOKEN_IDENTIFIER, "x", 1, 1},
                                            {TOKEN_INTERP_START, "", 1, 3},
                                            {TOKEN_INTERP_START, "<", 1, 6},
                                            {TOKEN_IDENTIFIER, "y", 1, 10},
                                            {TOKEN_INTERP_END, ">", 1, 11},
                                            {TOKEN_INTERP_END, "!", 1, 14},
                                            {TOKEN_RIGHT_BRACE, "}", 1, 18},
                                            {TOKEN_EOF, "", 1, 19}});
    // A brace closing an expression on a later line positions the next segment.
    expect_tokens("$\"a{\n  x\n}b\"", {{TOKEN_INTERP_START, "a", 1, 1},
                                       {TOKEN_IDENTIFIER, "x", 2, 3},
                                       {TOKEN_INTERP_END, "b", 3, 1},
                                       {TOKEN_EOF, "", 3, 4}});
}

// Wraps x in the given number of $"{...}" layers. One layer gives $"{x}" of 6 bytes, and two give
// 11 bytes.
std::string nested_interpolation(int levels) {
    std::string source = "x";
    for (int i = 0; i < levels; i++) source = "$\"{" + source + "}\"";
    return source;
}

// Each level adds 3 bytes before x and 2 after. The STARTs fall at 1, 4, up to 22, x at 25, the
// ENDs at 26, 28, up to 40, and the 41-byte source puts EOF at 42.
TEST(LexerTokens, EightInterpolationLevelsAreAccepted) {
    std::vector<Expected> expected;
    for (int i = 0; i < 8; i++) expected.push_back({TOKEN_INTERP_START, "", 1, 1 + 3 * i});
    expected.push_back({TOKEN_IDENTIFIER, "x", 1, 25});
    for (int i = 0; i < 8; i++) expected.push_back({TOKEN_INTERP_END, "", 1, 26 + 2 * i});
    expected.push_back({TOKEN_EOF, "", 1, 42});
    expect_tokens(nested_interpolation(8), expected);
}

// One failing input, with a name for SCOPED_TRACE and the exact text expected on standard error.
struct ErrorCase {
    const char* name;
    std::string source;
    std::string message;
};

// The errors that tests/frontend/lexer_errors.cases shows through the command
// (unclosed comment and string, unknown escape, line feed in a string, nine
// interpolation levels) are not repeated here.
TEST(LexerErrors, MessagesGoToStandardErrorAndTheLexerStaysFailed) {
    // 256 bytes is one past the identifier limit. The two leading line feeds check that the
    // reported line is 3.
    const std::string long_word(256, 'w');
    // "1e" fails where "1.e5" did not, because an exponent without digits is an error. The
    // fraction case is 200 + 1 + 54 = 255 bytes, so the dot counts toward the number limit. An
    // unclosed string reports the position of its opening quote, which is 2:3 for the trailing
    // backslash and 1:2 for the $ of an interpolated one. A later segment reports the brace that
    // began it, at 6.
    const ErrorCase cases[] = {
        {"unclosed block comment ending in star", "/* *", "Lexer hatasi: Kapatilmamis blok yorumu.\n"},
        {"identifier 256 bytes", "\n\n" + long_word, "Lexer hatasi: Tanimlayici siniri 255 bayttir (satir: 3).\n"},
        {"exponent without digits", "x\n1e", "Lexer hatasi: Gecersiz sayi ussu (satir: 2).\n"},
        {"exponent sign without digits", "1E+x", "Lexer hatasi: Gecersiz sayi ussu (satir: 1).\n"},
        {"number 255 bytes", std::string(255, '1'),
         "Lexer hatasi: Sayi literali alpha siniri 254 bayttir (satir: 1).\n"},
        {"number 255 bytes with fraction", std::string(200, '1') + "." + std::string(54, '2'),
         "Lexer hatasi: Sayi literali alpha siniri 254 bayttir (satir: 1).\n"},
        {"brace escape in a plain string", "\n \"\\{\"", "Lexer hatasi: Gecersiz metin kacisi (satir: 2, sutun: 4).\n"},
        {"carriage return in a string", "\"a\rb\"",
         "Lexer hatasi: Metin icinde gecersiz kontrol karakteri (satir: 1).\n"},
        {"NUL in a string", std::string("\n\"a\0b\"", 6),
         "Lexer hatasi: Metin icinde gecersiz kontrol karakteri (satir: 2).\n"},
        {"string 256 bytes", "\"" + std::string(256, 's') + "\"",
         "Lexer hatasi: Metin alpha siniri 255 bayttir (satir: 1).\n"},
        {"backslash at the end of a string", "\n  \"cd\\", "Lexer hatasi: Kapatilmamis metin (satir: 2, sutun: 3).\n"},
        {"character literal 256 bytes", "'" + std::string(256, 'c') + "'",
         "Lexer hatasi: Tanimlayici siniri 255 bayttir (satir: 1).\n"},
        {"lone closing brace in interpolated text", "$\"ab}c\"",
         "Lexer hatasi: Interpolasyonlu metinde eslesmeyen '}' (satir: 1, sutun: 5).\n"},
        {"lone closing brace at the end", "$\"ab}",
         "Lexer hatasi: Interpolasyonlu metinde eslesmeyen '}' (satir: 1, sutun: 5).\n"},
        {"unclosed interpolated string", " $\"ab", "Lexer hatasi: Kapatilmamis metin (satir: 1, sutun: 2).\n"},
        {"unclosed later segment", "$\"a{x}b", "Lexer hatasi: Kapatilmamis metin (satir: 1, sutun: 6).\n"},
        {"control byte in a segment", "$\"a{x}\n\"",
         "Lexer hatasi: Metin icinde gecersiz kontrol karakteri (satir: 1).\n"},
        {"segment 256 bytes", "$\"{x}" + std::string(256, 's') + "\"",
         "Lexer hatasi: Metin alpha siniri 255 bayttir (satir: 1).\n"},
    };
    for (const ErrorCase& c : cases) {
        SCOPED_TRACE(c.name);
        Lexer lexer;
        ASSERT_EQ(lexer_open_text(&lexer, c.source, "t.vxl"), 1);
        std::vector<Token> tokens;
        Token again;
        // The scan and one more call both run inside the capture. An exact message match therefore
        // also shows that the extra call after the failure printed nothing more.
        Captured printed = capture_output([&] {
            tokens = lex_all(lexer);
            again = lexer_next_token(&lexer);
        });
        EXPECT_EQ(printed.err, c.message);
        EXPECT_EQ(printed.out, "");
        EXPECT_TRUE(lexer.failed);
        // The failure token has empty text, unlike unknown-byte tokens, and the lexer keeps
        // returning an unknown token after it.
        EXPECT_EQ(tokens.back().type, TOKEN_UNKNOWN);
        EXPECT_EQ(tokens.back().text, "");
        EXPECT_EQ(again.type, TOKEN_UNKNOWN);
        lexer_close(&lexer);
    }
}

// With unwind_on_error set, the failure is thrown as FrontendError instead of being returned. The
// token before it still comes through. The message, which names the opening quote at column 3, is
// printed once even though the second call throws again.
TEST(LexerErrors, UnwindingLexerThrowsOnEveryCallAfterOneMessage) {
    Lexer lexer;
    ASSERT_EQ(lexer_open_text(&lexer, "a \"b", "t.vxl"), 1);
    lexer.unwind_on_error = true;
    testing::internal::CaptureStderr();
    EXPECT_EQ(lexer_next_token(&lexer).text, "a");
    EXPECT_THROW(lexer_next_token(&lexer), FrontendError);
    EXPECT_THROW(lexer_next_token(&lexer), FrontendError);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Lexer hatasi: Kapatilmamis metin (satir: 1, sutun: 3).\n");
    lexer_close(&lexer);
}

TEST(LexerErrors, EndOfInputStaysEndOfInput) {
    Lexer lexer;
    // The trailing line feed moves EOF to 2:1, and repeated calls return the same EOF at the same
    // position.
    ASSERT_EQ(lexer_open_text(&lexer, "a\n", "t.vxl"), 1);
    EXPECT_EQ(lexer_next_token(&lexer).type, TOKEN_IDENTIFIER);
    for (int i = 0; i < 3; i++) {
        Token eof = lexer_next_token(&lexer);
        EXPECT_EQ(eof.type, TOKEN_EOF);
        EXPECT_EQ(eof.line, 2);
        EXPECT_EQ(eof.column, 1);
    }
    lexer_close(&lexer);
    // After lexer_close the current character is -1, and a further call still yields EOF.
    EXPECT_EQ(lexer.ch, -1);
    EXPECT_EQ(lexer_next_token(&lexer).type, TOKEN_EOF);
}

// What stopped the read at open (the file grew past the limit after its size
// was checked, or a read error) is reported when scanning reaches that byte;
// the tokens before it come through.
TEST(LexerErrors, FailureMetWhileReadingIsReportedWhereItHappened) {
    // source_end and read_errno are set by hand after an in-memory open to reproduce a stop met at
    // open. The error comes at the second call, once "ab" has come through. The read-error message
    // carries the system text for the stored errno, here EIO.
    struct Row {
        LexerSourceEnd end;
        int error;
        std::string message;
    };
    const Row rows[] = {
        {LexerSourceEnd::size_limit, 0, "Lexer hatasi: Kaynak boyutu siniri asildi (8388608 bayt).\n"},
        {LexerSourceEnd::read_error, EIO, "Vexla kaynak okuma hatasi: 't.vxl': Input/output error\n"},
    };
    for (const Row& row : rows) {
        Lexer lexer;
        ASSERT_EQ(lexer_open_text(&lexer, "ab cd", "t.vxl"), 1);
        lexer.source_end = row.end;
        lexer.read_errno = row.error;
        testing::internal::CaptureStderr();
        EXPECT_EQ(lexer_next_token(&lexer).text, "ab");
        Token failed = lexer_next_token(&lexer);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), row.message);
        EXPECT_EQ(failed.type, TOKEN_UNKNOWN);
        EXPECT_TRUE(lexer.failed);
        lexer_close(&lexer);
    }
}

// Opens a file as the loader does: read it, then lex the bytes.
int open_file(Lexer* lexer, const std::string& path) {
    SourceText source;
    return source_file_read(path.c_str(), source) && lexer_open_source(lexer, std::move(source));
}

TEST(LexerOpen, FilesAreCheckedAndTheSizeLimitHoldsAtItsBoundary) {
    TempDir dir;
    // A file of exactly kLexerSourceLimit bytes is accepted and one with a byte more is rejected,
    // which tests both sides of the limit.
    std::string exact = dir.write_file("exact.vxl", std::string(kLexerSourceLimit - 1, ' ') + "z");
    std::string over = dir.write_file("over.vxl", std::string(kLexerSourceLimit + 1, ' '));
    std::string bom = dir.write_file("bom.vxl",
                                     "\xEF\xBB\xBF"
                                     "fn");
    // A directory is rejected as not a regular file, while the symbolic link to a regular file is
    // followed and accepted.
    std::filesystem::create_directory(dir.path() + "/folder.vxl");
    std::filesystem::create_symlink("exact.vxl", dir.path() + "/link.vxl");

    struct Row {
        std::string path;
        int result;
        std::string message;
    };
    const Row rows[] = {
        {exact, 1, ""},
        {bom, 1, ""},
        {dir.path() + "/link.vxl", 1, ""},
        {over, 0, "Lexer hatasi: Kaynak boyutu siniri asildi (8388608 bayt).\n"},
        {dir.path() + "/missing.vxl", 0,
         "Vexla kaynak yolu hatasi: '" + dir.path() + "/missing.vxl': No such file or directory\n"},
        {dir.path() + "/folder.vxl", 0, "Vexla kaynak hatasi: normal dosya gerekli: '" + dir.path() + "/folder.vxl'\n"},
        {"", 0, "Vexla kaynak yolu hatasi: '': No such file or directory\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.path);
        Lexer lexer;
        testing::internal::CaptureStderr();
        EXPECT_EQ(open_file(&lexer, row.path), row.result);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), row.message);
        // lexer.failed is checked only after a successful open, and lexer.open mirrors the result
        // in every row.
        if (row.result == 1) {
            EXPECT_FALSE(lexer.failed);
        }
        EXPECT_EQ(lexer.open, row.result == 1);
        lexer_close(&lexer);
    }

    Lexer lexer;
    ASSERT_EQ(open_file(&lexer, exact), 1);
    Token last = lexer_next_token(&lexer);
    EXPECT_EQ(describe(last), describe(Expected{TOKEN_IDENTIFIER, "z", 1, (int)kLexerSourceLimit}));
    EXPECT_EQ(lexer_next_token(&lexer).type, TOKEN_EOF);
    lexer_close(&lexer);

    // The mark at the start of the file is skipped, so fn is reported at 1:1.
    ASSERT_EQ(open_file(&lexer, bom), 1);
    EXPECT_EQ(describe(lexer_next_token(&lexer)), describe(Expected{TOKEN_FUNCTION, "fn", 1, 1}));
    lexer_close(&lexer);
}

// Source paths are made absolute lexically: links stay as written, so a
// module keeps the path its import spelled.
TEST(LexerOpen, SourcePathsAreMadeAbsoluteLexically) {
    TempDir dir;
    std::string file = dir.write_file("real/a.vxl", "x");
    std::filesystem::create_directory_symlink("real", dir.path() + "/linked");
    std::filesystem::path cwd = std::filesystem::current_path();
    // Relative rows resolve against the working directory, so it is switched to the temporary
    // directory and restored at the end. Failing EXPECTs do not return early, so the restore still
    // runs.
    std::filesystem::current_path(dir.path());

    struct Row {
        std::string path;
        std::string resolved;
        int error;
    };
    // "." and doubled slashes collapse, and the linked path keeps the link's name. ".." drops the
    // previous component as text, even after a file name. A trailing slash is dropped, and ".."
    // above the root stays at "/". The path must still exist (ENOENT otherwise), and an over-long
    // component fails with ENAMETOOLONG.
    const Row rows[] = {
        {"real/a.vxl", file, 0},
        {"./real//a.vxl", file, 0},
        {"linked/a.vxl", dir.path() + "/linked/a.vxl", 0},
        {"linked/../real/a.vxl", file, 0},
        {"real/a.vxl/../a.vxl", file, 0},
        {dir.path() + "/linked/", dir.path() + "/linked", 0},
        {"/../..", "/", 0},
        {"real/missing.vxl", "", ENOENT},
        {"", "", ENOENT},
        {"real/" + std::string(kPathLimit, 'x'), "", ENAMETOOLONG},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.path);
        // out starts as "untouched" to show that a failed call leaves it alone. errno is cleared
        // first so the check sees a value set by this call.
        std::string out = "untouched";
        errno = 0;
        EXPECT_EQ(path_resolve(row.path, out), row.error == 0);
        EXPECT_EQ(out, row.error == 0 ? row.resolved : "untouched");
        if (row.error) {
            EXPECT_EQ(errno, row.error);
        }
    }
    std::filesystem::current_path(cwd);
}

TEST(LexerOpen, IdentityIsTheFileNotThePath) {
    TempDir dir;
    std::string a = dir.write_file("a.vxl", "x");
    std::string b = dir.write_file("b.vxl", "x");
    // A hard link is a second name for the same file, so it shares device and inode with a, while
    // b, a separate file, differs. path still records the name the lexer was opened with.
    std::filesystem::create_hard_link(a, dir.path() + "/hard.vxl");
    Lexer first, second, other;
    ASSERT_EQ(open_file(&first, a), 1);
    ASSERT_EQ(open_file(&second, dir.path() + "/hard.vxl"), 1);
    ASSERT_EQ(open_file(&other, b), 1);
    EXPECT_NE(first.inode, 0u);
    EXPECT_EQ(first.device, second.device);
    EXPECT_EQ(first.inode, second.inode);
    EXPECT_NE(first.inode, other.inode);
    EXPECT_EQ(second.path, dir.path() + "/hard.vxl");
    for (Lexer* lexer : {&first, &second, &other}) lexer_close(lexer);
}

TEST(LexerOpen, InMemorySourceHasTheSameLimit) {
    Lexer lexer;
    testing::internal::CaptureStderr();
    // The in-memory open applies the same limit: one byte over returns 0, prints the size message
    // and sets failed.
    EXPECT_EQ(lexer_open_text(&lexer, std::string(kLexerSourceLimit + 1, ' '), "big"), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Lexer hatasi: Kaynak boyutu siniri asildi (8388608 bayt).\n");
    EXPECT_TRUE(lexer.failed);
    // The same Lexer then opens exactly kLexerSourceLimit bytes with no close in between. All are
    // spaces on one line, so EOF lands at column kLexerSourceLimit plus one.
    EXPECT_EQ(lexer_open_text(&lexer, std::string(kLexerSourceLimit, ' '), "big"), 1);
    EXPECT_EQ(lexer_next_token(&lexer).column, (int)kLexerSourceLimit + 1);
    lexer_close(&lexer);
}

}  // namespace

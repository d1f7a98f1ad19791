// Tokens of Vexla source text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// The numbering is fixed: the parser, the syntax tree and later passes use the
// operator values as operator codes.
enum TokenType : int32_t {
    // Zero, so a default-constructed Token is TOKEN_UNKNOWN.
    TOKEN_UNKNOWN = 0,
    TOKEN_EOF,
    TOKEN_IDENTIFIER,
    TOKEN_INTEGER_LITERAL,
    TOKEN_FLOAT_LITERAL,
    TOKEN_STRING_LITERAL,
    TOKEN_INTERP_START,
    TOKEN_INTERP_MID,
    TOKEN_INTERP_END,
    TOKEN_CHAR_LITERAL,

    TOKEN_TRUE,  // 10
    TOKEN_FALSE,
    TOKEN_NULL,

    TOKEN_TYPE_I8,  // 13
    TOKEN_TYPE_I16,
    TOKEN_TYPE_I32,
    TOKEN_TYPE_I64,
    TOKEN_TYPE_U8,
    TOKEN_TYPE_U16,
    TOKEN_TYPE_U32,
    TOKEN_TYPE_U64,
    TOKEN_TYPE_F32,
    TOKEN_TYPE_F64,
    TOKEN_TYPE_BOOL,
    TOKEN_TYPE_CHAR,
    TOKEN_TYPE_STRING,
    TOKEN_TYPE_VOID,

    TOKEN_VAR,  // 27
    TOKEN_CONST,
    TOKEN_IF,
    TOKEN_ELSE,
    TOKEN_SWITCH,
    TOKEN_CASE,
    TOKEN_DEFAULT,
    TOKEN_MATCH,
    TOKEN_WHILE,
    TOKEN_DO,
    TOKEN_FOR,
    TOKEN_FOREACH,
    TOKEN_IN,
    TOKEN_BREAK,
    TOKEN_CONTINUE,
    TOKEN_RETURN,

    TOKEN_FUNCTION,  // 43
    TOKEN_ASYNC,
    TOKEN_AWAIT,
    TOKEN_YIELD,
    TOKEN_CLASS,
    TOKEN_STRUCT,
    TOKEN_INTERFACE,
    TOKEN_ENUM,
    TOKEN_NEW,
    TOKEN_THIS,
    TOKEN_BASE,
    TOKEN_PUBLIC,
    TOKEN_PRIVATE,
    TOKEN_PROTECTED,
    TOKEN_INTERNAL,
    TOKEN_STATIC,
    TOKEN_ABSTRACT,
    TOKEN_SEALED,
    TOKEN_VIRTUAL,
    TOKEN_OVERRIDE,
    TOKEN_READONLY,
    TOKEN_PARTIAL,
    TOKEN_MODULE,
    TOKEN_PACKAGE,
    TOKEN_IMPORT,
    TOKEN_USING,
    TOKEN_AS,
    TOKEN_TRY,
    TOKEN_CATCH,
    TOKEN_FINALLY,
    TOKEN_THROW,
    TOKEN_IS,
    TOKEN_TYPEOF,
    TOKEN_SIZEOF,
    TOKEN_WHERE,
    TOKEN_UNSAFE,
    TOKEN_REF,
    TOKEN_OUT,

    // The arithmetic operators 81 to 85 are stored as operator codes in the tree, so their order
    // here must not change.
    TOKEN_PLUS,  // 81 "+"
    TOKEN_MINUS,
    TOKEN_STAR,
    TOKEN_SLASH,
    TOKEN_PERCENT,
    TOKEN_PLUS_PLUS,
    TOKEN_MINUS_MINUS,

    // Each compound assignment sits 8 above its operator, e.g. TOKEN_STAR 83 and TOKEN_STAR_EQUAL
    // 91. The asserts below pin both runs.
    TOKEN_EQUAL,  // 88 "="
    TOKEN_PLUS_EQUAL,
    TOKEN_MINUS_EQUAL,
    TOKEN_STAR_EQUAL,
    TOKEN_SLASH_EQUAL,
    TOKEN_PERCENT_EQUAL,

    // The comparisons run 94 to 99. TOKEN_BANG, at 100, lies between them and the logical pair and
    // is not asserted.
    TOKEN_EQUAL_EQUAL,  // 94 "=="
    TOKEN_BANG_EQUAL,
    TOKEN_GREATER,
    TOKEN_GREATER_EQUAL,
    TOKEN_LESS,
    TOKEN_LESS_EQUAL,
    TOKEN_BANG,

    TOKEN_AMP_AMP,  // 101 "&&"
    TOKEN_PIPE_PIPE,
    TOKEN_AMP,
    TOKEN_PIPE,
    TOKEN_CARET,
    TOKEN_TILDE,
    TOKEN_SHIFT_LEFT,
    TOKEN_SHIFT_RIGHT,

    TOKEN_QUESTION,  // 109 "?"
    TOKEN_QUESTION_QUESTION,
    TOKEN_QUESTION_QUESTION_EQUAL,
    TOKEN_QUESTION_DOT,  // reserved: the lexer reads "?." as "?" then "."

    TOKEN_LEFT_PAREN,  // 113 "("
    TOKEN_RIGHT_PAREN,
    TOKEN_LEFT_BRACE,
    TOKEN_RIGHT_BRACE,
    TOKEN_LEFT_BRACKET,
    TOKEN_RIGHT_BRACKET,
    TOKEN_SEMICOLON,
    TOKEN_COLON,
    TOKEN_COMMA,
    TOKEN_DOT,
    TOKEN_DOUBLE_COLON,
    TOKEN_ARROW,
    TOKEN_FAT_ARROW,
    TOKEN_AT,
    TOKEN_DOT_DOT,
    // The last value; token_type_name answers "TOKEN_INVALID" for anything above it or below zero.
    TOKEN_DOT_DOT_DOT,  // 128
};

// Each group's first value is pinned, so inserting a token in an earlier group fails the build
// instead of silently shifting every later code.
static_assert(TOKEN_TRUE == 10 && TOKEN_TYPE_I8 == 13 && TOKEN_VAR == 27 && TOKEN_FUNCTION == 43 && TOKEN_EQUAL == 88 &&
              TOKEN_QUESTION == 109 && TOKEN_LEFT_PAREN == 113);
// Operator codes stored in the syntax tree rely on these values.
static_assert(TOKEN_PLUS == 81 && TOKEN_MINUS == 82 && TOKEN_STAR == 83 && TOKEN_SLASH == 84 && TOKEN_PERCENT == 85);
static_assert(TOKEN_PLUS_EQUAL == 89 && TOKEN_MINUS_EQUAL == 90 && TOKEN_STAR_EQUAL == 91 && TOKEN_SLASH_EQUAL == 92 &&
              TOKEN_PERCENT_EQUAL == 93);
static_assert(TOKEN_EQUAL_EQUAL == 94 && TOKEN_BANG_EQUAL == 95 && TOKEN_GREATER == 96 && TOKEN_GREATER_EQUAL == 97 &&
              TOKEN_LESS == 98 && TOKEN_LESS_EQUAL == 99);
static_assert(TOKEN_AMP_AMP == 101 && TOKEN_PIPE_PIPE == 102);
// Keeps the top value in step with the 0..128 range that token_type_name accepts.
static_assert(TOKEN_DOT_DOT_DOT == 128);

// Longest text a token keeps; longer text given to `token_make` is cut.
constexpr std::size_t kTokenTextMax = 255;

// One scanned token; the type alone decides parsing, and text, line and column serve values and
// messages.
struct Token {
    TokenType type = TOKEN_UNKNOWN;
    std::string text;  // as written, or decoded for strings; at most 255 bytes
    int line = 0;      // of the token's first byte, from 1
    int column = 0;    // byte column, from 1
};

// "TOKEN_UNKNOWN" ... "TOKEN_DOT_DOT_DOT"; "TOKEN_INVALID" outside 0..128.
const char* token_type_name(int type);

Token token_make(TokenType type, std::string_view text, int line, int column);

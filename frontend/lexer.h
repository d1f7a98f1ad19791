// The lexer: turns one source file into tokens on demand.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "frontend/token.h"

// Largest source file accepted, in bytes (at open and while reading).
constexpr std::size_t kLexerSourceLimit = 8388608;
// Interpolated strings nest at most this deep.
constexpr int kLexerInterpolationDepthMax = 8;

// What lies after the bytes held in `source`.
enum class LexerSourceEnd : uint8_t {
    end_of_file,  // the file ends there
    size_limit,   // the file grew past the limit after it was opened
    read_error,   // reading failed there; `read_errno` says why
};

// One open source. The lexer works on bytes it is given (the whole file is
// read before it opens, at most 8 MiB) and never touches the file system.
struct Lexer {
    std::string path;     // resolved path, or the display name of an in-memory source
    std::string source;   // the bytes read, at most kLexerSourceLimit
    std::size_t pos = 0;  // offset of `ch` in `source`
    LexerSourceEnd source_end = LexerSourceEnd::end_of_file;
    int read_errno = 0;

    // File identity (st_dev, st_ino); both 0 for an in-memory source.
    uint64_t device = 0;
    uint64_t inode = 0;

    int ch = -1;  // current byte 0-255, or -1 at end of input
    int line = 1;
    int column = 1;

    bool open = false;
    bool failed = false;  // set by every error, never cleared
    // Set by the module loader once the lexer is open: errors then throw
    // FrontendError instead of returning a TOKEN_UNKNOWN token.
    bool unwind_on_error = false;

    int interpolation_depth = 0;  // interpolated strings open now, each inside the one before
    // Per open interpolated string: "{" opened and not yet closed inside its
    // current embedded expression.
    std::array<int, kLexerInterpolationDepthMax> interpolation_braces{};
};

// A source file read whole, with how its bytes ended.
struct SourceText {
    std::string path;   // resolved path
    std::string bytes;  // at most kLexerSourceLimit
    LexerSourceEnd end = LexerSourceEnd::end_of_file;
    int read_errno = 0;
    // File identity (st_dev, st_ino).
    uint64_t device = 0;
    uint64_t inode = 0;
};

// Reads the source file at `path` (made absolute lexically). 1 on success; 0
// after one message on standard error. A file already over the limit at open
// gives no bytes and ends in `size_limit`, which the lexer reports at once.
int source_file_read(const char* path, SourceText& out);

// Takes over a source read from a file and reads its first byte. 1 on
// success; 0 after one message on standard error (the lexer is then failed
// and holds nothing open). Never throws.
int lexer_open_source(Lexer* lexer, SourceText source);

// Same over text already in memory (tests, tools); `name` stands in for the path.
int lexer_open_text(Lexer* lexer, std::string_view text, std::string_view name);

// The next token; TOKEN_EOF with empty text at the end, again on every later
// call. On an error: one message on standard error, then FrontendError when
// `unwind_on_error` is set, else a TOKEN_UNKNOWN token with empty text. A failed
// lexer keeps failing the same way without printing again.
Token lexer_next_token(Lexer* lexer);

// Length of the operator or punctuation the lexer reads at the start of
// `text` (the longest spelling), or 0 when none starts there.
std::size_t lexer_operator_length(std::string_view text);

// Releases the source; `ch` becomes -1.
void lexer_close(Lexer* lexer);

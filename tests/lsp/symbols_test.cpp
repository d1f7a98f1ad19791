// The language server's text services: the declaration scanner, words
// around a position, symbol look-up, built-in signatures and URIs.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "lsp/lsp_internal.h"

namespace {

struct ScanCase {
    const char* name;
    std::string line;
    std::string symbol;  // empty: the line declares nothing
    int32_t kind;
    int32_t character;
    std::string detail;
};

TEST(LspScanSymbols, DeclarationLines) {
    const std::string long_name(120, 'n');
    const std::string name_119(119, 'n');
    const std::string long_detail =
        "const c = \"" + std::string(243, 'x') + "\u00e7\u00e7";  // a 2-byte letter at bytes 254 and 255
    const ScanCase cases[] = {
        {"function with its detail", "fn main() {", "main", 3, 3, "fn main()"},
        {"Turkish keyword, blanks before", "  \tfonksiyon topla(a, b)  { return }", "topla", 3, 13,
         "fonksiyon topla(a, b)"},
        {"function keyword", "function f()", "f", 3, 9, "function f()"},
        {"islev and func", "islev g\r", "g", 3, 6, "islev g"},
        {"struct", "yapi Nokta {", "Nokta", 22, 5, "yapi Nokta"},
        {"enum", "sayim Renk{", "Renk", 13, 6, "sayim Renk"},
        {"variable", "    let x = 1", "x", 6, 8, "let x = 1"},
        {"constant after extra blanks", "const   max = 3", "max", 21, 8, "const   max = 3"},
        {"non-ASCII name", "degisken \u00e7ay = 1", "\u00e7ay", 6, 9, "degisken \u00e7ay = 1"},
        {"a tab after the keyword", "fn\tmain()", "", 0, 0, ""},
        // Only spaces and tabs are skipped before a keyword or a name; the
        // detail loses trailing white space of every kind.
        {"a tab before the name", "fn \tmain()", "main", 3, 4, "fn \tmain()"},
        {"a vertical tab before the keyword", "\vfn main()", "", 0, 0, ""},
        {"a form feed before the name", "fn \fmain()", "", 0, 0, ""},
        {"a NUL before the keyword", std::string("\0fn main()", 10), "", 0, 0, ""},
        {"the detail without trailing tab, vertical tab and form feed", "let x = 1 \t\v\f", "x", 6, 4, "let x = 1"},
        {"a keyword inside a word", "letter = 1", "", 0, 0, ""},
        {"no name", "fn (x)", "", 0, 0, ""},
        {"a name of 120 bytes", "fn " + long_name, "", 0, 0, ""},
        {"a name of 119 bytes", "fn " + name_119, name_119, 3, 3, "fn " + name_119},
        {"the detail is cut before a split letter", long_detail, "c", 21, 6, long_detail.substr(0, 254)},
        // Only the first 1023 bytes of a line are looked at.
        {"a name cut at byte 1023", std::string(1016, ' ') + "fn abcdef", "abcd", 3, 1019, "fn abcd"},
        {"a keyword whose space lies past byte 1023", std::string(1021, ' ') + "fn x", "", 0, 0, ""},
    };
    for (const ScanCase& c : cases) {
        LspSymbols symbols;
        lsp_scan_symbols("\n" + c.line + "\n", "file:///a.vxl", "", LspEncoding::utf8, symbols);
        if (c.symbol.empty()) {
            EXPECT_TRUE(symbols.empty()) << c.name;
            continue;
        }
        ASSERT_EQ(symbols.size(), 1u) << c.name;
        EXPECT_EQ(symbols[0].name, c.symbol) << c.name;
        EXPECT_EQ(symbols[0].kind, c.kind) << c.name;
        EXPECT_EQ(symbols[0].line, 1) << c.name;
        EXPECT_EQ(symbols[0].character, c.character) << c.name;
        EXPECT_EQ(symbols[0].name_end, c.character + static_cast<int64_t>(c.symbol.size())) << c.name;
        EXPECT_EQ(symbols[0].detail, c.detail) << c.name;
    }
}

// Lines end at "\n", "\r\n" and a lone "\r"; columns count UTF-16 units
// unless bytes were agreed on.
TEST(LspScanSymbols, LinesAndColumnsAsTheClientCountsThem) {
    const std::string text = "fn a()\rfn \u00e7ay()\r\n\tlet \U0001F600x = 1\n";
    const struct {
        LspEncoding encoding;
        std::vector<std::array<int64_t, 3>> places;  // line, start, end of each name
    } cases[] = {
        {LspEncoding::utf16, {{0, 3, 4}, {1, 3, 6}, {2, 5, 8}}},
        {LspEncoding::utf8, {{0, 3, 4}, {1, 3, 7}, {2, 5, 10}}},
    };
    for (const auto& c : cases) {
        LspSymbols symbols;
        lsp_scan_symbols(text, "u", "", c.encoding, symbols);
        std::vector<std::array<int64_t, 3>> places;
        for (const LspSymbol& symbol : symbols) places.push_back({symbol.line, symbol.character, symbol.name_end});
        EXPECT_EQ(places, c.places) << static_cast<int>(c.encoding);
    }
}

TEST(LspScanSymbols, StopsAtFiveHundredTwelve) {
    std::string text;
    for (int i = 0; i < 600; i++) text += "let v" + std::to_string(i) + " = 0\n";
    LspSymbols symbols;
    lsp_scan_symbols(text, "u", "", LspEncoding::utf16, symbols);
    ASSERT_EQ(symbols.size(), kLspMaxSymbols);
    EXPECT_EQ(symbols.back().name, "v511");
}

TEST(LspSymbolLookup, AliasesSelectTheirImport) {
    LspSymbols symbols;
    lsp_scan_symbols("fn topla()\nfn topla()\n", "file:///main.vxl", "", LspEncoding::utf16, symbols);
    lsp_scan_symbols("fn topla()\nfn carp()\n", "file:///u.vxl", "u", LspEncoding::utf16, symbols);
    const struct {
        const char* word;
        const char* uri;  // null: not found
        int32_t line;
    } cases[] = {
        {"topla", "file:///main.vxl", 0},                        // the first of two declarations
        {"u.topla", "file:///u.vxl", 0},  {"carp", nullptr, 0},  // an aliased import's name needs its alias
        {"u.carp", "file:///u.vxl", 1},   {"v.carp", nullptr, 0}, {"u.", nullptr, 0},
    };
    for (const auto& c : cases) {
        const LspSymbol* symbol = lsp_symbol_lookup(symbols, c.word);
        if (!c.uri) {
            EXPECT_EQ(symbol, nullptr) << c.word;
            continue;
        }
        ASSERT_NE(symbol, nullptr) << c.word;
        EXPECT_EQ(symbol->uri, c.uri) << c.word;
        EXPECT_EQ(symbol->line, c.line) << c.word;
    }
}

TEST(LspWordAt, CutsTheWordAroundAPosition) {
    const std::string text = "let s = u.topla(1)\n\n  metin_bul\r\nsonra\r\u00e7ay = \U0001F600\u00fcz";
    const struct {
        int64_t line, character;
        bool allow_dot;
        const char* word;  // null: no word
    } cases[] = {
        {0, 11, true, "u.topla"},
        {0, 11, false, "topla"},
        {0, 10, false, "topla"},  // right after the dot
        {0, 9, false, "u"},
        {0, 3, false, "let"},         // just after a word
        {0, 500, false, nullptr},     // clamped to the line's end, after "(1)"
        {1, 0, false, nullptr},       // an empty line
        {2, 11, false, "metin_bul"},  // the end of the line before its CR
        {3, 0, false, "sonra"},
        {3, 5, false, "sonra"},  // a lone CR ends a line
        {4, 0, false, "\u00e7ay"},
        {4, 3, false, "\u00e7ay"},  // columns in UTF-16 units
        {4, 4, false, nullptr},
        {4, 6, false, "\U0001F600\u00fcz"},
        {4, 7, false, "\U0001F600\u00fcz"},  // inside a two-unit character
        {5, 0, false, nullptr},              // past the last line
        {-1, 0, false, nullptr},
        {0, -1, false, nullptr},
    };
    for (const auto& c : cases) {
        std::string word = "unchanged";
        bool found = lsp_word_at(text, {c.line, c.character}, LspEncoding::utf16, c.allow_dot, word);
        EXPECT_EQ(found, c.word != nullptr) << c.line << ":" << c.character;
        if (c.word) {
            EXPECT_EQ(word, c.word) << c.line << ":" << c.character;
        }
    }
    std::string word;
    EXPECT_TRUE(lsp_word_at(std::string(254, 'w'), {0, 0}, LspEncoding::utf16, false, word));
    EXPECT_FALSE(lsp_word_at(std::string(255, 'w'), {0, 0}, LspEncoding::utf16, false, word));
}

// A position and a byte offset, each turned into the other, in both units.
TEST(LspLines, PositionsAndByteOffsets) {
    // Line 1: "a = '", c-cedilla (2 bytes), a face (4 bytes, two UTF-16 units), "'".
    const std::string text = "x\r\na = '\u00e7\U0001F600'\ry";
    const LspLines lines(text);
    ASSERT_EQ(lines.count(), 3u);
    EXPECT_EQ(lines.line(1), "a = '\u00e7\U0001F600'");
    const struct {
        LspEncoding encoding;
        int64_t line, character;
        std::size_t offset;  // npos: no such position
        int64_t back;        // the column the offset gives back
    } cases[] = {
        {LspEncoding::utf16, 1, 5, 8, 5},    // before the c-cedilla
        {LspEncoding::utf16, 1, 6, 10, 6},   // after it: two bytes, one unit
        {LspEncoding::utf16, 1, 7, 10, 6},   // inside the face: its start
        {LspEncoding::utf16, 1, 8, 14, 8},   // after the face
        {LspEncoding::utf16, 1, 99, 15, 9},  // past the end: the line's end
        {LspEncoding::utf8, 1, 7, 10, 7},    // bytes
        {LspEncoding::utf8, 1, 6, 8, 5},     // inside the c-cedilla: its start
        {LspEncoding::utf8, 1, 99, 15, 12},  //
        {LspEncoding::utf16, 0, 1, 1, 1},    // before the CR LF
        {LspEncoding::utf16, 2, 0, 16, 0},   // after the lone CR
        {LspEncoding::utf16, 3, 0, std::string::npos, 0},
        {LspEncoding::utf16, -1, 0, std::string::npos, 0},
        {LspEncoding::utf16, 0, -1, std::string::npos, 0},
    };
    for (const auto& c : cases) {
        std::size_t offset = std::string::npos;
        bool found = lines.offset_of({c.line, c.character}, c.encoding, offset);
        EXPECT_EQ(found, c.offset != std::string::npos) << c.line << ":" << c.character;
        if (!found) continue;
        EXPECT_EQ(offset, c.offset) << c.line << ":" << c.character;
        LspPosition back = lines.position_of(offset, c.encoding);
        EXPECT_EQ(back.line, c.line) << c.line << ":" << c.character;
        EXPECT_EQ(back.character, c.back) << c.line << ":" << c.character;
    }
    // An offset inside a line end stands for the end of its line.
    EXPECT_EQ(lines.position_of(2, LspEncoding::utf16).character, 1);
    EXPECT_EQ(lines.position_of(text.size(), LspEncoding::utf16).line, 2);
    EXPECT_EQ(lsp_units("\xff\xc3", LspEncoding::utf16), 2);  // bytes of no character count one each
}

TEST(LspBuiltinSignature, PrintsArgumentsAndNestedReturns) {
    const struct {
        int row;
        const char* text;
    } cases[] = {
        {7, "text_find / metin_bul(string, string) -> Result<Option<i32>, string>"},
        {4, "text_bytes / metin_baytlari(string) -> List<byte>"},
        {5, "text_from_bytes / metin_baytlardan(List<byte>) -> Result<string, string>"},
        {8, "text_split / metin_bol(string, string) -> Result<List<string>, string>"},
        {16, "env_cwd / calisma_dizini() -> Result<string, string>"},
        {45, "req_query / istek_sorgu(string) -> Option<string>"},
        {38, "web_route / web_rota(string, string, string) -> void"},
    };
    for (const auto& c : cases) EXPECT_EQ(lsp_builtin_signature(builtin_functions[c.row]), c.text) << c.row;
}

TEST(LspUris, DecodeAndEncode) {
    const struct {
        const char* uri;
        const char* path;
    } decoded[] = {
        {"file:///C:/a%20b/x.vxl", "/C:/a b/x.vxl"},
        {"file:///tmp/%c3%A7ay.vxl",
         "/tmp/\xc3\xa7"
         "ay.vxl"},
        {"untitled:a%2Fb", "untitled:a/b"},
        {"FILE:///x", "FILE:///x"},
        {"file:///100%/a%2", "/100%/a%2"},
        {"file:///a%zzb", "/a%zzb"},
        {"file:///tmp/new%00/x.vxl", "/tmp/new%00/x.vxl"},
    };
    for (const auto& c : decoded) EXPECT_EQ(lsp_path_from_uri(c.uri), c.path) << c.uri;
    EXPECT_EQ(lsp_uri_from_path("/tmp/my app/\xc3\xa7-._~#?%.vxl"), "file:///tmp/my%20app/%C3%A7-._~%23%3F%25.vxl");
}

}  // namespace

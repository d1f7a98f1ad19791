// The language server's text services: the declaration scanner, words
// around a position, symbol look-up, built-in signatures and URIs.
#include <gtest/gtest.h>

#include <string>

#include "lsp/lsp.h"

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
        lsp_scan_symbols("\n" + c.line + "\n", "file:///a.vxl", "", symbols);
        if (c.symbol.empty()) {
            EXPECT_TRUE(symbols.empty()) << c.name;
            continue;
        }
        ASSERT_EQ(symbols.size(), 1u) << c.name;
        EXPECT_EQ(symbols[0].name, c.symbol) << c.name;
        EXPECT_EQ(symbols[0].kind, c.kind) << c.name;
        EXPECT_EQ(symbols[0].line, 1) << c.name;
        EXPECT_EQ(symbols[0].character, c.character) << c.name;
        EXPECT_EQ(symbols[0].detail, c.detail) << c.name;
    }
}

TEST(LspScanSymbols, StopsAtFiveHundredTwelve) {
    std::string text;
    for (int i = 0; i < 600; i++) text += "let v" + std::to_string(i) + " = 0\n";
    LspSymbols symbols;
    lsp_scan_symbols(text, "u", "", symbols);
    ASSERT_EQ(symbols.size(), LSP_MAX_SYMBOLS);
    EXPECT_EQ(symbols.back().name, "v511");
}

TEST(LspSymbolLookup, AliasesSelectTheirImport) {
    LspSymbols symbols;
    lsp_scan_symbols("fn topla()\nfn topla()\n", "file:///main.vxl", "", symbols);
    lsp_scan_symbols("fn topla()\nfn carp()\n", "file:///u.vxl", "u", symbols);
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
    const std::string text = "let s = u.topla(1)\n\n  metin_bul\r\nsonra";
    const struct {
        int64_t line, character;
        bool allow_dot;
        const char* word;  // null: no word
    } cases[] = {
        {0, 11, true, "u.topla"},    {0, 11, false, "topla"}, {0, 10, false, "topla"},  // right after the dot
        {0, 9, false, "u"},          {0, 3, false, "let"},                              // just after a word
        {0, 500, false, nullptr},                             // clamped to the line's end, after "(1)"
        {1, 0, false, nullptr},                               // an empty line
        {2, 11, false, "metin_bul"},                          // the end of the line before its CR
        {3, 0, false, "sonra"},      {4, 0, false, nullptr},  // past the last line
        {-1, 0, false, nullptr},     {0, -1, false, nullptr},
    };
    for (const auto& c : cases) {
        std::string word = "unchanged";
        bool found = lsp_word_at(text, c.line, c.character, c.allow_dot, word);
        EXPECT_EQ(found, c.word != nullptr) << c.line << ":" << c.character;
        if (c.word) {
            EXPECT_EQ(word, c.word) << c.line << ":" << c.character;
        }
    }
    std::string word;
    EXPECT_TRUE(lsp_word_at(std::string(254, 'w'), 0, 0, false, word));
    EXPECT_FALSE(lsp_word_at(std::string(255, 'w'), 0, 0, false, word));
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

// Hover, definition, completion and document symbols of `vexla lsp`,
// answered from open documents and compared byte for byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <string>
#include <vector>

#include "lsp_client.h"
#include "tests/support/temp_dir.h"

using namespace lsptest;

namespace {

const std::string MAIN_TEXT =
    "import \"util.vxl\" as u\n"
    "const max = 10;\n"
    "fn hesapla(a: i32) -> i32 {\n"
    "    let n = metin_bul(\"ab\", \"b\");\n"
    "    yaz(uzunluk(\"x\"));\n"
    "    return u.topla(a, max);\n"
    "}\n"
    "fn main() {\n"
    "    let r = json_\n"
    "    u.\n"
    "}\n";

// Each test gets a fresh directory and server. SetUp writes util.vxl before opening main.vxl, so
// the import already resolves when the first check runs.
class LspFeatures : public testing::Test {
protected:
    void SetUp() override {
        dir.write_file("util.vxl", "fn topla(a: i32, b: i32) -> i32 {\n    return a + b;\n}\n");
        uri = file_uri(dir / "main.vxl");
        // A fatal failure here makes gtest skip the test body, so a server that never started is
        // never queried.
        ASSERT_TRUE(server.send(did_open(uri, MAIN_TEXT)));
        // This consumes the first message, which is the diagnostics notification for main.vxl.
        ASSERT_TRUE(server.next());  // its diagnostics
    }

    // Every request reuses id "1". That works because each request waits for its reply before the
    // next is sent. next_reply skips publishDiagnostics, so a document opened inside a test cannot
    // be mistaken for the answer. A timeout yields "(no reply)", so a failed EXPECT_EQ prints
    // readable text instead of reading an empty optional.
    std::string ask(const std::string& method, const std::string& params) {
        server.send(request("1", method, params));
        std::optional<std::string> reply = server.next_reply();
        return reply ? *reply : "(no reply)";
    }

    // The labels of a completion reply, in order.
    std::vector<std::string> labels(const std::string& reply) {
        // The capture stops at the first quote, so labels containing escaped quotes would come out
        // cut short. The static regex is compiled once for every call.
        std::vector<std::string> found;
        static const std::regex label("\"label\":\"([^\"]*)\"");
        for (std::sregex_iterator it(reply.begin(), reply.end(), label), end; it != end; ++it)
            found.push_back((*it)[1]);
        return found;
    }

    // Members are destroyed in reverse order, so the server is torn down before the temporary
    // directory is removed.
    TempDir dir;
    LspProcess server;
    std::string uri;
};

// json_quote escapes the fenced block, so its newlines reach the expected reply as \n escapes.
std::string hover_value(const std::string& code) {
    return "{\"contents\":{\"kind\":\"markdown\",\"value\":" + json_quote("```vexla\n" + code + "\n```") + "}}";
}

// Each case names a character inside a word. For example, 3:14 falls inside "metin_bul", which
// starts at 12, and 4:10 falls inside "uzunluk", which spans 8 to 14.
TEST_F(LspFeatures, HoverShowsBuiltinsSpecialNamesAndDeclarations) {
    const struct {
        int line, character;
        std::string result;
    } cases[] = {
        {3, 14, hover_value("text_find / metin_bul(string, string) -> Result<Option<i32>, string>")},
        {4, 5, hover_value("print / yaz(value) -> void")},
        {4, 10, hover_value("length / uzunluk(string | array | List<T>) -> i32")},
        {5, 14, hover_value("fn topla(a: i32, b: i32) -> i32")},  // through the alias
        {5, 23, hover_value("const max = 10;")},
        {2, 5, hover_value("fn hesapla(a: i32) -> i32")},
        {3, 0, "null"},   // blanks
        {0, 2, "null"},   // a keyword that declares nothing
        {50, 0, "null"},  // past the end
    };
    // The position is printed with each failure, because one test body covers every case.
    for (const auto& c : cases) {
        EXPECT_EQ(ask("textDocument/hover", at_position(uri, c.line, c.character)), result_of("1", c.result))
            << c.line << ":" << c.character;
    }
}

// Built-ins have no declaration to point to, so "metin_bul" at 3:14 expects null.
TEST_F(LspFeatures, DefinitionFindsDeclarationsButNoBuiltins) {
    auto location = [](const std::string& target, int line, int start, int end) {
        return "{\"uri\":" + json_quote(target) + ",\"range\":{\"start\":{\"line\":" + std::to_string(line) +
               ",\"character\":" + std::to_string(start) + "},\"end\":{\"line\":" + std::to_string(line) +
               ",\"character\":" + std::to_string(end) + "}}}";
    };
    const struct {
        int line, character;
        std::string result;
    } cases[] = {
        {5, 13, location(file_uri(dir / "util.vxl"), 0, 3, 8)},
        {5, 22, location(uri, 1, 6, 9)},
        {3, 14, "null"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ask("textDocument/definition", at_position(uri, c.line, c.character)), result_of("1", c.result))
            << c.line << ":" << c.character;
    }
}

// The LSP completion kinds used here are 3 for function, 14 for keyword and 6 for variable.
TEST_F(LspFeatures, CompletionOffersKeywordsBuiltinsAndPlainDeclarations) {
    // Keywords first, then each built-in's English and Turkish names in row order.
    EXPECT_EQ(labels(ask("textDocument/completion", at_position(uri, 8, 17))),
              (std::vector<std::string>{"json_yaz",       "json_oku",          "json_valid",     "json_gecerli",
                                        "json_type",      "json_tip",          "json_quote",     "json_metin_kodla",
                                        "json_from_i64",  "json_i64_kodla",    "json_from_f64",  "json_f64_kodla",
                                        "json_from_bool", "json_mantik_kodla", "json_as_string", "json_metin_al",
                                        "json_as_i64",    "json_i64_al",       "json_as_f64",    "json_f64_al",
                                        "json_as_bool",   "json_mantik_al",    "json_get",       "json_alan_al",
                                        "json_keys",      "json_anahtarlar",   "json_items",     "json_ogeler"}));
    // Inside a word the whole word is the prefix; items carry kind and detail.
    EXPECT_EQ(ask("textDocument/completion", at_position(uri, 3, 13)),
              result_of("1",
                        "[{\"label\":\"metin_bul\",\"kind\":3,\"detail\":\"text_find / metin_bul(string, string) -> "
                        "Result<Option<i32>, string>\"}]"));
    // At 2:6 the cursor is inside "hesapla" (3 to 10), so the prefix is the whole word and only
    // the declaration itself matches.
    EXPECT_EQ(ask("textDocument/completion", at_position(uri, 2, 6)),
              result_of("1", "[{\"label\":\"hesapla\",\"kind\":3,\"detail\":\"fn hesapla(a: i32) -> i32\"}]"));

    // After "u." everything is offered except the aliased module's names.
    std::vector<std::string> after_alias = labels(ask("textDocument/completion", at_position(uri, 9, 6)));
    // This check guards the indexed reads at 56 and 66, so a short reply fails the test instead of
    // reading out of range.
    ASSERT_GE(after_alias.size(), 56u + 10u + 140u);
    EXPECT_EQ(after_alias.front(), "fn");
    EXPECT_EQ(after_alias[56], "var");
    EXPECT_EQ(after_alias[66], "text_valid");
    // topla is reachable only through the alias and must not appear among the labels.
    EXPECT_EQ(std::count(after_alias.begin(), after_alias.end(), "topla"), 0);
    // The tail holds MAIN_TEXT's own declarations in document order, locals "n" and "r" included.
    // The parameter "a" is absent.
    EXPECT_EQ(std::vector<std::string>(after_alias.end() - 5, after_alias.end()),
              (std::vector<std::string>{"max", "hesapla", "n", "main", "r"}));
}

// What users type: statement keywords and the built-ins outside the table,
// each label once, keywords before built-ins before declarations.
TEST_F(LspFeatures, CompletionOffersStatementKeywordsAndSpecialBuiltinsOnce) {
    // The document gets its own URI, so the fixture's main.vxl stays open beside it.
    const std::string typed_uri = file_uri(dir / "typed.vxl");
    const struct {
        const char* prefix;
        std::string items;
    } cases[] = {
        {"pri", "[{\"label\":\"print\",\"kind\":3,\"detail\":\"print / yaz(value) -> void\"}]"},
        {"br", "[{\"label\":\"break\",\"kind\":14,\"detail\":\"keyword/type\"}]"},
        {"len", "[{\"label\":\"length\",\"kind\":3,\"detail\":\"length / uzunluk(string | array | List<T>) -> i32\"}]"},
        {"list_a",
         "[{\"label\":\"list_append\",\"kind\":3,\"detail\":\"list_append / liste_ekle(List<T>, T) -> List<T>\"}]"},
        {"devam", "[{\"label\":\"devam\",\"kind\":14,\"detail\":\"keyword/type\"}]"},
        // Keywords already offer these; the special built-ins do not repeat them.
        {"to_",
         "[{\"label\":\"to_string\",\"kind\":14,\"detail\":\"keyword/type\"},"
         "{\"label\":\"to_json\",\"kind\":14,\"detail\":\"keyword/type\"}]"},
        // A name declared twice is offered once.
        {"tw", "[{\"label\":\"twice\",\"kind\":6,\"detail\":\"let twice = 1\"}]"},
    };
    std::string text = "let twice = 1\nlet twice = 1\n";
    for (const auto& c : cases) text += std::string(c.prefix) + "\n";
    // No reply is read for this notification. Its diagnostics are skipped later by next_reply
    // inside ask.
    server.send(did_open(typed_uri, text + "k\n"));
    // Character 1 is inside each prefix word, so the whole word is the prefix. For example, "pri"
    // yields only "print".
    int line = 2;
    for (const auto& c : cases) {
        EXPECT_EQ(ask("textDocument/completion", at_position(typed_uri, line++, 1)), result_of("1", c.items))
            << c.prefix;
    }
    // After the loop, line has become 9, the "k" line. At character 0 the word starting at the
    // cursor is still taken as the prefix.
    EXPECT_EQ(labels(ask("textDocument/completion", at_position(typed_uri, line, 0))),
              (std::vector<std::string>{"kir", "kimlik_parola_ozetle", "kimlik_parola_dogrula",
                                        "kimlik_rastgele_belirtec", "kimlik_belirtec_ozetle"}))
        << "k";
}

// The range runs from character 0 to the end of the name, while selectionRange covers only the
// name. For example, "hesapla" at 3 ends at 3 + 7 = 10. Kinds 12, 13 and 14 are the LSP symbol
// kinds for function, variable and constant.
TEST_F(LspFeatures, DocumentSymbolsListTheDocumentsOwnDeclarations) {
    auto symbol = [](const std::string& name, const std::string& detail, int kind, int line, int start) {
        std::string l = std::to_string(line), end = std::to_string(start + name.size());
        return "{\"name\":\"" + name + "\",\"detail\":" + json_quote(detail) + ",\"kind\":" + std::to_string(kind) +
               ",\"range\":{\"start\":{\"line\":" + l + ",\"character\":0},\"end\":{\"line\":" + l +
               ",\"character\":" + end + "}},\"selectionRange\":{\"start\":{\"line\":" + l +
               ",\"character\":" + std::to_string(start) + "},\"end\":{\"line\":" + l + ",\"character\":" + end + "}}}";
    };
    EXPECT_EQ(
        ask("textDocument/documentSymbol", text_document(uri)),
        result_of("1", "[" + symbol("max", "const max = 10;", 14, 1, 6) + "," +
                           symbol("hesapla", "fn hesapla(a: i32) -> i32", 12, 2, 3) + "," +
                           symbol("n", "let n = metin_bul(\"ab\", \"b\");", 13, 3, 8) + "," +
                           symbol("main", "fn main()", 12, 7, 3) + "," + symbol("r", "let r = json_", 13, 8, 8) + "]"));
}

}  // namespace

namespace {

// One server serves every case, and each didOpen on the same URI replaces that document's text
// before formatting is asked.
TEST(LspFormatting, OneEditReplacingTheWholeDocumentOrNone) {
    const std::string formatted = "fn main() {\n    let x = 1;\n}\n";
    const struct {
        const char* name;
        std::string text;
        std::string end;  // the edit's end position; empty: no edit
    } cases[] = {
        {"already formatted", formatted, ""},
        {"line feeds", "fn main(){\nlet x=1;\n}", "{\"line\":2,\"character\":1}"},
        {"CR LF and a lone CR count as line ends", "fn main(){\r\nlet x=1;\r}\r\n", "{\"line\":3,\"character\":0}"},
        {"no line end at the end", "fn main() {\n  let x = 1;\n}  ", "{\"line\":2,\"character\":3}"},
    };
    TempDir dir;
    const std::string uri = file_uri(dir / "f.vxl");
    LspProcess server;
    for (const auto& c : cases) {
        server.send(did_open(uri, c.text));
        server.send(request("1", "textDocument/formatting",
                            "{\"textDocument\":{\"uri\":" + json_quote(uri) + "},\"options\":{\"tabSize\":2}}"));
        // A document that is already formatted expects an empty edit list. Any other text expects
        // one edit, from {0,0} to the old end, whose new text is the expected formatted text with
        // four-space indentation, even though the request sends tabSize 2.
        std::string edits = c.end.empty() ? "[]"
                                          : "[{\"range\":{\"start\":{\"line\":0,\"character\":0},\"end\":" + c.end +
                                                "},\"newText\":" + json_quote(formatted) + "}]";
        // next_reply passes over the diagnostics that each didOpen produces.
        EXPECT_EQ(server.next_reply(), result_of("1", edits)) << c.name;
    }
    // A zero status shows that closing the input ended the server normally after all the cases.
    EXPECT_EQ(server.finish(), 0);
}

}  // namespace

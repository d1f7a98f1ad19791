// The open-document table and imports of `vexla lsp`: long edit sessions,
// the table's limit, full-text changes, URIs and aliased imports.
#include <gtest/gtest.h>

#include <string>

#include "lsp_client.h"
#include "tests/support/temp_dir.h"

using namespace lsptest;

namespace {

// Builds a documentSymbol request for `uri` under the given id; the tests match its reply with
// result_of using the same id.
std::string symbols_request(const std::string& id, const std::string& uri) {
    return request(id, "textDocument/documentSymbol", text_document(uri));
}

// The documentSymbol result of a document declaring one function `name` on its first line.
std::string one_function_symbols(const std::string& name) {
    // The name starts after "fn " (3 characters), so it ends at column 3 plus its length; for "g0"
    // that is 5. The range runs from column 0 and the selectionRange from column 3, and both end
    // there, so the expected range stops at the end of the name, not the body.
    std::string end = std::to_string(3 + name.size());
    return "[{\"name\":\"" + name + "\",\"detail\":\"fn " + name +
           "()\",\"kind\":12,\"range\":{\"start\":{\"line\":0,\"character\":0},\"end\":{\"line\":0,\"character\":" +
           end +
           "}},\"selectionRange\":{\"start\":{\"line\":0,\"character\":3},\"end\":{\"line\":0,\"character\":" + end +
           "}}}]";
}

// The server must keep up with 500 full-text changes to a document over 200 KiB. Each change is
// answered with its diagnostics before the next is sent, and hover and definition still answer
// afterwards.
TEST(LspDocuments, AnswersThroughALongEditSessionOnALargeDocument) {
    TempDir dir;
    const std::string uri = file_uri(dir / "big.vxl");
    std::string text = "fn main() {\n";
    while (text.size() < 200 * 1024) text += "    // " + std::string(70, 'x') + "\n";
    LspProcess server;
    // The closing brace is appended on each send rather than kept in `text`, so `text` only grows
    // and every sent version stays a complete function.
    ASSERT_TRUE(server.send(did_open(uri, text + "}\n")));
    // This read consumes the diagnostics of the open, so inside the loop each next() pairs with
    // one change.
    ASSERT_TRUE(server.next());
    // Every change sends the whole, slightly longer text and gets its diagnostics.
    for (int i = 0; i < 500; i++) {
        text += "    // edit " + std::to_string(i) + "\n";
        ASSERT_TRUE(server.send(did_change(uri, text + "}\n"))) << i;
        ASSERT_EQ(server.next(), diagnostics_of(uri, "")) << i;
    }
    ASSERT_TRUE(server.send(request("1", "textDocument/hover", at_position(uri, 0, 4))));
    EXPECT_EQ(server.next(),
              result_of("1", "{\"contents\":{\"kind\":\"markdown\",\"value\":\"```vexla\\nfn main()\\n```\"}}"));
    // Column 0 is on the keyword "fn", which has no definition, so the result is null.
    ASSERT_TRUE(server.send(request("2", "textDocument/definition", at_position(uri, 0, 0))));
    EXPECT_EQ(server.next(), result_of("2", "null"));
    EXPECT_EQ(server.finish(), 0);
}

// Builds the type-3 window/logMessage notification sent when a document is set aside. The path
// goes through json_quote into the message text, which must match byte for byte. The test that
// uses it runs the server with VEXLA_LANG set to tr.
std::string set_aside_log(const std::string& path) {
    return "{\"jsonrpc\":\"2.0\",\"method\":\"window/logMessage\",\"params\":{\"type\":3,\"message\":" +
           json_quote("vexla-lsp: 64'ten fazla acik belge; '" + path +
                      "' bir kenara birakildi, degistiginde yeniden denetlenir.") +
           "}}";
}

// Recency follows the order in which documents were opened or named by a request. With 64 open,
// opening a 65th sets aside the one named longest ago. The log comes before the new document's
// diagnostics.
TEST(LspDocuments, PastSixtyFourTheLeastRecentlyNamedDocumentIsSetAside) {
    TempDir dir;
    auto path_of = [&](int i) { return dir / ("d" + std::to_string(i) + ".vxl"); };
    // An untitled document is named by its URI.
    auto uri_of = [&](int i) { return i == 2 ? std::string("untitled:Untitled-2") : file_uri(path_of(i)); };
    auto text_of = [](int i) { return "fn g" + std::to_string(i) + "() {\n}\n"; };
    LspProcess server(Env{{"VEXLA_LANG", "tr"}});
    // All 64 opens are sent before any reply is read, and diagnostics are expected back in the
    // same order.
    for (int i = 0; i < 64; i++) ASSERT_TRUE(server.send(did_open(uri_of(i), text_of(i))));
    for (int i = 0; i < 64; i++) ASSERT_EQ(server.next(), diagnostics_of(uri_of(i), "")) << i;
    // A request names d0, so d1 is the one named longest ago.
    ASSERT_TRUE(server.send(symbols_request("1", uri_of(0))));
    EXPECT_EQ(server.next(), result_of("1", one_function_symbols("g0")));
    ASSERT_TRUE(server.send(did_open(uri_of(64), text_of(64))));
    EXPECT_EQ(server.next(), set_aside_log(path_of(1)));
    EXPECT_EQ(server.next(), diagnostics_of(uri_of(64), ""));

    // A set-aside document is answered as one that is not open ...
    ASSERT_TRUE(server.send(symbols_request("2", uri_of(1))));
    // Symbols come back as an empty array and hover as null, the same as for a document never
    // opened.
    EXPECT_EQ(server.next(), result_of("2", "[]"));
    ASSERT_TRUE(server.send(request("3", "textDocument/hover", at_position(uri_of(1), 0, 4))));
    EXPECT_EQ(server.next(), result_of("3", "null"));
    // ... until a change with its full text brings it back, in place of d2.
    ASSERT_TRUE(server.send(did_change(uri_of(1), "fn back() {\n}\n")));
    EXPECT_EQ(server.next(), set_aside_log(uri_of(2)));
    EXPECT_EQ(server.next(), diagnostics_of(uri_of(1), ""));
    ASSERT_TRUE(server.send(symbols_request("4", uri_of(1))));
    EXPECT_EQ(server.next(), result_of("4", one_function_symbols("back")));

    // A closed document makes room: nobody is set aside.
    ASSERT_TRUE(server.send(notification("textDocument/didClose", text_document(uri_of(3)))));
    ASSERT_TRUE(server.send(did_open(uri_of(65), text_of(65))));
    EXPECT_EQ(server.next(), diagnostics_of(uri_of(65), ""));
    // d63 still answers with its symbols, showing that opening d65 dropped no document.
    ASSERT_TRUE(server.send(symbols_request("5", uri_of(63))));
    EXPECT_EQ(server.next(), result_of("5", one_function_symbols("g63")));
    EXPECT_EQ(server.finish(), 0);
}

// Within one didChange, each content change is a whole text, so the last one ("fn two() {}") wins.
// The three malformed notifications after it must leave that text unchanged: an empty change list,
// a change with a range but no text, and a non-string URI.
TEST(LspDocuments, ChangesReplaceTheWholeTextWithTheLastChange) {
    TempDir dir;
    const std::string uri = file_uri(dir / "a.vxl");
    LspProcess server;
    ASSERT_TRUE(server.send(did_open(uri, "fn first() {\n}\n")));
    const std::string two_changes = "{\"textDocument\":{\"uri\":" + json_quote(uri) +
                                    "},\"contentChanges\":[{\"text\":\"fn one() {}\"},{\"text\":\"fn two() {}\"}]}";
    const std::string ignored[] = {
        notification("textDocument/didChange",
                     "{\"textDocument\":{\"uri\":" + json_quote(uri) + "},\"contentChanges\":[]}"),
        notification("textDocument/didChange",
                     "{\"textDocument\":{\"uri\":" + json_quote(uri) + "},\"contentChanges\":[{\"range\":{}}]}"),
        notification("textDocument/didChange", "{\"textDocument\":{\"uri\":7},\"contentChanges\":[{\"text\":\"\"}]}"),
    };
    ASSERT_TRUE(server.send(notification("textDocument/didChange", two_changes)));
    for (const std::string& message : ignored) ASSERT_TRUE(server.send(message));
    ASSERT_TRUE(server.send(symbols_request("1", uri)));
    EXPECT_EQ(server.next_reply(), result_of("1", one_function_symbols("two")));
    EXPECT_EQ(server.finish(), 0);
}

// A project in a directory whose name needs percent-encoding, with a module
// imported under an alias.
class LspImports : public testing::Test {
protected:
    void SetUp() override {
        dir.write_file("my app/lib/util.vxl", "// helpers\nfn topla(a: i32, b: i32) -> i32 {\n    return a + b;\n}\n");
        dir.write_file("my app/main.vxl", main_text);
        main_uri = file_uri(dir / "my app/main.vxl");
        util_uri = "file://" + dir.path() + "/my%20app/lib/util.vxl";
    }

    // Every call uses id 1. An absent reply becomes "", so the comparison fails instead of
    // dereferencing an empty optional.
    std::string definition_at(LspProcess& server, int line, int character) {
        server.send(request("1", "textDocument/definition", at_position(main_uri, line, character)));
        std::optional<std::string> reply = server.next_reply();
        return reply ? *reply : "";
    }

    // Builds a one-line Location result for id 1, from column `start` to column `end` of `line`.
    std::string location(const std::string& uri, int line, int start, int end) {
        return result_of("1",
                         "{\"uri\":" + json_quote(uri) + ",\"range\":{\"start\":{\"line\":" + std::to_string(line) +
                             ",\"character\":" + std::to_string(start) + "},\"end\":{\"line\":" + std::to_string(line) +
                             ",\"character\":" + std::to_string(end) + "}}}");
    }

    TempDir dir;
    const std::string main_text =
        "import \"lib/util.vxl\" as u\n\nfn main() {\n    let s = u.topla(1, 2);\n    let t = topla(1, 2);\n}\n";
    std::string main_uri, util_uri;
};

TEST_F(LspImports, AnAliasedImportIsReachedThroughItsAliasOnly) {
    LspProcess server;
    ASSERT_TRUE(server.send(did_open(main_uri, main_text)));
    EXPECT_EQ(definition_at(server, 3, 15), location(util_uri, 1, 3, 8));  // u.topla
    // Since the import has an alias, the bare name topla resolves to nothing.
    EXPECT_EQ(definition_at(server, 4, 13), result_of("1", "null"));       // topla alone
    EXPECT_EQ(definition_at(server, 2, 4), location(main_uri, 2, 3, 7));   // main
    // Document symbols list the document's own declarations only.
    ASSERT_TRUE(server.send(symbols_request("2", main_uri)));
    std::optional<std::string> symbols = server.next_reply();
    ASSERT_TRUE(symbols);
    // Names brought in by an import must not appear among the document's symbols.
    EXPECT_EQ(symbols->find("\"name\":\"topla\""), std::string::npos) << *symbols;
    EXPECT_NE(symbols->find("\"name\":\"main\""), std::string::npos) << *symbols;
    EXPECT_EQ(server.finish(), 0);
}

// An alias is read up to 127 bytes; the rest of a longer one is not part of it.
TEST_F(LspImports, AnAliasIsCutTo127Bytes) {
    const std::string alias(130, 'a');
    const std::string cut = alias.substr(0, 127);
    LspProcess server;
    ASSERT_TRUE(server.send(
        did_open(main_uri, "import \"lib/util.vxl\" as " + alias + "\n" + cut + ".topla\n" + alias + ".topla\n")));
    EXPECT_EQ(definition_at(server, 1, 0), location(util_uri, 1, 3, 8));
    EXPECT_EQ(definition_at(server, 2, 0), result_of("1", "null"));
    EXPECT_EQ(server.finish(), 0);
}

TEST_F(LspImports, AnOpenImportedDocumentIsReadFromTheEditor) {
    LspProcess server;
    ASSERT_TRUE(server.send(did_open(main_uri, main_text)));
    // The editor spells the URI its own way; the server still finds the file.
    const std::string editor_uri = "file://" + dir.path() + "/my%20app/lib/./util.vxl";
    ASSERT_TRUE(server.send(did_open(editor_uri, "\n\n\nfn topla(a: i32, b: i32) -> i32 {\n    return b + a;\n}\n")));
    EXPECT_EQ(definition_at(server, 3, 15), location(editor_uri, 3, 3, 8));
    EXPECT_EQ(server.finish(), 0);
}

}  // namespace

namespace {

// Where an import is looked for: beside the document, in the project's
// packages, in the standard library.
TEST(LspImportResolution, FollowsTheModuleLoadersOrder) {
    TempDir dir;
    // The manifest declares yerel as a path dependency relative to proj, whose lib.vxl is under
    // yerel/src. web is not listed, yet its copy under proj/.vexla/deps is expected to resolve.
    dir.write_file("proj/vexla.toml", "[package]\nname = \"app\"\n\n[dependencies]\nyerel = { path = \"../yerel\" }\n");
    dir.write_file("proj/.vexla/deps/web/src/lib.vxl", "fn web_ad() {\n}\n");
    dir.write_file("yerel/src/lib.vxl", "\nfn yerel_ad() {\n}\n");
    dir.write_file("proj/src/ortak.vxl", "\n\nfn ortak() {\n}\n");
    dir.write_file("proj/src/app/yakin.vxl", "fn yakin() {\n}\n");
    dir.write_file("stdlib/metinler.vxl", "fn kirp() {\n}\n");
    dir.write_file("broken/vexla.toml", "[package\n");
    dir.write_file("broken/.vexla/deps/web/src/lib.vxl", "fn web_ad() {\n}\n");
    const std::string main_text =
        "import \"yakin.vxl\"\nimport \"web\"\nimport \"yerel\" as y\nimport \"ortak.vxl\"\n"
        "aktar \"metinler.vxl\" olarak m\nimport \"yok.vxl\"\n";
    const struct {
        const char* word;
        std::string target;  // empty: not found
        int line;
    } cases[] = {
        {"yakin", "proj/src/app/yakin.vxl", 0}, {"web_ad", "proj/.vexla/deps/web/src/lib.vxl", 0},
        {"y.yerel_ad", "yerel/src/lib.vxl", 1}, {"ortak", "proj/src/ortak.vxl", 2},
        {"m.kirp", "stdlib/metinler.vxl", 0},
    };
    // VEXLA_STDLIB points the server at dir/stdlib, the only place metinler.vxl exists.
    LspProcess server({{"VEXLA_STDLIB", dir / "stdlib"}});
    const std::string uri = file_uri(dir / "proj/src/app/main.vxl");
    std::string text = main_text;
    for (const auto& c : cases) text += std::string(c.word) + "\n";
    ASSERT_TRUE(server.send(did_open(uri, text)));
    int line = 6;
    for (const auto& c : cases) {
        server.send(request("1", "textDocument/definition", at_position(uri, line++, 0)));
        // The end is 3 plus the length after the dot. For "y.yerel_ad", find gives 1, so 3 + 10 -
        // 2 = 11. Without a dot, find returns npos, npos + 1 wraps to 0, and "yakin" gives 3 + 5 =
        // 8.
        std::string end = std::to_string(3 + std::string(c.word).size() - (std::string(c.word).find('.') + 1));
        EXPECT_EQ(server.next_reply(), result_of("1", "{\"uri\":" + json_quote(file_uri(dir / c.target)) +
                                                          ",\"range\":{\"start\":{\"line\":" + std::to_string(c.line) +
                                                          ",\"character\":3},\"end\":{\"line\":" +
                                                          std::to_string(c.line) + ",\"character\":" + end + "}}}"))
            << c.word;
    }
    // A project whose manifest does not parse resolves no package.
    const std::string broken = file_uri(dir / "broken/main.vxl");
    // "[package" does not parse, so web_ad must be null even though broken/.vexla/deps/web holds
    // it.
    ASSERT_TRUE(server.send(did_open(broken, "import \"web\"\nweb_ad\n")));
    server.send(request("2", "textDocument/definition", at_position(broken, 1, 0)));
    EXPECT_EQ(server.next_reply(), result_of("2", "null"));
    EXPECT_EQ(server.finish(), 0);
}

// Imported files are read up to 2,097,152 bytes; a larger one is passed over.
TEST(LspImportResolution, ImportedFilesAreReadUpToTwoMebibytes) {
    // The file of exactly 2,097,152 bytes resolves, and the one a single byte larger gives null.
    constexpr std::size_t kLimit = 2097152;
    TempDir dir;
    auto module_of = [](const std::string& name, std::size_t size) {
        std::string text = "fn " + name + "() {\n}\n";
        text.resize(size, '\n');
        return text;
    };
    dir.write_file("at_limit.vxl", module_of("sinirda", kLimit));
    dir.write_file("over_limit.vxl", module_of("asiri", kLimit + 1));
    const std::string uri = file_uri(dir / "main.vxl");
    LspProcess server;
    ASSERT_TRUE(server.send(did_open(uri, "import \"at_limit.vxl\"\nimport \"over_limit.vxl\"\nsinirda\nasiri\n")));
    server.send(request("1", "textDocument/definition", at_position(uri, 2, 0)));
    EXPECT_EQ(server.next_reply(),
              result_of("1", "{\"uri\":" + json_quote(file_uri(dir / "at_limit.vxl")) +
                                 ",\"range\":{\"start\":{\"line\":0,\"character\":3},\"end\":{\"line\":0,"
                                 "\"character\":10}}}"));
    server.send(request("2", "textDocument/definition", at_position(uri, 3, 0)));
    EXPECT_EQ(server.next_reply(), result_of("2", "null"));
    EXPECT_EQ(server.finish(), 0);
}

}  // namespace

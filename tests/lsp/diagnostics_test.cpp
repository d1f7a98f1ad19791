// Diagnostics of `vexla lsp`: a check child on a temporary copy beside the
// document, its messages turned into ranges.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "lsp/lsp_internal.h"
#include "lsp_client.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

using namespace lsptest;
namespace fs = std::filesystem;

namespace {

struct OutputCase {
    const char* name;
    int status;
    std::string output;
    std::string list;
};

TEST(LspDiagnosticsList, MessageLinesBecomeRanges) {
    const std::string fallback = diagnostic(0, 0, 1, "Derleme hatasi");
    const OutputCase cases[] = {
        {"a success sends an empty list", 0, "anything\n", ""},
        {"line and column", 1, "Parser hatasi: x (satir: 3, sutun: 7)\n",
         diagnostic(2, 6, 7, "Parser hatasi: x (satir: 3, sutun: 7)")},
        {"line alone", 1, "Lexer hatasi: y (satir: 12).\n", diagnostic(11, 0, 1, "Lexer hatasi: y (satir: 12).")},
        {"line and column 0 count as 1", 1, "satir: 0 sutun: 0", diagnostic(0, 0, 1, "satir: 0 sutun: 0")},
        {"the last line marker counts", 1, "P: (Bulunan: 'satir: 9', satir: 2, sutun: 15)",
         diagnostic(1, 14, 15, "P: (Bulunan: 'satir: 9', satir: 2, sutun: 15)")},
        {"a column before the line marker is not read", 1, "sutun: 5 satir: 4",
         diagnostic(3, 0, 1, "sutun: 5 satir: 4")},
        {"huge numbers are clamped", 1, "satir: 99999999999999 sutun: 99999999999999",
         diagnostic(2147483646, 2147483646, 2147483647, "satir: 99999999999999 sutun: 99999999999999")},
        {"a quoted file name with its line", 1, "M: '/x/a.vxl':4 bulunamadi",
         diagnostic(3, 0, 1, "M: '/x/a.vxl':4 bulunamadi")},
        {"no marker: line 0", 1, "Vexla tip hatasi: z\n", diagnostic(0, 0, 1, "Vexla tip hatasi: z")},
        {"leading white space dropped, CR kept, summary and blank lines skipped", 1,
         "\r\n  \tA satir: 2\r\n\nTip denetimi basarisiz oldu. Calistirma durduruldu.\nB\n",
         diagnostic(1, 0, 1, "A satir: 2\r") + "," + diagnostic(0, 0, 1, "B")},
        {"only the summary line: the fallback", 1, "Tip denetimi basarisiz oldu.\n", fallback},
        {"no output: the fallback", 3, "", fallback},
        {"text that is no UTF-8 is sent empty", 1, "bad \xff", diagnostic(0, 0, 1, "")},
    };
    VexlaArena* arena = vexla_arena_create(0);
    for (const OutputCase& c : cases) {
        EXPECT_EQ(lsp_diagnostics_list(arena, c.status, c.output, {"", LspEncoding::utf8, {}, "", "", ""}), c.list)
            << c.name;
    }
    vexla_arena_destroy(arena);
}

// The compiler counts lines at "\n" and columns in bytes; the client gets
// its own lines and units, and a range that covers one whole character.
TEST(LspDiagnosticsList, RangesAreCountedAsTheClientCounts) {
    // Line 2 of the compiler is line 2 of the client, after a lone CR.
    const std::string text = "a\rb\n    let \u015f = \"\u011f\u00fc\" @;\n";
    const struct {
        const char* message;
        std::array<int, 3> utf16, utf8;  // line, start, end
    } cases[] = {
        {"satir: 2, sutun: 21", {2, 17, 18}, {2, 20, 21}},  // after three two-byte letters
        {"satir: 2, sutun: 9", {2, 8, 9}, {2, 8, 10}},      // on a two-byte letter
        {"satir: 2, sutun: 99", {2, 19, 20}, {2, 22, 23}},  // past the end of the line
        {"satir: 1, sutun: 3", {1, 0, 1}, {1, 0, 1}},       // after the lone CR
        {"satir: 9", {8, 0, 1}, {8, 0, 1}},                 // a line the text does not have
    };
    VexlaArena* arena = vexla_arena_create(0);
    for (const auto& c : cases) {
        for (auto [encoding, range] : {std::pair{LspEncoding::utf16, c.utf16}, std::pair{LspEncoding::utf8, c.utf8}}) {
            EXPECT_EQ(lsp_diagnostics_list(arena, 1, c.message, {text, encoding, {}, "", "", ""}),
                      diagnostic(range[0], range[1], range[2], c.message))
                << c.message << " " << static_cast<int>(encoding);
        }
    }
    vexla_arena_destroy(arena);
}

// The child names the copy it checked, as given or resolved; the client sees
// the document instead, and the line a quoted name carries is still read.
TEST(LspDiagnosticsList, MessagesNameTheDocumentNotTheCopy) {
    const std::string given = "t/vexla_lsp_7_2.vxl";
    const std::string resolved = "/w/t/vexla_lsp_7_2.vxl";
    const struct {
        const char* name;
        std::string document, message, shown;
        int line;
    } cases[] = {
        {"the resolved name of an untitled buffer", "untitled:Untitled-1",
         "Parser hatasi: '" + resolved + "':4 Aktarilacak modul dosyasi bulunamadi: 'yok.vxl'",
         "Parser hatasi: 'untitled:Untitled-1':4 Aktarilacak modul dosyasi bulunamadi: 'yok.vxl'", 3},
        {"the given name, twice", "/home/a/main.vxl", "'" + given + "' x '" + given + "':2",
         "'/home/a/main.vxl' x '/home/a/main.vxl':2", 1},
    };
    VexlaArena* arena = vexla_arena_create(0);
    for (const auto& c : cases) {
        LspCheckedText checked{"", LspEncoding::utf8, {given, resolved}, c.document, "", ""};
        EXPECT_EQ(lsp_diagnostics_list(arena, 1, c.message, checked), diagnostic(c.line, 0, 1, c.shown)) << c.name;
    }
    vexla_arena_destroy(arena);
}

// Messages about imported modules come after an origin line of the check's
// mark: they are placed at the document's import that leads to the module,
// after the module's path and the line and column the message names.
TEST(LspDiagnosticsList, MessagesAboutImportedModulesStandAtTheImport) {
    const std::string mark = "0123456789abcdef0123456789abcdef";
    auto origin = [&](int line, int column, const std::string& path) {
        return mark + " " + std::to_string(line) + " " + std::to_string(column) + " " + path + "\n";
    };
    // Import keywords at line 1 column 1, at line 2 after a tab, after a
    // comment with a two-byte letter on line 3, and one without its path on line 4.
    const std::string text =
        "import \"lib.vxl\"\n\taktar \"sub/a.vxl\" olarak a\n/* \u015f */ import \"c.vxl\"\nimport\n";
    const std::string to_lib = origin(1, 1, "/w/lib.vxl");
    const std::string other_mark = "f" + mark.substr(1) + " 1 1 /w/lib.vxl";
    const struct {
        const char* name;
        std::string output, list;
    } cases[] = {
        {"a parser error with its line and column", to_lib + "Parser hatasi: x (Bulunan: ';', satir: 7, sutun: 18)\n",
         diagnostic(0, 0, 16, "lib.vxl:7:18: Parser hatasi: x (Bulunan: ';', satir: 7, sutun: 18)")},
        {"a line alone, reached through a chain", origin(2, 2, "/w/sub/b.vxl") + "Lexer hatasi: y (satir: 4).\n",
         diagnostic(1, 1, 18, "sub/b.vxl:4: Lexer hatasi: y (satir: 4).")},
        {"no location", to_lib + "Vexla tip hatasi: z\n", diagnostic(0, 0, 16, "lib.vxl: Vexla tip hatasi: z")},
        {"a quoted file name and its line", to_lib + "Parser hatasi: '/w/lib.vxl':3 bulunamadi\n",
         diagnostic(0, 0, 16, "lib.vxl:3: Parser hatasi: '/w/lib.vxl':3 bulunamadi")},
        {"a quoted file name before a system error names no line",
         to_lib + "Vexla kaynak acma hatasi: '/w/lib.vxl': Permission denied\n",
         diagnostic(0, 0, 16, "lib.vxl: Vexla kaynak acma hatasi: '/w/lib.vxl': Permission denied")},
        {"columns in the client's units", origin(3, 10, "/w/c.vxl") + "Vexla tip hatasi: z\n",
         diagnostic(2, 8, 22, "c.vxl: Vexla tip hatasi: z")},
        {"a keyword without its path", origin(4, 1, "/w/c.vxl") + "Vexla tip hatasi: z\n",
         diagnostic(3, 0, 6, "c.vxl: Vexla tip hatasi: z")},
        {"a module outside the directory, its path encoded", origin(1, 1, "/x/y%25%0Az.vxl") + "Vexla tip hatasi: z\n",
         diagnostic(0, 0, 16, "../x/y%\nz.vxl: Vexla tip hatasi: z")},
        {"the copy's name shows the document's, as in the document's own lines",
         to_lib + "  /w/.vexla_lsp_1_1.vxl ->\n", diagnostic(0, 0, 16, "lib.vxl: /w/main.vxl ->")},
        {"an origin line names the line after it only", to_lib + "A\nB satir: 2\n",
         diagnostic(0, 0, 16, "lib.vxl: A") + "," + diagnostic(1, 0, 1, "B satir: 2")},
        {"another mark makes no origin line", other_mark + "\nC\n",
         diagnostic(0, 0, 1, other_mark) + "," + diagnostic(0, 0, 1, "C")},
        {"origin lines take no room from the messages", origin(1, 1, "/w/" + std::string(9000, 'd') + ".vxl") + "E\n",
         diagnostic(0, 0, 16, std::string(9000, 'd') + ".vxl: E")},
        {"the messages are cut after 8191 bytes", "A satir: 1\n" + std::string(9000, 'x'),
         diagnostic(0, 0, 1, "A satir: 1") + "," + diagnostic(0, 0, 1, std::string(8180, 'x'))},
    };
    VexlaArena* arena = vexla_arena_create(0);
    for (const auto& c : cases) {
        LspCheckedText checked{text, LspEncoding::utf16, {"/w/.vexla_lsp_1_1.vxl"}, "/w/main.vxl", mark, "/w"};
        EXPECT_EQ(lsp_diagnostics_list(arena, 1, c.output, checked), c.list) << c.name;
    }
    // Without a directory of the document's the path is shown whole.
    LspCheckedText untitled{text, LspEncoding::utf16, {}, "untitled:Untitled-1", mark, ""};
    EXPECT_EQ(lsp_diagnostics_list(arena, 1, to_lib + "Vexla tip hatasi: z\n", untitled),
              diagnostic(0, 0, 16, "/w/lib.vxl: Vexla tip hatasi: z"));
    vexla_arena_destroy(arena);
}

struct DocumentCase {
    const char* name;
    std::string text;
    std::string list;
};

TEST(LspDiagnostics, EachOpenChangeAndSaveIsChecked) {
    TempDir dir;
    dir.write_file("util.vxl", "fn yardim() -> i32 {\n    return 1;\n}\n");
    const std::string uri = file_uri(dir / "main.vxl");
    LspProcess server;  // in English: the child still speaks Turkish, so no summary line shows
    // The module loader names the copy it read; the client sees the document.
    const std::string missing_import =
        diagnostic(0, 0, 1,
                   "Parser hatasi: '" + dir.path() +
                       "/main.vxl':1 Aktarilacak modul dosyasi bulunamadi: 'yok.vxl': No such file or directory");
    const DocumentCase cases[] = {
        {"a clean program", "fn main() {\n}\n", ""},
        {"a syntax error", "fn main() {\n    let x = (1 + \n}\n",
         diagnostic(2, 0, 1, "Parser hatasi: ifade bekleniyordu. Bulunan: '}' (satir: 3, sutun: 1)")},
        {"a type error", "fn main() {\n    let x: i32 = \"a\";\n}\n",
         diagnostic(0, 0, 1, "Vexla tip hatasi: 'x' degiskeni icin 'i32' bekleniyordu, 'metin' bulundu.")},
        {"an import beside the document", "import \"util.vxl\"\nfn main() {\n    let y = yardim();\n}\n", ""},
        {"a missing import", "import \"yok.vxl\"\nfn main() {\n}\n", missing_import},
    };
    bool opened = false;
    for (const DocumentCase& c : cases) {
        ASSERT_TRUE(server.send(opened ? did_change(uri, c.text) : did_open(uri, c.text))) << c.name;
        opened = true;
        EXPECT_EQ(server.next(), diagnostics_of(uri, c.list)) << c.name;
    }
    // A save checks the stored text again; a save of a closed document does nothing.
    ASSERT_TRUE(server.send(notification(
        "textDocument/didSave", "{\"textDocument\":{\"uri\":" + json_quote(uri) + "},\"text\":\"fn main() {}\"}")));
    EXPECT_EQ(server.next(), diagnostics_of(uri, missing_import));
    ASSERT_TRUE(server.send(notification("textDocument/didClose", text_document(uri))));
    ASSERT_TRUE(server.send(notification("textDocument/didSave", text_document(uri))));
    ASSERT_TRUE(server.send(request("1", "shutdown", "{}")));
    EXPECT_EQ(server.next(), result_of("1", "null"));
    EXPECT_EQ(server.finish(), 0);
    // Every temporary copy is gone.
    for (const auto& entry : fs::directory_iterator(dir.path())) {
        EXPECT_EQ(entry.path().filename().string().find(".vexla_lsp_"), std::string::npos) << entry.path();
    }
}

// An error in an imported module stands at the document's import that leads
// to the module, after the module's path and the line and column it names.
TEST(LspDiagnostics, ErrorsOfImportedModulesStandAtTheImportThatLeadsThere) {
    TempDir dir;
    const std::string uri = file_uri(dir / "main.vxl");
    const std::string main_text =
        "// two imports\nimport \"lib.vxl\"\n    import \"a.vxl\" as a\n\nfn main() {\n    let total = 1 + 2;\n}\n";
    const std::string syntax_error = "fn f() {\n\n\n\n\n\n    let y = (1 + ;\n}\n";
    const std::string type_error = "fn f() {\n    let x: i32 = \"a\";\n}\n";
    const std::string clean = "fn f() {\n}\n";
    const std::string parser_line = "Parser hatasi: ifade bekleniyordu. Bulunan: ';' (satir: 7, sutun: 18)";
    const std::string type_line = "Vexla tip hatasi: 'x' degiskeni icin 'i32' bekleniyordu, 'metin' bulundu.";
    const struct {
        const char* name;
        std::string lib, a, b;
        std::string list;
    } cases[] = {
        {"a syntax error", syntax_error, clean, clean, diagnostic(1, 0, 16, "lib.vxl:7:18: " + parser_line)},
        {"a type error", type_error, clean, clean, diagnostic(1, 0, 16, "lib.vxl: " + type_line)},
        {"a chain of two imports", clean, "import \"sub/b.vxl\"\n", syntax_error,
         diagnostic(2, 4, 18, "sub/b.vxl:7:18: " + parser_line)},
        {"a missing import of an imported module", clean, "\nimport \"yok.vxl\"\n", clean,
         diagnostic(2, 4, 18,
                    "a.vxl:2: Parser hatasi: '" + dir.path() +
                        "/a.vxl':2 Aktarilacak modul dosyasi bulunamadi: 'yok.vxl': No such file or directory")},
        {"all clean", clean, clean, clean, ""},
    };
    LspProcess server;
    bool opened = false;
    for (const auto& c : cases) {
        dir.write_file("lib.vxl", c.lib);
        dir.write_file("a.vxl", c.a);
        dir.write_file("sub/b.vxl", c.b);
        ASSERT_TRUE(server.send(opened ? did_change(uri, main_text) : did_open(uri, main_text))) << c.name;
        opened = true;
        EXPECT_EQ(server.next(), diagnostics_of(uri, c.list)) << c.name;
    }
    // An open imported document gets its own diagnostics; its importer still
    // shows the error at its import.
    dir.write_file("lib.vxl", syntax_error);
    const std::string lib_uri = file_uri(dir / "lib.vxl");
    ASSERT_TRUE(server.send(did_open(lib_uri, syntax_error)));
    EXPECT_EQ(server.next(), diagnostics_of(lib_uri, diagnostic(6, 17, 18, parser_line)));
    ASSERT_TRUE(server.send(did_change(uri, main_text)));
    EXPECT_EQ(server.next(), diagnostics_of(uri, diagnostic(1, 0, 16, "lib.vxl:7:18: " + parser_line)));
    EXPECT_EQ(server.finish(), 0);
}

// The URI a publishDiagnostics notification is for, as written (the tests'
// URIs need no escapes); empty for any other message.
std::string published_uri(const std::string& message) {
    const std::string head =
        "{\"jsonrpc\":\"2.0\",\"method\":\"textDocument/publishDiagnostics\",\"params\":{\"uri\":\"";
    std::size_t end = message.find("\",\"diagnostics\":");
    if (!message.starts_with(head) || end == std::string::npos) return "";
    return message.substr(head.size(), end - head.size());
}

// A check reads the modules a document imports from disk, so the save of one
// checks again, once each, every open document whose imports lead to it,
// also through files on disk and a cycle among them; the others are left
// alone.
TEST(LspDiagnostics, ASaveChecksAgainTheDocumentsWhoseImportsLeadToTheSavedFile) {
    TempDir dir;
    const std::string broken = "fn f() {\n    let x: i32 = \"a\";\n}\n";
    const std::string clean = "fn f() {\n}\n";
    dir.write_file("lib.vxl", broken);
    dir.write_file("mid.vxl", "import \"lib.vxl\"\n");
    dir.write_file("ring1.vxl", "import \"ring2.vxl\"\n");
    dir.write_file("ring2.vxl", "import \"ring1.vxl\"\nimport \"mid.vxl\"\n");
    dir.write_file("alone.vxl", "import \"alone.vxl\"\n");
    auto uri = [&](const std::string& name) { return file_uri(dir / name); };
    // main imports lib directly and through mid; chain through a cycle on
    // disk; other reaches only a cycle of its own.
    const std::pair<std::string, std::string> documents[] = {
        {"lib.vxl", broken},
        {"main.vxl", "import \"lib.vxl\"\nimport \"mid.vxl\"\nfn main() {\n}\n"},
        {"chain.vxl", "import \"ring1.vxl\"\nfn main() {\n}\n"},
        {"other.vxl", "import \"alone.vxl\"\nfn main() {\n}\n"},
    };
    const std::string lib_error =
        diagnostic(0, 0, 16, "lib.vxl: Vexla tip hatasi: 'x' degiskeni icin 'i32' bekleniyordu, 'metin' bulundu.");
    LspProcess server;
    for (const auto& [name, text] : documents) {
        ASSERT_TRUE(server.send(did_open(uri(name), text)));
        std::optional<std::string> published = server.next();
        ASSERT_TRUE(published) << name;
        EXPECT_EQ(published_uri(*published), uri(name));
        if (name == "main.vxl") {
            EXPECT_EQ(*published, diagnostics_of(uri(name), lib_error));
        }
    }
    auto save = [&](const std::string& name) { return notification("textDocument/didSave", text_document(uri(name))); };
    // The messages that come until the reply to shutdown request `id` and
    // `count` others have come, without the reply, which may come anywhere
    // among them.
    auto until_reply_and = [&](const std::string& id, std::size_t count) {
        std::vector<std::string> messages;
        bool replied = false;
        while (messages.size() < count || !replied) {
            std::optional<std::string> message = server.next();
            if (!message) break;
            if (*message == result_of(id, "null")) replied = true;
            else messages.push_back(*message);
        }
        return messages;
    };
    auto uris_of = [](const std::vector<std::string>& messages) {
        std::vector<std::string> uris;
        for (const std::string& message : messages) uris.push_back(published_uri(message));
        return uris;
    };

    // lib is mended in the editor and saved.
    dir.write_file("lib.vxl", clean);
    ASSERT_TRUE(server.send(did_change(uri("lib.vxl"), clean)));
    EXPECT_EQ(server.next(), diagnostics_of(uri("lib.vxl"), ""));
    ASSERT_TRUE(server.send(save("lib.vxl")));
    ASSERT_TRUE(server.send(request("1", "shutdown", "{}")));
    std::vector<std::string> published = until_reply_and("1", 3);
    EXPECT_EQ(uris_of(published), (std::vector<std::string>{uri("lib.vxl"), uri("main.vxl"), uri("chain.vxl")}));
    if (published.size() > 1) {
        EXPECT_EQ(published[1], diagnostics_of(uri("main.vxl"), ""));
    }

    // Saved again once closed, as an editor may for a document the server
    // set aside: its importers are checked all the same.
    dir.write_file("lib.vxl", broken);
    ASSERT_TRUE(server.send(notification("textDocument/didClose", text_document(uri("lib.vxl")))));
    ASSERT_TRUE(server.send(save("lib.vxl")));
    ASSERT_TRUE(server.send(request("2", "shutdown", "{}")));
    published = until_reply_and("2", 2);
    EXPECT_EQ(uris_of(published), (std::vector<std::string>{uri("main.vxl"), uri("chain.vxl")}));
    if (!published.empty()) {
        EXPECT_EQ(published[0], diagnostics_of(uri("main.vxl"), lib_error));
    }
    std::vector<std::string> rest;
    EXPECT_EQ(server.finish(&rest), 0);
    EXPECT_EQ(rest, std::vector<std::string>{});
}

// A path that is not valid UTF-8, of an imported module or of the document
// itself, is shown with U+FFFD for each such byte instead of emptying the
// message.
TEST(LspDiagnostics, APathThatIsNotUtf8IsShownWithReplacementCharacters) {
    TempDir dir;
    const std::string module = "b\xff.vxl";
    const std::string shown_module = "b\xef\xbf\xbd.vxl";
    dir.write_file("a.vxl", "import \"" + module + "\"\n");
    dir.make_dirs("d\xff");
    const std::string not_found = "Aktarilacak modul dosyasi bulunamadi: 'yok.vxl': No such file or directory";
    const std::string imports_a = "import \"a.vxl\"\nfn main() {\n}\n";
    const struct {
        const char* name;
        std::string uri, text, module_text, list;
    } cases[] = {
        {"a message about the module", file_uri(dir / "main.vxl"), imports_a, "fn f() {\n    let x: i32 = \"a\";\n}\n",
         diagnostic(0, 0, 14,
                    shown_module + ": Vexla tip hatasi: 'x' degiskeni icin 'i32' bekleniyordu, 'metin' bulundu.")},
        {"a message that quotes the module's path", file_uri(dir / "main.vxl"), imports_a, "import \"yok.vxl\"\n",
         diagnostic(0, 0, 14,
                    shown_module + ":1: Parser hatasi: '" + dir.path() + "/" + shown_module + "':1 " + not_found)},
        {"a message that quotes the document's path", "file://" + dir.path() + "/d%FF/main.vxl", "import \"yok.vxl\"\n",
         "", diagnostic(0, 0, 1, "Parser hatasi: '" + dir.path() + "/d\xef\xbf\xbd/main.vxl':1 " + not_found)},
    };
    for (const auto& c : cases) {
        dir.write_file(module, c.module_text);
        const std::string& text = c.text;
        LspProcess server;
        ASSERT_TRUE(server.send(did_open(c.uri, text))) << c.name;
        EXPECT_EQ(server.next(), diagnostics_of(c.uri, c.list)) << c.name;
        EXPECT_EQ(server.finish(), 0) << c.name;
    }
}

std::string shown_of(int type, const std::string& message) {
    return "{\"jsonrpc\":\"2.0\",\"method\":\"window/showMessage\",\"params\":{\"type\":" + std::to_string(type) +
           ",\"message\":" + json_quote(message) + "}}";
}

std::string not_started_notice(const std::string& name, const std::string& reason) {
    return shown_of(
        1, "vexla lsp: the check of '" + name + "' could not start (" + reason + "); its last diagnostics stay.");
}

// A check that cannot start publishes nothing, so the editor keeps the
// document's last diagnostics; the user is shown why, once until a check
// starts again.
TEST(LspDiagnostics, ACheckThatCannotStartKeepsTheLastDiagnostics) {
    TempDir dir;
    const std::string binary = dir / "bin/vexla";
    dir.make_dirs("bin");
    auto install = [&] { fs::copy_file(VEXLA_BINARY, binary, fs::copy_options::overwrite_existing); };
    install();
    const std::string uri = file_uri(dir / "main.vxl");
    const std::string broken = "fn main() {\n    let x = 1 @ 2;\n}\n";
    const std::string not_started = not_started_notice(dir / "main.vxl", "No such file or directory");
    const std::string other_error = "fn main() {\n    yaz(1 + \n}\n";
    LspProcess server({}, "", false, binary);
    ASSERT_TRUE(server.send(did_open(uri, broken)));
    EXPECT_EQ(server.next(),
              diagnostics_of(
                  uri, diagnostic(1, 14, 15, "Parser hatasi: ';' bekleniyordu. (Bulunan: '@', satir: 2, sutun: 15)")));
    // The program file goes, as in an upgrade: the change is not checked and
    // nothing is published for it.
    fs::remove(binary);
    ASSERT_TRUE(server.send(did_change(uri, "fn main() {\n}\n")));
    EXPECT_EQ(server.next(), not_started);
    // Once a check starts again, the next failure is shown again, and only once.
    install();
    ASSERT_TRUE(server.send(did_change(uri, other_error)));
    EXPECT_EQ(server.next(),
              diagnostics_of(uri, diagnostic(2, 0, 1,
                                             "Parser hatasi: ifade bekleniyordu. Bulunan: '}' (satir: 3, "
                                             "sutun: 1)")));
    fs::remove(binary);
    ASSERT_TRUE(server.send(did_change(uri, broken)));
    EXPECT_EQ(server.next(), not_started);
    ASSERT_TRUE(server.send(did_change(uri, "fn main() {\n}\n")));
    std::vector<std::string> rest;
    EXPECT_EQ(server.finish(&rest), 0);
    EXPECT_TRUE(rest.empty()) << rest.front();
}

// A document whose copy cannot be written, neither beside it nor under
// TMPDIR, is not checked either: the user is shown why, once until a check
// starts again.
TEST(LspDiagnostics, ADocumentWhoseCopyCannotBeWrittenIsShownWhy) {
    const std::string broken = "fn main() {\n    let x = 1 @ 2;\n}\n";
    const std::string error =
        diagnostic(1, 14, 15, "Parser hatasi: ';' bekleniyordu. (Bulunan: '@', satir: 2, sutun: 15)");
    TempDir dir;
    // A document whose copy stands beside it: checked after the one before
    // it, its diagnostics show that one's check is over.
    const std::string beside = file_uri(dir / "beside.vxl");
    const struct {
        const char* name;
        std::string uri, shown_name;
        std::string tmpdir;  // a regular file stands there when it is `file`
        bool file;
        const char* reason;
    } cases[] = {
        {"an untitled document, TMPDIR missing", "untitled:Untitled-1", "untitled:Untitled-1", dir / "missing", false,
         "No such file or directory"},
        {"a missing directory, TMPDIR a regular file", file_uri(dir / "gone/main.vxl"), dir / "gone/main.vxl",
         dir / "plain", true, "Not a directory"},
    };
    for (const auto& c : cases) {
        if (c.file) dir.write_file("plain", "");
        LspProcess server({{"TMPDIR", c.tmpdir}});
        ASSERT_TRUE(server.send(did_open(c.uri, broken))) << c.name;
        EXPECT_EQ(server.next(), not_started_notice(c.shown_name, c.reason)) << c.name;
        // Shown once: the next failure says nothing.
        ASSERT_TRUE(server.send(did_change(c.uri, "fn main() {\n}\n")));
        ASSERT_TRUE(server.send(did_open(beside, "fn main() {\n}\n")));
        EXPECT_EQ(server.next(), diagnostics_of(beside, "")) << c.name;
        // With TMPDIR a directory the checks start again; once it goes, the
        // user is shown why again.
        fs::remove(c.tmpdir);
        fs::create_directory(c.tmpdir);
        ASSERT_TRUE(server.send(did_change(c.uri, broken)));
        EXPECT_EQ(server.next(), diagnostics_of(c.uri, error)) << c.name;
        fs::remove_all(c.tmpdir);
        ASSERT_TRUE(server.send(did_change(c.uri, "fn main() {\n}\n")));
        EXPECT_EQ(server.next(), not_started_notice(c.shown_name, "No such file or directory")) << c.name;
        std::vector<std::string> rest;
        EXPECT_EQ(server.finish(&rest), 0) << c.name;
        EXPECT_EQ(rest, std::vector<std::string>{}) << c.name;
    }
}

// After didClose nothing more is published for a document, also when it was
// set aside before its first check: 66 opened, then the first closed, all in
// one write.
TEST(LspDiagnostics, ADocumentClosedBeforeItsCheckIsNotPublished) {
    TempDir dir;
    auto uri_of = [&](int i) { return file_uri(dir / ("m" + std::to_string(i) + ".vxl")); };
    LspProcess server;
    ASSERT_TRUE(server.pause());
    std::string batch;
    auto framed = [](const std::string& body) {
        return "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    };
    for (int i = 0; i < 66; i++) batch += framed(did_open(uri_of(i), "fn g() {\n    yaz(1 + \n}\n"));
    batch += framed(notification("textDocument/didClose", text_document(uri_of(0))));
    ASSERT_TRUE(server.send_raw(batch));
    ASSERT_TRUE(server.resume());
    ASSERT_TRUE(server.send(request("1", "shutdown", "{}")));
    std::vector<std::string> published;
    for (std::optional<std::string> message = server.next(); message && *message != result_of("1", "null");
         message = server.next()) {
        if (message->find("publishDiagnostics") != std::string::npos) published.push_back(*message);
    }
    std::vector<std::string> rest;
    EXPECT_EQ(server.finish(&rest), 0);
    for (const std::string& message : rest) {
        if (message.find("publishDiagnostics") != std::string::npos) published.push_back(message);
    }
    // m1, set aside too, is still checked once; m0 never is.
    EXPECT_EQ(published.size(), 65u);
    for (const std::string& message : published) {
        EXPECT_EQ(message.find(json_quote(uri_of(0))), std::string::npos) << message;
    }
}

// The pid of the server's child that runs `check`, or 0.
pid_t check_child_of(pid_t server) {
    std::string children =
        read_file("/proc/" + std::to_string(server) + "/task/" + std::to_string(server) + "/children");
    for (std::size_t at = 0; at < children.size();) {
        std::size_t end = children.find(' ', at);
        std::string pid = children.substr(at, end - at);
        at = end == std::string::npos ? children.size() : end + 1;
        if (pid.empty()) continue;
        std::string command = read_file("/proc/" + pid + "/cmdline");
        if (command.find(std::string("\0check\0", 7)) != std::string::npos) return std::stoi(pid);
    }
    return 0;
}

// The state letter of a process in /proc; '?' when it is gone.
char process_state(pid_t pid) {
    std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
    std::size_t paren = stat.rfind(')');
    return paren == std::string::npos || paren + 2 >= stat.size() ? '?' : stat[paren + 2];
}

// A didClose that arrives while the document's check runs: the check's
// diagnostics are not published. The check child is stopped as soon as it
// shows up, so the close lands while it runs however fast the machine is; a
// check that ended before it was seen is simply tried again.
TEST(LspDiagnostics, ADocumentClosedDuringItsCheckIsNotPublished) {
    TempDir dir;
    const std::string uri = file_uri(dir / "main.vxl");
    std::string body = "fn main() {\n";
    for (int i = 0; i < 2000; i++) body += "    let x = 1 + 2;\n";
    body += "    yaz(1 + \n}\n";
    LspProcess server;
    pid_t child = 0;
    for (int attempt = 0; attempt < 50 && child == 0; attempt++) {
        std::string text = "// " + std::to_string(attempt) + "\n" + body;
        ASSERT_TRUE(server.send(attempt == 0 ? did_open(uri, text) : did_change(uri, text)));
        for (int look = 0; look < 200000 && child == 0; look++) child = check_child_of(server.pid());
        if (child != 0) kill(child, SIGSTOP);
        while (child != 0 && process_state(child) != 'T' && process_state(child) != 'Z' &&
               process_state(child) != '?') {}
        if (child != 0 && process_state(child) != 'T') child = 0;
        if (child == 0) {
            ASSERT_TRUE(server.next());  // its diagnostics, and another try
        }
    }
    ASSERT_NE(child, 0) << "no check was caught running";
    ASSERT_TRUE(server.send(notification("textDocument/didClose", text_document(uri))));
    kill(child, SIGCONT);
    ASSERT_TRUE(server.send(request("1", "shutdown", "{}")));
    EXPECT_EQ(server.next(), result_of("1", "null"));
    EXPECT_EQ(server.finish(), 0);
}

TEST(LspDiagnostics, APlantedLinkAtTheCopysNameIsNotWrittenThrough) {
    TempDir dir;
    dir.make_dirs("project");
    dir.make_dirs("tmp");
    dir.write_file("victim.txt", "keep me\n");
    const std::string uri = file_uri(dir / "project/main.vxl");
    LspProcess server({{"TMPDIR", dir / "tmp"}});
    const std::string link = dir / ("project/.vexla_lsp_" + std::to_string(server.pid()) + "_1.vxl");
    ASSERT_EQ(symlink((dir / "victim.txt").c_str(), link.c_str()), 0);

    ASSERT_TRUE(server.send(did_open(uri, "fn main() {\n    let x = 1 @ 2;\n}\n")));
    EXPECT_EQ(server.next(),
              diagnostics_of(
                  uri, diagnostic(1, 14, 15, "Parser hatasi: ';' bekleniyordu. (Bulunan: '@', satir: 2, sutun: 15)")));
    EXPECT_EQ(server.finish(), 0);
    EXPECT_EQ(read_file(dir / "victim.txt"), "keep me\n");
    struct stat info;
    ASSERT_EQ(lstat(link.c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode));
    EXPECT_TRUE(fs::is_empty(dir / "tmp"));  // the copy made there is gone too
}

// An encoded NUL byte in a URI does not cut the document's path: the copy is
// never made under the name in front of it.
TEST(LspDiagnostics, AnEncodedNulInTheUriNamesNoOtherDirectory) {
    TempDir dir;
    dir.make_dirs("tmp");
    const std::string uri = "file://" + dir.path() + "/new%00/main.vxl";
    LspProcess server({{"TMPDIR", dir / "tmp"}});
    ASSERT_TRUE(server.send(did_open(uri, "import \"yok.vxl\"\nfn main() {\n}\n")));
    EXPECT_EQ(
        server.next(),
        diagnostics_of(uri, diagnostic(0, 0, 1,
                                       "Parser hatasi: '" + dir.path() +
                                           "/new%00/main.vxl':1 Aktarilacak modul dosyasi bulunamadi: 'yok.vxl': No "
                                           "such file or directory")));
    EXPECT_EQ(server.finish(), 0);
    EXPECT_FALSE(fs::exists(dir / "new"));
    EXPECT_TRUE(fs::is_empty(dir / "tmp"));
}

}  // namespace

// Positions of `vexla lsp` on lines with Turkish letters: columns in UTF-16
// units by default, in bytes when the client offers "utf-8", each converted
// on the line of the file it is in.
#include <gtest/gtest.h>

#include <string>

#include "lsp_client.h"
#include "tests/support/temp_dir.h"

using namespace lsptest;

namespace {

// Line 2: the error '@' stands after three two-byte letters. Line 3: two
// two-byte letters stand before u.carpim and yaz. The last line ends in two
// two-byte letters.
const std::string MAIN_TEXT =
    "import \"util.vxl\" as u\n"
    "fn main() {\n"
    "    let ad = \"\xc3\xa7\xc4\x9f\xc3\xbc\" @ 2;\n"
    "    let s = \"\xc5\x9f\xc3\xa7\"; let c = u.carpim(1); yaz(s);\n"
    "} // \xc4\x9f\xc3\xbc";
// A lone CR ends the first line: carpim is declared on line 1.
const std::string UTIL_TEXT = "\rfn carpim(a: i32) -> i32 {\n    return a;\n}\n";

std::string range(int line, int start, int end) {
    return "{\"start\":{\"line\":" + std::to_string(line) + ",\"character\":" + std::to_string(start) +
           "},\"end\":{\"line\":" + std::to_string(line) + ",\"character\":" + std::to_string(end) + "}}";
}

// The columns that differ between the two units.
struct Columns {
    int error;     // of the '@' on line 2
    int call;      // of u.carpim on line 3
    int yaz;       // of yaz on line 3
    int text_end;  // of the document's last line
};

struct EncodingCase {
    const char* name;
    std::string capabilities;  // of the initialize request
    bool utf8;
    Columns columns;
};

TEST(LspEncoding, ColumnsCountInTheUnitsTheClientTakes) {
    const Columns utf16 = {19, 26, 39, 7};
    const Columns utf8 = {22, 28, 41, 9};
    const EncodingCase cases[] = {
        {"no encodings offered", "{}", false, utf16},
        {"UTF-16 offered alone", "{\"general\":{\"positionEncodings\":[\"utf-16\"]}}", false, utf16},
        {"UTF-8 among the offers", "{\"general\":{\"positionEncodings\":[\"utf-16\",\"utf-8\"]}}", true, utf8},
    };
    TempDir dir;
    dir.write_file("util.vxl", UTIL_TEXT);
    const std::string uri = file_uri(dir / "main.vxl");
    for (const EncodingCase& c : cases) {
        const Columns& at = c.columns;
        LspProcess server;
        server.send(request("1", "initialize", "{\"capabilities\":" + c.capabilities + "}"));
        std::optional<std::string> initialized = server.next();
        ASSERT_TRUE(initialized) << c.name;
        EXPECT_EQ(initialized->starts_with("{\"jsonrpc\":\"2.0\",\"id\":1,\"result\":{\"capabilities\":{"
                                           "\"positionEncoding\":\"utf-8\",\"textDocumentSync\":1,"),
                  c.utf8)
            << c.name << ": " << *initialized;

        server.send(did_open(uri, MAIN_TEXT));
        std::optional<std::string> diagnostics = server.next();
        ASSERT_TRUE(diagnostics) << c.name;
        EXPECT_NE(diagnostics->find("\"range\":" + range(2, at.error, at.error + 1)), std::string::npos)
            << c.name << ": " << *diagnostics;

        server.send(request("2", "textDocument/hover", at_position(uri, 3, at.yaz)));
        EXPECT_EQ(server.next(), result_of("2",
                                           "{\"contents\":{\"kind\":\"markdown\",\"value\":"
                                           "\"```vexla\\nprint / yaz(value) -> void\\n```\"}}"))
            << c.name;
        server.send(request("3", "textDocument/definition", at_position(uri, 3, at.call)));
        EXPECT_EQ(server.next(), result_of("3", "{\"uri\":" + json_quote(file_uri(dir / "util.vxl")) +
                                                    ",\"range\":" + range(1, 3, 9) + "}"))
            << c.name;
        server.send(request("4", "textDocument/formatting", text_document(uri)));
        std::optional<std::string> edit = server.next();
        ASSERT_TRUE(edit) << c.name;
        EXPECT_NE(edit->find("\"end\":{\"line\":4,\"character\":" + std::to_string(at.text_end) + "}"),
                  std::string::npos)
            << c.name << ": " << *edit;
        EXPECT_EQ(server.finish(), 0) << c.name;
    }
}

}  // namespace

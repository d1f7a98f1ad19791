// The formatter as a function from text to text: a table of lines, and the
// repository's own programs; both must keep the lexer's tokens and be fixed points.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/capture.h"
#include "tests/support/files.h"
#include "tests/support/format_property.h"
#include "tools/tools.h"

namespace {

namespace fs = std::filesystem;

// One row of the layout table: input goes to format_source_text and expected is the whole text it
// must return, byte for byte.
struct FormatCase {
    const char* what;
    std::string input;
    std::string expected;
};

// Inputs without a final newline gain one, so "x=-1" gives "x = -1\n", while empty and
// white-space-only input give nothing. Where a literal would hold two question marks before - or
// =, it is split in two or written with \? so no trigraph sequence appears in the source.
const FormatCase kFormatCases[] = {
    {"braces and comparison", "if(a==b){x=1;}", "if(a == b) { x = 1; }\n"},
    {"unary minus after =", "x=-1", "x = -1\n"},
    {"unary minus after return", "return -x;", "return -x;\n"},
    {"unary minus after dondur", "dondur -x;", "dondur -x;\n"},
    {"binary minus", "a-b", "a - b\n"},
    {"unary minus after && || ??",
     "a&&-b||-c?"
     "?-d",
     "a && -b || -c ?"
     "? -d\n"},
    {"minus after a postfix ? is binary", "f()?-1", "f()? - 1\n"},
    {"exponent signs stay tight", "x=1e-5+2.5E+3-y", "x = 1e-5 + 2.5E+3 - y\n"},
    {"a name ending in e is not an exponent", "x1e-5", "x1e - 5\n"},
    {"comma and colon", "f(a ,b )", "f(a, b)\n"},
    {"colon", "a : b", "a: b\n"},
    {"postfix question mark", "f() ?", "f()?\n"},
    {"two postfix question marks stay two", "x=f() ? ?;", "x = f()? ?;\n"},
    {"generic words are tight", "let x : List < Option < i32 >> = y;", "let x: List<Option<i32>> = y;\n"},
    {"closing generic brackets written apart join", "List < Option < i32 > > x", "List<Option<i32>> x\n"},
    {"three closing generic brackets join", "Option< List< Option< i32 > > >", "Option<List<Option<i32>>>\n"},
    {"from_json's closing generic brackets join", "from_json< List< i32 > >(s)", "from_json<List<i32>>(s)\n"},
    {"a closer and a comparison stay apart", "List < i32 > > x", "List<i32> > x\n"},
    {"a closer joins a >> that closes two more", "Option<Option<List<i32> >>", "Option<Option<List<i32>>>\n"},
    {"closers written every way join", "let x: List<List<List<List<i32> >> > >= y;",
     "let x: List<List<List<List<i32>>>> >= y;\n"},
    {"a closer before a >> that closes one level stays apart", "Option<List<i32> >> x", "Option<List<i32> >> x\n"},
    {"a closer before >= stays apart", "List<Option<i32> >= x", "List<Option<i32> >= x\n"},
    {"closers keep apart from >=", "f(a: List<List<List<List<Option<i32> > >>>= b)",
     "f(a: List<List<List<List<Option<i32>>>> >= b)\n"},
    // Three joined closers read ">> >": the ">" alone joins a ">" after it,
    // four read ">> >>", whose ">>" does not.
    {"an odd run of closers keeps apart from a >> that closes one level", "Option<List<List<Option<i32> >> >> x",
     "Option<List<List<Option<i32>>> >> x\n"},
    {"an even run of closers joins a >> that closes one level", "Option<List<List<List<Option<i32>> >> >> x",
     "Option<List<List<List<Option<i32>>>>>> x\n"},
    {"a comment between closers keeps them apart", "Option<Option<List<i32> /*c*/ >>",
     "Option<Option<List<i32> /*c*/>>\n"},
    {"generic bracket before a name", "fn f(a: List<i32>x)", "fn f(a: List<i32> x)\n"},
    {"other words compare", "a<b", "a < b\n"},
    {"from_json generic", "from_json < T > (s)", "from_json<T>(s)\n"},
    {"strings keep their bytes", "x=\"a=b  c\";y=1", "x = \"a=b  c\"; y = 1\n"},
    {"escaped quote inside a string", "x=\"a\\\"=b\"+1", "x = \"a\\\"=b\" + 1\n"},
    {"strings inside interpolation keep their bytes", "s=$\"{f(\"a=b\")}\";t=2", "s = $\"{f(\"a=b\")}\"; t = 2\n"},
    {"interpolation with nested braces", "s=$\"a{ {1} }b\"+c", "s = $\"a{ {1} }b\" + c\n"},
    {"character literals keep their bytes", "c='=';d='  '", "c = '='; d = '  '\n"},
    {"line comment gets a blank", "x=1;//note", "x = 1; // note\n"},
    {"doc comment stays", "///doc", "///doc\n"},
    {"a tab after // is its blank", "x//\tnote", "x //\tnote\n"},
    {"a vertical tab or form feed after // is not", "x//\vnote\ny//\fnote", "x // \vnote\ny // \fnote\n"},
    {"white space of any kind between tokens becomes one blank", "f(\ta,\vb)\fx\v=\f1\r", "f(a, b) x = 1\n"},
    {"block comment inline", "x=1;/*a=b*/ y=2", "x = 1; /*a=b*/ y = 2\n"},
    {"arrows and compound assignments", "a+=1;b-=2;f()->i32;x=>y", "a += 1; b -= 2; f() -> i32; x => y\n"},
    {"empty braces", "fn f(){}", "fn f() {}\n"},
    {"closing brace before ;", "S{a:1};", "S { a: 1 };\n"},
    {"negation and logic stay tight", "if(!a&&b){", "if(!a && b) {\n"},
    {"for header semicolons", "for(;;){", "for(;;) {\n"},
    {"indentation follows braces", "fn f() {\nif (a) {\nx = 1;\n}\n}\n",
     "fn f() {\n    if (a) {\n        x = 1;\n    }\n}\n"},
    {"a closing brace at depth 0 stays at the margin", "}\nx=1\n", "}\nx = 1\n"},
    {"a brace in a string or comment does not indent", "s=\"{\";// {\nx=1\n", "s = \"{\"; // {\nx = 1\n"},
    {"a brace in a character literal does not indent", "c='{';\nx=1\n", "c = '{';\nx = 1\n"},
    {"a closing bracket alone keeps the depth", "fn f() {\nlet a = [\n1,\n]\n}\n",
     "fn f() {\n    let a = [\n    1,\n    ]\n}\n"},
    {"block comment lines keep their indentation", "fn f() {\n/* one\n      two\n  */ x=1;\n}\n",
     "fn f() {\n    /* one\n      two\n  */ x = 1;\n}\n"},
    {"blank lines collapse and vanish at the top", "\n\n\nx\n\n\n\ny\n\n", "x\n\ny\n\n"},
    {"CRLF and lone CR end lines", "a\r\nb\rc\r\n", "a\nb\nc\n"},
    {"trailing white space goes", "x = 1;   \t\n", "x = 1;\n"},
    {"braces never take the depth below zero", "}}\n{\nx\n", "} }\n{\n    x\n"},
    {"braces in a block comment do not count", "{ /* }\n} */ {\nx\n", "{ /* }\n} */ {\n        x\n"},
    // Nothing that changes what the lexer reads.
    {"a lone CR in a line comment is comment text", "print(1); // note\rprint(2);\n", "print(1); // note\rprint(2);\n"},
    {"a lone CR in a block comment is comment text", "x=1;/* a\rb */\n", "x = 1; /* a\rb */\n"},
    {"an interpolation going on over lines keeps its text", "print($\"a{\n    \"b\"}c\");\n",
     "print($\"a{\n    \"b\"}c\");\n"},
    {"the later lines of an interpolation are laid out as code", "s=$\"a  b{\nf( x ,y )}  c{ z }\";\n",
     "s = $\"a  b{\n    f(x, y)}  c{ z }\";\n"},
    {"a comment inside an interpolation hides its braces", "s=$\"a{ x /* }\n } */ }b\";\n",
     "s = $\"a{ x /* }\n } */ }b\";\n"},
    {"a character literal over lines keeps its bytes", "c='\"\n  {  ';\nx=1\n", "c = '\"\n  {  ';\nx = 1\n"},
    {"a character literal left open at the end keeps its bytes", "c='ab \n ", "c = 'ab \n "},
    {"operators of several characters stay whole", "x=a<<2;y++;z--;a::b;c?\?=d;e>>1;r=0..3",
     "x = a << 2; y++; z--; a::b; c ?\?= d; e >> 1; r = 0..3\n"},
    {"two colons apart stay apart", "a : : b", "a: : b\n"},
    {"a number after a dot keeps its exponent", "x=a.1e+5+b1.2e-3", "x = a.1e+5 + b1.2e-3\n"},
    {"a byte order mark keeps its place", "\n\xEF\xBB\xBFx", "\n\xEF\xBB\xBFx\n"},
    {"empty input", "", ""},
    {"only white space", " \n\t\n", ""},
};

TEST(Format, Lines) {
    for (const FormatCase& c : kFormatCases) {
        // A nullopt means the formatter refused the input; ASSERT stops the test here because the
        // next line dereferences out.
        std::optional<std::string> out = format_source_text(c.input);
        ASSERT_TRUE(out) << c.what;
        EXPECT_EQ(*out, c.expected) << c.what;
        std::string fault;
        // Each input also goes through format_property_fault, and only an empty fault string
        // passes; a non-empty one is printed with the case's text.
        capture_output([&] { fault = format_property_fault(c.input); });
        EXPECT_EQ(fault, "") << c.what;
    }
}

// The promise lets closing brackets written apart join and nothing more: no
// bracket is split, lost or gained, and none joins what follows it.
TEST(Format, OnlyClosingBracketsWrittenApartMayJoin) {
    // before and after are two source texts; same says whether format_token_difference must find
    // their tokens equal under the promise, which it reports with an empty string.
    const struct {
        const char* what;
        const char* before;
        const char* after;
        bool same;
    } cases[] = {
        {"two closers join", "a > > b", "a >> b", true},
        {"a closer joins a >> after it", "a > >> b", "a >>> b", true},
        {"three closers join", "a > > > b", "a >>> b", true},
        {"closers join every way", "a > >> > b", "a >>>> b", true},
        {"a >> joins a closer after it", "a >> > b", "a >>> b", true},
        {"a >> is never split", "a >> b", "a > > b", false},
        {"a joined >>> is never split", "a >>> b", "a > >> b", false},
        {"no bracket is gained", "a > b", "a >> b", false},
        {"no bracket is lost", "a > >> b", "a >> b", false},
        {"a closer never joins >=", "a > >= b", "a >>= b", false},
        {"a closer never joins =", "a > = b", "a >= b", false},
        {"what follows the closers still counts", "a > > b", "a >> c", false},
    };
    for (const auto& c : cases) {
        std::string difference;
        // For example, "a > >> b" holds three closing brackets: "a >>> b" keeps all three and
        // counts as the same, while "a >> b" has lost one and must yield a non-empty difference,
        // printed after the case name.
        capture_output([&] { difference = format_token_difference(c.before, c.after); });
        EXPECT_EQ(difference.empty(), c.same) << c.what << ": " << difference;
    }
}

TEST(Format, IndentationStopsAtSixtyFourLevels) {
    // Seventy opening braces on one line put x at depth 70, past the cap of 64 levels.
    std::string input(70, '{');
    input += "\nx\n";
    std::optional<std::string> out = format_source_text(input);
    ASSERT_TRUE(out);
    // At four spaces a level the cap gives 64 × 4 = 256 spaces. Everything up to the first newline
    // is cut off, so only x's line is checked, whatever became of the braces.
    EXPECT_EQ(out->substr(out->find('\n') + 1), std::string(256, ' ') + "x\n");
}

// ---- the repository's programs ----------------------------------------------------

// Every .vxl file of the repository and every .vxl file written by an
// end-to-end case ("--- file name.vxl" sections).
std::vector<std::pair<std::string, std::string>> corpus() {
    // Each entry pairs a name for failure messages with the program's text.
    std::vector<std::pair<std::string, std::string>> programs;
    // Each of the three trees is walked below VEXLA_SOURCE_DIR; recursive_directory_iterator
    // throws if one cannot be opened.
    for (const char* top : {"examples", "tests", "bench"}) {
        for (const auto& entry : fs::recursive_directory_iterator(fs::path(VEXLA_SOURCE_DIR) / top)) {
            std::string path = entry.path().string();
            // A .vxl file is one program, named by its path.
            if (entry.path().extension() == ".vxl") programs.emplace_back(path, read_file(path));
            // Only .cases files go further; any other extension is done with here.
            if (entry.path().extension() != ".cases") continue;
            std::istringstream table(read_file(path));
            std::string line, name, text;
            bool in_program = false;
            // flush stores the section being read if it was a program and empties text either way;
            // it runs at each header and once more after the last line, so the final section is
            // not lost.
            auto flush = [&] {
                if (in_program) programs.emplace_back(path + ": " + name, text);
                in_program = false;
                text.clear();
            };
            // getline splits on \n only, so a \r before it stays part of the line's text.
            while (std::getline(table, line)) {
                // Any line starting with "--- " or "=== " ends the section before it; only a "---
                // file name.vxl" header starts a program, so a header such as "--- file main.vxl"
                // starts one, while any other header starts a section whose lines are skipped.
                if (line.starts_with("--- ") || line.starts_with("=== ")) {
                    flush();
                    in_program = line.starts_with("--- file ") && line.ends_with(".vxl");
                    // The whole header line is kept as the name, so a program is reported as
                    // "path: --- file main.vxl".
                    name = line;
                    continue;
                }
                // getline drops the newline, so each line gets one back: a program always ends in
                // a newline, even when the file's last line had none.
                if (in_program) text += line + "\n";
            }
            flush();
        }
    }
    return programs;
}

TEST(Format, RepositoryProgramsKeepTheirTokensAndAreFixedPoints) {
    std::vector<std::pair<std::string, std::string>> programs = corpus();
    // An empty corpus would let the loop below pass without checking anything.
    ASSERT_FALSE(programs.empty());
    for (const auto& [name, text] : programs) {
        std::string fault;
        capture_output([&] { fault = format_property_fault(text); });
        EXPECT_EQ(fault, "") << name;
        // A lexer-error fixture has no tokens to keep, yet it is laid out once and for all.
        std::optional<std::string> once = format_source_text(text);
        // Every program of the corpus must be accepted by the formatter, a lexer-error fixture
        // included.
        ASSERT_TRUE(once) << name;
        // EXPECT_EQ on two optionals compares presence and value: formatting the result once more
        // must succeed and return exactly the same text.
        EXPECT_EQ(format_source_text(*once), once) << name;
    }
}

}  // namespace

/*
 * Tests the loader, which reads an entry file, follows its imports and splices each imported
 * module's top-level statements into one Program, along with module paths, import links (with
 * aliases) and generic instances. Every load goes through the load helper, which captures both
 * output streams, checks that the descriptor count is unchanged and that a failed load leaves the
 * program empty. The statements, modules and links helpers flatten a loaded program into short
 * strings that each test compares with an expected line. The tests build file trees in a TempDir
 * and cover splice order, finding one module under different paths, error text, cycle reports, the
 * module and link limits, and where imports are looked up: the VEXLA_STDLIB directory, a project's
 * vexla.toml dependencies and its .vexla/deps folder.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "frontend/frontend.h"
#include "tests/support/capture.h"
#include "tests/support/files.h"
#include "tests/support/scoped_state.h"
#include "tests/support/temp_dir.h"

namespace {

// The outcome of one load_program call: result is 1 on success and 0 on failure, as the tests
// assert, and out/err hold what was printed to each stream.
struct Load {
    int result = 0;
    Program program;
    std::string out, err;
};

// Runs one load, capturing both streams, and checks the failure hygiene: a
// failed load leaves the program empty and no file open.
void load(const std::string& path, Load& load) {
    // Counting descriptors before and after catches any file the loader opens and leaves open, on
    // the success path and on every failure path alike.
    int descriptors_before = open_descriptor_count();
    Captured printed = capture_output([&] { load.result = load_program(path.c_str(), &load.program); });
    load.out = std::move(printed.out);
    load.err = std::move(printed.err);
    EXPECT_EQ(open_descriptor_count(), descriptors_before);
    // Only a failure is checked here: stmts must be empty and both module and generic tables null,
    // so nothing from a half-finished load survives.
    if (!load.result) {
        EXPECT_TRUE(load.program.stmts.empty());
        EXPECT_EQ(load.program.modules, nullptr);
        EXPECT_EQ(load.program.generics, nullptr);
    }
}

// "name@module" of every top-level statement, in order.
std::string statements(const Program& program) {
    std::string text;
    // Items are joined by single spaces, with no leading space. The number after "@" is the module
    // index, with 0 for the entry file, so "c1@2" is a statement spliced in from the third module
    // loaded.
    for (const StmtNode& stmt : program.stmts)
        text += (text.empty() ? "" : " ") + stmt.name + "@" + std::to_string(stmt.module);
    return text;
}

// Module paths relative to the tree, by index.
std::string modules(const Program& program, const TempDir& tree) {
    std::string text;
    // Only called after an asserted successful load, where modules is set. Paths are stored in
    // full, and printing them relative to the tree root turns them into forms such as "lib/b.vxl".
    for (const std::string& path : program.modules->paths)
        text += (text.empty() ? "" : " ") + std::filesystem::relative(path, tree.path()).string();
    return text;
}

// "importer>target" or "importer>target:alias" of every link, in order.
std::string links(const Program& program) {
    std::string text;
    // Both numbers are indices into modules->paths. An import without an alias prints as "0>1",
    // and one with an alias prints as "1>2:cc".
    for (const ImportEntry& link : program.modules->imports) {
        text +=
            (text.empty() ? "" : " ") + std::to_string(link.importer_module) + ">" + std::to_string(link.target_module);
        if (!link.alias.empty()) text += ":" + link.alias;
    }
    return text;
}

// Trace: main (module 0) runs m1, then imports b (module 1). b imports c (module 2) as cc, so c1
// and c2 come before b1. Back in main come m2, then "aktar" of c, which is already loaded and adds
// only a link, and finally m3. The link 1>2:cc is listed before 0>1, so a link is recorded once
// the imported module has finished loading.
TEST(Loader, SplicesModulesDepthFirstAtTheirFirstImport) {
    TempDir tree;
    std::string main = tree.write_file("main.vxl",
                                       "let m1 = 1;\n"
                                       "import \"lib/b.vxl\"\n"
                                       "let m2 = 2;\n"
                                       "aktar \"lib/c.vxl\";\n"
                                       "let m3 = List<i32>.Empty;\n");
    tree.write_file("lib/b.vxl", "import \"c.vxl\" as cc;\nlet b1 = 1;\n");
    tree.write_file("lib/c.vxl", "let c1 = 1;\nlet c2 = Option<i32>.None;\n");
    Load result;
    load(main, result);
    ASSERT_EQ(result.result, 1) << result.err << result.out;
    // Neither stream gets any output from a successful load.
    EXPECT_EQ(result.err + result.out, "");
    EXPECT_EQ(statements(result.program), "m1@0 c1@2 c2@2 b1@1 m2@0 m3@0");
    EXPECT_EQ(modules(result.program, tree), "main.vxl lib/b.vxl lib/c.vxl");
    EXPECT_EQ(links(result.program), "1>2:cc 0>1 0>2");
    // Loading does not resolve the program; it stays in the unresolved state.
    EXPECT_EQ(result.program.resolved, ResolveState::unresolved);
    // Generic instances written in any module reach the program.
    ASSERT_NE(result.program.generics, nullptr);
    // Generic instances follow the spliced order: Option<i32> in c (module 2) comes before
    // List<i32> in main's m3, and each instance keeps the module it was written in.
    ASSERT_EQ(result.program.generics->items.size(), 2u);
    EXPECT_EQ(result.program.generics->items[0].kind, TYPE_OPTION);
    EXPECT_EQ(result.program.generics->items[0].module, 2);
    EXPECT_EQ(result.program.generics->items[1].kind, TYPE_LIST);
    EXPECT_EQ(result.program.generics->items[1].module, 0);
}

// One file is reached through a repeated path, a ./sub/.. detour, a symlink, a hard link and an
// absolute path, and is still loaded once. A hard link has its own path, so telling it apart takes
// more than comparing the path text.
TEST(Loader, OneModuleUnderSeveralPathsAndAliases) {
    TempDir tree;
    tree.write_file("b.vxl", "let b1 = 1;\n");
    // The symlink target is relative, so it resolves inside the tree, next to soft.vxl.
    std::filesystem::create_symlink("b.vxl", tree / "soft.vxl");
    std::filesystem::create_hard_link(tree / "b.vxl", tree / "hard.vxl");
    tree.make_dirs("sub");
    std::string main = tree.write_file("main.vxl",
                                       "import \"b.vxl\"\n"
                                       "import \"b.vxl\" as x\n"
                                       "import \"./sub/../b.vxl\" as x\n"
                                       "import \"soft.vxl\"\n"
                                       "import \"hard.vxl\" olarak y\n"
                                       "import \"" +
                                           (tree / "b.vxl") +
                                           "\";\n"
                                           "let m = 1;\n");
    Load result;
    load(main, result);
    ASSERT_EQ(result.result, 1) << result.err << result.out;
    EXPECT_EQ(statements(result.program), "b1@1 m@0");
    EXPECT_EQ(modules(result.program, tree), "main.vxl b.vxl");
    // The second 'as x' import and the bare imports repeat an existing importer, target and alias,
    // and add no new link; "olarak" gives the alias y, just as "as" would.
    EXPECT_EQ(links(result.program), "0>1 0>1:x 0>1:y");
    // When no module writes a generic instance, generics stays null rather than pointing at an
    // empty table.
    EXPECT_EQ(result.program.generics, nullptr);
}

TEST(Loader, ImportErrors) {
    TempDir tree;
    tree.write_file("b.vxl", "let b = 1;\n");
    tree.write_file("c.vxl", "let c = 1;\n");
    tree.write_file("bad.vxl", "let b = 1;\nlet \"x");
    tree.make_dirs("folder.vxl");
    const std::string main = tree / "main.vxl";
    // out defaults to empty; only the syntax-error row expects its message on stdout rather than
    // stderr.
    struct Row {
        const char* name;
        std::string source;
        std::string err;
        std::string out = "";
    };
    const Row rows[] = {
        {"path not a string", "let a = 1;\nimport b\n",
         "Parser hatasi: '" + main + "':2 import dosya yolu string olmali.\n"},
        {"alias not a name", "import \"b.vxl\" as 5\n", "Parser hatasi: Modul alias adi gerekli.\n"},
        {"alias is a keyword", "aktar \"b.vxl\" olarak fn\n", "Parser hatasi: Modul alias adi gerekli.\n"},
        {"empty path", "\n\nimport \"\" as e;\n", "Parser hatasi: '" + main + "':3 Bos modul yolu.\n"},
        {"missing file", "import \"nope.vxl\"\n",
         "Parser hatasi: '" + main +
             "':1 Aktarilacak modul dosyasi bulunamadi: 'nope.vxl': No such file or directory\n"},
        {"missing file in a missing directory", "\nimport \"x/y.vxl\"\n",
         "Parser hatasi: '" + main +
             "':2 Aktarilacak modul dosyasi bulunamadi: 'x/y.vxl': No such file or directory\n"},
        {"a directory is no module", "import \"./folder.vxl\"\n",
         "Parser hatasi: '" + main + "':1 Aktarilacak modul dosyasi bulunamadi: './folder.vxl': Is a directory\n"},
        {"control bytes of the import text shown escaped", "import \"x/a\\nb\\t.vxl\"\n",
         "Parser hatasi: '" + main +
             "':1 Aktarilacak modul dosyasi bulunamadi: 'x/a\\x0Ab\\x09.vxl': No such file or directory\n"},
        {"missing file after a generic type", "let g = Option<i32>.None;\nimport \"nope.vxl\"\n",
         "Parser hatasi: '" + main +
             "':2 Aktarilacak modul dosyasi bulunamadi: 'nope.vxl': No such file or directory\n"},
        {"alias taken by another module", "import \"b.vxl\" as x\nimport \"c.vxl\" as x\n",
         "Vexla modul hatasi: Alias zaten tanimli: 'x'\n"},
        {"lexer error in an imported module", "import \"bad.vxl\"\n",
         "Lexer hatasi: Kapatilmamis metin (satir: 2, sutun: 5).\n"},
        {"syntax error after an import", "import \"b.vxl\"\nlet 5\n", "",
         "Parser hatasi: degisken adi bekleniyordu. Bulunan: '5'\n"},
    };
    // Each row overwrites main.vxl at the same path, so every load starts from a fresh source in
    // the same tree.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        tree.write_file("main.vxl", row.source);
        Load result;
        load(main, result);
        EXPECT_EQ(result.result, 0);
        EXPECT_EQ(result.err, row.err);
        EXPECT_EQ(result.out, row.out);
    }
}

// A bad entry file fails before any parsing: a missing path and a directory give different
// messages, and neither has an importer location.
TEST(Loader, EntryFileErrorsComeFromTheLexer) {
    TempDir tree;
    tree.make_dirs("dir.vxl");
    struct Row {
        std::string path;
        std::string err;
    };
    const Row rows[] = {
        {tree / "none.vxl", "Vexla kaynak yolu hatasi: '" + (tree / "none.vxl") + "': No such file or directory\n"},
        {tree / "dir.vxl", "Vexla kaynak hatasi: normal dosya gerekli: '" + (tree / "dir.vxl") + "'\n"},
    };
    for (const Row& row : rows) {
        Load result;
        load(row.path, result);
        EXPECT_EQ(result.result, 0);
        EXPECT_EQ(result.err, row.err);
    }
    // For a missing entry file, a null program pointer still just returns 0.
    EXPECT_EQ(load_program((tree / "none.vxl").c_str(), nullptr), 0);
}

TEST(Loader, CyclesAreReportedWithTheWholeImportStack) {
    TempDir tree;
    std::string self = tree.write_file("self.vxl", "let s = 1;\nimport \"self.vxl\"\n");
    std::string b = tree.write_file("b.vxl", "import \"c.vxl\"\n");
    std::string c = tree.write_file("c.vxl", "import \"./b.vxl\"\n");
    std::string x = tree.write_file("x.vxl", "import \"y.vxl\"\n");
    tree.write_file("y.vxl", "import \"x-link.vxl\"\n");
    std::filesystem::create_hard_link(x, tree / "x-link.vxl");

    struct Row {
        std::string entry;
        std::string err;
    };
    // A report lists every module on the import stack, one per line and joined by " ->", and ends
    // with the path that closed the cycle.
    const Row rows[] = {
        {self, "Vexla modul hatasi: Dongusel import:\n  " + self + " ->\n  " + self + "\n"},
        {b, "Vexla modul hatasi: Dongusel import:\n  " + b + " ->\n  " + c + " ->\n  " + b + "\n"},
        // The module imported again is reported under the path it was reached by.
        {x, "Vexla modul hatasi: Dongusel import:\n  " + x + " ->\n  " + (tree / "y.vxl") + " ->\n  " +
                (tree / "x-link.vxl") + "\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.entry);
        Load result;
        load(row.entry, result);
        EXPECT_EQ(result.result, 0);
        EXPECT_EQ(result.err, row.err);
        EXPECT_EQ(result.out, "");
    }
}

// A cycle that closes in the middle of the stack still lists every module
// being parsed, from the entry file on.
TEST(Loader, CycleReportStartsAtTheEntryFile) {
    TempDir tree;
    std::string main = tree.write_file("main.vxl", "import \"a.vxl\"\n");
    std::string a = tree.write_file("a.vxl", "import \"b.vxl\"\n");
    std::string b = tree.write_file("b.vxl", "import \"a.vxl\"\n");
    Load result;
    load(main, result);
    // b imports a while a is still being parsed, and main heads the stack even though it is not
    // part of the cycle.
    EXPECT_EQ(result.err,
              "Vexla modul hatasi: Dongusel import:\n  " + main + " ->\n  " + a + " ->\n  " + b + " ->\n  " + a + "\n");
}

// The entry file imports m1 ... mN, each an empty module.
std::string write_fan_out(const TempDir& tree, int imports) {
    // Each m<i> holds a single statement, "let v<i> = 1;". With N imports the program has N+1
    // modules, counting main.
    std::string main;
    for (int i = 1; i <= imports; i++) {
        tree.write_file("m" + std::to_string(i) + ".vxl", "let v" + std::to_string(i) + " = 1;\n");
        main += "import \"m" + std::to_string(i) + ".vxl\"\n";
    }
    return tree.write_file("main.vxl", main);
}

// 63 imports plus main make 64 modules, which is accepted. The last statement belongs to module
// 63, so the indices run from 0 to 63.
TEST(Loader, SixtyFourModulesAtMost) {
    TempDir tree;
    Load full;
    load(write_fan_out(tree, 63), full);
    ASSERT_EQ(full.result, 1) << full.err;
    EXPECT_EQ(full.program.modules->paths.size(), 64u);
    EXPECT_EQ(full.program.stmts.back().module, 63);

    Load over;
    // Rewriting main in the same tree adds m64, a 65th module, and the error names that file.
    load(write_fan_out(tree, 64), over);
    EXPECT_EQ(over.result, 0);
    EXPECT_EQ(over.err, "Vexla modul hatasi: Dosya siniri asildi (64): '" + (tree / "m64.vxl") + "'\n");
}

TEST(Loader, SixtyFourModulesAlsoInOneChain) {
    TempDir tree;
    // Each c<i> imports c<i+1> before its own let, so the deepest module is spliced first.
    auto write_chain = [&](int length) {
        for (int i = 0; i < length; i++) {
            std::string next = i + 1 < length ? "import \"c" + std::to_string(i + 1) + ".vxl\"\n" : "";
            tree.write_file("c" + std::to_string(i) + ".vxl", next + "let v" + std::to_string(i) + " = 1;\n");
        }
    };
    // A 64-deep chain is within the limit; v63 from c63 comes first and v0 comes last.
    write_chain(64);
    Load full;
    load(tree / "c0.vxl", full);
    ASSERT_EQ(full.result, 1) << full.err;
    EXPECT_EQ(full.program.stmts.front().name, "v63");
    EXPECT_EQ(full.program.stmts.back().name, "v0");

    // c63 is rewritten to import c64, so the same limit trips on nesting depth, not only on a fan
    // of imports, and the error names c64.
    write_chain(65);
    Load over;
    load(tree / "c0.vxl", over);
    EXPECT_EQ(over.err, "Vexla modul hatasi: Dosya siniri asildi (64): '" + (tree / "c64.vxl") + "'\n");
}

// Every import has a different alias, so each one adds its own link to the single module b. 4096
// links fit, and the 4097th fails with no location.
TEST(Loader, ImportLinksAtMost4096) {
    TempDir tree;
    tree.write_file("b.vxl", "let b = 1;\n");
    auto write_aliases = [&](int count) {
        std::string main;
        for (int i = 0; i < count; i++) main += "import \"b.vxl\" as a" + std::to_string(i) + "\n";
        return tree.write_file("main.vxl", main);
    };
    Load full;
    load(write_aliases(4096), full);
    ASSERT_EQ(full.result, 1) << full.err;
    EXPECT_EQ(full.program.modules->imports.size(), 4096u);

    Load over;
    load(write_aliases(4097), over);
    EXPECT_EQ(over.result, 0);
    EXPECT_EQ(over.err, "Vexla modul hatasi: Import baglanti siniri asildi.\n");
}

// ---------------------------------------------------------------------------
// Where imports are found

TEST(LoaderRoads, StandardLibraryOnlyForPlainNames) {
    TempDir tree;
    tree.write_file("stdlib/json.vxl", "let json = 1;\n");
    tree.write_file("stdlib/x/y.vxl", "let y = 1;\n");
    // The directory app/json.vxl is passed over as a module, so the lookup goes on to the library
    // copy.
    tree.make_dirs("app/json.vxl");  // a directory beside the importer does not hide the library
    std::string main = tree.write_file("app/main.vxl", "import \"json.vxl\"\n");
    ScopedEnv env;
    env.set("VEXLA_STDLIB", tree / "stdlib");
    Load found;
    load(main, found);
    ASSERT_EQ(found.result, 1) << found.err;
    EXPECT_EQ(modules(found.program, tree), "app/main.vxl stdlib/json.vxl");

    // A path with a slash is not looked up in the library, even though stdlib/x/y.vxl exists.
    tree.write_file("app/main.vxl", "import \"x/y.vxl\"\n");
    Load with_slash;
    load(main, with_slash);
    EXPECT_EQ(with_slash.err, "Parser hatasi: '" + main +
                                  "':1 Aktarilacak modul dosyasi bulunamadi: 'x/y.vxl': No such file or directory\n");

    // Without a library directory the message carries that look-up's error.
    tree.write_file("app/main.vxl", "import \"nope.vxl\"\n");
    env.set("VEXLA_STDLIB", tree / "stdlib-missing");
    Load no_stdlib;
    load(main, no_stdlib);
    EXPECT_EQ(no_stdlib.err, "Parser hatasi: '" + main +
                                 "':1 Aktarilacak modul dosyasi bulunamadi: 'nope.vxl': No such file or directory\n");
    // With the library path pointing at a regular file, the error becomes "Not a directory". So
    // the message carries the errno of the last look-up tried, the library one, rather than the
    // importer-relative one.
    env.set("VEXLA_STDLIB", tree / "app/main.vxl");
    Load not_dir;
    load(main, not_dir);
    EXPECT_EQ(not_dir.err,
              "Parser hatasi: '" + main + "':1 Aktarilacak modul dosyasi bulunamadi: 'nope.vxl': Not a directory\n");
}

TEST(LoaderRoads, ProjectPackages) {
    TempDir tree;
    ScopedEnv env;
    env.set("VEXLA_STDLIB", tree.make_dirs("stdlib"));
    // Only keys under a plain [dependencies] header count. Keys under [package],
    // [dependencies.extra] and [dev], and the commented line, are ignored. For a repeated key the
    // first entry wins. In an inline table only path is used, and relative paths start from the
    // manifest's directory. \" becomes a quote, and a backslash before another character is kept.
    tree.write_file("proj/vexla.toml",
                    "[package]\n"
                    "name = \"app\"\n"
                    "local = \"not-this\"\n"
                    "[dependencies.extra]\n"
                    "local = \"not-this\"\n"
                    "[dependencies] # comment\n"
                    "  # local = \"not-this\"\n"
                    "other = { subpath = \"not-this\", version = \"1.0\", path = \"../libs/other\" }\n"
                    "local = \"../libs/local\"\n"
                    "local = \"not-this-either\"\n"
                    "absolute = { path = \"" +
                        (tree / "abs/pkg") +
                        "\" }\n"
                        "nopath = { version = \"2.0\" }\n"
                        "quoted = { path = \"../libs/q\\\"uote\" }\n"
                        "raw = \"../libs/back\\slash\"\n"
                        "[dev]\n"
                        "late = \"../libs/late\"\n");
    tree.write_file("proj/.vexla/deps/web/src/lib.vxl", "let web = 1;\n");
    tree.write_file("proj/.vexla/deps/web/src/util.vxl", "let web_util = 1;\n");
    tree.write_file("proj/.vexla/deps/web/extra.vxl", "let web_extra = 1;\n");
    tree.write_file("proj/.vexla/deps/mainonly/src/main.vxl", "let mainonly = 1;\n");
    tree.write_file("proj/.vexla/deps/flat/lib.vxl", "let flat = 1;\n");
    tree.write_file("libs/local/src/lib.vxl", "let local = 1;\n");
    tree.write_file("libs/other/lib.vxl", "let other = 1;\n");
    tree.write_file("libs/late/lib.vxl", "let late = 1;\n");
    tree.write_file("abs/pkg/src/lib.vxl", "let absolute = 1;\n");
    tree.write_file("libs/q\"uote/lib.vxl", "let quoted = 1;\n");
    tree.write_file("libs/back\\slash/lib.vxl", "let raw = 1;\n");
    tree.write_file("proj/src/helpers.vxl", "let helpers = 1;\n");
    tree.write_file("proj/src/nopath", "let nopath_src = 1;\n");
    tree.write_file("proj/src/beside.vxl", "let beside = 1;\n");
    tree.write_file("proj/src/deep/beside.vxl", "let deep_beside = 1;\n");
    tree.make_dirs("proj/src/deep/web");  // a folder named like the package does not hide it

    struct Row {
        const char* import;
        std::string module;
    };
    // A package directory is entered through src/lib.vxl, src/main.vxl or lib.vxl, and a trailing
    // slash changes nothing. A file path under a package tries src first and then the package
    // root. nopath has no path entry, so "nopath" is found as proj/src/nopath, as helpers.vxl is
    // found in proj/src.
    const Row rows[] = {
        {"web", "proj/.vexla/deps/web/src/lib.vxl"},
        {"web/", "proj/.vexla/deps/web/src/lib.vxl"},
        {"web/util.vxl", "proj/.vexla/deps/web/src/util.vxl"},
        {"web/extra.vxl", "proj/.vexla/deps/web/extra.vxl"},
        {"mainonly", "proj/.vexla/deps/mainonly/src/main.vxl"},
        {"flat", "proj/.vexla/deps/flat/lib.vxl"},
        {"local", "libs/local/src/lib.vxl"},
        {"other", "libs/other/lib.vxl"},
        {"absolute", "abs/pkg/src/lib.vxl"},
        {"quoted", "libs/q\"uote/lib.vxl"},
        {"raw", "libs/back\\slash/lib.vxl"},
        {"helpers.vxl", "proj/src/helpers.vxl"},
        {"nopath", "proj/src/nopath"},
        {"beside.vxl", "proj/src/deep/beside.vxl"},  // the importer's own directory comes first
    };
    std::string main = tree / "proj/src/deep/main.vxl";
    for (const Row& row : rows) {
        SCOPED_TRACE(row.import);
        tree.write_file("proj/src/deep/main.vxl", std::string("import \"") + row.import + "\"\n");
        Load result;
        load(main, result);
        ASSERT_EQ(result.result, 1) << result.err;
        EXPECT_EQ(modules(result.program, tree), "proj/src/deep/main.vxl " + row.module);
    }

    // late is declared only under [dev]. An explicit "./" or "../" is taken from the importer's
    // own directory and gets no fallback to src.
    const char* missing[] = {"late", "web/none.vxl", "./helpers.vxl", "../x.vxl"};
    for (const char* text : missing) {
        SCOPED_TRACE(text);
        tree.write_file("proj/src/deep/main.vxl", std::string("import \"") + text + "\"\n");
        Load result;
        load(main, result);
        EXPECT_EQ(result.result, 0);
        EXPECT_NE(result.err.find("Aktarilacak modul dosyasi bulunamadi"), std::string::npos) << result.err;
    }
}

TEST(LoaderRoads, NoProjectAboveTheImporter) {
    TempDir tree;
    ScopedEnv env;
    env.set("VEXLA_STDLIB", tree.make_dirs("stdlib"));
    tree.write_file("lone/.vexla/deps/web/src/lib.vxl", "let web = 1;\n");
    // A vexla.toml that is a directory does not make lone a project, so its .vexla/deps folder is
    // not searched.
    tree.make_dirs("lone/vexla.toml");  // a directory is no manifest
    std::string main = tree.write_file("lone/main.vxl", "import \"web\"\n");
    Load result;
    load(main, result);
    EXPECT_EQ(result.err, "Parser hatasi: '" + main +
                              "':1 Aktarilacak modul dosyasi bulunamadi: 'web': No such file or directory\n");
}

TEST(Loader, ProgramInitGivesAnEmptyProgram) {
    Program program;
    // A capacity of 0 reserves the default of 2048 statements; a nonzero value, such as 5, is used
    // as given.
    program_init(&program, 0);
    EXPECT_TRUE(program.stmts.empty());
    EXPECT_EQ(program.stmts.capacity(), 2048u);
    EXPECT_EQ(program.modules, nullptr);
    EXPECT_EQ(program.generics, nullptr);
    program_init(&program, 5);
    EXPECT_EQ(program.stmts.capacity(), 5u);
}

// A load into a program that already holds one replaces it whole (the
// sanitizer build sees anything of the first that is lost or kept); a failed
// load leaves it empty.
TEST(Loader, ALoadReplacesWhatTheProgramHeld) {
    TempDir tree;
    std::string main = tree.write_file("main.vxl", "import \"b.vxl\"\nlet a = Option<i32>.None;\n");
    tree.write_file("b.vxl", "let b = 1;\n");
    std::string lone = tree.write_file("lone.vxl", "let c = 2;\n");
    std::string broken = tree.write_file("broken.vxl", "let d = ;\n");
    Program program;
    ASSERT_EQ(load_program(main.c_str(), &program), 1);
    EXPECT_EQ(program.stmts.size(), 2u);
    // The second load leaves one statement, one module and no generics, so the first load's b
    // module and Option instance are gone.
    ASSERT_EQ(load_program(lone.c_str(), &program), 1);
    ASSERT_EQ(program.stmts.size(), 1u);
    EXPECT_EQ(program.stmts[0].name, "c");
    EXPECT_EQ(program.modules->paths.size(), 1u);
    EXPECT_EQ(program.generics, nullptr);
    // Output is captured so the parser message from the broken file stays out of the test log; the
    // failed load still empties the program.
    capture_output([&] { EXPECT_EQ(load_program(broken.c_str(), &program), 0); });
    EXPECT_TRUE(program.stmts.empty());
    EXPECT_EQ(program.modules, nullptr);
}

}  // namespace

// The one import lookup as its two callers see it: the module loader, which
// loads the file an import names, and the language server, which shows that
// file's declarations. Every case runs through both entry points.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "frontend/frontend.h"
#include "lsp/lsp_internal.h"
#include "tests/support/capture.h"
#include "tests/support/scoped_state.h"
#include "tests/support/temp_dir.h"

namespace {

struct ImportCase {
    const char* name;
    const char* importer;  // relative to the tree
    std::string text;      // the import text
    std::string loaded;    // the module the loader takes; empty: the load fails
    const char* load_error;
    std::string shown;  // the file whose declarations the server shows; empty: none
    std::string server_err;
};

// Every module declares `marker`, so the server's symbols name the file read.
void write_module(const TempDir& tree, const std::string& relative) { tree.write_file(relative, "let marker = 1;\n"); }

void symlink(const TempDir& tree, const std::string& target, const std::string& relative) {
    std::filesystem::create_symlink(target, tree / relative);
}

// Projects side by side: one whose manifest parses, one nested inside it, one
// whose manifest does not parse, a directory named vexla.toml, a file outside
// any project and a standard library.
void build_tree(const TempDir& tree) {
    tree.write_file("proj/vexla.toml",
                    "[package]\nname = \"app\"\n\n[dependencies]\nlocal = { path = \"../libs/local\" }\n"
                    "plain = \"../libs/plain\"\nweb = \"1.0.0\"\n");
    write_module(tree, "proj/.vexla/deps/web/src/lib.vxl");
    write_module(tree, "proj/.vexla/deps/web/src/util.vxl");
    write_module(tree, "proj/.vexla/deps/web/extra.vxl");
    write_module(tree, "proj/.vexla/deps/mainonly/src/main.vxl");
    write_module(tree, "proj/.vexla/deps/flat/lib.vxl");
    write_module(tree, "proj/.vexla/deps/loop/src/lib.vxl");
    write_module(tree, "libs/target/src/lib.vxl");
    symlink(tree, tree / "libs/target", "proj/.vexla/deps/linked");
    write_module(tree, "libs/local/src/lib.vxl");
    write_module(tree, "libs/plain/lib.vxl");
    write_module(tree, "proj/src/helpers.vxl");
    write_module(tree, "proj/src/deep/beside.vxl");
    tree.make_dirs("proj/src/deep/web");  // a folder named like the package does not hide it
    symlink(tree, "../helpers.vxl", "proj/src/deep/alias.vxl");
    symlink(tree, "loop", "proj/src/deep/loop");  // a link to itself

    tree.write_file("proj/inner/vexla.toml", "[package]\nname = \"inner\"\n");
    write_module(tree, "proj/inner/.vexla/deps/own/src/lib.vxl");

    tree.write_file("broken/vexla.toml", "[package\n");
    write_module(tree, "broken/.vexla/deps/web/src/lib.vxl");
    write_module(tree, "broken/src/helpers.vxl");
    write_module(tree, "broken/beside.vxl");
    // Another manifest that does not parse, read line by line: spaces, tabs
    // and the CR of a CR LF end separate its words, other white space does not.
    tree.write_file("blanks/vexla.toml",
                    "[package\n[dependencies]\t# paths\r\n\ttabbed\t=\t{ path\t= \"../libs/local\" }\r\n"
                    "\vvertical = \"../libs/plain\"\n");

    tree.make_dirs("lone/vexla.toml");  // a directory is no manifest
    write_module(tree, "lone/.vexla/deps/web/src/lib.vxl");

    write_module(tree, "stdlib/metinler.vxl");
    write_module(tree, "stdlib/x/y.vxl");
    tree.make_dirs("outside");
}

struct LoaderAnswer {
    std::string module;  // the imported module's path; empty when the load failed
    std::string err;
};

LoaderAnswer load_import(const std::string& importer) {
    Program program;
    int loaded = 0;
    Captured printed = capture_output([&] { loaded = load_program(importer.c_str(), &program); });
    LoaderAnswer answer{"", printed.err};
    if (loaded && program.modules->paths.size() == 2) answer.module = program.modules->paths[1];
    return answer;
}

struct ServerAnswer {
    std::string file;  // the file the imported declaration came from; empty: none
    std::string err;
};

ServerAnswer show_import(const std::string& importer, const std::string& text) {
    LspDocuments documents;
    LspDocument document{lsp_uri_from_path(importer), importer, text};
    LspSymbols symbols;
    Captured printed = capture_output([&] { symbols = lsp_collect_symbols(documents, document, LspEncoding::utf8); });
    ServerAnswer answer{"", printed.err};
    for (const LspSymbol& symbol : symbols) {
        if (symbol.name == "marker") answer.file = lsp_path_from_uri(symbol.uri);
    }
    return answer;
}

TEST(ImportLookup, TheLoaderAndTheLanguageServerFindTheSameFiles) {
    TempDir tree;
    ScopedEnv env;
    env.set("VEXLA_STDLIB", tree / "stdlib");
    build_tree(tree);
    const char* deep = "proj/src/deep/main.vxl";
    const std::string broken_manifest = tree / "broken/vexla.toml";
    const std::string broken_line = "Vexla manifest error: " + broken_manifest + ":1 unknown section '[package'\n";
    const std::string blanks_line =
        "Vexla manifest error: " + tree / "blanks/vexla.toml" + ":1 unknown section '[package'\n";
    const char* enoent = "No such file or directory";
    const ImportCase cases[] = {
        // Packages installed under .vexla/deps: the entry files in order, a
        // sub-path under src/, then at the package's top.
        {"installed package", deep, "web", "proj/.vexla/deps/web/src/lib.vxl", "", "proj/.vexla/deps/web/src/lib.vxl",
         ""},
        {"a trailing slash", deep, "web/", "proj/.vexla/deps/web/src/lib.vxl", "", "proj/.vexla/deps/web/src/lib.vxl",
         ""},
        {"sub-path under src", deep, "web/util.vxl", "proj/.vexla/deps/web/src/util.vxl", "",
         "proj/.vexla/deps/web/src/util.vxl", ""},
        {"sub-path at the top", deep, "web/extra.vxl", "proj/.vexla/deps/web/extra.vxl", "",
         "proj/.vexla/deps/web/extra.vxl", ""},
        {"src/main.vxl", deep, "mainonly", "proj/.vexla/deps/mainonly/src/main.vxl", "",
         "proj/.vexla/deps/mainonly/src/main.vxl", ""},
        {"lib.vxl at the top", deep, "flat", "proj/.vexla/deps/flat/lib.vxl", "", "proj/.vexla/deps/flat/lib.vxl", ""},
        {"missing sub-path", deep, "web/none.vxl", "", enoent, "", ""},
        // Path dependencies of the manifest.
        {"inline table path", deep, "local", "libs/local/src/lib.vxl", "", "libs/local/src/lib.vxl", ""},
        {"plain string path", deep, "plain", "libs/plain/lib.vxl", "", "libs/plain/lib.vxl", ""},
        // The project's own src/ last.
        {"project source", deep, "helpers.vxl", "proj/src/helpers.vxl", "", "proj/src/helpers.vxl", ""},
        {"missing package", deep, "nothing", "", enoent, "", ""},
        // Beside the importer first; relative texts only there.
        {"beside", deep, "beside.vxl", "proj/src/deep/beside.vxl", "", "proj/src/deep/beside.vxl", ""},
        {"dot slash", deep, "./beside.vxl", "proj/src/deep/beside.vxl", "", "proj/src/deep/beside.vxl", ""},
        {"dot dot", deep, "../helpers.vxl", "proj/src/helpers.vxl", "", "proj/src/helpers.vxl", ""},
        {"missing relative", deep, "./helpers.vxl", "", enoent, "", ""},
        {"absolute", deep, tree / "libs/plain/lib.vxl", "libs/plain/lib.vxl", "", "libs/plain/lib.vxl", ""},
        // Links are followed and kept as written.
        {"a link beside", deep, "alias.vxl", "proj/src/deep/alias.vxl", "", "proj/src/deep/alias.vxl", ""},
        {"an installed package that is a link", deep, "linked", "proj/.vexla/deps/linked/src/lib.vxl", "",
         "proj/.vexla/deps/linked/src/lib.vxl", ""},
        // A file beside that cannot be reached: the loader stops there, the
        // server goes on to the packages.
        {"a link loop beside", deep, "loop", "", "Too many levels of symbolic links",
         "proj/.vexla/deps/loop/src/lib.vxl", ""},
        // The nearest manifest decides.
        {"nested project's own package", "proj/inner/main.vxl", "own", "proj/inner/.vexla/deps/own/src/lib.vxl", "",
         "proj/inner/.vexla/deps/own/src/lib.vxl", ""},
        {"the outer project's package", "proj/inner/main.vxl", "web", "", enoent, "", ""},
        // A manifest that does not parse: the loader reads its lines, the
        // server resolves no package and shows the parse's message.
        {"broken manifest, package", "broken/main.vxl", "web", "broken/.vexla/deps/web/src/lib.vxl", "", "",
         broken_line},
        {"broken manifest, project source", "broken/main.vxl", "helpers.vxl", "broken/src/helpers.vxl", "", "",
         broken_line},
        {"broken manifest, missing relative", "broken/main.vxl", "./none.vxl", "", enoent, "", broken_line},
        {"broken manifest, beside", "broken/main.vxl", "beside.vxl", "broken/beside.vxl", "", "broken/beside.vxl", ""},
        {"broken manifest, tabs and CR LF", "blanks/main.vxl", "tabbed", "libs/local/src/lib.vxl", "", "", blanks_line},
        {"broken manifest, a vertical tab before the name", "blanks/main.vxl", "vertical", "", enoent, "", blanks_line},
        {"no manifest", "lone/main.vxl", "web", "", enoent, "", ""},
        // The standard library, only for a text without '/'.
        {"standard library", deep, "metinler.vxl", "stdlib/metinler.vxl", "", "stdlib/metinler.vxl", ""},
        {"standard library outside a project", "outside/main.vxl", "metinler.vxl", "stdlib/metinler.vxl", "",
         "stdlib/metinler.vxl", ""},
        {"no sub-path in the standard library", "outside/main.vxl", "x/y.vxl", "", enoent, "", ""},
    };
    for (const ImportCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string importer = tree / c.importer;
        const std::string source = "import \"" + c.text + "\"\n";
        tree.write_file(c.importer, source);

        LoaderAnswer loader = load_import(importer);
        EXPECT_EQ(loader.module, c.loaded.empty() ? "" : tree / c.loaded);
        EXPECT_EQ(loader.err, c.loaded.empty()
                                  ? "Parser hatasi: '" + importer + "':1 Aktarilacak modul dosyasi bulunamadi: '" +
                                        c.text + "': " + c.load_error + "\n"
                                  : "");

        ServerAnswer server = show_import(importer, source);
        EXPECT_EQ(server.file, c.shown.empty() ? "" : tree / c.shown);
        EXPECT_EQ(server.err, c.server_err);
    }
}

}  // namespace

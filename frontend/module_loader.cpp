// The module loader: the whole front end for one entry file.
//
// Parses the entry file, follows every import depth first, numbers modules in
// the order they are first met, records the import links and splices every
// module's statements into one list where its first import stood. Any error of
// the lexer, the parser or the loader prints one line (the cycle report a few)
// and throws FrontendError; `load_program` catches it, closes every open file,
// frees everything the load built and fails.
#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include <sys/stat.h>

#include "cli/cli.h"
#include "frontend/frontend.h"
#include "frontend/lexer.h"
#include "frontend/parser.h"

namespace {

// ---------------------------------------------------------------------------
// Messages (the front end speaks Turkish only; all go to standard error)

enum class LoaderMessage {
    out_of_memory,
    open_file_limit,
    module_limit,       // limit, resolved path
    cycle_header,
    cycle_step,         // path of a module being parsed
    cycle_end,          // path of the module imported again
    import_not_string,  // importer path, line
    alias_expected,
    empty_import,       // importer path, line
    import_not_found,   // importer path, line, import text, system error
    alias_taken,        // alias
    link_limit,
};

constexpr const char* message_texts[] = {
    "Vexla: modul bellegi ayrilamadi.\n",
    "Vexla modul hatasi: Dosya siniri asildi.\n",
    "Vexla modul hatasi: Dosya siniri asildi (%d): '%s'\n",
    "Vexla modul hatasi: Dongusel import:\n",
    "  %s ->\n",
    "  %s\n",
    "Parser hatasi: '%s':%d import dosya yolu string olmali.\n",
    "Parser hatasi: Modul alias adi gerekli.\n",
    "Parser hatasi: '%s':%d Bos modul yolu.\n",
    "Parser hatasi: '%s':%d Aktarilacak modul dosyasi bulunamadi: '%s': %s\n",
    "Vexla modul hatasi: Alias zaten tanimli: '%s'\n",
    "Vexla modul hatasi: Import baglanti siniri asildi.\n",
};

void print_message(LoaderMessage message, ...) {
    va_list args;
    va_start(args, message);
    std::vfprintf(stderr, message_texts[static_cast<int>(message)], args);
    va_end(args);
}

template <class... Args>
[[noreturn]] void fail(LoaderMessage message, Args... args) {
    print_message(message, args...);
    throw FrontendError{};
}

// ---------------------------------------------------------------------------
// The state of one load

struct ModuleSlot {
    std::string path;
    uint64_t device = 0;
    uint64_t inode = 0;
    bool in_progress = false;
};

struct LoadContext {
    TreeContext tree;
    std::vector<std::unique_ptr<Lexer>> open_files;  // innermost last
    std::vector<ModuleSlot> slots;                   // by module index
    std::vector<int> import_stack;                   // modules being parsed, outermost first
    std::unique_ptr<ModuleTable> modules = std::make_unique<ModuleTable>();
    // Every module appends its statements here as it is parsed. Depth-first
    // order makes that the spliced order: an imported module's statements
    // land right where its first import stands in the importer.
    std::vector<StmtNode> stmts;
};

// Opens the lexer of a module as the innermost open file; its errors then
// unwind the load.
Lexer& open_module_file(LoadContext& ctx, const std::string& path) {
    if (ctx.open_files.size() == static_cast<std::size_t>(kOpenLexersMax)) fail(LoaderMessage::open_file_limit);
    ctx.open_files.push_back(std::make_unique<Lexer>());
    Lexer& lexer = *ctx.open_files.back();
    if (!lexer_open(&lexer, path.c_str())) throw FrontendError{};  // its message is printed
    lexer.unwind_on_error = true;
    return lexer;
}

void close_innermost_file(LoadContext& ctx) {
    Lexer& lexer = *ctx.open_files.back();
    lexer.unwind_on_error = false;
    lexer_close(&lexer);
    ctx.open_files.pop_back();
}

// ---------------------------------------------------------------------------
// Where an import's file is: next to the importer, in a project package, or in
// the standard library.

bool is_regular_file(const std::string& path) {
    struct stat status;
    return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

bool is_directory(const std::string& path) {
    struct stat status;
    return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// `dir`/`name` resolved, when that is a regular file. Otherwise false with
// errno saying why (EISDIR for a directory or anything else that is no file).
bool resolve_file(const std::string& dir, const std::string& name, std::string& out) {
    std::string joined, resolved;
    if (!path_join(joined, dir, name) || !path_resolve(joined, resolved)) return false;
    if (!is_regular_file(resolved)) {
        errno = EISDIR;
        return false;
    }
    out = std::move(resolved);
    return true;
}

// The nearest directory at or above `start` that holds a regular file
// "vexla.toml".
bool find_project_root(const std::string& start, std::string& root) {
    std::string dir = start;
    for (;;) {
        std::string manifest;
        if (path_join(manifest, dir, "vexla.toml") && is_regular_file(manifest)) {
            root = dir;
            return true;
        }
        if (dir == "/" || dir == ".") return false;
        std::string parent;
        path_dirname(dir, parent);
        if (parent == dir) return false;
        dir = std::move(parent);
    }
}

bool is_blank(char c) { return c == ' ' || c == '\t'; }

std::string_view trim_blanks(std::string_view text) {
    while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && (is_blank(text.back()) || text.back() == '\r')) text.remove_suffix(1);
    return text;
}

// Reads a double-quoted string at the start of `text` and drops it from
// `text`. With `escapes` a backslash takes the next byte literally.
bool read_quoted(std::string_view& text, std::string& value, bool escapes) {
    if (text.empty() || text.front() != '"') return false;
    std::string collected;
    for (std::size_t i = 1; i < text.size(); i++) {
        char c = text[i];
        if (c == '"') {
            if (collected.size() >= PATH_LIMIT) return false;
            value = std::move(collected);
            text.remove_prefix(i + 1);
            return true;
        }
        if (escapes && c == '\\' && i + 1 < text.size()) c = text[++i];
        collected.push_back(c);
    }
    return false;  // unterminated
}

// The string value of the whole key "path" in an inline table such as
// { path = "../web", version = "1.0" }.
bool inline_table_path(std::string_view table, std::string& value) {
    if (table.empty() || table.front() != '{') return false;
    table.remove_prefix(1);
    for (;;) {
        table = trim_blanks(table);
        std::size_t key_end = 0;
        while (key_end < table.size() && !is_blank(table[key_end]) && table[key_end] != '=' &&
               table[key_end] != ',' && table[key_end] != '}')
            key_end++;
        std::string_view key = table.substr(0, key_end);
        table = trim_blanks(table.substr(key_end));
        if (table.empty() || table.front() != '=') return false;
        table = trim_blanks(table.substr(1));
        std::string quoted;
        bool is_string = read_quoted(table, quoted, true);
        if (is_string && key == "path") {
            value = std::move(quoted);
            return true;
        }
        if (!is_string) {
            // Skip a value of another form up to the next member.
            std::size_t end = 0;
            while (end < table.size() && table[end] != ',' && table[end] != '}') end++;
            table.remove_prefix(end);
        }
        table = trim_blanks(table);
        if (table.empty() || table.front() != ',') return false;
        table.remove_prefix(1);
    }
}

// The location written for dependency `name` in the manifest's
// [dependencies] section: a quoted string, or an inline table's "path".
bool manifest_dependency_value(const std::string& manifest, std::string_view name, std::string& value) {
    std::ifstream file(manifest, std::ios::binary);
    std::string line;
    bool in_dependencies = false;
    while (std::getline(file, line)) {
        std::string_view text = trim_blanks(line);
        if (text.empty() || text.front() == '#') continue;
        if (text.front() == '[') {
            // Only the header itself opens the section, a comment may follow it.
            constexpr std::string_view header = "[dependencies]";
            std::string_view rest = text.starts_with(header) ? trim_blanks(text.substr(header.size())) : "x";
            in_dependencies = rest.empty() || rest.front() == '#';
            continue;
        }
        if (!in_dependencies) continue;
        std::size_t equals = text.find('=');
        if (equals == std::string_view::npos || trim_blanks(text.substr(0, equals)) != name) continue;
        std::string_view rest = trim_blanks(text.substr(equals + 1));
        return read_quoted(rest, value, false) || inline_table_path(rest, value);
    }
    return false;
}

// The directory of installed package `name` in project `root`.
bool package_directory(const std::string& root, const std::string& name, std::string& dir) {
    std::string installed;
    if (path_join(installed, root, ".vexla/deps/" + name) && is_directory(installed)) {
        dir = std::move(installed);
        return true;
    }
    std::string manifest, value, written;
    if (!path_join(manifest, root, "vexla.toml") || !manifest_dependency_value(manifest, name, value)) return false;
    if (!path_join(written, root, value) || !is_directory(written)) return false;
    dir = std::move(written);
    return true;
}

// An import of a project package: "name" (its library or main file) or
// "name/sub/path.vxl", else the project's own src/ directory.
bool resolve_package_import(const std::string& importer, const std::string& text, std::string& out) {
    if (text.empty() || text.starts_with("/") || text.starts_with("./") || text.starts_with("../")) return false;
    std::string importer_dir, root;
    path_dirname(importer, importer_dir);
    if (!find_project_root(importer_dir, root)) return false;

    std::size_t slash = text.find('/');
    std::string name = text.substr(0, slash);
    std::string dir;
    if (!name.empty() && name.size() <= 127 && package_directory(root, name, dir)) {
        std::string sub_path = slash == std::string::npos ? "" : text.substr(slash + 1);
        const char* entry_files[] = {"src/lib.vxl", "src/main.vxl", "lib.vxl"};
        if (sub_path.empty()) {
            for (const char* entry : entry_files)
                if (resolve_file(dir, entry, out)) return true;
        } else if (resolve_file(dir, "src/" + sub_path, out) || resolve_file(dir, sub_path, out)) {
            return true;
        }
    }
    return resolve_file(root, "src/" + text, out);
}

// The missing-import line; the import text is shown as error lines show a
// token's text, so an escaped line feed cannot split the line.
[[noreturn]] void fail_import_not_found(const Lexer& importer, int line, const std::string& text, int error) {
    fail(LoaderMessage::import_not_found, importer.path.c_str(), line, printable_token_text(text).c_str(),
         std::strerror(error));
}

// Finds the file an import names; prints the missing-import line and throws
// when there is none.
std::string resolve_import(const Lexer& importer, int line, const std::string& text) {
    std::string resolved, importer_dir;
    path_dirname(importer.path, importer_dir);
    if (resolve_file(importer_dir, text, resolved)) return resolved;
    int beside_error = errno;
    if (beside_error != ENOENT && beside_error != ENOTDIR && beside_error != EISDIR)
        fail_import_not_found(importer, line, text, beside_error);

    if (resolve_package_import(importer.path, text, resolved)) return resolved;

    bool has_slash = text.find('/') != std::string::npos;
    int stdlib_error = 0;
    if (!has_slash) {
        std::string stdlib;
        if (find_stdlib_dir(stdlib) && resolve_file(stdlib, text, resolved)) return resolved;
        stdlib_error = errno;
    }
    fail_import_not_found(importer, line, text, has_slash ? beside_error : stdlib_error);
}

// ---------------------------------------------------------------------------
// Modules and imports

int parse_module(LoadContext& ctx, Lexer& lexer);

// A link (importer, target, alias) is kept once; an alias names one module.
void record_link(LoadContext& ctx, int importer, int target, const std::string& alias) {
    std::vector<ImportEntry>& imports = ctx.modules->imports;
    bool taken = false;
    for (const ImportEntry& link : imports) {
        if (link.importer_module != importer || link.alias != alias) continue;
        if (link.target_module == target) return;
        taken = true;
    }
    if (taken && !alias.empty()) fail(LoaderMessage::alias_taken, alias.c_str());
    if (imports.size() == static_cast<std::size_t>(kImportLinksMax)) fail(LoaderMessage::link_limit);
    imports.push_back(ImportEntry{importer, target, alias});
}

// import "path" [as name] [;]   (also: aktar "path" [olarak name])
void read_import(LoadContext& ctx, Parser& parser, int module) {
    const Lexer& importer = *parser.lexer;
    int line = parser.current.line;
    parser_advance(parser);
    if (parser.current.type != TOKEN_STRING_LITERAL)
        fail(LoaderMessage::import_not_string, importer.path.c_str(), line);
    std::string text = parser.current.text;
    parser_advance(parser);
    std::string alias;
    if (parser.current.type == TOKEN_AS) {
        parser_advance(parser);
        if (parser.current.type != TOKEN_IDENTIFIER) fail(LoaderMessage::alias_expected);
        alias = parser.current.text;
        parser_advance(parser);
    }
    if (parser.current.type == TOKEN_SEMICOLON) parser_advance(parser);
    if (text.empty()) fail(LoaderMessage::empty_import, importer.path.c_str(), line);

    std::string target_path = resolve_import(importer, line, text);
    Lexer& target_lexer = open_module_file(ctx, target_path);
    int target = parse_module(ctx, target_lexer);
    record_link(ctx, module, target, alias);
    close_innermost_file(ctx);
}

bool same_file(const ModuleSlot& slot, const Lexer& lexer) {
    if (slot.path == lexer.path) return true;
    return lexer.inode != 0 && slot.device == lexer.device && slot.inode == lexer.inode;
}

[[noreturn]] void report_cycle(const LoadContext& ctx, const Lexer& lexer) {
    print_message(LoaderMessage::cycle_header);
    for (int module : ctx.import_stack) print_message(LoaderMessage::cycle_step, ctx.slots[module].path.c_str());
    fail(LoaderMessage::cycle_end, lexer.path.c_str());
}

// Parses one module unless it is loaded already; returns its index.
int parse_module(LoadContext& ctx, Lexer& lexer) {
    for (std::size_t i = 0; i < ctx.slots.size(); i++) {
        if (!same_file(ctx.slots[i], lexer)) continue;
        if (ctx.slots[i].in_progress) report_cycle(ctx, lexer);
        return static_cast<int>(i);  // its statements are in the list already
    }
    if (ctx.slots.size() == static_cast<std::size_t>(kModulesMax))
        fail(LoaderMessage::module_limit, kModulesMax, lexer.path.c_str());

    int module = static_cast<int>(ctx.slots.size());
    ctx.slots.push_back(ModuleSlot{lexer.path, lexer.device, lexer.inode, true});
    ctx.modules->paths.push_back(lexer.path);
    ctx.import_stack.push_back(module);

    Parser parser;
    parser_init(parser, lexer, module, ctx.tree);
    while (parser.current.type != TOKEN_EOF) {
        if (parser.current.type == TOKEN_IMPORT) {
            read_import(ctx, parser, module);
            continue;
        }
        std::size_t first = ctx.stmts.size();
        parse_statement(parser, ctx.stmts);
        for (std::size_t i = first; i < ctx.stmts.size(); i++) ctx.stmts[i].module = module;
    }

    ctx.import_stack.pop_back();
    ctx.slots[module].in_progress = false;
    return module;
}

}  // namespace

int load_program(const char* path, Program* out) {
    if (!out) return 0;
    *out = Program{};
    std::unique_ptr<LoadContext> ctx(new (std::nothrow) LoadContext);
    if (!ctx) {
        print_message(LoaderMessage::out_of_memory);
        return 0;
    }
    bool failed = false;
    try {
        parse_module(*ctx, open_module_file(*ctx, path ? path : ""));
    } catch (const FrontendError&) {
        failed = true;
    } catch (const std::bad_alloc&) {
        print_message(LoaderMessage::out_of_memory);
        failed = true;
    }
    while (!ctx->open_files.empty()) close_innermost_file(*ctx);

    if (failed) {
        // The list holds statements by value; their nodes go with the tree.
        ctx->stmts.clear();
        tree_discard(ctx->tree);
        return 0;
    }
    tree_commit(ctx->tree);
    out->stmts = std::move(ctx->stmts);
    out->modules = std::move(ctx->modules);
    if (!ctx->tree.generics.items.empty())
        out->generics = std::make_unique<GenericTable>(std::move(ctx->tree.generics));
    return 1;
}

void program_init(Program* program, int capacity) {
    *program = Program{};
    try {
        program->stmts.reserve(capacity > 0 ? static_cast<std::size_t>(capacity) : 2048);
    } catch (const std::bad_alloc&) {
        std::fputs("Vexla Hata: Program icin bellek ayrilamadi.\n", stderr);
        std::exit(1);
    }
}

void program_free(Program* program) {
    if (!program) return;
    for (StmtNode& stmt : program->stmts) ast_free_stmt(&stmt);
    *program = Program{};
}

// The module loader: the whole front end for one entry file.
//
// Parses the entry file, follows every import depth first, numbers modules in
// the order they are first met, records the import links and splices every
// module's statements into one list where its first import stood. Any error of
// the lexer, the parser or the loader prints one line (the cycle report a few)
// and throws FrontendError; `load_program` catches it, closes every open file,
// frees everything the load built and fails. While a module is read it is the
// origin of those messages (platform.h), for a language server that places them.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "frontend/frontend.h"
#include "frontend/lexer.h"
#include "frontend/parser.h"
#include "platform/platform.h"
#include "project/project.h"

namespace {

// ---------------------------------------------------------------------------
// Messages (the front end speaks Turkish only; all go to standard error)

enum class LoaderMessage {
    out_of_memory,
    open_file_limit,
    module_limit,  // limit, resolved path
    cycle_header,
    cycle_step,         // path of a module being parsed
    cycle_end,          // path of the module imported again
    import_not_string,  // importer path, line
    alias_expected,
    empty_import,      // importer path, line
    import_not_found,  // importer path, line, import text, system error
    alias_taken,       // alias
    link_limit,
    count,
};

constexpr MessageRow<LoaderMessage> kMessages[] = {
    {LoaderMessage::out_of_memory, MessageStream::err, "Vexla: modul bellegi ayrilamadi.\n"},
    {LoaderMessage::open_file_limit, MessageStream::err, "Vexla modul hatasi: Dosya siniri asildi.\n"},
    {LoaderMessage::module_limit, MessageStream::err, "Vexla modul hatasi: Dosya siniri asildi (%d): '%s'\n"},
    {LoaderMessage::cycle_header, MessageStream::err, "Vexla modul hatasi: Dongusel import:\n"},
    {LoaderMessage::cycle_step, MessageStream::err, "  %s ->\n"},
    {LoaderMessage::cycle_end, MessageStream::err, "  %s\n"},
    {LoaderMessage::import_not_string, MessageStream::err, "Parser hatasi: '%s':%d import dosya yolu string olmali.\n"},
    {LoaderMessage::alias_expected, MessageStream::err, "Parser hatasi: Modul alias adi gerekli.\n"},
    {LoaderMessage::empty_import, MessageStream::err, "Parser hatasi: '%s':%d Bos modul yolu.\n"},
    {LoaderMessage::import_not_found, MessageStream::err,
     "Parser hatasi: '%s':%d Aktarilacak modul dosyasi bulunamadi: '%s': %s\n"},
    {LoaderMessage::alias_taken, MessageStream::err, "Vexla modul hatasi: Alias zaten tanimli: '%s'\n"},
    {LoaderMessage::link_limit, MessageStream::err, "Vexla modul hatasi: Import baglanti siniri asildi.\n"},
};
// A new message is an enumerator before `count` and a row at its place here.
static_assert(message_table_in_step<kMessages, LoaderMessage::count>());

template <class... Args>
[[noreturn]] void fail(LoaderMessage message, Args... args) {
    print_message(kMessages, message, args...);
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
    // The entry file's import being read: every module loaded meanwhile is
    // reached through it.
    ImportSite entry_import;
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
    SourceText source;
    // Either step prints its one message.
    if (!source_file_read(path.c_str(), source) || !lexer_open_source(&lexer, std::move(source))) throw FrontendError{};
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

// The missing-import line; the import text is shown as error lines show a
// token's text, so an escaped line feed cannot split the line.
[[noreturn]] void fail_import_not_found(const Lexer& importer, int line, const std::string& text, int error) {
    fail(LoaderMessage::import_not_found, importer.path.c_str(), line, printable_text(text).c_str(),
         std::strerror(error));
}

// Finds the file an import names; prints the missing-import line and throws
// when there is none.
std::string resolve_import(const Lexer& importer, int line, const std::string& text) {
    std::string resolved;
    int error = 0;
    if (!find_import(importer.path, text, ImportReader::loader, resolved, error))
        fail_import_not_found(importer, line, text, error);
    return resolved;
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
    if (module == 0) ctx.entry_import = ImportSite{line, parser.current.column};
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
    Lexer* target_lexer = nullptr;
    {
        // A file that cannot be read is the target's error; a cycle it closes
        // is the importer's.
        MessageOriginScope opening(MessageOrigin{target_path, ctx.entry_import.line, ctx.entry_import.column});
        target_lexer = &open_module_file(ctx, target_path);
    }
    int target = parse_module(ctx, *target_lexer);
    record_link(ctx, module, target, alias);
    close_innermost_file(ctx);
}

bool same_file(const ModuleSlot& slot, const Lexer& lexer) {
    if (slot.path == lexer.path) return true;
    return lexer.inode != 0 && slot.device == lexer.device && slot.inode == lexer.inode;
}

[[noreturn]] void report_cycle(const LoadContext& ctx, const Lexer& lexer) {
    print_message(kMessages, LoaderMessage::cycle_header);
    for (int module : ctx.import_stack)
        print_message(kMessages, LoaderMessage::cycle_step, ctx.slots[module].path.c_str());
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
    ImportSite reached_through = module == 0 ? ImportSite{} : ctx.entry_import;
    ctx.modules->entry_imports.push_back(reached_through);
    ctx.import_stack.push_back(module);
    MessageOriginScope parsing(MessageOrigin{lexer.path, reached_through.line, reached_through.column});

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

bool load_program(const char* path, Program* out) {
    if (!out) return false;
    *out = Program{};
    std::unique_ptr<LoadContext> ctx(new (std::nothrow) LoadContext);
    if (!ctx) {
        print_message(kMessages, LoaderMessage::out_of_memory);
        return false;
    }
    bool failed = false;
    try {
        parse_module(*ctx, open_module_file(*ctx, path ? path : ""));
    } catch (const FrontendError&) {
        failed = true;
    } catch (const std::bad_alloc&) {
        print_message(kMessages, LoaderMessage::out_of_memory);
        failed = true;
    }
    while (!ctx->open_files.empty()) close_innermost_file(*ctx);

    if (failed) return false;
    out->stmts = std::move(ctx->stmts);
    out->modules = std::move(ctx->modules);
    program_take_tree(*out, ctx->tree);
    return true;
}

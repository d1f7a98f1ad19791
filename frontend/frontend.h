// Front end: lexer, parser, syntax tree and module loader.
// Entry points used by the command line and the later passes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "frontend/ast.h"
#include "platform/platform.h"

// Thrown by the lexer, the parser and the loader after their one message is
// printed; `load_program` catches it and fails the whole load.
struct FrontendError {};

// Limits of one program.
constexpr int kModulesMax = 64;        // distinct source files
constexpr int kOpenLexersMax = 65;     // files open at once: the import nesting
constexpr int kImportLinksMax = 4096;  // distinct (importer, target, alias) links

// One import link, recorded once however often it is written.
struct ImportEntry {
    int32_t importer_module = 0;
    int32_t target_module = 0;
    std::string alias;  // empty for an import without "as" / "olarak"
};

// Where in the entry file an import stands: the line and column of its
// keyword; 0 and 0 for none.
struct ImportSite {
    int32_t line = 0;
    int32_t column = 0;
};

struct ModuleTable {
    // Resolved path of each module by module index; 0 is the entry file, the
    // others are numbered in the order their first import was met (depth first).
    std::vector<std::string> paths;
    // By module index: the entry file's import that began the chain of
    // imports through which the load first reached the module (none for the
    // entry file). Errors about the module are placed there for an editor.
    std::vector<ImportSite> entry_imports;
    std::vector<ImportEntry> imports;
};

// Code a back end prepares from the checked tree (the interpreter's, for one
// run). It points into the tree, so the Program that owns the tree keeps it.
struct PreparedCode {
    virtual ~PreparedCode() = default;
};

// Whether name resolution has run on a Program. A failed pass leaves a
// half-rewritten tree, so it is remembered and never run again.
enum class ResolveState : uint8_t { unresolved, resolved, failed };

// The loaded program: one per command. It owns its whole tree and whatever was
// prepared from it; everything goes when the Program goes.
struct Program {
    // Top-level statements of every module, each stamped with its module index.
    // Every module's statements stand where its first import stood, before the
    // rest of the importer.
    std::vector<StmtNode> stmts;
    TreeNodes nodes;                                   // every node the statements reach
    std::unique_ptr<ModuleTable> modules;              // null before a load
    std::unique_ptr<GenericTable> generics;            // null while no generic type is written
    ResolveState resolved = ResolveState::unresolved;  // set by name resolution
    // Declared last so that it goes before the tree it points into.
    std::unique_ptr<PreparedCode> prepared;
};

// Loads one entry file and everything it imports into `out`, replacing what it
// held. True on success; on failure the front end has printed its message and
// `out` is left empty.
bool load_program(const char* path, Program* out);
// An empty program with room for `capacity` statements (2048 when it is 0 or
// less) and no tables. Without the memory it prints one line and ends the
// process with status 1.
void program_init(Program* program, int capacity);
// Hands a finished tree to the program: its nodes, and its generic table when
// it holds instances. The context is left empty.
void program_take_tree(Program& program, TreeContext& tree);

// ---- program look-ups --------------------------------------------------------------

// The program's generic instances, or null when it has no generic table.
std::vector<GenericInstance>* program_generic_items(const Program* program);
// Resolved path of a module, or null without a module table or for a bad index.
const char* program_module_path(const Program* program, int module);
// The origin of the messages about a module (platform.h): its path and the
// entry file's import that first reached it. An unknown module counts as the
// entry file, whose messages need no origin.
MessageOrigin program_module_origin(const Program* program, int module);

// The top-level enum or struct declaration with this unique name, or null.
StmtNode* program_find_enum(const Program* program, std::string_view unique_name);
StmtNode* program_find_struct(const Program* program, std::string_view unique_name);
// The generic instance of this "g%d" name, or null (also without a generic table).
GenericInstance* program_find_generic(const Program* program, std::string_view name);
// Source name of a declaration for messages; "?" when there is none.
const char* declared_name(const StmtNode* decl);

// The program container: making one, handing it a finished tree, and the
// look-ups in it (declarations, generic instances, module paths) that
// semantic analysis and the back ends share.
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <new>

#include "frontend/frontend.h"
#include "platform/platform.h"

namespace {

// Messages this file prints; each enumerator indexes the row at the same place in kMessages.
enum class ProgramMessage {
    out_of_memory,
    count,
};

constexpr MessageRow<ProgramMessage> kMessages[] = {
    {ProgramMessage::out_of_memory, MessageStream::err, "Vexla Hata: Program icin bellek ayrilamadi.\n"},
};
// A new message is an enumerator before `count` and a row at its place here.
static_assert(message_table_in_step<kMessages, ProgramMessage::count>());

}  // namespace

// Resets every field to its default and then reserves room for statements. A capacity of zero or
// less falls back to 2048. If the reservation fails, the message is printed and the process exits
// with status 1, so callers never see a half-made program.
void program_init(Program* program, int capacity) {
    *program = Program{};
    try {
        program->stmts.reserve(capacity > 0 ? static_cast<std::size_t>(capacity) : 2048);
    } catch (const std::bad_alloc&) {
        print_message(kMessages, ProgramMessage::out_of_memory);
        std::exit(1);
    }
}

// Moves the tree's nodes and, only when it has at least one generic instance, its generic table
// into the program. Otherwise program.generics stays as it was, null after program_init. Each
// moved-from field is then set to empty explicitly, because a moved-from vector's contents are
// unspecified.
void program_take_tree(Program& program, TreeContext& tree) {
    program.nodes = std::move(tree.nodes);
    tree.nodes = {};
    if (!tree.generics.items.empty()) program.generics = std::make_unique<GenericTable>(std::move(tree.generics));
    tree.generics = {};
    tree.used = 0;
}

// Null when there is no program or no generic table was taken over.
std::vector<GenericInstance>* program_generic_items(const Program* program) {
    if (program == nullptr || program->generics == nullptr) return nullptr;
    return &program->generics->items;
}

// Returns null for a negative or too-large module index. The pointer points into the stored path
// string and stays valid only while paths is unchanged.
const char* program_module_path(const Program* program, int module) {
    if (program == nullptr || program->modules == nullptr || module < 0 ||
        module >= static_cast<int>(program->modules->paths.size())) {
        return nullptr;
    }
    return program->modules->paths[module].c_str();
}

// Gives an empty origin when the path is missing or entry_imports has no entry at this index,
// since it can be shorter than paths.
MessageOrigin program_module_origin(const Program* program, int module) {
    const char* path = program_module_path(program, module);
    if (path == nullptr || static_cast<std::size_t>(module) >= program->modules->entry_imports.size()) return {};
    const ImportSite& site = program->modules->entry_imports[module];
    return MessageOrigin{path, site.line, site.column};
}

namespace {

// Linear scan of the top-level statements, where the first match of both kind and unique_name
// wins. The const_cast hands callers a mutable node through a const Program.
StmtNode* program_find_declaration(const Program* program, StmtKind kind, std::string_view unique_name) {
    if (program == nullptr) return nullptr;
    for (const StmtNode& stmt : program->stmts) {
        if (stmt.kind == kind && stmt.unique_name == unique_name) return const_cast<StmtNode*>(&stmt);
    }
    return nullptr;
}

}  // namespace

StmtNode* program_find_enum(const Program* program, std::string_view unique_name) {
    return program_find_declaration(program, STMT_ENUM, unique_name);
}

StmtNode* program_find_struct(const Program* program, std::string_view unique_name) {
    return program_find_declaration(program, STMT_STRUCT, unique_name);
}

// Instances are named "g%d" after their index, so the name leads straight to it.
GenericInstance* program_find_generic(const Program* program, std::string_view name) {
    // Anything not shaped "g<digits>" is refused before parsing, for example "g" alone.
    std::vector<GenericInstance>* items = program_generic_items(program);
    if (items == nullptr || name.size() < 2 || name[0] != 'g') return nullptr;
    size_t index = 0;
    auto [end, error] = std::from_chars(name.data() + 1, name.data() + name.size(), index);
    // Example: "g12" parses to index 12, and with five items 12 >= 5 gives null. Trailing text
    // such as "g3a" fails the end check.
    if (error != std::errc() || end != name.data() + name.size() || index >= items->size()) {
        return nullptr;
    }
    GenericInstance& instance = (*items)[index];
    // The name check refuses spellings that parse to a valid index but are not the instance's own
    // name, e.g. "g012" reaching the instance named "g12".
    return instance.name == name ? &instance : nullptr;
}

// Gives "?" for a null declaration, so message code can print a name without checking first.
const char* declared_name(const StmtNode* decl) { return decl != nullptr ? decl->name.c_str() : "?"; }

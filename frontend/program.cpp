// Look-ups in a loaded program: its declarations, generic instances and
// module paths, shared by semantic analysis and the back ends.
#include <charconv>

#include "frontend/frontend.h"

std::vector<GenericInstance>* program_generic_items(const Program* program) {
    if (program == nullptr || program->generics == nullptr) return nullptr;
    return &program->generics->items;
}

const char* program_module_path(const Program* program, int module) {
    if (program == nullptr || program->modules == nullptr || module < 0 ||
        module >= static_cast<int>(program->modules->paths.size())) {
        return nullptr;
    }
    return program->modules->paths[module].c_str();
}

namespace {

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
    std::vector<GenericInstance>* items = program_generic_items(program);
    if (items == nullptr || name.size() < 2 || name[0] != 'g') return nullptr;
    size_t index = 0;
    auto [end, error] = std::from_chars(name.data() + 1, name.data() + name.size(), index);
    if (error != std::errc() || end != name.data() + name.size() || index >= items->size()) {
        return nullptr;
    }
    GenericInstance& instance = (*items)[index];
    return instance.name == name ? &instance : nullptr;
}

const char* declared_name(const StmtNode* decl) { return decl != nullptr ? decl->name.c_str() : "?"; }

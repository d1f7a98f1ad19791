/*
 * Keeps the checker's scoped symbol table and finds entries in the struct, enum and function
 * tables. A declaration appends an entry to one vector and pushes that entry's position onto a
 * per-key stack, either in the local index or in the global index. A lookup reads the top of that
 * stack, so an inner declaration hides an outer one. Beginning a scope saves the entry count and
 * the previous scope start. Ending it pops every later entry together with its index slot, which
 * uncovers the outer bindings. Ids come from the counter that every table of a check shares.
 */
#include "sema/symbols.h"

#include "frontend/frontend.h"
#include "sema/check_messages.h"

// ---- symbol table ------------------------------------------------------------------

namespace {

// Locals are keyed by written name and globals by unique name, each in its own map, so the same
// text used as a local and as a global's unique name never shares a stack.
StringMap<std::vector<int32_t>>& symbol_index(SymbolTable& table, bool is_global_name) {
    return is_global_name ? table.global_index : table.local_index;
}

const StringMap<std::vector<int32_t>>& symbol_index(const SymbolTable& table, bool is_global_name) {
    return is_global_name ? table.global_index : table.local_index;
}

}  // namespace

int32_t symtab_declare(SymbolTable& table, std::string_view name, TypeKind kind, std::string_view type_name,
                       bool is_const, bool is_global_name) {
    auto& index = symbol_index(table, is_global_name);
    auto found = index.find(name);
    // Only an entry at or after scope_start is a duplicate; older positions belong to outer scopes
    // and may be shadowed. Example: x at position 2 with scope_start 5 is allowed again, while x
    // at position 6 is reported.
    if (found != index.end() && !found->second.empty() && found->second.back() >= table.scope_start) {
        check_report(CheckMessage::duplicate_symbol, std::string(name).c_str());
        return 0;
    }
    // The cap counts live entries only, so entries popped when a scope ends free room again.
    if (static_cast<int>(table.entries.size()) >= SymbolTable::kCapacity) {
        check_report(CheckMessage::symbol_table_full);
        return 0;
    }
    // The counter is incremented before use, so a counter at 0 gives id 1; that keeps 0 free as
    // the failure value.
    int32_t id = ++*table.next_id;
    int32_t position = static_cast<int32_t>(table.entries.size());
    table.entries.push_back(SymbolEntry{std::string(name), kind, std::string(type_name), is_const, id, is_global_name});
    // The stack is created on the key's first live declaration; symtab_end_scope erases emptied
    // stacks, so the map holds only keys that are in scope.
    if (found == index.end()) found = index.emplace(std::string(name), std::vector<int32_t>{}).first;
    found->second.push_back(position);
    return id;
}

const SymbolEntry* symtab_lookup(const SymbolTable& table, std::string_view name, bool is_global_name) {
    const auto& index = symbol_index(table, is_global_name);
    auto found = index.find(name);
    // A missing key or an empty stack both mean the name is not declared in any open scope.
    if (found == index.end() || found->second.empty()) return nullptr;
    return &table.entries[found->second.back()];
}

const SymbolEntry* symtab_find_reference(const SymbolTable& table, std::string_view written,
                                         std::string_view unique_name) {
    // An empty unique name marks a reference that resolution did not bind to a global, so it is
    // looked up as a local by its written text.
    if (unique_name.empty()) return symtab_lookup(table, written, false);
    return symtab_lookup(table, unique_name, true);
}

SymbolScope symtab_begin_scope(SymbolTable& table) {
    // The new scope begins at the current entry count; the old start is saved so that
    // symtab_end_scope can restore it.
    SymbolScope saved{static_cast<int32_t>(table.entries.size()), table.scope_start};
    table.scope_start = saved.count;
    return saved;
}

void symtab_end_scope(SymbolTable& table, SymbolScope saved) {
    // Entries are popped newest first, so each entry's own position is the top of its key's stack
    // when it is removed.
    while (static_cast<int32_t>(table.entries.size()) > saved.count) {
        const SymbolEntry& entry = table.entries.back();
        auto& index = symbol_index(table, entry.is_global_name);
        auto found = index.find(entry.name);
        found->second.pop_back();
        if (found->second.empty()) index.erase(found);
        table.entries.pop_back();
    }
    table.scope_start = saved.scope_start;
}

// ---- type and function tables ---------------------------------------------------------

namespace {

// The item of `items` with this unique name in `index`, or null.
template <typename Items>
auto table_find(Items& items, const StringMap<int32_t>& index, std::string_view unique_name) -> decltype(&items[0]) {
    auto found = index.find(unique_name);
    return found == index.end() ? nullptr : &items[found->second];
}

}  // namespace

StructInfo* type_table_find_struct(TypeTable& table, std::string_view unique_name) {
    return table_find(table.structs, table.struct_index, unique_name);
}

const StructInfo* type_table_find_struct(const TypeTable& table, std::string_view unique_name) {
    return table_find(table.structs, table.struct_index, unique_name);
}

int struct_field_index(const StructInfo& info, std::string_view field) {
    for (size_t i = 0; i < info.fields.size(); ++i) {
        if (info.fields[i].name == field) return static_cast<int>(i);
    }
    return -1;
}

StmtNode* type_table_find_enum(const TypeTable& table, std::string_view unique_name) {
    auto found = table.enums.find(unique_name);
    if (found != table.enums.end()) return found->second;
    // The program is scanned only while the enums map is still empty; once the checker has filled
    // it, a miss in the map is final.
    return table.enums.empty() ? program_find_enum(table.program, unique_name) : nullptr;
}

FunctionInfo* function_table_find(FunctionTable& table, std::string_view unique_name) {
    return table_find(table.items, table.by_name, unique_name);
}

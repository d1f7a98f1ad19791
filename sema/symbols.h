// Symbols and tables of semantic analysis: type references, the checker's
// symbol, type and function tables, and its context record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "frontend/ast.h"
#include "shared/types.h"

struct Program;

// A static type: a kind plus the unique name of a struct or enum, or the "g%d"
// name of a generic instance; empty for every other kind.
struct TypeRef {
    TypeKind kind = TYPE_UNKNOWN;
    std::string name;
};

// Hash for string-keyed maps that are searched with string_views.
struct StringViewHash {
    using is_transparent = void;
    size_t operator()(std::string_view text) const noexcept { return std::hash<std::string_view>{}(text); }
};

template <typename Value>
using StringMap = std::unordered_map<std::string, Value, StringViewHash, std::equal_to<>>;

// ---- symbol table ------------------------------------------------------------------

struct SymbolEntry {
    std::string name;  // written name of a local, or unique name of a global
    TypeKind kind = TYPE_UNKNOWN;
    std::string type_name;
    bool is_const = false;
    int32_t id = 0;
    bool is_global_name = false;
};

// One per scope owner: the top level, or one function body while it is checked.
// Identifiers come from one counter shared by every table of a check.
struct SymbolTable {
    static constexpr int kCapacity = 1024;

    explicit SymbolTable(int32_t& next_id) : next_id(&next_id) {}

    std::vector<SymbolEntry> entries;
    int32_t scope_start = 0;
    int32_t* next_id;
    // Newest entry index per key, stacked so an ended scope uncovers the outer one.
    StringMap<std::vector<int32_t>> local_index;
    StringMap<std::vector<int32_t>> global_index;
};

struct SymbolScope {
    int32_t count;
    int32_t scope_start;
};

// Declares a symbol in the innermost scope; the new id (> 0), or 0 after a message.
int32_t symtab_declare(SymbolTable& table, std::string_view name, TypeKind kind, std::string_view type_name,
                       bool is_const, bool is_global_name);
// The newest entry with this key, or null.
const SymbolEntry* symtab_lookup(const SymbolTable& table, std::string_view name, bool is_global_name);
// The entry a reference names: a global by the unique name resolution gave it
// (set only on references to globals), anything else by its written name.
const SymbolEntry* symtab_find_reference(const SymbolTable& table, std::string_view written,
                                         std::string_view unique_name);
SymbolScope symtab_begin_scope(SymbolTable& table);
void symtab_end_scope(SymbolTable& table, SymbolScope saved);

// ---- type table --------------------------------------------------------------------

struct StructField {
    std::string name;
    TypeKind kind = TYPE_UNKNOWN;
    std::string type_name;
};

struct StructInfo {
    std::string name;                              // unique name
    std::vector<StructField> fields;               // declaration order
    VisitMark order_state = VisitMark::unvisited;  // value-type ordering
    StmtNode* decl = nullptr;
};

// The program's named types, which every type rule consults: its structs
// with their fields, its enums, and (through the program) its generic
// instances. The checker fills it before it checks any statement.
struct TypeTable {
    static constexpr int kStructCapacity = 256;

    explicit TypeTable(Program* program) : program(program) {}

    std::vector<StructInfo> structs;
    StringMap<int32_t> struct_index;  // position in `structs` by unique name
    StringMap<StmtNode*> enums;       // enum declarations by unique name
    Program* program;                 // its generic instances
};

StructInfo* type_table_find_struct(TypeTable& table, std::string_view unique_name);
const StructInfo* type_table_find_struct(const TypeTable& table, std::string_view unique_name);
// Index of a field in declaration order, or -1.
int struct_field_index(const StructInfo& info, std::string_view field);
// The enum declaration with this unique name (the table's index, else a scan).
StmtNode* type_table_find_enum(const TypeTable& table, std::string_view unique_name);

// ---- function table ----------------------------------------------------------------

struct FunctionInfo {
    std::string name;  // unique name
    TypeKind ret_kind = TYPE_UNKNOWN;
    std::string ret_type;
    std::vector<TypeRef> params;
    StmtNode* decl = nullptr;
};

// A function's 1-based position in the table is its function id.
struct FunctionTable {
    static constexpr int kCapacity = 256;

    std::vector<FunctionInfo> items;
    StringMap<int32_t> by_name;
};

// The entry with this unique name, or null.
FunctionInfo* function_table_find(FunctionTable& table, std::string_view unique_name);

// ---- checker context -----------------------------------------------------------------

struct CheckContext {
    SymbolTable& symbols;
    FunctionTable& functions;
    TypeTable& types;
    const FunctionInfo* current = nullptr;  // the enclosing function; null at the top level
    int32_t loop_depth = 0;
};

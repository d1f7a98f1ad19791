// Type model of semantic analysis: type references, the checker's symbol,
// struct and function tables, its context, and the shared type rules
// (validity, JSON compatibility, value ordering, printing, assignability).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "shared/types.h"

struct Program;
struct ExprNode;
struct StmtNode;
struct GenericInstance;

// A static type: a kind plus the unique name of a struct or enum, or the "g%d"
// name of a generic instance; empty for every other kind.
struct TypeRef {
    int32_t kind = TYPE_UNKNOWN;
    std::string name;
};

// Hash for string-keyed maps that are searched with string_views.
struct StringViewHash {
    using is_transparent = void;
    size_t operator()(std::string_view text) const noexcept {
        return std::hash<std::string_view>{}(text);
    }
};

template <typename Value>
using StringMap = std::unordered_map<std::string, Value, StringViewHash, std::equal_to<>>;

// ---- kind predicates -------------------------------------------------------------

bool type_is_option_or_result(int kind);
bool type_is_generic(int kind);
// i32 and byte: the integers that widen to i64 and f64.
bool type_is_small_integer(int kind);
// Whether a value of the plain kind `actual` stands where `expected` is asked
// without a written conversion: the same kind, a small integer where i64 or
// f64 is asked, a byte where i32 is asked.
bool type_widens_to(int expected, int actual);
// Kinds whose TypeRef carries a name: struct, enum, Option, Result, List.
bool type_has_name(int kind);
// Some 0 / None 1 for Option, Ok 0 / Err 1 for Result, else -1. The index is also
// the instance argument that carries the payload (Err carries argument 1).
int variant_index(int kind, std::string_view variant);
// Instance argument that holds a variant's payload: 1 for Err, else 0.
inline int variant_payload_argument(int kind, int variant) {
    return kind == TYPE_RESULT && variant == 1 ? 1 : 0;
}

// ---- number literals ---------------------------------------------------------------

// The value of a number literal's text read as an integer; none when the text
// is not a whole integer or lies outside i64.
std::optional<int64_t> integer_literal_value(std::string_view text);
// The kind a number literal's text gives: f64 when it has a point or an
// exponent (its range is not judged here), else i32 when its value fits, else
// i64; TYPE_ERROR for an integer outside i64.
int number_literal_kind(std::string_view text);

// ---- program lookups -----------------------------------------------------------

// The program's generic instances, or null when it has no generic table.
std::vector<GenericInstance>* program_generic_items(const Program* program);
// Resolved path of a module, or null without a module table or for a bad index.
const char* program_module_path(const Program* program, int module);

// The top-level enum or struct declaration with this unique name, or null.
StmtNode* program_find_enum(const Program* program, std::string_view unique_name);
StmtNode* program_find_struct(const Program* program, std::string_view unique_name);
// The generic instance of this "g%d" name, or null (also without a generic table).
GenericInstance* program_find_generic(const Program* program, std::string_view name);
// Type argument `arg` of the instance of this name, when the instance exists.
std::optional<TypeRef> generic_argument(const Program* program, std::string_view instance, int arg);
// Source name of a declaration for messages; "?" when there is none.
const char* declared_name(const StmtNode* decl);

// ---- symbol table ------------------------------------------------------------------

struct SymbolEntry {
    std::string name;  // written name of a local, or unique name of a global
    int32_t kind = TYPE_UNKNOWN;
    std::string type_name;
    bool is_const = false;
    int32_t id = 0;
    bool is_global_name = false;
};

// One per scope owner: the top level, or one function body while it is checked.
// Identifiers come from one counter shared by every table of a check.
struct SymbolTable {
    static constexpr int CAPACITY = 1024;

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
int32_t symtab_declare(SymbolTable& table, std::string_view name, int kind,
                       std::string_view type_name, bool is_const, bool is_global_name);
// The newest entry with this key, or null.
const SymbolEntry* symtab_lookup(const SymbolTable& table, std::string_view name,
                                 bool is_global_name);
// The entry a reference names: a global by the unique name resolution gave it
// (set only on references to globals), anything else by its written name.
const SymbolEntry* symtab_find_reference(const SymbolTable& table, std::string_view written,
                                         std::string_view unique_name);
SymbolScope symtab_begin_scope(SymbolTable& table);
void symtab_end_scope(SymbolTable& table, SymbolScope saved);

// ---- struct table ------------------------------------------------------------------

struct StructField {
    std::string name;
    int32_t kind = TYPE_UNKNOWN;
    std::string type_name;
};

struct StructInfo {
    std::string name;  // unique name
    std::vector<StructField> fields;  // declaration order
    int32_t order_state = 0;  // 0 not ordered, 1 being ordered, 2 ordered
    StmtNode* decl = nullptr;
};

// The types context of every type operation: structs by unique name, plus the
// program's enums and generic instances.
struct StructTable {
    static constexpr int CAPACITY = 256;

    explicit StructTable(Program* program) : program(program) {}

    std::vector<StructInfo> items;
    StringMap<int32_t> by_name;
    StringMap<StmtNode*> enums;  // enum declarations by unique name, filled by the checker
    Program* program;
};

StructInfo* struct_table_find(StructTable& table, std::string_view unique_name);
const StructInfo* struct_table_find(const StructTable& table, std::string_view unique_name);
// Index of a field in declaration order, or -1.
int struct_field_index(const StructInfo& info, std::string_view field);
// The enum declaration with this unique name (the table's index, else a scan).
StmtNode* struct_table_find_enum(const StructTable& table, std::string_view unique_name);

// ---- function table ----------------------------------------------------------------

struct FunctionInfo {
    std::string name;  // unique name
    int32_t ret_kind = TYPE_UNKNOWN;
    std::string ret_type;
    std::vector<TypeRef> params;
    StmtNode* decl = nullptr;
};

// A function's 1-based position in the table is its function id.
struct FunctionTable {
    static constexpr int CAPACITY = 256;

    std::vector<FunctionInfo> items;
    StringMap<int32_t> by_name;
};

// The entry with this unique name, or null.
FunctionInfo* function_table_find(FunctionTable& table, std::string_view unique_name);

// ---- checker context -----------------------------------------------------------------

struct CheckContext {
    SymbolTable& symbols;
    FunctionTable& functions;
    StructTable& structs;
    const FunctionInfo* current = nullptr;  // the enclosing function; null at the top level
    int32_t loop_depth = 0;
};

// ---- type rules ----------------------------------------------------------------------

bool type_is_json_compatible(int kind, std::string_view name, const StructTable& structs);
// Validity of a written type; prints on false.
bool type_check_declared(int kind, std::string_view name, const StructTable& structs,
                         bool allow_unknown, bool allow_void);
// Value-type ordering for C emission; `counter` is shared by the whole pass.
// Both print on false (invalid type or cycle).
bool type_order_value(int kind, std::string_view name, StructTable& structs, int32_t& counter);
bool struct_order_value(StructInfo& info, StructTable& structs, int32_t& counter);

// A type in source form, as the mismatch messages show it.
std::string type_format(int kind, std::string_view name, const StructTable& structs);
// Writes type_format to standard output.
void type_print(int kind, std::string_view name, const StructTable& structs);

// Whether a value of the actual type may be stored where the expected type is
// asked. `actual_expr` (may be null) serves only the byte-literal rule. Prints the
// generic, enum and struct identity messages; other refusals are silent.
bool type_assignable(int expected_kind, std::string_view expected_name, int actual_kind,
                     std::string_view actual_name, const ExprNode* actual_expr,
                     const StructTable& structs);

// True when every path through the statement ends in a return.
bool stmt_always_returns(const StmtNode* stmt);
// True when the expression is or contains a `?`.
bool expr_contains_propagation(const ExprNode* expr);

// Type declarations of the generated file: enums with their name tables and
// parsers, structs and canonical generic instances with copies (promotion),
// list helpers and the adapters from runtime result records to Result values.
#include <cstdarg>
#include <cstdio>
#include <optional>
#include <utility>

#include "cgen/emit.h"
#include "frontend/token.h"
#include "shared/builtins.h"

CgenState g_cgen;

// Formats like printf and appends the result to out. Output under 512 bytes goes through a stack
// buffer. Longer output is measured by the first vsnprintf and then formatted a second time into a
// string of exact size, which is why the va_list is started again. A negative return from
// vsnprintf appends nothing.
void out_printf(std::string& out, const char* format, ...) {
    char small[512];
    va_list args;
    va_start(args, format);
    int needed = std::vsnprintf(small, sizeof small, format, args);
    va_end(args);
    if (needed < 0) return;
    // needed excludes the terminator, so a result of exactly 511 characters still fits the buffer,
    // while one of 512 does not.
    if (static_cast<size_t>(needed) < sizeof small) {
        out.append(small, static_cast<size_t>(needed));
        return;
    }
    // The +1 leaves room for the terminator that vsnprintf writes, and the resize below drops it
    // again.
    std::string big(static_cast<size_t>(needed) + 1, '\0');
    va_start(args, format);
    std::vsnprintf(big.data(), big.size(), format, args);
    va_end(args);
    big.resize(static_cast<size_t>(needed));
    out += big;
}

// Four spaces per level, so depth 2 gives 8 spaces.
void out_indent(std::string& out, int depth) { out.append(static_cast<size_t>(depth) * 4, ' '); }

// ---- kinds and spellings ------------------------------------------------------------

// A struct holds heap data when a field does; an Option when its payload does.
static bool owns_memory_uncached(TypeKind kind, const std::string& name) {
    // An Option whose instance cannot be found is counted as owning; otherwise its payload alone
    // decides.
    if (kind == TYPE_OPTION) {
        const GenericInstance* option = cgen_instance(name);
        return !option || cgen_owns_memory(option->arg_kinds[0], option->arg_names[0]);
    }
    const StmtNode* decl = program_find_struct(g_cgen.program, name);
    // A struct name with no declaration counts as owning, so callers still emit a promote call for
    // it.
    if (!decl) return true;
    for (const FieldDecl& field : decl->fields) {
        if (cgen_owns_memory(field.kind, field.type_name)) return true;
    }
    return false;
}

bool cgen_owns_memory(TypeKind kind, const std::string& name) {
    // Other kinds, Result and List among them, go straight to type_owns_memory without the cache.
    if (kind != TYPE_STRUCT && kind != TYPE_OPTION) return type_owns_memory(kind);
    // The key joins the numeric kind and the name, such as "<kind>:Point", so a struct and an
    // Option of the same name keep separate entries.
    std::string key = std::to_string(kind) + ":" + name;
    auto found = g_cgen.owning_types.find(key);
    if (found != g_cgen.owning_types.end()) return found->second;
    // Judged owning while its own parts are judged, should a type hold itself.
    g_cgen.owning_types.emplace(key, true);
    bool owns = owns_memory_uncached(kind, name);
    // operator[] overwrites the provisional true placed before the walk.
    g_cgen.owning_types[key] = owns;
    return owns;
}

// Maps an instance name to its canonical instance's name. Names not in the table are returned as
// given, as a reference to the caller's string, so the result must not outlive the argument.
const std::string& cgen_canonical(const std::string& name) {
    auto found = g_cgen.canonical_names.find(name);
    return found == g_cgen.canonical_names.end() ? name : found->second;
}

// Returns what program_find_generic finds for the canonical name; callers test the result for
// null.
const GenericInstance* cgen_instance(const std::string& name) {
    return program_find_generic(g_cgen.program, cgen_canonical(name));
}

// Gives the C spelling of scalar kinds. Any kind not listed, enums and options included, falls
// back to int32_t. Struct is spelled as an untyped pointer here, while cgen_type gives structs
// their own typedef name.
const char* cgen_c_type_name(TypeKind kind) {
    switch (kind) {
    case TYPE_VOID: return "void";
    case TYPE_I64: return "int64_t";
    case TYPE_F64: return "double";
    case TYPE_BYTE: return "uint8_t";
    case TYPE_STRING: return "const char *";
    case TYPE_BOOL: return "bool";
    case TYPE_STRUCT: return "void *";
    case TYPE_ARRAY: return "VexlaArray_i32";
    default: return "int32_t";
    }
}

// Named types use the prefixes that the emitters below define. Generic names go through
// cgen_canonical, so two names mapped to one canonical instance share one C type.
std::string cgen_type(TypeKind kind, const std::string& name) {
    switch (kind) {
    case TYPE_STRUCT: return "vexla_s_" + name;
    case TYPE_ENUM: return "vexla_e_" + name;
    case TYPE_OPTION:
    case TYPE_RESULT:
    case TYPE_LIST: return "vexla_g_" + cgen_canonical(name);
    default: return cgen_c_type_name(kind);
    }
}

// Aggregates are zeroed with a brace initializer, and scalars, pointers and enums with 0.
const char* cgen_zero(TypeKind kind) {
    switch (kind) {
    case TYPE_STRUCT:
    case TYPE_OPTION:
    case TYPE_RESULT:
    case TYPE_LIST:
    case TYPE_ARRAY: return "{0}";
    default: return "0";
    }
}

// Builds the C expression that copies value into arena. Types that own no memory come back as
// written, so a struct of plain numbers needs no call. For example, an owning string with arena
// "a" and value "s" gives vexla_string_copy(a, s).
std::string cgen_promote(TypeKind kind, const std::string& name, const std::string& arena, const std::string& value) {
    if (!cgen_owns_memory(kind, name)) return value;
    switch (kind) {
    case TYPE_STRING: return "vexla_string_copy(" + arena + ", " + value + ")";
    case TYPE_ARRAY: return "vexla_array_i32_copy(" + arena + ", " + value + ")";
    case TYPE_STRUCT: return "vexla_promote_s_" + name + "(" + arena + ", " + value + ")";
    case TYPE_OPTION:
    case TYPE_RESULT:
    case TYPE_LIST: return "vexla_promote_g_" + cgen_canonical(name) + "(" + arena + ", " + value + ")";
    default: return value;
    }
}

// Question marks are escaped too, which keeps trigraphs out of the output.
std::string cgen_c_string(std::string_view text) {
    std::string out = "\"";
    // Bytes are read unsigned, so those at 0x80 and above reach the octal branch.
    for (unsigned char c : text) {
        if (c == '?' || c == '\\' || c == '"') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c >= 0x20 && c <= 0x7E) {
            out += static_cast<char>(c);
        } else {
            // The escape always has three octal digits, so a digit character after it cannot be
            // absorbed into it; a newline becomes \012.
            out_printf(out, "\\%03o", c);
        }
    }
    out += '"';
    return out;
}

// The plain and the compound-assignment token of an operator map to one runtime suffix. Any other
// token falls to mod.
static const char* operation_name(int32_t op) {
    switch (op) {
    case TOKEN_PLUS:
    case TOKEN_PLUS_EQUAL: return "add";
    case TOKEN_MINUS:
    case TOKEN_MINUS_EQUAL: return "sub";
    case TOKEN_STAR:
    case TOKEN_STAR_EQUAL: return "mul";
    case TOKEN_SLASH:
    case TOKEN_SLASH_EQUAL: return "div";
    default: return "mod";
    }
}

// F64 and I64 have their own runtime families. Every other kind, byte and bool included, uses the
// i32 family.
static const char* arithmetic_prefix(TypeKind kind) {
    if (kind == TYPE_F64) return "vexla_f64_";
    if (kind == TYPE_I64) return "vexla_i64_";
    return "vexla_i32_";
}

// Used for compound assignment. Strings append by concatenation, with NULL as the first argument.
// Other kinds use the runtime arithmetic: TOKEN_PLUS_EQUAL on I64 with x and y gives
// vexla_i64_add(x, y).
std::string cgen_checked_compound(int32_t op, TypeKind kind, const std::string& left, const std::string& right) {
    if (kind == TYPE_STRING) return "vexla_string_concat(NULL, " + left + ", " + right + ")";
    return std::string(arithmetic_prefix(kind)) + operation_name(op) + "(" + left + ", " + right + ")";
}

// Spelled the same as the non-string branch of cgen_checked_compound; strings get no special case
// here.
std::string cgen_arithmetic(int32_t op, TypeKind kind, const std::string& left, const std::string& right) {
    return std::string(arithmetic_prefix(kind)) + operation_name(op) + "(" + left + ", " + right + ")";
}

static bool json_compatible_uncached(TypeKind kind, const std::string& name);

// Judged once per struct and instance: types that share components would
// otherwise be walked once per path, exponentially often.
bool cgen_json_compatible(TypeKind kind, const std::string& name) {
    // Only structs, options and lists are cached; other kinds are judged directly each time.
    if (kind != TYPE_STRUCT && kind != TYPE_OPTION && kind != TYPE_LIST) return json_compatible_uncached(kind, name);
    std::string key = std::to_string(kind) + ":" + name;
    auto found = g_cgen.json_compatible.find(key);
    if (found != g_cgen.json_compatible.end()) return found->second;
    bool compatible = json_compatible_uncached(kind, name);
    g_cgen.json_compatible.emplace(std::move(key), compatible);
    return compatible;
}

static bool json_compatible_uncached(TypeKind kind, const std::string& name) {
    // Leaf kinds, as type_is_json_leaf defines them, are compatible outright. Results and any
    // other unlisted kind fall to false.
    if (type_is_json_leaf(kind)) return true;
    switch (kind) {
    case TYPE_OPTION:
    case TYPE_LIST: {
        const GenericInstance* instance = cgen_instance(name);
        // A missing instance makes the option or list incompatible, so no JSON code is emitted for
        // it.
        return instance && cgen_json_compatible(instance->arg_kinds[0], instance->arg_names[0]);
    }
    case TYPE_STRUCT: {
        const StmtNode* decl = program_find_struct(g_cgen.program, name);
        if (!decl) return false;
        for (const FieldDecl& field : decl->fields) {
            if (!cgen_json_compatible(field.kind, field.type_name)) return false;
        }
        return true;
    }
    default: return false;
    }
}

// An upper bound of a value's C size: every member counted as 8-byte aligned.
// Judged once per name, like JSON compatibility.
uint64_t cgen_value_size(TypeKind kind, const std::string& name) {
    // Non-aggregate kinds are flat. Lists and arrays count 16 bytes, and a list is a length and a
    // pointer counted at 8 each. Every other kind counts 8.
    if (kind != TYPE_STRUCT && kind != TYPE_OPTION && kind != TYPE_RESULT) {
        return kind == TYPE_LIST || kind == TYPE_ARRAY ? 16 : 8;
    }
    std::string key = std::to_string(kind) + ":" + name;
    auto found = g_cgen.value_sizes.find(key);
    if (found != g_cgen.value_sizes.end()) return found->second;
    // Each aggregate starts at 8. A struct with an i32 field and a string field counts 8 + 8 + 8 =
    // 24, and an Option of that struct counts 8 + 24 = 32. Only the Ok argument of a Result is
    // added.
    uint64_t size = 8;
    if (kind == TYPE_STRUCT) {
        if (const StmtNode* decl = program_find_struct(g_cgen.program, name)) {
            for (const FieldDecl& field : decl->fields) size += cgen_value_size(field.kind, field.type_name);
        }
    } else if (const GenericInstance* instance = cgen_instance(name)) {
        size += cgen_value_size(instance->arg_kinds[0], instance->arg_names[0]);
    }
    size = std::min<uint64_t>(size, UINT32_MAX);  // far past any limit, and no overflow
    g_cgen.value_sizes.emplace(std::move(key), size);
    return size;
}

// ---- enums ----------------------------------------------------------------------------

static void emit_enum_name_function(std::string& out, const StmtNode& decl, const char* prefix, bool qualified) {
    // Writes a switch from each member constant to its name, as a function named
    // vexla_<prefix>_<unique name>. With qualified set, the literal is the enum name and the
    // member name with "." between them, which C joins into one string such as Color.Red; the
    // unqualified variant gives only Red. A value outside the members falls past the switch into
    // the runtime failure call.
    const char* u = decl.unique_name.c_str();
    out_printf(out, "static inline const char *vexla_%s_%s(vexla_e_%s value) {\n    switch (value) {\n", prefix, u, u);
    for (size_t i = 0; i < decl.members.size(); ++i) {
        out_printf(out, "    case vexla_ev_%s_%zu: return ", u, i);
        if (qualified) out += cgen_c_string(decl.name) + " \".\" ";
        out += cgen_c_string(decl.members[i]) + ";\n";
    }
    out += "    }\n    vexla_numeric_fail(\"Gecersiz enum degeri\");\n}\n";
}

// Members become constants vexla_ev_<unique>_<index> equal to their position, so the third member
// is vexla_ev_Color_2 = 2. Both name functions and the JSON code follow, all keyed on unique_name.
static void emit_enum(std::string& out, const StmtNode& decl) {
    const char* u = decl.unique_name.c_str();
    out += "typedef enum {\n";
    for (size_t i = 0; i < decl.members.size(); ++i) out_printf(out, "    vexla_ev_%s_%zu = %zu,\n", u, i, i);
    out_printf(out, "} vexla_e_%s;\n", u);
    emit_enum_name_function(out, decl, "en", true);
    emit_enum_name_function(out, decl, "em", false);
    cgen_emit_enum_json(out, decl);
}

// Walks the top-level statements in order and emits each enum declaration.
void cgen_emit_enums(std::string& out) {
    for (const StmtNode& stmt : g_cgen.program->stmts) {
        if (stmt.kind == STMT_ENUM) emit_enum(out, stmt);
    }
}

// ---- structs --------------------------------------------------------------------------

static void emit_struct(std::string& out, const StmtNode& decl) {
    // Emits the struct typedef and its promote function. A struct with no fields still gets a
    // one-byte member, since standard C has no empty struct. The promote function takes the struct
    // by value and rewrites into target only the fields that own memory, leaving the others as
    // copied. JSON code follows only when every field is JSON compatible.
    const char* u = decl.unique_name.c_str();
    out_printf(out, "typedef struct vexla_s_%s {\n", u);
    if (decl.fields.empty()) out += "    uint8_t vexla_empty;\n";
    for (const FieldDecl& field : decl.fields) {
        out_printf(out, "    %s vexla_f_%s;\n", cgen_type(field.kind, field.type_name).c_str(), field.name.c_str());
    }
    out_printf(out, "} vexla_s_%s;\n\n", u);
    out_printf(out, "static inline vexla_s_%s vexla_promote_s_%s(VexlaArena *target, vexla_s_%s value) {\n", u, u, u);
    out += "    (void)target;\n";
    for (const FieldDecl& field : decl.fields) {
        if (!cgen_owns_memory(field.kind, field.type_name)) continue;
        std::string slot = "value.vexla_f_" + field.name;
        out_printf(out, "    %s = %s;\n", slot.c_str(),
                   cgen_promote(field.kind, field.type_name, "target", slot).c_str());
    }
    out += "    return value;\n}\n\n";
    if (cgen_json_compatible(TYPE_STRUCT, decl.unique_name)) cgen_emit_struct_json(out, decl);
}

// ---- generic instances ----------------------------------------------------------------

static void emit_list(std::string& out, const GenericInstance& g) {
    // A list is a length and an item pointer. Emitted with it are a promote function, an appending
    // copy, an in-place push, get and set with bounds checks, and for byte lists a converter from
    // text.
    const char* n = g.name.c_str();
    std::string element = cgen_type(g.arg_kinds[0], g.arg_names[0]);
    const char* e = element.c_str();
    out_printf(out, "typedef struct { int32_t length; %s *items; } vexla_g_%s;\n", e, n);
    // A copy is deep, and its storage has the room a binding's appends expect.
    out_printf(out, "static inline vexla_g_%s vexla_promote_g_%s(VexlaArena *target, vexla_g_%s value) {\n", n, n, n);
    out_printf(out, "    vexla_g_%s copy = {value.length, NULL};\n", n);
    out +=
        "    copy.items = vexla_arena_alloc(target, vexla_list_storage_bytes(vexla_list_capacity(value.length), "
        "sizeof(*copy.items)));\n";
    // Elements are promoted into vexla_owner_grown(target) rather than into target itself. Items
    // of types that own no memory are copied as they are.
    out_printf(out, "    for (int32_t i = 0; i < value.length; i++) copy.items[i] = %s;\n    return copy;\n}\n",
               cgen_promote(g.arg_kinds[0], g.arg_names[0], "vexla_owner_grown(target)", "value.items[i]").c_str());
    // list_append as an expression: a new list, the given one unchanged.
    out_printf(out, "static inline vexla_g_%s vexla_list_append_%s(vexla_g_%s value, %s item) {\n", n, n, n, e);
    // vexla_list_append_length gives the new length from the old one. The fresh storage is sized
    // for exactly that length, and NULL is passed as the arena.
    out_printf(out, "    vexla_g_%s list = {vexla_list_append_length(value.length), NULL};\n", n);
    out +=
        "    list.items = vexla_arena_alloc(NULL, vexla_list_storage_bytes(list.length, sizeof(*list.items)));\n"
        "    if (value.length) memcpy(list.items, value.items, (size_t)value.length * sizeof(*list.items));\n"
        "    list.items[value.length] = item;\n    return list;\n}\n";
    // Appending to a binding's own list: in place, storage doubling in its arena.
    out_printf(out, "static inline void vexla_list_push_%s(vexla_g_%s *list, VexlaArena *owner, %s item) {\n", n, n, e);
    // n is the old length, taken through vexla_list_append_length minus one. Only when
    // vexla_list_full(n) holds is storage of vexla_list_capacity(n + 1) allocated in owner and the
    // old items copied over; otherwise the item goes into the current storage.
    out +=
        "    int32_t n = vexla_list_append_length(list->length) - 1;\n"
        "    if (vexla_list_full(n)) {\n"
        "        void *grown = vexla_arena_alloc(owner, vexla_list_storage_bytes(vexla_list_capacity(n + 1), "
        "sizeof(*list->items)));\n"
        "        if (n) memcpy(grown, list->items, (size_t)n * sizeof(*list->items));\n"
        "        list->items = grown;\n    }\n"
        "    list->items[n] = item;\n    list->length = n + 1;\n}\n";
    out_printf(out, "static inline %s vexla_list_get_%s(vexla_g_%s value, int32_t index) {\n", e, n, n);
    // The check is inline, so the compiler keeps the list in registers; the
    // runtime is called only to fail (a negative length is reported as such).
    out +=
        "    if (index < 0 || index >= value.length) vexla_list_index_fail(value.length);\n"
        "    return value.items[index];\n}\n";
    out_printf(out, "static inline void vexla_list_set_%s(vexla_g_%s *value, int32_t index, %s item) {\n", n, n, e);
    out +=
        "    if (index < 0 || index >= value->length) vexla_list_index_fail(value->length);\n"
        "    value->items[index] = item;\n}\n\n";
    // Byte lists also get a builder from C text. Its length comes from vexla_length_string, and
    // the bytes are copied without the terminator.
    if (g.arg_kinds[0] == TYPE_BYTE) {
        out_printf(out, "static inline vexla_g_%s vexla_text_bytes_%s(const char *text) {\n", n, n);
        out_printf(out, "    vexla_g_%s list = {vexla_length_string(text), NULL};\n", n);
        out +=
            "    list.items = vexla_arena_alloc(NULL, (size_t)list.length);\n"
            "    if (list.length) memcpy(list.items, text, (size_t)list.length);\n    return list;\n}\n\n";
    }
    if (cgen_json_compatible(TYPE_LIST, g.name)) cgen_emit_list_json(out, g);
}

// Maps each adapter to the prefix of its generated function and the runtime record type that
// function takes. The value adapter has neither, so both strings are empty. The final return
// covers values outside the listed cases.
CgenAdapter cgen_adapter(BuiltinAdapter adapter) {
    switch (adapter) {
    case BuiltinAdapter::value: return {"", ""};
    case BuiltinAdapter::text_result: return {"vexla_text_result_", "VexlaTextResult"};
    case BuiltinAdapter::file_result: return {"vexla_file_result_", "VexlaFileResult"};
    case BuiltinAdapter::sys_result: return {"vexla_sys_result_", "VexlaSysResult"};
    case BuiltinAdapter::json_result: return {"vexla_json_result_", "VexlaJsonResult"};
    case BuiltinAdapter::web_result: return {"vexla_web_result_", "VexlaWebListenResult"};
    case BuiltinAdapter::db_result: return {"vexla_db_result_", "VexlaDbResult"};
    case BuiltinAdapter::auth_result: return {"vexla_auth_result_", "VexlaAuthResult"};
    case BuiltinAdapter::web_option: return {"vexla_web_option_", "VexlaWebOption"};
    case BuiltinAdapter::text_bytes: return {"vexla_text_bytes_", "const char *"};
    }
    return {"", ""};
}

namespace {

// A kind of Result Ok value that a runtime family's record can deliver, and
// how the record's members become that value.
struct AdapterCase {
    // The runtime family whose record is read.
    BuiltinAdapter adapter;
    // Kind of the Result's Ok value that this case yields.
    TypeKind ok_kind;
    TypeKind inner_kind;  // for Option and List: the argument's kind; TYPE_UNKNOWN otherwise
    // C text written after the error branch of the adapter. It starts with else, so it runs only
    // when result.error is unset.
    const char* else_line;
};

// Members that several families deliver the same way.
constexpr const char* kTextOk = "    else value.vexla_data.vexla_p0 = vexla_text_or_empty(result.text);\n";
constexpr const char* kFlagOk = "    else value.vexla_data.vexla_p0 = result.flag;\n";
// For an Option of string, the tag is 0 (present) when flag is set and 1 otherwise, and the text
// is read only when present.
constexpr const char* kTextIfFlagOk =
    "    else { value.vexla_data.vexla_p0.vexla_tag = result.flag ? 0 : 1;\n"
    "        if(result.flag) value.vexla_data.vexla_p0.vexla_data.vexla_p0 = vexla_text_or_empty(result.text); }\n";

// In the order the adapters of one instance are written.
constexpr AdapterCase kAdapterCases[] = {
    {BuiltinAdapter::text_result, TYPE_I32, TYPE_UNKNOWN, "    else value.vexla_data.vexla_p0 = result.number;\n"},
    {BuiltinAdapter::text_result, TYPE_STRING, TYPE_UNKNOWN, kTextOk},
    {BuiltinAdapter::text_result, TYPE_OPTION, TYPE_I32,
     "    else { value.vexla_data.vexla_p0.vexla_tag = result.found ? 0 : 1;\n"
     "        if(result.found) value.vexla_data.vexla_p0.vexla_data.vexla_p0 = result.number; }\n"},
    {BuiltinAdapter::text_result, TYPE_LIST, TYPE_STRING,
     "    else { value.vexla_data.vexla_p0.length = result.number; value.vexla_data.vexla_p0.items = "
     "result.items; }\n"},
    {BuiltinAdapter::file_result, TYPE_I32, TYPE_UNKNOWN, "    else value.vexla_data.vexla_p0 = result.length;\n"},
    {BuiltinAdapter::file_result, TYPE_STRING, TYPE_UNKNOWN, kTextOk},
    {BuiltinAdapter::file_result, TYPE_LIST, TYPE_BYTE,
     "    else { value.vexla_data.vexla_p0.length = result.length; value.vexla_data.vexla_p0.items = "
     "result.bytes; }\n"},
    {BuiltinAdapter::sys_result, TYPE_BOOL, TYPE_UNKNOWN, kFlagOk},
    {BuiltinAdapter::sys_result, TYPE_I64, TYPE_UNKNOWN, "    else value.vexla_data.vexla_p0 = result.number;\n"},
    {BuiltinAdapter::sys_result, TYPE_STRING, TYPE_UNKNOWN, kTextOk},
    {BuiltinAdapter::sys_result, TYPE_OPTION, TYPE_STRING, kTextIfFlagOk},
    {BuiltinAdapter::sys_result, TYPE_LIST, TYPE_STRING,
     "    else { value.vexla_data.vexla_p0.length = (int32_t)result.number; value.vexla_data.vexla_p0.items = "
     "result.items; }\n"},
    {BuiltinAdapter::json_result, TYPE_BOOL, TYPE_UNKNOWN, kFlagOk},
    {BuiltinAdapter::json_result, TYPE_I64, TYPE_UNKNOWN, "    else value.vexla_data.vexla_p0 = result.integer;\n"},
    {BuiltinAdapter::json_result, TYPE_F64, TYPE_UNKNOWN, "    else value.vexla_data.vexla_p0 = result.number;\n"},
    {BuiltinAdapter::json_result, TYPE_STRING, TYPE_UNKNOWN, kTextOk},
    {BuiltinAdapter::json_result, TYPE_OPTION, TYPE_STRING, kTextIfFlagOk},
    {BuiltinAdapter::json_result, TYPE_LIST, TYPE_STRING,
     "    else { value.vexla_data.vexla_p0.length = result.count; value.vexla_data.vexla_p0.items = "
     "result.items; }\n"},
    {BuiltinAdapter::web_result, TYPE_I32, TYPE_UNKNOWN, "    else value.vexla_data.vexla_p0 = result.value;\n"},
    {BuiltinAdapter::db_result, TYPE_I32, TYPE_UNKNOWN, "    else value.vexla_data.vexla_p0 = result.handle;\n"},
    {BuiltinAdapter::db_result, TYPE_I64, TYPE_UNKNOWN, "    else value.vexla_data.vexla_p0 = result.integer;\n"},
    {BuiltinAdapter::db_result, TYPE_BOOL, TYPE_UNKNOWN, kFlagOk},
    {BuiltinAdapter::db_result, TYPE_STRING, TYPE_UNKNOWN, kTextOk},
    {BuiltinAdapter::auth_result, TYPE_STRING, TYPE_UNKNOWN, kTextOk},
};

// A row that returns a Result has the adapter case of its Ok value, so no
// call is written to an adapter that no instance defines.
constexpr bool adapter_delivers(const BuiltinSignature& row) {
    // Rows that return anything but a Result need no adapter case. For an Option or List Ok value
    // the inner kind must match as well. A text_result row returning a Result of List of string
    // matches the case with ok TYPE_LIST and inner TYPE_STRING.
    if (row.ret_kind != TYPE_RESULT) return true;
    TypeKind inner = type_is_generic(row.ret_arg) ? row.ret_arg_inner : TYPE_UNKNOWN;
    for (const AdapterCase& c : kAdapterCases) {
        if (c.adapter == row.adapter && c.ok_kind == row.ret_arg && c.inner_kind == inner) return true;
    }
    return false;
}

// A failing row is named by its index (Row = ...) when the build stops.
template <std::size_t Row>
constexpr bool row_has_adapter_case() {
    static_assert(adapter_delivers(builtin_functions[Row]), "the row's adapter cannot deliver its Ok value");
    return true;
}

template <std::size_t... Rows>
constexpr bool every_result_row_has_adapter_case(std::index_sequence<Rows...>) {
    // Folds over all rows. Each term holds a static_assert, so the build fails at a row with no
    // case.
    return (row_has_adapter_case<Rows>() && ...);
}

// Runs the check for every row of builtin_functions at compile time, so any new Result row needs a
// matching kAdapterCases entry.
static_assert(every_result_row_has_adapter_case(std::make_index_sequence<kBuiltinCount>()));

}  // namespace

// The argument kind of an Ok value that is an Option or a List (TYPE_UNKNOWN
// for any other Ok value); none when its instance is missing, which no
// adapter matches.
static std::optional<TypeKind> inner_kind_of(const GenericInstance& g) {
    // Only the first argument decides, since for a Result it is the Ok value.
    if (g.arg_kinds[0] != TYPE_OPTION && g.arg_kinds[0] != TYPE_LIST) return TYPE_UNKNOWN;
    const GenericInstance* inner = cgen_instance(g.arg_names[0]);
    if (!inner) return std::nullopt;
    return inner->arg_kinds[0];
}

// Writes one adapter for each case whose Ok kind and inner kind match this instance, named
// <prefix><instance name> and taking the runtime record. A set error in the record gives tag 1 and
// the error text; otherwise the case's else line fills the Ok payload. A Result of string matches
// six cases (text, file, sys, json, db, auth) and gets six adapters, while an instance with no
// match gets none.
static void emit_result_adapters(std::string& out, const GenericInstance& g) {
    const char* n = g.name.c_str();
    std::optional<TypeKind> inner = inner_kind_of(g);
    for (const AdapterCase& c : kAdapterCases) {
        if (c.ok_kind != g.arg_kinds[0] || inner != c.inner_kind) continue;
        CgenAdapter adapter = cgen_adapter(c.adapter);
        out_printf(out, "static inline vexla_g_%s %s%s(%s result) {\n", n, adapter.prefix, n, adapter.record);
        out_printf(out, "    vexla_g_%s value = {0};\n    value.vexla_tag = result.error ? 1 : 0;\n", n);
        out += "    if(result.error) value.vexla_data.vexla_p1 = result.error;\n";
        out += c.else_line;
        out += "    return value;\n}\n\n";
    }
}

// Option and Result share one layout: an int32 tag and a union. The union holds the payload as
// vexla_p0 and, for a Result only, the error text as vexla_p1. Tag 0 selects vexla_p0; tag 1 is
// the error of a Result or the absence of an Option's value. Promotion therefore copies only the
// slot the tag selects.
static void emit_option_or_result(std::string& out, const GenericInstance& g) {
    const char* n = g.name.c_str();
    int payloads = g.kind == TYPE_RESULT ? 2 : 1;
    out += "typedef struct { int32_t vexla_tag; union {\n";
    for (int p = 0; p < payloads; ++p) {
        std::string type = p == 1 ? "const char *" : cgen_type(g.arg_kinds[0], g.arg_names[0]);
        out_printf(out, "    %s vexla_p%d;\n", type.c_str(), p);
    }
    out_printf(out, "} vexla_data; } vexla_g_%s;\n\n", n);
    out_printf(out, "static inline vexla_g_%s vexla_promote_g_%s(VexlaArena *target, vexla_g_%s value) {\n", n, n, n);
    out += "    (void)target;\n";
    for (int p = 0; p < payloads; ++p) {
        TypeKind kind = p == 1 ? TYPE_STRING : g.arg_kinds[0];
        // The error slot is judged as a string with an empty name, and the payload by its own kind
        // and name.
        if (!cgen_owns_memory(kind, p == 1 ? "" : g.arg_names[0])) continue;
        std::string slot = "value.vexla_data.vexla_p" + std::to_string(p);
        out_printf(out, "    if (value.vexla_tag == %d) %s = %s;\n", p, slot.c_str(),
                   cgen_promote(kind, p == 1 ? "" : g.arg_names[0], "target", slot).c_str());
    }
    out += "    return value;\n}\n\n";
    // Results get their runtime adapters. When the Ok value is a JSON-compatible struct they also
    // get a parser wrapper. The return skips the Option-only code below.
    if (g.kind == TYPE_RESULT) {
        emit_result_adapters(out, g);
        if (g.arg_kinds[0] == TYPE_STRUCT && cgen_json_compatible(TYPE_STRUCT, g.arg_names[0])) {
            const char* s = g.arg_names[0].c_str();
            out_printf(out, "static inline vexla_g_%s vexla_from_json_g_%s(VexlaArena *a, const char *raw) {\n", n, n);
            out_printf(out, "    vexla_g_%s res = {0};\n    const char *err = NULL;\n", n);
            out_printf(out,
                       "    if (vexla_parse_s_%s(a, raw, &res.vexla_data.vexla_p0, &err)) { res.vexla_tag = 0; }\n", s);
            // A parse failure that sets no message still yields an error, with a fixed text.
            out +=
                "    else { res.vexla_tag = 1; res.vexla_data.vexla_p1 = err ? err : \"json_error\"; }\n"
                "    return res;\n}\n\n";
        }
        return;
    }
    // Options of string get an adapter from the web runtime's record with the found and text
    // members, using the same tag convention.
    if (g.arg_kinds[0] == TYPE_STRING) {
        out_printf(out, "static inline vexla_g_%s vexla_web_option_%s(VexlaWebOption opt) {\n", n, n);
        out_printf(out, "    vexla_g_%s value = {0};\n    value.vexla_tag = opt.found ? 0 : 1;\n", n);
        out +=
            "    if (opt.found) value.vexla_data.vexla_p0 = vexla_text_or_empty(opt.text);\n    return value;\n}\n\n";
    }
    if (cgen_json_compatible(TYPE_OPTION, g.name)) cgen_emit_option_json(out, g);
}

// Emits all structs and generic instances in dependency order. Each type has a level: order for
// instances and order_level for structs. Every level from 0 up to the highest is written,
// instances before structs within a level. Only canonical instances are written, those whose
// canonical index is their own position, so names that share an instance share one C type through
// cgen_canonical.
void cgen_emit_type_section(std::string& out) {
    out += "/* === Yapi (Struct) Tanimlari === */\n";
    const std::vector<GenericInstance>* items = program_generic_items(g_cgen.program);
    // A program without generic instances yields null here, and that is treated as zero instances.
    size_t generic_count = items ? items->size() : 0;
    const std::vector<StmtNode>& stmts = g_cgen.program->stmts;
    // Levels give every type after the types its fields and arguments hold by value.
    int32_t max_level = 0;
    for (size_t i = 0; i < generic_count; ++i) max_level = std::max(max_level, (*items)[i].order);
    for (const StmtNode& stmt : stmts) {
        if (stmt.kind == STMT_STRUCT) max_level = std::max(max_level, stmt.order_level);
    }
    for (int32_t level = 0; level <= max_level; ++level) {
        for (size_t i = 0; i < generic_count; ++i) {
            const GenericInstance& g = (*items)[i];
            // An instance at position 3 with canonical 1 is the same type as instance 1, so it is
            // skipped here.
            if (g.canonical != static_cast<int32_t>(i) || g.order != level) continue;
            if (g.kind == TYPE_LIST) emit_list(out, g);
            else emit_option_or_result(out, g);
        }
        for (const StmtNode& stmt : stmts) {
            if (stmt.kind == STMT_STRUCT && stmt.order_level == level) emit_struct(out, stmt);
        }
    }
}

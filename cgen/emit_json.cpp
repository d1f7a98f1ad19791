// JSON codecs of the generated file. Encoding appends into one growable
// buffer (VexlaJsonWriter) through a write function per struct and instance.
// Decoding checks the whole text once (vexla_json_start) and then reads it in
// one walk through a read function per struct, enum and instance, reporting
// the same error codes as the interpreter.
#include <cstring>

#include "cgen/emit.h"
#include "runtime/vexla_json.h"

// A statement that appends a value's JSON text to the writer `w`.
static std::string json_write(TypeKind kind, const std::string& name, const std::string& value) {
    // Each statement assumes a writer named w is in scope, as it is inside every generated write
    // function; the value text is pasted in unchanged, so it is evaluated where the statement
    // lands.
    switch (kind) {
    case TYPE_I32:
    case TYPE_I64:
    // All three integer kinds are widened to int64_t, so a single runtime writer serves them.
    case TYPE_BYTE: return "vexla_jw_i64(w, (int64_t)(" + value + "));";
    case TYPE_F64: return "vexla_jw_f64(w, " + value + ");";
    case TYPE_STRING: return "vexla_jw_str(w, " + value + ");";
    // A boolean becomes one of two fixed literals, each with its byte count written out, so
    // nothing is measured at run time.
    case TYPE_BOOL: return "if (" + value + ") vexla_jw_put_n(w, \"true\", 4); else vexla_jw_put_n(w, \"false\", 5);";
    case TYPE_ENUM: return "vexla_jw_str(w, vexla_em_" + name + "(" + value + "));";
    case TYPE_STRUCT: return "vexla_json_write_s_" + name + "(w, " + value + ");";
    case TYPE_OPTION:
    // Options and lists both call the writer of their generic instance, named by the canonical
    // form of the type name, which cgen_emit_list_json and cgen_emit_option_json define.
    case TYPE_LIST: return "vexla_json_write_g_" + cgen_canonical(name) + "(w, " + value + ");";
    case TYPE_ARRAY: return "vexla_jw_array_i32(w, " + value + ");";
    // Any other kind writes the JSON literal null.
    default: return "vexla_jw_put_n(w, \"null\", 4);";
    }
}

// A statement that appends fixed JSON text, its length known here.
static std::string json_put_fixed(const std::string& text) {
    // The length is taken from the unescaped text when the code is generated. For example, the
    // text {"a": is emitted with length 5, so the C code needs no strlen.
    return "vexla_jw_put_n(w, " + cgen_c_string(text) + ", " + std::to_string(text.size()) + ");";
}

// A field name as its JSON string, quoted as the runtime quotes a text.
static std::string json_quoted(const std::string& name) {
    // The buffer is sized by the runtime's own length function before the runtime fills it, so
    // field names come out byte for byte as the runtime would quote them.
    std::string quoted(vexla_json_quoted_length(name.data(), name.size()), '\0');
    vexla_json_quote_into(quoted.data(), name.data(), name.size());
    return quoted;
}

// Unlike json_write, this builds an expression that yields JSON text held in the given arena, not
// a statement that appends to a writer.
std::string cgen_to_json(TypeKind kind, const std::string& name, const std::string& arena, const std::string& value) {
    switch (kind) {
    case TYPE_I32:
    case TYPE_I64:
    case TYPE_BYTE: return "vexla_json_from_i64(" + arena + ", (int64_t)(" + value + "))";
    case TYPE_F64: return "vexla_to_json_f64(" + arena + ", " + value + ")";
    case TYPE_STRING: return "vexla_to_json_str(" + arena + ", " + value + ")";
    // Booleans need no arena because the result is one of two fixed texts.
    case TYPE_BOOL: return "vexla_json_from_bool(" + value + ")";
    case TYPE_ENUM: return "vexla_to_json_str(" + arena + ", vexla_em_" + name + "(" + value + "))";
    case TYPE_STRUCT: return "vexla_to_json_s_" + name + "(" + arena + ", " + value + ")";
    case TYPE_OPTION:
    case TYPE_LIST: return "vexla_to_json_g_" + cgen_canonical(name) + "(" + arena + ", " + value + ")";
    case TYPE_ARRAY: return "vexla_to_json_array_i32(" + arena + ", " + value + ")";
    // The default is the C string literal "null" itself, not a call.
    default: return "\"null\"";
    }
}

std::string cgen_json_read(TypeKind kind, const std::string& name, const std::string& at, const std::string& out,
                           const std::string& err) {
    // Every read call ends with these three arguments and returns where the value ends. Allocating
    // readers also take the arena a first, so they rely on emit_read_header naming its arena
    // parameter a.
    std::string tail = at + ", " + out + ", " + err + ")";
    switch (kind) {
    case TYPE_I32: return "vexla_read_json_i32(" + tail;
    case TYPE_I64: return "vexla_json_read_i64(" + tail;
    case TYPE_F64: return "vexla_json_read_f64(" + tail;
    case TYPE_BYTE: return "vexla_read_json_byte(" + tail;
    case TYPE_BOOL: return "vexla_json_read_bool(" + tail;
    case TYPE_STRING: return "vexla_json_read_string(a, " + tail;
    case TYPE_STRUCT: return "vexla_read_s_" + name + "(a, " + tail;
    case TYPE_ENUM: return "vexla_read_e_" + name + "(a, " + tail;
    case TYPE_OPTION:
    case TYPE_LIST: return "vexla_read_g_" + cgen_canonical(name) + "(a, " + tail;
    case TYPE_ARRAY: return "vexla_read_json_array_i32(a, " + tail;
    default: return "NULL";
    }
}

// The header of a read function: the value at `at` into `*out`.
static void emit_read_header(std::string& out, const std::string& suffix, const std::string& type) {
    // The (void)a line keeps the C compiler from flagging a reader whose body never uses its
    // arena.
    out_printf(out,
               "static inline const char *vexla_read_%s(VexlaArena *a, const char *at, %s *out, const char **err) "
               "{\n    (void)a;\n",
               suffix.c_str(), type.c_str());
}

// A static table of names for the runtime's key and member matching.
static void emit_name_table(std::string& out, const std::vector<std::string>& names) {
    // Each entry pairs a name with its byte length, e.g. {"x", 1}, so keys can be matched without
    // measuring them.
    out += "    static const VexlaJsonName names[] = {";
    for (size_t i = 0; i < names.size(); ++i) {
        out_printf(out, "%s{%s, %zu}", i ? ", " : "", cgen_c_string(names[i]).c_str(), names[i].size());
    }
    out += "};\n";
}

void cgen_emit_enum_json(std::string& out, const StmtNode& decl) {
    const char* u = decl.unique_name.c_str();
    emit_read_header(out, std::string("e_") + u, std::string("vexla_e_") + u);
    // C allows no empty array initializer, so an enum with no members passes a NULL table with
    // count 0.
    if (decl.members.empty()) {
        out += "    const VexlaJsonName *names = NULL;\n";
    } else {
        emit_name_table(out, decl.members);
    }
    // member starts at -1, so unless the runtime matches a name, the check below reports
    // invalid_enum_member.
    out_printf(
        out, "    int32_t member = -1;\n    const char *end = vexla_json_read_name(a, at, names, %zu, &member, err);\n",
        decl.members.size());
    out +=
        "    if (!end) return NULL;\n"
        "    if (member < 0) { *err = \"invalid_enum_member\"; return NULL; }\n";
    // The matched table index is cast straight to the enum, so the table must list the members in
    // declaration order.
    out_printf(out, "    *out = (vexla_e_%s)member;\n    return end;\n}\n\n", u);
}

// The public encoder of a struct or instance: a writer opened, filled and copied once.
static void emit_to_json_entry(std::string& out, const std::string& suffix, const std::string& type) {
    out_printf(out, "static inline const char *vexla_to_json_%s(VexlaArena *a, %s value) {\n", suffix.c_str(),
               type.c_str());
    out_printf(out, "    VexlaJsonWriter writer = vexla_jw_open();\n    vexla_json_write_%s(&writer, value);\n",
               suffix.c_str());
    // The text is built in the growable writer and copied into arena a once, when the writer is
    // closed.
    out += "    return vexla_jw_close(&writer, a);\n}\n";
}

static void emit_struct_write(std::string& out, const StmtNode& decl) {
    const char* u = decl.unique_name.c_str();
    out_printf(out, "static inline void vexla_json_write_s_%s(VexlaJsonWriter *w, vexla_s_%s value) {\n", u, u);
    // This line keeps a struct with no fields, whose value is never read, free of unused warnings.
    out += "    (void)value;\n";
    // fixed gathers the punctuation and key before each field, so each field costs one fixed put
    // plus its value write. For fields a and b the output is {"a":, value, ,"b":, value, then }.
    std::string fixed = "{";
    for (size_t i = 0; i < decl.fields.size(); ++i) {
        const FieldDecl& field = decl.fields[i];
        fixed += (i ? "," : "") + json_quoted(field.name) + ":";
        out_printf(out, "    %s\n", json_put_fixed(fixed).c_str());
        out_printf(out, "    %s\n", json_write(field.kind, field.type_name, "value.vexla_f_" + field.name).c_str());
        fixed.clear();
    }
    // With no fields, fixed is still "{", so the struct writes {}.
    out_printf(out, "    %s\n}\n", json_put_fixed(fixed + "}").c_str());
    emit_to_json_entry(out, std::string("s_") + u, std::string("vexla_s_") + u);
}

// Reading a struct: its members are read as they are met, each into the field
// its key names (the last of duplicates overwrites), keeping per field whether
// it was met and the error of its last member. The fields are then judged in
// declaration order, so the first failing field decides, as when every field
// is looked up in turn.
static void emit_struct_read(std::string& out, const StmtNode& decl) {
    const char* u = decl.unique_name.c_str();
    size_t count = decl.fields.size();
    emit_read_header(out, std::string("s_") + u, std::string("vexla_s_") + u);
    // Zeroing first means fields that are never met, such as absent options, start from zero.
    out +=
        "    memset(out, 0, sizeof(*out));\n"
        "    if (*at != '{') { *err = \"json_not_object\"; return NULL; }\n"
        "    const char *end = NULL;\n";
    // With no fields, every member is still matched against an empty table and skipped, so end
    // moves past the closing brace.
    if (count == 0) {
        out +=
            "    for (const char *p = vexla_json_first(at, &end); p; p = vexla_json_next(vexla_json_skip(p), &end)) {\n"
            "        int32_t field;\n        p = vexla_json_member(a, p, NULL, 0, &field);\n    }\n"
            "    return end;\n}\n";
        return;
    }
    std::vector<std::string> names;
    for (const FieldDecl& field : decl.fields) names.push_back(field.name);
    emit_name_table(out, names);
    // count is at least 1 here, so both arrays have a legal size.
    out_printf(out, "    bool met[%zu] = {0};\n    const char *failed[%zu] = {0};\n", count, count);
    out += "    for (const char *p = vexla_json_first(at, &end); p; ) {\n        int32_t field = -1;\n";
    out_printf(out, "        const char *value = vexla_json_member(a, p, names, %zu, &field);\n", count);
    // next stays NULL when the key names no field or its read fails; error holds the reason in the
    // second case.
    out += "        const char *next = NULL, *error = NULL;\n        switch (field) {\n";
    for (size_t i = 0; i < count; ++i) {
        const FieldDecl& field = decl.fields[i];
        std::string read =
            cgen_json_read(field.kind, field.type_name, "value", "&out->vexla_f_" + field.name, "&error");
        out_printf(out, "        case %zu: next = %s; break;\n", i, read.c_str());
    }
    out +=
        "        default: break;\n        }\n"
        "        if (field >= 0) { met[field] = true; failed[field] = next ? NULL : error; }\n"
        "        p = vexla_json_next(next ? next : vexla_json_skip(value), &end);\n    }\n";
    for (size_t i = 0; i < count; ++i) {
        const FieldDecl& field = decl.fields[i];
        // An absent option gets tag 1, the same tag the option reader sets for null, so a missing
        // key and null decode alike.
        if (field.kind == TYPE_OPTION) {
            out_printf(out, "    if (!met[%zu]) out->vexla_f_%s.vexla_tag = 1;\n", i, field.name.c_str());
        } else {
            out_printf(out, "    if (!met[%zu]) { *err = %s; return NULL; }\n", i,
                       cgen_c_string("missing_field:" + field.name).c_str());
        }
        // Per field, missing is checked before failed, and fields are checked in order. If field 0
        // failed and field 1 is missing, field 0's error is reported.
        out_printf(out, "    if (failed[%zu]) { *err = failed[%zu]; return NULL; }\n", i, i);
    }
    out += "    return end;\n}\n";
}

void cgen_emit_struct_json(std::string& out, const StmtNode& decl) {
    const char* u = decl.unique_name.c_str();
    emit_struct_write(out, decl);
    emit_struct_read(out, decl);
    // The entry of a whole text: checked once, then read.
    out_printf(out,
               "static inline bool vexla_parse_s_%s(VexlaArena *a, const char *raw, vexla_s_%s *out, const char "
               "**err) {\n",
               u, u);
    // out is zeroed before the start check, so a text that fails that check still leaves a zeroed
    // struct.
    out +=
        "    memset(out, 0, sizeof(*out));\n"
        "    const char *at = vexla_json_start(raw, err);\n";
    // The && means the struct is read only when vexla_json_start returned a position.
    out_printf(out, "    return at && vexla_read_s_%s(a, at, out, err);\n}\n\n", u);
}

void cgen_emit_list_json(std::string& out, const GenericInstance& g) {
    const char* n = g.name.c_str();
    out_printf(out, "static inline void vexla_json_write_g_%s(VexlaJsonWriter *w, vexla_g_%s value) {\n", n, n);
    out +=
        "    vexla_jw_put_n(w, \"[\", 1);\n    for (int32_t i = 0; i < value.length; i++) {\n"
        "        if (i) vexla_jw_put_n(w, \",\", 1);\n";
    out_printf(out, "        %s\n    }\n    vexla_jw_put_n(w, \"]\", 1);\n}\n",
               json_write(g.arg_kinds[0], g.arg_names[0], "value.items[i]").c_str());
    emit_to_json_entry(out, std::string("g_") + n, std::string("vexla_g_") + n);

    emit_read_header(out, std::string("g_") + n, std::string("vexla_g_") + n);
    // The list is emptied first, and a non-array is reported as json_type, not the struct reader's
    // json_not_object.
    out +=
        "    out->length = 0;\n    out->items = NULL;\n"
        "    if (*at != '[') { *err = \"json_type\"; return NULL; }\n"
        "    const char *end = NULL;\n"
        "    for (const char *p = vexla_json_first(at, &end); p; p = vexla_json_next(p, &end)) {\n"
        "        out->items = vexla_read_list_room(a, out->items, out->length, sizeof(*out->items));\n";
    out_printf(out, "        p = %s;\n",
               cgen_json_read(g.arg_kinds[0], g.arg_names[0], "p", "&out->items[out->length]", "err").c_str());
    // length grows only after an item reads successfully, so it counts whole items only.
    out += "        if (!p) return NULL;\n        out->length++;\n    }\n    return end;\n}\n\n";
}

void cgen_emit_option_json(std::string& out, const GenericInstance& g) {
    const char* n = g.name.c_str();
    out_printf(out, "static inline void vexla_json_write_g_%s(VexlaJsonWriter *w, vexla_g_%s value) {\n", n, n);
    // Tag 0 means a value is present; any other tag is written as null.
    out_printf(out, "    if (value.vexla_tag != 0) { vexla_jw_put_n(w, \"null\", 4); return; }\n    %s\n}\n",
               json_write(g.arg_kinds[0], g.arg_names[0], "value.vexla_data.vexla_p0").c_str());
    emit_to_json_entry(out, std::string("g_") + n, std::string("vexla_g_") + n);

    emit_read_header(out, std::string("g_") + n, std::string("vexla_g_") + n);
    // Because the whole text was checked by vexla_json_start, a value starting with n can only be
    // null, so the reader steps over its four bytes without comparing them.
    out += "    if (*at == 'n') { out->vexla_tag = 1; return at + 4; }\n    out->vexla_tag = 0;\n";
    out_printf(out, "    return %s;\n}\n\n",
               cgen_json_read(g.arg_kinds[0], g.arg_names[0], "at", "&out->vexla_data.vexla_p0", "err").c_str());
}

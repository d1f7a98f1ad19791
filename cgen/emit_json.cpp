// JSON codecs of the generated file. Encoding appends into one growable
// buffer (VexlaJsonWriter) through a write function per struct and instance;
// decoding parses with the runtime's JSON functions and reports the same
// error codes as the interpreter.
#include "cgen/emit.h"

// A statement that appends a value's JSON text to the writer `w`.
static std::string json_write(int32_t kind, const std::string& name, const std::string& value) {
    switch (kind) {
        case TYPE_I32: case TYPE_I64: case TYPE_BYTE:
            return "vexla_jw_put(w, vexla_json_from_i64(w->arena, (int64_t)(" + value + ")));";
        case TYPE_F64: return "vexla_jw_put(w, vexla_to_json_f64(w->arena, " + value + "));";
        case TYPE_STRING: return "vexla_jw_put(w, vexla_to_json_str(w->arena, " + value + "));";
        case TYPE_BOOL: return "vexla_jw_put(w, vexla_json_from_bool(" + value + "));";
        case TYPE_ENUM: return "vexla_jw_put(w, vexla_to_json_str(w->arena, vexla_em_" + name + "(" + value + ")));";
        case TYPE_STRUCT: return "vexla_json_write_s_" + name + "(w, " + value + ");";
        case TYPE_OPTION: case TYPE_LIST: return "vexla_json_write_g_" + cgen_canonical(name) + "(w, " + value + ");";
        case TYPE_ARRAY: return "vexla_jw_array_i32(w, " + value + ");";
        default: return "vexla_jw_put(w, \"null\");";
    }
}

std::string cgen_to_json(int32_t kind, const std::string& name, const std::string& arena, const std::string& value) {
    switch (kind) {
        case TYPE_I32: case TYPE_I64: case TYPE_BYTE:
            return "vexla_json_from_i64(" + arena + ", (int64_t)(" + value + "))";
        case TYPE_F64: return "vexla_to_json_f64(" + arena + ", " + value + ")";
        case TYPE_STRING: return "vexla_to_json_str(" + arena + ", " + value + ")";
        case TYPE_BOOL: return "vexla_json_from_bool(" + value + ")";
        case TYPE_ENUM: return "vexla_to_json_str(" + arena + ", vexla_em_" + name + "(" + value + "))";
        case TYPE_STRUCT: return "vexla_to_json_s_" + name + "(" + arena + ", " + value + ")";
        case TYPE_OPTION: case TYPE_LIST:
            return "vexla_to_json_g_" + cgen_canonical(name) + "(" + arena + ", " + value + ")";
        case TYPE_ARRAY: return "vexla_to_json_array_i32(" + arena + ", " + value + ")";
        default: return "\"null\"";
    }
}

std::string cgen_from_json(int32_t kind, const std::string& name, const std::string& raw, const std::string& out) {
    std::string tail = raw + ", " + out + ", err)";
    switch (kind) {
        case TYPE_I32: return "vexla_parse_json_i32(" + tail;
        case TYPE_I64: return "vexla_parse_json_i64(" + tail;
        case TYPE_F64: return "vexla_parse_json_f64(" + tail;
        case TYPE_BYTE: return "vexla_parse_json_byte(" + tail;
        case TYPE_BOOL: return "vexla_parse_json_bool(" + tail;
        case TYPE_STRING: return "vexla_parse_json_str(a, " + tail;
        case TYPE_STRUCT: return "vexla_parse_s_" + name + "(a, " + tail;
        case TYPE_ENUM: return "vexla_parse_e_" + name + "(a, " + tail;
        case TYPE_OPTION: case TYPE_LIST: return "vexla_parse_g_" + cgen_canonical(name) + "(a, " + tail;
        case TYPE_ARRAY: return "vexla_parse_json_array_i32(a, " + tail;
        default: return "false";
    }
}

// The public encoder of a struct or instance: a writer opened, filled and copied once.
static void emit_to_json_entry(std::string& out, const std::string& suffix, const std::string& type) {
    out_printf(out, "static inline const char *vexla_to_json_%s(VexlaArena *a, %s value) {\n", suffix.c_str(),
               type.c_str());
    out_printf(out, "    VexlaJsonWriter writer = vexla_jw_open();\n    vexla_json_write_%s(&writer, value);\n",
               suffix.c_str());
    out += "    return vexla_jw_close(&writer, a);\n}\n";
}

void cgen_emit_struct_json(std::string& out, const StmtNode& decl) {
    const char* u = decl.unique_name.c_str();
    out_printf(out, "static inline void vexla_json_write_s_%s(VexlaJsonWriter *w, vexla_s_%s value) {\n", u, u);
    out += "    (void)value;\n    vexla_jw_put(w, \"{\");\n";
    for (size_t i = 0; i < decl.fields.size(); ++i) {
        const FieldDecl& field = decl.fields[i];
        if (i) out += "    vexla_jw_put(w, \",\");\n";
        out_printf(out, "    vexla_jw_put(w, vexla_to_json_str(w->arena, %s));\n    vexla_jw_put(w, \":\");\n",
                   cgen_c_string(field.name).c_str());
        out_printf(out, "    %s\n", json_write(field.kind, field.type_name, "value.vexla_f_" + field.name).c_str());
    }
    out += "    vexla_jw_put(w, \"}\");\n}\n";
    emit_to_json_entry(out, std::string("s_") + u, std::string("vexla_s_") + u);

    out_printf(out,
               "static inline bool vexla_parse_s_%s(VexlaArena *a, const char *raw, vexla_s_%s *out, const char "
               "**err) {\n",
               u, u);
    out += "    (void)a;\n    memset(out, 0, sizeof(*out));\n"
           "    VexlaJsonResult ty = vexla_json_type(raw);\n"
           "    if (ty.error) { *err = ty.error; return false; }\n"
           "    if (strcmp(ty.text, \"object\") != 0) { *err = \"json_not_object\"; return false; }\n";
    for (const FieldDecl& field : decl.fields) {
        std::string literal = cgen_c_string(field.name);
        out_printf(out, "    {\n        VexlaJsonResult f = vexla_json_get(a, raw, %s);\n", literal.c_str());
        out += "        if (f.error) { *err = f.error; return false; }\n";
        std::string parse = cgen_from_json(field.kind, field.type_name, "f.text", "&out->vexla_f_" + field.name);
        if (field.kind == TYPE_OPTION) {
            out_printf(out, "        if (!f.flag) { out->vexla_f_%s.vexla_tag = 1; }\n", field.name.c_str());
            out_printf(out, "        else if (!%s) return false;\n    }\n", parse.c_str());
        } else {
            out_printf(out,
                       "        if (!f.flag) { *err = vexla_string_concat(a, \"missing_field:\", %s); return false; }\n",
                       literal.c_str());
            out_printf(out, "        if (!%s) return false;\n    }\n", parse.c_str());
        }
    }
    out += "    return true;\n}\n\n";
}

void cgen_emit_list_json(std::string& out, const GenericInstance& g) {
    const char* n = g.name.c_str();
    out_printf(out, "static inline void vexla_json_write_g_%s(VexlaJsonWriter *w, vexla_g_%s value) {\n", n, n);
    out += "    vexla_jw_put(w, \"[\");\n    for (int32_t i = 0; i < value.length; i++) {\n"
           "        if (i) vexla_jw_put(w, \",\");\n";
    out_printf(out, "        %s\n    }\n    vexla_jw_put(w, \"]\");\n}\n",
               json_write(g.arg_kinds[0], g.arg_names[0], "value.items[i]").c_str());
    emit_to_json_entry(out, std::string("g_") + n, std::string("vexla_g_") + n);

    out_printf(out,
               "static inline bool vexla_parse_g_%s(VexlaArena *a, const char *raw, vexla_g_%s *out, const char "
               "**err) {\n",
               n, n);
    out += "    VexlaJsonResult items = vexla_json_items(a, raw);\n"
           "    if (items.error) { *err = items.error; return false; }\n"
           "    out->length = items.count;\n    out->items = NULL;\n"
           "    if (items.count > 0) out->items = vexla_arena_alloc_zero(a, vexla_list_storage_bytes(items.count, "
           "sizeof(*out->items)));\n"
           "    for (int32_t i = 0; i < items.count; i++) {\n";
    out_printf(out, "        if (!%s) return false;\n    }\n    return true;\n}\n\n",
               cgen_from_json(g.arg_kinds[0], g.arg_names[0], "items.items[i]", "&out->items[i]").c_str());
}

void cgen_emit_option_json(std::string& out, const GenericInstance& g) {
    const char* n = g.name.c_str();
    out_printf(out, "static inline void vexla_json_write_g_%s(VexlaJsonWriter *w, vexla_g_%s value) {\n", n, n);
    out_printf(out, "    if (value.vexla_tag != 0) { vexla_jw_put(w, \"null\"); return; }\n    %s\n}\n",
               json_write(g.arg_kinds[0], g.arg_names[0], "value.vexla_data.vexla_p0").c_str());
    emit_to_json_entry(out, std::string("g_") + n, std::string("vexla_g_") + n);

    out_printf(out,
               "static inline bool vexla_parse_g_%s(VexlaArena *a, const char *raw, vexla_g_%s *out, const char "
               "**err) {\n",
               n, n);
    out += "    (void)a;\n    VexlaJsonResult ty = vexla_json_type(raw);\n"
           "    if (ty.error) { *err = ty.error; return false; }\n"
           "    if (strcmp(ty.text, \"null\") == 0) { out->vexla_tag = 1; return true; }\n"
           "    out->vexla_tag = 0;\n";
    out_printf(out, "    return %s;\n}\n\n",
               cgen_from_json(g.arg_kinds[0], g.arg_names[0], "raw", "&out->vexla_data.vexla_p0").c_str());
}

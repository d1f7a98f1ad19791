// The generated translation unit: its sections in their fixed order, the
// function frame, the program entry and main, and writing the file.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unordered_set>

#include "cgen/cgen.h"
#include "cgen/emit.h"
#include "platform/platform.h"
#include "runtime/vexla_file.h"

namespace {

// ---- messages -------------------------------------------------------------------------

enum class CgenMessage {
    output_open,
    output_write,
    output_is_source,
    binding_table,
    type_too_large,
    count,
};

// The open and binding-table lines exist in Turkish only.
constexpr MessageRow<CgenMessage> kMessages[] = {
    {CgenMessage::output_open, MessageStream::err, "Hata: '%s' cikti dosyasi yazmak icin acilamadi.\n"},
    {CgenMessage::output_write, MessageStream::err, "Hata: '%s' cikti dosyasi yazilamadi: %s\n",
     "Error: Output file '%s' could not be written: %s\n"},
    {CgenMessage::output_is_source, MessageStream::err,
     "Hata: '%s' cikti dosyasi kaynak dosyalardan biri; uzerine yazilmadi.\n",
     "Error: Output file '%s' is one of the source files; it was not overwritten.\n"},
    {CgenMessage::binding_table, MessageStream::err, "Vexla: C binding sahipligi tablosu ayrilamadi.\n"},
    {CgenMessage::type_too_large, MessageStream::err,
     "Hata: '%s' yapisi native kod icin cok buyuk (%u bayttan fazla).\n",
     "Error: Struct '%s' is too large for native code (more than %u bytes).\n"},
};

// A new message is an enumerator before `count` and a row at its place here.
static_assert(message_table_in_step<kMessages, CgenMessage::count>());

template <class... Args>
void report(CgenMessage id, Args... args) {
    print_message(kMessages, id, args...);
}

// Native values live on the C stack and are passed by value, and every call
// of 64 nested ones holds its own temporaries of them: past this size a deep
// enough program would exhaust the stack (the interpreter keeps structs on the
// heap). Ordinary structs stay far below it.
constexpr unsigned kValueSizeLimit = 65536;

bool types_fit() {
    for (const StmtNode& stmt : g_cgen.program->stmts) {
        if (stmt.kind != STMT_STRUCT || cgen_value_size(TYPE_STRUCT, stmt.unique_name) <= kValueSizeLimit) continue;
        report(CgenMessage::type_too_large, stmt.name.c_str(), kValueSizeLimit);
        return false;
    }
    return true;
}

const char* const kIncludes =
    "#include <stdio.h>\n#include <stdlib.h>\n#include <string.h>\n#include <stdbool.h>\n"
    "#include <errno.h>\n#include <limits.h>\n#include \"vexla_memory.h\"\n#include \"vexla_http.h\"\n\n"
    "#include \"vexla_numeric.h\"\n\n#include \"vexla_text.h\"\n#include \"vexla_file.h\"\n"
    "#include \"vexla_sys.h\"\n#include \"vexla_json.h\"\n#include \"vexla_web.h\"\n#include \"vexla_db.h\"\n"
    "#include \"vexla_auth.h\"\n\n";

// ---- state -----------------------------------------------------------------------------

void reset_state(const Program* program) {
    g_cgen = CgenState{};
    g_cgen.program = program;
    if (const std::vector<GenericInstance>* items = program_generic_items(program)) {
        for (const GenericInstance& g : *items) {
            if (g.canonical >= 0 && static_cast<size_t>(g.canonical) < items->size()) {
                g_cgen.canonical_names[g.name] = (*items)[static_cast<size_t>(g.canonical)].name;
            }
        }
    }
}

// Per body: the binding table, the temporaries and the jump flags start empty.
void begin_body(const StmtNode* function) {
    g_cgen.function = function;
    cgen_bindings_reset();
    g_cgen.temp_decls.clear();
    g_cgen.computed.clear();
    g_cgen.scopes.clear();
    g_cgen.loops.clear();
    g_cgen.cleanup_used = false;
    g_cgen.region_parent_used = false;
}

// ---- functions ---------------------------------------------------------------------------

// User functions are `static inline`: nothing outside the file calls them, a
// function the program never calls is no -Wunused-function error, and the
// compiler may inline a small function into its callers, recursive ones a few
// levels deep.
std::string signature(const StmtNode& fn) {
    std::string out = "static inline " + cgen_type(fn.return_kind, fn.return_type) + " vexla_fn" +
                      std::to_string(fn.function_id) + "(uint32_t vexla_depth";
    for (size_t i = 0; i < fn.params.size(); ++i) {
        out += ", ";
        out += cgen_type(fn.params[i].kind, fn.params[i].type_name) + " vexla_v" + std::to_string(fn.params[i].id);
    }
    return out + ")";
}

bool emit_function(std::string& out, const StmtNode& fn) {
    begin_body(&fn);
    for (const Param& param : fn.params) cgen_binding_register(param.id, param.kind, param.type_name);
    if (fn.body) cgen_register_bindings(*fn.body);
    cgen_scan_body(fn.body);
    cgen_judge_texts({fn.body});
    if (g_cgen.binding_failed) return false;

    // The callee owns a copy of every argument it changes in place. One it
    // never assigns is read where the caller keeps it, which outlives the
    // call, so passing a long list costs nothing; a text cannot be changed in
    // place, so it is never copied.
    std::unordered_set<int32_t> assigned;
    ast_collect_assigned(fn.body, assigned);
    std::string body;
    for (const Param& param : fn.params) {
        if (cgen_owns_memory(param.kind, param.type_name) && param.kind != TYPE_STRING && assigned.count(param.id)) {
            cgen_emit_binding_init(body, param.id, "vexla_v" + std::to_string(param.id), 1, false, false);
        }
    }
    if (fn.body) cgen_emit_stmt(body, *fn.body, 1);

    bool has_region = g_cgen.region_parent_used;
    out += signature(fn) + "\n{\n";
    for (const Param& param : fn.params) out_printf(out, "    (void)vexla_v%d;\n", param.id);
    out += g_cgen.temp_decls;
    cgen_emit_owner_decls(out);
    out += "    vexla_call_check(vexla_depth);\n";
    if (has_region) out += "    VexlaRegionFrame _region = vexla_region_enter();\n";
    if (fn.return_kind != TYPE_VOID) {
        out_printf(out, "    %s _vexla_ret;\n    memset(&_vexla_ret, 0, sizeof(_vexla_ret));\n",
                   cgen_type(fn.return_kind, fn.return_type).c_str());
    }
    out += body;
    if (g_cgen.cleanup_used) out += "_vexla_fn_cleanup:\n";
    cgen_emit_all_drops(out);
    if (has_region) out += "    vexla_region_leave(&_region);\n";
    out += fn.return_kind == TYPE_VOID ? "    return;\n}\n\n" : "    return _vexla_ret;\n}\n\n";
    g_cgen.function = nullptr;
    return true;
}

bool emit_entry(std::string& out) {
    begin_body(nullptr);
    for (const StmtNode& stmt : g_cgen.program->stmts) {
        if (stmt.kind != STMT_FUNCTION && stmt.kind != STMT_STRUCT) cgen_register_bindings(stmt);
    }
    std::vector<const StmtNode*> top;
    for (const StmtNode& stmt : g_cgen.program->stmts) {
        if (stmt.kind != STMT_FUNCTION) cgen_scan_body(&stmt);
        if (stmt.kind != STMT_FUNCTION) top.push_back(&stmt);
    }
    cgen_judge_texts(top);
    if (g_cgen.binding_failed) return false;
    std::string body;
    for (const StmtNode& stmt : g_cgen.program->stmts) {
        if (stmt.kind != STMT_FUNCTION && stmt.kind != STMT_STRUCT) cgen_emit_stmt(body, stmt, 1);
    }
    out += "/* === Ana Program Giris Noktasi === */\n";
    out += "static void vexla_program_entry(void *data)\n{\n    (void)data;\n\n";
    out += g_cgen.temp_decls;
    cgen_emit_owner_decls(out);
    out +=
        "    vexla_runtime_init();\n"
        "    vexla_depth_limit = vexla_runtime_current()->call_depth_limit;\n"
        "    uint32_t vexla_depth = vexla_runtime_current()->call_depth;\n    (void)vexla_depth;\n\n";
    out += body;
    cgen_emit_all_drops(out);
    out += "\n    vexla_runtime_shutdown();\n}\n\n";
    out += "int main(int argc, char *argv[]) {\n";
    out += "    vexla_runtime_set_args(argc, (const char *const *)argv);\n";
    out += "    return vexla_runtime_execute(vexla_program_entry, NULL) ? 0 : 1;\n}\n";
    return true;
}

std::string find_app_run() {
    for (const StmtNode& stmt : g_cgen.program->stmts) {
        std::string found = cgen_find_app_run_in_stmt(&stmt);
        if (!found.empty()) return found;
    }
    return "";
}

bool emit_unit(std::string& out) {
    out += "/* Vexla Programlama Dili - C-Transpiler tarafindan otomatik uretilmistir */\n";
    out += kIncludes;
    out += kCgenHelperBlock;
    cgen_emit_enums(out);
    cgen_emit_type_section(out);
    out += "/* === Fonksiyon Prototipleri === */\n";
    for (const StmtNode& stmt : g_cgen.program->stmts) {
        if (stmt.kind == STMT_FUNCTION) out += signature(stmt) + ";\n";
    }
    std::string app = find_app_run();
    if (!app.empty()) {
        out_printf(out, "static vexla_g_%s vexla_app_run_%s(uint32_t vexla_depth, int32_t port, int32_t max_reqs);\n",
                   app.c_str(), app.c_str());
    }
    out += "\n/* === Fonksiyon Tanimlari === */\n";
    for (const StmtNode& stmt : g_cgen.program->stmts) {
        if (stmt.kind == STMT_FUNCTION && !emit_function(out, stmt)) return false;
    }
    if (!app.empty()) cgen_emit_app_run(out, app);
    return emit_entry(out);
}

// ---- the output file ---------------------------------------------------------------------

bool same_file(const char* a, const char* b) {
    struct stat sa, sb;
    if (stat(a, &sa) != 0 || stat(b, &sb) != 0) return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// Whether the output path names one of the program's source files.
bool output_is_source(const Program* program, const char* path) {
    if (!program->modules) return false;
    for (const std::string& source : program->modules->paths) {
        if (same_file(source.c_str(), path)) return true;
    }
    return false;
}

// The file is replaced atomically or left as it was; a link standing at the
// path is replaced, never written through.
bool write_output(const char* path, const std::string& text) {
    VexlaReplacePolicy policy = {VEXLA_LINK_REPLACE, 0644, false};
    VexlaReplaceResult result = vexla_file_replace_atomic(path, text.data(), text.size(), policy);
    if (result.failed_step == VEXLA_REPLACE_DONE) return true;
    if (result.failed_step == VEXLA_REPLACE_CREATE) report(CgenMessage::output_open, path);
    else report(CgenMessage::output_write, path, std::strerror(result.error_number ? result.error_number : EIO));
    return false;
}

}  // namespace

int cgen_emit_program(Program* program, const char* path) {
    if (!program || !path) return 1;
    if (output_is_source(program, path)) {
        report(CgenMessage::output_is_source, path);
        return 1;
    }
    reset_state(program);
    if (!types_fit()) {
        g_cgen = CgenState{};
        return 1;
    }
    std::string out;
    bool emitted = emit_unit(out);
    g_cgen = CgenState{};
    if (!emitted) {
        report(CgenMessage::binding_table);
        return 1;
    }
    return write_output(path, out) ? 0 : 1;
}

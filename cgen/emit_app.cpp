// The served application: vexla_app_run_<G> registers every routed function,
// listens, and answers each request by calling the first matching function
// with its parameters bound from the path, the query and the JSON body, as
// the interpreter's app_run does.
//
// Each request is dispatched in a runtime context of its own that continues
// the run's limits, so a run-time error inside a handler answers 500 and the
// service goes on serving.
#include "cgen/emit.h"
#include "runtime/vexla_web.h"

namespace {

// Indents by depth levels through out_indent, then writes the text and a newline.
void line(std::string& out, int depth, const std::string& text) {
    out_indent(out, depth);
    out += text;
    out += '\n';
}

// A request text parsed into a parameter slot: a C condition, true on success.
std::string parse_param(TypeKind kind, const std::string& text, const std::string& slot) {
    // Returns the text of a C condition. Any kind other than text, i32, i64 and bool becomes the
    // literal false, so binding such a parameter always answers 400.
    switch (kind) {
    case TYPE_STRING: return "vexla_parse_param_text(" + text + ", &" + slot + ")";
    case TYPE_I32: return "vexla_parse_param_i32(" + text + ", &" + slot + ")";
    case TYPE_I64: return "vexla_parse_param_i64(" + text + ", &" + slot + ")";
    case TYPE_BOOL: return "vexla_parse_param_bool(" + text + ", &" + slot + ")";
    default: return "false";
    }
}

// The emitted statement sends a JSON error through the request arena _ra and sets _bad, which
// makes every later `if (!_bad)` block skip, the handler call included. detail is pasted as a C
// expression; code is pasted between quotes as it stands.
std::string send_error(const std::string& status, const std::string& code, const std::string& detail) {
    return "vexla_web_send_err_json(_ra, " + status + ", \"" + code + "\", " + detail + "); _bad = true;";
}

// Binds one text parameter: on failure answers 400 with the code and the name.
void bind_text(std::string& out, int depth, TypeKind kind, const std::string& slot, const std::string& code,
               const std::string& name) {
    // Starts with else, chaining onto the `if (!_opt.found)` line written just before, so parsing
    // runs only when the parameter is present.
    line(out, depth,
         "else if (!" + parse_param(kind, "_opt.text", slot) + ") { " + send_error("400", code, name) + " }");
}

// Chooses the source in this order: a name in the route path binds from the path (even for a
// struct), a struct from the JSON body, an Option from an optional query value, anything else from
// a required query value. Each block is guarded by !_bad, so the first failure stops the rest.
void bind_param(std::string& out, const StmtNode& fn, const Param& param, const std::string& slot) {
    const int d = 4;
    std::string name = cgen_c_string(param.name);
    line(out, 3, "if (!_bad) {");
    if (vexla_route_has_param(fn.route_path.c_str(), param.name.c_str())) {
        line(out, d, "VexlaWebOption _opt = vexla_req_param(_ra, " + name + ");");
        line(out, d, "if (!_opt.found) { " + send_error("400", "invalid_path_param", name) + " }");
        bind_text(out, d, param.kind, slot, "invalid_path_param", name);
    } else if (param.kind == TYPE_STRUCT) {
        line(out, d, "const char *_body = vexla_req_body(_ra);");
        line(out, d, "const char *_err = NULL;");
        // A struct that is not JSON-compatible gets the condition false; _err then stays NULL, so
        // the answer is 400 with the detail "json_error".
        std::string parse = cgen_json_compatible(TYPE_STRUCT, param.type_name)
                                ? "vexla_parse_s_" + param.type_name + "(_ra, _body, &" + slot + ", &_err)"
                                : "false";
        line(out, d,
             "if (!" + parse + ") { " + send_error("400", "invalid_json_body", "_err ? _err : \"json_error\"") + " }");
    } else if (param.kind == TYPE_OPTION) {
        const GenericInstance* option = cgen_instance(param.type_name);
        // Without a known instance the payload kind is TYPE_UNKNOWN, which parse_param turns into
        // false: a present value then answers 400.
        TypeKind payload = option ? option->arg_kinds[0] : TYPE_UNKNOWN;
        std::string value = slot + ".vexla_data.vexla_p0";
        line(out, d, "VexlaWebOption _opt = vexla_req_query(_ra, " + name + ");");
        // An absent query value leaves tag 1, the same tag emit_answer treats as empty, instead of
        // answering an error.
        line(out, d, "if (!_opt.found) { " + slot + ".vexla_tag = 1; }");
        line(out, d,
             "else if (!" + parse_param(payload, "_opt.text", value) + ") { " +
                 send_error("400", "invalid_query_param", name) + " }");
        // Tag 0 is set only once the payload has been parsed into vexla_p0.
        line(out, d, "else " + slot + ".vexla_tag = 0;");
    } else {
        line(out, d, "VexlaWebOption _opt = vexla_req_query(_ra, " + name + ");");
        line(out, d, "if (!_opt.found) { " + send_error("400", "missing_query_param", name) + " }");
        bind_text(out, d, param.kind, slot, "invalid_query_param", name);
    }
    line(out, 3, "}");
}

// A payload (of Some or Ok) as the answer: text as it is, anything else as JSON.
std::string answer_payload(const StmtNode& fn) {
    // The payload kind and name come from the return type instance's first argument. The line
    // starts with else, so it follows the tag check that emit_answer writes before it.
    const GenericInstance* g = cgen_instance(fn.return_type);
    TypeKind kind = g ? g->arg_kinds[0] : TYPE_UNKNOWN;
    std::string payload = "_rv.vexla_data.vexla_p0";
    if (kind == TYPE_STRING) return "else vexla_res_text(200, " + payload + ");";
    return "else vexla_res_json(200, " + cgen_to_json(kind, g ? g->arg_names[0] : "", "_ra", payload) + ");";
}

// A void handler is called and, if it sent nothing itself, answered 204 with an empty body.
// Otherwise the result is kept in _rv and answered only when the handler sent nothing: text as 200
// text, Option none as 404, Result error as 400 using the error text in vexla_p1 as the code, any
// other kind as 200 JSON.
void emit_answer(std::string& out, const StmtNode& fn, const std::string& call) {
    const int d = 4;
    if (fn.return_kind == TYPE_VOID) {
        line(out, d, call + ";");
        line(out, d, "if (!vexla_res_sent()) vexla_res_text(204, \"\");");
        return;
    }
    line(out, d, cgen_type(fn.return_kind, fn.return_type) + " _rv = " + call + ";");
    line(out, d, "if (!vexla_res_sent()) {");
    switch (fn.return_kind) {
    case TYPE_STRING: line(out, d + 1, "vexla_res_text(200, _rv);"); break;
    case TYPE_OPTION:
        line(out, d + 1, "if (_rv.vexla_tag != 0) vexla_web_send_err_json(_ra, 404, \"not_found\", NULL);");
        line(out, d + 1, answer_payload(fn));
        break;
    case TYPE_RESULT:
        line(out, d + 1, "if (_rv.vexla_tag != 0) vexla_web_send_err_json(_ra, 400, _rv.vexla_data.vexla_p1, NULL);");
        line(out, d + 1, answer_payload(fn));
        break;
    default:
        line(out, d + 1, "vexla_res_json(200, " + cgen_to_json(fn.return_kind, fn.return_type, "_ra", "_rv") + ");");
    }
    line(out, d, "}");
}

// The first routed function gets if and the later ones else if, so each request runs at most the
// first function whose method and path match. Every slot is declared and zeroed before binding
// starts.
void emit_dispatch_block(std::string& out, const StmtNode& fn, bool first) {
    line(out, 1,
         std::string(first ? "" : "else ") + "if (vexla_web_match(" + cgen_c_string(fn.route_method) + ", " +
             cgen_c_string(fn.route_path) + ")) {");
    line(out, 2, "bool _bad = false;");
    std::string args;
    for (size_t i = 0; i < fn.params.size(); ++i) {
        std::string slot = "_p" + std::to_string(i);
        line(out, 2,
             cgen_type(fn.params[i].kind, fn.params[i].type_name) + " " + slot + "; memset(&" + slot + ", 0, sizeof(" +
                 slot + "));");
        args += (i ? ", " : "") + slot;
    }
    std::string block;
    for (size_t i = 0; i < fn.params.size(); ++i) bind_param(block, fn, fn.params[i], "_p" + std::to_string(i));
    // The dispatch sits one level shallower than the binding blocks assume.
    out += block;
    // The handler is called only when every parameter bound.
    line(out, 3, "if (!_bad) {");
    // The depth comes first, then the slots in parameter order: function 3 with two parameters
    // gives vexla_fn3(vexla_depth + 1, _p0, _p1).
    emit_answer(
        out, fn,
        "vexla_fn" + std::to_string(fn.function_id) + "(vexla_depth + 1" + (args.empty() ? "" : ", " + args) + ")");
    line(out, 3, "}");
    line(out, 1, "}");
}

}  // namespace

// Writes two C functions for the instance name g: the dispatcher, run once per request in a fresh
// runtime context, and vexla_app_run_<g>, whose result carries the bound port in vexla_p0 or a
// listen error in vexla_p1.
void cgen_emit_app_run(std::string& out, const std::string& g) {
    const char* n = g.c_str();
    // One request, inside its own runtime context.
    // The request's context continues the run's: its memory in use and limits.
    out_printf(out, "typedef struct { VexlaRuntime *outer; uint32_t depth; } vexla_request_%s;\n", n);
    out_printf(out, "static void vexla_app_dispatch_%s(void *data) {\n", n);
    out_printf(out, "    const vexla_request_%s *request = data;\n", n);
    // Copies the outer memory limit, memory used, call depth limit and depth into the inner
    // context, then creates the request arena _ra and makes it active, so handler allocations go
    // there.
    out +=
        "    VexlaRuntime *outer = request->outer;\n    VexlaRuntime *inner = vexla_runtime_current();\n"
        "    inner->memory_limit = outer->memory_limit;\n    inner->memory_used = outer->memory_used;\n"
        "    inner->call_depth_limit = outer->call_depth_limit;\n    inner->call_depth = request->depth;\n"
        "    uint32_t vexla_depth = request->depth;\n    (void)vexla_depth;\n"
        "    VexlaArena *_ra = vexla_arena_create(VEXLA_REGION_BLOCK_SIZE);\n"
        "    vexla_set_active_arena(_ra);\n    (void)_ra;\n";
    // Same filter and order as the route registration below; with no routed function the
    // dispatcher only sets up its context.
    bool first = true;
    for (const StmtNode& stmt : g_cgen.program->stmts) {
        if (stmt.kind != STMT_FUNCTION || stmt.route_method.empty()) continue;
        emit_dispatch_block(out, stmt, first);
        first = false;
    }
    out += "}\n\n";

    out_printf(out, "static vexla_g_%s vexla_app_run_%s(uint32_t vexla_depth, int32_t port, int32_t max_reqs) {\n", n,
               n);
    for (const StmtNode& stmt : g_cgen.program->stmts) {
        if (stmt.kind != STMT_FUNCTION || stmt.route_method.empty()) continue;
        out_printf(out, "    vexla_web_route(%s, %s, %s);\n", cgen_c_string(stmt.route_method).c_str(),
                   cgen_c_string(stmt.route_path).c_str(), cgen_c_string(stmt.route_summary).c_str());
    }
    out_printf(out, "    VexlaWebListenResult lr = vexla_web_listen(port);\n    vexla_g_%s res = {0};\n", n);
    // A listen error returns tag 1 at once. Only when max_reqs is 0 is the listening notice
    // printed on stderr, after stdout is flushed.
    out +=
        "    if (lr.error) { res.vexla_tag = 1; res.vexla_data.vexla_p1 = lr.error; return res; }\n"
        "    if (max_reqs == 0) {\n        fflush(stdout);\n"
        "        fprintf(stderr, \"Vexla API dinleniyor: http://127.0.0.1:%d  (OpenAPI: /openapi.json, Studio: "
        "/forge)\\n\", lr.value);\n    }\n"
        "    while (vexla_web_accept(max_reqs)) {\n";
    // Made fresh for each request, naming the current runtime as the outer one and passing the
    // run's depth.
    out_printf(out, "        vexla_request_%s request = {vexla_runtime_current(), vexla_depth};\n", n);
    out_printf(out, "        int served = vexla_runtime_execute(vexla_app_dispatch_%s, &request);\n", n);
    // A dispatch that failed and sent nothing is answered with a generic 500; one that already
    // answered keeps its answer. Once the accept loop ends, the server is closed and tag 0 is
    // returned with the bound port.
    out +=
        "        if (!served && !vexla_res_sent()) vexla_res_json(500, \"{\\\"error\\\":\\\"internal_error\\\"}\");\n"
        "    }\n    vexla_web_close();\n"
        "    res.vexla_tag = 0; res.vexla_data.vexla_p0 = lr.value;\n    return res;\n}\n\n";
}

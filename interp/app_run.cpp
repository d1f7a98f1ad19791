// Serving routed functions: app_run / app_run_max register every routed
// function with the web server, listen, and answer each request by calling the
// first matching function with parameters bound from the path, the query and
// the JSON body, turning its result into the response.
//
// Each request runs in a runtime context of its own, nested in the run's. A
// run-time error inside a handler (overflow, a failed conversion, the memory
// or call limits) then ends only that request: its line is printed as usual,
// the request is answered 500, everything the request made is released with
// its context, and serving goes on. One client cannot stop the service.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "frontend/frontend.h"
#include "interp/code.h"
#include "interp/int_ops.h"
#include "runtime/vexla_json.h"
#include "runtime/vexla_text.h"
#include "runtime/vexla_web.h"

namespace {

constexpr uint64_t kRequestBlockSize = 4096;

bool text_is_one_of(const char* text, const char* a, const char* b, const char* c) {
    return !std::strcmp(text, a) || !std::strcmp(text, b) || !std::strcmp(text, c);
}

// ---- parameter binding -----------------------------------------------------------

// Why a parameter could not be bound: the 400 answer's code and detail.
struct BindFailure {
    const char* code = nullptr;
    const char* detail = nullptr;
};

class RequestBinder {
public:
    RequestBinder(VexlaArena* arena, const Program* program, const StmtNode* decl)
        : arena_(arena), program_(program), decl_(decl) {}

    // Binds every parameter in declaration order; false at the first failure.
    bool bind(std::vector<InterpValue>& args, BindFailure& failure);

private:
    bool bind_path(const Param& param, InterpValue* out, BindFailure& failure);
    bool bind_body(const Param& param, InterpValue* out, BindFailure& failure);
    bool bind_query(const Param& param, InterpValue* out, BindFailure& failure);

    VexlaArena* arena_;
    const Program* program_;
    const StmtNode* decl_;
};

bool fail_with(BindFailure& failure, const char* code, const char* detail) {
    failure.code = code;
    failure.detail = detail;
    return false;
}

bool RequestBinder::bind(std::vector<InterpValue>& args, BindFailure& failure) {
    args.assign(decl_->params.size(), InterpValue{});
    for (size_t i = 0; i < decl_->params.size(); ++i) {
        const Param& param = decl_->params[i];
        bool bound;
        if (vexla_route_has_param(decl_->route_path.c_str(), param.name.c_str())) {
            bound = bind_path(param, &args[i], failure);
        } else if (param.kind == TYPE_STRUCT) {
            bound = bind_body(param, &args[i], failure);
        } else {
            bound = bind_query(param, &args[i], failure);
        }
        if (!bound) return false;
    }
    return true;
}

bool RequestBinder::bind_path(const Param& param, InterpValue* out, BindFailure& failure) {
    VexlaWebOption text = vexla_req_param(arena_, param.name.c_str());
    if (text.found && interp_parse_param(text.text, param.kind, out)) return true;
    return fail_with(failure, "invalid_path_param", param.name.c_str());
}

bool RequestBinder::bind_body(const Param& param, InterpValue* out, BindFailure& failure) {
    const char* error = nullptr;
    const char* body = vexla_req_body(arena_);
    if (value_from_json(arena_, program_, body, TYPE_STRUCT, param.type_name, out, &error)) return true;
    return fail_with(failure, "invalid_json_body", error ? error : "json_error");
}

bool RequestBinder::bind_query(const Param& param, InterpValue* out, BindFailure& failure) {
    VexlaWebOption text = vexla_req_query(arena_, param.name.c_str());
    if (param.kind == TYPE_OPTION) {
        if (!text.found) {
            *out = value_none();
            return true;
        }
        const GenericInstance* instance = program_find_generic(program_, param.type_name);
        InterpValue inner{};
        if (!instance || !interp_parse_param(text.text, instance->arg_kinds[0], &inner)) {
            return fail_with(failure, "invalid_query_param", param.name.c_str());
        }
        *out = value_some(arena_, inner);
        return true;
    }
    if (!text.found) return fail_with(failure, "missing_query_param", param.name.c_str());
    if (interp_parse_param(text.text, param.kind, out)) return true;
    return fail_with(failure, "invalid_query_param", param.name.c_str());
}

// ---- answers -----------------------------------------------------------------------

// A payload (of Some or Ok): text as it is, anything else as JSON.
void answer_payload(VexlaArena* arena, const Program* program, const InterpValue& result, const std::string& instance) {
    const GenericInstance* found = program_find_generic(program, instance);
    TypeKind kind = found ? found->arg_kinds[0] : TYPE_UNKNOWN;
    InterpValue payload = result.child_count > 0 ? result.children[0] : InterpValue{};
    if (kind == TYPE_STRING) {
        vexla_res_text(200, payload.text ? payload.text : "");
        return;
    }
    static const std::string none;
    vexla_res_json(200, value_to_json(arena, program, payload, kind, found ? found->arg_names[0] : none));
}

// Turns a handler's result into the response, by its declared return type.
void answer_result(VexlaArena* arena, const Program* program, const StmtNode* decl, const InterpValue& result) {
    if (vexla_res_sent()) return;
    switch (decl->return_kind) {
    case TYPE_VOID: vexla_res_text(204, ""); return;
    case TYPE_STRING: vexla_res_text(200, result.text ? result.text : ""); return;
    case TYPE_OPTION:
        if (result.integer != 0) return interp_web_send_error_json(arena, 404, "not_found", nullptr);
        return answer_payload(arena, program, result, decl->return_type);
    case TYPE_RESULT:
        if (result.integer != 0) {
            const char* code = result.child_count > 0 ? result.children[0].text : nullptr;
            return interp_web_send_error_json(arena, 400, code, nullptr);
        }
        return answer_payload(arena, program, result, decl->return_type);
    default: vexla_res_json(200, value_to_json(arena, program, result, decl->return_kind, decl->return_type));
    }
}

// ---- one request -----------------------------------------------------------------

struct RequestRun {
    InterpEnv* env;
    const std::vector<const StmtNode*>* routes;
    VexlaRuntime* outer;
    VexlaRuntime* inner = nullptr;
};

// The request's context continues the run's limits: the call depth reached so
// far and the memory already in use count against the same totals.
void inherit_limits(VexlaRuntime* inner, const VexlaRuntime* outer) {
    inner->memory_limit = outer->memory_limit;
    inner->memory_used = outer->memory_used;
    inner->call_depth_limit = outer->call_depth_limit;
    inner->call_depth = outer->call_depth;
}

const StmtNode* matching_route(const std::vector<const StmtNode*>& routes) {
    for (const StmtNode* decl : routes) {
        if (vexla_web_match(decl->route_method.c_str(), decl->route_path.c_str())) return decl;
    }
    return nullptr;
}

void handle_request(InterpEnv* env, const std::vector<const StmtNode*>& routes) {
    const StmtNode* decl = matching_route(routes);
    if (!decl) return;  // the server answers 404 or 405 itself
    VexlaArena* arena = interp_scratch(env);
    std::vector<InterpValue> args;
    BindFailure failure;
    if (!RequestBinder(arena, env->program, decl).bind(args, failure)) {
        interp_web_send_error_json(arena, 400, failure.code, failure.detail);
        return;
    }
    InterpValue result = interp_call_function(env, decl, args.data(), static_cast<int32_t>(args.size()));
    answer_result(arena, env->program, decl, result);
}

void request_entry(void* data) {
    auto* run = static_cast<RequestRun*>(data);
    run->inner = vexla_runtime_current();
    inherit_limits(run->inner, run->outer);
    run->env->scratch_arena = vexla_arena_create(kRequestBlockSize);
    handle_request(run->env, *run->routes);
}

// A failed request leaves its frames' slots on the stack and may leave the
// serving frame's fields changed; both are put back as they were.
void serve_one_request(InterpEnv* env, const std::vector<const StmtNode*>& routes) {
    SlotStack::Mark slots = interp_state().slots.mark();
    InterpEnv frame = *env;
    RequestRun run{env, &routes, vexla_runtime_current()};
    try {
        vexla_runtime_execute(request_entry, &run);
    } catch (const InterpAbort&) {
        vexla_runtime_release(run.inner);
        // The handlers' arenas belonged to the request's context and are gone with it.
        interp_state().slots.forget_above(slots);
        if (!vexla_res_sent()) vexla_res_json(500, "{\"error\":\"internal_error\"}");
    }
    *env = frame;
}

std::vector<const StmtNode*> register_routes(const Program* program) {
    std::vector<const StmtNode*> routes;
    for (const StmtNode& stmt : program->stmts) {
        if (stmt.kind != STMT_FUNCTION || stmt.route_method.empty()) continue;
        vexla_web_route(stmt.route_method.c_str(), stmt.route_path.c_str(), stmt.route_summary.c_str());
        routes.push_back(&stmt);
    }
    return routes;
}

}  // namespace

int interp_parse_param(const char* text, TypeKind kind, InterpValue* out) {
    switch (kind) {
    case TYPE_STRING:
        // Decoded escapes can make any bytes; a text value is always strict UTF-8.
        if (text && !vexla_text_valid(text)) return 0;
        *out = value_text(text ? text : "");
        return 1;
    case TYPE_BOOL:
        if (!text) return 0;
        if (text_is_one_of(text, "true", "1", "dogru")) *out = value_int(TYPE_BOOL, 1);
        else if (text_is_one_of(text, "false", "0", "yanlis")) *out = value_int(TYPE_BOOL, 0);
        else return 0;
        return 1;
    case TYPE_I32:
    case TYPE_I64: {
        if (!text || !*text) return 0;
        char* end = nullptr;
        errno = 0;
        long long number = std::strtoll(text, &end, 10);
        if (errno == ERANGE || *end != '\0') return 0;
        if (kind == TYPE_I32 && (number < INT32_MIN || number > INT32_MAX)) return 0;
        *out = value_int(kind, number);
        return 1;
    }
    default: return 0;
    }
}

void interp_web_send_error_json(VexlaArena* arena, int32_t status, const char* code, const char* detail) {
    VexlaJsonResult quoted_code = vexla_json_quote(arena, code ? code : "error");
    std::string body = "{\"error\":";
    body += quoted_code.error ? "\"error\"" : quoted_code.text;
    if (detail && *detail) {
        VexlaJsonResult quoted_detail = vexla_json_quote(arena, detail);
        body += ",\"detail\":";
        body += quoted_detail.error ? "\"\"" : quoted_detail.text;
    }
    body += '}';
    vexla_res_json(status, vexla_string_copy(arena, body.c_str()));
}

InterpValue interp_app_run(InterpEnv* env, const ExprCode* call) {
    InterpValue port = call->list.empty() ? InterpValue{} : interp_eval(env, call->list[0]);
    if (env->return_flag) return InterpValue{};
    int32_t limit = 0;
    if (call->list.size() > 1) {
        InterpValue max_requests = interp_eval(env, call->list[1]);
        if (env->return_flag) return InterpValue{};
        limit = int_ops::low32(max_requests.integer);
    }
    std::vector<const StmtNode*> routes = register_routes(env->program);
    VexlaWebListenResult listening = vexla_web_listen(int_ops::low32(port.integer));
    if (listening.error) return value_err(interp_scratch(env), listening.error);
    if (limit == 0) {
        std::fflush(stdout);
        print_message(interp_message_row(InterpMessage::api_listening), listening.value);
    }
    while (vexla_web_accept(limit)) serve_one_request(env, routes);
    vexla_web_close();
    return value_ok(interp_scratch(env), value_int(TYPE_I32, listening.value));
}

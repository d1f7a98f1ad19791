// Calls of the built-in table's rows: each row hands its arguments to its
// runtime function and turns the answer (a plain value or a result record)
// into a value. Result records become Result values: Err carries the record's
// error code, Ok a payload chosen by the row's declared return type. Each
// body names the C function it calls, and the build checks every row against
// that function's type.
#include <cstddef>
#include <cstring>
#include <type_traits>
#include <utility>

#include "frontend/frontend.h"
#include "interp/code.h"
#include "interp/int_ops.h"
#include "runtime/vexla_auth.h"
#include "runtime/vexla_db.h"
#include "runtime/vexla_file.h"
#include "runtime/vexla_http.h"
#include "runtime/vexla_json.h"
#include "runtime/vexla_memory.h"
#include "runtime/vexla_sys.h"
#include "runtime/vexla_text.h"
#include "runtime/vexla_web.h"
#include "shared/builtins.h"

namespace {

// ---- arguments ---------------------------------------------------------------------

// The walk whose facts a string value keeps (see interp_internal.h).
VexlaTextWalk text_walk_of(const InterpValue& value) {
    VexlaTextWalk walk{};
    if (value.array_length <= 0) return walk;
    auto position = static_cast<uint64_t>(value.integer);
    walk.text = value.text;
    walk.count = value.array_length - 1;
    walk.index = static_cast<int32_t>(position >> 32);
    walk.offset = static_cast<uint32_t>(position);
    walk.length = value_text_length(value);
    return walk;
}

// Keeps the walk's facts in the string value whose text it walked, which the
// walk measured too; a text too long for the record keeps none.
void text_walk_keep(InterpValue& value, const VexlaTextWalk& walk) {
    if (!walk.text || walk.length >= kTextKnownValid - 1) {
        value.array_length = 0;
        value.integer = 0;
        return;
    }
    value.array_length = walk.count + 1;
    value.integer = static_cast<int64_t>(static_cast<uint64_t>(walk.index) << 32 | walk.offset);
    value.text_size = static_cast<uint32_t>(walk.length + 1) | kTextKnownValid;
}

// The evaluated arguments of one row call, read the way runtime functions take them.
struct RowCall {
    InterpEnv* env;
    const BuiltinSignature* row;
    InterpValue args[3];
    VexlaArena* result_arena;  // where the result goes when a binding takes it over; else null
    // A row with a walk form whose text argument is a variable: the
    // variable's value, which keeps the walk's facts; else null.
    InterpValue* walked;

    // The arena of the result: the scratch arena, or the one a binding takes over.
    VexlaArena* arena() const { return result_arena ? result_arena : interp_scratch(env); }
    const char* text(int i) const { return args[i].text ? args[i].text : ""; }
    // `bit` when argument i is known to be valid UTF-8, else 0.
    unsigned known_valid(int i, unsigned bit) const { return value_text_known_valid(args[i]) ? bit : 0; }
    unsigned known_text_and_pattern() const {
        return known_valid(0, VEXLA_TEXT_KNOWN_TEXT) | known_valid(1, VEXLA_TEXT_KNOWN_PATTERN);
    }
    int32_t i32(int i) const { return int_ops::low32(args[i].integer); }
    int64_t i64(int i) const { return args[i].integer; }
    bool flag(int i) const { return args[i].integer != 0; }
    double f64(int i) const { return value_as_f64(args[i]); }
    // A List<byte> argument packed into one byte per item.
    const uint8_t* bytes(int i) const {
        const InterpValue& list = args[i];
        if (list.child_count <= 0) return nullptr;
        auto* packed =
            static_cast<uint8_t*>(vexla_arena_alloc(interp_scratch(env), static_cast<size_t>(list.child_count)));
        for (int32_t k = 0; k < list.child_count; ++k) packed[k] = static_cast<uint8_t>(list.children[k].integer);
        return packed;
    }
    int32_t byte_count(int i) const { return args[i].child_count; }
    // `call` with the walk that goes with the text of argument 0: the one
    // its variable keeps, which then keeps what the call found, or a fresh
    // one when no variable holds that text.
    template <class Call>
    VexlaTextResult walk(Call call) const {
        InterpValue* value = walked;
        if (!value || value->kind != TYPE_STRING || !value->text || value->text != args[0].text) {
            VexlaTextWalk fresh{};
            return call(&fresh);
        }
        VexlaTextWalk walk = text_walk_of(*value);
        VexlaTextResult result = call(&walk);
        text_walk_keep(*value, walk);
        return result;
    }
};

// ---- plain results -----------------------------------------------------------------

InterpValue void_value() { return value_of_kind(TYPE_VOID); }
InterpValue bool_value(bool flag) { return value_int(TYPE_BOOL, flag ? 1 : 0); }
InterpValue i64_value(int64_t number) { return value_int(TYPE_I64, number); }

// `known_valid`: the runtime function checked that the texts are valid UTF-8.
InterpValue string_list(VexlaArena* arena, const char* const* items, int32_t count, bool known_valid = false) {
    InterpValue list = value_of_kind(TYPE_LIST);
    if (count <= 0 || !items) return list;
    list.children =
        static_cast<InterpValue*>(vexla_arena_alloc(arena, vexla_list_storage_bytes(count, sizeof(InterpValue))));
    for (int32_t i = 0; i < count; ++i) {
        if (!known_valid) {
            list.children[i] = value_text(items[i] ? items[i] : "");
            continue;
        }
        const char* text = items[i] ? items[i] : "";
        value_set_text_sized(list.children[i], text, std::strlen(text), true);
    }
    list.child_count = count;
    return list;
}

InterpValue byte_list(VexlaArena* arena, const uint8_t* bytes, int32_t length) {
    InterpValue list = value_of_kind(TYPE_LIST);
    if (length <= 0 || !bytes) return list;
    list.children =
        static_cast<InterpValue*>(vexla_arena_alloc(arena, vexla_list_storage_bytes(length, sizeof(InterpValue))));
    for (int32_t i = 0; i < length; ++i) list.children[i] = value_int(TYPE_BYTE, bytes[i]);
    list.child_count = length;
    return list;
}

InterpValue optional_text(VexlaArena* arena, bool found, const char* text) {
    return found ? value_some(arena, value_text(text ? text : "")) : value_none();
}

// ---- result records ------------------------------------------------------------------
// Each gives Err with the record's code, or Ok with the payload that the row's
// first return argument kind names.

InterpValue from_text_result(const RowCall& call, const VexlaTextResult& result) {
    VexlaArena* arena = call.arena();
    if (result.error) return value_err(arena, result.error);
    switch (call.row->ret_arg) {
    case TYPE_OPTION:
        return value_ok(arena, result.found ? value_some(arena, value_int(TYPE_I32, result.number)) : value_none());
    // Every text a text function gives is valid UTF-8.
    case TYPE_LIST: return value_ok(arena, string_list(arena, result.items, result.number, true));
    case TYPE_STRING: return value_ok(arena, value_text_valid(result.text));
    default: return value_ok(arena, value_int(TYPE_I32, result.number));
    }
}

InterpValue from_file_result(const RowCall& call, const VexlaFileResult& result) {
    VexlaArena* arena = call.arena();
    if (result.error) return value_err(arena, result.error);
    switch (call.row->ret_arg) {
    case TYPE_LIST: return value_ok(arena, byte_list(arena, result.bytes, result.length));
    case TYPE_STRING: return value_ok(arena, value_text(result.text));
    default: return value_ok(arena, value_int(TYPE_I32, result.length));
    }
}

InterpValue from_sys_result(const RowCall& call, const VexlaSysResult& result) {
    VexlaArena* arena = call.arena();
    if (result.error) return value_err(arena, result.error);
    switch (call.row->ret_arg) {
    case TYPE_OPTION: return value_ok(arena, optional_text(arena, result.flag, result.text));
    case TYPE_LIST: return value_ok(arena, string_list(arena, result.items, static_cast<int32_t>(result.number)));
    case TYPE_STRING: return value_ok(arena, value_text(result.text));
    case TYPE_BOOL: return value_ok(arena, bool_value(result.flag));
    default: return value_ok(arena, i64_value(result.number));
    }
}

InterpValue from_json_result(const RowCall& call, const VexlaJsonResult& result) {
    VexlaArena* arena = call.arena();
    if (result.error) return value_err(arena, result.error);
    switch (call.row->ret_arg) {
    case TYPE_F64: return value_ok(arena, value_f64(result.number));
    case TYPE_STRING: return value_ok(arena, value_text(result.text));
    case TYPE_BOOL: return value_ok(arena, bool_value(result.flag));
    case TYPE_OPTION: return value_ok(arena, optional_text(arena, result.flag, result.text));
    case TYPE_LIST: return value_ok(arena, string_list(arena, result.items, result.count));
    default: return value_ok(arena, i64_value(result.integer));
    }
}

InterpValue from_db_result(const RowCall& call, const VexlaDbResult& result) {
    VexlaArena* arena = call.arena();
    if (result.error) return value_err(arena, result.error);
    switch (call.row->ret_arg) {
    case TYPE_I32: return value_ok(arena, value_int(TYPE_I32, result.handle));
    case TYPE_I64: return value_ok(arena, i64_value(result.integer));
    case TYPE_BOOL: return value_ok(arena, bool_value(result.flag));
    default: return value_ok(arena, value_text(result.text));
    }
}

InterpValue from_auth_result(const RowCall& call, const VexlaAuthResult& result) {
    VexlaArena* arena = call.arena();
    if (result.error) return value_err(arena, result.error);
    return value_ok(arena, value_text(result.text));
}

InterpValue from_listen_result(const RowCall& call, const VexlaWebListenResult& result) {
    VexlaArena* arena = call.arena();
    if (result.error) return value_err(arena, result.error);
    return value_ok(arena, value_int(TYPE_I32, result.value));
}

InterpValue from_web_option(const RowCall& call, const VexlaWebOption& option) {
    return optional_text(call.arena(), option.found, option.text);
}

// text_bytes is answered here: one byte item per byte of the text.
InterpValue text_bytes(const RowCall& call) {
    const char* text = call.text(0);
    int32_t length = vexla_string_length(text);
    return byte_list(call.arena(), reinterpret_cast<const uint8_t*>(text), length);
}

// ---- what a C function's type says about its row ----------------------------------

// Whether a row's runtime function has a second form that takes one more
// parameter after the function's own: vexla_<name>_known the mask of
// known-valid arguments, vexla_<name>_walk the walk of its text.
enum class ExtraForm : uint8_t {
    none,   // there is no such form
    fits,   // it takes the function's parameters and then the one more
    other,  // it takes something else
};

struct CFacts {
    bool takes_arena;
    BuiltinAdapter adapter;
    TypeKind plain_kind;  // what a result read as it is holds; TYPE_UNKNOWN for a record
    int param_count;
    ExtraForm known_form;
    ExtraForm walk_form;
};

template <class Result>
constexpr BuiltinAdapter adapter_of() {
    if constexpr (std::is_same_v<Result, VexlaTextResult>) return BuiltinAdapter::text_result;
    else if constexpr (std::is_same_v<Result, VexlaFileResult>) return BuiltinAdapter::file_result;
    else if constexpr (std::is_same_v<Result, VexlaSysResult>) return BuiltinAdapter::sys_result;
    else if constexpr (std::is_same_v<Result, VexlaJsonResult>) return BuiltinAdapter::json_result;
    else if constexpr (std::is_same_v<Result, VexlaWebListenResult>) return BuiltinAdapter::web_result;
    else if constexpr (std::is_same_v<Result, VexlaDbResult>) return BuiltinAdapter::db_result;
    else if constexpr (std::is_same_v<Result, VexlaAuthResult>) return BuiltinAdapter::auth_result;
    else if constexpr (std::is_same_v<Result, VexlaWebOption>) return BuiltinAdapter::web_option;
    else return BuiltinAdapter::value;
}

template <class Result>
constexpr TypeKind plain_kind_of() {
    if constexpr (std::is_void_v<Result>) return TYPE_VOID;
    else if constexpr (std::is_same_v<Result, bool>) return TYPE_BOOL;
    else if constexpr (std::is_same_v<Result, int64_t>) return TYPE_I64;
    else if constexpr (std::is_same_v<Result, const char*> || std::is_same_v<Result, char*>) return TYPE_STRING;
    else return TYPE_UNKNOWN;
}

template <class... Params>
struct FirstIsArena : std::false_type {};
template <class... Rest>
struct FirstIsArena<VexlaArena*, Rest...> : std::true_type {};

template <class Result, class... Params>
constexpr CFacts facts_of(Result (*)(Params...)) {
    return CFacts{FirstIsArena<Params...>::value,      adapter_of<Result>(), plain_kind_of<Result>(),
                  static_cast<int>(sizeof...(Params)), ExtraForm::none,      ExtraForm::none};
}

template <class Last, class Result, class... Params, class Form>
constexpr ExtraForm extra_form_of(Result (*)(Params...), Form) {
    return std::is_same_v<Form, Result (*)(Params..., Last)> ? ExtraForm::fits : ExtraForm::other;
}

// The facts of a function that has a _known form `Known`.
template <class Function, class Known>
constexpr CFacts known_facts_of(Function function, Known known) {
    CFacts facts = facts_of(function);
    facts.known_form = extra_form_of<unsigned>(function, known);
    return facts;
}

// The facts of a function that has a _walk form `Walk`.
template <class Function, class Walk>
constexpr CFacts walk_facts_of(Function function, Walk walk) {
    CFacts facts = facts_of(function);
    facts.walk_form = extra_form_of<VexlaTextWalk*>(function, walk);
    return facts;
}

// text_bytes has no runtime function: each reader lists the bytes itself.
constexpr CFacts kNoFunction{false, BuiltinAdapter::text_bytes, TYPE_UNKNOWN, 1, ExtraForm::none, ExtraForm::none};

// ---- the rows' bodies ----------------------------------------------------------------

// One body per row of the built-in table, named by the row's English name,
// with what the type of the C function it calls says.
struct RowBody {
    const char* name;
    CFacts function;
    InterpValue (*call)(const RowCall&);
};

// The body of row `name`, which calls vexla_<name>.
#define BODY(name, ...) \
    RowBody { #name, facts_of(&vexla_##name), __VA_ARGS__ }
// The body of row `name`, which calls vexla_<name>_known.
#define BODY_KNOWN(name, ...) \
    RowBody { #name, known_facts_of(&vexla_##name, &vexla_##name##_known), __VA_ARGS__ }
// The body of row `name`, which calls vexla_<name>_walk on a variable's text.
#define BODY_WALK(name, ...) \
    RowBody { #name, walk_facts_of(&vexla_##name, &vexla_##name##_walk), __VA_ARGS__ }

constexpr RowBody kRowBodies[] = {
    // text
    BODY(text_valid, [](const RowCall& c) { return bool_value(vexla_text_valid(c.text(0))); }),
    BODY_WALK(text_count,
              [](const RowCall& c) {
                  return from_text_result(
                      c, c.walk([&](VexlaTextWalk* walk) { return vexla_text_count_walk(c.text(0), walk); }));
              }),
    BODY_WALK(text_at,
              [](const RowCall& c) {
                  return from_text_result(
                      c, c.walk([&](VexlaTextWalk* walk) { return vexla_text_at_walk(c.text(0), c.i32(1), walk); }));
              }),
    BODY_WALK(text_slice,
              [](const RowCall& c) {
                  return from_text_result(c, c.walk([&](VexlaTextWalk* walk) {
                      return vexla_text_slice_walk(c.arena(), c.text(0), c.i32(1), c.i32(2), walk);
                  }));
              }),
    {"text_bytes", kNoFunction, [](const RowCall& c) { return text_bytes(c); }},
    BODY(text_from_bytes,
         [](const RowCall& c) {
             return from_text_result(c, vexla_text_from_bytes(c.arena(), c.bytes(0), c.byte_count(0)));
         }),
    BODY(text_from_codepoint,
         [](const RowCall& c) {
             return from_text_result(c, vexla_text_from_codepoint(c.arena(), static_cast<uint32_t>(c.i32(0))));
         }),
    BODY_KNOWN(text_find,
               [](const RowCall& c) {
                   return from_text_result(
                       c, vexla_text_find_known(c.arena(), c.text(0), c.text(1), c.known_text_and_pattern()));
               }),
    BODY_KNOWN(text_split,
               [](const RowCall& c) {
                   return from_text_result(
                       c, vexla_text_split_known(c.arena(), c.text(0), c.text(1), c.known_text_and_pattern()));
               }),
    BODY_KNOWN(text_replace,
               [](const RowCall& c) {
                   unsigned known = c.known_text_and_pattern() | c.known_valid(2, VEXLA_TEXT_KNOWN_REPLACEMENT);
                   return from_text_result(c,
                                           vexla_text_replace_known(c.arena(), c.text(0), c.text(1), c.text(2), known));
               }),
    // files
    BODY(file_read_bytes,
         [](const RowCall& c) { return from_file_result(c, vexla_file_read_bytes(c.arena(), c.text(0), c.i32(1))); }),
    BODY(file_write_bytes,
         [](const RowCall& c) {
             return from_file_result(c, vexla_file_write_bytes(c.text(0), c.bytes(1), c.byte_count(1)));
         }),
    BODY(file_read_text,
         [](const RowCall& c) { return from_file_result(c, vexla_file_read_text(c.arena(), c.text(0), c.i32(1))); }),
    BODY(file_write_text,
         [](const RowCall& c) { return from_file_result(c, vexla_file_write_text(c.text(0), c.text(1))); }),
    // environment and time
    BODY(env_get, [](const RowCall& c) { return from_sys_result(c, vexla_env_get(c.arena(), c.text(0))); }),
    BODY(env_has, [](const RowCall& c) { return from_sys_result(c, vexla_env_has(c.text(0))); }),
    BODY(env_cwd, [](const RowCall& c) { return from_sys_result(c, vexla_env_cwd(c.arena())); }),
    BODY(env_args, [](const RowCall& c) { return from_sys_result(c, vexla_env_args(c.arena())); }),
    BODY(time_unix_ms, [](const RowCall&) { return i64_value(vexla_time_unix_ms()); }),
    BODY(time_monotonic_ms, [](const RowCall&) { return i64_value(vexla_time_monotonic_ms()); }),
    BODY(time_format_utc,
         [](const RowCall& c) { return from_sys_result(c, vexla_time_format_utc(c.arena(), c.i64(0))); }),
    BODY(time_parse_utc, [](const RowCall& c) { return from_sys_result(c, vexla_time_parse_utc(c.text(0))); }),
    // JSON
    BODY(json_valid, [](const RowCall& c) { return bool_value(vexla_json_valid(c.text(0))); }),
    BODY(json_type, [](const RowCall& c) { return from_json_result(c, vexla_json_type(c.text(0))); }),
    BODY(json_quote, [](const RowCall& c) { return from_json_result(c, vexla_json_quote(c.arena(), c.text(0))); }),
    BODY(json_from_i64, [](const RowCall& c) { return value_text(vexla_json_from_i64(c.arena(), c.i64(0))); }),
    BODY(json_from_f64, [](const RowCall& c) { return from_json_result(c, vexla_json_from_f64(c.arena(), c.f64(0))); }),
    BODY(json_from_bool, [](const RowCall& c) { return value_text(vexla_json_from_bool(c.flag(0))); }),
    BODY(json_as_string,
         [](const RowCall& c) { return from_json_result(c, vexla_json_as_string(c.arena(), c.text(0))); }),
    BODY(json_as_i64, [](const RowCall& c) { return from_json_result(c, vexla_json_as_i64(c.text(0))); }),
    BODY(json_as_f64, [](const RowCall& c) { return from_json_result(c, vexla_json_as_f64(c.text(0))); }),
    BODY(json_as_bool, [](const RowCall& c) { return from_json_result(c, vexla_json_as_bool(c.text(0))); }),
    BODY(json_get,
         [](const RowCall& c) { return from_json_result(c, vexla_json_get(c.arena(), c.text(0), c.text(1))); }),
    BODY(json_keys, [](const RowCall& c) { return from_json_result(c, vexla_json_keys(c.arena(), c.text(0))); }),
    BODY(json_items, [](const RowCall& c) { return from_json_result(c, vexla_json_items(c.arena(), c.text(0))); }),
    // assert
    BODY(assert,
         [](const RowCall& c) {
             vexla_assert(c.flag(0), c.text(1));
             return void_value();
         }),
    // web server control
    BODY(web_limits,
         [](const RowCall& c) {
             vexla_web_limits(c.i32(0), c.i32(1));
             return void_value();
         }),
    BODY(web_cors,
         [](const RowCall& c) {
             vexla_web_cors(c.text(0));
             return void_value();
         }),
    BODY(web_route,
         [](const RowCall& c) {
             vexla_web_route(c.text(0), c.text(1), c.text(2));
             return void_value();
         }),
    BODY(web_listen, [](const RowCall& c) { return from_listen_result(c, vexla_web_listen(c.i32(0))); }),
    BODY(web_accept, [](const RowCall& c) { return bool_value(vexla_web_accept(c.i32(0))); }),
    BODY(web_close,
         [](const RowCall&) {
             vexla_web_close();
             return void_value();
         }),
    BODY(web_match, [](const RowCall& c) { return bool_value(vexla_web_match(c.text(0), c.text(1))); }),
    // request accessors
    BODY(req_method, [](const RowCall& c) { return value_text(vexla_req_method(c.arena())); }),
    BODY(req_path, [](const RowCall& c) { return value_text(vexla_req_path(c.arena())); }),
    BODY(req_query, [](const RowCall& c) { return from_web_option(c, vexla_req_query(c.arena(), c.text(0))); }),
    BODY(req_param, [](const RowCall& c) { return from_web_option(c, vexla_req_param(c.arena(), c.text(0))); }),
    BODY(req_header, [](const RowCall& c) { return from_web_option(c, vexla_req_header(c.arena(), c.text(0))); }),
    BODY(req_cookie, [](const RowCall& c) { return from_web_option(c, vexla_req_cookie(c.arena(), c.text(0))); }),
    BODY(req_body, [](const RowCall& c) { return value_text(vexla_req_body(c.arena())); }),
    // responses, OpenAPI document, request log
    BODY(res_header,
         [](const RowCall& c) {
             vexla_res_header(c.text(0), c.text(1));
             return void_value();
         }),
    BODY(res_text,
         [](const RowCall& c) {
             vexla_res_text(c.i32(0), c.text(1));
             return void_value();
         }),
    BODY(res_json,
         [](const RowCall& c) {
             vexla_res_json(c.i32(0), c.text(1));
             return void_value();
         }),
    BODY(res_sent, [](const RowCall&) { return bool_value(vexla_res_sent()); }),
    BODY(web_openapi, [](const RowCall& c) { return value_text(vexla_web_openapi(c.arena())); }),
    BODY(web_request_log, [](const RowCall& c) { return value_text(vexla_web_request_log(c.arena())); }),
    // database
    BODY(db_open, [](const RowCall& c) { return from_db_result(c, vexla_db_open(c.text(0))); }),
    BODY(db_close, [](const RowCall& c) { return from_db_result(c, vexla_db_close(c.i32(0))); }),
    BODY(db_exec,
         [](const RowCall& c) { return from_db_result(c, vexla_db_exec(c.arena(), c.i32(0), c.text(1), c.text(2))); }),
    BODY(db_last_id, [](const RowCall& c) { return i64_value(vexla_db_last_id(c.i32(0))); }),
    BODY(db_query,
         [](const RowCall& c) { return from_db_result(c, vexla_db_query(c.arena(), c.i32(0), c.text(1), c.text(2))); }),
    BODY(db_begin, [](const RowCall& c) { return from_db_result(c, vexla_db_begin(c.i32(0))); }),
    BODY(db_commit, [](const RowCall& c) { return from_db_result(c, vexla_db_commit(c.i32(0))); }),
    BODY(db_rollback, [](const RowCall& c) { return from_db_result(c, vexla_db_rollback(c.i32(0))); }),
    BODY(db_migrate,
         [](const RowCall& c) { return from_db_result(c, vexla_db_migrate(c.i32(0), c.text(1), c.text(2))); }),
    BODY(db_backup, [](const RowCall& c) { return from_db_result(c, vexla_db_backup(c.i32(0), c.text(1))); }),
    // password hashing and tokens
    BODY(auth_hash_password,
         [](const RowCall& c) { return from_auth_result(c, vexla_auth_hash_password(c.arena(), c.text(0))); }),
    BODY(auth_verify_password,
         [](const RowCall& c) { return bool_value(vexla_auth_verify_password(c.text(0), c.text(1))); }),
    BODY(auth_random_token,
         [](const RowCall& c) { return from_auth_result(c, vexla_auth_random_token(c.arena(), c.i32(0))); }),
    BODY(auth_token_hash, [](const RowCall& c) { return value_text(vexla_auth_token_hash(c.arena(), c.text(0))); }),
};

#undef BODY
#undef BODY_KNOWN
#undef BODY_WALK

static_assert(entries_follow_rows<kRowBodies>());

// The C parameters a row's call passes: an arena when it takes one, then one
// per argument, a List<byte> as its bytes and their count.
constexpr int c_param_count(const BuiltinSignature& row) {
    int count = row.arity + (row.takes_arena ? 1 : 0);
    for (int i = 0; i < row.arity; ++i) count += row.arg_kind[i] == TYPE_LIST ? 1 : 0;
    return count;
}

// Every row against the C function its body calls: the translator passes an
// arena first exactly when the row says so, reads the function's answer with
// the row's adapter, and calls the _known and _walk forms only where they
// exist. A row
// whose facts disagree with its function stops the build with the row's
// index (Row = ...). result_in_arena and result_text_valid are the row's
// word: no C type shows them.
template <std::size_t Row>
constexpr bool row_fits_its_function() {
    constexpr const BuiltinSignature& row = builtin_functions[Row];
    constexpr CFacts c = kRowBodies[Row].function;
    static_assert(row.takes_arena == c.takes_arena, "takes_arena: the C function's first parameter says otherwise");
    static_assert(row.adapter == c.adapter, "adapter: the C function's result type says otherwise");
    static_assert(row.adapter != BuiltinAdapter::value || row.ret_kind == c.plain_kind,
                  "the C function's result type is not the row's return kind");
    static_assert(row.adapter == BuiltinAdapter::text_bytes || c_param_count(row) == c.param_count,
                  "the C function takes another number of parameters than the row passes");
    static_assert(row.has_known_form == (c.known_form != ExtraForm::none),
                  "has_known_form: the body calls the _known form exactly when the row has one");
    static_assert(c.known_form != ExtraForm::other, "the _known form does not take the mask after the parameters");
    static_assert(row.has_walk_form == (c.walk_form != ExtraForm::none),
                  "has_walk_form: the body names the _walk form exactly when the row has one");
    static_assert(c.walk_form != ExtraForm::other, "the _walk form does not take the walk after the parameters");
    return true;
}

template <std::size_t... Rows>
constexpr bool every_row_fits_its_function(std::index_sequence<Rows...>) {
    return (row_fits_its_function<Rows>() && ...);
}

static_assert(every_row_fits_its_function(std::make_index_sequence<kBuiltinCount>()));

// ---- server specials ----------------------------------------------------------------

InterpValue server_start(InterpEnv* env, const ExprCode* call) {
    InterpValue args[3] = {};
    if (!interp_eval_args(env, call, args, 3)) return InterpValue{};
    const char* body = args[2].text ? args[2].text : "";
    return value_int(TYPE_I32,
                     vexla_http_serve(int_ops::low32(args[0].integer), int_ops::low32(args[1].integer), body));
}

InterpValue server_env(InterpEnv* env, const ExprCode* call) {
    InterpValue name{};
    if (!interp_eval_args(env, call, &name, 1)) return InterpValue{};
    vexla_set_env(name.text ? name.text : "");
    return void_value();
}

InterpValue api_portal(InterpEnv* env, const ExprCode* call) {
    InterpValue flag{};
    if (!interp_eval_args(env, call, &flag, 1)) return InterpValue{};
    vexla_set_api_portal(flag.integer != 0);
    return void_value();
}

InterpValue to_json(InterpEnv* env, const ExprCode* call) {
    InterpValue value{};
    if (!interp_eval_args(env, call, &value, 1)) return InterpValue{};
    const ExprNode* arg = call->list.empty() ? nullptr : call->list[0]->node;
    TypeKind kind = arg ? arg->result_kind : value.kind;
    static const std::string no_name;
    return value_text(value_to_json(interp_scratch(env), env->program, value, kind, arg ? arg->result_type : no_name));
}

}  // namespace

InterpValue interp_call_builtin_row(InterpEnv* env, const ExprCode* code, int32_t row) {
    // The arena a binding set is this call's: the calls among its arguments
    // make their results in the scratch arena.
    RowCall call{env, &builtin_functions[row], {}, env->result_arena, nullptr};
    env->result_arena = nullptr;
    if (code->walk_slot >= 0) call.walked = &env->vars[code->walk_slot].value;
    if (!builtin_functions[row].result_in_arena) call.result_arena = nullptr;
    if (!interp_eval_args(env, code, call.args, static_cast<size_t>(call.row->arity))) return InterpValue{};
    return kRowBodies[row].call(call);
}

InterpValue interp_call_service_special(InterpEnv* env, const ExprCode* call, int32_t special) {
    switch (special) {
    case SPECIAL_TO_JSON: return to_json(env, call);
    case SPECIAL_SERVER_START: return server_start(env, call);
    case SPECIAL_SERVER_ENV: return server_env(env, call);
    case SPECIAL_API_PORTAL: return api_portal(env, call);
    case SPECIAL_APP_RUN:
    case SPECIAL_APP_RUN_MAX: return interp_app_run(env, call);
    default: interp_fail(InterpMessage::invalid_expression);
    }
}

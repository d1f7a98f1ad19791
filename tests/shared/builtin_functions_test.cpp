// Every built-in row against the C function it names: the translator passes
// an arena first exactly when the row says so, reads the function's answer
// with the row's adapter, and calls the _known form only where one exists.
// A row whose facts disagree with its function, or one missing here, stops
// the build with the row's index (Row = ...).
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <type_traits>
#include <utility>

#include "runtime/vexla_auth.h"
#include "runtime/vexla_db.h"
#include "runtime/vexla_file.h"
#include "runtime/vexla_json.h"
#include "runtime/vexla_memory.h"
#include "runtime/vexla_sys.h"
#include "runtime/vexla_text.h"
#include "runtime/vexla_web.h"
#include "shared/builtins.h"

namespace {

// What a C function's type says about the row that calls it.
struct CFacts {
    bool takes_arena;
    BuiltinAdapter adapter;
    TypeKind plain_kind;  // what a result read as it is holds; TYPE_UNKNOWN for a record
    int param_count;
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

template <class Function>
struct CFunction;

template <class Result, class... Params>
struct CFunction<Result (*)(Params...)> {
    static constexpr CFacts facts{FirstIsArena<Params...>::value, adapter_of<Result>(), plain_kind_of<Result>(),
                                  static_cast<int>(sizeof...(Params))};
    // Whether `Known` is this function with the known-valid mask last.
    template <class Known>
    static constexpr bool known_form_is = std::is_same_v<Known, Result (*)(Params..., unsigned)>;
};

struct RowFunction {
    const char* name;
    CFacts facts;
};

#define ROW(name) \
    RowFunction { #name, CFunction < decltype(&vexla_##name)> ::facts }

constexpr RowFunction kRowFunctions[] = {
    ROW(text_valid),
    ROW(text_count),
    ROW(text_at),
    ROW(text_slice),
    // No runtime function: the interpreter and the generated code list the bytes.
    RowFunction{"text_bytes", {false, BuiltinAdapter::text_bytes, TYPE_UNKNOWN, 1}},
    ROW(text_from_bytes),
    ROW(text_from_codepoint),
    ROW(text_find),
    ROW(text_split),
    ROW(text_replace),
    ROW(file_read_bytes),
    ROW(file_write_bytes),
    ROW(file_read_text),
    ROW(file_write_text),
    ROW(env_get),
    ROW(env_has),
    ROW(env_cwd),
    ROW(env_args),
    ROW(time_unix_ms),
    ROW(time_monotonic_ms),
    ROW(time_format_utc),
    ROW(time_parse_utc),
    ROW(json_valid),
    ROW(json_type),
    ROW(json_quote),
    ROW(json_from_i64),
    ROW(json_from_f64),
    ROW(json_from_bool),
    ROW(json_as_string),
    ROW(json_as_i64),
    ROW(json_as_f64),
    ROW(json_as_bool),
    ROW(json_get),
    ROW(json_keys),
    ROW(json_items),
    ROW(assert),
    ROW(web_limits),
    ROW(web_cors),
    ROW(web_route),
    ROW(web_listen),
    ROW(web_accept),
    ROW(web_close),
    ROW(web_match),
    ROW(req_method),
    ROW(req_path),
    ROW(req_query),
    ROW(req_param),
    ROW(req_header),
    ROW(req_cookie),
    ROW(req_body),
    ROW(res_header),
    ROW(res_text),
    ROW(res_json),
    ROW(res_sent),
    ROW(web_openapi),
    ROW(web_request_log),
    ROW(db_open),
    ROW(db_close),
    ROW(db_exec),
    ROW(db_last_id),
    ROW(db_query),
    ROW(db_begin),
    ROW(db_commit),
    ROW(db_rollback),
    ROW(db_migrate),
    ROW(db_backup),
    ROW(auth_hash_password),
    ROW(auth_verify_password),
    ROW(auth_random_token),
    ROW(auth_token_hash),
};

#undef ROW

static_assert(entries_follow_rows(kRowFunctions), "one C function per built-in row, in the rows' order");

// The rows whose function has a _known form, each true when that form takes
// the function's parameters and then the mask.
struct KnownForm {
    const char* name;
    bool takes_mask_last;
};

constexpr KnownForm kKnownForms[] = {
    {"text_find", CFunction<decltype(&vexla_text_find)>::known_form_is<decltype(&vexla_text_find_known)>},
    {"text_split", CFunction<decltype(&vexla_text_split)>::known_form_is<decltype(&vexla_text_split_known)>},
    {"text_replace", CFunction<decltype(&vexla_text_replace)>::known_form_is<decltype(&vexla_text_replace_known)>},
};

constexpr const KnownForm* known_form_of(std::string_view name) {
    for (const KnownForm& form : kKnownForms) {
        if (name == form.name) return &form;
    }
    return nullptr;
}

// The C parameters a row's call passes: an arena when it takes one, then one
// per argument, a List<byte> as its bytes and their count.
constexpr int c_param_count(const BuiltinSignature& row) {
    int count = row.arity + (row.takes_arena ? 1 : 0);
    for (int i = 0; i < row.arity; ++i) count += row.arg_kind[i] == TYPE_LIST ? 1 : 0;
    return count;
}

template <std::size_t Row>
constexpr bool row_fits_its_function() {
    constexpr const BuiltinSignature& row = builtin_functions[Row];
    constexpr CFacts c = kRowFunctions[Row].facts;
    static_assert(row.takes_arena == c.takes_arena, "takes_arena: the C function's first parameter says otherwise");
    static_assert(row.adapter == c.adapter, "adapter: the C function's result type says otherwise");
    static_assert(row.adapter != BuiltinAdapter::value || row.ret_kind == c.plain_kind,
                  "the C function's result type is not the row's return kind");
    static_assert(row.adapter == BuiltinAdapter::text_bytes || c_param_count(row) == c.param_count,
                  "the C function takes another number of parameters than the row passes");
    constexpr const KnownForm* known = known_form_of(row.name_en);
    static_assert(row.has_known_form == (known != nullptr), "has_known_form: kKnownForms says otherwise");
    static_assert(!known || known->takes_mask_last, "the _known form does not take the mask after the parameters");
    return true;
}

template <std::size_t... Rows>
constexpr bool every_row_fits_its_function(std::index_sequence<Rows...>) {
    return (row_fits_its_function<Rows>() && ...);
}

static_assert(every_row_fits_its_function(std::make_index_sequence<kBuiltinCount>()));

}  // namespace

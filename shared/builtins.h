// The built-in function table shared by semantic analysis, the interpreter,
// the C translator and the language server. A row's position is its id, so a
// checked call can be dispatched by row number. A row holds every fact a
// reader needs about its built-in; the interpreter keeps one body per row
// (interp/builtin_rows.cpp) and the tests check each row against the C
// function it names (tests/shared/builtin_functions_test.cpp).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "shared/types.h"

// What a row's runtime function answers and so how a reader turns the answer
// into the row's value: a result record of a runtime family (the row returns
// a Result), a request lookup (an Option), or the value itself.
// Switched over by adapter_fits_return (shared/builtins.cpp), cgen_adapter
// (cgen/emit_types.cpp) and the C-function check of the tests.
enum class BuiltinAdapter : uint8_t {
    value,        // the value itself, or nothing
    text_result,  // VexlaTextResult
    file_result,  // VexlaFileResult
    sys_result,   // VexlaSysResult
    json_result,  // VexlaJsonResult
    web_result,   // VexlaWebListenResult
    db_result,    // VexlaDbResult
    auth_result,  // VexlaAuthResult
    web_option,   // VexlaWebOption
    text_bytes,   // no runtime function: each reader lists the text's bytes itself
};

struct BuiltinSignature {
    const char* name_en;  // the C translator calls vexla_<name_en>
    const char* name_tr;
    int32_t id;     // equal to the row's position
    int32_t arity;  // 0..3
    // Kinds of the arguments; unused slots hold 0, a row without arguments holds
    // TYPE_VOID in the first slot. TYPE_LIST always means List<byte>.
    TypeKind arg_kind[3];
    // Return type nested up to two levels: ret_kind<ret_arg<ret_arg_inner>>;
    // unused slots hold TYPE_VOID. A returned Result's error type is always metin.
    TypeKind ret_kind;
    TypeKind ret_arg;
    TypeKind ret_arg_inner;
    BuiltinAdapter adapter;
    // The runtime function takes the arena of its result as its first parameter.
    bool takes_arena;
    // Every heap part of the result is made by this call in the arena it is
    // given, and the call leaves nothing else there: no part is an argument's
    // (a static text, such as an error code, aside), so a binding may take
    // the value over together with that arena instead of copying it.
    bool result_in_arena;
    // Every text of the result is valid UTF-8: the call checked what it came
    // from, or made it itself. False where nothing is known.
    bool result_text_valid;
    // The runtime also has vexla_<name_en>_known, which takes a last mask of
    // the arguments known to be valid UTF-8 (VEXLA_TEXT_KNOWN_TEXT for the
    // first, _PATTERN for the second, _REPLACEMENT for the third) and does not
    // check those again.
    bool has_known_form;
};

namespace builtin_detail {

// A row as written: everything but its id, which its place gives.
struct Row {
    const char* name_en;
    const char* name_tr;
    int32_t arity;
    TypeKind arg_kind[3];
    TypeKind ret_kind, ret_arg, ret_arg_inner;
    BuiltinAdapter adapter;
    unsigned facts;  // RowFlag values, or-ed
};

// Short spellings keep the rows on one line each; N fills an unused argument slot.
constexpr TypeKind N = TYPE_UNKNOWN, V = TYPE_VOID, I32 = TYPE_I32, I64 = TYPE_I64, F64 = TYPE_F64, U8 = TYPE_BYTE,
                   TXT = TYPE_STRING, BOOL = TYPE_BOOL, OPT = TYPE_OPTION, RES = TYPE_RESULT, LIST = TYPE_LIST;
constexpr BuiltinAdapter PLAIN = BuiltinAdapter::value, TEXT_RES = BuiltinAdapter::text_result,
                         FILE_RES = BuiltinAdapter::file_result, SYS_RES = BuiltinAdapter::sys_result,
                         JSON_RES = BuiltinAdapter::json_result, WEB_RES = BuiltinAdapter::web_result,
                         DB_RES = BuiltinAdapter::db_result, AUTH_RES = BuiltinAdapter::auth_result,
                         WEB_OPT = BuiltinAdapter::web_option, BYTES = BuiltinAdapter::text_bytes;
// The flags that close a row: ARENA fills takes_arena, FRESH result_in_arena,
// VALID result_text_valid, KNOWN has_known_form.
enum RowFlag : unsigned { NONE = 0, ARENA = 1, FRESH = 2, VALID = 4, KNOWN = 8 };

template <std::size_t Count>
constexpr std::array<BuiltinSignature, Count> number_rows(const Row (&rows)[Count]) {
    std::array<BuiltinSignature, Count> table{};
    for (std::size_t i = 0; i < Count; ++i) {
        const Row& row = rows[i];
        table[i] = BuiltinSignature{row.name_en,
                                    row.name_tr,
                                    static_cast<int32_t>(i),
                                    row.arity,
                                    {row.arg_kind[0], row.arg_kind[1], row.arg_kind[2]},
                                    row.ret_kind,
                                    row.ret_arg,
                                    row.ret_arg_inner,
                                    row.adapter,
                                    (row.facts & ARENA) != 0,
                                    (row.facts & FRESH) != 0,
                                    (row.facts & VALID) != 0,
                                    (row.facts & KNOWN) != 0};
    }
    return table;
}

// name_en, name_tr, arity, argument kinds, return kinds, adapter, flags.
inline constexpr auto kRows = number_rows({
    {"text_valid", "metin_gecerli", 1, {TXT, N, N}, BOOL, V, V, PLAIN, NONE},
    {"text_count", "metin_sayisi", 1, {TXT, N, N}, RES, I32, V, TEXT_RES, NONE},
    {"text_at", "metin_noktasi", 2, {TXT, I32, N}, RES, I32, V, TEXT_RES, NONE},
    {"text_slice", "metin_parca", 3, {TXT, I32, I32}, RES, TXT, V, TEXT_RES, ARENA | FRESH | VALID},
    {"text_bytes", "metin_baytlari", 1, {TXT, N, N}, LIST, U8, V, BYTES, NONE},
    {"text_from_bytes", "metin_baytlardan", 1, {LIST, N, N}, RES, TXT, V, TEXT_RES, ARENA | FRESH | VALID},
    {"text_from_codepoint", "metin_noktadan", 1, {I32, N, N}, RES, TXT, V, TEXT_RES, ARENA | FRESH | VALID},
    {"text_find", "metin_bul", 2, {TXT, TXT, N}, RES, OPT, I32, TEXT_RES, ARENA | FRESH | KNOWN},
    {"text_split", "metin_bol", 2, {TXT, TXT, N}, RES, LIST, TXT, TEXT_RES, ARENA | FRESH | VALID | KNOWN},
    {"text_replace", "metin_degistir", 3, {TXT, TXT, TXT}, RES, TXT, V, TEXT_RES, ARENA | FRESH | VALID | KNOWN},
    {"file_read_bytes", "dosya_bayt_oku", 2, {TXT, I32, N}, RES, LIST, U8, FILE_RES, ARENA},
    {"file_write_bytes", "dosya_bayt_yaz", 2, {TXT, LIST, N}, RES, I32, V, FILE_RES, NONE},
    {"file_read_text", "dosya_metin_oku", 2, {TXT, I32, N}, RES, TXT, V, FILE_RES, ARENA | VALID},
    {"file_write_text", "dosya_metin_yaz", 2, {TXT, TXT, N}, RES, I32, V, FILE_RES, NONE},
    {"env_get", "ortam_oku", 1, {TXT, N, N}, RES, OPT, TXT, SYS_RES, ARENA | FRESH | VALID},
    {"env_has", "ortam_var_mi", 1, {TXT, N, N}, RES, BOOL, V, SYS_RES, NONE},
    {"env_cwd", "calisma_dizini", 0, {V, N, N}, RES, TXT, V, SYS_RES, ARENA | VALID},
    {"env_args", "ortam_argumanlari", 0, {V, N, N}, RES, LIST, TXT, SYS_RES, ARENA | FRESH | VALID},
    {"time_unix_ms", "zaman_unix_ms", 0, {V, N, N}, I64, V, V, PLAIN, NONE},
    {"time_monotonic_ms", "zaman_monotonik_ms", 0, {V, N, N}, I64, V, V, PLAIN, NONE},
    {"time_format_utc", "zaman_utc_bicimle", 1, {I64, N, N}, RES, TXT, V, SYS_RES, ARENA | FRESH | VALID},
    {"time_parse_utc", "zaman_utc_cozumle", 1, {TXT, N, N}, RES, I64, V, SYS_RES, NONE},
    {"json_valid", "json_gecerli", 1, {TXT, N, N}, BOOL, V, V, PLAIN, NONE},
    {"json_type", "json_tip", 1, {TXT, N, N}, RES, TXT, V, JSON_RES, VALID},
    {"json_quote", "json_metin_kodla", 1, {TXT, N, N}, RES, TXT, V, JSON_RES, ARENA | FRESH | VALID},
    {"json_from_i64", "json_i64_kodla", 1, {I64, N, N}, TXT, V, V, PLAIN, ARENA | FRESH | VALID},
    {"json_from_f64", "json_f64_kodla", 1, {F64, N, N}, RES, TXT, V, JSON_RES, ARENA | FRESH | VALID},
    {"json_from_bool", "json_mantik_kodla", 1, {BOOL, N, N}, TXT, V, V, PLAIN, VALID},
    {"json_as_string", "json_metin_al", 1, {TXT, N, N}, RES, TXT, V, JSON_RES, ARENA | FRESH | VALID},
    {"json_as_i64", "json_i64_al", 1, {TXT, N, N}, RES, I64, V, JSON_RES, NONE},
    {"json_as_f64", "json_f64_al", 1, {TXT, N, N}, RES, F64, V, JSON_RES, NONE},
    {"json_as_bool", "json_mantik_al", 1, {TXT, N, N}, RES, BOOL, V, JSON_RES, NONE},
    {"json_get", "json_alan_al", 2, {TXT, TXT, N}, RES, OPT, TXT, JSON_RES, ARENA | VALID},
    {"json_keys", "json_anahtarlar", 1, {TXT, N, N}, RES, LIST, TXT, JSON_RES, ARENA | FRESH | VALID},
    {"json_items", "json_ogeler", 1, {TXT, N, N}, RES, LIST, TXT, JSON_RES, ARENA | FRESH | VALID},
    {"assert", "dogrula", 2, {BOOL, TXT, N}, V, V, V, PLAIN, NONE},
    {"web_limits", "web_sinirlar", 2, {I32, I32, N}, V, V, V, PLAIN, NONE},
    {"web_cors", "web_cors_izni", 1, {TXT, N, N}, V, V, V, PLAIN, NONE},
    {"web_route", "web_rota", 3, {TXT, TXT, TXT}, V, V, V, PLAIN, NONE},
    {"web_listen", "web_dinle", 1, {I32, N, N}, RES, I32, V, WEB_RES, NONE},
    {"web_accept", "web_kabul", 1, {I32, N, N}, BOOL, V, V, PLAIN, NONE},
    {"web_close", "web_kapat", 0, {V, N, N}, V, V, V, PLAIN, NONE},
    {"web_match", "web_esles", 2, {TXT, TXT, N}, BOOL, V, V, PLAIN, NONE},
    {"req_method", "istek_yontem", 0, {V, N, N}, TXT, V, V, PLAIN, ARENA | FRESH},
    {"req_path", "istek_yol", 0, {V, N, N}, TXT, V, V, PLAIN, ARENA | FRESH},
    {"req_query", "istek_sorgu", 1, {TXT, N, N}, OPT, TXT, V, WEB_OPT, ARENA},
    {"req_param", "istek_parametre", 1, {TXT, N, N}, OPT, TXT, V, WEB_OPT, ARENA | FRESH},
    {"req_header", "istek_baslik", 1, {TXT, N, N}, OPT, TXT, V, WEB_OPT, ARENA | FRESH},
    {"req_cookie", "istek_cerez", 1, {TXT, N, N}, OPT, TXT, V, WEB_OPT, ARENA | FRESH},
    {"req_body", "istek_govde", 0, {V, N, N}, TXT, V, V, PLAIN, ARENA | FRESH},
    {"res_header", "yanit_baslik", 2, {TXT, TXT, N}, V, V, V, PLAIN, NONE},
    {"res_text", "yanit_metin", 2, {I32, TXT, N}, V, V, V, PLAIN, NONE},
    {"res_json", "yanit_json", 2, {I32, TXT, N}, V, V, V, PLAIN, NONE},
    {"res_sent", "yanit_gonderildi", 0, {V, N, N}, BOOL, V, V, PLAIN, NONE},
    {"web_openapi", "web_openapi_belgesi", 0, {V, N, N}, TXT, V, V, PLAIN, ARENA},
    {"web_request_log", "web_istek_gunlugu", 0, {V, N, N}, TXT, V, V, PLAIN, ARENA},
    {"db_open", "vt_ac", 1, {TXT, N, N}, RES, I32, V, DB_RES, NONE},
    {"db_close", "vt_kapat", 1, {I32, N, N}, RES, BOOL, V, DB_RES, NONE},
    {"db_exec", "vt_calistir", 3, {I32, TXT, TXT}, RES, I64, V, DB_RES, ARENA},
    {"db_last_id", "vt_son_kimlik", 1, {I32, N, N}, I64, V, V, PLAIN, NONE},
    {"db_query", "vt_sorgula", 3, {I32, TXT, TXT}, RES, TXT, V, DB_RES, ARENA | FRESH},
    {"db_begin", "vt_islem_baslat", 1, {I32, N, N}, RES, BOOL, V, DB_RES, NONE},
    {"db_commit", "vt_islem_onayla", 1, {I32, N, N}, RES, BOOL, V, DB_RES, NONE},
    {"db_rollback", "vt_islem_geri_al", 1, {I32, N, N}, RES, BOOL, V, DB_RES, NONE},
    {"db_migrate", "vt_goc_uygula", 3, {I32, TXT, TXT}, RES, BOOL, V, DB_RES, NONE},
    {"db_backup", "vt_yedekle", 2, {I32, TXT, N}, RES, BOOL, V, DB_RES, NONE},
    {"auth_hash_password", "kimlik_parola_ozetle", 1, {TXT, N, N}, RES, TXT, V, AUTH_RES, ARENA | FRESH | VALID},
    {"auth_verify_password", "kimlik_parola_dogrula", 2, {TXT, TXT, N}, BOOL, V, V, PLAIN, NONE},
    {"auth_random_token", "kimlik_rastgele_belirtec", 1, {I32, N, N}, RES, TXT, V, AUTH_RES, ARENA | FRESH | VALID},
    {"auth_token_hash", "kimlik_belirtec_ozetle", 1, {TXT, N, N}, TXT, V, V, PLAIN, ARENA | FRESH | VALID},
});

}  // namespace builtin_detail

inline constexpr const auto& builtin_functions = builtin_detail::kRows;
inline constexpr int BUILTIN_COUNT = static_cast<int>(builtin_functions.size());
static_assert(BUILTIN_COUNT == 70, "the language has 70 built-in rows");

// True when entry i of `entries` names row i by its English name and every row
// has its entry: a table that keeps one entry per row (the interpreter's
// bodies) follows the rows.
template <class Entry, std::size_t Count>
constexpr bool entries_follow_rows(const Entry (&entries)[Count]) {
    if (Count != builtin_functions.size()) return false;
    for (std::size_t i = 0; i < Count; ++i) {
        if (std::string_view(entries[i].name) != builtin_functions[i].name_en) return false;
    }
    return true;
}

// The row whose English or Turkish name equals `name`, or null.
const BuiltinSignature* builtin_lookup(std::string_view name);

// Built-in names that are not rows: every reader recognises them by name.
enum SpecialBuiltin : int32_t {
    SPECIAL_NONE = -1,
    SPECIAL_LENGTH = 0,
    SPECIAL_TO_STRING,
    SPECIAL_TO_JSON,
    SPECIAL_LIST_APPEND,
    SPECIAL_APP_RUN,
    SPECIAL_APP_RUN_MAX,
    SPECIAL_SERVER_START,
    SPECIAL_SERVER_ENV,
    SPECIAL_API_PORTAL,
};

inline constexpr int SPECIAL_BUILTIN_COUNT = 9;

struct SpecialBuiltinName {
    SpecialBuiltin special;
    const char* name_en;
    const char* name_tr;
};

extern const SpecialBuiltinName special_builtin_names[SPECIAL_BUILTIN_COUNT];

// The special built-in named by either spelling of `name`, or SPECIAL_NONE.
SpecialBuiltin special_builtin_lookup(std::string_view name);

// True when `name` is reserved for a built-in: a row's name or a special name.
bool builtin_name_reserved(std::string_view name);

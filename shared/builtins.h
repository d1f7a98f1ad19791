// The built-in function table shared by semantic analysis, the interpreter,
// the C translator and the language server. A row's position is its id, so a
// checked call can be dispatched by row number. A row holds every fact a
// reader needs about its built-in; the interpreter keeps one body per row
// (interp/builtin_rows.cpp), where every build checks each row against the C
// function its body calls.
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
// (cgen/emit_types.cpp) and the C-function check of the interpreter's bodies
// (adapter_of in interp/builtin_rows.cpp).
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
    // The runtime also has vexla_<name_en>_walk, which takes a last
    // VexlaTextWalk* that goes with the first argument, a text: a binding
    // that holds the text keeps one, so that reading it by index from one
    // call to the next costs no new walk from its start.
    bool has_walk_form;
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

// Short spellings keep the rows on one line each; kN fills an unused argument slot.
constexpr TypeKind kN = TYPE_UNKNOWN, kV = TYPE_VOID, kI32 = TYPE_I32, kI64 = TYPE_I64, kF64 = TYPE_F64,
                   kU8 = TYPE_BYTE, kTxt = TYPE_STRING, kBool = TYPE_BOOL, kOpt = TYPE_OPTION, kRes = TYPE_RESULT,
                   kList = TYPE_LIST;
constexpr BuiltinAdapter kPlain = BuiltinAdapter::value, kTextRes = BuiltinAdapter::text_result,
                         kFileRes = BuiltinAdapter::file_result, kSysRes = BuiltinAdapter::sys_result,
                         kJsonRes = BuiltinAdapter::json_result, kWebRes = BuiltinAdapter::web_result,
                         kDbRes = BuiltinAdapter::db_result, kAuthRes = BuiltinAdapter::auth_result,
                         kWebOpt = BuiltinAdapter::web_option, kBytes = BuiltinAdapter::text_bytes;
// The flags that close a row: ARENA fills takes_arena, FRESH result_in_arena,
// VALID result_text_valid, KNOWN has_known_form, WALK has_walk_form.
enum RowFlag : unsigned { NONE = 0, ARENA = 1, FRESH = 2, VALID = 4, KNOWN = 8, WALK = 16 };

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
                                    (row.facts & KNOWN) != 0,
                                    (row.facts & WALK) != 0};
    }
    return table;
}

// name_en, name_tr, arity, argument kinds, return kinds, adapter, flags; one row a
// line, however long.
//
// A new built-in is a row here and besides it: its runtime function
// vexla_<name_en> (with vexla_<name_en>_known for KNOWN) in a runtime header
// that interp/builtin_rows.cpp includes; one body in the same place of
// interp/builtin_rows.cpp, whose build checks the row's arena flag, adapter,
// return kind, parameter count and known form against that function's type;
// and the count of rows below. FRESH and VALID are the row's word alone: no C
// type shows them.
// clang-format off
inline constexpr auto kRows = number_rows({
    {"text_valid", "metin_gecerli", 1, {kTxt, kN, kN}, kBool, kV, kV, kPlain, NONE},
    {"text_count", "metin_sayisi", 1, {kTxt, kN, kN}, kRes, kI32, kV, kTextRes, WALK},
    {"text_at", "metin_noktasi", 2, {kTxt, kI32, kN}, kRes, kI32, kV, kTextRes, WALK},
    {"text_slice", "metin_parca", 3, {kTxt, kI32, kI32}, kRes, kTxt, kV, kTextRes, ARENA | FRESH | VALID | WALK},
    {"text_bytes", "metin_baytlari", 1, {kTxt, kN, kN}, kList, kU8, kV, kBytes, NONE},
    {"text_from_bytes", "metin_baytlardan", 1, {kList, kN, kN}, kRes, kTxt, kV, kTextRes, ARENA | FRESH | VALID},
    {"text_from_codepoint", "metin_noktadan", 1, {kI32, kN, kN}, kRes, kTxt, kV, kTextRes, ARENA | FRESH | VALID},
    {"text_find", "metin_bul", 2, {kTxt, kTxt, kN}, kRes, kOpt, kI32, kTextRes, ARENA | FRESH | KNOWN},
    {"text_split", "metin_bol", 2, {kTxt, kTxt, kN}, kRes, kList, kTxt, kTextRes, ARENA | FRESH | VALID | KNOWN},
    {"text_replace", "metin_degistir", 3, {kTxt, kTxt, kTxt}, kRes, kTxt, kV, kTextRes, ARENA | FRESH | VALID | KNOWN},
    {"file_read_bytes", "dosya_bayt_oku", 2, {kTxt, kI32, kN}, kRes, kList, kU8, kFileRes, ARENA},
    {"file_write_bytes", "dosya_bayt_yaz", 2, {kTxt, kList, kN}, kRes, kI32, kV, kFileRes, NONE},
    {"file_read_text", "dosya_metin_oku", 2, {kTxt, kI32, kN}, kRes, kTxt, kV, kFileRes, ARENA | VALID},
    {"file_write_text", "dosya_metin_yaz", 2, {kTxt, kTxt, kN}, kRes, kI32, kV, kFileRes, NONE},
    {"env_get", "ortam_oku", 1, {kTxt, kN, kN}, kRes, kOpt, kTxt, kSysRes, ARENA | FRESH | VALID},
    {"env_has", "ortam_var_mi", 1, {kTxt, kN, kN}, kRes, kBool, kV, kSysRes, NONE},
    {"env_cwd", "calisma_dizini", 0, {kV, kN, kN}, kRes, kTxt, kV, kSysRes, ARENA | VALID},
    {"env_args", "ortam_argumanlari", 0, {kV, kN, kN}, kRes, kList, kTxt, kSysRes, ARENA | FRESH | VALID},
    {"time_unix_ms", "zaman_unix_ms", 0, {kV, kN, kN}, kI64, kV, kV, kPlain, NONE},
    {"time_monotonic_ms", "zaman_monotonik_ms", 0, {kV, kN, kN}, kI64, kV, kV, kPlain, NONE},
    {"time_format_utc", "zaman_utc_bicimle", 1, {kI64, kN, kN}, kRes, kTxt, kV, kSysRes, ARENA | FRESH | VALID},
    {"time_parse_utc", "zaman_utc_cozumle", 1, {kTxt, kN, kN}, kRes, kI64, kV, kSysRes, NONE},
    {"json_valid", "json_gecerli", 1, {kTxt, kN, kN}, kBool, kV, kV, kPlain, NONE},
    {"json_type", "json_tip", 1, {kTxt, kN, kN}, kRes, kTxt, kV, kJsonRes, VALID},
    {"json_quote", "json_metin_kodla", 1, {kTxt, kN, kN}, kRes, kTxt, kV, kJsonRes, ARENA | FRESH | VALID},
    {"json_from_i64", "json_i64_kodla", 1, {kI64, kN, kN}, kTxt, kV, kV, kPlain, ARENA | FRESH | VALID},
    {"json_from_f64", "json_f64_kodla", 1, {kF64, kN, kN}, kRes, kTxt, kV, kJsonRes, ARENA | FRESH | VALID},
    {"json_from_bool", "json_mantik_kodla", 1, {kBool, kN, kN}, kTxt, kV, kV, kPlain, VALID},
    {"json_as_string", "json_metin_al", 1, {kTxt, kN, kN}, kRes, kTxt, kV, kJsonRes, ARENA | FRESH | VALID},
    {"json_as_i64", "json_i64_al", 1, {kTxt, kN, kN}, kRes, kI64, kV, kJsonRes, NONE},
    {"json_as_f64", "json_f64_al", 1, {kTxt, kN, kN}, kRes, kF64, kV, kJsonRes, NONE},
    {"json_as_bool", "json_mantik_al", 1, {kTxt, kN, kN}, kRes, kBool, kV, kJsonRes, NONE},
    {"json_get", "json_alan_al", 2, {kTxt, kTxt, kN}, kRes, kOpt, kTxt, kJsonRes, ARENA | VALID},
    {"json_keys", "json_anahtarlar", 1, {kTxt, kN, kN}, kRes, kList, kTxt, kJsonRes, ARENA | FRESH | VALID},
    {"json_items", "json_ogeler", 1, {kTxt, kN, kN}, kRes, kList, kTxt, kJsonRes, ARENA | FRESH | VALID},
    {"assert", "dogrula", 2, {kBool, kTxt, kN}, kV, kV, kV, kPlain, NONE},
    {"web_limits", "web_sinirlar", 2, {kI32, kI32, kN}, kV, kV, kV, kPlain, NONE},
    {"web_cors", "web_cors_izni", 1, {kTxt, kN, kN}, kV, kV, kV, kPlain, NONE},
    {"web_route", "web_rota", 3, {kTxt, kTxt, kTxt}, kV, kV, kV, kPlain, NONE},
    {"web_listen", "web_dinle", 1, {kI32, kN, kN}, kRes, kI32, kV, kWebRes, NONE},
    {"web_accept", "web_kabul", 1, {kI32, kN, kN}, kBool, kV, kV, kPlain, NONE},
    {"web_close", "web_kapat", 0, {kV, kN, kN}, kV, kV, kV, kPlain, NONE},
    {"web_match", "web_esles", 2, {kTxt, kTxt, kN}, kBool, kV, kV, kPlain, NONE},
    {"req_method", "istek_yontem", 0, {kV, kN, kN}, kTxt, kV, kV, kPlain, ARENA | FRESH},
    {"req_path", "istek_yol", 0, {kV, kN, kN}, kTxt, kV, kV, kPlain, ARENA | FRESH},
    {"req_query", "istek_sorgu", 1, {kTxt, kN, kN}, kOpt, kTxt, kV, kWebOpt, ARENA},
    {"req_param", "istek_parametre", 1, {kTxt, kN, kN}, kOpt, kTxt, kV, kWebOpt, ARENA | FRESH},
    {"req_header", "istek_baslik", 1, {kTxt, kN, kN}, kOpt, kTxt, kV, kWebOpt, ARENA | FRESH},
    {"req_cookie", "istek_cerez", 1, {kTxt, kN, kN}, kOpt, kTxt, kV, kWebOpt, ARENA | FRESH},
    {"req_body", "istek_govde", 0, {kV, kN, kN}, kTxt, kV, kV, kPlain, ARENA | FRESH},
    {"res_header", "yanit_baslik", 2, {kTxt, kTxt, kN}, kV, kV, kV, kPlain, NONE},
    {"res_text", "yanit_metin", 2, {kI32, kTxt, kN}, kV, kV, kV, kPlain, NONE},
    {"res_json", "yanit_json", 2, {kI32, kTxt, kN}, kV, kV, kV, kPlain, NONE},
    {"res_sent", "yanit_gonderildi", 0, {kV, kN, kN}, kBool, kV, kV, kPlain, NONE},
    {"web_openapi", "web_openapi_belgesi", 0, {kV, kN, kN}, kTxt, kV, kV, kPlain, ARENA},
    {"web_request_log", "web_istek_gunlugu", 0, {kV, kN, kN}, kTxt, kV, kV, kPlain, ARENA},
    {"db_open", "vt_ac", 1, {kTxt, kN, kN}, kRes, kI32, kV, kDbRes, NONE},
    {"db_close", "vt_kapat", 1, {kI32, kN, kN}, kRes, kBool, kV, kDbRes, NONE},
    {"db_exec", "vt_calistir", 3, {kI32, kTxt, kTxt}, kRes, kI64, kV, kDbRes, ARENA},
    {"db_last_id", "vt_son_kimlik", 1, {kI32, kN, kN}, kI64, kV, kV, kPlain, NONE},
    {"db_query", "vt_sorgula", 3, {kI32, kTxt, kTxt}, kRes, kTxt, kV, kDbRes, ARENA | FRESH},
    {"db_begin", "vt_islem_baslat", 1, {kI32, kN, kN}, kRes, kBool, kV, kDbRes, NONE},
    {"db_commit", "vt_islem_onayla", 1, {kI32, kN, kN}, kRes, kBool, kV, kDbRes, NONE},
    {"db_rollback", "vt_islem_geri_al", 1, {kI32, kN, kN}, kRes, kBool, kV, kDbRes, NONE},
    {"db_migrate", "vt_goc_uygula", 3, {kI32, kTxt, kTxt}, kRes, kBool, kV, kDbRes, NONE},
    {"db_backup", "vt_yedekle", 2, {kI32, kTxt, kN}, kRes, kBool, kV, kDbRes, NONE},
    {"auth_hash_password", "kimlik_parola_ozetle", 1, {kTxt, kN, kN}, kRes, kTxt, kV, kAuthRes, ARENA | FRESH | VALID},
    {"auth_verify_password", "kimlik_parola_dogrula", 2, {kTxt, kTxt, kN}, kBool, kV, kV, kPlain, NONE},
    {"auth_random_token", "kimlik_rastgele_belirtec", 1, {kI32, kN, kN}, kRes, kTxt, kV, kAuthRes, ARENA | FRESH | VALID},
    {"auth_token_hash", "kimlik_belirtec_ozetle", 1, {kTxt, kN, kN}, kTxt, kV, kV, kPlain, ARENA | FRESH | VALID},
});
// clang-format on

}  // namespace builtin_detail

inline constexpr const auto& builtin_functions = builtin_detail::kRows;
inline constexpr int kBuiltinCount = static_cast<int>(builtin_functions.size());
static_assert(kBuiltinCount == 70, "the language has 70 built-in rows");

namespace builtin_detail {

// What keeps a table of one entry per row out of step with the rows.
enum class EntryFault : uint8_t { none, names_another_row, row_without_entry, entry_without_row };

struct EntryCheck {
    std::size_t row = 0;
    EntryFault fault = EntryFault::none;
};

template <class Entry, std::size_t Count>
constexpr EntryCheck entry_fault(const Entry (&entries)[Count]) {
    for (std::size_t i = 0; i < Count; ++i) {
        if (i >= builtin_functions.size()) return {i, EntryFault::entry_without_row};
        if (std::string_view(entries[i].name) != builtin_functions[i].name_en)
            return {i, EntryFault::names_another_row};
    }
    if (Count < builtin_functions.size()) return {Count, EntryFault::row_without_entry};
    return {};
}

// Stops the build at the first row out of step, naming it (Row = ...).
template <std::size_t Row, EntryFault Fault>
constexpr bool entry_follows_row() {
    static_assert(Fault != EntryFault::names_another_row,
                  "entry Row names another row than row Row of the built-in table: an entry is missing, extra or "
                  "out of the rows' order at or above it");
    static_assert(Fault != EntryFault::row_without_entry, "built-in row Row has no entry: the entries end early");
    static_assert(Fault != EntryFault::entry_without_row, "entry Row stands past the last built-in row");
    return true;
}

}  // namespace builtin_detail

// True when entry i of `Entries` names row i by its English name and every
// row has its entry: a table that keeps one entry per row (the interpreter's
// bodies) follows the rows. A table that does not stops the build at its
// first entry out of step.
template <const auto& Entries>
constexpr bool entries_follow_rows() {
    constexpr builtin_detail::EntryCheck check = builtin_detail::entry_fault(Entries);
    return builtin_detail::entry_follows_row<check.row, check.fault>();
}

// Whether a call of the row may allocate in the active arena. A row that is
// given no arena makes nothing there (its runtime function keeps what it
// makes elsewhere, or makes static texts), except text_bytes, whose readers
// list the bytes in the active arena. A row whose result is made whole in
// the arena it is given leaves nothing there when that result can hold no
// heap data (a Result's error is a static code); of any other row nothing
// is known.
constexpr bool builtin_may_allocate(const BuiltinSignature& row) {
    if (!row.takes_arena) return row.adapter == BuiltinAdapter::text_bytes;
    if (!row.result_in_arena) return true;
    bool result = row.ret_kind == TYPE_RESULT;
    TypeKind kind = result ? row.ret_arg : row.ret_kind;
    TypeKind payload = result ? row.ret_arg_inner : row.ret_arg;
    return kind == TYPE_OPTION ? type_owns_memory(payload) : type_owns_memory(kind);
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

inline constexpr int kSpecialBuiltinCount = 9;

struct SpecialBuiltinName {
    SpecialBuiltin special;
    const char* name_en;
    const char* name_tr;
};

extern const SpecialBuiltinName kSpecialBuiltinNames[kSpecialBuiltinCount];

// The special built-in named by either spelling of `name`, or SPECIAL_NONE.
SpecialBuiltin special_builtin_lookup(std::string_view name);

// True when `name` is reserved for a built-in: a row's name or a special name.
bool builtin_name_reserved(std::string_view name);

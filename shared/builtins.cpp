#include "shared/builtins.h"

#include <string>
#include <unordered_map>

#include "shared/types.h"

namespace {

// Short spellings keep the rows on one line each; N fills an unused argument slot.
constexpr TypeKind N = TYPE_UNKNOWN, V = TYPE_VOID, I32 = TYPE_I32, I64 = TYPE_I64, F64 = TYPE_F64, U8 = TYPE_BYTE,
                   TXT = TYPE_STRING, BOOL = TYPE_BOOL, OPT = TYPE_OPTION, RES = TYPE_RESULT, LIST = TYPE_LIST;
// The two facts that close a row: FRESH fills result_in_arena, VALID result_text_valid.
constexpr bool FRESH = true, VALID = true, NO = false;

}  // namespace

const BuiltinSignature builtin_functions[BUILTIN_COUNT] = {
    {"text_valid", "metin_gecerli", 0, 1, {TXT, N, N}, BOOL, V, V, NO, NO},
    {"text_count", "metin_sayisi", 1, 1, {TXT, N, N}, RES, I32, V, NO, NO},
    {"text_at", "metin_noktasi", 2, 2, {TXT, I32, N}, RES, I32, V, NO, NO},
    {"text_slice", "metin_parca", 3, 3, {TXT, I32, I32}, RES, TXT, V, FRESH, VALID},
    {"text_bytes", "metin_baytlari", 4, 1, {TXT, N, N}, LIST, U8, V, NO, NO},
    {"text_from_bytes", "metin_baytlardan", 5, 1, {LIST, N, N}, RES, TXT, V, FRESH, VALID},
    {"text_from_codepoint", "metin_noktadan", 6, 1, {I32, N, N}, RES, TXT, V, FRESH, VALID},
    {"text_find", "metin_bul", 7, 2, {TXT, TXT, N}, RES, OPT, I32, FRESH, NO},
    {"text_split", "metin_bol", 8, 2, {TXT, TXT, N}, RES, LIST, TXT, FRESH, VALID},
    {"text_replace", "metin_degistir", 9, 3, {TXT, TXT, TXT}, RES, TXT, V, FRESH, VALID},
    {"file_read_bytes", "dosya_bayt_oku", 10, 2, {TXT, I32, N}, RES, LIST, U8, NO, NO},
    {"file_write_bytes", "dosya_bayt_yaz", 11, 2, {TXT, LIST, N}, RES, I32, V, NO, NO},
    {"file_read_text", "dosya_metin_oku", 12, 2, {TXT, I32, N}, RES, TXT, V, NO, VALID},
    {"file_write_text", "dosya_metin_yaz", 13, 2, {TXT, TXT, N}, RES, I32, V, NO, NO},
    {"env_get", "ortam_oku", 14, 1, {TXT, N, N}, RES, OPT, TXT, FRESH, VALID},
    {"env_has", "ortam_var_mi", 15, 1, {TXT, N, N}, RES, BOOL, V, NO, NO},
    {"env_cwd", "calisma_dizini", 16, 0, {V, N, N}, RES, TXT, V, NO, VALID},
    {"env_args", "ortam_argumanlari", 17, 0, {V, N, N}, RES, LIST, TXT, FRESH, VALID},
    {"time_unix_ms", "zaman_unix_ms", 18, 0, {V, N, N}, I64, V, V, NO, NO},
    {"time_monotonic_ms", "zaman_monotonik_ms", 19, 0, {V, N, N}, I64, V, V, NO, NO},
    {"time_format_utc", "zaman_utc_bicimle", 20, 1, {I64, N, N}, RES, TXT, V, FRESH, VALID},
    {"time_parse_utc", "zaman_utc_cozumle", 21, 1, {TXT, N, N}, RES, I64, V, NO, NO},
    {"json_valid", "json_gecerli", 22, 1, {TXT, N, N}, BOOL, V, V, NO, NO},
    {"json_type", "json_tip", 23, 1, {TXT, N, N}, RES, TXT, V, NO, VALID},
    {"json_quote", "json_metin_kodla", 24, 1, {TXT, N, N}, RES, TXT, V, FRESH, VALID},
    {"json_from_i64", "json_i64_kodla", 25, 1, {I64, N, N}, TXT, V, V, FRESH, VALID},
    {"json_from_f64", "json_f64_kodla", 26, 1, {F64, N, N}, RES, TXT, V, FRESH, VALID},
    {"json_from_bool", "json_mantik_kodla", 27, 1, {BOOL, N, N}, TXT, V, V, NO, VALID},
    {"json_as_string", "json_metin_al", 28, 1, {TXT, N, N}, RES, TXT, V, FRESH, VALID},
    {"json_as_i64", "json_i64_al", 29, 1, {TXT, N, N}, RES, I64, V, NO, NO},
    {"json_as_f64", "json_f64_al", 30, 1, {TXT, N, N}, RES, F64, V, NO, NO},
    {"json_as_bool", "json_mantik_al", 31, 1, {TXT, N, N}, RES, BOOL, V, NO, NO},
    {"json_get", "json_alan_al", 32, 2, {TXT, TXT, N}, RES, OPT, TXT, NO, VALID},
    {"json_keys", "json_anahtarlar", 33, 1, {TXT, N, N}, RES, LIST, TXT, FRESH, VALID},
    {"json_items", "json_ogeler", 34, 1, {TXT, N, N}, RES, LIST, TXT, FRESH, VALID},
    {"assert", "dogrula", 35, 2, {BOOL, TXT, N}, V, V, V, NO, NO},
    {"web_limits", "web_sinirlar", 36, 2, {I32, I32, N}, V, V, V, NO, NO},
    {"web_cors", "web_cors_izni", 37, 1, {TXT, N, N}, V, V, V, NO, NO},
    {"web_route", "web_rota", 38, 3, {TXT, TXT, TXT}, V, V, V, NO, NO},
    {"web_listen", "web_dinle", 39, 1, {I32, N, N}, RES, I32, V, NO, NO},
    {"web_accept", "web_kabul", 40, 1, {I32, N, N}, BOOL, V, V, NO, NO},
    {"web_close", "web_kapat", 41, 0, {V, N, N}, V, V, V, NO, NO},
    {"web_match", "web_esles", 42, 2, {TXT, TXT, N}, BOOL, V, V, NO, NO},
    {"req_method", "istek_yontem", 43, 0, {V, N, N}, TXT, V, V, FRESH, NO},
    {"req_path", "istek_yol", 44, 0, {V, N, N}, TXT, V, V, FRESH, NO},
    {"req_query", "istek_sorgu", 45, 1, {TXT, N, N}, OPT, TXT, V, NO, NO},
    {"req_param", "istek_parametre", 46, 1, {TXT, N, N}, OPT, TXT, V, FRESH, NO},
    {"req_header", "istek_baslik", 47, 1, {TXT, N, N}, OPT, TXT, V, FRESH, NO},
    {"req_cookie", "istek_cerez", 48, 1, {TXT, N, N}, OPT, TXT, V, FRESH, NO},
    {"req_body", "istek_govde", 49, 0, {V, N, N}, TXT, V, V, FRESH, NO},
    {"res_header", "yanit_baslik", 50, 2, {TXT, TXT, N}, V, V, V, NO, NO},
    {"res_text", "yanit_metin", 51, 2, {I32, TXT, N}, V, V, V, NO, NO},
    {"res_json", "yanit_json", 52, 2, {I32, TXT, N}, V, V, V, NO, NO},
    {"res_sent", "yanit_gonderildi", 53, 0, {V, N, N}, BOOL, V, V, NO, NO},
    {"web_openapi", "web_openapi_belgesi", 54, 0, {V, N, N}, TXT, V, V, NO, NO},
    {"web_request_log", "web_istek_gunlugu", 55, 0, {V, N, N}, TXT, V, V, NO, NO},
    {"db_open", "vt_ac", 56, 1, {TXT, N, N}, RES, I32, V, NO, NO},
    {"db_close", "vt_kapat", 57, 1, {I32, N, N}, RES, BOOL, V, NO, NO},
    {"db_exec", "vt_calistir", 58, 3, {I32, TXT, TXT}, RES, I64, V, NO, NO},
    {"db_last_id", "vt_son_kimlik", 59, 1, {I32, N, N}, I64, V, V, NO, NO},
    {"db_query", "vt_sorgula", 60, 3, {I32, TXT, TXT}, RES, TXT, V, FRESH, NO},
    {"db_begin", "vt_islem_baslat", 61, 1, {I32, N, N}, RES, BOOL, V, NO, NO},
    {"db_commit", "vt_islem_onayla", 62, 1, {I32, N, N}, RES, BOOL, V, NO, NO},
    {"db_rollback", "vt_islem_geri_al", 63, 1, {I32, N, N}, RES, BOOL, V, NO, NO},
    {"db_migrate", "vt_goc_uygula", 64, 3, {I32, TXT, TXT}, RES, BOOL, V, NO, NO},
    {"db_backup", "vt_yedekle", 65, 2, {I32, TXT, N}, RES, BOOL, V, NO, NO},
    {"auth_hash_password", "kimlik_parola_ozetle", 66, 1, {TXT, N, N}, RES, TXT, V, FRESH, VALID},
    {"auth_verify_password", "kimlik_parola_dogrula", 67, 2, {TXT, TXT, N}, BOOL, V, V, NO, NO},
    {"auth_random_token", "kimlik_rastgele_belirtec", 68, 1, {I32, N, N}, RES, TXT, V, FRESH, VALID},
    {"auth_token_hash", "kimlik_belirtec_ozetle", 69, 1, {TXT, N, N}, TXT, V, V, FRESH, VALID},
};

const SpecialBuiltinName special_builtin_names[SPECIAL_BUILTIN_COUNT] = {
    {SPECIAL_LENGTH, "length", "uzunluk"},
    {SPECIAL_TO_STRING, "to_string", "metin_yap"},
    {SPECIAL_TO_JSON, "to_json", "json_yaz"},
    {SPECIAL_LIST_APPEND, "list_append", "liste_ekle"},
    {SPECIAL_APP_RUN, "app_run", "uygulama_calistir"},
    {SPECIAL_APP_RUN_MAX, "app_run_max", "uygulama_calistir_sinirli"},
    {SPECIAL_SERVER_START, "server_start", "sunucu_baslat"},
    {SPECIAL_SERVER_ENV, "server_env", "sunucu_ortami"},
    {SPECIAL_API_PORTAL, "api_portal", "api_portali"},
};

namespace {

// Both spellings of every row map to the row; built once, read-only afterwards.
const std::unordered_map<std::string_view, int>& builtin_index() {
    static const std::unordered_map<std::string_view, int> index = [] {
        std::unordered_map<std::string_view, int> map;
        // Rows are inserted from the last one down, so the lowest row wins a clash.
        for (int row = BUILTIN_COUNT - 1; row >= 0; --row) {
            map[builtin_functions[row].name_en] = row;
            map[builtin_functions[row].name_tr] = row;
        }
        return map;
    }();
    return index;
}

}  // namespace

const BuiltinSignature* builtin_lookup(std::string_view name) {
    const auto& index = builtin_index();
    auto it = index.find(name);
    return it == index.end() ? nullptr : &builtin_functions[it->second];
}

SpecialBuiltin special_builtin_lookup(std::string_view name) {
    for (const SpecialBuiltinName& entry : special_builtin_names) {
        if (name == entry.name_en || name == entry.name_tr) return entry.special;
    }
    return SPECIAL_NONE;
}

bool builtin_name_reserved(std::string_view name) {
    return builtin_lookup(name) != nullptr || special_builtin_lookup(name) != SPECIAL_NONE;
}

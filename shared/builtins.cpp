#include "shared/builtins.h"

#include <string>
#include <unordered_map>
#include <utility>

#include "shared/types.h"

namespace {

// A row's adapter agrees with its return type: a record for a Result, a
// request lookup for an Option<metin>, the bytes of a text for List<byte>.
constexpr bool adapter_fits_return(const BuiltinSignature& row) {
    switch (row.adapter) {
    case BuiltinAdapter::value: return !type_is_generic(row.ret_kind);
    case BuiltinAdapter::text_result:
    case BuiltinAdapter::file_result:
    case BuiltinAdapter::sys_result:
    case BuiltinAdapter::json_result:
    case BuiltinAdapter::web_result:
    case BuiltinAdapter::db_result:
    case BuiltinAdapter::auth_result: return row.ret_kind == TYPE_RESULT;
    case BuiltinAdapter::web_option: return row.ret_kind == TYPE_OPTION && row.ret_arg == TYPE_STRING;
    case BuiltinAdapter::text_bytes:
        return row.ret_kind == TYPE_LIST && row.ret_arg == TYPE_BYTE && row.arity == 1 &&
               row.arg_kind[0] == TYPE_STRING;
    }
    return false;
}

constexpr bool returns_text(const BuiltinSignature& row) {
    return row.ret_kind == TYPE_STRING || row.ret_arg == TYPE_STRING || row.ret_arg_inner == TYPE_STRING;
}

// The known-valid mask has one bit per argument, each of them a text.
constexpr bool takes_only_texts(const BuiltinSignature& row) {
    for (int i = 0; i < row.arity; ++i) {
        if (row.arg_kind[i] != TYPE_STRING) return false;
    }
    return row.arity > 0;
}

// A failing check names the row by its index (Row = ...) when the build stops.
template <std::size_t Row>
constexpr bool row_agrees() {
    constexpr const BuiltinSignature& row = builtin_functions[Row];
    static_assert(adapter_fits_return(row), "the adapter does not fit the return type");
    static_assert(!row.result_in_arena || (row.takes_arena && type_owns_memory(row.ret_kind)),
                  "a result made in the arena it is given needs that arena and some storage");
    static_assert(!row.result_text_valid || returns_text(row), "a result without text has no valid texts");
    static_assert(!row.has_known_form || takes_only_texts(row), "a form that skips known-valid texts takes only texts");
    static_assert(!row.has_walk_form || (row.arity > 0 && row.arg_kind[0] == TYPE_STRING),
                  "a form that walks a text takes the text first");
    return true;
}

template <std::size_t... Rows>
constexpr bool all_rows_agree(std::index_sequence<Rows...>) {
    return (row_agrees<Rows>() && ...);
}

static_assert(all_rows_agree(std::make_index_sequence<kBuiltinCount>()));

}  // namespace

const SpecialBuiltinName kSpecialBuiltinNames[kSpecialBuiltinCount] = {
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
        for (int row = kBuiltinCount - 1; row >= 0; --row) {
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
    for (const SpecialBuiltinName& entry : kSpecialBuiltinNames) {
        if (name == entry.name_en || name == entry.name_tr) return entry.special;
    }
    return SPECIAL_NONE;
}

bool builtin_name_reserved(std::string_view name) {
    return builtin_lookup(name) != nullptr || special_builtin_lookup(name) != SPECIAL_NONE;
}

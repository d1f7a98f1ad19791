/*
 * Checks the built-in table from outside. Each row's id must equal its index. Every English and
 * Turkish name must be distinct and must not collide with a special built-in. Argument and return
 * slots must follow their encoding. Lookup must accept exactly the two listed spellings, and
 * special names must be both recognised and reserved.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "shared/builtins.h"
#include "shared/types.h"

TEST(BuiltinTable, RowsAreNumberedAndNamesDistinctFromEachOtherAndSpecialNames) {
    std::set<std::string> names;
    for (int row = 0; row < kBuiltinCount; ++row) {
        const BuiltinSignature& sig = builtin_functions[row];
        EXPECT_EQ(sig.id, row);
        names.insert(sig.name_en);
        names.insert(sig.name_tr);
    }
    // 140 is two names for each of the 70 rows. A set drops duplicates, so any name shared between
    // rows, or between one row's two spellings, makes the count smaller.
    EXPECT_EQ(names.size(), 140u) << "two rows share a name";
    // Each special built-in's two spellings must stay outside the row names collected above.
    for (const SpecialBuiltinName& special : kSpecialBuiltinNames) {
        EXPECT_FALSE(names.count(special.name_en)) << special.name_en;
        EXPECT_FALSE(names.count(special.name_tr)) << special.name_tr;
    }
}

TEST(BuiltinTable, SlotsFollowTheEncodingRules) {
    for (const BuiltinSignature& sig : builtin_functions) {
        SCOPED_TRACE(sig.name_en);
        ASSERT_GE(sig.arity, 0);
        ASSERT_LE(sig.arity, 3);
        // All three slots are checked, including those past the arity. An unused slot 0 holds
        // TYPE_VOID and later unused slots hold TYPE_UNKNOWN.
        for (int slot = 0; slot < 3; ++slot) {
            if (slot < sig.arity) {
                // A used slot holds a kind from TYPE_I32 upward, so UNKNOWN, ERROR and VOID are
                // excluded, as are Option and Result arguments.
                EXPECT_GE(sig.arg_kind[slot], TYPE_I32);
                EXPECT_NE(sig.arg_kind[slot], TYPE_OPTION);
                EXPECT_NE(sig.arg_kind[slot], TYPE_RESULT);
            } else if (slot == 0) {
                EXPECT_EQ(sig.arg_kind[0], TYPE_VOID) << "argument-less rows hold bos first";
            } else {
                EXPECT_EQ(sig.arg_kind[slot], TYPE_UNKNOWN);
            }
        }
        // ret_arg is filled exactly when ret_kind is generic, and ret_arg_inner exactly when
        // ret_arg is. For example, time_unix_ms leaves both at TYPE_VOID.
        EXPECT_EQ(type_is_generic(sig.ret_kind), sig.ret_arg != TYPE_VOID);
        EXPECT_EQ(type_is_generic(sig.ret_arg), sig.ret_arg_inner != TYPE_VOID);
    }
}

TEST(BuiltinTable, NestedReturnsReadOutward) {
    struct Row {
        const char* name;
        TypeKind ret_kind, ret_arg, ret_arg_inner;
    };
    // Returns are read from the outside in: text_find's Result of Option of i32 gives RESULT,
    // OPTION, I32. Levels that are not used hold TYPE_VOID.
    const Row rows[] = {
        {"text_find", TYPE_RESULT, TYPE_OPTION, TYPE_I32},      {"text_split", TYPE_RESULT, TYPE_LIST, TYPE_STRING},
        {"file_read_bytes", TYPE_RESULT, TYPE_LIST, TYPE_BYTE}, {"text_bytes", TYPE_LIST, TYPE_BYTE, TYPE_VOID},
        {"req_query", TYPE_OPTION, TYPE_STRING, TYPE_VOID},     {"time_unix_ms", TYPE_I64, TYPE_VOID, TYPE_VOID},
        {"web_close", TYPE_VOID, TYPE_VOID, TYPE_VOID},
    };
    for (const Row& row : rows) {
        const BuiltinSignature* sig = builtin_lookup(row.name);
        ASSERT_NE(sig, nullptr) << row.name;
        EXPECT_EQ(sig->ret_kind, row.ret_kind) << row.name;
        EXPECT_EQ(sig->ret_arg, row.ret_arg) << row.name;
        EXPECT_EQ(sig->ret_arg_inner, row.ret_arg_inner) << row.name;
    }
}

TEST(BuiltinLookup, FindsBothSpellingsAndNothingElse) {
    struct Row {
        const char* name;
        int id;
    };
    // Both spellings give the row's index as id. Lookup is exact: a changed case, a trailing
    // space, the empty name and a special name such as length all give nullptr, shown here as -1.
    const Row rows[] = {
        {"text_valid", 0},       {"metin_gecerli", 0},           {"dogrula", 35}, {"assert", 35},     {"vt_ac", 56},
        {"auth_token_hash", 69}, {"kimlik_belirtec_ozetle", 69}, {"length", -1},  {"Text_valid", -1}, {"", -1},
        {"text_valid ", -1},
    };
    for (const Row& row : rows) {
        const BuiltinSignature* sig = builtin_lookup(row.name);
        EXPECT_EQ(sig ? sig->id : -1, row.id) << row.name;
    }
}

TEST(SpecialBuiltins, BothSpellingsAreRecognisedAndReserved) {
    struct Row {
        const char* name;
        SpecialBuiltin special;
    };
    const Row rows[] = {
        {"length", SPECIAL_LENGTH},
        {"uzunluk", SPECIAL_LENGTH},
        {"to_string", SPECIAL_TO_STRING},
        {"metin_yap", SPECIAL_TO_STRING},
        {"to_json", SPECIAL_TO_JSON},
        {"json_yaz", SPECIAL_TO_JSON},
        {"list_append", SPECIAL_LIST_APPEND},
        {"liste_ekle", SPECIAL_LIST_APPEND},
        {"app_run", SPECIAL_APP_RUN},
        {"uygulama_calistir", SPECIAL_APP_RUN},
        {"app_run_max", SPECIAL_APP_RUN_MAX},
        {"uygulama_calistir_sinirli", SPECIAL_APP_RUN_MAX},
        {"server_start", SPECIAL_SERVER_START},
        {"sunucu_baslat", SPECIAL_SERVER_START},
        {"server_env", SPECIAL_SERVER_ENV},
        {"sunucu_ortami", SPECIAL_SERVER_ENV},
        {"api_portal", SPECIAL_API_PORTAL},
        {"api_portali", SPECIAL_API_PORTAL},
        {"text_valid", SPECIAL_NONE},
        {"len", SPECIAL_NONE},
    };
    // special_builtin_lookup gives SPECIAL_NONE for ordinary row names and for unknown names
    // alike.
    for (const Row& row : rows) {
        EXPECT_EQ(special_builtin_lookup(row.name), row.special) << row.name;
    }
    // Reserved names cover both tables, row names and special names, in either spelling.
    for (const char* name : {"uzunluk", "dogrula", "api_portal", "vt_ac", "length"}) {
        EXPECT_TRUE(builtin_name_reserved(name)) << name;
    }
    // Names in neither table, including the empty name, stay free to use.
    for (const char* name : {"main", "len", "ana", ""}) EXPECT_FALSE(builtin_name_reserved(name)) << name;
}

/*
 * Tests the symbol table directly: nested scopes with shadowing, refusal of a name repeated in one
 * scope, an id counter shared between tables, and a capacity limit that frees up when a scope
 * ends.
 */
#include <gtest/gtest.h>

#include <string>

#include "sema/symbols.h"

namespace {

TEST(SymbolTable, ScopesShadowingDuplicatesAndCapacity) {
    int32_t next_id = 0;
    SymbolTable table(next_id);
    // Ids start at 1 from a counter of 0, and each declaration advances the shared counter.
    EXPECT_EQ(symtab_declare(table, "x", TYPE_I32, "", false, false), 1);
    // A global's unique name and a local may bear the same text.
    EXPECT_EQ(symtab_declare(table, "x", TYPE_STRING, "", true, true), 2);

    SymbolScope inner = symtab_begin_scope(table);
    EXPECT_EQ(symtab_declare(table, "x", TYPE_F64, "", false, false), 3);
    EXPECT_EQ(symtab_lookup(table, "x", false)->kind, TYPE_F64);
    testing::internal::CaptureStdout();
    // Repeating x in the same inner scope returns 0 and prints its message to standard output.
    EXPECT_EQ(symtab_declare(table, "x", TYPE_F64, "", false, false), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Vexla semantic hatasi: 'x' ayni kapsamda zaten tanimli.\n");
    symtab_end_scope(table, inner);

    // Ending the scope uncovers the first x again, and a lookup with true finds the const entry.
    EXPECT_EQ(symtab_lookup(table, "x", false)->id, 1);
    EXPECT_TRUE(symtab_lookup(table, "x", true)->is_const);
    EXPECT_EQ(symtab_lookup(table, "y", false), nullptr);

    // A second table of the same check continues the counter.
    SymbolTable body(next_id);
    EXPECT_EQ(symtab_declare(body, "p", TYPE_I32, "", false, false), 4);
}

TEST(SymbolTable, FullTableRefusesUntilAScopeEnds) {
    int32_t next_id = 0;
    SymbolTable table(next_id);
    // kCapacity - 1 names before the scope plus "last" inside it fill the table. "more" is then
    // refused until the scope's entries are released.
    for (int i = 0; i < SymbolTable::kCapacity - 1; ++i) {
        ASSERT_GT(symtab_declare(table, "v" + std::to_string(i), TYPE_I32, "", false, false), 0);
    }
    SymbolScope scope = symtab_begin_scope(table);
    EXPECT_GT(symtab_declare(table, "last", TYPE_I32, "", false, false), 0);
    testing::internal::CaptureStdout();
    EXPECT_EQ(symtab_declare(table, "more", TYPE_I32, "", false, false), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Vexla semantic hatasi: sembol tablosu doldu.\n");
    symtab_end_scope(table, scope);
    EXPECT_GT(symtab_declare(table, "more", TYPE_I32, "", false, false), 0);
}

}  // namespace

#include <gtest/gtest.h>

#include <string>

#include "frontend/frontend.h"

namespace {

TEST(ProgramFindGeneric, FindsOnlyTheInstanceOfThatName) {
    Program program;
    EXPECT_EQ(program_find_generic(&program, "g0"), nullptr);
    program.generics = std::make_unique<GenericTable>();
    program.generics->items.resize(3);
    for (int i = 0; i < 3; ++i) program.generics->items[i].name = "g" + std::to_string(i);
    EXPECT_EQ(program_find_generic(&program, "g2"), &program.generics->items[2]);
    for (const char* name : {"g3", "g", "g01", "g-1", "x1", "g1x", ""}) {
        EXPECT_EQ(program_find_generic(&program, name), nullptr) << name;
    }
}

// A finished tree becomes the program's: its nodes outlive the load's context
// (the sanitizer build sees a node read after it was freed), and the generic
// table comes along only when it holds instances.
TEST(ProgramTakeTree, TheProgramKeepsTheNodesAndTheGenericTable) {
    Program program;
    {
        TreeContext tree;
        StmtNode& print = stmt_list_append(tree, program.stmts, STMT_PRINT, 0);
        print.value = ast_new_expr(tree, EXPR_LITERAL);
        print.value->text = "kept";
        tree.generics.items.emplace_back().name = "g0";
        program_take_tree(program, tree);
        EXPECT_EQ(tree.used, 0u);
        EXPECT_TRUE(tree.nodes.exprs.empty());
        EXPECT_TRUE(tree.generics.items.empty());
    }
    EXPECT_EQ(program.stmts[0].value->text, "kept");
    ASSERT_NE(program.generics, nullptr);
    EXPECT_EQ(program.generics->items[0].name, "g0");

    Program plain;
    TreeContext empty;
    program_take_tree(plain, empty);
    EXPECT_EQ(plain.generics, nullptr);
}

}  // namespace

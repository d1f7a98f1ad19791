// Tree memory accounting, heights and the children of an expression and of a statement.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frontend/ast.h"
#include "frontend/frontend.h"
#include "parser_helpers.h"

namespace {

// One program that holds every expression and statement kind the parser makes.
const char* const kEveryKind =
    "struct P { x: i32, tags: List<metin> }\n"
    "enum Color { Red, Green }\n"
    "@get(\"/p/:id\", \"One\") fn get(id: i64, o: Option<i32>) -> Result<P, metin> {\n"
    "  var p = P { x: 1, tags: List<metin>.Empty };\n"
    "  p.x += -p.x * 2;\n"
    "  xs[0] = [1, 2, 3][i];\n"
    "  if (!(a && b) || c ?? d) { kir; } else { devam; }\n"
    "  while (r?) { yaz($\"v={byte(3)}\"); }\n"
    "  for (i32 i = 0; i < 3; i += 1) { }\n"
    "  foreach t in p.tags { }\n"
    "  match (o) { Some(v) => { dondur Result<P, metin>.Ok(from_json<P>(s)?); } None => { } }\n"
    "  m.f(1, \"a\", -5.5);\n"
    "  { return; }\n"
    "}\n";

// full.tree_bytes is the exact charge for the whole tree, so a cap of exactly that size succeeds
// and any smaller cap must fail. Stepping the cap by 7 samples caps that are crossed at many
// different allocations.
TEST(AstMemory, LimitIsExactAndEveryCrossingFailsCleanly) {
    ParseRun full = parse_source(kEveryKind);
    ASSERT_TRUE(full.ok) << full.out << full.err;
    ASSERT_GT(full.tree_bytes, 0u);
    EXPECT_TRUE(parse_source(kEveryKind, full.tree_bytes).ok);
    // Whichever allocation or growth crosses the cap, the load ends with the
    // one message and frees what it built (the sanitizer build checks that).
    for (size_t limit = 0; limit < full.tree_bytes; limit += 7) {
        ParseRun run = parse_source(kEveryKind, limit);
        ASSERT_FALSE(run.ok) << limit;
        // ASSERT stops the sweep at the first failing cap, so one fault gives one report instead
        // of one for every limit.
        ASSERT_EQ(run.err, "Parser hatasi: AST bellek siniri asildi.\n") << limit;
        ASSERT_EQ(run.out, "") << limit;
    }
    // The cap one byte short pins the exact boundary, which the 7-byte steps may pass over.
    ParseRun one_short = parse_source(kEveryKind, full.tree_bytes - 1);
    EXPECT_FALSE(one_short.ok);
    EXPECT_EQ(one_short.err, "Parser hatasi: AST bellek siniri asildi.\n");
}

// Each letter of a name is charged, so a 200-letter name costs at least 200 bytes more than a
// one-letter name.
TEST(AstMemory, LongNamesCountTheirBytes) {
    std::string shortName = "var a = 1;";
    std::string longName = "var " + std::string(200, 'a') + " = 1;";
    EXPECT_GE(parse_source(longName).tree_bytes, parse_source(shortName).tree_bytes + 200);
}

// tree_charge adds to used only when the total stays within the limit. Here 60 and then 40 reach
// exactly 100, the cap. The next byte prints the message to standard error and throws
// FrontendError, leaving used at 100.
TEST(AstMemory, ChargeRefusesPastTheCap) {
    TreeContext tree;
    tree.limit = 100;
    tree_charge(tree, 60);
    tree_charge(tree, 40);
    EXPECT_EQ(tree.used, 100u);
    testing::internal::CaptureStderr();
    EXPECT_THROW(tree_charge(tree, 1), FrontendError);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Parser hatasi: AST bellek siniri asildi.\n");
    EXPECT_EQ(tree.used, 100u);
}

// A node's height is one more than its tallest child's, and a childless node gets 1. With children
// of heights 1 and 5, the index node gets 6.
TEST(AstHeight, ChildrenPerKind) {
    TreeContext tree;
    auto leaf = [&] { return ast_new_expr(tree, EXPR_LITERAL); };
    ExprNode* a = leaf();
    ExprNode* b = leaf();
    b->height = 5;
    ExprNode* index = ast_new_expr(tree, EXPR_INDEX);
    index->object = a;
    index->index = b;
    ast_update_height(index);
    EXPECT_EQ(index->height, 6);

    ExprNode* call = ast_new_expr(tree, EXPR_CALL);
    ast_update_height(call);
    EXPECT_EQ(call->height, 1);
    // A negative child height cannot lower the result: the tallest child is the index node at 6,
    // so the call gets 7.
    ExprNode* negative = leaf();
    negative->height = -3;
    call->args = {negative, index};
    ast_update_height(call);
    EXPECT_EQ(call->height, 7);

    ExprNode* literal = ast_new_expr(tree, EXPR_STRUCT_LITERAL);
    literal->fields.push_back({"x", call, 0, TYPE_UNKNOWN});
    ast_update_height(literal);
    EXPECT_EQ(literal->height, 8);

    // The depth cap is 128: an operand of height 127 gives 128, but an operand of 128 would give
    // 129 and throws instead.
    ExprNode* top = ast_new_expr(tree, EXPR_PROPAGATE);
    top->operand = leaf();
    top->operand->height = 127;
    ast_update_height(top);
    EXPECT_EQ(top->height, 128);
    top->operand->height = 128;
    testing::internal::CaptureStderr();
    EXPECT_THROW(ast_update_height(top), FrontendError);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Parser hatasi: Ifade agaci derinlik siniri asildi.\n");
}

// Every pass takes an expression's children from one walker: each kind gives
// only the children it owns, in source order, and skips an absent one.
TEST(ExprChildren, EachKindGivesItsOwnChildrenInSourceOrder) {
    ExprNode a, b, c;
    a.text = "a";
    b.text = "b";
    c.text = "c";
    struct Row {
        ExprKind kind;
        ExprNode* left;
        ExprNode* right;
        ExprNode* operand;
        ExprNode* object;
        ExprNode* index;
        std::vector<ExprNode*> list;
        const char* children;
    };
    // Each row also fills slots its kind does not own, so a walker that read an unused field would
    // give extra letters. EXPR_COALESCE holds c in object yet gives only 'ba', its left and then
    // its right. EXPR_FIELD gives its object a, but not index b or operand c.
    const Row rows[] = {
        {EXPR_BINARY, &a, &b, &c, nullptr, nullptr, {}, "ab"},
        {EXPR_COALESCE, &b, &a, nullptr, &c, nullptr, {}, "ba"},
        {EXPR_INDEX, &c, nullptr, nullptr, &a, &b, {}, "ab"},
        {EXPR_FIELD, nullptr, nullptr, &c, &a, &b, {}, "a"},
        {EXPR_NEGATE, &b, nullptr, &a, nullptr, nullptr, {}, "a"},
        {EXPR_NOT, nullptr, nullptr, &a, nullptr, nullptr, {}, "a"},
        {EXPR_PROPAGATE, nullptr, nullptr, &a, nullptr, nullptr, {}, "a"},
        {EXPR_BYTE_CAST, nullptr, nullptr, &a, nullptr, nullptr, {}, "a"},
        {EXPR_FROM_JSON, nullptr, nullptr, &a, nullptr, nullptr, {}, "a"},
        {EXPR_VARIANT, nullptr, nullptr, &a, nullptr, nullptr, {}, "a"},
        {EXPR_VARIANT, nullptr, nullptr, nullptr, nullptr, nullptr, {}, ""},
        {EXPR_CALL, &a, nullptr, nullptr, nullptr, nullptr, {&c, &a, &b}, "cab"},
        {EXPR_STRUCT_LITERAL, nullptr, nullptr, nullptr, nullptr, nullptr, {&b, &c}, "bc"},
        {EXPR_ARRAY_LITERAL, nullptr, nullptr, nullptr, nullptr, nullptr, {&a, &a}, "aa"},
        {EXPR_LITERAL, &a, &b, &c, nullptr, nullptr, {&a}, ""},
        {EXPR_LIST_EMPTY, nullptr, nullptr, &a, nullptr, nullptr, {}, ""},
        {EXPR_ENUM_MEMBER, nullptr, nullptr, nullptr, &a, nullptr, {}, ""},
    };
    for (const Row& row : rows) {
        ExprNode node;
        node.kind = row.kind;
        node.left = row.left;
        node.right = row.right;
        node.operand = row.operand;
        node.object = row.object;
        node.index = row.index;
        // A list fills the list of every kind; only the kinds that own it may give it.
        node.args = row.list;
        node.elements = row.list;
        for (ExprNode* value : row.list) node.fields.push_back({"f", value, 0, TYPE_UNKNOWN});
        std::string seen;
        expr_for_each_child(&node, [&](ExprNode* child) { seen += child->text; });
        EXPECT_EQ(seen, row.children) << "kind " << row.kind;
        // The walk is repeated through a const node, whose form passes const children, and both
        // forms must give the same sequence.
        const ExprNode& same = node;
        seen.clear();
        expr_for_each_child(&same, [&](const ExprNode* child) { seen += child->text; });
        EXPECT_EQ(seen, row.children) << "kind " << row.kind << ", read only";
    }
}

// Passes take a statement's children from one walker: each kind gives its
// own children with their roles, in the documented order, and skips the
// absent ones. The walker's switch has no default, so the compiler names a
// kind added later and not taught; this table checks what each kind gives.
const char* const kRoleNames[] = {"value", "index", "cond", "iterable", "subject", "statement",
                                  "init",  "step",  "then", "else",     "body",    "arm"};
// kRoleNames is indexed by StmtChildRole, so its length must equal CHILD_ARM + 1. A role added
// before CHILD_ARM without a name here fails the build.
static_assert(sizeof kRoleNames / sizeof kRoleNames[0] == CHILD_ARM + 1);

// Renders each child as role:sexpr, joined by single spaces. The same generic lambdas serve both
// the const and the non-const walker, because auto* accepts either pointer type.
template <class Node>
std::string stmt_children(Node* stmt) {
    std::string seen;
    auto add = [&](StmtChildRole role, const std::string& tree) {
        seen += (seen.empty() ? "" : " ") + std::string(kRoleNames[role]) + ":" + tree;
    };
    stmt_for_each_child(
        stmt, [&](auto* child, StmtChildRole role) { add(role, expr_sexpr(child)); },
        [&](auto* child, StmtChildRole role) { add(role, stmt_sexpr(child)); });
    return seen;
}

// The first statement of `kind` in a statement and the statements it nests.
StmtNode* first_of_kind(StmtNode* stmt, StmtKind kind) {
    if (stmt->kind == kind) return stmt;
    StmtNode* found = nullptr;
    stmt_for_each_child(
        stmt, [](ExprNode*, StmtChildRole) {},
        [&](StmtNode* inner, StmtChildRole) {
            if (!found) found = first_of_kind(inner, kind);
        });
    return found;
}

TEST(StmtChildren, EachKindGivesItsOwnChildrenInTheWalkersOrder) {
    struct Row {
        StmtKind kind;  // the first statement of this kind in the source is walked
        const char* source;
        const char* children;
    };
    // Absent children are skipped, not given as null: 'return;' gives nothing, and 'for (;;)'
    // gives only its body. An assignment to a field gives only its value, while an assignment to
    // an index gives the index after the value.
    const Row rows[] = {
        {STMT_VAR_DECL, "var x = 1 + 2;", "value:(+ 1 2)"},
        {STMT_ASSIGN, "xs[i] = f(1);", "value:(call f 1) index:i"},
        {STMT_ASSIGN, "p.a += 1;", "value:1"},
        {STMT_PRINT, "print(a);", "value:a"},
        {STMT_EXPR, "f(a);", "value:(call f a)"},
        {STMT_RETURN, "fn f() { return a; }", "value:a"},
        {STMT_RETURN, "fn f() { return; }", ""},
        {STMT_BLOCK, "{ x = 1; print(x); }", "statement:(set x = 1) statement:(print x)"},
        {STMT_BLOCK, "{ }", ""},
        {STMT_IF, "if (a) { x = 1; } else { y = 2; }", "cond:a then:(block (set x = 1)) else:(block (set y = 2))"},
        {STMT_IF, "if (a) { }", "cond:a then:(block)"},
        {STMT_WHILE, "while (a) { break; }", "cond:a body:(block (break))"},
        {STMT_FOR, "for (var i = 0; i < 3; i += 1) { print(i); }",
         "init:(var i ? 0) cond:(< i 3) step:(set i += 1) body:(block (print i))"},
        {STMT_FOR, "for (;;) { }", "body:(block)"},
        {STMT_FOREACH, "foreach t in xs { print(t); }", "iterable:xs body:(block (print t))"},
        {STMT_BREAK, "while (a) { break; }", ""},
        {STMT_CONTINUE, "while (a) { continue; }", ""},
        {STMT_FUNCTION, "fn f(a: i32) { print(a); }", "body:(block (print a))"},
        {STMT_STRUCT, "struct P { x: i32 }", ""},
        {STMT_ENUM, "enum C { A, B }", ""},
        {STMT_MATCH, "match (o) { Some(v) => { print(v); } None => { } }",
         "subject:o arm:(block (print v)) arm:(block)"},
    };
    // taught marks each statement kind that has a row. The final loop fails for any kind numbered
    // 0 through STMT_MATCH that has none.
    std::vector<bool> taught(STMT_MATCH + 1, false);
    for (const Row& row : rows) {
        // This text stays when no statement of the row's kind is found, so the failure message
        // shows that case.
        std::string seen = "<no statement of the kind>";
        std::string seen_read_only = seen;
        ParseRun run = parse_and_inspect(row.source, [&](std::vector<StmtNode>& statements) {
            StmtNode* found = nullptr;
            for (StmtNode& top : statements) {
                if (!found) found = first_of_kind(&top, row.kind);
            }
            if (!found) return;
            seen = stmt_children(found);
            seen_read_only = stmt_children(static_cast<const StmtNode*>(found));
        });
        ASSERT_TRUE(run.ok) << row.source << "\n" << run.out << run.err;
        EXPECT_EQ(seen, row.children) << row.source;
        EXPECT_EQ(seen_read_only, row.children) << row.source << ", read only";
        taught[row.kind] = true;
    }
    for (int kind = 0; kind <= STMT_MATCH; ++kind) EXPECT_TRUE(taught[kind]) << "no row for statement kind " << kind;
}

}  // namespace

// What a passing check leaves in the tree for the interpreter and the C translator.
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <vector>

#include "check_helpers.h"
#include "frontend/ast.h"

namespace {

// Every language form that carries an annotation, in one passing program.
const char* const kProgram = R"(
struct Point { x: i32, y: i32 }
struct Line { from: Point, to: Point }
enum Color { Red, Green }

var half = 1.5;
var big = 3000000000;
const c = Color.Green;
var line = Line { to: Point { y: 4, x: 3 }, from: Point { x: 1, y: 2 } };
line.to.y = 9;
var numbers = [1, 2, 3];
numbers[1] += 5;
var names = List<metin>.Empty;
names = list_append(names, "a");
names[0] = "b";

fn scale(p: Point, k) : Point {
    var q = Point { x: p.x * k, y: p.y * k };
    return q;
}

fn first(o: Option<i32>) : i32 {
    match (o) {
        Some(v) => { return v; }
        None => { return 0; }
    }
}

fn lift(t: metin) : Result<Option<i32>, metin> {
    var found = text_find(t, "x")?;
    return Result<Option<i32>, metin>.Ok(found);
}

var moved = scale(line.from, 2);
var total = 0;
for n in numbers { total += n; }
for s in names { print(s); }
for (var i = 0; i < 3; i += 1) { total -= i; }
var some = Option<i32>.Some(total);
var plain = some ?? 7;
var whole = some ?? Option<i32>.None;
print(first(some) + moved.x);
print($"{half} {big} {c == Color.Red}");
)";

// Pre-order walk: the node is visited before its children, and a null expression is skipped so
// callers need not test optional children.
void walk_expr(const ExprNode* expr, const std::function<void(const ExprNode&)>& visit) {
    if (expr == nullptr) return;
    visit(*expr);
    expr_for_each_child(expr, [&](const ExprNode* child) { walk_expr(child, visit); });
}

// Both callbacks are called unconditionally by the walkers, so each must be set. Calling an empty
// std::function throws.
struct TreeVisitor {
    std::function<void(const ExprNode&)> expr;
    std::function<void(const StmtNode&)> stmt;
};

// Visits the statement, then sends each child expression through the expression walker and each
// nested statement back here. The child roles are ignored.
void walk_stmt(const StmtNode* stmt, const TreeVisitor& visit) {
    if (stmt == nullptr) return;
    visit.stmt(*stmt);
    stmt_for_each_child(
        stmt, [&](const ExprNode* expr, StmtChildRole) { walk_expr(expr, visit.expr); },
        [&](const StmtNode* inner, StmtChildRole) { walk_stmt(inner, visit); });
}

class CheckAnnotations : public ::testing::Test {
protected:
    // The check must succeed and print nothing. A failed ASSERT here ends the test before its body
    // runs.
    void SetUp() override {
        CheckRun run = check_text(kProgram, parsed);
        ASSERT_EQ(run.ok, 1) << run.out << run.err;
        ASSERT_EQ(run.out + run.err, "");
    }

    void walk(const TreeVisitor& visit) {
        for (const StmtNode& stmt : parsed.program.stmts) walk_stmt(&stmt, visit);
    }

    // Returns the first top-level statement with the name. For "line" that is the declaration, not
    // the later assignment line.to.y = 9, because the declaration comes first. A missing name
    // throws, and gtest records that as a failure.
    const StmtNode& top(const char* name) {
        for (const StmtNode& stmt : parsed.program.stmts) {
            if (stmt.name == name) return stmt;
        }
        throw std::runtime_error(std::string("no top-level statement ") + name);
    }

    ParsedProgram parsed;
};

// Relies on the TypeKind order: only kinds from TYPE_STRUCT to TYPE_LIST may carry a type name,
// and every other expression must have an empty one.
TEST_F(CheckAnnotations, EveryExpressionCarriesAType) {
    int nodes = 0;
    walk({[&](const ExprNode& expr) {
              ++nodes;
              EXPECT_GE(expr.result_kind, TYPE_VOID)
                  << "expression kind " << expr.kind << " '" << expr.text << expr.name << "'";
              EXPECT_EQ(expr.result_type.empty(), expr.result_kind < TYPE_STRUCT || expr.result_kind > TYPE_LIST)
                  << "expression kind " << expr.kind;
          },
          [](const StmtNode&) {}});
    EXPECT_GT(nodes, 0);
}

TEST_F(CheckAnnotations, RootsKeepTheirOwnType) {
    EXPECT_EQ(top("half").value->result_kind, TYPE_F64);
    EXPECT_EQ(top("half").type_kind, TYPE_F64);
    EXPECT_EQ(top("big").value->result_kind, TYPE_I64);
    EXPECT_EQ(top("big").type_kind, TYPE_I64);
    EXPECT_EQ(top("plain").type_kind, TYPE_I32);
    EXPECT_EQ(top("whole").type_kind, TYPE_OPTION);
    EXPECT_EQ(top("whole").type_name, top("some").type_name);
    EXPECT_EQ(top("c").type_kind, TYPE_ENUM);
}

// The first walk collects every declared id and rejects zero, negative or repeated ids. The second
// walk requires every identifier reference and assignment target to point at one of them.
TEST_F(CheckAnnotations, IdsAreDistinctPositiveAndReferencesPointAtThem) {
    std::set<int32_t> declared;
    auto declare = [&](int32_t id) {
        EXPECT_GE(id, 1);
        EXPECT_TRUE(declared.insert(id).second) << "id " << id << " handed out twice";
    };
    int foreach_loops = 0;
    walk({[](const ExprNode&) {},
          [&](const StmtNode& stmt) {
              if (stmt.kind == STMT_VAR_DECL) declare(stmt.symbol_id);
              for (const Param& param : stmt.params) declare(param.id);
              for (const MatchArm& arm : stmt.arms) {
                  if (!arm.binding.empty()) declare(arm.binding_id);
              }
              if (stmt.kind == STMT_FOREACH) {
                  ++foreach_loops;
                  declare(stmt.extra_id);
                  declare(stmt.symbol_id);
                  // A foreach takes two consecutive ids, extra_id first. The program has two such
                  // loops, over numbers and over names; the C-style for is not counted.
                  EXPECT_EQ(stmt.extra_id, stmt.symbol_id - 1);
              }
          }});
    EXPECT_EQ(foreach_loops, 2);
    walk({[&](const ExprNode& expr) {
              if (expr.kind == EXPR_LITERAL && expr.literal_kind == LIT_IDENTIFIER) {
                  EXPECT_TRUE(declared.count(expr.symbol_id)) << expr.text << " -> " << expr.symbol_id;
              }
          },
          [&](const StmtNode& stmt) {
              if (stmt.kind == STMT_ASSIGN) {
                  EXPECT_TRUE(declared.count(stmt.symbol_id)) << stmt.name;
              }
          }});
}

// Line is written with "to" before "from", yet "to" is field 1 of Line. Inside it, y is given
// first but is field 1 of Point.
TEST_F(CheckAnnotations, KindSpecificAnnotations) {
    // Struct literal fields given out of order carry their place in the struct.
    const ExprNode* line = top("line").value;
    ASSERT_EQ(line->fields.size(), 2u);
    EXPECT_EQ(line->fields[0].name, "to");
    EXPECT_EQ(line->fields[0].field_index, 1);
    EXPECT_EQ(line->fields[0].field_kind, TYPE_STRUCT);
    EXPECT_EQ(line->fields[0].value->fields[0].field_index, 1);  // y

    const StmtNode* assign_path = nullptr;
    const StmtNode* assign_array = nullptr;
    const StmtNode* assign_list = nullptr;
    // The two assignments to names are told apart by the index: names[0] = "b" has one, and names
    // = list_append(...) has none.
    for (const StmtNode& stmt : parsed.program.stmts) {
        if (stmt.kind != STMT_ASSIGN) continue;
        if (stmt.name == "line") assign_path = &stmt;
        if (stmt.name == "numbers") assign_array = &stmt;
        if (stmt.name == "names" && stmt.index != nullptr) assign_list = &stmt;
    }
    ASSERT_TRUE(assign_path && assign_array && assign_list);
    // line.to.y follows field 1 of Line (to), then field 1 of Point (y), giving {1, 1} and an i32
    // target.
    EXPECT_EQ(assign_path->path_field_indexes, (std::vector<int32_t>{1, 1}));
    EXPECT_EQ(assign_path->target_kind, TYPE_I32);
    EXPECT_EQ(assign_array->container_kind, TYPE_ARRAY);
    EXPECT_EQ(assign_array->target_kind, TYPE_I32);
    EXPECT_EQ(assign_list->container_kind, TYPE_LIST);
    EXPECT_EQ(assign_list->container_type, top("names").type_name);
    EXPECT_EQ(assign_list->target_kind, TYPE_STRING);

    const ExprNode* moved = top("moved").value;
    // The call refers to scale by its function id. first is the second function declared and has
    // id 2.
    EXPECT_EQ(moved->callee_index, top("scale").function_id);
    EXPECT_EQ(moved->args[0]->field_index, 0);  // line.from
    EXPECT_EQ(top("first").function_id, 2);

    // Some is variant 0 with an i32 payload. coalesce_mode is 1 when the fallback is a payload
    // value such as 7, and 0 when the fallback is a whole Option.
    EXPECT_EQ(top("some").value->variant_index, 0);
    EXPECT_EQ(top("some").value->payload_kind, TYPE_I32);
    EXPECT_EQ(top("plain").value->coalesce_mode, 1);
    EXPECT_EQ(top("whole").value->coalesce_mode, 0);

    for (const StmtNode& stmt : parsed.program.stmts) {
        if (stmt.kind == STMT_ASSIGN && stmt.name == "names" && stmt.index == nullptr) {
            EXPECT_EQ(stmt.value->element_kind, TYPE_STRING);
        }
        if (stmt.kind == STMT_FOREACH && stmt.name == "s") {
            EXPECT_EQ(stmt.iterable_kind, TYPE_LIST);
            EXPECT_EQ(stmt.element_kind, TYPE_STRING);
        }
    }

    // The match is the first statement of first's body: the Some arm is variant 0 binding an i32,
    // and None is variant 1.
    const StmtNode& match = top("first").body->stmts[0];
    ASSERT_EQ(match.kind, STMT_MATCH);
    EXPECT_EQ(match.arms[0].variant_index, 0);
    EXPECT_EQ(match.arms[0].payload_kind, TYPE_I32);
    EXPECT_EQ(match.arms[1].variant_index, 1);

    // Inferred parameter written back: k takes i32 from the call.
    EXPECT_EQ(top("scale").params[1].kind, TYPE_I32);
    // Structs are numbered after their components.
    EXPECT_LT(top("Point").order_level, top("Line").order_level);
}

// Ids follow source order and continue through function bodies: a is 1, x is 2, y is 3 and b is 4.
TEST(CheckIds, ContinueAcrossFunctionBodies) {
    ParsedProgram parsed;
    CheckRun run = check_text("var a = 1;\nfn f(x: i32) { var y = x; }\nvar b = 2;\nf(a);\n", parsed);
    ASSERT_EQ(run.ok, 1) << run.out << run.err;
    const auto& stmts = parsed.program.stmts;
    EXPECT_EQ(stmts[0].symbol_id, 1);
    EXPECT_EQ(stmts[1].params[0].id, 2);
    EXPECT_EQ(stmts[1].body->stmts[0].symbol_id, 3);
    EXPECT_EQ(stmts[2].symbol_id, 4);
}

}  // namespace

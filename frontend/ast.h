// Syntax tree: the one data structure every pass after the parser shares.
//
// The parser builds it, the module loader collects the top-level statements of
// every module into the Program, semantic analysis writes its annotations into
// it in place, and the interpreter and the C translator read it.
//
// Ownership: statement lists (the Program's top-level list and every
// block's) hold their statements by value; every node made on its own (an
// expression, a body or branch block) belongs to one TreeNodes store, and
// child pointers only refer. The load's TreeContext holds the store while the
// tree is built and counts the bytes the tree uses against a cap; a failed
// load drops it with everything in it, a successful one hands it to the
// Program, which keeps every node until the Program itself goes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_set>
#include <vector>

#include "shared/types.h"

// ---- limits --------------------------------------------------------------------

constexpr int kNameMaxBytes = 255;        // names and texts (the token text limit)
constexpr int kExprHeightMax = 128;       // a leaf has height 1
constexpr int kExpressionDepthMax = 128;  // nesting of unary / postfix parsing
constexpr int kStatementDepthMax = 64;
constexpr int kGenericDepthMax = 32;        // nesting of written generic type arguments
constexpr int kGenericInstancesMax = 1024;  // per program
constexpr int kCallArgsMax = 16;
constexpr int kStructLiteralFieldsMax = 16;
constexpr int kArrayElementsMax = 64;
constexpr int kAssignPathMax = 32;
constexpr int kParamsMax = 16;
constexpr int kStructFieldsMax = 16;
constexpr int kEnumMembersMax = 32;
constexpr int kMatchArmsMax = 32;
constexpr int kBlockStmtsMax = 128;
constexpr size_t kTreeMemoryLimit = 268435456;  // 256 MiB per load

// ---- kinds -----------------------------------------------------------------------
// The numbering is shared by every reader of the tree. A switch over a kind
// lists every kind, with no default, wherever a new kind needs a decision, so
// that a kind left out fails the build (make test turns warnings into errors).

// Switched over by: expr_for_each_child below, resolver_walk_expr
// (sema/resolve.cpp), infer_expr_type (sema/infer.cpp), check_node
// (sema/check_expr.cpp), Preparer::allocates (interp/prepare.cpp),
// bind_expr_evaluator (interp/eval_expr.cpp), cgen_expr and node_allocates
// (cgen/emit_expr.cpp), cgen_text_valid (cgen/emit_bindings.cpp), expr_sexpr
// (tests/frontend/parser_helpers.cpp).
enum ExprKind : int32_t {
    EXPR_LITERAL = 0,
    EXPR_ENUM_MEMBER = 1,  // made only by name resolution
    EXPR_VARIANT = 2,      // Option<T>.Some(x), Result<T, E>.Err(e), ...
    EXPR_LIST_EMPTY = 3,   // List<T>.Empty
    EXPR_BINARY = 4,
    EXPR_NEGATE = 5,
    EXPR_NOT = 6,
    EXPR_COALESCE = 7,   // a ?? b
    EXPR_PROPAGATE = 8,  // postfix ?
    EXPR_FROM_JSON = 9,
    EXPR_BYTE_CAST = 10,
    EXPR_CALL = 11,
    EXPR_STRUCT_LITERAL = 12,
    EXPR_FIELD = 13,
    EXPR_ARRAY_LITERAL = 14,
    EXPR_INDEX = 15,
};

// Switched over by: stmt_for_each_child below, resolver_walk_stmt and
// declaration_shape (sema/resolve.cpp), infer_walk_stmt (sema/infer.cpp),
// stmt_always_returns (sema/type_rules.cpp), check_stmt (sema/check_stmt.cpp),
// Preparer::statement_parts (interp/prepare.cpp), bind_stmt_executor
// (interp/exec_stmt.cpp), cgen_emit_stmt (cgen/emit_stmt.cpp), register_stmt
// and cgen_judge_texts (cgen/emit_bindings.cpp), stmt_sexpr
// (tests/frontend/parser_helpers.cpp).
enum StmtKind : int32_t {
    STMT_VAR_DECL = 0,
    STMT_ASSIGN = 1,
    STMT_PRINT = 2,
    STMT_BLOCK = 3,
    STMT_IF = 4,
    STMT_WHILE = 5,
    STMT_FOR = 6,
    STMT_FOREACH = 7,
    STMT_BREAK = 8,
    STMT_CONTINUE = 9,
    STMT_FUNCTION = 10,
    STMT_RETURN = 11,
    STMT_EXPR = 12,
    STMT_STRUCT = 13,
    STMT_ENUM = 14,
    STMT_MATCH = 15,
};

enum LiteralKind : int32_t {
    LIT_NUMBER = 0,      // the number's text as lexed; a folded unary minus is part of it ("-5")
    LIT_STRING = 1,      // the unescaped string
    LIT_IDENTIFIER = 2,  // a name reference; an alias-qualified global reads "alias.name"
    LIT_BOOL = 3,        // the keyword's text: "dogru", "true", "yanlis" or "false"
};

struct ExprNode;
struct StmtNode;

// ---- expressions -------------------------------------------------------------------

// One written field of a struct literal, in written order.
struct StructLiteralField {
    std::string name;
    ExprNode* value = nullptr;
    int32_t field_index = 0;             // checker: the field's place in the struct
    TypeKind field_kind = TYPE_UNKNOWN;  // checker: the field's kind
};

// Fields marked "checker", "resolver" or "interpreter" stay zero / empty until
// that pass writes them. Each kind uses only the fields listed for it.
struct ExprNode {
    ExprKind kind = EXPR_LITERAL;
    int32_t height = 1;  // 1 for a leaf, else 1 + the largest child height

    // Annotations common to every kind.
    TypeKind result_kind = TYPE_UNKNOWN;  // checker: kind of the value
    std::string result_type;              // checker: struct/enum unique name or "g%d" instance name
    int32_t symbol_id = 0;                // checker: identifier reference -> the variable's id
    std::string unique_name;              // resolver: reference to a top-level declaration
                                          // (global, user function, struct literal's type) -> "m%d_d%d"

    // EXPR_LITERAL
    LiteralKind literal_kind = LIT_NUMBER;
    std::string text;

    // Names, by kind:
    //   EXPR_CALL            callee as written ("f" or "alias.f")
    //   EXPR_STRUCT_LITERAL  struct name as written ("P" or "alias.P")
    //   EXPR_FIELD           field name
    //   EXPR_VARIANT         variant name as written (Some, None, Ok, Err)
    //   EXPR_FROM_JSON       target type name (struct name; resolver: its unique name)
    std::string name;

    // Generic instance names ("g%d"), by kind:
    //   EXPR_VARIANT, EXPR_LIST_EMPTY  the written type's instance (resolver: canonical)
    //   EXPR_FROM_JSON                 resolver: Result<target, metin>
    //   EXPR_CALL                      resolver: return instance of a built-in with a generic return
    std::string instance;

    TypeKind generic_kind = TYPE_UNKNOWN;  // EXPR_VARIANT: TYPE_OPTION or TYPE_RESULT
    TypeKind target_kind = TYPE_UNKNOWN;   // EXPR_FROM_JSON: kind of the target
    int32_t op = 0;                        // EXPR_BINARY: the operator's TokenType value
    int32_t variant_index = 0;             // EXPR_VARIANT, checker: Some/Ok 0, None/Err 1
    TypeKind payload_kind = TYPE_UNKNOWN;  // EXPR_VARIANT, checker: kind of the payload
    int32_t coalesce_mode = 0;             // EXPR_COALESCE, checker: 1 = right side has the payload type,
                                           // so the result is the payload; 0 = the whole left value
    int32_t callee_index = 0;              // EXPR_CALL, checker: 1-based function id of a user function
    TypeKind element_kind = TYPE_UNKNOWN;  // EXPR_CALL, checker: list_append / liste_ekle -> the list's element kind
    int32_t field_index = 0;               // EXPR_FIELD, checker
    int32_t member_index = 0;              // EXPR_ENUM_MEMBER, resolver: 0-based member
    const StmtNode* enum_decl = nullptr;   // EXPR_ENUM_MEMBER, resolver: the STMT_ENUM (not owned)

    // Children, by kind:
    //   EXPR_BINARY, EXPR_COALESCE  left, right
    //   EXPR_NEGATE, EXPR_NOT, EXPR_PROPAGATE, EXPR_BYTE_CAST  operand
    //   EXPR_VARIANT                operand = payload (null when written without a value)
    //   EXPR_FROM_JSON              operand = the argument
    //   EXPR_FIELD                  object
    //   EXPR_INDEX                  object, index
    ExprNode* left = nullptr;
    ExprNode* right = nullptr;
    ExprNode* operand = nullptr;
    ExprNode* object = nullptr;
    ExprNode* index = nullptr;
    std::vector<ExprNode*> args;             // EXPR_CALL: at most 16
    std::vector<ExprNode*> elements;         // EXPR_ARRAY_LITERAL: at most 64
    std::vector<StructLiteralField> fields;  // EXPR_STRUCT_LITERAL: at most 16

    int32_t temp = 0;  // C translator: number of the node's temporary vexla_t<n>
};

// ---- children of an expression ------------------------------------------------------
// Every pass that goes through an expression's children takes them from this
// one walker, so a new kind is taught to all of them in one place. Children
// come in source order (a pass that stops at its first error reports the
// leftmost); an absent child (a variant without payload) is skipped, and an
// EXPR_ENUM_MEMBER's declaration is no child. `Node` is ExprNode or const
// ExprNode; `visit` receives a `Node*`.

template <class Node, class Visit>
void expr_for_each_child(Node* node, Visit&& visit) {
    auto child = [&](Node* slot) {
        if (slot) visit(slot);
    };
    switch (node->kind) {
    case EXPR_LITERAL:
    case EXPR_ENUM_MEMBER:
    case EXPR_LIST_EMPTY: return;
    case EXPR_BINARY:
    case EXPR_COALESCE:
        child(node->left);
        child(node->right);
        return;
    case EXPR_INDEX:
        child(node->object);
        child(node->index);
        return;
    case EXPR_FIELD: child(node->object); return;
    case EXPR_VARIANT:
    case EXPR_FROM_JSON:
    case EXPR_NEGATE:
    case EXPR_NOT:
    case EXPR_PROPAGATE:
    case EXPR_BYTE_CAST: child(node->operand); return;
    case EXPR_CALL:
        for (Node* arg : node->args) child(arg);
        return;
    case EXPR_STRUCT_LITERAL:
        for (auto& field : node->fields) child(field.value);
        return;
    case EXPR_ARRAY_LITERAL:
        for (Node* element : node->elements) child(element);
        return;
    }
}

// ---- statements ----------------------------------------------------------------------

struct Param {
    std::string name;
    int32_t id = 0;                // checker: symbol id
    TypeKind kind = TYPE_UNKNOWN;  // TYPE_UNKNOWN when written without a type (inference fills it)
    std::string type_name;
};

struct FieldDecl {
    std::string name;
    TypeKind kind = TYPE_UNKNOWN;
    std::string type_name;
};

struct MatchArm {
    std::string variant;                   // as written
    std::string binding;                   // empty when the arm binds nothing
    int32_t variant_index = 0;             // checker
    int32_t binding_id = 0;                // checker
    TypeKind payload_kind = TYPE_UNKNOWN;  // checker
    std::string payload_type;              // checker
    StmtNode* body = nullptr;              // STMT_BLOCK
};

// Statements live by value in statement lists (the Program's top-level list
// and every block's list); bodies and branches are separately allocated
// STMT_BLOCK nodes.
struct StmtNode {
    StmtKind kind = STMT_VAR_DECL;
    int32_t module = 0;  // index of the module the statement comes from; for structs and
                         // enums also the declaring module that resolution refers to

    // STMT_VAR_DECL: variable; STMT_ASSIGN: target variable; STMT_FOREACH: loop
    // variable; STMT_FUNCTION, STMT_STRUCT, STMT_ENUM: the declared name.
    std::string name;
    // resolver: "m%d_d%d" of a top-level function, struct, enum or global variable,
    // and of a global assignment target.
    std::string unique_name;
    // checker: STMT_VAR_DECL the variable's id, STMT_ASSIGN the target's id,
    // STMT_FOREACH the loop variable's id.
    int32_t symbol_id = 0;

    // STMT_VAR_DECL
    TypeKind type_kind = TYPE_UNKNOWN;  // TYPE_UNKNOWN = taken from the initializer
    std::string type_name;
    int32_t is_const = 0;  // 1 for const / sabit

    // STMT_VAR_DECL initializer (always present), STMT_ASSIGN value, STMT_PRINT value,
    // STMT_RETURN value (null for a bare return), STMT_EXPR expression.
    ExprNode* value = nullptr;
    // STMT_IF, STMT_WHILE, STMT_FOR (null = no condition).
    ExprNode* cond = nullptr;

    // STMT_ASSIGN: target forms x, x.a.b, x[i], x.a.b[i].
    std::vector<std::string> path;            // at most 32 field names
    std::vector<int32_t> path_field_indexes;  // checker: one per path name
    TypeKind target_kind = TYPE_UNKNOWN;      // checker: kind of the slot assigned
    TypeKind container_kind = TYPE_UNKNOWN;   // checker: indexed target -> TYPE_LIST or TYPE_ARRAY
    std::string container_type;               // checker: indexed target -> the List instance
    int32_t op = 0;                           // 0 for "=", else the TokenType of "+=" ... "%="
    ExprNode* index = nullptr;                // null when there is no [index]

    // STMT_BLOCK: statements by value, at most 128.
    std::vector<StmtNode> stmts;

    // STMT_IF then/else (else null when absent), loop bodies, function body; all STMT_BLOCK.
    StmtNode* then_body = nullptr;
    StmtNode* else_body = nullptr;
    StmtNode* body = nullptr;
    // STMT_FOR: init (a declaration, an assignment or null), step (an assignment or null).
    StmtNode* init = nullptr;
    StmtNode* step = nullptr;

    // STMT_FOREACH (ids, kinds and type names written by the checker)
    ExprNode* iterable = nullptr;
    int32_t extra_id = 0;  // drawn from the id counter just before the loop variable's
    TypeKind element_kind = TYPE_UNKNOWN;
    std::string element_type;
    TypeKind iterable_kind = TYPE_UNKNOWN;
    std::string iterable_type;

    // STMT_FUNCTION
    int32_t function_id = 0;   // checker: 1-based place in the function table
    std::string route_method;  // empty, or "GET", "POST", "PUT", "PATCH", "DELETE"
    std::string route_path;
    std::string route_summary;
    std::vector<Param> params;            // at most 16
    TypeKind return_kind = TYPE_UNKNOWN;  // TYPE_UNKNOWN when no return type is written
    std::string return_type;

    // STMT_STRUCT
    std::vector<FieldDecl> fields;  // at most 16
    int32_t order_level = 0;        // checker: the struct's place in the emission order

    // STMT_ENUM: 1 to 32 member names.
    std::vector<std::string> members;

    // STMT_MATCH
    ExprNode* subject = nullptr;
    std::vector<MatchArm> arms;  // at most 32
};

// ---- children of a statement ----------------------------------------------------------
// What a child is to its statement, so that a pass can treat a kind's parts
// differently (a scope per body, a slot per part) without knowing the fields.
enum StmtChildRole : int32_t {
    CHILD_VALUE,      // initializer, assigned value, printed or returned value, expression statement
    CHILD_INDEX,      // the [index] of an assignment's target
    CHILD_COND,       // condition of if, while and for
    CHILD_ITERABLE,   // what a foreach walks
    CHILD_SUBJECT,    // what a match tests
    CHILD_STATEMENT,  // one statement of a block
    CHILD_INIT,       // for
    CHILD_STEP,       // for
    CHILD_THEN,       // if
    CHILD_ELSE,       // if
    CHILD_BODY,       // body of while, for, foreach and function
    CHILD_ARM,        // body of one match arm
};

// Passes take a statement's children from this one walker, so a new kind's
// children are taught in one place. Children come in source order, except
// that an assignment's value comes before its target's index (the order they
// run in):
//   STMT_VAR_DECL                      value
//   STMT_ASSIGN                        value, index
//   STMT_PRINT, STMT_RETURN, STMT_EXPR value
//   STMT_BLOCK                         each statement
//   STMT_IF                            cond, then, else
//   STMT_WHILE                         cond, body
//   STMT_FOR                           init, cond, step, body
//   STMT_FOREACH                       iterable, body
//   STMT_FUNCTION                      body
//   STMT_MATCH                         subject, the body of each arm
//   STMT_BREAK, STMT_CONTINUE, STMT_STRUCT, STMT_ENUM  none
// An absent child (no else, a for without init, a bare return) is skipped.
// The walker only visits: scopes, and the names a foreach or an arm binds,
// are the pass's own work around it. `Node` is StmtNode or const StmtNode;
// `on_expr` receives an ExprNode* of the same constness and the role,
// `on_stmt` a `Node*` and the role.
template <class Node, class OnExpr, class OnStmt>
void stmt_for_each_child(Node* stmt, OnExpr&& on_expr, OnStmt&& on_stmt) {
    using Expr = std::conditional_t<std::is_const_v<Node>, const ExprNode, ExprNode>;
    auto expr = [&](Expr* child, StmtChildRole role) {
        if (child) on_expr(child, role);
    };
    auto inner = [&](Node* child, StmtChildRole role) {
        if (child) on_stmt(child, role);
    };
    switch (stmt->kind) {
    case STMT_VAR_DECL:
    case STMT_PRINT:
    case STMT_RETURN:
    case STMT_EXPR: expr(stmt->value, CHILD_VALUE); return;
    case STMT_ASSIGN:
        expr(stmt->value, CHILD_VALUE);
        expr(stmt->index, CHILD_INDEX);
        return;
    case STMT_BLOCK:
        for (Node& statement : stmt->stmts) inner(&statement, CHILD_STATEMENT);
        return;
    case STMT_IF:
        expr(stmt->cond, CHILD_COND);
        inner(stmt->then_body, CHILD_THEN);
        inner(stmt->else_body, CHILD_ELSE);
        return;
    case STMT_WHILE:
        expr(stmt->cond, CHILD_COND);
        inner(stmt->body, CHILD_BODY);
        return;
    case STMT_FOR:
        inner(stmt->init, CHILD_INIT);
        expr(stmt->cond, CHILD_COND);
        inner(stmt->step, CHILD_STEP);
        inner(stmt->body, CHILD_BODY);
        return;
    case STMT_FOREACH:
        expr(stmt->iterable, CHILD_ITERABLE);
        inner(stmt->body, CHILD_BODY);
        return;
    case STMT_FUNCTION: inner(stmt->body, CHILD_BODY); return;
    case STMT_MATCH:
        expr(stmt->subject, CHILD_SUBJECT);
        for (auto& arm : stmt->arms) inner(arm.body, CHILD_ARM);
        return;
    case STMT_BREAK:
    case STMT_CONTINUE:
    case STMT_STRUCT:
    case STMT_ENUM: return;
    }
}

// ---- generic instances --------------------------------------------------------------
// Every written Option<..>, Result<..> and List<..> type is interned per module
// into the program's table and named "g%d" by its index; resolution links twins
// to one canonical instance and adds the instances that built-in calls return.

// Where a walk that refuses cycles stands with one record: a record met again
// while it is `in_progress` closes a cycle.
enum class VisitMark : uint8_t { unvisited, in_progress, done };

struct GenericInstance {
    TypeKind kind = TYPE_UNKNOWN;                    // TYPE_OPTION, TYPE_RESULT or TYPE_LIST
    TypeKind arg_kinds[2] = {};                      // the second is TYPE_UNKNOWN for Option and List
    std::string arg_names[2];                        // struct/enum name or instance name; empty otherwise
    std::string name;                                // "g%d"
    int32_t module = 0;                              // module where the type was written
    VisitMark resolve_state = VisitMark::unvisited;  // name resolution
    int32_t canonical = 0;                           // index of the canonical instance (its own when canonical)
    VisitMark order_state = VisitMark::unvisited;    // value-type ordering
    int32_t order = 0;                               // emission order
};

struct GenericTable {
    std::vector<GenericInstance> items;  // at most 1024
};

// ---- tree memory ----------------------------------------------------------------------

// Every separately made node of one tree. Nodes live as long as the store, so
// no pass frees a node: one that name resolution replaces stays here,
// unreachable, until the program goes.
struct TreeNodes {
    std::vector<std::unique_ptr<ExprNode>> exprs;
    std::vector<std::unique_ptr<StmtNode>> stmts;
};

// The tree of one load while it is built. Bytes the tree uses (nodes, their
// names and lists, the generic table) are counted against `limit`. On success
// `program_take_tree` moves the nodes and the generic table into the Program;
// on failure the context is simply dropped, with everything it made.
struct TreeContext {
    size_t used = 0;
    size_t limit = kTreeMemoryLimit;  // tests lower it
    TreeNodes nodes;
    GenericTable generics;
};

// Counts `bytes` against the cap; past it prints
// "Parser hatasi: AST bellek siniri asildi." on standard error and throws FrontendError.
void tree_charge(TreeContext& tree, size_t bytes);
// A new zeroed expression / separately allocated statement, counted and kept in the store.
ExprNode* ast_new_expr(TreeContext& tree, ExprKind kind);
StmtNode* ast_new_stmt(TreeContext& tree, StmtKind kind, int module);
// Stores a name or text into a node's field, counting its heap bytes.
void ast_set_text(TreeContext& tree, std::string& field, std::string_view text);
// Appends a zeroed statement in place to a statement list (blocks and the
// top-level list): room for 4 first, doubled when full; returns it.
StmtNode& stmt_list_append(TreeContext& tree, std::vector<StmtNode>& list, StmtKind kind, int module);
// Heap bytes of a string beyond the string object itself (0 for short strings).
size_t ast_string_heap_bytes(const std::string& text);

// Appends to a node's list, counting the list's growth.
template <class T>
void ast_push(TreeContext& tree, std::vector<T>& list, T item) {
    if (list.size() == list.capacity()) {
        size_t grown = list.empty() ? 1 : list.capacity() * 2;
        tree_charge(tree, (grown - list.capacity()) * sizeof(T));
        list.reserve(grown);
    }
    list.push_back(std::move(item));
}

// Sets a node's height from its children: 1 + the largest (1 for none). Above
// 128 prints "Parser hatasi: Ifade agaci derinlik siniri asildi." on standard
// error and throws FrontendError.
void ast_update_height(ExprNode* node);

// Calls `visit` with a statement and every statement nested in it (blocks,
// branches, loop parts and bodies, match arms), in the walker's order.
template <class Visit>
void ast_for_each_stmt(const StmtNode* stmt, Visit&& visit) {
    if (!stmt) return;
    visit(*stmt);
    stmt_for_each_child(
        stmt, [](const ExprNode*, StmtChildRole) {},
        [&](const StmtNode* inner, StmtChildRole) { ast_for_each_stmt(inner, visit); });
}

// Calls `visit` with every assignment statement in a statement and everything
// nested in it, in source order.
template <class Visit>
void ast_for_each_assignment(const StmtNode* stmt, Visit&& visit) {
    ast_for_each_stmt(stmt, [&](const StmtNode& inner) {
        if (inner.kind == STMT_ASSIGN) visit(inner);
    });
}

// Adds to `ids` the variables (by symbol id) that a statement and everything
// nested in it assign, whole or through a field or an index.
void ast_collect_assigned(const StmtNode* stmt, std::unordered_set<int32_t>& ids);

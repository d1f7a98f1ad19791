// Syntax-tree memory: counted allocation during a load, heights, and the
// recursive free.
#include "frontend/ast.h"

#include <cstdio>
#include <new>

#include "frontend/frontend.h"

namespace {

[[noreturn]] void tree_fail(const char* line) {
    std::fputs(line, stderr);
    throw FrontendError{};
}

constexpr const char* kMemoryLimitLine = "Parser hatasi: AST bellek siniri asildi.\n";
constexpr const char* kRecordLine = "Vexla: parse kaydi bellegi ayrilamadi.\n";
constexpr const char* kBlockLine = "Vexla: parse bellegi ayrilamadi.\n";
constexpr const char* kListLine = "Vexla: modul AST bellegi ayrilamadi.\n";
constexpr const char* kHeightLine = "Parser hatasi: Ifade agaci derinlik siniri asildi.\n";

// Records a node of the load so that a failed load can free it; the record
// slot is made before the node so that recording can never lose a node.
template <class Node>
Node* new_recorded(TreeContext& tree, std::vector<Node*>& records) {
    tree_charge(tree, sizeof(Node));
    try {
        // Doubling keeps recording linear; reserving one more slot each time
        // would copy the whole list on every node.
        if (records.size() == records.capacity()) records.reserve(records.empty() ? 64 : records.capacity() * 2);
    } catch (const std::bad_alloc&) {
        tree_fail(kRecordLine);
    }
    Node* node = new (std::nothrow) Node();
    if (!node) tree_fail(kBlockLine);
    records.push_back(node);
    return node;
}

}  // namespace

void tree_charge(TreeContext& tree, size_t bytes) {
    if (tree.limit < tree.used || tree.limit - tree.used < bytes) tree_fail(kMemoryLimitLine);
    tree.used += bytes;
}

ExprNode* ast_new_expr(TreeContext& tree, ExprKind kind) {
    ExprNode* node = new_recorded(tree, tree.expr_nodes);
    node->kind = kind;
    return node;
}

StmtNode* ast_new_stmt(TreeContext& tree, StmtKind kind, int module) {
    StmtNode* node = new_recorded(tree, tree.stmt_nodes);
    node->kind = kind;
    node->module = module;
    return node;
}

size_t ast_string_heap_bytes(const std::string& text) {
    const char* data = text.data();
    const char* self = reinterpret_cast<const char*>(&text);
    bool inline_buffer = data >= self && data < self + sizeof(std::string);
    return inline_buffer ? 0 : text.capacity() + 1;
}

void ast_set_text(TreeContext& tree, std::string& field, std::string_view text) {
    std::string copy(text);
    size_t before = ast_string_heap_bytes(field);
    size_t after = ast_string_heap_bytes(copy);
    if (after > before) tree_charge(tree, after - before);
    field = std::move(copy);
}

StmtNode& stmt_list_append(TreeContext& tree, std::vector<StmtNode>& list, StmtKind kind, int module) {
    if (list.size() == list.capacity()) {
        size_t grown = list.empty() ? 4 : list.capacity() * 2;
        tree_charge(tree, (grown - list.capacity()) * sizeof(StmtNode));
        try {
            list.reserve(grown);
        } catch (const std::bad_alloc&) {
            tree_fail(kListLine);
        }
    }
    StmtNode& stmt = list.emplace_back();
    stmt.kind = kind;
    stmt.module = module;
    return stmt;
}

void ast_update_height(ExprNode* node) {
    int highest = 0;
    expr_for_each_child(node, [&](const ExprNode* child) {
        if (child->height > highest) highest = child->height;
    });
    node->height = highest + 1;
    if (node->height > kExprHeightMax) tree_fail(kHeightLine);
}

void tree_discard(TreeContext& tree) {
    for (ExprNode* node : tree.expr_nodes) delete node;
    for (StmtNode* node : tree.stmt_nodes) delete node;
    tree_commit(tree);
    tree.generics.items.clear();
}

void tree_commit(TreeContext& tree) {
    tree.expr_nodes = {};
    tree.stmt_nodes = {};
    tree.used = 0;
}

void ast_free_expr(ExprNode* node) {
    if (!node) return;
    expr_for_each_child(node, ast_free_expr);
    delete node;
}

void ast_delete_stmt(StmtNode* stmt) {
    if (!stmt) return;
    ast_free_stmt(stmt);
    delete stmt;
}

void ast_free_stmt(StmtNode* stmt) {
    if (!stmt) return;
    switch (stmt->kind) {
    case STMT_VAR_DECL:
    case STMT_PRINT:
    case STMT_RETURN:
    case STMT_EXPR:
        ast_free_expr(stmt->value);
        break;
    case STMT_ASSIGN:
        ast_free_expr(stmt->value);
        ast_free_expr(stmt->index);
        break;
    case STMT_BLOCK:
        for (StmtNode& inner : stmt->stmts) ast_free_stmt(&inner);
        stmt->stmts = {};
        break;
    case STMT_IF:
        ast_free_expr(stmt->cond);
        ast_delete_stmt(stmt->then_body);
        ast_delete_stmt(stmt->else_body);
        break;
    case STMT_WHILE:
        ast_free_expr(stmt->cond);
        ast_delete_stmt(stmt->body);
        break;
    case STMT_FOR:
        ast_delete_stmt(stmt->init);
        ast_free_expr(stmt->cond);
        ast_delete_stmt(stmt->step);
        ast_delete_stmt(stmt->body);
        break;
    case STMT_FOREACH:
        ast_free_expr(stmt->iterable);
        ast_delete_stmt(stmt->body);
        break;
    case STMT_FUNCTION:
        ast_delete_stmt(stmt->body);
        break;
    case STMT_MATCH:
        ast_free_expr(stmt->subject);
        for (MatchArm& arm : stmt->arms) ast_delete_stmt(arm.body);
        stmt->arms = {};
        break;
    case STMT_BREAK:
    case STMT_CONTINUE:
    case STMT_STRUCT:
    case STMT_ENUM:
        break;
    }
    // Nothing owned stays reachable, so a second free of the record is harmless.
    stmt->value = stmt->cond = stmt->index = stmt->iterable = stmt->subject = nullptr;
    stmt->then_body = stmt->else_body = stmt->body = stmt->init = stmt->step = nullptr;
}

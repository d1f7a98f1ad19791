// Syntax-tree memory: counted allocation during a load, and heights.
#include "frontend/ast.h"

#include <cstdio>
#include <new>

#include "frontend/frontend.h"
#include "platform/platform.h"

namespace {

// Every line of this file goes to standard error and ends the load.
enum class TreeMessage {
    memory_limit,
    record_memory,
    block_memory,
    list_memory,
    height_limit,
    count,
};

constexpr MessageRow<TreeMessage> kMessages[] = {
    {TreeMessage::memory_limit, MessageStream::err, "Parser hatasi: AST bellek siniri asildi.\n"},
    {TreeMessage::record_memory, MessageStream::err, "Vexla: parse kaydi bellegi ayrilamadi.\n"},
    {TreeMessage::block_memory, MessageStream::err, "Vexla: parse bellegi ayrilamadi.\n"},
    {TreeMessage::list_memory, MessageStream::err, "Vexla: modul AST bellegi ayrilamadi.\n"},
    {TreeMessage::height_limit, MessageStream::err, "Parser hatasi: Ifade agaci derinlik siniri asildi.\n"},
};
// A new message is an enumerator before `count` and a row at its place here.
static_assert(message_table_in_step<kMessages, TreeMessage::count>());

[[noreturn]] void tree_fail(TreeMessage message) {
    print_message(kMessages, message);
    throw FrontendError{};
}

// Makes a node in the store. The store's slot is made before the node, so
// that no node is ever made without an owner.
template <class Node>
Node* new_stored(TreeContext& tree, std::vector<std::unique_ptr<Node>>& store) {
    tree_charge(tree, sizeof(Node));
    try {
        // Doubling keeps the store linear; reserving one more slot each time
        // would copy the whole list on every node.
        if (store.size() == store.capacity()) store.reserve(store.empty() ? 64 : store.capacity() * 2);
    } catch (const std::bad_alloc&) {
        tree_fail(TreeMessage::record_memory);
    }
    Node* node = new (std::nothrow) Node();
    if (!node) tree_fail(TreeMessage::block_memory);
    store.emplace_back(node);
    return node;
}

}  // namespace

void tree_charge(TreeContext& tree, size_t bytes) {
    if (tree.limit < tree.used || tree.limit - tree.used < bytes) tree_fail(TreeMessage::memory_limit);
    tree.used += bytes;
}

ExprNode* ast_new_expr(TreeContext& tree, ExprKind kind) {
    ExprNode* node = new_stored(tree, tree.nodes.exprs);
    node->kind = kind;
    return node;
}

StmtNode* ast_new_stmt(TreeContext& tree, StmtKind kind, int module) {
    StmtNode* node = new_stored(tree, tree.nodes.stmts);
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
            tree_fail(TreeMessage::list_memory);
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
    if (node->height > kExprHeightMax) tree_fail(TreeMessage::height_limit);
}

void ast_collect_assigned(const StmtNode* stmt, std::unordered_set<int32_t>& ids) {
    ast_for_each_assignment(stmt, [&](const StmtNode& assign) { ids.insert(assign.symbol_id); });
}

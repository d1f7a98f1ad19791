// The binding table of one function (or of the entry function): every
// parameter and local by id with its kind, so that owning bindings get an
// owner arena declared at the top and dropped at every way out of their scope.
#include <cstdio>
#include <cstring>

#include "cgen/emit.h"
#include "frontend/token.h"
#include "runtime/vexla_text.h"
#include "shared/builtins.h"

// Empties the binding table and both sets of text ids. binding_failed is not cleared here, so a
// failure flagged earlier stays flagged after a reset.
void cgen_bindings_reset() {
    g_cgen.bindings.clear();
    g_cgen.text_appends.clear();
    g_cgen.text_walks.clear();
}

// Once any registration has failed, later ones are ignored, and an id of zero or below sets that
// failure. The table grows to id + 1 so a row is found by its id. For example, registering id 5 in
// an empty table makes six rows, and rows 0 to 4 stay unused. Registering an id again replaces its
// kind, type and owns, but keeps flags such as pushed, owner_named and spare_named.
void cgen_binding_register(int32_t id, TypeKind kind, const std::string& type_name) {
    if (g_cgen.binding_failed) return;
    if (id <= 0) {
        g_cgen.binding_failed = true;
        return;
    }
    if (static_cast<size_t>(id) >= g_cgen.bindings.size()) g_cgen.bindings.resize(static_cast<size_t>(id) + 1);
    CgenBinding& row = g_cgen.bindings[static_cast<size_t>(id)];
    row.used = true;
    row.kind = kind;
    row.type_name = type_name;
    row.owns = cgen_owns_memory(kind, type_name);
}

const CgenBinding* cgen_binding(int32_t id) {
    // Returns null for an id out of range or for a row that was never registered. Callers read
    // null as "not a binding of this table".
    if (id <= 0 || static_cast<size_t>(id) >= g_cgen.bindings.size()) return nullptr;
    const CgenBinding& row = g_cgen.bindings[static_cast<size_t>(id)];
    return row.used ? &row : nullptr;
}

// `length(s)` and `s[i]` on a text binding: the binding keeps its length.
static void mark_measured_texts(const ExprNode* expr) {
    if (!expr) return;
    const ExprNode* text = nullptr;
    if (expr->kind == EXPR_INDEX) text = expr->object;
    // Only a call with exactly one argument, whose name resolves to the length special, counts. An
    // index is taken on any object, but the check below keeps it only when that object is a text
    // name.
    if (expr->kind == EXPR_CALL && expr->args.size() == 1 && special_builtin_lookup(expr->name) == SPECIAL_LENGTH) {
        text = expr->args[0];
    }
    // Only a bare text name qualifies, so `length(a + b)` marks nothing. Measured bindings go into
    // the same set as appended ones, so they also get the length variables that
    // cgen_emit_owner_decls declares.
    if (text && text->kind == EXPR_LITERAL && text->literal_kind == LIT_IDENTIFIER &&
        text->result_kind == TYPE_STRING) {
        g_cgen.text_appends.insert(text->symbol_id);
    }
    // Recurses into every child, so a measured name nested at any depth is found.
    expr_for_each_child(expr, [](const ExprNode* child) { mark_measured_texts(child); });
}

static bool is_text_binding(const ExprNode* expr) {
    return expr->kind == EXPR_LITERAL && expr->literal_kind == LIT_IDENTIFIER && expr->result_kind == TYPE_STRING;
}

// text_count(s), text_at(s, i) and text_slice(s, i, n) on a text binding: the
// binding keeps the walk.
static void mark_walked_texts(const ExprNode* expr) {
    if (!expr) return;
    // The first argument must be a text name. The builtin's has_walk_form flag decides whether the
    // call is written in its walk form.
    if (expr->kind == EXPR_CALL && !expr->args.empty() && is_text_binding(expr->args[0])) {
        const BuiltinSignature* row = builtin_lookup(expr->name);
        if (row && row->has_walk_form) g_cgen.text_walks.insert(expr->args[0]->symbol_id);
    }
    expr_for_each_child(expr, [](const ExprNode* child) { mark_walked_texts(child); });
}

void cgen_scan_body(const StmtNode* body) {
    // Must run after registration: an assignment whose target cgen_binding cannot find is skipped.
    // The statement callback below is empty, so only this statement's own expressions are scanned.
    ast_for_each_stmt(body, [](const StmtNode& stmt) {
        stmt_for_each_child(
            &stmt,
            [](const ExprNode* expr, StmtChildRole) {
                mark_measured_texts(expr);
                mark_walked_texts(expr);
            },
            [](const StmtNode*, StmtChildRole) {});
        if (stmt.kind != STMT_ASSIGN || !cgen_binding(stmt.symbol_id)) return;
        CgenBinding& row = g_cgen.bindings[static_cast<size_t>(stmt.symbol_id)];
        // A write to the whole binding (no field path, no index) only sets pushed when
        // cgen_appends_in_place accepts it. A field or item write into an owning binding sets
        // rewritten when it fills the owner, and that later declares vexla_live<id>.
        if (stmt.path.empty() && !stmt.index) {
            if (cgen_appends_in_place(stmt, row)) row.pushed = true;
            return;
        }
        if (row.owns && cgen_write_fills_owner(stmt, row)) row.rewritten = true;
    });
}

TypeKind decl_kind(const StmtNode& stmt) {
    // The declared type wins. Otherwise the initializer's type is used, and without an initializer
    // the kind is unknown.
    if (stmt.type_kind != TYPE_UNKNOWN) return stmt.type_kind;
    return stmt.value ? stmt.value->result_kind : TYPE_UNKNOWN;
}

const std::string& decl_type(const StmtNode& stmt) {
    // Follows the same rule as decl_kind. It returns a reference into the node, so it stays valid
    // only while the node does.
    if (stmt.type_kind != TYPE_UNKNOWN || !stmt.value) return stmt.type_name;
    return stmt.value->result_type;
}

bool is_text_append(const StmtNode& stmt) {
    // Matches `s += t` on a text target, or a plain assignment (op 0) of the form `s = s + t`,
    // where the left side of + is the same binding. `s = t + s` does not match. A plain
    // assignment's value is read without a null check.
    if (stmt.kind != STMT_ASSIGN || !stmt.path.empty() || stmt.index) return false;
    if (stmt.op == TOKEN_PLUS_EQUAL) return stmt.target_kind == TYPE_STRING;
    const ExprNode* value = stmt.value;
    if (stmt.op != 0 || value->kind != EXPR_BINARY || value->op != TOKEN_PLUS || value->result_kind != TYPE_STRING) {
        return false;
    }
    const ExprNode* left = value->left;
    return left->kind == EXPR_LITERAL && left->literal_kind == LIT_IDENTIFIER && left->symbol_id == stmt.symbol_id;
}

// The text that an append adds: the value of `+=`, the right side of `s = s + t`.
const ExprNode* text_append_operand(const StmtNode& stmt) {
    // Meaningful only where is_text_append returned true; otherwise `right` may not be the added
    // text.
    return stmt.op == TOKEN_PLUS_EQUAL ? stmt.value : stmt.value->right;
}

// Every binding a statement and the statements nested in it declare, and
// the text bindings appended to.
static void register_stmt(const StmtNode& stmt) {
    // Foreach and the "binds nothing" cases fall through to the child walk at the end. The
    // declaration, assign, match and function cases return early. Match arm bodies are recursed
    // into directly, so they are not visited a second time.
    switch (stmt.kind) {
    case STMT_VAR_DECL: cgen_binding_register(stmt.symbol_id, decl_kind(stmt), decl_type(stmt)); return;
    case STMT_ASSIGN:
        if (is_text_append(stmt)) g_cgen.text_appends.insert(stmt.symbol_id);
        return;
    case STMT_FOREACH:
        // The extra id takes the iterable's kind and type, and the loop variable takes the
        // element's.
        cgen_binding_register(stmt.extra_id, stmt.iterable_kind, stmt.iterable_type);
        cgen_binding_register(stmt.symbol_id, stmt.element_kind, stmt.element_type);
        break;
    case STMT_MATCH:
        for (const MatchArm& arm : stmt.arms) {
            if (!arm.binding.empty()) cgen_binding_register(arm.binding_id, arm.payload_kind, arm.payload_type);
            if (arm.body) register_stmt(*arm.body);
        }
        return;
    case STMT_FUNCTION: return;  // a function's bindings are its own table's
    case STMT_PRINT:
    case STMT_BLOCK:
    case STMT_IF:
    case STMT_WHILE:
    case STMT_FOR:
    case STMT_BREAK:
    case STMT_CONTINUE:
    case STMT_RETURN:
    case STMT_EXPR:
    case STMT_STRUCT:
    case STMT_ENUM: break;  // binds nothing itself
    }
    stmt_for_each_child(
        &stmt, [](const ExprNode*, StmtChildRole) {},
        [](const StmtNode* inner, StmtChildRole) { register_stmt(*inner); });
}

void cgen_register_bindings(const StmtNode& stmt) { register_stmt(stmt); }

static bool walks_text(int32_t id) {
    const CgenBinding* row = cgen_binding(id);
    // True only when both hold: the binding is a registered text binding, and some call has marked
    // it as walked.
    return row && row->kind == TYPE_STRING && g_cgen.text_walks.count(id) != 0;
}

std::string cgen_text_walk(const ExprNode* text) {
    // Returns "" for anything that is not a walked text binding. row_call relies on that "" to
    // keep the plain form of a call.
    if (!is_text_binding(text) || !walks_text(text->symbol_id)) return "";
    return "&vexla_walk" + std::to_string(text->symbol_id);
}

void cgen_emit_walk_reset(std::string& out, int32_t id, int depth) {
    // Writes nothing for a binding that is not walked.
    if (!walks_text(id)) return;
    out_indent(out, depth);
    out_printf(out, "vexla_walk%d.text = NULL;\n", id);
}

void cgen_emit_owner_decls(std::string& out) {
    // owner_named and spare_named are set while the body's code is generated, by cgen_owner and
    // spare. This must therefore run after that, or the names those calls returned would be left
    // undeclared.
    for (size_t id = 1; id < g_cgen.bindings.size(); ++id) {
        const CgenBinding& row = g_cgen.bindings[id];
        if (row.used && row.owns && row.owner_named) out_printf(out, "    VexlaArena *vexla_owner%zu = NULL;\n", id);
        if (row.used && row.owns && row.spare_named) out_printf(out, "    VexlaArena *vexla_spare%zu = NULL;\n", id);
        if (cgen_text_appended(static_cast<int32_t>(id))) {
            // A binding that is only measured never reads its room.
            out_printf(out, "    int64_t vexla_len%zu = -1, vexla_cap%zu = 0;\n    (void)vexla_cap%zu;\n", id, id, id);
        }
        if (row.used && row.rewritten) out_printf(out, "    uint64_t vexla_live%zu = 0;\n", id);
        if (walks_text(static_cast<int32_t>(id))) out_printf(out, "    VexlaTextWalk vexla_walk%zu = {0};\n", id);
    }
}

bool cgen_text_appended(int32_t id) {
    const CgenBinding* row = cgen_binding(id);
    // Measured and appended bindings share one set, but only registered text bindings count.
    return row && row->kind == TYPE_STRING && g_cgen.text_appends.count(id) != 0;
}

std::string cgen_owner(int32_t id) {
    // Asking for an owner's name marks it to be declared and dropped. An out-of-range id still
    // gets a name but sets no flag.
    if (id > 0 && static_cast<size_t>(id) < g_cgen.bindings.size()) {
        g_cgen.bindings[static_cast<size_t>(id)].owner_named = true;
    }
    return "vexla_owner" + std::to_string(id);
}

// A binding bound in a loop keeps its spare; the first such bind names it.
static std::string spare(int32_t id) {
    // Indexes the table unchecked. Both callers first find the row through cgen_binding.
    g_cgen.bindings[static_cast<size_t>(id)].spare_named = true;
    return "vexla_spare" + std::to_string(id);
}

// True while the loop stack holds at least one loop.
static bool in_loop() { return !g_cgen.loops.empty(); }

std::string cgen_new_owner_arena(int32_t id) {
    // Outside a loop, or for an id with no row, each bind creates a fresh arena. Inside a loop it
    // takes the binding's spare, so repeated passes reuse one arena.
    if (!in_loop() || !cgen_binding(id)) return "vexla_arena_create(VEXLA_VALUE_ARENA_CAPACITY)";
    return "vexla_owner_spare_take(&" + spare(id) + ")";
}

std::string cgen_release_owner_arena(int32_t id, const std::string& arena) {
    const CgenBinding* row = cgen_binding(id);
    // Inside a loop, or once a spare exists, the arena is parked into the spare instead of
    // dropped. For example, a binding declared in a while body takes from the spare and parks back
    // on each pass, and cgen_emit_all_drops frees the spare at the end.
    if (row && (in_loop() || row->spare_named)) return "vexla_owner_park(&" + arena + ", &" + spare(id) + ")";
    return "vexla_owner_drop_if_set(&" + arena + ")";
}

void cgen_emit_owner_drop(std::string& out, int32_t id, int depth) {
    const CgenBinding* row = cgen_binding(id);
    // Only owning bindings whose owner was named get a release, so bindings that never took an
    // arena write nothing.
    if (!row || !row->owns || !row->owner_named) return;
    out_indent(out, depth);
    out += cgen_release_owner_arena(id, "vexla_owner" + std::to_string(id)) + ";\n";
}

void cgen_emit_scope_drops(std::string& out, const OwnerScope& scope, int depth) {
    // Drops the scope's extra binding first. Then it drops the binding of a single declaration, or
    // the direct declarations of a block. Declarations in blocks nested inside that block are not
    // dropped by this call.
    if (scope.extra_id) cgen_emit_owner_drop(out, scope.extra_id, depth);
    if (!scope.stmt) return;
    if (scope.stmt->kind == STMT_VAR_DECL) {
        cgen_emit_owner_drop(out, scope.stmt->symbol_id, depth);
        return;
    }
    if (scope.stmt->kind != STMT_BLOCK) return;
    for (const StmtNode& inner : scope.stmt->stmts) {
        if (inner.kind == STMT_VAR_DECL) cgen_emit_owner_drop(out, inner.symbol_id, depth);
    }
}

bool cgen_binding_adopts(int32_t id) {
    const CgenBinding* row = cgen_binding(id);
    // An owning binding adopts only when it is never appended in place.
    return row && row->owns && !row->pushed;
}

void cgen_emit_all_drops(std::string& out) {
    // At function exit every named owner and spare is dropped outright, whether or not it was
    // bound in a loop.
    for (size_t id = 1; id < g_cgen.bindings.size(); ++id) {
        const CgenBinding& row = g_cgen.bindings[id];
        if (!row.used || !row.owns) continue;
        if (row.owner_named) out_printf(out, "    vexla_owner_drop_if_set(&vexla_owner%zu);\n", id);
        if (row.spare_named) out_printf(out, "    vexla_owner_drop_if_set(&vexla_spare%zu);\n", id);
    }
}

// ---- which texts are valid UTF-8 ----------------------------------------------------

bool cgen_text_valid(const ExprNode* expr) {
    // Conservative: true means the text is known to be valid UTF-8, and false means it is not
    // known. Scalars and arrays return true because they hold no text.
    if (!expr) return false;
    if (type_is_scalar(expr->result_kind) || expr->result_kind == TYPE_ARRAY) return true;  // no text in it
    switch (expr->kind) {
    case EXPR_LITERAL:
        if (expr->literal_kind == LIT_STRING) {
            // The program sees the text up to its first NUL.
            const char* text = expr->text.c_str();
            return vexla_text_valid_bytes(reinterpret_cast<const uint8_t*>(text), std::strlen(text));
        }
        if (expr->literal_kind == LIT_IDENTIFIER) {
            // A name counts only after cgen_judge_texts has set valid_texts, so before judging
            // every name returns false.
            const CgenBinding* row = cgen_binding(expr->symbol_id);
            return row && row->valid_texts;
        }
        // Literals that hold no text: numbers and truth values.
        return true;
    case EXPR_BINARY: return cgen_text_valid(expr->left) && cgen_text_valid(expr->right);  // a join
    case EXPR_COALESCE: return cgen_text_valid(expr->left) && cgen_text_valid(expr->right);
    case EXPR_PROPAGATE:
    // A variant with no payload, such as None, holds no text.
    case EXPR_VARIANT: return !expr->operand || cgen_text_valid(expr->operand);
    case EXPR_LIST_EMPTY: return true;
    case EXPR_INDEX: return cgen_text_valid(expr->object);  // an item of a list
    case EXPR_CALL: {
        // For builtins, the table row states whether the result is known valid.
        if (const BuiltinSignature* row = builtin_lookup(expr->name)) return row->result_text_valid;
        switch (special_builtin_lookup(expr->name)) {
        case SPECIAL_TO_STRING: {
            TypeKind kind = expr->args.empty() ? TYPE_UNKNOWN : expr->args[0]->result_kind;
            if (kind == TYPE_STRING) return cgen_text_valid(expr->args[0]);
            return kind != TYPE_ENUM;  // numbers and truth values are ASCII
        }
        case SPECIAL_LIST_APPEND:
            // A list stays valid when both the list and the appended item are.
            return expr->args.size() == 2 && cgen_text_valid(expr->args[0]) && cgen_text_valid(expr->args[1]);
        default: return false;  // user functions and the rest: not known
        }
    }
    case EXPR_ENUM_MEMBER:
    case EXPR_NEGATE:
    case EXPR_NOT:
    case EXPR_FROM_JSON:
    case EXPR_BYTE_CAST:
    case EXPR_STRUCT_LITERAL:
    case EXPR_FIELD:
    case EXPR_ARRAY_LITERAL: return false;  // not known
    }
    return false;
}

namespace {

// A value stored into a binding: every such store must be valid for the binding to be.
struct TextStore {
    int32_t id;
    const ExprNode* value;
};

}  // namespace

void cgen_judge_texts(const std::vector<const StmtNode*>& stmts) {
    // Stores are collected across all the given bodies. Writes to a field or item count as stores
    // into the whole binding. Loop variables take the iterable as their stored value, and match
    // arm bindings take the subject.
    std::vector<TextStore> stores;
    std::vector<int32_t> declared;
    auto declare = [&](int32_t id, const ExprNode* value) {
        declared.push_back(id);
        stores.push_back(TextStore{id, value});
    };
    for (const StmtNode* body : stmts) {
        ast_for_each_stmt(body, [&](const StmtNode& stmt) {
            switch (stmt.kind) {
            case STMT_VAR_DECL: declare(stmt.symbol_id, stmt.value); break;
            case STMT_ASSIGN: stores.push_back(TextStore{stmt.symbol_id, stmt.value}); break;
            case STMT_FOREACH:
                declare(stmt.extra_id, stmt.iterable);
                declare(stmt.symbol_id, stmt.iterable);
                break;
            case STMT_MATCH:
                for (const MatchArm& arm : stmt.arms) {
                    if (!arm.binding.empty()) declare(arm.binding_id, stmt.subject);
                }
                break;
            case STMT_PRINT:
            case STMT_BLOCK:
            case STMT_IF:
            case STMT_WHILE:
            case STMT_FOR:
            case STMT_BREAK:
            case STMT_CONTINUE:
            case STMT_FUNCTION:
            case STMT_RETURN:
            case STMT_EXPR:
            case STMT_STRUCT:
            case STMT_ENUM: break;  // stores into no binding
            }
        });
    }
    // Every declared binding starts valid and loses it at a store that is not,
    // until nothing changes: a binding fed only from itself and valid texts
    // (s += t in a loop) stays valid. Parameters are never declared here.
    for (int32_t id : declared) {
        if (cgen_binding(id)) g_cgen.bindings[static_cast<size_t>(id)].valid_texts = true;
    }
    // Flags only ever go from true to false, so the loop ends after at most one pass more than the
    // number of stores. For example, with `s = s + u` where u is not known valid, the first pass
    // clears s and the next pass changes nothing.
    for (bool changed = true; changed;) {
        changed = false;
        for (const TextStore& store : stores) {
            const CgenBinding* row = cgen_binding(store.id);
            if (!row || !row->valid_texts || cgen_text_valid(store.value)) continue;
            g_cgen.bindings[static_cast<size_t>(store.id)].valid_texts = false;
            changed = true;
        }
    }
}

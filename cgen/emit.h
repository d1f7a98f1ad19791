// Shared state and writers of the C translator's files. Everything here is
// private to cgen/: the subsystem's entry points are in cgen/cgen.h.
//
// The translator writes into std::string buffers; a section that must know
// whether something jumps to its label (loops, a function's clean-up) is
// written into a buffer of its own first, so every label it writes is used
// and the file compiles with -Wall -Wextra -Werror.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "frontend/frontend.h"
#include "shared/builtins.h"
#include "shared/types.h"

// Appends printf-formatted text.
void out_printf(std::string& out, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Four spaces per level.
void out_indent(std::string& out, int depth);

// ---- translator state ----------------------------------------------------------

struct CgenBinding {
    bool used = false;
    // Written in place somewhere with a value copied into its owner, which is
    // then compacted when mostly dead (vexla_live<id>).
    bool rewritten = false;
    bool owns = false;  // its value lives in an owner arena (vexla_owner<id>)
    // Code written so far names vexla_owner<id>. A slot nothing names stays
    // empty, so it is neither declared nor dropped (a parameter read where
    // the caller keeps it, a borrowed loop or match binding).
    bool owner_named = false;
    // Code written so far binds it inside a loop, where its arenas are
    // reused through a spare one (vexla_spare<id>), declared and dropped too.
    bool spare_named = false;
    // A list that the body appends to where it lives (vexla_list_push_<G>):
    // its storage must keep the room vexla_list_capacity gives, which only a
    // copy made for it has.
    bool pushed = false;
    // Every text its value holds is valid UTF-8 wherever it is read (see
    // cgen_judge_texts); false for parameters, whose values come from callers.
    bool valid_texts = false;
    TypeKind kind = TYPE_UNKNOWN;
    std::string type_name;
};

// A scope whose owning bindings are dropped when it is left: a block, a for
// loop's initialiser (a declaration), or one extra binding (for-each, match arm).
struct OwnerScope {
    const StmtNode* stmt = nullptr;
    int32_t extra_id = 0;
};

struct LoopRecord {
    int32_t label = 0;
    size_t scope_depth = 0;  // owner scopes in force when the loop began
    bool break_used = false;
    bool continue_used = false;
};

struct CgenState {
    const Program* program = nullptr;
    int32_t temp_counter = 0;
    int32_t label_counter = 0;
    const StmtNode* function = nullptr;  // null at the top level
    bool cleanup_used = false;           // something jumps to _vexla_fn_cleanup
    bool function_region = false;        // the current function opened _region
    std::vector<CgenBinding> bindings;   // by binding id
    bool binding_failed = false;
    std::vector<OwnerScope> scopes;  // innermost last
    std::vector<LoopRecord> loops;   // innermost last
    // Nodes whose value is already in their temporary (a lowered `?` and
    // everything evaluated before it).
    std::unordered_set<const ExprNode*> computed;
    std::unordered_map<std::string, std::string> canonical_names;  // "g%d" -> canonical "g%d"
    // Temporaries are numbered on first use and declared at the top of their
    // function once its body is written, so every declared one is used.
    std::unordered_map<const ExprNode*, int32_t> temps;
    std::string temp_decls;
    bool region_parent_used = false;                        // the body reads _region.parent
    std::unordered_map<std::string, bool> json_compatible;  // "kind:name" -> judged
    std::unordered_map<std::string, uint64_t> value_sizes;  // "kind:name" -> bytes
    std::unordered_map<std::string, bool> owning_types;     // "kind:name" -> judged owning
    // Text bindings that the body appends to or measures: they keep their
    // length and the room of their storage in vexla_len<id> and vexla_cap<id>.
    std::unordered_set<int32_t> text_appends;
    // Text bindings that the body reads by index (text_count, text_at,
    // text_slice): they keep the facts of that walk in vexla_walk<id>.
    std::unordered_set<int32_t> text_walks;
    // While a binding statement is written whose value a row call makes in an
    // arena of its own: that call, and the arena (vexla_new<k>) it is given.
    // Every `?` of the statement that leaves drops the arena.
    const ExprNode* adopted_call = nullptr;
    std::string adopted_arena;
};

extern CgenState g_cgen;

inline int32_t cgen_next_label() { return ++g_cgen.label_counter; }

// ---- types (emit_types.cpp) -------------------------------------------------------

// Whether a value of this type lives in memory that its binding owns. A type
// that can hold no heap data (numbers, booleans, bytes and enums, and structs
// and Options made only of such values) is a plain C value: copied whole, it
// needs no arena, no promotion and no drop.
bool cgen_owns_memory(TypeKind kind, const std::string& name);
// The canonical instance name of a generic type name.
const std::string& cgen_canonical(const std::string& name);
const GenericInstance* cgen_instance(const std::string& name);
// The C spelling of a kind without a name, and of a type with its name.
const char* cgen_c_type_name(TypeKind kind);
std::string cgen_type(TypeKind kind, const std::string& name);
// The zero initialiser of a type's variables: "0" or "{0}".
const char* cgen_zero(TypeKind kind);
// A value copied into an arena (scalars are the value itself).
std::string cgen_promote(TypeKind kind, const std::string& name, const std::string& arena, const std::string& value);
std::string cgen_c_string(std::string_view text);
// The checked form of a compound assignment (op is the TokenType of "+=" ... "%=").
std::string cgen_checked_compound(int32_t op, TypeKind kind, const std::string& left, const std::string& right);
bool cgen_json_compatible(TypeKind kind, const std::string& name);
// An upper bound of the C size of a value of the type, in bytes.
uint64_t cgen_value_size(TypeKind kind, const std::string& name);
// The type section: enums, then generic instances and structs by level.
void cgen_emit_enums(std::string& out);
void cgen_emit_type_section(std::string& out);

// The generated helper that turns a built-in row's runtime answer into its
// value: its name is `prefix` and the instance's name, it takes a `record`.
// Empty for a row whose answer is its value.
struct CgenAdapter {
    const char* prefix;
    const char* record;
};
CgenAdapter cgen_adapter(BuiltinAdapter adapter);

// ---- JSON (emit_json.cpp) ---------------------------------------------------------

// JSON text of a value as a C expression, allocated in `arena`.
std::string cgen_to_json(TypeKind kind, const std::string& name, const std::string& arena, const std::string& value);
// A C expression that reads the value at position `at` of a checked JSON text
// into `*out`, with arena `a`: the position past the value, or NULL with the
// error code in `err`.
std::string cgen_json_read(TypeKind kind, const std::string& name, const std::string& at, const std::string& out,
                           const std::string& err);
void cgen_emit_enum_json(std::string& out, const StmtNode& decl);
void cgen_emit_struct_json(std::string& out, const StmtNode& decl);
void cgen_emit_list_json(std::string& out, const GenericInstance& instance);
void cgen_emit_option_json(std::string& out, const GenericInstance& instance);

// ---- bindings and temporaries (emit_bindings.cpp) --------------------------------

void cgen_bindings_reset();
void cgen_binding_register(int32_t id, TypeKind kind, const std::string& type_name);
const CgenBinding* cgen_binding(int32_t id);
// Looks through statements before they are written: marks the bindings they
// write into in place (through a field or an index), whose owners are watched
// for dead bytes, the text bindings whose length they read (length, [i]),
// which then keep their length, and the text bindings they read by index,
// which then keep a walk.
void cgen_scan_body(const StmtNode* body);
// The declaration kind and name of a variable declaration (from its initialiser
// when no type is written).
TypeKind decl_kind(const StmtNode& stmt);
const std::string& decl_type(const StmtNode& stmt);
// Registers the bindings a statement declares, nested ones included.
void cgen_register_bindings(const StmtNode& stmt);
void cgen_emit_owner_decls(std::string& out);
// "vexla_owner<id>", for code that fills or reads the slot: from then on the
// binding's owner is declared and dropped.
std::string cgen_owner(int32_t id);
// The arena a new value of the binding is copied into, as a C expression: the
// binding's spare inside a loop, a fresh arena elsewhere.
std::string cgen_new_owner_arena(int32_t id);
// The release of an arena that held a value of the binding (its owner, or
// one it did not take over): parked as its spare inside a loop, destroyed
// elsewhere. A statement without its "(&" prefix and ");" suffix.
std::string cgen_release_owner_arena(int32_t id, const std::string& arena);
// `s += t` or `s = s + t` on a text binding, and its appended operand.
bool is_text_append(const StmtNode& stmt);
const ExprNode* text_append_operand(const StmtNode& stmt);
// Whether the binding is a text that the body appends to in place.
bool cgen_text_appended(int32_t id);
// The walk a text binding keeps ("&vexla_walk<id>") when the expression is
// that binding and the body walks it; "" otherwise.
std::string cgen_text_walk(const ExprNode* text);
// Empties the walk of a text binding that keeps one: its value is new.
void cgen_emit_walk_reset(std::string& out, int32_t id, int depth);
// The drop of a slot that code written so far names; nothing otherwise. At
// a break or continue that is decided when the jump is written, which holds
// because within one pass through a scope everything that ran before the
// jump was written before it: the bindings of the scopes a jump leaves are
// declared inside its loop, and each of them starts empty there.
void cgen_emit_owner_drop(std::string& out, int32_t id, int depth);
void cgen_emit_scope_drops(std::string& out, const OwnerScope& scope, int depth);
// Drops of every owning binding in the table (a function's clean-up).
void cgen_emit_all_drops(std::string& out);
// Whether the binding may take over a value together with the arena it was
// made in, instead of a copy of it.
bool cgen_binding_adopts(int32_t id);
// Judges which bindings of one body (a function's, or every top-level
// statement) hold only valid UTF-8 texts, after they are registered.
void cgen_judge_texts(const std::vector<const StmtNode*>& stmts);
// Whether every text that the expression's value holds is known to be valid
// UTF-8, so the text built-ins need not check it again.
bool cgen_text_valid(const ExprNode* expr);

// ---- expressions (emit_expr.cpp) ------------------------------------------------

// A child expression whose value is written in place rather than through a temporary.
bool expr_is_leaf(const ExprNode* expr);
// "vexla_t<n>" of a node, numbered and declared on first use.
std::string cgen_temp(const ExprNode* expr);
// Whether a `?` lowering already left the node's value in its temporary.
bool cgen_is_computed(const ExprNode* expr);
std::string cgen_arithmetic(int32_t op, TypeKind kind, const std::string& left, const std::string& right);
// The direct children of an expression in evaluation order (none for &&, ||, ?, ??).
int ast_expr_children(const ExprNode* expr, const ExprNode* out[]);
// Whether evaluating the expression may allocate in the active arena; the
// node `adopted`, a call that makes its result in an arena of its own, does
// not (its arguments still may).
bool expr_may_allocate(const ExprNode* expr, const ExprNode* adopted = nullptr);
bool expr_has_propagation(const ExprNode* expr);
// The call of a row whose result is made whole in the arena it is given, when
// `value` is such a call or a `?` applied to one; null otherwise.
const ExprNode* cgen_adoptable_call(const ExprNode* value);
std::string cgen_expr(const ExprNode* expr);
// Statements that compute every `?` of the expression, and whatever is
// evaluated before one, in source order. `region` is the statement's region
// number, 0 when it opened none.
void cgen_emit_propagations(std::string& out, const ExprNode* expr, int32_t region, int depth);
// The app_run call's result type name inside an expression or statement, or "".
std::string cgen_find_app_run_in_expr(const ExprNode* expr);
std::string cgen_find_app_run_in_stmt(const StmtNode* stmt);

// ---- statements (emit_stmt.cpp) -------------------------------------------------

void cgen_emit_stmt(std::string& out, const StmtNode& stmt, int depth);
// Whether writing a field or an element of the binding's value copies
// something into its arena (which is then watched for dead bytes).
bool cgen_write_fills_owner(const StmtNode& stmt, const CgenBinding& binding);
// `xs = list_append(xs, item)` (or the same through a field or an element):
// the item goes onto the list where the binding keeps it.
bool cgen_appends_in_place(const StmtNode& stmt, const CgenBinding& binding);
// A parameter's or binding's initialisation: for an owning kind the value is
// copied into a fresh arena (the binding's spare inside a loop) that replaces
// the binding's previous one. With an
// `adopted` arena, which holds the whole value already, the value is bound
// as it is and that arena becomes the binding's.
void cgen_emit_binding_init(std::string& out, int32_t id, const std::string& value, int depth, bool with_type,
                            bool is_const, const std::string& adopted = "");

// ---- served application (emit_app.cpp) -----------------------------------------

void cgen_emit_app_run(std::string& out, const std::string& result_instance);

// ---- helper block (helper_block.cpp) -------------------------------------------

extern const char* const kCgenHelperBlock;

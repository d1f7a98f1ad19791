// The preparation pass: turns the checked tree into prepared code once per
// run (see code.h).
//
// Variables get frame slots by scope: a declaration takes the next free slot
// of its function (or of the top level) and a scope gives its slots back when
// it ends, exactly as the run pushes and pops variables. A slot number is
// therefore also the count of variables live below it, which is where the
// limit of live variables per frame is decided.
#include <cstdlib>
#include <cstring>
#include <memory>
#include <unordered_set>

#include "frontend/frontend.h"
#include "frontend/token.h"
#include "interp/code.h"
#include "runtime/vexla_text.h"
#include "shared/builtins.h"

namespace {

constexpr int32_t kFrameVarsMax = 1024;
// What a variable keeps in its frame stays within what a flat struct may
// take there (its bytes sit in every frame that declares one), and a type
// that holds itself through Options is not judged forever.
constexpr uint32_t kKeptBytesMax = 64 * 1024;
constexpr int kKeptDepthMax = 64;

// The variables in scope while one function (or the top level) is prepared.
struct Scope {
    std::vector<int32_t> slot_of_id;                // -1: no variable with that id in scope
    std::vector<std::pair<int32_t, int32_t>> undo;  // (id, slot it named before)
    int32_t live = 0;
    int32_t max = 0;
    // Bytes that the variables in scope keep in the frame (see
    // value_keepable), laid out like the slots: a scope gives its bytes back
    // when it ends.
    uint32_t flat_live = 0;
    uint32_t flat_max = 0;
    // What the variable in each slot keeps in the frame when that is records
    // (an Option, a struct that is not flat), which an assignment writes
    // anew; none for any other (a flat struct's bytes are written through its
    // value).
    std::vector<FramePlace> place_of_slot;

    struct Mark {
        int32_t live;
        size_t undo;
        uint32_t flat_live;
    };
    Mark mark() const { return Mark{live, undo.size(), flat_live}; }
    void restore(const Mark& mark) {
        while (undo.size() > mark.undo) {
            slot_of_id[undo.back().first] = undo.back().second;
            undo.pop_back();
        }
        live = mark.live;
        flat_live = mark.flat_live;
    }
    // The offset of new bytes that a variable keeps in the frame.
    int32_t place(uint32_t size, uint32_t align) {
        uint32_t at = (flat_live + align - 1) / align * align;
        flat_live = at + size;
        if (flat_live > flat_max) flat_max = flat_live;
        return static_cast<int32_t>(at);
    }
    FramePlace place_of(int32_t slot) const {
        return slot >= 0 ? place_of_slot[static_cast<size_t>(slot)] : FramePlace{};
    }
    static int32_t normal_id(int32_t id) { return id < 0 ? 0 : id; }
    // The new variable's slot, or -1 when the frame already holds the most
    // variables it may: that definition ends the run when it is reached.
    int32_t declare(int32_t id) {
        if (live >= kFrameVarsMax) return -1;
        id = normal_id(id);
        if (static_cast<size_t>(id) >= slot_of_id.size()) slot_of_id.resize(static_cast<size_t>(id) + 64, -1);
        int32_t slot = live++;
        if (live > max) max = live;
        if (place_of_slot.size() < static_cast<size_t>(live)) place_of_slot.resize(static_cast<size_t>(live));
        place_of_slot[static_cast<size_t>(slot)] = FramePlace{};
        undo.emplace_back(id, slot_of_id[id]);
        slot_of_id[id] = slot;
        return slot;
    }
    int32_t lookup(int32_t id) const {
        id = normal_id(id);
        return static_cast<size_t>(id) < slot_of_id.size() ? slot_of_id[id] : -1;
    }
};

using IdSet = std::unordered_set<int32_t>;

// The variables (by symbol id) that an expression reads.
void collect_read(const ExprNode* expr, IdSet& ids) {
    if (expr->kind == EXPR_LITERAL && expr->literal_kind == LIT_IDENTIFIER) ids.insert(expr->symbol_id);
    expr_for_each_child(expr, [&](const ExprNode* child) { collect_read(child, ids); });
}

// A row call whose result is made whole in the arena it is given, or `?` of one.
bool fresh_row_result(const ExprCode* value) {
    if (value && value->node->kind == EXPR_PROPAGATE) value = value->a;
    return value && value->node->kind == EXPR_CALL && value->call_target == CALL_ROW &&
           builtin_functions[value->call_index].result_in_arena;
}

bool any_of(const IdSet& ids, const IdSet& among) {
    for (int32_t id : ids) {
        if (among.count(id)) return true;
    }
    return false;
}

class Preparer {
public:
    explicit Preparer(ProgramCode& code) : code_(code) {}

    const FunctionCode* function(const StmtNode* decl);
    void top_level(const Program* program);

private:
    const ExprCode* expr(const ExprNode* node);
    const StmtCode* stmt(const StmtNode* node);
    const StmtCode* block(const StmtNode* node);
    void literal(ExprCode& code);
    void call(ExprCode& code);
    void children(ExprCode& code);
    bool allocates(const ExprCode& code) const;
    void statement_parts(StmtCode& code);
    void foreach_parts(StmtCode& code);
    void match_parts(StmtCode& code);
    void child_parts(StmtCode& code);
    // The frame bytes for a variable of this type that holds its own copy,
    // when the type is one whose values it keeps in the frame (a flat struct;
    // an Option or a struct of numbers, flat structs and such Options and
    // structs) and the variable has a slot; else none.
    FramePlace place_for(int32_t slot, TypeKind kind, const std::string& type_name) {
        Kept kept = kept_in_frame(kind, type_name);
        if (slot < 0 || !kept.size) return FramePlace{};
        FramePlace place{scope_.place(kept.size, kept.align), kept.size};
        if (!layout_of(kind, type_name)) scope_.place_of_slot[static_cast<size_t>(slot)] = place;
        return place;
    }
    // Bytes (and their alignment) that a variable keeps in the frame for a
    // value of the type: 0 for a type it keeps nowhere or entirely in its slot.
    struct Kept {
        uint32_t size = 0;
        uint32_t align = 1;
    };
    Kept kept_in_frame(TypeKind kind, const std::string& type_name);
    int64_t kept_part_bytes(TypeKind kind, const std::string& type_name, int depth);
    const FlatLayout* layout_of(TypeKind kind, const std::string& type_name) {
        return flat_layout_of_type(code_, kind, type_name);
    }

    ProgramCode& code_;
    Scope scope_;
};

// ---- what variables keep in the frame ---------------------------------------------

// Bytes that the parts of a value of the type take in the frame (see
// value_keepable): its record's parts, each 8-byte aligned; 0 for a scalar,
// -1 for a type that can hold heap data, or one nested too deep to judge.
int64_t Preparer::kept_part_bytes(TypeKind kind, const std::string& type_name, int depth) {
    if (type_is_scalar(kind)) return 0;
    if (depth > kKeptDepthMax || (kind != TYPE_STRUCT && kind != TYPE_OPTION)) return -1;
    int64_t bytes = 0;
    auto add = [&](TypeKind part_kind, const std::string& part_name) {
        int64_t part = kept_part_bytes(part_kind, part_name, depth + 1);
        bytes = part < 0 || bytes < 0 ? -1 : bytes + static_cast<int64_t>(sizeof(InterpValue)) + part;
    };
    if (kind == TYPE_OPTION) {
        const GenericInstance* option = program_find_generic(code_.program, type_name);
        if (!option) return -1;
        add(option->arg_kinds[0], option->arg_names[0]);
    } else if (const FlatLayout* layout = layout_of(kind, type_name)) {
        bytes = (layout->size + 7) / 8 * 8;
    } else {
        const StmtNode* decl = program_find_struct(code_.program, type_name);
        if (!decl) return -1;
        for (const FieldDecl& field : decl->fields) add(field.kind, field.type_name);
    }
    return bytes > static_cast<int64_t>(kKeptBytesMax) ? -1 : bytes;
}

Preparer::Kept Preparer::kept_in_frame(TypeKind kind, const std::string& type_name) {
    if (const FlatLayout* layout = layout_of(kind, type_name)) return Kept{layout->size, layout->align};
    if (kind != TYPE_STRUCT && kind != TYPE_OPTION) return Kept{};
    int64_t bytes = kept_part_bytes(kind, type_name, 0);
    if (bytes <= 0) return Kept{};
    return Kept{static_cast<uint32_t>(bytes), alignof(InterpValue)};
}

// ---- expressions ------------------------------------------------------------------

void Preparer::literal(ExprCode& code) {
    const ExprNode* node = code.node;
    switch (node->literal_kind) {
    case LIT_NUMBER:
        if (node->result_kind == TYPE_F64) code.number = std::strtod(node->text.c_str(), nullptr);
        else code.imm = std::strtoll(node->text.c_str(), nullptr, 10);
        return;
    case LIT_STRING:
        // The value references the tree's text up to its first NUL.
        code.imm = static_cast<int64_t>(std::strlen(node->text.c_str()));
        code.text_known_valid =
            vexla_text_valid_bytes(reinterpret_cast<const uint8_t*>(node->text.c_str()), static_cast<size_t>(code.imm));
        return;
    case LIT_BOOL: code.imm = node->text == "dogru" || node->text == "true"; return;
    case LIT_IDENTIFIER: code.slot = scope_.lookup(node->symbol_id); return;
    }
}

void Preparer::call(ExprCode& code) {
    const ExprNode* node = code.node;
    if (const BuiltinSignature* row = builtin_lookup(node->name)) {
        code.call_target = CALL_ROW;
        code.call_index = row->id;
        const ExprCode* text = code.list.empty() ? nullptr : code.list[0];
        if (row->has_walk_form && text && text->node->kind == EXPR_LITERAL &&
            text->node->literal_kind == LIT_IDENTIFIER) {
            code.walk_slot = text->slot;
        }
        return;
    }
    SpecialBuiltin special = special_builtin_lookup(node->name);
    if (special != SPECIAL_NONE) {
        code.call_target = CALL_SPECIAL;
        code.call_index = special;
        return;
    }
    code.call_target = CALL_USER;
    const std::vector<const StmtNode*>& function_of_id = code_.function_of_id;
    size_t id = static_cast<size_t>(node->callee_index);
    if (node->callee_index > 0 && id < function_of_id.size() && function_of_id[id]) {
        code.callee = function(function_of_id[id]);
    }
}

// Call arguments, array elements and struct literal values go to `list`; the
// children of every other kind to `a` and then `b`.
void Preparer::children(ExprCode& code) {
    const ExprNode* node = code.node;
    bool listed = node->kind == EXPR_CALL || node->kind == EXPR_ARRAY_LITERAL || node->kind == EXPR_STRUCT_LITERAL;
    expr_for_each_child(node, [&](const ExprNode* child) {
        const ExprCode* prepared = expr(child);
        if (listed) code.list.push_back(prepared);
        else if (!code.a) code.a = prepared;
        else code.b = prepared;
    });
    if (node->kind == EXPR_LITERAL) literal(code);
    if (node->kind == EXPR_CALL) call(code);
}

// Whether evaluating the node itself (children aside) may allocate in the
// scratch arena. Statements whose expressions never do skip making one.
bool Preparer::allocates(const ExprCode& code) const {
    const ExprNode* node = code.node;
    switch (node->kind) {
    case EXPR_LITERAL:
    case EXPR_ENUM_MEMBER:
    case EXPR_LIST_EMPTY:
    case EXPR_NEGATE:
    case EXPR_NOT:
    case EXPR_COALESCE:
    case EXPR_PROPAGATE:  // its copy goes to the frame arena
    case EXPR_BYTE_CAST:
    case EXPR_FIELD:
    case EXPR_INDEX: return false;
    case EXPR_VARIANT: return code.a != nullptr;
    case EXPR_BINARY:
        // Only + joins texts; any other operator computes a scalar.
        return node->op == TOKEN_PLUS && !(type_is_scalar_or_void(code.a->node->result_kind) &&
                                           type_is_scalar_or_void(code.b->node->result_kind));
    case EXPR_CALL:
        if (code.call_target == CALL_SPECIAL) return code.call_index != SPECIAL_LENGTH;
        if (code.call_target == CALL_ROW) return true;
        return !type_is_scalar_or_void(node->result_kind);
    case EXPR_STRUCT_LITERAL: return !node->fields.empty();
    case EXPR_ARRAY_LITERAL: return !node->elements.empty();
    case EXPR_FROM_JSON: return true;
    }
    return true;
}

const ExprCode* Preparer::expr(const ExprNode* node) {
    ExprCode& code = code_.exprs.emplace_back();
    code.node = node;
    code.integral = type_is_integral(node->result_kind);
    children(code);
    bool child_returns = false;
    bool child_allocates = false;
    auto visit = [&](const ExprCode* child) {
        if (!child) return;
        child_returns |= child->may_return;
        child_allocates |= child->may_alloc;
    };
    visit(code.a);
    visit(code.b);
    for (const ExprCode* item : code.list) visit(item);
    code.may_return = child_returns || node->kind == EXPR_PROPAGATE;
    code.may_alloc = child_allocates || allocates(code);
    if (node->kind == EXPR_STRUCT_LITERAL || node->kind == EXPR_INDEX) {
        code.flat = layout_of(node->result_kind, node->result_type);
    }
    bind_expr_evaluator(code);
    return &code;
}

// ---- statements ---------------------------------------------------------------------

const StmtCode* Preparer::block(const StmtNode* node) {
    StmtCode& code = code_.stmts.emplace_back();
    code.node = node;
    Scope::Mark mark = scope_.mark();
    for (const StmtNode& inner : node->stmts) {
        // Type declarations do nothing when run.
        if (inner.kind == STMT_STRUCT || inner.kind == STMT_ENUM) continue;
        code.stmts.push_back(stmt(&inner));
    }
    code.drop_from = mark.live;
    code.drop_to = scope_.live;
    scope_.restore(mark);
    // A block that declares nothing and holds one statement runs as that statement.
    if (code.stmts.size() == 1 && code.drop_from == code.drop_to) return code.stmts[0];
    bind_stmt_executor(code);
    return &code;
}

// Where a child of a statement goes in the statement's code: the executors
// read a foreach's iterable and a match's subject from `index`.
const ExprCode* StmtCode::*expr_part(StmtChildRole role) {
    switch (role) {
    case CHILD_COND: return &StmtCode::cond;
    case CHILD_INDEX:
    case CHILD_ITERABLE:
    case CHILD_SUBJECT: return &StmtCode::index;
    default: return &StmtCode::value;
    }
}

const StmtCode* StmtCode::*stmt_part(StmtChildRole role) {
    switch (role) {
    case CHILD_ELSE: return &StmtCode::else_body;
    case CHILD_INIT: return &StmtCode::init;
    case CHILD_STEP: return &StmtCode::step;
    default: return &StmtCode::body;
    }
}

// Each child of the statement prepared, in the walker's order, into its part.
void Preparer::child_parts(StmtCode& code) {
    stmt_for_each_child(
        code.node, [&](const ExprNode* child, StmtChildRole role) { code.*expr_part(role) = expr(child); },
        [&](const StmtNode* child, StmtChildRole role) { code.*stmt_part(role) = stmt(child); });
}

// A loop over a list: its element variable borrows the item unless the body
// assigns it, and the list is copied first when the body assigns a variable
// the list expression reads.
void Preparer::foreach_parts(StmtCode& code) {
    const StmtNode* node = code.node;
    IdSet assigned, read;
    ast_collect_assigned(node->body, assigned);
    collect_read(node->iterable, read);
    code.copies_iterable = any_of(read, assigned);
    code.borrows_element = !assigned.count(node->symbol_id);
    code.index = expr(node->iterable);
    code.adopts = fresh_row_result(code.index);
    Scope::Mark mark = scope_.mark();
    code.slot = scope_.declare(node->symbol_id);
    code.flat = layout_of(node->element_kind, node->element_type);
    if (!code.borrows_element) code.place = place_for(code.slot, node->element_kind, node->element_type);
    code.drop_from = mark.live;
    code.drop_to = scope_.live;
    code.body = stmt(node->body);
    scope_.restore(mark);
}

// A match: each arm's binding borrows the payload unless the arm assigns the
// binding or a variable the subject reads.
void Preparer::match_parts(StmtCode& code) {
    const StmtNode* node = code.node;
    code.index = expr(node->subject);
    code.adopts = fresh_row_result(code.index);
    IdSet read;
    collect_read(node->subject, read);
    for (const MatchArm& arm : node->arms) {
        Scope::Mark mark = scope_.mark();
        ArmCode arm_code;
        arm_code.arm = &arm;
        IdSet assigned;
        ast_collect_assigned(arm.body, assigned);
        arm_code.borrows_binding = !assigned.count(arm.binding_id) && !any_of(read, assigned);
        if (!arm.binding.empty()) {
            arm_code.slot = scope_.declare(arm.binding_id);
            if (!arm_code.borrows_binding)
                arm_code.place = place_for(arm_code.slot, arm.payload_kind, arm.payload_type);
        }
        arm_code.adopts = code.adopts && !arm.binding.empty() && arm.variant_index == 0 && !arm_code.borrows_binding &&
                          arm_code.place.offset < 0;
        arm_code.body = stmt(arm.body);
        scope_.restore(mark);
        code.arms.push_back(arm_code);
    }
}

// Variables and the parts of the kinds that do more than prepare their
// children: declarations, the scopes of loops and arms, and what a loop or an
// arm may borrow. Blocks are block()'s.
void Preparer::statement_parts(StmtCode& code) {
    const StmtNode* node = code.node;
    switch (node->kind) {
    case STMT_VAR_DECL: {
        child_parts(code);  // the initializer does not see the new variable
        code.slot = scope_.declare(node->symbol_id);
        bool declared = node->type_kind != TYPE_UNKNOWN;
        code.place = place_for(code.slot, declared ? node->type_kind : node->value->result_kind,
                               declared ? node->type_name : node->value->result_type);
        code.adopts = code.slot >= 0 && code.place.offset < 0 && fresh_row_result(code.value);
        return;
    }
    case STMT_ASSIGN:
        code.slot = scope_.lookup(node->symbol_id);
        child_parts(code);
        // A variable that keeps records in the frame takes its new value there.
        code.place = scope_.place_of(code.slot);
        code.adopts = code.slot >= 0 && code.place.offset < 0 && node->op == 0 && node->path.empty() && !code.index &&
                      fresh_row_result(code.value);
        return;
    case STMT_FOR: {  // the init's variable lives for the whole loop; the body ends its own
        Scope::Mark mark = scope_.mark();
        child_parts(code);
        code.drop_from = mark.live;
        code.drop_to = scope_.live;
        scope_.restore(mark);
        return;
    }
    case STMT_FOREACH: foreach_parts(code); return;
    case STMT_MATCH: match_parts(code); return;
    case STMT_FUNCTION:  // only top-level functions pass the checker; top_level() prepares them
        return;
    case STMT_PRINT:
    case STMT_BLOCK:  // never here: stmt() hands blocks to block()
    case STMT_IF:
    case STMT_WHILE:
    case STMT_BREAK:
    case STMT_CONTINUE:
    case STMT_RETURN:
    case STMT_EXPR:
    case STMT_STRUCT:
    case STMT_ENUM: child_parts(code); return;
    }
}

const StmtCode* Preparer::stmt(const StmtNode* node) {
    if (node->kind == STMT_BLOCK) return block(node);
    StmtCode& code = code_.stmts.emplace_back();
    code.node = node;
    statement_parts(code);
    bind_stmt_executor(code);
    return &code;
}

// ---- functions and the program ------------------------------------------------------

const FunctionCode* Preparer::function(const StmtNode* decl) {
    auto found = code_.function_of_decl.find(decl);
    if (found != code_.function_of_decl.end()) return found->second;
    FunctionCode& function = code_.functions.emplace_back();
    function.decl = decl;
    function.params = static_cast<int32_t>(decl->params.size());
    function.int_params = true;
    IdSet assigned;
    ast_collect_assigned(decl->body, assigned);
    for (const Param& param : decl->params) {
        function.param_kinds.push_back(param.kind);
        function.param_borrowed.push_back(!assigned.count(param.id));
        function.int_params &= type_is_integer_or_bool(param.kind);
    }
    function.int_result = type_is_integer_or_bool(decl->return_kind);
    code_.function_of_decl.emplace(decl, &function);
    Scope outer = std::move(scope_);
    scope_ = Scope{};
    for (size_t i = 0; i < decl->params.size(); ++i) {
        const Param& param = decl->params[i];
        int32_t slot = scope_.declare(param.id);
        bool copied = !function.param_borrowed[i];
        function.param_places.push_back(copied ? place_for(slot, param.kind, param.type_name) : FramePlace{});
    }
    if (decl->body) function.body = stmt(decl->body);
    function.slot_count = scope_.max;
    function.flat_bytes = static_cast<int32_t>(scope_.flat_max);
    scope_ = std::move(outer);
    return &function;
}

void Preparer::top_level(const Program* program) {
    for (const StmtNode& stmt : program->stmts) {
        if (stmt.kind != STMT_FUNCTION || stmt.function_id <= 0) continue;
        size_t id = static_cast<size_t>(stmt.function_id);
        if (id >= code_.function_of_id.size()) code_.function_of_id.resize(id + 1, nullptr);
        if (!code_.function_of_id[id]) code_.function_of_id[id] = &stmt;
    }
    for (const StmtNode& stmt : program->stmts) {
        if (stmt.kind == STMT_FUNCTION) function(&stmt);
    }
    for (const StmtNode& node : program->stmts) {
        if (node.kind == STMT_FUNCTION || node.kind == STMT_STRUCT || node.kind == STMT_ENUM) continue;
        code_.top.push_back(stmt(&node));
    }
    code_.top_slot_count = scope_.max;
    code_.top_flat_bytes = static_cast<int32_t>(scope_.flat_max);
}

}  // namespace

ProgramCode* prepare_program(Program* program) {
    auto code = std::make_unique<ProgramCode>();
    code->program = program;
    Preparer(*code).top_level(program);
    program->prepared = std::move(code);
    return static_cast<ProgramCode*>(program->prepared.get());
}

const FunctionCode* prepare_function(ProgramCode* code, const StmtNode* decl) { return Preparer(*code).function(decl); }

const FunctionCode* code_of_function(const StmtNode* decl) {
    ProgramCode* code = interp_state().code;
    auto found = code->function_of_decl.find(decl);
    if (found != code->function_of_decl.end()) return found->second;
    return prepare_function(code, decl);
}

// Prepared code: the checked tree turned, once per run, into nodes that hold
// what running them needs at hand. Variables are frame slot numbers, number
// literals are converted, calls know their target, and every node carries the
// evaluator chosen for its kinds, so the hot paths dispatch once per node and
// integer expressions pass plain numbers instead of whole value records.
//
// The Program's tree is only read: a node keeps a pointer to its tree node for
// the annotations (names, type names, field kinds) that the slow paths need.
#pragma once

#include <deque>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "frontend/ast.h"
#include "frontend/frontend.h"
#include "interp/interp_internal.h"

struct ExprCode;
struct StmtCode;

using ExprEvalFn = InterpValue (*)(InterpEnv*, const ExprCode*);
using ExprIntFn = int64_t (*)(InterpEnv*, const ExprCode*);

// What a statement leaves pending for the statements around it.
enum Flow : int32_t { FLOW_NEXT = 0, FLOW_BREAK, FLOW_CONTINUE, FLOW_RETURN };
using StmtExecFn = Flow (*)(InterpEnv*, const StmtCode*);

// Call targets of ExprCode::call_target.
enum CallTarget : int32_t { CALL_USER = 0, CALL_ROW, CALL_SPECIAL };

struct ExprCode {
    ExprEvalFn eval = nullptr;
    // The `integer` field of the value; for nodes of integral kind the
    // evaluator computes it without building a value record.
    ExprIntFn eval_int = nullptr;
    const ExprNode* node = nullptr;
    const ExprCode* a = nullptr;         // left side, operand or object
    const ExprCode* b = nullptr;         // right side or index
    std::vector<const ExprCode*> list;   // call arguments, array elements, struct literal values
    int32_t slot = -1;                   // identifier: its frame slot; -1 when no variable is in scope
    TypeKind value_kind = TYPE_UNKNOWN;  // kind of the value an integer evaluator's result stands for
    int64_t imm = 0;                     // integer constant
    double number = 0;                   // f64 constant
    bool integral = false;               // the static kind keeps its value in `integer` (i32, i64, byte, bool, enum)
    // The value is exactly value_int(value_kind, eval_int): no record is
    // needed to compute it.
    bool int_only = false;
    bool may_return = false;        // a `?` inside can leave the function
    bool may_alloc = true;          // evaluation may allocate in the scratch arena
    bool text_known_valid = false;  // string literal: its text is valid UTF-8
    CallTarget call_target = CALL_USER;
    int32_t call_index = 0;  // row or SpecialBuiltin
    // Call of a row with a walk form whose text is a variable's: its slot,
    // whose value keeps the walk's facts; -1 otherwise.
    int32_t walk_slot = -1;
    // User call: the prepared callee; null when no function has the call's id.
    const FunctionCode* callee = nullptr;
    // Struct literal: the layout of its flat struct; index into a List: the
    // layout of its flat items. Null for anything else.
    const FlatLayout* flat = nullptr;
};

// The bytes that a variable keeps in its frame (value_keepable): their
// offset there (-1 for none) and their count.
struct FramePlace {
    int32_t offset = -1;
    uint32_t size = 0;
};

// A match arm: its body and the slot of its binding.
struct ArmCode {
    const MatchArm* arm = nullptr;
    const StmtCode* body = nullptr;
    int32_t slot = -1;  // -1: no binding, or one past the frame's variable limit
    // The body assigns neither the binding nor a variable the subject reads:
    // the binding shares the payload's storage, and the subject lives
    // until the arm ends.
    bool borrows_binding = false;
    FramePlace place;  // what the binding keeps in the frame
    // Some(x) or Ok(x) of a fresh subject (StmtCode::adopts) that is not
    // borrowed: the binding takes the subject's arena over.
    bool adopts = false;
};

struct StmtCode {
    StmtExecFn exec = nullptr;
    const StmtNode* node = nullptr;
    const ExprCode* value = nullptr;  // initializer, assigned value, printed or returned value
    const ExprCode* cond = nullptr;
    const ExprCode* index = nullptr;  // assignment target index, foreach iterable, match subject
    const StmtCode* body = nullptr;   // loop body, then-branch
    const StmtCode* else_body = nullptr;
    const StmtCode* init = nullptr;
    const StmtCode* step = nullptr;
    std::vector<const StmtCode*> stmts;  // block
    std::vector<ArmCode> arms;           // match
    int32_t slot = -1;                   // declared, assigned or loop variable; -1 past the variable limit
    int32_t drop_from = 0;               // slots [drop_from, drop_to) are declared by this block or loop
    int32_t drop_to = 0;
    // Kind given to a value stored into the slot whole: an integer, a kept value,
    // a fresh row result or a call result taken over with its arena.
    TypeKind store_kind = TYPE_UNKNOWN;
    bool scoped = false;  // a simple statement whose values die with it
    // foreach: the body assigns a variable that the iterable reads, so the
    // loop walks a copy; otherwise it walks the iterable itself.
    bool copies_iterable = false;
    // The value (initializer, assigned value, foreach iterable or match
    // subject) is the result of a row that makes it whole in the arena it is
    // given, or `?` of one: it is made in an arena of its own, which the
    // variable (or the loop, or an adopting arm) takes over without a copy.
    bool adopts = false;
    // foreach: the body never assigns the loop variable, which therefore
    // shares each item's storage instead of copying it.
    bool borrows_element = false;
    // What a declared or loop variable keeps in the frame; for an assignment,
    // what its variable keeps there when it is records, which the assignment
    // writes anew (a flat struct's bytes are written through its value). A
    // loop's item layout, for the packed items of a List of flat structs.
    FramePlace place;
    const FlatLayout* flat = nullptr;
};

struct FunctionCode {
    const StmtNode* decl = nullptr;
    const StmtCode* body = nullptr;
    int32_t params = 0;  // parameters take slots 0 .. params - 1
    int32_t slot_count = 0;
    std::vector<TypeKind> param_kinds;
    // Parameters that the body never assigns: they share the argument's
    // storage instead of copying it. The caller's values cannot change
    // while the call runs (a function sees no variable but its own).
    std::vector<uint8_t> param_borrowed;
    bool int_params = false;  // every parameter is of a number-like kind (see below)
    bool int_result = false;  // so is the declared return kind
    // What the parameters that the body assigns keep in the frame; none for
    // every other parameter.
    std::vector<FramePlace> param_places;
    int32_t flat_bytes = 0;  // bytes that the frame's variables keep in it
};

// The prepared program of one run; owns every node. The Program keeps it.
struct ProgramCode : PreparedCode {
    std::deque<ExprCode> exprs;
    std::deque<StmtCode> stmts;
    std::deque<FunctionCode> functions;
    std::unordered_map<const StmtNode*, const FunctionCode*> function_of_decl;
    // Calls name their callee by the checker's function id; the first
    // top-level declaration with an id is the one every call reaches.
    std::vector<const StmtNode*> function_of_id;
    std::vector<const StmtCode*> top;  // top-level statements in run order
    int32_t top_slot_count = 0;
    int32_t top_flat_bytes = 0;
    const Program* program = nullptr;
    // Layouts of the flat structs by unique name; null for a struct that is not flat.
    std::unordered_map<std::string, std::unique_ptr<FlatLayout>> flat_layouts;
};

// The layout of the struct named `struct_name` (its unique name) when it is
// flat: every field a number, bool, byte, enum or flat struct, within 64 KiB.
const FlatLayout* flat_layout(ProgramCode& code, const std::string& struct_name);
// The same for a static type: null unless it is a flat struct.
const FlatLayout* flat_layout_of_type(ProgramCode& code, TypeKind kind, const std::string& type_name);

// Prepares the whole program (every function and the top-level statements)
// into the code the Program keeps, in place of any earlier code; returns it.
ProgramCode* prepare_program(Program* program);
// The prepared code of a function met only at run time (a nested declaration).
const FunctionCode* prepare_function(ProgramCode* code, const StmtNode* decl);
const FunctionCode* code_of_function(const StmtNode* decl);

// Chosen by the evaluator files once a node's shape is known.
void bind_expr_evaluator(ExprCode& code);
void bind_stmt_executor(StmtCode& code);

inline InterpValue interp_eval(InterpEnv* env, const ExprCode* code) { return code->eval(env, code); }
inline int64_t interp_eval_int(InterpEnv* env, const ExprCode* code) { return code->eval_int(env, code); }
inline Flow interp_exec(InterpEnv* env, const StmtCode* code) { return code->exec(env, code); }

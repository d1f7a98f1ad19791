// Tree-walking interpreter: runs a checked Program inside a runtime context.
//
// Values live in runtime arenas: every statement computes into a short-lived
// scratch arena, and only variables (their own small arena each) and return
// values (copied into the caller's scratch arena) outlive it. A runtime error
// prints its line and ends the run through the runtime's fatal-error hook,
// which the interpreter turns into a C++ exception.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "runtime/vexla_memory.h"
#include "shared/types.h"

struct Program;
struct StmtNode;
struct ExprNode;

// 1 when the program ran to its end, 0 when a runtime error ended it.
int interp_run_program(Program* program);
int interp_run_program_with_limits(Program* program, const VexlaRuntimeLimits* limits);

// ---- values ---------------------------------------------------------------------

// One run-time value, held by value; copying it shares its storage. A value
// uses at most one number and one storage pointer, so each pair shares its
// place: the record stays small because values are copied everywhere.
struct ListStore;
struct InterpValue {
    uint32_t kind;        // TypeKind; 0 = the empty value of a pending return
    int32_t child_count;  // entries in `children`
    union {
        int64_t integer;         // i32 (sign-extended), i64, byte, bool, enum member, variant tag
        double number;           // f64
        ListStore* list_store;   // List: storage that appends may extend, or null
    };
    union {
        const char* text;           // string
        InterpValue* children;      // struct fields, list items, variant payload
        int32_t* array_items;       // array elements
        const StmtNode* enum_decl;  // the STMT_ENUM of an enum value
    };
    int32_t array_length;  // entries in `array_items`
};

// Item storage of a List built by appends, with room to grow. Values that
// share it each see their own first `child_count` items; only a value that
// sees all `used` items appends in place, so no value ever sees its items
// change, and building a list item by item stays linear.
struct ListStore {
    InterpValue* items;
    int32_t used;
    int32_t capacity;
};

// One variable slot. Slots of all frames live on one stack; `shadowed` links
// to the slot the same id named before this one, so a look-up by id is one
// array access and still finds the innermost (newest) binding first.
struct InterpVar {
    const std::string* name;
    int32_t id;
    int32_t shadowed;  // slot index, or -1
    InterpValue value;
    VexlaArena* owner;  // holds the value's heap parts; null when it has none
};

// One call frame (the top level or one user-function call).
struct InterpEnv {
    int32_t var_base;  // first slot of this frame on the slot stack
    int32_t function_count;
    int32_t break_flag;
    int32_t continue_flag;
    int32_t return_flag;
    InterpValue return_value;
    InterpEnv* parent;
    Program* program;
    VexlaArena* scratch_arena;
    VexlaArena* frame_arena;  // null at the top level
};

// ---- internal interface of the interpreter's files ------------------------------

// Thrown by the fatal-error hook; caught where the run (or one request) ends.
struct InterpAbort {};

// Per-run state: the slot stack and, per symbol id, its innermost slot.
struct InterpState {
    std::vector<InterpVar> slots;
    std::vector<int32_t> slot_of_id;
    std::vector<const StmtNode*> function_of_id;  // registered functions by id
};
extern InterpState g_interp_state;
inline InterpState& interp_state() { return g_interp_state; }

inline bool value_has_heap_parts(const InterpValue& value) {
    return value.kind == TYPE_STRING || value.child_count > 0 || value.array_length > 0;
}

struct InterpEnv;
InterpValue value_deep_copy(const InterpValue& value, VexlaArena* arena);
// list_append: `list` one item longer; the argument itself is never changed.
// New storage comes from the frame's scratch arena.
InterpValue list_append_value(InterpEnv* env, const InterpValue& list, const InterpValue& item);

// Binding a value to a declared or static kind: 0 keeps the value's own kind,
// f64 converts an integer, any other kind relabels the value.
inline void value_adjust_kind_in_place(InterpValue& value, int32_t kind) {
    if (kind == 0) return;
    if (kind == TYPE_F64 && value.kind != TYPE_F64) {
        int64_t integer = value.integer;
        value.number = static_cast<double>(integer);
    }
    value.kind = static_cast<uint32_t>(kind);
}

inline InterpValue value_adjust_kind(InterpValue value, int32_t kind) {
    value_adjust_kind_in_place(value, kind);
    return value;
}
void var_store_value_slow(InterpVar& slot, const InterpValue& value);
// Scalars without previous storage, the common case in loops, are stored in place.
inline void var_store_value(InterpVar& slot, const InterpValue& value) {
    if (!slot.owner && !value_has_heap_parts(value)) {
        slot.value = value;
        return;
    }
    var_store_value_slow(slot, value);
}
void env_define_var(InterpEnv* env, const std::string& name, int32_t declared_kind, int32_t id,
                    const InterpValue& value);
// The slot index of the innermost live variable with `id` (indexes stay valid
// while the stack grows; references would not).
[[noreturn]] void env_var_not_found(const std::string& name);
inline int32_t env_find_var(InterpEnv*, int32_t id, const std::string& name) {
    const std::vector<int32_t>& slot_of_id = interp_state().slot_of_id;
    if (id >= 0 && static_cast<size_t>(id) < slot_of_id.size() && slot_of_id[id] >= 0) return slot_of_id[id];
    env_var_not_found(name);
}
void env_pop_vars(InterpEnv* env, int32_t mark);
int32_t env_var_count(const InterpEnv* env);
void env_register_function(InterpEnv* env, const StmtNode* decl);
const StmtNode* env_find_function(InterpEnv* env, int32_t id, const std::string& name);
const StmtNode* program_find_struct(const Program* program, const std::string& unique_name);
const StmtNode* program_find_enum(const Program* program, const std::string& unique_name);

// The frame's scratch arena and frame arena, made on first use: most
// statements compute only scalars and never need one.
VexlaArena* interp_scratch(InterpEnv* env);
VexlaArena* interp_frame_arena(InterpEnv* env);

// Prints "Vexla runtime hatasi: <text>" on standard error and ends the run.
[[noreturn]] void interp_runtime_error(const char* text);
// Prints `line` on standard output and ends the run (malformed trees, lookups).
[[noreturn]] void interp_stdout_error(const std::string& line);
void interp_check_finite(double x);

InterpValue interp_eval_expr(InterpEnv* env, const ExprNode* node);
InterpValue interp_compound_assign(InterpEnv* env, const InterpValue& old_value, int32_t op,
                                   const InterpValue& right, int32_t target_kind);
InterpValue interp_eval_call(InterpEnv* env, const ExprNode* node);
InterpValue interp_call_function(InterpEnv* caller, const StmtNode* decl, const InterpValue* args,
                                 int32_t arg_count);
void interp_exec_stmt(InterpEnv* env, const StmtNode* stmt);
void interp_exec_stmt_scoped(InterpEnv* env, const StmtNode* stmt);

// Built-in calls: a row of the shared table, or a special name. The call
// node's cache_index remembers which, so the name is matched once.
InterpValue interp_call_builtin_row(InterpEnv* env, const ExprNode* node, int32_t row);
InterpValue interp_call_special(InterpEnv* env, const ExprNode* node, int32_t special);
// to_json, server_start, server_env, api_portal and app_run in their spellings.
InterpValue interp_call_service_special(InterpEnv* env, const ExprNode* node, int32_t special);
InterpValue interp_to_string(VexlaArena* arena, const InterpValue& value);
InterpValue interp_eval_from_json(InterpEnv* env, const ExprNode* node);

// JSON conversion by static type (kind plus struct, enum or instance name).
// Encoding raises a runtime error for what has no JSON form; decoding gives 0
// and an error code (static, or "missing_field:<name>" in the arena).
const char* value_to_json(VexlaArena* arena, const Program* program, const InterpValue& value, int32_t kind,
                          const std::string& type_name);
int value_from_json(VexlaArena* arena, const Program* program, const char* text, int32_t kind,
                    const std::string& type_name, InterpValue* out, const char** error);

// Serving routed functions: app_run and app_run_max in both spellings.
InterpValue interp_app_run(InterpEnv* env, const ExprNode* node);
// A request text (path or query) as a parameter of `kind`; 0 when it does not convert.
int interp_parse_param(const char* text, int32_t kind, InterpValue* out);
// Answers the request with {"error":code[,"detail":detail]}, built in `arena`.
void interp_web_send_error_json(VexlaArena* arena, int32_t status, const char* code, const char* detail);

// Option and Result values; a payload is one child allocated in `arena`.
InterpValue value_some(VexlaArena* arena, const InterpValue& payload);
InterpValue value_none();
InterpValue value_ok(VexlaArena* arena, const InterpValue& payload);
InterpValue value_err(VexlaArena* arena, const char* code);

// Value constructors.
inline InterpValue value_of_kind(int32_t kind) {
    InterpValue value{};
    value.kind = static_cast<uint32_t>(kind);
    return value;
}

inline InterpValue value_int(int32_t kind, int64_t integer) {
    InterpValue value = value_of_kind(kind);
    value.integer = integer;
    return value;
}

inline InterpValue value_f64(double number) {
    InterpValue value = value_of_kind(TYPE_F64);
    value.number = number;
    return value;
}

inline InterpValue value_text(const char* text) {
    InterpValue value = value_of_kind(TYPE_STRING);
    value.text = text;
    return value;
}

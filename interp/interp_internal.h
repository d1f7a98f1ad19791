// The interpreter's values, frames and the functions its files share.
// Everything here is private to interp/: the subsystem's entry points are in
// interp/interp.h.
//
// Before a run the checked tree is prepared once into compact code (code.h):
// variables become frame slot numbers, constants are converted, and each node
// gets the evaluator that fits its kinds. Values live in runtime arenas: every
// statement computes into a short-lived scratch arena, and only variables
// (their own small arena each) and return values (copied into the caller's
// scratch arena) outlive it. A runtime error prints its line and ends the run
// through the runtime's fatal-error hook, which the interpreter turns into a
// C++ exception.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "runtime/vexla_memory.h"
#include "shared/types.h"

struct Program;
struct StmtNode;
struct ExprNode;
struct ExprCode;
struct FunctionCode;

// ---- values ---------------------------------------------------------------------

// One run-time value, held by value; copying it shares its storage. A value
// uses at most one number and one storage pointer, so each pair shares its
// place: the record stays small because values are copied everywhere.
//
// A struct whose fields are all numbers, booleans, bytes or enums (through
// nested structs of the same sort) is flat: its value is one block of bytes
// laid out as a C struct would be (`bytes`, `flat_size` of them, read through
// its `layout`), and a List of such structs holds its items packed in one
// block, `flat_size` bytes each. Such values are copied with their bytes and
// need no arena of their own: a variable keeps them in its frame.
struct ListStore;
struct FlatLayout;
struct InterpValue {
    TypeKind kind;        // TYPE_UNKNOWN: the empty value of a pending return
    int32_t child_count;  // entries in `children`, or packed items in `bytes`
    union {
        int64_t integer;           // i32 (sign-extended), i64, byte, bool, enum member, variant tag
        double number;             // f64
        ListStore* list_store;     // List: storage that appends may extend, or null
        const FlatLayout* layout;  // flat struct
    };
    union {
        const char* text;           // string
        InterpValue* children;      // struct fields, list items, variant payload
        int32_t* array_items;       // array elements
        const StmtNode* enum_decl;  // the STMT_ENUM of an enum value
        uint8_t* bytes;             // flat struct; packed items of a List
    };
    int32_t array_length;  // entries in `array_items`
    union {
        // String: the byte length of `text` plus one when known, 0 when it
        // has not been measured, and kTextKnownValid when the text is known
        // to be valid UTF-8. A zeroed record therefore never claims a wrong
        // length or validity.
        uint32_t text_size;
        // Flat struct: its byte size; List: the size of each packed item, 0
        // when the items are value records. Never 0 for a flat struct, whose
        // layout has a field at least.
        uint32_t flat_size;
    };
};
// Values are copied everywhere: a kind is 4 bytes, so the record stays at 32.
static_assert(sizeof(InterpValue) == 32, "InterpValue grew");

inline constexpr uint32_t kTextKnownValid = 0x80000000u;

// A string keeps the facts of a walk by index over its text (VexlaTextWalk)
// in the fields it has no other use for: `array_length` is the code-point
// count plus one once the text has been checked (0: nothing known), and
// `integer` the walk's last position, the code-point index in its high half
// and the byte offset in its low half. Every constructor leaves them zero,
// and value_set_text_sized, which an append in place goes through, zeroes
// them; a copy of the record carries them along with bytes that are the
// same. They are set only on a measured text (text_size), whose length they
// go with.

// Item storage of a List built by appends, with room to grow. Values that
// share it each see their own first `child_count` items; only a value that
// sees all `used` items appends in place, so no value ever sees its items
// change, and building a list item by item stays linear.
struct ListStore {
    void* items;  // value records, or packed flat items
    int32_t used;
    int32_t capacity;
};

// ---- flat structs -----------------------------------------------------------------

// One field of a flat struct: its kind and where its bytes lie.
struct FlatField {
    TypeKind kind;  // i32, i64, f64, byte, bool, enum or struct
    uint32_t offset;
    const FlatLayout* nested;   // struct field: its layout
    const StmtNode* enum_decl;  // enum field: its declaration
};

// Fields at their natural alignment, in declaration order, as C lays them out.
struct FlatLayout {
    uint32_t size;  // a multiple of `align`
    uint32_t align;
    std::vector<FlatField> fields;
};

inline bool value_is_flat(const InterpValue& value) { return value.kind == TYPE_STRUCT && value.flat_size != 0; }
inline bool list_is_packed(const InterpValue& value) { return value.kind == TYPE_LIST && value.flat_size != 0; }

// The flat struct whose bytes lie at `bytes` (they are shared, not copied).
inline InterpValue flat_view(const FlatLayout* layout, uint8_t* bytes) {
    InterpValue value{};
    value.kind = TYPE_STRUCT;
    value.layout = layout;
    value.bytes = bytes;
    value.flat_size = layout->size;
    return value;
}

// The number in a field of number-like or enum kind.
inline int64_t flat_load_int(TypeKind kind, const uint8_t* at) {
    switch (kind) {
    case TYPE_I64: {
        int64_t number;
        std::memcpy(&number, at, sizeof number);
        return number;
    }
    case TYPE_BYTE:
    case TYPE_BOOL: return *at;
    default: {  // i32, enum member
        int32_t number;
        std::memcpy(&number, at, sizeof number);
        return number;
    }
    }
}

// Writes the number of a field of number-like or enum kind.
inline void flat_store_int(TypeKind kind, uint8_t* at, int64_t number) {
    switch (kind) {
    case TYPE_I64: std::memcpy(at, &number, sizeof number); return;
    case TYPE_BYTE: *at = static_cast<uint8_t>(number); return;
    case TYPE_BOOL: *at = number != 0; return;
    default: {  // i32, enum member
        auto narrow = static_cast<int32_t>(static_cast<uint32_t>(number));
        std::memcpy(at, &narrow, sizeof narrow);
        return;
    }
    }
}

// A field's value; a nested struct is a view of its bytes.
InterpValue flat_load(const FlatField& field, uint8_t* at);
// Writes `value` (of the field's kind, or one assignable to it) into a field.
void flat_store(const FlatField& field, uint8_t* at, const InterpValue& value);
// Copies the flat struct `value` into `at`, `size` bytes that it may overlap;
// a value of another shape ends the run as a bad field would.
void flat_copy_into(uint8_t* at, uint32_t size, const InterpValue& value);
// The packed item `index` of a List of flat structs, as a view.
InterpValue packed_item(const InterpValue& list, int32_t index, const FlatLayout* layout);
// vexla_list_check_index made inline: an index read costs no call unless it fails.
inline void list_check_index(int32_t length, int32_t index) {
    if (length < 0 || index < 0 || index >= length) [[unlikely]]
        vexla_list_index_fail(length);
}
// Item `index` of a List, packed or not; `layout` is its item type's when it has one.
inline InterpValue list_item(const InterpValue& list, int32_t index, const FlatLayout* layout) {
    return list.flat_size ? packed_item(list, index, layout) : list.children[index];
}

// One variable slot of a frame. The preparation pass numbers every variable
// of a function (parameters first) so that a look-up is one array access.
struct InterpVar {
    InterpValue value;
    // Holds the value's heap parts, which no other value shares, so writes
    // through a field or an index go straight into them. Null when the value
    // has none, when the variable keeps it in its frame (value_keepable), or
    // when it is borrowed: a parameter, loop variable or match binding that
    // is never assigned shares storage that outlives it.
    VexlaArena* owner;
    uint64_t settled;  // bytes of `owner` in use right after its last full copy
};

// The arena of a variable that a returning call hands to the binding that
// takes the call's result, in place of a copy of its value.
struct HandedOwner {
    VexlaArena* arena;  // null until a call hands one over
    uint64_t settled;   // the variable's InterpVar::settled
};

// One call frame (the top level or one user-function call).
struct InterpEnv {
    InterpVar* vars;      // this frame's slots on the slot stack
    int32_t return_flag;  // set by `return` and by a failing `?`
    InterpValue return_value;
    InterpEnv* parent;
    const FunctionCode* function;  // the function running in this frame; null at the top level
    Program* program;
    VexlaArena* scratch_arena;
    VexlaArena* frame_arena;  // null until a return value needs it
    // Set by a binding whose value is a fresh row result: the arena the next
    // row call makes its result in (its arguments still use the scratch
    // arena), which the binding then takes over. Null otherwise.
    VexlaArena* result_arena;
    // Set by a binding whose value is a user call, for that call alone (its
    // arguments' calls see null): the record that takes the arena of a
    // variable the callee returns. Null otherwise.
    HandedOwner* result_owner;
    // The caller's result_owner for this frame's call: `return x` for a
    // variable x that owns an arena hands it there, and x's value goes
    // uncopied. Null when the caller copies.
    HandedOwner* return_owner;
    uint8_t* flat;  // the bytes of the frame's flat struct variables, each at its own offset
};

// ---- internal interface of the interpreter's files ------------------------------

// Thrown by the fatal-error hook; caught where the run (or one request) ends.
struct InterpAbort {};

// The slots of every live frame, newest frame last. Storage comes in chunks
// that never move, so a frame's `vars` stays valid while callees push theirs.
// Slots above the top always have no owner: a frame drops its owners before
// it gives its slots back. Used between reset() and release().
class SlotStack {
public:
    struct Mark {
        size_t chunk;
        InterpVar* top;
        InterpVar* end;
    };
    // `count` slots for a new frame; they hold no owner.
    InterpVar* push(int32_t count, Mark* mark) {
        *mark = Mark{chunk_, top_, end_};
        if (static_cast<size_t>(end_ - top_) >= static_cast<size_t>(count)) {
            InterpVar* base = top_;
            top_ += count;
            return base;
        }
        return push_in_new_chunk(count);
    }
    void pop(const Mark& mark) {
        chunk_ = mark.chunk;
        top_ = mark.top;
        end_ = mark.end;
    }
    Mark mark() const { return Mark{chunk_, top_, end_}; }
    // Gives back every slot above `mark` whose arenas a released runtime
    // context already freed: their owners are forgotten, not dropped.
    void forget_above(const Mark& mark);
    // An empty stack with its first chunk, for a new run.
    void reset();
    // Frees every chunk.
    void release();

private:
    InterpVar* push_in_new_chunk(int32_t count);

    std::vector<std::pair<InterpVar*, size_t>> chunks_;  // storage and slot count
    size_t chunk_ = 0;
    InterpVar* top_ = nullptr;
    InterpVar* end_ = nullptr;
};

// Per-run state: the slot stack and the prepared code (the Program owns it).
struct ProgramCode;
struct InterpState {
    SlotStack slots;
    ProgramCode* code = nullptr;
};
extern InterpState g_interp_state;
inline InterpState& interp_state() { return g_interp_state; }

// The member name of an enum value; null when it names no member of its declaration.
const char* value_enum_member(const InterpValue& value);

inline bool value_has_heap_parts(const InterpValue& value) {
    return value.kind == TYPE_STRING || value.child_count > 0 || value.array_length > 0 || value_is_flat(value);
}

// Byte length of a string value (a missing text is empty).
inline size_t value_text_length(const InterpValue& value) {
    uint32_t size = value.text_size & ~kTextKnownValid;
    if (size) return size - 1;
    return value.text ? std::strlen(value.text) : 0;
}

// Whether the text was built from texts known to be valid UTF-8 (or checked
// once), so that the text built-ins need not check it again.
inline bool value_text_known_valid(const InterpValue& value) { return value.text_size & kTextKnownValid; }

struct InterpEnv;
InterpValue value_deep_copy(const InterpValue& value, VexlaArena* arena);
// A function's result as its caller gets it, in the caller's scratch arena:
// a value that one of the borrowed parameters `lent` holds (or holds with
// items appended to its storage) is the caller's already, and only what was
// added is copied.
InterpValue value_returned(const InterpValue& value, const InterpValue* lent, int32_t lent_count, InterpEnv* caller);
// list_append: `list` one item longer; the argument itself is never changed.
// New storage comes from the frame's scratch arena.
InterpValue list_append_value(InterpEnv* env, const InterpValue& list, const InterpValue& item);
// The two texts joined in `arena` (a missing text counts as empty).
InterpValue text_concat(VexlaArena* arena, const InterpValue& left, const InterpValue& right);
// `slot += right` for a string variable: appended in place when the slot's
// own storage has room, else copied once into storage with room to spare, so
// a string built piece by piece grows in linear time.
void var_append_text(InterpVar& slot, const InterpValue& right);

// Binding a value to a declared or static kind: TYPE_UNKNOWN keeps the value's own kind,
// f64 converts an integer, any other kind relabels the value.
// A value already of the kind is left unwritten: a fresh narrow store into a
// record that is read whole right after stalls the read.
inline void value_adjust_kind_in_place(InterpValue& value, TypeKind kind) {
    if (kind == TYPE_UNKNOWN || value.kind == kind) return;
    if (kind == TYPE_F64 && value.kind != TYPE_F64) {
        int64_t integer = value.integer;
        value.number = static_cast<double>(integer);
    }
    value.kind = kind;
}

inline InterpValue value_adjust_kind(InterpValue value, TypeKind kind) {
    value_adjust_kind_in_place(value, kind);
    return value;
}
void var_store_value_slow(InterpVar& slot, const InterpValue& value);
// Stores `value`, whose heap parts all live in `arena` (made for it alone),
// and gives the slot that arena instead of a copy. `settled` is the arena's
// bytes that hold live parts, when another variable had the arena before.
void var_adopt(InterpVar& slot, const InterpValue& value, VexlaArena* arena, uint64_t settled = UINT64_MAX);
// Writes `value` into `place`, a part of the slot's own value (a field or an
// item), copying its heap parts into the slot's arena.
void var_write_part(InterpVar& slot, InterpValue& place, const InterpValue& value);
// `list` (the slot's value or a part of it) one item longer: the item is
// added to the list's own storage, which grows inside the slot's arena.
void var_append_item(InterpVar& slot, InterpValue& list, const InterpValue& item);
// `x = list_append(x, item)` for a variable x that holds an empty list and
// no arena: x becomes the list of `item` alone, made with room to grow in an
// arena of its own.
void var_append_first(InterpVar& slot, const InterpValue& item);
// Scalars without previous storage, the common case in loops, are stored in place.
inline void var_store_value(InterpVar& slot, const InterpValue& value) {
    if (!slot.owner && !value_has_heap_parts(value)) {
        slot.value = value;
        return;
    }
    var_store_value_slow(slot, value);
}
// Makes `value` the number `integer` of `kind` (value_int) field by field:
// building a record elsewhere and copying it would make the processor wait
// for the mixed-size stores to land before the copy can read them.
inline void value_set_int(InterpValue& value, TypeKind kind, int64_t integer) {
    value.kind = kind;
    value.child_count = 0;
    value.integer = integer;
    value.text = nullptr;
    value.array_length = 0;
    value.text_size = 0;
}

// Whether an item can be appended to `list` in its own storage: the storage
// has room and no longer list shares it.
inline bool list_has_room(const InterpValue& list) {
    const ListStore* store = list.list_store;
    return store && store->items == list.children && store->used == list.child_count && store->used < store->capacity;
}

// var_append_item for a number item, written straight into its place when
// there is room: no parts, so nothing to settle and no bytes that could call
// for a collection.
inline void var_append_number(InterpVar& slot, InterpValue& list, TypeKind kind, int64_t number) {
    if (list_has_room(list)) [[likely]] {
        ListStore* store = list.list_store;
        value_set_int(static_cast<InterpValue*>(store->items)[store->used++], kind, number);
        list.child_count = store->used;
        return;
    }
    InterpValue item;
    value_set_int(item, kind, number);
    var_append_item(slot, list, item);
}

// Stores a number into a variable (as var_store_value of value_int would).
inline void var_set_int(InterpVar& slot, TypeKind kind, int64_t integer) {
    if (slot.owner) {
        InterpValue value;
        value_set_int(value, kind, integer);
        var_store_value_slow(slot, value);
        return;
    }
    value_set_int(slot.value, kind, integer);
}

// Defines a variable in its slot with the value adjusted to the declared kind.
inline void var_define(InterpVar& slot, TypeKind declared_kind, const InterpValue& value) {
    var_store_value(slot, value_adjust_kind(value, declared_kind));
}
// What a variable of a type that can hold no heap data keeps in its frame,
// at its place there, instead of in an arena: the parts of its value (a flat
// struct's bytes, an Option's payload record, a struct's field records), each
// followed by what it holds in turn. True when `value` has that shape; a value
// made otherwise takes an arena as any other.
bool value_keepable(const InterpValue& value);
// Defines a variable that keeps its value at `place` in its frame, `size`
// bytes (null: the variable has no place there and takes an arena).
void var_define_kept(InterpVar& slot, uint8_t* place, uint32_t size, const InterpValue& value);
// Drops the storage of slots [from, to): the variables a scope declared.
inline void vars_drop(InterpVar* vars, int32_t from, int32_t to) {
    for (int32_t i = from; i < to; ++i) {
        if (vars[i].owner) vexla_value_owner_drop(&vars[i].owner);
    }
}
[[noreturn]] void interp_too_many_vars();
[[noreturn]] void env_var_not_found(const std::string& name);

// The frame's scratch arena and frame arena, made on first use: most
// statements compute only scalars and never need one.
VexlaArena* interp_scratch(InterpEnv* env);
VexlaArena* interp_frame_arena(InterpEnv* env);

// The interpreter's own lines (interp/messages.cpp). The lines on standard
// output are those of malformed trees and failed look-ups.
enum class InterpMessage {
    runtime_error,  // cause
    array_index,    // index, length
    text_index,     // index
    not_indexable,
    unprintable_value,
    invalid_expression,
    unknown_operator,
    too_many_variables,
    variable_not_found,  // name
    function_not_found,  // name
    one_argument,        // function
    api_listening,       // port
    count,
};
const MessageRow<InterpMessage>& interp_message_row(InterpMessage id);

// Prints the line of `id` and ends the run. The program's own output is
// flushed first, so that it stays before the line also in one log.
template <class... Args>
[[noreturn]] void interp_fail(InterpMessage id, Args... args) {
    std::fflush(stdout);
    print_message(interp_message_row(id), args...);
    std::fflush(stdout);
    vexla_runtime_abort();
}
// Prints "Vexla runtime hatasi: <text>" on standard error and ends the run.
[[noreturn]] void interp_runtime_error(const char* text);
void interp_check_finite(double x);

InterpValue interp_compound_assign(InterpEnv* env, const InterpValue& old_value, int32_t op, const InterpValue& right,
                                   TypeKind target_kind);
// Calls a user function: the arguments are bound to its parameters, its body
// runs in a frame of its own, and the result lands in the caller's scratch arena.
InterpValue interp_call_function(InterpEnv* caller, const StmtNode* decl, const InterpValue* args, int32_t arg_count);
// A value that a function returns (or `?` propagates), placed where its
// caller's statement can use it.
InterpValue interp_return_value(InterpEnv* env, const InterpValue& value);
// `handed`: the record of a binding that takes the result (InterpEnv::result_owner), or null.
InterpValue interp_call_code(InterpEnv* caller, const FunctionCode* function, const InterpValue* args,
                             int32_t arg_count, HandedOwner* handed = nullptr);

// Built-in calls: a row of the shared table, or a special name. The call is
// resolved once, when the program is prepared.
InterpValue interp_call_builtin_row(InterpEnv* env, const ExprCode* call, int32_t row);
InterpValue interp_call_special(InterpEnv* env, const ExprCode* call, int32_t special);
// to_json, server_start, server_env, api_portal and app_run in their spellings.
InterpValue interp_call_service_special(InterpEnv* env, const ExprCode* call, int32_t special);
InterpValue interp_to_string(VexlaArena* arena, const InterpValue& value);
InterpValue interp_eval_from_json(InterpEnv* env, const ExprCode* code);
// Evaluates the call's first `count` arguments into `out`; false when a return became pending.
bool interp_eval_args(InterpEnv* env, const ExprCode* call, InterpValue* out, size_t count);

// JSON conversion by static type (kind plus struct, enum or instance name).
// Encoding raises a runtime error for what has no JSON form; decoding gives 0
// and an error code (static, or "missing_field:<name>" in the arena).
const char* value_to_json(VexlaArena* arena, const Program* program, const InterpValue& value, TypeKind kind,
                          const std::string& type_name);
int value_from_json(VexlaArena* arena, const Program* program, const char* text, TypeKind kind,
                    const std::string& type_name, InterpValue* out, const char** error);

// Serving routed functions: app_run and app_run_max in both spellings.
InterpValue interp_app_run(InterpEnv* env, const ExprCode* call);
// A request text (path or query) as a parameter of `kind`; 0 when it does not convert.
int interp_parse_param(const char* text, TypeKind kind, InterpValue* out);
// Answers the request with {"error":code[,"detail":detail]}, built in `arena`.
void interp_web_send_error_json(VexlaArena* arena, int32_t status, const char* code, const char* detail);

// Option and Result values; a payload is one child allocated in `arena`.
// `tag` is the variant index: Some and Ok 0, None and Err 1.
InterpValue value_variant(VexlaArena* arena, TypeKind kind, int64_t tag, const InterpValue& payload);
InterpValue value_some(VexlaArena* arena, const InterpValue& payload);
InterpValue value_none();
InterpValue value_ok(VexlaArena* arena, const InterpValue& payload);
InterpValue value_err(VexlaArena* arena, const char* code);

// Value constructors.
inline InterpValue value_of_kind(TypeKind kind) {
    InterpValue value{};
    value.kind = kind;
    return value;
}

inline InterpValue value_int(TypeKind kind, int64_t integer) {
    InterpValue value = value_of_kind(kind);
    value.integer = integer;
    return value;
}

inline InterpValue value_f64(double number) {
    InterpValue value = value_of_kind(TYPE_F64);
    value.number = number;
    return value;
}

// A number value read as f64: an integer converts.
inline double value_as_f64(const InterpValue& value) {
    return value.kind == TYPE_F64 ? value.number : static_cast<double>(value.integer);
}

inline InterpValue value_text(const char* text) {
    InterpValue value = value_of_kind(TYPE_STRING);
    value.text = text;
    return value;
}

// A string whose byte length is known, and whether it is known to be valid
// UTF-8; lengths that do not fit the record stay unmeasured.
inline InterpValue value_text_sized(const char* text, size_t length, bool known_valid = false) {
    InterpValue value = value_text(text);
    if (length < kTextKnownValid - 1) value.text_size = static_cast<uint32_t>(length + 1);
    if (known_valid) value.text_size |= kTextKnownValid;
    return value;
}

// Makes `value` value_text_sized(text, length, known_valid) field by field,
// as value_set_int does and for the same reason.
inline void value_set_text_sized(InterpValue& value, const char* text, size_t length, bool known_valid) {
    uint32_t size = length < kTextKnownValid - 1 ? static_cast<uint32_t>(length + 1) : 0;
    value.kind = TYPE_STRING;
    value.child_count = 0;
    value.integer = 0;
    value.text = text;
    value.array_length = 0;
    value.text_size = known_valid ? size | kTextKnownValid : size;
}

// A text that a runtime function made and that is valid UTF-8 by its contract.
inline InterpValue value_text_valid(const char* text) {
    if (!text) text = "";
    return value_text_sized(text, std::strlen(text), true);
}

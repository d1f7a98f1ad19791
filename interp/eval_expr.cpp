// Expression evaluation. The checker's annotations decide kinds; only what
// types cannot promise is checked here: overflow, division by zero, finite
// f64 results, the byte range, bounds and struct-field shape.
//
// Every node has two entry points: `eval` gives the whole value record and
// `eval_int` its `integer` field. Nodes of integral kind whose operands are
// integral too (and hold no `?`) compute on plain numbers, so an arithmetic
// expression never builds a record until a statement needs one.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "frontend/frontend.h"
#include "frontend/token.h"
#include "interp/code.h"
#include "interp/int_ops.h"
#include "runtime/vexla_numeric.h"

// Routes a message through interp_fail as a runtime error; the file's own comments rely on this
// ending the run, so callers do not continue after it.
void interp_runtime_error(const char* text) { interp_fail(InterpMessage::runtime_error, text); }

// Rejects NaN and both infinities. f64_arithmetic calls it on every result, so 1e300 * 1e300 ends
// the run instead of producing infinity.
void interp_check_finite(double x) {
    if (!std::isfinite(x)) interp_runtime_error("f64 sonlu olmayan sonuc");
}

namespace {

// The value returned while a `?` is leaving the function. Callers see return_pending and discard
// it, so its contents never matter.
InterpValue empty_value() { return InterpValue{}; }

// Set by eval_propagate. Every record evaluator tests it right after each child, so once a `?`
// fails, no later operand or field is evaluated.
bool return_pending(const InterpEnv* env) { return env->return_flag != 0; }

using namespace int_ops;

// ---- operand forms ------------------------------------------------------------------
// A variable or a constant operand is read in place instead of through a call.

struct FromNode {
    // The general operand form: an indirect call through the operand's own integer evaluator.
    static int64_t get(InterpEnv* env, const ExprCode* code) { return code->eval_int(env, code); }
};
struct FromSlot {
    // Performs the same read as int_slot, inlined so that a variable operand costs no indirect
    // call.
    static int64_t get(InterpEnv* env, const ExprCode* code) { return env->vars[code->slot].value.integer; }
};
struct FromConst {
    // Performs the same read as int_const, inlined.
    static int64_t get(InterpEnv*, const ExprCode* code) { return code->imm; }
};

// Reads the left operand before the right, the same order eval_binary uses, so side effects inside
// operands happen in the same order on both paths.
template <class Op, class L, class R>
int64_t int_binary(InterpEnv* env, const ExprCode* code) {
    int64_t a = L::get(env, code->a);
    int64_t b = R::get(env, code->b);
    return Op::apply(a, b);
}

// How pick_forms reads an operand. form_of derives it from the operand's bound integer evaluator.
enum Form { FORM_NODE, FORM_SLOT, FORM_CONST };

template <class Op>
ExprIntFn pick_forms(Form left, Form right) {
    if (left == FORM_SLOT && right == FORM_CONST) return &int_binary<Op, FromSlot, FromConst>;
    if (left == FORM_SLOT && right == FORM_SLOT) return &int_binary<Op, FromSlot, FromSlot>;
    if (left == FORM_SLOT) return &int_binary<Op, FromSlot, FromNode>;
    if (right == FORM_CONST) return &int_binary<Op, FromNode, FromConst>;
    if (right == FORM_SLOT) return &int_binary<Op, FromNode, FromSlot>;
    return &int_binary<Op, FromNode, FromNode>;
}

// Null when `op` is neither arithmetic nor a comparison.
ExprIntFn pick_int_binary(int32_t op, bool wide, Form left, Form right) {
    // Takes a generic lambda so that each operation struct yields its own instance;
    // decltype(operation) names that struct, for example Eq.
    auto forms = [&](auto operation) { return pick_forms<decltype(operation)>(left, right); };
    switch (op) {
    case TOKEN_EQUAL_EQUAL: return forms(Eq{});
    case TOKEN_BANG_EQUAL: return forms(Ne{});
    case TOKEN_GREATER: return forms(Gt{});
    case TOKEN_GREATER_EQUAL: return forms(Ge{});
    case TOKEN_LESS: return forms(Lt{});
    case TOKEN_LESS_EQUAL: return forms(Le{});
    }
    // Arithmetic operators go to with_arithmetic, which picks the operation by op and width. For
    // anything else, the last lambda returns a null ExprIntFn, and bind_binary then keeps the
    // record path.
    return with_arithmetic(op, wide, forms, [] { return ExprIntFn{}; });
}

// ---- integer-only nodes -----------------------------------------------------------

InterpValue eval_from_int(InterpEnv* env, const ExprCode* code) {
    // The record is built only here, at the end. value_kind was recorded by set_int when the node
    // was bound.
    return value_int(code->value_kind, code->eval_int(env, code));
}

// The fallback integer path for nodes that are not int_only: it builds the whole record and keeps
// only its integer field.
int64_t int_from_eval(InterpEnv* env, const ExprCode* code) { return code->eval(env, code).integer; }

int64_t int_const(InterpEnv*, const ExprCode* code) { return code->imm; }

// Besides reading the slot, the address of this function marks an identifier for form_of, which
// compares function pointers against it.
int64_t int_slot(InterpEnv* env, const ExprCode* code) { return env->vars[code->slot].value.integer; }

// Short-circuits, and the result is normalised to 0 or 1, so `5 && 3` gives 1, not 3.
int64_t int_and(InterpEnv* env, const ExprCode* code) {
    if (interp_eval_int(env, code->a) == 0) return 0;
    return interp_eval_int(env, code->b) != 0;
}

int64_t int_or(InterpEnv* env, const ExprCode* code) {
    if (interp_eval_int(env, code->a) != 0) return 1;
    return interp_eval_int(env, code->b) != 0;
}

int64_t int_not(InterpEnv* env, const ExprCode* code) { return interp_eval_int(env, code->a) == 0; }

// Computes the negation as 0 - x through the i64 subtraction, so negation gets whatever checks
// that subtraction applies.
int64_t int_negate_i64(InterpEnv* env, const ExprCode* code) { return I64Sub::apply(0, interp_eval_int(env, code->a)); }

// Handles every non-i64 integral result kind that bind_unary sends here, using the 32-bit
// subtraction.
int64_t int_negate_i32(InterpEnv* env, const ExprCode* code) { return I32Sub::apply(0, interp_eval_int(env, code->a)); }

// vexla_byte_checked does the range test here; eval_byte_cast tests the same 0..255 range inline.
int64_t int_byte_cast(InterpEnv* env, const ExprCode* code) {
    return vexla_byte_checked(interp_eval_int(env, code->a));
}

// ---- value nodes --------------------------------------------------------------------

InterpValue eval_f64_const(InterpEnv*, const ExprCode* code) { return value_f64(code->number); }

// imm holds the literal's byte length, computed at preparation. text_known_valid passes on whether
// the text was already found to be valid UTF-8.
InterpValue eval_string_literal(InterpEnv*, const ExprCode* code) {
    return value_text_sized(code->node->text.c_str(), static_cast<size_t>(code->imm), code->text_known_valid);
}

// The slot was resolved at preparation, so no lookup by name happens at run time.
InterpValue eval_slot(InterpEnv* env, const ExprCode* code) { return env->vars[code->slot].value; }

// Chosen when the identifier has no slot. The error is raised by name only if this node is
// actually evaluated.
InterpValue eval_missing_var(InterpEnv*, const ExprCode* code) { env_var_not_found(code->node->text); }

// Bound to any node whose kind has no evaluator of its own.
InterpValue eval_invalid(InterpEnv*, const ExprCode*) { interp_fail(InterpMessage::invalid_expression); }

// The integer is the member's index. enum_decl records which enum the value belongs to.
InterpValue eval_enum_member(InterpEnv*, const ExprCode* code) {
    InterpValue value = value_int(TYPE_ENUM, code->node->member_index);
    value.enum_decl = code->node->enum_decl;
    return value;
}

InterpValue eval_list_empty(InterpEnv*, const ExprCode*) { return value_of_kind(TYPE_LIST); }

// Relies on the six comparison tokens being contiguous in the token enum, from EQUAL_EQUAL to
// LESS_EQUAL; reordering the tokens would break this test.
bool is_comparison(int32_t op) { return op >= TOKEN_EQUAL_EQUAL && op <= TOKEN_LESS_EQUAL; }

template <class T>
int64_t compare(int32_t op, T a, T b) {
    switch (op) {
    case TOKEN_EQUAL_EQUAL: return a == b;
    case TOKEN_BANG_EQUAL: return a != b;
    case TOKEN_GREATER: return a > b;
    case TOKEN_GREATER_EQUAL: return a >= b;
    case TOKEN_LESS: return a < b;
    default: return a <= b;
    }
}

// Integer +, -, *, /, % by the result kind.
InterpValue integer_arithmetic(int32_t op, int64_t left, int64_t right, TypeKind kind, bool compound) {
    // arithmetic_operator gives the plain operator for op, including the compound forms that
    // interp_compound_assign passes. Only TYPE_I64 selects the 64-bit operations; every other kind
    // uses the 32-bit ones.
    return with_arithmetic(
        arithmetic_operator(op, compound), kind == TYPE_I64,
        [&](auto operation) { return value_int(kind, decltype(operation)::apply(left, right)); },
        [&]() -> InterpValue {
            // Compound and plain operators report different errors; the plain case goes through
            // the generic unknown-operator message.
            if (compound) interp_runtime_error("Gecersiz bilesik operator");
            interp_fail(InterpMessage::unknown_operator);
        });
}

// f64 +, -, *, /: division by zero and results that are not finite end the run.
double f64_arithmetic(int32_t op, double a, double b, bool compound) {
    // Assigned in every case that reaches interp_check_finite, because the default case ends the
    // run.
    double result;
    switch (arithmetic_operator(op, compound)) {
    case TOKEN_PLUS: result = a + b; break;
    case TOKEN_MINUS: result = a - b; break;
    case TOKEN_STAR: result = a * b; break;
    // Zero is tested before dividing; the test is also true for -0.0.
    case TOKEN_SLASH:
        if (b == 0.0) interp_runtime_error("f64 sifira bolme");
        result = a / b;
        break;
    // Reached only by an operator that arithmetic_operator does not map to one of these four, such
    // as %.
    default: interp_runtime_error(compound ? "Gecersiz bilesik f64 operatoru" : "Gecersiz f64 operatoru");
    }
    // Catches overflow to infinity and NaN results; finite operands alone do not guarantee a
    // finite result.
    interp_check_finite(result);
    return result;
}

// Any mix with an f64 operand is converted through value_as_f64, so i32 + f64 computes in double.
InterpValue f64_binary(const ExprNode* node, const InterpValue& left, const InterpValue& right) {
    double a = value_as_f64(left);
    double b = value_as_f64(right);
    // Comparisons give bool. For arithmetic, the node's result kind then replaces the kind that
    // value_f64 set.
    if (is_comparison(node->op)) return value_int(TYPE_BOOL, compare(node->op, a, b));
    InterpValue value = value_f64(f64_arithmetic(node->op, a, b, false));
    value.kind = node->result_kind;
    return value;
}

bool text_equal(const InterpValue& left, const InterpValue& right) {
    // text_size carries the kTextKnownValid flag bit, which is masked off to get the length.
    uint32_t left_size = left.text_size & ~kTextKnownValid;
    uint32_t right_size = right.text_size & ~kTextKnownValid;
    // A size of 0 means the length is not available for the shortcut, so such texts always go to
    // strcmp. Sizes 3 and 5, for example, give false without any scan. A null text compares as an
    // empty one.
    if (left_size && right_size && left_size != right_size) return false;
    return std::strcmp(left.text ? left.text : "", right.text ? right.text : "") == 0;
}

// The record path for every binary node. It is the only path for operands that may hold `?` or
// that are not integral.
InterpValue eval_binary(InterpEnv* env, const ExprCode* code) {
    const ExprNode* node = code->node;
    InterpValue left = interp_eval(env, code->a);
    if (return_pending(env)) return empty_value();
    // Short-circuits: the right operand is evaluated only when the left one does not decide the
    // result. Truthiness is read from the integer field.
    if (node->op == TOKEN_AMP_AMP || node->op == TOKEN_PIPE_PIPE) {
        bool left_true = left.integer != 0;
        if (node->op == TOKEN_PIPE_PIPE && left_true) return value_int(TYPE_BOOL, 1);
        if (node->op == TOKEN_AMP_AMP && !left_true) return value_int(TYPE_BOOL, 0);
        InterpValue right = interp_eval(env, code->b);
        if (return_pending(env)) return empty_value();
        return value_int(TYPE_BOOL, right.integer != 0);
    }
    InterpValue right = interp_eval(env, code->b);
    if (return_pending(env)) return empty_value();

    // f64 is tested first, so any mix involving an f64 never reaches the text or integer branches.
    if (left.kind == TYPE_F64 || right.kind == TYPE_F64) return f64_binary(node, left, right);
    if (node->op == TOKEN_PLUS && left.kind == TYPE_STRING && right.kind == TYPE_STRING) {
        // The concatenation lives in the scratch arena.
        return text_concat(interp_scratch(env), left, right);
    }
    // Ordering comparisons, and equality on anything other than two texts, compare the integer
    // field, which covers bool, byte and enum as well as numbers.
    if (is_comparison(node->op)) {
        if ((node->op == TOKEN_EQUAL_EQUAL || node->op == TOKEN_BANG_EQUAL) && left.kind == TYPE_STRING &&
            right.kind == TYPE_STRING) {
            bool equal = text_equal(left, right);
            return value_int(TYPE_BOOL, node->op == TOKEN_EQUAL_EQUAL ? equal : !equal);
        }
        return value_int(TYPE_BOOL, compare(node->op, left.integer, right.integer));
    }
    return integer_arithmetic(node->op, left.integer, right.integer, node->result_kind, false);
}

InterpValue eval_negate(InterpEnv* env, const ExprCode* code) {
    const ExprNode* node = code->node;
    InterpValue operand = interp_eval(env, code->a);
    if (return_pending(env)) return empty_value();
    // An f64 negation keeps its own helper and never takes the integer path; bind_unary excludes
    // it from the integer path.
    if (node->result_kind == TYPE_F64) return value_f64(vexla_f64_neg(value_as_f64(operand)));
    if (node->result_kind == TYPE_I64) return value_int(TYPE_I64, I64Sub::apply(0, operand.integer));
    return value_int(node->result_kind, I32Sub::apply(0, operand.integer));
}

InterpValue eval_not(InterpEnv* env, const ExprCode* code) {
    InterpValue operand = interp_eval(env, code->a);
    if (return_pending(env)) return empty_value();
    return value_int(TYPE_BOOL, operand.integer == 0);
}

InterpValue eval_byte_cast(InterpEnv* env, const ExprCode* code) {
    InterpValue operand = interp_eval(env, code->a);
    if (return_pending(env)) return empty_value();
    // The cast to unsigned turns negatives into huge numbers, so a single test rejects both below
    // 0 and above 255; -1 becomes 2^64 - 1.
    if (static_cast<uint64_t>(operand.integer) > 255u) interp_runtime_error("byte araligi disinda (0..255)");
    return value_int(TYPE_BYTE, operand.integer);
}

InterpValue eval_variant(InterpEnv* env, const ExprCode* code) {
    const ExprNode* node = code->node;
    // A variant without a payload is just its index in the integer field.
    if (!code->a) return value_int(node->result_kind, node->variant_index);
    InterpValue payload = value_adjust_kind(interp_eval(env, code->a), node->payload_kind);
    if (return_pending(env)) return empty_value();
    // The payload is copied into a variant built in the scratch arena.
    return value_variant(interp_scratch(env), node->result_kind, node->variant_index, payload);
}

// Variant index 0 is the success case, as eval_propagate also assumes. The right side is evaluated
// only when the left side is a failure.
InterpValue eval_coalesce(InterpEnv* env, const ExprCode* code) {
    const ExprNode* node = code->node;
    InterpValue left = interp_eval(env, code->a);
    if (return_pending(env)) return empty_value();
    if (left.integer == 0) {
        // coalesce_mode 1 gives the success payload instead of the whole variant.
        if (node->coalesce_mode == 1 && left.child_count > 0) return left.children[0];
        return left;
    }
    InterpValue right = interp_eval(env, code->b);
    if (return_pending(env)) return empty_value();
    return value_adjust_kind(right, node->result_kind);
}

InterpValue eval_propagate(InterpEnv* env, const ExprCode* code) {
    InterpValue operand = interp_eval(env, code->a);
    if (return_pending(env)) return empty_value();
    // Success gives the payload, or an empty value for a payload-less success.
    if (operand.integer == 0) return operand.child_count > 0 ? operand.children[0] : empty_value();
    // Err / None leaves the function: the failure becomes its return value.
    InterpValue failure = value_int(operand.kind, 1);
    if (operand.kind == TYPE_RESULT && operand.child_count > 0) {
        failure = interp_return_value(env, value_variant(interp_scratch(env), TYPE_RESULT, 1, operand.children[0]));
    }
    // The return value is set before the flag. From here, each enclosing evaluator returns empty
    // values until the function is left.
    env->return_value = failure;
    env->return_flag = 1;
    return empty_value();
}

// A struct literal of a flat struct: its bytes in the scratch arena.
InterpValue eval_flat_struct_literal(InterpEnv* env, const ExprCode* code) {
    const ExprNode* node = code->node;
    const FlatLayout* layout = code->flat;
    // The bytes are zeroed, so any field the loop does not write reads as zero.
    auto* bytes = static_cast<uint8_t*>(vexla_arena_alloc_zero(interp_scratch(env), layout->size));
    int32_t count = static_cast<int32_t>(layout->fields.size());
    // code->list runs parallel to node->fields: entry i is the prepared value of literal field i.
    for (size_t i = 0; i < node->fields.size(); ++i) {
        const StructLiteralField& field = node->fields[i];
        InterpValue item = interp_eval(env, code->list[i]);
        if (return_pending(env)) return empty_value();
        // field_index is checked against the layout before flat_store writes at its offset, so no
        // write lands outside the allocation.
        if (field.field_index < 0 || field.field_index >= count) interp_runtime_error("Gecersiz yapi alani");
        const FlatField& place = layout->fields[field.field_index];
        flat_store(place, bytes + place.offset, item);
    }
    // The result refers to the arena bytes through the layout; the bytes are not copied here.
    return flat_view(layout, bytes);
}

InterpValue eval_struct_literal(InterpEnv* env, const ExprCode* code) {
    const ExprNode* node = code->node;
    InterpValue value = value_of_kind(TYPE_STRUCT);
    int32_t count = static_cast<int32_t>(node->fields.size());
    // The child count is the number of fields the literal names, and each field_index must fall
    // below it.
    if (count == 0) return value;
    // vexla_size_mul computes the byte size. The zeroed memory leaves any unwritten child as an
    // all-zero record.
    value.children = static_cast<InterpValue*>(
        vexla_arena_alloc_zero(interp_scratch(env), vexla_size_mul(count, sizeof(InterpValue))));
    value.child_count = count;
    for (int32_t i = 0; i < count; ++i) {
        const StructLiteralField& field = node->fields[i];
        InterpValue item = interp_eval(env, code->list[i]);
        if (return_pending(env)) return empty_value();
        if (field.field_index < 0 || field.field_index >= count) interp_runtime_error("Gecersiz yapi alani");
        // Children are placed by field index, not by position, so a literal may list fields in any
        // order.
        value.children[field.field_index] = value_adjust_kind(item, field.field_kind);
    }
    return value;
}

// Field `index` of a flat struct; a bad index ends the run.
const FlatField& flat_field(const InterpValue& object, int32_t index) {
    const std::vector<FlatField>& fields = object.layout->fields;
    if (index < 0 || static_cast<size_t>(index) >= fields.size()) interp_runtime_error("Gecersiz yapi alani");
    return fields[static_cast<size_t>(index)];
}

// Flat values are read out of their bytes at the field's offset. Record structs are checked for
// kind and index first.
InterpValue field_of(const InterpValue& object, int32_t index) {
    if (value_is_flat(object)) {
        const FlatField& field = flat_field(object, index);
        return flat_load(field, object.bytes + field.offset);
    }
    if (object.kind != TYPE_STRUCT || index < 0 || index >= object.child_count) {
        interp_runtime_error("Gecersiz yapi alani");
    }
    return object.children[index];
}

InterpValue eval_field(InterpEnv* env, const ExprCode* code) {
    InterpValue object = interp_eval(env, code->a);
    if (return_pending(env)) return empty_value();
    return field_of(object, code->node->field_index);
}

// The number in field `index` of `object`, of number-like kind, read in place.
int64_t int_field_in(const InterpValue& object, int32_t index) {
    if (value_is_flat(object)) {
        const FlatField& field = flat_field(object, index);
        return flat_load_int(field.kind, object.bytes + field.offset);
    }
    return field_of(object, index).integer;
}

// `e.x` for a number-like x.
int64_t int_field(InterpEnv* env, const ExprCode* code) {
    return int_field_in(interp_eval(env, code->a), code->node->field_index);
}

// The same for a field of a variable, `p.x`, read where the variable holds it.
int64_t int_field_of_slot(InterpEnv* env, const ExprCode* code) {
    return int_field_in(env->vars[code->a->slot].value, code->node->field_index);
}

// Array items are kept as 32-bit integers; low32 keeps the low half of each item's integer field.
InterpValue eval_array_literal(InterpEnv* env, const ExprCode* code) {
    InterpValue value = value_of_kind(TYPE_ARRAY);
    int32_t count = static_cast<int32_t>(code->list.size());
    if (count == 0) return value;
    value.array_items =
        static_cast<int32_t*>(vexla_arena_alloc(interp_scratch(env), vexla_size_mul(count, sizeof(int32_t))));
    for (int32_t i = 0; i < count; ++i) {
        InterpValue item = interp_eval(env, code->list[i]);
        if (return_pending(env)) return empty_value();
        value.array_items[i] = low32(item.integer);
    }
    // The length is set only after every item is stored.
    value.array_length = count;
    return value;
}

// The number at `index` of a list of numbers, an array or a text.
int64_t int_item(const InterpValue& object, int32_t index) {
    switch (object.kind) {
    case TYPE_LIST: list_check_index(object.child_count, index); return object.children[index].integer;
    case TYPE_ARRAY:
        if (index >= 0 && index < object.array_length) return object.array_items[index];
        interp_fail(InterpMessage::array_index, index, object.array_length);
    case TYPE_STRING:
        if (index >= 0 && static_cast<size_t>(index) < value_text_length(object)) {
            return static_cast<unsigned char>(object.text[index]);
        }
        interp_fail(InterpMessage::text_index, index);
    default: interp_fail(InterpMessage::not_indexable);
    }
}

// The object is evaluated before the index. Anything but a List yields an i32 built from int_item.
InterpValue eval_index(InterpEnv* env, const ExprCode* code) {
    InterpValue object = interp_eval(env, code->a);
    if (return_pending(env)) return empty_value();
    InterpValue index_value = interp_eval(env, code->b);
    if (return_pending(env)) return empty_value();
    // Only the low 32 bits of the index are used.
    int32_t index = low32(index_value.integer);
    if (object.kind != TYPE_LIST) return value_int(TYPE_I32, int_item(object, index));
    list_check_index(object.child_count, index);
    // code->flat, when set, tells list_item that the items are packed flat structs.
    return list_item(object, index, code->flat);
}

// `v[i]` of a variable whose items are numbers: read in place, no record
// built. The index cannot change the variable (a call sees none of the
// caller's variables), so reading the variable after it is the same. `Index`
// reads a variable or a constant index in place.
template <class Index>
int64_t int_index_of_slot(InterpEnv* env, const ExprCode* code) {
    // The index is computed before the variable is read, so the reference taken next is current.
    int32_t index = low32(Index::get(env, code->b));
    const InterpValue& object = env->vars[code->a->slot].value;
    // Lists are tested first as the expected case; arrays and texts fall back to int_item.
    if (object.kind == TYPE_LIST) [[likely]] {
        list_check_index(object.child_count, index);
        return object.children[index].integer;
    }
    return int_item(object, index);
}

// Picks the instance by the index's form; a FORM_NODE index gets the general reader.
ExprIntFn pick_index_of_slot(Form index) {
    switch (index) {
    case FORM_SLOT: return &int_index_of_slot<FromSlot>;
    case FORM_CONST: return &int_index_of_slot<FromConst>;
    case FORM_NODE: break;
    }
    return &int_index_of_slot<FromNode>;
}

// ---- choosing evaluators ------------------------------------------------------------

Form form_of(const ExprCode* code) {
    // Compares function pointers, so the operands must be bound before their parent; an unbound
    // operand counts as FORM_NODE.
    if (code->eval_int == &int_slot) return FORM_SLOT;
    if (code->eval_int == &int_const) return FORM_CONST;
    return FORM_NODE;
}

// Makes `code` an integer-only node computed by `fn`, its value of `kind`.
void set_int(ExprCode& code, ExprIntFn fn, TypeKind kind) {
    code.eval_int = fn;
    code.eval = &eval_from_int;
    code.value_kind = kind;
    code.int_only = true;
}

void bind_literal(ExprCode& code) {
    const ExprNode* node = code.node;
    switch (node->literal_kind) {
    case LIT_NUMBER:
        if (node->result_kind == TYPE_F64) code.eval = &eval_f64_const;
        else set_int(code, &int_const, node->result_kind);
        return;
    case LIT_STRING: code.eval = &eval_string_literal; return;
    case LIT_BOOL: set_int(code, &int_const, TYPE_BOOL); return;
    case LIT_IDENTIFIER:
        // A slot of -1 means no variable was in scope when the code was prepared.
        if (code.slot < 0) {
            code.eval = &eval_missing_var;
            return;
        }
        // An identifier gets a direct integer read but is not made int_only, because its value may
        // be of any kind.
        code.eval = &eval_slot;
        code.eval_int = &int_slot;
        return;
    }
    code.eval = &eval_invalid;
}

// Both operands integral and free of `?`: the checked integer paths apply
// (no f64 or text operand can turn up at run time).
bool integer_operands(const ExprCode& code) {
    return code.a->integral && code.b->integral && !code.a->may_return && !code.b->may_return;
}

void bind_binary(ExprCode& code) {
    const ExprNode* node = code.node;
    code.eval = &eval_binary;
    // An operand that may hold `?` keeps eval_binary, which tests return_pending after each
    // operand.
    if (code.a->may_return || code.b->may_return) return;
    if (node->op == TOKEN_AMP_AMP || node->op == TOKEN_PIPE_PIPE) {
        set_int(code, node->op == TOKEN_AMP_AMP ? &int_and : &int_or, TYPE_BOOL);
        return;
    }
    if (!integer_operands(code)) return;
    // A null result, for an operator that is neither arithmetic nor a comparison, leaves only the
    // record path.
    ExprIntFn fn = pick_int_binary(node->op, node->result_kind == TYPE_I64, form_of(code.a), form_of(code.b));
    if (fn) set_int(code, fn, is_comparison(node->op) ? TYPE_BOOL : node->result_kind);
}

void bind_unary(ExprCode& code) {
    const ExprNode* node = code.node;
    // plain_operand is false for an absent operand or one that may hold `?`; such nodes keep only
    // their record evaluators.
    bool plain_operand = code.a && !code.a->may_return;
    switch (node->kind) {
    case EXPR_NEGATE:
        code.eval = &eval_negate;
        if (!plain_operand || node->result_kind == TYPE_F64) return;
        if (node->result_kind == TYPE_I64) set_int(code, &int_negate_i64, TYPE_I64);
        else set_int(code, &int_negate_i32, node->result_kind);
        return;
    case EXPR_NOT:
        code.eval = &eval_not;
        if (plain_operand) set_int(code, &int_not, TYPE_BOOL);
        return;
    default:  // EXPR_BYTE_CAST
        code.eval = &eval_byte_cast;
        if (plain_operand) set_int(code, &int_byte_cast, TYPE_BYTE);
        return;
    }
}

}  // namespace

void bind_call_evaluator(ExprCode& code);

void bind_expr_evaluator(ExprCode& code) {
    // Overwritten by each case below.
    code.eval = &eval_invalid;  // kept only by a kind outside the enum
    switch (code.node->kind) {
    case EXPR_LITERAL: bind_literal(code); break;
    case EXPR_ENUM_MEMBER: code.eval = &eval_enum_member; break;
    case EXPR_VARIANT: code.eval = &eval_variant; break;
    case EXPR_LIST_EMPTY: code.eval = &eval_list_empty; break;
    case EXPR_BINARY: bind_binary(code); break;
    case EXPR_NEGATE:
    case EXPR_NOT:
    case EXPR_BYTE_CAST: bind_unary(code); break;
    case EXPR_COALESCE: code.eval = &eval_coalesce; break;
    case EXPR_PROPAGATE: code.eval = &eval_propagate; break;
    case EXPR_CALL: bind_call_evaluator(code); break;
    // code.flat was set at preparation only for a struct whose layout is flat.
    case EXPR_STRUCT_LITERAL: code.eval = code.flat ? &eval_flat_struct_literal : &eval_struct_literal; break;
    case EXPR_FIELD:
        code.eval = &eval_field;
        // A field read gets the integer path for integer or bool fields. It reads the variable in
        // place when the object is a slot.
        if (!code.a->may_return && type_is_integer_or_bool(code.node->result_kind)) {
            set_int(code, form_of(code.a) == FORM_SLOT ? &int_field_of_slot : &int_field, code.node->result_kind);
        }
        break;
    case EXPR_ARRAY_LITERAL: code.eval = &eval_array_literal; break;
    case EXPR_INDEX:
        code.eval = &eval_index;
        // The integer index path needs the object in a slot and an integral, `?`-free index.
        if (form_of(code.a) == FORM_SLOT && code.b->integral && !code.b->may_return &&
            type_is_integer_or_bool(code.node->result_kind)) {
            set_int(code, pick_index_of_slot(form_of(code.b)), code.node->result_kind);
        }
        break;
    case EXPR_FROM_JSON: code.eval = &interp_eval_from_json; break;
    }
    // After binding, eval_int is never null; nodes without their own integer evaluator fall back
    // to int_from_eval.
    if (!code.eval_int) code.eval_int = &int_from_eval;
}

// The target's kind decides the operation: for texts, only += concatenates, and a text target with
// any other operator falls to the integer path. An f64 target reads its old number directly and
// converts the right side with value_as_f64.
InterpValue interp_compound_assign(InterpEnv* env, const InterpValue& old_value, int32_t op, const InterpValue& right,
                                   TypeKind target_kind) {
    if (target_kind == TYPE_STRING && op == TOKEN_PLUS_EQUAL) {
        return text_concat(interp_scratch(env), old_value, right);
    }
    if (target_kind == TYPE_F64) return value_f64(f64_arithmetic(op, old_value.number, value_as_f64(right), true));
    // Passing compound as true makes arithmetic_operator accept the compound tokens and selects
    // the compound error message.
    return integer_arithmetic(op, old_value.integer, right.integer, target_kind, true);
}

// Expression evaluation. The checker's annotations decide kinds; only what
// types cannot promise is checked here: overflow, division by zero, finite
// f64 results, the byte range, bounds and struct-field shape.
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "frontend/frontend.h"
#include "frontend/token.h"
#include "interp/interp.h"
#include "runtime/vexla_numeric.h"

void interp_runtime_error(const char* text) {
    std::fflush(stdout);
    std::fprintf(stderr, "Vexla runtime hatasi: %s\n", text);
    vexla_runtime_abort();
}

void interp_stdout_error(const std::string& line) {
    std::fputs(line.c_str(), stdout);
    std::fflush(stdout);
    vexla_runtime_abort();
}

void interp_check_finite(double x) {
    if (!std::isfinite(x)) interp_runtime_error("f64 sonlu olmayan sonuc");
}

namespace {

InterpValue empty_value() { return InterpValue{}; }

bool return_pending(const InterpEnv* env) { return env->return_flag != 0; }

int32_t low32(int64_t value) { return static_cast<int32_t>(static_cast<uint32_t>(value)); }

// A number literal is converted once; its value is kept on the node.
InterpValue number_literal(const ExprNode* node) {
    auto* mutable_node = const_cast<ExprNode*>(node);
    if (node->cache_index != 1) {
        if (node->result_kind == TYPE_F64) {
            double number = std::strtod(node->text.c_str(), nullptr);
            std::memcpy(&mutable_node->cache_value, &number, sizeof number);
        } else {
            mutable_node->cache_value = std::strtoll(node->text.c_str(), nullptr, 10);
        }
        mutable_node->cache_index = 1;
    }
    if (node->result_kind == TYPE_F64) {
        double number;
        std::memcpy(&number, &node->cache_value, sizeof number);
        return value_f64(number);
    }
    return value_int(node->result_kind, node->cache_value);
}

InterpValue eval_literal(InterpEnv* env, const ExprNode* node) {
    switch (node->literal_kind) {
    case LIT_NUMBER:
        return number_literal(node);
    case LIT_STRING:
        return value_text(node->text.c_str());
    case LIT_BOOL:
        return value_int(TYPE_BOOL, node->text == "dogru" || node->text == "true");
    case LIT_IDENTIFIER: {
        int32_t slot = env_find_var(env, node->symbol_id, node->text);
        return interp_state().slots[slot].value;
    }
    }
    interp_stdout_error("Runtime hatasi: gecersiz ifade.\n");
}

// Integer +, -, *, /, % by the result kind: i64 uses the whole values, every
// other kind their low 32 bits read as i32.
InterpValue integer_arithmetic(int32_t op, int64_t left, int64_t right, int32_t kind, bool compound) {
    int32_t base = compound ? op - (TOKEN_PLUS_EQUAL - TOKEN_PLUS) : op;
    if (kind == TYPE_I64) {
        switch (base) {
        case TOKEN_PLUS: return value_int(kind, vexla_i64_add(left, right));
        case TOKEN_MINUS: return value_int(kind, vexla_i64_sub(left, right));
        case TOKEN_STAR: return value_int(kind, vexla_i64_mul(left, right));
        case TOKEN_SLASH: return value_int(kind, vexla_i64_div(left, right));
        case TOKEN_PERCENT: return value_int(kind, vexla_i64_mod(left, right));
        }
    } else {
        int32_t a = low32(left), b = low32(right);
        switch (base) {
        case TOKEN_PLUS: return value_int(kind, vexla_i32_add(a, b));
        case TOKEN_MINUS: return value_int(kind, vexla_i32_sub(a, b));
        case TOKEN_STAR: return value_int(kind, vexla_i32_mul(a, b));
        case TOKEN_SLASH: return value_int(kind, vexla_i32_div(a, b));
        case TOKEN_PERCENT: return value_int(kind, vexla_i32_mod(a, b));
        }
    }
    if (compound) interp_runtime_error("Gecersiz bilesik operator");
    interp_stdout_error("Runtime hatasi: bilinmeyen operator.\n");
}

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

InterpValue f64_binary(const ExprNode* node, const InterpValue& left, const InterpValue& right) {
    double a = left.kind == TYPE_F64 ? left.number : static_cast<double>(left.integer);
    double b = right.kind == TYPE_F64 ? right.number : static_cast<double>(right.integer);
    if (is_comparison(node->op)) return value_int(TYPE_BOOL, compare(node->op, a, b));
    double result;
    switch (node->op) {
    case TOKEN_PLUS: result = a + b; break;
    case TOKEN_MINUS: result = a - b; break;
    case TOKEN_STAR: result = a * b; break;
    case TOKEN_SLASH:
        if (b == 0.0) interp_runtime_error("f64 sifira bolme");
        result = a / b;
        break;
    default: interp_runtime_error("Gecersiz f64 operatoru");
    }
    interp_check_finite(result);
    InterpValue value = value_f64(result);
    value.kind = static_cast<uint32_t>(node->result_kind);
    return value;
}

InterpValue eval_binary(InterpEnv* env, const ExprNode* node) {
    InterpValue left = interp_eval_expr(env, node->left);
    if (return_pending(env)) return empty_value();
    if (node->op == TOKEN_AMP_AMP || node->op == TOKEN_PIPE_PIPE) {
        bool left_true = left.integer != 0;
        if (node->op == TOKEN_PIPE_PIPE && left_true) return value_int(TYPE_BOOL, 1);
        if (node->op == TOKEN_AMP_AMP && !left_true) return value_int(TYPE_BOOL, 0);
        InterpValue right = interp_eval_expr(env, node->right);
        if (return_pending(env)) return empty_value();
        return value_int(TYPE_BOOL, right.integer != 0);
    }
    InterpValue right = interp_eval_expr(env, node->right);
    if (return_pending(env)) return empty_value();

    if (left.kind == TYPE_F64 || right.kind == TYPE_F64) return f64_binary(node, left, right);
    if (node->op == TOKEN_PLUS && left.kind == TYPE_STRING && right.kind == TYPE_STRING) {
        return value_text(vexla_string_concat(interp_scratch(env), left.text ? left.text : "",
                                              right.text ? right.text : ""));
    }
    if (is_comparison(node->op)) {
        if ((node->op == TOKEN_EQUAL_EQUAL || node->op == TOKEN_BANG_EQUAL) && left.kind == TYPE_STRING &&
            right.kind == TYPE_STRING) {
            bool equal = std::strcmp(left.text ? left.text : "", right.text ? right.text : "") == 0;
            return value_int(TYPE_BOOL, node->op == TOKEN_EQUAL_EQUAL ? equal : !equal);
        }
        return value_int(TYPE_BOOL, compare(node->op, left.integer, right.integer));
    }
    return integer_arithmetic(node->op, left.integer, right.integer, node->result_kind, false);
}

InterpValue eval_negate(InterpEnv* env, const ExprNode* node) {
    InterpValue operand = interp_eval_expr(env, node->operand);
    if (return_pending(env)) return empty_value();
    if (node->result_kind == TYPE_F64) {
        double x = operand.kind == TYPE_F64 ? operand.number : static_cast<double>(operand.integer);
        return value_f64(vexla_f64_neg(x));
    }
    if (node->result_kind == TYPE_I64) return value_int(TYPE_I64, vexla_i64_sub(0, operand.integer));
    return value_int(node->result_kind, vexla_i32_sub(0, low32(operand.integer)));
}

InterpValue eval_variant(InterpEnv* env, const ExprNode* node) {
    InterpValue value = value_int(node->result_kind, node->variant_index);
    if (!node->operand) return value;
    InterpValue payload = interp_eval_expr(env, node->operand);
    if (return_pending(env)) return empty_value();
    value.children = static_cast<InterpValue*>(vexla_arena_alloc(interp_scratch(env), sizeof(InterpValue)));
    value.children[0] = value_adjust_kind(payload, node->payload_kind);
    value.child_count = 1;
    return value;
}

InterpValue eval_coalesce(InterpEnv* env, const ExprNode* node) {
    InterpValue left = interp_eval_expr(env, node->left);
    if (return_pending(env)) return empty_value();
    if (left.integer == 0) {
        if (node->coalesce_mode == 1 && left.child_count > 0) return left.children[0];
        return left;
    }
    InterpValue right = interp_eval_expr(env, node->right);
    if (return_pending(env)) return empty_value();
    return value_adjust_kind(right, node->result_kind);
}

InterpValue eval_propagate(InterpEnv* env, const ExprNode* node) {
    InterpValue operand = interp_eval_expr(env, node->operand);
    if (return_pending(env)) return empty_value();
    if (operand.integer == 0) return operand.child_count > 0 ? operand.children[0] : empty_value();
    // Err / None leaves the function: the failure becomes its return value.
    InterpValue failure = value_int(operand.kind, 1);
    if (operand.kind == TYPE_RESULT && operand.child_count > 0) {
        VexlaArena* arena = interp_frame_arena(env);
        failure.children = static_cast<InterpValue*>(vexla_arena_alloc(arena, sizeof(InterpValue)));
        failure.children[0] = value_deep_copy(operand.children[0], arena);
        failure.child_count = 1;
    }
    env->return_value = failure;
    env->return_flag = 1;
    return empty_value();
}

InterpValue eval_byte_cast(InterpEnv* env, const ExprNode* node) {
    InterpValue operand = interp_eval_expr(env, node->operand);
    if (return_pending(env)) return empty_value();
    if (static_cast<uint64_t>(operand.integer) > 255u) interp_runtime_error("byte araligi disinda (0..255)");
    return value_int(TYPE_BYTE, operand.integer);
}

InterpValue eval_struct_literal(InterpEnv* env, const ExprNode* node) {
    InterpValue value = value_of_kind(TYPE_STRUCT);
    int32_t count = static_cast<int32_t>(node->fields.size());
    if (count == 0) return value;
    value.children = static_cast<InterpValue*>(
        vexla_arena_alloc_zero(interp_scratch(env), vexla_size_mul(count, sizeof(InterpValue))));
    value.child_count = count;
    for (const StructLiteralField& field : node->fields) {
        InterpValue item = interp_eval_expr(env, field.value);
        if (return_pending(env)) return empty_value();
        if (field.field_index < 0 || field.field_index >= count) interp_runtime_error("Gecersiz yapi alani");
        value.children[field.field_index] = value_adjust_kind(item, field.field_kind);
    }
    return value;
}

InterpValue eval_field(InterpEnv* env, const ExprNode* node) {
    InterpValue object = interp_eval_expr(env, node->object);
    if (return_pending(env)) return empty_value();
    if (object.kind != TYPE_STRUCT || node->field_index < 0 || node->field_index >= object.child_count) {
        interp_runtime_error("Gecersiz yapi alani");
    }
    return object.children[node->field_index];
}

InterpValue eval_array_literal(InterpEnv* env, const ExprNode* node) {
    InterpValue value = value_of_kind(TYPE_ARRAY);
    int32_t count = static_cast<int32_t>(node->elements.size());
    if (count == 0) return value;
    value.array_items = static_cast<int32_t*>(
        vexla_arena_alloc(interp_scratch(env), vexla_size_mul(count, sizeof(int32_t))));
    for (int32_t i = 0; i < count; ++i) {
        InterpValue item = interp_eval_expr(env, node->elements[i]);
        if (return_pending(env)) return empty_value();
        value.array_items[i] = low32(item.integer);
    }
    value.array_length = count;
    return value;
}

InterpValue eval_index(InterpEnv* env, const ExprNode* node) {
    InterpValue object = interp_eval_expr(env, node->object);
    if (return_pending(env)) return empty_value();
    InterpValue index_value = interp_eval_expr(env, node->index);
    if (return_pending(env)) return empty_value();
    int32_t index = low32(index_value.integer);
    char line[128];
    switch (object.kind) {
    case TYPE_LIST:
        vexla_list_check_index(object.child_count, index);
        return object.children[index];
    case TYPE_ARRAY:
        if (index >= 0 && index < object.array_length) return value_int(TYPE_I32, object.array_items[index]);
        std::fflush(stdout);
        std::snprintf(line, sizeof line, "Runtime hatasi: Dizi sinir disi erisim (Index: %d, Boyut: %d)\n",
                      index, object.array_length);
        std::fputs(line, stderr);
        vexla_runtime_abort();
    case TYPE_STRING: {
        const char* text = object.text ? object.text : "";
        if (index >= 0 && static_cast<size_t>(index) < std::strlen(text)) {
            return value_int(TYPE_I32, static_cast<unsigned char>(text[index]));
        }
        std::fflush(stdout);
        std::snprintf(line, sizeof line, "Runtime hatasi: Metin sinir disi erisim (Index: %d)\n", index);
        std::fputs(line, stderr);
        vexla_runtime_abort();
    }
    default:
        interp_stdout_error("Runtime hatasi: Indekslenemeyen tip.\n");
    }
}

}  // namespace

InterpValue interp_eval_expr(InterpEnv* env, const ExprNode* node) {
    switch (node->kind) {
    case EXPR_LITERAL: return eval_literal(env, node);
    case EXPR_ENUM_MEMBER: {
        InterpValue value = value_int(TYPE_ENUM, node->member_index);
        value.enum_decl = node->enum_decl;
        return value;
    }
    case EXPR_VARIANT: return eval_variant(env, node);
    case EXPR_LIST_EMPTY: return value_of_kind(TYPE_LIST);
    case EXPR_BINARY: return eval_binary(env, node);
    case EXPR_NEGATE: return eval_negate(env, node);
    case EXPR_NOT: {
        InterpValue operand = interp_eval_expr(env, node->operand);
        if (return_pending(env)) return empty_value();
        return value_int(TYPE_BOOL, operand.integer == 0);
    }
    case EXPR_COALESCE: return eval_coalesce(env, node);
    case EXPR_PROPAGATE: return eval_propagate(env, node);
    case EXPR_BYTE_CAST: return eval_byte_cast(env, node);
    case EXPR_CALL: return interp_eval_call(env, node);
    case EXPR_STRUCT_LITERAL: return eval_struct_literal(env, node);
    case EXPR_FIELD: return eval_field(env, node);
    case EXPR_ARRAY_LITERAL: return eval_array_literal(env, node);
    case EXPR_INDEX: return eval_index(env, node);
    case EXPR_FROM_JSON: return interp_eval_from_json(env, node);
    }
    interp_stdout_error("Runtime hatasi: gecersiz ifade.\n");
}

InterpValue interp_compound_assign(InterpEnv* env, const InterpValue& old_value, int32_t op,
                                   const InterpValue& right, int32_t target_kind) {
    if (target_kind == TYPE_STRING && op == TOKEN_PLUS_EQUAL) {
        return value_text(vexla_string_concat(interp_scratch(env), old_value.text ? old_value.text : "",
                                              right.text ? right.text : ""));
    }
    if (target_kind == TYPE_F64) {
        double b = right.kind == TYPE_F64 ? right.number : static_cast<double>(right.integer);
        double a = old_value.number;
        double result;
        switch (op) {
        case TOKEN_PLUS_EQUAL: result = a + b; break;
        case TOKEN_MINUS_EQUAL: result = a - b; break;
        case TOKEN_STAR_EQUAL: result = a * b; break;
        case TOKEN_SLASH_EQUAL:
            if (b == 0.0) interp_runtime_error("f64 sifira bolme");
            result = a / b;
            break;
        default: interp_runtime_error("Gecersiz bilesik f64 operatoru");
        }
        interp_check_finite(result);
        return value_f64(result);
    }
    return integer_arithmetic(op, old_value.integer, right.integer, target_kind, true);
}

// Call expressions: a row of the built-in table, a special built-in, or a
// user function. Which one is decided once per call node and cached on it.
#include <cstring>

#include "frontend/frontend.h"
#include "interp/interp.h"
#include "runtime/vexla_text.h"
#include "shared/builtins.h"

namespace {

// Values of ExprNode::cache_index for calls.
constexpr int32_t kCallUnresolved = 0;
constexpr int32_t kCallUser = 1;
constexpr int32_t kCallSpecialBase = 16;   // + SpecialBuiltin
constexpr int32_t kCallBuiltinBase = 256;  // + row

int32_t resolve_call(const ExprNode* node) {
    if (const BuiltinSignature* row = builtin_lookup(node->name)) return kCallBuiltinBase + row->id;
    SpecialBuiltin special = special_builtin_lookup(node->name);
    if (special != SPECIAL_NONE) return kCallSpecialBase + special;
    return kCallUser;
}

InterpValue call_user_function(InterpEnv* env, const ExprNode* node) {
    const auto* decl = static_cast<const StmtNode*>(node->cache);
    if (!decl) {
        decl = env_find_function(env, node->callee_index, node->name);
        const_cast<ExprNode*>(node)->cache = decl;
    }
    InterpValue inline_args[16];
    int32_t count = static_cast<int32_t>(node->args.size());
    if (count > 16) count = 16;
    for (int32_t i = 0; i < count; ++i) {
        inline_args[i] = interp_eval_expr(env, node->args[i]);
        if (env->return_flag) return InterpValue{};
    }
    return interp_call_function(env, decl, inline_args, count);
}

}  // namespace

InterpValue interp_eval_call(InterpEnv* env, const ExprNode* node) {
    int32_t target = node->cache_index;
    if (target == kCallUnresolved) {
        target = resolve_call(node);
        const_cast<ExprNode*>(node)->cache_index = target;
    }
    if (target == kCallUser) return call_user_function(env, node);
    if (target >= kCallBuiltinBase) return interp_call_builtin_row(env, node, target - kCallBuiltinBase);
    return interp_call_special(env, node, target - kCallSpecialBase);
}

InterpValue interp_to_string(VexlaArena* arena, const InterpValue& value) {
    switch (value.kind) {
    case TYPE_I32:
    case TYPE_BYTE:
        return value_text(vexla_str_from_i32(arena, static_cast<int32_t>(value.integer)));
    case TYPE_I64:
        return value_text(vexla_str_from_i64(arena, value.integer));
    case TYPE_F64:
        return value_text(vexla_str_from_f64(arena, value.number));
    case TYPE_STRING:
        return value_text(value.text ? value.text : "");
    case TYPE_BOOL:
        return value_text(value.integer ? "true" : "false");
    case TYPE_ENUM: {
        const StmtNode* decl = value.enum_decl;
        if (!decl || value.integer < 0 || static_cast<size_t>(value.integer) >= decl->members.size()) {
            return value_text("");
        }
        std::string text = decl->name + "." + decl->members[value.integer];
        return value_text(vexla_string_copy(arena, text.c_str()));
    }
    default:
        return value_text("");
    }
}

namespace {

// Evaluates the call's arguments into `out`; false when a return became pending.
bool eval_args(InterpEnv* env, const ExprNode* node, InterpValue* out, size_t count) {
    for (size_t i = 0; i < count && i < node->args.size(); ++i) {
        out[i] = interp_eval_expr(env, node->args[i]);
        if (env->return_flag) return false;
    }
    return true;
}

InterpValue special_list_append(InterpEnv* env, const ExprNode* node) {
    InterpValue args[2] = {};
    if (!eval_args(env, node, args, 2)) return InterpValue{};
    return list_append_value(env, args[0], value_adjust_kind(args[1], node->element_kind));
}

InterpValue special_length(InterpEnv* env, const ExprNode* node) {
    if (node->args.size() != 1) {
        interp_stdout_error("Runtime hatasi: '" + node->name + "' 1 arguman bekler.\n");
    }
    InterpValue value = interp_eval_expr(env, node->args[0]);
    if (env->return_flag) return InterpValue{};
    switch (value.kind) {
    case TYPE_ARRAY: return value_int(TYPE_I32, value.array_length);
    case TYPE_LIST: return value_int(TYPE_I32, value.child_count);
    case TYPE_STRING: return value_int(TYPE_I32, vexla_string_length(value.text ? value.text : ""));
    default: return value_int(TYPE_I32, 0);
    }
}

InterpValue special_to_string(InterpEnv* env, const ExprNode* node) {
    InterpValue value{};
    if (!eval_args(env, node, &value, 1)) return InterpValue{};
    return interp_to_string(interp_scratch(env), value);
}

}  // namespace

InterpValue interp_call_special(InterpEnv* env, const ExprNode* node, int32_t special) {
    switch (special) {
    case SPECIAL_LIST_APPEND: return special_list_append(env, node);
    case SPECIAL_LENGTH: return special_length(env, node);
    case SPECIAL_TO_STRING: return special_to_string(env, node);
    default: return interp_call_service_special(env, node, special);
    }
}

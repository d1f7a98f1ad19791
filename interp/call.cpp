// Call expressions: a row of the built-in table, a special built-in, or a
// user function. Which one is decided when the program is prepared. User
// calls run in frames of their own; calls that pass only numbers skip
// building value records for their arguments and, where the result is a
// number too, for their result.
#include <cstring>

#include "frontend/frontend.h"
#include "interp/frame.h"
#include "runtime/vexla_text.h"
#include "shared/builtins.h"

namespace {

// ---- user calls -----------------------------------------------------------------------
// Arguments are evaluated first, in the caller; then the call takes its depth
// and its frame's memory, binds the parameters and runs the body.

// One user call in progress.
struct ActiveCall {
    InterpEnv frame;
    SlotStack::Mark mark;
    VexlaRuntime* context;
    int32_t params;
};

// The callee's slots, pushed onto the slot stack.
inline InterpVar* call_slots(ActiveCall& call, const FunctionCode* function) {
    return interp_state().slots.push(frame_slot_total(function->slot_count, function->flat_bytes), &call.mark);
}

// `vars` are the callee's slots, pushed already.
inline void call_begin(ActiveCall& call, InterpEnv* caller, const FunctionCode* function, InterpVar* vars) {
    call.context = vexla_runtime_current();
    call_depth_enter(call.context);
    frame_charge(call.context, static_cast<uint64_t>(function->flat_bytes));
    call.params = function->params;
    frame_open(&call.frame, vars, frame_flat_bytes(vars, function->slot_count), caller, function, caller->program);
}

inline void call_end(ActiveCall& call) {
    int32_t flat_bytes = call.frame.function->flat_bytes;
    frame_close(&call.frame, call.params, flat_bytes, call.mark);
    frame_uncharge(call.context, static_cast<uint64_t>(flat_bytes));
    call_depth_leave(call.context);
}

inline void call_run(ActiveCall& call, const FunctionCode* function) {
    if (function->body) interp_exec(&call.frame, function->body);
}

// The function's result as the caller gets it: of the declared return kind
// (its zero value when the body returned nothing). A returned value is in
// the caller's scratch arena already (interp_return_value).
InterpValue call_result(ActiveCall& call, const FunctionCode* function) {
    const StmtNode* decl = function->decl;
    InterpValue result;
    if (function->int_result) {
        // Field by field: `return` wrote the record that way, and reading it
        // whole at once would wait for those stores to land.
        value_set_int(result, decl->return_kind, call.frame.return_flag ? call.frame.return_value.integer : 0);
        return result;
    }
    result = call.frame.return_flag ? call.frame.return_value : value_of_kind(decl->return_kind);
    value_adjust_kind_in_place(result, decl->return_kind);
    return result;
}

// The prepared callee of a user call; preparing found it by the checker's
// function id unless no function has that id.
const FunctionCode* callee_of(const ExprCode* call) {
    if (!call->callee) interp_fail(InterpMessage::function_not_found, call->node->name.c_str());
    return call->callee;
}

// The record of a binding that takes this call's result (InterpEnv::result_owner);
// the calls among the arguments never see it.
HandedOwner* take_result_owner(InterpEnv* env) {
    HandedOwner* handed = env->result_owner;
    env->result_owner = nullptr;
    return handed;
}

InterpValue eval_user_call(InterpEnv* env, const ExprCode* call) {
    const FunctionCode* function = callee_of(call);
    HandedOwner* handed = take_result_owner(env);
    InterpValue args[kCallArgsMax];
    int32_t count = static_cast<int32_t>(call->list.size());
    if (count > kCallArgsMax) count = kCallArgsMax;
    if (!interp_eval_args(env, call, args, static_cast<size_t>(count))) return InterpValue{};
    return interp_call_code(env, function, args, count, handed);
}

// A call whose arguments all go to number-like parameters as plain numbers:
// each argument is evaluated straight into its parameter's slot.
[[gnu::always_inline]] inline void begin_number_call(InterpEnv* env, const ExprCode* call, ActiveCall& active) {
    const FunctionCode* function = call->callee;
    InterpVar* vars = call_slots(active, function);
    for (int32_t i = 0; i < function->params; ++i) {
        value_set_int(vars[i].value, function->param_kinds[i], interp_eval_int(env, call->list[i]));
    }
    call_begin(active, env, function, vars);
}

InterpValue eval_call_with_numbers(InterpEnv* env, const ExprCode* call) {
    ActiveCall active;
    HandedOwner* handed = take_result_owner(env);
    begin_number_call(env, call, active);
    active.frame.return_owner = handed;
    call_run(active, call->callee);
    InterpValue result = call_result(active, call->callee);
    call_end(active);
    return result;
}

// The same for a function whose return kind is number-like too: only the
// result's number is wanted.
int64_t int_call_for_number(InterpEnv* env, const ExprCode* call) {
    ActiveCall active;
    begin_number_call(env, call, active);
    call_run(active, call->callee);
    int64_t result = active.frame.return_flag ? active.frame.return_value.integer : 0;
    call_end(active);
    return result;
}

InterpValue eval_number_call(InterpEnv* env, const ExprCode* call) {
    return value_int(call->value_kind, int_call_for_number(env, call));
}

// A callee known when the program was prepared whose parameters are all
// number-like, given one integral argument free of `?` for each.
bool passes_numbers(const ExprCode& code) {
    const FunctionCode* callee = code.callee;
    if (!callee || !callee->int_params || code.list.size() != static_cast<size_t>(callee->params)) return false;
    for (const ExprCode* arg : code.list) {
        if (!arg->integral || arg->may_return) return false;
    }
    return true;
}

InterpValue eval_row_call(InterpEnv* env, const ExprCode* call) {
    return interp_call_builtin_row(env, call, call->call_index);
}

// The count that length gives for a value: items, elements or text bytes.
int32_t length_of(const InterpValue& value) {
    switch (value.kind) {
    case TYPE_ARRAY: return value.array_length;
    case TYPE_LIST: return value.child_count;
    case TYPE_STRING: return vexla_size_to_i32(value_text_length(value));
    default: return 0;
    }
}

// length(x) of one argument free of `?`, as a number: no call record is built,
// and a variable's count is read where the variable keeps its value.
int64_t int_length(InterpEnv* env, const ExprCode* call) { return length_of(interp_eval(env, call->list[0])); }
int64_t int_length_of_slot(InterpEnv* env, const ExprCode* call) {
    return length_of(env->vars[call->list[0]->slot].value);
}
InterpValue eval_length(InterpEnv* env, const ExprCode* call) { return value_int(TYPE_I32, call->eval_int(env, call)); }

InterpValue eval_special_call(InterpEnv* env, const ExprCode* call) {
    return interp_call_special(env, call, call->call_index);
}

}  // namespace

InterpValue interp_call_code(InterpEnv* caller, const FunctionCode* function, const InterpValue* args,
                             int32_t arg_count, HandedOwner* handed) {
    const StmtNode* decl = function->decl;
    ActiveCall call;
    InterpVar* vars = call_slots(call, function);
    call_begin(call, caller, function, vars);
    call.frame.return_owner = handed;
    for (int32_t i = 0; i < call.params; ++i) {
        // Parameters are converted to their declared kinds; those the body
        // assigns hold their own copies.
        TypeKind kind = decl->params[i].kind;
        if (function->param_borrowed[i]) {
            InterpValue& param = vars[i].value;
            param = i < arg_count ? args[i] : InterpValue{};
            value_adjust_kind_in_place(param, kind);
            continue;
        }
        InterpValue arg = value_adjust_kind(i < arg_count ? args[i] : InterpValue{}, kind);
        const FramePlace& place = function->param_places[i];
        var_define_kept(vars[i], place.offset >= 0 ? call.frame.flat + place.offset : nullptr, place.size, arg);
    }
    call_run(call, function);
    InterpValue result = call_result(call, function);
    call_end(call);
    return result;
}

InterpValue interp_call_function(InterpEnv* caller, const StmtNode* decl, const InterpValue* args, int32_t arg_count) {
    return interp_call_code(caller, code_of_function(decl), args, arg_count);
}

void bind_call_evaluator(ExprCode& code) {
    switch (code.call_target) {
    case CALL_USER:
        code.eval = &eval_user_call;
        if (!passes_numbers(code)) return;
        code.eval = &eval_call_with_numbers;
        if (code.callee->int_result) {
            code.eval = &eval_number_call;
            code.eval_int = &int_call_for_number;
            code.value_kind = code.callee->decl->return_kind;
            code.int_only = true;
        }
        return;
    case CALL_ROW: code.eval = &eval_row_call; return;
    case CALL_SPECIAL:
        code.eval = &eval_special_call;
        if (code.call_index == SPECIAL_LENGTH && code.list.size() == 1 && !code.list[0]->may_return) {
            const ExprNode* arg = code.list[0]->node;
            bool variable = arg->kind == EXPR_LITERAL && arg->literal_kind == LIT_IDENTIFIER && code.list[0]->slot >= 0;
            code.eval = &eval_length;
            code.eval_int = variable ? &int_length_of_slot : &int_length;
            code.value_kind = TYPE_I32;
            code.int_only = true;
        }
        return;
    }
}

InterpValue interp_return_value(InterpEnv* env, const InterpValue& value) {
    if (!value_has_heap_parts(value)) return value;
    if (!env->parent) return value_deep_copy(value, interp_frame_arena(env));
    const FunctionCode* function = env->function;
    InterpValue lent[kCallArgsMax];
    int32_t count = 0;
    for (int32_t i = 0; function && i < function->params && count < kCallArgsMax; ++i) {
        if (function->param_borrowed[i]) lent[count++] = env->vars[i].value;
    }
    return value_returned(value, lent, count, env->parent);
}

bool interp_eval_args(InterpEnv* env, const ExprCode* call, InterpValue* out, size_t count) {
    for (size_t i = 0; i < count && i < call->list.size(); ++i) {
        out[i] = interp_eval(env, call->list[i]);
        if (env->return_flag) return false;
    }
    return true;
}

InterpValue interp_to_string(VexlaArena* arena, const InterpValue& value) {
    switch (value.kind) {
    case TYPE_I32:
    case TYPE_BYTE: return value_text_valid(vexla_str_from_i32(arena, static_cast<int32_t>(value.integer)));
    case TYPE_I64: return value_text_valid(vexla_str_from_i64(arena, value.integer));
    case TYPE_F64: return value_text_valid(vexla_str_from_f64(arena, value.number));
    case TYPE_STRING: return value.text ? value : value_text("");
    case TYPE_BOOL: return value_text(value.integer ? "true" : "false");
    case TYPE_ENUM: {
        const char* member = value_enum_member(value);
        if (!member) return value_text("");
        std::string text = value.enum_decl->name + "." + member;
        return value_text(vexla_string_copy(arena, text.c_str()));
    }
    default: return value_text("");
    }
}

namespace {

InterpValue special_list_append(InterpEnv* env, const ExprCode* call) {
    InterpValue args[2] = {};
    if (!interp_eval_args(env, call, args, 2)) return InterpValue{};
    return list_append_value(env, args[0], value_adjust_kind(args[1], call->node->element_kind));
}

InterpValue special_length(InterpEnv* env, const ExprCode* call) {
    if (call->list.size() != 1) {
        interp_fail(InterpMessage::one_argument, call->node->name.c_str());
    }
    InterpValue value = interp_eval(env, call->list[0]);
    if (env->return_flag) return InterpValue{};
    return value_int(TYPE_I32, length_of(value));
}

InterpValue special_to_string(InterpEnv* env, const ExprCode* call) {
    InterpValue value{};
    if (!interp_eval_args(env, call, &value, 1)) return InterpValue{};
    return interp_to_string(interp_scratch(env), value);
}

}  // namespace

InterpValue interp_call_special(InterpEnv* env, const ExprCode* call, int32_t special) {
    switch (special) {
    case SPECIAL_LIST_APPEND: return special_list_append(env, call);
    case SPECIAL_LENGTH: return special_length(env, call);
    case SPECIAL_TO_STRING: return special_to_string(env, call);
    default: return interp_call_service_special(env, call, special);
    }
}

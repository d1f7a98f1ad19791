// Expressions as C expressions. A node whose children are not leaves is
// written as a comma expression that stores each child in its temporary, left
// to right, before the node's own operation, so every child is evaluated once
// and in source order. Every `?` is lowered into statements before its
// statement (cgen_emit_propagations), together with everything evaluated
// before it.
#include <cinttypes>
#include <cstdlib>
#include <cstring>

#include "cgen/emit.h"
#include "frontend/token.h"
#include "shared/builtins.h"

// ---- temporaries and children -------------------------------------------------------

std::string cgen_temp(const ExprNode* expr) {
    // Each node has at most one temporary. The first request declares it in temp_decls, set to its
    // type's zero, and later requests return the same name. Numbers start at 1, so the first
    // temporary is vexla_t1.
    auto found = g_cgen.temps.find(expr);
    int32_t number;
    if (found != g_cgen.temps.end()) {
        number = found->second;
    } else {
        number = ++g_cgen.temp_counter;
        g_cgen.temps.emplace(expr, number);
        out_printf(g_cgen.temp_decls, "    %s vexla_t%d = %s;\n",
                   cgen_type(expr->result_kind, expr->result_type).c_str(), number, cgen_zero(expr->result_kind));
    }
    return "vexla_t" + std::to_string(number);
}

// Literals and names read nothing that a sibling could change: no expression
// assigns a variable.
bool expr_is_leaf(const ExprNode* expr) {
    // Enum members and empty lists also count as leaves. Leaves are always written in place and
    // never stored in a temporary.
    return expr->kind == EXPR_LITERAL || expr->kind == EXPR_ENUM_MEMBER || expr->kind == EXPR_LIST_EMPTY;
}

// A computed node has already been stored in its temporary by `?` lowering. cgen_expr then returns
// that temporary instead of evaluating the node again.
bool cgen_is_computed(const ExprNode* expr) { return g_cgen.computed.count(expr) != 0; }

static bool is_computed(const ExprNode* expr) { return cgen_is_computed(expr); }

// &&, || and ?? may skip their right side and ? may leave the function, so
// these evaluate their children themselves, one at a time.
static bool evaluates_lazily(const ExprNode* expr) {
    if (expr->kind == EXPR_BINARY) return expr->op == TOKEN_AMP_AMP || expr->op == TOKEN_PIPE_PIPE;
    return expr->kind == EXPR_COALESCE || expr->kind == EXPR_PROPAGATE;
}

int ast_expr_children(const ExprNode* expr, const ExprNode* out[]) {
    // Lazy nodes report no children here, so operands_of never moves their operands out ahead of
    // the node.
    if (evaluates_lazily(expr)) return 0;
    int count = 0;
    expr_for_each_child(expr, [&](const ExprNode* child) { out[count++] = child; });
    return count;
}

// Children a walker visits in evaluation order: the general children, or
// the left side of &&, || and ??, or the operand of ?.
static int walk_children(const ExprNode* expr, const ExprNode* out[]) {
    if (!evaluates_lazily(expr)) return ast_expr_children(expr, out);
    out[0] = expr->kind == EXPR_PROPAGATE ? expr->operand : expr->left;
    return 1;
}

constexpr int kMaxChildren = 64;

bool expr_has_propagation(const ExprNode* expr) {
    if (!expr) return false;
    if (expr->kind == EXPR_PROPAGATE) return true;
    const ExprNode* kids[kMaxChildren];
    int count = walk_children(expr, kids);
    for (int i = 0; i < count; ++i) {
        if (expr_has_propagation(kids[i])) return true;
    }
    return false;
}

// ---- allocation ---------------------------------------------------------------------

static bool call_allocates(const ExprNode* expr) {
    // Builtins follow their table row, and length never allocates. Any other special is taken to
    // allocate. A user call allocates when an argument is an array, which user_call copies, or
    // when its result owns memory.
    if (const BuiltinSignature* row = builtin_lookup(expr->name)) return builtin_may_allocate(*row);
    SpecialBuiltin special = special_builtin_lookup(expr->name);
    if (special == SPECIAL_LENGTH) return false;
    if (special != SPECIAL_NONE) return true;
    for (const ExprNode* arg : expr->args) {
        if (arg->result_kind == TYPE_ARRAY) return true;
    }
    return cgen_owns_memory(expr->result_kind, expr->result_type);
}

static bool node_allocates(const ExprNode* expr) {
    switch (expr->kind) {
    // A variant allocates only when it has an array payload, which variant() copies. Among
    // binaries, only text + allocates.
    case EXPR_VARIANT: return expr->operand && expr->payload_kind == TYPE_ARRAY;
    case EXPR_BINARY: return expr->op == TOKEN_PLUS && expr->result_kind == TYPE_STRING;
    case EXPR_CALL: return call_allocates(expr);
    case EXPR_ARRAY_LITERAL:
    case EXPR_FROM_JSON: return true;
    case EXPR_LITERAL:
    case EXPR_ENUM_MEMBER:
    case EXPR_LIST_EMPTY:
    case EXPR_NEGATE:
    case EXPR_NOT:
    case EXPR_COALESCE:
    case EXPR_PROPAGATE:
    case EXPR_BYTE_CAST:
    case EXPR_STRUCT_LITERAL:
    case EXPR_FIELD:
    case EXPR_INDEX: return false;
    }
    return false;
}

bool expr_may_allocate(const ExprNode* expr, const ExprNode* adopted) {
    if (!expr) return false;
    // The adopted node is skipped because its result goes to the adopted arena, but its children
    // are still checked. All children are visited, including the right sides of lazy operators.
    if (expr != adopted && node_allocates(expr)) return true;
    bool found = false;
    expr_for_each_child(expr, [&](const ExprNode* child) { found = found || expr_may_allocate(child, adopted); });
    return found;
}

// ---- operands -------------------------------------------------------------------------

// The children's values and the comma-expression prefix that computes them.
struct Operands {
    // Holds the children's assignments, such as `vexla_t3 = ..., vexla_t4 = ..., `. It always ends
    // in ", " so wrap can append the node's own form.
    std::string prefix;
    std::vector<std::string> values;
};

static std::string operand_value(const ExprNode* child, std::string& prefix) {
    // For example, in `a + f(b)`, `a` is written in place. `f(b)` adds "vexla_t1 = <call>, " to
    // the prefix, and its value is vexla_t1.
    if (is_computed(child) || expr_is_leaf(child)) return cgen_expr(child);
    std::string temp = cgen_temp(child);
    prefix += temp + " = " + cgen_expr(child) + ", ";
    return temp;
}

static Operands operands_of(const ExprNode* expr) {
    Operands ops;
    const ExprNode* kids[kMaxChildren];
    int count = ast_expr_children(expr, kids);
    // Children are taken in source order, so the comma prefix evaluates them left to right.
    for (int i = 0; i < count; ++i) ops.values.push_back(operand_value(kids[i], ops.prefix));
    return ops;
}

static std::string wrap(const Operands& ops, const std::string& form) {
    // For example, prefix "vexla_t1 = x, " and form "g(vexla_t1)" give "(vexla_t1 = x,
    // g(vexla_t1))".
    return ops.prefix.empty() ? form : "(" + ops.prefix + form + ")";
}

static std::string join(const std::vector<std::string>& values, size_t from = 0) {
    std::string out;
    for (size_t i = from; i < values.size(); ++i) {
        if (i > from) out += ", ";
        out += values[i];
    }
    return out;
}

// ---- literals -------------------------------------------------------------------------

static std::string number_literal(const ExprNode* expr) {
    std::string out;
    // %a writes a hexadecimal float, so the C constant is exactly the value strtod parsed.
    if (expr->result_kind == TYPE_F64) {
        out_printf(out, "(%a)", std::strtod(expr->text.c_str(), nullptr));
        return out;
    }
    long long value = std::strtoll(expr->text.c_str(), nullptr, 10);
    // The smallest i64 is spelled with its macro rather than as a negative decimal literal. Other
    // integers become ((T)<n>LL), where T comes from cgen_c_type_name.
    if (value == INT64_MIN) return expr->result_kind == TYPE_I64 ? "INT64_MIN" : "((int32_t)INT64_MIN)";
    out_printf(out, "((%s)%lldLL)", cgen_c_type_name(expr->result_kind), value);
    return out;
}

static std::string literal(const ExprNode* expr) {
    switch (expr->literal_kind) {
    case LIT_NUMBER: return number_literal(expr);
    case LIT_STRING: return cgen_c_string(expr->text);
    case LIT_IDENTIFIER: return "vexla_v" + std::to_string(expr->symbol_id);
    // Only the two spellings shown give true, and any other text gives false.
    case LIT_BOOL: return expr->text == "dogru" || expr->text == "true" ? "true" : "false";
    }
    return "0";
}

// ---- operators -------------------------------------------------------------------------

// The helper-block comparison of two operands: its operation and the type
// both are compared in (f64 when either is, else i64 when either is, else i32).
static std::string comparison(int32_t op, TypeKind left, TypeKind right) {
    const char* name;
    switch (op) {
    case TOKEN_EQUAL_EQUAL: name = "vexla_eq_"; break;
    case TOKEN_BANG_EQUAL: name = "vexla_ne_"; break;
    case TOKEN_GREATER: name = "vexla_gt_"; break;
    case TOKEN_GREATER_EQUAL: name = "vexla_ge_"; break;
    case TOKEN_LESS: name = "vexla_lt_"; break;
    // Any operator not listed falls back to <=. For example, i32 < i64 becomes vexla_lt_i64.
    default: name = "vexla_le_"; break;
    }
    const char* domain = left == TYPE_F64 || right == TYPE_F64   ? "f64"
                         : left == TYPE_I64 || right == TYPE_I64 ? "i64"
                                                                 : "i32";
    return std::string(name) + domain;
}

static std::string binary(const ExprNode* expr) {
    // Both sides are written in place with no temporaries, so C's own short circuit decides
    // whether the right side runs.
    if (expr->op == TOKEN_AMP_AMP || expr->op == TOKEN_PIPE_PIPE) {
        return "((" + cgen_expr(expr->left) + ")" + (expr->op == TOKEN_AMP_AMP ? " && " : " || ") + "(" +
               cgen_expr(expr->right) + "))";
    }
    Operands ops = operands_of(expr);
    const std::string& l = ops.values[0];
    const std::string& r = ops.values[1];
    switch (expr->op) {
    case TOKEN_PLUS:
    case TOKEN_MINUS:
    case TOKEN_STAR:
    case TOKEN_SLASH:
    case TOKEN_PERCENT:
        // Any of these five operators with a text result becomes a concatenation, with NULL as its
        // first argument.
        if (expr->result_kind == TYPE_STRING) return wrap(ops, "vexla_string_concat(NULL, " + l + ", " + r + ")");
        return wrap(ops, cgen_arithmetic(expr->op, expr->result_kind, l, r));
    default: break;
    }
    // The left operand's kind decides. With a text left operand, != negates the equality test, and
    // every other operator uses the equality test as it is.
    if (expr->left->result_kind == TYPE_STRING) {
        std::string equal = "vexla_text_equal(" + l + ", " + r + ")";
        return wrap(ops, expr->op == TOKEN_BANG_EQUAL ? "(!" + equal + ")" : equal);
    }
    return wrap(ops,
                comparison(expr->op, expr->left->result_kind, expr->right->result_kind) + "(" + l + ", " + r + ")");
}

static std::string negate(const ExprNode* expr) {
    Operands ops = operands_of(expr);
    const std::string& v = ops.values[0];
    // Integers are negated by subtracting from zero through the same helpers as subtraction.
    if (expr->result_kind == TYPE_F64) return wrap(ops, "vexla_f64_neg(" + v + ")");
    if (expr->result_kind == TYPE_I64) return wrap(ops, "vexla_i64_sub(0, " + v + ")");
    return wrap(ops, "vexla_i32_sub(0, " + v + ")");
}

// The right side runs only when the left one is None or Err.
static std::string coalesce(const ExprNode* expr) {
    std::string prefix;
    // The left side gets a temporary unless it is a leaf or already computed. Its tag and payload
    // are both read, but it is evaluated only once. The right side stays inside the ?: so it runs
    // only when the tag is nonzero.
    std::string left = operand_value(expr->left, prefix);
    std::string payload = expr->coalesce_mode ? left + ".vexla_data.vexla_p0" : left;
    std::string cast;
    // In coalesce mode the payload is cast to the numeric result type, so both branches of ?: have
    // that type.
    if (expr->coalesce_mode && type_is_numeric(expr->result_kind)) {
        cast = std::string("(") + cgen_c_type_name(expr->result_kind) + ")";
    }
    std::string form =
        "((" + left + ".vexla_tag == 0) ? " + payload + " : " + cast + "(" + cgen_expr(expr->right) + "))";
    return prefix.empty() ? form : "(" + prefix + form + ")";
}

static std::string variant(const ExprNode* expr) {
    Operands ops = operands_of(expr);
    // Builds a compound literal of the generic type with the tag set. The payload goes in member
    // vexla_p<index>, and array payloads are copied.
    std::string form =
        "((vexla_g_" + cgen_canonical(expr->result_type) + "){ .vexla_tag = " + std::to_string(expr->variant_index);
    if (expr->operand) {
        std::string payload = ops.values[0];
        if (expr->payload_kind == TYPE_ARRAY) payload = "vexla_value_array_copy(" + payload + ")";
        form += ", .vexla_data.vexla_p" + std::to_string(expr->variant_index) + " = " + payload;
    }
    return wrap(ops, form + " })");
}

static std::string struct_literal(const ExprNode* expr) {
    Operands ops = operands_of(expr);
    std::string form = "((vexla_s_" + expr->result_type + "){ ";
    // A struct with no fields gets a zero initializer, so its braces are never empty.
    if (expr->fields.empty()) form += "0";
    for (size_t i = 0; i < expr->fields.size(); ++i) {
        if (i) form += ", ";
        form += ".vexla_f_" + expr->fields[i].name + " = " + ops.values[i];
    }
    return wrap(ops, form + " })");
}

static std::string array_literal(const ExprNode* expr) {
    Operands ops = operands_of(expr);
    // Items are always passed as an int32_t array. An empty literal passes a count of 0 with a
    // single zero item.
    std::string items = ops.values.empty() ? "0" : join(ops.values);
    return wrap(ops,
                "vexla_literal_array_i32(" + std::to_string(ops.values.size()) + ", (int32_t[]){ " + items + " })");
}

// The length variable of a text binding that keeps its length, or "".
static std::string known_length(const ExprNode* text) {
    if (text->kind != EXPR_LITERAL || text->literal_kind != LIT_IDENTIFIER || !cgen_text_appended(text->symbol_id)) {
        return "";
    }
    return "vexla_len" + std::to_string(text->symbol_id);
}

static std::string index_expr(const ExprNode* expr) {
    Operands ops = operands_of(expr);
    std::string args = ops.values[0] + ", " + ops.values[1];
    switch (expr->object->result_kind) {
    case TYPE_LIST: return wrap(ops, "vexla_list_get_" + cgen_canonical(expr->object->result_type) + "(" + args + ")");
    case TYPE_STRING:
        // A text with a kept length passes the address of its length variable to the helper.
        if (std::string len = known_length(expr->object); !len.empty()) {
            return wrap(ops, "vexla_index_string_known(" + args + ", &" + len + ")");
        }
        return wrap(ops, "vexla_index_string(" + args + ")");
    default: return wrap(ops, "vexla_index_array(" + args + ")");
    }
}

// ---- calls ----------------------------------------------------------------------------

// A value that holds nothing on the heap and allocates nothing: a text or
// list that the program spells out empty or as a literal, a None, or a value
// of a type that owns no memory.
static bool holds_no_heap(const ExprNode* expr) {
    // Anything that may allocate is ruled out first, before the literal and empty cases are tried.
    if (expr_may_allocate(expr)) return false;
    if (expr->kind == EXPR_LITERAL && expr->literal_kind == LIT_STRING) return true;
    if (expr->kind == EXPR_LIST_EMPTY || (expr->kind == EXPR_VARIANT && !expr->operand)) return true;
    return !cgen_owns_memory(expr->result_kind, expr->result_type);
}

const ExprNode* cgen_adoptable_call(const ExprNode* value) {
    if (value && value->kind == EXPR_PROPAGATE) value = value->operand;
    // `call ?? default`: the call's payload, or a default that adds no heap part.
    if (value && value->kind == EXPR_COALESCE && holds_no_heap(value->right)) value = value->left;
    if (!value || value->kind != EXPR_CALL) return nullptr;
    const BuiltinSignature* row = builtin_lookup(value->name);
    return row && row->result_in_arena ? value : nullptr;
}

static std::string row_call(const ExprNode* expr, const BuiltinSignature& row) {
    Operands ops = operands_of(expr);
    std::string result = cgen_canonical(expr->result_type);
    const char* adapter = cgen_adapter(row.adapter).prefix;
    // The text_bytes adapter wraps only the first value, with no arena and no suffixes.
    if (row.adapter == BuiltinAdapter::text_bytes) return wrap(ops, adapter + result + "(" + ops.values[0] + ")");
    std::vector<std::string> args;
    // The result goes to the statement's region, or to the arena a binding takes over.
    if (row.takes_arena) {
        args.push_back(expr == g_cgen.adopted_call ? g_cgen.adopted_arena : "vexla_get_active_arena()");
    }
    for (size_t i = 0; i < ops.values.size(); ++i) {
        bool byte_list = row.arg_kind[i] == TYPE_LIST;
        if (byte_list) {
            // A list argument is passed as two C arguments: its items, then its length.
            args.push_back(ops.values[i] + ".items");
            args.push_back(ops.values[i] + ".length");
        } else {
            args.push_back(ops.values[i]);
        }
    }
    std::string name = row.name_en;
    if (std::string walk = row.has_walk_form ? cgen_text_walk(expr->args[0]) : ""; !walk.empty()) {
        // A text binding read by index goes on from where its last call stopped.
        name += "_walk";
        args.push_back(walk);
    }
    if (row.has_known_form) {
        // Arguments known to be valid UTF-8 are not checked again.
        static const char* const bits[] = {"VEXLA_TEXT_KNOWN_TEXT", "VEXLA_TEXT_KNOWN_PATTERN",
                                           "VEXLA_TEXT_KNOWN_REPLACEMENT"};
        std::string known;
        // At most the first three arguments are checked, and each one known valid adds its own
        // bit. For example, a walked binding with a valid first argument gives
        // vexla_<name>_walk_known(..., &vexla_walkN, VEXLA_TEXT_KNOWN_TEXT).
        for (size_t i = 0; i < expr->args.size() && i < 3; ++i) {
            if (cgen_text_valid(expr->args[i])) known += (known.empty() ? "" : " | ") + std::string(bits[i]);
        }
        if (!known.empty()) {
            name += "_known";
            args.push_back(known);
        }
    }
    std::string call = "vexla_" + name + "(" + join(args) + ")";
    // A non-empty adapter prefix wraps the whole call in the conversion for the result type.
    if (*adapter) call = adapter + result + "(" + call + ")";
    return wrap(ops, call);
}

static std::string to_string_call(const ExprNode* expr, const Operands& ops) {
    const ExprNode* arg = expr->args[0];
    const std::string& v = ops.values[0];
    switch (arg->result_kind) {
    case TYPE_I32:
    // Bytes go through the i32 helper with a cast. Truth values need no arena, and enums use their
    // generated name function.
    case TYPE_BYTE: return "vexla_str_from_i32(vexla_get_active_arena(), (int32_t)" + v + ")";
    case TYPE_I64: return "vexla_str_from_i64(vexla_get_active_arena(), " + v + ")";
    case TYPE_F64: return "vexla_str_from_f64(vexla_get_active_arena(), " + v + ")";
    case TYPE_BOOL: return "vexla_str_from_bool(" + v + ")";
    case TYPE_ENUM: return "vexla_en_" + arg->result_type + "(" + v + ")";
    case TYPE_STRING: return v;
    // Any other kind converts to an empty text literal.
    default: return "\"\"";
    }
}

static std::string special_call(const ExprNode* expr, SpecialBuiltin special) {
    Operands ops = operands_of(expr);
    const std::vector<std::string>& v = ops.values;
    std::string result = cgen_canonical(expr->result_type);
    switch (special) {
    case SPECIAL_TO_STRING: return wrap(ops, to_string_call(expr, ops));
    case SPECIAL_TO_JSON:
        return wrap(ops, cgen_to_json(expr->args[0]->result_kind, expr->args[0]->result_type,
                                      "vexla_get_active_arena()", v[0]));
    case SPECIAL_APP_RUN:
    case SPECIAL_APP_RUN_MAX:
        return wrap(ops,
                    "vexla_app_run_" + result + "(vexla_depth, " + v[0] + ", " + (v.size() > 1 ? v[1] : "0") + ")");
    case SPECIAL_LIST_APPEND: return wrap(ops, "vexla_list_append_" + result + "(" + v[0] + ", " + v[1] + ")");
    case SPECIAL_LENGTH:
        switch (expr->args[0]->result_kind) {
        case TYPE_LIST:
        // Lists and arrays read their length field directly, so no call is made.
        case TYPE_ARRAY: return wrap(ops, "(" + v[0] + ").length");
        default:
            if (std::string len = known_length(expr->args[0]); !len.empty()) {
                return wrap(ops, "vexla_length_string_known(" + v[0] + ", &" + len + ")");
            }
            return wrap(ops, "vexla_length_string(" + v[0] + ")");
        }
    case SPECIAL_SERVER_START: return wrap(ops, "vexla_http_serve(" + join(v) + ")");
    case SPECIAL_SERVER_ENV: return wrap(ops, "vexla_set_env(" + v[0] + ")");
    case SPECIAL_API_PORTAL: return wrap(ops, "vexla_set_api_portal(" + v[0] + ")");
    default: return "0";
    }
}

static std::string user_call(const ExprNode* expr) {
    Operands ops = operands_of(expr);
    for (size_t i = 0; i < ops.values.size(); ++i) {
        // Array arguments are copied before the call.
        if (expr->args[i]->result_kind == TYPE_ARRAY) ops.values[i] = "vexla_value_array_copy(" + ops.values[i] + ")";
    }
    std::string args = ops.values.empty() ? "" : ", " + join(ops.values);
    // User functions are named by callee index and receive vexla_depth + 1 as their first
    // argument.
    return wrap(ops, "vexla_fn" + std::to_string(expr->callee_index) + "(vexla_depth + 1" + args + ")");
}

static std::string call(const ExprNode* expr) {
    // The builtin table is tried first, then the specials; anything else is a user function.
    if (const BuiltinSignature* row = builtin_lookup(expr->name)) return row_call(expr, *row);
    SpecialBuiltin special = special_builtin_lookup(expr->name);
    if (special != SPECIAL_NONE) return special_call(expr, special);
    return user_call(expr);
}

// ---- the expression ----------------------------------------------------------------

std::string cgen_expr(const ExprNode* expr) {
    // Lowered and computed nodes return their temporary. For that reason cgen_emit_propagations
    // must run on an expression that holds a `?` before cgen_expr does.
    if (is_computed(expr)) return cgen_temp(expr);
    switch (expr->kind) {
    case EXPR_LITERAL: return literal(expr);
    case EXPR_ENUM_MEMBER:
        return "vexla_ev_" + (expr->enum_decl ? expr->enum_decl->unique_name : expr->result_type) + "_" +
               std::to_string(expr->member_index);
    case EXPR_VARIANT: return variant(expr);
    case EXPR_LIST_EMPTY: return "((vexla_g_" + cgen_canonical(expr->result_type) + "){0})";
    case EXPR_BINARY: return binary(expr);
    case EXPR_NEGATE: return negate(expr);
    case EXPR_NOT: {
        Operands ops = operands_of(expr);
        return wrap(ops, "(!" + ops.values[0] + ")");
    }
    case EXPR_COALESCE: return coalesce(expr);
    case EXPR_PROPAGATE: return cgen_temp(expr);  // lowered before the statement
    case EXPR_FROM_JSON: {
        Operands ops = operands_of(expr);
        return wrap(ops, "vexla_from_json_g_" + cgen_canonical(expr->instance) + "(vexla_get_active_arena(), " +
                             ops.values[0] + ")");
    }
    case EXPR_BYTE_CAST: {
        Operands ops = operands_of(expr);
        return wrap(ops, "vexla_byte_checked(" + ops.values[0] + ")");
    }
    case EXPR_CALL: return call(expr);
    case EXPR_STRUCT_LITERAL: return struct_literal(expr);
    case EXPR_FIELD: {
        Operands ops = operands_of(expr);
        return wrap(ops, ops.values[0] + ".vexla_f_" + expr->name);
    }
    case EXPR_ARRAY_LITERAL: return array_literal(expr);
    case EXPR_INDEX: return index_expr(expr);
    }
    return "0";
}

// ---- `?` lowering ---------------------------------------------------------------------

static void emit_line(std::string& out, int depth, const std::string& text) {
    out_indent(out, depth);
    out += text;
    out += '\n';
}

static void compute_into_temp(std::string& out, const ExprNode* expr, int depth) {
    // Marking the node computed makes later cgen_expr calls return its temporary instead of
    // evaluating it again.
    emit_line(out, depth, cgen_temp(expr) + " = " + cgen_expr(expr) + ";");
    g_cgen.computed.insert(expr);
}

static void lower(std::string& out, const ExprNode* expr, int32_t region, int depth);

// Computes, in order, every child up to the last one that holds a `?`.
static void lower_children(std::string& out, const ExprNode* expr, int32_t region, int depth) {
    const ExprNode* kids[kMaxChildren];
    int count = walk_children(expr, kids);
    int last = -1;
    for (int i = 0; i < count; ++i) {
        if (expr_has_propagation(kids[i])) last = i;
    }
    // Children before a `?` must run before it, because the `?` moves out into statements.
    // Children after the last `?` stay inside the expression. For example, in `f(a(), b()?, c())`,
    // a() gets a temporary, b()? is lowered, and c() stays in place.
    for (int i = 0; i <= last; ++i) {
        if (expr_has_propagation(kids[i])) lower(out, kids[i], region, depth);
        else if (!expr_is_leaf(kids[i])) compute_into_temp(out, kids[i], depth);
    }
}

static void lower_propagate(std::string& out, const ExprNode* expr, int32_t region, int depth) {
    const ExprNode* operand = expr->operand;
    // The operand is evaluated once: it is used as is when it is a leaf or already computed, and
    // otherwise it is stored in a temporary.
    std::string value = (is_computed(operand) || expr_is_leaf(operand)) ? cgen_expr(operand) : "";
    if (value.empty()) {
        compute_into_temp(out, operand, depth);
        value = cgen_temp(operand);
    }
    emit_line(out, depth, "if (" + value + ".vexla_tag != 0) {");
    emit_line(out, depth + 1, "_vexla_ret.vexla_tag = 1;");
    // An error text is copied into the parent region so it outlives the statement's region, which
    // is left below.
    if (operand->result_kind == TYPE_RESULT) {
        g_cgen.region_parent_used = true;
        emit_line(
            out, depth + 1,
            "_vexla_ret.vexla_data.vexla_p1 = vexla_string_copy(_region.parent, " + value + ".vexla_data.vexla_p1);");
    }
    // An arena a binding was taking over is dropped before the function leaves.
    if (!g_cgen.adopted_arena.empty())
        emit_line(out, depth + 1, "vexla_value_owner_drop(&" + g_cgen.adopted_arena + ");");
    if (region) emit_line(out, depth + 1, "vexla_region_leave(&vexla_tmp" + std::to_string(region) + ");");
    emit_line(out, depth + 1, "goto _vexla_fn_cleanup;");
    emit_line(out, depth, "}");
    g_cgen.cleanup_used = true;
    // On success, the payload becomes the `?` node's own temporary.
    emit_line(out, depth, cgen_temp(expr) + " = " + value + ".vexla_data.vexla_p0;");
    g_cgen.computed.insert(expr);
}

static void lower(std::string& out, const ExprNode* expr, int32_t region, int depth) {
    if (expr->kind == EXPR_PROPAGATE) {
        // When the operand itself holds a `?`, that one is lowered first.
        if (expr_has_propagation(expr->operand)) lower(out, expr->operand, region, depth);
        lower_propagate(out, expr, region, depth);
        return;
    }
    lower_children(out, expr, region, depth);
    compute_into_temp(out, expr, depth);
}

void cgen_emit_propagations(std::string& out, const ExprNode* expr, int32_t region, int depth) {
    // A region of 0 means there is no statement region to leave. Expressions with no `?` emit
    // nothing.
    if (!expr_has_propagation(expr)) return;
    if (expr->kind == EXPR_PROPAGATE) lower(out, expr, region, depth);
    else lower_children(out, expr, region, depth);
}

// ---- app_run search -------------------------------------------------------------------

std::string cgen_find_app_run_in_expr(const ExprNode* expr) {
    if (!expr) return "";
    if (expr->kind == EXPR_CALL) {
        SpecialBuiltin special = special_builtin_lookup(expr->name);
        // The node itself is checked before its children. The result is the first match's
        // canonical result type, or "" when there is none.
        if (special == SPECIAL_APP_RUN || special == SPECIAL_APP_RUN_MAX) return cgen_canonical(expr->result_type);
    }
    std::string found;
    expr_for_each_child(expr, [&](const ExprNode* child) {
        if (found.empty()) found = cgen_find_app_run_in_expr(child);
    });
    return found;
}

std::string cgen_find_app_run_in_stmt(const StmtNode* stmt) {
    std::string found;
    if (!stmt) return found;
    stmt_for_each_child(
        stmt,
        [&](const ExprNode* expr, StmtChildRole) {
            // After the first match the callbacks still run but change nothing.
            if (found.empty()) found = cgen_find_app_run_in_expr(expr);
        },
        [&](const StmtNode* inner, StmtChildRole) {
            if (found.empty()) found = cgen_find_app_run_in_stmt(inner);
        });
    return found;
}

#include "sema/infer.h"

#include <array>
#include <cstdio>
#include <new>
#include <queue>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "frontend/ast.h"
#include "frontend/frontend.h"
#include "frontend/token.h"
#include "platform/platform.h"
#include "sema/type_rules.h"
#include "shared/builtins.h"

namespace {

// Every line of inference goes to standard error.
enum class InferMessage {
    return_conflict,            // function
    return_struct_conflict,     // function
    parameter_conflict,         // function, parameter
    parameter_struct_conflict,  // function, parameter
    symbol_table_full,
    out_of_memory,
    count,
};

constexpr MessageRow<InferMessage> kMessages[] = {
    {InferMessage::return_conflict, MessageStream::err,
     "Vexla tip hatasi: '%s' donus tipi icin uyumsuz cikarim kaniti; acik tip belirtin.\n"},
    {InferMessage::return_struct_conflict, MessageStream::err,
     "Vexla tip hatasi: '%s' donus tipi icin uyumsuz cikarim kaniti (Yapi kimligi uyusmuyor); acik tip belirtin.\n"},
    {InferMessage::parameter_conflict, MessageStream::err,
     "Vexla tip hatasi: '%s.%s' parametre tipi icin uyumsuz cikarim kaniti; acik tip belirtin.\n"},
    {InferMessage::parameter_struct_conflict, MessageStream::err,
     "Vexla tip hatasi: '%s.%s' parametre tipi icin uyumsuz cikarim kaniti (Yapi kimligi uyusmuyor); acik tip "
     "belirtin.\n"},
    {InferMessage::symbol_table_full, MessageStream::err, "Vexla tip hatasi: cikarim sembol tablosu doldu.\n"},
    {InferMessage::out_of_memory, MessageStream::err, "Vexla: cikarim bellegi ayrilamadi.\n"},
};
// A new message is an enumerator before `count` and a row at its place here.
static_assert(message_table_in_step<kMessages, InferMessage::count>());

constexpr size_t kEvidenceSymbolsMax = 1024;
constexpr int kReturnPlace = -1;

// A guessed type. Its name views text in the tree or the generic table, which
// nothing changes while inference runs; only the write-back copies it out.
struct Guess {
    TypeKind kind = TYPE_UNKNOWN;
    std::string_view name;
};

// What is known so far about one top-level function's unwritten types.
struct FunctionEvidence {
    StmtNode* decl = nullptr;
    std::vector<Guess> params;  // current evidence, initially the written type
    Guess ret;
    std::vector<bool> param_inferred;  // written without a type, so it takes evidence
    bool ret_inferred = false;
};

struct EvidenceSymbol {
    std::string_view name;  // unique name of a global, written name otherwise
    bool is_global = false;
    Guess type;
    int32_t shadowed = -1;  // the entry with the same key that this one hides
};

// The names visible while one statement tree is walked; scopes end by
// restoring the entry count.
struct EvidenceTable {
    std::vector<EvidenceSymbol> entries;
    std::unordered_map<std::string_view, int32_t> newest[2];  // by is_global, then name
    FunctionEvidence* current = nullptr;
    bool saw_return = false;
};

constexpr int kTopLevel = -1;

// Which walks the passes still need. A walk depends only on its inputs: a
// body on its own parameters and on the return types of the functions it
// calls, the top level on the return types of the functions it calls. Walking
// again with unchanged inputs repeats merges that change nothing, so each pass
// walks, in the usual order, only what a change since its last walk reached;
// the run ends where a pass over everything would have changed nothing. A long
// chain of functions then costs a walk per change, not the whole program per pass.
struct Schedule {
    int walking = kTopLevel;        // the body being walked
    bool first_walk = true;         // its calls are recorded on its first walk
    std::vector<char> walked_once;  // per body
    bool top_walked_once = false;
    std::vector<std::vector<int32_t>> callers;  // per function: the bodies that call it
    std::vector<char> called_by_top;

    bool top_next_pass = true;
    std::priority_queue<int32_t, std::vector<int32_t>, std::greater<>> this_pass;
    std::vector<char> queued;  // in this_pass
    std::vector<int32_t> next_pass;
    std::vector<char> queued_next;
};

struct InferRun {
    Program& program;
    std::vector<FunctionEvidence> functions;
    StringMap<int32_t> function_by_unique;  // unique name -> index in `functions`
    StringMap<const StmtNode*> struct_by_unique;
    Schedule schedule;
    bool failed = false;

    explicit InferRun(Program& program) : program(program) {}
};

// ---- the join ----------------------------------------------------------------------

bool same_type(const Guess& a, const Guess& b) {
    return a.kind == b.kind && (!type_has_name(a.kind) || a.name == b.name);
}

Guess error_type() { return {TYPE_ERROR, ""}; }

// The narrowest type both sides fit: small integers widen to i32, i64 or f64;
// anything else that differs is an error.
Guess infer_join(const Guess& a, const Guess& b) {
    if (a.kind == TYPE_ERROR || b.kind == TYPE_ERROR) return error_type();
    if (a.kind == TYPE_UNKNOWN) return b;
    if (b.kind == TYPE_UNKNOWN) return a;
    if (same_type(a, b)) return a;
    for (const auto& [small, other] : {std::pair{a, b}, std::pair{b, a}}) {
        if (!type_is_small_integer(small.kind)) continue;
        if (type_is_small_integer(other.kind)) return {TYPE_I32, ""};
        if (other.kind == TYPE_I64 || other.kind == TYPE_F64) return {other.kind, ""};
    }
    return error_type();
}

// ---- evidence ----------------------------------------------------------------------

// A conflict is about the declaration that leaves the type out, wherever the evidence came from.
void report_conflict(const Program& program, const FunctionEvidence& function, int place, TypeKind previous_kind,
                     TypeKind evidence_kind) {
    MessageOriginScope origin(program_module_origin(&program, function.decl->module));
    bool structs = previous_kind == TYPE_STRUCT && evidence_kind == TYPE_STRUCT;
    const char* name = function.decl->name.c_str();
    if (place == kReturnPlace) {
        print_message(kMessages, structs ? InferMessage::return_struct_conflict : InferMessage::return_conflict, name);
        return;
    }
    print_message(kMessages, structs ? InferMessage::parameter_struct_conflict : InferMessage::parameter_conflict, name,
                  function.decl->params[place].name.c_str());
}

// A body to walk again: later in this pass when it comes after the one being
// walked, else in the next pass.
void schedule_body(Schedule& schedule, int body) {
    if (body > schedule.walking) {
        if (schedule.queued[body]) return;
        schedule.queued[body] = 1;
        schedule.this_pass.push(body);
    } else if (!schedule.queued_next[body]) {
        schedule.queued_next[body] = 1;
        schedule.next_pass.push_back(body);
    }
}

void schedule_dependents(InferRun& run, int function, int place) {
    Schedule& schedule = run.schedule;
    if (place != kReturnPlace) {
        schedule_body(schedule, function);
        return;
    }
    for (int32_t caller : schedule.callers[function]) schedule_body(schedule, caller);
    if (schedule.called_by_top[function]) schedule.top_next_pass = true;
}

void record_call(Schedule& schedule, int callee) {
    if (!schedule.first_walk) return;
    if (schedule.walking == kTopLevel) {
        schedule.called_by_top[callee] = 1;
        return;
    }
    std::vector<int32_t>& callers = schedule.callers[callee];
    if (callers.empty() || callers.back() != schedule.walking) callers.push_back(schedule.walking);
}

// Joins one piece of evidence into a parameter (place 0..) or the return type
// (kReturnPlace). Only places written without a type take evidence.
void infer_merge_evidence(InferRun& run, FunctionEvidence& function, int place, const Guess& evidence) {
    bool inferred = place == kReturnPlace ? function.ret_inferred : function.param_inferred[place];
    if (!inferred) return;
    Guess& current = place == kReturnPlace ? function.ret : function.params[place];
    Guess joined = infer_join(current, evidence);
    if (joined.kind == TYPE_ERROR && !run.failed) {
        report_conflict(run.program, function, place, current.kind, evidence.kind);
        run.failed = true;
    }
    if (!same_type(joined, current)) {
        current = joined;
        schedule_dependents(run, static_cast<int>(&function - run.functions.data()), place);
    }
}

// ---- evidence symbols ------------------------------------------------------------

void table_add(InferRun& run, EvidenceTable& table, std::string_view name, bool is_global, Guess type) {
    if (table.entries.size() >= kEvidenceSymbolsMax) {
        if (!run.failed) print_message(kMessages, InferMessage::symbol_table_full);
        run.failed = true;
        return;
    }
    auto [slot, inserted] = table.newest[is_global].try_emplace(name, static_cast<int32_t>(table.entries.size()));
    int32_t shadowed = inserted ? -1 : slot->second;
    slot->second = static_cast<int32_t>(table.entries.size());
    table.entries.push_back({name, is_global, type, shadowed});
}

void table_restore(EvidenceTable& table, size_t count) {
    while (table.entries.size() > count) {
        const EvidenceSymbol& last = table.entries.back();
        auto& newest = table.newest[last.is_global];
        if (last.shadowed < 0) newest.erase(last.name);
        else newest[last.name] = last.shadowed;
        table.entries.pop_back();
    }
}

// Entry by entry: clearing a hash map costs its bucket count, which the top
// level's globals make large, and every function body starts from empty.
void table_clear(EvidenceTable& table) { table_restore(table, 0); }

const Guess* table_lookup(const EvidenceTable& table, std::string_view name, bool is_global) {
    const auto& newest = table.newest[is_global];
    auto slot = newest.find(name);
    return slot == newest.end() ? nullptr : &table.entries[slot->second].type;
}

// ---- expressions -------------------------------------------------------------------

Guess unknown_type() { return {}; }

// Argument `arg` of the instance a generic type names; unknown when it is missing.
Guess instance_argument(const Program& program, const Guess& type, int arg) {
    if (!type_is_generic(type.kind)) return unknown_type();
    const GenericInstance* instance = program_find_generic(&program, type.name);
    if (instance == nullptr) return unknown_type();
    return {instance->arg_kinds[arg], instance->arg_names[arg]};
}

bool is_boolean_operator(int op) {
    return (op >= TOKEN_EQUAL_EQUAL && op <= TOKEN_LESS_EQUAL) || op == TOKEN_AMP_AMP || op == TOKEN_PIPE_PIPE;
}

Guess infer_expr_type(InferRun& run, EvidenceTable& table, const ExprNode* expr);

// The guesses of an expression's first children in source order; inferring
// every child gathers the evidence of the calls among them. Only a call reads
// more than two, and it has at most kCallArgsMax arguments.
struct ChildGuesses {
    std::array<Guess, kCallArgsMax> items;
    size_t count = 0;

    // Child `place`; unknown when the node lacks it.
    Guess operator[](size_t place) const { return place < count ? items[place] : unknown_type(); }
    std::span<const Guess> all() const { return {items.data(), count}; }
};

ChildGuesses infer_children(InferRun& run, EvidenceTable& table, const ExprNode* expr) {
    ChildGuesses guesses;
    expr_for_each_child(expr, [&](const ExprNode* child) {
        Guess guess = infer_expr_type(run, table, child);
        if (guesses.count < guesses.items.size()) guesses.items[guesses.count++] = guess;
    });
    return guesses;
}

Guess binary_type(const ExprNode* expr, Guess left, Guess right) {
    if (is_boolean_operator(expr->op)) return {TYPE_BOOL, ""};
    if (left.kind == TYPE_UNKNOWN || right.kind == TYPE_UNKNOWN) return unknown_type();
    if (left.kind == TYPE_STRING && expr->op == TOKEN_PLUS)
        return right.kind == TYPE_STRING ? Guess{TYPE_STRING, ""} : unknown_type();
    if (!type_is_numeric(left.kind) || !type_is_numeric(right.kind)) return unknown_type();
    Guess joined = infer_join(left, right);
    if (joined.kind == TYPE_BYTE) return {TYPE_I32, ""};
    if (joined.kind == TYPE_ERROR) return unknown_type();
    return joined;
}

Guess coalesce_type(const InferRun& run, Guess left, Guess right) {
    if (!type_is_option_or_result(left.kind)) return right;
    if (same_type(left, right)) return left;
    return instance_argument(run.program, left, 0);
}

Guess field_type(const InferRun& run, const ExprNode* expr, Guess object) {
    if (object.kind != TYPE_STRUCT) return unknown_type();
    auto found = run.struct_by_unique.find(object.name);
    if (found == run.struct_by_unique.end()) return unknown_type();
    for (const FieldDecl& field : found->second->fields)
        if (field.name == expr->name) return {field.kind, field.type_name};
    return unknown_type();
}

Guess index_type(const InferRun& run, Guess object) {
    if (object.kind == TYPE_UNKNOWN) return unknown_type();
    if (object.kind == TYPE_LIST) return instance_argument(run.program, object, 0);
    return {TYPE_I32, ""};
}

// The type a built-in that is not a row gives, without checking its arguments.
Guess special_call_type(const ExprNode* expr, std::span<const Guess> args) {
    switch (special_builtin_lookup(expr->name)) {
    case SPECIAL_LIST_APPEND: return args.size() == 2 ? args[0] : Guess{TYPE_VOID, ""};
    case SPECIAL_TO_STRING:
    case SPECIAL_TO_JSON: return {TYPE_STRING, ""};
    case SPECIAL_APP_RUN:
    case SPECIAL_APP_RUN_MAX: return {TYPE_RESULT, expr->instance};
    case SPECIAL_LENGTH:
    case SPECIAL_SERVER_START: return {TYPE_I32, ""};
    default: return {TYPE_VOID, ""};
    }
}

Guess call_type(InferRun& run, const ExprNode* expr, std::span<const Guess> args) {
    if (!expr->unique_name.empty()) {
        auto found = run.function_by_unique.find(expr->unique_name);
        if (found != run.function_by_unique.end()) {
            FunctionEvidence& callee = run.functions[found->second];
            record_call(run.schedule, found->second);
            size_t count = std::min(args.size(), callee.params.size());
            for (size_t i = 0; i < count; ++i) infer_merge_evidence(run, callee, static_cast<int>(i), args[i]);
            return callee.ret;
        }
    }
    if (const BuiltinSignature* row = builtin_lookup(expr->name)) {
        if (type_has_name(row->ret_kind)) return {row->ret_kind, expr->instance};
        return {row->ret_kind, ""};
    }
    return special_call_type(expr, args);
}

// The guessed type of a literal.
Guess literal_type(const EvidenceTable& table, const ExprNode* expr) {
    switch (expr->literal_kind) {
    case LIT_NUMBER: {
        // An integer outside i64 is the checker's to report; until then it guesses i64.
        TypeKind kind = number_literal_kind(expr->text);
        return {kind == TYPE_ERROR ? TYPE_I64 : kind, ""};
    }
    case LIT_STRING: return {TYPE_STRING, ""};
    case LIT_BOOL: return {TYPE_BOOL, ""};
    case LIT_IDENTIFIER: {
        bool global = !expr->unique_name.empty();
        const Guess* type = table_lookup(table, global ? expr->unique_name : expr->text, global);
        return type == nullptr ? unknown_type() : *type;
    }
    }
    return unknown_type();
}

// The guessed type of an expression; call sites on the way give evidence.
Guess infer_expr_type(InferRun& run, EvidenceTable& table, const ExprNode* expr) {
    if (expr == nullptr || run.failed) return unknown_type();
    // Leaves answer before the children's guesses are gathered: they have none.
    switch (expr->kind) {
    case EXPR_LITERAL: return literal_type(table, expr);
    case EXPR_ENUM_MEMBER:
        return expr->enum_decl == nullptr ? unknown_type() : Guess{TYPE_ENUM, expr->enum_decl->unique_name};
    case EXPR_LIST_EMPTY: return {TYPE_LIST, expr->instance};
    default: break;
    }
    ChildGuesses child = infer_children(run, table, expr);
    switch (expr->kind) {
    case EXPR_LITERAL:
    case EXPR_ENUM_MEMBER:
    case EXPR_LIST_EMPTY: return unknown_type();  // answered above
    case EXPR_VARIANT: return {expr->generic_kind, expr->instance};
    case EXPR_BINARY: return binary_type(expr, child[0], child[1]);
    case EXPR_NEGATE: return child[0].kind == TYPE_BYTE ? Guess{TYPE_I32, ""} : child[0];
    case EXPR_NOT: return {TYPE_BOOL, ""};
    case EXPR_BYTE_CAST: return {TYPE_BYTE, ""};
    case EXPR_COALESCE: return coalesce_type(run, child[0], child[1]);
    case EXPR_PROPAGATE:
        if (!type_is_option_or_result(child[0].kind)) return unknown_type();
        return instance_argument(run.program, child[0], 0);
    case EXPR_FROM_JSON: return {TYPE_RESULT, expr->instance};
    case EXPR_CALL: return call_type(run, expr, child.all());
    case EXPR_STRUCT_LITERAL: return {TYPE_STRUCT, expr->unique_name};
    case EXPR_FIELD: return field_type(run, expr, child[0]);
    case EXPR_ARRAY_LITERAL: return {TYPE_ARRAY, ""};
    case EXPR_INDEX: return index_type(run, child[0]);
    }
    return unknown_type();
}

// ---- statements --------------------------------------------------------------------

void infer_walk_stmt(InferRun& run, EvidenceTable& table, const StmtNode* stmt);

Guess element_type(const Program& program, const Guess& iterable) {
    if (iterable.kind == TYPE_ARRAY) return {TYPE_I32, ""};
    if (iterable.kind == TYPE_LIST) return instance_argument(program, iterable, 0);
    return unknown_type();
}

void walk_match(InferRun& run, EvidenceTable& table, const StmtNode* stmt) {
    Guess subject = infer_expr_type(run, table, stmt->subject);
    for (const MatchArm& arm : stmt->arms) {
        if (run.failed) return;
        size_t saved = table.entries.size();
        if (!arm.binding.empty()) {
            int variant = variant_index(subject.kind, arm.variant);
            Guess payload =
                variant < 0 || (subject.kind == TYPE_OPTION && variant == 1)
                    ? unknown_type()
                    : instance_argument(run.program, subject, variant_payload_argument(subject.kind, variant));
            table_add(run, table, arm.binding, false, std::move(payload));
        }
        infer_walk_stmt(run, table, arm.body);
        table_restore(table, saved);
    }
}

void walk_stmt_children(InferRun& run, EvidenceTable& table, const StmtNode* stmt) {
    stmt_for_each_child(
        stmt, [&](const ExprNode* expr, StmtChildRole) { infer_expr_type(run, table, expr); },
        [&](const StmtNode* inner, StmtChildRole) { infer_walk_stmt(run, table, inner); });
}

// The kinds that do more than walk their children: names entering the table,
// the scopes of blocks, loops and arms, and returns.
void infer_walk_stmt(InferRun& run, EvidenceTable& table, const StmtNode* stmt) {
    if (stmt == nullptr || run.failed) return;
    switch (stmt->kind) {
    case STMT_VAR_DECL: {
        Guess initial = infer_expr_type(run, table, stmt->value);
        Guess type = stmt->type_kind == TYPE_UNKNOWN ? std::move(initial) : Guess{stmt->type_kind, stmt->type_name};
        bool global = !stmt->unique_name.empty();
        table_add(run, table, global ? stmt->unique_name : stmt->name, global, std::move(type));
        return;
    }
    case STMT_BLOCK:
    case STMT_FOR: {  // a for's init declares a name for the rest of the loop
        size_t saved = table.entries.size();
        walk_stmt_children(run, table, stmt);
        table_restore(table, saved);
        return;
    }
    case STMT_FOREACH: {
        size_t saved = table.entries.size();
        Guess iterable = infer_expr_type(run, table, stmt->iterable);
        table_add(run, table, stmt->name, false, element_type(run.program, iterable));
        infer_walk_stmt(run, table, stmt->body);
        table_restore(table, saved);
        return;
    }
    case STMT_MATCH: walk_match(run, table, stmt); return;
    case STMT_RETURN: {
        if (table.current == nullptr) return;
        table.saw_return = true;
        Guess value = stmt->value == nullptr ? Guess{TYPE_VOID, ""} : infer_expr_type(run, table, stmt->value);
        infer_merge_evidence(run, *table.current, kReturnPlace, value);
        return;
    }
    case STMT_FUNCTION:  // each body is walked on its own, with its parameters
        return;
    default: walk_stmt_children(run, table, stmt); return;
    }
}

// ---- the run -----------------------------------------------------------------------

void collect(InferRun& run) {
    run.functions.reserve(run.program.stmts.size());
    for (StmtNode& stmt : run.program.stmts) {
        if (stmt.kind == STMT_STRUCT && !stmt.unique_name.empty())
            run.struct_by_unique.emplace(stmt.unique_name, &stmt);
        if (stmt.kind != STMT_FUNCTION) continue;
        FunctionEvidence function;
        function.decl = &stmt;
        for (const Param& param : stmt.params) {
            function.params.push_back({param.kind, param.type_name});
            function.param_inferred.push_back(param.kind == TYPE_UNKNOWN);
        }
        function.ret = {stmt.return_kind, stmt.return_type};
        function.ret_inferred = stmt.return_kind == TYPE_UNKNOWN;
        if (!stmt.unique_name.empty())
            run.function_by_unique.emplace(stmt.unique_name, static_cast<int32_t>(run.functions.size()));
        run.functions.push_back(std::move(function));
    }
}

void walk_top_level(InferRun& run, EvidenceTable& table) {
    Schedule& schedule = run.schedule;
    schedule.walking = kTopLevel;
    schedule.first_walk = !schedule.top_walked_once;
    schedule.top_walked_once = true;
    table_clear(table);
    table.current = nullptr;
    table.saw_return = false;
    for (const StmtNode& stmt : run.program.stmts) {
        MessageOriginScope origin(program_module_origin(&run.program, stmt.module));
        infer_walk_stmt(run, table, &stmt);
    }
}

// A body with a fresh table holding its parameters; one without a return
// statement returns bos.
void walk_body(InferRun& run, EvidenceTable& table, int index) {
    Schedule& schedule = run.schedule;
    FunctionEvidence& function = run.functions[index];
    schedule.walking = index;
    schedule.first_walk = !schedule.walked_once[index];
    schedule.walked_once[index] = 1;
    table_clear(table);
    table.current = &function;
    table.saw_return = false;
    const StmtNode& decl = *function.decl;
    MessageOriginScope origin(program_module_origin(&run.program, decl.module));
    for (size_t i = 0; i < decl.params.size(); ++i)
        table_add(run, table, decl.params[i].name, false, function.params[i]);
    infer_walk_stmt(run, table, decl.body);
    if (!table.saw_return) infer_merge_evidence(run, function, kReturnPlace, {TYPE_VOID, ""});
}

// Passes until nothing changes: the top level, then the function bodies in
// statement order, each only when its inputs changed since its last walk.
void infer_passes(InferRun& run, EvidenceTable& table) {
    Schedule& schedule = run.schedule;
    size_t count = run.functions.size();
    schedule.walked_once.assign(count, 0);
    schedule.callers.assign(count, {});
    schedule.called_by_top.assign(count, 0);
    schedule.queued.assign(count, 0);
    schedule.queued_next.assign(count, 0);
    for (size_t i = 0; i < count; ++i) schedule.next_pass.push_back(static_cast<int32_t>(i));
    while (!run.failed && (schedule.top_next_pass || !schedule.next_pass.empty())) {
        for (int32_t body : schedule.next_pass) {
            schedule.queued_next[body] = 0;
            schedule.queued[body] = 1;
            schedule.this_pass.push(body);
        }
        schedule.next_pass.clear();
        bool walk_top = schedule.top_next_pass;
        schedule.top_next_pass = false;
        if (walk_top) walk_top_level(run, table);
        while (!run.failed && !schedule.this_pass.empty()) {
            int body = schedule.this_pass.top();
            schedule.this_pass.pop();
            schedule.queued[body] = 0;
            walk_body(run, table, body);
        }
    }
}

// One place of a declaration that takes its inferred type.
struct WriteBack {
    TypeKind* kind;
    std::string* name;
    TypeKind inferred_kind;
    std::string inferred_name;
};

// Every inferred type is copied out before any declaration changes: the
// evidence views names in the tree, possibly in the very fields written here.
void write_back(InferRun& run) {
    std::vector<WriteBack> places;
    auto take = [&places](TypeKind& kind, std::string& name, const Guess& inferred) {
        std::string copied = type_has_name(inferred.kind) ? std::string(inferred.name) : "";
        places.push_back({&kind, &name, inferred.kind, std::move(copied)});
    };
    for (FunctionEvidence& function : run.functions) {
        StmtNode& decl = *function.decl;
        for (size_t i = 0; i < function.params.size(); ++i)
            if (function.param_inferred[i]) take(decl.params[i].kind, decl.params[i].type_name, function.params[i]);
        if (function.ret_inferred) take(decl.return_kind, decl.return_type, function.ret);
    }
    for (WriteBack& place : places) {
        *place.kind = place.inferred_kind;
        *place.name = std::move(place.inferred_name);
    }
}

}  // namespace

int infer_program(Program* program) {
    if (program == nullptr) return 0;
    try {
        InferRun run(*program);
        EvidenceTable table;
        collect(run);
        infer_passes(run, table);
        if (run.failed) return 0;
        write_back(run);
        return 1;
    } catch (const std::bad_alloc&) {
        print_message(kMessages, InferMessage::out_of_memory);
        return 0;
    }
}

/*
 * Resolves the names of a parsed program across modules and rewrites the tree in place so later
 * passes see unique names. `run` first indexes each module's import links, then declares every
 * top-level function, struct, enum and global in a per-module, per-namespace table and gives it a
 * unique name. Next it resolves each generic instance to a canonical twin. Last it walks every
 * top-level statement, rewriting type names, identifiers, calls, struct literals, alias-qualified
 * globals and enum members. All of this shares one `Resolver`, whose `current` module steers every
 * lookup; the first error sets `failed`, and each later step stops.
 */
#include "sema/resolve.h"

#include <cstdio>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "frontend/ast.h"
#include "frontend/frontend.h"
#include "platform/platform.h"
#include "sema/type_rules.h"
#include "shared/builtins.h"

namespace {

// ---- messages ----------------------------------------------------------------------
// One line each on standard error: "Vexla modul hatasi: <module path>: <reason> '<name>'",
// except the line of a memory failure.

enum class ResolveReason {
    // Kept while the first declaration with the name stays in the table.
    duplicate_function,
    duplicate_type,
    duplicate_global,
    clashes_with_alias,
    // Reported even by look-ups that do not report missing names.
    unknown_alias,
    not_in_module,
    // Two plain imports that give different declarations for one unqualified name.
    ambiguous,
    unknown_type,
    unknown_function,
    generic_missing,
    // An instance reached again while its own arguments are being resolved.
    generic_cycle,
    generic_memory,
    generic_table_full,
    enum_as_struct,
    method_on_value,
    // "alias.name" is longer than a name field holds; the message names only the alias.
    qualified_too_long,
    no_enum_member,
    // Pushing past kLocalsMax names in scope at once.
    too_many_locals,
    out_of_memory,  // shows neither path nor name
    count,
};

// Module name resolution speaks Turkish only, like the rest of the compiler
// core. Every line names the module path, then the name.
constexpr MessageRow<ResolveReason> kMessages[] = {
    {ResolveReason::duplicate_function, MessageStream::err,
     "Vexla modul hatasi: %s: Fonksiyon adi zaten tanimli '%s'\n"},
    {ResolveReason::duplicate_type, MessageStream::err, "Vexla modul hatasi: %s: Yapi adi zaten tanimli '%s'\n"},
    {ResolveReason::duplicate_global, MessageStream::err, "Vexla modul hatasi: %s: ayni kapsamda zaten tanimli '%s'\n"},
    {ResolveReason::clashes_with_alias, MessageStream::err,
     "Vexla modul hatasi: %s: Bildirim modul alias'i ile cakisti '%s'\n"},
    {ResolveReason::unknown_alias, MessageStream::err, "Vexla modul hatasi: %s: Tanimli olmayan modul alias'i '%s'\n"},
    {ResolveReason::not_in_module, MessageStream::err, "Vexla modul hatasi: %s: Modulde ad bulunamadi '%s'\n"},
    {ResolveReason::ambiguous, MessageStream::err,
     "Vexla modul hatasi: %s: Belirsiz modul adi; import alias'i kullanin '%s'\n"},
    {ResolveReason::unknown_type, MessageStream::err, "Vexla modul hatasi: %s: Tanimli olmayan yapi tipi '%s'\n"},
    {ResolveReason::unknown_function, MessageStream::err,
     "Vexla modul hatasi: %s: adli fonksiyon tanimli degil '%s'\n"},
    {ResolveReason::generic_missing, MessageStream::err, "Vexla modul hatasi: %s: Generic tip bulunamadi '%s'\n"},
    {ResolveReason::generic_cycle, MessageStream::err, "Vexla modul hatasi: %s: Dongusel generic tip '%s'\n"},
    {ResolveReason::generic_memory, MessageStream::err,
     "Vexla modul hatasi: %s: Generic tip bellegi ayrilamadi '%s'\n"},
    {ResolveReason::generic_table_full, MessageStream::err, "Vexla modul hatasi: %s: Generic tip tablosu doldu '%s'\n"},
    {ResolveReason::enum_as_struct, MessageStream::err, "Vexla modul hatasi: %s: Enum yapi gibi olusturulamaz '%s'\n"},
    {ResolveReason::method_on_value, MessageStream::err,
     "Vexla modul hatasi: %s: Deger uzerinde metod cagrisi desteklenmiyor '%s'\n"},
    {ResolveReason::qualified_too_long, MessageStream::err, "Vexla modul hatasi: %s: Nitelikli ad cok uzun '%s'\n"},
    {ResolveReason::no_enum_member, MessageStream::err, "Vexla modul hatasi: %s: Enum uyesi bulunamadi '%s'\n"},
    {ResolveReason::too_many_locals, MessageStream::err, "Vexla modul hatasi: %s: Yerel ad siniri asildi '%s'\n"},
    {ResolveReason::out_of_memory, MessageStream::err, "Vexla: modul ad bellegi ayrilamadi.\n"},
};
// A new message is an enumerator before `count` and a row at its place here.
static_assert(message_table_in_step<kMessages, ResolveReason::count>());

// push_local refuses names beyond this count, so the stack and its count map stay bounded.
constexpr size_t kLocalsMax = 1024;

// The module's resolved path, or "<source>" for a program without a module table.
const char* module_path(const Program& program, int module) {
    const char* path = program_module_path(&program, module);
    return path != nullptr ? path : "<source>";
}

// The name is copied into a std::string because a string_view need not end in a NUL, which %s
// needs.
void print_resolve_error(const Program& program, int module, ResolveReason reason, std::string_view name) {
    MessageOriginScope origin(program_module_origin(&program, module));
    print_message(kMessages, reason, module_path(program, module), std::string(name).c_str());
}

// ---- generic instances -----------------------------------------------------------

void append_key_part(std::string& key, TypeKind kind, std::string_view name) {
    // Appends "kind:length:name", e.g. a kind whose value is 7 with name "ab" gives "7:2:ab".
    key += std::to_string(kind);
    key += ':';
    key += std::to_string(name.size());  // length-prefixed, so no name can fake a separator
    key += ':';
    key += name;
}

// Identity of an instance: kind and both arguments.
std::string instance_key(TypeKind kind, TypeKind kind0, std::string_view name0, TypeKind kind1,
                         std::string_view name1) {
    // The kind's own part carries an empty name. Both arguments always enter the key, so
    // generic_intern, which fills the second with a fixed kind, builds keys that match table
    // entries.
    std::string key;
    append_key_part(key, kind, "");
    append_key_part(key, kind0, name0);
    append_key_part(key, kind1, name1);
    return key;
}

std::string instance_key(const GenericInstance& instance) {
    return instance_key(instance.kind, instance.arg_kinds[0], instance.arg_names[0], instance.arg_kinds[1],
                        instance.arg_names[1]);
}

// ---- resolver state --------------------------------------------------------------

enum Namespace { NS_FUNCTION = 0, NS_TYPE = 1, NS_GLOBAL = 2 };

// One top-level declaration; its name and unique name live in the statement.
struct ResolvedDecl {
    StmtNode* decl = nullptr;
    // The module whose scope holds this declaration.
    int32_t module = 0;
    // Index into ModuleScope::decls and kDuplicateReason.
    int32_t ns = NS_FUNCTION;
    bool defined = false;          // globals: walked already, so visible from here on
    TypeKind kind = TYPE_UNKNOWN;  // TYPE_STRUCT or TYPE_ENUM for types, else TYPE_UNKNOWN
};

// Per module: its declarations by namespace and name, and its import links.
struct ModuleScope {
    // Indexed by Namespace; each maps a written name to its index in Resolver::decls, so a
    // function and a type may share a name.
    StringMap<int32_t> decls[3];
    StringMap<int32_t> aliases;          // alias -> target of the first link with it
    std::vector<int32_t> plain_imports;  // targets of the links without alias, in link order
};

struct Resolver {
    Program& program;
    std::vector<ResolvedDecl> decls;
    // Lets a top-level variable declaration find its ResolvedDecl and mark it defined when the
    // walk reaches it.
    std::vector<int32_t> decl_of_stmt;  // top-level statement -> its declaration, or -1
    std::vector<ModuleScope> modules;
    // The module whose own names and imports every look-up uses; declare, run and generic
    // resolution set it.
    int current = 0;

    // Names in scope inside bodies, innermost last; `local_counts` makes the
    // is-a-local question one hash look-up.
    std::vector<std::string_view> locals;
    // Counts each name's occurrences on the stack, so a shadowed name stays local until its last
    // occurrence is popped.
    StringMap<int32_t> local_counts;

    // Canonical search: instance key -> the first done instance with it.
    std::unordered_map<std::string, int32_t> done_instances;
    // Lets walk-time interning find existing instances without scanning the table.
    GenericInternIndex intern_index;
    // Set by the first error; every walk and step checks it and returns, so a run stops at its
    // first failure.
    bool failed = false;

    explicit Resolver(Program& program) : program(program) {}
};

// Messages always name the current module's path.
void resolver_error(Resolver& state, ResolveReason reason, std::string_view name) {
    print_resolve_error(state.program, state.current, reason, name);
    state.failed = true;
}

// Null for a module index outside the table; scopes are only grown for modules that import or
// declare something.
ModuleScope* module_scope(Resolver& state, int module) {
    if (module < 0 || module >= static_cast<int>(state.modules.size())) return nullptr;
    return &state.modules[module];
}

// Resizing creates empty scopes for any skipped module indexes too.
ModuleScope& module_scope_grow(Resolver& state, int module) {
    if (module >= static_cast<int>(state.modules.size())) state.modules.resize(module + 1);
    return state.modules[module];
}

// Runs before any declaration is made, so declare can reject a name equal to an import alias.
void index_imports(Resolver& state) {
    const ModuleTable* table = state.program.modules.get();
    if (table == nullptr) return;
    for (const ImportEntry& link : table->imports) {
        // Links without an importing module have no scope to join.
        if (link.importer_module < 0) continue;
        ModuleScope& scope = module_scope_grow(state, link.importer_module);
        if (link.alias.empty()) scope.plain_imports.push_back(link.target_module);
        else scope.aliases.emplace(link.alias, link.target_module);  // keeps the first link
    }
}

// Target module of the current module's import with this alias, or -1.
int resolver_find_alias(Resolver& state, std::string_view alias) {
    // Only the current module's aliases count, never those of a module it imports.
    ModuleScope* scope = module_scope(state, state.current);
    if (scope == nullptr) return -1;
    auto found = scope->aliases.find(alias);
    return found == scope->aliases.end() ? -1 : found->second;
}

// Null when the module has no scope, the name is absent, or the name is a global not yet walked.
ResolvedDecl* resolver_find_decl(Resolver& state, int module, std::string_view name, int ns) {
    ModuleScope* scope = module_scope(state, module);
    if (scope == nullptr) return nullptr;
    auto found = scope->decls[ns].find(name);
    if (found == scope->decls[ns].end()) return nullptr;
    ResolvedDecl& decl = state.decls[found->second];
    // A global becomes visible only once its declaration statement has been walked, so code
    // earlier in statement order does not see it.
    if (ns == NS_GLOBAL && !decl.defined) return nullptr;
    return &decl;
}

// Resolves a plain or alias-qualified name in the current module. Unknown
// aliases and ambiguities are reported whatever `report` says.
ResolvedDecl* resolver_lookup_name(Resolver& state, std::string_view name, int ns, bool report) {
    // Splits at the first dot: "a.b.c" looks up "b.c" in the module aliased as "a".
    size_t dot = name.find('.');
    if (dot != std::string_view::npos) {
        std::string_view alias = name.substr(0, dot);
        int target = resolver_find_alias(state, alias);
        if (target < 0) {
            resolver_error(state, ResolveReason::unknown_alias, alias);
            return nullptr;
        }
        ResolvedDecl* decl = resolver_find_decl(state, target, name.substr(dot + 1), ns);
        // The alias exists but its module has no such name in this namespace.
        if (decl == nullptr && report) resolver_error(state, ResolveReason::not_in_module, name);
        return decl;
    }
    // The current module's own declaration wins over every import.
    if (ResolvedDecl* own = resolver_find_decl(state, state.current, name, ns)) return own;
    ResolvedDecl* found = nullptr;
    if (ModuleScope* scope = module_scope(state, state.current)) {
        for (int32_t target : scope->plain_imports) {
            ResolvedDecl* decl = resolver_find_decl(state, target, name, ns);
            if (decl == nullptr) continue;
            // The same declaration reached through two imports is not ambiguous; two different
            // ones are.
            if (found != nullptr && found != decl) {
                resolver_error(state, ResolveReason::ambiguous, name);
                return nullptr;
            }
            found = decl;
        }
    }
    // Reported only when asked; the global look-ups that pass false leave unknown names for the
    // checker.
    if (found == nullptr && report)
        resolver_error(state, ns == NS_TYPE ? ResolveReason::unknown_type : ResolveReason::unknown_function, name);
    return found;
}

// ---- locals ------------------------------------------------------------------------

bool is_local(const Resolver& state, std::string_view name) {
    // One hash look-up, because local_counts holds exactly the names on the stack.
    return state.local_counts.find(name) != state.local_counts.end();
}

void push_local(Resolver& state, std::string_view name) {
    // Over the cap the name is reported and not pushed.
    if (state.locals.size() >= kLocalsMax) {
        resolver_error(state, ResolveReason::too_many_locals, name);
        return;
    }
    state.locals.push_back(name);
    auto found = state.local_counts.find(name);
    if (found == state.local_counts.end()) state.local_counts.emplace(std::string(name), 1);
    else ++found->second;
}

// Leaves every scope opened since the stack held `count` names.
void restore_locals(Resolver& state, size_t count) {
    // Pops back to `count`, erasing a name's count when it reaches zero so is_local turns false.
    while (state.locals.size() > count) {
        // Every popped name was counted when pushed, so the look-up finds it.
        auto found = state.local_counts.find(state.locals.back());
        if (--found->second == 0) state.local_counts.erase(found);
        state.locals.pop_back();
    }
}

// ---- types -------------------------------------------------------------------------

void resolver_resolve_generic(Resolver& state, int index);

// Rewrites a written type in place: a struct name to the declaration's unique
// name (and kind, so an enum's name becomes TYPE_ENUM), a generic instance
// name to its canonical instance's name.
void resolver_resolve_type(Resolver& state, TypeKind& kind, std::string& name) {
    // After a failure the written type is left as it is.
    if (state.failed) return;
    if (type_is_generic(kind)) {
        const GenericInstance* instance = program_find_generic(&state.program, name);
        if (instance == nullptr) {
            resolver_error(state, ResolveReason::generic_missing, name);
            return;
        }
        const std::vector<GenericInstance>& items = state.program.generics->items;
        // The instance points into `items`, so this difference is its index.
        int index = static_cast<int>(instance - items.data());
        // Arguments are resolved before the name is replaced, so the canonical twin is known.
        resolver_resolve_generic(state, index);
        if (state.failed) return;
        // Every twin of an instance ends up with the same name here.
        name = items[items[index].canonical].name;
        return;
    }
    // Other kinds name no declaration and stay unchanged.
    if (kind != TYPE_STRUCT) return;
    ResolvedDecl* decl = resolver_lookup_name(state, name, NS_TYPE, true);
    if (decl == nullptr) return;
    kind = decl->kind;
    name = decl->decl->unique_name;
}

// Each instance moves from not visited to in progress to done; meeting an in-progress one again
// means an argument refers back to it.
void resolver_resolve_generic(Resolver& state, int index) {
    std::vector<GenericInstance>& items = state.program.generics->items;
    if (state.failed || items[index].resolve_state == VisitMark::done) return;
    if (items[index].resolve_state == VisitMark::in_progress) {
        resolver_error(state, ResolveReason::generic_cycle, items[index].name);
        return;
    }
    items[index].resolve_state = VisitMark::in_progress;
    int saved = state.current;
    // Argument names were written in the instance's module, so they resolve against its imports;
    // the caller's module is restored afterwards.
    state.current = items[index].module;
    for (int arg = 0; arg < generic_arity(items[index].kind); ++arg) {
        TypeKind arg_kind = items[index].arg_kinds[arg];
        // Works on copies of the argument and stores the resolved kind and name back into the
        // entry.
        std::string arg_name = items[index].arg_names[arg];
        resolver_resolve_type(state, arg_kind, arg_name);
        items[index].arg_kinds[arg] = arg_kind;
        items[index].arg_names[arg] = std::move(arg_name);
    }
    state.current = saved;
    // A failed instance stays in progress; the run stops anyway.
    if (state.failed) return;
    // The first done twin in table order decides the canonical instance.
    auto [twin, inserted] = state.done_instances.emplace(instance_key(items[index]), index);
    if (!inserted) {
        items[index].canonical = items[twin->second].canonical;
        // The map keeps the lowest index seen, while each twin copies the canonical of the first
        // done twin, so every twin shares one canonical.
        if (index < twin->second) twin->second = index;
    }
    items[index].resolve_state = VisitMark::done;
}

// generic_intern for the walk: a failure stops the pass.
std::string intern(Resolver& state, TypeKind kind, TypeKind arg_kind, std::string_view arg_name,
                   std::string_view context) {
    // generic_intern prints its own message and returns an empty name on failure, which stops the
    // walk here.
    std::string name =
        generic_intern(state.program, state.intern_index, state.current, kind, arg_kind, arg_name, context);
    if (name.empty()) state.failed = true;
    return name;
}

// ---- expressions -------------------------------------------------------------------

void resolver_walk_expr(Resolver& state, ExprNode* expr);

void walk_children(Resolver& state, ExprNode* expr) {
    expr_for_each_child(expr, [&](ExprNode* child) { resolver_walk_expr(state, child); });
}

// Only an identifier literal can name a local, global, alias or enum.
bool is_identifier(const ExprNode* expr) {
    return expr != nullptr && expr->kind == EXPR_LITERAL && expr->literal_kind == LIT_IDENTIFIER;
}

// "alias.name", or empty after reporting a name too long for a name field.
std::string qualify(Resolver& state, std::string_view alias, std::string_view name) {
    std::string qualified;
    qualified.reserve(alias.size() + 1 + name.size());
    qualified += alias;
    qualified += '.';
    qualified += name;
    // Over kNameMaxBytes the result is empty and the run fails.
    if (qualified.size() > static_cast<size_t>(kNameMaxBytes)) {
        resolver_error(state, ResolveReason::qualified_too_long, alias);
        qualified.clear();
    }
    return qualified;
}

// alias.name as a global of the aliased module: its declaration, with the
// qualified text in `qualified`; null after a message.
ResolvedDecl* aliased_global(Resolver& state, std::string_view alias, std::string_view name, std::string& qualified) {
    // Reports not_in_module when the aliased module lacks the global or has not yet walked it.
    qualified = qualify(state, alias, name);
    if (state.failed) return nullptr;
    return resolver_lookup_name(state, qualified, NS_GLOBAL, true);
}

// Replaces a member access by the enum member it names; the object is dropped.
void make_enum_member(Resolver& state, ExprNode* expr, const ResolvedDecl& enum_decl) {
    // Members are matched by written name; the index is the member's position in the enum
    // declaration.
    const std::vector<std::string>& members = enum_decl.decl->members;
    for (size_t i = 0; i < members.size(); ++i) {
        if (members[i] != expr->name) continue;
        expr->object = nullptr;  // the old object stays in the program's node store
        expr->kind = EXPR_ENUM_MEMBER;
        expr->enum_decl = enum_decl.decl;
        expr->member_index = static_cast<int32_t>(i);
        // The rewritten node has no children left, hence a height of 1.
        expr->height = 1;
        return;
    }
    // A member name the enum lacks stops the run.
    resolver_error(state, ResolveReason::no_enum_member, expr->name);
}

// The enum (namespace 1, kind TYPE_ENUM) a name denotes, when it is not a
// defined global; looked up without reporting, so that an unknown name reaches
// the checker's own message.
const ResolvedDecl* enum_named(Resolver& state, std::string_view name) {
    // A defined global of the same name shadows the enum, so X.M then stays a field access. The
    // failed check is there because a look-up can still report an unknown alias or an ambiguity.
    if (resolver_lookup_name(state, name, NS_GLOBAL, false) != nullptr || state.failed) return nullptr;
    const ResolvedDecl* type = resolver_lookup_name(state, name, NS_TYPE, false);
    return type != nullptr && type->kind == TYPE_ENUM ? type : nullptr;
}

// X.M: a local's field, an alias-qualified global, an enum member, or a field
// of a global (left to the checker).
void walk_field_of_identifier(Resolver& state, ExprNode* expr) {
    // Order matters: a local shadows an alias, an alias wins over an enum, and only then is X
    // taken as a global.
    const std::string& object_name = expr->object->text;
    if (is_local(state, object_name)) {
        resolver_walk_expr(state, expr->object);
        return;
    }
    // X is an import alias, so X.M names a global of that module.
    if (resolver_find_alias(state, object_name) >= 0) {
        std::string qualified;
        ResolvedDecl* global = aliased_global(state, object_name, expr->name, qualified);
        if (global == nullptr) return;
        // The field access becomes a plain identifier with text "X.M", tied to the global's unique
        // name.
        expr->object = nullptr;  // the old object stays in the program's node store
        expr->kind = EXPR_LITERAL;
        expr->literal_kind = LIT_IDENTIFIER;
        expr->text = std::move(qualified);
        expr->name.clear();
        expr->unique_name = global->decl->unique_name;
        expr->height = 1;
        return;
    }
    if (const ResolvedDecl* enum_decl = enum_named(state, object_name)) {
        make_enum_member(state, expr, *enum_decl);
        return;
    }
    // Walking the object gives a global X its unique name, or leaves an unknown X for the checker.
    if (!state.failed) resolver_walk_expr(state, expr->object);
}

// A.E.M with A an import alias and A.E an enum of A's module.
void walk_field_of_field(Resolver& state, ExprNode* expr) {
    // A.E.M becomes an enum member only when A is an alias and not a local, and A.E is an enum of
    // A's module.
    ExprNode* inner = expr->object;
    if (is_identifier(inner->object) && !is_local(state, inner->object->text) &&
        resolver_find_alias(state, inner->object->text) >= 0) {
        std::string qualified = qualify(state, inner->object->text, inner->name);
        if (state.failed) return;
        // enum_named looks up "A.E", which resolves through the alias branch of
        // resolver_lookup_name.
        if (const ResolvedDecl* enum_decl = enum_named(state, qualified)) {
            make_enum_member(state, expr, *enum_decl);
            return;
        }
        // Otherwise the inner A.E is walked below as an alias-qualified global.
        if (state.failed) return;
    }
    resolver_walk_expr(state, inner);
}

// Built-in and user-function calls: the return instance of a built-in, the
// unique name of a user function.
void walk_call(Resolver& state, ExprNode* expr) {
    // Built-ins are recognised by their written name, before any user function is looked up.
    const std::string& callee = expr->name;
    const BuiltinSignature* row = builtin_lookup(callee);
    // A generic whose argument is itself generic interns the inner instance first and passes its
    // name as the outer instance's argument.
    if (row != nullptr && type_is_generic(row->ret_kind)) {
        std::string argument_name;
        if (type_is_generic(row->ret_arg)) {
            argument_name = intern(state, row->ret_arg, row->ret_arg_inner, "", callee);
            if (state.failed) return;
        }
        expr->instance = intern(state, row->ret_kind, row->ret_arg, argument_name, callee);
        if (state.failed) return;
    }
    SpecialBuiltin special = special_builtin_lookup(callee);
    // These calls get the result instance with an i32 argument.
    if (special == SPECIAL_APP_RUN || special == SPECIAL_APP_RUN_MAX) {
        expr->instance = intern(state, TYPE_RESULT, TYPE_I32, "", callee);
        if (state.failed) return;
    }
    // Only calls that are neither built-in nor special name user functions.
    if (row == nullptr && special == SPECIAL_NONE) {
        size_t dot = callee.find('.');
        // "v.m(...)" with v a local would be a method call on a value, which is rejected.
        if (dot != std::string::npos && is_local(state, std::string_view(callee).substr(0, dot))) {
            resolver_error(state, ResolveReason::method_on_value, std::string_view(callee).substr(0, dot));
            return;
        }
        // Reporting look-up: a call to an unknown function stops the run.
        ResolvedDecl* function = resolver_lookup_name(state, callee, NS_FUNCTION, true);
        if (function == nullptr) return;
        expr->unique_name = function->decl->unique_name;
    }
    // Arguments are walked after the callee is resolved.
    walk_children(state, expr);
}

void walk_struct_literal(Resolver& state, ExprNode* expr) {
    // Struct literals name a type, so the look-up uses the type namespace and reports unknown
    // names.
    ResolvedDecl* type = resolver_lookup_name(state, expr->name, NS_TYPE, true);
    if (type == nullptr) return;
    // An enum name is a type too, but cannot be built like a struct.
    if (type->kind == TYPE_ENUM) {
        resolver_error(state, ResolveReason::enum_as_struct, type->decl->name);
        return;
    }
    expr->unique_name = type->decl->unique_name;
    walk_children(state, expr);
}

void resolver_walk_expr(Resolver& state, ExprNode* expr) {
    if (expr == nullptr || state.failed) return;
    switch (expr->kind) {
    case EXPR_LITERAL:
        // Non-identifier literals and names of locals need nothing.
        if (expr->literal_kind != LIT_IDENTIFIER || is_local(state, expr->text)) return;
        // Non-reporting: an unknown name keeps an empty unique name, which the checker reports
        // itself.
        if (ResolvedDecl* global = resolver_lookup_name(state, expr->text, NS_GLOBAL, false))
            expr->unique_name = global->decl->unique_name;
        return;
    case EXPR_VARIANT:
        resolver_resolve_type(state, expr->generic_kind, expr->instance);
        walk_children(state, expr);
        return;
    case EXPR_LIST_EMPTY: {
        // Only the instance name is rewritten; the node's kind is fixed as a list.
        TypeKind kind = TYPE_LIST;
        resolver_resolve_type(state, kind, expr->instance);
        return;
    }
    case EXPR_BINARY:
    case EXPR_COALESCE:
    case EXPR_INDEX:
    case EXPR_NEGATE:
    case EXPR_NOT:
    case EXPR_PROPAGATE:
    case EXPR_BYTE_CAST:
    case EXPR_ARRAY_LITERAL: walk_children(state, expr); return;
    // Already tied to its enum declaration; nothing to resolve.
    case EXPR_ENUM_MEMBER: return;
    case EXPR_FROM_JSON:
        // The target type is resolved first, so the interned result instance carries its unique
        // name.
        resolver_resolve_type(state, expr->target_kind, expr->name);
        if (state.failed) return;
        expr->instance = intern(state, TYPE_RESULT, expr->target_kind, expr->name, "from_json");
        walk_children(state, expr);
        return;
    case EXPR_CALL: walk_call(state, expr); return;
    case EXPR_STRUCT_LITERAL: walk_struct_literal(state, expr); return;
    case EXPR_FIELD:
        // X.M, then A.E.M; any other object is an ordinary expression.
        if (is_identifier(expr->object)) walk_field_of_identifier(state, expr);
        else if (expr->object != nullptr && expr->object->kind == EXPR_FIELD) walk_field_of_field(state, expr);
        else walk_children(state, expr);
        return;
    }
}

// ---- statements --------------------------------------------------------------------

void resolver_walk_stmt(Resolver& state, StmtNode* stmt, bool top_level);

// Children are never top-level; the bodies among them are blocks, which end
// their own names.
void walk_stmt_children(Resolver& state, StmtNode* stmt) {
    stmt_for_each_child(
        stmt, [&](ExprNode* expr, StmtChildRole) { resolver_walk_expr(state, expr); },
        [&](StmtNode* inner, StmtChildRole) { resolver_walk_stmt(state, inner, false); });
}

// x = ..., x.a.b = ..., alias.global = ..., alias.global.a = ...
void walk_assign(Resolver& state, StmtNode* stmt) {
    // Locals are never rewritten; only a target that is not a local can be a global.
    if (!is_local(state, stmt->name)) {
        // No path, or a first name that is not an alias, means a plain global, looked up without
        // reporting.
        if (stmt->path.empty() || resolver_find_alias(state, stmt->name) < 0) {
            if (ResolvedDecl* global = resolver_lookup_name(state, stmt->name, NS_GLOBAL, false))
                stmt->unique_name = global->decl->unique_name;
        } else {
            std::string qualified;
            // With m an alias, "m.count.total = 1" becomes name "m.count" with path ["total"].
            ResolvedDecl* global = aliased_global(state, stmt->name, stmt->path.front(), qualified);
            if (global == nullptr) return;
            stmt->name = std::move(qualified);
            stmt->path.erase(stmt->path.begin());
            // Field indexes may not be filled yet; when present, the dropped segment's index goes
            // with it.
            if (!stmt->path_field_indexes.empty()) stmt->path_field_indexes.erase(stmt->path_field_indexes.begin());
            stmt->unique_name = global->decl->unique_name;
        }
    }
    walk_stmt_children(state, stmt);
}

void walk_function(Resolver& state, StmtNode* stmt) {
    // The return type is resolved in the declaring module's scope, before the parameters enter as
    // locals.
    resolver_resolve_type(state, stmt->return_kind, stmt->return_type);
    restore_locals(state, 0);  // a body sees its own names and the declaration table only
    for (Param& param : stmt->params) {
        resolver_resolve_type(state, param.kind, param.type_name);
        // After a failure the remaining parameters are skipped; the body walk returns at once.
        if (state.failed) break;
        push_local(state, param.name);
    }
    resolver_walk_stmt(state, stmt->body, false);
    // Clears the parameters and every body name so the next top-level statement starts with no
    // locals.
    restore_locals(state, 0);
}

// The kinds that do more than walk their children: declarations, assignment
// targets, and the scopes of blocks, loops and arms.
void resolver_walk_stmt(Resolver& state, StmtNode* stmt, bool top_level) {
    if (stmt == nullptr || state.failed) return;
    switch (stmt->kind) {
    case STMT_VAR_DECL:
        // The type and initializer are resolved before the name is declared, so "x = x + 1" style
        // initializers see the earlier x.
        resolver_resolve_type(state, stmt->type_kind, stmt->type_name);
        walk_stmt_children(state, stmt);
        if (state.failed) return;
        // Marking a top-level variable defined makes it visible to later statements and bodies
        // only.
        if (top_level) {
            // Only top-level statements live in program.stmts, so the pointer difference is their
            // position.
            size_t position = static_cast<size_t>(stmt - state.program.stmts.data());
            int32_t decl = state.decl_of_stmt[position];
            if (decl >= 0) state.decls[decl].defined = true;
        } else {
            push_local(state, stmt->name);
        }
        return;
    case STMT_ASSIGN: walk_assign(state, stmt); return;
    case STMT_BLOCK:
    case STMT_FOR: {  // a for's init declares a name for the rest of the loop
        size_t saved = state.locals.size();
        walk_stmt_children(state, stmt);
        restore_locals(state, saved);
        return;
    }
    case STMT_FOREACH: {
        // The iterable is walked before the loop name is pushed, so it cannot see that name.
        size_t saved = state.locals.size();
        resolver_walk_expr(state, stmt->iterable);
        if (state.failed) return;
        push_local(state, stmt->name);
        resolver_walk_stmt(state, stmt->body, false);
        restore_locals(state, saved);
        return;
    }
    case STMT_FUNCTION:
        // Nested functions are not resolved; only top-level ones declare anything.
        if (top_level) walk_function(state, stmt);
        return;
    case STMT_STRUCT:
        // Structs inside bodies are skipped; a top-level struct gets its field types resolved.
        if (!top_level) return;
        for (FieldDecl& field : stmt->fields) {
            if (state.failed) return;
            resolver_resolve_type(state, field.kind, field.type_name);
        }
        return;
    case STMT_MATCH:
        // The subject is walked outside any arm; each arm's binding is visible only in that arm's
        // body.
        resolver_walk_expr(state, stmt->subject);
        for (MatchArm& arm : stmt->arms) {
            if (state.failed) return;
            size_t saved = state.locals.size();
            if (!arm.binding.empty()) push_local(state, arm.binding);
            resolver_walk_stmt(state, arm.body, false);
            restore_locals(state, saved);
        }
        return;
    default: walk_stmt_children(state, stmt); return;
    }
}

// ---- declarations ------------------------------------------------------------------

struct DeclShape {
    int32_t ns;
    TypeKind kind;
};

// False for statements that declare nothing at the top level, which declare then skips.
bool declaration_shape(const StmtNode& stmt, DeclShape& shape) {
    switch (stmt.kind) {
    case STMT_FUNCTION: shape = {NS_FUNCTION, TYPE_UNKNOWN}; return true;
    case STMT_STRUCT: shape = {NS_TYPE, TYPE_STRUCT}; return true;
    case STMT_ENUM: shape = {NS_TYPE, TYPE_ENUM}; return true;
    case STMT_VAR_DECL: shape = {NS_GLOBAL, TYPE_UNKNOWN}; return true;
    case STMT_ASSIGN:
    case STMT_PRINT:
    case STMT_BLOCK:
    case STMT_IF:
    case STMT_WHILE:
    case STMT_FOR:
    case STMT_FOREACH:
    case STMT_BREAK:
    case STMT_CONTINUE:
    case STMT_RETURN:
    case STMT_EXPR:
    case STMT_MATCH: return false;  // names nothing at the top level
    }
    return false;
}

// Indexed by Namespace, so shape.ns picks the duplicate message directly.
constexpr ResolveReason kDuplicateReason[3] = {ResolveReason::duplicate_function, ResolveReason::duplicate_type,
                                               ResolveReason::duplicate_global};

void declare(Resolver& state, size_t position) {
    StmtNode& stmt = state.program.stmts[position];
    // Set before the shape check so any message names the statement's module.
    state.current = stmt.module;
    DeclShape shape{};
    if (!declaration_shape(stmt, shape)) return;
    ModuleScope& scope = module_scope_grow(state, stmt.module);
    int32_t index = static_cast<int32_t>(state.decls.size());
    // A second declaration of a name in the same module and namespace is reported; the first
    // stays.
    if (!scope.decls[shape.ns].emplace(stmt.name, index).second) {
        resolver_error(state, kDuplicateReason[shape.ns], stmt.name);
        return;
    }
    // Aliases were indexed before declaring, so a declaration named like an alias is caught here.
    if (scope.aliases.find(stmt.name) != scope.aliases.end()) {
        resolver_error(state, ResolveReason::clashes_with_alias, stmt.name);
        return;
    }
    char unique[32];
    // The index counts declarations across all modules, so module 2 with index 7 gives "m2_d7" and
    // no two names repeat; 32 bytes hold both numbers.
    std::snprintf(unique, sizeof unique, "m%d_d%d", stmt.module, index);
    stmt.unique_name = unique;
    state.decls.push_back({&stmt, stmt.module, shape.ns, false, shape.kind});
    state.decl_of_stmt[position] = index;
}

bool run(Resolver& state) {
    std::vector<StmtNode>& stmts = state.program.stmts;
    // Statements that declare nothing keep -1.
    state.decl_of_stmt.assign(stmts.size(), -1);
    state.decls.reserve(stmts.size());
    index_imports(state);
    // Every declaration exists before any body is walked, so a function can call one declared
    // later; globals still wait for their own statement.
    for (size_t i = 0; i < stmts.size() && !state.failed; ++i) declare(state, i);

    // Generics are resolved before the walk so type rewriting finds done, canonical instances.
    if (state.program.generics != nullptr) {
        size_t count = state.program.generics->items.size();
        for (size_t i = 0; i < count && !state.failed; ++i) resolver_resolve_generic(state, static_cast<int>(i));
    }

    for (StmtNode& stmt : stmts) {
        if (state.failed) break;
        // Each statement is walked in the scope of its own module.
        state.current = stmt.module;
        resolver_walk_stmt(state, &stmt, true);
    }
    return !state.failed;
}

// Brings the index up to the table: instances with an empty second argument
// name are the only ones interning can match.
void catch_up(const std::vector<GenericInstance>& items, GenericInternIndex& index) {
    // Incremental: index.indexed counts items already seen, so each instance is indexed once.
    for (; index.indexed < items.size(); ++index.indexed) {
        const GenericInstance& instance = items[index.indexed];
        // generic_intern always builds keys with an empty second name, so only such instances
        // could match.
        if (instance.arg_names[1].empty())
            index.first.emplace(instance_key(instance), static_cast<int32_t>(index.indexed));
    }
}

}  // namespace

// ---- entry points --------------------------------------------------------------------

std::string generic_intern(Program& program, GenericInternIndex& index, int module, TypeKind kind, TypeKind arg_kind,
                           std::string_view arg_name, std::string_view context) {
    try {
        // The table is created on first use.
        if (program.generics == nullptr) program.generics = std::make_unique<GenericTable>();
        std::vector<GenericInstance>& items = program.generics->items;
        catch_up(items, index);
        // A result's second argument is always string; other kinds leave it unknown.
        TypeKind error_kind = kind == TYPE_RESULT ? TYPE_STRING : TYPE_UNKNOWN;
        std::string key = instance_key(kind, arg_kind, arg_name, error_kind, "");
        auto found = index.first.find(key);
        // An existing twin answers with its canonical instance's name.
        if (found != index.first.end()) return items[items[found->second].canonical].name;
        // At kGenericInstancesMax the message names the context that asked, and the empty name
        // signals failure.
        if (items.size() >= static_cast<size_t>(kGenericInstancesMax)) {
            print_resolve_error(program, module, ResolveReason::generic_table_full, context);
            return {};
        }
        GenericInstance instance;
        instance.kind = kind;
        instance.arg_kinds[0] = arg_kind;
        instance.arg_names[0] = std::string(arg_name);
        instance.arg_kinds[1] = error_kind;
        // Named by position: with eleven items the new one is "g11".
        instance.name = "g" + std::to_string(items.size());
        instance.module = module;  // the module being resolved owns what it interns
        // New instances are done at once and are their own canonical twin.
        instance.resolve_state = VisitMark::done;
        instance.canonical = static_cast<int32_t>(items.size());
        items.push_back(std::move(instance));
        // Indexes the new instance so the next identical request finds it.
        catch_up(items, index);
        return items.back().name;
    } catch (const std::bad_alloc&) {
        // A failed allocation yields an empty name after its message.
        print_resolve_error(program, module, ResolveReason::generic_memory, context);
        return {};
    }
}

int resolve_program(Program* program) {
    if (program == nullptr) return 0;
    // The first outcome is recorded, so a later call returns it without walking the tree again.
    if (program->resolved == ResolveState::resolved) return 1;
    if (program->resolved == ResolveState::failed) return 0;
    bool ok = false;
    try {
        Resolver state(*program);
        ok = run(state);
    } catch (const std::bad_alloc&) {
        print_message(kMessages, ResolveReason::out_of_memory);
        ok = false;
    }
    // Recorded even on failure, so a failed program is never resolved a second time.
    program->resolved = ok ? ResolveState::resolved : ResolveState::failed;
    return ok ? 1 : 0;
}

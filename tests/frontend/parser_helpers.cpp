/*
 * Prints parsed statements and expressions as one-line S-expressions, and runs the lexer and
 * parser over in-memory sources, so tests can compare whole trees and captured output as plain
 * strings. parse_source, parse_modules and parse_and_inspect all go through parse_in_one_load. It
 * gives each source a fresh Lexer and Parser with its own module index, but shares one TreeContext
 * across the whole load. Because of that, the generic-instance table and the tree byte count cover
 * every source. Statements are printed only after a successful parse, and an optional inspect
 * callback sees them first. expect_trees, expect_errors and expect_limit wrap parse_source in
 * gtest checks, while repeat and numbered build long inputs for limit tests.
 */
#include "parser_helpers.h"

#include <gtest/gtest.h>

#include "frontend/frontend.h"
#include "frontend/lexer.h"
#include "frontend/parser.h"
#include "tests/support/capture.h"

namespace {

// Unknown types print as "?" and struct types get a "struct:" prefix, so "geo.Point" prints as
// "struct:geo.Point". Option, Result and List print only their name, which the tests show is the
// generic instance name such as g0. Every other kind falls back to type_kind_name.
std::string type_text(TypeKind kind, const std::string& name) {
    switch (kind) {
    case TYPE_UNKNOWN: return "?";
    case TYPE_ARRAY: return "array";
    case TYPE_STRUCT: return "struct:" + name;
    case TYPE_OPTION:
    case TYPE_RESULT:
    case TYPE_LIST: return name;
    default: return type_kind_name(kind);
    }
}

// Plain assignment, with op 0, prints as "=", as in "(set x = 1)". Any unlisted value prints as
// "op" followed by its number, so an unexpected operator still shows up as a readable tree
// mismatch.
std::string operator_text(int op) {
    switch (op) {
    case TOKEN_PLUS: return "+";
    case TOKEN_MINUS: return "-";
    case TOKEN_STAR: return "*";
    case TOKEN_SLASH: return "/";
    case TOKEN_PERCENT: return "%";
    case TOKEN_EQUAL_EQUAL: return "==";
    case TOKEN_BANG_EQUAL: return "!=";
    case TOKEN_GREATER: return ">";
    case TOKEN_GREATER_EQUAL: return ">=";
    case TOKEN_LESS: return "<";
    case TOKEN_LESS_EQUAL: return "<=";
    case TOKEN_AMP_AMP: return "&&";
    case TOKEN_PIPE_PIPE: return "||";
    case TOKEN_PLUS_EQUAL: return "+=";
    case TOKEN_MINUS_EQUAL: return "-=";
    case TOKEN_STAR_EQUAL: return "*=";
    case TOKEN_SLASH_EQUAL: return "/=";
    case TOKEN_PERCENT_EQUAL: return "%=";
    case 0: return "=";
    default: return "op" + std::to_string(op);
    }
}

// Builds "(head item1 item2 ...)". With no items the result is just "(head)", so list("block", {})
// gives "(block)".
std::string list(const std::string& head, const std::vector<std::string>& items) {
    std::string out = "(" + head;
    for (const std::string& item : items) out += " " + item;
    return out + ")";
}

// An absent optional part prints as "_", so "for (;;) { }" gives "(for _ _ _ (block))".
std::string or_blank(const ExprNode* node) { return node ? expr_sexpr(node) : "_"; }

std::string or_blank(const StmtNode* stmt) { return stmt ? stmt_sexpr(stmt) : "_"; }

std::string quoted(const std::string& text) { return "\"" + text + "\""; }

}  // namespace

// Recurses through the expression, printing children first and joining them with list, so the text
// mirrors the nesting: "f(x) + 1" gives "(+ (call f x) 1)". node must be non-null, since its kind
// is read unchecked. A kind not handled in the switch falls through to the final "(?)".
std::string expr_sexpr(const ExprNode* node) {
    switch (node->kind) {
    case EXPR_LITERAL:
        switch (node->literal_kind) {
        case LIT_STRING: return quoted(node->text);
        // Bool literals get a "#" prefix before their source text, so true prints as "#true" and
        // stays distinct from an identifier spelled the same way.
        case LIT_BOOL: return "#" + node->text;
        // Numbers and any other literal kind print their source text unchanged.
        default: return node->text;
        }
    // Enum members print by their index alone.
    case EXPR_ENUM_MEMBER: return "(member " + std::to_string(node->member_index) + ")";
    case EXPR_VARIANT: {
        // A constructor prints its kind, variant and generic instance, so "Option<i32>.Some(1)"
        // gives "(Option.Some:g0 1)". Any generic_kind other than TYPE_OPTION is labelled Result.
        std::string head = std::string(node->generic_kind == TYPE_OPTION ? "Option" : "Result") + "." + node->name +
                           ":" + node->instance;
        // A variant without an operand, such as None, prints as "(Option.None:g0)", with no
        // trailing space.
        return node->operand ? list(head, {expr_sexpr(node->operand)}) : "(" + head + ")";
    }
    case EXPR_LIST_EMPTY: return "(List.Empty:" + node->instance + ")";
    case EXPR_BINARY: return list(operator_text(node->op), {expr_sexpr(node->left), expr_sexpr(node->right)});
    case EXPR_COALESCE: return list("??", {expr_sexpr(node->left), expr_sexpr(node->right)});
    case EXPR_NEGATE: return list("neg", {expr_sexpr(node->operand)});
    case EXPR_NOT: return list("!", {expr_sexpr(node->operand)});
    case EXPR_PROPAGATE: return list("?", {expr_sexpr(node->operand)});
    case EXPR_FROM_JSON:
        return list("from_json", {type_text(node->target_kind, node->name), expr_sexpr(node->operand)});
    case EXPR_BYTE_CAST: return list("byte", {expr_sexpr(node->operand)});
    case EXPR_CALL: {
        // The callee name comes first and may be dotted, as in "(call m.f 1)".
        std::vector<std::string> items{node->name};
        for (const ExprNode* arg : node->args) items.push_back(expr_sexpr(arg));
        return list("call", items);
    }
    case EXPR_STRUCT_LITERAL: {
        std::vector<std::string> items{node->name};
        // Each field becomes "(name value)", so "P { x: 1 }" gives "(new P (x 1))".
        for (const StructLiteralField& field : node->fields)
            items.push_back(list(field.name, {expr_sexpr(field.value)}));
        return list("new", items);
    }
    case EXPR_FIELD: return list(".", {expr_sexpr(node->object), node->name});
    case EXPR_ARRAY_LITERAL: {
        std::string out = "[";
        // Array literals use square brackets with space-separated elements, and an empty one
        // prints as "[]".
        for (size_t i = 0; i < node->elements.size(); ++i) out += (i ? " " : "") + expr_sexpr(node->elements[i]);
        return out + "]";
    }
    case EXPR_INDEX: return list("index", {expr_sexpr(node->object), expr_sexpr(node->index)});
    }
    return "(?)";
}

// Prints one statement, recursing into nested statements and calling expr_sexpr for expressions.
// stmt must be non-null. Forms such as var, print and expr print their value without a check, so
// those nodes need an expression.
std::string stmt_sexpr(const StmtNode* stmt) {
    switch (stmt->kind) {
    case STMT_VAR_DECL:
        // An omitted type prints as "?", so "var x = 1;" gives "(var x ? 1)".
        return list(stmt->is_const ? "const" : "var",
                    {stmt->name, type_text(stmt->type_kind, stmt->type_name), expr_sexpr(stmt->value)});
    case STMT_ASSIGN: {
        // The target is rebuilt as text: the base name, each path field after a dot, then at most
        // one trailing index. For example, "p.items[0] += 3" gives the target "p.items[0]".
        std::string target = stmt->name;
        for (const std::string& field : stmt->path) target += "." + field;
        if (stmt->index) target += "[" + expr_sexpr(stmt->index) + "]";
        return list("set", {target, operator_text(stmt->op), expr_sexpr(stmt->value)});
    }
    case STMT_PRINT: return list("print", {expr_sexpr(stmt->value)});
    case STMT_BLOCK: {
        std::vector<std::string> items;
        for (const StmtNode& inner : stmt->stmts) items.push_back(stmt_sexpr(&inner));
        return list("block", items);
    }
    case STMT_IF:
        // Without an else the form has two items. An else-if shows up as an if nested inside the
        // else block.
        if (!stmt->else_body) return list("if", {expr_sexpr(stmt->cond), stmt_sexpr(stmt->then_body)});
        return list("if", {expr_sexpr(stmt->cond), stmt_sexpr(stmt->then_body), stmt_sexpr(stmt->else_body)});
    case STMT_WHILE: return list("while", {expr_sexpr(stmt->cond), stmt_sexpr(stmt->body)});
    case STMT_FOR:
        // Each missing clause of the for header prints as "_".
        return list("for", {or_blank(stmt->init), or_blank(stmt->cond), or_blank(stmt->step), stmt_sexpr(stmt->body)});
    case STMT_FOREACH: return list("foreach", {stmt->name, expr_sexpr(stmt->iterable), stmt_sexpr(stmt->body)});
    case STMT_BREAK: return "(break)";
    case STMT_CONTINUE: return "(continue)";
    case STMT_FUNCTION: {
        std::vector<std::string> items;
        // A route attribute, when present, is the first item: method, quoted path and quoted
        // summary, as in "(fn @GET \"/users\" \"list\" list ...)".
        if (!stmt->route_method.empty()) {
            items.push_back("@" + stmt->route_method + " " + quoted(stmt->route_path) + " " +
                            quoted(stmt->route_summary));
        }
        items.push_back(stmt->name);
        std::vector<std::string> params;
        // Each parameter prints as name:type, and an untyped one prints as "a:?".
        for (const Param& param : stmt->params)
            params.push_back(param.name + ":" + type_text(param.kind, param.type_name));
        items.push_back(list("params", params));
        items.push_back("-> " + type_text(stmt->return_kind, stmt->return_type));
        items.push_back(stmt_sexpr(stmt->body));
        return list("fn", items);
    }
    // A return without a value prints as "(return)".
    case STMT_RETURN: return stmt->value ? list("return", {expr_sexpr(stmt->value)}) : "(return)";
    case STMT_EXPR: return list("expr", {expr_sexpr(stmt->value)});
    case STMT_STRUCT: {
        std::vector<std::string> items{stmt->name};
        for (const FieldDecl& field : stmt->fields)
            items.push_back(field.name + ":" + type_text(field.kind, field.type_name));
        return list("struct", items);
    }
    case STMT_ENUM: {
        std::vector<std::string> items{stmt->name};
        for (const std::string& member : stmt->members) items.push_back(member);
        return list("enum", items);
    }
    case STMT_MATCH: {
        std::vector<std::string> items{expr_sexpr(stmt->subject)};
        for (const MatchArm& arm : stmt->arms) {
            // The arm head is the variant name, with the bound name in parentheses when there is
            // one, such as "Ok(v)". The arm body follows as the head's only item.
            std::string head = arm.binding.empty() ? arm.variant : arm.variant + "(" + arm.binding + ")";
            items.push_back(list(head, {stmt_sexpr(arm.body)}));
        }
        return list("match", items);
    }
    }
    return "(?)";
}

namespace {

// Parses every source in order into one statement list and one TreeContext, so generic instances
// and tree_bytes accumulate across sources. Source i becomes module first_module + i. Everything
// printed during the parse is captured. The first FrontendError ends the whole load, leaving
// run.ok false.
ParseRun parse_in_one_load(const std::vector<std::string>& sources, size_t tree_limit, int first_module,
                           const std::function<void(std::vector<StmtNode>&)>& inspect = {}) {
    ParseRun run;
    TreeContext tree;
    // The limit is set before any parser exists, so every module of the load counts against the
    // same budget.
    tree.limit = tree_limit;
    std::vector<StmtNode> statements;
    Captured printed = capture_output([&] {
        try {
            for (size_t i = 0; i < sources.size(); ++i) {
                Lexer lexer;
                lexer_open_text(&lexer, sources[i], "test.vxl");
                // Set on each new lexer before parser_init, matching the catch of FrontendError
                // below.
                lexer.unwind_on_error = true;
                Parser parser;
                // With parse_modules and three sources this gives modules 0, 1 and 2, all writing
                // into the same tree.
                parser_init(parser, lexer, first_module + static_cast<int>(i), tree);
                while (parser.current.type != TOKEN_EOF) parse_statement(parser, statements);
            }
            // run.ok becomes true only after every source has parsed.
            run.ok = true;
        } catch (const FrontendError&) {
            run.ok = false;
        }
    });
    // The captured streams and the byte count are kept even on failure, so error tests can compare
    // the exact lines.
    run.out = std::move(printed.out);
    run.err = std::move(printed.err);
    run.tree_bytes = tree.used;
    // After a failure, tree and generics stay empty and inspect is never called.
    if (!run.ok) return run;
    // inspect receives the list by non-const reference before printing, so any change it makes
    // appears in run.tree.
    if (inspect) inspect(statements);
    // Top-level statements are joined by a newline, with no trailing newline.
    for (const StmtNode& stmt : statements) run.tree += (run.tree.empty() ? "" : "\n") + stmt_sexpr(&stmt);
    for (const GenericInstance& instance : tree.generics.items) {
        // Indexed by instance.kind - TYPE_OPTION, which relies on TYPE_OPTION, TYPE_RESULT and
        // TYPE_LIST being consecutive in that order.
        static const char* const kinds[] = {"Option", "Result", "List"};
        // Each instance prints as "name=Kind(arg)@module", and entries are separated by single
        // spaces.
        run.generics += (run.generics.empty() ? "" : " ") + instance.name + "=" + kinds[instance.kind - TYPE_OPTION] +
                        "(" + type_text(instance.arg_kinds[0], instance.arg_names[0]);
        // Only Result has a second type argument, printed after a comma.
        if (instance.kind == TYPE_RESULT) run.generics += "," + type_text(instance.arg_kinds[1], instance.arg_names[1]);
        run.generics += ")@" + std::to_string(instance.module);
    }
    return run;
}

}  // namespace

// A single source is wrapped in a one-element vector and uses the caller's limit and module index.
ParseRun parse_source(std::string_view source, size_t tree_limit, int module_index) {
    return parse_in_one_load({std::string(source)}, tree_limit, module_index);
}

// Always uses the default tree limit and numbers modules from 0.
ParseRun parse_modules(const std::vector<std::string>& sources) {
    return parse_in_one_load(sources, kTreeMemoryLimit, 0);
}

ParseRun parse_and_inspect(std::string_view source, const std::function<void(std::vector<StmtNode>&)>& inspect) {
    return parse_in_one_load({std::string(source)}, kTreeMemoryLimit, 0, inspect);
}

// With no declared type, the tree starts with "(var r ? " and ends with ")". Stripping both leaves
// only the initializer, so "1 + 2" goes from "(var r ? (+ 1 2))" to "(+ 1 2)". A failed parse
// returns the captured lines after "error: ".
std::string expression_tree(std::string_view expression) {
    ParseRun run = parse_source("var r = " + std::string(expression) + ";");
    if (!run.ok) return "error: " + run.out + run.err;
    // "(var r ? <tree>)"
    const std::string prefix = "(var r ? ";
    // rfind with position 0 only checks the start, so this is a starts-with test.
    if (run.tree.rfind(prefix, 0) != 0) return "unexpected: " + run.tree;
    // Removes the prefix and the single closing parenthesis of the var form.
    return run.tree.substr(prefix.size(), run.tree.size() - prefix.size() - 1);
}

// Uses EXPECT rather than ASSERT, so every case runs even after one fails. Each message carries
// the source, plus the captured output when the parse failed.
void expect_trees(const std::vector<ParseTreeCase>& cases) {
    for (const ParseTreeCase& c : cases) {
        ParseRun run = parse_source(c.source);
        EXPECT_TRUE(run.ok) << c.source << "\n" << run.out << run.err;
        EXPECT_EQ(run.tree, c.tree) << c.source;
    }
}

// A case passes only when the parse fails and both streams match exactly, including the trailing
// newline. A message on the wrong stream fails the case.
void expect_errors(const std::vector<ParseErrorCase>& cases) {
    for (const ParseErrorCase& c : cases) {
        ParseRun run = parse_source(c.source);
        EXPECT_FALSE(run.ok) << c.source;
        EXPECT_EQ(run.out, c.out) << c.source;
        EXPECT_EQ(run.err, c.err) << c.source;
    }
}

// Both sources use the default tree limit. Checking the boundary from both sides catches an
// off-by-one in either direction.
void expect_limit(const std::string& at_limit, const std::string& over_limit, const char* out, const char* err) {
    ParseRun at = parse_source(at_limit);
    EXPECT_TRUE(at.ok) << at_limit << "\n" << at.out << at.err;
    ParseRun over = parse_source(over_limit);
    EXPECT_FALSE(over.ok) << over_limit;
    EXPECT_EQ(over.out, out) << over_limit;
    EXPECT_EQ(over.err, err) << over_limit;
}

// Puts the separator only between items, and n of 0 or less gives "". For example, repeat(".a", 3,
// "") gives ".a.a.a".
std::string repeat(const std::string& item, int n, const std::string& separator) {
    std::string out;
    for (int i = 0; i < n; ++i) out += (i ? separator : "") + item;
    return out;
}

// numbered("p", 3, "", ", ") gives "p0, p1, p2".
std::string numbered(const std::string& head, int n, const std::string& tail, const std::string& separator) {
    std::string out;
    for (int i = 0; i < n; ++i) out += (i ? separator : "") + head + std::to_string(i) + tail;
    return out;
}

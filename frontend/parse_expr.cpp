// Expressions: one function per precedence level, lowest first; every level
// is left-associative. Every node gets its height at once, so the height
// limit holds while parsing.
#include "frontend/parser.h"

#include <initializer_list>

namespace {

ExprNode* parse_unary(Parser& parser);
// Declared ahead because depth_counted_postfix calls parse_postfix, which is defined after the
// primaries it dispatches to.
ExprNode* parse_postfix(Parser& parser);

// Every expression node in this file is made here, in the parser's tree.
ExprNode* new_expr(Parser& parser, ExprKind kind) { return ast_new_expr(*parser.tree, kind); }

// Runs only after a node's children are linked, so the height it computes covers them. Literals
// have no children and skip it.
ExprNode* finish(ExprNode* node) {
    ast_update_height(node);
    return node;
}

ExprNode* make_literal(Parser& parser, LiteralKind literal_kind, std::string_view text) {
    ExprNode* node = new_expr(parser, EXPR_LITERAL);
    node->literal_kind = literal_kind;
    ast_set_text(*parser.tree, node->text, text);
    return node;
}

ExprNode* make_binary(Parser& parser, ExprNode* left, int op, ExprNode* right) {
    ExprNode* node = new_expr(parser, op == TOKEN_QUESTION_QUESTION ? EXPR_COALESCE : EXPR_BINARY);
    node->left = left;
    node->right = right;
    if (node->kind == EXPR_BINARY) node->op = op;
    return finish(node);
}

bool at_any(const Parser& parser, std::initializer_list<TokenType> types) {
    for (TokenType type : types) {
        if (parser_at(parser, type)) return true;
    }
    return false;
}

// One left-associative level: operand { operator operand }.
ExprNode* parse_level(Parser& parser, std::initializer_list<TokenType> operators, ExprNode* (*operand)(Parser&)) {
    // Loops instead of recursing, so chains nest to the left and a long chain costs no stack: "1 -
    // 2 - 3" builds (1 - 2) first, then ((1 - 2) - 3).
    ExprNode* left = operand(parser);
    while (at_any(parser, operators)) {
        // The operator is taken before the advance, which replaces the current token.
        int op = parser.current.type;
        parser_advance(parser);
        ExprNode* right = operand(parser);
        left = make_binary(parser, left, op, right);
    }
    return left;
}

// Raises the expression depth around one nested unary / postfix parse.
ExprNode* depth_counted_postfix(Parser& parser) {
    // Each nested operand raises the depth. A parenthesised expression comes back here through
    // parse_expression, so "((x))" counts three levels, and passing kExpressionDepthMax fails
    // before the recursion goes any deeper.
    if (++parser.expression_depth > kExpressionDepthMax) {
        parser_fail(parser, ParseMessage::expression_depth_exceeded);
    }
    // finish runs again on the postfix result, so a bare literal leaf also has its height set
    // before a parent reads it.
    ExprNode* node = finish(parse_postfix(parser));
    parser.expression_depth--;
    return node;
}

// "!" { "!" } postfix. Counted first and wrapped afterwards, so a long run
// of "!" costs no stack.
ExprNode* parse_not(Parser& parser) {
    // "!!!x" counts three and parses x once, at one extra depth level. It then wraps x three times
    // into NOT(NOT(NOT(x))), finishing each wrapper as it is added.
    int count = 0;
    while (parser_at(parser, TOKEN_BANG)) {
        parser_advance(parser);
        ++count;
    }
    ExprNode* node = depth_counted_postfix(parser);
    for (int i = 0; i < count; ++i) {
        ExprNode* wrapped = new_expr(parser, EXPR_NOT);
        wrapped->operand = node;
        node = finish(wrapped);
    }
    return node;
}

// "!" unary | postfix
ExprNode* parse_unary(Parser& parser) {
    // Only "!" is a prefix operator at this level; unary minus is read as a primary by
    // parse_minus.
    if (parser_at(parser, TOKEN_BANG)) return parse_not(parser);
    return depth_counted_postfix(parser);
}

ExprNode* parse_multiplicative(Parser& parser) {
    return parse_level(parser, {TOKEN_STAR, TOKEN_SLASH, TOKEN_PERCENT}, parse_unary);
}
ExprNode* parse_additive(Parser& parser) {
    return parse_level(parser, {TOKEN_PLUS, TOKEN_MINUS}, parse_multiplicative);
}
ExprNode* parse_comparison(Parser& parser) {
    return parse_level(parser, {TOKEN_GREATER, TOKEN_GREATER_EQUAL, TOKEN_LESS, TOKEN_LESS_EQUAL}, parse_additive);
}
ExprNode* parse_equality(Parser& parser) {
    return parse_level(parser, {TOKEN_EQUAL_EQUAL, TOKEN_BANG_EQUAL}, parse_comparison);
}
ExprNode* parse_logical_and(Parser& parser) { return parse_level(parser, {TOKEN_AMP_AMP}, parse_equality); }
ExprNode* parse_logical_or(Parser& parser) { return parse_level(parser, {TOKEN_PIPE_PIPE}, parse_logical_and); }

// [ expression { "," expression } [ "," ] ] close, after the opening token;
// a further expression past `max` fails with `too_many`.
void parse_expression_list(Parser& parser, std::vector<ExprNode*>& items, int max, ParseMessage too_many,
                           TokenType close, const char* close_expected) {
    // An immediate close gives an empty list, and a comma followed by the close ends the loop, so
    // a trailing comma passes. The limit is checked before each further item: with max 2, the list
    // (a, b, c) fails at c. At end of file the next item reaches parse_primary and fails there.
    while (!parser_at(parser, close)) {
        if (items.size() == static_cast<size_t>(max)) parser_fail(parser, too_many);
        ast_push(*parser.tree, items, parse_expression(parser));
        if (!parser_at(parser, TOKEN_COMMA)) break;
        parser_advance(parser);
    }
    parser_expect(parser, close, close_expected);
}

// name "(" [ expression { "," expression } [ "," ] ] ")"
ExprNode* parse_call(Parser& parser) {
    ExprNode* node = new_expr(parser, EXPR_CALL);
    // The qualified name covers both "f(" and the "m.f(" form that parse_identifier_primary sends
    // here.
    ast_set_text(*parser.tree, node->name, parser_qualified_name(parser));
    parser_advance(parser);  // "("
    parse_expression_list(parser, node->args, kCallArgsMax, ParseMessage::too_many_arguments, TOKEN_RIGHT_PAREN,
                          "')' bekleniyordu.");
    return finish(node);
}

// name "{" [ field ":" expression { "," field ":" expression } [ "," ] ] "}"
ExprNode* parse_struct_literal(Parser& parser) {
    ExprNode* node = new_expr(parser, EXPR_STRUCT_LITERAL);
    ast_set_text(*parser.tree, node->name, parser_qualified_name(parser));
    parser_advance(parser);  // "{"
    // Stops at end of file as well, so a missing "}" is reported by the final expect. A trailing
    // comma is accepted, and duplicate field names are not checked here.
    while (!parser_at(parser, TOKEN_RIGHT_BRACE) && !parser_at(parser, TOKEN_EOF)) {
        if (node->fields.size() == static_cast<size_t>(kStructLiteralFieldsMax)) {
            parser_fail(parser, ParseMessage::too_many_literal_fields);
        }
        if (!parser_at(parser, TOKEN_IDENTIFIER)) parser_fail(parser, ParseMessage::field_name_expected);
        StructLiteralField field;
        ast_set_text(*parser.tree, field.name, parser.current.text);
        parser_advance(parser);
        parser_expect(parser, TOKEN_COLON, "':' bekleniyordu.");
        field.value = parse_expression(parser);
        ast_push(*parser.tree, node->fields, std::move(field));
        if (!parser_at(parser, TOKEN_COMMA)) break;
        parser_advance(parser);
    }
    parser_expect(parser, TOKEN_RIGHT_BRACE, "'}' bekleniyordu.");
    return finish(node);
}

// ("from_json" | "json_oku") "<" type ">" "(" expression ")"
ExprNode* parse_from_json(Parser& parser) {
    ExprNode* node = new_expr(parser, EXPR_FROM_JSON);
    // Reached only when the name is followed by "<", so these two advances skip the name and the
    // "<". The target type is then parsed without the array form.
    parser_advance(parser);
    parser_advance(parser);
    std::string target;
    node->target_kind = parse_type(parser, target, false);
    ast_set_text(*parser.tree, node->name, target);
    if (!parser_close_angle(parser, false)) parser_fail_expected(parser, "from_json<Tip> icin '>' bekleniyordu.");
    parser_expect(parser, TOKEN_LEFT_PAREN, "from_json<Tip>(...) icin '(' bekleniyordu.");
    node->operand = parse_expression(parser);
    parser_expect(parser, TOKEN_RIGHT_PAREN, "from_json<Tip>(...) icin ')' bekleniyordu.");
    return finish(node);
}

// ("u8" | "byte" | "bayt") "(" expression ")"
ExprNode* parse_byte_cast(Parser& parser) {
    // Skips the u8 / byte / bayt keyword. The node is made only after "(" is found, and its
    // operand is a full expression.
    parser_advance(parser);
    parser_expect(parser, TOKEN_LEFT_PAREN, "Byte donusumu icin '(' bekleniyordu.");
    ExprNode* node = new_expr(parser, EXPR_BYTE_CAST);
    node->operand = parse_expression(parser);
    parser_expect(parser, TOKEN_RIGHT_PAREN, "Byte donusumu icin ')' bekleniyordu.");
    return finish(node);
}

// "-" number | "-" postfix
ExprNode* parse_minus(Parser& parser) {
    // A number right after "-" folds into one literal whose text starts with "-": "-5" becomes
    // LIT_NUMBER "-5" with no NEGATE node. "-x" or "-(5)" gets EXPR_NEGATE around one
    // depth-counted postfix operand. In "a - 5" parse_additive takes the "-" first, so it never
    // reaches here.
    parser_advance(parser);
    if (parser_at(parser, TOKEN_INTEGER_LITERAL) || parser_at(parser, TOKEN_FLOAT_LITERAL)) {
        ExprNode* node = make_literal(parser, LIT_NUMBER, "-" + parser.current.text);
        parser_advance(parser);
        return node;
    }
    ExprNode* node = new_expr(parser, EXPR_NEGATE);
    node->operand = depth_counted_postfix(parser);
    return finish(node);
}

// "(" expression ")": no node of its own; a struct literal is allowed inside.
ExprNode* parse_parenthesised(Parser& parser) {
    parser_advance(parser);
    // The outer setting is saved and restored. A struct literal can then be written in parentheses
    // inside a foreach header that bans it, while the header keeps the ban after ")".
    bool saved = parser.no_struct_literal;
    parser.no_struct_literal = false;
    ExprNode* inner = parse_expression(parser);
    parser.no_struct_literal = saved;
    parser_expect(parser, TOKEN_RIGHT_PAREN, "')' bekleniyordu.");
    return inner;
}

// "[" [ expression { "," expression } [ "," ] ] "]"
ExprNode* parse_array_literal(Parser& parser) {
    parser_advance(parser);
    ExprNode* node = new_expr(parser, EXPR_ARRAY_LITERAL);
    parse_expression_list(parser, node->elements, kArrayElementsMax, ParseMessage::too_many_elements,
                          TOKEN_RIGHT_BRACKET, "']' bekleniyordu.");
    return finish(node);
}

ExprNode* append_string(Parser& parser, ExprNode* acc, ExprNode* piece) {
    // The first piece becomes the accumulator and each later one joins it with "+", so the sum
    // nests to the left.
    return acc ? make_binary(parser, acc, TOKEN_PLUS, piece) : piece;
}

// $"a{x}b" becomes ("a" + to_string(x)) + "b"; empty segments add nothing.
ExprNode* parse_interpolated(Parser& parser) {
    // Tracing $"a{x}b{y}": the start token's text "a" becomes a literal, and x becomes
    // to_string(x) joined to it. The middle token adds "b", y joins the same way, and an end token
    // with empty text adds nothing. The result is (("a" + to_string(x)) + "b") + to_string(y). A
    // call is always added before returning, so the result is never null.
    ExprNode* acc = nullptr;
    if (!parser.current.text.empty()) acc = make_literal(parser, LIT_STRING, parser.current.text);
    parser_advance(parser);
    for (;;) {
        ExprNode* value = parse_expression(parser);
        ExprNode* call = new_expr(parser, EXPR_CALL);
        ast_set_text(*parser.tree, call->name, "to_string");
        ast_push(*parser.tree, call->args, value);
        acc = append_string(parser, acc, finish(call));
        // After each embedded expression the lexer's middle or end token must follow; anything
        // else means the "}" closing the hole is missing.
        if (!parser_at(parser, TOKEN_INTERP_MID) && !parser_at(parser, TOKEN_INTERP_END)) {
            parser_fail(parser, ParseMessage::interpolation_brace_expected);
        }
        if (!parser.current.text.empty()) {
            acc = append_string(parser, acc, make_literal(parser, LIT_STRING, parser.current.text));
        }
        // Read before the advance, which replaces the current token.
        bool end = parser_at(parser, TOKEN_INTERP_END);
        parser_advance(parser);
        if (end) return acc;
    }
}

// An identifier: a generic constructor, from_json, a call, a struct literal
// or a plain name, told apart by the window.
ExprNode* parse_identifier_primary(Parser& parser) {
    // name and next are references into the parser's token window and show new tokens after any
    // advance. name.text is therefore read before the advances that follow.
    const Token& name = parser.current;
    const Token& next = parser.peek1;
    // With "<" after the name, only a generic type start or from_json / json_oku changes the
    // parse. Otherwise the name stays a plain identifier and parse_comparison reads the "<", so "a
    // < b" still compares.
    if (next.type == TOKEN_LESS) {
        if (token_is_generic_type_start(name, next)) {
            std::string instance;
            TypeKind kind = parse_type(parser, instance, true);
            return parse_generic_constructor(parser, kind, instance);
        }
        if (name.text == "from_json" || name.text == "json_oku") return parse_from_json(parser);
    } else if (next.type == TOKEN_LEFT_PAREN) {
        return parse_call(parser);
    } else if (next.type == TOKEN_DOT) {
        // With "." after the name, "m.f(" is a call and "m.T {" is a struct literal unless
        // literals are banned. Any other "a.b" falls through, and parse_postfix reads ".b" as a
        // field.
        if (parser.peek2.type == TOKEN_IDENTIFIER && parser.peek3.type == TOKEN_LEFT_PAREN) {
            return parse_call(parser);
        }
        if (parser.peek2.type == TOKEN_IDENTIFIER && parser.peek3.type == TOKEN_LEFT_BRACE &&
            !parser.no_struct_literal) {
            return parse_struct_literal(parser);
        }
    } else if (next.type == TOKEN_LEFT_BRACE && !parser.no_struct_literal) {
        return parse_struct_literal(parser);
    }
    ExprNode* node = make_literal(parser, LIT_IDENTIFIER, name.text);
    parser_advance(parser);
    return node;
}

ExprNode* parse_primary(Parser& parser) {
    const Token& token = parser.current;
    switch (token.type) {
    case TOKEN_IDENTIFIER: return parse_identifier_primary(parser);
    case TOKEN_INTEGER_LITERAL:
    case TOKEN_FLOAT_LITERAL:
    case TOKEN_STRING_LITERAL:
    case TOKEN_TRUE:
    case TOKEN_FALSE: {
        // true and false become LIT_BOOL, and integer and float tokens become LIT_NUMBER; each
        // keeps the token's text.
        LiteralKind kind = token.type == TOKEN_STRING_LITERAL                        ? LIT_STRING
                           : (token.type == TOKEN_TRUE || token.type == TOKEN_FALSE) ? LIT_BOOL
                                                                                     : LIT_NUMBER;
        ExprNode* node = make_literal(parser, kind, token.text);
        parser_advance(parser);
        return node;
    }
    case TOKEN_INTERP_START: return parse_interpolated(parser);
    case TOKEN_TYPE_U8: return parse_byte_cast(parser);
    case TOKEN_MINUS: return parse_minus(parser);
    case TOKEN_LEFT_PAREN: return parse_parenthesised(parser);
    case TOKEN_LEFT_BRACKET: return parse_array_literal(parser);
    default: parser_fail(parser, ParseMessage::expression_expected);
    }
}

// primary { "." name | "[" expression "]" | "?" }
ExprNode* parse_postfix(Parser& parser) {
    // Suffixes wrap the node built so far, left to right, and each new node is finished as it is
    // made: "a.b[i]?" becomes PROPAGATE(INDEX(FIELD(a, b), i)).
    ExprNode* node = parse_primary(parser);
    for (;;) {
        if (parser_at(parser, TOKEN_DOT)) {
            parser_advance(parser);
            if (!parser_at(parser, TOKEN_IDENTIFIER)) parser_fail(parser, ParseMessage::field_after_dot_expected);
            ExprNode* field = new_expr(parser, EXPR_FIELD);
            field->object = node;
            ast_set_text(*parser.tree, field->name, parser.current.text);
            parser_advance(parser);
            node = finish(field);
        } else if (parser_at(parser, TOKEN_LEFT_BRACKET)) {
            parser_advance(parser);
            ExprNode* index = parse_expression(parser);
            if (!parser_at(parser, TOKEN_RIGHT_BRACKET)) parser_fail_expected(parser, "']' bekleniyordu.");
            parser_advance(parser);
            ExprNode* indexed = new_expr(parser, EXPR_INDEX);
            indexed->object = node;
            indexed->index = index;
            node = finish(indexed);
        } else if (parser_at(parser, TOKEN_QUESTION)) {
            parser_advance(parser);
            ExprNode* propagate = new_expr(parser, EXPR_PROPAGATE);
            propagate->operand = node;
            node = finish(propagate);
        } else {
            return node;
        }
    }
}

}  // namespace

// expression := logical_or { "??" logical_or }
ExprNode* parse_expression(Parser& parser) { return parse_level(parser, {TOKEN_QUESTION_QUESTION}, parse_logical_or); }

// After a written generic type: ".Some" ["(" [expression] ")"], ".Empty", ...
ExprNode* parse_generic_constructor(Parser& parser, TypeKind kind, const std::string& instance) {
    // A List type takes only ".Empty". Any other kind takes any identifier as the variant name,
    // which is not matched against the kind here. "Option<i32>.Some(5)" stores Some with operand
    // 5; "()" and no parentheses both set no operand.
    parser_expect(parser, TOKEN_DOT, "Generic deger icin kurucu gerekli ('.Some', '.None', '.Ok', '.Err', '.Empty').");
    if (kind == TYPE_LIST) {
        if (!parser_at(parser, TOKEN_IDENTIFIER) || parser.current.text != "Empty") {
            parser_fail(parser, ParseMessage::list_constructor_expected);
        }
        ExprNode* node = new_expr(parser, EXPR_LIST_EMPTY);
        ast_set_text(*parser.tree, node->instance, instance);
        parser_advance(parser);
        // ".Empty(" is rejected here rather than left for a later call parse.
        if (parser_at(parser, TOKEN_LEFT_PAREN)) parser_fail(parser, ParseMessage::list_empty_with_arguments);
        return finish(node);
    }
    if (!parser_at(parser, TOKEN_IDENTIFIER)) parser_fail(parser, ParseMessage::variant_name_expected);
    ExprNode* node = new_expr(parser, EXPR_VARIANT);
    node->generic_kind = kind;
    ast_set_text(*parser.tree, node->instance, instance);
    ast_set_text(*parser.tree, node->name, parser.current.text);
    parser_advance(parser);
    if (parser_at(parser, TOKEN_LEFT_PAREN)) {
        parser_advance(parser);
        if (!parser_at(parser, TOKEN_RIGHT_PAREN)) node->operand = parse_expression(parser);
        parser_expect(parser, TOKEN_RIGHT_PAREN, "Varyant en fazla bir deger alir; ')' bekleniyordu.");
    }
    return finish(node);
}

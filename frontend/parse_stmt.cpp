// Statements and declarations. Every statement is built in place: in the
// list it is appended to, or in a separately allocated node for loop parts.
#include "frontend/parser.h"

namespace {

void parse_statement_into(Parser& parser, StmtNode& stmt);

TreeContext& tree_of(Parser& parser) { return *parser.tree; }

// Allocates a node outside any list, tagged with the parser's module index. Bodies, blocks and
// loop parts use it, while parse_statement appends list entries in place.
StmtNode* new_stmt(Parser& parser, StmtKind kind) { return ast_new_stmt(tree_of(parser), kind, parser.module_index); }

bool is_identifier(const Token& token) { return token.type == TOKEN_IDENTIFIER; }

// i32, i64, u8 / byte / bayt, f64, mantik / bool, metin / string
bool is_value_type_keyword(TokenType type) {
    return type == TOKEN_TYPE_I32 || type == TOKEN_TYPE_I64 || type == TOKEN_TYPE_U8 || type == TOKEN_TYPE_F64 ||
           type == TOKEN_TYPE_BOOL || type == TOKEN_TYPE_STRING;
}

bool is_assign_operator(TokenType type) {
    return type == TOKEN_EQUAL || type == TOKEN_PLUS_EQUAL || type == TOKEN_MINUS_EQUAL || type == TOKEN_STAR_EQUAL ||
           type == TOKEN_SLASH_EQUAL || type == TOKEN_PERCENT_EQUAL;
}

// "T x" or "m.T x": a declaration with a written struct type.
bool starts_struct_declaration(const Parser& parser) {
    // Two identifiers in a row ("Point p") or "m.Point p" count as a declaration. "a.b = 1" does
    // not, because its fourth token is "=" rather than an identifier.
    if (!is_identifier(parser.current)) return false;
    if (is_identifier(parser.peek1)) return true;
    return parser.peek1.type == TOKEN_DOT && is_identifier(parser.peek2) && is_identifier(parser.peek3);
}

void set_text(Parser& parser, std::string& field, std::string_view text) { ast_set_text(tree_of(parser), field, text); }

// identifier, stored into `field`; anything else fails with `missing`
void parse_name(Parser& parser, std::string& field, ParseMessage missing) {
    if (!is_identifier(parser.current)) parser_fail(parser, missing);
    set_text(parser, field, parser.current.text);
    parser_advance(parser);
}

// A written type: returns its kind and stores its name into `name_field`.
TypeKind parse_type_into(Parser& parser, std::string& name_field, bool allow_array) {
    std::string type_name;
    TypeKind kind = parse_type(parser, type_name, allow_array);
    set_text(parser, name_field, type_name);
    return kind;
}

void expect_semicolon(Parser& parser) { parser_expect(parser, TOKEN_SEMICOLON, "';' bekleniyordu."); }

// "(" expression ")" around an if / while condition
ExprNode* parse_condition(Parser& parser) {
    parser_expect(parser, TOKEN_LEFT_PAREN, "'(' bekleniyordu.");
    ExprNode* cond = parse_expression(parser);
    parser_expect(parser, TOKEN_RIGHT_PAREN, "')' bekleniyordu.");
    return cond;
}

// "{" { statement } "}"
void parse_block_into(Parser& parser, StmtNode& block) {
    // Stopping at end of file leaves the missing "}" to the final expect. The limit is checked
    // after a statement is stored, and only when another follows: with kBlockStmtsMax 2, "{a; b;}"
    // passes and "{a; b; c;}" fails before c.
    parser_expect(parser, TOKEN_LEFT_BRACE, "'{' bekleniyordu.");
    while (!parser_at(parser, TOKEN_RIGHT_BRACE) && !parser_at(parser, TOKEN_EOF)) {
        parse_statement(parser, block.stmts);
        if (parser_at(parser, TOKEN_RIGHT_BRACE) || parser_at(parser, TOKEN_EOF)) break;
        if (block.stmts.size() == static_cast<size_t>(kBlockStmtsMax)) {
            parser_fail(parser, ParseMessage::too_many_block_statements);
        }
    }
    parser_expect(parser, TOKEN_RIGHT_BRACE, "'}' bekleniyordu.");
}

StmtNode* parse_block(Parser& parser) {
    StmtNode* block = new_stmt(parser, STMT_BLOCK);
    parse_block_into(parser, *block);
    return block;
}

// block | statement (wrapped in a block of one)
StmtNode* parse_body(Parser& parser) {
    // A single statement is wrapped in a one-entry STMT_BLOCK, so an if, while, for or foreach
    // body is a block either way.
    if (parser_at(parser, TOKEN_LEFT_BRACE)) return parse_block(parser);
    StmtNode* block = new_stmt(parser, STMT_BLOCK);
    parse_statement(parser, block->stmts);
    return block;
}

// name [ ":" type ] "=" expression ";"  after the declaration's head
void parse_var_decl_tail(Parser& parser, StmtNode& decl) {
    // A type in the head plus another after ":" fails, so "i32 x: i64 = 0" is rejected while "var
    // x: i32 = 0" passes. This relies on type_kind still being TYPE_UNKNOWN when the head wrote no
    // type. The initializer is required.
    parse_name(parser, decl.name, ParseMessage::variable_name_expected);
    if (parser_at(parser, TOKEN_COLON)) {
        if (decl.type_kind != TYPE_UNKNOWN) parser_fail(parser, ParseMessage::variable_type_repeated);
        parser_advance(parser);
        decl.type_kind = parse_type_into(parser, decl.type_name, true);
    }
    parser_expect(parser, TOKEN_EQUAL, "'=' bekleniyordu.");
    decl.value = parse_expression(parser);
    expect_semicolon(parser);
}

// head name [ ":" type ] "=" expression ";"
// head := value type keyword | var | let | const | generic type | dizi | [m.]T
void parse_var_decl(Parser& parser, StmtNode& decl) {
    // The heads are tried in order. A keyword type sets a scalar kind, and var / const set only
    // is_const. A generic type is parsed in full, "dizi x" or "array x" is TYPE_ARRAY with no type
    // name, and any other "T x" or "m.T x" is TYPE_STRUCT named by the qualified name. The generic
    // test comes before the identifier forms because a generic type can also start with an
    // identifier.
    decl.kind = STMT_VAR_DECL;
    const Token& head = parser.current;
    if (is_value_type_keyword(head.type)) {
        decl.type_kind = scalar_type_kind(head.type);
        parser_advance(parser);
    } else if (head.type == TOKEN_VAR || head.type == TOKEN_CONST) {
        decl.is_const = head.type == TOKEN_CONST;
        parser_advance(parser);
    } else if (token_is_generic_type_start(head, parser.peek1)) {
        decl.type_kind = parse_type_into(parser, decl.type_name, true);
    } else if (is_identifier(head) && (head.text == "dizi" || head.text == "array") && is_identifier(parser.peek1)) {
        decl.type_kind = TYPE_ARRAY;
        parser_advance(parser);
    } else if (starts_struct_declaration(parser)) {
        decl.type_kind = TYPE_STRUCT;
        set_text(parser, decl.type_name, parser_qualified_name(parser));
    } else {
        parser_fail(parser, ParseMessage::declaration_expected);
    }
    parse_var_decl_tail(parser, decl);
}

// target { "." field } [ "[" expression "]" ] ("=" | "+=" | ...) expression [ ";" ]
void parse_assignment(Parser& parser, StmtNode& assign, bool need_semicolon) {
    // For "p.pos.x += 1", the target is p, the path holds pos and x, op is TOKEN_PLUS_EQUAL and
    // the value is 1. One index may follow the path and must come last: "a.b[i] = 2" parses, but
    // after "a[i]" only an operator is accepted.
    assign.kind = STMT_ASSIGN;
    set_text(parser, assign.name, parser.current.text);
    parser_advance(parser);
    while (parser_at(parser, TOKEN_DOT)) {
        parser_advance(parser);
        if (!is_identifier(parser.current)) parser_fail(parser, ParseMessage::path_field_after_dot_expected);
        // Checked before the push, so the path holds at most kAssignPathMax fields.
        if (assign.path.size() == static_cast<size_t>(kAssignPathMax)) {
            parser_fail(parser, ParseMessage::path_too_long);
        }
        std::string field;
        set_text(parser, field, parser.current.text);
        ast_push(tree_of(parser), assign.path, std::move(field));
        parser_advance(parser);
    }
    if (parser_at(parser, TOKEN_LEFT_BRACKET)) {
        parser_advance(parser);
        assign.index = parse_expression(parser);
        parser_expect(parser, TOKEN_RIGHT_BRACKET, "']' bekleniyordu.");
    }
    if (!is_assign_operator(parser.current.type)) parser_fail(parser, ParseMessage::assign_operator_expected);
    // A plain "=" is stored as op 0; compound operators keep their token type.
    assign.op = parser_at(parser, TOKEN_EQUAL) ? 0 : parser.current.type;
    parser_advance(parser);
    assign.value = parse_expression(parser);
    // Loop steps pass false because ")" ends them.
    if (need_semicolon) expect_semicolon(parser);
}

// ("yaz" | "print") "(" expression ")" ";"
void parse_print(Parser& parser, StmtNode& stmt) {
    stmt.kind = STMT_PRINT;
    // Skips yaz / print, which parse_identifier_statement recognised by its text.
    parser_advance(parser);
    parser_expect(parser, TOKEN_LEFT_PAREN, "'(' bekleniyordu.");
    stmt.value = parse_expression(parser);
    parser_expect(parser, TOKEN_RIGHT_PAREN, "')' bekleniyordu.");
    expect_semicolon(parser);
}

// expression ";"
void parse_expression_statement(Parser& parser, StmtNode& stmt) {
    stmt.kind = STMT_EXPR;
    stmt.value = parse_expression(parser);
    expect_semicolon(parser);
}

// Option<..> / Result<..> / List<..> at a statement's start: a constructor
// statement when "." follows the type, else a declaration of that type.
void parse_generic_statement(Parser& parser, StmtNode& stmt) {
    // The type is parsed once and the next token decides. "Option<i32>.None;" becomes an
    // expression statement, and "Option<i32> x = ...;" becomes a declaration whose type name is
    // the parsed instance.
    std::string instance;
    TypeKind kind = parse_type(parser, instance, true);
    if (parser_at(parser, TOKEN_DOT)) {
        stmt.kind = STMT_EXPR;
        stmt.value = parse_generic_constructor(parser, kind, instance);
        expect_semicolon(parser);
        return;
    }
    stmt.kind = STMT_VAR_DECL;
    stmt.type_kind = kind;
    set_text(parser, stmt.type_name, instance);
    parse_var_decl_tail(parser, stmt);
}

// "if" condition body [ "else" body ]
void parse_if(Parser& parser, StmtNode& stmt) {
    stmt.kind = STMT_IF;
    parser_advance(parser);
    stmt.cond = parse_condition(parser);
    stmt.then_body = parse_body(parser);
    // An else belongs to the nearest if. In "if (a) if (b) x = 1; else x = 2;" the inner if's
    // parse_body returns first, and that inner if takes the else.
    if (parser_at(parser, TOKEN_ELSE)) {
        parser_advance(parser);
        stmt.else_body = parse_body(parser);
    }
}

// "while" condition body
void parse_while(Parser& parser, StmtNode& stmt) {
    stmt.kind = STMT_WHILE;
    parser_advance(parser);
    stmt.cond = parse_condition(parser);
    stmt.body = parse_body(parser);
}

bool starts_loop_declaration(const Parser& parser) {
    // Matches the heads parse_var_decl accepts. "dizi x" and "array x" pass through the
    // two-identifier test of starts_struct_declaration, and parse_var_decl then takes its array
    // branch.
    TokenType type = parser.current.type;
    return is_value_type_keyword(type) || type == TOKEN_VAR || type == TOKEN_CONST ||
           starts_struct_declaration(parser) || token_is_generic_type_start(parser.current, parser.peek1);
}

// "for" "(" [ init ] ";" [ condition ] ";" [ step ] ")" body
void parse_for(Parser& parser, StmtNode& stmt) {
    stmt.kind = STMT_FOR;
    parser_advance(parser);
    parser_expect(parser, TOKEN_LEFT_PAREN, "'(' bekleniyordu.");
    // Each init form consumes its own ";": an empty init directly, a declaration through
    // parse_var_decl_tail, and an assignment through need_semicolon true. The condition or its ";"
    // therefore comes next. "for (i32 i = 0; i < n; i += 1)" takes the declaration branch.
    if (parser_at(parser, TOKEN_SEMICOLON)) {
        parser_advance(parser);
    } else if (starts_loop_declaration(parser)) {
        stmt.init = new_stmt(parser, STMT_VAR_DECL);
        parse_var_decl(parser, *stmt.init);
    } else {
        stmt.init = new_stmt(parser, STMT_ASSIGN);
        parse_assignment(parser, *stmt.init, true);
    }
    if (!parser_at(parser, TOKEN_SEMICOLON)) stmt.cond = parse_expression(parser);
    expect_semicolon(parser);
    if (!parser_at(parser, TOKEN_RIGHT_PAREN)) {
        // The step must start with an identifier and is read as an assignment without ";", since
        // ")" follows.
        if (!is_identifier(parser.current)) parser_fail(parser, ParseMessage::loop_step_invalid);
        stmt.step = new_stmt(parser, STMT_ASSIGN);
        parse_assignment(parser, *stmt.step, false);
    }
    parser_expect(parser, TOKEN_RIGHT_PAREN, "')' bekleniyordu.");
    stmt.body = parse_body(parser);
}

// "for" x "in" ...  or  "for" "(" x "in" ...
bool for_is_foreach(const Parser& parser) {
    // "for x in xs" and "for (x in xs)" are foreach. "for (i = 0; ...)" has "=" as its fourth
    // token and stays a counted loop.
    if (is_identifier(parser.peek1) && parser.peek2.type == TOKEN_IN) return true;
    return parser.peek1.type == TOKEN_LEFT_PAREN && is_identifier(parser.peek2) && parser.peek3.type == TOKEN_IN;
}

// ("foreach" | "for") ( "(" x "in" expression ")" | x "in" expression ) body
void parse_foreach(Parser& parser, StmtNode& stmt) {
    stmt.kind = STMT_FOREACH;
    // Skips for or foreach; whether the form is parenthesised is decided by the next token alone.
    parser_advance(parser);
    bool parenthesised = parser_at(parser, TOKEN_LEFT_PAREN);
    if (parenthesised) parser_advance(parser);
    parse_name(parser, stmt.name, ParseMessage::foreach_variable_expected);
    parser_expect(parser, TOKEN_IN, "'in' veya 'icinde' bekleniyordu.");
    if (parenthesised) {
        stmt.iterable = parse_expression(parser);
        parser_expect(parser, TOKEN_RIGHT_PAREN, "')' bekleniyordu.");
    } else {
        // Without parentheses the body's "{" must not be read as a struct literal.
        bool saved = parser.no_struct_literal;
        parser.no_struct_literal = true;
        stmt.iterable = parse_expression(parser);
        parser.no_struct_literal = saved;
    }
    stmt.body = parse_body(parser);
}

// ("break" | "continue") ";"
void parse_jump(Parser& parser, StmtNode& stmt, StmtKind kind) {
    stmt.kind = kind;
    parser_advance(parser);
    expect_semicolon(parser);
}

// "return" [ expression ] ";"
void parse_return(Parser& parser, StmtNode& stmt) {
    stmt.kind = STMT_RETURN;
    parser_advance(parser);
    // A return with ";" right after it sets no value.
    if (!parser_at(parser, TOKEN_SEMICOLON)) stmt.value = parse_expression(parser);
    expect_semicolon(parser);
}

// name [ ":" type ]  |  type name   (the type-first form takes keyword and generic types)
Param parse_parameter(Parser& parser) {
    Param param;
    const Token& token = parser.current;
    // The generic test comes first because a generic type starts with an identifier. "x" and "x:
    // i32" take the name-first branch; "i32 x" and "Option<i32> o" take the type-first one.
    bool generic = token_is_generic_type_start(token, parser.peek1);
    if (is_identifier(token) && !generic) {
        set_text(parser, param.name, token.text);
        parser_advance(parser);
        if (parser_at(parser, TOKEN_COLON)) {
            parser_advance(parser);
            param.kind = parse_type_into(parser, param.type_name, true);
        }
        return param;
    }
    if (!is_value_type_keyword(token.type) && !generic) parser_fail(parser, ParseMessage::parameter_expected);
    param.kind = parse_type_into(parser, param.type_name, true);
    parse_name(parser, param.name, ParseMessage::parameter_name_expected);
    return param;
}

// "fn" name "(" [ parameter { "," parameter } [ "," ] ] ")" [ (":" | "->") type ] block
void parse_function(Parser& parser, StmtNode& fn) {
    fn.kind = STMT_FUNCTION;
    parser_advance(parser);
    parse_name(parser, fn.name, ParseMessage::function_name_expected);
    parser_expect(parser, TOKEN_LEFT_PAREN, "'(' bekleniyordu.");
    // An immediate ")" gives no parameters, and a comma before ")" is allowed. The limit is
    // checked after a comma, only when another parameter follows: with kParamsMax 2, "(a, b)" and
    // "(a, b,)" pass and "(a, b, c)" fails before c. The return type is optional, and the body
    // must be a braced block.
    while (!parser_at(parser, TOKEN_RIGHT_PAREN)) {
        ast_push(tree_of(parser), fn.params, parse_parameter(parser));
        if (!parser_at(parser, TOKEN_COMMA)) break;
        parser_advance(parser);
        if (parser_at(parser, TOKEN_RIGHT_PAREN)) break;
        if (fn.params.size() == static_cast<size_t>(kParamsMax)) {
            parser_fail(parser, ParseMessage::too_many_parameters);
        }
    }
    parser_expect(parser, TOKEN_RIGHT_PAREN, "')' bekleniyordu.");
    if (parser_at(parser, TOKEN_COLON) || parser_at(parser, TOKEN_ARROW)) {
        parser_advance(parser);
        fn.return_kind = parse_type_into(parser, fn.return_type, true);
    }
    fn.body = parse_block(parser);
}

const char* route_method_of(const std::string& spelling) {
    // Either spelling, "get" or "GET", maps to the upper-case form; anything else, such as "head",
    // gives nullptr.
    static const char* const kMethods[][2] = {
        {"get", "GET"}, {"post", "POST"}, {"put", "PUT"}, {"patch", "PATCH"}, {"delete", "DELETE"},
    };
    for (const auto& method : kMethods) {
        if (spelling == method[0] || spelling == method[1]) return method[1];
    }
    return nullptr;
}

// "@" method "(" "/path" [ "," "summary" ] ")" function
void parse_routed_function(Parser& parser, StmtNode& fn) {
    // After "@" come a supported method, a non-empty string path starting with "/", and an
    // optional string summary. The route fields are set after parse_function so the summary can
    // default to the function's name: "@get("/users") fn list() {...}" gets GET, "/users" and
    // summary "list".
    parser_advance(parser);
    if (!is_identifier(parser.current)) parser_fail(parser, ParseMessage::route_attribute_expected);
    const char* method = route_method_of(parser.current.text);
    if (!method) parser_fail(parser, ParseMessage::route_attribute_unsupported);
    parser_advance(parser);
    parser_expect(parser, TOKEN_LEFT_PAREN, "Rota ozniteligi icin '(' bekleniyordu.");
    if (!parser_at(parser, TOKEN_STRING_LITERAL) || parser.current.text.empty() || parser.current.text[0] != '/') {
        parser_fail(parser, ParseMessage::route_path_invalid);
    }
    // Copied before the advance, which replaces the current token's text.
    std::string path = parser.current.text;
    std::string summary;
    parser_advance(parser);
    if (parser_at(parser, TOKEN_COMMA)) {
        parser_advance(parser);
        if (!parser_at(parser, TOKEN_STRING_LITERAL)) parser_fail(parser, ParseMessage::route_summary_invalid);
        summary = parser.current.text;
        parser_advance(parser);
    }
    parser_expect(parser, TOKEN_RIGHT_PAREN, "Rota ozniteligi icin ')' bekleniyordu.");
    if (!parser_at(parser, TOKEN_FUNCTION)) parser_fail(parser, ParseMessage::route_without_function);
    parse_function(parser, fn);
    set_text(parser, fn.route_method, method);
    set_text(parser, fn.route_path, path);
    set_text(parser, fn.route_summary, summary.empty() ? fn.name : summary);
}

// "struct" name "{" { field ":" type [ ";" | "," ] } "}"
void parse_struct(Parser& parser, StmtNode& decl) {
    decl.kind = STMT_STRUCT;
    // Separators between fields are optional, so "x: i32 y: i32" also parses. Field types are read
    // without the array form, and the limit is checked before each field.
    parser_advance(parser);
    parse_name(parser, decl.name, ParseMessage::struct_name_expected);
    parser_expect(parser, TOKEN_LEFT_BRACE, "'{' bekleniyordu.");
    while (!parser_at(parser, TOKEN_RIGHT_BRACE) && !parser_at(parser, TOKEN_EOF)) {
        if (decl.fields.size() == static_cast<size_t>(kStructFieldsMax)) {
            parser_fail(parser, ParseMessage::too_many_struct_fields);
        }
        FieldDecl field;
        parse_name(parser, field.name, ParseMessage::struct_field_expected);
        parser_expect(parser, TOKEN_COLON, "':' bekleniyordu.");
        field.kind = parse_type_into(parser, field.type_name, false);
        ast_push(tree_of(parser), decl.fields, std::move(field));
        if (parser_at(parser, TOKEN_SEMICOLON) || parser_at(parser, TOKEN_COMMA)) parser_advance(parser);
    }
    parser_expect(parser, TOKEN_RIGHT_BRACE, "'}' bekleniyordu.");
}

// "enum" name "{" member { "," member } [ "," ] "}"
void parse_enum(Parser& parser, StmtNode& decl) {
    decl.kind = STMT_ENUM;
    parser_advance(parser);
    parse_name(parser, decl.name, ParseMessage::enum_name_expected);
    parser_expect(parser, TOKEN_LEFT_BRACE, "'{' bekleniyordu.");
    // At least one member is needed, so "{}" fails with enum_member_expected, and a trailing comma
    // is allowed. Tracing "{A, B,}": A is stored and its comma expected, B is stored and its comma
    // consumed, and "}" ends the enum. The limit check runs only when another member would be
    // read, so exactly kEnumMembersMax members pass.
    for (;;) {
        if (decl.members.size() == static_cast<size_t>(kEnumMembersMax)) {
            parser_fail_limit(ParseMessage::too_many_enum_members, kEnumMembersMax);
        }
        if (!is_identifier(parser.current)) parser_fail(parser, ParseMessage::enum_member_expected);
        std::string member;
        set_text(parser, member, parser.current.text);
        ast_push(tree_of(parser), decl.members, std::move(member));
        parser_advance(parser);
        if (!parser_at(parser, TOKEN_RIGHT_BRACE)) {
            parser_expect(parser, TOKEN_COMMA, "Enum uyeleri arasinda ',' bekleniyordu; deger/payload desteklenmiyor.");
        }
        if (parser_at(parser, TOKEN_RIGHT_BRACE)) {
            parser_advance(parser);
            return;
        }
    }
}

// variant [ "(" binding ")" ] "=>" block
MatchArm parse_match_arm(Parser& parser) {
    MatchArm arm;
    // The variant name is not checked here. "Some(v) => {...}" binds v, "None => {...}" binds
    // nothing, and at most one name can be bound.
    parse_name(parser, arm.variant, ParseMessage::match_variant_expected);
    if (parser_at(parser, TOKEN_LEFT_PAREN)) {
        parser_advance(parser);
        parse_name(parser, arm.binding, ParseMessage::match_binding_expected);
        parser_expect(parser, TOKEN_RIGHT_PAREN, "Match kolu bir deger baglar; ')' bekleniyordu.");
    }
    parser_expect(parser, TOKEN_FAT_ARROW, "Match kolunda '=>' bekleniyordu.");
    arm.body = parse_block(parser);
    return arm;
}

// "match" "(" expression ")" "{" { arm [ "," ] } "}"
void parse_match(Parser& parser, StmtNode& stmt) {
    stmt.kind = STMT_MATCH;
    parser_advance(parser);
    parser_expect(parser, TOKEN_LEFT_PAREN, "match / eslestir icin '(' bekleniyordu.");
    stmt.subject = parse_expression(parser);
    parser_expect(parser, TOKEN_RIGHT_PAREN, "')' bekleniyordu.");
    parser_expect(parser, TOKEN_LEFT_BRACE, "'{' bekleniyordu.");
    // An empty arm list passes and commas between arms are optional. Stopping at end of file
    // leaves the missing "}" to the final expect, and the limit is checked before each arm.
    while (!parser_at(parser, TOKEN_RIGHT_BRACE) && !parser_at(parser, TOKEN_EOF)) {
        if (stmt.arms.size() == static_cast<size_t>(kMatchArmsMax)) {
            parser_fail(parser, ParseMessage::too_many_match_arms);
        }
        ast_push(tree_of(parser), stmt.arms, parse_match_arm(parser));
        if (parser_at(parser, TOKEN_COMMA)) parser_advance(parser);
    }
    parser_expect(parser, TOKEN_RIGHT_BRACE, "'}' bekleniyordu.");
}

// A statement that starts with an identifier, told apart by the window.
void parse_identifier_statement(Parser& parser, StmtNode& stmt) {
    // The tests run in order: a generic type start first, then the yaz / print text, so any
    // statement starting with either word is a print. The next token decides the rest. An
    // identifier makes "T x" a declaration and "(" a call statement. "<" allows only from_json /
    // json_oku. "." gives a qualified declaration, a qualified call, or else an assignment. An
    // assignment operator or "[" gives an assignment, and "x;" alone fails.
    const Token& name = parser.current;
    TokenType next = parser.peek1.type;
    if (token_is_generic_type_start(name, parser.peek1)) return parse_generic_statement(parser, stmt);
    if (name.text == "yaz" || name.text == "print") return parse_print(parser, stmt);
    if (next == TOKEN_IDENTIFIER) return parse_var_decl(parser, stmt);
    if (next == TOKEN_LEFT_PAREN) return parse_expression_statement(parser, stmt);
    if (next == TOKEN_LESS) {
        if (name.text == "from_json" || name.text == "json_oku") return parse_expression_statement(parser, stmt);
        parser_fail(parser, ParseMessage::unexpected_token);
    }
    if (next == TOKEN_DOT) {
        if (is_identifier(parser.peek2) && is_identifier(parser.peek3)) return parse_var_decl(parser, stmt);
        if (is_identifier(parser.peek2) && parser.peek3.type == TOKEN_LEFT_PAREN) {
            return parse_expression_statement(parser, stmt);
        }
        return parse_assignment(parser, stmt, true);
    }
    if (is_assign_operator(next) || next == TOKEN_LEFT_BRACKET) return parse_assignment(parser, stmt, true);
    parser_fail(parser, ParseMessage::unexpected_token);
}

void parse_statement_into(Parser& parser, StmtNode& stmt) {
    switch (parser.current.type) {
    case TOKEN_IDENTIFIER: return parse_identifier_statement(parser, stmt);
    case TOKEN_TYPE_U8:
        // "u8(x);" is a byte cast used as a statement, while "u8 b = x;" declares.
        if (parser.peek1.type == TOKEN_LEFT_PAREN) return parse_expression_statement(parser, stmt);
        return parse_var_decl(parser, stmt);
    case TOKEN_TYPE_I32:
    case TOKEN_TYPE_I64:
    case TOKEN_TYPE_F64:
    case TOKEN_TYPE_BOOL:
    case TOKEN_TYPE_STRING:
    case TOKEN_VAR:
    case TOKEN_CONST: return parse_var_decl(parser, stmt);
    case TOKEN_IF: return parse_if(parser, stmt);
    case TOKEN_WHILE: return parse_while(parser, stmt);
    case TOKEN_FOR:
        if (for_is_foreach(parser)) return parse_foreach(parser, stmt);
        return parse_for(parser, stmt);
    case TOKEN_FOREACH: return parse_foreach(parser, stmt);
    case TOKEN_BREAK: return parse_jump(parser, stmt, STMT_BREAK);
    case TOKEN_CONTINUE: return parse_jump(parser, stmt, STMT_CONTINUE);
    case TOKEN_RETURN: return parse_return(parser, stmt);
    case TOKEN_FUNCTION: return parse_function(parser, stmt);
    case TOKEN_STRUCT: return parse_struct(parser, stmt);
    case TOKEN_ENUM: return parse_enum(parser, stmt);
    case TOKEN_MATCH: return parse_match(parser, stmt);
    // A bare block is built in place: the kind is set here and its statements go into this entry's
    // own list.
    case TOKEN_LEFT_BRACE: stmt.kind = STMT_BLOCK; return parse_block_into(parser, stmt);
    case TOKEN_AT: return parse_routed_function(parser, stmt);
    default: parser_fail(parser, ParseMessage::unexpected_token);
    }
}

}  // namespace

void parse_statement(Parser& parser, std::vector<StmtNode>& list) {
    // statement_depth grows with each nested statement, so nesting deeper than kStatementDepthMax
    // fails. The entry is appended as STMT_EXPR first, and parse_statement_into overwrites its
    // kind.
    if (++parser.statement_depth > kStatementDepthMax) parser_fail(parser, ParseMessage::statement_depth_exceeded);
    StmtNode& stmt = stmt_list_append(tree_of(parser), list, STMT_EXPR, parser.module_index);
    // stmt refers into list, but nested statements go into this node's own lists or into nodes
    // from new_stmt, never into list. The reference therefore stays valid while the node is
    // filled.
    parse_statement_into(parser, stmt);
    parser.statement_depth--;
}

// Parser: recursive descent over a four-token window, building the syntax tree.
//
// The module loader sets up one Parser per source file and calls
// `parse_statement` until the current token is TOKEN_EOF (it reads imports
// itself). A syntax error prints its one line and throws FrontendError; there
// is no recovery, the whole load fails.
#pragma once

#include <string>
#include <vector>

#include "frontend/ast.h"
#include "frontend/lexer.h"
#include "frontend/token.h"

struct Parser {
    Lexer* lexer = nullptr;
    TreeContext* tree = nullptr;  // the load's tree memory and generic table
    int module_index = 0;         // stamped on statements and generic instances

    int generic_depth = 0;           // nesting of generic type arguments, limit 32
    int statement_depth = 0;         // nesting of statements, limit 64
    int expression_depth = 0;        // nesting of unary / postfix parsing, limit 128
    bool no_struct_literal = false;  // Name { is not a struct literal (foreach iterables)

    // The window: every decision is made from these four tokens alone.
    Token current, peek1, peek2, peek3;
};

// Sets up a parser for one lexer and fills its window with the first four tokens.
void parser_init(Parser& parser, Lexer& lexer, int module_index, TreeContext& tree);

// Parses one statement and appends it to `list` (the loader passes the
// module's top-level list).
void parse_statement(Parser& parser, std::vector<StmtNode>& list);

// ---- shared by the parse_* files ---------------------------------------------------

// Messages printed directly (the expectation line has its own helper). Each
// row of the table in parser.cpp holds the text and its stream.
enum class ParseMessage {
    expression_expected,
    unexpected_token,
    assign_operator_expected,
    too_many_arguments,
    too_many_literal_fields,
    field_name_expected,
    too_many_elements,
    interpolation_brace_expected,
    field_after_dot_expected,
    declaration_expected,
    variable_name_expected,
    variable_type_repeated,
    path_field_after_dot_expected,
    path_too_long,
    loop_step_invalid,
    foreach_variable_expected,
    function_name_expected,
    parameter_name_expected,
    parameter_expected,
    too_many_parameters,
    route_attribute_expected,
    route_attribute_unsupported,
    route_path_invalid,
    route_summary_invalid,
    route_without_function,
    too_many_block_statements,
    struct_name_expected,
    too_many_struct_fields,
    struct_field_expected,
    enum_name_expected,
    too_many_enum_members,
    enum_member_expected,
    invalid_type,
    invalid_qualified_name,
    generic_depth_exceeded,
    generic_table_full,
    expression_depth_exceeded,
    statement_depth_exceeded,
    list_constructor_expected,
    list_empty_with_arguments,
    variant_name_expected,
    too_many_match_arms,
    match_variant_expected,
    match_binding_expected,
    expected,  // parser_fail_expected's line
    count,
};

// Prints the message (with the current token where the message shows one)
// and throws FrontendError.
[[noreturn]] void parser_fail(const Parser& parser, ParseMessage message);
// Prints the message of a limit, which shows the limit, and throws FrontendError.
[[noreturn]] void parser_fail_limit(ParseMessage message, int limit);
// "Parser hatasi: <message> (Bulunan: '<current>', satir: L, sutun: C)" on
// standard output, then FrontendError.
[[noreturn]] void parser_fail_expected(const Parser& parser, const char* message);

void parser_advance(Parser& parser);
// Advances past a token of `type`, or fails with the expectation line.
void parser_expect(Parser& parser, TokenType type, const char* message);
bool parser_at(const Parser& parser, TokenType type);
// Reads "a" or "a.b" starting at the current identifier.
std::string parser_qualified_name(Parser& parser);
bool token_is_generic_type_start(const Token& name, const Token& next);

// The kind a scalar type keyword names (i32 ... void); TYPE_UNKNOWN for
// any other token.
TypeKind scalar_type_kind(TokenType type);
// Reads one written type; returns its kind and writes the type name
// (struct name, qualified name or "g%d" instance name; empty for scalars).
// "array" / "dizi" mean TYPE_ARRAY only where `allow_array` is set.
TypeKind parse_type(Parser& parser, std::string& name, bool allow_array);
// Closes a generic argument list or from_json's target with ">", splitting
// ">>" (and, after a generic type, ">=") so that the rest stays current.
bool parser_close_angle(Parser& parser, bool split_greater_equal);

ExprNode* parse_expression(Parser& parser);
ExprNode* parse_generic_constructor(Parser& parser, TypeKind kind, const std::string& instance);

// Parser core: the token window, expectations, error lines and qualified names.
#include "frontend/parser.h"

#include <cstdio>

#include "frontend/frontend.h"
#include "platform/platform.h"

namespace {

// The error lines of the parser. Most go to standard output, the lines of
// limits, type syntax, generic constructors and match arms to standard error.
// A line that shows the current token reads its text, line and column, in
// this order.
constexpr MessageRow<ParseMessage> kMessages[] = {
    {ParseMessage::expression_expected, MessageStream::out,
     "Parser hatasi: ifade bekleniyordu. Bulunan: '%s' (satir: %d, sutun: %d)\n"},
    {ParseMessage::unexpected_token, MessageStream::out,
     "Parser hatasi: beklenmeyen token '%s' (satir: %d, sutun: %d)\n"},
    {ParseMessage::assign_operator_expected, MessageStream::out,
     "Parser hatasi: '=' bekleniyordu (Bulunan: '%s', satir: %d, sutun: %d)\n"},
    {ParseMessage::too_many_arguments, MessageStream::out, "Parser hatasi: cok fazla arguman.\n"},
    {ParseMessage::too_many_literal_fields, MessageStream::out, "Parser hatasi: yapi ilklendirmede cok fazla alan.\n"},
    {ParseMessage::field_name_expected, MessageStream::out, "Parser hatasi: alan adi bekleniyordu. Bulunan: '%s'\n"},
    {ParseMessage::too_many_elements, MessageStream::out, "Parser hatasi: dizi icinde cok fazla eleman.\n"},
    {ParseMessage::interpolation_brace_expected, MessageStream::out,
     "Parser hatasi: Interpolasyonlu metinde '}' bekleniyordu. Bulunan: '%s'\n"},
    {ParseMessage::field_after_dot_expected, MessageStream::out,
     "Parser hatasi: '.' sonrasinda alan adi bekleniyordu. Bulunan: '%s'\n"},
    {ParseMessage::declaration_expected, MessageStream::out, "Parser hatasi: degisken tanimi bekleniyordu.\n"},
    {ParseMessage::variable_name_expected, MessageStream::out,
     "Parser hatasi: degisken adi bekleniyordu. Bulunan: '%s'\n"},
    {ParseMessage::variable_type_repeated, MessageStream::out, "Parser hatasi: Degisken tipi zaten belirtildi.\n"},
    {ParseMessage::path_field_after_dot_expected, MessageStream::out,
     "Parser hatasi: '.' sonrasinda alan adi bekleniyordu.\n"},
    {ParseMessage::path_too_long, MessageStream::out, "Parser hatasi: Alan yolu siniri asildi.\n"},
    {ParseMessage::loop_step_invalid, MessageStream::out, "Parser hatasi: dongu artis ifadesi gecersiz.\n"},
    {ParseMessage::foreach_variable_expected, MessageStream::out,
     "Parser hatasi: foreach dongu degiskeni adi bekleniyordu.\n"},
    {ParseMessage::function_name_expected, MessageStream::out,
     "Parser hatasi: fonksiyon adi bekleniyordu. Bulunan: '%s'\n"},
    {ParseMessage::parameter_name_expected, MessageStream::out, "Parser hatasi: parametre adi bekleniyordu.\n"},
    {ParseMessage::parameter_expected, MessageStream::out, "Parser hatasi: parametre bekleniyordu. Bulunan: '%s'\n"},
    {ParseMessage::too_many_parameters, MessageStream::out, "Parser hatasi: cok fazla fonksiyon parametresi.\n"},
    {ParseMessage::route_attribute_expected, MessageStream::out,
     "Parser hatasi: '@' sonrasinda rota ozniteligi bekleniyordu (get, post, put, patch, delete).\n"},
    {ParseMessage::route_attribute_unsupported, MessageStream::out,
     "Parser hatasi: Desteklenmeyen oznitelik '@%s' (beklenen: @get, @post, @put, @patch, @delete).\n"},
    {ParseMessage::route_path_invalid, MessageStream::out,
     "Parser hatasi: Rota yolu '/' ile baslayan bir metin olmalidir.\n"},
    {ParseMessage::route_summary_invalid, MessageStream::out, "Parser hatasi: Rota aciklamasi metin olmalidir.\n"},
    {ParseMessage::route_without_function, MessageStream::out,
     "Parser hatasi: Rota ozniteligi yalnizca bir fonksiyon bildirimine uygulanabilir.\n"},
    {ParseMessage::too_many_block_statements, MessageStream::out, "Parser hatasi: blok icerisinde cok fazla ifade.\n"},
    {ParseMessage::struct_name_expected, MessageStream::out,
     "Parser hatasi: yapi (struct) adi bekleniyordu. Bulunan: '%s'\n"},
    {ParseMessage::too_many_struct_fields, MessageStream::out, "Parser hatasi: yapi icerisinde cok fazla alan.\n"},
    {ParseMessage::struct_field_expected, MessageStream::out,
     "Parser hatasi: alan tanimi bekleniyordu. Bulunan: '%s'\n"},
    {ParseMessage::enum_name_expected, MessageStream::out, "Parser hatasi: enum / sayim adi bekleniyordu.\n"},
    {ParseMessage::too_many_enum_members, MessageStream::out, "Parser hatasi: enum en fazla %d uye icerebilir.\n"},
    {ParseMessage::enum_member_expected, MessageStream::out,
     "Parser hatasi: enum uyesi bekleniyordu; bos enum desteklenmiyor.\n"},
    {ParseMessage::invalid_type, MessageStream::err, "Parser hatasi: Gecersiz tip bildirimi: '%s'.\n"},
    {ParseMessage::invalid_qualified_name, MessageStream::err, "Parser hatasi: Gecersiz veya cok uzun nitelikli ad.\n"},
    {ParseMessage::generic_depth_exceeded, MessageStream::err,
     "Parser hatasi: generic tip derinligi siniri asildi (%d).\n"},
    {ParseMessage::generic_table_full, MessageStream::err, "Parser hatasi: generic tip tablosu doldu (%d).\n"},
    {ParseMessage::expression_depth_exceeded, MessageStream::err, "Parser hatasi: expression_depth siniri asildi.\n"},
    {ParseMessage::statement_depth_exceeded, MessageStream::err, "Parser hatasi: statement_depth siniri asildi.\n"},
    {ParseMessage::list_constructor_expected, MessageStream::err, "Parser hatasi: List kurucusu '.Empty' olmalidir.\n"},
    {ParseMessage::list_empty_with_arguments, MessageStream::err,
     "Parser hatasi: List.Empty arguman veya parantez almaz.\n"},
    {ParseMessage::variant_name_expected, MessageStream::err, "Parser hatasi: Varyant adi bekleniyordu.\n"},
    {ParseMessage::too_many_match_arms, MessageStream::err, "Parser hatasi: match kol siniri asildi.\n"},
    {ParseMessage::match_variant_expected, MessageStream::err, "Parser hatasi: match varyant adi bekleniyordu.\n"},
    {ParseMessage::match_binding_expected, MessageStream::err, "Parser hatasi: match deger adi bekleniyordu.\n"},
    {ParseMessage::expected, MessageStream::out, "Parser hatasi: %s (Bulunan: '%s', satir: %d, sutun: %d)\n"},
};

// A new message is an enumerator before `count` and a row at its place here.
static_assert(message_table_in_step<kMessages, ParseMessage::count>());

// Standard output is flushed after every line so that a capture of both
// streams keeps the order in which lines were written.
template <class... Args>
[[noreturn]] void fail_with(ParseMessage message, Args... args) {
    print_message(kMessages, message, args...);
    if (message_row(kMessages, message).stream == MessageStream::out) std::fflush(stdout);
    // Throwing unwinds from any parse depth, and fail_with never returns, so callers can write
    // code after a failed check that assumes the check passed.
    throw FrontendError{};
}

}  // namespace

// The row's format decides how many arguments are read. Rows with no conversions, such as
// too_many_arguments, ignore the text, line and column passed here. The c_str temporary lives
// until the call ends.
void parser_fail(const Parser& parser, ParseMessage message) {
    const Token& token = parser.current;
    fail_with(message, printable_text(token.text).c_str(), token.line, token.column);
}

// Meant for rows whose only conversion is one %d, such as the generic depth and table limits.
void parser_fail_limit(ParseMessage message, int limit) { fail_with(message, limit); }

// Uses the shared `expected` row: the caller's free text comes first, then the current token's
// text, line and column.
void parser_fail_expected(const Parser& parser, const char* message) {
    const Token& token = parser.current;
    fail_with(ParseMessage::expected, message, printable_text(token.text).c_str(), token.line, token.column);
}

void parser_init(Parser& parser, Lexer& lexer, int module_index, TreeContext& tree) {
    // The whole parser is reset first so that depths and counters from an earlier module do not
    // carry over.
    parser = Parser{};
    parser.lexer = &lexer;
    parser.tree = &tree;
    parser.module_index = module_index;
    // The four reads must happen in this order because each lexer call consumes the next token.
    // After them, current and three lookahead slots are filled.
    parser.current = lexer_next_token(&lexer);
    parser.peek1 = lexer_next_token(&lexer);
    parser.peek2 = lexer_next_token(&lexer);
    parser.peek3 = lexer_next_token(&lexer);
}

void parser_advance(Parser& parser) {
    // Each slot is overwritten right after it is moved from, so the moved-from tokens are never
    // read. Only peek3 pulls from the lexer, which keeps the window four tokens wide.
    parser.current = std::move(parser.peek1);
    parser.peek1 = std::move(parser.peek2);
    parser.peek2 = std::move(parser.peek3);
    parser.peek3 = lexer_next_token(parser.lexer);
}

bool parser_at(const Parser& parser, TokenType type) { return parser.current.type == type; }

void parser_expect(Parser& parser, TokenType type, const char* message) {
    // The advance happens only on a match, since parser_fail_expected throws.
    if (!parser_at(parser, type)) parser_fail_expected(parser, message);
    parser_advance(parser);
}

// identifier | identifier "." identifier
std::string parser_qualified_name(Parser& parser) {
    // Copied before advancing, because the advance overwrites the current token.
    std::string name = parser.current.text;
    parser_advance(parser);
    // Only one dot is taken. In "a.b.c", "a.b" is returned and ".c" becomes the current token.
    if (!parser_at(parser, TOKEN_DOT)) return name;
    parser_advance(parser);
    // The joined length is checked before appending. "math" and "sqrt" need 4 + 1 + 4 = 9 bytes,
    // which must not exceed kNameMaxBytes.
    if (!parser_at(parser, TOKEN_IDENTIFIER) ||
        name.size() + 1 + parser.current.text.size() > static_cast<size_t>(kNameMaxBytes)) {
        parser_fail(parser, ParseMessage::invalid_qualified_name);
    }
    name += '.';
    name += parser.current.text;
    parser_advance(parser);
    return name;
}

// Both the name and a following '<' are required, so a bare "List" goes down the struct path. The
// three names match those that generic_kind_of distinguishes.
bool token_is_generic_type_start(const Token& name, const Token& next) {
    if (name.type != TOKEN_IDENTIFIER || next.type != TOKEN_LESS) return false;
    return name.text == "Option" || name.text == "Result" || name.text == "List";
}

// The first ">" of ">>" (or of ">=") closes this list; the token keeps the
// rest, one column further, and stays current.
bool parser_close_angle(Parser& parser, bool split_greater_equal) {
    // A reference, so rewriting the token changes the parser's current token in place.
    Token& token = parser.current;
    if (token.type == TOKEN_GREATER) {
        parser_advance(parser);
        return true;
    }
    // In List<Option<i32>>, the inner list meets ">>" and rewrites it to '>' one column further
    // without advancing. The outer list then consumes that '>'.
    if (token.type == TOKEN_SHIFT_RIGHT) {
        token.type = TOKEN_GREATER;
        token.text = ">";
        token.column += 1;
        return true;
    }
    // Only when the caller asks. "Option<i32>=" leaves '=' as the current token for the code that
    // follows the type.
    if (token.type == TOKEN_GREATER_EQUAL && split_greater_equal) {
        token.type = TOKEN_EQUAL;
        token.text = "=";
        token.column += 1;
        return true;
    }
    // Any other token leaves the parser untouched and returns false, and the caller decides which
    // error to report.
    return false;
}

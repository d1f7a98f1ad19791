// Written types, and the parser's side of the generic-instance table.
#include "frontend/parser.h"

#include <string>

namespace {

// Maps a name that token_is_generic_type_start has already accepted to its kind. Any name other
// than "Option" or "Result" falls to TYPE_LIST, so callers must check the name first.
TypeKind generic_kind_of(const std::string& name) {
    if (name == "Option") return TYPE_OPTION;
    if (name == "Result") return TYPE_RESULT;
    return TYPE_LIST;
}

// Counts the bytes charged to the tree for one instance: the struct itself plus the heap storage
// of both argument names and of its generated name.
size_t instance_bytes(const GenericInstance& instance) {
    return sizeof(GenericInstance) + ast_string_heap_bytes(instance.arg_names[0]) +
           ast_string_heap_bytes(instance.arg_names[1]) + ast_string_heap_bytes(instance.name);
}

// The same written type in one module is one instance; other modules get
// their own, which name resolution links to one canonical instance.
const std::string& intern_generic(Parser& parser, const GenericInstance& wanted) {
    GenericTable& table = parser.tree->generics;
    for (const GenericInstance& instance : table.items) {
        if (instance.kind == wanted.kind && instance.module == wanted.module &&
            instance.arg_kinds[0] == wanted.arg_kinds[0] && instance.arg_kinds[1] == wanted.arg_kinds[1] &&
            instance.arg_names[0] == wanted.arg_names[0] && instance.arg_names[1] == wanted.arg_names[1]) {
            return instance.name;
        }
    }
    // The limit is checked before anything changes, so a full table fails without charging the
    // tree or appending.
    if (table.items.size() >= static_cast<size_t>(kGenericInstancesMax)) {
        parser_fail_limit(ParseMessage::generic_table_full, kGenericInstancesMax);
    }
    GenericInstance instance = wanted;
    // With three instances already stored, the new one is named "g3" and its canonical index is 3,
    // so it starts out pointing at itself.
    int index = static_cast<int>(table.items.size());
    instance.name = "g" + std::to_string(index);
    instance.canonical = index;
    // Charged after the name is set so that the generated name's heap bytes are counted.
    tree_charge(*parser.tree, instance_bytes(instance));
    table.items.push_back(std::move(instance));
    return table.items.back().name;
}

// Option<T> | Result<T, E> | List<T>
TypeKind parse_generic_type(Parser& parser, std::string& name) {
    // The depth rises on entry and falls only after the closing '>'. In Option<List<i32>>, the
    // inner list runs at depth 2. A failure throws, so the decrement is skipped.
    if (++parser.generic_depth > kGenericDepthMax)
        parser_fail_limit(ParseMessage::generic_depth_exceeded, kGenericDepthMax);
    GenericInstance wanted;
    wanted.kind = generic_kind_of(parser.current.text);
    wanted.module = parser.module_index;
    // These two advances assume the current token is the name and peek1 is '<', as
    // token_is_generic_type_start checked.
    parser_advance(parser);  // the name
    parser_advance(parser);  // "<"
    for (int arg = 0; arg < generic_arity(wanted.kind); ++arg) {
        if (arg == 1) parser_expect(parser, TOKEN_COMMA, "Result iki tip argumani gerektirir.");
        // Array arguments are allowed here, and a nested generic argument recurses back into this
        // function through parse_type.
        wanted.arg_kinds[arg] = parse_type(parser, wanted.arg_names[arg], true);
    }
    // Passing true lets a trailing ">=" give up its '>' as well as a ">>".
    if (!parser_close_angle(parser, true)) {
        parser_fail_expected(parser, "Generic tip icin '>' bekleniyordu; tip argumani sayisini denetleyin.");
    }
    parser.generic_depth--;
    // Arguments are interned before the outer type because their recursive calls finish first. On
    // an empty table, Option<List<i32>> gives List<i32> "g0" and then Option<g0> "g1".
    name = intern_generic(parser, wanted);
    return wanted.kind;
}

}  // namespace

// TOKEN_TYPE_U8 maps to TYPE_BYTE. Every non-keyword token yields TYPE_UNKNOWN, which parse_type
// reads as "not a scalar".
TypeKind scalar_type_kind(TokenType type) {
    switch (type) {
    case TOKEN_TYPE_I32: return TYPE_I32;
    case TOKEN_TYPE_I64: return TYPE_I64;
    case TOKEN_TYPE_U8: return TYPE_BYTE;
    case TOKEN_TYPE_F64: return TYPE_F64;
    case TOKEN_TYPE_BOOL: return TYPE_BOOL;
    case TOKEN_TYPE_STRING: return TYPE_STRING;
    case TOKEN_TYPE_VOID: return TYPE_VOID;
    default: return TYPE_UNKNOWN;
    }
}

// scalar keyword | generic type | "array" / "dizi" | identifier [ "." identifier ]
TypeKind parse_type(Parser& parser, std::string& name, bool allow_array) {
    // Cleared so that scalar and array results leave the name empty; only generics and structs
    // fill it.
    name.clear();
    const Token& token = parser.current;
    TypeKind scalar = scalar_type_kind(token.type);
    if (scalar != TYPE_UNKNOWN) {
        parser_advance(parser);
        return scalar;
    }
    // parser_fail throws, so the steps below only ever see an identifier.
    if (token.type != TOKEN_IDENTIFIER) parser_fail(parser, ParseMessage::invalid_type);
    // Generics are tried before arrays and structs, so "List<" is never taken as a struct named
    // List.
    if (token_is_generic_type_start(token, parser.peek1)) return parse_generic_type(parser, name);
    // Both keyword spellings count only when no '.' follows, so "array.X" is still read as a
    // qualified struct name.
    if (allow_array && (token.text == "array" || token.text == "dizi") && parser.peek1.type != TOKEN_DOT) {
        parser_advance(parser);
        return TYPE_ARRAY;
    }
    name = parser_qualified_name(parser);
    return TYPE_STRUCT;
}

// Declarations found by a line scanner, imports followed one level deep,
// words around a position, and the signature texts of built-in functions.
#include "lsp/lsp_internal.h"
#include "platform/platform.h"
#include "project/project.h"
#include "shared/types.h"

namespace {

// Only the start of a long line is looked at for a declaration.
constexpr std::size_t kScanLineLimit = 1023;
constexpr std::size_t kNameLimit = 119;
constexpr std::size_t kAliasLimit = 127;
constexpr std::size_t kDetailLimit = 255;
constexpr std::size_t kWordLimit = 254;
// Imported files larger than this are passed over.
constexpr std::size_t kImportFileLimit = 2097152;

// A declaration keyword and the one space that must follow it.
struct DeclarationKeyword {
    std::string_view text;
    LspItemKind kind;
};

const DeclarationKeyword kDeclarationKeywords[] = {
    {"fn ", LSP_KIND_FUNCTION},        {"func ", LSP_KIND_FUNCTION},  {"function ", LSP_KIND_FUNCTION},
    {"fonksiyon ", LSP_KIND_FUNCTION}, {"islev ", LSP_KIND_FUNCTION}, {"struct ", LSP_KIND_STRUCT},
    {"yapi ", LSP_KIND_STRUCT},        {"enum ", LSP_KIND_ENUM},      {"sayim ", LSP_KIND_ENUM},
    {"let ", LSP_KIND_VARIABLE},       {"var ", LSP_KIND_VARIABLE},   {"degisken ", LSP_KIND_VARIABLE},
    {"const ", LSP_KIND_CONSTANT},     {"sabit ", LSP_KIND_CONSTANT},
};

// Identifiers are ASCII letters, digits and '_', plus every byte of a
// multi-byte UTF-8 character.
bool is_identifier_byte(char c) {
    return is_ascii_letter(c) || is_ascii_digit(c) || c == '_' || static_cast<unsigned char>(c) >= 128;
}

// Spaces and tabs only, before a keyword, a name or an alias: any other
// white-space byte there leaves the line without a declaration or import.
std::string_view skip_blanks(std::string_view text) {
    while (!text.empty() && is_space_or_tab(text.front())) text.remove_prefix(1);
    return text;
}

std::string_view identifier_at(std::string_view text) {
    std::size_t length = 0;
    while (length < text.size() && is_identifier_byte(text[length])) length++;
    return text.substr(0, length);
}

// The declaration line from its first non-blank byte up to its first '{',
// without trailing white space.
std::string declaration_detail(std::string_view declaration) {
    declaration = declaration.substr(0, declaration.find('{'));
    while (!declaration.empty() && is_white_space(declaration.back())) declaration.remove_suffix(1);
    return std::string(cut_utf8(declaration, kDetailLimit));
}

const DeclarationKeyword* declaration_keyword(std::string_view statement) {
    for (const DeclarationKeyword& keyword : kDeclarationKeywords) {
        if (statement.starts_with(keyword.text)) return &keyword;
    }
    return nullptr;
}

struct Import {
    std::string path;
    std::string alias;
};

// An import line: `import "path"` or `aktar "path"`, optionally followed by
// `as alias` or `olarak alias`.
bool parse_import(std::string_view line, Import& import) {
    line = skip_blanks(line);
    if (!line.starts_with("import ") && !line.starts_with("aktar ")) return false;
    std::size_t open = line.find('"');
    std::size_t close = open == std::string_view::npos ? open : line.find('"', open + 1);
    if (close == std::string_view::npos || close == open + 1 || close - open - 1 >= kPathLimit) return false;
    import.path = line.substr(open + 1, close - open - 1);
    std::string_view rest = skip_blanks(line.substr(close + 1));
    import.alias.clear();
    for (std::string_view word : {std::string_view("as "), std::string_view("olarak ")}) {
        if (!rest.starts_with(word)) continue;
        import.alias = cut_utf8(identifier_at(skip_blanks(rest.substr(word.size()))), kAliasLimit);
    }
    return true;
}

// Calls `found` with each import line of `text`, in line order.
template <class Found>
void for_each_import(std::string_view text, Found found) {
    LspLines lines(text);
    Import import;
    for (std::size_t number = 0; number < lines.count(); number++) {
        if (parse_import(lines.line(number), import)) found(import);
    }
}

// The columns of an imported declaration are counted on the line it stands
// in, so its own text is scanned.
void scan_import(const LspDocuments& documents, const LspDocument& document, const Import& import, LspEncoding encoding,
                 LspSymbols& symbols) {
    // Found as the module loader finds it: beside the document, in the
    // project's packages, then in the standard library.
    std::string resolved;
    int error = 0;
    if (!find_import(document.path, import.path, ImportReader::language_server, resolved, error)) return;
    // An open document's text is newer than its file.
    if (const LspDocument* open = documents.find_path(resolved)) {
        lsp_scan_symbols(open->text, open->uri, import.alias, encoding, symbols);
        return;
    }
    std::string text;
    if (lsp_read_import_file(resolved, text))
        lsp_scan_symbols(text, lsp_uri_from_path(resolved), import.alias, encoding, symbols);
}

// Return type of a row: a Result's value and an Option's or List's item are
// written out; a Result's error is always string.
std::string builtin_return_text(const BuiltinSignature& row) {
    auto generic = [](TypeKind kind, const std::string& inner) -> std::string {
        if (kind == TYPE_OPTION) return "Option<" + inner + ">";
        if (kind == TYPE_LIST) return "List<" + inner + ">";
        return lsp_type_name(kind);
    };
    if (row.ret_kind == TYPE_RESULT) {
        return "Result<" + generic(row.ret_arg, lsp_type_name(row.ret_arg_inner)) + ", string>";
    }
    return generic(row.ret_kind, lsp_type_name(row.ret_arg));
}

}  // namespace

void lsp_scan_symbols(std::string_view text, const std::string& uri, const std::string& container, LspEncoding encoding,
                      LspSymbols& symbols) {
    LspLines lines(text);
    for (std::size_t number = 0; number < lines.count() && symbols.size() < kLspMaxSymbols; number++) {
        std::string_view line = cut_utf8(lines.line(number), kScanLineLimit);
        std::string_view statement = skip_blanks(line);
        const DeclarationKeyword* keyword = declaration_keyword(statement);
        if (!keyword) continue;
        std::string_view after = skip_blanks(statement.substr(keyword->text.size()));
        std::string_view name = identifier_at(after);
        if (name.empty() || name.size() > kNameLimit) continue;
        int64_t character = lsp_units(line.substr(0, static_cast<std::size_t>(name.data() - line.data())), encoding);
        symbols.push_back(LspSymbol{std::string(name), container, declaration_detail(statement), uri, keyword->kind,
                                    static_cast<int32_t>(number), character, character + lsp_units(name, encoding)});
    }
}

LspSymbols lsp_collect_symbols(const LspDocuments& documents, const LspDocument& document, LspEncoding encoding) {
    LspSymbols symbols;
    lsp_scan_symbols(document.text, document.uri, "", encoding, symbols);
    for_each_import(document.text,
                    [&](const Import& import) { scan_import(documents, document, import, encoding, symbols); });
    return symbols;
}

std::vector<std::string> lsp_import_files(std::string_view text, const std::string& importer) {
    std::vector<std::string> files;
    for_each_import(text, [&](const Import& import) {
        std::string resolved;
        int error = 0;
        if (find_import(importer, import.path, ImportReader::loader, resolved, error))
            files.push_back(std::move(resolved));
    });
    return files;
}

bool lsp_read_import_file(const std::string& path, std::string& text) {
    return read_file_limited(path, text, kImportFileLimit);
}

const LspSymbol* lsp_symbol_lookup(const LspSymbols& symbols, std::string_view word) {
    std::string_view container;
    std::size_t dot = word.find('.');
    if (dot != std::string_view::npos) {
        container = word.substr(0, dot);
        word.remove_prefix(dot + 1);
    }
    for (const LspSymbol& symbol : symbols) {
        if (symbol.container == container && symbol.name == word) return &symbol;
    }
    return nullptr;
}

int32_t lsp_symbol_kind(LspItemKind item_kind) {
    switch (item_kind) {
    case LSP_KIND_FUNCTION: return 12;
    case LSP_KIND_STRUCT: return 23;
    case LSP_KIND_ENUM: return 10;
    case LSP_KIND_CONSTANT: return 14;
    case LSP_KIND_VARIABLE:
    case LSP_KIND_KEYWORD: break;
    }
    return 13;  // variables; a keyword declares nothing
}

bool lsp_word_at(std::string_view text, LspPosition position, LspEncoding encoding, bool allow_dot, std::string& out) {
    LspLines lines(text);
    std::size_t offset = 0;
    if (!lines.offset_of(position, encoding, offset)) return false;
    // Line ends are no identifier bytes, so the word stays within its line.
    auto in_word = [&](char c) { return is_identifier_byte(c) || (allow_dot && c == '.'); };
    std::size_t start = offset;
    std::size_t end = offset;
    while (start > 0 && in_word(text[start - 1])) start--;
    while (end < text.size() && in_word(text[end])) end++;
    if (end == start || end - start > kWordLimit) return false;
    out.assign(text.substr(start, end - start));
    return true;
}

const char* lsp_type_name(TypeKind kind) {
    switch (kind) {
    case TYPE_VOID: return "void";
    case TYPE_I32: return "i32";
    case TYPE_I64: return "i64";
    case TYPE_F64: return "f64";
    case TYPE_BYTE: return "byte";
    case TYPE_STRING: return "string";
    case TYPE_BOOL: return "bool";
    case TYPE_OPTION: return "Option";
    case TYPE_RESULT: return "Result";
    case TYPE_LIST: return "List<byte>";
    default: return "value";
    }
}

std::string lsp_builtin_signature(const BuiltinSignature& row) {
    std::string text = std::string(row.name_en) + " / " + row.name_tr + "(";
    for (int32_t i = 0; i < row.arity && i < 3; i++) {
        if (i > 0) text += ", ";
        text += lsp_type_name(row.arg_kind[i]);
    }
    return text + ") -> " + builtin_return_text(row);
}

// The editor requests: hover, definition, completion, formatting and
// document symbols, answered from an open document's stored text.
#include <optional>
#include <unordered_set>

#include "lsp/lsp_internal.h"
#include "platform/platform.h"
#include "runtime/vexla_json.h"
#include "tools/tools.h"

namespace {

// Keywords and type words offered by completion, in the order offered.
const char* const kCompletionKeywords[] = {
    "fn",          "fonksiyon",
    "let",         "degisken",
    "const",       "sabit",
    "struct",      "yapi",
    "enum",        "sayim",
    "match",       "eslestir",
    "if",          "eger",
    "else",        "degilse",
    "for",         "dongu",
    "foreach",     "herbiri",
    "in",          "icinde",
    "while",       "iken",
    "return",      "dondur",
    "import",      "aktar",
    "true",        "dogru",
    "false",       "yanlis",
    "i32",         "i64",
    "f64",         "byte",
    "bayt",        "bool",
    "mantik",      "string",
    "metin",       "void",
    "bos",         "List",
    "Option",      "Result",
    "to_string",   "metin_yap",
    "to_json",     "json_yaz",
    "from_json",   "json_oku",
    "app_run",     "uygulama_calistir",
    "app_run_max", "uygulama_calistir_sinirli",
};
// The static_assert holds the table at 56 words, so adding or removing one means changing the
// count too. Completion offers these words first. Because CompletionList drops repeated labels,
// the first place a word appears decides its kind and detail: to_string is offered here as a
// keyword, so its later special-built-in entry is skipped.
static_assert(sizeof kCompletionKeywords / sizeof kCompletionKeywords[0] == 56);

// Words of statements the parser accepts that the list above lacks, offered
// after it. Words the lexer only reserves (class, try, ...) are not offered.
const char* const kStatementKeywords[] = {
    "var", "function", "islev", "icin", "break", "kir", "continue", "devam", "as", "olarak",
};

// This is the detail shown beside every word from both keyword lists in a completion reply.
constexpr char kKeywordDetail[] = "keyword/type";

// Hover texts of the built-ins that are not rows of the built-in table.
struct SpecialHover {
    // Hover matches either name and completion offers both, so both names share the one text.
    const char* name_en;
    const char* name_tr;
    const char* text;
};

// length / uzunluk is looked up first.
const SpecialHover kSpecialHovers[] = {
    {"length", "uzunluk", "length / uzunluk(string | array | List<T>) -> i32"},
    {"list_append", "liste_ekle", "list_append / liste_ekle(List<T>, T) -> List<T>"},
    {"print", "yaz", "print / yaz(value) -> void"},
    {"server_start", "sunucu_baslat", "server_start / sunucu_baslat(i32 port, i32 max_requests, string body) -> i32"},
    {"server_env", "sunucu_ortami", "server_env / sunucu_ortami(string env) -> void"},
    {"api_portal", "api_portali", "api_portal / api_portali(bool enabled) -> void"},
    {"to_string", "metin_yap", "to_string / metin_yap(value) -> string"},
    {"to_json", "json_yaz", "to_json / json_yaz(T) -> string"},
    {"from_json", "json_oku", "from_json<Struct> / json_oku<Yapi>(string) -> Result<Struct, string>"},
    {"app_run", "uygulama_calistir", "app_run / uygulama_calistir(i32 port) -> Result<i32, string>"},
    {"app_run_max", "uygulama_calistir_sinirli",
     "app_run_max / uygulama_calistir_sinirli(i32 port, i32 max_requests) -> Result<i32, string>"},
};

// The wrapped hover text is at most this many bytes.
constexpr std::size_t kHoverLimit = 383;

// The requested document and the client's line and character. The document stays null when the URI
// names no open document.
struct Position {
    LspDocument* document = nullptr;
    LspPosition at;
};

// Writes out only on success. A missing key, or a member that is not an integer, leaves out
// unchanged and returns false.
bool read_integer(VexlaArena* arena, const char* object, const char* key, int64_t& out) {
    const char* member = lsp_json_member(arena, object, key);
    if (!member) return false;
    VexlaJsonResult number = vexla_json_as_i64(member);
    if (number.error) return false;
    out = number.integer;
    return true;
}

// The open document named by params.textDocument.uri, or null.
LspDocument* requested_document(LspServer& server, const char* params) {
    // find also stamps the document as recently named. Any request that touches a document
    // therefore keeps it from being the next one set aside when the table is full.
    std::string uri;
    if (!lsp_json_string(server.arena, lsp_json_member(server.arena, params, "textDocument"), "uri", uri))
        return nullptr;
    return server.documents.find(uri);
}

// params.textDocument.uri of an open document and params.position.
bool read_position(LspServer& server, const char* params, Position& position) {
    // The document is looked up before the position is read, so position.document can be set even
    // when this returns false. lsp_completion relies on that to offer the document's symbols when
    // the position is incomplete.
    position.document = requested_document(server, params);
    const char* at = lsp_json_member(server.arena, params, "position");
    return position.document && read_integer(server.arena, at, "line", position.at.line) &&
           read_integer(server.arena, at, "character", position.at.character);
}

// The word under the position; false when there is none.
bool word_at_position(LspServer& server, const char* params, bool allow_dot, Position& position, std::string& word) {
    // allow_dot is passed straight to lsp_word_at. Hover and definition pass true, while
    // completion calls lsp_word_at itself with false.
    return read_position(server, params, position) &&
           lsp_word_at(position.document->text, position.at, server.encoding, allow_dot, word);
}

// The hover text of a word, first match winning: a built-in row, a special
// built-in, a declaration of the document or its imports.
bool hover_text(LspServer& server, const LspDocument& document, const std::string& word, std::string& text) {
    // When names overlap, the first source wins, so a document declaration named like a built-in
    // never gets its own hover. Symbols are collected only after both tables miss.
    if (const BuiltinSignature* row = builtin_lookup(word)) {
        text = lsp_builtin_signature(*row);
        return true;
    }
    for (const SpecialHover& special : kSpecialHovers) {
        if (word == special.name_en || word == special.name_tr) {
            text = special.text;
            return true;
        }
    }
    // The symbol points into symbols, so its detail is copied into text before symbols goes out of
    // scope.
    LspSymbols symbols = lsp_collect_symbols(server.documents, document, server.encoding);
    const LspSymbol* symbol = lsp_symbol_lookup(symbols, word);
    if (!symbol) return false;
    text = symbol->detail;
    return true;
}

class CompletionList {
public:
    // prefix_ is kept by reference, so the string passed in must outlive the list. lsp_completion
    // keeps its prefix alive for the list's whole life.
    CompletionList(VexlaArena* arena, const std::string& prefix) : arena_(arena), prefix_(prefix) {}

    // Offers the item when its label begins with the prefix and was not
    // offered before.
    void offer(const std::string& label, LspItemKind kind, const std::string& detail) {
        // An empty prefix matches every label. The labels_ set makes the first offer of a label
        // win, whatever kind or detail later offers carry.
        if (!label.starts_with(prefix_) || !labels_.insert(label).second) return;
        // Items are joined with commas as they are offered, and json() wraps them in brackets, so
        // a list with no items yields "[]".
        if (!items_.empty()) items_ += ',';
        items_ += "{\"label\":";
        lsp_append_json_string(items_, arena_, label);
        items_ += ",\"kind\":" + std::to_string(kind);
        if (!detail.empty()) {
            items_ += ",\"detail\":";
            lsp_append_json_string(items_, arena_, detail);
        }
        items_ += '}';
    }
    std::string json() const { return "[" + items_ + "]"; }

private:
    VexlaArena* arena_;
    const std::string& prefix_;
    std::string items_;
    std::unordered_set<std::string> labels_;
};

}  // namespace

// Returns the result as JSON text, or "null" when the position is missing, no word lies under it,
// or no hover text is found. kHoverLimit counts the whole wrapped text, fences included.
std::string lsp_hover(LspServer& server, const char* params) {
    Position position;
    std::string word, text;
    if (!word_at_position(server, params, true, position, word) || !hover_text(server, *position.document, word, text))
        return "null";
    std::string wrapped(cut_utf8("```vexla\n" + text + "\n```", kHoverLimit));
    std::string result = "{\"contents\":{\"kind\":\"markdown\",\"value\":";
    lsp_append_json_string(result, server.arena, wrapped);
    return result + "}}";
}

// The range covers only the declared name, from symbol.character to name_end on its line. It is
// given in the symbol's own uri, which can be an imported module's rather than the requested
// document's.
std::string lsp_definition(LspServer& server, const char* params) {
    Position position;
    std::string word;
    if (!word_at_position(server, params, true, position, word)) return "null";
    LspSymbols symbols = lsp_collect_symbols(server.documents, *position.document, server.encoding);
    const LspSymbol* symbol = lsp_symbol_lookup(symbols, word);
    if (!symbol) return "null";
    std::string result = "{\"uri\":";
    lsp_append_json_string(result, server.arena, symbol->uri);
    return result + ",\"range\":" + lsp_range_json(symbol->line, symbol->character, symbol->line, symbol->name_end) +
           "}";
}

// When read_position succeeds but no word lies under the cursor, prefix is cleared; when it fails,
// prefix stays empty. In both cases every item is offered. Items come in this order: keywords,
// statement words, built-in rows, special built-ins, then document symbols.
std::string lsp_completion(LspServer& server, const char* params) {
    Position position;
    std::string prefix;
    if (read_position(server, params, position) &&
        !lsp_word_at(position.document->text, position.at, server.encoding, false, prefix))
        prefix.clear();
    CompletionList list(server.arena, prefix);
    for (const char* keyword : kCompletionKeywords) list.offer(keyword, LSP_KIND_KEYWORD, kKeywordDetail);
    for (const char* keyword : kStatementKeywords) list.offer(keyword, LSP_KIND_KEYWORD, kKeywordDetail);
    for (const BuiltinSignature& row : builtin_functions) {
        std::string signature = lsp_builtin_signature(row);
        list.offer(row.name_en, LSP_KIND_FUNCTION, signature);
        list.offer(row.name_tr, LSP_KIND_FUNCTION, signature);
    }
    for (const SpecialHover& special : kSpecialHovers) {
        list.offer(special.name_en, LSP_KIND_FUNCTION, special.text);
        list.offer(special.name_tr, LSP_KIND_FUNCTION, special.text);
    }
    // The declarations of aliased imports are reached through their alias,
    // so only plain names are offered.
    if (position.document) {
        for (const LspSymbol& symbol : lsp_collect_symbols(server.documents, *position.document, server.encoding)) {
            if (symbol.container.empty()) list.offer(symbol.name, symbol.kind, symbol.detail);
        }
    }
    return list.json();
}

// Replaces the whole document with one edit. Returns "[]" when the document is not open,
// formatting fails, or the formatted text is unchanged.
std::string lsp_formatting(LspServer& server, const char* params) {
    LspDocument* document = requested_document(server, params);
    if (!document) return "[]";
    std::optional<std::string> formatted = format_source_text(document->text);
    if (!formatted || *formatted == document->text) return "[]";
    // The end counts lines as the client does, with "\r\n", "\n" and a lone
    // "\r" as line ends, as the formatter does too.
    LspPosition end = LspLines(document->text).position_of(document->text.size(), server.encoding);
    std::string result = "[{\"range\":" + lsp_range_json(0, 0, end.line, end.character) + ",\"newText\":";
    lsp_append_json_string(result, server.arena, *formatted);
    return result + "}]";
}

// Scans only the document's own text, whereas hover and definition also see its imports.
std::string lsp_document_symbols(LspServer& server, const char* params) {
    LspDocument* document = requested_document(server, params);
    if (!document) return "[]";
    LspSymbols symbols;
    lsp_scan_symbols(document->text, document->uri, "", server.encoding, symbols);
    std::string result = "[";
    for (const LspSymbol& symbol : symbols) {
        // A size above 1 means an item already follows the opening bracket, so the comma goes
        // before every item but the first.
        if (result.size() > 1) result += ',';
        result += "{\"name\":";
        lsp_append_json_string(result, server.arena, symbol.name);
        result += ",\"detail\":";
        lsp_append_json_string(result, server.arena, symbol.detail);
        // The full range starts at column 0 of the symbol's line, while the selection starts at
        // the name. Both end at name_end on that same line. The kind goes through lsp_symbol_kind
        // here, whereas completion passes symbol.kind as it stands.
        result += ",\"kind\":" + std::to_string(lsp_symbol_kind(symbol.kind)) +
                  ",\"range\":" + lsp_range_json(symbol.line, 0, symbol.line, symbol.name_end) +
                  ",\"selectionRange\":" + lsp_range_json(symbol.line, symbol.character, symbol.line, symbol.name_end) +
                  "}";
    }
    return result + "]";
}

// Language server on standard input and output: Content-Length framing,
// JSON-RPC 2.0 dispatch, the open-document table, declarations found by a
// line scanner (no lexer, parser or checker runs in the server), diagnostics
// from a `check` child, and the editor requests.
//
// Everything here is private to lsp/: the subsystem's entry point is in
// lsp/lsp.h.
#pragma once

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/vexla_memory.h"
#include "shared/builtins.h"

// ---- framing ------------------------------------------------------------------

// Largest body a Content-Length header may announce.
constexpr long kLspMaxContentLength = 4194304;

// The server's input, read through a buffer of its own rather than stdio's,
// so that the loop can see what has already arrived without waiting for more.
class LspInput {
public:
    explicit LspInput(int fd) : fd_(fd) {}

    enum class Status {
        message,  // a whole message body was taken
        waiting,  // no whole message has arrived yet
        ended,    // the loop must end: end of input, a missing header, a
                  // length outside 1..kLspMaxContentLength, or a short body
    };
    // The next message, waiting for its bytes as long as needed.
    Status wait(std::string& body);
    // The next message when it has already arrived; reads only what can be
    // read without waiting. A half-arrived message stays for later.
    Status arrived(std::string& body);
    // Runs `work` (a check) while a second thread reads what arrives into
    // the buffer: the client's writes are not held up by a full pipe, so the
    // changes it sent meanwhile are whole when the check ends.
    void read_while(const std::function<void()>& work);
    // The bodies of the whole messages that have arrived, read without
    // waiting, and are not taken yet; they stay to be taken.
    std::vector<std::string_view> pending();

private:
    // Where the message at the start of `rest` has its body; `waiting` or
    // `ended` when there is none to take.
    Status frame(std::string_view rest, std::size_t& body_at, std::size_t& length) const;
    Status take(std::string& body);
    // One read of at most kReadChunk bytes; false at end of input.
    bool read_some();
    bool readable_now() const;

    int fd_;
    std::string buffer_;
    std::size_t taken_ = 0;  // bytes of buffer_ already handed out
    bool end_of_input_ = false;
};

// Writes the Content-Length header and `body` to `out` and flushes.
void lsp_send(std::FILE* out, std::string_view body);
// Appends `text` as a JSON string, or "\"\"" when it cannot be quoted (it is
// not valid UTF-8).
void lsp_append_json_string(std::string& buf, VexlaArena* arena, const std::string& text);
// {"start":{"line":L,"character":C},"end":{...}}
std::string lsp_range_json(int64_t start_line, int64_t start_character, int64_t end_line, int64_t end_character);

// ---- positions ----------------------------------------------------------------

// How the columns of positions count: UTF-16 code units, the protocol's
// default, or bytes when the client offered "utf-8".
enum class LspEncoding { utf16, utf8 };

struct LspPosition {
    int64_t line = 0;
    int64_t character = 0;
};

// The lines of a text as the protocol counts them: each ends at "\n", "\r\n"
// or a lone "\r"; the text after the last line end is one more line.
class LspLines {
public:
    explicit LspLines(std::string_view text);
    std::size_t count() const { return starts_.size(); }
    // Line `index` without its line end.
    std::string_view line(std::size_t index) const;
    // The byte offset of a position. A column past the end of its line stands
    // for the line's end, one inside a character for that character's start.
    // False for a negative line or column, or a line past the last.
    bool offset_of(LspPosition position, LspEncoding encoding, std::size_t& offset) const;
    // The position of a byte offset; an offset inside a line end stands for
    // the end of its line.
    LspPosition position_of(std::size_t offset, LspEncoding encoding) const;

private:
    std::string_view text_;
    std::vector<std::size_t> starts_;  // byte offset of each line
    std::vector<std::size_t> ends_;    // byte offset of its line end
};

// The length of `text` in the client's units. A byte that starts no whole
// UTF-8 character counts as one character.
int64_t lsp_units(std::string_view text, LspEncoding encoding);
// The byte length of the character at `at` of `text`; 0 at its end.
std::size_t lsp_character_bytes(std::string_view text, std::size_t at);

// ---- documents ----------------------------------------------------------------

constexpr std::size_t kLspMaxDocuments = 64;

struct LspDocument {
    std::string uri;         // as the client sent it when the entry was made; replies use it
    std::string path;        // decoded from the URI, resolved when the file exists
    std::string text;        // the latest full text
    uint64_t named = 0;      // when a message last named it, on the table's clock
    uint64_t unchecked = 0;  // when it changed without a check since; 0 once checked
};

// Open documents. A document is found by its decoded path, so two spellings
// of one file's URI name the same entry. When the table is full, a new
// document takes the place of the one that no message has named for longest;
// that one is set aside (an editor closes a document only when its buffer
// goes, so the table would otherwise stay full of ones left open).
class LspDocuments {
public:
    // The entry of `uri`, now counted as named.
    LspDocument* find(const std::string& uri);
    const LspDocument* find_path(const std::string& path) const;
    // Finds or adds the entry, replaces its text and marks it unchecked. The
    // entry a new one displaces is moved into `set_aside`.
    LspDocument& open(const std::string& uri, std::string text, std::optional<LspDocument>& set_aside);
    // Removes the entry of `uri`, and a copy of it that was set aside
    // before it was checked.
    void close(const std::string& uri);
    // Marks the entry of `uri` unchecked; false when it is not open.
    bool mark_unchecked(const std::string& uri);
    // Marks the entry of `path` unchecked, without counting it as named: no
    // message named it.
    void mark_path_unchecked(const std::string& path);
    // The open documents, not those set aside.
    const std::vector<LspDocument>& entries() const { return entries_; }
    // The document, open or set aside, that has waited longest for its check
    // since it changed; null when every one is checked.
    const LspDocument* next_unchecked() const;
    // Records that `document`, returned by next_unchecked, was checked.
    void mark_checked(const LspDocument& document);

private:
    std::vector<LspDocument> entries_;
    // Documents set aside before their latest text was checked; they are
    // checked all the same, then forgotten.
    std::vector<LspDocument> set_aside_unchecked_;
    uint64_t clock_ = 0;
};

// The path that identifies the document of `uri`: decoded from the URI and,
// when the file exists, resolved the way imports are, so both compare equal.
std::string lsp_document_path(std::string_view uri);
// How a message names a document: its path for a file URI, else the URI.
std::string lsp_document_name(const LspDocument& document);
// True when `uri` names `document`: its own URI, or another spelling of its path.
bool lsp_uri_names(const std::string& uri, const LspDocument& document);

// The local path a URI names: "file://" dropped, "%XX" decoded. Built for
// comparison and for files on disk, not for display.
std::string lsp_path_from_uri(std::string_view uri);
// "file://" + the path with every byte outside the unreserved set and '/'
// percent-encoded.
std::string lsp_uri_from_path(std::string_view path);

// ---- symbols ------------------------------------------------------------------

constexpr std::size_t kLspMaxSymbols = 512;

// Completion item kinds of declarations and keywords, as the protocol numbers
// them. Switched over by lsp_symbol_kind (lsp/symbols.cpp).
enum LspItemKind : int32_t {
    LSP_KIND_FUNCTION = 3,
    LSP_KIND_VARIABLE = 6,
    LSP_KIND_ENUM = 13,
    LSP_KIND_KEYWORD = 14,
    LSP_KIND_CONSTANT = 21,
    LSP_KIND_STRUCT = 22,
};

struct LspSymbol {
    std::string name;       // 1..119 bytes
    std::string container;  // alias of the import it came from; empty otherwise
    std::string detail;     // the declaration line up to its first '{'
    std::string uri;        // the text it was found in
    LspItemKind kind = LSP_KIND_VARIABLE;
    int32_t line = 0;       // 0-based
    int64_t character = 0;  // where the name begins, in the client's units
    int64_t name_end = 0;   // where it ends
};
using LspSymbols = std::vector<LspSymbol>;

// Appends the declarations of `text` (at most kLspMaxSymbols in all), their
// columns counted in `encoding`.
void lsp_scan_symbols(std::string_view text, const std::string& uri, const std::string& container, LspEncoding encoding,
                      LspSymbols& symbols);
// The document's own declarations, then those of its imports, one level deep.
LspSymbols lsp_collect_symbols(const LspDocuments& documents, const LspDocument& document, LspEncoding encoding);
// The files the import lines of `text` name, seen from the file `importer`
// and found as the module loader finds them, so as a check finds them; an
// import that names no file is left out.
std::vector<std::string> lsp_import_files(std::string_view text, const std::string& importer);
// Reads an imported file; false for one that cannot be read or is larger
// than imported files may be (2 MiB).
bool lsp_read_import_file(const std::string& path, std::string& text);
// "alias.name" finds a symbol of that import; a plain name one without alias.
const LspSymbol* lsp_symbol_lookup(const LspSymbols& symbols, std::string_view word);
// The SymbolKind that documentSymbol reports for a completion kind.
int32_t lsp_symbol_kind(LspItemKind item_kind);

// The identifier (with `allow_dot` also '.') around a position; false when
// there is none or it is longer than 254 bytes.
bool lsp_word_at(std::string_view text, LspPosition position, LspEncoding encoding, bool allow_dot, std::string& out);

const char* lsp_type_name(TypeKind kind);
std::string lsp_builtin_signature(const BuiltinSignature& row);

// ---- importers ----------------------------------------------------------------

// The paths of the open documents that import the file `saved`, directly or
// through a chain of imported files as they are on disk, which is what a
// check reads; in table order.
std::vector<std::string> lsp_importers(const LspDocuments& documents, const std::string& saved);

// ---- the checked copy ---------------------------------------------------------

// The temporary copies of documents that checks read, one at a time. A copy
// stands beside its document when the document's directory exists, else in a
// private directory of the server's under TMPDIR, never in the working
// directory. SIGTERM, SIGINT and SIGHUP during a check end the check child
// and remove the copy before they end the server.
class LspCheckCopies {
public:
    LspCheckCopies() = default;
    LspCheckCopies(const LspCheckCopies&) = delete;
    LspCheckCopies& operator=(const LspCheckCopies&) = delete;
    // Removes the private directory.
    ~LspCheckCopies();
    // Writes the document's text into a new copy and names it in `path`;
    // false when no copy could be made, with `error` the errno that says
    // why, or 0 when none does.
    bool write(const LspDocument& document, std::string& path, int& error);
    void remove(const std::string& path);
    // Where the check child's pid is kept while it runs, for the signal
    // handler (run_process_capture's `running`).
    static volatile std::sig_atomic_t* child_slot();

private:
    bool create(const std::string& name, const std::string& text, std::string& path);
    bool make_private_dir();
    void forget_private_dir();

    unsigned long counter_ = 0;
    unsigned long private_counter_ = 0;
    std::string private_dir_;
};

// ---- the server ---------------------------------------------------------------

// State of one server loop.
struct LspServer {
    LspInput in{0};
    std::FILE* out = stdout;
    LspDocuments documents;
    VexlaArena* arena = nullptr;  // the current message's JSON texts
    LspCheckCopies copies;
    LspEncoding encoding = LspEncoding::utf16;  // agreed on by initialize
    std::string origin_mark;                    // of the check children's origin lines; made at the first check
    bool check_start_failure_shown = false;     // since a check last started
};

// The types of window/logMessage and window/showMessage.
enum class LspMessageType { error = 1, info = 3 };
// Sends `message` as a window/logMessage of `type`, a line for the editor's
// log; `fallback` when the message cannot stand in JSON (a path that is no
// valid UTF-8).
void lsp_log_message(LspServer& server, LspMessageType type, const std::string& message, const std::string& fallback);
// The same as a window/showMessage, which the editor shows the user.
void lsp_show_message(LspServer& server, LspMessageType type, const std::string& message, const std::string& fallback);

// Runs the loop inside a runtime context; 0 when it ended, 1 when the context
// was aborted.
int lsp_serve(LspServer& server);

// Decoded string member `key` of the JSON object `object`; false when it is
// missing or no string.
bool lsp_json_string(VexlaArena* arena, const char* object, const char* key, std::string& out);
// Raw JSON text of member `key`, or null.
const char* lsp_json_member(VexlaArena* arena, const char* object, const char* key);

// Checks the document through a `check` child; the publishDiagnostics
// notification to send, or empty when there is none: no copy could be
// written, or the child could not start (shown to the user once until a
// check starts again, and the editor keeps the diagnostics it has).
std::string lsp_check_document(LspServer& server, const LspDocument& document);
// What the messages of a check are read against: the checked text, whose
// lines place the ranges, and the client's column units. The messages name
// the temporary copy the child checked; each of `copy_names` is shown as
// `document_name` instead, once the ranges have been read. A message after
// an origin line of `origin_mark` is about an imported module: it is placed
// at the document's import that leads there, after the module's path from
// `document_dir` (absolute when that is empty).
struct LspCheckedText {
    std::string_view text;
    LspEncoding encoding = LspEncoding::utf16;
    std::vector<std::string> copy_names;
    std::string document_name;
    std::string origin_mark;
    std::string document_dir;
};
// The diagnostics, separated by ",", of a check that ended with `status` and
// printed `output`: none for a success, else one per message line, or one
// "Derleme hatasi" at the start of the document when no line made one.
std::string lsp_diagnostics_list(VexlaArena* arena, int status, std::string_view output, const LspCheckedText& checked);

// Request handlers: the JSON text that follows ",\"result\":" in the reply.
std::string lsp_hover(LspServer& server, const char* params);
std::string lsp_definition(LspServer& server, const char* params);
std::string lsp_completion(LspServer& server, const char* params);
std::string lsp_formatting(LspServer& server, const char* params);
std::string lsp_document_symbols(LspServer& server, const char* params);

// Document notifications. They change the table only: the loop checks each
// changed document once the messages that have arrived are applied.
void lsp_did_open(LspServer& server, const char* params);
void lsp_did_change(LspServer& server, const char* params);
void lsp_did_save(LspServer& server, const char* params);
void lsp_did_close(LspServer& server, const char* params);

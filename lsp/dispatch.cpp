// The `lsp` command: the read-dispatch loop inside a runtime context, the
// fields of a message, and the method table.
#include <chrono>
#include <csignal>
#include <optional>

#include "lsp/lsp.h"
#include "lsp/lsp_internal.h"
#include "runtime/vexla_json.h"

namespace {

// All JSON texts of one message live in an arena of this block size. The
// arena is made anew for every message: a reset would keep the oversized
// blocks of a large document, and a long edit session would use up the
// runtime's memory limit.
constexpr uint64_t kMessageArenaBlock = 65536;

// How long a check may wait, once due, while the messages that keep
// arriving are applied.
constexpr std::chrono::milliseconds kCheckDelayLimit{100};

constexpr char kCapabilitiesHead[] = "{\"capabilities\":{";
constexpr char kUtf8Positions[] = "\"positionEncoding\":\"utf-8\",";
constexpr char kCapabilitiesTail[] =
    "\"textDocumentSync\":1,\"hoverProvider\":true,\"definitionProvider\":true,"
    "\"documentFormattingProvider\":true,\"documentSymbolProvider\":true,"
    "\"completionProvider\":{\"triggerCharacters\":[\".\"]}},"
    "\"serverInfo\":{\"name\":\"vexla-lsp\",\"version\":\"0.8.0\"}}";
constexpr char kMethodNotFound[] = ",\"error\":{\"code\":-32601,\"message\":\"Method not found\"}}";
constexpr char kParseError[] = ",\"error\":{\"code\":-32700,\"message\":\"Parse error\"}}";
constexpr char kInvalidRequest[] = ",\"error\":{\"code\":-32600,\"message\":\"Invalid Request\"}}";
// The id of a reply to a body whose own id cannot be read.
constexpr char kNoId[] = "null";

struct LspAbort {};

[[noreturn]] void throwing_fatal_hook(VexlaRuntime*) { throw LspAbort{}; }

// True when params.capabilities.general.positionEncodings holds "utf-8".
bool client_offers_utf8(VexlaArena* arena, const char* params) {
    const char* general = lsp_json_member(arena, lsp_json_member(arena, params, "capabilities"), "general");
    const char* offered = lsp_json_member(arena, general, "positionEncodings");
    if (!offered) return false;
    VexlaJsonResult items = vexla_json_items(arena, offered);
    for (int32_t i = 0; !items.error && i < items.count; i++) {
        VexlaJsonResult name = vexla_json_as_string(arena, items.items[i]);
        if (!name.error && std::string_view(name.text) == "utf-8") return true;
    }
    return false;
}

// Columns count bytes when the client can take them, as the server reads
// the text; otherwise they count the protocol's default UTF-16 units.
std::string initialize_result(LspServer& server, const char* params) {
    bool utf8 = client_offers_utf8(server.arena, params);
    server.encoding = utf8 ? LspEncoding::utf8 : LspEncoding::utf16;
    return std::string(kCapabilitiesHead) + (utf8 ? kUtf8Positions : "") + kCapabilitiesTail;
}
std::string shutdown_result(LspServer&, const char*) { return "null"; }

using RequestHandler = std::string (*)(LspServer&, const char* params);
using NotificationHandler = void (*)(LspServer&, const char* params);

// What a method does: a request is answered only when it has an id, a
// notification is handled with or without one, exit ends the loop.
struct MethodRow {
    const char* name;
    RequestHandler request;
    NotificationHandler notification;
    bool ends_loop;
};

const MethodRow kMethods[] = {
    {"initialize", initialize_result, nullptr, false},
    {"shutdown", shutdown_result, nullptr, false},
    {"exit", nullptr, nullptr, true},
    {"textDocument/didOpen", nullptr, lsp_did_open, false},
    {"textDocument/didChange", nullptr, lsp_did_change, false},
    {"textDocument/didSave", nullptr, lsp_did_save, false},
    {"textDocument/didClose", nullptr, lsp_did_close, false},
    {"textDocument/hover", lsp_hover, nullptr, false},
    {"textDocument/definition", lsp_definition, nullptr, false},
    {"textDocument/completion", lsp_completion, nullptr, false},
    {"textDocument/formatting", lsp_formatting, nullptr, false},
    {"textDocument/documentSymbol", lsp_document_symbols, nullptr, false},
};

const MethodRow* find_method(const std::string& name) {
    for (const MethodRow& row : kMethods) {
        if (name == row.name) return &row;
    }
    return nullptr;
}

void send_reply(LspServer& server, const char* id, const std::string& tail) {
    std::string reply = "{\"jsonrpc\":\"2.0\",\"id\":";
    reply += id;
    reply += tail;
    lsp_send(server.out, reply);
}

// Handles one body; false when the loop must end.
bool dispatch(LspServer& server, const std::string& body) {
    // A client waits for the answer to every request it sent, so a body that
    // cannot be read as one request is answered too. A NUL byte would hide
    // whatever follows it from the JSON functions.
    VexlaJsonResult type = vexla_json_type(body.c_str());
    if (type.error || body.find('\0') != std::string::npos) {
        send_reply(server, kNoId, kParseError);
        return true;
    }
    if (std::string_view(type.text) != "object") {  // a batch, or no message at all
        send_reply(server, kNoId, kInvalidRequest);
        return true;
    }
    VexlaJsonResult method = vexla_json_get(server.arena, body.c_str(), "method");
    if (method.error || !method.flag) return true;  // the client's answer to a request of ours
    std::string name;
    if (!lsp_json_string(server.arena, body.c_str(), "method", name)) name.clear();
    const char* id = lsp_json_member(server.arena, body.c_str(), "id");
    const char* params = lsp_json_member(server.arena, body.c_str(), "params");
    if (!params) params = "{}";

    const MethodRow* row = find_method(name);
    if (row && row->ends_loop) return false;
    if (row && row->notification) {
        row->notification(server, params);
        return true;
    }
    if (!id) return true;
    if (!row) {
        send_reply(server, id, kMethodNotFound);
        return true;
    }
    send_reply(server, id, ",\"result\":" + row->request(server, params) + "}");
    return true;
}

// Dispatches one body inside an arena of its own; false when the loop must end.
bool handle_message(LspServer& server, const std::string& body) {
    server.arena = vexla_arena_create(kMessageArenaBlock);
    bool go_on = dispatch(server, body);
    vexla_arena_destroy(server.arena);
    server.arena = nullptr;
    return go_on;
}

// True when a message that arrived during the check of `document` closes it.
bool closed_meanwhile(LspServer& server, const LspDocument& document) {
    for (std::string_view body : server.in.pending()) {
        std::string text(body), method, uri;
        if (!lsp_json_string(server.arena, text.c_str(), "method", method) || method != "textDocument/didClose")
            continue;
        const char* params = lsp_json_member(server.arena, text.c_str(), "params");
        if (lsp_json_string(server.arena, lsp_json_member(server.arena, params, "textDocument"), "uri", uri) &&
            lsp_uri_names(uri, document))
            return true;
    }
    return false;
}

// Checks the document that has waited longest; false when none waits. Once
// the editor has closed a document, nothing more is published for it.
bool check_next(LspServer& server) {
    const LspDocument* document = server.documents.next_unchecked();
    if (!document) return false;
    server.arena = vexla_arena_create(kMessageArenaBlock);
    std::string notification;
    server.in.read_while([&] { notification = lsp_check_document(server, *document); });
    if (!notification.empty() && !closed_meanwhile(server, *document)) lsp_send(server.out, notification);
    vexla_arena_destroy(server.arena);
    server.arena = nullptr;
    server.documents.mark_checked(*document);
    return true;
}

enum class Applied { all, check_due, input_ended, exit };

// Applies the messages that have arrived, in order, answering the requests
// among them: all of them, unless a check has waited kCheckDelayLimit since
// it became due or since this call began, whichever is later. A client that
// writes requests back to back would otherwise hold the check for as long as
// it writes.
Applied apply_arrived(LspServer& server) {
    std::optional<std::chrono::steady_clock::time_point> check_due_since;
    std::string body;
    for (;;) {
        if (server.documents.next_unchecked()) {
            auto now = std::chrono::steady_clock::now();
            if (!check_due_since) check_due_since = now;
            if (now - *check_due_since >= kCheckDelayLimit) return Applied::check_due;
        }
        switch (server.in.arrived(body)) {
        case LspInput::Status::waiting: return Applied::all;
        case LspInput::Status::ended: return Applied::input_ended;
        case LspInput::Status::message:
            if (!handle_message(server, body)) return Applied::exit;
        }
    }
}

// A check takes long beside a keystroke, so an editor that types on sends
// several changes while one runs. Before every check the loop takes what has
// arrived: requests are answered at once and each changed document is
// checked once, at its latest text, instead of once for every version.
void serve_loop(void* data) {
    LspServer& server = *static_cast<LspServer*>(data);
    for (;;) {
        Applied applied = apply_arrived(server);
        if (applied == Applied::exit) return;
        if (check_next(server)) continue;
        if (applied == Applied::input_ended) return;
        std::string body;
        if (server.in.wait(body) != LspInput::Status::message || !handle_message(server, body)) return;
    }
}

}  // namespace

bool lsp_json_string(VexlaArena* arena, const char* object, const char* key, std::string& out) {
    const char* member = lsp_json_member(arena, object, key);
    if (!member) return false;
    VexlaJsonResult decoded = vexla_json_as_string(arena, member);
    if (decoded.error) return false;
    out = decoded.text;
    return true;
}

const char* lsp_json_member(VexlaArena* arena, const char* object, const char* key) {
    if (!object) return nullptr;
    VexlaJsonResult member = vexla_json_get(arena, object, key);
    return member.error || !member.flag ? nullptr : member.text;
}

int lsp_serve(LspServer& server) {
    VexlaFatalHook previous = vexla_runtime_set_fatal_hook(throwing_fatal_hook);
    int ended = 0;
    try {
        ended = vexla_runtime_execute(serve_loop, &server);
    } catch (const LspAbort&) {
        vexla_runtime_release(vexla_runtime_current());  // frees the message arena too
        server.arena = nullptr;
        ended = 0;
    }
    vexla_runtime_set_fatal_hook(previous);
    return ended ? 0 : 1;
}

int cmd_lsp() {
    // An editor that goes away must not kill the server in the middle of a
    // write; the loop then ends at the end of its input.
    std::signal(SIGPIPE, SIG_IGN);
    LspServer server;
    return lsp_serve(server);
}

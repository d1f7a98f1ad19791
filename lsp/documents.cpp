// The open-document table, file URIs, and the four document notifications.
#include <algorithm>

#include "lsp/lsp_internal.h"
#include "platform/platform.h"
#include "runtime/vexla_json.h"

namespace {

constexpr char kFileScheme[] = "file://";

enum class DocumentMessage {
    set_aside,  // document path or URI
    count,
};

// Texts of the log notifications, which the server sends as JSON.
constexpr MessageRow<DocumentMessage> kMessages[] = {
    {DocumentMessage::set_aside, MessageStream::out,
     "vexla-lsp: 64'ten fazla acik belge; '%s' bir kenara birakildi, degistiginde yeniden denetlenir.",
     "vexla-lsp: more than 64 open documents; '%s' was set aside and is checked again when it changes."},
};
// A new message is an enumerator before `count` and a row at its place here.
static_assert(message_table_in_step<kMessages, DocumentMessage::count>());

// params.textDocument.uri
bool document_uri(VexlaArena* arena, const char* params, std::string& uri) {
    return lsp_json_string(arena, lsp_json_member(arena, params, "textDocument"), "uri", uri);
}

std::string set_aside_message(const std::string& name) {
    return format_message(kMessages, DocumentMessage::set_aside, name.c_str());
}

// Stores the text; the loop checks it once the messages that have arrived
// are applied. A document set aside to make room is named in the log.
void open_document(LspServer& server, const std::string& uri, std::string text) {
    std::optional<LspDocument> set_aside;
    server.documents.open(uri, std::move(text), set_aside);
    if (!set_aside) return;
    lsp_log_message(server, LspMessageType::info, set_aside_message(lsp_document_name(*set_aside)),
                    set_aside_message(set_aside->uri));
}

}  // namespace

std::string lsp_document_path(std::string_view uri) {
    std::string path = lsp_path_from_uri(uri);
    std::string resolved;
    return path_resolve(path, resolved) ? resolved : path;
}

std::string lsp_path_from_uri(std::string_view uri) {
    if (uri.starts_with(kFileScheme)) uri.remove_prefix(sizeof kFileScheme - 1);
    // "%00" stays as written, so the copy checked beside the document is
    // never made outside its directory.
    return percent_decoded(uri);
}

std::string lsp_uri_from_path(std::string_view path) {
    std::string uri = kFileScheme;
    for (unsigned char c : path) {
        if (is_url_unreserved(static_cast<char>(c)) || c == '/') {
            uri += static_cast<char>(c);
            continue;
        }
        append_percent_encoded(uri, c);
    }
    return uri;
}

LspDocument* LspDocuments::find(const std::string& uri) {
    auto same_uri =
        std::find_if(entries_.begin(), entries_.end(), [&](const LspDocument& entry) { return entry.uri == uri; });
    LspDocument* entry =
        same_uri != entries_.end() ? &*same_uri : const_cast<LspDocument*>(find_path(lsp_document_path(uri)));
    if (entry) entry->named = ++clock_;
    return entry;
}

const LspDocument* LspDocuments::find_path(const std::string& path) const {
    for (const LspDocument& entry : entries_) {
        if (entry.path == path) return &entry;
    }
    return nullptr;
}

LspDocument& LspDocuments::open(const std::string& uri, std::string text, std::optional<LspDocument>& set_aside) {
    LspDocument* entry = find(uri);
    if (!entry) {
        std::string path = lsp_document_path(uri);
        // Its own check, should one still wait, would show an older text.
        std::erase_if(set_aside_unchecked_, [&](const LspDocument& old) { return old.path == path; });
        if (entries_.size() >= kLspMaxDocuments) {
            auto least = std::min_element(entries_.begin(), entries_.end(),
                                          [](const LspDocument& a, const LspDocument& b) { return a.named < b.named; });
            set_aside = std::move(*least);
            entries_.erase(least);
            if (set_aside->unchecked) set_aside_unchecked_.push_back(*set_aside);
        }
        entry = &entries_.emplace_back(LspDocument{uri, std::move(path), {}, ++clock_, 0});
    }
    entry->text = std::move(text);
    if (!entry->unchecked) entry->unchecked = ++clock_;
    return *entry;
}

void LspDocuments::close(const std::string& uri) {
    // A copy set aside unchecked would otherwise be checked, and published, after its close.
    std::erase_if(set_aside_unchecked_, [&](const LspDocument& old) { return lsp_uri_names(uri, old); });
    LspDocument* entry = find(uri);
    if (entry) entries_.erase(entries_.begin() + (entry - entries_.data()));
}

bool LspDocuments::mark_unchecked(const std::string& uri) {
    LspDocument* entry = find(uri);
    if (entry && !entry->unchecked) entry->unchecked = ++clock_;
    return entry != nullptr;
}

void LspDocuments::mark_path_unchecked(const std::string& path) {
    LspDocument* entry = const_cast<LspDocument*>(find_path(path));
    if (entry && !entry->unchecked) entry->unchecked = ++clock_;
}

const LspDocument* LspDocuments::next_unchecked() const {
    const LspDocument* next = nullptr;
    for (const auto* list : {&set_aside_unchecked_, &entries_}) {
        for (const LspDocument& entry : *list) {
            if (entry.unchecked && (!next || entry.unchecked < next->unchecked)) next = &entry;
        }
    }
    return next;
}

void LspDocuments::mark_checked(const LspDocument& document) {
    auto set_aside = std::find_if(set_aside_unchecked_.begin(), set_aside_unchecked_.end(),
                                  [&](const LspDocument& entry) { return &entry == &document; });
    if (set_aside != set_aside_unchecked_.end()) {
        set_aside_unchecked_.erase(set_aside);
        return;
    }
    const_cast<LspDocument&>(document).unchecked = 0;
}

bool lsp_uri_names(const std::string& uri, const LspDocument& document) {
    return uri == document.uri || lsp_document_path(uri) == document.path;
}

std::string lsp_document_name(const LspDocument& document) {
    return std::string_view(document.uri).starts_with(kFileScheme) ? document.path : document.uri;
}

void lsp_did_open(LspServer& server, const char* params) {
    std::string uri, text;
    const char* document = lsp_json_member(server.arena, params, "textDocument");
    if (!lsp_json_string(server.arena, document, "uri", uri) || !lsp_json_string(server.arena, document, "text", text))
        return;
    open_document(server, uri, std::move(text));
}

void lsp_did_change(LspServer& server, const char* params) {
    std::string uri, text;
    if (!document_uri(server.arena, params, uri)) return;
    const char* changes = lsp_json_member(server.arena, params, "contentChanges");
    if (!changes) return;
    VexlaJsonResult items = vexla_json_items(server.arena, changes);
    // Full sync: the last change carries the whole text; ranges are never read.
    if (items.error || items.count == 0) return;
    if (!lsp_json_string(server.arena, items.items[items.count - 1], "text", text)) return;
    open_document(server, uri, std::move(text));
}

// A check reads the modules a document imports from disk, so a save is what
// changes them: the documents whose imports lead to the saved file are
// checked again too, also when the saved one was set aside.
void lsp_did_save(LspServer& server, const char* params) {
    std::string uri;
    if (!document_uri(server.arena, params, uri)) return;
    server.documents.mark_unchecked(uri);
    for (const std::string& importer : lsp_importers(server.documents, lsp_document_path(uri)))
        server.documents.mark_path_unchecked(importer);
}

void lsp_did_close(LspServer& server, const char* params) {
    std::string uri;
    if (document_uri(server.arena, params, uri)) server.documents.close(uri);
}

// Diagnostics: the program itself checks a temporary copy of the document as
// a child, and the line and column markers of its messages become ranges.
// The child marks the messages about imported modules with origin lines;
// those are placed at the document's import that leads to the module.
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>

#include "lsp/lsp_internal.h"
#include "platform/platform.h"
#include "runtime/vexla_auth.h"

namespace {

// Of the child's messages as many bytes are read as a buffer of this size
// holds with its NUL; the rest is dropped.
constexpr std::size_t kCheckOutputBuffer = 8192;
// The child's output is read up to this many bytes, origin lines included,
// so that they take no room from the messages.
constexpr std::size_t kCheckCaptureLimit = 1024 * 1024;
// Random bytes of the origin mark, written as hex.
constexpr int32_t kOriginMarkBytes = 16;
// The summary line of a failed check, which repeats what the lines above said.
constexpr std::string_view kCheckSummary = "Tip denetimi basarisiz";
constexpr std::string_view kLineMarker = "satir:";
constexpr std::string_view kColumnMarker = "sutun:";
// A message that quotes a file name followed by its line: 'x.vxl':12. A
// system error after the name ('x.vxl': ...) names no line.
constexpr std::string_view kFileLineMarker = ".vxl':";

constexpr char kNotificationHead[] =
    "{\"jsonrpc\":\"2.0\",\"method\":\"textDocument/publishDiagnostics\",\"params\":{\"uri\":";
constexpr char kFallbackDiagnostic[] =
    "{\"range\":{\"start\":{\"line\":0,\"character\":0},\"end\":{\"line\":0,\"character\":1}},"
    "\"severity\":1,\"source\":\"vexla\",\"message\":\"Derleme hatasi\"}";

enum class DiagnosticsMessage {
    check_not_started,  // document path or URI, the reason
    copy_not_written,   // the reason when no system error names one
    count,
};

// Texts of the notices, which the server sends as JSON.
constexpr MessageRow<DiagnosticsMessage> kMessages[] = {
    {DiagnosticsMessage::check_not_started, MessageStream::out,
     "vexla lsp: '%s' denetimi baslatilamadi (%s); son tanilar korunuyor.",
     "vexla lsp: the check of '%s' could not start (%s); its last diagnostics stay."},
    {DiagnosticsMessage::copy_not_written, MessageStream::out, "gecici kopyasi yazilamadi",
     "its temporary copy could not be written"},
};
// A new message is an enumerator before `count` and a row at its place here.
static_assert(message_table_in_step<kMessages, DiagnosticsMessage::count>());

// The messages are read in Turkish and without colour whatever the server's
// own environment says: an English summary line would otherwise become a
// false diagnostic. The origin mark is set for each run.
ChildEnv check_env(const std::string& origin_mark) {
    ChildEnv env = {{"VEXLA_LANG", "tr"}, {"VEXLA_COLOR", "0"}, {kMessageOriginMarkEnv, std::nullopt}};
    if (!origin_mark.empty()) env.back().second = origin_mark;
    return env;
}

// The decimal number at the start of `text` after blanks, clamped to int32.
int64_t read_number(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && is_space_or_tab(text[i])) i++;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    int64_t value = 0;
    for (; i < text.size() && is_ascii_digit(text[i]); i++) {
        value = std::min<int64_t>(value * 10 + (text[i] - '0'), INT32_MAX);
    }
    return negative ? -value : value;
}

// A line or column number of a message: counted from 1, below 1 counts as 1.
int64_t marker_number(std::string_view line, std::size_t marker_end) {
    return std::max<int64_t>(1, read_number(line.substr(marker_end)));
}

struct Range {
    int64_t line = 0;
    int64_t start = 0;
    int64_t end = 1;
};

// Where a message points, as the compiler counts: line and column from 1,
// 0 where the message names none.
struct MessageLocation {
    int64_t line = 0;
    int64_t column = 0;
};

// The last "satir:" counts: a parser message quotes the offending token
// first, and the token may itself hold the marker.
MessageLocation message_location(std::string_view message) {
    MessageLocation location;
    std::size_t at = message.rfind(kLineMarker);
    if (at != std::string_view::npos) {
        location.line = marker_number(message, at + kLineMarker.size());
        std::size_t column = message.find(kColumnMarker, at + kLineMarker.size());
        if (column != std::string_view::npos) location.column = marker_number(message, column + kColumnMarker.size());
        return location;
    }
    at = message.find(kFileLineMarker);
    std::size_t number = at == std::string_view::npos ? message.size() : at + kFileLineMarker.size();
    if (number < message.size() && is_ascii_digit(message[number])) location.line = marker_number(message, number);
    return location;
}

// The range a location gives, as the compiler counts: line 0 and the first
// character where it names none.
Range location_range(const MessageLocation& location) {
    Range range;
    if (location.line > 0) range.line = location.line - 1;
    if (location.column > 0) {
        range.end = location.column;
        range.start = range.end - 1;
    }
    return range;
}

// The byte offsets of line `line` (from 0) of the text, counted at '\n'
// alone as the compiler counts; nothing for a line the text does not have.
std::optional<std::pair<std::size_t, std::size_t>> compiler_line(std::string_view text, int64_t line) {
    std::size_t line_start = 0;
    for (int64_t at = 0; at < line; at++) {
        std::size_t line_end = text.find('\n', line_start);
        if (line_end == std::string_view::npos) return std::nullopt;
        line_start = line_end + 1;
    }
    return std::pair{line_start, std::min(text.find('\n', line_start), text.size())};
}

// The range of a message in the client's terms. The compiler counts lines
// at '\n' alone and columns in bytes; a column past the end of its line
// stands for the line's end, and the range covers one whole character. A
// line the text does not have is left as the message gives it.
Range client_range(const Range& message, std::string_view text, const LspLines& lines, LspEncoding encoding) {
    auto line = compiler_line(text, message.line);
    if (!line) return message;
    std::size_t offset = std::min(line->first + static_cast<std::size_t>(message.start), line->second);
    LspPosition at = lines.position_of(offset, encoding);
    bool at_line_end = offset == text.size() || text[offset] == '\n' || text[offset] == '\r';
    int64_t width = at_line_end ? 1 : lsp_units(text.substr(offset, lsp_character_bytes(text, offset)), encoding);
    return Range{at.line, at.character, at.character + width};
}

// The range of the document's import whose keyword stands at `line` and
// `column` (from 1, as the compiler counts): the keyword and, when it
// follows on the same line, the quoted path.
Range import_range(int line_number, int column, std::string_view text, const LspLines& lines, LspEncoding encoding) {
    Range keyword = location_range({line_number, std::max(column, 1)});
    auto line = compiler_line(text, keyword.line);
    if (!line) return keyword;
    std::size_t start = std::min(line->first + static_cast<std::size_t>(keyword.start), line->second);
    std::size_t end = start;
    while (end < line->second && is_ascii_letter(text[end])) end++;  // "import" or "aktar"
    std::size_t path = end;
    while (path < line->second && is_space_or_tab(text[path])) path++;
    if (end > start && path < line->second && text[path] == '"') {
        for (std::size_t at = path + 1; at < line->second; at++) {
            if (text[at] == '\\') {
                at++;
            } else if (text[at] == '"') {
                end = at + 1;
                break;
            }
        }
    }
    if (end == start) return client_range(keyword, text, lines, encoding);
    LspPosition from = lines.position_of(start, encoding);
    LspPosition to = lines.position_of(end, encoding);
    return Range{from.line, from.character, to.character};
}

// A path a message shows, and what the diagnostic shows in its place.
struct ShownPath {
    std::string_view path;
    std::string shown;
};

// `message` with each path of `paths` replaced by what is shown for it. The
// longest path is tried first: one may end in another.
std::string with_paths_shown(std::string_view message, std::vector<ShownPath> paths) {
    std::erase_if(paths, [](const ShownPath& path) { return path.path.empty(); });
    std::sort(paths.begin(), paths.end(), [](const auto& a, const auto& b) { return a.path.size() > b.path.size(); });
    std::string shown;
    for (std::size_t i = 0; i < message.size();) {
        auto path = std::find_if(paths.begin(), paths.end(),
                                 [&](const auto& p) { return message.substr(i).starts_with(p.path); });
        if (path == paths.end()) {
            shown += message[i++];
            continue;
        }
        shown += path->shown;
        i += path->path.size();
    }
    return shown;
}

// A module the document imports, directly or not, named by an origin line,
// with the line and column of the document's import that leads to it.
struct ImportedModule {
    std::string path;
    int import_line = 0;
    int import_column = 0;
};

// `message` as its diagnostic shows it: every name of the copy becomes the
// document's, so a diagnostic names the file the user edits, not one that
// changes on every check; and a path that is not valid UTF-8, the
// document's or the module's, has U+FFFD for each byte that is not, so that
// the message can stand in JSON.
std::string shown_message(std::string_view message, const LspCheckedText& checked, const ImportedModule* module) {
    std::string document_name = utf8_replaced(checked.document_name);
    std::vector<ShownPath> paths;
    for (const std::string& name : checked.copy_names) paths.push_back({name, document_name});
    if (module) paths.push_back({module->path, utf8_replaced(module->path)});
    return with_paths_shown(message, std::move(paths));
}

// One message line of the child and, when an origin line came before it,
// the imported module it is about.
struct MessageLine {
    std::string_view text;
    std::optional<ImportedModule> module;
};

// The child's output without its origin lines, each message line with the
// module the origin line before it names. Of the messages no more is kept
// than the child's output buffer would hold.
std::vector<MessageLine> message_lines(std::string_view output, const LspCheckedText& checked) {
    std::vector<MessageLine> lines;
    std::optional<ImportedModule> pending;
    std::size_t room = kCheckOutputBuffer - 1;
    while (!output.empty() && room > 0) {
        std::size_t end = output.find('\n');
        std::size_t size = end == std::string_view::npos ? output.size() : end + 1;
        std::string_view line = output.substr(0, end);
        output.remove_prefix(size);
        MessageOrigin origin;
        std::string path;
        if (!checked.origin_mark.empty() && message_origin_read(line, checked.origin_mark, origin, path)) {
            pending = ImportedModule{std::move(path), origin.import_line, origin.import_column};
            continue;
        }
        lines.push_back(MessageLine{line.substr(0, room), std::move(pending)});
        pending.reset();
        room -= std::min(room, size);
    }
    return lines;
}

// How a message about an imported module begins: the module's path, from the
// document's directory when it has one, then the line and column the message
// names.
std::string imported_prefix(const ImportedModule& module, std::string_view message, const LspCheckedText& checked) {
    std::string prefix = module.path;
    if (!checked.document_dir.empty()) {
        std::string relative =
            std::filesystem::path(module.path).lexically_relative(checked.document_dir).generic_string();
        if (!relative.empty()) prefix = relative;
    }
    prefix = utf8_replaced(prefix);
    MessageLocation location = message_location(message);
    if (location.line > 0) prefix += ":" + std::to_string(location.line);
    if (location.column > 0) prefix += ":" + std::to_string(location.column);
    return prefix + ": ";
}

// The diagnostics of the child's output, separated by ","; empty when no
// line makes one.
std::string output_diagnostics(VexlaArena* arena, std::string_view output, const LspCheckedText& checked) {
    std::string list;
    LspLines lines(checked.text);
    for (const MessageLine& message : message_lines(output, checked)) {
        std::string_view line = message.text;
        line.remove_prefix(std::min(line.find_first_not_of(" \t\r\n"), line.size()));
        if (line.empty() || line.find(kCheckSummary) != std::string_view::npos) continue;
        Range range;
        std::string shown;
        if (message.module) {
            const ImportedModule& module = *message.module;
            range = import_range(module.import_line, module.import_column, checked.text, lines, checked.encoding);
            shown = imported_prefix(module, line, checked);
        } else {
            range = client_range(location_range(message_location(line)), checked.text, lines, checked.encoding);
        }
        shown += shown_message(line, checked, message.module ? &*message.module : nullptr);
        if (!list.empty()) list += ',';
        list += "{\"range\":" + lsp_range_json(range.line, range.start, range.line, range.end) +
                ",\"severity\":1,\"source\":\"vexla\",\"message\":";
        lsp_append_json_string(list, arena, shown);
        list += '}';
    }
    return list;
}

// What one check gave: its diagnostics, or the errno of why it could not start.
struct CheckRun {
    bool started = false;
    int error = 0;
    std::string list;
};

CheckRun run_check(VexlaArena* arena, const std::string& copy, const LspCheckedText& checked) {
    const std::string& self = exe_path();
    if (self.empty()) return CheckRun{false, ENOENT, ""};
    std::string output;
    int status = 0;
    if (!run_process_capture({self, "check", copy}, nullptr, true, &output, kCheckCaptureLimit, &status,
                             check_env(checked.origin_mark), LspCheckCopies::child_slot()))
        return CheckRun{false, errno, ""};
    return CheckRun{true, 0, lsp_diagnostics_list(arena, status, output, checked)};
}

// The mark of the server's origin lines: random, so that no text a checked
// file holds can pass for one. Empty (no origin lines) without random bytes.
std::string origin_mark(VexlaArena* arena) {
    VexlaAuthResult token = vexla_auth_random_token(arena, kOriginMarkBytes);
    return token.error ? "" : token.text;
}

// The first check that cannot start since one last did is shown to the user,
// who would otherwise see the last diagnostics with nothing to say they are
// stale; the document keeps them.
void show_check_not_started(LspServer& server, const LspDocument& document, const std::string& reason) {
    if (server.check_start_failure_shown) return;
    server.check_start_failure_shown = true;
    lsp_show_message(
        server, LspMessageType::error,
        format_message(kMessages, DiagnosticsMessage::check_not_started, lsp_document_name(document).c_str(),
                       reason.c_str()),
        format_message(kMessages, DiagnosticsMessage::check_not_started, document.uri.c_str(), reason.c_str()));
}

// Why no copy could be written: the system error, where one says it.
std::string copy_failure_reason(int error) {
    return error != 0 ? std::strerror(error) : format_message(kMessages, DiagnosticsMessage::copy_not_written);
}

}  // namespace

std::string lsp_diagnostics_list(VexlaArena* arena, int status, std::string_view output,
                                 const LspCheckedText& checked) {
    if (status == 0) return "";
    std::string list = output_diagnostics(arena, output, checked);
    return list.empty() ? kFallbackDiagnostic : list;
}

std::string lsp_check_document(LspServer& server, const LspDocument& document) {
    std::string copy;
    int copy_error = 0;
    if (!server.copies.write(document, copy, copy_error)) {
        show_check_not_started(server, document, copy_failure_reason(copy_error));
        return "";
    }
    if (server.origin_mark.empty()) server.origin_mark = origin_mark(server.arena);
    // Paths of imported modules are shown from the document's directory,
    // when it has one.
    std::string document_dir;
    if (document.path.starts_with('/')) path_dirname(document.path, document_dir);
    LspCheckedText checked{document.text,      server.encoding, {copy}, lsp_document_name(document),
                           server.origin_mark, document_dir};
    std::string resolved;
    if (path_resolve(copy, resolved) && resolved != copy) checked.copy_names.push_back(resolved);
    CheckRun run = run_check(server.arena, copy, checked);
    server.copies.remove(copy);
    if (!run.started) {
        show_check_not_started(server, document, std::strerror(run.error));
        return "";
    }
    server.check_start_failure_shown = false;
    std::string notification = kNotificationHead;
    lsp_append_json_string(notification, server.arena, document.uri);
    notification += ",\"diagnostics\":[" + run.list + "]}}";
    return notification;
}

// Diagnostics: the program itself checks a temporary copy of the document as
// a child, and the line and column markers of its messages become ranges.
#include <algorithm>
#include <climits>
#include <cstdlib>

#include "lsp/lsp_internal.h"
#include "platform/platform.h"

namespace {

// The child's output is read into a buffer of this size; the rest is dropped.
constexpr std::size_t CHECK_OUTPUT_BUFFER = 8192;
// The summary line of a failed check, which repeats what the lines above said.
constexpr std::string_view CHECK_SUMMARY = "Tip denetimi basarisiz";
constexpr std::string_view LINE_MARKER = "satir:";
constexpr std::string_view COLUMN_MARKER = "sutun:";
// A message that quotes a file name followed by its line: 'x.vxl':12
constexpr std::string_view FILE_LINE_MARKER = ".vxl':";

constexpr char NOTIFICATION_HEAD[] =
    "{\"jsonrpc\":\"2.0\",\"method\":\"textDocument/publishDiagnostics\",\"params\":{\"uri\":";
constexpr char FALLBACK_DIAGNOSTIC[] =
    "{\"range\":{\"start\":{\"line\":0,\"character\":0},\"end\":{\"line\":0,\"character\":1}},"
    "\"severity\":1,\"source\":\"vexla\",\"message\":\"Derleme hatasi\"}";

// The messages are read in Turkish and without colour whatever the server's
// own environment says: an English summary line would otherwise become a
// false diagnostic.
const ChildEnv CHECK_ENV = {{"VEXLA_LANG", "tr"}, {"VEXLA_COLOR", "0"}};

// The decimal number at the start of `text` after blanks, clamped to int32.
int64_t read_number(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) i++;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    int64_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; i++) {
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

// Where a message points. The last "satir:" counts: a parser message quotes
// the offending token first, and the token may itself hold the marker.
Range message_range(std::string_view message) {
    Range range;
    std::size_t at = message.rfind(LINE_MARKER);
    if (at != std::string_view::npos) {
        range.line = marker_number(message, at + LINE_MARKER.size()) - 1;
        std::size_t column = message.find(COLUMN_MARKER, at + LINE_MARKER.size());
        if (column != std::string_view::npos) {
            range.end = marker_number(message, column + COLUMN_MARKER.size());
            range.start = range.end - 1;
        }
        return range;
    }
    at = message.find(FILE_LINE_MARKER);
    if (at != std::string_view::npos) range.line = marker_number(message, at + FILE_LINE_MARKER.size()) - 1;
    return range;
}

// The range of a message in the client's terms. The compiler counts lines
// at '\n' alone and columns in bytes; a column past the end of its line
// stands for the line's end, and the range covers one whole character. A
// line the text does not have is left as the message gives it.
Range client_range(const Range& message, std::string_view text, const LspLines& lines, LspEncoding encoding) {
    std::size_t line_start = 0;
    for (int64_t line = 0; line < message.line; line++) {
        std::size_t line_end = text.find('\n', line_start);
        if (line_end == std::string_view::npos) return message;
        line_start = line_end + 1;
    }
    std::size_t line_end = std::min(text.find('\n', line_start), text.size());
    std::size_t offset = std::min(line_start + static_cast<std::size_t>(message.start), line_end);
    LspPosition at = lines.position_of(offset, encoding);
    bool at_line_end = offset == text.size() || text[offset] == '\n' || text[offset] == '\r';
    int64_t width = at_line_end ? 1 : lsp_units(text.substr(offset, lsp_character_bytes(text, offset)), encoding);
    return Range{at.line, at.character, at.character + width};
}

// `message` with every name of the copy replaced by the document's, so a
// diagnostic names the file the user edits, not one that changes on every
// check. The longest name is tried first: the resolved name may end in the
// one given.
std::string shown_message(std::string_view message, const LspCheckedText& checked) {
    std::vector<std::string_view> names;
    for (const std::string& name : checked.copy_names) {
        if (!name.empty()) names.push_back(name);
    }
    std::sort(names.begin(), names.end(), [](auto a, auto b) { return a.size() > b.size(); });
    std::string shown;
    for (std::size_t i = 0; i < message.size();) {
        auto name = std::find_if(names.begin(), names.end(), [&](auto n) { return message.substr(i).starts_with(n); });
        if (name == names.end()) {
            shown += message[i++];
            continue;
        }
        shown += checked.document_name;
        i += name->size();
    }
    return shown;
}

// The diagnostics of the child's output, separated by ","; empty when no
// line makes one.
std::string output_diagnostics(VexlaArena* arena, std::string_view output, const LspCheckedText& checked) {
    std::string list;
    LspLines lines(checked.text);
    while (!output.empty()) {
        std::size_t end = output.find('\n');
        std::string_view line = output.substr(0, end);
        output.remove_prefix(end == std::string_view::npos ? output.size() : end + 1);
        line.remove_prefix(std::min(line.find_first_not_of(" \t\r\n"), line.size()));
        if (line.empty() || line.find(CHECK_SUMMARY) != std::string_view::npos) continue;
        Range range = client_range(message_range(line), checked.text, lines, checked.encoding);
        if (!list.empty()) list += ',';
        list += "{\"range\":" + lsp_range_json(range.line, range.start, range.line, range.end) +
                ",\"severity\":1,\"source\":\"vexla\",\"message\":";
        lsp_append_json_string(list, arena, shown_message(line, checked));
        list += '}';
    }
    return list;
}

// The diagnostics list of one check run.
std::string check_diagnostics(VexlaArena* arena, const std::string& copy, const LspCheckedText& checked) {
    const std::string& self = exe_path();
    if (self.empty()) return "";
    std::string output;
    int status = 0;
    if (!run_process_capture({self, "check", copy}, nullptr, true, &output, CHECK_OUTPUT_BUFFER, &status, CHECK_ENV,
                             LspCheckCopies::child_slot()))
        return "";
    return lsp_diagnostics_list(arena, status, output, checked);
}

}  // namespace

std::string lsp_diagnostics_list(VexlaArena* arena, int status, std::string_view output,
                                 const LspCheckedText& checked) {
    if (status == 0) return "";
    std::string list = output_diagnostics(arena, output, checked);
    return list.empty() ? FALLBACK_DIAGNOSTIC : list;
}

void lsp_publish_diagnostics(LspServer& server, const LspDocument& document) {
    std::string copy;
    if (!server.copies.write(document, copy)) return;
    LspCheckedText checked{document.text, server.encoding, {copy}, lsp_document_name(document)};
    std::string resolved;
    if (path_resolve(copy, resolved) && resolved != copy) checked.copy_names.push_back(resolved);
    std::string list = check_diagnostics(server.arena, copy, checked);
    server.copies.remove(copy);
    std::string notification = NOTIFICATION_HEAD;
    lsp_append_json_string(notification, server.arena, document.uri);
    notification += ",\"diagnostics\":[" + list + "]}}";
    lsp_send(server.out, notification);
}

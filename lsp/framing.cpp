// Content-Length framing of JSON-RPC messages in both directions, and the
// pieces of JSON that replies share.
#include <strings.h>
#include <cstdlib>
#include <cstring>
#include <new>

#include "lsp/lsp.h"
#include "runtime/vexla_json.h"

namespace {

constexpr char LENGTH_HEADER[] = "Content-Length:";
constexpr std::size_t LENGTH_HEADER_SIZE = sizeof LENGTH_HEADER - 1;
// Header lines are read in pieces of at most this many bytes; each piece is
// treated as a line of its own.
constexpr int HEADER_LINE_BUFFER = 1024;

// The announced length, -1 when no header gave one. Empty lines before the
// first header line lie between two messages and are skipped.
long read_header_block(std::FILE* in) {
    long length = -1;
    bool any_header = false;
    char line[HEADER_LINE_BUFFER];
    while (std::fgets(line, sizeof line, in)) {
        if (std::strcmp(line, "\r\n") == 0 || std::strcmp(line, "\n") == 0) {
            if (any_header) break;
            continue;
        }
        any_header = true;
        if (strncasecmp(line, LENGTH_HEADER, LENGTH_HEADER_SIZE) != 0) continue;
        length = std::strtol(line + LENGTH_HEADER_SIZE, nullptr, 10);
    }
    return length;
}

std::string position_json(int64_t line, int64_t character) {
    return "{\"line\":" + std::to_string(line) + ",\"character\":" + std::to_string(character) + "}";
}

}  // namespace

bool lsp_read_message(std::FILE* in, std::string& body) {
    long length = read_header_block(in);
    if (length < 1 || length > LSP_MAX_CONTENT_LENGTH) return false;
    try {
        body.resize(static_cast<std::size_t>(length));
    } catch (const std::bad_alloc&) {
        return false;  // no room for the body: the loop ends as for a short one
    }
    return std::fread(body.data(), 1, body.size(), in) == body.size();
}

void lsp_send(std::FILE* out, std::string_view body) {
    std::fprintf(out, "Content-Length: %zu\r\n\r\n", body.size());
    std::fwrite(body.data(), 1, body.size(), out);
    std::fflush(out);
}

void lsp_append_json_string(std::string& buf, VexlaArena* arena, const std::string& text) {
    VexlaJsonResult quoted = vexla_json_quote(arena, text.c_str());
    buf += quoted.error ? "\"\"" : quoted.text;
}

std::string lsp_range_json(int64_t start_line, int64_t start_character, int64_t end_line, int64_t end_character) {
    return "{\"start\":" + position_json(start_line, start_character) +
           ",\"end\":" + position_json(end_line, end_character) + "}";
}

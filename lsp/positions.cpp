// Positions as the protocol counts them: lines end at "\n", "\r\n" or a lone
// "\r", and columns count UTF-16 code units unless client and server agreed
// on bytes.
#include <algorithm>

#include "lsp/lsp_internal.h"

namespace {

// Byte length of the UTF-8 character at `at`; a byte that starts no whole
// character counts as one character of its own.
std::size_t character_length(std::string_view line, std::size_t at) {
    unsigned char lead = static_cast<unsigned char>(line[at]);
    std::size_t length = lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : lead < 0xF8 ? 4 : 1;
    if (at + length > line.size()) return 1;
    for (std::size_t i = 1; i < length; i++) {
        if ((static_cast<unsigned char>(line[at + i]) & 0xC0) != 0x80) return 1;
    }
    return length;
}

// A character outside the Basic Multilingual Plane takes two UTF-16 units.
int64_t character_units(std::size_t length, LspEncoding encoding) {
    if (encoding == LspEncoding::utf8) return static_cast<int64_t>(length);
    return length == 4 ? 2 : 1;
}

}  // namespace

int64_t lsp_units(std::string_view text, LspEncoding encoding) {
    int64_t units = 0;
    for (std::size_t at = 0; at < text.size();) {
        std::size_t length = character_length(text, at);
        units += character_units(length, encoding);
        at += length;
    }
    return units;
}

std::size_t lsp_character_bytes(std::string_view line, std::size_t at) {
    return at < line.size() ? character_length(line, at) : 0;
}

LspLines::LspLines(std::string_view text) : text_(text) {
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); i++) {
        if (text[i] != '\n' && text[i] != '\r') continue;
        starts_.push_back(start);
        ends_.push_back(i);
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') i++;
        start = i + 1;
    }
    starts_.push_back(start);
    ends_.push_back(text.size());
}

std::string_view LspLines::line(std::size_t index) const {
    return text_.substr(starts_[index], ends_[index] - starts_[index]);
}

bool LspLines::offset_of(LspPosition position, LspEncoding encoding, std::size_t& offset) const {
    if (position.line < 0 || position.character < 0 || static_cast<uint64_t>(position.line) >= count()) return false;
    std::string_view text = line(static_cast<std::size_t>(position.line));
    std::size_t at = 0;
    for (int64_t units = 0; at < text.size();) {
        std::size_t length = character_length(text, at);
        units += character_units(length, encoding);
        if (units > position.character) break;
        at += length;
    }
    offset = starts_[static_cast<std::size_t>(position.line)] + at;
    return true;
}

LspPosition LspLines::position_of(std::size_t offset, LspEncoding encoding) const {
    // The last line that starts at or before the offset.
    std::size_t index =
        static_cast<std::size_t>(std::upper_bound(starts_.begin(), starts_.end(), offset) - starts_.begin()) - 1;
    std::size_t column = std::min(offset, ends_[index]) - starts_[index];
    return {static_cast<int64_t>(index), lsp_units(line(index).substr(0, column), encoding)};
}

/* Strict UTF-8 text functions. Positions and counts that programs see are in
 * code points; matching works on bytes, which is exact because every text is
 * validated first and UTF-8 sequences never match inside one another. */
#include "vexla_text.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "vexla_support.h"

static const char ERR_INVALID_UTF8[] = "invalid_utf8";
static const char ERR_TEXT_RANGE[] = "text_range";
static const char ERR_TEXT_NUL[] = "text_nul";
static const char ERR_INVALID_CODEPOINT[] = "invalid_codepoint";
static const char ERR_EMPTY_PATTERN[] = "empty_pattern";

static const char LINE_INVALID_REPLACE_SIZE[] = "Runtime hatasi: Gecersiz metin degistirme boyutu.\n";

static VexlaTextResult text_error(const char *code) {
    VexlaTextResult result = {code, 0, NULL, false, NULL};
    return result;
}

static VexlaTextResult text_ok(int32_t number, const char *text) {
    VexlaTextResult result = {NULL, number, text, false, NULL};
    return result;
}

static const char *or_empty(const char *text) {
    return text ? text : "";
}

/* ---- strict decoding ---- */

/* Length (1..4) of the sequence at bytes, or 0 when it is not strict UTF-8:
 * a bad lead or continuation byte, a truncated sequence, an overlong form,
 * a surrogate or a value above U+10FFFF. */
int text_utf8_decode(const unsigned char *bytes, size_t remaining, uint32_t *codepoint) {
    unsigned char lead = bytes[0];
    int length;
    uint32_t minimum;
    uint32_t value;
    if (lead < 0x80) {
        *codepoint = lead;
        return 1;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, minimum = 0x80, value = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, minimum = 0x800, value = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, minimum = 0x10000, value = lead & 0x07;
    } else {
        return 0;
    }
    if (remaining < (size_t)length) return 0;
    for (int i = 1; i < length; i++) {
        if ((bytes[i] & 0xC0) != 0x80) return 0;
        value = (value << 6) | (bytes[i] & 0x3F);
    }
    if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
    *codepoint = value;
    return length;
}

/* Counts the sequences of a byte range; -1 when it is not strict UTF-8. */
static int64_t utf8_count(const unsigned char *bytes, size_t length) {
    int64_t count = 0;
    size_t offset = 0;
    while (offset < length) {
        /* ASCII, by far the most common, needs no decoding: eight bytes at a time. */
        uint64_t word;
        if (length - offset >= sizeof word) {
            memcpy(&word, bytes + offset, sizeof word);
            if ((word & UINT64_C(0x8080808080808080)) == 0) {
                offset += sizeof word;
                count += (int64_t)sizeof word;
                continue;
            }
        }
        if (bytes[offset] < 0x80) {
            offset++;
            count++;
            continue;
        }
        uint32_t codepoint;
        int step = text_utf8_decode(bytes + offset, length - offset, &codepoint);
        if (step == 0) return -1;
        offset += (size_t)step;
        count++;
    }
    return count;
}

bool vexla_text_valid(const char *text) {
    text = or_empty(text);
    return utf8_count((const unsigned char *)text, strlen(text)) >= 0;
}

bool vexla_text_valid_bytes(const uint8_t *bytes, size_t length) {
    if (length == 0) return true;
    return bytes && utf8_count(bytes, length) >= 0;
}

/* Code points of a NUL-terminated text, or -1 when it is invalid; a count
 * beyond the i32 range ends the run. */
static int32_t text_code_points(const char *text, size_t *byte_length) {
    *byte_length = strlen(text);
    int64_t count = utf8_count((const unsigned char *)text, *byte_length);
    if (count < 0) return -1;
    return vexla_size_to_i32((size_t)count);
}

/* ---- counting, indexing, slicing ---- */

/* Checks and counts the text for the walk, which starts at its beginning;
 * false when it is not strict UTF-8, and the walk then knows nothing. */
static bool walk_count(const char *text, VexlaTextWalk *walk) {
    size_t length;
    int32_t count = text_code_points(text, &length);
    if (count < 0) {
        walk->text = NULL;
        return false;
    }
    walk->text = text;
    walk->count = count;
    walk->length = length;
    walk->index = 0;
    walk->offset = 0;
    return true;
}

/* Whether the text is strict UTF-8, checked and counted unless the walk
 * already holds its facts. */
static inline bool walk_begin(const char *text, VexlaTextWalk *walk) {
    return walk->text == text || walk_count(text, walk);
}

/* Bytes of the sequence that `lead` starts in a valid text. */
static inline size_t sequence_length(unsigned char lead) {
    return lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
}

/* The code point of the sequence at bytes in a valid text. */
static inline uint32_t decode_valid(const unsigned char *bytes) {
    unsigned char lead = bytes[0];
    if (lead < 0x80) return lead;
    if (lead < 0xE0) return (uint32_t)(lead & 0x1F) << 6 | (bytes[1] & 0x3F);
    if (lead < 0xF0) return (uint32_t)(lead & 0x0F) << 12 | (uint32_t)(bytes[1] & 0x3F) << 6 | (bytes[2] & 0x3F);
    return (uint32_t)(lead & 0x07) << 18 | (uint32_t)(bytes[1] & 0x3F) << 12 | (uint32_t)(bytes[2] & 0x3F) << 6 |
           (bytes[3] & 0x3F);
}

/* Moves the walk to code point `index` (0..count) of its valid text, from the
 * nearest of the start, the last position and the end; the byte offset where
 * that code point begins. */
static inline size_t walk_seek(VexlaTextWalk *walk, int32_t index) {
    const unsigned char *bytes = (const unsigned char *)walk->text;
    int32_t at = walk->index;
    size_t offset = walk->offset;
    if (index == at) return offset; /* the walk's common steps: the same position ... */
    if (index == at + 1) {          /* ... or the next one */
        offset += sequence_length(bytes[offset]);
        walk->index = index;
        walk->offset = offset;
        return offset;
    }
    int32_t distance = at > index ? at - index : index - at;
    if (index < distance) {
        at = 0, offset = 0, distance = index;
    }
    if (walk->count - index < distance) at = walk->count, offset = walk->length;
    for (; at < index; at++) offset += sequence_length(bytes[offset]);
    for (; at > index; at--) {
        do offset--;
        while ((bytes[offset] & 0xC0) == 0x80);
    }
    walk->index = index;
    walk->offset = offset;
    return offset;
}

VexlaTextResult vexla_text_count(const char *text) {
    VexlaTextWalk walk = {0};
    return vexla_text_count_walk(text, &walk);
}

VexlaTextResult vexla_text_at(const char *text, int32_t index) {
    VexlaTextWalk walk = {0};
    return vexla_text_at_walk(text, index, &walk);
}

VexlaTextResult vexla_text_slice(VexlaArena *arena, const char *text, int32_t start, int32_t count) {
    VexlaTextWalk walk = {0};
    return vexla_text_slice_walk(arena, text, start, count, &walk);
}

VexlaTextResult vexla_text_count_walk(const char *text, VexlaTextWalk *walk) {
    if (!walk_begin(or_empty(text), walk)) return text_error(ERR_INVALID_UTF8);
    return text_ok(walk->count, NULL);
}

VexlaTextResult vexla_text_at_walk(const char *text, int32_t index, VexlaTextWalk *walk) {
    text = or_empty(text);
    if (!walk_begin(text, walk)) return text_error(ERR_INVALID_UTF8);
    if (index < 0 || index >= walk->count) return text_error(ERR_TEXT_RANGE);
    size_t offset = walk_seek(walk, index);
    return text_ok((int32_t)decode_valid((const unsigned char *)text + offset), NULL);
}

VexlaTextResult vexla_text_slice_walk(VexlaArena *arena, const char *text, int32_t start, int32_t count,
                                      VexlaTextWalk *walk) {
    text = or_empty(text);
    if (!walk_begin(text, walk)) return text_error(ERR_INVALID_UTF8);
    int32_t total = walk->count;
    if (start < 0 || count < 0 || start > total || total - start < count) return text_error(ERR_TEXT_RANGE);
    size_t begin = walk_seek(walk, start);
    size_t end = walk_seek(walk, start + count);
    return text_ok(0, arena_strndup(arena, text + begin, end - begin));
}

/* ---- building text ---- */

VexlaTextResult vexla_text_from_bytes(VexlaArena *arena, const uint8_t *bytes, int32_t length) {
    vexla_list_storage_bytes(length, 1); /* a negative length ends the run */
    if (!vexla_text_valid_bytes(bytes, (size_t)length)) return text_error(ERR_INVALID_UTF8);
    if (length > 0 && memchr(bytes, 0, (size_t)length)) return text_error(ERR_TEXT_NUL);
    return text_ok(0, arena_strndup(arena, (const char *)bytes, (size_t)length));
}

size_t vexla_text_encode_utf8(char *out, uint32_t codepoint) {
    char bytes[4];
    size_t length;
    if (codepoint < 0x80) {
        bytes[0] = (char)codepoint;
        length = 1;
    } else if (codepoint < 0x800) {
        bytes[0] = (char)(0xC0 | (codepoint >> 6));
        bytes[1] = (char)(0x80 | (codepoint & 0x3F));
        length = 2;
    } else if (codepoint < 0x10000) {
        bytes[0] = (char)(0xE0 | (codepoint >> 12));
        bytes[1] = (char)(0x80 | ((codepoint >> 6) & 0x3F));
        bytes[2] = (char)(0x80 | (codepoint & 0x3F));
        length = 3;
    } else {
        bytes[0] = (char)(0xF0 | (codepoint >> 18));
        bytes[1] = (char)(0x80 | ((codepoint >> 12) & 0x3F));
        bytes[2] = (char)(0x80 | ((codepoint >> 6) & 0x3F));
        bytes[3] = (char)(0x80 | (codepoint & 0x3F));
        length = 4;
    }
    if (out) memcpy(out, bytes, length);
    return length;
}

VexlaTextResult vexla_text_from_codepoint(VexlaArena *arena, uint32_t codepoint) {
    if ((codepoint >= 0xD800 && codepoint <= 0xDFFF) || codepoint > 0x10FFFF) {
        return text_error(ERR_INVALID_CODEPOINT);
    }
    if (codepoint == 0) return text_error(ERR_TEXT_NUL);
    char encoded[4];
    size_t length = vexla_text_encode_utf8(encoded, codepoint);
    return vexla_text_from_bytes(arena, (const uint8_t *)encoded, (int32_t)length);
}

/* ---- matching (memchr for one byte, the C library's linear strstr otherwise) ---- */

typedef struct TextMatcher {
    const char *haystack;
    const char *pattern;
    size_t haystack_length;
    size_t pattern_length;
    size_t scan_position;
} TextMatcher;

static TextMatcher text_matcher_init(const char *haystack, const char *pattern) {
    TextMatcher matcher;
    matcher.haystack = haystack;
    matcher.pattern = pattern;
    matcher.haystack_length = (size_t)vexla_size_to_i32(strlen(haystack));
    matcher.pattern_length = (size_t)vexla_size_to_i32(strlen(pattern));
    matcher.scan_position = 0;
    return matcher;
}

/* The next match after the previous one, so matches never overlap. The
 * haystack ends at its NUL, so strstr searches exactly the bytes left; it
 * starts at once where memmem first builds a table, which is what a short
 * text searched again and again pays for. */
static inline bool text_match_next(TextMatcher *matcher, size_t *match_offset) {
    size_t remaining = matcher->haystack_length - matcher->scan_position;
    if (matcher->pattern_length == 0 || matcher->pattern_length > remaining) return false;
    const char *from = matcher->haystack + matcher->scan_position;
    const char *hit = matcher->pattern_length == 1 ? memchr(from, (unsigned char)matcher->pattern[0], remaining)
                                                   : strstr(from, matcher->pattern);
    if (!hit) {
        matcher->scan_position = matcher->haystack_length;
        return false;
    }
    *match_offset = (size_t)(hit - matcher->haystack);
    matcher->scan_position = *match_offset + matcher->pattern_length;
    return true;
}

/* Whether a text is valid UTF-8, checked unless its bit in known_valid says so. */
static bool valid_unless_known(const char *text, unsigned known_valid, unsigned bit) {
    return (known_valid & bit) || vexla_text_valid(text);
}

/* The text and pattern checks shared by find, split and replace. */
static bool text_and_pattern_valid(const char *text, const char *pattern, unsigned known_valid) {
    return valid_unless_known(text, known_valid, VEXLA_TEXT_KNOWN_TEXT) &&
           valid_unless_known(pattern, known_valid, VEXLA_TEXT_KNOWN_PATTERN);
}

VexlaTextResult vexla_text_find(VexlaArena *arena, const char *text, const char *pattern) {
    return vexla_text_find_known(arena, text, pattern, 0);
}

VexlaTextResult vexla_text_find_known(VexlaArena *arena, const char *text, const char *pattern, unsigned known_valid) {
    (void)arena; /* finding allocates nothing; the parameter keeps the interface */
    text = or_empty(text);
    pattern = or_empty(pattern);
    if (!text_and_pattern_valid(text, pattern, known_valid)) return text_error(ERR_INVALID_UTF8);
    VexlaTextResult result = text_ok(0, NULL);
    if (pattern[0] == '\0') {
        result.found = true;
        return result;
    }
    TextMatcher matcher = text_matcher_init(text, pattern);
    size_t offset;
    if (!text_match_next(&matcher, &offset)) return result;
    result.found = true;
    result.number = (int32_t)utf8_count((const unsigned char *)text, offset);
    return result;
}

/* Validates a text and a non-empty pattern; NULL when both are fine. */
static const char *check_text_and_pattern(const char *text, const char *pattern, unsigned known_valid) {
    if (!text_and_pattern_valid(text, pattern, known_valid)) return ERR_INVALID_UTF8;
    if (pattern[0] == '\0') return ERR_EMPTY_PATTERN;
    return NULL;
}

static int32_t count_matches(TextMatcher *matcher) {
    int32_t count = 0;
    size_t offset;
    while (text_match_next(matcher, &offset)) count = vexla_list_append_length(count);
    matcher->scan_position = 0;
    return count;
}

/* The match offsets of one scan: the first ones in place, the rest in chunks
 * of a scratch arena of their own, so split scans its text once, copies each
 * part exactly once, and leaves nothing but its result in the caller's arena
 * (which a binding may then keep as it is). */
enum { OFFSETS_ON_STACK = 256, OFFSETS_PER_CHUNK = 1024 };

typedef struct OffsetChunk {
    struct OffsetChunk *next;
    uint32_t offsets[OFFSETS_PER_CHUNK];
} OffsetChunk;

typedef struct MatchOffsets {
    int32_t count;
    uint32_t first[OFFSETS_ON_STACK];
    OffsetChunk *chunks;
    OffsetChunk *last;
    VexlaArena *scratch; /* made with the first chunk */
} MatchOffsets;

/* An offset beyond the first ones, into the chunks. */
static void match_offsets_push_chunked(MatchOffsets *offsets, int32_t index, size_t offset) {
    int32_t in_chunk = (index - OFFSETS_ON_STACK) % OFFSETS_PER_CHUNK;
    if (in_chunk == 0) {
        if (!offsets->scratch) offsets->scratch = vexla_arena_create(sizeof(OffsetChunk) * 4);
        OffsetChunk *chunk = vexla_arena_alloc(offsets->scratch, sizeof(OffsetChunk));
        chunk->next = NULL;
        if (offsets->last) offsets->last->next = chunk;
        else offsets->chunks = chunk;
        offsets->last = chunk;
    }
    offsets->last->offsets[in_chunk] = (uint32_t)offset;
}

static inline void match_offsets_push(MatchOffsets *offsets, size_t offset) {
    int32_t index = offsets->count;
    /* Counting up from 0, only the limit itself fails (vexla_list_append_length). */
    offsets->count = index < INT32_MAX ? index + 1 : vexla_list_append_length(index);
    if (index < OFFSETS_ON_STACK) offsets->first[index] = (uint32_t)offset;
    else match_offsets_push_chunked(offsets, index, offset);
}

/* A copy of `length` bytes at `from` with its NUL, in `arena`. */
static inline const char *part_copy(VexlaArena *arena, const char *from, size_t length) {
    char *copy = vexla_arena_alloc_fast(arena, length + 1);
    memcpy(copy, from, length);
    copy[length] = '\0';
    return copy;
}

VexlaTextResult vexla_text_split(VexlaArena *arena, const char *text, const char *separator) {
    return vexla_text_split_known(arena, text, separator, 0);
}

VexlaTextResult vexla_text_split_known(VexlaArena *arena, const char *text, const char *separator,
                                       unsigned known_valid) {
    text = or_empty(text);
    separator = or_empty(separator);
    const char *error = check_text_and_pattern(text, separator, known_valid);
    if (error) return text_error(error);
    arena = arena_or_active(arena);
    TextMatcher matcher = text_matcher_init(text, separator);
    MatchOffsets offsets;
    offsets.count = 0;
    offsets.chunks = offsets.last = NULL;
    offsets.scratch = NULL;
    size_t match;
    while (text_match_next(&matcher, &match)) match_offsets_push(&offsets, match);
    int32_t count = vexla_list_append_length(offsets.count);
    const char **parts = vexla_arena_alloc_fast(arena, vexla_list_storage_bytes(count, sizeof(const char *)));
    size_t part_start = 0;
    const OffsetChunk *chunk = offsets.chunks;
    for (int32_t i = 0; i < offsets.count; i++) {
        size_t at;
        if (i < OFFSETS_ON_STACK) {
            at = offsets.first[i];
        } else {
            int32_t in_chunk = (i - OFFSETS_ON_STACK) % OFFSETS_PER_CHUNK;
            if (i > OFFSETS_ON_STACK && in_chunk == 0) chunk = chunk->next;
            at = chunk->offsets[in_chunk];
        }
        parts[i] = part_copy(arena, text + part_start, at - part_start);
        part_start = at + matcher.pattern_length;
    }
    parts[offsets.count] = part_copy(arena, text + part_start, matcher.haystack_length - part_start);
    vexla_arena_destroy(offsets.scratch);
    VexlaTextResult result = text_ok(count, NULL);
    result.items = parts;
    return result;
}

/* Exact length of the replaced text: L - M*P + M*R. */
static size_t replaced_length(size_t text_length, size_t pattern_length, size_t replacement_length,
                              size_t matches) {
    if (pattern_length == 0 || matches > text_length / pattern_length) {
        fputs(LINE_INVALID_REPLACE_SIZE, stderr);
        vexla_runtime_abort();
    }
    size_t removed = vexla_size_mul(matches, pattern_length);
    size_t added = vexla_size_mul(matches, replacement_length);
    vexla_size_to_i32(added);
    return (size_t)vexla_size_to_i32(text_length - removed + added);
}

VexlaTextResult vexla_text_replace(VexlaArena *arena, const char *text, const char *pattern,
                                   const char *replacement) {
    return vexla_text_replace_known(arena, text, pattern, replacement, 0);
}

VexlaTextResult vexla_text_replace_known(VexlaArena *arena, const char *text, const char *pattern,
                                         const char *replacement, unsigned known_valid) {
    text = or_empty(text);
    pattern = or_empty(pattern);
    replacement = or_empty(replacement);
    if (!valid_unless_known(replacement, known_valid, VEXLA_TEXT_KNOWN_REPLACEMENT)) {
        return text_error(ERR_INVALID_UTF8);
    }
    const char *error = check_text_and_pattern(text, pattern, known_valid);
    if (error) return text_error(error);
    TextMatcher matcher = text_matcher_init(text, pattern);
    int32_t matches = count_matches(&matcher);
    size_t replacement_length = strlen(replacement);
    size_t length = replaced_length(matcher.haystack_length, matcher.pattern_length, replacement_length,
                                    (size_t)matches);
    char *out = vexla_arena_alloc(arena, length + 1);
    size_t written = 0;
    size_t copied_to = 0;
    size_t match;
    while (text_match_next(&matcher, &match)) {
        memcpy(out + written, text + copied_to, match - copied_to);
        written += match - copied_to;
        memcpy(out + written, replacement, replacement_length);
        written += replacement_length;
        copied_to = match + matcher.pattern_length;
    }
    memcpy(out + written, text + copied_to, matcher.haystack_length - copied_to);
    written += matcher.haystack_length - copied_to;
    out[written] = '\0';
    return text_ok(0, out);
}

/* ---- numbers as text (C locale: the process never calls setlocale) ---- */

char *vexla_str_from_i32(VexlaArena *arena, int32_t value) {
    char buffer[32];
    snprintf(buffer, sizeof buffer, "%d", (int)value);
    return vexla_string_copy(arena, buffer);
}

char *vexla_str_from_i64(VexlaArena *arena, int64_t value) {
    char buffer[32];
    snprintf(buffer, sizeof buffer, "%lld", (long long)value);
    return vexla_string_copy(arena, buffer);
}

char *vexla_str_from_f64(VexlaArena *arena, double value) {
    char buffer[64];
    snprintf(buffer, sizeof buffer, "%.17g", value);
    return vexla_string_copy(arena, buffer);
}

const char *vexla_str_from_bool(bool value) {
    return value ? "true" : "false";
}

/* Strict UTF-8 text: validation, the text built-ins (counted in code points)
 * and number-to-string conversion. Fallible functions return a
 * VexlaTextResult; new strings come from the caller's arena. A NULL text
 * reads as "". */
#ifndef VEXLA_TEXT_H
#define VEXLA_TEXT_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include "vexla_memory.h"

#ifdef __cplusplus
extern "C" {
#endif

/* error is NULL on success, else one of "invalid_utf8", "text_range",
 * "text_nul", "invalid_codepoint", "empty_pattern"; on an error every other
 * field is zero. */
typedef struct VexlaTextResult {
    const char *error;
    int32_t number;     /* count, code point, match index or part count */
    const char *text;
    bool found;         /* vexla_text_find */
    const char **items; /* vexla_text_split */
} VexlaTextResult;

bool vexla_text_valid(const char *text);
/* Strict UTF-8 over exactly length bytes; a zero byte counts as U+0000. */
bool vexla_text_valid_bytes(const uint8_t *bytes, size_t length);

/* Writes the code point as UTF-8 into out (when not NULL; room for 4 bytes)
 * and returns its length, 1 to 4. Whether it is a scalar value is the
 * caller's check. */
size_t vexla_text_encode_utf8(char *out, uint32_t codepoint);

VexlaTextResult vexla_text_count(const char *text);
VexlaTextResult vexla_text_at(const char *text, int32_t index);
VexlaTextResult vexla_text_slice(VexlaArena *arena, const char *text, int32_t start, int32_t count);

/* What a walk over one text by index keeps from call to call, so that reading
 * it character by character, forward or backward, costs time linear in its
 * length: once the text is checked, its code points and bytes, and the last
 * position a call reached. The facts hold for `text`, the text they were
 * found in; a walk of any other text starts afresh. Whoever holds the walk
 * beside a text empties it (text NULL, as a zeroed walk is) whenever the
 * text gets new content, even at the same address. */
typedef struct VexlaTextWalk {
    const char *text; /* NULL: nothing known */
    int32_t count;    /* code points */
    int32_t index;    /* the last position: a code-point index, 0..count ... */
    size_t offset;    /* ... and the byte offset where it begins */
    size_t length;    /* bytes */
} VexlaTextWalk;

/* The same three for a text that a walk goes with: the same results and
 * errors, each call moving from the nearest of the text's start, the walk's
 * last position and the text's end. */
VexlaTextResult vexla_text_count_walk(const char *text, VexlaTextWalk *walk);
VexlaTextResult vexla_text_at_walk(const char *text, int32_t index, VexlaTextWalk *walk);
VexlaTextResult vexla_text_slice_walk(VexlaArena *arena, const char *text, int32_t start, int32_t count,
                                      VexlaTextWalk *walk);
VexlaTextResult vexla_text_from_bytes(VexlaArena *arena, const uint8_t *bytes, int32_t length);
VexlaTextResult vexla_text_from_codepoint(VexlaArena *arena, uint32_t codepoint);
VexlaTextResult vexla_text_find(VexlaArena *arena, const char *text, const char *pattern);
VexlaTextResult vexla_text_split(VexlaArena *arena, const char *text, const char *separator);
VexlaTextResult vexla_text_replace(VexlaArena *arena, const char *text, const char *pattern,
                                   const char *replacement);

/* The same three for a caller that remembers which of its texts are valid
 * UTF-8: a text whose bit is set in known_valid is not checked again. */
#define VEXLA_TEXT_KNOWN_TEXT 1u
#define VEXLA_TEXT_KNOWN_PATTERN 2u
#define VEXLA_TEXT_KNOWN_REPLACEMENT 4u
VexlaTextResult vexla_text_find_known(VexlaArena *arena, const char *text, const char *pattern, unsigned known_valid);
VexlaTextResult vexla_text_split_known(VexlaArena *arena, const char *text, const char *separator,
                                       unsigned known_valid);
VexlaTextResult vexla_text_replace_known(VexlaArena *arena, const char *text, const char *pattern,
                                         const char *replacement, unsigned known_valid);

/* Arena NULL: the active arena. Numbers are written in the C locale. */
char *vexla_str_from_i32(VexlaArena *arena, int32_t value);
char *vexla_str_from_i64(VexlaArena *arena, int64_t value);
char *vexla_str_from_f64(VexlaArena *arena, double value);
const char *vexla_str_from_bool(bool value);

/* ---- runtime-internal ---------------------------------------------------------- */

/* Decodes the strict UTF-8 sequence at bytes (at most remaining bytes long):
 * its length 1..4 with the code point, or 0 when it is not valid there. */
int text_utf8_decode(const unsigned char *bytes, size_t remaining, uint32_t *codepoint);

#ifdef __cplusplus
}
#endif

#endif

/* JSON carried as text: strict validation (RFC 8259, nesting up to 64),
 * type names, quoting, number texts, and picking scalars, members, keys and
 * elements out of a JSON text. Every function that takes an arena needs one;
 * a NULL text reads as "". */
#ifndef VEXLA_JSON_H
#define VEXLA_JSON_H

#include <stdbool.h>
#include <stdint.h>

#include "vexla_memory.h"

#ifdef __cplusplus
extern "C" {
#endif

#define VEXLA_JSON_MAX_DEPTH 64

/* error is NULL on success, else one of "invalid_utf8", "json_syntax",
 * "json_depth", "json_number", "json_type", "text_nul"; on an error every
 * other field is zero. */
typedef struct VexlaJsonResult {
    const char *error;
    bool flag;          /* boolean value, or whether a member was found */
    int64_t integer;
    double number;
    int32_t count;      /* number of keys or items */
    const char *text;   /* type name, quoted or decoded string, raw member text */
    const char **items; /* decoded keys or raw element texts */
} VexlaJsonResult;

bool vexla_json_valid(const char *text);
VexlaJsonResult vexla_json_type(const char *text);
VexlaJsonResult vexla_json_quote(VexlaArena *arena, const char *text);
/* The JSON string of length bytes of text in two steps, for a caller that
 * writes it into storage of its own: the byte length of the quoted form (the
 * quotes included), then the form itself written at out (no NUL); returns the
 * end of what was written. The text's validity is the caller's check. */
size_t vexla_json_quoted_length(const char *text, size_t length);
char *vexla_json_quote_into(char *out, const char *text, size_t length);
char *vexla_json_from_i64(VexlaArena *arena, int64_t value);
VexlaJsonResult vexla_json_from_f64(VexlaArena *arena, double value);
/* The same number text written at out (room for 32 bytes, the NUL included);
 * its length, or -1 for NaN and the infinities. */
int32_t vexla_json_f64_into(char *out, double value);
const char *vexla_json_from_bool(bool value);
VexlaJsonResult vexla_json_as_string(VexlaArena *arena, const char *text);
VexlaJsonResult vexla_json_as_i64(const char *text);
VexlaJsonResult vexla_json_as_f64(const char *text);
VexlaJsonResult vexla_json_as_bool(const char *text);
VexlaJsonResult vexla_json_get(VexlaArena *arena, const char *object_text, const char *key);
VexlaJsonResult vexla_json_keys(VexlaArena *arena, const char *object_text);
VexlaJsonResult vexla_json_items(VexlaArena *arena, const char *array_text);

/* Reading a whole text in one walk. vexla_json_start checks the text once
 * (the validity errors above, in their order) and gives the position of its
 * value. Every reader takes the position of a value (no space before it) and
 * returns the position just past it, or NULL with *error set when the value
 * is not what was asked for ("json_type", "json_number", "text_nul"). Only
 * positions inside a checked text may be given: nothing here meets a syntax
 * error or the end of the text. */
typedef struct VexlaJsonName {
    const char *text;
    size_t length;
} VexlaJsonName;

const char *vexla_json_start(const char *text, const char **error);
const char *vexla_json_skip(const char *at);
const char *vexla_json_read_i64(const char *at, int64_t *out, const char **error);
const char *vexla_json_read_f64(const char *at, double *out, const char **error);
const char *vexla_json_read_bool(const char *at, bool *out, const char **error);
const char *vexla_json_read_string(VexlaArena *arena, const char *at, const char **out, const char **error);
/* A string that must decode to one of names: *index is its position in names,
 * -1 when it is none of them. */
const char *vexla_json_read_name(VexlaArena *arena, const char *at, const VexlaJsonName *names, int32_t count,
                                 int32_t *index, const char **error);
/* The first member or element of the object or array at `at` (its bracket);
 * NULL when it is empty, with *end just past its closing bracket. */
const char *vexla_json_first(const char *at, const char **end);
/* The member or element after the one that ends at `at`; NULL after the last,
 * with *end just past the closing bracket. */
const char *vexla_json_next(const char *at, const char **end);
/* The member whose key is at `at`: *field is the index of the name the key
 * decodes to (-1 for none); returns the position of the member's value. */
const char *vexla_json_member(VexlaArena *arena, const char *at, const VexlaJsonName *names, int32_t count,
                              int32_t *field);

#ifdef __cplusplus
}
#endif

#endif

/* Runtime-internal helpers shared by the runtime's own files: arena copies,
   ASCII case, fixed fields, hexadecimal digits and the heap byte buffer.
   Generated code and hosts never call these. */
#ifndef VEXLA_SUPPORT_H
#define VEXLA_SUPPORT_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include "vexla_memory.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- arena copies (arena null: the active arena), beside the arenas in
   vexla_memory.c ----------------------------------------------------------------- */

VexlaArena *arena_or_active(VexlaArena *arena);
/* Copies length bytes and adds a NUL. */
char *arena_strndup(VexlaArena *arena, const char *text, size_t length);
/* Null copies as the empty text. */
char *arena_strdup(VexlaArena *arena, const char *text);

/* ---- small text helpers ------------------------------------------------------ */

/* Copies text into a fixed field, cut to the field's size. */
void copy_cut(char *field, size_t size, const char *text);
int ascii_lower(int c);
/* Space or tab: the blanks around a header value or a cookie's parts. */
bool is_space_or_tab(int c);
/* Space, tab, line feed, vertical tab, form feed and carriage return. */
bool is_white_space(int c);
/* Space, tab, line feed and carriage return: the white space JSON allows
   between tokens, no other byte. */
bool is_json_white_space(int c);
/* "0" to "9"; no other byte. */
bool is_ascii_digit(int c);
/* "A" to "Z", "a" to "z" and "0" to "9"; no other byte. */
bool is_ascii_letter_or_digit(int c);
/* Difference of the first differing bytes after ASCII lower-casing; 0 when equal. */
int ascii_strcasecmp(const char *a, const char *b);
bool has_line_break(const char *text);
/* Value of a hexadecimal digit, -1 for any other byte. */
int hex_digit_value(int c);

/* ---- the clock, beside the runtime's clock in vexla_sys.c ---------------------- */

/* Milliseconds since a monotonic start, never negative. */
int64_t elapsed_since(int64_t start_ms);

/* ---- StrBuf: growable NUL-terminated byte buffer on the heap ------------------ */

typedef struct StrBuf {
    char *data;
    size_t length;
    size_t capacity;
} StrBuf;

/* Appends n bytes, keeping the data NUL-terminated; false (buffer unchanged)
   when the length would pass cap or memory runs out. Capacity starts at 256
   and doubles, but never beyond cap + 1. Appending 0 bytes succeeds. */
bool strbuf_append_max(StrBuf *buf, const char *bytes, size_t n, size_t cap);
/* Makes room for capacity bytes (its NUL included) in one allocation. */
bool strbuf_reserve(StrBuf *buf, size_t capacity);
void strbuf_clear(StrBuf *buf);
void strbuf_free(StrBuf *buf);

#ifdef __cplusplus
}
#endif

#endif

/* Runtime-internal helpers shared by the runtime's own files. */
#include "vexla_support.h"

#include <stdlib.h>
#include <string.h>

/* ---- small text helpers -------------------------------------------------------- */

void copy_cut(char *field, size_t size, const char *text) {
    /* The caller must pass a size of at least 1, because size - 1 bytes is the room left after the
       NUL; with size 8, a 10-byte text keeps 7 bytes. */
    size_t length = strlen(text);
    if (length > size - 1) length = size - 1;
    memcpy(field, text, length);
    field[length] = '\0';
}

int ascii_lower(int c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; }

bool is_space_or_tab(int c) { return c == ' ' || c == '\t'; }

bool is_white_space(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

bool is_json_white_space(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool is_ascii_digit(int c) { return c >= '0' && c <= '9'; }

bool is_ascii_letter_or_digit(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || is_ascii_digit(c); }

int ascii_strcasecmp(const char *a, const char *b) {
    const unsigned char *x = (const unsigned char *)a, *y = (const unsigned char *)b;
    while (*x && ascii_lower(*x) == ascii_lower(*y)) x++, y++;
    return ascii_lower(*x) - ascii_lower(*y);
}

bool has_line_break(const char *text) { return strpbrk(text, "\r\n") != NULL; }

int hex_digit_value(int c) {
    if (is_ascii_digit(c)) return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

/* ---- StrBuf ---------------------------------------------------------------------- */

static bool strbuf_grow(StrBuf *buf, size_t capacity) {
    char *grown = (char *)realloc(buf->data, capacity);
    if (!grown) return false;
    buf->data = grown;
    buf->capacity = capacity;
    return true;
}

bool strbuf_append_max(StrBuf *buf, const char *bytes, size_t n, size_t cap) {
    if (n == 0) return true;
    /* n is tested against cap first so that cap - n cannot wrap; together the two tests refuse any
       length + n above cap. */
    if (n > cap || buf->length > cap - n) return false;
    size_t needed = buf->length + n + 1;
    if (needed > buf->capacity) {
        size_t capacity = buf->capacity ? buf->capacity : 256;
        while (capacity < needed) capacity *= 2;
        /* With length 0 and n 300, needed is 301, so 256 doubles to 512, which is cut to 401 when
           cap is 400. The cut never falls below needed, since length + n is at most cap. */
        if (capacity > cap + 1) capacity = cap + 1;
        if (!strbuf_grow(buf, capacity)) return false;
    }
    memcpy(buf->data + buf->length, bytes, n);
    buf->length += n;
    buf->data[buf->length] = '\0';
    return true;
}

bool strbuf_reserve(StrBuf *buf, size_t capacity) {
    if (buf->capacity >= capacity) return true;
    if (!strbuf_grow(buf, capacity)) return false;
    /* Rewriting the NUL makes a buffer first allocated here hold the empty text. */
    buf->data[buf->length] = '\0';
    return true;
}

void strbuf_clear(StrBuf *buf) {
    buf->length = 0;
    if (buf->data) buf->data[0] = '\0';
}

void strbuf_free(StrBuf *buf) {
    /* The zeroed buffer is a fresh empty one, so later appends start again at 256. */
    free(buf->data);
    *buf = (StrBuf){0};
}

/* JSON carried as text. Every function first checks the whole text (strict
 * UTF-8, then exactly one RFC 8259 value nested at most 64 deep); members,
 * keys and elements are then found by one walk over the checked text
 * (vexla_json_first, vexla_json_next, vexla_json_skip) that meets no error. */
#include "vexla_json.h"

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "vexla_support.h"
#include "vexla_text.h"

static const char ERR_INVALID_UTF8[] = "invalid_utf8";
static const char ERR_SYNTAX[] = "json_syntax";
static const char ERR_DEPTH[] = "json_depth";
static const char ERR_NUMBER[] = "json_number";
static const char ERR_TYPE[] = "json_type";
static const char ERR_TEXT_NUL[] = "text_nul";

static const char TYPE_STRING[] = "string";
static const char TYPE_NUMBER[] = "number";
static const char TYPE_BOOL[] = "bool";
static const char TYPE_NULL[] = "null";
static const char TYPE_OBJECT[] = "object";
static const char TYPE_ARRAY[] = "array";

typedef struct JsonCursor {
    const char *text;
    size_t size;
    size_t pos;
    int32_t depth;
    const char *error; /* the first failure */
} JsonCursor;

/* A checked value: its type name and where it starts in the text. */
typedef struct JsonValue {
    const char *type;
    size_t start;
} JsonValue;

static VexlaJsonResult json_error(const char *code) {
    VexlaJsonResult result;
    memset(&result, 0, sizeof result);
    result.error = code;
    return result;
}

static VexlaJsonResult json_ok(void) {
    return json_error(NULL);
}

/* ---- scanner ---- */

static bool json_fail(JsonCursor *cursor, const char *code) {
    if (!cursor->error) cursor->error = code;
    return false;
}

static int json_peek(const JsonCursor *cursor) {
    return cursor->pos < cursor->size ? (unsigned char)cursor->text[cursor->pos] : -1;
}

static const char *skip_space(const char *at) {
    while (is_json_white_space(*at)) at++;
    return at;
}

/* Only whole texts are scanned for white space, so the NUL at the cursor's
 * size ends the skip. */
static void json_skip_ws(JsonCursor *cursor) {
    cursor->pos = (size_t)(skip_space(cursor->text + cursor->pos) - cursor->text);
}

static void skip_digits(JsonCursor *cursor) {
    while (is_ascii_digit(json_peek(cursor))) cursor->pos++;
}

static bool json_scan_number(JsonCursor *cursor, bool *fraction_or_exponent) {
    *fraction_or_exponent = false;
    if (json_peek(cursor) == '-') cursor->pos++;
    if (json_peek(cursor) == '0') {
        cursor->pos++;
        if (is_ascii_digit(json_peek(cursor))) return json_fail(cursor, ERR_SYNTAX);
    } else if (is_ascii_digit(json_peek(cursor))) {
        skip_digits(cursor);
    } else {
        return json_fail(cursor, ERR_SYNTAX);
    }
    if (json_peek(cursor) == '.') {
        cursor->pos++;
        if (!is_ascii_digit(json_peek(cursor))) return json_fail(cursor, ERR_SYNTAX);
        skip_digits(cursor);
        *fraction_or_exponent = true;
    }
    if (json_peek(cursor) == 'e' || json_peek(cursor) == 'E') {
        cursor->pos++;
        if (json_peek(cursor) == '+' || json_peek(cursor) == '-') cursor->pos++;
        if (!is_ascii_digit(json_peek(cursor))) return json_fail(cursor, ERR_SYNTAX);
        skip_digits(cursor);
        *fraction_or_exponent = true;
    }
    return true;
}

static bool json_parse_hex4(JsonCursor *cursor, uint32_t *value) {
    *value = 0;
    for (int i = 0; i < 4; i++) {
        int digit = hex_digit_value(json_peek(cursor));
        if (digit < 0) return json_fail(cursor, ERR_SYNTAX);
        *value = (*value << 4) | (uint32_t)digit;
        cursor->pos++;
    }
    return true;
}

/* The code point of a \u escape (the cursor is past the 'u'); a high
 * surrogate takes the low one that must follow it at once. */
static bool json_scan_unicode_escape(JsonCursor *cursor, uint32_t *codepoint) {
    uint32_t high;
    if (!json_parse_hex4(cursor, &high)) return false;
    if (high >= 0xDC00 && high <= 0xDFFF) return json_fail(cursor, ERR_SYNTAX);
    if (high < 0xD800 || high > 0xDBFF) {
        *codepoint = high;
        return true;
    }
    if (json_peek(cursor) != '\\') return json_fail(cursor, ERR_SYNTAX);
    cursor->pos++;
    if (json_peek(cursor) != 'u') return json_fail(cursor, ERR_SYNTAX);
    cursor->pos++;
    uint32_t low;
    if (!json_parse_hex4(cursor, &low)) return false;
    if (low < 0xDC00 || low > 0xDFFF) return json_fail(cursor, ERR_SYNTAX);
    *codepoint = 0x10000 + (((high - 0xD800) << 10) | (low - 0xDC00));
    return true;
}

static int simple_escape(int c) {
    switch (c) {
    case '"': return '"';
    case '\\': return '\\';
    case '/': return '/';
    case 'b': return '\b';
    case 'f': return '\f';
    case 'n': return '\n';
    case 'r': return '\r';
    case 't': return '\t';
    default: return -1;
    }
}

/* Scans the string at the cursor's opening quote. Without an output buffer it
 * only measures; with one it decodes into it (no terminator). */
static bool json_scan_string(JsonCursor *cursor, char *out, size_t *decoded_length, bool *has_nul) {
    size_t length = 0;
    *has_nul = false;
    cursor->pos++;
    for (;;) {
        int c = json_peek(cursor);
        if (c < 0) return json_fail(cursor, ERR_SYNTAX);
        cursor->pos++;
        if (c == '"') break;
        if (c < 0x20) return json_fail(cursor, ERR_SYNTAX);
        if (c != '\\') {
            /* Copy the whole run of plain bytes up to the next quote, escape or control byte. */
            size_t run_start = cursor->pos - 1;
            while (cursor->pos < cursor->size) {
                unsigned char next = (unsigned char)cursor->text[cursor->pos];
                if (next == '"' || next == '\\' || next < 0x20) break;
                cursor->pos++;
            }
            size_t run = cursor->pos - run_start;
            if (out) memcpy(out + length, cursor->text + run_start, run);
            length += run;
            continue;
        }
        int escape = json_peek(cursor);
        cursor->pos++;
        if (escape == 'u') {
            uint32_t codepoint;
            if (!json_scan_unicode_escape(cursor, &codepoint)) return false;
            if (codepoint == 0) *has_nul = true;
            length += vexla_text_encode_utf8(out ? out + length : NULL, codepoint);
            continue;
        }
        int decoded = simple_escape(escape);
        if (decoded < 0) return json_fail(cursor, ERR_SYNTAX);
        if (out) out[length] = (char)decoded;
        length++;
    }
    *decoded_length = length;
    return true;
}

static bool json_scan_literal(JsonCursor *cursor, const char *word) {
    size_t length = strlen(word);
    if (cursor->size - cursor->pos < length || memcmp(cursor->text + cursor->pos, word, length) != 0) {
        return json_fail(cursor, ERR_SYNTAX);
    }
    cursor->pos += length;
    return true;
}

static bool json_scan_value(JsonCursor *cursor);

/* An array or an object, at its opening bracket. */
static bool json_scan_container(JsonCursor *cursor, bool object) {
    if (cursor->depth >= VEXLA_JSON_MAX_DEPTH) return json_fail(cursor, ERR_DEPTH);
    cursor->depth++;
    char closing = object ? '}' : ']';
    cursor->pos++;
    json_skip_ws(cursor);
    if (json_peek(cursor) == closing) {
        cursor->pos++;
        cursor->depth--;
        return true;
    }
    for (;;) {
        if (object) {
            size_t key_length;
            bool key_nul;
            if (json_peek(cursor) != '"') return json_fail(cursor, ERR_SYNTAX);
            if (!json_scan_string(cursor, NULL, &key_length, &key_nul)) return false;
            json_skip_ws(cursor);
            if (json_peek(cursor) != ':') return json_fail(cursor, ERR_SYNTAX);
            cursor->pos++;
            json_skip_ws(cursor);
        }
        if (!json_scan_value(cursor)) return false;
        json_skip_ws(cursor);
        int next = json_peek(cursor);
        cursor->pos++;
        if (next == closing) break;
        if (next != ',') return json_fail(cursor, ERR_SYNTAX);
        json_skip_ws(cursor);
    }
    cursor->depth--;
    return true;
}

static bool json_scan_value(JsonCursor *cursor) {
    int c = json_peek(cursor);
    if (c == '"') {
        size_t length;
        bool has_nul;
        return json_scan_string(cursor, NULL, &length, &has_nul);
    }
    if (c == '-' || is_ascii_digit(c)) {
        bool fraction_or_exponent;
        return json_scan_number(cursor, &fraction_or_exponent);
    }
    if (c == '[' || c == '{') return json_scan_container(cursor, c == '{');
    if (c == 't') return json_scan_literal(cursor, "true");
    if (c == 'f') return json_scan_literal(cursor, "false");
    if (c == 'n') return json_scan_literal(cursor, "null");
    return json_fail(cursor, ERR_SYNTAX);
}

static const char *type_of_first_char(int c) {
    if (c == '"') return TYPE_STRING;
    if (c == '-' || is_ascii_digit(c)) return TYPE_NUMBER;
    if (c == '[') return TYPE_ARRAY;
    if (c == '{') return TYPE_OBJECT;
    if (c == 't' || c == 'f') return TYPE_BOOL;
    if (c == 'n') return TYPE_NULL;
    return NULL;
}

static JsonCursor cursor_at(const char *text, size_t size, size_t pos) {
    JsonCursor cursor = {text, size, pos, 0, NULL};
    return cursor;
}

/* The whole-text check: exactly one value, whitespace around it allowed. */
static const char *json_classify(const char *text, JsonValue *value) {
    size_t size = (size_t)vexla_size_to_i32(strlen(text));
    JsonCursor cursor = cursor_at(text, size, 0);
    json_skip_ws(&cursor);
    if (cursor.pos == size) return ERR_SYNTAX;
    value->type = type_of_first_char(json_peek(&cursor));
    value->start = cursor.pos;
    if (!json_scan_value(&cursor)) return cursor.error;
    json_skip_ws(&cursor);
    if (cursor.pos != size) return ERR_SYNTAX;
    return NULL;
}

/* Strict UTF-8 first, then the JSON shape; NULL when the text is valid. */
static const char *json_check(const char **text, JsonValue *value) {
    if (!*text) *text = "";
    if (!vexla_text_valid(*text)) return ERR_INVALID_UTF8;
    return json_classify(*text, value);
}

/* Checks the text and that its value has the wanted type. */
static const char *json_check_type(const char **text, JsonValue *value, const char *wanted) {
    const char *error = json_check(text, value);
    if (error) return error;
    return value->type == wanted ? NULL : ERR_TYPE;
}

/* Decodes the string whose opening quote is at offset: measured first, so
 * nothing is allocated for a string that holds a NUL. */
static const char *json_decode_string_at(VexlaArena *arena, const char *text, size_t size, size_t offset,
                                         char **decoded) {
    JsonCursor cursor = cursor_at(text, size, offset);
    size_t length;
    bool has_nul;
    if (!json_scan_string(&cursor, NULL, &length, &has_nul)) return ERR_SYNTAX;
    if (has_nul) return ERR_TEXT_NUL;
    char *out = vexla_arena_alloc(arena, length + 1);
    cursor = cursor_at(text, size, offset);
    json_scan_string(&cursor, out, &length, &has_nul);
    out[length] = '\0';
    *decoded = out;
    return NULL;
}

/* ---- the interface ---- */

bool vexla_json_valid(const char *text) {
    JsonValue value;
    return json_check(&text, &value) == NULL;
}

VexlaJsonResult vexla_json_type(const char *text) {
    JsonValue value;
    const char *error = json_check(&text, &value);
    if (error) return json_error(error);
    VexlaJsonResult result = json_ok();
    result.text = value.type;
    return result;
}

/* The letter that follows the backslash when a byte is escaped inside a JSON
 * string: 0 when the byte stands as it is, 'u' for the \u00XX form. */
static char json_escape_letter(unsigned char byte) {
    switch (byte) {
    case '"': return '"';
    case '\\': return '\\';
    case '\b': return 'b';
    case '\f': return 'f';
    case '\n': return 'n';
    case '\r': return 'r';
    case '\t': return 't';
    default: return byte < 0x20 ? 'u' : 0;
    }
}

size_t vexla_json_quoted_length(const char *text, size_t length) {
    size_t quoted = 2;
    for (size_t i = 0; i < length; i++) {
        char letter = json_escape_letter((unsigned char)text[i]);
        quoted += letter == 0 ? 1 : letter == 'u' ? 6 : 2;
    }
    return quoted;
}

char *vexla_json_quote_into(char *out, const char *text, size_t length) {
    static const char hex[] = "0123456789abcdef";
    *out++ = '"';
    for (size_t i = 0; i < length; i++) {
        unsigned char byte = (unsigned char)text[i];
        char letter = json_escape_letter(byte);
        if (letter == 0) {
            *out++ = (char)byte;
            continue;
        }
        *out++ = '\\';
        *out++ = letter;
        if (letter == 'u') {
            *out++ = '0';
            *out++ = '0';
            *out++ = hex[byte >> 4];
            *out++ = hex[byte & 0x0F];
        }
    }
    *out++ = '"';
    return out;
}

VexlaJsonResult vexla_json_quote(VexlaArena *arena, const char *text) {
    if (!text) text = "";
    if (!vexla_text_valid(text)) return json_error(ERR_INVALID_UTF8);
    size_t length = strlen(text);
    size_t quoted = vexla_json_quoted_length(text, length);
    vexla_size_to_i32(quoted); /* a form beyond the i32 range ends the run */
    char *out = vexla_arena_alloc(arena, quoted + 1);
    *vexla_json_quote_into(out, text, length) = '\0';
    VexlaJsonResult result = json_ok();
    result.text = out;
    return result;
}

char *vexla_json_from_i64(VexlaArena *arena, int64_t value) {
    char *out = vexla_arena_alloc(arena, 24);
    snprintf(out, 24, "%lld", (long long)value);
    return out;
}

int32_t vexla_json_f64_into(char *out, double value) {
    if (!isfinite(value)) return -1;
    /* -0 has no JSON spelling of its own worth keeping. */
    return (int32_t)snprintf(out, 32, "%.17g", value == 0.0 ? 0.0 : value);
}

VexlaJsonResult vexla_json_from_f64(VexlaArena *arena, double value) {
    if (!isfinite(value)) return json_error(ERR_NUMBER);
    char *out = vexla_arena_alloc(arena, 32);
    vexla_json_f64_into(out, value);
    VexlaJsonResult result = json_ok();
    result.text = out;
    return result;
}

const char *vexla_json_from_bool(bool value) {
    return value ? "true" : "false";
}

/* The whole-text readers: the text is checked, then its value read as one
 * member of a checked text would be. */
VexlaJsonResult vexla_json_as_string(VexlaArena *arena, const char *text) {
    JsonValue value;
    const char *error = json_check_type(&text, &value, TYPE_STRING);
    if (error) return json_error(error);
    VexlaJsonResult result = json_ok();
    if (!vexla_json_read_string(arena, text + value.start, &result.text, &error)) return json_error(error);
    return result;
}

VexlaJsonResult vexla_json_as_i64(const char *text) {
    JsonValue value;
    const char *error = json_check_type(&text, &value, TYPE_NUMBER);
    if (error) return json_error(error);
    VexlaJsonResult result = json_ok();
    if (!vexla_json_read_i64(text + value.start, &result.integer, &error)) return json_error(error);
    return result;
}

VexlaJsonResult vexla_json_as_f64(const char *text) {
    JsonValue value;
    const char *error = json_check_type(&text, &value, TYPE_NUMBER);
    if (error) return json_error(error);
    VexlaJsonResult result = json_ok();
    if (!vexla_json_read_f64(text + value.start, &result.number, &error)) return json_error(error);
    return result;
}

VexlaJsonResult vexla_json_as_bool(const char *text) {
    JsonValue value;
    const char *error = json_check_type(&text, &value, TYPE_BOOL);
    if (error) return json_error(error);
    VexlaJsonResult result = json_ok();
    result.flag = text[value.start] == 't';
    return result;
}

/* ---- reading a checked text in one walk ---- */

const char *vexla_json_start(const char *text, const char **error) {
    JsonValue value;
    const char *failure = json_check(&text, &value);
    if (failure) {
        *error = failure;
        return NULL;
    }
    return text + value.start;
}

/* The closing quote of the string whose opening quote is at `at`; *escaped
 * tells whether it holds a backslash. */
static const char *string_end(const char *at, bool *escaped) {
    *escaped = false;
    for (at++;; at++) {
        char c = *at;
        if (c == '"') return at;
        if (c == '\\') {
            *escaped = true;
            at++; /* the escaped byte; the digits of \u are plain bytes */
        }
    }
}

const char *vexla_json_skip(const char *at) {
    bool escaped;
    if (*at == '"') return string_end(at, &escaped) + 1;
    if (*at != '{' && *at != '[') {
        while (*at && *at != ',' && *at != '}' && *at != ']' && !is_json_white_space(*at)) at++;
        return at;
    }
    int32_t depth = 0;
    for (;;) {
        char c = *at;
        if (c == '"') {
            at = string_end(at, &escaped) + 1;
            continue;
        }
        at++;
        if (c == '{' || c == '[') depth++;
        if ((c == '}' || c == ']') && --depth == 0) return at;
    }
}

static const char *read_fail(const char **error, const char *code) {
    *error = code;
    return NULL;
}

const char *vexla_json_read_i64(const char *at, int64_t *out, const char **error) {
    if (*at != '-' && !is_ascii_digit(*at)) return read_fail(error, ERR_TYPE);
    bool negative = *at == '-';
    if (negative) at++;
    /* Accumulate the magnitude exactly; a negative value may reach 2^63. */
    uint64_t limit = negative ? (uint64_t)INT64_MAX + 1 : (uint64_t)INT64_MAX;
    uint64_t magnitude = 0;
    for (; is_ascii_digit(*at); at++) {
        uint64_t digit = (uint64_t)(*at - '0');
        if (magnitude > (limit - digit) / 10) return read_fail(error, ERR_NUMBER);
        magnitude = magnitude * 10 + digit;
    }
    if (*at == '.' || *at == 'e' || *at == 'E') return read_fail(error, ERR_NUMBER);
    *out = negative ? (int64_t)(0 - magnitude) : (int64_t)magnitude;
    return at;
}

const char *vexla_json_read_f64(const char *at, double *out, const char **error) {
    if (*at != '-' && !is_ascii_digit(*at)) return read_fail(error, ERR_TYPE);
    char *end = NULL;
    /* A checked number ends at a delimiter, so strtod reads exactly it. Only
     * an overflow is refused; an underflow to zero or a subnormal is a fine value. */
    double number = strtod(at, &end);
    if (isinf(number)) return read_fail(error, ERR_NUMBER);
    *out = number;
    return end;
}

const char *vexla_json_read_bool(const char *at, bool *out, const char **error) {
    if (*at != 't' && *at != 'f') return read_fail(error, ERR_TYPE);
    *out = *at == 't';
    return at + (*out ? 4 : 5);
}

const char *vexla_json_read_string(VexlaArena *arena, const char *at, const char **out, const char **error) {
    if (*at != '"') return read_fail(error, ERR_TYPE);
    bool escaped;
    const char *end = string_end(at, &escaped);
    if (!escaped) {
        *out = arena_strndup(arena, at + 1, (size_t)(end - at - 1));
        return end + 1;
    }
    char *decoded = NULL;
    const char *failure = json_decode_string_at(arena, at, (size_t)(end + 1 - at), 0, &decoded);
    if (failure) return read_fail(error, failure);
    *out = decoded;
    return end + 1;
}

/* The decoded length of the escaped string from `at` (its opening quote) to
 * `end` (its closing quote), and whether it decodes to a NUL somewhere. */
static size_t escaped_string_length(const char *at, const char *end, bool *has_nul) {
    JsonCursor cursor = cursor_at(at, (size_t)(end + 1 - at), 0);
    size_t length;
    json_scan_string(&cursor, NULL, &length, has_nul);
    return length;
}

/* Whether the escaped string from `at` to `end` decodes to exactly name.
 * Strings of another decoded length or with a NUL are refused without
 * decoding; a decoded candidate is given back to the arena once compared. */
static bool escaped_string_equals(VexlaArena *arena, const char *at, const char *end, const VexlaJsonName *name) {
    bool has_nul;
    if (escaped_string_length(at, end, &has_nul) != name->length || has_nul) return false;
    VexlaArenaMark mark = {arena, arena->current, arena->current ? arena->current->used : 0};
    char *decoded = NULL;
    json_decode_string_at(arena, at, (size_t)(end + 1 - at), 0, &decoded);
    bool equal = memcmp(decoded, name->text, name->length) == 0;
    vexla_arena_rewind(&mark);
    return equal;
}

/* The index of the name that the string from `at` (its opening quote) to
 * `end` (its closing quote) decodes to, or -1. */
static int32_t find_name(VexlaArena *arena, const char *at, const char *end, bool escaped, const VexlaJsonName *names,
                         int32_t count) {
    size_t raw_length = (size_t)(end - at - 1);
    for (int32_t i = 0; i < count; i++) {
        if (!escaped) {
            if (names[i].length == raw_length && memcmp(at + 1, names[i].text, raw_length) == 0) return i;
        } else if (escaped_string_equals(arena, at, end, &names[i])) {
            return i;
        }
    }
    return -1;
}

/* Whether the string from `at` to `end` decodes to a NUL: only an escape can give one. */
static bool string_has_nul(const char *at, const char *end, bool escaped) {
    bool has_nul = false;
    if (escaped) escaped_string_length(at, end, &has_nul);
    return has_nul;
}

const char *vexla_json_read_name(VexlaArena *arena, const char *at, const VexlaJsonName *names, int32_t count,
                                 int32_t *index, const char **error) {
    if (*at != '"') return read_fail(error, ERR_TYPE);
    bool escaped;
    const char *end = string_end(at, &escaped);
    if (string_has_nul(at, end, escaped)) return read_fail(error, ERR_TEXT_NUL);
    *index = find_name(arena, at, end, escaped, names, count);
    return end + 1;
}

const char *vexla_json_first(const char *at, const char **end) {
    at = skip_space(at + 1);
    if (*at != '}' && *at != ']') return at;
    *end = at + 1;
    return NULL;
}

const char *vexla_json_next(const char *at, const char **end) {
    at = skip_space(at);
    if (*at == ',') return skip_space(at + 1);
    *end = at + 1;
    return NULL;
}

/* The value of the member whose key ends just before `past_key`. */
static const char *member_value(const char *past_key) {
    return skip_space(skip_space(past_key) + 1); /* past the colon */
}

const char *vexla_json_member(VexlaArena *arena, const char *at, const VexlaJsonName *names, int32_t count,
                              int32_t *field) {
    bool escaped;
    const char *end = string_end(at, &escaped);
    /* A key holding a NUL never equals a name, which holds none. */
    *field = find_name(arena, at, end, escaped, names, count);
    return member_value(end + 1);
}

/* ---- members, keys and elements of a whole text, walked as above ---- */

VexlaJsonResult vexla_json_get(VexlaArena *arena, const char *object_text, const char *key) {
    if (!key) key = "";
    if (!vexla_text_valid(key)) return json_error(ERR_INVALID_UTF8);
    JsonValue object;
    const char *error = json_check_type(&object_text, &object, TYPE_OBJECT);
    if (error) return json_error(error);
    arena = arena ? arena : vexla_get_active_arena();
    const VexlaJsonName name = {key, strlen(key)};
    const char *found = NULL;
    const char *found_end = NULL;
    const char *end;
    for (const char *member = vexla_json_first(object_text + object.start, &end); member;) {
        int32_t field;
        const char *value = vexla_json_member(arena, member, &name, 1, &field);
        const char *past = vexla_json_skip(value);
        /* The last of duplicate keys wins. */
        if (field == 0) {
            found = value;
            found_end = past;
        }
        member = vexla_json_next(past, &end);
    }
    VexlaJsonResult result = json_ok();
    if (!found) return result;
    result.flag = true;
    result.text = arena_strndup(arena, found, (size_t)(found_end - found));
    return result;
}

/* Counts the members or elements of the checked container at `at`; with
 * keys, a key that decodes to a NUL gives "text_nul". */
static const char *count_children(const char *at, bool keys, int32_t *count) {
    const char *end;
    *count = 0;
    for (const char *child = vexla_json_first(at, &end); child;) {
        if (keys) {
            bool escaped;
            const char *key_end = string_end(child, &escaped);
            if (string_has_nul(child, key_end, escaped)) return ERR_TEXT_NUL;
            child = member_value(key_end + 1);
        }
        *count = vexla_list_append_length(*count);
        child = vexla_json_next(vexla_json_skip(child), &end);
    }
    return NULL;
}

VexlaJsonResult vexla_json_keys(VexlaArena *arena, const char *object_text) {
    JsonValue object;
    const char *error = json_check_type(&object_text, &object, TYPE_OBJECT);
    if (error) return json_error(error);
    const char *at = object_text + object.start;
    int32_t count;
    error = count_children(at, true, &count);
    if (error) return json_error(error);
    const char **keys = vexla_arena_alloc(arena, vexla_list_storage_bytes(count, sizeof(const char *)));
    const char *end;
    int32_t i = 0;
    for (const char *member = vexla_json_first(at, &end); member; i++) {
        /* No key holds a NUL: the count above refused those. */
        const char *past_key = vexla_json_read_string(arena, member, &keys[i], &error);
        member = vexla_json_next(vexla_json_skip(member_value(past_key)), &end);
    }
    VexlaJsonResult result = json_ok();
    result.count = count;
    result.items = keys;
    return result;
}

VexlaJsonResult vexla_json_items(VexlaArena *arena, const char *array_text) {
    JsonValue array;
    const char *error = json_check_type(&array_text, &array, TYPE_ARRAY);
    if (error) return json_error(error);
    const char *at = array_text + array.start;
    int32_t count;
    count_children(at, false, &count);
    const char **items = vexla_arena_alloc(arena, vexla_list_storage_bytes(count, sizeof(const char *)));
    const char *end;
    int32_t i = 0;
    for (const char *element = vexla_json_first(at, &end); element; i++) {
        const char *past = vexla_json_skip(element);
        items[i] = arena_strndup(arena, element, (size_t)(past - element));
        element = vexla_json_next(past, &end);
    }
    VexlaJsonResult result = json_ok();
    result.count = count;
    result.items = items;
    return result;
}

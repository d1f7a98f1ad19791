// The fixed block of static inline helpers every generated file carries
// before any program text: printing, indexing, list capacity, JSON writing
// and parsing, request parameters and error answers.
#include "cgen/emit.h"

// emit_unit appends this text right after kIncludes and before the enums and type section, so the
// helpers can use only names from the runtime headers, never a program's own types. The VXC
// raw-string delimiter lets the C source, quotes and backslashes included, pass through unescaped,
// so the text must not contain )VXC followed by a quote. List room is the next power of two of the
// length: vexla_list_capacity(5) is 8, so vexla_list_full is true at lengths 0, 1, 2, 4 and 8, and
// reading the next item at length 8 grows the storage.
const char* const kCgenHelperBlock = R"VXC(/* === Vexla Runtime Helpers === */
static inline const char *vexla_text_or_empty(const char *s) { return s ? s : ""; }

/* Every user function takes its call depth as a hidden first argument (the
 * caller's plus one), so the depth test costs no memory traffic; the limit is
 * the run's, read when the run starts. */
static uint32_t vexla_depth_limit = VEXLA_DEFAULT_CALL_DEPTH_LIMIT;
static inline void vexla_call_check(uint32_t depth) {
    if (depth > vexla_depth_limit) runtime_fail("Runtime cagri derinligi siniri asildi");
}

/* strlen inline: a length past the i32 range ends the run, as in the runtime. */
static inline int32_t vexla_length_string(const char *s) {
    size_t n = strlen(vexla_text_or_empty(s));
    if (n > INT32_MAX) vexla_size_to_i32(n);
    return (int32_t)n;
}
static inline int32_t vexla_length_array(VexlaArray_i32 a) { return a.length; }
#define vexla_length(x) _Generic((x), const char *: vexla_length_string, char *: vexla_length_string, VexlaArray_i32: vexla_length_array)(x)

static inline int32_t vexla_index_array(VexlaArray_i32 a, int32_t index) { return vexla_array_i32_get(&a, index); }
static inline int32_t vexla_index_string(const char *s, int32_t index) {
    s = vexla_text_or_empty(s);
    if (index < 0 || (size_t)index >= strlen(s)) {
        fflush(stdout);
        fputs("Runtime hatasi: Metin sinir disi erisim\n", stderr);
        vexla_runtime_abort();
    }
    return (unsigned char)s[index];
}
/* The same for a text binding that keeps its length (below 0: not known yet). */
static inline int32_t vexla_length_string_known(const char *s, int64_t *len) {
    if (*len < 0) *len = vexla_length_string(s);
    return (int32_t)*len;
}
static inline int32_t vexla_index_string_known(const char *s, int32_t index, int64_t *len) {
    if (index < 0 || index >= vexla_length_string_known(s, len)) return vexla_index_string(s, index);
    return (unsigned char)s[index];
}
#define vexla_index(x, i) _Generic((x), const char *: vexla_index_string, char *: vexla_index_string, VexlaArray_i32: vexla_index_array)(x, i)

/* Comparisons go through functions over one type chosen from both operand
 * kinds (f64, else i64, else i32), so that a test the program may well write
 * (a byte at least 0, a variable against itself) is no compiler warning. */
#define VEXLA_COMPARISONS(T, S) \
    static inline bool vexla_eq_##S(T a, T b) { return a == b; } \
    static inline bool vexla_ne_##S(T a, T b) { return a != b; } \
    static inline bool vexla_lt_##S(T a, T b) { return a < b; } \
    static inline bool vexla_le_##S(T a, T b) { return a <= b; } \
    static inline bool vexla_gt_##S(T a, T b) { return a > b; } \
    static inline bool vexla_ge_##S(T a, T b) { return a >= b; }
VEXLA_COMPARISONS(int32_t, i32)
VEXLA_COMPARISONS(int64_t, i64)
VEXLA_COMPARISONS(double, f64)

static inline bool vexla_text_equal(const char *a, const char *b) {
    return strcmp(vexla_text_or_empty(a), vexla_text_or_empty(b)) == 0;
}

static inline void vexla_print_i32(int32_t v) { printf("%d\n", v); }
static inline void vexla_print_i64(int64_t v) { printf("%lld\n", (long long)v); }
static inline void vexla_print_f64(double v) { printf("%.17g\n", v); }
static inline void vexla_print_string(const char *v) { printf("%s\n", vexla_text_or_empty(v)); }
static inline void vexla_print_bool(bool v) { puts(v ? "dogru" : "yanlis"); }
static inline void vexla_print_array_i32(VexlaArray_i32 v) {
    putchar('[');
    for (int32_t i = 0; i < v.length; i++) printf(i ? ", %d" : "%d", v.items[i]);
    puts("]");
}
#define vexla_print(x) _Generic((x), int32_t: vexla_print_i32, uint8_t: vexla_print_i32, int64_t: vexla_print_i64, double: vexla_print_f64, const char *: vexla_print_string, char *: vexla_print_string, bool: vexla_print_bool, VexlaArray_i32: vexla_print_array_i32)(x)

/* A run-time error line of generated code; earlier output stays before it. */
VEXLA_NORETURN static inline void vexla_fail_line(const char *line) {
    fflush(stdout);
    fputs(line, stderr);
    vexla_runtime_abort();
}

static inline VexlaArray_i32 vexla_literal_array_i32(int32_t count, const int32_t *items) {
    VexlaArray_i32 array = vexla_array_i32_create(NULL, count ? count : 4);
    for (int32_t i = 0; i < count; i++) vexla_array_i32_push(NULL, &array, items[i]);
    return array;
}
static inline VexlaArray_i32 vexla_value_array_copy(VexlaArray_i32 array) {
    return vexla_literal_array_i32(array.length, array.items);
}

/* An arena that values are copied into piece by piece (a list's items, one
 * append or write after another) gets larger blocks as it fills, up to the
 * default block size, so that medium-sized pieces do not each leave most of a
 * small block unused. */
static inline VexlaArena *vexla_owner_grown(VexlaArena *arena) {
    while (arena && arena->block_size < VEXLA_DEFAULT_ARENA_BLOCK_SIZE && arena->block_size < arena->bytes_allocated / 4) {
        arena->block_size *= 2;
    }
    return arena;
}

/* List storage that a binding owns holds room for vexla_list_capacity(length)
 * items, so an append finds out from the length alone whether it must grow. */
static inline int32_t vexla_list_capacity(int32_t length) {
    if (length <= 0) return 0;
    int64_t capacity = 1;
    while (capacity < length) capacity *= 2;
    return capacity > INT32_MAX ? INT32_MAX : (int32_t)capacity;
}
static inline bool vexla_list_full(int32_t length) { return length == vexla_list_capacity(length); }

/* Appends to a text that a binding owns. The binding keeps the text's length
 * and the room of its storage (a length below 0: unknown, the storage is not
 * its own yet); the first append copies the text once into storage with room
 * to spare in the owner's arena, later ones write in place, so building a
 * text piece by piece stays linear. */
static inline const char *vexla_text_append_owned(VexlaArena **owner, const char *s, const char *t, int64_t *len,
                                                  int64_t *cap) {
    s = vexla_text_or_empty(s);
    t = vexla_text_or_empty(t);
    size_t n = *len >= 0 ? (size_t)*len : strlen(s);
    size_t m = strlen(t);
    size_t needed = n + m + 1;
    char *text = (char *)s;
    if (*len < 0 || needed > (size_t)*cap) {
        if (!*owner) *owner = vexla_arena_create(VEXLA_VALUE_ARENA_CAPACITY);
        size_t capacity = vexla_size_mul(needed, 2);
        text = vexla_arena_alloc(*owner, capacity);
        memcpy(text, s, n);
        *cap = (int64_t)capacity;
    }
    memmove(text + n, t, m + 1);
    *len = (int64_t)(n + m);
    return text;
}

/* JSON text is written into one buffer that doubles in a scratch arena and is
 * copied once into its target, so long lists are encoded in linear time. */
typedef struct VexlaJsonWriter {
    VexlaArena *arena;
    char *data;
    size_t length;
    size_t capacity;
} VexlaJsonWriter;
static inline VexlaJsonWriter vexla_jw_open(void) {
    VexlaJsonWriter w = {vexla_arena_create(VEXLA_REGION_BLOCK_SIZE), NULL, 0, 0};
    return w;
}
/* Room for n more bytes and the NUL; returns where they go. A buffer that
 * has a block of its own grows in place. */
static inline char *vexla_jw_room(VexlaJsonWriter *w, size_t n) {
    if (w->capacity - w->length <= n) {
        size_t capacity = w->capacity ? w->capacity : 64;
        while (capacity - w->length <= n) capacity = vexla_size_mul(capacity, 2);
        char *grown = w->data ? vexla_arena_grow_sole(w->arena, w->data, capacity) : NULL;
        if (!grown) {
            grown = vexla_arena_alloc(w->arena, capacity);
            if (w->length) memcpy(grown, w->data, w->length);
        }
        w->data = grown;
        w->capacity = capacity;
    }
    return w->data + w->length;
}
static inline void vexla_jw_put_n(VexlaJsonWriter *w, const char *text, size_t n) {
    memcpy(vexla_jw_room(w, n), text, n);
    w->length += n;
}
static inline void vexla_jw_put(VexlaJsonWriter *w, const char *text) {
    text = vexla_text_or_empty(text);
    vexla_jw_put_n(w, text, strlen(text));
}
static inline void vexla_jw_f64(VexlaJsonWriter *w, double value) {
    char number[32];
    int32_t n = vexla_json_f64_into(number, value);
    if (n < 0) vexla_numeric_fail("json_number");
    vexla_jw_put_n(w, number, (size_t)n);
}
static inline void vexla_jw_i64(VexlaJsonWriter *w, int64_t value) {
    char digits[24];
    char *end = digits + sizeof digits, *at = end;
    uint64_t magnitude = value < 0 ? 0 - (uint64_t)value : (uint64_t)value;
    do { *--at = (char)('0' + magnitude % 10); magnitude /= 10; } while (magnitude);
    if (value < 0) *--at = '-';
    vexla_jw_put_n(w, at, (size_t)(end - at));
}
/* A text as a JSON string, quoted straight into the buffer. */
static inline void vexla_jw_str(VexlaJsonWriter *w, const char *text) {
    text = vexla_text_or_empty(text);
    size_t n = strlen(text);
    if (!vexla_text_valid_bytes((const uint8_t *)text, n)) vexla_numeric_fail("invalid_utf8");
    size_t quoted = vexla_json_quoted_length(text, n);
    vexla_size_to_i32(quoted); /* a form beyond the i32 range ends the run */
    w->length = (size_t)(vexla_json_quote_into(vexla_jw_room(w, quoted), text, n) - w->data);
}
static inline const char *vexla_jw_close(VexlaJsonWriter *w, VexlaArena *target) {
    char *text = vexla_arena_alloc(target, w->length + 1);
    if (w->length) memcpy(text, w->data, w->length);
    text[w->length] = '\0';
    vexla_arena_destroy(w->arena);
    w->arena = NULL;
    return text;
}

static inline const char *vexla_to_json_str(VexlaArena *a, const char *text) {
    VexlaJsonResult r = vexla_json_quote(a, vexla_text_or_empty(text));
    if (r.error) vexla_numeric_fail(r.error);
    return r.text;
}
static inline const char *vexla_to_json_f64(VexlaArena *a, double number) {
    VexlaJsonResult r = vexla_json_from_f64(a, number);
    if (r.error) vexla_numeric_fail(r.error);
    return r.text;
}
static inline void vexla_jw_array_i32(VexlaJsonWriter *w, VexlaArray_i32 array) {
    vexla_jw_put_n(w, "[", 1);
    for (int32_t i = 0; i < array.length; i++) {
        if (i) vexla_jw_put_n(w, ",", 1);
        vexla_jw_i64(w, array.items[i]);
    }
    vexla_jw_put_n(w, "]", 1);
}
static inline const char *vexla_to_json_array_i32(VexlaArena *a, VexlaArray_i32 array) {
    VexlaJsonWriter w = vexla_jw_open();
    vexla_jw_array_i32(&w, array);
    return vexla_jw_close(&w, a);
}

/* Decoding reads a text checked once by vexla_json_start in one walk: each
 * reader takes the position of a value and returns the position past it, or
 * NULL with *err set. Texts, i64 and f64 numbers and booleans are read by the
 * runtime's own readers; these add the ranges of the narrower kinds. */
static inline const char *vexla_read_json_i32(const char *at, int32_t *out, const char **err) {
    int64_t v = 0;
    at = vexla_json_read_i64(at, &v, err);
    if (!at) return NULL;
    if (v < INT32_MIN || v > INT32_MAX) { *err = "i32_range"; return NULL; }
    *out = (int32_t)v;
    return at;
}
static inline const char *vexla_read_json_byte(const char *at, uint8_t *out, const char **err) {
    int64_t v = 0;
    at = vexla_json_read_i64(at, &v, err);
    if (!at) return NULL;
    if (v < 0 || v > 255) { *err = "byte_range"; return NULL; }
    *out = (uint8_t)v;
    return at;
}
static inline const char *vexla_read_json_array_i32(VexlaArena *a, const char *at, VexlaArray_i32 *out, const char **err) {
    if (*at != '[') { *err = "json_type"; return NULL; }
    VexlaArray_i32 array = vexla_array_i32_create(a, 4);
    const char *end = NULL;
    for (const char *p = vexla_json_first(at, &end); p; p = vexla_json_next(p, &end)) {
        int32_t v = 0;
        p = vexla_read_json_i32(p, &v, err);
        if (!p) return NULL;
        vexla_array_i32_push(a, &array, v);
    }
    *out = array;
    return end;
}
/* The storage of a list being decoded, grown to the room of its next item. */
static inline void *vexla_read_list_room(VexlaArena *a, void *items, int32_t length, size_t item_size) {
    if (!vexla_list_full(length)) return items;
    int32_t grown_length = vexla_list_append_length(length);
    size_t bytes = vexla_list_storage_bytes(vexla_list_capacity(grown_length), item_size);
    size_t kept = (size_t)length * item_size;
    /* Large storage may have a block of its own and then grows in place; the
     * look-up walks the arena's blocks, so small storage does not try. */
    char *grown = kept >= 65536 ? vexla_arena_grow_sole(a, items, bytes) : NULL;
    if (!grown) {
        grown = vexla_arena_alloc(a, bytes);
        if (kept) memcpy(grown, items, kept);
    }
    memset(grown + kept, 0, bytes - kept);
    return grown;
}
/* Decoded escapes can make any bytes; a text value is always strict UTF-8. */
static inline bool vexla_parse_param_text(const char *text, const char **out) {
    text = vexla_text_or_empty(text);
    if (!vexla_text_valid(text)) return false;
    *out = text;
    return true;
}
static inline bool vexla_parse_param_i64(const char *text, int64_t *out) {
    if (!text || !*text) return false;
    char *end = NULL;
    errno = 0;
    long long v = strtoll(text, &end, 10);
    if (errno != 0 || *end != '\0') return false;
    *out = (int64_t)v;
    return true;
}
static inline bool vexla_parse_param_i32(const char *text, int32_t *out) {
    int64_t v = 0;
    if (!vexla_parse_param_i64(text, &v) || v < INT32_MIN || v > INT32_MAX) return false;
    *out = (int32_t)v;
    return true;
}
static inline bool vexla_parse_param_bool(const char *text, bool *out) {
    if (!text) return false;
    if (!strcmp(text, "true") || !strcmp(text, "1") || !strcmp(text, "dogru")) { *out = true; return true; }
    if (!strcmp(text, "false") || !strcmp(text, "0") || !strcmp(text, "yanlis")) { *out = false; return true; }
    return false;
}

static inline void vexla_web_send_err_json(VexlaArena *a, int32_t status, const char *code, const char *detail) {
    VexlaJsonResult quoted = vexla_json_quote(a, code ? code : "error");
    const char *body = vexla_string_concat(a, "{\"error\":", quoted.error ? "\"error\"" : quoted.text);
    if (detail && *detail) {
        VexlaJsonResult q = vexla_json_quote(a, detail);
        body = vexla_string_concat(a, body, ",\"detail\":");
        body = vexla_string_concat(a, body, q.error ? "\"\"" : q.text);
    }
    vexla_res_json(status, vexla_string_concat(a, body, "}"));
}

)VXC";

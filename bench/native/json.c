/* to_json and from_json of the same records: a plain encoder into one growing
 * buffer, and a recursive-descent decoder that checks UTF-8 once and then the
 * syntax as it reads (the last of duplicate members wins, a missing member is
 * an error). */
#include <math.h>

#include "twin.h"

/* One record, as both encoded and decoded; name and kind point into an arena. */
typedef struct { int32_t id; const char *name; double score; bool active; const char *kind; } Rec;
typedef LIST(Rec) Recs;

/* Writes s as a JSON string. Runs of plain bytes are copied with one append each, and only a
   quote, a backslash or a control byte breaks a run. The terminating NUL flushes the last run and
   ends the loop. */
static void put_quoted(Text *out, const char *s) {
    text_append_n(out, "\"", 1);
    for (const char *run = s;; s++) {
        unsigned char c = (unsigned char)*s;
        if (c != 0 && c != '"' && c != '\\' && c >= 0x20) continue;
        text_append_n(out, run, (size_t)(s - run));
        if (c == 0) break;
        char escape[8];
        if (c == '"' || c == '\\') snprintf(escape, sizeof escape, "\\%c", c);
        else snprintf(escape, sizeof escape, "\\u%04x", c);
        text_append(out, escape);
        /* The next run starts just after the escaped byte. */
        run = s + 1;
    }
    text_append_n(out, "\"", 1);
}


/* Appends {"items":[...]} with each record's members in the fixed order id, name, score, active,
   kind. Scores use %.17g so that a double reads back as the same value. */
static void encode(Text *out, const Recs *recs) {
    char number[32];
    text_append(out, "{\"items\":[");
    for (int32_t i = 0; i < recs->length; i++) {
        const Rec *r = &recs->items[i];
        if (i) text_append_n(out, ",", 1);
        snprintf(number, sizeof number, "%d", r->id);
        text_append(out, "{\"id\":");
        text_append(out, number);
        text_append(out, ",\"name\":");
        put_quoted(out, r->name);
        snprintf(number, sizeof number, "%.17g", r->score);
        text_append(out, ",\"score\":");
        text_append(out, number);
        text_append(out, r->active ? ",\"active\":true" : ",\"active\":false");
        text_append(out, ",\"kind\":");
        put_quoted(out, r->kind);
        text_append_n(out, "}", 1);
    }
    text_append(out, "]}");
}

/* Checks strict UTF-8 over n bytes. It rejects lead bytes C0, C1 and F5 and above, truncated
   sequences, overlong three- and four-byte forms, surrogates and values past 0x10FFFF; two-byte
   overlongs are already excluded by the C2 lower bound. */
static bool valid_utf8(const unsigned char *s, size_t n) {
    for (size_t i = 0; i < n;) {
        unsigned char c = s[i];
        if (c < 0x80) { i++; continue; }
        size_t len = c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
        /* The n - i < len test catches a sequence cut off by the end of the input before any
           continuation byte is read. */
        if (!len || n - i < len) return false;
        /* 0x7F >> len keeps only the payload bits of the lead: 0x1F for two bytes, 0x0F for three,
           0x07 for four. */
        uint32_t v = c & (0x7F >> len);
        for (size_t k = 1; k < len; k++) {
            if ((s[i + k] & 0xC0) != 0x80) return false;
            v = (v << 6) | (s[i + k] & 0x3F);
        }
        if ((len == 3 && (v < 0x800 || (v >= 0xD800 && v <= 0xDFFF))) || (len == 4 && (v < 0x10000 || v > 0x10FFFF))) return false;
        i += len;
    }
    return true;
}

/* A cursor into a NUL-terminated text, the arena that decoded strings go into, and the first error
   code met. */
typedef struct {
    const char *at;
    Arena *arena;
    const char *error;
} Reader;

/* Keeps only the first error, so an outer caller's failure cannot overwrite the inner, more
   precise code. */
static bool fail(Reader *r, const char *error) {
    if (!r->error) r->error = error;
    return false;
}

static void skip_space(Reader *r) {
    while (*r->at == ' ' || *r->at == '\t' || *r->at == '\n' || *r->at == '\r') r->at++;
}

static bool expect(Reader *r, char c) {
    skip_space(r);
    if (*r->at != c) return fail(r, "json_syntax");
    r->at++;
    return true;
}

static int hex(char c) {
    return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
}

/* A string at the reader (after space), decoded into the arena. */
static bool read_string(Reader *r, const char **out) {
    skip_space(r);
    if (*r->at != '"') return fail(r, "json_syntax");
    const char *start = ++r->at;
    size_t n = 0;
    for (const char *p = start; *p != '"'; p++, n++) {
        if ((unsigned char)*p < 0x20) return fail(r, "json_syntax");
        if (*p == '\\' && !*++p) return fail(r, "json_syntax");
    }
    /* The second pass decodes from r->at into the n + 1 allocated bytes; the first pass has
       already proved that a closing quote exists. */
    char *text = arena_alloc(r->arena, n + 1), *o = text;
    while (*r->at != '"') {
        char c = *r->at++;
        if (c != '\\') { *o++ = c; continue; }
        c = *r->at++;
        switch (c) {
        case '"': case '\\': case '/': *o++ = c; break;
        case 'b': *o++ = '\b'; break;
        case 'f': *o++ = '\f'; break;
        case 'n': *o++ = '\n'; break;
        case 'r': *o++ = '\r'; break;
        case 't': *o++ = '\t'; break;
        case 'u': {
            uint32_t v = 0;
            for (int k = 0; k < 4; k++) {
                int d = hex(*r->at++);
                if (d < 0) return fail(r, "json_syntax");
                v = v << 4 | (uint32_t)d;
            }
            if (v == 0) return fail(r, "text_nul");
            if (v >= 0xD800 && v <= 0xDFFF) return fail(r, "json_syntax"); /* the records hold no surrogates */
            if (v < 0x80) *o++ = (char)v;
            else if (v < 0x800) { *o++ = (char)(0xC0 | v >> 6); *o++ = (char)(0x80 | (v & 0x3F)); }
            else { *o++ = (char)(0xE0 | v >> 12); *o++ = (char)(0x80 | (v >> 6 & 0x3F)); *o++ = (char)(0x80 | (v & 0x3F)); }
            break;
        }
        default: return fail(r, "json_syntax");
        }
    }
    /* Steps past the closing quote. */
    r->at++;
    *o = '\0';
    *out = text;
    return true;
}

/* Scans the JSON number grammar without converting it: an optional minus, then a lone 0 or a digit
   run led by 1 to 9, then an optional fraction and exponent that each need at least one digit.
   Either of those clears integral. For "01" the scan stops after the 0, and the caller's next
   expect fails on the 1. */
static bool read_number_text(Reader *r, const char **start, bool *integral) {
    skip_space(r);
    *start = r->at;
    *integral = true;
    if (*r->at == '-') r->at++;
    if (*r->at == '0') r->at++;
    else if (*r->at >= '1' && *r->at <= '9') while (*r->at >= '0' && *r->at <= '9') r->at++;
    else return fail(r, "json_syntax");
    if (*r->at == '.') {
        *integral = false;
        if (!(*++r->at >= '0' && *r->at <= '9')) return fail(r, "json_syntax");
        while (*r->at >= '0' && *r->at <= '9') r->at++;
    }
    if (*r->at == 'e' || *r->at == 'E') {
        *integral = false;
        r->at++;
        if (*r->at == '+' || *r->at == '-') r->at++;
        if (!(*r->at >= '0' && *r->at <= '9')) return fail(r, "json_syntax");
        while (*r->at >= '0' && *r->at <= '9') r->at++;
    }
    return true;
}

/* Refuses fractions and exponents, so 1.0 and 1e3 give json_number. strtoll re-reads the scanned
   text, and values outside int32 give i32_range; a huge digit run saturates strtoll and lands
   there too. */
static bool read_i32(Reader *r, int32_t *out) {
    const char *start;
    bool integral;
    if (!read_number_text(r, &start, &integral)) return false;
    if (!integral) return fail(r, "json_number");
    long long v = strtoll(start, NULL, 10);
    if (v < INT32_MIN || v > INT32_MAX) return fail(r, "i32_range");
    *out = (int32_t)v;
    return true;
}

/* An overflowing number such as 1e400 becomes infinity in strtod and is refused; underflow to zero
   is accepted. */
static bool read_f64(Reader *r, double *out) {
    const char *start;
    bool integral;
    if (!read_number_text(r, &start, &integral)) return false;
    *out = strtod(start, NULL);
    return isinf(*out) ? fail(r, "json_number") : true;
}

static bool read_bool(Reader *r, bool *out) {
    skip_space(r);
    if (strncmp(r->at, "true", 4) == 0) { r->at += 4; *out = true; return true; }
    if (strncmp(r->at, "false", 5) == 0) { r->at += 5; *out = false; return true; }
    return fail(r, "json_syntax");
}

/* Declared ahead because skip_value and read_object recurse into each other through skip_member. */
static bool skip_value(Reader *r, int depth);

/* The members of an object, each handed to member(); false on an error. */
static bool read_object(Reader *r, int depth, bool (*member)(Reader *, const char *key, void *), void *target) {
    /* Nesting deeper than 64 is refused before anything is read, which bounds the recursion
       through skip_value. */
    if (depth > 64) return fail(r, "json_depth");
    if (!expect(r, '{')) return false;
    skip_space(r);
    /* For an empty object, member() is never called. */
    if (*r->at == '}') { r->at++; return true; }
    for (;;) {
        const char *key;
        /* Each key is decoded, then member() must consume exactly its value. A duplicate key is
           handed over again, so its last value wins. */
        if (!read_string(r, &key) || !expect(r, ':') || !member(r, key, target)) return false;
        skip_space(r);
        if (*r->at == '}') { r->at++; return true; }
        if (!expect(r, ',')) return false;
    }
}

/* The object's depth arrives through the void pointer, and each member value is skipped one level
   deeper. */
static bool skip_member(Reader *r, const char *key, void *depth) {
    (void)key;
    return skip_value(r, *(int *)depth + 1);
}

static bool skip_value(Reader *r, int depth) {
    skip_space(r);
    const char *s;
    bool b;
    double d;
    switch (*r->at) {
    case '"': return read_string(r, &s);
    /* &depth is this call's own copy of the depth, which skip_member reads. */
    case '{': return read_object(r, depth, skip_member, &depth);
    case '[':
        /* Arrays get the same depth limit as objects. */
        if (depth > 64) return fail(r, "json_depth");
        r->at++;
        skip_space(r);
        if (*r->at == ']') { r->at++; return true; }
        for (;;) {
            if (!skip_value(r, depth + 1)) return false;
            skip_space(r);
            if (*r->at == ']') { r->at++; return true; }
            if (!expect(r, ',')) return false;
        }
    case 't': case 'f': return read_bool(r, &b);
    case 'n': if (strncmp(r->at, "null", 4) == 0) { r->at += 4; return true; } return fail(r, "json_syntax");
    /* Anything else must be a number. read_number_text fails on any other start character,
       including the NUL at the end of the text. */
    default: return read_f64(r, &d);
    }
}

/* seen holds one bit per known field, in the order of fields[]; with all five set it equals 31. */
typedef struct {
    Rec rec;
    unsigned seen;
} RecReading;

static bool rec_member(Reader *r, const char *key, void *target) {
    RecReading *reading = target;
    static const char *const fields[] = {"id", "name", "score", "active", "kind"};
    for (unsigned i = 0; i < 5; i++) {
        if (strcmp(key, fields[i]) != 0) continue;
        /* The bit is set before the value is read, so a duplicate field simply overwrites the
           earlier value. */
        reading->seen |= 1u << i;
        switch (i) {
        case 0: return read_i32(r, &reading->rec.id);
        case 1: return read_string(r, &reading->rec.name);
        case 2: return read_f64(r, &reading->rec.score);
        case 3: return read_bool(r, &reading->rec.active);
        default: return read_string(r, &reading->rec.kind);
        }
    }
    /* Unknown keys are skipped as values at depth 3, the level of a record's members. */
    return skip_value(r, 3);
}

static bool read_recs(Reader *r, Recs *recs) {
    if (!expect(r, '[')) return false;
    skip_space(r);
    if (*r->at == ']') { r->at++; return true; }
    for (;;) {
        /* Zeroed for each record so that missing fields are detected afresh. */
        RecReading reading = {{0}, 0};
        if (!read_object(r, 2, rec_member, &reading)) return false;
        /* Any unset bit fails; for example, seen 29 (bits 0, 2, 3 and 4) means name was missing. */
        if (reading.seen != 31) return fail(r, "missing_field");
        APPEND(*recs, reading.rec);
        skip_space(r);
        if (*r->at == ']') { r->at++; return true; }
        if (!expect(r, ',')) return false;
    }
}

/* A repeated items member resets length, so only the records of the last items array remain. */
static bool box_member(Reader *r, const char *key, void *recs) {
    if (strcmp(key, "items") == 0) {
        ((Recs *)recs)->length = 0;
        return read_recs(r, recs);
    }
    return skip_value(r, 2);
}

/* Validates UTF-8 over the whole text once, so the reader never checks encoding again. Returns
   NULL on success or the first error code; any non-space after the top-level object is
   json_syntax. */
static const char *decode(Arena *arena, const char *text, Recs *recs) {
    if (!valid_utf8((const unsigned char *)text, strlen(text))) return "invalid_utf8";
    Reader r = {text, arena, NULL};
    if (!read_object(&r, 1, box_member, recs)) return r.error;
    skip_space(&r);
    return *r.at ? "json_syntax" : NULL;
}

/* Builds 100000 records whose scores step by 0.25, encodes them and prints the encoded length. It
   then decodes the result and prints the count and sums, so both directions show in the output. */
int main(void) {
    Arena arena = {0};
    Recs recs = {0};
    char buffer[32];
    double score = 0.0;
    for (int32_t i = 0; i < 100000; i += 1) {
        score += 0.25;
        /* active is true for every third record; name and kind are filled in below. */
        Rec rec = {i, NULL, score, i % 3 == 0, NULL};
        snprintf(buffer, sizeof buffer, "record %d", i);
        rec.name = arena_strdup(&arena, buffer);
        snprintf(buffer, sizeof buffer, "k%d", i % 10);
        rec.kind = arena_strdup(&arena, buffer);
        APPEND(recs, rec);
    }
    Text text = {0};
    encode(&text, &recs);
    printf("%zu\n", text.length);
    Recs decoded = {0};
    const char *error = decode(&arena, text.data, &decoded);
    if (error) {
        printf("%s\n", error);
        return 0;
    }
    int64_t ids = 0;
    int32_t chars = 0, active = 0;
    double scores = 0.0;
    for (int32_t i = 0; i < decoded.length; i++) {
        ids += decoded.items[i].id;
        chars += (int32_t)(strlen(decoded.items[i].name) + strlen(decoded.items[i].kind));
        active += decoded.items[i].active;
        scores += decoded.items[i].score;
    }
    printf("%d\n%lld\n%d\n%d\n%.17g\n", decoded.length, (long long)ids, chars, active, scores);
    return 0;
}

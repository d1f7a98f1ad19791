/*
 * Slices a short UTF-8 string into one-code-point pieces two million times. Each piece is copied
 * into the arena, and its code point and length are folded into a total modulo 999983. The string
 * is validated and its code points are counted once beforehand.
 */
#include "twin.h"

/* The strict UTF-8 sequence at p (up to end): its length with its code point
 * in *cp, or 0 when it is not valid. */
static int sequence(const unsigned char *p, const unsigned char *end, uint32_t *cp) {
    unsigned char lead = p[0];
    if (lead < 0x80) {
        *cp = lead;
        return 1;
    }
    int length;
    uint32_t value, minimum;
    if (lead >= 0xC2 && lead <= 0xDF) length = 2, value = lead & 0x1F, minimum = 0x80;
    else if (lead >= 0xE0 && lead <= 0xEF) length = 3, value = lead & 0x0F, minimum = 0x800;
    else if (lead >= 0xF0 && lead <= 0xF4) length = 4, value = lead & 0x07, minimum = 0x10000;
    else return 0;
    /* A lead that promises more bytes than remain before end is refused. */
    if (end - p < length) return 0;
    for (int i = 1; i < length; i++) {
        if ((p[i] & 0xC0) != 0x80) return 0;
        value = value << 6 | (p[i] & 0x3F);
    }
    /* The per-length minimum rejects overlong forms; the other tests reject values past 0x10FFFF
       (F4 leads followed by bytes above 8F) and surrogates. */
    if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
    *cp = value;
    return length;
}

int main(void) {
    Arena arena = {0};
    const unsigned char *s = (const unsigned char *)"a\xc3\xa9";
    const unsigned char *end = s + strlen((const char *)s);
    /* Validated and counted once; then walked with a cursor. */
    int32_t n = 0;
    uint32_t cp;
    for (const unsigned char *p = s; p < end; n++) {
        int length = sequence(p, end, &cp);
        /* Exits with status 1 on any invalid sequence. */
        if (!length) return 1;
        p += length;
    }
    int32_t total = 0;
    for (int32_t round = 0; round < 2000000; round += 1) {
        const unsigned char *at = s;
        for (int32_t i = 0; i < n; i += 1) {
            /* The walk reuses the count n and does not re-check length, relying on the first pass
               having validated every sequence. */
            int length = sequence(at, end, &cp);
            const char *one = arena_strndup(&arena, (const char *)at, (size_t)length);
            at += length;
            total = (total + (int32_t)cp + (int32_t)strlen(one)) % 999983;
        }
    }
    printf("%d\n", total);
    return 0;
}

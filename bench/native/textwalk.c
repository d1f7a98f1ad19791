#include "twin.h"

/* A text walked by index, character by character: Turkish-like text (one of
 * ş, é, € or an emoji about every seventh character), checked once, then read
 * with a cursor, each character also copied out as a one-character text. The
 * first argument is the character count. */

/* Length of the strict UTF-8 sequence at s, or 0 when there is none. */
static int sequence(const unsigned char *s, uint32_t *codepoint) {
    unsigned char lead = s[0];
    int n;
    uint32_t min, v;
    if (lead < 0x80) {
        *codepoint = lead;
        return 1;
    }
    if (lead >= 0xC2 && lead <= 0xDF) n = 2, min = 0x80, v = lead & 0x1F;
    else if (lead >= 0xE0 && lead <= 0xEF) n = 3, min = 0x800, v = lead & 0x0F;
    else if (lead >= 0xF0 && lead <= 0xF4) n = 4, min = 0x10000, v = lead & 0x07;
    else return 0;
    for (int i = 1; i < n; i++) {
        if ((s[i] & 0xC0) != 0x80) return 0;
        v = (v << 6) | (s[i] & 0x3F);
    }
    if (v < min || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return 0;
    *codepoint = v;
    return n;
}

int main(int argc, char **argv) {
    int32_t n = argc > 1 ? atoi(argv[1]) : 20000;
    /* Six ASCII characters and then one of ş, é, €, an emoji: 28 characters. */
    const char *unit = "lorem şipsum édolor €sit am😀";
    Text text = {0};
    text_append(&text, "");
    for (int32_t i = 0; i < n / 28; i++) text_append(&text, unit);
    size_t tail = 0;
    for (int32_t i = 0; i < n % 28; i++) {
        uint32_t c;
        tail += (size_t)sequence((const unsigned char *)unit + tail, &c);
    }
    text_append_n(&text, unit, tail);
    const unsigned char *s = (const unsigned char *)text.data;
    int32_t count = 0;
    for (size_t at = 0; at < text.length; count++) {
        uint32_t c;
        int step = sequence(s + at, &c);
        if (!step) return 1;
        at += (size_t)step;
    }
    Arena arena = {0};
    int32_t wide = 0;
    size_t bytes = 0, at = 0;
    for (int32_t i = 0; i < count; i++) {
        uint32_t c;
        int step = sequence(s + at, &c);
        if (c > 127) wide++;
        const char *one = arena_strndup(&arena, (const char *)s + at, (size_t)step);
        bytes += strlen(one);
        at += (size_t)step;
    }
    printf("%d\n%d\n%zu\n", count, wide, bytes);
    return 0;
}

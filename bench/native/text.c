/*
 * Builds a text of repeated ten-word lines until it passes ten million bytes, splits it into lines
 * and each line into words, and rejoins the words with commas. It also finds "gamma" in each line
 * and finally replaces every "beta", printing lengths and counts.
 */
#include "twin.h"

/* The parts of s between separators, each copied, in one scan. */
static void split(Arena *arena, const char *s, const char *sep, const char ***items, int32_t *count) {
    LIST(const char *) parts = {0};
    size_t n = strlen(sep);
    const char *at;
    /* Each separator found closes one part, and the rest after the last separator is always added
       as the final part. The text ends in a newline, so its last line is an empty part. */
    while ((at = strstr(s, sep))) {
        APPEND(parts, arena_strndup(arena, s, (size_t)(at - s)));
        s = at + n;
    }
    APPEND(parts, arena_strdup(arena, s));
    *items = parts.items;
    *count = parts.length;
}

/* Code points before the first match, or -1. */
static int32_t find(const char *s, const char *pattern) {
    const char *at = strstr(s, pattern);
    if (!at) return -1;
    int32_t count = 0;
    /* Counts only bytes that are not UTF-8 continuation bytes, so a multi-byte character counts
       once. */
    for (const char *p = s; p < at; p++) count += ((unsigned char)*p & 0xC0) != 0x80;
    return count;
}

static char *replace(Arena *arena, const char *s, const char *pattern, const char *with) {
    size_t p = strlen(pattern), w = strlen(with), matches = 0;
    for (const char *at = s; (at = strstr(at, pattern)); at += p) matches++;
    /* The output size is exact, since matches are counted without overlap, just as the copy loop
       finds them. */
    char *out = arena_alloc(arena, strlen(s) - matches * p + matches * w + 1), *o = out;
    const char *at;
    while ((at = strstr(s, pattern))) {
        memcpy(o, s, (size_t)(at - s));
        o += at - s;
        memcpy(o, with, w);
        o += w;
        s = at + p;
    }
    strcpy(o, s);
    return out;
}

int main(void) {
    Arena arena = {0};
    const char *line = "alpha beta gamma delta epsilon zeta eta theta iota kappa\n";
    Text text = {0};
    while (text.length < 10000000) text_append(&text, line);
    int32_t found = 0, words = 0;
    Text joined = {0};
    const char **lines;
    int32_t line_count;
    split(&arena, text.data, "\n", &lines, &line_count);
    for (int32_t i = 0; i < line_count; i++) {
        int32_t at = find(lines[i], "gamma");
        found += at < 0 ? 0 : at;
        const char **parts;
        int32_t part_count;
        split(&arena, lines[i], " ", &parts, &part_count);
        words += part_count;
        Text csv = {0};
        text_append(&csv, "");
        for (int32_t j = 0; j < part_count; j++) {
            if (csv.length > 0) text_append(&csv, ",");
            text_append(&csv, parts[j]);
        }
        text_append(&joined, csv.data);
        free(csv.data);
    }
    printf("%zu\n", strlen(replace(&arena, text.data, "beta", "BETA")));
    printf("%d\n%d\n%zu\n", found, words, joined.length);
    return 0;
}

/* What the hand-written C twins share: lists grown by appends (doubling), a
 * bump arena for the many small strings a program makes, and a text buffer
 * grown by appends, the way a C programmer writes them. A failed allocation
 * ends the program; the twins never free. */
#ifndef TWIN_H
#define TWIN_H

#include <stdbool.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Returns p unchanged when it is not null; on null it prints to stderr and ends the process with
   status 1, so no caller ever sees a null pointer or needs an error path. */
static inline void *checked(void *p) {
    if (!p) {
        fputs("out of memory\n", stderr);
        exit(1);
    }
    return p;
}

/* A zero-initialised list (items null, length and capacity 0) is empty and ready for APPEND,
   because realloc of a null pointer allocates. Each LIST(T) written out is a distinct anonymous
   struct type, so two lists declared separately are not assignable to each other. */
#define LIST(T) struct { T *items; int32_t length, capacity; }
/* Capacity goes 0, 8, 16, 32 and so on; `list` is evaluated several times, so it must be an
   expression without side effects. Pointers into items may move whenever the list grows. */
#define APPEND(list, item)                                                                             \
    do {                                                                                               \
        if ((list).length == (list).capacity) {                                                        \
            (list).capacity = (list).capacity ? 2 * (list).capacity : 8;                               \
            (list).items = checked(realloc((list).items, (size_t)(list).capacity * sizeof *(list).items)); \
        }                                                                                              \
        (list).items[(list).length++] = (item);                                                        \
    } while (0)

/* next points at the free bytes of the current block and room counts them; a zero arena has room
   0, so its first allocation mallocs a block. */
typedef struct {
    char *next;
    size_t room;
} Arena;

static inline void *arena_alloc(Arena *arena, size_t n) {
    /* Rounds up to a multiple of 8, which keeps every returned pointer 8-byte aligned within a
       block: 13 becomes 16, 16 stays 16. */
    n = (n + 7) & ~(size_t)7;
    /* When the request does not fit, the rest of the old block is left unused and a new block is
       taken: 1 MiB, or exactly n when n is larger (a 3 MiB request gets a 3 MiB block). */
    if (arena->room < n) {
        size_t block = n > (1u << 20) ? n : (1u << 20);
        arena->next = checked(malloc(block));
        arena->room = block;
    }
    void *p = arena->next;
    arena->next += n;
    arena->room -= n;
    return p;
}

/* Copies exactly n bytes, even NULs among them, and adds a terminator, so n + 1 bytes are
   reserved. */
static inline char *arena_strndup(Arena *arena, const char *s, size_t n) {
    char *copy = arena_alloc(arena, n + 1);
    memcpy(copy, s, n);
    copy[n] = '\0';
    return copy;
}

static inline char *arena_strdup(Arena *arena, const char *s) { return arena_strndup(arena, s, strlen(s)); }

typedef struct {
    char *data;
    size_t length, capacity;
} Text;

/* The + 1 keeps room for the terminator. Capacity starts at 64 and doubles until it fits: length
   60 plus n 10 needs 71, so 64 becomes 128. s must not point into t's own data, which realloc may
   move. */
static inline void text_append_n(Text *t, const char *s, size_t n) {
    if (t->length + n + 1 > t->capacity) {
        size_t capacity = t->capacity ? t->capacity : 64;
        while (capacity < t->length + n + 1) capacity *= 2;
        t->data = checked(realloc(t->data, capacity));
        t->capacity = capacity;
    }
    memcpy(t->data + t->length, s, n);
    t->length += n;
    t->data[t->length] = '\0';
}

/* s must be NUL-terminated; appending "" to a zero Text still allocates, so data becomes an empty
   C string. */
static inline void text_append(Text *t, const char *s) { text_append_n(t, s, strlen(s)); }

#endif

/* Arenas, regions and the runtime context: where every runtime value lives,
 * how much memory and call depth a run may use, and how a fatal error ends it.
 *
 * Generated C programs, the interpreter and the tools call these functions by
 * their C names; record fields keep their order because emitted code and
 * other runtime modules read them directly. */
#ifndef VEXLA_MEMORY_H
#define VEXLA_MEMORY_H

#include <setjmp.h>
#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__cplusplus)
#define VEXLA_NORETURN [[noreturn]]
#elif defined(__GNUC__)
#define VEXLA_NORETURN __attribute__((noreturn))
#else
#define VEXLA_NORETURN _Noreturn
#endif

/* A function that only ends the run: kept out of its callers' fast paths. */
#if defined(__GNUC__)
#define VEXLA_COLD __attribute__((cold))
#else
#define VEXLA_COLD
#endif

/* Block size of the arena that owns one value of a generated program. */
#define VEXLA_VALUE_ARENA_CAPACITY 4096

/* Memory that no value may be read from (a cached block, a parked spare
 * arena) is poisoned in sanitizer builds, so a read of it is still reported. */
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define VEXLA_POISON(address, size) ASAN_POISON_MEMORY_REGION((address), (size))
#define VEXLA_UNPOISON(address, size) ASAN_UNPOISON_MEMORY_REGION((address), (size))
#else
#define VEXLA_POISON(address, size) ((void)(address), (void)(size))
#define VEXLA_UNPOISON(address, size) ((void)(address), (void)(size))
#endif

/* Defaults of a run; a limits field left 0 keeps its default. */
#define VEXLA_DEFAULT_MEMORY_LIMIT 268435456u
#define VEXLA_DEFAULT_CALL_DEPTH_LIMIT 64u
#define VEXLA_DEFAULT_ARENA_BLOCK_SIZE 1048576u
#define VEXLA_REGION_BLOCK_SIZE 4096u

typedef struct VexlaRuntime VexlaRuntime;
typedef struct VexlaArena VexlaArena;

typedef struct VexlaArenaBlock {
    unsigned char *data;
    uint64_t capacity;
    uint64_t used;
    struct VexlaArenaBlock *next;
} VexlaArenaBlock;

/* Charged 64 bytes to its context; each block its capacity plus 32. */
struct VexlaArena {
    VexlaArenaBlock *first;
    VexlaArenaBlock *current;
    uint64_t block_size;
    uint64_t bytes_allocated;
    VexlaArena *parent;  /* the arena a region pushed this one over */
    VexlaRuntime *owner; /* NULL when made outside a context */
    VexlaArena *next;    /* newer arena of the owning context */
    VexlaArena *prev;    /* older arena of the owning context */
};

/* A heap object: the header sits in front of its payload; charged payload + 32. */
typedef struct VexlaRtObject {
    VexlaRuntime *owner;
    uint64_t total_size;
    struct VexlaRtObject *prev; /* newer */
    struct VexlaRtObject *next; /* older */
} VexlaRtObject;

/* A resource (connection, descriptor, socket) whose destructor runs when it is
 * released or when its run ends; charged payload + 48. */
typedef struct VexlaResource {
    VexlaRuntime *owner;
    uint64_t total_size;
    struct VexlaResource *prev; /* newer */
    struct VexlaResource *next; /* older */
    void (*destructor)(void *payload);
} VexlaResource;

/* One run: its recovery point, its limits and everything it owns. */
struct VexlaRuntime {
    jmp_buf recovery;
    VexlaRuntime *previous;   /* the outer context, restored at the end */
    VexlaArena *saved_arena;  /* the active arena when the run started */
    VexlaArena *arenas;       /* newest arena (list through next/prev) */
    VexlaRtObject *objects;   /* newest first */
    VexlaResource *resources; /* newest first */
    uint32_t ok;              /* 1 when the run's function returned */
    uint64_t memory_limit;
    uint32_t call_depth_limit;
    uint64_t memory_used;
    uint32_t call_depth;
};

typedef struct VexlaRuntimeLimits {
    uint64_t memory_limit;
    uint32_t call_depth_limit;
} VexlaRuntimeLimits;

typedef struct VexlaRegionFrame {
    VexlaArena *parent;
    VexlaArena *arena;
} VexlaRegionFrame;

/* The language's only array type: i32 items living in an arena. */
typedef struct VexlaArray_i32 {
    int32_t *items;
    int32_t length;
    int32_t capacity;
} VexlaArray_i32;

typedef struct VexlaArenaMark {
    VexlaArena *arena;
    VexlaArenaBlock *block;
    uint64_t used;
} VexlaArenaMark;

/* Text shorter than 24 bytes is kept inline with its NUL, longer text in an arena. */
typedef struct VexlaInlineText {
    unsigned char is_inline;
    uint64_t length;
    union {
        char inline_data[24];
        struct {
            char *data;
            uint64_t capacity; /* length + 1 */
        } heap;
    } storage;
} VexlaInlineText;

/* ---- arenas ---- */
/* Block size 0 means 1 MiB. */
VexlaArena *vexla_arena_create(uint64_t block_size);
/* 8-byte aligned; n 0 gives NULL. A NULL arena stands for the active one. */
void *vexla_arena_alloc(VexlaArena *arena, size_t n);
void *vexla_arena_alloc_zero(VexlaArena *arena, size_t n);
/* vexla_arena_alloc without a call when the arena's current block has room,
 * as it has for most small values: the same bytes, the same accounting. */
static inline void *vexla_arena_alloc_fast(VexlaArena *arena, size_t n) {
    VexlaArenaBlock *block = arena ? arena->current : NULL;
    uint64_t rounded = ((uint64_t)n + 7) & ~(uint64_t)7;
    if (!block || n == 0 || n > SIZE_MAX - 7 || block->capacity - block->used < rounded) {
        return vexla_arena_alloc(arena, n);
    }
    void *result = block->data + block->used;
    block->used += rounded;
    arena->bytes_allocated += rounded;
    return result;
}
/* Grows an allocation that is alone in its block to n bytes, keeping its
 * contents (the memory may move); the growth is charged. NULL, with nothing
 * changed, when ptr is not the only allocation of a block of the arena. */
void *vexla_arena_grow_sole(VexlaArena *arena, void *ptr, size_t n);
void vexla_arena_reset(VexlaArena *arena);
void vexla_arena_destroy(VexlaArena *arena);
VexlaArena *vexla_get_active_arena(void);
void vexla_set_active_arena(VexlaArena *arena);
void vexla_value_owner_drop(VexlaArena **owner);
/* The drop that generated code writes on every way out of a binding's scope:
 * an empty slot, the common case, is decided here without a call, so the
 * compiler can see through it and still inline the function around it. */
static inline void vexla_owner_drop_if_set(VexlaArena **owner) {
    if (*owner) vexla_value_owner_drop(owner);
}
/* A binding that generated code binds again and again (in a loop) keeps
 * one spare arena: the arena of its last value, parked where that value's
 * scope drops it, so the next value takes it instead of a new one and a
 * steady loop makes and destroys no arena. Only an arena that never grew
 * past its first block of VEXLA_VALUE_ARENA_CAPACITY bytes is parked, reset
 * to that block (its charge stays that of a new arena) and poisoned; any
 * other arena, or one met while a spare is already parked, is destroyed.
 * The spare is dropped like an owner (vexla_owner_drop_if_set). */
static inline VexlaArena *vexla_owner_spare_take(VexlaArena **spare) {
    VexlaArena *arena = *spare;
    if (!arena) return vexla_arena_create(VEXLA_VALUE_ARENA_CAPACITY);
    *spare = NULL;
    VEXLA_UNPOISON(arena->first->data, arena->first->capacity);
    return arena;
}
static inline void vexla_owner_park(VexlaArena **owner, VexlaArena **spare) {
    VexlaArena *arena = *owner;
    if (!arena) return;
    *owner = NULL;
    VexlaArenaBlock *first = arena->first;
    if (*spare || !first || first->next || first->capacity != VEXLA_VALUE_ARENA_CAPACITY) {
        vexla_arena_destroy(arena);
        return;
    }
    first->used = 0;
    arena->current = first;
    arena->bytes_allocated = 0;
    arena->block_size = VEXLA_VALUE_ARENA_CAPACITY;
    VEXLA_POISON(first->data, first->capacity);
    *spare = arena;
}
VexlaArenaMark vexla_arena_mark(void);
void vexla_arena_rewind(const VexlaArenaMark *mark);

/* ---- regions ---- */
VexlaRegionFrame vexla_region_enter(void);
void vexla_region_leave(VexlaRegionFrame *frame);

/* ---- runtime context ---- */
typedef void (*VexlaRunFunction)(void *data);

/* 1 when fn returned, 0 when a fatal error ended the run. */
int vexla_runtime_execute(VexlaRunFunction fn, void *data);
int vexla_runtime_execute_limits(VexlaRunFunction fn, void *data, const VexlaRuntimeLimits *limits);

/* Ends the current run (callers print their message first); with no context
 * it ends the process with status 1. */
VEXLA_NORETURN void vexla_runtime_abort(void);
/* Prints "Vexla Runtime: <message>" on stderr and aborts the run. */
VEXLA_NORETURN void runtime_fail(const char *message);

void vexla_runtime_call_enter(void);
void vexla_runtime_call_leave(void);
void vexla_runtime_init(void);
void vexla_runtime_shutdown(void);

/* Fatal errors inside a context are handed to this hook. The default jumps
 * back to the context's recovery point, which suits C callers. A C++ host
 * must not be jumped over: it installs a hook that throws, catches the
 * exception around vexla_runtime_execute*, and then calls
 * vexla_runtime_release(vexla_runtime_current()). A hook that returns ends
 * the process with status 1. Passing NULL restores the default; the previous
 * hook is returned. */
typedef void (*VexlaFatalHook)(VexlaRuntime *context);
VexlaFatalHook vexla_runtime_set_fatal_hook(VexlaFatalHook hook);
VexlaRuntime *vexla_runtime_current(void);
/* Releases a context left current by a thrown fatal error (and any context
 * started inside it): resources newest first, the saved active arena back,
 * every arena and object freed, the outer context current again. Returns the
 * context's ok flag; a context that is not current (or an outer one of the
 * current) is left alone and 0 is returned. */
int vexla_runtime_release(VexlaRuntime *context);

/* ---- objects and resources ---- */
void *vexla_rt_object_alloc(size_t size);
void vexla_rt_object_free(void *payload);
void *vexla_resource_register(size_t size, void (*destructor)(void *payload));
void vexla_resource_release(void *payload);

/* ---- strings (arena NULL: the active arena) ---- */
char *vexla_string_concat(VexlaArena *arena, const char *a, const char *b);
char *vexla_string_copy(VexlaArena *arena, const char *s);
int32_t vexla_string_length(const char *s);
VexlaInlineText vexla_text_inline_new(VexlaArena *arena, const char *s);
const char *vexla_text_inline_data(const VexlaInlineText *text);

/* Checks shared by the runtime's modules: a size product that fails the run
 * on overflow, and a size that must fit in i32. */
size_t vexla_size_mul(size_t count, size_t element_size);
int32_t vexla_size_to_i32(size_t size);

/* ---- arrays (arena NULL: the active arena) ---- */
VexlaArray_i32 vexla_array_i32_create(VexlaArena *arena, int32_t capacity);
VexlaArray_i32 vexla_array_i32_copy(VexlaArena *arena, VexlaArray_i32 source);
int32_t vexla_array_i32_push(VexlaArena *arena, VexlaArray_i32 *array, int32_t value);
int32_t vexla_array_i32_get(const VexlaArray_i32 *array, int32_t index);
void vexla_array_i32_set(VexlaArray_i32 *array, int32_t index, int32_t value);

/* ---- generic-list helpers of emitted code ---- */
size_t vexla_list_storage_bytes(int32_t length, size_t element_size);
int32_t vexla_list_append_length(int32_t length);
void vexla_list_check_index(int32_t length, int32_t index);
/* The failure of an index check that emitted code makes inline: the list's
 * length is negative, or else the index is out of range. */
VEXLA_NORETURN VEXLA_COLD void vexla_list_index_fail(int32_t length);

void vexla_assert(bool condition, const char *message);

#ifdef __cplusplus
}
#endif

#endif

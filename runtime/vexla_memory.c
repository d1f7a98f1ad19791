/* Arenas, regions, the runtime context, objects, resources, and the string,
 * array and list helpers built on them. */
#include "vexla_memory.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "vexla_support.h"

/* Fatal texts of this module (the runtime speaks Turkish only). */
static const char MSG_ELEMENT_SIZE_OVERFLOW[] = "Tahsis eleman boyutu tasmasi";
static const char MSG_LENGTH_OUT_OF_I32[] = "Metin uzunlugu i32 araligi disinda";
static const char MSG_CALL_DEPTH[] = "Runtime cagri derinligi siniri asildi";
static const char MSG_BLOCK_SIZE_OVERFLOW[] = "Arena blok boyutu tasmasi";
static const char MSG_MEMORY_LIMIT[] = "Runtime bellek siniri asildi";
static const char MSG_INVALID_RESOURCE[] = "Gecersiz runtime kaynak kaydi";
static const char MSG_RESOURCE_SIZE_OVERFLOW[] = "Runtime kaynak boyutu tasmasi";
static const char MSG_RESOURCE_NO_MEMORY[] = "Runtime kaynak kaydi icin bellek ayrilamadi";
static const char MSG_INVALID_ARRAY[] = "Dizi gecersiz kapasite veya uzunluk";
static const char MSG_ARRAY_GROWTH[] = "Dizi kapasite buyume siniri asildi";
static const char MSG_INVALID_LIST_LENGTH[] = "Liste uzunlugu gecersiz";
static const char MSG_LIST_LENGTH_LIMIT[] = "Liste uzunluk siniri asildi";
static const char MSG_LIST_INDEX[] = "Liste sinir disi indeks";

/* Whole lines that callers print themselves before calling vexla_runtime_abort, so they carry no
   "Vexla Runtime:" prefix from runtime_fail; the ones with %zu or %d are printf formats fed by
   their call sites. */
static const char LINE_ALLOC_SIZE_OVERFLOW[] = "Vexla Fatal: Arena tahsis boyutu tasmasi.\n";
static const char LINE_BUFFER_NO_MEMORY[] = "Vexla Fatal: Arena tamponu icin bellek ayrilamadi (Boyut: %zu bayt).\n";
static const char LINE_BLOCK_NO_MEMORY[] = "Vexla Fatal: Arena blok yapisi icin bellek ayrilamadi.\n";
static const char LINE_ARENA_NO_MEMORY[] = "Vexla Fatal: Arena yoneticisi icin bellek ayrilamadi.\n";
static const char LINE_OBJECT_SIZE_OVERFLOW[] = "Vexla Fatal: Runtime tahsis boyutu tasmasi.\n";
static const char LINE_OBJECT_NO_MEMORY[] = "Vexla Fatal: Runtime nesnesi icin bellek ayrilamadi.\n";
static const char LINE_CONTEXT_NO_MEMORY[] = "Vexla Fatal: Runtime hata baglami icin bellek ayrilamadi.\n";
static const char LINE_SHUTDOWN_NOT_REGISTERED[] = "Vexla Fatal: Runtime kapanis temizligi kaydedilemedi.\n";
static const char LINE_ARRAY_GET_BOUNDS[] = "Vexla Calisma Zamani Hatasi: Dizi sinir disi erisim (Index: %d, Boyut: %d)\n";
static const char LINE_ARRAY_SET_BOUNDS[] = "Vexla Calisma Zamani Hatasi: Dizi sinir disi atama (Index: %d, Boyut: %d)\n";
static const char LINE_ASSERT[] = "Vexla Assert: %s\n";

enum {
    /* Byte amounts counted against a context's memory_limit for each record; the static asserts
       below tie each charge to the real struct size, so the accounting follows the layout. */
    ARENA_CHARGE = 64,
    BLOCK_HEADER_CHARGE = 32,
    OBJECT_HEADER = 32,
    /* Also the payload offset of a resource: the payload starts 48 bytes after the record, so the
       record only has to fit, hence "<=" in its assert. */
    RESOURCE_HEADER = 48,
    /* Region blocks and arena records kept for reuse; enough for the nesting
     * depth of ordinary programs without holding much memory. */
    BLOCK_CACHE_LIMIT = 64,
    ARENA_CACHE_LIMIT = 64,
};

_Static_assert(sizeof(VexlaArena) == ARENA_CHARGE, "an arena record is charged as 64 bytes");
_Static_assert(sizeof(VexlaArenaBlock) == BLOCK_HEADER_CHARGE, "a block record is charged as 32 bytes");
_Static_assert(sizeof(VexlaRtObject) == OBJECT_HEADER, "an object header is 32 bytes");
_Static_assert(sizeof(VexlaResource) <= RESOURCE_HEADER, "a resource header fits in 48 bytes");

/* Process-wide state: one thread. */
static VexlaArena *active_arena;
/* Innermost running context; outer ones hang off its previous field, and it is NULL outside any
   run. */
static VexlaRuntime *current_context;
/* Set once vexla_runtime_shutdown is registered with atexit, so later init calls do not register
   it again. */
static int shutdown_registered;
/* NULL means the default: longjmp to the context's recovery point. */
static VexlaFatalHook fatal_hook;
/* Non-zero while a context is being released: a fatal error then cannot
 * unwind into a half-released context, so it ends the process instead. */
static int release_depth;

/* LIFO stack through each block's next, holding only blocks of VEXLA_REGION_BLOCK_SIZE capacity;
   the count keeps it at BLOCK_CACHE_LIMIT. */
static VexlaArenaBlock *cached_blocks;
static int cached_block_count;
/* Spare arena records, stacked through next; their other fields are stale until arena_new sets
   them. */
static VexlaArena *cached_arenas;
static int cached_arena_count;

/* ---- failure ---- */

void vexla_runtime_abort(void) {
    /* Checked first: _Exit skips atexit handlers, so shutdown never walks arenas that are half
       freed, and stdio is flushed by hand because _Exit need not flush it. */
    if (release_depth > 0) {
        fflush(stdout);
        fflush(stderr);
        _Exit(1);
    }
    VexlaRuntime *context = current_context;
    /* With no run to end, exit(1) also runs the registered vexla_runtime_shutdown. */
    if (!context) exit(1);
    if (fatal_hook) {
        /* A hook is expected to leave by throwing; if it returns, the process ends here. */
        fatal_hook(context);
        exit(1);
    }
    /* Lands in vexla_runtime_execute_limits with setjmp returning 1, so ok stays 0 and the context
       is released there. */
    longjmp(context->recovery, 1);
}

void runtime_fail(const char *message) {
    /* Without this flush, buffered stdout could come out after the error line on stderr. */
    fflush(stdout); /* what the program printed before stays before the error line */
    fprintf(stderr, "Vexla Runtime: %s\n", message ? message : "");
    vexla_runtime_abort();
}

VexlaFatalHook vexla_runtime_set_fatal_hook(VexlaFatalHook hook) {
    VexlaFatalHook previous = fatal_hook;
    fatal_hook = hook;
    return previous;
}

/* ---- memory charges ---- */

/* The test runs before the charge, so the charged total never passes the limit. */
static void charge(VexlaRuntime *context, uint64_t amount) {
    if (!context) return;
    /* Written as a subtraction so used + amount cannot wrap; it relies on used never passing the
       limit. Example: limit 100, used 90: amount 20 fails (10 < 20), amount 10 is allowed and used
       becomes 100. runtime_fail does not return, so a failed charge is never added. */
    if (context->memory_limit - context->memory_used < amount) runtime_fail(MSG_MEMORY_LIMIT);
    context->memory_used += amount;
}

static void uncharge(VexlaRuntime *context, uint64_t amount) {
    if (!context) return;
    /* Clamps at zero instead of wrapping when more is returned than was counted. */
    context->memory_used = amount <= context->memory_used ? context->memory_used - amount : 0;
}

/* ---- blocks ---- */

static VexlaArenaBlock *block_from_cache(void) {
    /* Precondition: the cache is not empty. The buffer was poisoned when the block was parked, so
       it is unpoisoned before any byte of it is handed out. */
    VexlaArenaBlock *block = cached_blocks;
    cached_blocks = block->next;
    cached_block_count--;
    VEXLA_UNPOISON(block->data, VEXLA_REGION_BLOCK_SIZE);
    block->used = 0;
    block->next = NULL;
    return block;
}

/* Charges capacity + 32 to the owner; NULL (after printing why) when the
 * memory cannot be had. The caller aborts. */
static VexlaArenaBlock *block_create(VexlaRuntime *owner, uint64_t size) {
    if (size > UINT64_MAX - BLOCK_HEADER_CHARGE) runtime_fail(MSG_BLOCK_SIZE_OVERFLOW);
    /* Charged before any memory is taken, so hitting the limit leaves nothing to undo; the two
       failure paths below give the charge back. */
    charge(owner, size + BLOCK_HEADER_CHARGE);
    /* Only a request of exactly the region block size may take a cached block, since every cached
       block has that capacity. */
    if (size == VEXLA_REGION_BLOCK_SIZE && cached_blocks) return block_from_cache();
    VexlaArenaBlock *block = malloc(sizeof *block);
    if (!block) {
        uncharge(owner, size + BLOCK_HEADER_CHARGE);
        fputs(LINE_BLOCK_NO_MEMORY, stderr);
        return NULL;
    }
    block->data = malloc((size_t)size);
    if (!block->data) {
        free(block);
        uncharge(owner, size + BLOCK_HEADER_CHARGE);
        fprintf(stderr, LINE_BUFFER_NO_MEMORY, (size_t)size);
        return NULL;
    }
    block->capacity = size;
    block->used = 0;
    block->next = NULL;
    return block;
}

/* A cached block's buffer is poisoned, so a value used after its region was
 * left is still reported; the records stay readable: the leak checker
 * follows them to the buffers. */
static void block_free(VexlaRuntime *owner, VexlaArenaBlock *block) {
    /* The charge is given back even when the block is cached: a parked block counts against no
       context. */
    uncharge(owner, block->capacity + BLOCK_HEADER_CHARGE);
    if (block->capacity == VEXLA_REGION_BLOCK_SIZE && cached_block_count < BLOCK_CACHE_LIMIT) {
        block->next = cached_blocks;
        cached_blocks = block;
        cached_block_count++;
        VEXLA_POISON(block->data, VEXLA_REGION_BLOCK_SIZE);
        return;
    }
    free(block->data);
    free(block);
}

/* block_from_cache brings the block count back to zero as it pops, but the arena loop does not
   count, so its counter is reset after the loop. */
static void drain_caches(void) {
    while (cached_blocks) {
        VexlaArenaBlock *block = block_from_cache();
        free(block->data);
        free(block);
    }
    while (cached_arenas) {
        VexlaArena *arena = cached_arenas;
        cached_arenas = arena->next;
        free(arena);
    }
    cached_arena_count = 0;
}

/* ---- arenas ---- */

static VexlaArena *arena_record_new(void) {
    /* Pops a cached record when there is one; otherwise malloc, whose NULL arena_new handles. */
    VexlaArena *arena = cached_arenas;
    if (!arena) return malloc(sizeof *arena);
    cached_arenas = arena->next;
    cached_arena_count--;
    return arena;
}

static void arena_record_free(VexlaArena *arena) {
    /* Records past the limit go back to malloc; the others are pushed onto the spare stack. */
    if (cached_arena_count >= ARENA_CACHE_LIMIT) {
        free(arena);
        return;
    }
    arena->next = cached_arenas;
    cached_arenas = arena;
    cached_arena_count++;
}

/* context->arenas is the newest arena: the new one becomes the head, its prev points at the older
   head, and that older head's next points at the new one. With no context the record stays
   unlinked. */
static void arena_link(VexlaRuntime *context, VexlaArena *arena) {
    arena->next = NULL;
    arena->prev = NULL;
    if (!context) return;
    arena->prev = context->arenas;
    if (context->arenas) context->arenas->next = arena;
    context->arenas = arena;
}

/* Splices the arena out; if it was the head, the head moves to the next older arena. */
static void arena_unlink(VexlaArena *arena) {
    VexlaRuntime *context = arena->owner;
    if (arena->next) arena->next->prev = arena->prev;
    if (arena->prev) arena->prev->next = arena->next;
    if (context && context->arenas == arena) context->arenas = arena->prev;
    arena->next = NULL;
    arena->prev = NULL;
}

/* A linked, charged arena record; its first block is made now or, for a
 * region, by its first allocation. */
static VexlaArena *arena_new(uint64_t block_size, int with_first_block) {
    if (block_size == 0) block_size = VEXLA_DEFAULT_ARENA_BLOCK_SIZE;
    /* The same bound block_create checks, tested here before the arena record is charged. */
    if (block_size > UINT64_MAX - BLOCK_HEADER_CHARGE) runtime_fail(MSG_BLOCK_SIZE_OVERFLOW);
    VexlaRuntime *context = current_context;
    charge(context, ARENA_CHARGE);
    VexlaArena *arena = arena_record_new();
    if (!arena) {
        uncharge(context, ARENA_CHARGE);
        fputs(LINE_ARENA_NO_MEMORY, stderr);
        vexla_runtime_abort();
    }
    arena->first = NULL;
    arena->current = NULL;
    arena->block_size = block_size;
    arena->bytes_allocated = 0;
    arena->parent = NULL;
    arena->owner = context;
    /* Linked before the first block is made, so the failure path below can call
       vexla_arena_destroy to unlink it and return its 64-byte charge; block_create has already
       returned its own charge. */
    arena_link(context, arena);
    if (!with_first_block) return arena;
    VexlaArenaBlock *block = block_create(context, block_size);
    if (!block) {
        vexla_arena_destroy(arena);
        vexla_runtime_abort();
    }
    arena->first = block;
    arena->current = block;
    return arena;
}

VexlaArena *vexla_arena_create(uint64_t block_size) {
    return arena_new(block_size, 1);
}


void *vexla_arena_alloc(VexlaArena *arena, size_t n) {
    /* No arena is looked up or created for a zero-size request. */
    if (n == 0) return NULL;
    if (n > SIZE_MAX - 7) {
        fputs(LINE_ALLOC_SIZE_OVERFLOW, stderr);
        vexla_runtime_abort();
    }
    arena = arena_or_active(arena);
    /* Rounds up to a multiple of 8. Example: n = 13 gives 20 & ~7 = 16; n = 16 stays 16. */
    uint64_t rounded = ((uint64_t)n + 7) & ~(uint64_t)7;
    /* First fit from the current block on; earlier blocks are not revisited. */
    for (VexlaArenaBlock *block = arena->current; block; block = block->next) {
        /* used never passes capacity, so the difference cannot wrap. */
        if (block->capacity - block->used >= rounded) {
            void *result = block->data + block->used;
            block->used += rounded;
            arena->current = block;
            arena->bytes_allocated += rounded;
            return result;
        }
    }
    /* A request larger than block_size gets a block of exactly its own size. Example: block_size
       4096, n = 5000 gives rounded 5000 and a full 5000-byte block. A region arena reaches this
       point on its first allocation, since it starts with no block. */
    uint64_t size = rounded > arena->block_size ? rounded : arena->block_size;
    VexlaArenaBlock *block = block_create(arena->owner, size);
    if (!block) vexla_runtime_abort();
    if (!arena->first) {
        arena->first = block;
    } else {
        /* New blocks go at the tail, found by walking on from current, which is nearer the end
           than first. */
        VexlaArenaBlock *last = arena->current ? arena->current : arena->first;
        while (last->next) last = last->next;
        last->next = block;
    }
    block->used = rounded;
    arena->current = block;
    arena->bytes_allocated += rounded;
    return block->data;
}

void *vexla_arena_grow_sole(VexlaArena *arena, void *ptr, size_t n) {
    /* Each of these cases returns NULL and leaves the arena untouched. */
    if (!arena || !ptr || n > SIZE_MAX - 7) return NULL;
    uint64_t rounded = ((uint64_t)n + 7) & ~(uint64_t)7;
    /* Matches only block start addresses, so ptr must be the first allocation of its block. */
    VexlaArenaBlock *block = arena->first;
    while (block && (void *)block->data != ptr) block = block->next;
    /* A block filled by this one allocation: nothing else lives in it. */
    if (!block || block->used != block->capacity || rounded < block->capacity) return NULL;
    /* Example: an allocation of 5000 bytes sits alone in a full block of 5000; growing it to n =
       6001 rounds to 6008 and charges 1008 more. If rounded equals the capacity, added is 0. */
    uint64_t added = rounded - block->capacity;
    charge(arena->owner, added);
    /* realloc may move the buffer, so any other pointer into the old block no longer holds; the
       caller keeps the return value. */
    unsigned char *data = realloc(block->data, (size_t)rounded);
    if (!data) {
        uncharge(arena->owner, added);
        fprintf(stderr, LINE_BUFFER_NO_MEMORY, (size_t)rounded);
        vexla_runtime_abort();
    }
    block->data = data;
    block->capacity = rounded;
    block->used = rounded;
    arena->bytes_allocated += added;
    return data;
}

void *vexla_arena_alloc_zero(VexlaArena *arena, size_t n) {
    void *result = vexla_arena_alloc(arena, n);
    /* Clears the n bytes asked for, not the rounded size; for n = 0 there is nothing to clear. */
    if (result) memset(result, 0, n);
    return result;
}

void vexla_arena_reset(VexlaArena *arena) {
    if (!arena) return;
    /* Every block is kept and stays charged to the owner; only the fill levels go back to zero. */
    for (VexlaArenaBlock *block = arena->first; block; block = block->next) block->used = 0;
    arena->current = arena->first;
    arena->bytes_allocated = 0;
}

void vexla_arena_destroy(VexlaArena *arena) {
    if (!arena) return;
    /* Read before unlinking, because block_free and the final uncharge need it. */
    VexlaRuntime *owner = arena->owner;
    arena_unlink(arena);
    /* A destroyed active arena must not be handed out again. */
    if (active_arena == arena) active_arena = NULL;
    VexlaArenaBlock *block = arena->first;
    while (block) {
        VexlaArenaBlock *next = block->next;
        block_free(owner, block);
        block = next;
    }
    uncharge(owner, ARENA_CHARGE);
    /* The record may go on the spare stack, so the caller's pointer must not be used again. */
    arena_record_free(arena);
}

VexlaArena *vexla_get_active_arena(void) {
    if (!active_arena) vexla_runtime_init();
    return active_arena;
}

void vexla_set_active_arena(VexlaArena *arena) {
    active_arena = arena;
}

void vexla_value_owner_drop(VexlaArena **owner) {
    if (!owner) return;
    /* Clearing the slot makes a second drop a no-op, since destroying NULL returns at once. */
    vexla_arena_destroy(*owner);
    *owner = NULL;
}

VexlaArenaMark vexla_arena_mark(void) {
    /* May create the default arena when none is active. */
    VexlaArena *arena = vexla_get_active_arena();
    /* A region arena that has not allocated yet has no current block, so its mark holds block NULL
       and rewinding it does nothing. */
    VexlaArenaMark mark = {arena, arena->current, arena->current ? arena->current->used : 0};
    return mark;
}

void vexla_arena_rewind(const VexlaArenaMark *mark) {
    if (!mark || !mark->arena || !mark->block) return;
    /* Empties every block after the marked one and puts the marked block back to its fill level;
       bytes_allocated is left as it is. */
    for (VexlaArenaBlock *block = mark->block->next; block; block = block->next) block->used = 0;
    mark->block->used = mark->used;
    mark->arena->current = mark->block;
}

/* ---- regions ---- */

/* Most regions of a program never allocate (a statement over numbers, a
 * call that returns one), so entering one makes no block: its first
 * allocation does. */
VexlaRegionFrame vexla_region_enter(void) {
    /* Makes sure an active arena exists, so the parent saved below is never NULL. */
    vexla_runtime_init();
    VexlaArena *parent = active_arena;
    VexlaArena *arena = arena_new(VEXLA_REGION_BLOCK_SIZE, 0);
    /* The parent chain is what vexla_runtime_shutdown walks to free nested regions. */
    arena->parent = parent;
    active_arena = arena;
    VexlaRegionFrame frame = {parent, arena};
    return frame;
}

void vexla_region_leave(VexlaRegionFrame *frame) {
    if (!frame) return;
    /* The parent is made active again before the region's arena is destroyed. */
    active_arena = frame->parent;
    vexla_arena_destroy(frame->arena);
    frame->arena = NULL;
}

/* ---- runtime context ---- */

void vexla_runtime_init(void) {
    if (!shutdown_registered) {
        /* Registered once per process; a failure to register ends the run, as nothing could free
           the arenas at exit. */
        if (atexit(vexla_runtime_shutdown) != 0) {
            fputs(LINE_SHUTDOWN_NOT_REGISTERED, stderr);
            vexla_runtime_abort();
        }
        shutdown_registered = 1;
    }
    /* Block size 0 selects the 1 MiB default; the arena is owned by the current context, if there
       is one. */
    if (!active_arena) active_arena = vexla_arena_create(0);
}

void vexla_runtime_shutdown(void) {
    /* Frees the active arena and each arena on its parent chain; arenas off that chain are not
       reached here. The caches are emptied last. */
    VexlaArena *arena = active_arena;
    active_arena = NULL;
    while (arena) {
        VexlaArena *parent = arena->parent;
        vexla_arena_destroy(arena);
        arena = parent;
    }
    drain_caches();
}

static void release_resources(VexlaRuntime *context) {
    /* Pops from the head, so the newest resource is destroyed first; clearing the new head's prev
       keeps the head with no newer neighbour. */
    while (context->resources) {
        VexlaResource *resource = context->resources;
        context->resources = resource->next;
        if (resource->next) resource->next->prev = NULL;
        uncharge(context, resource->total_size);
        /* The payload starts RESOURCE_HEADER bytes into the record, where vexla_resource_register
           handed it out. */
        resource->destructor((char *)resource + RESOURCE_HEADER);
        free(resource);
    }
}

static void free_objects(VexlaRuntime *context) {
    while (context->objects) {
        VexlaRtObject *object = context->objects;
        context->objects = object->next;
        uncharge(context, object->total_size);
        free(object);
    }
}

/* Resources newest first, the saved active arena back, then every arena and
 * object of the run, and the outer context current again. */
static int release_one(VexlaRuntime *context) {
    /* While this is raised, a fatal error in a destructor ends the process instead of jumping back
       into this release. */
    release_depth++;
    /* Resources go first, while the run's arenas and objects still exist for their destructors. */
    release_resources(context);
    /* Restored before the arenas are destroyed, so vexla_arena_destroy's active check cannot clear
       the outer arena. */
    active_arena = context->saved_arena;
    while (context->arenas) vexla_arena_destroy(context->arenas);
    free_objects(context);
    current_context = context->previous;
    /* Read before the context is freed. */
    int ok = context->ok ? 1 : 0;
    free(context);
    release_depth--;
    return ok;
}

int vexla_runtime_release(VexlaRuntime *context) {
    if (!context) return 0;
    /* The context must be the current one or an outer one of it; anything else is left alone. */
    VexlaRuntime *found = current_context;
    while (found && found != context) found = found->previous;
    if (!found) return 0;
    while (current_context != context) release_one(current_context);
    return release_one(context);
}

VexlaRuntime *vexla_runtime_current(void) {
    return current_context;
}

int vexla_runtime_execute_limits(VexlaRunFunction fn, void *data, const VexlaRuntimeLimits *limits) {
    /* calloc leaves the usage counts, the lists and ok at zero. */
    VexlaRuntime *context = calloc(1, sizeof *context);
    if (!context) {
        fputs(LINE_CONTEXT_NO_MEMORY, stderr);
        return 0;
    }
    /* A 0 or missing limit keeps the default: 268435456 bytes (256 MiB) of memory and a call depth
       of 64. */
    context->memory_limit = limits && limits->memory_limit ? limits->memory_limit : VEXLA_DEFAULT_MEMORY_LIMIT;
    context->call_depth_limit =
        limits && limits->call_depth_limit ? limits->call_depth_limit : VEXLA_DEFAULT_CALL_DEPTH_LIMIT;
    context->previous = current_context;
    context->saved_arena = active_arena;
    current_context = context;
    /* With no active arena, the run's first allocation creates one owned by this context. */
    active_arena = NULL; /* the run's first allocation makes its own arena */
    /* setjmp returns 0 on the way in and 1 when vexla_runtime_abort jumps back, which skips
       setting ok. With a throwing fatal hook, control leaves instead and the host releases the
       context. */
    if (setjmp(context->recovery) == 0) {
        if (fn) fn(data);
        context->ok = 1;
    }
    return vexla_runtime_release(context);
}

int vexla_runtime_execute(VexlaRunFunction fn, void *data) {
    return vexla_runtime_execute_limits(fn, data, NULL);
}

void vexla_runtime_call_enter(void) {
    VexlaRuntime *context = current_context;
    if (!context) return;
    /* Allows exactly call_depth_limit nested calls: with a limit of 64, the 65th enter fails. With
       no context there is no limit. */
    if (context->call_depth >= context->call_depth_limit) runtime_fail(MSG_CALL_DEPTH);
    context->call_depth++;
}

void vexla_runtime_call_leave(void) {
    VexlaRuntime *context = current_context;
    /* Never goes below zero, even if leave is called more often than enter. */
    if (context && context->call_depth > 0) context->call_depth--;
}

/* ---- objects and resources ---- */

void *vexla_rt_object_alloc(size_t size) {
    if (size == 0) return NULL;
    if (size > UINT64_MAX - OBJECT_HEADER) {
        fputs(LINE_OBJECT_SIZE_OVERFLOW, stderr);
        vexla_runtime_abort();
    }
    VexlaRuntime *context = current_context;
    /* Example: size 10 gives total 42, which is charged and passed to malloc, with the payload
       starting at byte 32. */
    uint64_t total = (uint64_t)size + OBJECT_HEADER;
    charge(context, total);
    VexlaRtObject *object = malloc((size_t)total);
    if (!object) {
        uncharge(context, total);
        fputs(LINE_OBJECT_NO_MEMORY, stderr);
        vexla_runtime_abort();
    }
    object->owner = context;
    object->total_size = total;
    object->prev = NULL;
    /* Pushed onto the context's list as its newest object. Outside a run, the object is in no list
       and is freed only by vexla_rt_object_free. */
    object->next = context ? context->objects : NULL;
    if (object->next) object->next->prev = object;
    if (context) context->objects = object;
    return (char *)object + OBJECT_HEADER;
}

void vexla_rt_object_free(void *payload) {
    if (!payload) return;
    /* The payload must have come from vexla_rt_object_alloc, whose header sits just in front of
       it. */
    VexlaRtObject *object = (VexlaRtObject *)((char *)payload - OBJECT_HEADER);
    VexlaRuntime *owner = object->owner;
    if (object->prev) object->prev->next = object->next;
    if (object->next) object->next->prev = object->prev;
    /* When the object is the head, the head moves to the next older object. */
    if (owner && owner->objects == object) owner->objects = object->next;
    uncharge(owner, object->total_size);
    free(object);
}

void *vexla_resource_register(size_t size, void (*destructor)(void *payload)) {
    VexlaRuntime *context = current_context;
    /* A resource needs a running context, a nonzero size and a destructor; resources never exist
       outside a run. */
    if (!context || size == 0 || !destructor) runtime_fail(MSG_INVALID_RESOURCE);
    if (size > UINT64_MAX - RESOURCE_HEADER) runtime_fail(MSG_RESOURCE_SIZE_OVERFLOW);
    uint64_t total = (uint64_t)size + RESOURCE_HEADER;
    charge(context, total);
    /* calloc hands the destructor a payload that starts zeroed. */
    VexlaResource *resource = calloc(1, (size_t)total);
    if (!resource) {
        uncharge(context, total);
        runtime_fail(MSG_RESOURCE_NO_MEMORY);
    }
    resource->owner = context;
    resource->total_size = total;
    resource->destructor = destructor;
    resource->next = context->resources;
    if (resource->next) resource->next->prev = resource;
    context->resources = resource;
    return (char *)resource + RESOURCE_HEADER;
}

void vexla_resource_release(void *payload) {
    if (!payload) return;
    VexlaResource *resource = (VexlaResource *)((char *)payload - RESOURCE_HEADER);
    VexlaRuntime *owner = resource->owner;
    if (resource->prev) resource->prev->next = resource->next;
    if (resource->next) resource->next->prev = resource->prev;
    if (owner && owner->resources == resource) owner->resources = resource->next;
    /* Here the destructor runs before the charge is returned; at the end of a run the order is the
       other way round. */
    resource->destructor(payload);
    uncharge(owner, resource->total_size);
    free(resource);
}

/* ---- arena copies of the runtime's own files (vexla_support.h) ---- */

VexlaArena *arena_or_active(VexlaArena *arena) { return arena ? arena : vexla_get_active_arena(); }

char *arena_strndup(VexlaArena *arena, const char *text, size_t length) {
    /* length + 1 is never zero here, so the fast path always returns memory. Exactly length bytes
       are copied from text and a NUL is added, so text needs no terminator. */
    char *copy = (char *)vexla_arena_alloc_fast(arena_or_active(arena), length + 1);
    if (length) memcpy(copy, text, length);
    copy[length] = '\0';
    return copy;
}

char *arena_strdup(VexlaArena *arena, const char *text) {
    /* NULL copies as the empty string. */
    if (!text) text = "";
    return arena_strndup(arena, text, strlen(text));
}

/* ---- strings ---- */

size_t vexla_size_mul(size_t count, size_t element_size) {
    /* element_size 0 always gives 0. Example: 3 × 4 = 12; a count above SIZE_MAX / element_size
       fails the run instead of wrapping. */
    if (element_size != 0 && count > SIZE_MAX / element_size) runtime_fail(MSG_ELEMENT_SIZE_OVERFLOW);
    return count * element_size;
}

int32_t vexla_size_to_i32(size_t size) {
    /* Lengths above INT32_MAX fail the run instead of being cut. */
    if (size > INT32_MAX) runtime_fail(MSG_LENGTH_OUT_OF_I32);
    return (int32_t)size;
}

char *vexla_string_concat(VexlaArena *arena, const char *a, const char *b) {
    if (!a) a = "";
    if (!b) b = "";
    size_t length_a = strlen(a);
    size_t length_b = strlen(b);
    /* At least 1 byte is requested, so the result is never NULL; NULL inputs count as empty. */
    char *result = vexla_arena_alloc(arena, length_a + length_b + 1);
    memcpy(result, a, length_a);
    /* Copies b's NUL as well. */
    memcpy(result + length_a, b, length_b + 1);
    return result;
}

char *vexla_string_copy(VexlaArena *arena, const char *s) {
    return vexla_string_concat(arena, s, "");
}

int32_t vexla_string_length(const char *s) {
    /* NULL has length 0; longer text than INT32_MAX fails the run. */
    return s ? vexla_size_to_i32(strlen(s)) : 0;
}

VexlaInlineText vexla_text_inline_new(VexlaArena *arena, const char *s) {
    VexlaInlineText text;
    /* The zero fill is what puts the NUL after inline text. */
    memset(&text, 0, sizeof text);
    size_t length = s ? strlen(s) : 0;
    text.length = length;
    /* Text up to 23 bytes is inline, with its NUL at the first zeroed byte after it; 24 bytes or
       more go to the arena. A NULL s has length 0 and is always inline, so the heap path never
       copies from NULL. */
    if (length < sizeof text.storage.inline_data) {
        text.is_inline = 1;
        if (length) memcpy(text.storage.inline_data, s, length);
        return text;
    }
    text.storage.heap.data = vexla_arena_alloc(arena, length + 1);
    memcpy(text.storage.heap.data, s, length + 1);
    text.storage.heap.capacity = length + 1;
    return text;
}

const char *vexla_text_inline_data(const VexlaInlineText *text) {
    if (!text) return "";
    return text->is_inline ? text->storage.inline_data : text->storage.heap.data;
}

/* ---- arrays ---- */

static int array_is_valid(const VexlaArray_i32 *array) {
    /* Valid means: length 0 or more, capacity at least length, and items present whenever capacity
       is nonzero. The zeroed array {NULL, 0, 0} passes. */
    return array && array->length >= 0 && array->capacity >= array->length &&
           !(array->capacity > 0 && !array->items);
}

static int32_t *array_storage(VexlaArena *arena, int32_t capacity) {
    /* capacity is not negative here; vexla_size_mul fails the run if the byte count would
       overflow. */
    return vexla_arena_alloc(arena, vexla_size_mul((size_t)capacity, sizeof(int32_t)));
}

VexlaArray_i32 vexla_array_i32_create(VexlaArena *arena, int32_t capacity) {
    if (capacity < 0) runtime_fail(MSG_INVALID_ARRAY);
    /* Capacity 0 becomes 8, so a new array always has storage. */
    if (capacity == 0) capacity = 8;
    VexlaArray_i32 array = {array_storage(arena, capacity), 0, capacity};
    return array;
}

VexlaArray_i32 vexla_array_i32_copy(VexlaArena *arena, VexlaArray_i32 source) {
    if (!array_is_valid(&source)) runtime_fail(MSG_INVALID_ARRAY);
    /* The copy is exactly full, so its next push grows it; an empty source gets capacity 8. */
    int32_t capacity = source.length ? source.length : 8;
    VexlaArray_i32 copy = {array_storage(arena, capacity), source.length, capacity};
    if (source.length) memcpy(copy.items, source.items, (size_t)source.length * sizeof(int32_t));
    return copy;
}

int32_t vexla_array_i32_push(VexlaArena *arena, VexlaArray_i32 *array, int32_t value) {
    if (!array_is_valid(array)) runtime_fail(MSG_INVALID_ARRAY);
    if (array->length < array->capacity) {
        array->items[array->length++] = value;
        return array->length;
    }
    /* length equals capacity here, so this bound keeps capacity * 2 within int32. Example: a full
       array of 8 grows to 16; the zeroed array, with capacity 0, grows to 8. */
    if (array->length > 0x3fffffff) runtime_fail(MSG_ARRAY_GROWTH);
    int32_t capacity = array->capacity * 2 > 8 ? array->capacity * 2 : 8;
    int32_t *items = array_storage(arena, capacity);
    if (array->length) memcpy(items, array->items, (size_t)array->length * sizeof(int32_t));
    /* The old storage stays behind in its arena. */
    array->items = items;
    array->capacity = capacity;
    array->items[array->length++] = value;
    return array->length;
}

int32_t vexla_array_i32_get(const VexlaArray_i32 *array, int32_t index) {
    if (!array_is_valid(array)) runtime_fail(MSG_INVALID_ARRAY);
    /* Out-of-range indexes print their own line with the index and length, then end the run. */
    if (index < 0 || index >= array->length || !array->items) {
        fflush(stdout);
        fprintf(stderr, LINE_ARRAY_GET_BOUNDS, index, array->length);
        vexla_runtime_abort();
    }
    return array->items[index];
}

void vexla_array_i32_set(VexlaArray_i32 *array, int32_t index, int32_t value) {
    if (!array_is_valid(array)) runtime_fail(MSG_INVALID_ARRAY);
    /* Same bounds rule as vexla_array_i32_get, with the line for an assignment. */
    if (index < 0 || index >= array->length || !array->items) {
        fflush(stdout);
        fprintf(stderr, LINE_ARRAY_SET_BOUNDS, index, array->length);
        vexla_runtime_abort();
    }
    array->items[index] = value;
}

/* ---- generic-list helpers ---- */

size_t vexla_list_storage_bytes(int32_t length, size_t element_size) {
    /* A negative length fails the run before the size product is taken. */
    if (length < 0) runtime_fail(MSG_INVALID_LIST_LENGTH);
    return vexla_size_mul((size_t)length, element_size);
}

int32_t vexla_list_append_length(int32_t length) {
    if (length < 0) runtime_fail(MSG_INVALID_LIST_LENGTH);
    /* INT32_MAX has no room for one more element, so appending to it fails the run instead of
       wrapping. */
    if (length == INT32_MAX) runtime_fail(MSG_LIST_LENGTH_LIMIT);
    return length + 1;
}

void vexla_list_check_index(int32_t length, int32_t index) {
    /* A negative length is reported as an invalid length, even when the index is negative too. */
    if (length < 0 || index < 0 || index >= length) vexla_list_index_fail(length);
}

void vexla_list_index_fail(int32_t length) {
    runtime_fail(length < 0 ? MSG_INVALID_LIST_LENGTH : MSG_LIST_INDEX);
}

void vexla_assert(bool condition, const char *message) {
    if (condition) return;
    /* Flushed first so the program's earlier output comes before the assert line. */
    fflush(stdout);
    fprintf(stderr, LINE_ASSERT, message ? message : "");
    vexla_runtime_abort();
}

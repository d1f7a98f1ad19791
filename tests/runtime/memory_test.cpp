// Arenas, regions, the runtime context with its limits and release order,
// objects, resources, and the string, array and list helpers.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tests/support/runtime_context.h"
#include "vexla_memory.h"

namespace {

// Charge for an arena's own record, counted apart from its blocks: a region entered with no
// allocation yet costs exactly this much.
constexpr uint64_t kArenaCharge = 64;
// Charge added on top of each block's capacity, so a block of 104 bytes counts 136 toward the
// run's memory.
constexpr uint64_t kBlockHeader = 32;
// The run arena is its record plus a 1048576-byte first block and that block's header: 64 +
// 1048576 + 32 = 1048672, all charged as soon as that arena exists.
constexpr uint64_t kRunArenaCharge = kArenaCharge + 1048576 + kBlockHeader;
// A region's record is charged when it is entered, its first block when it first allocates.
constexpr uint64_t kRegionBlockCharge = 4096 + kBlockHeader;
// 64 + 4096 + 32 = 4192 is what one region costs once it has made its first block. The limits
// below add this to kRunArenaCharge to leave room for exactly one region.
constexpr uint64_t kRegionCharge = kArenaCharge + kRegionBlockCharge;

// Reads the counter of the current context, so it is only called inside a run, where
// vexla_runtime_current() returns a context rather than null.
uint64_t memory_used() { return vexla_runtime_current()->memory_used; }

// ---- arenas ----

TEST(Arena, AllocationSizesAndBlocks) {
    // A 64-byte block size keeps the numbers small, so the 100-byte request below cannot fit a
    // normal block.
    VexlaArena* arena = vexla_arena_create(64);
    ASSERT_NE(arena, nullptr);
    EXPECT_EQ(arena->block_size, 64u);
    // A zero-byte request yields null and adds nothing to bytes_allocated.
    EXPECT_EQ(vexla_arena_alloc(arena, 0), nullptr);
    EXPECT_EQ(arena->bytes_allocated, 0u);

    // Requests are rounded up to a multiple of 8, so two 1-byte requests sit 8 bytes apart and
    // bytes_allocated counts 8 + 8 = 16.
    auto* one = static_cast<unsigned char*>(vexla_arena_alloc(arena, 1));
    auto* next = static_cast<unsigned char*>(vexla_arena_alloc(arena, 1));
    EXPECT_EQ(next - one, 8) << "one byte takes an 8-byte slot";
    EXPECT_EQ(reinterpret_cast<uintptr_t>(next) % 8, 0u);
    EXPECT_EQ(arena->bytes_allocated, 16u);

    // Larger than a block: a block of exactly the rounded request, appended last.
    void* big = vexla_arena_alloc(arena, 100);
    // 100 rounds up to 104, which is above the 64-byte block size, so the arena makes a block of
    // capacity 104, fills it and links it after the first block. bytes_allocated becomes 16 + 104
    // = 120.
    ASSERT_NE(big, nullptr);
    EXPECT_EQ(arena->current->capacity, 104u);
    EXPECT_EQ(arena->current->used, 104u);
    EXPECT_EQ(arena->first->next, arena->current);
    EXPECT_EQ(arena->bytes_allocated, 120u);
    vexla_arena_destroy(arena);
}

// Allocation only looks at the current block. 56 bytes leave 8 free in the first block, and the
// 64-byte request then makes a full second block. The 8-byte request needs a third block, although
// the first block's tail would hold it.
TEST(Arena, FirstFitNeverRevisitsEarlierBlocks) {
    VexlaArena* arena = vexla_arena_create(64);
    vexla_arena_alloc(arena, 56);  // first block: 8 bytes left
    vexla_arena_alloc(arena, 64);  // does not fit: second block, full
    VexlaArenaBlock* second = arena->current;
    vexla_arena_alloc(arena, 8);  // fits the first block's tail, but it is behind the current one
    EXPECT_NE(arena->current, arena->first);
    EXPECT_EQ(arena->first->used, 56u);
    EXPECT_NE(arena->current, second);
    vexla_arena_destroy(arena);
}

// grow_sole enlarges an allocation only when it is the whole of its block. The two 8-byte
// allocations share the first block, while the 100-byte one, rounded to 104, owns a block of its
// own.
TEST(Arena, GrowSoleAllocationKeepsItsBytesAndRefusesSharedBlocks) {
    VexlaArena* arena = vexla_arena_create(64);
    auto* shared = static_cast<unsigned char*>(vexla_arena_alloc(arena, 8));
    vexla_arena_alloc(arena, 8);
    auto* alone = static_cast<unsigned char*>(vexla_arena_alloc(arena, 100));
    // A known pattern lets the check after growth see that every byte was carried over.
    for (int i = 0; i < 100; ++i) alone[i] = static_cast<unsigned char>(i);

    struct Refused {
        void* ptr;
        size_t n;
        const char* why;
    };
    // Each refused case returns null and must leave the byte count at 8 + 8 + 104 = 120, so a
    // refusal changes nothing.
    const Refused refused[] = {
        {shared, 200, "the block holds another allocation"},
        {alone + 8, 200, "not the start of a block"},
        {alone, 50, "smaller than the allocation"},
        {nullptr, 200, "no allocation"},
    };
    for (const Refused& r : refused) {
        EXPECT_EQ(vexla_arena_grow_sole(arena, r.ptr, r.n), nullptr) << r.why;
        EXPECT_EQ(arena->bytes_allocated, 120u) << r.why;
    }

    // Growing 104 bytes to 1000 replaces that block's count, giving 16 + 1000 = 1016, and the
    // first 100 bytes read back unchanged.
    auto* grown = static_cast<unsigned char*>(vexla_arena_grow_sole(arena, alone, 1000));
    ASSERT_NE(grown, nullptr);
    for (int i = 0; i < 100; ++i) ASSERT_EQ(grown[i], i);
    EXPECT_EQ(arena->bytes_allocated, 1016u);
    EXPECT_EQ(arena->current->capacity, 1000u);
    EXPECT_EQ(arena->current->used, 1000u) << "the grown block stays full";
    vexla_arena_destroy(arena);
}

TEST(Arena, GrowSoleAllocationIsChargedAndStopsAtTheLimit) {
    // The fields are the memory limit, then the call-depth limit, and 0 keeps the default. This
    // leaves room for the run arena, one region record and one 8192 + 32 own block, with 4096
    // bytes over.
    VexlaRuntimeLimits limits = {kRunArenaCharge + kRegionCharge + 8192, 0};
    EXPECT_TRUE(run_fails_with(
        [&] {
            VexlaRegionFrame region = vexla_region_enter();
            // 8192 exceeds the region's 4096-byte block size, so the allocation gets a block of
            // its own, which is what grow_sole accepts.
            void* alone = vexla_arena_alloc(nullptr, 8192);  // a block of its own
            uint64_t before = memory_used();
            // Growing from 8192 to 12288 charges only the 4096-byte difference, which uses up the
            // remaining room exactly: used reaches the limit without passing it.
            void* grown = vexla_arena_grow_sole(region.arena, alone, 12288);
            ASSERT_NE(grown, nullptr);
            EXPECT_EQ(memory_used(), before + 4096);
            // Growing to 1 MiB needs more than the zero room left, so the run ends on the limit
            // line instead of returning.
            vexla_arena_grow_sole(region.arena, grown, 1 << 20);
            ADD_FAILURE() << "growth past the limit returned";
        },
        "Vexla Runtime: Runtime bellek siniri asildi\n", &limits));
}

// Reset keeps every block but empties it. current goes back to first and later blocks read used =
// 0, so the next allocation starts at the first block's start again.
TEST(Arena, ResetReusesBlocksAndAllocZeroClears) {
    VexlaArena* arena = vexla_arena_create(64);
    auto* first = static_cast<char*>(vexla_arena_alloc(arena, 40));
    std::memset(first, 'x', 40);
    vexla_arena_alloc(arena, 64);
    vexla_arena_reset(arena);
    EXPECT_EQ(arena->current, arena->first);
    EXPECT_EQ(arena->bytes_allocated, 0u);
    EXPECT_EQ(arena->first->next->used, 0u);
    // alloc_zero hands back the same address as the earlier 40-byte allocation and clears the 'x'
    // bytes left there.
    auto* again = static_cast<char*>(vexla_arena_alloc_zero(arena, 40));
    EXPECT_EQ(again, first);
    for (int i = 0; i < 40; i++) ASSERT_EQ(again[i], 0);
    vexla_arena_destroy(arena);
}

// The mark records the active arena, its current block and that block's used count. Rewind
// restores them and empties the blocks made after the mark without freeing them.
TEST(Arena, MarkAndRewindOfTheActiveArena) {
    VexlaArena* saved = vexla_get_active_arena();
    VexlaArena* arena = vexla_arena_create(64);
    // vexla_arena_mark takes no arena argument and reads the active arena, so this arena is made
    // active first.
    vexla_set_active_arena(arena);
    vexla_arena_alloc(arena, 16);
    VexlaArenaMark mark = vexla_arena_mark();
    EXPECT_EQ(mark.arena, arena);
    EXPECT_EQ(mark.used, 16u);
    void* after_mark = vexla_arena_alloc(arena, 24);
    // 200 exceeds the 64-byte block size, so a second block is made. Rewinding must empty it and
    // return current to the first block.
    vexla_arena_alloc(arena, 200);  // spills into a new block
    vexla_arena_rewind(&mark);
    EXPECT_EQ(arena->current, arena->first);
    EXPECT_EQ(arena->first->used, 16u);
    EXPECT_EQ(arena->first->next->used, 0u);
    // After the rewind the first block is back at 16 used, so a 24-byte request lands where the
    // one before the rewind did.
    EXPECT_EQ(vexla_arena_alloc(arena, 24), after_mark);
    // Rewinding a null mark, or a mark with no arena, does nothing here.
    vexla_arena_rewind(nullptr);
    VexlaArenaMark empty = {nullptr, nullptr, 0};
    vexla_arena_rewind(&empty);
    // The previous active arena is restored before this one is destroyed, so the active pointer
    // does not refer to a freed arena.
    vexla_set_active_arena(saved);
    vexla_arena_destroy(arena);
}

TEST(Arena, OwnerDropDestroysAndClears) {
    VexlaArena* owner = vexla_arena_create(VEXLA_VALUE_ARENA_CAPACITY);
    // Dropping destroys the arena and sets the caller's slot to null. A second drop on that null
    // slot does nothing, and neither does destroying null.
    vexla_value_owner_drop(&owner);
    EXPECT_EQ(owner, nullptr);
    vexla_value_owner_drop(&owner);  // already dropped: nothing happens
    vexla_arena_destroy(nullptr);
}

// ---- the spare arena of a binding bound in a loop ----

constexpr uint64_t kValueArenaCharge = kArenaCharge + VEXLA_VALUE_ARENA_CAPACITY + kBlockHeader;

// A loop body's binding: an arena taken for its value, parked where its scope ends.
TEST(Spare, ASteadyLoopTakesBackTheArenaItParkedAndHoldsOneArenaCharge) {
    // Each pass takes the owner arena from the spare slot and parks it back where its scope ends.
    // After the first pass no new arena is created, and the charge stays at one value arena.
    bool ok = run_in_context([] {
        VexlaArena* spare = nullptr;
        VexlaArena* first = nullptr;
        for (int pass = 0; pass < 3; pass++) {
            // Taking empties the slot. On pass 0 the slot is null, so a new arena of
            // VEXLA_VALUE_ARENA_CAPACITY is made.
            VexlaArena* owner = vexla_owner_spare_take(&spare);
            EXPECT_EQ(spare, nullptr);
            if (pass == 0) first = owner;
            EXPECT_EQ(owner, first) << "pass " << pass;
            // A taken arena comes back reset: nothing allocated, and its block size back at the
            // value capacity even though the previous pass doubled it.
            EXPECT_EQ(owner->bytes_allocated, 0u);
            EXPECT_EQ(owner->block_size, uint64_t{VEXLA_VALUE_ARENA_CAPACITY});
            char* text = vexla_string_copy(owner, "kisa");
            EXPECT_EQ(text, reinterpret_cast<char*>(owner->first->data)) << "a value starts at the first block";
            owner->block_size *= 2;  // as a list appended to in place may leave it
            // Parking moves the arena into the slot and nulls the owner. The parked arena stays
            // charged, so memory_used holds at record + capacity + header.
            vexla_owner_park(&owner, &spare);
            EXPECT_EQ(owner, nullptr);
            EXPECT_EQ(spare, first);
            EXPECT_EQ(memory_used(), kValueArenaCharge);
        }
        // Dropping the spare at the end gives back the last charge. The total then reads 0, so no
        // run arena was charged during this body.
        vexla_owner_drop_if_set(&spare);
        EXPECT_EQ(spare, nullptr);
        EXPECT_EQ(memory_used(), 0u);
    });
    EXPECT_TRUE(ok);
}

// An assignment's new value goes into the spare while the old one is still
// read from its own arena, which is parked only after.
TEST(Spare, AnAssignmentFillsAnArenaOtherThanTheOldValues) {
    // Two arenas take turns. Pass 0 takes a fresh arena while the first owner still holds the old
    // value, then parks that owner; each later pass takes back the parked arena. So two value
    // arenas stay charged.
    bool ok = run_in_context([] {
        VexlaArena* spare = nullptr;
        VexlaArena* owner = vexla_owner_spare_take(&spare);
        const char* value = vexla_string_copy(owner, "a");
        for (int pass = 0; pass < 4; pass++) {
            VexlaArena* next = vexla_owner_spare_take(&spare);
            EXPECT_NE(next, owner) << "pass " << pass;
            // Concatenation reads the old value from owner's arena while writing into next's, so
            // owner is parked only after the new text exists.
            const char* longer = vexla_string_concat(next, value, "a");
            vexla_owner_park(&owner, &spare);
            owner = next;
            value = longer;
        }
        // Four concatenations of "a" onto "a" give five characters.
        EXPECT_STREQ(value, "aaaaa");
        EXPECT_EQ(memory_used(), 2 * kValueArenaCharge);
        vexla_owner_drop_if_set(&owner);
        vexla_owner_drop_if_set(&spare);
        EXPECT_EQ(memory_used(), 0u);
    });
    EXPECT_TRUE(ok);
}

// Only an arena still of its first block is kept: one 10 MB text bound
// among short ones is given back at once, and so is a second arena while one
// is parked already.
TEST(Spare, AnArenaThatGrewOrFindsTheSpareTakenIsDestroyed) {
    // Park keeps an arena only if it still has just its first block and the slot is empty;
    // otherwise it destroys the arena.
    bool ok = run_in_context([] {
        VexlaArena* spare = nullptr;
        for (int pass = 0; pass < 4; pass++) {
            VexlaArena* owner = vexla_owner_spare_take(&spare);
            // Pass 1 writes 10 MiB, which forces a second, large block. That arena is destroyed on
            // park, so the slot stays null and pass 2 creates a new arena.
            size_t size = pass == 1 ? size_t{10} << 20 : 8;
            std::memset(vexla_arena_alloc(owner, size), 'x', size);
            vexla_owner_park(&owner, &spare);
            EXPECT_EQ(owner, nullptr);
            EXPECT_EQ(spare == nullptr, pass == 1) << "pass " << pass;
            // At most one value arena is charged after each park, pass 1 included, because its 10
            // MiB arena is destroyed at once.
            EXPECT_LE(memory_used(), kValueArenaCharge) << "pass " << pass;
        }
        // A second arena parked over an occupied slot is destroyed. other becomes null, the slot
        // keeps the earlier arena, and the charge stays at one value arena.
        VexlaArena* other = vexla_arena_create(VEXLA_VALUE_ARENA_CAPACITY);
        VexlaArena* parked = spare;
        vexla_owner_park(&other, &spare);
        EXPECT_EQ(other, nullptr);
        EXPECT_EQ(spare, parked);
        EXPECT_EQ(memory_used(), kValueArenaCharge);
        VexlaArena* none = nullptr;
        vexla_owner_park(&none, &spare);  // an empty slot: nothing happens
        EXPECT_EQ(spare, parked);
        vexla_owner_drop_if_set(&spare);
    });
    EXPECT_TRUE(ok);
}

#if defined(__SANITIZE_ADDRESS__)
// A parked arena is poisoned: a value read after its binding's scope is
// reported, though the arena is kept for the next pass.
TEST(SpareDeathTest, AValueReadAfterItsBindingsScopeIsReported) {
    // The child reads a byte of the pass-1 value after its arena is parked. Under AddressSanitizer
    // the parked arena's bytes are poisoned, so the read is reported although the arena still
    // exists. The volatile read keeps the load from being removed.
    EXPECT_DEATH(
        {
            VexlaArena* spare = nullptr;
            const char* value = nullptr;
            for (int pass = 0; pass < 2; pass++) {
                VexlaArena* owner = vexla_owner_spare_take(&spare);
                value = vexla_string_copy(owner, "kisa");
                vexla_owner_park(&owner, &spare);
            }
            std::fprintf(stderr, "%c\n", *static_cast<const volatile char*>(value));
        },
        "use-after-poison");
}
#endif

// ---- regions and charges ----

TEST(Region, EnterLeaveSwitchesTheActiveArenaWithExactCharges) {
    // Regions push arenas over the run arena. Entering charges the arena record at once and the
    // first block only on the first allocation; leaving gives both back.
    bool ok = run_in_context([] {
        EXPECT_EQ(memory_used(), 0u) << "nothing is charged before the first allocation";
        // The first enter also creates the run arena, which becomes the region's parent with 1 MiB
        // blocks; the region arena uses 4096-byte blocks.
        VexlaRegionFrame outer = vexla_region_enter();
        VexlaArena* run_arena = outer.parent;
        ASSERT_NE(run_arena, nullptr);
        EXPECT_EQ(run_arena->block_size, 1048576u);
        EXPECT_EQ(outer.arena->block_size, 4096u);
        EXPECT_EQ(outer.arena->parent, run_arena);
        EXPECT_EQ(vexla_get_active_arena(), outer.arena);
        EXPECT_EQ(outer.arena->first, nullptr) << "entering makes no block";
        // The run arena in full plus the region record only, since the region has no block yet.
        EXPECT_EQ(memory_used(), kRunArenaCharge + kArenaCharge);

        // Regions on the hot path reuse cached blocks, but each is still charged.
        for (int round = 0; round < 3; round++) {
            // Each inner round adds a record of 64, then the first copy adds a 4096 + 32 block.
            // Leaving takes both back to the outer level's charge.
            VexlaRegionFrame inner = vexla_region_enter();
            EXPECT_EQ(memory_used(), kRunArenaCharge + 2 * kArenaCharge);
            // With a null arena argument the copy lands in the inner region, as the charge after
            // it shows.
            char* text = vexla_string_copy(nullptr, "kisa");
            EXPECT_STREQ(text, "kisa");
            EXPECT_EQ(memory_used(), kRunArenaCharge + 2 * kArenaCharge + kRegionBlockCharge);
            // Leaving nulls the frame's arena and makes its parent active again.
            vexla_region_leave(&inner);
            EXPECT_EQ(inner.arena, nullptr);
            EXPECT_EQ(vexla_get_active_arena(), outer.arena);
            EXPECT_EQ(memory_used(), kRunArenaCharge + kArenaCharge);
        }

        // A first allocation bigger than the block size makes a block of that size.
        VexlaRegionFrame big = vexla_region_enter();
        // 10000 is a multiple of 8 and larger than 4096, so the region's first block is exactly
        // 10000 + 32.
        vexla_arena_alloc(nullptr, 10000);
        EXPECT_EQ(memory_used(), kRunArenaCharge + 2 * kArenaCharge + 10000 + kBlockHeader);
        vexla_region_leave(&big);
        // Once both regions are left the run arena is active again, and it stays charged.
        vexla_region_leave(&outer);
        EXPECT_EQ(vexla_get_active_arena(), run_arena);
        EXPECT_EQ(memory_used(), kRunArenaCharge);
    });
    EXPECT_TRUE(ok);
}

// context->arenas lists live arenas newest first: c's prev is the arena entered before it. Leaving
// b links a and c directly and leaves c at the head.
TEST(Region, LeavingOutOfOrderUnlinksFromTheMiddle) {
    bool ok = run_in_context([] {
        VexlaRegionFrame a = vexla_region_enter();
        VexlaRegionFrame b = vexla_region_enter();
        VexlaRegionFrame c = vexla_region_enter();
        VexlaRuntime* context = vexla_runtime_current();
        vexla_region_leave(&b);
        EXPECT_EQ(context->arenas, c.arena);
        EXPECT_EQ(c.arena->prev, a.arena);
        EXPECT_EQ(a.arena->next, c.arena);
        vexla_region_leave(&c);
        EXPECT_EQ(context->arenas, a.arena);
        vexla_region_leave(&a);
    });
    EXPECT_TRUE(ok);
}

// ---- runtime context ----

TEST(Context, CallDepthLimitAllowsExactlyTheLimit) {
    // A limit of 0 means the default of 64 calls. Each case checks that exactly `limit` enters
    // pass and that one more ends the run.
    struct Case {
        uint32_t limit;
        uint32_t calls;
        bool ok;
    };
    const Case cases[] = {{0, 64, true}, {0, 65, false}, {3, 3, true}, {3, 4, false}};
    for (const Case& c : cases) {
        VexlaRuntimeLimits limits = {0, c.limit};
        std::string err;
        bool ok = run_capturing_stderr(
            [&] {
                // Each enter raises call_depth by one. In the failing cases the extra enter ends
                // the run before the depth check below is reached.
                for (uint32_t i = 0; i < c.calls; i++) vexla_runtime_call_enter();
                EXPECT_EQ(vexla_runtime_current()->call_depth, c.calls);
            },
            &err, &limits);
        EXPECT_EQ(ok, c.ok) << "limit " << c.limit << ", calls " << c.calls;
        // A passing run writes nothing to stderr; a failing one writes exactly one line.
        EXPECT_EQ(err, c.ok ? "" : "Vexla Runtime: Runtime cagri derinligi siniri asildi\n");
    }
}

TEST(Context, CallLeaveUnwindsDepthAndIgnoresZero) {
    bool ok = run_in_context([] {
        // Leaving at depth 0 keeps the depth at 0 rather than wrapping the unsigned counter.
        vexla_runtime_call_leave();
        EXPECT_EQ(vexla_runtime_current()->call_depth, 0u);
        // 64 enters reach the default limit. After 10 leaves, 10 enters return to 64, which is
        // still within it.
        for (int i = 0; i < 64; i++) vexla_runtime_call_enter();
        for (int i = 0; i < 10; i++) vexla_runtime_call_leave();
        for (int i = 0; i < 10; i++) vexla_runtime_call_enter();  // back at 64, still allowed
    });
    EXPECT_TRUE(ok);
    vexla_runtime_call_enter();  // outside a context: no effect
    vexla_runtime_call_leave();
}

TEST(Context, LimitsFieldLeftZeroKeepsItsDefault) {
    // A memory limit of 0 falls back to 268435456 bytes (256 MiB), while the depth field 5 is used
    // as given.
    VexlaRuntimeLimits limits = {0, 5};
    bool ok = run_in_context(
        [] {
            EXPECT_EQ(vexla_runtime_current()->memory_limit, 268435456u);
            EXPECT_EQ(vexla_runtime_current()->call_depth_limit, 5u);
        },
        &limits);
    EXPECT_TRUE(ok);
    // With no limits passed, both defaults apply.
    ok = run_in_context([] {
        EXPECT_EQ(vexla_runtime_current()->memory_limit, 268435456u);
        EXPECT_EQ(vexla_runtime_current()->call_depth_limit, 64u);
    });
    EXPECT_TRUE(ok);
}

TEST(Context, ChargePastTheLimitFailsBeforeAllocating) {
    // Room for the run arena and one region, with 100 bytes to spare.
    VexlaRuntimeLimits limits = {kRunArenaCharge + kRegionCharge + 100, 0};
    EXPECT_TRUE(run_fails_with(
        [&] {
            // Entering brings used to the run arena plus 64. The 4096-byte allocation then makes
            // the region's first block, so used equals run + region and 100 bytes remain.
            VexlaRegionFrame region = vexla_region_enter();
            vexla_arena_alloc(nullptr, 4096);  // fills the region block
            try {
                // The block is full, so 8 more bytes need a new 4096 + 32 block, more than the 100
                // bytes of room. The charge check fails before any block is made.
                vexla_arena_alloc(nullptr, 8);  // needs 4096 + 32 more
                ADD_FAILURE() << "allocation past the limit returned";
            } catch (const RuntimeAbort&) {
                // Catching the abort here shows the state at the moment of failure: no charge
                // added, no second block, and the arena's byte count still 4096.
                EXPECT_EQ(memory_used(), kRunArenaCharge + kRegionCharge);
                EXPECT_EQ(region.arena->first->next, nullptr) << "no block was made";
                EXPECT_EQ(region.arena->bytes_allocated, 4096u);
                // The rethrow lets the run still end with the failure line that run_fails_with
                // expects.
                throw;
            }
        },
        "Vexla Runtime: Runtime bellek siniri asildi\n", &limits));

    // Exactly at the limit is allowed: the test is "room smaller than needed".
    VexlaRuntimeLimits exact = {kRunArenaCharge + kRegionCharge, 0};
    // The limit equals the run arena plus one full region. The 8-byte request makes the region
    // block and brings used to the limit itself, which is allowed.
    bool ok = run_in_context(
        [] {
            VexlaRegionFrame region = vexla_region_enter();
            vexla_arena_alloc(nullptr, 8);
            EXPECT_EQ(memory_used(), vexla_runtime_current()->memory_limit);
            vexla_region_leave(&region);
        },
        &exact);
    EXPECT_TRUE(ok);
}

TEST(Context, ObjectsAndResourcesGiveTheirChargesBack) {
    // The destructor is a captureless lambda converted to a function pointer, so it reaches the
    // counter only through static storage.
    static int closed;
    closed = 0;
    bool ok = run_in_context([] {
        // A zero-size object yields null without a charge.
        EXPECT_EQ(vexla_rt_object_alloc(0), nullptr);
        void* object = vexla_rt_object_alloc(100);
        // An object is charged its size plus a 32-byte header, 100 + 32 = 132, and its address is
        // 16-byte aligned.
        EXPECT_EQ(memory_used(), 132u);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(object) % 16, 0u);
        // A resource is charged its payload plus 48 bytes: 16 + 48 = 64.
        void* resource = vexla_resource_register(16, [](void*) { closed++; });
        EXPECT_EQ(memory_used(), 132u + 64u);
        auto* bytes = static_cast<unsigned char*>(resource);
        for (int i = 0; i < 16; i++) ASSERT_EQ(bytes[i], 0) << "payload is zero-filled";
        // Release runs the destructor once and takes the resource's charge back. Freeing or
        // releasing null does nothing, and the total returns to 0.
        vexla_resource_release(resource);
        EXPECT_EQ(closed, 1);
        vexla_rt_object_free(object);
        vexla_rt_object_free(nullptr);
        vexla_resource_release(nullptr);
        EXPECT_EQ(memory_used(), 0u);
    });
    EXPECT_TRUE(ok);
    // The run's final release does not call the destructor of a resource that was already
    // released.
    EXPECT_EQ(closed, 1) << "a released resource is not closed again at the end of the run";
}

TEST(Context, InvalidResourceRegistrationsFail) {
    auto close = [](void*) {};
    struct Case {
        size_t size;
        void (*destructor)(void*);
        const char* message;
    };
    // A size of 0 or a null destructor is refused outright. SIZE_MAX - 10 and SIZE_MAX - 47 wrap
    // when 48 is added, so they fail as overflow. SIZE_MAX - 48 + 48 is exactly SIZE_MAX, which
    // fits, so that size fails later at the memory limit.
    const Case cases[] = {
        {0, close, "Vexla Runtime: Gecersiz runtime kaynak kaydi\n"},
        {8, nullptr, "Vexla Runtime: Gecersiz runtime kaynak kaydi\n"},
        {SIZE_MAX - 10, close, "Vexla Runtime: Runtime kaynak boyutu tasmasi\n"},
        {SIZE_MAX - 47, close, "Vexla Runtime: Runtime kaynak boyutu tasmasi\n"},
        {SIZE_MAX - 48, close, "Vexla Runtime: Runtime bellek siniri asildi\n"},
        {SIZE_MAX - 100, close, "Vexla Runtime: Runtime bellek siniri asildi\n"},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(run_fails_with([&] { vexla_resource_register(c.size, c.destructor); }, c.message))
            << "size " << c.size;
    }
}

// For each kind of charge, a limit equal to the charge passes and one byte less fails, so used may
// reach the limit exactly.
TEST(Context, EveryChargeMayReachTheLimitExactly) {
    struct Case {
        const char* what;
        uint64_t charge;
        void (*body)();
    };
    // The expected charges are: object 100 + 32 = 132, resource 16 + 48 = 64, arena 64 + 64 + 32 =
    // 160. An arena created directly is charged its first block at once, unlike a region arena.
    const Case cases[] = {
        {"object of 100 bytes", 100 + 32, [] { vexla_rt_object_alloc(100); }},
        {"resource of 16 bytes", 16 + 48, [] { vexla_resource_register(16, [](void*) {}); }},
        {"arena with 64-byte blocks", kArenaCharge + 64 + kBlockHeader, [] { vexla_arena_create(64); }},
    };
    for (const Case& c : cases) {
        VexlaRuntimeLimits exact = {c.charge, 0};
        EXPECT_TRUE(run_in_context(
            [&] {
                c.body();
                // memory_used equals the charge, so these bodies charge nothing else, such as a
                // run arena.
                EXPECT_EQ(memory_used(), c.charge);
            },
            &exact))
            << c.what;
        // One byte under the charge ends the run on the limit line.
        VexlaRuntimeLimits short_by_one = {c.charge - 1, 0};
        EXPECT_TRUE(run_fails_with(c.body, "Vexla Runtime: Runtime bellek siniri asildi\n", &short_by_one)) << c.what;
    }
}

// Sizes whose header or rounding would overflow 64 bits are refused before
// any charge, each with its own line; one byte less reaches the limit test.
TEST(Context, OversizedRequestsEndTheRunWithTheirOwnLines) {
    struct Case {
        const char* what;
        void (*body)();
        const char* message;
    };
    // Rounding SIZE_MAX - 6 up to a multiple of 8 would pass SIZE_MAX. SIZE_MAX - 7 is already a
    // multiple of 8, but adding the 32-byte block header wraps. UINT64_MAX - 31 + 32 and SIZE_MAX
    // - 31 + 32 wrap too. The sizes one smaller fit exactly and fail only at the memory limit.
    const Case cases[] = {
        {"allocation whose rounding overflows", [] { vexla_arena_alloc(vexla_get_active_arena(), SIZE_MAX - 6); },
         "Vexla Fatal: Arena tahsis boyutu tasmasi.\n"},
        {"allocation needing a block too large", [] { vexla_arena_alloc(vexla_get_active_arena(), SIZE_MAX - 7); },
         "Vexla Runtime: Arena blok boyutu tasmasi\n"},
        {"arena block size overflowing its header", [] { vexla_arena_create(UINT64_MAX - 31); },
         "Vexla Runtime: Arena blok boyutu tasmasi\n"},
        {"largest arena block size", [] { vexla_arena_create(UINT64_MAX - 32); },
         "Vexla Runtime: Runtime bellek siniri asildi\n"},
        {"object overflowing its header", [] { vexla_rt_object_alloc(SIZE_MAX - 31); },
         "Vexla Fatal: Runtime tahsis boyutu tasmasi.\n"},
        {"largest object", [] { vexla_rt_object_alloc(SIZE_MAX - 32); },
         "Vexla Runtime: Runtime bellek siniri asildi\n"},
    };
    for (const Case& c : cases) EXPECT_TRUE(run_fails_with(c.body, c.message)) << c.what;
}

// Generated programs call shutdown last in their entry function: the active
// arena and the regions it was pushed over go, other arenas stay with the run.
TEST(Context, ShutdownDestroysTheActiveChainOnly) {
    // other is made before the regions. Shutdown destroys the active arena and the chain it was
    // pushed over (inner, outer and the run arena) and leaves other alone.
    bool ok = run_in_context([] {
        VexlaArena* other = vexla_arena_create(64);
        // The calls follow the order of a generated entry function: init, then regions, then
        // shutdown at the end.
        vexla_runtime_init();
        VexlaRegionFrame outer = vexla_region_enter();
        VexlaRegionFrame inner = vexla_region_enter();
        EXPECT_EQ(inner.arena->parent, outer.arena);
        vexla_runtime_shutdown();
        // Only other remains in the context's list, unlinked on both sides, and only its 64 + 64 +
        // 32 = 160 bytes stay charged.
        EXPECT_EQ(vexla_runtime_current()->arenas, other);
        EXPECT_EQ(other->prev, nullptr);
        EXPECT_EQ(other->next, nullptr);
        EXPECT_EQ(memory_used(), kArenaCharge + 64 + kBlockHeader);
        // With no active arena left, asking for one creates a new run arena with 1 MiB blocks and
        // adds its full charge.
        VexlaArena* fresh = vexla_get_active_arena();  // none was left: a new run arena
        EXPECT_EQ(fresh->block_size, 1048576u);
        EXPECT_EQ(memory_used(), kArenaCharge + 64 + kBlockHeader + kRunArenaCharge);
    });
    EXPECT_TRUE(ok);
}

// The order in which destructors ran, and what the run saw of the context.
std::vector<int> destroyed;
// The memory the context had charged when the last destructor ran, or 0 if no context was current
// then.
uint64_t used_at_last_destructor;
// Records the int stored in the payload, so tests can compare the order in which resources were
// released.
void destroy_recording(void* payload) {
    destroyed.push_back(*static_cast<int*>(payload));
    used_at_last_destructor = vexla_runtime_current() ? vexla_runtime_current()->memory_used : 0;
}

// Each of three rounds registers a resource holding its id, allocates a 64-byte object and enters
// a region that never allocates. A plain arena and a forced failure follow.
TEST(Context, FatalErrorReleasesEverythingNewestFirst) {
    destroyed.clear();
    VexlaArena* before = vexla_get_active_arena();
    EXPECT_TRUE(run_fails_with(
        [] {
            for (int id = 1; id <= 3; id++) {
                *static_cast<int*>(vexla_resource_register(sizeof(int), destroy_recording)) = id;
                vexla_rt_object_alloc(64);
                vexla_region_enter();
            }
            // A block size of 0 gives a 1048576-byte first block, as the expected sum below counts
            // it.
            vexla_arena_create(0);
            runtime_fail("Liste sinir disi indeks");
        },
        "Vexla Runtime: Liste sinir disi indeks\n"));
    // The last destructor saw 1048672 + 3 × 64 + 3 × 96 + 1048672 = 2097824 bytes: the run arena,
    // three region records with no blocks, three objects and the 1 MiB arena, with no resource
    // charge left.
    EXPECT_EQ(destroyed, (std::vector<int>{3, 2, 1}));
    // Resources go first and give their charges back exactly; what is left
    // then is the arenas and objects, which are freed next.
    EXPECT_EQ(used_at_last_destructor,
              kRunArenaCharge + 3 * kArenaCharge + 3 * (64 + 32) + kArenaCharge + 1048576 + kBlockHeader);
    // After the failed run, the arena that was active before it is active again and no context is
    // current.
    EXPECT_EQ(vexla_get_active_arena(), before);
    EXPECT_EQ(vexla_runtime_current(), nullptr);
}

TEST(Context, ReleaseAfterNormalReturnAlsoRunsDestructors) {
    destroyed.clear();
    bool ok = run_in_context([] {
        *static_cast<int*>(vexla_resource_register(sizeof(int), destroy_recording)) = 7;
        *static_cast<int*>(vexla_resource_register(sizeof(int), destroy_recording)) = 8;
    });
    EXPECT_TRUE(ok);
    // A normal end releases resources newest first too.
    EXPECT_EQ(destroyed, (std::vector<int>{8, 7}));
}

TEST(Context, NestedRunRestoresTheOuterOne) {
    // A nested run gets its own context, linked to the outer one through previous, with its own
    // arenas and charges. When it ends, the outer context, its active arena and its charge are
    // back as they were.
    bool ok = run_in_context([] {
        VexlaRuntime* outer = vexla_runtime_current();
        VexlaRegionFrame region = vexla_region_enter();
        uint64_t outer_used = memory_used();
        EXPECT_TRUE(run_fails_with(
            [&] {
                EXPECT_NE(vexla_runtime_current(), outer);
                EXPECT_EQ(vexla_runtime_current()->previous, outer);
                // The copy makes a run arena for the inner context rather than using the outer
                // region.
                vexla_string_copy(nullptr, "ic");  // a fresh arena of the inner run
                EXPECT_NE(vexla_get_active_arena(), region.arena);
                EXPECT_EQ(outer->memory_used, outer_used) << "the inner run charges itself";
                vexla_assert(false, "ic calisma");
            },
            "Vexla Assert: ic calisma\n"));
        EXPECT_EQ(vexla_runtime_current(), outer);
        EXPECT_EQ(vexla_get_active_arena(), region.arena);
        EXPECT_EQ(memory_used(), outer_used);
        vexla_region_leave(&region);
    });
    EXPECT_TRUE(ok);
}

TEST(Context, ReleasingAnOuterContextReleasesTheInnerOnesFirst) {
    destroyed.clear();
    // The hook throws RuntimeAbort, so control leaves both vexla_runtime_execute calls as an
    // exception and reaches the catch below, where the outer context is released by hand.
    VexlaFatalHook previous = vexla_runtime_set_fatal_hook([](VexlaRuntime*) { throw RuntimeAbort{}; });
    VexlaRuntime* outer = nullptr;
    int ok = -1;
    // Stderr is captured only to keep the failure line out of the test output; it is discarded.
    testing::internal::CaptureStderr();
    try {
        vexla_runtime_execute(
            [](void* data) {
                *static_cast<VexlaRuntime**>(data) = vexla_runtime_current();
                *static_cast<int*>(vexla_resource_register(sizeof(int), destroy_recording)) = 1;
                // The inner run registers resource 2 in its own context and fails while the outer
                // context still holds resource 1.
                vexla_runtime_execute(
                    [](void*) {
                        *static_cast<int*>(vexla_resource_register(sizeof(int), destroy_recording)) = 2;
                        runtime_fail("Liste uzunlugu gecersiz");
                    },
                    nullptr);
            },
            &outer);
    } catch (const RuntimeAbort&) {
        // Releasing null returns 0. Releasing the outer context also returns 0 and runs the inner
        // context's destructor before its own, giving 2 then 1.
        EXPECT_EQ(vexla_runtime_release(nullptr), 0);
        ok = vexla_runtime_release(outer);
    }
    testing::internal::GetCapturedStderr();
    // The previous hook is put back so that later tests keep their own failure handling.
    vexla_runtime_set_fatal_hook(previous);
    EXPECT_EQ(ok, 0);
    EXPECT_EQ(destroyed, (std::vector<int>{2, 1}));
    EXPECT_EQ(vexla_runtime_current(), nullptr);
}

// The default hook jumps back to the recovery point; these bodies hold no
// C++ objects, so nothing is skipped by the jump.
int default_hook_steps;
// The recorded step shows how far the body ran: 1 before the failing check, and 2 only if the
// check returned.
void fail_through_default_hook(void*) {
    default_hook_steps = 1;
    vexla_runtime_call_enter();
    // Index 2 in a list of length 2 is out of range, so the default hook jumps back before step 2.
    vexla_list_check_index(2, 2);
    default_hook_steps = 2;
}
void return_normally(void*) { default_hook_steps = 3; }

// execute returns 0 after a failure caught by the default hook and 1 after a normal return.
// Afterwards no context is current in either case.
TEST(Context, DefaultHookJumpsBackToTheRun) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(vexla_runtime_execute(fail_through_default_hook, nullptr), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Vexla Runtime: Liste sinir disi indeks\n");
    EXPECT_EQ(default_hook_steps, 1);
    EXPECT_EQ(vexla_runtime_execute(return_normally, nullptr), 1);
    EXPECT_EQ(default_hook_steps, 3);
    EXPECT_EQ(vexla_runtime_current(), nullptr);
}

// A destructor that itself fails while the run releases its resources.
void destructor_that_fails(void*) { runtime_fail("Liste uzunlugu gecersiz"); }
void register_failing_destructor(void*) { vexla_resource_register(8, destructor_that_fails); }

TEST(ContextDeathTest, FailureWhileReleasingEndsTheProcess) {
    // A failure raised while resources are being released ends the whole process with exit code 1,
    // shown here in a death-test child.
    EXPECT_EXIT(vexla_runtime_execute(register_failing_destructor, nullptr), testing::ExitedWithCode(1),
                "Liste uzunlugu gecersiz");
}

TEST(ContextDeathTest, FatalErrorOutsideAContextEndsTheProcess) {
    // Outside any context a failure exits the process with code 1, and the anchored pattern shows
    // exactly one line is written. Registering a resource also fails there, even with a valid size
    // and destructor.
    EXPECT_EXIT(vexla_list_append_length(-1), testing::ExitedWithCode(1), "^Vexla Runtime: Liste uzunlugu gecersiz\n$");
    EXPECT_EXIT(vexla_resource_register(8, destroy_recording), testing::ExitedWithCode(1),
                "Gecersiz runtime kaynak kaydi");
}

// ---- strings ----

TEST(Strings, ConcatCopyAndLength) {
    // Block size 0 gives the default 1 MiB block. concat accepts a null arena and treats a null
    // operand as empty, so two nulls give "".
    VexlaArena* arena = vexla_arena_create(0);
    EXPECT_STREQ(vexla_string_concat(nullptr, nullptr, "x"), "x");
    EXPECT_STREQ(vexla_string_concat(arena, "ab", nullptr), "ab");
    EXPECT_STREQ(vexla_string_concat(arena, nullptr, nullptr), "");
    const char* source = "kopya";
    char* copy = vexla_string_copy(arena, source);
    EXPECT_STREQ(copy, source);
    EXPECT_NE(copy, source);
    EXPECT_EQ(vexla_string_length(nullptr), 0);
    // Length counts bytes: 'h' plus the two escaped bytes give 3.
    EXPECT_EQ(vexla_string_length("h\xc3\xa9"), 3) << "bytes, not code points";
    vexla_arena_destroy(arena);
}

TEST(Strings, InlineTextUpTo23Bytes) {
    VexlaArena* arena = vexla_arena_create(0);
    const std::string short_text(23, 'a');
    const std::string long_text(24, 'b');
    // Texts up to 23 bytes are stored inline. 24 bytes go to the arena with capacity 25, one more
    // than the length, and null gives an empty inline text.
    VexlaInlineText inline_text = vexla_text_inline_new(arena, short_text.c_str());
    EXPECT_TRUE(inline_text.is_inline);
    EXPECT_EQ(inline_text.length, 23u);
    EXPECT_EQ(vexla_text_inline_data(&inline_text), short_text);
    VexlaInlineText heap_text = vexla_text_inline_new(arena, long_text.c_str());
    EXPECT_FALSE(heap_text.is_inline);
    EXPECT_EQ(heap_text.storage.heap.capacity, 25u);
    EXPECT_EQ(vexla_text_inline_data(&heap_text), long_text);
    VexlaInlineText empty = vexla_text_inline_new(arena, nullptr);
    EXPECT_TRUE(empty.is_inline);
    EXPECT_STREQ(vexla_text_inline_data(&empty), "");
    vexla_arena_destroy(arena);
}

TEST(Strings, SizeChecks) {
    // size_mul multiplies with an overflow check: (SIZE_MAX / 2 + 1) × 2 equals 2^64 and ends the
    // run.
    EXPECT_EQ(vexla_size_mul(3, 8), 24u);
    // size_to_i32 accepts 2147483647, the largest int32 value, and ends the run at 2147483648.
    EXPECT_EQ(vexla_size_to_i32(2147483647u), 2147483647);
    EXPECT_TRUE(
        run_fails_with([] { vexla_size_mul(SIZE_MAX / 2 + 1, 2); }, "Vexla Runtime: Tahsis eleman boyutu tasmasi\n"));
    EXPECT_TRUE(
        run_fails_with([] { vexla_size_to_i32(2147483648u); }, "Vexla Runtime: Metin uzunlugu i32 araligi disinda\n"));
}

// ---- arrays ----

TEST(Arrays, CreateCopyAndGrowth) {
    VexlaArena* arena = vexla_arena_create(0);
    // A capacity of 0 asks for the default of 8 items.
    VexlaArray_i32 array = vexla_array_i32_create(arena, 0);
    EXPECT_EQ(array.capacity, 8);
    EXPECT_EQ(array.length, 0);

    VexlaArray_i32 four = vexla_array_i32_create(arena, 4);
    // push returns the new length. The fifth push into capacity 4 doubles it to 8 and moves the
    // items to new storage; the ninth push doubles again to 16.
    for (int i = 0; i < 4; i++) EXPECT_EQ(vexla_array_i32_push(arena, &four, i * 10), i + 1);
    int32_t* old_items = four.items;
    EXPECT_EQ(vexla_array_i32_push(arena, &four, 40), 5);
    EXPECT_EQ(four.capacity, 8);
    EXPECT_NE(four.items, old_items);
    for (int i = 5; i < 9; i++) vexla_array_i32_push(arena, &four, i * 10);
    EXPECT_EQ(four.capacity, 16);
    for (int i = 0; i < 9; i++) EXPECT_EQ(vexla_array_i32_get(&four, i), i * 10);

    // A copy gets its own items with capacity equal to the length, 9.
    VexlaArray_i32 copy = vexla_array_i32_copy(arena, four);
    EXPECT_EQ(copy.capacity, 9);
    EXPECT_EQ(copy.length, 9);
    vexla_array_i32_set(&copy, 0, -1);
    EXPECT_EQ(vexla_array_i32_get(&four, 0), 0) << "the copy has its own items";
    EXPECT_EQ(vexla_array_i32_get(&copy, 0), -1);

    // An array with no items copies to the default capacity 8, and a push onto it allocates that
    // capacity even with a null arena.
    VexlaArray_i32 none = {nullptr, 0, 0};
    EXPECT_EQ(vexla_array_i32_copy(arena, none).capacity, 8);
    EXPECT_EQ(vexla_array_i32_push(nullptr, &none, 5), 1);
    EXPECT_EQ(none.capacity, 8);
    vexla_arena_destroy(arena);
}

TEST(Arrays, InvalidArraysAndBoundsEndTheRun) {
    // The case lambdas must convert to function pointers, so they cannot capture and reach these
    // items through static storage.
    static int32_t items[4] = {1, 2, 3, 4};
    struct Case {
        const char* name;
        void (*body)();
        const char* message;
    };
    // Arrays are {items, length, capacity}. Each case ends the run, and bounds failures name the
    // index and length in their line.
    const Case cases[] = {
        {"negative capacity", [] { vexla_array_i32_create(nullptr, -1); },
         "Vexla Runtime: Dizi gecersiz kapasite veya uzunluk\n"},
        {"length over capacity",
         [] {
             vexla_array_i32_copy(nullptr, VexlaArray_i32{items, 5, 4});
         },
         "Vexla Runtime: Dizi gecersiz kapasite veya uzunluk\n"},
        {"capacity without items",
         [] {
             vexla_array_i32_copy(nullptr, VexlaArray_i32{nullptr, 0, 4});
         },
         "Vexla Runtime: Dizi gecersiz kapasite veya uzunluk\n"},
        {"push to null", [] { vexla_array_i32_push(nullptr, nullptr, 1); },
         "Vexla Runtime: Dizi gecersiz kapasite veya uzunluk\n"},
        {"get -1",
         [] {
             VexlaArray_i32 a = {items, 3, 4};
             vexla_array_i32_get(&a, -1);
         },
         "Vexla Calisma Zamani Hatasi: Dizi sinir disi erisim (Index: -1, Boyut: 3)\n"},
        {"set at length",
         [] {
             VexlaArray_i32 a = {items, 3, 4};
             vexla_array_i32_set(&a, 3, 0);
         },
         "Vexla Calisma Zamani Hatasi: Dizi sinir disi atama (Index: 3, Boyut: 3)\n"},
        {"growth limit",
         [] {
             // The array is full at capacity 0x40000000. Doubling would give 0x80000000, past the
             // int32 maximum, and the push ends the run instead of growing.
             VexlaArray_i32 a = {items, 0x40000000, 0x40000000};
             vexla_array_i32_push(nullptr, &a, 1);
         },
         "Vexla Runtime: Dizi kapasite buyume siniri asildi\n"},
    };
    for (const Case& c : cases) EXPECT_TRUE(run_fails_with(c.body, c.message)) << c.name;
}

// ---- list helpers and assertions ----

TEST(Lists, HelpersCheckLengthsAndIndexes) {
    // storage_bytes is length × element size, 0 for length 0. append_length returns length + 1
    // while that stays within int32.
    EXPECT_EQ(vexla_list_storage_bytes(0, 8), 0u);
    EXPECT_EQ(vexla_list_storage_bytes(3, 8), 24u);
    EXPECT_EQ(vexla_list_append_length(2147483646), 2147483647);
    // check_index(length, index) accepts an index from 0 through length - 1.
    vexla_list_check_index(3, 0);
    vexla_list_check_index(3, 2);

    struct Case {
        void (*body)();
        const char* message;
    };
    // A negative length is reported before the index is looked at, so (-1, -1) gives the length
    // line. index_fail picks its line from its argument alone: a negative one gives the length
    // line, any other the out-of-range line.
    const Case cases[] = {
        {[] { vexla_list_storage_bytes(-1, 8); }, "Liste uzunlugu gecersiz"},
        {[] { vexla_list_append_length(-1); }, "Liste uzunlugu gecersiz"},
        {[] { vexla_list_append_length(2147483647); }, "Liste uzunluk siniri asildi"},
        {[] { vexla_list_check_index(-1, 0); }, "Liste uzunlugu gecersiz"},
        {[] { vexla_list_check_index(3, 3); }, "Liste sinir disi indeks"},
        {[] { vexla_list_check_index(3, -1); }, "Liste sinir disi indeks"},
        {[] { vexla_list_check_index(0, 0); }, "Liste sinir disi indeks"},
        {[] { vexla_list_check_index(-1, -1); }, "Liste uzunlugu gecersiz"},
        // The failure that emitted code calls after its own inline check.
        {[] { vexla_list_index_fail(-1); }, "Liste uzunlugu gecersiz"},
        {[] { vexla_list_index_fail(3); }, "Liste sinir disi indeks"},
        {[] { vexla_list_index_fail(0); }, "Liste sinir disi indeks"},
    };
    for (const Case& c : cases) {
        // Every list failure shares the runtime prefix and ends with one newline.
        EXPECT_TRUE(run_fails_with(c.body, std::string("Vexla Runtime: ") + c.message + "\n")) << c.message;
    }
}

TEST(Assert, FalseConditionEndsTheRun) {
    std::string err;
    // A true condition writes nothing. A false one with a null message prints the prefix followed
    // by an empty message.
    EXPECT_TRUE(run_capturing_stderr([] { vexla_assert(true, "gecer"); }, &err));
    EXPECT_EQ(err, "");
    EXPECT_TRUE(run_fails_with([] { vexla_assert(false, nullptr); }, "Vexla Assert: \n"));
}

}  // namespace

// Values, variables and frames: how values are copied into arenas so they
// outlive the statement that computed them, and how variables are found.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "frontend/ast.h"
#include "interp/interp_internal.h"

namespace {

constexpr uint64_t kVarArenaBlockSize = 256;
// Items that a list made by its first append has room for.
constexpr int32_t kListFirstRoom = 4;
// Large enough that headers cost nothing, small enough that the room a
// block leaves unused never matters against the memory limit.
constexpr uint64_t kArenaBlockSizeMax = 64 * 1024;

// `n` bytes of `arena` for a copied value. A variable's arena starts with
// small blocks (most values are small) and takes larger ones as it fills, so
// a large value is not spread over many thousand blocks, each with a header
// and an unused tail of its own; the unused room stays within a sixteenth of
// what the arena holds, and within 64 KiB.
void* arena_take(VexlaArena* arena, size_t n) {
    void* bytes = vexla_arena_alloc(arena, n);
    uint64_t wanted = arena->bytes_allocated / 16;
    if (wanted > arena->block_size && arena->block_size < kArenaBlockSizeMax) {
        arena->block_size = std::min(wanted, kArenaBlockSizeMax);
    }
    return bytes;
}

}  // namespace

InterpState g_interp_state;

// ---- Option and Result values ----------------------------------------------------

InterpValue value_variant(VexlaArena* arena, TypeKind kind, int64_t tag, const InterpValue& payload) {
    InterpValue value = value_int(kind, tag);
    value.children = static_cast<InterpValue*>(vexla_arena_alloc(arena, sizeof(InterpValue)));
    value.children[0] = payload;
    value.child_count = 1;
    return value;
}

InterpValue value_some(VexlaArena* arena, const InterpValue& payload) {
    return value_variant(arena, TYPE_OPTION, 0, payload);
}
InterpValue value_none() { return value_int(TYPE_OPTION, 1); }
InterpValue value_ok(VexlaArena* arena, const InterpValue& payload) {
    return value_variant(arena, TYPE_RESULT, 0, payload);
}
InterpValue value_err(VexlaArena* arena, const char* code) {
    return value_variant(arena, TYPE_RESULT, 1, value_text(code ? code : ""));
}

// ---- copies ------------------------------------------------------------------------

namespace {

uint64_t round_to_8(uint64_t n) { return (n + 7) & ~static_cast<uint64_t>(7); }

// `copy` (a copy of the string value `value`) given its own text in `arena`.
void text_copy_into(VexlaArena* arena, const InterpValue& value, InterpValue& copy) {
    size_t length = value_text_length(value);
    auto* text = static_cast<char*>(arena_take(arena, length + 1));
    std::memcpy(text, value.text, length);
    text[length] = '\0';
    InterpValue sized = value_text_sized(text, length, value_text_known_valid(value));
    copy.text = sized.text;
    copy.text_size = sized.text_size;
}

}  // namespace

InterpValue text_concat(VexlaArena* arena, const InterpValue& left, const InterpValue& right) {
    size_t left_length = value_text_length(left);
    size_t right_length = value_text_length(right);
    auto* text = static_cast<char*>(vexla_arena_alloc(arena, left_length + right_length + 1));
    if (left_length) std::memcpy(text, left.text, left_length);
    if (right_length) std::memcpy(text + left_length, right.text, right_length);
    text[left_length + right_length] = '\0';
    bool known_valid = value_text_known_valid(left) && value_text_known_valid(right);
    return value_text_sized(text, left_length + right_length, known_valid);
}

namespace {

// Bytes of one item of `list`: a value record, or a packed flat struct.
size_t list_item_size(const InterpValue& list) { return list.flat_size ? list.flat_size : sizeof(InterpValue); }

// An empty list of `template_list`'s item shape (records or packed items of its size).
InterpValue list_of_shape(const InterpValue& template_list) {
    InterpValue list = value_of_kind(TYPE_LIST);
    list.flat_size = template_list.flat_size;
    return list;
}

// The item shape for a list that gets `item` as its first item: a flat
// struct is packed, anything else is a value record.
void list_take_shape_of(InterpValue& list, const InterpValue& item) {
    if (list.child_count > 0) return;
    list.flat_size = value_is_flat(item) ? item.flat_size : 0;
    list.list_store = nullptr;  // storage of the old shape cannot be used
}

// Storage for `capacity` items of `list` (of its item shape), in `arena`.
void list_storage_new(VexlaArena* arena, InterpValue& list, int32_t capacity) {
    auto* store = static_cast<ListStore*>(arena_take(arena, sizeof(ListStore)));
    store->items = arena_take(arena, vexla_list_storage_bytes(capacity, list_item_size(list)));
    store->used = 0;
    store->capacity = capacity;
    list.list_store = store;
    list.bytes = static_cast<uint8_t*>(store->items);
}

// Writes `item` as item `index` of `list`'s storage; a record's parts stay
// where they are.
void list_put(InterpValue& list, int32_t index, const InterpValue& item) {
    if (list.flat_size) {
        flat_copy_into(list.bytes + static_cast<size_t>(index) * list.flat_size, list.flat_size, item);
    } else {
        list.children[index] = item;
    }
}

InterpValue copy_value(const InterpValue& value, VexlaArena* arena, bool keep_room);

// A copy of `list` in `arena` with storage for `capacity` items.
InterpValue list_copy_with_room(const InterpValue& list, VexlaArena* arena, int32_t capacity, bool keep_room = true) {
    InterpValue copy = list_of_shape(list);
    list_storage_new(arena, copy, capacity);
    if (list.flat_size) {
        std::memcpy(copy.bytes, list.bytes, static_cast<size_t>(list.child_count) * list.flat_size);
        copy.list_store->used = list.child_count;
        copy.child_count = list.child_count;
        return copy;
    }
    for (int32_t i = 0; i < list.child_count; ++i) {
        // Numbers are taken as they are; a list item, even an empty one,
        // goes through copy_value, which forgets its old storage record.
        const InterpValue& item = list.children[i];
        copy.children[i] =
            item.kind == TYPE_LIST || value_has_heap_parts(item) ? copy_value(item, arena, keep_room) : item;
    }
    copy.list_store->used = list.child_count;
    copy.child_count = list.child_count;
    return copy;
}

// A copy of `value` whose heap parts all live in `arena`. A list being built
// by appends stays one: copied for a variable (`keep_room`) it gets as much
// room again, so the appends that follow extend it in place; other copies
// hold exactly their items.
InterpValue copy_value(const InterpValue& value, VexlaArena* arena, bool keep_room) {
    InterpValue copy = value;
    if (value.kind == TYPE_LIST) {
        copy.list_store = nullptr;
        int32_t count = value.child_count;
        if (value.list_store && count > 0) {
            int32_t room = !keep_room ? count : count > INT32_MAX / 2 ? INT32_MAX : count * 2;
            return list_copy_with_room(value, arena, room, keep_room);
        }
    }
    if (value.kind == TYPE_STRING) {
        // A text has no other part; the walk facts it carries hold for the
        // copy's identical bytes.
        if (value.text) text_copy_into(arena, value, copy);
        return copy;
    }
    if (value_is_flat(value) || (list_is_packed(value) && value.child_count > 0)) {
        size_t bytes =
            value.kind == TYPE_STRUCT ? value.flat_size : vexla_list_storage_bytes(value.child_count, value.flat_size);
        copy.bytes = static_cast<uint8_t*>(arena_take(arena, bytes));
        std::memcpy(copy.bytes, value.bytes, bytes);
        return copy;
    }
    if (value.array_length > 0) {
        size_t bytes = vexla_size_mul(static_cast<size_t>(value.array_length), sizeof(int32_t));
        copy.array_items = static_cast<int32_t*>(arena_take(arena, bytes));
        std::memcpy(copy.array_items, value.array_items, bytes);
    }
    if (value.child_count > 0) {
        size_t bytes = vexla_size_mul(static_cast<size_t>(value.child_count), sizeof(InterpValue));
        copy.children = static_cast<InterpValue*>(arena_take(arena, bytes));
        for (int32_t i = 0; i < value.child_count; ++i) {
            copy.children[i] = copy_value(value.children[i], arena, keep_room);
        }
    }
    return copy;
}

// `value` is the list `place` with items appended in place to place's own
// storage: only the appended items may still live elsewhere.
bool list_extends(const InterpValue& place, const InterpValue& value) {
    return value.kind == TYPE_LIST && place.kind == TYPE_LIST && value.list_store &&
           value.list_store == place.list_store && value.children == place.children &&
           value.child_count >= place.child_count;
}

// Copies the heap parts of the items from `from` on into `arena`. The item
// records lie past the end that any older value of the list sees; packed
// items have no parts.
void settle_items(const InterpValue& list, int32_t from, VexlaArena* arena) {
    if (list.flat_size) return;
    for (int32_t i = from; i < list.child_count; ++i) {
        InterpValue& item = list.children[i];
        if (value_has_heap_parts(item)) item = copy_value(item, arena, true);
    }
}

// Appends `item`, its parts copied into `arena`, to `list`, which has room.
void list_push(VexlaArena* arena, InterpValue& list, const InterpValue& item) {
    ListStore* store = list.list_store;
    bool record_parts = !list.flat_size && value_has_heap_parts(item);
    list_put(list, store->used++, record_parts ? copy_value(item, arena, true) : item);
    list.child_count = store->used;
}

// Whether `value` is the record the caller lent, as it was lent: a text the
// callee walked by index differs from it in its walk facts alone.
bool is_lent_record(InterpValue lent, InterpValue value) {
    if (value.kind == TYPE_STRING && lent.kind == TYPE_STRING) {
        lent.integer = value.integer = 0;
        lent.array_length = value.array_length = 0;
    }
    return std::memcmp(&lent, &value, sizeof value) == 0;
}

}  // namespace

InterpValue value_deep_copy(const InterpValue& value, VexlaArena* arena) { return copy_value(value, arena, false); }

InterpValue value_returned(const InterpValue& value, const InterpValue* lent, int32_t lent_count, InterpEnv* caller) {
    for (int32_t i = 0; i < lent_count; ++i) {
        if (is_lent_record(lent[i], value)) return value;
        if (list_extends(lent[i], value)) {
            // The appended item records lie past the end the caller sees.
            for (int32_t k = lent[i].child_count; k < value.child_count && !value.flat_size; ++k) {
                value.children[k] = value_deep_copy(value.children[k], interp_scratch(caller));
            }
            return value;
        }
    }
    return value_deep_copy(value, interp_scratch(caller));
}

InterpValue list_append_value(InterpEnv* env, const InterpValue& list, const InterpValue& item) {
    int32_t length = vexla_list_append_length(list.child_count);
    InterpValue result = list;
    list_take_shape_of(result, item);
    if (list_has_room(result)) {
        list_put(result, result.list_store->used++, item);
        result.child_count = length;
        return result;
    }
    result = list_of_shape(result);
    list_storage_new(interp_scratch(env), result, length);
    if (list.child_count > 0) {
        std::memcpy(result.bytes, list.bytes, list_item_size(list) * static_cast<size_t>(list.child_count));
    }
    list_put(result, length - 1, item);
    result.list_store->used = length;
    result.child_count = length;
    return result;
}

namespace {

// Stores a copy of `value` in a fresh arena of the slot's own.
void var_store_copy(InterpVar& slot, const InterpValue& value) {
    // Copy first, then drop the old storage: the value may point into it
    // (x = x, or x = x.field).
    VexlaArena* owner = nullptr;
    InterpValue stored = value;
    if (value_has_heap_parts(value)) {
        owner = vexla_arena_create(kVarArenaBlockSize);
        stored = copy_value(value, owner, true);
    }
    if (slot.owner) vexla_value_owner_drop(&slot.owner);
    slot.value = stored;
    slot.owner = owner;
    slot.settled = owner ? owner->bytes_allocated : 0;
}

// Bytes that a slot's arena handed out since `before`: live ones when they
// hold new parts of the value, so they count as settled.
void settle_since(InterpVar& slot, uint64_t before) { slot.settled += slot.owner->bytes_allocated - before; }

// What a write replaces stays in the slot's arena until the whole value is
// copied afresh, which happens once the dead bytes outgrow the live ones: the
// copies cost no more than the writes did, and the arena stays within about
// twice the value's size.
void collect_if_wasteful(InterpVar& slot) {
    uint64_t used = slot.owner->bytes_allocated;
    if (used - slot.settled > slot.settled + kVarArenaBlockSize) {
        InterpValue whole = slot.value;
        var_store_copy(slot, whole);
    }
}

}  // namespace

void var_store_value_slow(InterpVar& slot, const InterpValue& value) {
    if (slot.owner && list_extends(slot.value, value)) {
        uint64_t before = slot.owner->bytes_allocated;
        settle_items(value, slot.value.child_count, slot.owner);
        slot.value = value;
        settle_since(slot, before);
        return;
    }
    var_store_copy(slot, value);
}

// ---- values kept in the frame -----------------------------------------------------

namespace {

// A value whose parts are records holding further parts: a struct that is
// not flat, an Option.
bool has_part_records(const InterpValue& value) {
    return (value.kind == TYPE_OPTION || value.kind == TYPE_STRUCT) && !value_is_flat(value) && value.child_count > 0;
}

// Bytes that the parts of a keepable value take, each 8-byte aligned as
// records are.
size_t kept_bytes(const InterpValue& value) {
    if (value_is_flat(value)) return round_to_8(value.flat_size);
    if (!has_part_records(value)) return 0;
    size_t bytes = sizeof(InterpValue) * static_cast<size_t>(value.child_count);
    for (int32_t i = 0; i < value.child_count; ++i) bytes += kept_bytes(value.children[i]);
    return bytes;
}

// Packs the parts of `value` into `buffer` from offset `at` on, each record
// pointing where its parts will lie once the buffer is moved to `place`; the
// value as it will read there.
InterpValue pack_parts(InterpValue value, uint8_t* buffer, uint8_t* place, size_t& at) {
    if (value_is_flat(value)) {
        std::memcpy(buffer + at, value.bytes, value.flat_size);
        InterpValue packed = flat_view(value.layout, place + at);
        at += round_to_8(value.flat_size);
        return packed;
    }
    if (!has_part_records(value)) return value;
    size_t records = at;
    at += sizeof(InterpValue) * static_cast<size_t>(value.child_count);
    for (int32_t i = 0; i < value.child_count; ++i) {
        InterpValue part = pack_parts(value.children[i], buffer, place, at);
        std::memcpy(buffer + records + sizeof(InterpValue) * static_cast<size_t>(i), &part, sizeof part);
    }
    value.children = reinterpret_cast<InterpValue*>(place + records);
    return value;
}

}  // namespace

bool value_keepable(const InterpValue& value) {
    if (value_is_flat(value)) return true;
    if (value.kind != TYPE_OPTION && value.kind != TYPE_STRUCT) return !value_has_heap_parts(value);
    for (int32_t i = 0; i < value.child_count; ++i) {
        if (!value_keepable(value.children[i])) return false;
    }
    return true;
}

void var_define_kept(InterpVar& slot, uint8_t* place, uint32_t size, const InterpValue& value) {
    bool flat = value_is_flat(value);
    bool keepable = place && value_keepable(value);
    size_t bytes = !keepable ? 0 : flat ? value.flat_size : kept_bytes(value);
    if (!keepable || bytes > size) {
        // No place, or a value shaped otherwise than its type's place (none
        // that a checked program makes): an arena, as for any other value.
        var_store_value(slot, value);
        return;
    }
    if (flat) {
        std::memmove(place, value.bytes, bytes);  // the value may be a view of the same place
        if (slot.owner) vexla_value_owner_drop(&slot.owner);
        slot.value = flat_view(value.layout, place);
        return;
    }
    // The parts are packed apart first and then moved to the place: the value
    // may lie in the place already, whole or in part (p = p, or s = S{a: s.b,
    // b: s.a}), and is read whole before any of it is written over.
    uint8_t small[512];
    std::vector<uint8_t> large;
    uint8_t* buffer = small;
    if (bytes > sizeof small) {
        large.resize(bytes);
        buffer = large.data();
    }
    size_t at = 0;
    InterpValue kept = pack_parts(value, buffer, place, at);
    std::memcpy(place, buffer, bytes);
    if (slot.owner) vexla_value_owner_drop(&slot.owner);
    slot.value = kept;
}

void var_adopt(InterpVar& slot, const InterpValue& value, VexlaArena* arena, uint64_t settled) {
    if (!value_has_heap_parts(value)) {
        vexla_arena_destroy(arena);
        var_store_value(slot, value);
        return;
    }
    if (slot.owner) vexla_value_owner_drop(&slot.owner);
    slot.value = value;
    slot.owner = arena;
    slot.settled = std::min(settled, arena->bytes_allocated);
}

void var_write_part(InterpVar& slot, InterpValue& place, const InterpValue& value) {
    if (value_is_flat(place) && value_is_flat(value) && place.layout == value.layout) {
        // The slot's own bytes: the struct is written over them.
        std::memmove(place.bytes, value.bytes, value.flat_size);
        return;
    }
    uint64_t before = slot.owner->bytes_allocated;
    if (list_extends(place, value)) {
        settle_items(value, place.child_count, slot.owner);
        place = value;
        settle_since(slot, before);
        return;
    }
    place = value_has_heap_parts(value) ? copy_value(value, slot.owner, true) : value;
    collect_if_wasteful(slot);
}

namespace {

// Bytes of the item records (or packed items) that `list` holds in its storage.
uint64_t list_record_bytes(const InterpValue& list) {
    const ListStore* store = list.list_store;
    int32_t records = store && store->items == list.children ? store->capacity : list.child_count;
    return list_item_size(list) * static_cast<uint64_t>(records);
}

// Moves the item records of `list` to new storage with room for `capacity`
// items in `arena`; the items' parts stay where they are.
void list_move_records(VexlaArena* arena, InterpValue& list, int32_t capacity) {
    InterpValue grown = list_of_shape(list);
    list_storage_new(arena, grown, capacity);
    if (list.child_count > 0) {
        std::memcpy(grown.bytes, list.bytes, list_item_size(list) * static_cast<size_t>(list.child_count));
    }
    grown.list_store->used = list.child_count;
    grown.child_count = list.child_count;
    list = grown;
}

// A list that is all its arena holds (its storage record and its item
// records, which have no parts) grows its item records where they are, the
// way a number list would be reallocated: nothing is copied item by item and
// the pages already in use are kept. False when the arena holds more.
bool list_grow_alone(VexlaArena* arena, InterpValue& list, int32_t capacity) {
    ListStore* store = list.list_store;
    if (!store || store->items != list.children || store->used != list.child_count) return false;
    size_t item_size = list_item_size(list);
    uint64_t header = round_to_8(sizeof(ListStore));
    uint64_t records = round_to_8(vexla_list_storage_bytes(store->capacity, item_size));
    if (arena->bytes_allocated != header + records) return false;
    size_t grown_records = vexla_list_storage_bytes(capacity, item_size);
    void* grown = vexla_arena_grow_sole(arena, store->items, grown_records);
    if (!grown) {
        // The storage record and the items right after it fill one block
        // together (list_arena_new): the block grows whole and the record
        // moves too.
        if (reinterpret_cast<uint8_t*>(store) + header != store->items) return false;
        auto* block = static_cast<uint8_t*>(vexla_arena_grow_sole(arena, store, header + grown_records));
        if (!block) return false;
        store = reinterpret_cast<ListStore*>(block);
        grown = block + header;
        list.list_store = store;
    }
    store->items = grown;
    store->capacity = capacity;
    list.bytes = static_cast<uint8_t*>(grown);
    return true;
}

// A variable's arena for `list` with room for `capacity` items: its first
// block holds the storage record and the items exactly, so that the list
// grows by reallocating that block (list_grow_alone) while nothing else
// lives in the arena. Later blocks take the usual size.
VexlaArena* list_arena_new(const InterpValue& list, int32_t capacity) {
    uint64_t bytes =
        round_to_8(sizeof(ListStore)) + round_to_8(vexla_list_storage_bytes(capacity, list_item_size(list)));
    VexlaArena* arena = vexla_arena_create(bytes);
    arena->block_size = kVarArenaBlockSize;
    return arena;
}

// Whether the flat `item` lies in `list`'s own storage.
bool item_in_storage(const InterpValue& list, const InterpValue& item) {
    if (!value_is_flat(item) || !list.list_store) return false;
    const uint8_t* begin = static_cast<const uint8_t*>(list.list_store->items);
    return item.bytes >= begin && item.bytes < begin + list_record_bytes(list);
}

}  // namespace

void var_append_item(InterpVar& slot, InterpValue& list, const InterpValue& appended) {
    int32_t length = vexla_list_append_length(list.child_count);
    int32_t capacity = length > INT32_MAX / 2 ? INT32_MAX : length * 2;
    VexlaArena* arena = slot.owner;
    uint64_t before = arena->bytes_allocated;
    list_take_shape_of(list, appended);
    InterpValue item = appended;
    std::vector<uint8_t> apart;
    if (!list_has_room(list)) {
        uint64_t dead = list_record_bytes(list);
        // Growing in place may move the storage from under an item read from it.
        if (item_in_storage(list, appended)) {
            apart.assign(appended.bytes, appended.bytes + appended.flat_size);
            item.bytes = apart.data();
        }
        if (&list == &slot.value && list_grow_alone(arena, list, capacity)) {
            list_push(arena, list, item);
            settle_since(slot, before);
            return;
        }
        if (&list == &slot.value && arena->bytes_allocated <= 2 * dead) {
            // The variable is the list and its items hold little beside
            // their records: it moves to a fresh arena with room, and the
            // old arena goes (after the item is copied: it may point into it).
            VexlaArena* owner = list_arena_new(list, capacity);
            InterpValue grown = list_copy_with_room(list, owner, capacity);
            list_push(owner, grown, item);
            vexla_value_owner_drop(&slot.owner);
            slot.value = grown;
            slot.owner = owner;
            slot.settled = owner->bytes_allocated;
            return;
        }
        // Items with parts of their own (or a list inside the value): only
        // the item records move, within the arena, and the old ones are
        // dead. Copying the parts too would hold them twice at once.
        list_move_records(arena, list, capacity);
        before += std::min(dead, arena->bytes_allocated - before);
    }
    list_push(arena, list, item);
    settle_since(slot, before);
    collect_if_wasteful(slot);
}

void var_append_first(InterpVar& slot, const InterpValue& item) {
    InterpValue list = list_of_shape(slot.value);
    list_take_shape_of(list, item);
    VexlaArena* owner = list_arena_new(list, kListFirstRoom);
    list_storage_new(owner, list, kListFirstRoom);
    list_push(owner, list, item);
    slot.value = list;
    slot.owner = owner;
    slot.settled = owner->bytes_allocated;
}

namespace {

// Grows the allocation `text` (`length` + 1 bytes, the newest of the arena's
// current block) so that `added` more bytes fit; false when the block has no
// room for them or something else was allocated after the text.
bool text_extend_in_place(VexlaArena* arena, const char* text, size_t length, size_t added) {
    VexlaArenaBlock* block = arena->current;
    if (!block) return false;
    auto start = reinterpret_cast<uintptr_t>(text);
    auto data = reinterpret_cast<uintptr_t>(block->data);
    if (start < data || start - data > block->used) return false;
    uint64_t offset = start - data;
    uint64_t old_end = offset + round_to_8(length + 1);
    if (old_end != block->used || added > block->capacity - old_end) return false;
    uint64_t new_end = offset + round_to_8(length + added + 1);
    if (new_end > block->capacity) return false;
    arena->bytes_allocated += new_end - old_end;
    block->used = new_end;
    return true;
}

// Room for a text that keeps growing: twice what it needs now.
uint64_t text_room(size_t length) {
    uint64_t needed = static_cast<uint64_t>(length) + 1;
    uint64_t room = needed <= UINT64_MAX / 4 ? round_to_8(needed * 2) : needed;
    return room < kVarArenaBlockSize ? kVarArenaBlockSize : room;
}

}  // namespace

void var_append_text(InterpVar& slot, const InterpValue& right) {
    InterpValue& value = slot.value;
    size_t added = value_text_length(right);
    const char* tail = right.text ? right.text : "";
    size_t length = value_text_length(value);
    size_t total = length + added;
    // Valid UTF-8 followed by valid UTF-8 is valid UTF-8.
    bool known_valid = value_text_known_valid(value) && value_text_known_valid(right);
    bool measured = (value.text_size & ~kTextKnownValid) != 0;
    if (slot.owner && value.text && measured && text_extend_in_place(slot.owner, value.text, length, added)) {
        char* text = const_cast<char*>(value.text);
        std::memmove(text + length, tail, added);  // the tail may be this very text
        text[total] = '\0';
        value_set_text_sized(value, text, total, known_valid);
        return;
    }
    // The new storage is made and filled before the old one is dropped: the
    // tail may point into it.
    VexlaArena* owner = vexla_arena_create(text_room(total));
    auto* text = static_cast<char*>(vexla_arena_alloc(owner, total + 1));
    if (length) std::memcpy(text, value.text, length);
    if (added) std::memcpy(text + length, tail, added);
    text[total] = '\0';
    if (slot.owner) vexla_value_owner_drop(&slot.owner);
    value_set_text_sized(slot.value, text, total, known_valid);
    slot.owner = owner;
    slot.settled = owner->bytes_allocated;
}

const char* value_enum_member(const InterpValue& value) {
    const StmtNode* decl = value.enum_decl;
    if (!decl || value.integer < 0 || static_cast<size_t>(value.integer) >= decl->members.size()) return nullptr;
    return decl->members[value.integer].c_str();
}

void interp_too_many_vars() { interp_fail(InterpMessage::too_many_variables); }

void env_var_not_found(const std::string& name) { interp_fail(InterpMessage::variable_not_found, name.c_str()); }

// ---- the slot stack --------------------------------------------------------------

namespace {

constexpr size_t kSlotChunkSize = 4096;

}  // namespace

InterpVar* SlotStack::push_in_new_chunk(int32_t count) {
    size_t next = chunk_ + 1;
    size_t needed = static_cast<size_t>(count);
    if (next >= chunks_.size() || chunks_[next].second < needed) {
        size_t size = needed > kSlotChunkSize ? needed : kSlotChunkSize;
        // Every chunk above this one is unused; a new one takes the place.
        while (chunks_.size() > next) {
            delete[] chunks_.back().first;
            chunks_.pop_back();
        }
        chunks_.emplace_back(new InterpVar[size](), size);
    }
    chunk_ = next;
    InterpVar* base = chunks_[next].first;
    top_ = base + needed;
    end_ = base + chunks_[next].second;
    return base;
}

void SlotStack::forget_above(const Mark& mark) {
    for (size_t i = mark.chunk; i < chunks_.size(); ++i) {
        InterpVar* begin = i == mark.chunk ? mark.top : chunks_[i].first;
        InterpVar* end = chunks_[i].first + chunks_[i].second;
        for (InterpVar* slot = begin; slot < end; ++slot) slot->owner = nullptr;
    }
    pop(mark);
}

void SlotStack::reset() {
    release();
    chunks_.emplace_back(new InterpVar[kSlotChunkSize](), kSlotChunkSize);
    top_ = chunks_[0].first;
    end_ = top_ + kSlotChunkSize;
}

void SlotStack::release() {
    for (auto& chunk : chunks_) delete[] chunk.first;
    chunks_.clear();
    chunk_ = 0;
    top_ = nullptr;
    end_ = nullptr;
}

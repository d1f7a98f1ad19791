// Values, variables and frames: how values are copied into arenas so they
// outlive the statement that computed them, and how variables are found.
#include <cstdio>
#include <cstring>

#include "frontend/frontend.h"
#include "interp/interp.h"

namespace {

constexpr int32_t kFrameVarsMax = 1024;
constexpr int32_t kFrameFunctionsMax = 256;
constexpr uint64_t kVarArenaBlockSize = 256;

}  // namespace

InterpState g_interp_state;

InterpValue value_deep_copy(const InterpValue& value, VexlaArena* arena) {
    InterpValue copy = value;
    if (value.kind == TYPE_LIST) copy.list_store = nullptr;  // the copy's items are its own, exactly as many
    if (value.kind == TYPE_STRING && value.text) copy.text = vexla_string_copy(arena, value.text);
    if (value.array_length > 0) {
        size_t bytes = vexla_size_mul(static_cast<size_t>(value.array_length), sizeof(int32_t));
        copy.array_items = static_cast<int32_t*>(vexla_arena_alloc(arena, bytes));
        std::memcpy(copy.array_items, value.array_items, bytes);
    }
    if (value.child_count > 0) {
        size_t bytes = vexla_size_mul(static_cast<size_t>(value.child_count), sizeof(InterpValue));
        copy.children = static_cast<InterpValue*>(vexla_arena_alloc(arena, bytes));
        for (int32_t i = 0; i < value.child_count; ++i) {
            copy.children[i] = value_deep_copy(value.children[i], arena);
        }
    }
    return copy;
}

namespace {

// Storage for `capacity` items of `list`, in `arena`.
void list_storage_new(VexlaArena* arena, InterpValue& list, int32_t capacity) {
    auto* store = static_cast<ListStore*>(vexla_arena_alloc(arena, sizeof(ListStore)));
    store->items = static_cast<InterpValue*>(
        vexla_arena_alloc(arena, vexla_list_storage_bytes(capacity, sizeof(InterpValue))));
    store->used = 0;
    store->capacity = capacity;
    list.list_store = store;
    list.children = store->items;
}

// A list being built by appends, copied for a variable with as much room
// again, so the appends that follow extend it in place.
InterpValue list_copy_with_room(const InterpValue& list, VexlaArena* arena) {
    InterpValue copy = value_of_kind(TYPE_LIST);
    int32_t count = list.child_count;
    list_storage_new(arena, copy, count > INT32_MAX / 2 ? INT32_MAX : count * 2);
    for (int32_t i = 0; i < count; ++i) copy.children[i] = value_deep_copy(list.children[i], arena);
    copy.list_store->used = count;
    copy.child_count = count;
    return copy;
}

// `x = list_append(x, ...)` whose items were appended in place to x's own storage.
bool list_grew_in_place(const InterpVar& slot, const InterpValue& value) {
    return value.kind == TYPE_LIST && slot.owner && slot.value.kind == TYPE_LIST && value.list_store &&
           value.list_store == slot.value.list_store && value.children == slot.value.children &&
           value.child_count >= slot.value.child_count;
}

}  // namespace

InterpValue list_append_value(InterpEnv* env, const InterpValue& list, const InterpValue& item) {
    int32_t length = vexla_list_append_length(list.child_count);
    ListStore* store = list.list_store;
    InterpValue result = list;
    if (store && store->items == list.children && store->used == list.child_count && store->used < store->capacity) {
        store->items[store->used++] = item;
        result.child_count = length;
        return result;
    }
    result = value_of_kind(TYPE_LIST);
    list_storage_new(interp_scratch(env), result, length);
    if (list.child_count > 0) std::memcpy(result.children, list.children, sizeof(InterpValue) * list.child_count);
    result.children[length - 1] = item;
    result.list_store->used = length;
    result.child_count = length;
    return result;
}

void var_store_value_slow(InterpVar& slot, const InterpValue& value) {
    if (list_grew_in_place(slot, value)) {
        // Only the appended items still live elsewhere (in the statement's scratch).
        for (int32_t i = slot.value.child_count; i < value.child_count; ++i) {
            InterpValue& item = value.children[i];
            if (value_has_heap_parts(item)) item = value_deep_copy(item, slot.owner);
        }
        slot.value = value;
        return;
    }
    // Copy first, then drop the old storage: the value may point into it
    // (x = x, or x = x.field).
    VexlaArena* owner = nullptr;
    InterpValue stored = value;
    if (value_has_heap_parts(value)) {
        owner = vexla_arena_create(kVarArenaBlockSize);
        stored = value.kind == TYPE_LIST && value.list_store ? list_copy_with_room(value, owner)
                                                             : value_deep_copy(value, owner);
    }
    if (slot.owner) vexla_value_owner_drop(&slot.owner);
    slot.value = stored;
    slot.owner = owner;
}

int32_t env_var_count(const InterpEnv* env) {
    return static_cast<int32_t>(g_interp_state.slots.size()) - env->var_base;
}

void env_define_var(InterpEnv* env, const std::string& name, int32_t declared_kind, int32_t id,
                    const InterpValue& value) {
    if (env_var_count(env) >= kFrameVarsMax) interp_stdout_error("Runtime hatasi: cok fazla degisken.\n");
    if (id < 0) id = 0;
    if (static_cast<size_t>(id) >= g_interp_state.slot_of_id.size()) g_interp_state.slot_of_id.resize(id + 64, -1);
    InterpVar slot{};
    slot.name = &name;
    slot.id = id;
    slot.shadowed = g_interp_state.slot_of_id[id];
    g_interp_state.slots.push_back(slot);
    int32_t index = static_cast<int32_t>(g_interp_state.slots.size()) - 1;
    g_interp_state.slot_of_id[id] = index;
    var_store_value(g_interp_state.slots[index], value_adjust_kind(value, declared_kind));
}

void env_var_not_found(const std::string& name) {
    interp_stdout_error("Runtime hatasi: '" + name + "' degiskeni bulunamadi.\n");
}

void env_pop_vars(InterpEnv* env, int32_t mark) {
    size_t keep = static_cast<size_t>(env->var_base + (mark < 0 ? 0 : mark));
    while (g_interp_state.slots.size() > keep) {
        InterpVar& slot = g_interp_state.slots.back();
        if (slot.owner) vexla_value_owner_drop(&slot.owner);
        g_interp_state.slot_of_id[slot.id] = slot.shadowed;
        g_interp_state.slots.pop_back();
    }
}

void env_register_function(InterpEnv* env, const StmtNode* decl) {
    if (env->function_count >= kFrameFunctionsMax) {
        interp_stdout_error("Runtime hatasi: cok fazla fonksiyon tanimi.\n");
    }
    env->function_count++;
    int32_t id = decl->function_id;
    if (id < 0) return;
    if (static_cast<size_t>(id) >= g_interp_state.function_of_id.size()) g_interp_state.function_of_id.resize(id + 16, nullptr);
    // The oldest registration of an id wins, as a scan from the oldest would find.
    if (!g_interp_state.function_of_id[id]) g_interp_state.function_of_id[id] = decl;
}

const StmtNode* env_find_function(InterpEnv*, int32_t id, const std::string& name) {
    if (id > 0 && static_cast<size_t>(id) < g_interp_state.function_of_id.size() && g_interp_state.function_of_id[id]) {
        return g_interp_state.function_of_id[id];
    }
    interp_stdout_error("Runtime hatasi: '" + name + "' fonksiyonu bulunamadi.\n");
}

static const StmtNode* program_find_decl(const Program* program, StmtKind kind, const std::string& name) {
    if (!program) return nullptr;
    for (const StmtNode& stmt : program->stmts) {
        if (stmt.kind == kind && stmt.unique_name == name) return &stmt;
    }
    return nullptr;
}

const StmtNode* program_find_struct(const Program* program, const std::string& unique_name) {
    return program_find_decl(program, STMT_STRUCT, unique_name);
}

const StmtNode* program_find_enum(const Program* program, const std::string& unique_name) {
    return program_find_decl(program, STMT_ENUM, unique_name);
}

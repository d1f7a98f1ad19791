// Flat structs: structs whose fields are all numbers, booleans, bytes or
// enums, directly or through nested structs of the same sort. Their values are
// blocks of bytes laid out as C lays out a struct, so a copy is one memcpy and
// a variable keeps its struct in its frame instead of in an arena.
#include <cstring>

#include "frontend/frontend.h"
#include "interp/code.h"

namespace {

// Larger all-number structs stay value records: their bytes would sit in
// every frame that declares one.
constexpr uint32_t kFlatSizeMax = 64 * 1024;

uint32_t align_up(uint32_t offset, uint32_t align) { return (offset + align - 1) / align * align; }

// Size and alignment of a field of `kind` that is not a struct; 0 when the
// kind cannot be part of a flat struct.
uint32_t scalar_size(TypeKind kind) {
    switch (kind) {
    case TYPE_I64:
    case TYPE_F64: return 8;
    case TYPE_I32:
    case TYPE_ENUM: return 4;
    case TYPE_BYTE:
    case TYPE_BOOL: return 1;
    default: return 0;
    }
}

// The layout of `decl`, or null when one of its fields cannot be flat.
std::unique_ptr<FlatLayout> compute_layout(ProgramCode& code, const StmtNode* decl) {
    if (decl->fields.empty()) return nullptr;  // nothing to gain: such a value has no storage
    auto layout = std::make_unique<FlatLayout>();
    uint32_t offset = 0;
    uint32_t align = 1;
    for (const FieldDecl& field : decl->fields) {
        FlatField flat{field.kind, 0, nullptr, nullptr};
        uint32_t size = scalar_size(field.kind);
        uint32_t field_align = size;
        if (field.kind == TYPE_STRUCT) {
            flat.nested = flat_layout(code, field.type_name);
            if (!flat.nested) return nullptr;
            size = flat.nested->size;
            field_align = flat.nested->align;
        } else if (field.kind == TYPE_ENUM) {
            flat.enum_decl = program_find_enum(code.program, field.type_name);
            if (!flat.enum_decl) return nullptr;
        }
        if (size == 0) return nullptr;
        flat.offset = align_up(offset, field_align);
        offset = flat.offset + size;
        if (offset > kFlatSizeMax) return nullptr;
        if (field_align > align) align = field_align;
        layout->fields.push_back(flat);
    }
    layout->size = align_up(offset, align);
    layout->align = align;
    if (layout->size > kFlatSizeMax) return nullptr;
    return layout;
}

}  // namespace

const FlatLayout* flat_layout(ProgramCode& code, const std::string& struct_name) {
    auto found = code.flat_layouts.find(struct_name);
    if (found != code.flat_layouts.end()) return found->second.get();
    const StmtNode* decl = program_find_struct(code.program, struct_name);
    // Entered as not flat first: a struct met again while its own fields are
    // laid out (the checker refuses such cycles) is not flat.
    code.flat_layouts.emplace(struct_name, nullptr);
    std::unique_ptr<FlatLayout> layout = decl ? compute_layout(code, decl) : nullptr;
    std::unique_ptr<FlatLayout>& entry = code.flat_layouts[struct_name];
    entry = std::move(layout);
    return entry.get();
}

const FlatLayout* flat_layout_of_type(ProgramCode& code, TypeKind kind, const std::string& type_name) {
    return kind == TYPE_STRUCT ? flat_layout(code, type_name) : nullptr;
}

InterpValue flat_load(const FlatField& field, uint8_t* at) {
    switch (field.kind) {
    case TYPE_STRUCT: return flat_view(field.nested, at);
    case TYPE_F64: {
        double number;
        std::memcpy(&number, at, sizeof number);
        return value_f64(number);
    }
    case TYPE_ENUM: {
        InterpValue value = value_int(TYPE_ENUM, flat_load_int(TYPE_ENUM, at));
        value.enum_decl = field.enum_decl;
        return value;
    }
    default: return value_int(field.kind, flat_load_int(field.kind, at));
    }
}

void flat_store(const FlatField& field, uint8_t* at, const InterpValue& value) {
    switch (field.kind) {
    case TYPE_STRUCT: flat_copy_into(at, field.nested->size, value); return;
    case TYPE_F64: {
        double number = value_as_f64(value);
        std::memcpy(at, &number, sizeof number);
        return;
    }
    default: flat_store_int(field.kind, at, value.integer); return;
    }
}

void flat_copy_into(uint8_t* at, uint32_t size, const InterpValue& value) {
    if (!value_is_flat(value) || value.flat_size != size) interp_runtime_error("Gecersiz yapi alani");
    std::memmove(at, value.bytes, size);
}

InterpValue packed_item(const InterpValue& list, int32_t index, const FlatLayout* layout) {
    if (!layout || layout->size != list.flat_size) interp_runtime_error("Gecersiz yapi alani");
    return flat_view(layout, list.bytes + static_cast<size_t>(index) * list.flat_size);
}

// Values to JSON text and back, guided by the static type the checker
// recorded (a kind plus a struct, enum or generic-instance name), never by the
// value's own kind: an i32 field is written as a number however it was made.
#include <charconv>
#include <cstring>
#include <string>
#include <vector>

#include "frontend/frontend.h"
#include "interp/code.h"
#include "platform/platform.h"
#include "runtime/vexla_json.h"
#include "runtime/vexla_text.h"

namespace {

// The element or payload type of an Option or List instance.
struct ArgumentType {
    TypeKind kind = TYPE_UNKNOWN;
    const std::string* name = nullptr;
};

ArgumentType instance_argument(const Program* program, const std::string& instance) {
    const GenericInstance* found = program_find_generic(program, instance);
    if (!found) return {};
    return {found->arg_kinds[0], &found->arg_names[0]};
}

const std::string& name_of(const ArgumentType& type) {
    static const std::string none;
    return type.name ? *type.name : none;
}

// Struct declarations, and their layouts when flat, by type name. The items
// of a list all name their type through one and the same string, so the last
// look-up is remembered.
class StructLookup {
public:
    explicit StructLookup(const Program* program) : program_(program) {}
    const StmtNode* find(const std::string& type_name) {
        if (&type_name != last_name_) {
            last_name_ = &type_name;
            last_decl_ = program_find_struct(program_, type_name);
            ProgramCode* code = interp_state().code;
            last_layout_ = code && last_decl_ ? flat_layout(*code, type_name) : nullptr;
        }
        return last_decl_;
    }
    // The layout of the struct that the last find() found; null when it is not flat.
    const FlatLayout* layout() const { return last_layout_; }

private:
    const Program* program_;
    const std::string* last_name_ = nullptr;
    const StmtNode* last_decl_ = nullptr;
    const FlatLayout* last_layout_ = nullptr;
};

// ---- encoding ----------------------------------------------------------------------

class JsonWriter {
public:
    JsonWriter(VexlaArena* arena, const Program* program) : arena_(arena), program_(program), structs_(program) {}

    void write(const InterpValue& value, TypeKind kind, const std::string& type_name);
    const char* finish() { return vexla_string_copy(arena_, out_.c_str()); }

private:
    // The JSON string of a text, written straight into the output.
    void quoted(const char* text, size_t length, bool known_valid) {
        if (!known_valid && !vexla_text_valid_bytes(reinterpret_cast<const uint8_t*>(text), length)) {
            interp_runtime_error("invalid_utf8");
        }
        size_t quoted_length = vexla_json_quoted_length(text, length);
        vexla_size_to_i32(quoted_length);  // a form beyond the i32 range ends the run
        size_t at = out_.size();
        out_.resize(at + quoted_length);
        vexla_json_quote_into(out_.data() + at, text, length);
    }
    void quoted(const char* text) { quoted(text, std::strlen(text), false); }
    void quoted(const InterpValue& value) {
        quoted(value.text ? value.text : "", value_text_length(value), value_text_known_valid(value));
    }
    void integer(int64_t number) {
        char digits[24];
        auto written = std::to_chars(digits, digits + sizeof digits, number);
        out_.append(digits, written.ptr);
    }
    void write_struct(const InterpValue& value, const std::string& type_name);
    void write_items(const InterpValue& list, const std::string& instance);

    VexlaArena* arena_;
    const Program* program_;
    StructLookup structs_;
    std::string out_;
};

void JsonWriter::write(const InterpValue& value, TypeKind kind, const std::string& type_name) {
    switch (kind) {
    case TYPE_I32:
    case TYPE_I64:
    case TYPE_BYTE: integer(value.integer); return;
    case TYPE_F64: {
        VexlaJsonResult number = vexla_json_from_f64(arena_, value.number);
        if (number.error) interp_runtime_error(number.error);
        out_ += number.text;
        return;
    }
    case TYPE_STRING: quoted(value); return;
    case TYPE_BOOL: out_ += value.integer ? "true" : "false"; return;
    case TYPE_STRUCT: write_struct(value, type_name); return;
    case TYPE_ENUM: {
        const char* member = value_enum_member(value);
        quoted(member ? member : "");
        return;
    }
    case TYPE_OPTION: {
        if (value.integer != 0 || value.child_count < 1) {
            out_ += "null";
            return;
        }
        ArgumentType payload = instance_argument(program_, type_name);
        write(value.children[0], payload.kind, name_of(payload));
        return;
    }
    case TYPE_LIST: write_items(value, type_name); return;
    case TYPE_ARRAY:
        out_ += '[';
        for (int32_t i = 0; i < value.array_length; ++i) {
            if (i) out_ += ',';
            integer(value.array_items[i]);
        }
        out_ += ']';
        return;
    default: interp_runtime_error("JSON kodlanamayan tip");
    }
}

void JsonWriter::write_struct(const InterpValue& value, const std::string& type_name) {
    const StmtNode* decl = structs_.find(type_name);
    if (!decl) interp_runtime_error("JSON kodlanamayan tip");
    out_ += '{';
    for (size_t i = 0; i < decl->fields.size(); ++i) {
        const FieldDecl& field = decl->fields[i];
        if (i) out_ += ',';
        quoted(field.name.c_str());
        out_ += ':';
        InterpValue child{};
        if (value_is_flat(value) && i < value.layout->fields.size()) {
            const FlatField& flat = value.layout->fields[i];
            child = flat_load(flat, value.bytes + flat.offset);
        } else if (static_cast<int32_t>(i) < value.child_count) {
            child = value.children[i];
        }
        write(child, field.kind, field.type_name);
    }
    out_ += '}';
}

void JsonWriter::write_items(const InterpValue& list, const std::string& instance) {
    ArgumentType element = instance_argument(program_, instance);
    const FlatLayout* layout = nullptr;
    if (list.flat_size && element.kind == TYPE_STRUCT) {
        structs_.find(name_of(element));
        layout = structs_.layout();
    }
    out_ += '[';
    for (int32_t i = 0; i < list.child_count; ++i) {
        if (i) out_ += ',';
        write(list_item(list, i, layout), element.kind, name_of(element));
    }
    out_ += ']';
}

// ---- decoding ----------------------------------------------------------------------
// The whole text is checked once (strict UTF-8, then JSON syntax and depth:
// the first checks that decoding it by parts would make, with the same error
// codes), and then decoded in one walk with the runtime's readers of a checked
// text: every value is read where it stands. Members are taken in the struct's
// declaration order, so an object's members are first located (each value
// skipped), then read field by field.

uint32_t hex4(const char* at) {
    // The text was validated, so all four are hexadecimal digits.
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i) value = value << 4 | static_cast<uint32_t>(hex_digit_value(at[i]));
    return value;
}

// Decodes the string starting at `at` (its opening quote) into `out`; false
// when it decodes a NUL byte.
bool decode_string(const char* at, std::string& out) {
    out.clear();
    const char* run = ++at;
    for (;; ++at) {
        char c = *at;
        if (c == '"') break;
        if (c != '\\') continue;
        out.append(run, static_cast<size_t>(at - run));
        char escape = *++at;
        switch (escape) {
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
            uint32_t codepoint = hex4(at + 1);
            at += 4;
            if (codepoint >= 0xD800 && codepoint <= 0xDBFF) {
                codepoint = 0x10000 + ((codepoint - 0xD800) << 10 | (hex4(at + 3) - 0xDC00));
                at += 6;
            }
            char bytes[4];
            out.append(bytes, vexla_text_encode_utf8(bytes, codepoint));
            break;
        }
        default: out += escape; break;  // " \ /
        }
        run = at + 1;
    }
    out.append(run, static_cast<size_t>(at - run));
    return out.find('\0') == std::string::npos;
}

class JsonReader {
public:
    JsonReader(VexlaArena* arena, const Program* program) : arena_(arena), program_(program), structs_(program) {}

    // false with `error` set when the text does not decode as the type.
    bool read_text(const char* text, TypeKind kind, const std::string& type_name, InterpValue* out);
    const char* error = nullptr;

private:
    // One member of an object being read: where its key and its value start.
    struct Member {
        const char* key;
        const char* value;
    };

    bool fail(const char* code) {
        error = code;
        return false;
    }
    // Reads the value starting at `at` (no space before it) as the type.
    bool read(const char* at, TypeKind kind, const std::string& type_name, InterpValue* out);
    bool read_integer(const char* at, TypeKind kind, int64_t* out);
    bool read_f64(const char* at, InterpValue* out);
    bool read_string(const char* at, InterpValue* out);
    bool read_struct(const char* at, const std::string& type_name, InterpValue* out);
    // Reads the object at `at` (its opening brace) as the flat struct `decl`
    // into its bytes at `bytes`.
    bool read_flat(const char* at, const StmtNode* decl, const FlatLayout* layout, uint8_t* bytes);
    // Locates the members of the object at `at` (its opening brace) and calls
    // `read_field(i, member)` for each field of `decl` in declaration order:
    // `member` is where the field's value starts, or null for an absent
    // Option field. False at the first failure.
    template <class ReadField>
    bool read_fields(const char* at, const StmtNode* decl, ReadField read_field);
    bool read_enum(const char* at, const std::string& type_name, InterpValue* out);
    bool read_option(const char* at, const std::string& type_name, InterpValue* out);
    bool read_list(const char* at, const std::string& type_name, InterpValue* out);
    bool read_packed_list(const char* at, const StmtNode* decl, const FlatLayout* layout, InterpValue* out);
    bool read_array(const char* at, InterpValue* out);
    const char* find_member(size_t from, size_t to, const std::string& name);
    template <class ReadItem>
    bool read_items(const char* at, ReadItem read_item);

    VexlaArena* arena_;
    const Program* program_;
    StructLookup structs_;
    std::string text_;                // a decoded string or key
    std::vector<Member> members_;     // the members of the objects being read, innermost last
    std::vector<InterpValue> items_;  // the items of the lists being read, innermost last
    std::vector<uint8_t> packed_;     // the packed items of the lists of flat structs being read
};

bool in_i32_range(int64_t number) { return number >= INT32_MIN && number <= INT32_MAX; }

bool JsonReader::read_text(const char* text, TypeKind kind, const std::string& type_name, InterpValue* out) {
    *out = InterpValue{};
    bool decodable = type_is_json_leaf(kind) || kind == TYPE_STRUCT || kind == TYPE_OPTION || kind == TYPE_LIST;
    if (!decodable) return fail("unsupported_json_type");
    const char* checked_error = nullptr;
    const char* at = vexla_json_start(text, &checked_error);
    if (!at) return fail(checked_error);
    return read(at, kind, type_name, out);
}

bool JsonReader::read(const char* at, TypeKind kind, const std::string& type_name, InterpValue* out) {
    *out = InterpValue{};
    switch (kind) {
    case TYPE_I32:
    case TYPE_I64:
    case TYPE_BYTE: {
        int64_t number = 0;
        if (!read_integer(at, kind, &number)) return false;
        *out = value_int(kind, number);
        return true;
    }
    case TYPE_F64: return read_f64(at, out);
    case TYPE_STRING: return read_string(at, out);
    case TYPE_BOOL:
        if (*at != 't' && *at != 'f') return fail("json_type");
        *out = value_int(TYPE_BOOL, *at == 't' ? 1 : 0);
        return true;
    case TYPE_STRUCT: return read_struct(at, type_name, out);
    case TYPE_ENUM: return read_enum(at, type_name, out);
    case TYPE_OPTION: return read_option(at, type_name, out);
    case TYPE_LIST: return read_list(at, type_name, out);
    case TYPE_ARRAY: return read_array(at, out);
    default: return fail("unsupported_json_type");
    }
}

// An integer without fraction or exponent that fits 64 bits; then the range
// of an i32 or a byte.
bool JsonReader::read_integer(const char* at, TypeKind kind, int64_t* out) {
    int64_t number = 0;
    if (!vexla_json_read_i64(at, &number, &error)) return false;
    if (kind == TYPE_I32 && !in_i32_range(number)) return fail("i32_range");
    if (kind == TYPE_BYTE && (number < 0 || number > 255)) return fail("byte_range");
    *out = number;
    return true;
}

bool JsonReader::read_f64(const char* at, InterpValue* out) {
    double number = 0;
    if (!vexla_json_read_f64(at, &number, &error)) return false;
    *out = value_f64(number);
    return true;
}

bool JsonReader::read_string(const char* at, InterpValue* out) {
    if (*at != '"') return fail("json_type");
    if (!decode_string(at, text_)) return fail("text_nul");
    auto* text = static_cast<char*>(vexla_arena_alloc(arena_, text_.size() + 1));
    std::memcpy(text, text_.c_str(), text_.size() + 1);
    // The whole text was checked as UTF-8 and escapes decode only to paired
    // surrogates and scalar values, so the string is valid UTF-8.
    *out = value_text_sized(text, text_.size(), true);
    return true;
}

// The value of the last member among [from, to) named `name` (the last of
// duplicates counts); null when there is none.
const char* JsonReader::find_member(size_t from, size_t to, const std::string& name) {
    for (size_t i = to; i-- > from;) {
        const char* key = members_[i].key + 1;
        const char* end = vexla_json_skip(members_[i].key) - 1;
        bool plain = std::memchr(key, '\\', static_cast<size_t>(end - key)) == nullptr;
        if (plain) {
            if (static_cast<size_t>(end - key) == name.size() && std::memcmp(key, name.data(), name.size()) == 0) {
                return members_[i].value;
            }
        } else if (decode_string(members_[i].key, text_) && text_ == name) {
            return members_[i].value;
        }
    }
    return nullptr;
}

template <class ReadField>
bool JsonReader::read_fields(const char* at, const StmtNode* decl, ReadField read_field) {
    size_t from = members_.size();
    const char* end = nullptr;
    for (const char* key = vexla_json_first(at, &end); key;) {
        // The member's value; its key is matched to a field below, last first.
        int32_t unmatched = -1;
        const char* value = vexla_json_member(arena_, key, nullptr, 0, &unmatched);
        members_.push_back(Member{key, value});
        key = vexla_json_next(vexla_json_skip(value), &end);
    }
    size_t to = members_.size();
    bool ok = true;
    for (size_t i = 0; ok && i < decl->fields.size(); ++i) {
        const FieldDecl& field = decl->fields[i];
        if (const char* member = find_member(from, to, field.name)) {
            ok = read_field(i, member);
        } else if (field.kind == TYPE_OPTION) {
            ok = read_field(i, nullptr);
        } else {
            std::string code = "missing_field:" + field.name;
            ok = fail(vexla_string_copy(arena_, code.c_str()));
        }
    }
    members_.resize(from);
    return ok;
}

bool JsonReader::read_struct(const char* at, const std::string& type_name, InterpValue* out) {
    if (*at != '{') return fail("json_not_object");
    const StmtNode* decl = structs_.find(type_name);
    if (!decl) return fail("unknown_struct");
    if (const FlatLayout* layout = structs_.layout()) {
        auto* bytes = static_cast<uint8_t*>(vexla_arena_alloc_zero(arena_, layout->size));
        if (!read_flat(at, decl, layout, bytes)) return false;
        *out = flat_view(layout, bytes);
        return true;
    }
    InterpValue value = value_of_kind(TYPE_STRUCT);
    int32_t count = static_cast<int32_t>(decl->fields.size());
    if (count > 0) {
        value.children = static_cast<InterpValue*>(
            vexla_arena_alloc_zero(arena_, vexla_size_mul(static_cast<size_t>(count), sizeof(InterpValue))));
        value.child_count = count;
    }
    bool ok = read_fields(at, decl, [&](size_t i, const char* member) {
        const FieldDecl& field = decl->fields[i];
        if (!member) {
            value.children[i] = value_none();
            return true;
        }
        return read(member, field.kind, field.type_name, &value.children[i]);
    });
    if (ok) *out = value;
    return ok;
}

bool JsonReader::read_flat(const char* at, const StmtNode* decl, const FlatLayout* layout, uint8_t* bytes) {
    return read_fields(at, decl, [&](size_t i, const char* member) {
        const FieldDecl& field = decl->fields[i];
        const FlatField& flat = layout->fields[i];
        if (field.kind != TYPE_STRUCT) {
            InterpValue value{};
            if (!read(member, field.kind, field.type_name, &value)) return false;
            flat_store(flat, bytes + flat.offset, value);
            return true;
        }
        if (*member != '{') return fail("json_not_object");
        const StmtNode* nested = structs_.find(field.type_name);
        if (!nested) return fail("unknown_struct");
        return read_flat(member, nested, flat.nested, bytes + flat.offset);
    });
}

bool JsonReader::read_enum(const char* at, const std::string& type_name, InterpValue* out) {
    if (*at != '"') return fail("json_type");
    if (!decode_string(at, text_)) return fail("text_nul");
    const StmtNode* decl = program_find_enum(program_, type_name);
    if (!decl) return fail("unknown_enum");
    for (size_t i = 0; i < decl->members.size(); ++i) {
        if (decl->members[i] == text_) {
            *out = value_int(TYPE_ENUM, static_cast<int64_t>(i));
            out->enum_decl = decl;
            return true;
        }
    }
    return fail("invalid_enum_member");
}

bool JsonReader::read_option(const char* at, const std::string& type_name, InterpValue* out) {
    ArgumentType payload = instance_argument(program_, type_name);
    if (*at == 'n') {
        *out = value_none();
        return true;
    }
    InterpValue inner{};
    if (!read(at, payload.kind, name_of(payload), &inner)) return false;
    *out = value_some(arena_, inner);
    return true;
}

// Calls `read_item(element start)` for each element of the array at `at`,
// in order; false at the first that fails.
template <class ReadItem>
bool JsonReader::read_items(const char* at, ReadItem read_item) {
    if (*at != '[') return fail("json_type");
    const char* end = nullptr;
    for (const char* item = vexla_json_first(at, &end); item; item = vexla_json_next(vexla_json_skip(item), &end)) {
        if (!read_item(item)) return false;
    }
    return true;
}

bool JsonReader::read_list(const char* at, const std::string& type_name, InterpValue* out) {
    ArgumentType element = instance_argument(program_, type_name);
    const StmtNode* decl = element.kind == TYPE_STRUCT ? structs_.find(name_of(element)) : nullptr;
    if (const FlatLayout* layout = decl ? structs_.layout() : nullptr) return read_packed_list(at, decl, layout, out);
    size_t from = items_.size();
    bool ok = read_items(at, [&](const char* item) {
        InterpValue value{};
        if (!read(item, element.kind, name_of(element), &value)) return false;
        items_.push_back(value);
        return true;
    });
    InterpValue list = value_of_kind(TYPE_LIST);
    int32_t count = vexla_size_to_i32(items_.size() - from);
    if (ok && count > 0) {
        list.children =
            static_cast<InterpValue*>(vexla_arena_alloc(arena_, vexla_list_storage_bytes(count, sizeof(InterpValue))));
        std::memcpy(list.children, items_.data() + from, sizeof(InterpValue) * static_cast<size_t>(count));
        list.child_count = count;
    }
    items_.resize(from);
    if (ok) *out = list;
    return ok;
}

// A List of flat structs: each item is read straight into its packed place.
bool JsonReader::read_packed_list(const char* at, const StmtNode* decl, const FlatLayout* layout, InterpValue* out) {
    size_t from = packed_.size();
    bool ok = read_items(at, [&](const char* item) {
        if (*item != '{') return fail("json_not_object");
        size_t place = packed_.size();
        packed_.resize(place + layout->size);
        return read_flat(item, decl, layout, packed_.data() + place);
    });
    InterpValue list = value_of_kind(TYPE_LIST);
    list.flat_size = layout->size;
    size_t bytes = packed_.size() - from;
    int32_t count = vexla_size_to_i32(bytes / layout->size);
    if (ok && count > 0) {
        list.bytes = static_cast<uint8_t*>(vexla_arena_alloc(arena_, bytes));
        std::memcpy(list.bytes, packed_.data() + from, bytes);
        list.child_count = count;
    }
    packed_.resize(from);
    if (ok) *out = list;
    return ok;
}

bool JsonReader::read_array(const char* at, InterpValue* out) {
    std::vector<int32_t> elements;
    bool ok = read_items(at, [&](const char* item) {
        int64_t number = 0;
        if (!read_integer(item, TYPE_I64, &number)) return false;
        if (!in_i32_range(number)) return fail("i32_range");
        elements.push_back(static_cast<int32_t>(number));
        return true;
    });
    if (!ok) return false;
    InterpValue array = value_of_kind(TYPE_ARRAY);
    if (!elements.empty()) {
        size_t bytes = vexla_size_mul(elements.size(), sizeof(int32_t));
        array.array_items = static_cast<int32_t*>(vexla_arena_alloc(arena_, bytes));
        std::memcpy(array.array_items, elements.data(), bytes);
        array.array_length = vexla_size_to_i32(elements.size());
    }
    *out = array;
    return true;
}

}  // namespace

const char* value_to_json(VexlaArena* arena, const Program* program, const InterpValue& value, TypeKind kind,
                          const std::string& type_name) {
    JsonWriter writer(arena, program);
    writer.write(value, kind, type_name);
    return writer.finish();
}

int value_from_json(VexlaArena* arena, const Program* program, const char* text, TypeKind kind,
                    const std::string& type_name, InterpValue* out, const char** error) {
    JsonReader reader(arena, program);
    bool ok = reader.read_text(text ? text : "", kind, type_name, out);
    if (error) *error = ok ? nullptr : reader.error;
    return ok ? 1 : 0;
}

InterpValue interp_eval_from_json(InterpEnv* env, const ExprCode* code) {
    const ExprNode* node = code->node;
    InterpValue argument = code->a ? interp_eval(env, code->a) : InterpValue{};
    if (env->return_flag) return InterpValue{};
    VexlaArena* arena = interp_scratch(env);
    InterpValue decoded{};
    const char* error = nullptr;
    if (!value_from_json(arena, env->program, argument.text, node->target_kind, node->name, &decoded, &error)) {
        return value_err(arena, error ? error : "json_error");
    }
    return value_ok(arena, decoded);
}

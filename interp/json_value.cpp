// Values to JSON text and back, guided by the static type the checker
// recorded (a kind plus a struct, enum or generic-instance name), never by the
// value's own kind: an i32 field is written as a number however it was made.
#include <string>

#include "frontend/frontend.h"
#include "interp/code.h"
#include "runtime/vexla_json.h"

namespace {

// The element or payload type of an Option or List instance.
struct ArgumentType {
    int32_t kind = 0;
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

// Struct declarations by type name. The items of a list all name their type
// through one and the same string, so the last look-up is remembered.
class StructLookup {
public:
    explicit StructLookup(const Program* program) : program_(program) {}
    const StmtNode* find(const std::string& type_name) {
        if (&type_name != last_name_) {
            last_name_ = &type_name;
            last_decl_ = program_find_struct(program_, type_name);
        }
        return last_decl_;
    }

private:
    const Program* program_;
    const std::string* last_name_ = nullptr;
    const StmtNode* last_decl_ = nullptr;
};

// ---- encoding ----------------------------------------------------------------------

class JsonWriter {
public:
    JsonWriter(VexlaArena* arena, const Program* program) : arena_(arena), program_(program), structs_(program) {}

    void write(const InterpValue& value, int32_t kind, const std::string& type_name);
    const char* finish() { return vexla_string_copy(arena_, out_.c_str()); }

private:
    void quoted(const char* text) {
        VexlaJsonResult quoted = vexla_json_quote(arena_, text ? text : "");
        if (quoted.error) interp_runtime_error(quoted.error);
        out_ += quoted.text;
    }
    void write_struct(const InterpValue& value, const std::string& type_name);
    void write_items(const InterpValue& list, const std::string& instance);

    VexlaArena* arena_;
    const Program* program_;
    StructLookup structs_;
    std::string out_;
};

void JsonWriter::write(const InterpValue& value, int32_t kind, const std::string& type_name) {
    switch (kind) {
    case TYPE_I32:
    case TYPE_I64:
    case TYPE_BYTE:
        out_ += vexla_json_from_i64(arena_, value.integer);
        return;
    case TYPE_F64: {
        VexlaJsonResult number = vexla_json_from_f64(arena_, value.number);
        if (number.error) interp_runtime_error(number.error);
        out_ += number.text;
        return;
    }
    case TYPE_STRING: quoted(value.text); return;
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
            out_ += vexla_json_from_i64(arena_, value.array_items[i]);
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
        InterpValue child = static_cast<int32_t>(i) < value.child_count ? value.children[i] : InterpValue{};
        write(child, field.kind, field.type_name);
    }
    out_ += '}';
}

void JsonWriter::write_items(const InterpValue& list, const std::string& instance) {
    ArgumentType element = instance_argument(program_, instance);
    out_ += '[';
    for (int32_t i = 0; i < list.child_count; ++i) {
        if (i) out_ += ',';
        write(list.children[i], element.kind, name_of(element));
    }
    out_ += ']';
}

// ---- decoding ----------------------------------------------------------------------

class JsonReader {
public:
    JsonReader(VexlaArena* arena, const Program* program) : arena_(arena), program_(program), structs_(program) {}

    // false with `error` set when the text does not decode as the type.
    bool read(const char* text, int32_t kind, const std::string& type_name, InterpValue* out);
    const char* error = nullptr;

private:
    bool fail(const char* code) {
        error = code;
        return false;
    }
    bool read_integer(const char* text, int32_t kind, InterpValue* out);
    bool read_struct(const char* text, const std::string& type_name, InterpValue* out);
    bool read_enum(const char* text, const std::string& type_name, InterpValue* out);
    bool read_option(const char* text, const std::string& type_name, InterpValue* out);
    bool read_list(const char* text, const std::string& type_name, InterpValue* out);
    bool read_array(const char* text, InterpValue* out);

    VexlaArena* arena_;
    const Program* program_;
    StructLookup structs_;
};

bool in_i32_range(int64_t number) { return number >= INT32_MIN && number <= INT32_MAX; }

bool JsonReader::read(const char* text, int32_t kind, const std::string& type_name, InterpValue* out) {
    *out = InterpValue{};
    switch (kind) {
    case TYPE_I32:
    case TYPE_I64:
    case TYPE_BYTE: return read_integer(text, kind, out);
    case TYPE_F64: {
        VexlaJsonResult number = vexla_json_as_f64(text);
        if (number.error) return fail(number.error);
        *out = value_f64(number.number);
        return true;
    }
    case TYPE_STRING: {
        VexlaJsonResult string = vexla_json_as_string(arena_, text);
        if (string.error) return fail(string.error);
        *out = value_text(string.text);
        return true;
    }
    case TYPE_BOOL: {
        VexlaJsonResult flag = vexla_json_as_bool(text);
        if (flag.error) return fail(flag.error);
        *out = value_int(TYPE_BOOL, flag.flag ? 1 : 0);
        return true;
    }
    case TYPE_STRUCT: return read_struct(text, type_name, out);
    case TYPE_ENUM: return read_enum(text, type_name, out);
    case TYPE_OPTION: return read_option(text, type_name, out);
    case TYPE_LIST: return read_list(text, type_name, out);
    case TYPE_ARRAY: return read_array(text, out);
    default: return fail("unsupported_json_type");
    }
}

bool JsonReader::read_integer(const char* text, int32_t kind, InterpValue* out) {
    VexlaJsonResult number = vexla_json_as_i64(text);
    if (number.error) return fail(number.error);
    if (kind == TYPE_I32 && !in_i32_range(number.integer)) return fail("i32_range");
    if (kind == TYPE_BYTE && (number.integer < 0 || number.integer > 255)) return fail("byte_range");
    *out = value_int(kind, number.integer);
    return true;
}

bool JsonReader::read_struct(const char* text, const std::string& type_name, InterpValue* out) {
    VexlaJsonResult type = vexla_json_type(text);
    if (type.error) return fail(type.error);
    if (std::string_view(type.text) != "object") return fail("json_not_object");
    const StmtNode* decl = structs_.find(type_name);
    if (!decl) return fail("unknown_struct");
    InterpValue value = value_of_kind(TYPE_STRUCT);
    int32_t count = static_cast<int32_t>(decl->fields.size());
    if (count > 0) {
        value.children = static_cast<InterpValue*>(
            vexla_arena_alloc_zero(arena_, vexla_size_mul(static_cast<size_t>(count), sizeof(InterpValue))));
        value.child_count = count;
    }
    for (int32_t i = 0; i < count; ++i) {
        const FieldDecl& field = decl->fields[i];
        VexlaJsonResult member = vexla_json_get(arena_, text, field.name.c_str());
        if (member.error) return fail(member.error);
        if (member.flag) {
            if (!read(member.text, field.kind, field.type_name, &value.children[i])) return false;
        } else if (field.kind == TYPE_OPTION) {
            value.children[i] = value_none();
        } else {
            std::string code = "missing_field:" + field.name;
            return fail(vexla_string_copy(arena_, code.c_str()));
        }
    }
    *out = value;
    return true;
}

bool JsonReader::read_enum(const char* text, const std::string& type_name, InterpValue* out) {
    VexlaJsonResult name = vexla_json_as_string(arena_, text);
    if (name.error) return fail(name.error);
    const StmtNode* decl = program_find_enum(program_, type_name);
    if (!decl) return fail("unknown_enum");
    for (size_t i = 0; i < decl->members.size(); ++i) {
        if (decl->members[i] == name.text) {
            *out = value_int(TYPE_ENUM, static_cast<int64_t>(i));
            out->enum_decl = decl;
            return true;
        }
    }
    return fail("invalid_enum_member");
}

bool JsonReader::read_option(const char* text, const std::string& type_name, InterpValue* out) {
    ArgumentType payload = instance_argument(program_, type_name);
    VexlaJsonResult type = vexla_json_type(text);
    if (type.error) return fail(type.error);
    if (std::string_view(type.text) == "null") {
        *out = value_none();
        return true;
    }
    InterpValue inner{};
    if (!read(text, payload.kind, name_of(payload), &inner)) return false;
    *out = value_some(arena_, inner);
    return true;
}

bool JsonReader::read_list(const char* text, const std::string& type_name, InterpValue* out) {
    ArgumentType element = instance_argument(program_, type_name);
    VexlaJsonResult items = vexla_json_items(arena_, text);
    if (items.error) return fail(items.error);
    InterpValue list = value_of_kind(TYPE_LIST);
    if (items.count > 0) {
        list.children = static_cast<InterpValue*>(
            vexla_arena_alloc(arena_, vexla_list_storage_bytes(items.count, sizeof(InterpValue))));
        list.child_count = items.count;
    }
    for (int32_t i = 0; i < items.count; ++i) {
        if (!read(items.items[i], element.kind, name_of(element), &list.children[i])) return false;
    }
    *out = list;
    return true;
}

bool JsonReader::read_array(const char* text, InterpValue* out) {
    VexlaJsonResult items = vexla_json_items(arena_, text);
    if (items.error) return fail(items.error);
    InterpValue array = value_of_kind(TYPE_ARRAY);
    if (items.count > 0) {
        array.array_items = static_cast<int32_t*>(
            vexla_arena_alloc(arena_, vexla_size_mul(static_cast<size_t>(items.count), sizeof(int32_t))));
        array.array_length = items.count;
    }
    for (int32_t i = 0; i < items.count; ++i) {
        VexlaJsonResult number = vexla_json_as_i64(items.items[i]);
        if (number.error) return fail(number.error);
        if (!in_i32_range(number.integer)) return fail("i32_range");
        array.array_items[i] = static_cast<int32_t>(number.integer);
    }
    *out = array;
    return true;
}

}  // namespace

const char* value_to_json(VexlaArena* arena, const Program* program, const InterpValue& value, int32_t kind,
                          const std::string& type_name) {
    JsonWriter writer(arena, program);
    writer.write(value, kind, type_name);
    return writer.finish();
}

int value_from_json(VexlaArena* arena, const Program* program, const char* text, int32_t kind,
                    const std::string& type_name, InterpValue* out, const char** error) {
    JsonReader reader(arena, program);
    bool ok = reader.read(text ? text : "", kind, type_name, out);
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

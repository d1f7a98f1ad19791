// The built-in function table shared by semantic analysis, the interpreter,
// the C translator and the language server. A row's position is its id, so a
// checked call can be dispatched by row number.
#pragma once

#include <cstdint>
#include <string_view>

#include "shared/types.h"

struct BuiltinSignature {
    const char* name_en;  // the C translator calls vexla_<name_en>
    const char* name_tr;
    int32_t id;     // equal to the row's position
    int32_t arity;  // 0..3
    // Kinds of the arguments; unused slots hold 0, a row without arguments holds
    // TYPE_VOID in the first slot. TYPE_LIST always means List<byte>.
    TypeKind arg_kind[3];
    // Return type nested up to two levels: ret_kind<ret_arg<ret_arg_inner>>;
    // unused slots hold TYPE_VOID. A returned Result's error type is always metin.
    TypeKind ret_kind;
    TypeKind ret_arg;
    TypeKind ret_arg_inner;
    // Every heap part of the result is made by this call in the arena it is
    // given, and the call leaves nothing else there: no part is an argument's
    // (a static text, such as an error code, aside), so a binding may take
    // the value over together with that arena instead of copying it.
    bool result_in_arena;
    // Every text of the result is valid UTF-8: the call checked what it came
    // from, or made it itself. False where nothing is known.
    bool result_text_valid;
};

inline constexpr int BUILTIN_COUNT = 70;
extern const BuiltinSignature builtin_functions[BUILTIN_COUNT];

// The row whose English or Turkish name equals `name`, or null.
const BuiltinSignature* builtin_lookup(std::string_view name);

// Built-in names that are not rows: every reader recognises them by name.
enum SpecialBuiltin : int32_t {
    SPECIAL_NONE = -1,
    SPECIAL_LENGTH = 0,
    SPECIAL_TO_STRING,
    SPECIAL_TO_JSON,
    SPECIAL_LIST_APPEND,
    SPECIAL_APP_RUN,
    SPECIAL_APP_RUN_MAX,
    SPECIAL_SERVER_START,
    SPECIAL_SERVER_ENV,
    SPECIAL_API_PORTAL,
};

inline constexpr int SPECIAL_BUILTIN_COUNT = 9;

struct SpecialBuiltinName {
    SpecialBuiltin special;
    const char* name_en;
    const char* name_tr;
};

extern const SpecialBuiltinName special_builtin_names[SPECIAL_BUILTIN_COUNT];

// The special built-in named by either spelling of `name`, or SPECIAL_NONE.
SpecialBuiltin special_builtin_lookup(std::string_view name);

// True when `name` is reserved for a built-in: a row's name or a special name.
bool builtin_name_reserved(std::string_view name);

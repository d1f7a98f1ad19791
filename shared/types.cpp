#include "shared/types.h"

const char* type_kind_name(int kind) {
    static const char* const names[] = {
        "bilinmeyen", "bilinmeyen", "bos", "i32", "i64", "f64", "byte", "metin",
        "mantik", "yapi", "enum / sayim", "Option", "Result", "List", "dizi",
    };
    if (kind < 0 || kind > TYPE_ARRAY) return "bilinmeyen";
    return names[kind];
}

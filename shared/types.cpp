/*
 * Maps a type kind to the name that messages print, and gives names[0] for any value outside the
 * enum's range.
 */
#include "shared/types.h"

const char* type_kind_name(TypeKind kind) {
    static const char* const names[] = {
        "bilinmeyen", "bilinmeyen", "bos",          "i32",    "i64",    "f64",  "byte", "metin",
        "mantik",     "yapi",       "enum / sayim", "Option", "Result", "List", "dizi",
    };
    // Adding a kind without adding its name stops the build here.
    static_assert(sizeof names / sizeof names[0] == kTypeKindLast + 1, "one printed name per kind");
    if (kind < 0 || kind > kTypeKindLast) return "bilinmeyen";
    return names[kind];
}

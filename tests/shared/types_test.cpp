/*
 * Pins down the TypeKind helpers: type_kind_name's text for each kind, each kind's answers to the
 * thirteen predicates, and generic_arity. answers() packs the predicates into one bitmask, so a
 * single table row per kind states them all and a mismatch prints the whole mask. Values outside
 * the numbering must print as unknown and satisfy no predicate.
 */
#include <gtest/gtest.h>

#include <iterator>

#include "shared/types.h"

TEST(TypeKindName, PrintsEveryKindAndUnknownOutOfRange) {
    struct Row {
        TypeKind kind;
        const char* name;
    };
    // TYPE_ERROR, -1 and 15 (one past TYPE_ARRAY, which is 14) all print the same text as
    // TYPE_UNKNOWN.
    const Row rows[] = {
        {TYPE_UNKNOWN, "bilinmeyen"},
        {TYPE_ERROR, "bilinmeyen"},
        {TYPE_VOID, "bos"},
        {TYPE_I32, "i32"},
        {TYPE_I64, "i64"},
        {TYPE_F64, "f64"},
        {TYPE_BYTE, "byte"},
        {TYPE_STRING, "metin"},
        {TYPE_BOOL, "mantik"},
        {TYPE_STRUCT, "yapi"},
        {TYPE_ENUM, "enum / sayim"},
        {TYPE_OPTION, "Option"},
        {TYPE_RESULT, "Result"},
        {TYPE_LIST, "List"},
        {TYPE_ARRAY, "dizi"},
        {TypeKind{-1}, "bilinmeyen"},
        {TypeKind{15}, "bilinmeyen"},
    };
    for (const Row& row : rows) EXPECT_STREQ(type_kind_name(row.kind), row.name) << row.kind;
}

namespace {

// One flag per kind predicate.
enum Answer : unsigned {
    // Bit i stands for the i-th entry of the flags array in answers(), so the two orders must stay
    // the same.
    GENERIC = 1u << 0,
    OPTION_OR_RESULT = 1u << 1,
    HAS_NAME = 1u << 2,
    UNUSABLE = 1u << 3,
    SMALL_INTEGER = 1u << 4,
    INTEGER = 1u << 5,
    NUMERIC = 1u << 6,
    INTEGER_OR_BOOL = 1u << 7,
    INTEGRAL = 1u << 8,
    SCALAR = 1u << 9,
    SCALAR_OR_VOID = 1u << 10,
    OWNS_MEMORY = 1u << 11,
    JSON_LEAF = 1u << 12,
};

unsigned answers(TypeKind kind) {
    const bool flags[] = {
        type_is_generic(kind),   type_is_option_or_result(kind), type_has_name(kind),
        type_is_unusable(kind),  type_is_small_integer(kind),    type_is_integer(kind),
        type_is_numeric(kind),   type_is_integer_or_bool(kind),  type_is_integral(kind),
        type_is_scalar(kind),    type_is_scalar_or_void(kind),   type_owns_memory(kind),
        type_is_json_leaf(kind),
    };
    unsigned mask = 0;
    // Bit i is set when predicate i holds. For example, TYPE_BOOL sets bits 7, 8, 9, 10 and 12.
    for (size_t i = 0; i < std::size(flags); ++i) mask |= flags[i] ? 1u << i : 0u;
    return mask;
}

// Shared by I32, I64 and BYTE. SMALL_INTEGER is added per row because I64 lacks it.
constexpr unsigned kIntegerKind = INTEGER | NUMERIC | INTEGER_OR_BOOL | INTEGRAL | SCALAR | SCALAR_OR_VOID | JSON_LEAF;

}  // namespace

// Every kind, in numbering order, with the predicates that hold for it: a kind
// added later must be given its row here.
TEST(TypeKindPredicates, ClassifyEveryKind) {
    struct Row {
        TypeKind kind;
        unsigned answers;
        int arity;
    };
    const Row rows[] = {
        {TYPE_UNKNOWN, UNUSABLE, 0},
        {TYPE_ERROR, UNUSABLE, 0},
        {TYPE_VOID, SCALAR_OR_VOID, 0},
        {TYPE_I32, SMALL_INTEGER | kIntegerKind, 0},
        {TYPE_I64, kIntegerKind, 0},
        {TYPE_F64, NUMERIC | SCALAR | SCALAR_OR_VOID | JSON_LEAF, 0},
        {TYPE_BYTE, SMALL_INTEGER | kIntegerKind, 0},
        {TYPE_STRING, OWNS_MEMORY | JSON_LEAF, 0},
        {TYPE_BOOL, INTEGER_OR_BOOL | INTEGRAL | SCALAR | SCALAR_OR_VOID | JSON_LEAF, 0},
        {TYPE_STRUCT, HAS_NAME | OWNS_MEMORY, 0},
        {TYPE_ENUM, HAS_NAME | INTEGRAL | SCALAR | SCALAR_OR_VOID | JSON_LEAF, 0},
        {TYPE_OPTION, GENERIC | OPTION_OR_RESULT | HAS_NAME | OWNS_MEMORY, 1},
        {TYPE_RESULT, GENERIC | OPTION_OR_RESULT | HAS_NAME | OWNS_MEMORY, 2},
        {TYPE_LIST, GENERIC | HAS_NAME | OWNS_MEMORY, 1},
        {TYPE_ARRAY, OWNS_MEMORY | JSON_LEAF, 0},
    };
    // Adding a kind to the numbering without giving it a row here stops the build.
    static_assert(std::size(rows) == kTypeKindLast + 1, "one row per kind");
    for (int kind = 0; kind <= kTypeKindLast; ++kind) {
        const Row& row = rows[kind];
        // Rows are indexed by kind value, so their order is checked before any answers are
        // compared.
        ASSERT_EQ(row.kind, kind) << "rows in numbering order";
        EXPECT_EQ(answers(row.kind), row.answers) << type_kind_name(row.kind) << " (" << kind << ")";
        // Only OPTION and LIST take one type argument, and RESULT two; every other kind takes
        // none.
        EXPECT_EQ(generic_arity(row.kind), row.arity) << kind;
    }
    // A value outside the numbering is none of them.
    for (TypeKind outside : {TypeKind{-1}, TypeKind{kTypeKindLast + 1}, TypeKind{1000}}) {
        // A mask of 0 means that no predicate holds.
        EXPECT_EQ(answers(outside), 0u) << outside;
        EXPECT_EQ(generic_arity(outside), 0) << outside;
    }
}

#include <gtest/gtest.h>

#include "shared/types.h"

TEST(TypeKindName, PrintsEveryKindAndUnknownOutOfRange) {
    struct Row { int kind; const char* name; };
    const Row rows[] = {
        {TYPE_UNKNOWN, "bilinmeyen"}, {TYPE_ERROR, "bilinmeyen"}, {TYPE_VOID, "bos"},
        {TYPE_I32, "i32"}, {TYPE_I64, "i64"}, {TYPE_F64, "f64"}, {TYPE_BYTE, "byte"},
        {TYPE_STRING, "metin"}, {TYPE_BOOL, "mantik"}, {TYPE_STRUCT, "yapi"},
        {TYPE_ENUM, "enum / sayim"}, {TYPE_OPTION, "Option"}, {TYPE_RESULT, "Result"},
        {TYPE_LIST, "List"}, {TYPE_ARRAY, "dizi"}, {-1, "bilinmeyen"}, {15, "bilinmeyen"},
    };
    for (const Row& row : rows) EXPECT_STREQ(type_kind_name(row.kind), row.name) << row.kind;
}

TEST(GenericArity, CountsTypeArguments) {
    EXPECT_EQ(generic_arity(TYPE_RESULT), 2);
    EXPECT_EQ(generic_arity(TYPE_OPTION), 1);
    EXPECT_EQ(generic_arity(TYPE_LIST), 1);
    EXPECT_EQ(generic_arity(TYPE_I32), 0);
}

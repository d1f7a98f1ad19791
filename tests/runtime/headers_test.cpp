// The runtime headers compile as C++ together (the interpreter includes them).
#include <gtest/gtest.h>

#include "vexla_json.h"
#include "vexla_memory.h"
#include "vexla_numeric.h"
#include "vexla_text.h"

TEST(RuntimeHeaders, ValueArenaCapacity) {
    EXPECT_EQ(VEXLA_VALUE_ARENA_CAPACITY, 4096);
}

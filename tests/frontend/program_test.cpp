#include <gtest/gtest.h>

#include <string>

#include "frontend/frontend.h"

namespace {

TEST(ProgramFindGeneric, FindsOnlyTheInstanceOfThatName) {
    Program program;
    EXPECT_EQ(program_find_generic(&program, "g0"), nullptr);
    program.generics = std::make_unique<GenericTable>();
    program.generics->items.resize(3);
    for (int i = 0; i < 3; ++i) program.generics->items[i].name = "g" + std::to_string(i);
    EXPECT_EQ(program_find_generic(&program, "g2"), &program.generics->items[2]);
    for (const char* name : {"g3", "g", "g01", "g-1", "x1", "g1x", ""}) {
        EXPECT_EQ(program_find_generic(&program, name), nullptr) << name;
    }
}

}  // namespace

// Checked arithmetic of generated programs: results, and the interpreter's
// own failure lines for every refused case.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>

#include "tests/support/runtime_context.h"
#include "vexla_numeric.h"

namespace {

// One row of a table-driven check: a label for failure messages, the call under test, the value it
// must return, and the runtime's message when the call must be refused.
struct Case {
    const char* what;
    // The check compares with exact equality, so each expected result, including the int64 ones
    // cast to double such as -2^63, must convert without rounding.
    std::function<double()> operation;  // every result fits a double exactly here
    double expected;
    const char* failure;  // nullptr: the operation succeeds
};

// Each case passes or fails on its own, and the label names it in any failure output; the
// runtime's exit is captured rather than ending the test.
void check(const Case& c) {
    double result = 0;
    std::string err;
    // result starts at 0 so it has a defined value when the operation does not return; the failure
    // branch never reads it.
    bool ok = run_capturing_stderr([&] { result = c.operation(); }, &err);
    if (c.failure) {
        EXPECT_FALSE(ok) << c.what;
        // The whole stderr text must match: the fixed prefix, the message, one newline and nothing
        // else, so any extra diagnostic output fails the case.
        EXPECT_EQ(err, std::string("Vexla runtime hatasi: ") + c.failure + "\n") << c.what;
    } else {
        EXPECT_TRUE(ok) << c.what << ": " << err;
        EXPECT_EQ(result, c.expected) << c.what;
    }
}

// Shorthand for the range limits; the boundary cases sit one step past them.
constexpr int32_t kI32Min = std::numeric_limits<int32_t>::min();
constexpr int32_t kI32Max = std::numeric_limits<int32_t>::max();
constexpr int64_t kI64Min = std::numeric_limits<int64_t>::min();
constexpr int64_t kI64Max = std::numeric_limits<int64_t>::max();

// Refusals include min / -1 and min % -1, whose true quotient 2^31 does not fit. Signed results
// follow C truncation: 7 / -2 is -3, 7 % -3 is 1, and -7 % 3 is -1. -65536 * 32768 is exactly
// -2^31, so it is accepted.
TEST(Numeric, I32) {
    const Case cases[] = {
        {"max + 1", [] { return vexla_i32_add(kI32Max, 1); }, 0, "i32 tasmasi"},
        {"min + -1", [] { return vexla_i32_add(kI32Min, -1); }, 0, "i32 tasmasi"},
        {"max + min", [] { return vexla_i32_add(kI32Max, kI32Min); }, -1, nullptr},
        {"0 - min", [] { return vexla_i32_sub(0, kI32Min); }, 0, "i32 tasmasi"},
        {"0 - max", [] { return vexla_i32_sub(0, kI32Max); }, -kI32Max, nullptr},
        {"65536 * 32768", [] { return vexla_i32_mul(65536, 32768); }, 0, "i32 tasmasi"},
        {"-65536 * 32768", [] { return vexla_i32_mul(-65536, 32768); }, kI32Min, nullptr},
        {"7 / -2", [] { return vexla_i32_div(7, -2); }, -3, nullptr},
        {"1 / 0", [] { return vexla_i32_div(1, 0); }, 0, "sifira bolme"},
        {"min / -1", [] { return vexla_i32_div(kI32Min, -1); }, 0, "i32 tasmasi"},
        {"7 % -3", [] { return vexla_i32_mod(7, -3); }, 1, nullptr},
        {"-7 % 3", [] { return vexla_i32_mod(-7, 3); }, -1, nullptr},
        {"1 % 0", [] { return vexla_i32_mod(1, 0); }, 0, "sifira mod"},
        {"min % -1", [] { return vexla_i32_mod(kI32Min, -1); }, 0, "i32 tasmasi"},
    };
    for (const Case& c : cases) check(c);
}

// 2^32 * 2^31 = 2^63 is one past max and is refused, while -2^32 * 2^31 = -2^63 is exactly min and
// is accepted. -3074457345618258603 * 3 = -9223372036854775809, one below min, so it is refused.
TEST(Numeric, I64) {
    const Case cases[] = {
        {"2147483647 + 1", [] { return (double)vexla_i64_add(2147483647, 1); }, 2147483648.0, nullptr},
        {"max + 1", [] { return (double)vexla_i64_add(kI64Max, 1); }, 0, "i64 tasmasi"},
        {"min + -1", [] { return (double)vexla_i64_add(kI64Min, -1); }, 0, "i64 tasmasi"},
        {"min - 1", [] { return (double)vexla_i64_sub(kI64Min, 1); }, 0, "i64 tasmasi"},
        {"0 - min", [] { return (double)vexla_i64_sub(0, kI64Min); }, 0, "i64 tasmasi"},
        {"-1 - max", [] { return (double)vexla_i64_sub(-1, kI64Max); }, (double)kI64Min, nullptr},
        {"2^32 * 2^31", [] { return (double)vexla_i64_mul(4294967296LL, 2147483648LL); }, 0, "i64 tasmasi"},
        {"-2^32 * 2^31", [] { return (double)vexla_i64_mul(-4294967296LL, 2147483648LL); }, (double)kI64Min, nullptr},
        {"min * -1", [] { return (double)vexla_i64_mul(kI64Min, -1); }, 0, "i64 tasmasi"},
        {"-1 * min", [] { return (double)vexla_i64_mul(-1, kI64Min); }, 0, "i64 tasmasi"},
        {"min * 1", [] { return (double)vexla_i64_mul(kI64Min, 1); }, (double)kI64Min, nullptr},
        {"-3 * -3", [] { return (double)vexla_i64_mul(-3, -3); }, 9, nullptr},
        {"max * 0", [] { return (double)vexla_i64_mul(kI64Max, 0); }, 0, nullptr},
        {"-3074457345618258603 * 3", [] { return (double)vexla_i64_mul(-3074457345618258603LL, 3); }, 0, "i64 tasmasi"},
        {"min / -1", [] { return (double)vexla_i64_div(kI64Min, -1); }, 0, "i64 tasmasi"},
        {"1 / 0", [] { return (double)vexla_i64_div(1, 0); }, 0, "sifira bolme"},
        {"-7 % 3", [] { return (double)vexla_i64_mod(-7, 3); }, -1, nullptr},
        {"1 % 0", [] { return (double)vexla_i64_mod(1, 0); }, 0, "sifira mod"},
        {"min % -1", [] { return (double)vexla_i64_mod(kI64Min, -1); }, 0, "i64 tasmasi"},
    };
    for (const Case& c : cases) check(c);
}

// A divisor of 0.0 or -0.0 is reported as division by zero, not as an infinite result. A NaN
// divisor, an infinite operand and an overflow to infinity all get the non-finite message. Byte
// checks accept 0 and 255 and refuse 256 and -1.
TEST(Numeric, F64AndByte) {
    const Case cases[] = {
        {"0.5 + 0.25", [] { return vexla_f64_add(0.5, 0.25); }, 0.75, nullptr},
        {"1e308 * 10", [] { return vexla_f64_mul(1e308, 10.0); }, 0, "f64 sonlu olmayan sonuc"},
        {"-1e308 - 1e308", [] { return vexla_f64_sub(-1e308, 1e308); }, 0, "f64 sonlu olmayan sonuc"},
        {"inf + 1", [] { return vexla_f64_add(INFINITY, 1.0); }, 0, "f64 sonlu olmayan sonuc"},
        {"1 / 0", [] { return vexla_f64_div(1.0, 0.0); }, 0, "f64 sifira bolme"},
        {"1 / -0", [] { return vexla_f64_div(1.0, -0.0); }, 0, "f64 sifira bolme"},
        {"1 / nan", [] { return vexla_f64_div(1.0, NAN); }, 0, "f64 sonlu olmayan sonuc"},
        {"1e308 / 1e-10", [] { return vexla_f64_div(1e308, 1e-10); }, 0, "f64 sonlu olmayan sonuc"},
        {"7 / 2", [] { return vexla_f64_div(7.0, 2.0); }, 3.5, nullptr},
        {"neg 2.5", [] { return vexla_f64_neg(2.5); }, -2.5, nullptr},
        {"neg inf", [] { return vexla_f64_neg(-INFINITY); }, 0, "f64 sonlu olmayan sonuc"},
        {"byte 255", [] { return (double)vexla_byte_checked(255); }, 255, nullptr},
        {"byte 0", [] { return (double)vexla_byte_checked(0); }, 0, nullptr},
        {"byte 256", [] { return (double)vexla_byte_checked(256); }, 0, "byte araligi disinda (0..255)"},
        {"byte -1", [] { return (double)vexla_byte_checked(-1); }, 0, "byte araligi disinda (0..255)"},
    };
    for (const Case& c : cases) check(c);
}

// vexla_numeric_fail prints the same prefixed line on its own; a null message leaves only the
// prefix and the newline.
TEST(Numeric, FailLineWithoutMessage) {
    EXPECT_TRUE(run_fails_with([] { vexla_numeric_fail("Gecersiz enum degeri"); },
                               "Vexla runtime hatasi: Gecersiz enum degeri\n"));
    EXPECT_TRUE(run_fails_with([] { vexla_numeric_fail(nullptr); }, "Vexla runtime hatasi: \n"));
}

}  // namespace

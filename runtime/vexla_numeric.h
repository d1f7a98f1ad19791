/* Checked arithmetic of generated programs. Every case the interpreter
 * refuses (integer overflow, the minimum divided by or modulo -1, division
 * or modulo by zero, f64 division by zero, a non-finite f64 result, a byte
 * outside 0..255) ends the run with the interpreter's own line, so an
 * interpreted and a native run fail alike. Integer division truncates toward
 * zero and the remainder takes the dividend's sign, as in C. */
#ifndef VEXLA_NUMERIC_H
#define VEXLA_NUMERIC_H

#include <math.h>
#include <stdint.h>
#include <stdio.h>

#include "vexla_memory.h"

#ifdef __cplusplus
extern "C" {
#endif

#define VEXLA_MSG_I32_OVERFLOW "i32 tasmasi"
#define VEXLA_MSG_I64_OVERFLOW "i64 tasmasi"
#define VEXLA_MSG_DIVISION_BY_ZERO "sifira bolme"
#define VEXLA_MSG_MODULO_BY_ZERO "sifira mod"
#define VEXLA_MSG_F64_DIVISION_BY_ZERO "f64 sifira bolme"
#define VEXLA_MSG_F64_NOT_FINITE "f64 sonlu olmayan sonuc"
#define VEXLA_MSG_BYTE_RANGE "byte araligi disinda (0..255)"

/* A failing case is rare: the test is hinted as unlikely and the failure path
 * is one cold function out of line, so a checked operation costs the checked
 * instruction and one branch, and callers stay small enough for the compiler
 * to inline them. */
#if defined(__GNUC__)
#define VEXLA_NUMERIC_UNLIKELY(x) __builtin_expect(!!(x), 0)
#define VEXLA_NUMERIC_COLD __attribute__((cold))
#else
#define VEXLA_NUMERIC_UNLIKELY(x) (x)
#define VEXLA_NUMERIC_COLD
#endif

/* Prints "Vexla runtime hatasi: <message>" on stderr (earlier program output
 * flushed first) and ends the run. */
VEXLA_NORETURN VEXLA_NUMERIC_COLD void vexla_numeric_fail(const char *message);

static inline int32_t vexla_i32_checked(int64_t exact) {
    if (VEXLA_NUMERIC_UNLIKELY(exact < INT32_MIN || exact > INT32_MAX)) vexla_numeric_fail(VEXLA_MSG_I32_OVERFLOW);
    return (int32_t)exact;
}

/* The compiler's overflow builtins where it has them (one add and a jump on
 * the overflow flag); the exact 64-bit result tested for range otherwise. */
#if defined(__GNUC__)
#define VEXLA_CHECKED_OP(T, builtin, message)                                          \
    T r;                                                                               \
    if (VEXLA_NUMERIC_UNLIKELY(builtin(a, b, &r))) vexla_numeric_fail(message);       \
    return r;
static inline int32_t vexla_i32_add(int32_t a, int32_t b) { VEXLA_CHECKED_OP(int32_t, __builtin_add_overflow, VEXLA_MSG_I32_OVERFLOW) }
static inline int32_t vexla_i32_sub(int32_t a, int32_t b) { VEXLA_CHECKED_OP(int32_t, __builtin_sub_overflow, VEXLA_MSG_I32_OVERFLOW) }
static inline int32_t vexla_i32_mul(int32_t a, int32_t b) { VEXLA_CHECKED_OP(int32_t, __builtin_mul_overflow, VEXLA_MSG_I32_OVERFLOW) }
#else
static inline int32_t vexla_i32_add(int32_t a, int32_t b) { return vexla_i32_checked((int64_t)a + b); }
static inline int32_t vexla_i32_sub(int32_t a, int32_t b) { return vexla_i32_checked((int64_t)a - b); }
static inline int32_t vexla_i32_mul(int32_t a, int32_t b) { return vexla_i32_checked((int64_t)a * b); }
#endif

static inline int32_t vexla_i32_div(int32_t a, int32_t b) {
    if (VEXLA_NUMERIC_UNLIKELY(b == 0)) vexla_numeric_fail(VEXLA_MSG_DIVISION_BY_ZERO);
    if (VEXLA_NUMERIC_UNLIKELY(a == INT32_MIN && b == -1)) vexla_numeric_fail(VEXLA_MSG_I32_OVERFLOW);
    return a / b;
}

static inline int32_t vexla_i32_mod(int32_t a, int32_t b) {
    if (VEXLA_NUMERIC_UNLIKELY(b == 0)) vexla_numeric_fail(VEXLA_MSG_MODULO_BY_ZERO);
    if (VEXLA_NUMERIC_UNLIKELY(a == INT32_MIN && b == -1)) vexla_numeric_fail(VEXLA_MSG_I32_OVERFLOW);
    return a % b;
}

/* The same builtins for i64; portable range tests where the compiler has none. */
static inline int64_t vexla_i64_add(int64_t a, int64_t b) {
#if defined(__GNUC__)
    VEXLA_CHECKED_OP(int64_t, __builtin_add_overflow, VEXLA_MSG_I64_OVERFLOW)
#else
    if ((b > 0 && a > INT64_MAX - b) || (b < 0 && a < INT64_MIN - b)) vexla_numeric_fail(VEXLA_MSG_I64_OVERFLOW);
    return a + b;
#endif
}

static inline int64_t vexla_i64_sub(int64_t a, int64_t b) {
#if defined(__GNUC__)
    VEXLA_CHECKED_OP(int64_t, __builtin_sub_overflow, VEXLA_MSG_I64_OVERFLOW)
#else
    if ((b < 0 && a > INT64_MAX + b) || (b > 0 && a < INT64_MIN + b)) vexla_numeric_fail(VEXLA_MSG_I64_OVERFLOW);
    return a - b;
#endif
}

static inline int64_t vexla_i64_mul(int64_t a, int64_t b) {
#if defined(__GNUC__)
    VEXLA_CHECKED_OP(int64_t, __builtin_mul_overflow, VEXLA_MSG_I64_OVERFLOW)
#else
    if (a == 0 || b == 0) return 0;
    /* Compare magnitudes by division so the test itself cannot overflow. */
    int overflow;
    if (a > 0) {
        overflow = b > 0 ? a > INT64_MAX / b : b < INT64_MIN / a;
    } else {
        overflow = b > 0 ? a < INT64_MIN / b : (a == INT64_MIN || b == INT64_MIN || -a > INT64_MAX / -b);
    }
    if (overflow) vexla_numeric_fail(VEXLA_MSG_I64_OVERFLOW);
    return a * b;
#endif
}

static inline int64_t vexla_i64_div(int64_t a, int64_t b) {
    if (VEXLA_NUMERIC_UNLIKELY(b == 0)) vexla_numeric_fail(VEXLA_MSG_DIVISION_BY_ZERO);
    if (VEXLA_NUMERIC_UNLIKELY(a == INT64_MIN && b == -1)) vexla_numeric_fail(VEXLA_MSG_I64_OVERFLOW);
    return a / b;
}

static inline int64_t vexla_i64_mod(int64_t a, int64_t b) {
    if (VEXLA_NUMERIC_UNLIKELY(b == 0)) vexla_numeric_fail(VEXLA_MSG_MODULO_BY_ZERO);
    if (VEXLA_NUMERIC_UNLIKELY(a == INT64_MIN && b == -1)) vexla_numeric_fail(VEXLA_MSG_I64_OVERFLOW);
    return a % b;
}

static inline double vexla_f64_finite(double x) {
    if (VEXLA_NUMERIC_UNLIKELY(!isfinite(x))) vexla_numeric_fail(VEXLA_MSG_F64_NOT_FINITE);
    return x;
}

static inline double vexla_f64_add(double a, double b) { return vexla_f64_finite(a + b); }
static inline double vexla_f64_sub(double a, double b) { return vexla_f64_finite(a - b); }
static inline double vexla_f64_mul(double a, double b) { return vexla_f64_finite(a * b); }

static inline double vexla_f64_div(double a, double b) {
    if (VEXLA_NUMERIC_UNLIKELY(b == 0.0)) vexla_numeric_fail(VEXLA_MSG_F64_DIVISION_BY_ZERO);
    return vexla_f64_finite(a / b);
}

/* A non-finite operand is refused before it is negated. */
static inline double vexla_f64_neg(double a) { return -vexla_f64_finite(a); }

/* The value is read as unsigned 64-bit, so negative values are out of range. */
static inline uint8_t vexla_byte_checked(int64_t value) {
    if (VEXLA_NUMERIC_UNLIKELY((uint64_t)value > 255u)) vexla_numeric_fail(VEXLA_MSG_BYTE_RANGE);
    return (uint8_t)value;
}

#ifdef __cplusplus
}
#endif

#endif

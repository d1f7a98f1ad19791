// Checked integer operations shared by expression and assignment evaluators.
// i64 operations use the whole values; every other kind the low 32 bits read
// as i32. A failed check prints the runtime-error line and ends the run.
#pragma once

#include <cstdint>

#include "frontend/token.h"
#include "interp/interp_internal.h"
#include "runtime/vexla_numeric.h"

namespace int_ops {

inline int32_t low32(int64_t value) { return static_cast<int32_t>(static_cast<uint32_t>(value)); }

// The checked operations are the runtime's own, so interpreted and native
// programs fail alike; i32 operations take the low 32 bits of each side.
struct I32Add {
    static int64_t apply(int64_t a, int64_t b) { return vexla_i32_add(low32(a), low32(b)); }
};
struct I32Sub {
    static int64_t apply(int64_t a, int64_t b) { return vexla_i32_sub(low32(a), low32(b)); }
};
struct I32Mul {
    static int64_t apply(int64_t a, int64_t b) { return vexla_i32_mul(low32(a), low32(b)); }
};
struct I32Div {
    static int64_t apply(int64_t a, int64_t b) { return vexla_i32_div(low32(a), low32(b)); }
};
struct I32Mod {
    static int64_t apply(int64_t a, int64_t b) { return vexla_i32_mod(low32(a), low32(b)); }
};
struct I64Add {
    static int64_t apply(int64_t a, int64_t b) { return vexla_i64_add(a, b); }
};
struct I64Sub {
    static int64_t apply(int64_t a, int64_t b) { return vexla_i64_sub(a, b); }
};
struct I64Mul {
    static int64_t apply(int64_t a, int64_t b) { return vexla_i64_mul(a, b); }
};
struct I64Div {
    static int64_t apply(int64_t a, int64_t b) { return vexla_i64_div(a, b); }
};
struct I64Mod {
    static int64_t apply(int64_t a, int64_t b) { return vexla_i64_mod(a, b); }
};
// Comparisons of `integer` fields as signed 64-bit numbers.
struct Eq {
    static int64_t apply(int64_t a, int64_t b) { return a == b; }
};
struct Ne {
    static int64_t apply(int64_t a, int64_t b) { return a != b; }
};
struct Gt {
    static int64_t apply(int64_t a, int64_t b) { return a > b; }
};
struct Ge {
    static int64_t apply(int64_t a, int64_t b) { return a >= b; }
};
struct Lt {
    static int64_t apply(int64_t a, int64_t b) { return a < b; }
};
struct Le {
    static int64_t apply(int64_t a, int64_t b) { return a <= b; }
};

// The arithmetic operator `op` stands for: itself, or for a compound
// assignment (`x op= v`) the operator it applies.
inline int32_t arithmetic_operator(int32_t op, bool compound) {
    return compound ? op - (TOKEN_PLUS_EQUAL - TOKEN_PLUS) : op;
}

// Calls `use` with the checked operation of the arithmetic operator `op`
// (+ - * / %) at i64 width when `wide`, else at i32; `otherwise()` for any
// other operator.
template <class Use, class Otherwise>
auto with_arithmetic(int32_t op, bool wide, Use use, Otherwise otherwise) {
    switch (op) {
    case TOKEN_PLUS: return wide ? use(I64Add{}) : use(I32Add{});
    case TOKEN_MINUS: return wide ? use(I64Sub{}) : use(I32Sub{});
    case TOKEN_STAR: return wide ? use(I64Mul{}) : use(I32Mul{});
    case TOKEN_SLASH: return wide ? use(I64Div{}) : use(I32Div{});
    case TOKEN_PERCENT: return wide ? use(I64Mod{}) : use(I32Mod{});
    }
    return otherwise();
}

}  // namespace int_ops

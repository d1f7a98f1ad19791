#!/usr/bin/env bash
# `vexla test` over a project of 20 small test files, in each mode, with the
# time per test; then where a compared test's time goes: the interpreted run,
# the translation, the C compile, the link against the runtime library and the
# native run, each timed on its own for one of the tests.
# Usage: bench/test_runner_bench.sh [path/to/vexla]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
vexla=$(realpath "${1:-$here/../build/vexla}")
runtime=$(dirname "$vexla")/../runtime
library=$(dirname "$vexla")/libvexla_rt.a
tests=20
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

printf '[package]\nname = "bench"\n' >vexla.toml
mkdir tests
for i in $(seq 1 $tests); do
  cat >"tests/case_${i}_test.vxl" <<VXL
struct Nokta { x: i32, y: i32 }
fn topla(n: i32) -> i32 {
    let t = 0;
    for (let i = 0; i < n; i += 1) { t += i % 7; }
    return t;
}
let p = Nokta { x: $i, y: topla(1000) };
print(to_json(p));
assert(p.x == $i, "x");
VXL
done

now_ms() { echo $(( $(date +%s%N) / 1000000 )); }

# Milliseconds of one run of the command, its output dropped.
time_ms() {
  local start
  start=$(now_ms)
  "$@" >/dev/null 2>&1
  echo $(( $(now_ms) - start ))
}

echo "vexla test, $tests tests:"
for mode in --interpreter --native ""; do
  t=$(time_ms "$vexla" test $mode)
  printf '  %-14s %6d ms  %6.1f ms per test\n' "${mode:-compare}" "$t" "$(echo "$t / $tests" | bc -l)"
done

one=tests/case_1_test.vxl
echo "one compared test, step by step:"
printf '  %-14s %6d ms\n' "interpreter" "$(time_ms "$vexla" run $one)"
printf '  %-14s %6d ms\n' "to-c" "$(time_ms "$vexla" to-c $one one.c)"
printf '  %-14s %6d ms\n' "C compile" "$(time_ms gcc -std=c11 -D_POSIX_C_SOURCE=200809L -O2 -I "$runtime" -c one.c -o one.o)"
printf '  %-14s %6d ms\n' "link" "$(time_ms gcc one.o "$library" -lsqlite3 -largon2 -lsodium -lm -o one)"
printf '  %-14s %6d ms\n' "native run" "$(time_ms ./one)"

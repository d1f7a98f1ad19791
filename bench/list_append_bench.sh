#!/usr/bin/env bash
# Building a list item by item: `xs = list_append(xs, i)` beside CPython's
# list.append loop, at 10,000 and 100,000 items. Each program times its own
# loop (process start-up left out), building the list ROUNDS times; the best
# of 3 runs is shown as milliseconds per list, with the ratio vexla/python and
# the growth from 10k to 100k items (about 10 when linear, 100 when quadratic).
# Usage: bench/list_append_bench.sh [path/to/vexla]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
vexla=${1:-$here/../build/vexla}
rounds=10
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

write_programs() {
  local n=$1
  cat >"$work/append_$n.vxl" <<VXL
let t0 = time_monotonic_ms();
for (let r = 0; r < $rounds; r += 1) {
    List<i32> xs = List<i32>.Empty;
    for (let i = 0; i < $n; i += 1) { xs = list_append(xs, i); }
}
print(time_monotonic_ms() - t0);
VXL
  cat >"$work/append_$n.py" <<PY
import time
t0 = time.monotonic()
for r in range($rounds):
    xs = []
    i = 0
    while i < $n:
        xs.append(i)
        i += 1
print(int((time.monotonic() - t0) * 1000))
PY
}

# Best (smallest) total milliseconds of three runs, as printed by the program.
best_of_3() {
  local best=""
  for _ in 1 2 3; do
    local t
    t=$("$@")
    if [ -z "$best" ] || [ "$t" -lt "$best" ]; then best=$t; fi
  done
  echo "$best"
}

per_list() { echo "$1 / $rounds" | bc -l; }

printf '%-8s %14s %14s %12s\n' items vexla_ms/list python_ms/list vexla/python
declare -A vexla_ms python_ms
for n in 10000 100000; do
  write_programs "$n"
  vexla_ms[$n]=$(best_of_3 "$vexla" run "$work/append_$n.vxl")
  python_ms[$n]=$(best_of_3 python3 "$work/append_$n.py")
  printf '%-8s %14.2f %14.2f %12.2f\n' "$n" "$(per_list "${vexla_ms[$n]}")" "$(per_list "${python_ms[$n]}")" \
    "$(echo "${vexla_ms[$n]} / (${python_ms[$n]} + 0.001)" | bc -l)"
done
printf 'growth 10k -> 100k items: vexla %.1fx, python %.1fx\n' \
  "$(echo "${vexla_ms[100000]} / (${vexla_ms[10000]} + 0.001)" | bc -l)" \
  "$(echo "${python_ms[100000]} / (${python_ms[10000]} + 0.001)" | bc -l)"

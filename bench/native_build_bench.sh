#!/usr/bin/env bash
# `vexla build` of a hello-world beside gcc compiling and linking the same C by
# hand against the same runtime library, the one of vexla's build tree (the C
# comes from `vexla to-c`). Best
# of 5 wall-clock runs each, in milliseconds, and the ratio (target: <= 1.5).
# Usage: bench/native_build_bench.sh [path/to/vexla]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
vexla=$(realpath "${1:-$here/../build/vexla}")
runtime=$(dirname "$vexla")/../runtime
library=$(dirname "$vexla")/libvexla_rt.a
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

echo 'print("Merhaba, Vexla!");' >hello.vxl
"$vexla" to-c hello.vxl hello.c >/dev/null

# Best (smallest) wall-clock milliseconds of five runs of the command.
best_ms() {
  local best=""
  for _ in 1 2 3 4 5; do
    local start end t
    start=$(date +%s%N)
    "$@" >/dev/null
    end=$(date +%s%N)
    t=$(( (end - start) / 1000000 ))
    if [ -z "$best" ] || [ "$t" -lt "$best" ]; then best=$t; fi
  done
  echo "$best"
}

ours=$(best_ms "$vexla" build hello.vxl -o app_vexla)
by_hand=$(best_ms gcc -std=c11 -D_POSIX_C_SOURCE=200809L -O2 -I "$runtime" hello.c "$library" \
  -lsqlite3 -largon2 -lsodium -lm -o app_gcc)
test "$(./app_vexla)" = "$(./app_gcc)"
printf 'vexla build  %5d ms\ngcc by hand  %5d ms\nratio        %5.2f (target <= 1.5)\n' \
  "$ours" "$by_hand" "$(echo "$ours / $by_hand" | bc -l)"

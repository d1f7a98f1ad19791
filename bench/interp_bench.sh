#!/usr/bin/env bash
# Interpreter speed beside CPython and Lua 5.4 on the same small programs.
# Prints seconds per run (best of 3) and the ratios vexla/python and vexla/lua.
# Usage: bench/interp_bench.sh [path/to/vexla]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
vexla=${1:-$here/../build/vexla}
if ! command -v lua5.4 >/dev/null; then
  [ "$(id -u)" -eq 0 ] && SUDO="" || SUDO=sudo
  $SUDO apt-get install -y -qq lua5.4 >/dev/null
fi

best_of_3() {
  local best=""
  for _ in 1 2 3; do
    local start end
    start=$(date +%s%N)
    "$@" >/dev/null
    end=$(date +%s%N)
    local t=$(( (end - start) / 1000000 ))
    if [ -z "$best" ] || [ "$t" -lt "$best" ]; then best=$t; fi
  done
  echo "$best"
}

printf '%-10s %10s %10s %10s %12s %10s\n' program vexla_ms python_ms lua_ms vexla/python vexla/lua
for name in fib loop strings sort; do
  v=$(best_of_3 "$vexla" run "$here/interp/$name.vxl")
  p=$(best_of_3 python3 "$here/interp/$name.py")
  l=$(best_of_3 lua5.4 "$here/interp/$name.lua")
  printf '%-10s %10d %10d %10d %12.2f %10.2f\n' "$name" "$v" "$p" "$l" \
    "$(echo "$v / $p" | bc -l)" "$(echo "$v / $l" | bc -l)"
done

#!/usr/bin/env bash
# The C++ sources keep the layout of .clang-format. Without arguments: lists
# every file that deviates and fails; with --fix: rewrites them in place.
# The C of runtime/ and of the native benchmarks keeps its own hand layout.
set -euo pipefail
cd "$(dirname "$0")/.."

mapfile -t files < <(git ls-files -- '*.cpp' '*.h' ':!:runtime/*' ':!:bench/native/*.h')
if [ "${1:-}" = "--fix" ]; then
    clang-format -i -- "${files[@]}"
else
    clang-format --dry-run -Werror -- "${files[@]}"
fi

#!/usr/bin/env bash
# Fuzzes the formatter: every input the lexer reads must keep its tokens and be
# a fixed point. Builds with clang, libFuzzer, ASan and UBSan in build-fuzz/
# (ignored by git) and keeps the corpus and any crashing input there.
#   scripts/fuzz_format.sh [libFuzzer options...]   e.g. -max_total_time=3600 -workers=2 -jobs=2
set -euo pipefail
cd "$(dirname "$0")/.."
build=build-fuzz
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DVEXLA_FUZZ=ON >/dev/null
ninja -C "$build" format_fuzz

corpus="$build/fuzz/format-corpus"
seeds="$build/fuzz/format-seeds"
artifacts="$build/fuzz/format-artifacts/"
mkdir -p "$corpus" "$seeds" "$artifacts"
# The repository's programs are the seeds.
find examples tests bench -name '*.vxl' -type f | while read -r file; do
  cp "$file" "$seeds/$(echo "$file" | tr '/' '_')"
done
cd "$build/fuzz"
# The lexer's messages for rejected inputs would flood standard error.
exec ./format_fuzz -close_fd_mask=2 -max_len=4096 -artifact_prefix=format-artifacts/ \
  -dict=../../tests/fuzz/format.dict \
  "$@" format-corpus format-seeds

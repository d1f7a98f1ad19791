#!/usr/bin/env bash
# Native programs beside hand-written C: each bench/cgen/<name>.vxl is
# translated with `vexla to-c` and compiled with the same flags as its
# bench/cgen/<name>.c twin (gcc -O2 against the runtime library); the best of 5
# runs of each, in processor time (user + system), is shown with the ratio
# native/C. The C twin is also built without the vectorizer ("scalar"): a
# checked sum may stop the run part way, so gcc cannot vectorize the native
# loop, and the second ratio shows what is left once that is set aside.
# Then `xs = list_append(xs, i)`, `xs[i] += 1`, a call per item that reads one
# item of the whole list passed as an argument, the same through a match on an
# Option of the list, and appends to a list held in a struct's field, at 10,000 and 100,000 items: the growth from 10k to 100k is
# about 10 when linear, 100 when quadratic.
# Usage: bench/cgen_bench.sh [path/to/build]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../build}" && pwd)
runtime=$here/../runtime
cc=${CC:-gcc}
flags=(-std=c17 -O2)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

native() {  # name.vxl -> executable
  "$build/vexla" to-c "$1" "$work/$2.c" >/dev/null
  "$cc" "${flags[@]}" -I "$runtime" "$work/$2.c" "$build/libvexla_rt.a" -lsqlite3 -largon2 -lsodium -lm -o "$work/$2"
}

best_ms() {  # best processor milliseconds (user + system) of five runs
  python3 - "$@" <<'PY'
import resource, subprocess, sys
best = None
for _ in range(5):
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    subprocess.run(sys.argv[1:], stdout=subprocess.DEVNULL, check=True)
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    used = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    best = used if best is None else min(best, used)
print("%.1f" % (best * 1000))
PY
}

printf '%-10s %10s %10s %8s %10s %8s\n' program "native ms" "C ms" ratio "scalar ms" ratio
for source in "$here"/cgen/*.vxl; do
  name=$(basename "$source" .vxl)
  native "$source" "$name"
  "$cc" "${flags[@]}" "$here/cgen/$name.c" -o "$work/$name.ref"
  "$cc" "${flags[@]}" -fno-tree-vectorize "$here/cgen/$name.c" -o "$work/$name.scalar"
  if [ "$("$work/$name")" != "$("$work/$name.ref")" ]; then echo "$name: outputs differ" >&2; exit 1; fi
  n=$(best_ms "$work/$name")
  c=$(best_ms "$work/$name.ref")
  s=$(best_ms "$work/$name.scalar")
  printf '%-10s %10.1f %10.1f %8.2f %10.1f %8.2f\n' "$name" "$n" "$c" "$(echo "$n / ($c + 0.0001)" | bc -l)" \
    "$s" "$(echo "$n / ($s + 0.0001)" | bc -l)"
done

echo
printf '%-22s %10s %10s %8s\n' workload "10k ms" "100k ms" growth
for workload in append write call match field; do
  for n in 10000 100000; do
    {
      echo "struct Bag { xs: List<i32> }"
      echo "fn at(xs: List<i32>, i: i32) -> i32 { return xs[i]; }"
      echo "fn opt_at(o: Option<List<i32>>, i: i32) -> i32 { match (o) { Some(xs) => { return xs[i]; } None => { return 0; } } }"
      echo "List<i32> xs = List<i32>.Empty;"
      echo "let bag = Bag { xs: List<i32>.Empty };"
      echo "for (let r = 0; r < 20; r += 1) {"
      echo "    xs = List<i32>.Empty;"
      echo "    for (let i = 0; i < $n; i += 1) { xs = list_append(xs, i); }"
      if [ "$workload" = write ]; then
        echo "    for (let k = 0; k < 10; k += 1) { for (let i = 0; i < $n; i += 1) { xs[i] += 1; } }"
      fi
      if [ "$workload" = call ]; then
        echo "    let sum = 0;"
        echo "    for (let i = 0; i < $n; i += 1) { sum += at(xs, i) % 2; }"
        echo "    xs[0] = sum;"
      fi
      if [ "$workload" = match ]; then
        echo "    let o = Option<List<i32>>.Some(xs);"
        echo "    let sum = 0;"
        echo "    for (let i = 0; i < $n; i += 1) { sum += opt_at(o, i) % 2; }"
        echo "    xs[0] = sum;"
      fi
      if [ "$workload" = field ]; then
        echo "    bag = Bag { xs: List<i32>.Empty };"
        echo "    for (let i = 0; i < $n; i += 1) { bag.xs = list_append(bag.xs, i); }"
      fi
      echo "}"
      echo "print(xs[$n - 1]);"
    } >"$work/${workload}_$n.vxl"
    native "$work/${workload}_$n.vxl" "${workload}_$n"
  done
  small=$(best_ms "$work/${workload}_10000")
  large=$(best_ms "$work/${workload}_100000")
  printf '%-22s %10.1f %10.1f %8.1f\n' "$workload" "$small" "$large" "$(echo "$large / ($small + 0.0001)" | bc -l)"
done

#!/usr/bin/env python3
"""Native code beside hand-written C and the interpreter, per workload.

Each bench/native/<name>.vxl is built with `vexla build` (the real native
build: gcc -O2 against the runtime library) and run with `vexla run`; its twin
bench/native/<name>.c, written with the same algorithm and data layout, is
compiled with gcc -O2. The three outputs must agree. The runs are interleaved
(one of each per round, rounds repeated) and the best processor time (user +
system) of each is kept, so a busy machine slows all three alike. Printed per
workload: the times, native/C (goal: at most 1.5) and interpreter/native (goal:
at least 1).

--profile runs each native program once under callgrind and prints its five
functions of most own instructions with their share.

The textwalk workload walks a text of --walk-chars characters (the first
argument of each of its three programs).

Everything built and measured goes under bench/out/native (ignored by git);
the table is also written to bench/out/native/table.txt.
Usage: bench/native_bench.py [--build build] [--only NAME ...] [--runs 5] [--profile] [--walk-chars 4000000]
"""
import argparse
import os
import re
import resource
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
WORKLOADS = ["loop", "sort", "append", "structs", "lookup", "json", "text", "calls", "slices", "textwalk"]
C_FLAGS = ["-std=c11", "-D_POSIX_C_SOURCE=200809L", "-O2"]
NATIVE_GOAL = 1.5
INTERP_GOAL = 1.0


def run(argv, **kwargs):
    proc = subprocess.run(argv, stdout=subprocess.PIPE, stderr=subprocess.PIPE, **kwargs)
    if proc.returncode != 0:
        sys.exit(f"failed ({proc.returncode}): {' '.join(argv)}\n{proc.stderr.decode(errors='replace')}")
    return proc.stdout


def cpu_seconds(argv):
    """Processor seconds (user and system) of one run, which must succeed."""
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    run(argv)
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    return after.ru_utime - before.ru_utime + after.ru_stime - before.ru_stime


def build(vexla, out, name, arguments):
    """The native program, the C twin and the interpreter run of a workload,
    each given `arguments`."""
    source = os.path.join(HERE, "native", f"{name}.vxl")
    native = os.path.join(out, f"{name}.native")
    twin = os.path.join(out, f"{name}.twin")
    run([vexla, "to-c", source, os.path.join(out, f"{name}.native.c")])  # kept for reading and profiles
    run([vexla, "build", source, "-o", native])
    run(["gcc"] + C_FLAGS + ["-I", os.path.join(HERE, "native"), os.path.join(HERE, "native", f"{name}.c"),
                             "-o", twin, "-lm"])
    programs = {"C": [twin] + arguments, "native": [native] + arguments,
                "interpreter": [vexla, "run", source] + arguments}
    outputs = {kind: run(argv) for kind, argv in programs.items()}
    if len(set(outputs.values())) != 1:
        sys.exit(f"{name}: outputs differ:\n" +
                 "\n".join(f"{kind}: {text.decode(errors='replace')!r}" for kind, text in outputs.items()))
    return programs


def profile(out, name, argv):
    """The five functions of most own instructions under callgrind."""
    data = os.path.join(out, f"{name}.callgrind")
    subprocess.run(["valgrind", "--tool=callgrind", f"--callgrind-out-file={data}"] + argv,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
    report = run(["callgrind_annotate", "--threshold=100", data]).decode(errors="replace")
    total = re.search(r"^([\d,]+) \(100\.0%\)\s+PROGRAM TOTALS", report, re.M)
    rows = re.findall(r"^\s*([\d,]+) \(\s*([\d.]+)%\)\s+(\S+)", report.split("file:function", 1)[-1], re.M)
    lines = [f"{name}: {total.group(1) if total else '?'} instructions"]
    for count, share, where in rows[:5]:
        lines.append(f"    {float(share):5.1f}%  {where.split(':', 1)[-1]}  ({where.split(':', 1)[0].rsplit('/', 1)[-1]})")
    return "\n".join(lines)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default=os.path.join(HERE, "..", "build"))
    parser.add_argument("--only", nargs="*", help="these workloads only")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--profile", action="store_true")
    parser.add_argument("--walk-chars", type=int, default=4000000, help="characters of the textwalk workload")
    parser.add_argument("--out", default=os.path.join(HERE, "out", "native"))
    args = parser.parse_args()
    vexla = os.path.abspath(os.path.join(args.build, "vexla"))
    os.makedirs(args.out, exist_ok=True)
    names = [n for n in WORKLOADS if not args.only or n in args.only]
    programs = {name: build(vexla, args.out, name, [str(args.walk_chars)] if name == "textwalk" else [])
                for name in names}

    best = {}
    for _ in range(args.runs):
        for name in names:
            for kind, argv in programs[name].items():
                seconds = cpu_seconds(argv)
                best[name, kind] = min(seconds, best.get((name, kind), seconds))

    lines = [f"{'workload':<10}{'C s':>9}{'native s':>10}{'interp s':>10}{'native/C':>10}{'interp/native':>15}"]
    for name in names:
        c, native, interp = (best[name, kind] for kind in ("C", "native", "interpreter"))
        native_c = native / c if c else float("inf")
        interp_native = interp / native if native else float("inf")
        lines.append(f"{name:<10}{c:9.3f}{native:10.3f}{interp:10.3f}"
                     f"{native_c:9.2f}{' ' if native_c <= NATIVE_GOAL else '!'}"
                     f"{interp_native:14.2f}{' ' if interp_native >= INTERP_GOAL else '!'}")
    lines.append(f"best of {args.runs} interleaved runs, processor seconds; "
                 f"! marks a miss of native/C <= {NATIVE_GOAL} or interp/native >= {INTERP_GOAL}")
    table = "\n".join(lines)
    print(table)
    with open(os.path.join(args.out, "table.txt"), "w") as f:
        f.write(table + "\n")

    if args.profile:
        print()
        for name in names:
            print(profile(args.out, name, programs[name]["native"]))


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Interpreter workloads beside CPython and Lua 5.4, in one run.

Part 1 runs the programs of bench/interp/ (one .vxl, .py and .lua file per
workload) and prints, per workload, the best of three processor times (user and system), the ratios
vexla/python and vexla/lua, and the peak resident memory of each run.

Part 2 runs the value-update patterns at N and 4N items and prints the time
of one round (several rounds run in one process, start-up included) and the
growth for 4x the items: about 4 when an update is linear, 16 when quadratic.

A peer that is not installed is skipped (Lua: `apt-get install lua5.4`);
peak memory is read with GNU time (`apt-get install time`).

Python is the one running this script unless --python names another. Give the
interpreter itself: a version manager's shim that comes first on PATH starts
a shell before Python, which adds its start-up to every Python time.
--mergesort-n sets how many numbers the mergesort workload sorts: each
program's `count = ...` line is rewritten in a copy.
The textwalk workload walks a text of --walk-chars characters (its program's
first argument).
Usage: bench/interp_workloads.py [--vexla build/vexla] [--python /usr/bin/python3]
                                 [--only NAME] [--n 8000] [--mergesort-n 20000]
                                 [--walk-chars 400000]
"""
import argparse
import os
import re
import resource
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
WORKLOADS = ["fib", "loop", "strings", "sort", "calls", "append", "mergesort", "text", "text10m", "records", "structs",
             "textwalk"]

# Update patterns: name, then for vexla, python and lua the declarations and
# the body that builds {n} items and updates them; the body runs {rounds}
# times in one process, so that small sizes still take measurable time.
PATTERNS = [
    ("list_set", "", """
    List<metin> xs = List<metin>.Empty;
    for (let i = 0; i < {n}; i += 1) {{ xs = list_append(xs, "x"); }}
    for (let i = 0; i < {n}; i += 1) {{ xs[i] = "y"; }}
""", "", """
    xs = []
    for i in range({n}): xs.append("x")
    for i in range({n}): xs[i] = "y"
""", "", """
    local xs = {{}}
    for i = 1, {n} do xs[#xs + 1] = "x" end
    for i = 1, {n} do xs[i] = "y" end
"""),
    ("row_update", "struct Row {{ id: i32, name: metin }}", """
    List<Row> rows = List<Row>.Empty;
    for (let i = 0; i < {n}; i += 1) {{ rows = list_append(rows, Row {{ id: i, name: "r" }}); }}
    for (let i = 0; i < {n}; i += 1) {{ let r = rows[i]; r.id = r.id + 1; rows[i] = r; }}
""", """
import copy
class Row:
    __slots__ = ("id", "name")
    def __init__(self, id, name): self.id = id; self.name = name
""", """
    rows = []
    for i in range({n}): rows.append(Row(i, "r"))
    for i in range({n}):
        r = copy.copy(rows[i]); r.id = r.id + 1; rows[i] = r
""", "", """
    local rows = {{}}
    for i = 0, {n} - 1 do rows[#rows + 1] = {{ id = i, name = "r" }} end
    for i = 1, {n} do local o = rows[i]; local r = {{ id = o.id, name = o.name }}; r.id = r.id + 1; rows[i] = r end
"""),
    ("field_append", "struct Bag {{ name: metin, items: List<metin> }}", """
    let b = Bag {{ name: "b", items: List<metin>.Empty }};
    for (let i = 0; i < {n}; i += 1) {{ b.items = list_append(b.items, "x"); }}
""", """
class Bag:
    def __init__(self): self.name = "b"; self.items = []
""", """
    b = Bag()
    for i in range({n}): b.items.append("x")
""", "", """
    local b = {{ name = "b", items = {{}} }}
    for i = 1, {n} do b.items[#b.items + 1] = "x" end
"""),
    ("call_append", "fn add(xs: List<metin>, v: metin) -> List<metin> {{ return list_append(xs, v); }}", """
    List<metin> xs = List<metin>.Empty;
    for (let i = 0; i < {n}; i += 1) {{ xs = add(xs, "x"); }}
""", """
def add(xs, v):
    xs.append(v)
    return xs
""", """
    xs = []
    for i in range({n}): xs = add(xs, "x")
""", "local function add(xs, v) xs[#xs + 1] = v return xs end", """
    local xs = {{}}
    for i = 1, {n} do xs = add(xs, "x") end
"""),
]

# How each language repeats a body `rounds` times.
REPEAT = {
    "vexla": "{decls}\nfor (let round = 0; round < {rounds}; round += 1) {{\n{body}}}\n",
    "python": "{decls}\nfor round in range({rounds}):\n{body}",
    "lua": "{decls}\nfor round = 1, {rounds} do\n{body}end\n",
}


def run_once(argv):
    """Processor seconds (user and system) and peak resident kilobytes of one
    run, which must succeed. Processor time stays put on a busy machine. The
    peak is read by GNU time: a child forked from this Python process would
    report Python's own size as its floor."""
    with tempfile.NamedTemporaryFile("r") as report:
        before = resource.getrusage(resource.RUSAGE_CHILDREN)
        proc = subprocess.run(["/usr/bin/time", "-f", "%M", "-o", report.name] + argv,
                              stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        after = resource.getrusage(resource.RUSAGE_CHILDREN)
        if proc.returncode != 0:
            sys.exit(f"failed: {' '.join(argv)}\n{proc.stderr.decode(errors='replace')}")
        seconds = after.ru_utime - before.ru_utime + after.ru_stime - before.ru_stime
        return seconds, int(report.read().split()[-1])


def best_of_3(argv):
    runs = [run_once(argv) for _ in range(3)]
    return min(r[0] for r in runs), max(r[1] for r in runs)


def peers(vexla, python):
    found = {"vexla": [vexla, "run"], "python": [python]}
    if shutil.which("lua5.4"):
        found["lua"] = ["lua5.4"]
    return found


EXTENSIONS = {"vexla": "vxl", "python": "py", "lua": "lua"}


def ratio(a, b):
    return f"{a / b:8.2f}" if b else "       -"


# Workloads whose size can be chosen: the line of each program that sets it.
SIZE_LINE = {"mergesort": re.compile(r"^(\s*(?:let |local )?count = )\d+", re.M)}


def workload_path(name, peer, sizes, work):
    """The program of a workload for a peer, rewritten in `work` when its size was chosen."""
    path = os.path.join(HERE, "interp", f"{name}.{EXTENSIONS[peer]}")
    if name not in sizes or not os.path.exists(path):
        return path
    with open(path) as f:
        text, found = SIZE_LINE[name].subn(lambda m: m.group(1) + str(sizes[name]), f.read(), count=1)
    if found != 1:
        sys.exit(f"{path}: no `count = ...` line to set the size in")
    sized = os.path.join(work, os.path.basename(path))
    with open(sized, "w") as f:
        f.write(text)
    return sized


def workloads(runners, only, sizes, walk_chars):
    print(f"{'workload':<11}{'vexla_s':>9}{'python_s':>9}{'lua_s':>8}{'v/py':>8}{'v/lua':>8}"
          f"{'vexla_MB':>10}{'py_MB':>8}{'lua_MB':>8}")
    work = tempfile.mkdtemp()
    for name in WORKLOADS:
        if only and name != only:
            continue
        times, mems = {}, {}
        size = [str(walk_chars)] if name == "textwalk" else []
        for peer, argv in runners.items():
            path = workload_path(name, peer, sizes, work)
            if os.path.exists(path):
                times[peer], mems[peer] = best_of_3(argv + [path] + size)
        t = lambda p: f"{times[p]:9.3f}" if p in times else "        -"
        m = lambda p: f"{mems[p] / 1024:8.1f}" if p in mems else "       -"
        print(f"{name:<11}{t('vexla')}{t('python')}{t('lua')[1:]}"
              f"{ratio(times['vexla'], times.get('python'))}{ratio(times['vexla'], times.get('lua'))}"
              f"  {m('vexla')}{m('python')}{m('lua')}")
    shutil.rmtree(work)


def patterns(runners, n, rounds, only):
    work = tempfile.mkdtemp()
    try:
        print(f"\nupdate patterns at {n} and {4 * n} items: milliseconds per round (best of 3 runs of {rounds} rounds)")
        print(f"{'pattern':<14}{'peer':<8}{'at ' + str(n):>10}{'at ' + str(4 * n):>10}{'growth':>8}{'v/peer@' + str(n):>12}")
        for name, *programs in PATTERNS:
            if only and name != only:
                continue
            ms = {}
            for index, (peer, argv) in enumerate(runners.items()):
                decls, body = programs[2 * index], programs[2 * index + 1]
                for size in (n, 4 * n):
                    path = os.path.join(work, f"{name}_{size}.{EXTENSIONS[peer]}")
                    with open(path, "w") as f:
                        f.write(REPEAT[peer].format(decls=decls.format(n=size), body=body.format(n=size),
                                                    rounds=rounds))
                    ms[peer, size] = best_of_3(argv + [path])[0] * 1000 / rounds
            for peer in runners:
                vs = ratio(ms["vexla", n], ms[peer, n]) if peer != "vexla" else ""
                print(f"{name:<14}{peer:<8}{ms[peer, n]:10.2f}{ms[peer, 4 * n]:10.2f}"
                      f"{ms[peer, 4 * n] / ms[peer, n]:8.1f}{vs:>12}")
    finally:
        shutil.rmtree(work)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--vexla", default=os.path.join(HERE, "..", "build", "vexla"))
    parser.add_argument("--only", help="one workload or pattern")
    parser.add_argument("--n", type=int, default=8000, help="items of the update patterns")
    parser.add_argument("--rounds", type=int, default=20, help="rounds of each update pattern per run")
    parser.add_argument("--python", default=sys.executable, help="the Python interpreter to compare with")
    parser.add_argument("--mergesort-n", type=int, help="numbers the mergesort workload sorts (20000)")
    parser.add_argument("--walk-chars", type=int, default=400000, help="characters of the textwalk workload")
    args = parser.parse_args()
    runners = peers(os.path.abspath(args.vexla), args.python)
    version = subprocess.run([args.python, "--version"], capture_output=True, text=True).stdout.strip()
    print(f"python: {args.python} ({version})")
    if "lua" not in runners:
        print("lua5.4 not found: Lua columns skipped (apt-get install lua5.4)")
    sizes = {"mergesort": args.mergesort_n} if args.mergesort_n else {}
    workloads(runners, args.only, sizes, args.walk_chars)
    patterns(runners, args.n, args.rounds, args.only)


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Type-checking speed: `vexla check` on a generated program near the language's
limits, side by side with CPython compiling a Python program of the same shape.

The Vexla program has MODULES modules of FUNCTIONS functions each (250 in all;
the function table holds 256), every function about 80 lines of declarations,
loops, branches, struct literals, options, matches and calls of the previous
function. The Python program mirrors it function for function and line for line.
Each side runs ROUNDS times; the best time of each is printed, then the ratio.

Usage: bench/check_bench.py [path/to/vexla]   (default: build/vexla)
"""
import os
import subprocess
import sys
import tempfile
import time

MODULES = 5
FUNCTIONS = 50
ROUNDS = 5

# One function body: (Vexla line, Python line) pairs, filled with the function's
# own name and the name of the function it calls.
BODY = [
    ("    var total = b;", "    total = b"),
    ("    var label = name + \"-\";", "    label = name + \"-\""),
    ("    i32 count = 0;", "    count = 0"),
    ("    var values = [1, 2, 3, 4, 5, 6, 7, 8];", "    values = [1, 2, 3, 4, 5, 6, 7, 8]"),
    ("    var point = Point { x: a, y: count };", "    point = Point(a, count)"),
    ("    var maybe = Option<i32>.Some(a);", "    maybe = a"),
    ("    var names = List<metin>.Empty;", "    names = []"),
]
LOOP = [
    ("    for v in values {", "    for v in values:"),
    ("        total += v * {k};", "        total += v * {k}"),
    ("        if (v % 2 == 0) {", "        if v % 2 == 0:"),
    ("            count += 1;", "            count += 1"),
    ("        } else {", "        else:"),
    ("            total -= 1;", "            total -= 1"),
    ("        }", ""),
    ("    }", ""),
    ("    for (var i = 0; i < a; i += 1) {", "    for i in range(0, a):"),
    ("        point.x = point.x + i;", "        point.x = point.x + i"),
    ("        names = list_append(names, label + to_string(i));", "        names.append(label + str(i))"),
    ("        if (point.x > 1000 && count < 50 || i == {k}) {", "        if point.x > 1000 and count < 50 or i == {k}:"),
    ("            break;", "            break"),
    ("        }", ""),
    ("    }", ""),
    ("    var extra{k} = maybe ?? {k};", "    extra{k} = maybe if maybe is not None else {k}"),
    ("    match (maybe) {", "    match maybe:"),
    ("        Some(m) => { total += m + extra{k}; }", "        case int(m): total += m + extra{k}"),
    ("        None => { total -= {k}; }", "        case None: total -= {k}"),
    ("    }", ""),
    ("    var ratio{k} = 1.5 * {k}.0 + 0.25;", "    ratio{k} = 1.5 * {k}.0 + 0.25"),
    ("    mantik big{k} = ratio{k} > 10.0 && length(names) >= 0;", "    big{k} = ratio{k} > 10.0 and len(names) >= 0"),
    ("    if (big{k}) { label = label + \"!\"; }", "    if big{k}: label = label + \"!\""),
    ("    while (count > {k}) { count -= 2; }", "    while count > {k}: count -= 2"),
]


def function_lines(module, index):
    name = f"f{module}_{index}"
    vexla = [f"fn {name}(a: i32, b: i64, name: metin): i64 {{"]
    python = [f"def {name}(a: int, b: int, name: str) -> int:"]
    for v, p in BODY:
        vexla.append(v)
        python.append(p)
    for k in range(3):
        for v, p in LOOP:
            vexla.append(v.replace("{k}", str(k + 2)))
            if p:
                python.append(p.replace("{k}", str(k + 2)))
    if index > 0:
        vexla.append(f"    total += f{module}_{index - 1}(a - 1, b, label);")
        python.append(f"    total += f{module}_{index - 1}(a - 1, b, label)")
    vexla += ["    return total + count + point.y;", "}"]
    python += ["    return total + count + point.y", ""]
    return vexla, python


def generate(directory):
    entry_vexla = ["struct Point { x: i32, y: i32 }"]
    entry_python = ["class Point:", "    def __init__(self, x, y):", "        self.x = x", "        self.y = y", ""]
    python_modules = []
    for module in range(MODULES):
        vexla, python = [], []
        if module > 0:
            vexla.append('import "m0.vxl"')
            python.append("from m0 import Point")
        for index in range(FUNCTIONS):
            v, p = function_lines(module, index)
            vexla += v
            python += p
        if module == 0:
            vexla = entry_vexla + vexla
            python = entry_python + python
        with open(os.path.join(directory, f"m{module}.vxl"), "w") as f:
            f.write("\n".join(vexla) + "\n")
        python_modules.append("\n".join(python) + "\n")
    main = [f'import "m{m}.vxl"' for m in range(MODULES)]
    main += [f'print(f{m}_{FUNCTIONS - 1}(3, 4, "x"));' for m in range(MODULES)]
    with open(os.path.join(directory, "main.vxl"), "w") as f:
        f.write("\n".join(main) + "\n")
    return python_modules


def best_time(run):
    best = None
    for _ in range(ROUNDS):
        start = time.perf_counter()
        run()
        elapsed = time.perf_counter() - start
        best = elapsed if best is None else min(best, elapsed)
    return best * 1000.0


def main():
    vexla = sys.argv[1] if len(sys.argv) > 1 else os.path.join("build", "vexla")
    vexla = os.path.abspath(vexla)
    with tempfile.TemporaryDirectory() as directory:
        python_modules = generate(directory)
        lines = sum(open(os.path.join(directory, n)).read().count("\n") for n in os.listdir(directory))
        check = [vexla, "check", "main.vxl"]
        result = subprocess.run(check, cwd=directory, capture_output=True, text=True)
        if result.returncode != 0:
            sys.exit("vexla check failed:\n" + result.stdout + result.stderr)

        def run_vexla():
            subprocess.run(check, cwd=directory, capture_output=True, check=True)

        compile_all = "import sys\nfor text in sys.stdin.read().split('\\0'): compile(text, 'm.py', 'exec')"
        joined = "\0".join(python_modules)

        def run_python():
            subprocess.run([sys.executable, "-c", compile_all], input=joined, text=True, check=True)

        def run_python_empty():
            subprocess.run([sys.executable, "-c", "pass"], check=True)

        vexla_ms = best_time(run_vexla)
        python_ms = best_time(run_python)
        startup_ms = best_time(run_python_empty)
    print(f"program: {MODULES} modules, {MODULES * FUNCTIONS} functions, {lines} lines of Vexla")
    print(f"vexla check (whole process):            {vexla_ms:8.1f} ms")
    print(f"python3 compile (whole process):        {python_ms:8.1f} ms")
    print(f"python3 start-up alone:                 {startup_ms:8.1f} ms")
    print(f"ratio vexla / python:                   {vexla_ms / python_ms:8.2f}")


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Language-server diagnostics speed: the time from a didChange on a 1,000-line
document to its publishDiagnostics, beside the time of `vexla check` run
directly on the same file (the child the server runs for every change, so
the floor of what the server can reach). The goal is under 50 ms.

Each side runs ROUNDS times; the median of each is printed, then the ratio.

Usage: bench/lsp_bench.py [path/to/vexla]   (default: build/vexla)
"""
import json
import os
import statistics
import subprocess
import sys
import tempfile
import time

LINES = 1000
ROUNDS = 40
GOAL_MS = 50.0


def document(round_number):
    lines = []
    k = 0
    while len(lines) < LINES - 3:
        lines += [
            f"fn g{k}(a: i32, b: i32) -> i32 {{",
            f"    let c = a * {k} + b;",
            "    if (c > 100) {",
            "        return c - 1;",
            "    }",
            "    return c;",
            "}",
        ]
        k += 1
    lines += ["fn main() {", f"    let r = g0({round_number}, 2);", "}"]
    return "\n".join(lines) + "\n"


def frame(message):
    body = json.dumps(message).encode()
    return b"Content-Length: %d\r\n\r\n" % len(body) + body


def read_message(stream):
    length = 0
    while True:
        line = stream.readline()
        if not line:
            raise RuntimeError("the server closed its output")
        if line in (b"\r\n", b"\n"):
            break
        if line.lower().startswith(b"content-length:"):
            length = int(line.split(b":")[1])
    return json.loads(stream.read(length))


def server_rounds(vexla, path):
    uri = "file://" + path
    server = subprocess.Popen([vexla, "lsp"], stdin=subprocess.PIPE, stdout=subprocess.PIPE)
    server.stdin.write(frame({"jsonrpc": "2.0", "method": "textDocument/didOpen",
                              "params": {"textDocument": {"uri": uri, "text": document(0)}}}))
    server.stdin.flush()
    read_message(server.stdout)
    times = []
    for n in range(1, ROUNDS + 1):
        message = frame({"jsonrpc": "2.0", "method": "textDocument/didChange",
                         "params": {"textDocument": {"uri": uri}, "contentChanges": [{"text": document(n)}]}})
        start = time.perf_counter()
        server.stdin.write(message)
        server.stdin.flush()
        reply = read_message(server.stdout)
        times.append((time.perf_counter() - start) * 1000)
        if reply["params"]["diagnostics"]:
            raise RuntimeError("the benchmark document has errors: %r" % reply["params"]["diagnostics"][:1])
    server.stdin.write(frame({"jsonrpc": "2.0", "method": "exit"}))
    server.stdin.close()
    server.wait()
    return times


def check_rounds(vexla, path):
    times = []
    env = dict(os.environ, VEXLA_LANG="tr", VEXLA_COLOR="0")
    for _ in range(ROUNDS):
        start = time.perf_counter()
        subprocess.run([vexla, "check", path], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                       stdin=subprocess.DEVNULL, env=env, check=True)
        times.append((time.perf_counter() - start) * 1000)
    return times


def main():
    vexla = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build/vexla")
    with tempfile.TemporaryDirectory() as dir:
        path = os.path.join(dir, "main.vxl")
        with open(path, "w") as f:
            f.write(document(0))
        lsp = statistics.median(server_rounds(vexla, path))
        check = statistics.median(check_rounds(vexla, path))
    print(f"document: {LINES} lines, {ROUNDS} rounds each, medians")
    print(f"didChange -> publishDiagnostics: {lsp:8.2f} ms   (goal under {GOAL_MS:.0f} ms: "
          f"{'met' if lsp < GOAL_MS else 'missed'})")
    print(f"vexla check on the file:         {check:8.2f} ms")
    print(f"ratio server / direct check:     {lsp / check:8.2f}")


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Language-server speed.

1. Diagnostics latency: the time from a didChange to its publishDiagnostics
   on a 1,000-line and on a 20,000-line document, beside the time of
   `vexla check` run directly on the same file (the child the server runs for
   a change, so the floor of what the server can reach). The goal for 1,000
   lines is under 50 ms. Each side runs ROUNDS times; medians are printed.
2. Burst: on the 20,000-line document, KEYSTROKES changes sent at once and
   sent KEYSTROKE_MS apart (fast typing), then a completion request right
   after the last one.
   Printed, from the first change of the burst (what the user waits for: a
   server that reads slowly also holds the editor's writes back): the time
   to the completion reply and to the diagnostics of the last text; then the
   time from the completion request to its reply, and how many checks the
   server published for the burst (one per change would mean every stale
   version was checked).

Usage: bench/lsp_bench.py [path/to/vexla]   (default: build/vexla)
"""
import json
import os
import statistics
import subprocess
import sys
import tempfile
import threading
import time

ROUNDS = 40
SIZES = (1000, 20000)
GOAL_LINES, GOAL_MS = 1000, 50.0
BURST_LINES = 20000
KEYSTROKES = 40
KEYSTROKE_MS = (0, 25)


def document(lines_wanted, round_number, broken=False):
    lines = []
    k = 0
    while len(lines) < lines_wanted - 85:
        # Twenty-six branches a function keep 20,000 lines within the checker's
        # table of 256 functions.
        lines += [f"fn g{k}(a: i32, b: i32) -> i32 {{", f"    let c = a * {k} + b;"]
        for j in range(26):
            lines += [f"    if (c > {100 + j}) {{", f"        return c - {j + 1};", "    }"]
        lines += ["    return c;", "}"]
        k += 1
    lines += ["// padding"] * (lines_wanted - 3 - len(lines))
    end = "    let r = g0(1, " if broken else f"    let r = g0({round_number}, 2);"
    lines += ["fn main() {", end, "}"]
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


def did_change(uri, text):
    return frame({"jsonrpc": "2.0", "method": "textDocument/didChange",
                  "params": {"textDocument": {"uri": uri}, "contentChanges": [{"text": text}]}})


def start_server(vexla, uri, text):
    server = subprocess.Popen([vexla, "lsp"], stdin=subprocess.PIPE, stdout=subprocess.PIPE)
    server.stdin.write(frame({"jsonrpc": "2.0", "method": "textDocument/didOpen",
                              "params": {"textDocument": {"uri": uri, "text": text}}}))
    server.stdin.flush()
    read_message(server.stdout)
    return server


def stop_server(server):
    server.stdin.write(frame({"jsonrpc": "2.0", "method": "exit"}))
    server.stdin.close()
    server.wait()


def server_rounds(vexla, path, lines):
    uri = "file://" + path
    server = start_server(vexla, uri, document(lines, 0))
    times = []
    for n in range(1, ROUNDS + 1):
        message = did_change(uri, document(lines, n))
        start = time.perf_counter()
        server.stdin.write(message)
        server.stdin.flush()
        reply = read_message(server.stdout)
        times.append((time.perf_counter() - start) * 1000)
        if reply["params"]["diagnostics"]:
            raise RuntimeError("the benchmark document has errors: %r" % reply["params"]["diagnostics"][:1])
    stop_server(server)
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


def burst(vexla, path, keystroke_ms):
    """Times of the burst case, in ms, and the number of checks published."""
    uri = "file://" + path
    server = start_server(vexla, uri, document(BURST_LINES, 0))
    sent = {}

    def type_on():
        sent["first change"] = time.perf_counter()
        for n in range(1, KEYSTROKES + 1):
            # The last text has an error, so its diagnostics can be told apart.
            server.stdin.write(did_change(uri, document(BURST_LINES, n, broken=n == KEYSTROKES)))
            server.stdin.flush()
            if n < KEYSTROKES and keystroke_ms:
                time.sleep(keystroke_ms / 1000)
        sent["completion"] = time.perf_counter()
        server.stdin.write(frame({"jsonrpc": "2.0", "id": 1, "method": "textDocument/completion",
                                  "params": {"textDocument": {"uri": uri},
                                             "position": {"line": BURST_LINES - 2, "character": 4}}}))
        server.stdin.flush()

    writer = threading.Thread(target=type_on)
    writer.start()
    checks = 0
    replied = latest = None
    while replied is None or latest is None:
        message = read_message(server.stdout)
        if message.get("id") == 1:
            replied = time.perf_counter()
        elif message.get("method") == "textDocument/publishDiagnostics":
            checks += 1
            if message["params"]["diagnostics"]:
                latest = time.perf_counter()
    writer.join()
    stop_server(server)
    start = sent["first change"]
    return {"completion": (replied - start) * 1000, "latest": (latest - start) * 1000,
            "request": (replied - sent["completion"]) * 1000, "checks": checks}


def main():
    vexla = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build/vexla")
    with tempfile.TemporaryDirectory() as dir:
        path = os.path.join(dir, "main.vxl")
        print(f"{ROUNDS} rounds each, medians")
        for lines in SIZES:
            with open(path, "w") as f:
                f.write(document(lines, 0))
            lsp = statistics.median(server_rounds(vexla, path, lines))
            check = statistics.median(check_rounds(vexla, path))
            goal = ""
            if lines == GOAL_LINES:
                goal = f"   (goal under {GOAL_MS:.0f} ms: {'met' if lsp < GOAL_MS else 'missed'})"
            print(f"{lines:6d} lines: didChange -> publishDiagnostics {lsp:8.2f} ms{goal}")
            print(f"{lines:6d} lines: vexla check on the file         {check:8.2f} ms   "
                  f"(ratio {lsp / check:.2f})")
        with open(path, "w") as f:
            f.write(document(BURST_LINES, 0))
        for keystroke_ms in KEYSTROKE_MS:
            times = burst(vexla, path, keystroke_ms)
            print(f"burst: {KEYSTROKES} changes {keystroke_ms} ms apart on {BURST_LINES} lines, then a completion")
            print(f"  first change -> completion reply:        {times['completion']:8.2f} ms")
            print(f"  first change -> last text's diagnostics: {times['latest']:8.2f} ms")
            print(f"  completion request -> reply:             {times['request']:8.2f} ms")
            print(f"  checks published for the {KEYSTROKES} changes:    {times['checks']:5d}")

if __name__ == "__main__":
    main()

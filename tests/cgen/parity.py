#!/usr/bin/env python3
r"""Runs every program of a corpus both interpreted and native, and compares.

For each <name>.vxl of the corpus directory, in a fresh temporary directory:
  reference  `vexla run <name>.vxl`
  native     `vexla to-c <name>.vxl program.c`, compiled with the C compiler
             (-std=c17 -Wall -Wextra -Werror, plus the sanitizers with
             --sanitize) against the runtime library, then run;
             or, with --mode build, `vexla build <name>.vxl app` and run.
Standard output, standard error and the exit status must be equal, except
for the run-time error lines of BY_DESIGN, which differ in their wording by
design: a line of the interpreted run and the native line at the same place
may each match one row's pattern, and the numbers both of them carry must
agree.

A served program has a <name>.requests file beside it: one request per line,
"METHOD PATH" optionally followed by a blank and a body. The program must call
app_run(0) (unlimited, so it prints its banner with the bound port); the runner
reads the port from the banner, sends the requests in order on 127.0.0.1, then
stops the program. The whole answers (status line, headers and body) are
compared instead of the exit status.

Usage: parity.py --vexla BIN --runtime-lib LIB --runtime-include DIR [--sanitize]
                 [--mode to-c|build] [--only NAME] CORPUS_DIR
"""
import argparse
import concurrent.futures
import difflib
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

TIMEOUT_SECONDS = 300
BANNER = re.compile(rb"http://127\.0\.0\.1:(\d+)")

# (interpreted, native): the whole error line of one out-of-range access.
BY_DESIGN = [
    # array element read
    (rb"Runtime hatasi: Dizi sinir disi erisim \(Index: (-?\d+), Boyut: (\d+)\)",
     rb"Vexla Calisma Zamani Hatasi: Dizi sinir disi erisim \(Index: (-?\d+), Boyut: (\d+)\)"),
    # array element write
    (rb"Vexla runtime hatasi: Dizi sinir disi atama",
     rb"Vexla Calisma Zamani Hatasi: Dizi sinir disi atama \(Index: -?\d+, Boyut: \d+\)"),
    # array element compound write: native code reads the element first
    (rb"Vexla runtime hatasi: Dizi sinir disi atama",
     rb"Vexla Calisma Zamani Hatasi: Dizi sinir disi erisim \(Index: -?\d+, Boyut: \d+\)"),
    # text byte read
    (rb"Runtime hatasi: Metin sinir disi erisim \(Index: -?\d+\)",
     rb"Runtime hatasi: Metin sinir disi erisim"),
]
BY_DESIGN = [(re.compile(interpreted), re.compile(native)) for interpreted, native in BY_DESIGN]


def clean_env():
    env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "VEXLA_LANG": "en", "VEXLA_COLOR": "0",
           "VEXLA_ARGON2_MEM_KIB": "4096", "VEXLA_REGISTRY": "http://127.0.0.1:9"}
    for name in ("ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"):
        if name in os.environ:
            env[name] = os.environ[name]
    return env


def run(cmd, cwd, extra_env=None):
    env = clean_env()
    env.update(extra_env or {})
    proc = subprocess.run(cmd, cwd=cwd, env=env, stdin=subprocess.DEVNULL, capture_output=True,
                          timeout=TIMEOUT_SECONDS)
    return proc.returncode, proc.stdout, proc.stderr


def fresh_dir(source, root, label):
    work = os.path.join(root, label)
    os.makedirs(work)
    shutil.copy(source, os.path.join(work, os.path.basename(source)))
    return work


def read_requests(path):
    requests = []
    with open(path, encoding="utf-8") as handle:
        for line in handle:
            line = line.rstrip("\n")
            if not line.strip() or line.startswith("#"):
                continue
            parts = line.split(" ", 2)
            requests.append((parts[0], parts[1], parts[2] if len(parts) > 2 else None))
    return requests


def wait_for_port(proc, deadline):
    seen = b""
    while time.time() < deadline:
        chunk = os.read(proc.stderr.fileno(), 4096)
        if not chunk:
            break
        seen += chunk
        found = BANNER.search(seen)
        if found:
            return int(found.group(1)), seen
    return None, seen


def http_exchange(port, method, path, body):
    """One request on its own connection; the whole answer as it came, status
    line and headers included, so that both sides must send the same bytes."""
    data = body.encode("utf-8") if body is not None else b""
    head = "%s %s HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n" % (method, path)
    if body is not None:
        head += "Content-Type: application/json\r\nContent-Length: %d\r\n" % len(data)
    with socket.create_connection(("127.0.0.1", port), timeout=30) as connection:
        connection.sendall(head.encode("ascii") + b"\r\n" + data)
        chunks = []
        while True:
            chunk = connection.recv(65536)
            if not chunk:
                return b"".join(chunks)
            chunks.append(chunk)


def serve_and_ask(cmd, cwd, requests):
    proc = subprocess.Popen(cmd, cwd=cwd, env=clean_env(), stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE)
    try:
        port, seen = wait_for_port(proc, time.time() + 60)
        if port is None:
            proc.kill()
            out, err = proc.communicate()
            return proc.returncode, out, seen + err
        answers = [http_exchange(port, method, path, body) + b"\n" for method, path, body in requests]
        return 0, b"".join(answers), b""
    finally:
        if proc.poll() is None:
            proc.send_signal(signal.SIGTERM)
            try:
                proc.communicate(timeout=10)
            except subprocess.TimeoutExpired:
                proc.kill()
                proc.communicate()


def differs_by_design(interpreted, native):
    for interpreted_line, native_line in BY_DESIGN:
        found, got = interpreted_line.fullmatch(interpreted), native_line.fullmatch(native)
        if found and got:
            shared = min(len(found.groups()), len(got.groups()))
            return found.groups()[:shared] == got.groups()[:shared]
    return False


def same_errors(interpreted, native):
    """Standard error of both runs, equal line by line up to BY_DESIGN."""
    interpreted_lines, native_lines = interpreted.split(b"\n"), native.split(b"\n")
    if len(interpreted_lines) != len(native_lines):
        return False
    return all(a == b or differs_by_design(a, b) for a, b in zip(interpreted_lines, native_lines))


def text_diff(reference, native):
    diff = difflib.unified_diff(reference.decode("utf-8", "replace").splitlines(True),
                                native.decode("utf-8", "replace").splitlines(True), "run", "native", n=2)
    return "".join(list(diff)[:60])


def native_binary(args, source, work):
    name = os.path.basename(source)
    if args.mode == "build":
        status, out, err = run([args.vexla, "build", name, "-o", "app"], work, args.build_env)
        return (os.path.join(work, "app"), None) if status == 0 else (None, b"vexla build failed:\n" + out + err)
    status, out, err = run([args.vexla, "to-c", name, "program.c"], work)
    if status != 0:
        return None, b"to-c failed:\n" + out + err
    cmd = [args.cc, "-std=c17", "-Wall", "-Wextra", "-Werror", "-O2", "-I", args.runtime_include, "program.c",
           args.runtime_lib, "-lsqlite3", "-largon2", "-lsodium", "-lm", "-o", "app"]
    if args.sanitize:
        cmd[1:1] = ["-fsanitize=address,undefined", "-fno-omit-frame-pointer", "-fno-sanitize-recover=undefined"]
    status, out, err = run(cmd, work)
    return (os.path.join(work, "app"), None) if status == 0 else (None, b"C compiler failed:\n" + out + err)


def prepare_build(args, root):
    """`vexla build` links this build's runtime library: a runtime directory
    holding the headers, with the library in the build directory beside it.
    The sanitizer build's library needs the sanitizers in the program too."""
    runtime = os.path.join(root, "sdk", "runtime")
    os.makedirs(runtime)
    for name in os.listdir(args.runtime_include):
        if name.endswith(".h"):
            shutil.copy(os.path.join(args.runtime_include, name), runtime)
    os.makedirs(os.path.join(root, "sdk", "build"))
    shutil.copy(args.runtime_lib, os.path.join(root, "sdk", "build", "libvexla_rt.a"))
    args.build_env = {"VEXLA_RUNTIME": runtime, "CC": args.cc}
    if args.sanitize:
        wrapper = os.path.join(root, "sdk", "cc")
        with open(wrapper, "w", encoding="utf-8") as handle:
            handle.write('#!/bin/sh\nexec "%s" -fsanitize=address,undefined -fno-omit-frame-pointer '
                         '-fno-sanitize-recover=undefined "$@"\n' % args.cc)
        os.chmod(wrapper, 0o755)
        args.build_env["CC"] = wrapper


def check_program(args, source, root):
    label = os.path.splitext(os.path.basename(source))[0]
    requests_file = os.path.splitext(source)[0] + ".requests"
    requests = read_requests(requests_file) if os.path.exists(requests_file) else None
    name = os.path.basename(source)

    ref_dir = fresh_dir(source, root, label + ".run")
    if requests is None:
        ref = run([args.vexla, "run", name], ref_dir)
    else:
        ref = serve_and_ask([args.vexla, "run", name], ref_dir, requests)

    native_dir = fresh_dir(source, root, label + ".native")
    binary, failure = native_binary(args, source, native_dir)
    if binary is None:
        return label, failure.decode("utf-8", "replace")
    if requests is None:
        got = run([binary], native_dir)
    else:
        got = serve_and_ask([binary], native_dir, requests)

    problems = []
    if got[0] != ref[0]:
        problems.append("exit status: run %d, native %d" % (ref[0], got[0]))
    if got[1] != ref[1]:
        problems.append("standard output differs:\n" + text_diff(ref[1], got[1]))
    if not same_errors(ref[2], got[2]):
        problems.append("standard error differs:\n" + text_diff(ref[2], got[2]))
    if problems:
        problems.append("native standard error:\n" + got[2].decode("utf-8", "replace")[-2000:])
        return label, "\n".join(problems)
    return label, None


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--vexla", required=True)
    parser.add_argument("--runtime-lib", default="")
    parser.add_argument("--runtime-include", default="")
    parser.add_argument("--cc", default=os.environ.get("CC") or "gcc")
    parser.add_argument("--sanitize", action="store_true")
    parser.add_argument("--mode", choices=["to-c", "build"], default="to-c")
    parser.add_argument("--only", default="")
    parser.add_argument("corpus")
    args = parser.parse_args()
    args.vexla = os.path.abspath(args.vexla)
    if args.runtime_lib:
        args.runtime_lib = os.path.abspath(args.runtime_lib)
    if args.runtime_include:
        args.runtime_include = os.path.abspath(args.runtime_include)

    sources = sorted(os.path.join(args.corpus, f) for f in os.listdir(args.corpus) if f.endswith(".vxl"))
    if args.only:
        sources = [s for s in sources if os.path.basename(s) == args.only + ".vxl"]
    if not sources:
        print("no programs in %s" % args.corpus)
        return 1
    failures = 0
    with tempfile.TemporaryDirectory(prefix="vexla-parity-") as root:
        if args.mode == "build":
            prepare_build(args, root)
        with concurrent.futures.ThreadPoolExecutor(max_workers=os.cpu_count() or 2) as pool:
            for label, problem in pool.map(lambda s: check_program(args, s, root), sources):
                if problem:
                    failures += 1
                    print("FAIL %s\n%s\n" % (label, problem))
                else:
                    print("ok   %s" % label)
    print("%d of %d programs differ" % (failures, len(sources)) if failures else "all %d programs agree" % len(sources))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

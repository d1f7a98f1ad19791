#!/usr/bin/env python3
"""Drives a served program of a .cases table from the outside.

A case's setup starts it in the background, before the run:

    python3 {repo}/tests/scenarios/serve_client.py client.sh &

It waits until a process whose working directory is the case directory listens
on a TCP port (the served program, started with port 0 or a port of its own),
then runs `bash client.sh` there with PORT and BASE (http://127.0.0.1:PORT) in
its environment. The script's output and errors go to client.out; client.done
appears when it has ended. The case's `after` script calls this file again with
--wait, which waits for client.done, so the transcript can be compared.
"""
import os
import subprocess
import sys
import time

START_TIMEOUT_SECONDS = 60
CLIENT_TIMEOUT_SECONDS = 90


def socket_inodes(pid):
    inodes = set()
    fd_dir = f"/proc/{pid}/fd"
    try:
        names = os.listdir(fd_dir)
    except OSError:
        return inodes
    for name in names:
        try:
            target = os.readlink(os.path.join(fd_dir, name))
        except OSError:
            continue
        if target.startswith("socket:[") and target.endswith("]"):
            inodes.add(int(target[8:-1]))
    return inodes


def listening_port(pid):
    inodes = socket_inodes(pid)
    if not inodes:
        return 0
    try:
        with open(f"/proc/{pid}/net/tcp") as table:
            rows = table.read().splitlines()[1:]
    except OSError:
        return 0
    for row in rows:
        fields = row.split()
        if len(fields) > 9 and fields[3] == "0A" and int(fields[9]) in inodes:
            return int(fields[1].split(":")[1], 16)
    return 0


def served_port(directory):
    """The listening port of a process other than ours working in `directory`."""
    me = os.getpid()
    for entry in os.listdir("/proc"):
        if not entry.isdigit() or int(entry) == me:
            continue
        try:
            if os.path.realpath(os.readlink(f"/proc/{entry}/cwd")) != directory:
                continue
        except OSError:
            continue
        port = listening_port(entry)
        if port:
            return port
    return 0


def run_client(script):
    directory = os.path.realpath(os.getcwd())
    deadline = time.monotonic() + START_TIMEOUT_SECONDS
    port = 0
    while not port and time.monotonic() < deadline:
        port = served_port(directory)
        if not port:
            time.sleep(0.02)
    with open("client.out", "wb") as out:
        if not port:
            out.write(b"no served program appeared\n")
        else:
            env = dict(os.environ, PORT=str(port), BASE=f"http://127.0.0.1:{port}")
            try:
                subprocess.run(["bash", script], stdout=out, stderr=subprocess.STDOUT, env=env,
                               stdin=subprocess.DEVNULL, timeout=CLIENT_TIMEOUT_SECONDS)
            except subprocess.TimeoutExpired:
                out.write(b"client timed out\n")
    open("client.done", "w").close()


def wait_done():
    deadline = time.monotonic() + CLIENT_TIMEOUT_SECONDS + START_TIMEOUT_SECONDS
    while not os.path.exists("client.done"):
        if time.monotonic() > deadline:
            print("the client did not finish")
            return 1
        time.sleep(0.02)
    return 0


def main():
    if sys.argv[1:] == ["--wait"]:
        return wait_done()
    if len(sys.argv) != 2:
        print(__doc__)
        return 2
    # Leave the setup's pipes at once: the run waits for them to close.
    sys.stdout.flush()
    devnull = os.open(os.devnull, os.O_RDWR)
    for fd in (0, 1, 2):
        os.dup2(devnull, fd)
    run_client(sys.argv[1])
    return 0


if __name__ == "__main__":
    sys.exit(main())

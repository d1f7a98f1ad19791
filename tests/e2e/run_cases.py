#!/usr/bin/env python3
r"""Runs one table of end-to-end cases against the real vexla binary.

A table is a text file of cases. Each case starts with a line "=== <name>" and
is made of sections, each starting with a line "--- <kind> [argument]":

  --- args              the command line after the program name (shell-like words)
  --- env               lines NAME=value (set) or -NAME (unset), on top of the defaults
  --- file <path>       a file written into the case directory before the run
  --- dir <path>        an empty directory
  --- link <path> <to>  a symbolic link
  --- setup             a bash script run in the case directory before the run
  --- stdin             standard input of the run
  --- stdout [flags]    expected standard output (empty when the section is missing)
  --- stderr [flags]    expected standard error (empty when the section is missing)
  --- status            expected exit status (0 when the section is missing)
  --- after             a bash script run after the run; it must exit 0
  --- registry          starts the registry double (tests/registry/registry_double.py)
                        for the case, the text being its config; VEXLA_REGISTRY
                        then names it
  --- requests [flags]  the requests the double received, as its "show" prints them

A section's text is every line up to the next section or case, newlines kept;
an empty section expects empty output. Each kind appears at most once in a case,
except "file", "dir" and "link".

A table may start with one "--- defaults" line before its first case; the
sections after it, up to the first case, are the defaults. Every case that has
no section of a kind takes the default one, flags included; a case overrides a
default by writing that section itself, and an empty section overrides it to
empty output ("--- stderr" and nothing after it), just as "--- status" then "0"
overrides a default status. Only args, env, stdin, setup, stdout, stderr, status
and after may be defaulted. A table error (a second defaults section, defaults
after a case, an unknown or repeated section, a status that is not a whole
number, text outside a section, no case at all) stops the run with the file and
line; --expand prints every case with its defaults filled in, without running it.
Flags: "noeol" drops the final newline; "re" compares as a regular expression
that must match the whole output (dot matches newlines); "esc" reads "\e" in the
expected text as the escape character (for ANSI colour sequences).

Every run happens in a fresh temporary directory with a clean environment:
PATH, HOME={tmp}/home, VEXLA_LANG=en, VEXLA_COLOR=0, TERM=dumb, NO_COLOR unset,
VEXLA_REGISTRY on a closed loopback port, VEXLA_ARGON2_MEM_KIB=4096.
With --runtime-lib LIB, VEXLA_RUNTIME names a runtime directory made for the
run (the repository's runtime files and LIB as libvexla_rt.a), so native
builds work from any build directory; without it vexla finds the runtime
beside itself.
In every section "{tmp}" stands for that directory, "{vexla}" for the binary,
"{repo}" for the repository root and "{registry}" for the double's base URL.
Lines starting with "#" before the first case are comments.
"""
import argparse
import atexit
import concurrent.futures
import contextlib
import difflib
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile

REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
TIMEOUT_SECONDS = 120
REGISTRY_DOUBLE = os.path.join(REPO, "tests", "registry", "registry_double.py")


# Every section kind, in the order --expand prints a case's sections; files,
# directories and links keep their order among themselves, since a link may
# point into a directory made before it.
EXPANSION_RANK = {"args": 0, "env": 1, "stdin": 2, "file": 3, "dir": 3, "link": 3,
                  "setup": 4, "registry": 5, "stdout": 6, "stderr": 7, "status": 8,
                  "requests": 9, "after": 10}
REPEATABLE = {"file", "dir", "link"}
DEFAULTABLE = {"args", "env", "stdin", "setup", "stdout", "stderr", "status", "after"}


class Case:
    def __init__(self, name, line):
        self.name = name
        self.line = line
        self.sections = []  # (kind, argument words, text)

    def section(self, kind):
        for k, words, text in self.sections:
            if k == kind:
                return words, text
        return None


def table_error(path, number, message):
    return SystemExit(f"{path}:{number}: {message}")


def check_status(path, section, number):
    if section and section[0] == "status" and not re.fullmatch(r"\s*-?\d+\s*", section[2]):
        raise table_error(path, number, "the status is not a whole number")


def section_start(path, number, words, current, defaults):
    """The section a "--- " line opens in the current case or the defaults."""
    if not words:
        raise table_error(path, number, "a section without a kind")
    kind = words[0]
    if kind not in EXPANSION_RANK:
        raise table_error(path, number, f"unknown section '{kind}'")
    if current is None:
        raise table_error(path, number, f"'{kind}' section before the first case")
    if current is defaults and kind not in DEFAULTABLE:
        raise table_error(path, number, f"'{kind}' sections cannot be defaulted")
    if kind not in REPEATABLE and current.section(kind) is not None:
        raise table_error(path, number, f"a second '{kind}' section")
    return [kind, words[1:], ""]


def parse_table(path):
    with open(path, encoding="utf-8", newline="") as f:
        return parse_text(f.read(), path)


def defaults_start(path, number, words, cases, defaults):
    """The holder of the defaults a "--- defaults" line opens."""
    if cases:
        raise table_error(path, number, "defaults after the first case")
    if defaults is not None:
        raise table_error(path, number, "a second defaults section")
    if len(words) > 1:
        raise table_error(path, number, "defaults take no argument")
    return Case("defaults", number)


def parse_text(text, path):
    cases = []
    defaults = None
    current = None  # the case, or the defaults, that sections go to
    section = None
    section_line = 0
    for number, line in enumerate(text.splitlines(keepends=True), 1):
        heading = line.startswith("=== ") or line.startswith("--- ")
        if heading:
            check_status(path, section, section_line)
            section, section_line = None, number
        words = line[4:].split()
        if line.startswith("=== "):
            current = Case(line[4:].strip(), number)
            cases.append(current)
        elif heading and words[:1] == ["defaults"]:
            defaults = current = defaults_start(path, number, words, cases, defaults)
        elif heading:
            section = section_start(path, number, words, current, defaults)
            current.sections.append(section)
        elif section is not None:
            section[2] += line
        elif line.strip() and not (current is None and line.startswith("#")):
            raise table_error(path, number, "text outside a section")
    check_status(path, section, section_line)
    if not cases:
        raise table_error(path, 1, "no case in the table")
    for case in cases:
        for kind, words, text in defaults.sections if defaults else []:
            if case.section(kind) is None:
                case.sections.append([kind, list(words), text])
    return cases


# What a case without the section runs with or expects.
IMPLIED_SECTIONS = (("args", ""), ("stdout", ""), ("stderr", ""), ("status", "0\n"))


def expand(case):
    """The case spelt out: defaults and implied sections filled in, in one order."""
    sections = case.sections + [[kind, [], text] for kind, text in IMPLIED_SECTIONS
                                if case.section(kind) is None]
    out = [f"=== {case.name}\n"]
    for kind, words, text in sorted(sections, key=lambda s: EXPANSION_RANK[s[0]]):
        out.append("--- " + " ".join([kind] + words) + "\n" + text)
        if text and not text.endswith("\n"):
            out.append("\\ no newline\n")
    return "".join(out)


def substitute(text, tmp, vexla, registry=""):
    text = text.replace("{tmp}", tmp).replace("{vexla}", vexla).replace("{repo}", REPO)
    return text.replace("{registry}", registry)


@contextlib.contextmanager
def registry_double(case, tmp):
    """Runs the double of a case that has a registry section; yields its base URL."""
    section = case.section("registry")
    if section is None:
        yield ""
        return
    tmp = os.path.realpath(tmp)
    config = os.path.join(tmp, ".registry.conf")
    with open(config, "w", encoding="utf-8") as f:
        f.write(section[1])
    double = subprocess.Popen([sys.executable, REGISTRY_DOUBLE, "--config", config, "--log",
                               os.path.join(tmp, ".registry.log"), "--idle", str(TIMEOUT_SECONDS)],
                              stdout=subprocess.PIPE, text=True)
    try:
        port = double.stdout.readline().strip()
        yield f"http://127.0.0.1:{port}" if port else "http://127.0.0.1:9"
    finally:
        double.terminate()
        double.wait()


def requests_seen(tmp):
    shown = subprocess.run([sys.executable, REGISTRY_DOUBLE, "show", os.path.join(tmp, ".registry.log")],
                           capture_output=True, text=True)
    return shown.stdout


RUNTIME_DIR = None  # set by --runtime-lib


def make_runtime_dir(library):
    """A runtime directory of links to the repository's runtime files and to
    the library of the build under test; removed when the run ends."""
    root = tempfile.mkdtemp(prefix="vexla-e2e-runtime-")
    atexit.register(shutil.rmtree, root, ignore_errors=True)
    runtime = os.path.join(root, "runtime")
    os.mkdir(runtime)
    source = os.path.join(REPO, "runtime")
    for name in os.listdir(source):
        os.symlink(os.path.join(source, name), os.path.join(runtime, name))
    os.symlink(os.path.abspath(library), os.path.join(runtime, "libvexla_rt.a"))
    return runtime


def base_environment(tmp):
    env = {
        "PATH": "/usr/local/bin:/usr/bin:/bin",
        "HOME": os.path.join(tmp, "home"),
        "VEXLA_LANG": "en",
        "VEXLA_COLOR": "0",
        "TERM": "dumb",
        "VEXLA_REGISTRY": "http://127.0.0.1:9",
        "VEXLA_ARGON2_MEM_KIB": "4096",
    }
    if RUNTIME_DIR:
        env["VEXLA_RUNTIME"] = RUNTIME_DIR
    for name in ("ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"):
        if name in os.environ:
            env[name] = os.environ[name]
    return env


def visible(text):
    return text.replace("\x1b", "\\e").replace("\r", "\\r")


def compare(label, expected_words, expected, actual):
    if expected is None:
        expected, flags = "", []
    else:
        flags = expected_words
    if "noeol" in flags and expected.endswith("\n"):
        expected = expected[:-1]
    if "esc" in flags:
        expected = expected.replace("\\e", "\x1b")
    if "re" in flags:
        if re.fullmatch(expected, actual, re.S):
            return None
        return f"{label} does not match the pattern:\n{visible(expected)}\n--- actual:\n{visible(actual)}"
    if expected == actual:
        return None
    diff = difflib.unified_diff(
        visible(expected).splitlines(keepends=True),
        visible(actual).splitlines(keepends=True),
        f"expected {label}", f"actual {label}")
    body = "".join(line if line.endswith("\n") else line + "\\ no newline\n" for line in diff)
    return f"{label} differs:\n{body}"


def run_script(script, tmp, env):
    return subprocess.run(["bash", "-e", "-c", script], cwd=tmp, env=env,
                          capture_output=True, timeout=TIMEOUT_SECONDS)


def run_case(case, vexla):
    with tempfile.TemporaryDirectory(prefix="vexla-e2e-") as tmp, registry_double(case, tmp) as registry:
        tmp = os.path.realpath(tmp)
        os.makedirs(os.path.join(tmp, "home"))
        env = base_environment(tmp)
        if registry:
            env["VEXLA_REGISTRY"] = registry
        stdin_text = b""
        for kind, words, text in case.sections:
            text = substitute(text, tmp, vexla, registry)
            words = [substitute(w, tmp, vexla, registry) for w in words]
            if kind == "file":
                target = os.path.join(tmp, words[0])
                os.makedirs(os.path.dirname(target), exist_ok=True)
                with open(target, "w", encoding="utf-8", newline="") as f:
                    f.write(text)
            elif kind == "dir":
                os.makedirs(os.path.join(tmp, words[0]), exist_ok=True)
            elif kind == "link":
                target = os.path.join(tmp, words[0])
                os.makedirs(os.path.dirname(target), exist_ok=True)
                os.symlink(words[1], target)
            elif kind == "env":
                for line in text.splitlines():
                    if not line.strip():
                        continue
                    if line.startswith("-"):
                        env.pop(line[1:].strip(), None)
                    else:
                        name, _, value = line.partition("=")
                        env[name] = value
            elif kind == "stdin":
                stdin_text = text.encode("utf-8")
        for kind, words, text in case.sections:
            if kind == "setup":
                done = run_script(substitute(text, tmp, vexla, registry), tmp, env)
                if done.returncode != 0:
                    return f"setup failed ({done.returncode}):\n{done.stdout.decode()}{done.stderr.decode()}"
        args_section = case.section("args")
        args = shlex.split(substitute(args_section[1], tmp, vexla, registry)) if args_section else []
        try:
            done = subprocess.run([vexla] + args, cwd=tmp, env=env, input=stdin_text,
                                  capture_output=True, timeout=TIMEOUT_SECONDS)
        except subprocess.TimeoutExpired:
            return f"timed out after {TIMEOUT_SECONDS} s"
        problems = []
        seen = {"stdout": done.stdout.decode("utf-8", errors="backslashreplace"),
                "stderr": done.stderr.decode("utf-8", errors="backslashreplace")}
        if case.section("requests"):
            seen["requests"] = requests_seen(tmp)
        for label, actual in seen.items():
            expected = case.section(label)
            exp_words, exp_text = (expected if expected else ([], None))
            if exp_text is not None:
                exp_text = substitute(exp_text, tmp, vexla, registry)
            problem = compare(label, exp_words, exp_text, actual)
            if problem:
                problems.append(problem)
        status = case.section("status")
        expected_status = int(status[1].strip()) if status else 0
        if done.returncode != expected_status:
            problems.append(f"exit status {done.returncode}, expected {expected_status}")
        after = case.section("after")
        if after:
            checked = run_script(substitute(after[1], tmp, vexla, registry), tmp, env)
            if checked.returncode != 0:
                problems.append(f"after-check failed ({checked.returncode}):\n"
                                f"{checked.stdout.decode()}{checked.stderr.decode()}")
        return "\n".join(problems) if problems else None


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--vexla")
    parser.add_argument("--filter", default="")
    parser.add_argument("--runtime-lib", help="the runtime library native builds link")
    parser.add_argument("--expand", action="store_true", help="print every case spelt out instead of running it")
    parser.add_argument("tables", nargs="+")
    options = parser.parse_args()
    if options.expand:
        for table in options.tables:
            sys.stdout.write("".join(expand(case) for case in parse_table(table)))
        return 0
    if not options.vexla:
        parser.error("--vexla is required to run cases")
    global RUNTIME_DIR
    if options.runtime_lib:
        RUNTIME_DIR = make_runtime_dir(options.runtime_lib)
    vexla = os.path.abspath(options.vexla)
    failures = 0
    total = 0
    for table in options.tables:
        cases = [c for c in parse_table(table) if options.filter in c.name]
        total += len(cases)
        with concurrent.futures.ThreadPoolExecutor(max_workers=4) as pool:
            results = list(pool.map(lambda c: run_case(c, vexla), cases))
        for case, problem in zip(cases, results):
            if problem:
                failures += 1
                print(f"FAIL {os.path.basename(table)}:{case.line}: {case.name}\n{problem}\n")
    print(f"{total - failures} of {total} cases passed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""Keeps the folders of the source tree in their layers.

A folder may include its own headers and those of folders in lower layers or
in its own layer, never those of a higher layer; and no two folders may reach
each other, directly or around a longer circle, even inside one layer. An
include names its folder ("folder/name.h"), unless the header lies beside the
including file, so that no include path set by the build hides a layer. Every
folder the core library compiles (the globs of CMakeLists.txt) and every
folder an include names must have a layer here, so a new folder is placed
before it is used.

Usage: check_layers.py [--root DIR]   (exit status 0 when the rules hold)
"""

import argparse
import os
import re
import sys

# Lowest first. Folders in one layer may include each other, as long as no
# circle forms.
LAYERS = [
    ["runtime", "shared"],
    ["platform"],
    ["project"],
    ["frontend"],
    ["sema"],
    ["interp", "cgen"],
    ["tools", "registry", "lsp"],
    ["cli"],
]
LEVEL = {folder: level for level, folders in enumerate(LAYERS) for folder in folders}

SOURCE_SUFFIXES = (".c", ".cpp", ".h")
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"/]+)/[^"]*"', re.MULTILINE)
BARE_INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"/]+)"', re.MULTILINE)
CORE_GLOB = re.compile(r"\$\{PROJECT_SOURCE_DIR\}/([A-Za-z0-9_]+)/\*\.(?:c|cpp)\b")


def core_folders(root):
    """The folders CMakeLists.txt compiles into the runtime and core libraries."""
    with open(os.path.join(root, "CMakeLists.txt"), encoding="utf-8") as cmake:
        return sorted(set(CORE_GLOB.findall(cmake.read())))


def folder_includes(root, folder, problems):
    """{included folder: first file that includes it} for one folder's sources;
    an include without a folder of a header that is not beside its file goes
    into `problems`."""
    found = {}
    for directory, _, files in sorted(os.walk(os.path.join(root, folder))):
        for name in sorted(files):
            if not name.endswith(SOURCE_SUFFIXES):
                continue
            path = os.path.join(directory, name)
            with open(path, encoding="utf-8", errors="replace") as source:
                text = source.read()
            where = os.path.relpath(path, root)
            for target in INCLUDE.findall(text):
                if target != folder:
                    found.setdefault(target, where)
            for header in BARE_INCLUDE.findall(text):
                if not os.path.isfile(os.path.join(directory, header)):
                    problems.append(f'{where} includes "{header}", which is not beside it: name its folder')
    return found


def circles(edges):
    """One circle for each group of folders that reach each other, as a list
    that starts and ends with the same folder."""
    def reach(start):
        seen, todo = set(), [start]
        while todo:
            for target in edges.get(todo.pop(), {}):
                if target not in seen:
                    seen.add(target)
                    todo.append(target)
        return seen

    reaches = {folder: reach(folder) for folder in edges}
    found, placed = [], set()
    for folder in sorted(edges):
        if folder in placed or folder not in reaches[folder]:
            continue
        group = {other for other in reaches[folder] if folder in reaches.get(other, set())}
        placed |= group
        # Walk inside the group from `folder` until a folder repeats.
        path = [folder]
        while True:
            step = min(t for t in edges[path[-1]] if t in group)
            if step in path:
                found.append(path[path.index(step):] + [step])
                break
            path.append(step)
    return found


def check(root):
    """The list of broken rules, empty when every one holds."""
    problems = []
    folders = core_folders(root)
    for folder in folders:
        if folder not in LEVEL:
            problems.append(f"{folder}/ is compiled but has no layer in scripts/check_layers.py")
    edges = {}
    for folder in sorted(set(folders) | set(LEVEL)):
        if folder in LEVEL and os.path.isdir(os.path.join(root, folder)):
            edges[folder] = folder_includes(root, folder, problems)
    for folder, targets in sorted(edges.items()):
        for target, where in sorted(targets.items()):
            if target not in LEVEL:
                problems.append(f"{where} includes {target}/, which has no layer in scripts/check_layers.py")
            elif LEVEL[target] > LEVEL[folder]:
                problems.append(f"{where} includes {target}/, a higher layer than {folder}/")
    known = {folder: {t: w for t, w in targets.items() if t in edges} for folder, targets in edges.items()}
    for cycle in circles(known):
        steps = " -> ".join(f"{a}/ ({known[a][b]})" for a, b in zip(cycle, cycle[1:]))
        problems.append(f"folders include each other in a circle: {steps} -> {cycle[-1]}/")
    return problems


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--root", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
    args = parser.parse_args()
    problems = check(args.root)
    for problem in problems:
        print(problem, file=sys.stderr)
    if problems:
        print("Layers, lowest first: " + " < ".join(", ".join(layer) for layer in LAYERS), file=sys.stderr)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())

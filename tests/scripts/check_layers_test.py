#!/usr/bin/env python3
"""scripts/check_layers.py on small trees: what it lets pass and what it
stops, with the line it prints."""

import os
import subprocess
import sys
import tempfile
import unittest

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "check_layers.py")
CMAKE = "file(GLOB S ${PROJECT_SOURCE_DIR}/runtime/*.c)\nfile(GLOB C\n%s)\n"


def run_on(files, folders=("platform", "project", "frontend", "tools", "registry", "cli")):
    """Writes `files` ({path: text}) and a CMakeLists.txt compiling `folders`
    into a fresh tree; returns the script's exit status and standard error."""
    with tempfile.TemporaryDirectory() as root:
        globs = "".join(f"  ${{PROJECT_SOURCE_DIR}}/{folder}/*.cpp\n" for folder in folders)
        files = dict(files, **{"CMakeLists.txt": CMAKE % globs})
        for path, text in files.items():
            full = os.path.join(root, path)
            os.makedirs(os.path.dirname(full), exist_ok=True)
            with open(full, "w", encoding="utf-8") as out:
                out.write(text)
        done = subprocess.run([sys.executable, SCRIPT, "--root", root], capture_output=True, text=True)
        return done.returncode, done.stderr


class CheckLayers(unittest.TestCase):
    def test_cases(self):
        layers = ("Layers, lowest first: runtime, shared < platform < project < frontend < sema < interp, cgen"
                  " < tools, registry, lsp < cli\n")
        cases = [
            ("downward and sideways includes pass",
             {"frontend/a.cpp": '#include "frontend/a.h"\n#include "project/project.h"\n#include <vector>\n',
              "tools/deps.cpp": '#include "registry/registry.h"\n#include "runtime/x.h"\n',
              "runtime/r.c": '#include "runtime/r.h"\n#include "r_internal.h"\n#include <llhttp.h>\n',
              "runtime/r_internal.h": "",
              "cli/main.cpp": '#include "tools/tools.h"\n'},
             0, ""),
            ("an include of a higher layer",
             {"frontend/loader.cpp": '#include "platform/p.h"\n  #  include "tools/manifest.h"\n'},
             1, "frontend/loader.cpp includes tools/, a higher layer than frontend/\n" + layers),
            ("two folders of one layer reaching each other",
             {"tools/deps.cpp": '#include "registry/registry.h"\n',
              "registry/add.cpp": '#include "tools/tools.h"\n'},
             1, "folders include each other in a circle: registry/ (registry/add.cpp) -> "
                "tools/ (tools/deps.cpp) -> registry/\n" + layers),
            ("a header counts as much as a source file",
             {"project/project.h": '#include "frontend/frontend.h"\n'},
             1, "project/project.h includes frontend/, a higher layer than project/\n" + layers),
            ("an include without its folder of a header that is not beside the file",
             {"sema/check.cpp": '#include "sema/check.h"\n#include "vexla_web.h"\n',
              "sema/check.h": "", "runtime/vexla_web.h": ""},
             1, 'sema/check.cpp includes "vexla_web.h", which is not beside it: name its folder\n' + layers),
            ("an include of a folder without a layer",
             {"cli/main.cpp": '#include "newdir/x.h"\n'},
             1, "cli/main.cpp includes newdir/, which has no layer in scripts/check_layers.py\n" + layers),
        ]
        for name, files, status, err in cases:
            with self.subTest(name):
                self.assertEqual(run_on(files), (status, err))

    def test_a_compiled_folder_needs_a_layer(self):
        status, err = run_on({"extra/x.cpp": "\n"}, folders=("platform", "extra"))
        self.assertEqual(status, 1)
        self.assertIn("extra/ is compiled but has no layer in scripts/check_layers.py\n", err)


if __name__ == "__main__":
    unittest.main()

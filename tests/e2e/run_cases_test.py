#!/usr/bin/env python3
"""The case runner's reading of a table: defaults taken, overridden and
overridden to empty, as --expand spells them, and the table errors that stop
a run instead of dropping cases."""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from run_cases import expand, parse_text  # noqa: E402

DEFAULTS = """# a comment
--- defaults
--- args
check a.vxl
--- stdout re
ok.*
--- stderr
failed
--- status
1
"""

EXPANDED = [
    # (what, table, every case spelt out)
    ("every case takes the defaults", DEFAULTS + """=== one
--- file a.vxl
x
=== two
""", """=== one
--- args
check a.vxl
--- file a.vxl
x
--- stdout re
ok.*
--- stderr
failed
--- status
1
=== two
--- args
check a.vxl
--- stdout re
ok.*
--- stderr
failed
--- status
1
"""),
    ("a case's own sections win, flags included", DEFAULTS + """=== own
--- stdout noeol
done
--- args
run a.vxl
--- status
2
""", """=== own
--- args
run a.vxl
--- stdout noeol
done
--- stderr
failed
--- status
2
"""),
    ("an empty section overrides to empty, status 0 to success", DEFAULTS + """=== passes
--- stdout
--- stderr
--- args
--- status
0
""", """=== passes
--- args
--- stdout
--- stderr
--- status
0
"""),
    ("without defaults the implied sections are empty and status 0", """=== plain
--- after
test -e a
--- dir d
--- link d/l a
--- file a
""", """=== plain
--- args
--- dir d
--- link d/l a
--- file a
--- stdout
--- stderr
--- status
0
--- after
test -e a
"""),
    ("the last line of a table may lack its newline", """=== last
--- stdout
no end""", """=== last
--- args
--- stdout
no end\\ no newline
--- stderr
--- status
0
"""),
]

ERRORS = [
    # (what, table, the error)
    ("a second defaults section", DEFAULTS + "--- defaults\n=== a\n", "t.cases:11: a second defaults section"),
    ("defaults after a case", "=== a\n--- defaults\n--- status\n1\n", "t.cases:2: defaults after the first case"),
    ("defaults with an argument", "--- defaults all\n=== a\n", "t.cases:1: defaults take no argument"),
    ("an unknown section in the defaults", "--- defaults\n--- stdour\nx\n=== a\n",
     "t.cases:2: unknown section 'stdour'"),
    ("an unknown section in a case", "=== a\n--- stdout\nx\n--- stder\ny\n", "t.cases:4: unknown section 'stder'"),
    ("a section without a kind", "=== a\n--- \n", "t.cases:2: a section without a kind"),
    ("a file in the defaults", "--- defaults\n--- file a.vxl\nx\n=== a\n",
     "t.cases:2: 'file' sections cannot be defaulted"),
    ("a registry in the defaults", "--- defaults\n--- registry\n=== a\n",
     "t.cases:2: 'registry' sections cannot be defaulted"),
    ("a kind twice in the defaults", "--- defaults\n--- args\nx\n--- args\ny\n=== a\n",
     "t.cases:4: a second 'args' section"),
    ("a kind twice in a case", "=== a\n--- stderr\nx\n--- stdout\n--- stderr\n", "t.cases:5: a second 'stderr' section"),
    ("a section before the first case", "# c\n--- args\nrun\n=== a\n",
     "t.cases:2: 'args' section before the first case"),
    ("text before the first case", "# c\nstray\n=== a\n", "t.cases:2: text outside a section"),
    ("text before the first default", "--- defaults\nstray\n--- args\nx\n=== a\n",
     "t.cases:2: text outside a section"),
    ("a comment between defaults and cases ends up in a status",
     DEFAULTS + "# cases\n=== a\n", "t.cases:9: the status is not a whole number"),
    ("an empty status", "=== a\n--- status\n=== b\n", "t.cases:2: the status is not a whole number"),
    ("a status at the end of the table", "=== a\n--- status\n1 2\n", "t.cases:2: the status is not a whole number"),
    ("defaults without a case", DEFAULTS, "t.cases:1: no case in the table"),
    ("an empty table", "# nothing\n", "t.cases:1: no case in the table"),
]


def failure(what, expected, actual):
    return f"FAIL {what}\n--- expected:\n{expected}--- actual:\n{actual}\n"


def check_expanded(what, table, expected):
    try:
        actual = "".join(expand(case) for case in parse_text(table, "t.cases"))
    except SystemExit as error:
        actual = f"error: {error.code}\n"
    return None if actual == expected else failure(what, expected, actual)


def check_error(what, table, expected):
    try:
        parse_text(table, "t.cases")
    except SystemExit as error:
        return None if error.code == expected else failure(what, expected + "\n", f"{error.code}\n")
    return failure(what, expected + "\n", "no error\n")


def main():
    problems = [check_expanded(*row) for row in EXPANDED] + [check_error(*row) for row in ERRORS]
    problems = [p for p in problems if p]
    for problem in problems:
        print(problem)
    total = len(EXPANDED) + len(ERRORS)
    print(f"{total - len(problems)} of {total} table checks passed")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""The parity runner's standard-error comparison: the four error lines that
differ by design pass, and nothing else that differs does."""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from parity import same_errors  # noqa: E402

READ = b"Runtime hatasi: Dizi sinir disi erisim (Index: -1, Boyut: 2)\n"
NATIVE_READ = b"Vexla Calisma Zamani Hatasi: Dizi sinir disi erisim (Index: -1, Boyut: 2)\n"
WRITE = b"Vexla runtime hatasi: Dizi sinir disi atama\n"
NATIVE_WRITE = b"Vexla Calisma Zamani Hatasi: Dizi sinir disi atama (Index: 2, Boyut: 2)\n"
TEXT = b"Runtime hatasi: Metin sinir disi erisim (Index: 3)\n"
NATIVE_TEXT = b"Runtime hatasi: Metin sinir disi erisim\n"

CASES = [
    # (interpreted, native, equal)
    (b"", b"", True),
    (b"Vexla Runtime: Liste sinir disi indeks\n", b"Vexla Runtime: Liste sinir disi indeks\n", True),
    (b"Vexla Runtime: Liste sinir disi indeks\n", b"Vexla Runtime: Liste sinir disi indeks", False),
    (b"", b"Vexla Runtime: Liste sinir disi indeks\n", False),
    (READ, NATIVE_READ, True),
    (b"uyari\n" + READ, b"uyari\n" + NATIVE_READ, True),
    (READ, NATIVE_READ.replace(b"-1", b"-2"), False),
    (READ, NATIVE_READ.replace(b"Boyut: 2", b"Boyut: 3"), False),
    (READ, NATIVE_WRITE, False),
    (NATIVE_READ, READ, False),
    (WRITE, NATIVE_WRITE, True),
    (WRITE, NATIVE_READ, True),  # compound write: native code reads first
    (WRITE, NATIVE_TEXT, False),
    (WRITE, WRITE.replace(b"Vexla runtime hatasi", b"Vexla Calisma Zamani Hatasi"), False),
    (TEXT, NATIVE_TEXT, True),
    (TEXT, TEXT.replace(b"Index: 3", b"Index: x"), False),
    (NATIVE_TEXT, TEXT, False),
    (TEXT, b"Runtime hatasi: Metin sinir disi erisim \n", False),
    (TEXT + b"fazla\n", NATIVE_TEXT, False),
]


def main():
    failures = 0
    for interpreted, native, equal in CASES:
        if same_errors(interpreted, native) != equal:
            failures += 1
            print("FAIL %r / %r: expected %s" % (interpreted, native, "equal" if equal else "different"))
    print("%d of %d cases failed" % (failures, len(CASES)) if failures else "all %d cases pass" % len(CASES))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

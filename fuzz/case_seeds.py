#!/usr/bin/env python3
"""Writes the input octets of every end-to-end case, and of the files the cases make in their
working directory, into a directory, one seed file per input."""

import hashlib
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
import run_cases  # noqa: E402


def main():
    if len(sys.argv) < 3:
        sys.exit("usage: case_seeds.py OUT_DIR FILE.cases...")
    out_dir = sys.argv[1]
    os.makedirs(out_dir, exist_ok=True)
    written = 0
    for path in sys.argv[2:]:
        for case in run_cases.parse_cases(path):
            for data in [bytes(case.input)] + [bytes(octets) for _, octets in case.work_files]:
                if not data:
                    continue
                name = hashlib.sha1(data).hexdigest()
                with open(os.path.join(out_dir, name), "wb") as f:
                    f.write(data)
                written += 1
    print(f"{written} seeds from {len(sys.argv) - 2} case files")


if __name__ == "__main__":
    main()

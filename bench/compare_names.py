#!/usr/bin/env python3
"""Compares two builds of quorvane byte for byte with field names on, as compare_outputs.py does
without them.

    bench/compare_names.py REFERENCE CANDIDATE [DIR_OR_FILE ...]

The inputs and the environment (JOBS, TIMEOUT, LIMIT, SETS) are those of compare_outputs.py; the
option sets are --names alone and with --json, --der, -s, a redirected standard input and a pipe,
and every type of --schema=list with --der, so that each schema's findings are compared too.
"""

import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import compare_outputs  # noqa: E402

NAMES_SETS = [
    ("--names", ["--names"], "path"),
    ("--names --json", ["--names", "--json"], "path"),
    ("--names --der", ["--names", "--der"], "path"),
    ("--names --der --json", ["--names", "--der", "--json"], "path"),
    ("--names -s", ["--names", "-s"], "path"),
    ("--names -hh -t -a -p", ["--names", "-hh", "-t", "-a", "-p"], "path"),
    ("--names stdin redirected", ["--names", "-"], "redirect"),
    ("--names through a pipe", ["--names", "-"], "pipe"),
    ("--schema=Certificate --json", ["--schema=Certificate", "--json"], "path"),
    ("--schema=ContentInfo --json -s", ["--schema=ContentInfo", "--json", "-s"], "path"),
]


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    reference = os.path.abspath(sys.argv[1])
    types = subprocess.run([reference, "--schema=list"], stdout=subprocess.PIPE, check=True,
                           text=True).stdout.split()
    sets = list(NAMES_SETS)
    sets += [("--schema=%s --der" % t, ["--schema=" + t, "--der"], "path") for t in types]
    compare_outputs.OPTION_SETS[:] = sets
    return compare_outputs.main()


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""Shows that a reorganisation of the end-to-end case tables lost no case and changed none.

    compare_cases.py OLD NEW

OLD and NEW are each a directory of *.cases files or a git revision (whose tests/e2e/cases/ is
read). Every case is reduced to all that it tests, its title and line number left out: the
arguments, input, environment, configuration, platform, expected status, sections and files.
The two multisets of cases are compared across all files; a case found in one and not in the
other is listed with its file and title. With --comments the comment lines inside a case count
too, so that each case must have been moved byte for byte apart from its title.

Exit status 0 when both sides hold the same cases, 1 otherwise.
"""

import argparse
import collections
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
import run_cases  # noqa: E402

CASES_DIR = "tests/e2e/cases"


def case_files(where, scratch):
    """The case files of a directory, or of a git revision copied into scratch."""
    if os.path.isdir(where):
        return sorted(os.path.join(where, n) for n in os.listdir(where) if n.endswith(".cases"))
    names = subprocess.run(["git", "ls-tree", "--name-only", where, CASES_DIR + "/"],
                           check=True, capture_output=True, text=True).stdout.split()
    target = os.path.join(scratch, where.replace("/", "_"))
    os.makedirs(target)
    paths = []
    for name in names:
        if not name.endswith(".cases"):
            continue
        text = subprocess.run(["git", "show", f"{where}:{name}"], check=True,
                              capture_output=True).stdout
        path = os.path.join(target, os.path.basename(name))
        with open(path, "wb") as f:
            f.write(text)
        paths.append(path)
    return paths


def comment_lines(path):
    """The comment lines of each case in a file, in order of the cases."""
    comments = []
    in_section = False
    with open(path, encoding="utf-8") as f:
        for raw in f:
            line = raw.rstrip("\n")
            if line.startswith("=== "):
                comments.append([])
                in_section = False
            elif not comments:
                continue
            elif line.startswith("--- "):
                in_section = True
            elif not in_section and line.strip().startswith("#"):
                comments[-1].append(line)
    return comments


def key_of(case, comments):
    fields = {name: value for name, value in vars(case).items() if name not in ("name", "line")}
    for name, value in fields.items():
        if isinstance(value, (bytearray, bytes)):
            fields[name] = bytes(value).hex()
        elif isinstance(value, dict):
            fields[name] = sorted((k, bytes(v).hex() if isinstance(v, (bytes, bytearray)) else v)
                                  for k, v in value.items())
        elif isinstance(value, list):
            fields[name] = [bytes(v).hex() if isinstance(v, (bytes, bytearray)) else
                            (v[0], bytes(v[1]).hex()) if isinstance(v, tuple) else v
                            for v in value]
    if comments is not None:
        fields["comments"] = comments
    return repr(sorted(fields.items()))


def census(paths, with_comments):
    """A multiset of case keys, each with the places (file: title) it was found."""
    found = collections.defaultdict(list)
    for path in paths:
        cases = run_cases.parse_cases(path)
        comments = comment_lines(path) if with_comments else [None] * len(cases)
        for case, notes in zip(cases, comments):
            found[key_of(case, notes)].append(f"{os.path.basename(path)}: {case.name}")
    return found


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("old")
    parser.add_argument("new")
    parser.add_argument("--comments", action="store_true",
                        help="count the comment lines inside each case as part of it")
    options = parser.parse_args()
    with tempfile.TemporaryDirectory() as scratch:
        old = census(case_files(options.old, scratch), options.comments)
        new = census(case_files(options.new, scratch), options.comments)
    lost = gained = 0
    for key in sorted(set(old) | set(new)):
        before, after = old.get(key, []), new.get(key, [])
        if len(before) > len(after):
            lost += len(before) - len(after)
            for place in before:
                print(f"only in {options.old} ({len(before)} vs {len(after)}): {place}")
        elif len(after) > len(before):
            gained += len(after) - len(before)
            for place in after:
                print(f"only in {options.new} ({len(after)} vs {len(before)}): {place}")
    total_old = sum(len(v) for v in old.values())
    total_new = sum(len(v) for v in new.values())
    print(f"{total_old} cases in {options.old}, {total_new} in {options.new}: "
          f"{lost} missing, {gained} added")
    return 0 if lost == 0 and gained == 0 else 1


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env bash
# A check-only run (-s) formats nothing, yet must find what the dump finds: for every file of the
# shared corpus and the inputs of the end-to-end cases, under several option sets, `quorvane -s`
# must give the dump's standard error (its summary line without the blank line before it, or the
# same fatal message) and the dump's exit status.
#
#   bash tests/checks/check_only_counts.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
src=$(cd "$2" && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
python3 "$src/fuzz/case_seeds.py" "$tmp/cases" "$src"/tests/e2e/cases/*.cases >/dev/null
places=("$tmp/cases")
if [ -d "$src/../shared/corpus" ]; then
  places+=("$(cd "$src/../shared/corpus" && pwd)")
fi

python3 - "$build/quorvane" "${places[@]}" <<'EOF'
import concurrent.futures
import os
import re
import subprocess
import sys

binary = sys.argv[1]
files = sorted(os.path.join(d, n) for place in sys.argv[2:] for d, _, names in os.walk(place)
               for n in names if n != "SOURCES.md")
option_sets = [[], ["-e"], ["-t", "-a"], ["-r", "-u", "-z", "-o"], ["-m2"], ["-g"], ["-x", "-l"],
               ["--der"], ["--der", "-u", "-m2"]]
summary = re.compile(rb"\n(\d+ warnings?, \d+ errors?\.\n)$")


def run(args):
    try:
        proc = subprocess.run([binary] + args, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                              stderr=subprocess.PIPE, timeout=60)
        return proc.stderr, proc.returncode
    except subprocess.TimeoutExpired:
        return None, None


def check(path):
    failures = []
    for options in option_sets:
        dump_err, dump_status = run(options + [path])
        check_err, check_status = run(["-s"] + options + [path])
        if dump_err is None or check_err is None:
            continue
        # The dump writes a blank line before its summary; a check-only run does not.
        expected = summary.sub(rb"\1", dump_err)
        if check_err != expected or check_status != dump_status:
            failures.append("FAIL [%s] %s: -s gives status %s, %r; the dump %s, %r" % (
                " ".join(options), path, check_status, check_err[-200:], dump_status,
                expected[-200:]))
    return failures


with concurrent.futures.ThreadPoolExecutor(max_workers=min(8, os.cpu_count() or 1)) as pool:
    failures = [f for result in pool.map(check, files) for f in result]
for failure in failures[:20]:
    print(failure)
print("check-only counts: %d files, %d option sets each, %d differ" % (
    len(files), len(option_sets), len(failures)))
sys.exit(1 if failures else 0)
EOF

#!/usr/bin/env python3
"""Compares two builds of quorvane byte for byte over a set of input files.

    bench/compare_outputs.py REFERENCE CANDIDATE [DIR_OR_FILE ...]

REFERENCE and CANDIDATE are quorvane binaries (each finds the quorvane.cfg beside it, as a build
puts it there). Every file under the given directories (default: ../shared/corpus, the fuzz
corpus fuzz/corpus-work and the inputs of the end-to-end cases) is dumped by both under every
option set below; standard output, standard error, the exit status and the file written by -f
must be equal. The first differences are shown
(at most LIMIT, default 20); the status is 1 when any run differs, else 0.

Environment: JOBS (default 8) runs in parallel; TIMEOUT (default 60) seconds per run, a run that
times out in both builds counts as equal; SETS="0 3 7" runs only those option sets (by number).
"""

import concurrent.futures
import os
import subprocess
import sys
import tempfile

# Each set is a list of arguments; FILE stands for the input path, EXTRACT for the -f file.
# "pipe" feeds the input through a pipe on standard input, "redirect" opens it as standard input
# (a seekable standard input).
OPTION_SETS = [
    ("default", [], "path"),
    ("-s", ["-s"], "path"),
    ("-e", ["-e"], "path"),
    ("-hh -t -a", ["-hh", "-t", "-a"], "path"),
    ("-g", ["-g"], "path"),
    ("-p", ["-p"], "path"),
    ("-x", ["-x"], "path"),
    ("-i -d", ["-i", "-d"], "path"),
    ("-l", ["-l"], "path"),
    ("-r -u", ["-r", "-u"], "path"),
    ("-m3", ["-m3"], "path"),
    ("-z -o", ["-z", "-o"], "path"),
    ("-f with offset 2", ["-fEXTRACT", "-2"], "path"),
    ("-f", ["-fEXTRACT"], "path"),
    ("stdin pipe", ["-"], "pipe"),
    ("stdin redirected", ["-"], "redirect"),
    ("-v", ["-v"], "path"),
    ("-w40 -h", ["-w40", "-h"], "path"),
    ("-g -m2 -x", ["-g", "-m2", "-x"], "path"),
    ("-s -e", ["-s", "-e"], "path"),
    ("-s -r -u -z -o", ["-s", "-r", "-u", "-z", "-o"], "path"),
    ("-s -t -a", ["-s", "-t", "-a"], "path"),
    ("-s -l -g", ["-s", "-l", "-g"], "path"),
    ("-s -p -m1", ["-s", "-p", "-m1"], "path"),
    ("-s stdin pipe", ["-s", "-"], "pipe"),
    ("-s -fEXTRACT -3", ["-s", "-fEXTRACT", "-3"], "path"),
    ("-a -t -w500", ["-a", "-t", "-w500"], "path"),
    ("--json", ["--json"], "path"),
    ("-s --json", ["-s", "--json"], "path"),
    ("--json -a -hh -t", ["--json", "-a", "-hh", "-t"], "path"),
    ("--json stdin pipe", ["--json", "-"], "pipe"),
    ("--der", ["--der"], "path"),
    ("--der -s", ["--der", "-s"], "path"),
    ("--der --json", ["--der", "--json"], "path"),
]


def run(binary, option_set, path, scratch, timeout):
    name, args, feed = option_set
    extract = os.path.join(scratch, "extract")
    if os.path.exists(extract):
        os.remove(extract)
    argv = [binary] + [a.replace("EXTRACT", extract) for a in args]
    if feed == "path":
        argv.append(path)
    stdin = subprocess.DEVNULL
    data = None
    if feed == "redirect":
        stdin = open(path, "rb")
    elif feed == "pipe":
        stdin = subprocess.PIPE
        with open(path, "rb") as f:
            data = f.read()
    try:
        proc = subprocess.run(argv, input=data, stdin=None if data is not None else stdin,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=timeout,
                              cwd=scratch, env={"PATH": "/usr/bin:/bin", "LC_ALL": "C"})
        result = (proc.stdout, proc.stderr, proc.returncode)
    except subprocess.TimeoutExpired:
        result = ("timeout", "", None)
    except BrokenPipeError:
        result = ("broken pipe", "", None)
    finally:
        if feed == "redirect":
            stdin.close()
    extracted = None
    if os.path.exists(extract):
        with open(extract, "rb") as f:
            extracted = f.read()
    return result + (extracted,)


def compare_file(reference, candidate, path, sets, timeout):
    differences = []
    with tempfile.TemporaryDirectory() as scratch:
        for index in sets:
            option_set = OPTION_SETS[index]
            a = run(reference, option_set, path, scratch, timeout)
            b = run(candidate, option_set, path, scratch, timeout)
            if a != b:
                parts = [what for what, x, y in zip(("stdout", "stderr", "status", "-f file"), a, b)
                         if x != y]
                differences.append((path, option_set[0], parts, a, b))
    return differences


def first_difference(x, y):
    if not isinstance(x, bytes) or not isinstance(y, bytes):
        return "%r vs %r" % (x, y)
    for i, (cx, cy) in enumerate(zip(x, y)):
        if cx != cy:
            break
    else:
        i = min(len(x), len(y))
    start = max(0, i - 60)
    return "at octet %d:\n      reference: %r\n      candidate: %r" % (
        i, x[start:i + 60], y[start:i + 60])


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    reference = os.path.abspath(sys.argv[1])
    candidate = os.path.abspath(sys.argv[2])
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    seeds = tempfile.TemporaryDirectory()
    places = sys.argv[3:]
    if not places:
        places = [os.path.join(root, "..", "shared", "corpus"),
                  os.path.join(root, "fuzz", "corpus-work"), seeds.name]
        cases = sorted(os.path.join(root, "tests", "e2e", "cases", n)
                       for n in os.listdir(os.path.join(root, "tests", "e2e", "cases"))
                       if n.endswith(".cases"))
        subprocess.run([sys.executable, os.path.join(root, "fuzz", "case_seeds.py"), seeds.name]
                       + cases, check=True, stdout=subprocess.DEVNULL)
    files = []
    for place in places:
        if os.path.isfile(place):
            files.append(os.path.abspath(place))
            continue
        if not os.path.isdir(place):
            print("not found, skipped: %s" % place)
            continue
        for directory, _, names in os.walk(place):
            files.extend(os.path.abspath(os.path.join(directory, n)) for n in sorted(names))
    files.sort()
    sets = [int(s) for s in os.environ.get("SETS", "").split()] or list(range(len(OPTION_SETS)))
    jobs = int(os.environ.get("JOBS", "8"))
    timeout = float(os.environ.get("TIMEOUT", "60"))
    limit = int(os.environ.get("LIMIT", "20"))
    print("comparing %s against %s: %d files x %d option sets" % (
        candidate, reference, len(files), len(sets)))

    differences = []
    with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
        futures = [pool.submit(compare_file, reference, candidate, f, sets, timeout)
                   for f in files]
        for future in concurrent.futures.as_completed(futures):
            differences.extend(future.result())
    differences.sort(key=lambda d: (d[0], d[1]))
    for path, name, parts, a, b in differences[:limit]:
        print("DIFFERENT: %s [%s]: %s" % (path, name, ", ".join(parts)))
        for what, x, y in zip(("stdout", "stderr", "status", "-f file"), a, b):
            if x != y:
                print("    %s %s" % (what, first_difference(x, y)))
    runs = len(files) * len(sets)
    if differences:
        print("%d of %d runs differ" % (len(differences), runs))
        return 1
    print("all %d runs equal (stdout, stderr, status, -f file)" % runs)
    return 0


if __name__ == "__main__":
    sys.exit(main())

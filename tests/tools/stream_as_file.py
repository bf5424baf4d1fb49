#!/usr/bin/env python3
"""Checks that a stream is dumped exactly as a file: every input of the end-to-end case tables,
under several option sets, through a pipe on standard input, standard input redirected from the
file, a pipe named as the input (/dev/stdin), a FIFO named as the input, and a producer that
writes in pieces with pauses between them, must give the standard output, standard error and
exit status of the named file. TMPDIR names a directory that does not exist: PEM text through a
stream needs no temporary file for blocks of this size, since each is held in memory.

    tests/tools/stream_as_file.py BINARY SOURCE_DIR

JOBS (default 8) runs in parallel. Prints each difference (at most 20) and exits 1 on any.
"""

import concurrent.futures
import os
import sys
import subprocess
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
import run_cases  # noqa: E402

# --names matches a whole first item against the schemas only where it can be read twice: a file,
# or a stream whose definite item fits the input window. So a stream is held, not to the file,
# but to the same octets through a pipe at once: how they arrive must not change what is named.
NAMES_SET = ["--names", "--der"]

OPTION_SETS = [
    [],
    ["-hh", "-t", "-a"],
    ["-e", "-x"],
    ["-s"],
    ["-v", "-g"],
    ["-3", "-i"],
    ["--pem"],
    ["--der", "-a"],
    NAMES_SET,
]
# A producer of this kind writes the input in pieces split here, pausing between them, so that
# every look-ahead may meet the end of what has arrived so far.
# Only the option sets with the most look-aheads are fed so, and through the named pipes.
SPLITS = [1, 5, 100]
SLOW_SETS = (0, 1, 8)
PAUSE_SECONDS = 0.01


def case_inputs(source_dir):
    inputs = {}
    cases_dir = os.path.join(source_dir, "tests", "e2e", "cases")
    for name in sorted(os.listdir(cases_dir)):
        if not name.endswith(".cases"):
            continue
        for case in run_cases.parse_cases(os.path.join(cases_dir, name)):
            data = bytes(case.input)
            if case.input_file:
                with open(os.path.join(source_dir, case.input_file), "rb") as f:
                    data = f.read()
            if data and len(data) <= 1 << 20:
                inputs.setdefault(data, f"{name}:{case.line}")
    return inputs


# Where no temporary file can be made.
NO_TEMPORARY_DIRECTORY = "/nonexistent/quorvane-temporary"


def run(argv, cwd, stdin=subprocess.DEVNULL, feed=None, pieces=None):
    env = {"PATH": "/usr/bin:/bin", "LC_ALL": "C", "TMPDIR": NO_TEMPORARY_DIRECTORY}
    proc = subprocess.Popen(argv, cwd=cwd, stdin=stdin, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, env=env)
    writer = None
    if feed is not None:
        def write():
            try:
                for i, piece in enumerate(pieces or [feed]):
                    if i > 0:
                        time.sleep(PAUSE_SECONDS)
                    proc.stdin.write(piece)
                    proc.stdin.flush()
            except (BrokenPipeError, OSError):
                pass
            try:
                proc.stdin.close()
            except (BrokenPipeError, OSError):
                pass
        writer = threading.Thread(target=write)
        writer.start()
    out, err = proc.stdout.read(), proc.stderr.read()
    proc.wait(timeout=60)
    if writer:
        writer.join()
    return out, err, proc.returncode


def serve_fifo(path, data):
    def write():
        with open(path, "wb") as f:
            try:
                f.write(data)
            except BrokenPipeError:
                pass
    thread = threading.Thread(target=write)
    thread.start()
    return thread


def check(binary, data, origin, options, slow, scratch):
    path = os.path.join(scratch, "input.der")
    with open(path, "wb") as f:
        f.write(data)
    want = run([binary] + options + [path], scratch)
    # A redirected file is a file: it is held to the file.
    want_stream = want
    if options is NAMES_SET:
        want_stream = run([binary] + options + ["-"], scratch, subprocess.PIPE, data)
    ways = {
        "cat FILE |": lambda: run([binary] + options + ["-"], scratch, subprocess.PIPE, data),
        "< FILE": lambda: run([binary] + options + ["-"], scratch, open(path, "rb")),
    }
    fifo = os.path.join(scratch, "fifo")

    def through_fifo():
        if os.path.exists(fifo):
            os.remove(fifo)
        os.mkfifo(fifo)
        thread = serve_fifo(fifo, data)
        got = run([binary] + options + [fifo], scratch)
        thread.join()
        return got
    if slow:
        ways["| ... /dev/stdin"] = lambda: run([binary] + options + ["/dev/stdin"], scratch,
                                               subprocess.PIPE, data)
        ways["FIFO"] = through_fifo
        for split in SPLITS:
            if split < len(data):
                pieces = [data[:split], data[split:split + 100], data[split + 100:]]
                ways[f"slow producer split at {split}"] = (
                    lambda p=pieces: run([binary] + options + ["-"], scratch, subprocess.PIPE,
                                         data, p))
    problems = []
    for way, go in ways.items():
        got = go()
        expected = want if way == "< FILE" else want_stream
        if got != expected:
            problems.append(f"{origin} {' '.join(options)} {way}: {got!r} != {expected!r}")
    return problems


def main():
    binary, source_dir = os.path.abspath(sys.argv[1]), sys.argv[2]
    inputs = case_inputs(source_dir)
    root = tempfile.mkdtemp(prefix="stream-as-file-")
    bin_dir = os.path.join(root, "bin")
    os.makedirs(bin_dir)
    exe = os.path.join(bin_dir, "quorvane")
    subprocess.run(["cp", binary, exe], check=True)
    open(os.path.join(bin_dir, "quorvane.cfg"), "wb").close()
    jobs = []
    for data, origin in inputs.items():
        for number, options in enumerate(OPTION_SETS):
            jobs.append((data, origin, options, number in SLOW_SETS))

    def work(index):
        data, origin, options, slow = jobs[index]
        scratch = os.path.join(root, f"w{index}")
        os.makedirs(scratch)
        try:
            return check(exe, data, origin, options, slow, scratch)
        finally:
            subprocess.run(["rm", "-rf", scratch])

    problems = []
    with concurrent.futures.ThreadPoolExecutor(int(os.environ.get("JOBS", "8"))) as pool:
        for found in pool.map(work, range(len(jobs))):
            problems.extend(found)
    subprocess.run(["rm", "-rf", root])
    for problem in problems[:20]:
        print("FAIL:", problem[:2000])
    print(f"{len(jobs)} inputs and option sets, {len(problems)} streams that differ from the file")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""Runs a table of end-to-end cases against the real quorvane binary.

A case file holds cases one after another. Lines before the first case, and lines starting with
'#' between the header lines of a case, are comments.

    === name of the case
    args: -x {in}            arguments (shell-quoted); placeholders below
    input: 30 03 02 01 05    input octets in hex; several input lines are concatenated;
                             AA*20 repeats an octet; "text" adds ASCII text (with \\n, \\xNN escapes)
    input-file: path         input read from a file (relative to the source dir) instead
    stdin: none|file|pipe    standard input: /dev/null (default), the input file, or a pipe
                             fed with the input octets
    env: NAME=value          an environment variable (repeatable); the environment is otherwise
                             empty except PATH
    cfg: empty|none|shipped|inline
                             quorvane.cfg beside the binary: an empty file (default), no file,
                             the shipped data/quorvane.cfg, or the "--- cfg" section's text
    argv0: text              argument 0 as the program sees it (default: the binary's path)
    status: 0                expected exit status
    --- stdout               expected standard output, line by line
    --- stderr               expected standard error
    --- cfg                  text of quorvane.cfg for "cfg: inline"
    --- file NAME            expected content (hex octets) of a file the run writes, relative
                             to the working directory

Sections run to the next "---" or "===" line. Trailing empty lines of a section are dropped;
write "<blank>" for an empty line that must be kept (anywhere). Every section text ends with a
newline unless the marker line says "--- stdout noeol" (or stderr, cfg). Missing stdout or
stderr sections expect empty output.

Placeholders in args, env and argv0: {in} the input file, {dir} the case's scratch directory,
{bin} the binary's path there, {src} the source directory, {work} the working directory.

The binary is copied into the scratch directory ({dir}/bin/quorvane) so that the configuration
search sees only the cfg the case asks for. The working directory is {dir}/work.
"""

import argparse
import re
import difflib
import os
import shlex
import shutil
import subprocess
import sys
import tempfile

TIMEOUT_SECONDS = 30


class Case:
    def __init__(self, name, line):
        self.name = name
        self.line = line
        self.args = []
        self.input = bytearray()
        self.input_file = None
        self.stdin = "none"
        self.env = []
        self.cfg = "empty"
        self.argv0 = None
        self.status = 0
        self.sections = {}
        self.files = {}


def parse_hex(text, where):
    out = bytearray()
    for match in re.finditer(r'"((?:[^"\\]|\\.)*)"|(\S+)', text):
        if match.group(1) is not None:
            out += match.group(1).encode("latin-1").decode("unicode_escape").encode("latin-1")
            continue
        token = match.group(2)
        count = 1
        if "*" in token:
            token, times = token.split("*", 1)
            count = int(times)
        if len(token) != 2 or any(c not in "0123456789abcdefABCDEF" for c in token):
            raise ValueError(f"{where}: bad hex octet '{token}'")
        out += bytes([int(token, 16)]) * count
    return out


def parse_cases(path):
    cases = []
    case = None
    section = None
    section_lines = []

    def finish_section():
        nonlocal section, section_lines
        if section is None:
            return
        kind, name, noeol = section
        while section_lines and section_lines[-1] == "":
            section_lines.pop()
        lines = ["" if l == "<blank>" else l for l in section_lines]
        text = "\n".join(lines)
        if lines and not noeol:
            text += "\n"
        if kind == "file":
            case.files[name] = parse_hex(" ".join(lines), f"{path}:{case.line}")
        else:
            case.sections[kind] = text
        section = None
        section_lines = []

    with open(path, encoding="utf-8") as f:
        for number, raw in enumerate(f, 1):
            line = raw.rstrip("\n")
            if line.startswith("=== "):
                finish_section()
                case = Case(line[4:].strip(), number)
                cases.append(case)
                continue
            if case is None:
                continue
            if line.startswith("--- "):
                finish_section()
                words = line[4:].split()
                kind = words[0]
                noeol = "noeol" in words[1:]
                name = words[1] if kind == "file" and len(words) > 1 else None
                if kind not in ("stdout", "stderr", "cfg", "file"):
                    raise ValueError(f"{path}:{number}: unknown section '{kind}'")
                section = (kind, name, noeol)
                continue
            if section is not None:
                section_lines.append(line)
                continue
            stripped = line.strip()
            if not stripped or stripped.startswith("#"):
                continue
            key, _, value = stripped.partition(":")
            value = value.strip()
            if key == "args":
                case.args = shlex.split(value)
            elif key == "input":
                case.input += parse_hex(value, f"{path}:{number}")
            elif key == "input-file":
                case.input_file = value
            elif key == "stdin":
                case.stdin = value
            elif key == "env":
                case.env.append(value)
            elif key == "cfg":
                case.cfg = value
            elif key == "argv0":
                case.argv0 = value
            elif key == "status":
                case.status = int(value)
            else:
                raise ValueError(f"{path}:{number}: unknown key '{key}'")
    finish_section()
    return cases


def show(text):
    return [repr(l)[1:-1] for l in text.splitlines(keepends=True)] or ["(empty)"]


def run_case(case, binary, source_dir, scratch_root):
    scratch = tempfile.mkdtemp(prefix="case-", dir=scratch_root)
    bin_dir = os.path.join(scratch, "bin")
    work = os.path.join(scratch, "work")
    os.makedirs(bin_dir)
    os.makedirs(work)
    exe = os.path.join(bin_dir, "quorvane")
    shutil.copy2(binary, exe)
    cfg_path = os.path.join(bin_dir, "quorvane.cfg")
    if case.cfg == "empty":
        open(cfg_path, "wb").close()
    elif case.cfg == "shipped":
        shutil.copy2(os.path.join(source_dir, "data", "quorvane.cfg"), cfg_path)
    elif case.cfg == "inline":
        with open(cfg_path, "w", encoding="latin-1", newline="") as f:
            f.write(case.sections.get("cfg", ""))
    elif case.cfg != "none":
        raise ValueError(f"case '{case.name}': unknown cfg '{case.cfg}'")

    data = bytes(case.input)
    if case.input_file:
        with open(os.path.join(source_dir, case.input_file), "rb") as f:
            data = f.read()
    in_path = os.path.join(scratch, "input.bin")
    with open(in_path, "wb") as f:
        f.write(data)

    def expand(text):
        return (text.replace("{in}", in_path).replace("{dir}", scratch).replace("{bin}", exe)
                .replace("{src}", source_dir).replace("{work}", work))

    argv = [expand(case.argv0) if case.argv0 else exe] + [expand(a) for a in case.args]
    env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin")}
    for item in case.env:
        name, _, value = item.partition("=")
        env[name] = expand(value)

    stdin_arg = subprocess.DEVNULL
    feed = None
    if case.stdin == "file":
        stdin_arg = open(in_path, "rb")
    elif case.stdin == "pipe":
        stdin_arg = None
        feed = data
    elif case.stdin != "none":
        raise ValueError(f"case '{case.name}': unknown stdin '{case.stdin}'")
    try:
        stdin_kw = {"input": feed} if feed is not None else {"stdin": stdin_arg}
        proc = subprocess.run(argv, executable=exe, cwd=work, env=env, **stdin_kw, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                              timeout=TIMEOUT_SECONDS)
    finally:
        if case.stdin == "file":
            stdin_arg.close()

    problems = []
    for stream, got in (("stdout", proc.stdout), ("stderr", proc.stderr)):
        want = case.sections.get(stream, "")
        got_text = got.decode("utf-8", errors="backslashreplace")
        if got_text != want:
            diff = difflib.unified_diff(show(want), show(got_text), "expected " + stream,
                                        "actual " + stream, lineterm="")
            problems.append("\n".join(diff))
    if proc.returncode != case.status:
        problems.append(f"exit status: expected {case.status}, got {proc.returncode}")
    for name, want in case.files.items():
        path = os.path.join(work, name)
        if not os.path.exists(path):
            problems.append(f"file {name}: not written")
            continue
        with open(path, "rb") as f:
            got = f.read()
        if got != bytes(want):
            problems.append(f"file {name}: expected {bytes(want).hex(' ')}, got {got.hex(' ')}")
    shutil.rmtree(scratch, ignore_errors=True)
    return problems


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--binary", required=True)
    parser.add_argument("--source-dir", default=os.path.dirname(os.path.dirname(
        os.path.dirname(os.path.abspath(__file__)))))
    parser.add_argument("--only", help="run only cases whose name contains this text")
    parser.add_argument("case_files", nargs="+")
    options = parser.parse_args()

    binary = os.path.abspath(options.binary)
    source_dir = os.path.abspath(options.source_dir)
    passed = failed = 0
    scratch_root = tempfile.mkdtemp(prefix="quorvane-e2e-")
    try:
        for path in options.case_files:
            for case in parse_cases(path):
                if options.only and options.only not in case.name:
                    continue
                problems = run_case(case, binary, source_dir, scratch_root)
                if problems:
                    failed += 1
                    print(f"FAIL {os.path.basename(path)}:{case.line}: {case.name}")
                    for p in problems:
                        print("    " + p.replace("\n", "\n    "))
                else:
                    passed += 1
    finally:
        shutil.rmtree(scratch_root, ignore_errors=True)
    print(f"{passed} passed, {failed} failed")
    return 1 if failed or passed == 0 else 0


if __name__ == "__main__":
    sys.exit(main())

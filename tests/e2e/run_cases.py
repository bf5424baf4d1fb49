#!/usr/bin/env python3
"""Runs a table of end-to-end cases against the real quorvane binary.

A case file holds cases one after another. Lines before the first case, and lines starting with
'#' between the header lines of a case, are comments.

    === name of the case
    args: -x {in}            arguments (shell-quoted); placeholders below
    input: 30 03 02 01 05    input octets in hex; several input lines are concatenated;
                             AA*20 repeats an octet; "text" adds ASCII text (with \\n, \\xNN escapes)
    input-file: path         input read from a file (relative to the source dir) instead
    stdin: none|file|pipe|closed
                             standard input: /dev/null (default), the input file, a pipe
                             fed with the input octets, or closed (descriptor 0, as <&-)
    input-via: named-pipe    {in} names a pipe that serves the input octets once the program
                             opens it, instead of a file: a FIFO on Linux, \\\\.\\pipe\\NAME on
                             Windows (served by the helper named with --pipe-server)
    work-file: NAME [octets] a file created in the working directory before the run, empty or
                             holding the hex octets (repeatable)
    env: NAME=value          an environment variable (repeatable); the environment is otherwise
                             empty except PATH
    cfg: empty|none|shipped|inline
                             quorvane.cfg beside the binary: an empty file (default), no file,
                             the shipped data/quorvane.cfg, or the "--- cfg" section's text
    argv0: text              argument 0 as the program sees it (default: the binary's path)
    status: 0                expected exit status
    status windows: 300      the exit status on Windows where it differs (32 bits, not capped)
    platform: linux|windows  the case holds on that platform only; skipped on the other
    --- stdout               expected standard output, line by line
    --- stderr               expected standard error
    --- cfg                  text of quorvane.cfg for "cfg: inline"
    --- cfg c:\\windows\\quorvane.cfg
                             Windows only: text of a file placed at that path in the wine
                             prefix for the case (removed afterwards)
    --- file NAME            expected content (hex octets) of a file the run writes, relative
                             to the working directory
    --- file NAME absent     the run leaves no file of that name
    --- folder               the names in the working directory after the run, one a line, in
                             sorted order (every file there: none left behind unlisted)

Sections run to the next "---" or "===" line. Trailing empty lines of a section are dropped;
write "<blank>" for an empty line that must be kept (anywhere). Every section text ends with a
newline unless the marker line says "--- stdout noeol" (or stderr, cfg). Missing stdout or
stderr sections expect empty output.

Placeholders in args, env and argv0 (on Linux {in} in the expected output too): {in} the input file, {dir} the case's scratch directory,
{bin} the binary's path there, {src} the source directory, {work} the working directory; with
--wine they are Windows paths (Z:\\tmp\\...).

The binary is copied into the scratch directory ({dir}/bin/quorvane) so that the configuration
search sees only the cfg the case asks for. The working directory is {dir}/work.

Windows (--wine): the binary is quorvane.exe ({dir}/bin/quorvane.exe), run under wine. Standard
output and standard error are in text mode, so every expected line ends in CR LF. Characters
written in 16-bit mode are UTF-16LE code units: each non-ASCII character of an expected section
is taken as such a code unit (two for a character above U+FFFF), and so is all of TEXT in
{wide:TEXT}, ASCII included; {latin1:TEXT} is TEXT as raw Latin-1 octets (TeletexString). On
Linux both are just TEXT. An octet that is not UTF-8 is written \\xNN, as the Linux comparison
shows it. Where a case's output differs on Windows beyond that, a section marked
"--- stdout windows" (or stderr; also "linux") replaces the plain one on that platform. A case
with argv0 is started through the launcher named with --launcher (tests/e2e/wine_launcher.cpp,
built for Windows), since wine itself always passes the program's full path as argument 0.
A failed case whose run printed nothing at all on either stream, as when wine fails to start on
a loaded machine, is run once more; the number of such reruns is printed before the totals.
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
import threading

TIMEOUT_SECONDS = 30
PLATFORMS = ("linux", "windows")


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
        self.status_windows = None
        self.platform = None
        self.sections = {}
        self.files = {}
        self.absent = []
        self.folder = None
        self.placed = {}
        self.input_via = "file"
        self.work_files = []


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
        kind, name, noeol, absent = section
        while section_lines and section_lines[-1] == "":
            section_lines.pop()
        lines = ["" if l == "<blank>" else l for l in section_lines]
        text = "\n".join(lines)
        if lines and not noeol:
            text += "\n"
        if kind == "file" and absent:
            case.absent.append(name)
        elif kind == "file":
            case.files[name] = parse_hex(" ".join(lines), f"{path}:{case.line}")
        elif kind == "folder":
            case.folder = [l for l in lines if l]
        elif kind == "cfg" and name:
            case.placed[name] = text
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
                if kind == "cfg":
                    name = " ".join(w for w in words[1:] if w != "noeol") or None
                if kind not in ("stdout", "stderr", "cfg", "file", "folder"):
                    raise ValueError(f"{path}:{number}: unknown section '{kind}'")
                for platform in PLATFORMS:
                    if kind in ("stdout", "stderr") and platform in words[1:]:
                        kind += " " + platform
                section = (kind, name, noeol, kind == "file" and "absent" in words[2:])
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
            elif key == "input-via":
                if value != "named-pipe":
                    raise ValueError(f"{path}:{number}: unknown input-via '{value}'")
                case.input_via = value
            elif key == "work-file":
                name, _, octets = value.partition(" ")
                case.work_files.append((name, parse_hex(octets, f"{path}:{number}")))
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
            elif key == "status windows":
                case.status_windows = int(value)
            elif key == "platform":
                if value not in PLATFORMS:
                    raise ValueError(f"{path}:{number}: unknown platform '{value}'")
                case.platform = value
            else:
                raise ValueError(f"{path}:{number}: unknown key '{key}'")
    finish_section()
    return cases


def show(text):
    return [repr(l)[1:-1] for l in text.splitlines(keepends=True)] or ["(empty)"]


# {wide:TEXT} marks text written in 16-bit mode, {latin1:TEXT} text written as raw Latin-1 octets
# (on Linux both are plain TEXT, UTF-8 encoded). \xNN is how an octet that is not UTF-8 shows in
# the Linux comparison (decoded with backslashreplace), so it stands for that raw octet here too.
PLATFORM_MARKUP = re.compile(r"\{(?:wide|latin1):([^}]*)\}")
WINDOWS_MARKUP = re.compile(r"\{(wide|latin1):([^}]*)\}|\\x([89a-f][0-9a-f])")


def windows_bytes(text):
    """The octets a Windows run writes for an expected text: CR LF line ends, {wide:TEXT} and
    every other non-ASCII character as UTF-16LE code units, {latin1:TEXT} and \\xNN raw."""
    out = bytearray()
    pieces = []
    start = 0
    for match in WINDOWS_MARKUP.finditer(text):
        pieces.append((text[start:match.start()], None))
        if match.group(3) is not None:
            pieces.append(("", bytes([int(match.group(3), 16)])))
        elif match.group(1) == "wide":
            pieces.append(("", match.group(2).encode("utf-16-le")))
        else:
            pieces.append(("", match.group(2).encode("latin-1")))
        start = match.end()
    pieces.append((text[start:], None))
    for plain, octets in pieces:
        if octets is not None:
            out += octets
        for ch in plain:
            if ch == "\n":
                out += b"\r\n"
            elif ord(ch) < 0x80:
                out.append(ord(ch))
            else:
                out += ch.encode("utf-16-le")
    return bytes(out)


def windows_path(path):
    """A Linux path as the Windows programs under wine see it (drive Z: is the root)."""
    return "Z:" + path.replace("/", "\\")


def place_windows_file(prefix, windows_name, text):
    """Writes text at a c:\\ path inside the wine prefix. Directories are matched without regard
    to case, as Windows does; returns the paths made, to be removed after the case."""
    drive, _, rest = windows_name.partition(":")
    if drive.lower() != "c" or not rest.startswith("\\"):
        raise ValueError(f"cannot place '{windows_name}': only c:\\ paths")
    parts = [p for p in rest.split("\\") if p]
    where = os.path.join(prefix, "drive_c")
    made = []
    for part in parts[:-1]:
        match = next((n for n in os.listdir(where) if n.lower() == part.lower()), None)
        where = os.path.join(where, match or part)
        if match is None:
            os.mkdir(where)
            made.append(where)
    where = os.path.join(where, parts[-1])
    with open(where, "w", encoding="latin-1", newline="") as f:
        f.write(text)
    return [where] + made[::-1]


class FifoWriter(threading.Thread):
    """Writes the input octets into a FIFO once a reader has opened it. A program that never opens
    it, or stops reading early, leaves the writer to be released by finish()."""

    def __init__(self, path, data):
        super().__init__(daemon=True)
        self.path = path
        self.data = data

    def run(self):
        try:
            with open(self.path, "wb") as f:
                f.write(self.data)
        except BrokenPipeError:
            pass

    def finish(self):
        if self.is_alive():
            # A reader of our own lets an open that still waits go on; the write then fails.
            fd = os.open(self.path, os.O_RDONLY | os.O_NONBLOCK)
            self.join(1)
            os.close(fd)
        self.join(TIMEOUT_SECONDS)


def serve_fifo(path, data):
    writer = FifoWriter(path, data)
    writer.start()
    return writer


def run_case(case, binary, source_dir, scratch_root, wine=None):
    """Runs one case; returns its problems (none when it passed) and whether the run printed
    anything at all, on either stream."""
    scratch = tempfile.mkdtemp(prefix="case-", dir=scratch_root)
    bin_dir = os.path.join(scratch, "bin")
    work = os.path.join(scratch, "work")
    os.makedirs(bin_dir)
    os.makedirs(work)
    exe = os.path.join(bin_dir, "quorvane.exe" if wine else "quorvane")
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
    for name, octets in case.work_files:
        with open(os.path.join(work, name), "wb") as f:
            f.write(octets)

    # Under wine the placeholders stand for Windows paths, as a Windows user would give them.
    local = windows_path if wine else (lambda path: path)
    in_name = local(in_path)
    fifo = None
    if case.input_via == "named-pipe":
        if wine:
            in_name = "\\\\.\\pipe\\" + os.path.basename(scratch)
        else:
            in_name = fifo = os.path.join(scratch, "input.fifo")
            os.mkfifo(fifo)

    def expand(text):
        return (text.replace("{in}", in_name).replace("{dir}", local(scratch))
                .replace("{bin}", local(exe)).replace("{src}", local(source_dir))
                .replace("{work}", local(work)))

    argv = [expand(case.argv0) if case.argv0 else exe] + [expand(a) for a in case.args]
    env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin")}
    executable = exe
    if wine:
        # wine passes the program's full path as argument 0: the launcher sets the one asked for.
        if case.input_via == "named-pipe":
            # The pipe server makes the pipe, starts the program and serves it the input.
            if not wine.pipe_server or case.argv0:
                raise ValueError(f"case '{case.name}': a named pipe under wine needs "
                                 "--pipe-server and no argv0")
            argv = wine.command + [wine.pipe_server, in_name, windows_path(in_path),
                                   windows_path(exe),
                                   subprocess.list2cmdline([windows_path(exe)] + argv[1:])]
        elif case.argv0:
            if not wine.launcher:
                raise ValueError(f"case '{case.name}': argv0 under wine needs --launcher")
            argv = wine.command + [wine.launcher, windows_path(exe), subprocess.list2cmdline(argv)]
        else:
            argv = wine.command + argv
        executable = None
        env.update(wine.env)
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
    elif case.stdin == "closed":
        stdin_arg = None
    elif case.stdin != "none":
        raise ValueError(f"case '{case.name}': unknown stdin '{case.stdin}'")
    placed = []
    writer = serve_fifo(fifo, data) if fifo else None
    try:
        if wine:
            for name, text in case.placed.items():
                placed += place_windows_file(wine.prefix, name, text)
        stdin_kw = {"input": feed} if feed is not None else {"stdin": stdin_arg}
        if case.stdin == "closed":
            # Descriptor 0 closed in the child, as the shell's <&- leaves it.
            stdin_kw["preexec_fn"] = lambda: os.close(0)
        proc = subprocess.run(argv, executable=executable, cwd=work, env=env, **stdin_kw, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                              timeout=TIMEOUT_SECONDS)
    finally:
        if writer:
            writer.finish()
        if case.stdin == "file":
            stdin_arg.close()
        for made in placed:
            if os.path.isdir(made):
                os.rmdir(made)
            else:
                os.remove(made)

    platform = "windows" if wine else "linux"
    problems = []
    for stream, got in (("stdout", proc.stdout), ("stderr", proc.stderr)):
        variant = stream + " " + platform
        want = case.sections.get(variant, case.sections.get(stream, ""))
        got_text = got.decode("utf-8", errors="backslashreplace")
        if wine:
            # Compared as octets; shown as Latin-1 so that every octet stays visible.
            want = windows_bytes(want).decode("latin-1")
            got_text = got.decode("latin-1")
        else:
            want = PLATFORM_MARKUP.sub(r"\1", want).replace("{in}", in_name)
        if got_text != want:
            diff = difflib.unified_diff(show(want), show(got_text), "expected " + stream,
                                        "actual " + stream, lineterm="")
            problems.append("\n".join(diff))
    status = case.status
    if wine and case.status_windows is not None:
        # A Windows status has 32 bits; wine hands on only the low 8 of them, and 1 for a status
        # whose low 8 bits are all 0.
        status = case.status_windows & 0xFF or (1 if case.status_windows else 0)
    if proc.returncode != status:
        problems.append(f"exit status: expected {status}, got {proc.returncode}")
    for name in case.absent:
        if os.path.lexists(os.path.join(work, name)):
            problems.append(f"file {name}: left behind")
    if case.folder is not None and sorted(os.listdir(work)) != case.folder:
        problems.append(f"folder: expected {case.folder}, got {sorted(os.listdir(work))}")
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
    return problems, bool(proc.stdout or proc.stderr)


class WineSettings:
    def __init__(self, command, launcher, pipe_server, env, prefix):
        self.command = command
        self.launcher = launcher
        self.pipe_server = pipe_server
        self.env = env
        self.prefix = prefix


def wine_settings(options):
    command = shlex.split(options.wine)
    if not command:
        # Debian's wine64 package puts its loader outside PATH; the wine package links it.
        found = (shutil.which("wine64") or shutil.which("wine")
                 or next((p for p in ("/usr/lib/wine/wine64",) if os.access(p, os.X_OK)), None))
        if found is None:
            raise SystemExit("wine not found: install wine64 (or name it with --wine COMMAND)")
        command = [found]
    # wine needs its own variables and a home; the case's environment stays otherwise as on Linux.
    env = {name: value for name, value in os.environ.items()
           if name.startswith("WINE") or name in ("HOME", "USER", "LOGNAME")}
    env.setdefault("WINEDEBUG", "-all")
    # The case files are UTF-8: wine converts the arguments to the Windows code page from it.
    env.setdefault("LANG", "C.UTF-8")
    prefix = env.get("WINEPREFIX", os.path.join(os.path.expanduser("~"), ".wine"))
    launcher = os.path.abspath(options.launcher) if options.launcher else None
    pipe_server = os.path.abspath(options.pipe_server) if options.pipe_server else None
    return WineSettings(command, launcher, pipe_server, env, prefix)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--binary", required=True)
    parser.add_argument("--source-dir", default=os.path.dirname(os.path.dirname(
        os.path.dirname(os.path.abspath(__file__)))))
    parser.add_argument("--only", help="run only cases whose name contains this text")
    parser.add_argument("--wine", nargs="?", const="", metavar="COMMAND",
                        help="the binary is quorvane.exe: run it under wine (COMMAND, default "
                        "wine64 or wine, whichever is found)")
    parser.add_argument("--launcher", help="with --wine: the Windows program that starts "
                        "quorvane.exe with a given argument 0")
    parser.add_argument("--pipe-server", help="with --wine: the Windows program that serves the "
                        "input through a named pipe")
    parser.add_argument("case_files", nargs="+")
    options = parser.parse_args()

    binary = os.path.abspath(options.binary)
    source_dir = os.path.abspath(options.source_dir)
    wine = wine_settings(options) if options.wine is not None else None
    platform = "windows" if wine else "linux"
    passed = failed = skipped = reran = 0
    scratch_root = tempfile.mkdtemp(prefix="quorvane-e2e-")
    try:
        for path in options.case_files:
            for case in parse_cases(path):
                if options.only and options.only not in case.name:
                    continue
                if case.platform not in (None, platform):
                    skipped += 1
                    continue
                problems, printed = run_case(case, binary, source_dir, scratch_root, wine)
                if problems and wine and not printed:
                    # Under a loaded machine a wine start-up can fail before the program runs,
                    # leaving both streams empty: such a run is tried once more. A case that
                    # fails twice fails.
                    reran += 1
                    problems, printed = run_case(case, binary, source_dir, scratch_root, wine)
                if problems:
                    failed += 1
                    print(f"FAIL {os.path.basename(path)}:{case.line}: {case.name}")
                    for p in problems:
                        print("    " + p.replace("\n", "\n    "))
                else:
                    passed += 1
    finally:
        shutil.rmtree(scratch_root, ignore_errors=True)
    if wine:
        print(f"{reran} case{'' if reran == 1 else 's'} rerun after a run that printed nothing")
    if skipped:
        # A file of cases for the other platform only passes with nothing run.
        print(f"{passed} passed, {failed} failed, {skipped} skipped")
        return 1 if failed else 0
    print(f"{passed} passed, {failed} failed")
    return 1 if failed or passed == 0 else 0


if __name__ == "__main__":
    sys.exit(main())

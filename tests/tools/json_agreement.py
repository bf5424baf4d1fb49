#!/usr/bin/env python3
"""Holds the JSON output to the text dump of the same walk: for every input file under every
option set below, the items of `quorvane --json` (offset, header length, length, class, tag,
constructed, name, nesting) must be those of the text dump, the findings of each item and of
the run must be the text's error and warning lines that concern them, in number, message,
severity and order, the fatal stop must be the text's message, and the summaries and the exit
status must be the text's. Every JSON line must be strict JSON (UTF-8, no member twice, no NaN),
valid under the schema, and read by jq.

    tests/tools/json_agreement.py BINARY SCHEMA DIR_OR_FILE...

The items of the text: each item line is "OFFSET LENGTH: " (or "OFFSET NDEF: ") and two blanks
a nesting level before the item's name. Its header length, class, tag and form are read from
the header octets at that offset of the input file; for PEM text, whose offsets count in the
decoded block, from the header hex that a run with -h prints before the line (that run must be
the dump with those lines added). The header length is not taken from the next item's offset:
the content of an item that is cut short or runs past its parent would hide it.

The findings of the text: an error line stands one step deeper than the item it concerns, and
concerns the item last shown at that level; from the level where the text may move a deep
item's value and its lines nearer the margin to keep them within the line width (8, or less
beside a wide offset column), it concerns that item or one deeper on the path to the line. A
line at the left margin (a constructed item's inconsistent length, a finding of an item below
the -m limit) and a spurious end-of-contents mark (no item of its own) concern the innermost
item whose closing brace has not come yet, or the run when none is open. The text never shows a
deprecated OID (it only counts it), nor the label of an unrecognised primitive below the -m
limit: those findings are left out. A finding written with an item concerns it, or, when the
item stands at the last level shown, an item inside it; that of a spurious end-of-contents mark
names the mark's offset, inside the item.

With -s the JSON lists every finding of the run: it must give the lines of the text dump (run
without -s) in their order, each with the offset, tag and class of the item the text gives it
to (a mark's: its offset, tag 0, universal; the top level's length difference: the top-level
item's).

The default set, -s and the PEM sets run file by file; the other sets run over groups of small
files in one run each (the text then gives each file under its heading, and its summary line
with its name), so that the processes started stay few; a file whose text and JSON are those of
its default run is not compared again.

The schema check is made on every item object, and on every run object with its items left
out: the schema has no rule that spans levels, so each object is checked alone, and an object
met again is not checked again. The offsets and lengths, which the schema asks only to be
integers from a minimum on (checked before), are set to that minimum first, so that items alike
but for their place are checked once.

JOBS (default 8) processes; TIMEOUT (default 60) seconds per run. Prints each difference (at
most LIMIT, default 20) and exits 1 on any.
"""

import concurrent.futures
import json
import os
import re
import subprocess
import sys

OPTION_SETS = [
    ("default", []),
    ("-a", ["-a"]),
    ("-e", ["-e"]),
    ("-o -z", ["-o", "-z"]),
    ("-r -u", ["-r", "-u"]),
    ("-m3", ["-m3"]),
    ("--der", ["--der"]),
    # The names of the schemas: a component name, or a type's name, before the item's name.
    ("--names", ["--names"]),
    ("--names --der -a", ["--names", "--der", "-a"]),
    ("--schema=Certificate", ["--schema=Certificate"]),
]
# PEM text, and text the dump refuses as base64, is also read with --pem.
PEM_SETS = [
    ("--pem", ["--pem"]),
    ("--pem --der -a", ["--pem", "--der", "-a"]),
]
# A file larger than this is checked under each option set in a task of its own.
LARGE_FILE = 64 * 1024
# Small files are checked in groups of this many.
GROUP = 16
CLASSES = ["universal", "application", "context", "private"]
DISPLAY_LIMIT_DEFAULT = 80

ITEM = re.compile(rb"^( *\d+) +(-?\d+|NDF|NDEF|INDEF *): ( *)(.*)$")
HEADER_HEX = re.compile(rb"^ *<([0-9A-F]{2}(?: [0-9A-F]{2})*)>$")
CLOSING = re.compile(rb"^ +: ( *)\}$")
FINDING = re.compile(rb"^(?: +: ( *))?(Error|Warning): (.*)\.$")
UNRECOGNISED = re.compile(rb"^ +: ( *)Unrecognised primitive, hex value is:")
# An error line that follows an item line's text without a line end, as after the unused bits
# of an empty BIT STRING.
GLUED = re.compile(rb"^(.*?)( +: ( *)(Error|Warning): (.*)\.)$")
PEM_HEADING = re.compile(rb"^PEM block (\d+): (.*)$")
SUMMARY = re.compile(rb"^(\d+) warnings?, (\d+) errors?\.$")
LISTED_SUMMARY = re.compile(rb"^(.*): (\d+) warnings?, (\d+) errors?\.$")
UNRECOGNISED_MESSAGE = "Unrecognised primitive"
EOC_MESSAGE = "Spurious EOC in definite-length item"
# The width of the text dumps compared (standard output is no terminal).
LINE_WIDTH = 80

# How the text dump states each fatal stop: on which stream, around the message. The deep
# nesting stop is the dump's own error line.
FATAL_TEXT = {
    "data-invalid": ("stderr", "Error: {}."),
    "length-bad-field": ("stderr", "Error: {}."),
    "oid-too-long": ("stderr", "Error: {}."),
    "input-base64": ("stderr", "Error: {}."),
    "input-unreadable": ("stderr", "{}"),
    "extract-failed": ("stderr", "{}"),
    "input-seek": ("stderr", "{}."),
    "pem-temporary-file": ("stderr", "{}."),
    "item-nesting": (None, None),
}
NOTICES = ("config-missing", "config-old-style")


class Disagreement(Exception):
    pass


def run(binary, args, timeout):
    try:
        proc = subprocess.run([binary] + args, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, timeout=timeout)
    except subprocess.TimeoutExpired:
        raise Disagreement("quorvane %s timed out" % " ".join(args))
    return proc.stdout, proc.stderr, proc.returncode


def decode_header(octets):
    """(header length, class, tag, constructed) of the header at the start of octets, or None
    when they end inside it."""
    if not octets:
        return None
    first = octets[0]
    tag = first & 0x1F
    at = 1
    if tag == 0x1F:
        tag = 0
        while True:
            if at >= len(octets):
                return None
            tag = (tag << 7) | (octets[at] & 0x7F)
            at += 1
            if not octets[at - 1] & 0x80:
                break
    if at >= len(octets):
        return None
    lead = octets[at]
    at += 1
    if lead > 0x80:
        at += lead - 0x80
    if at > len(octets):
        return None
    return at, CLASSES[first >> 6], tag, bool(first & 0x20)


# ---- the text dump ----

class TextBlock:
    def __init__(self, number=0, label=b""):
        self.number = number
        self.label = label
        self.items = []     # (offset, length, depth, rest, header octets or None)
        # The error and warning lines in their order: (severity, message, the items they may
        # concern, None standing for the run).
        self.lines = []
        self.column_digits = None
        self.open = []      # (depth, item index) of the items whose closing brace is to come
        self.last_at = {}   # depth -> the index of the item last shown at that depth
        self.header_hex = None

    def add_item(self, offset, length, depth, rest, column_digits):
        if self.column_digits is None:
            self.column_digits = column_digits
        while self.open and self.open[-1][0] >= depth:
            self.open.pop()
        self.items.append((offset, length, depth, rest, self.header_hex))
        self.header_hex = None
        self.last_at[depth] = len(self.items) - 1
        if rest.endswith(b"{"):
            self.open.append((depth, len(self.items) - 1))

    def close(self, level):
        while self.open and self.open[-1][0] >= level:
            self.open.pop()

    def add_finding(self, severity, message, level):
        """An error or warning line, and the items it may concern. A line at the left margin,
        and a spurious end-of-contents mark (no item of its own), concern the innermost open
        item, or the run when none is open. An indented line concerns the item last shown at
        the level before its indentation; the text keeps deep items' values and their lines
        within the line width by moving them nearer the margin, so from the level where that
        may start on the line concerns that item or one deeper on the path to it."""
        if level is None or message == EOC_MESSAGE:
            candidates = [self.open[-1][1]] if self.open else [None]
        elif level < self.exact_levels():
            candidates = [self.last_at.get(level, -1)]
        else:
            path = [index for _, index in self.open]
            if self.items and len(self.items) - 1 not in path:
                path.append(len(self.items) - 1)
            candidates = [index for index in path if self.items[index][2] >= level]
            if level in self.last_at and self.last_at[level] not in candidates:
                candidates.append(self.last_at[level])
            candidates.sort(key=lambda index: -self.items[index][2])
        self.lines.append((severity, message, candidates))

    def exact_levels(self):
        """The levels below which a line's indentation is its item's: text is held within 8
        levels, and a hex row of 16 octets to what the line width leaves beside the column."""
        if self.column_digits is None:
            return 8
        row_width = 2 * self.column_digits + 5 + 3 * 16
        return min(8, (LINE_WIDTH - row_width) // 2)


def parse_finding_line(block, line, display_limit):
    """Takes an error or warning line, or the label of an unrecognised primitive; False when
    the line is neither."""
    # Past the -m limit the indentation is not written: a line of the last level shown stands
    # at the column alone.
    m = UNRECOGNISED.match(line)
    if m:
        indent = m.group(1)
        level = len(indent) // 2 - 1 if indent else display_limit - 1
        block.add_finding("error", UNRECOGNISED_MESSAGE, level)
        return True
    m = FINDING.match(line)
    if not m:
        return False
    indent, severity, message = m.groups()
    level = None
    if indent is not None:
        level = len(indent) // 2 - 1 if indent else display_limit - 1
    block.add_finding(severity.decode().lower(), message.decode("utf-8", "replace"), level)
    return True


def parse_text(stdout, display_limit):
    """The blocks of a text dump (one unless several PEM blocks are headed), and the lines that
    are none of the dump's own (a refusal on standard output)."""
    blocks = [TextBlock()]
    other = []
    for line in stdout.split(b"\n"):
        block = blocks[-1]
        m = ITEM.match(line)
        if m:
            offset, length, indent, rest = m.groups()
            glued = GLUED.match(rest)
            if glued:
                rest = glued.group(1)
            length = int(length) if length[-1:].isdigit() else None
            block.add_item(int(offset), length, len(indent) // 2, rest, len(m.group(1)))
            if glued:
                parse_finding_line(block, glued.group(2), display_limit)
            continue
        m = CLOSING.match(line)
        if m:
            block.close(len(m.group(1)) // 2 - 1)
            continue
        if parse_finding_line(block, line, display_limit):
            continue
        m = HEADER_HEX.match(line)
        if m:
            block.header_hex = bytes.fromhex(m.group(1).decode())
            continue
        m = PEM_HEADING.match(line)
        if m:
            if block.items or block.lines or len(blocks) > 1:
                blocks.append(TextBlock())
            blocks[-1].number = int(m.group(1))
            blocks[-1].label = m.group(2)
            continue
        if line and not line.startswith(b" "):
            other.append(line)
    return blocks, other


def parse_stderr(stderr):
    lines = stderr.split(b"\n")
    summary = None
    for line in lines:
        m = SUMMARY.match(line)
        if m:
            summary = (int(m.group(1)), int(m.group(2)))
    return summary, lines


# ---- the JSON output ----

def reject_constant(name):
    raise ValueError("not JSON: %s" % name)


def strict_object(pairs):
    members = dict(pairs)
    if len(members) != len(pairs):
        raise ValueError("a member twice in %s" % [k for k, _ in pairs])
    return members


def parse_json_lines(stdout):
    if not stdout.endswith(b"\n"):
        raise Disagreement("JSON: the output does not end with a line end: %r" % stdout[-80:])
    objects = []
    for number, line in enumerate(stdout[:-1].split(b"\n"), 1):
        try:
            text = line.decode("utf-8")
            objects.append(json.loads(text, object_pairs_hook=strict_object,
                                      parse_constant=reject_constant))
        except ValueError as e:
            raise Disagreement("JSON line %d is not strict JSON (%s): %r" % (number, e, line[:200]))
        if not isinstance(objects[-1], dict):
            raise Disagreement("JSON line %d is no object" % number)
    return objects


def flatten(items, depth, out):
    for item in items:
        out.append((item, depth))
        if isinstance(item.get("items"), list):
            flatten(item["items"], depth + 1, out)


def count_findings(flat, run_findings):
    counts = {"error": 0, "warning": 0}
    omitted = 0
    for item, _ in flat:
        for f in item.get("findings", []):
            counts[f.get("severity")] = counts.get(f.get("severity"), 0) + 1
        omitted += item.get("findingsOmitted", 0)
    for f in run_findings:
        if f.get("id") not in NOTICES:
            counts[f.get("severity")] = counts.get(f.get("severity"), 0) + 1
    return counts["warning"], counts["error"], omitted


def shown_findings(findings, item_offset):
    """The findings of an item as the text shows them."""
    out = []
    for f in findings:
        if f["id"] == "oid-deprecated":
            continue
        if f["id"] == "item-unrecognised" and item_offset is not None and f.get("offset") != item_offset:
            continue
        out.append((f["severity"], f["message"]))
    return out


# ---- the schema ----

# None: any integer (a length of 2^63 or more is negative, as the text dump shows it).
ABSTRACTED = {("item", "offset"): 0, ("item", "headerLength"): 2, ("item", "length"): None,
              ("finding", "offset"): 0, ("run", "offset"): 0}


def check_abstraction(schema):
    """The members set to their minimum before the schema check must be constrained by type and
    minimum alone (by type alone where any integer is one), and by no condition: else the check
    would not be the same."""
    defs = schema["$defs"]
    places = {"item": defs["item"], "finding": defs["finding"], "run": schema}
    for (place, member), minimum in ABSTRACTED.items():
        rule = {k: v for k, v in places[place]["properties"][member].items() if k != "description"}
        wanted = {"type"} if minimum is None else {"type", "minimum"}
        if rule.get("minimum") != minimum or set(rule) != wanted or \
                rule["type"] not in ("integer", ["integer", "null"]):
            sys.exit("schema: %s.%s is not constrained by type and minimum %s alone: %r" % (
                place, member, minimum, rule))
        conditions = json.dumps({k: v for k, v in places[place].items()
                                 if k in ("allOf", "anyOf", "oneOf", "not", "if", "then", "else")})
        if '"%s"' % member in conditions:
            sys.exit("schema: a condition of %s names %s" % (place, member))


def at_minimum(value, minimum):
    if type(value) is not int:
        return value
    if minimum is None:
        return 0
    return minimum if value >= minimum else value


def abstract_findings(findings):
    if not isinstance(findings, list):
        return findings
    return [dict(f, offset=at_minimum(f["offset"], 0)) if isinstance(f, dict) and "offset" in f
            else f for f in findings]


def item_key(item):
    node = dict(item)
    if isinstance(node.get("items"), list):
        node["items"] = []
    for member in ("offset", "headerLength", "length"):
        if member in node:
            node[member] = at_minimum(node[member], ABSTRACTED[("item", member)])
    if "findings" in node:
        node["findings"] = abstract_findings(node["findings"])
    return json.dumps(node, separators=(",", ":"))


def run_key(obj):
    node = dict(obj)
    if isinstance(node.get("items"), list):
        node["items"] = []
    if "offset" in node:
        node["offset"] = at_minimum(node["offset"], 0)
    if "findings" in node:
        node["findings"] = abstract_findings(node["findings"])
    return json.dumps(node, separators=(",", ":"))


# ---- one comparison ----

def header_fields(item_line, data):
    offset, _, _, _, header_hex = item_line
    octets = header_hex if data is None else data[offset:offset + 64]
    if octets is None:
        raise Disagreement("text: no header octets for the item at %d" % offset)
    fields = decode_header(octets)
    if fields is None:
        raise Disagreement("the header at %d is cut short" % offset)
    return fields


def compare_items(block, flat, data):
    if len(block.items) != len(flat):
        for i, (t, (j, depth)) in enumerate(zip(block.items, flat)):
            if (t[0], t[1], t[2]) != (j.get("offset"), j.get("length"), depth):
                raise Disagreement("item %d: text %r, JSON %r" % (
                    i, t[:4], (j.get("offset"), j.get("length"), depth, j.get("name"))))
        raise Disagreement("%d items in the text, %d in the JSON" % (len(block.items), len(flat)))
    for i, (t, (j, depth)) in enumerate(zip(block.items, flat)):
        header_length, cls, tag, constructed = header_fields(t, data)
        text = (t[0], header_length, t[1], cls, tag, constructed, t[2])
        got = tuple(j.get(k) for k in ("offset", "headerLength", "length", "class", "tag",
                                       "constructed")) + (depth,)
        if text != got or any(type(v) is bool for v in got[:3] + got[4:5]):
            raise Disagreement("item %d: text (offset, headerLength, length, class, tag, "
                               "constructed, depth) %r, JSON %r" % (i, text, got))
        if not isinstance(j.get("name"), str) or not shows_name(t[3], j):
            raise Disagreement("item %d at %d: the text shows %r, JSON name %r, field %r, type "
                               "%r, named %r" % (i, t[0], t[3][:60], j.get("name"), j.get("field"),
                                                 j.get("type"), j.get("named")))


def shows_name(line, j):
    """The item line begins with the item's name; with --names, after its component name where
    it has one, else after its type's name or nothing (a type names only the top item and an
    item reached through an open type). A named number stands at the end of the line."""
    name = j["name"].encode()
    field, type_name, named = j.get("field"), j.get("type"), j.get("named")
    if field is not None:
        shown = line.startswith(field.encode() + b" " + name)
    else:
        shown = line.startswith(name) or (
            type_name is not None and line.startswith(type_name.encode() + b" " + name))
    if isinstance(named, str) and j.get("tag") in (2, 10) and j.get("class") == "universal":
        shown = shown and line.endswith(b" (" + named.encode() + b")")
    return shown


def assign_findings(block, flat, run_findings, limit):
    """Gives each error or warning line of the text the JSON finding it is: the next finding of
    one of the items the line may concern (TextBlock.add_finding), the deepest first. Returns
    the item index (None: the run) of each line."""
    pending = {i: shown_findings(item.get("findings", []), item.get("offset"))
               for i, (item, _) in enumerate(flat)}
    pending[None] = shown_findings(run_findings, None)
    taken = {i: 0 for i in pending}
    assigned = []
    for severity, message, candidates in block.lines:
        for index in candidates:
            queue = pending.get(index, [])
            if taken.get(index, 0) < len(queue) and queue[taken[index]] == (severity, message):
                taken[index] += 1
                assigned.append(index)
                break
        else:
            raise Disagreement("the text line %r concerns none of the items %r: their next JSON "
                               "findings %r" % (
                                   (severity, message),
                                   [flat[i][0].get("offset") if i is not None else "run"
                                    for i in candidates if i in pending],
                                   [pending[i][taken[i]:taken[i] + 1] for i in candidates
                                    if i in pending]))
    for index, queue in pending.items():
        if taken[index] < len(queue):
            raise Disagreement("JSON findings of %s not in the text: %r" % (
                "the run" if index is None else "the item at %s" % flat[index][0].get("offset"),
                queue[taken[index]:]))
    # Each finding of an item concerns it, or, when the item stands at the last level shown,
    # one inside it; a spurious end-of-contents mark inside it names the mark's offset.
    for (item, depth), following in zip(flat, next_offsets(flat)):
        for f in item.get("findings", []):
            inside = within(item, following, f.get("offset"))
            if f.get("id") == "eoc-spurious":
                if not inside:
                    raise Disagreement("a mark's finding %r of the item at %d" % (
                        f, item["offset"]))
            elif f.get("offset") != item["offset"] and not (depth == limit - 1 and inside):
                raise Disagreement("a finding %r of the item at %d" % (f, item["offset"]))
    return assigned


def next_offsets(flat):
    """The offset of the first item after each item's content, None for the last ones."""
    following = [None] * len(flat)
    waiting = []
    for j, (item, depth) in enumerate(flat):
        while waiting and flat[waiting[-1]][1] >= depth:
            following[waiting.pop()] = item["offset"]
        waiting.append(j)
    return following


def within(item, following, offset):
    """Whether offset lies after the start of item and before the item that follows it (an item
    inside may run past the end its length gives)."""
    if type(offset) is not int or offset <= item["offset"]:
        return False
    return following is None or offset < following


def compare_listed_findings(block, run_findings, assigned, flat, limit):
    """-s: every finding in the run's list, in the order of the text's lines, each with the
    offset, tag and class of the item the text gives it to."""
    listed = [f for f in run_findings if f["id"] != "oid-deprecated"]
    lines = [(severity, message) for severity, message, _ in block.lines]
    if [(f["severity"], f["message"]) for f in listed] != lines:
        raise Disagreement("-s: the findings listed %r, the text's lines %r" % (
            [f["message"] for f in listed][:8], [m for _, m in lines][:8]))
    following = next_offsets(flat)
    top_level = {item["offset"]: item for item, depth in flat if depth == 0}
    for f, index in zip(listed, assigned):
        if f["id"] == "eoc-spurious":
            # The mark is no item of its own: its offset, tag 0 and the universal class.
            if (f.get("tag"), f.get("class")) != (0, "universal") or not (
                    index is None or within(flat[index][0], following[index], f.get("offset"))):
                raise Disagreement("-s: the mark's finding %r" % f)
            continue
        if index is None:
            # The top level's length difference concerns the item that ended it; trailing data
            # no item.
            item = top_level.get(f.get("offset"))
            if "tag" in f and (item is None or (f["tag"], f.get("class")) != (item["tag"],
                                                                               item["class"])):
                raise Disagreement("-s: a finding of the run %r concerns no top-level item" % f)
            continue
        item, depth = flat[index]
        # An item below the -m limit is not written: its findings go to the item around it.
        if f.get("offset") != item["offset"] and depth == limit - 1 and \
                within(item, following[index], f.get("offset")):
            continue
        if (f.get("offset"), f.get("tag"), f.get("class")) != (item["offset"], item["tag"],
                                                               item["class"]):
            raise Disagreement("-s: finding %r concerns the item at %d (tag %d, %s)" % (
                f, item["offset"], item["tag"], item["class"]))


def shown_label(label):
    """A PEM label as the text heading shows it: each octet that is not printable as '.'."""
    return bytes(c if 0x20 <= c <= 0x7E else ord(".") for c in label.encode())


def compare_fatal(obj, stdout_other, stderr_lines):
    fatal = obj.get("fatal")
    if fatal is None:
        return
    stream, form = FATAL_TEXT.get(fatal["id"], ("stdout", "{}."))
    if stream is None:
        return
    line = form.format(fatal["message"]).encode()
    lines = stdout_other if stream == "stdout" else stderr_lines
    if line not in lines:
        raise Disagreement("fatal %r: no line %r on standard %s" % (fatal, line, stream[3:]))
    if stream == "stdout":
        stdout_other.remove(line)


def display_limit(options):
    limit = DISPLAY_LIMIT_DEFAULT
    for option in options:
        if option.startswith("-m"):
            limit = int(option[2:])
    return limit


def compare_objects(path, name, options, data, text_out, summary, stderr_lines, objects, keys,
                    pem=False, companion=None):
    """Compares the JSON objects of one input with its text dump (standard output, the summary
    line or None, and the lines of standard error that may hold its fatal message). With -s,
    companion is what the run without -s gave. Returns the items of each object and the items
    the text's lines were given to."""
    listing = "-s" in options
    blocks, other = parse_text(text_out, display_limit(options))
    if pem:
        blocks = [b for b in blocks if b.items or b.lines or b.number]
    if not objects:
        raise Disagreement("no JSON object")
    # A refusal before any item of a block (a bad PEM block, none at all) is an object of its
    # own; the text has its line alone.
    last = objects[-1]
    if "fatal" in last and not last.get("items") and len(objects) == len(blocks) + 1:
        blocks.append(TextBlock(last.get("block", 0), shown_label(last.get("label", ""))))
    if len(blocks) != len(objects) and not (len(blocks) == 1 and not blocks[0].items and
                                            not blocks[0].lines and len(objects) == 1):
        raise Disagreement("%d text blocks, %d JSON objects" % (len(blocks), len(objects)))
    totals = [0, 0]
    results = []
    for k, (block, obj) in enumerate(zip(blocks, objects)):
        keys[("run", run_key(obj))] = (path, name)
        if obj.get("input") != path or obj.get("offset") != 0:
            raise Disagreement("object %d: input %r offset %r" % (k, obj.get("input"),
                                                                    obj.get("offset")))
        refusal = "fatal" in obj and not obj.get("items") and "block" not in obj
        if pem and not refusal and obj.get("block") != (block.number or k + 1):
            raise Disagreement("object %d: block %r, the text's %r" % (k, obj.get("block"),
                                                                      block.number))
        if block.number and shown_label(obj.get("label", "")) != block.label:
            raise Disagreement("object %d: label %r, the text's %r" % (k, obj.get("label"),
                                                                      block.label))
        run_findings = obj.get("findings", [])
        flat = []
        if listing:
            if "items" in obj:
                raise Disagreement("-s: an object with items")
            if companion is None or k >= len(companion):
                raise Disagreement("-s: the run without -s did not agree")
            compare_listed_findings(block, run_findings, companion[k][1], companion[k][0],
                                    display_limit([o for o in options if o != "-s"]))
        else:
            flatten(obj.get("items", []), 0, flat)
            compare_items(block, flat, data)
            results.append((flat, assign_findings(block, flat, run_findings,
                                                  display_limit(options))))
            for item, _ in flat:
                keys[("item", item_key(item))] = (path, name)
        warnings, errors, omitted = count_findings(flat, run_findings)
        s = obj.get("summary", {})
        if not omitted and (s.get("warnings"), s.get("errors")) != (warnings, errors):
            raise Disagreement("object %d: summary %r, its findings count %d warnings, %d errors"
                               % (k, s, warnings, errors))
        totals[0] += s.get("warnings", 0)
        totals[1] += s.get("errors", 0)
        compare_fatal(obj, other, stderr_lines)
        if "fatal" in obj and k != len(objects) - 1:
            raise Disagreement("a fatal stop in object %d, not the last" % k)
    stopped = "fatal" in objects[-1]
    # A bad PEM block after blocks that were dumped ends the run with its summary, in which it
    # counts as one error more.
    if stopped and objects[-1]["fatal"]["id"] == "pem-bad-block" and objects[-1].get("block") > 1:
        stopped = False
        totals[1] += 1
    if stopped != (summary is None):
        raise Disagreement("text summary %r, JSON fatal %r" % (summary, objects[-1].get("fatal")))
    if summary is not None and tuple(totals) != summary:
        raise Disagreement("summary: text %r, JSON %r" % (summary, tuple(totals)))
    if other:
        raise Disagreement("text lines not accounted for: %r" % other[:3])
    return results


def json_run(binary, args, timeout):
    stdout, stderr, status = run(binary, ["--json"] + args, timeout)
    if stderr:
        raise Disagreement("--json writes on standard error: %r" % stderr[:200])
    return stdout, parse_json_lines(stdout), status


def compare_run(path, name, options, binary, timeout, data, text_run, keys, pem=False,
                companion=None):
    """Compares the JSON run of options on one input with its text run. Returns the JSON lines
    and what compare_objects returns."""
    stdout, objects, status = json_run(binary, options + [path], timeout)
    text_out, text_err, text_status = text_run
    if status != text_status:
        raise Disagreement("exit status: text %d, JSON %d" % (text_status, status))
    summary, stderr_lines = parse_stderr(text_err)
    return stdout, compare_objects(path, name, options, data, text_out, summary, stderr_lines,
                                   objects, keys, pem, companion)


def split_listed_text(paths, stdout, stderr):
    """The text of a run over several files, each file's part: its standard output under its
    heading, its summary line (a dump that stopped has one too), and the lines of standard error
    since the summary line before, where its fatal message stands."""
    outputs = {path: [] for path in paths}
    headings = {b"==> %s <==" % path.encode(): path for path in paths}
    current = None
    for line in stdout.split(b"\n"):
        if line in headings:
            current = headings.pop(line)
            continue
        if current is None:
            raise Disagreement("text before the first heading: %r" % line[:100])
        outputs[current].append(line)
    summaries = {}
    gaps = {}
    gap = []
    waiting = list(paths)
    for line in stderr.split(b"\n"):
        m = LISTED_SUMMARY.match(line)
        name = m.group(1).decode("utf-8", "replace") if m else None
        if m and name in waiting:
            summaries[name] = (int(m.group(2)), int(m.group(3)))
            while waiting:
                path = waiting.pop(0)
                gaps[path] = gap
                if path == name:
                    break
            gap = []
            continue
        if line:
            gap.append(line)
    for path in waiting:
        gaps[path] = gap
    return {path: (b"\n".join(outputs[path]), summaries.get(path), gaps[path]) for path in paths}


def compare_listed(paths, name, options, binary, timeout, keys, failures, defaults):
    """One option set over several files in one run, the text and the JSON; returns the JSON
    lines. A file whose text and JSON are those of its default run is not compared again."""
    if len(paths) == 1:
        with open(paths[0], "rb") as f:
            data = f.read()
        try:
            return compare_run(paths[0], name, options, binary, timeout, data,
                               run(binary, options + paths, timeout), keys)[0]
        except Disagreement as e:
            failures.append("[%s] %s: %s" % (name, paths[0], e))
            return b""
    label = "%s, %d files in one run" % (name, len(paths))
    try:
        text_out, text_err, text_status = run(binary, options + paths, timeout)
        stdout, objects, status = json_run(binary, options + paths, timeout)
        if status != text_status:
            raise Disagreement("exit status: text %d, JSON %d" % (text_status, status))
        texts = split_listed_text(paths, text_out, text_err)
    except Disagreement as e:
        failures.append("[%s] %s ...: %s" % (label, paths[0], e))
        return b""
    by_input = {path: [] for path in paths}
    lines_of = {path: [] for path in paths}
    for obj, line in zip(objects, stdout.split(b"\n")):
        if obj.get("input") not in by_input:
            failures.append("[%s] %s ...: an object of input %r" % (label, paths[0],
                                                                    obj.get("input")))
            return stdout
        by_input[obj["input"]].append(obj)
        lines_of[obj["input"]].append(line)
    for path in paths:
        if defaults.get(path) == (texts[path][0], texts[path][1], lines_of[path]) and \
                texts[path][1] is not None:
            continue
        with open(path, "rb") as f:
            data = f.read()
        out, summary, gap = texts[path]
        try:
            # A file whose dump stopped has its line too, with the one error it adds to the
            # totals; a dump of its own has none.
            stopped = bool(by_input[path]) and "fatal" in by_input[path][-1]
            if stopped and summary != (0, 1):
                raise Disagreement("stopped, its line %r, not (0, 1)" % (summary,))
            if stopped:
                summary = None
            compare_objects(path, name, options, data, out, summary, gap, by_input[path], keys)
        except Disagreement as e:
            failures.append("[%s] %s: %s" % (label, path, e))
    return stdout


def check_file(task):
    """Checks one file under the option sets named (the default set brings -s and the PEM sets
    along); returns the differences and the objects for the schema check."""
    binary, path, timeout, names = task[:4]
    failures = []
    keys = {}
    lines = []
    with open(path, "rb") as f:
        data = f.read()

    def attempt(name, fn):
        try:
            out, results = fn()
            lines.append(out)
            return results
        except Disagreement as e:
            failures.append("[%s] %s: %s" % (name, path, e))
            return None

    text_runs = {}
    results = {}
    for name, options in OPTION_SETS:
        if name not in names:
            continue
        try:
            text_runs[name] = run(binary, options + [path], timeout)
        except Disagreement as e:
            failures.append("[%s] %s: %s" % (name, path, e))
            continue
        results[name] = attempt(name, lambda: compare_run(path, name, options, binary, timeout,
                                                          data, text_runs[name], keys))
    if "default" not in text_runs:
        return failures + check_with_jq(path, lines), keys
    if len(task) > 4 and results["default"] is not None:
        # What a run over several files must give for this one to be the same.
        out, err, _ = text_runs["default"]
        task[4][path] = (out, parse_stderr(err)[0], lines[0][:-1].split(b"\n"))
    attempt("-s", lambda: compare_run(path, "-s", ["-s"], binary, timeout, data,
                                      text_runs["default"], keys, companion=results["default"]))
    base64_refused = b"appears to be a base64-encoded" in text_runs["default"][1]
    if b"-----BEGIN" in data or base64_refused:
        for name, options in PEM_SETS:
            # The offsets count in the decoded block: header octets from the -h dump.
            try:
                text = run(binary, ["-h"] + options + [path], timeout)
                same_items(run(binary, options + [path], timeout), text)
            except Disagreement as e:
                failures.append("[%s] %s: %s" % (name, path, e))
                continue
            found = attempt(name, lambda: compare_run(path, name, options, binary, timeout, None,
                                                      text, keys, pem=True))
            attempt(name + " -s", lambda: compare_run(path, name + " -s", options + ["-s"],
                                                      binary, timeout, None, text, keys,
                                                      pem=True, companion=found))
    return failures + check_with_jq(path, lines), keys


def check_files(task):
    """Several small files: the default set, -s and the PEM sets file by file, the other sets
    over all of them in one run each."""
    binary, paths, timeout = task
    failures = []
    keys = {}
    defaults = {}
    for path in paths:
        found, file_keys = check_file((binary, path, timeout, ["default"], defaults))
        failures += found
        keys.update(file_keys)
    lines = []
    for name, options in OPTION_SETS:
        if name != "default":
            lines.append(compare_listed(paths, name, options, binary, timeout, keys, failures,
                                        defaults))
    return failures + check_with_jq(paths[0] + " ...", lines), keys


def same_items(plain, with_header):
    """-h adds header lines and changes nothing else."""
    lines = with_header[0].split(b"\n")
    stripped = b"\n".join(line for line in lines if not HEADER_HEX.match(line))
    if (stripped, with_header[1], with_header[2]) != plain:
        raise Disagreement("the dump with -h is not the dump with header lines added")


def check_with_jq(path, outputs):
    """jq reads every line as an object."""
    text = b"".join(outputs)
    count = text.count(b"\n")
    proc = subprocess.run(["jq", "-r", 'if type == "object" then "ok" else "no object" end'],
                          input=text, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    answers = proc.stdout.split(b"\n")[:-1]
    if proc.returncode != 0 or answers != [b"ok"] * count:
        return ["[jq] %s: jq reads %d of %d lines as objects: %r" % (
            path, answers.count(b"ok"), count, proc.stderr[:200])]
    return []


# ---- the schema check of the objects gathered ----

SCHEMA = None


def init_schema(schema_path):
    global SCHEMA
    import jsonschema
    with open(schema_path) as f:
        schema = json.load(f)
    jsonschema.Draft202012Validator.check_schema(schema)
    SCHEMA = {
        "run": jsonschema.Draft202012Validator(schema),
        "item": jsonschema.Draft202012Validator({"$schema": schema["$schema"],
                                                 "$defs": schema["$defs"],
                                                 "$ref": "#/$defs/item"}),
    }


def validate_keys(chunk):
    failures = []
    for kind, key, where in chunk:
        errors = list(SCHEMA[kind].iter_errors(json.loads(key)))
        if errors:
            failures.append("[%s] %s: schema: %s at %s in %s" % (
                where[1], where[0], errors[0].message[:200],
                "/".join(str(p) for p in errors[0].absolute_path), key[:300]))
    return failures


def call(task):
    function, argument = task
    return function(argument)


def main():
    if len(sys.argv) < 4:
        sys.exit(__doc__)
    binary, schema_path = os.path.abspath(sys.argv[1]), sys.argv[2]
    with open(schema_path) as f:
        check_abstraction(json.load(f))
    files = []
    for place in sys.argv[3:]:
        if os.path.isdir(place):
            files += [os.path.join(d, n) for d, _, names in os.walk(place) for n in names
                      if n != "SOURCES.md"]
        else:
            files.append(place)
    # The largest first, so that none is left running alone at the end.
    files.sort(key=lambda p: -os.path.getsize(p))
    jobs = int(os.environ.get("JOBS", "8"))
    timeout = int(os.environ.get("TIMEOUT", "60"))
    limit = int(os.environ.get("LIMIT", "20"))
    failures = []
    keys = {}
    with concurrent.futures.ProcessPoolExecutor(max_workers=jobs, initializer=init_schema,
                                                initargs=(schema_path,)) as pool:
        # A large file is checked under each option set apart, so that its sets run side by side;
        # small files in groups, each set but the default over a group in one run.
        large = [path for path in files if os.path.getsize(path) > LARGE_FILE]
        small = [path for path in files if os.path.getsize(path) <= LARGE_FILE]
        tasks = [(check_file, (binary, path, timeout, [name])) for path in large
                 for name, _ in OPTION_SETS]
        tasks += [(check_files, (binary, small[i:i + GROUP], timeout))
                  for i in range(0, len(small), GROUP)]
        for found, file_keys in pool.map(call, tasks):
            failures += found
            for key, where in file_keys.items():
                keys.setdefault(key, where)
        entries = [(kind, key, where) for (kind, key), where in keys.items()]
        chunks = [entries[i:i + 500] for i in range(0, len(entries), 500)]
        for found in pool.map(validate_keys, chunks):
            failures += found
    for failure in failures[:limit]:
        print("FAIL " + failure)
    print("JSON agreement: %d files, %d option sets, %d objects checked against the schema, "
          "%d differ" % (len(files), len(OPTION_SETS) + 1, len(keys), len(failures)))
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()

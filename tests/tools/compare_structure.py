#!/usr/bin/env python3
"""Compares the item structure that quorvane -e shows with what `openssl asn1parse -i` shows:
the same items, in the same order, at the same offsets, depths and lengths, with the same tags."""

import re
import subprocess
import sys

UNIVERSAL = {
    "BOOLEAN": "BOOLEAN", "INTEGER": "INTEGER", "BIT STRING": "BIT STRING",
    "OCTET STRING": "OCTET STRING", "NULL": "NULL", "OBJECT IDENTIFIER": "OBJECT",
    "UTF8String": "UTF8STRING", "SEQUENCE": "SEQUENCE", "SET": "SET",
    "NumericString": "NUMERICSTRING", "PrintableString": "PRINTABLESTRING",
    "TeletexString": "T61STRING", "IA5String": "IA5STRING", "UTCTime": "UTCTIME",
    "GeneralizedTime": "GENERALIZEDTIME", "VisibleString": "VISIBLESTRING",
    "BMPString": "BMPSTRING", "ENUMERATED": "ENUMERATED", "UniversalString": "UNIVERSALSTRING",
    "GeneralString": "GENERALSTRING", "GraphicString": "GRAPHICSTRING",
}
CLASSES = {"APPLICATION": "appl", "PRIVATE": "priv"}

LINE = re.compile(r"^\s*(\d+)\s+(\d+|NDF|NDEF|INDEF\s*): ( *)(.*)$")


def quorvane_items(binary, path):
    out = subprocess.run([binary, "-e", path], capture_output=True, check=False).stdout
    items = []
    for raw in out.decode("utf-8", "replace").splitlines():
        m = LINE.match(raw)
        if not m:
            continue
        offset, length, indent, rest = m.groups()
        depth = len(indent) // 2
        label = None
        bracket = re.match(r"\[(APPLICATION |PRIVATE )?(\d+)\]", rest)
        if bracket:
            cls = CLASSES.get((bracket.group(1) or "").strip(), "cont")
            label = f"{cls} [ {bracket.group(2)} ]"
        else:
            for name in sorted(UNIVERSAL, key=len, reverse=True):
                if rest.startswith(name):
                    label = UNIVERSAL[name]
                    break
        length = "inf" if not length.isdigit() else length
        items.append((int(offset), depth, length, label))
    return items


OPENSSL = re.compile(r"^\s*(\d+):d=\s*(\d+)\s+hl=\s*(\d+)\s+l=\s*(\d+|inf)\s+(?:prim|cons):\s*(.*?)\s*(?::|$)")


def openssl_items(path):
    out = subprocess.run(["openssl", "asn1parse", "-inform", "DER", "-i", "-in", path],
                         capture_output=True, check=True).stdout
    items = []
    for raw in out.decode("utf-8", "replace").splitlines():
        m = OPENSSL.match(raw)
        if not m:
            continue
        offset, depth, _hl, length, name = m.groups()
        if name == "EOC":
            continue
        items.append((int(offset), int(depth), length, name.replace("[HEX DUMP]", "").strip()))
    return items


def main():
    binary = sys.argv[1]
    failed = 0
    for path in sys.argv[2:]:
        ours = quorvane_items(binary, path)
        theirs = openssl_items(path)
        if ours != theirs or not ours:
            failed += 1
            print(f"FAIL {path}: structures differ")
            for i, (a, b) in enumerate(zip(ours + [None] * len(theirs), theirs + [None] * len(ours))):
                if a != b:
                    print(f"    item {i}: quorvane {a}, openssl {b}")
                    break
        else:
            print(f"ok   {path}: {len(ours)} items")
    print(f"{len(sys.argv) - 2 - failed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())

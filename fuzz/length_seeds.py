#!/usr/bin/env python3
"""Writes seeds with lengths of 2^63 and more into a directory: one header of eight length octets
in every class and form, for the tag numbers with a printer of their own, a context-specific and
an application one, and a high tag number, each at the top level and inside a SEQUENCE, followed
by content octets that a printer would take for text, for a BIT STRING and for items. Random
mutation seldom reaches a length whose top bit is set and whose low bits are not zero."""

import os
import sys

# 2^63, 2^63 + 2^31 - 1, A0 00 05 ..., 2^64 - 1, and 2^63 - 1 (the largest length that is not
# negative, whose sums with a position or a header length pass the range).
LENGTHS = [
    bytes.fromhex("8000000000000000"),
    bytes.fromhex("800000007FFFFFFF"),
    bytes.fromhex("A000050505050505"),
    bytes.fromhex("FFFFFFFFFFFFFFFF"),
    bytes.fromhex("7FFFFFFFFFFFFFFF"),
]
TAG_NUMBERS = [0, 1, 2, 3, 4, 5, 6, 9, 10, 12, 16, 17, 19, 20, 23, 24, 28, 30]
CONTENTS = [b"A" * 40, bytes([0x07]) + b"\x30\x00" * 8, b"\x05\x00\x02\x01\x05"]


def identifiers():
    for tag_class in (0x00, 0x40, 0x80, 0xC0):
        for constructed in (0x00, 0x20):
            for number in TAG_NUMBERS:
                yield bytes([tag_class | constructed | number])
            # Tag number 1920 in the high form.
            yield bytes([tag_class | constructed | 0x1F, 0x8F, 0x00])


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: length_seeds.py OUT_DIR")
    out_dir = sys.argv[1]
    os.makedirs(out_dir, exist_ok=True)
    written = 0
    for identifier in identifiers():
        for index, length in enumerate(LENGTHS):
            content = CONTENTS[index % len(CONTENTS)]
            item = identifier + b"\x88" + length + content
            for seed in (item, b"\x30" + bytes([len(item)]) + item):
                name = f"length-{seed[:14].hex()}-{len(seed)}"
                with open(os.path.join(out_dir, name), "wb") as f:
                    f.write(seed)
                written += 1
    print(f"{written} seeds of lengths of 2^63 and more")


if __name__ == "__main__":
    main()

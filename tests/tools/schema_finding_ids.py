#!/usr/bin/env python3
"""The finding ids the JSON schema admits are those of the program's finding table: every id in
the order of the table, the warnings among them, and those that stop a run.

    tests/tools/schema_finding_ids.py SCHEMA src/findings/findings.cpp
"""

import json
import re
import sys

ROW = re.compile(r'\{"([a-z0-9-]+)",\s*(SEVERITY_ERROR|SEVERITY_WARNING),\s*(PLACE_\w+),')


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    with open(sys.argv[1]) as f:
        defs = json.load(f)["$defs"]
    with open(sys.argv[2]) as f:
        source = f.read()
    table = source[source.index("kFindings[] = {"):]
    table = table[:table.index("\n};")]
    rows = ROW.findall(table)
    # Every row of the table is one finding: a row the pattern missed would go unchecked.
    if not rows or len(rows) != table.count('\n    {"'):
        sys.exit("FAIL %d rows read from the finding table, which has %d" % (
            len(rows), table.count('\n    {"')))
    expected = {
        "findingId": [row[0] for row in rows],
        "warningId": [row[0] for row in rows if row[1] == "SEVERITY_WARNING"],
        "fatalId": [row[0] for row in rows if row[2] == "PLACE_FATAL"],
    }
    failed = 0
    for name, ids in expected.items():
        if len(set(ids)) != len(ids):
            print("FAIL an id twice in the table: %s" % ids)
            failed = 1
        got = defs[name]["enum"]
        if got != ids:
            print("FAIL $defs/%s: the schema and the table differ in %s" % (
                name, sorted(set(got) ^ set(ids)) or "their order"))
            failed = 1
        else:
            print("ok   $defs/%s: %d ids" % (name, len(ids)))
    sys.exit(failed)


if __name__ == "__main__":
    main()

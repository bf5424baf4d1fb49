#!/usr/bin/env bash
# A definite first item of exactly 177,545 octets (the value of the top level's starting budget)
# is walked like one of any other size. The input is a SEQUENCE in primitive form of 5 + 177,540
# octets, whose content is 59,180 INTEGERs of three octets: after the SEQUENCE's error the walk
# reads them as the following items of the top level, which they fill to its end. The whole
# stdout, stderr and exit status are compared with the dump written out here line by line.
set -euo pipefail
build=$(cd "$1" && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cd "$tmp"

python3 - <<'PY'
COUNT = 59180
content = b"".join(bytes([0x02, 0x01, i % 100]) for i in range(COUNT))
assert len(content) == 177540
# 10: universal SEQUENCE, primitive; 83 02 B5 84: a length of 177,540 in three octets.
header = bytes([0x10, 0x83, 0x02, 0xB5, 0x84])
data = header + content
assert len(data) == 177545
open("input.der", "wb").write(data)

# 177,545 octets take six digits in the column ("%6ld %6ld: "); the blank column is as wide.
lines = ["     0 177540: SEQUENCE",
         "             :   Error: SEQUENCE has invalid primitive encoding."]
for i in range(COUNT):
    lines.append("%6d %6d: INTEGER %d" % (5 + 3 * i, 1, i % 100))
open("expected.out", "w").write("\n".join(lines) + "\n")
# Nothing follows the last INTEGER: no trailing-data warning; one error, the SEQUENCE's.
open("expected.err", "w").write("\n0 warnings, 1 error.\n")
PY

# An empty database beside the program, so that the search prints no notice.
cp "$build/quorvane" ./quorvane
: >quorvane.cfg
status=0
./quorvane input.der >actual.out 2>actual.err || status=$?
fail=0
if cmp -s expected.out actual.out; then
  echo "ok   stdout: the SEQUENCE, its error and all 59,180 INTEGERs"
else
  echo "FAIL stdout differs:"
  diff expected.out actual.out | head -20 || true
  fail=1
fi
if cmp -s expected.err actual.err; then
  echo "ok   stderr: 0 warnings, 1 error"
else
  echo "FAIL stderr differs:"
  diff expected.err actual.err | head -20 || true
  fail=1
fi
if [ "$status" = 1 ]; then
  echo "ok   exit status 1"
else
  echo "FAIL exit status $status, not 1"
  fail=1
fi
exit $fail

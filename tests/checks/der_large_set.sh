#!/usr/bin/env bash
# --der on SETs of 100,000 elements: a sorted SET draws no error, one pair swapped draws exactly
# one, naming the offset of the element out of order, for elements of 6 octets (decided by the
# octets kept of each) and of 102 octets that differ only after the first 96 (decided by reading
# again), from a file and through a pipe (short elements only: a pipe cannot be read again, and
# the long ones may be let pass there). Memory stays bounded: the peak resident set is below 4 MiB.
#
#   bash tests/checks/der_large_set.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
src=$(cd "$2" && pwd)
source "$src/tests/tools/need.sh"
need python3 python3
q="$build/quorvane"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# Writes NAME.der and NAME.offset (the offset of the element out of order, or none).
python3 - "$tmp" <<'PY'
import sys

def tlv(tag, content):
    n = len(content)
    if n < 0x80:
        length = bytes([n])
    else:
        octets = n.to_bytes((n.bit_length() + 7) // 8, "big")
        length = bytes([0x80 | len(octets)]) + octets
    return bytes([tag]) + length + content

def write(name, elements, swap):
    elements = list(elements)
    offset = "none"
    if swap is not None:
        elements[swap], elements[swap + 1] = elements[swap + 1], elements[swap]
    body = b"".join(elements)
    whole = tlv(0x31, body)
    if swap is not None:
        offset = str(len(whole) - len(body) + sum(len(e) for e in elements[:swap + 1]))
    open("%s/%s.der" % (sys.argv[1], name), "wb").write(whole)
    open("%s/%s.offset" % (sys.argv[1], name), "w").write(offset)

# FF first, so that no content is taken for an encapsulated item.
short = [tlv(0x04, b"\xff" + i.to_bytes(3, "big")) for i in range(100000)]
long = [tlv(0x04, b"\xff" * 96 + i.to_bytes(4, "big")) for i in range(100000)]
write("short_sorted", short, None)
write("short_swapped", short, 70000)
write("long_sorted", long, None)
write("long_swapped", long, 99998)
PY

failures=0
fail() {
  echo "FAIL: $1"
  failures=$((failures + 1))
}

# check NAME HOW: HOW is file or pipe.
check() {
  local name=$1 how=$2 expected out status=0
  expected=$(cat "$tmp/$name.offset")
  if [ "$how" = pipe ]; then
    cat "$tmp/$name.der" | "$q" --der - >"$tmp/out" 2>&1 || status=$?
  else
    "$q" --der "$tmp/$name.der" >"$tmp/out" 2>&1 || status=$?
  fi
  out=$(grep -c 'out of the order DER requires' "$tmp/out" || true)
  if [ "$expected" = none ]; then
    [ "$out" = 0 ] && [ "$status" = 0 ] || fail "$name ($how): $out order errors, status $status"
  else
    [ "$out" = 1 ] && [ "$status" = 1 ] || fail "$name ($how): $out order errors, status $status"
    grep -q "SET element at offset $expected is out of the order DER requires" "$tmp/out" ||
      fail "$name ($how): not reported at offset $expected"
  fi
  echo "ok   $name ($how)"
}

check short_sorted file
check short_swapped file
check long_sorted file
check long_swapped file
check short_sorted pipe
check short_swapped pipe
check long_sorted pipe

if [ -x /usr/bin/time ]; then
  for name in short_swapped long_swapped; do
    /usr/bin/time -v "$q" --der -s "$tmp/$name.der" >/dev/null 2>"$tmp/time" || true
    rss=$(awk -F': ' '/Maximum resident set size/ {print $2}' "$tmp/time")
    # A sanitizer build carries its own shadow memory.
    if ! grep -q __asan_init "$q"; then
      [ "$rss" -lt 4096 ] || fail "$name: peak resident set $rss KiB"
    fi
    echo "ok   $name: peak resident set $rss KiB"
  done
fi

[ "$failures" -eq 0 ] || exit 1
echo "passed"

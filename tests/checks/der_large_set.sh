#!/usr/bin/env bash
# --der on SETs of 100,000 elements: a sorted SET draws no error, one pair swapped draws exactly
# one, naming the offset of the element out of order, for elements of 6 octets (decided by the
# octets kept of each) and of 102 octets that differ only after the first 96 (decided by reading
# again), from a file and through a pipe. Memory stays bounded: the peak resident set is below
# 4 MiB.
#
# Then SETs of two large elements that differ only in their last octet, on every route the octets
# take: a file, a PEM file (decoded again from its text), PEM text through a pipe (held in memory,
# or past 1 MiB in a temporary file) and a pipe (the last 2 MiB read kept), in text and in JSON.
# Every route decides elements of up to 1 MiB; a pipe cannot keep larger ones, and says so with
# one warning in place of the error (or of silence, for a SET in order).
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

# Two elements of SIZE octets, header included, FF octets and a last octet that orders them;
# NAME.pem holds the same octets as PEM text, NAME.second the offset of the second element.
import base64

def pair(name, size, swap):
    content = size - 2
    while len(tlv(0x04, bytes(content))) > size:
        content -= 1
    elements = [tlv(0x04, b"\xff" * (content - 1) + bytes([last])) for last in (1, 2)]
    assert all(len(e) == size for e in elements)
    write(name, elements, 0 if swap else None)
    der = open("%s/%s.der" % (sys.argv[1], name), "rb").read()
    open("%s/%s.second" % (sys.argv[1], name), "w").write(str(len(der) - size))
    open("%s/%s.pem" % (sys.argv[1], name), "w").write(
        "-----BEGIN SET-----\n" + base64.encodebytes(der).decode() + "-----END SET-----\n")

for size in (20000, 40000, 1 << 20, 1500000):
    pair("pair%d_sorted" % size, size, False)
    pair("pair%d_swapped" % size, size, True)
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
check long_swapped pipe

# route NAME HOW ARGS...: runs the SET NAME as HOW gives it: file, pem (a PEM file), pem-pipe,
# pipe.
route() {
  local name=$1 how=$2
  shift 2
  case $how in
    file) "$q" --der "$@" "$tmp/$name.der" ;;
    pem) "$q" --der --pem "$@" "$tmp/$name.pem" ;;
    pem-pipe) cat "$tmp/$name.pem" | "$q" --der --pem "$@" - ;;
    pipe) cat "$tmp/$name.der" | "$q" --der "$@" - ;;
  esac
}

# check_pair NAME HOW EXPECTED: EXPECTED is error, none, or unchecked (the warning), the finding
# at the offset of the second element, in the text and once in the JSON, with its status.
check_pair() {
  local name=$1 how=$2 expected=$3 offset status=0 message id want_status=0
  offset=$(cat "$tmp/$name.second")
  case $expected in
    error)
      message="SET element at offset $offset is out of the order DER requires"
      id=der-set-order
      want_status=1
      ;;
    unchecked)
      message="Order of SET element at offset $offset not checked: too large to keep from a stream"
      id=der-set-order-unchecked
      ;;
    none) message= id= ;;
  esac
  route "$name" "$how" >"$tmp/out" 2>&1 || status=$?
  local lines
  lines=$(grep -c -e 'out of the order DER requires' -e 'not checked: too large' "$tmp/out" || true)
  if [ -z "$message" ]; then
    [ "$lines" = 0 ] && [ "$status" = 0 ] || fail "$name ($how): $lines order findings, status $status"
  else
    [ "$lines" = 1 ] && [ "$status" = "$want_status" ] && grep -qF "$message" "$tmp/out" ||
      fail "$name ($how): $lines order findings, status $status, not '$message'"
  fi
  status=0
  route "$name" "$how" --json -s >"$tmp/json" 2>&1 || status=$?
  python3 - "$tmp/json" "$id" "$offset" "$want_status" "$status" <<'PY' ||
import json, sys
path, finding_id, offset, want_status, status = sys.argv[1:]
objects = [json.loads(line) for line in open(path)]
found = [f for o in objects for f in o.get("findings", []) if f["id"].startswith("der-set-order")]
want = [(finding_id, int(offset))] if finding_id else []
got = [(f["id"], f["offset"]) for f in found]
if got != want or status != want_status:
    sys.exit("findings %s, status %s" % (got, status))
PY
    fail "$name ($how): JSON"
  echo "ok   $name ($how): $expected"
}

for size in 20000 40000 1048576; do
  for how in file pem pem-pipe pipe; do
    check_pair "pair${size}_swapped" $how error
    check_pair "pair${size}_sorted" $how none
  done
done
for how in file pem pem-pipe; do
  check_pair pair1500000_swapped $how error
  check_pair pair1500000_sorted $how none
done
check_pair pair1500000_swapped pipe unchecked
check_pair pair1500000_sorted pipe unchecked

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
  # Through a pipe the elements of 1 MiB are kept: 2 MiB more at most.
  cat "$tmp/pair1048576_swapped.der" |
    /usr/bin/time -v "$q" --der -s - >/dev/null 2>"$tmp/time" || true
  rss=$(awk -F': ' '/Maximum resident set size/ {print $2}' "$tmp/time")
  if ! grep -q __asan_init "$q"; then
    [ "$rss" -lt 6144 ] || fail "pair1048576_swapped (pipe): peak resident set $rss KiB"
  fi
  echo "ok   pair1048576_swapped (pipe): peak resident set $rss KiB"
fi

[ "$failures" -eq 0 ] || exit 1
echo "passed"

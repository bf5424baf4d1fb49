#!/usr/bin/env bash
# Inputs past 2 and 4 GiB, made as sparse files (the content octets are holes that read as
# zeros): every offset and length is shown as it is, the content that is not shown is passed
# over by seeking, and -s finds what the dump finds. Skipped where the file system cannot hold a
# sparse file. With QUORVANE_WINE set to a wine loader, the program is BUILD_DIR/quorvane.exe run
# under it (standard output and error then end their lines in CR LF, taken off here).
set -euo pipefail
build=$(cd "$1" && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cd "$tmp"

if [ -n "${QUORVANE_WINE:-}" ]; then
  cp "$build/quorvane.exe" ./quorvane.exe
  run() { "$QUORVANE_WINE" ./quorvane.exe "$@"; }
  input() { echo "Z:${tmp//\//\\}\\$1"; }
else
  cp "$build/quorvane" ./quorvane
  run() { ./quorvane "$@"; }
  input() { echo "$tmp/$1"; }
fi
# An empty database beside the program, so that the search prints no notice.
: >quorvane.cfg

# Writes the hex octets given at an offset of the file, which is extended as needed.
put() {
  python3 - "$@" <<'PY'
import sys
name, offset, octets = sys.argv[1], int(sys.argv[2]), bytes.fromhex(sys.argv[3])
with open(name, "r+b" if __import__("os").path.exists(name) else "wb") as f:
    f.seek(offset)
    f.write(octets)
PY
}

# Makes a sparse file of size octets; fails where holes cannot be made.
sparse() {
  truncate -s "$2" "$1" 2>/dev/null || return 1
  # A file of gigabytes that takes a few blocks of disk is sparse.
  [ "$(du -k "$1" | cut -f1)" -lt 1024 ]
}

GiB=$((1 << 30))
if ! sparse probe.der $((5 * GiB)); then
  echo "skip: the file system here cannot hold sparse files"
  exit 77
fi
rm -f probe.der

# 3 GiB: an indefinite SEQUENCE of three OCTET STRINGs of 1 GiB (04 84 40 00 00 00), a NULL after
# them past 2^31 + 2^30, then the end-of-contents octets.
sparse three.der $((3 * GiB + 24))
put three.der 0 "308004844000000000"
put three.der $((2 + 6 + GiB)) "048440000000"
put three.der $((2 + 2 * (6 + GiB))) "048440000000"
put three.der $((2 + 3 * (6 + GiB))) "05000000"
truncate -s $((2 + 3 * (6 + GiB) + 4)) three.der

# 5 GiB: an indefinite SEQUENCE of an OCTET STRING of 4 GiB (five length octets 85 01 00 00 00
# 00) and one of 1 GiB, then a NULL past 2^32 + 2^30.
sparse five.der $((5 * GiB + 24))
put five.der 0 "3080048501000000000000"
put five.der $((2 + 7 + 4 * GiB)) "048440000000"
put five.der $((2 + 7 + 4 * GiB + 6 + GiB)) "05000000"
truncate -s $((2 + 7 + 4 * GiB + 6 + GiB + 4)) five.der

# A definite OCTET STRING of 3 GiB (04 84 C0 00 00 00) that encapsulates a SEQUENCE of an OCTET
# STRING of 3 GiB - 14 and a NULL: the encapsulated structure is walked, the NULL found past 3 GiB.
sparse definite.der $((3 * GiB + 6))
put definite.der 0 "0484C00000003084BFFFFFFA0484BFFFFFF2"
put definite.der $((18 + 3 * GiB - 14)) "0500"

# --der past 2^31: an indefinite SEQUENCE of an OCTET STRING of 2 GiB, then a SET whose second
# element sorts before its first; the report names the element's offset as it is.
sparse set.der $((2 + 6 + 2 * GiB + 10))
put set.der 0 "3080048480000000"
put set.der $((2 + 6 + 2 * GiB)) "31060201020201010000"

# --der over a GeneralizedTime and a UTF8String of 2^31 + 15 octets: the octets fed to their
# checks are counted past the range of 32 bits (a 32-bit count once went negative and wrote the
# time's octets out of place).
for kind in 18 0C; do
  sparse "text$kind.der" $((6 + 2 * GiB + 15))
  put "text$kind.der" 0 "${kind}848000000F"
done

fail=0
# check NAME STATUS EXPECTED-STDOUT EXPECTED-STDERR ARGS...
check() {
  local name=$1 status=$2 out=$3 err=$4
  shift 4
  local got=0
  run "$@" >actual.out 2>actual.err || got=$?
  tr -d '\r' <actual.out >actual.lf.out
  tr -d '\r' <actual.err >actual.lf.err
  if [ "$got" = "$status" ] && [ "$(cat actual.lf.out)" = "$out" ] && [ "$(cat actual.lf.err)" = "$err" ]; then
    echo "ok   $name"
  else
    echo "FAIL $name: status $got (expected $status)"
    echo "--- stdout (- expected, + actual)"
    diff <(printf '%s\n' "$out") actual.lf.out || true
    echo "--- stderr"
    cat actual.lf.err
    fail=1
  fi
}

# The first 128 content octets, in the blank column given and one step deeper than the item.
rows() {
  local column=$1 indent=$2
  for _ in 1 2 3 4 5 6 7 8; do
    echo "$column: $indent  00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"
  done
}

# An indefinite first item keeps the default four digits ("%4ld NDEF: "); a wider number widens
# its line. A definite first item of 3 GiB takes eight.
four="         "
eight="                 "

check "3 GiB: offsets past 2^31" 0 "$(
  echo "   0 NDEF: SEQUENCE {"
  for offset in 2 1073741832 2147483662; do
    printf '%4d 1073741824:   OCTET STRING\n' "$offset"
    rows "$four" "  "
    echo "$four:             [ Another 1073741696 bytes skipped ]"
  done
  echo "3221225492    0:   NULL"
  echo "$four:   }"
)" "$(printf '\n0 warnings, 0 errors.')" "$(input three.der)"

check "3 GiB, -s" 0 "" "0 warnings, 0 errors." -s "$(input three.der)"

check "5 GiB: a length of five octets, offsets past 2^32" 0 "$(
  echo "   0 NDEF: SEQUENCE {"
  echo "   2 4294967296:   OCTET STRING"
  rows "$four" "  "
  echo "$four:             [ Another 4294967168 bytes skipped ]"
  echo "4294967305 1073741824:   OCTET STRING"
  rows "$four" "  "
  echo "$four:             [ Another 1073741696 bytes skipped ]"
  echo "5368709135    0:   NULL"
  echo "$four:   }"
)" "$(printf '\n0 warnings, 0 errors.')" "$(input five.der)"

check "5 GiB, -s" 0 "" "0 warnings, 0 errors." -s "$(input five.der)"

check "a definite OCTET STRING of 3 GiB walked as the structure it holds" 0 "$(
  echo "       0 3221225472: OCTET STRING, encapsulates {"
  echo "       6 3221225466:   SEQUENCE {"
  echo "      12 3221225458:     OCTET STRING"
  rows "$eight" "    "
  echo "$eight:               [ Another 3221225330 bytes skipped ]"
  echo "3221225476        0:     NULL"
  echo "$eight:     }"
  echo "$eight:   }"
)" "$(printf '\n0 warnings, 0 errors.')" "$(input definite.der)"

check "a definite OCTET STRING of 3 GiB, -s" 0 "" "0 warnings, 0 errors." -s "$(input definite.der)"

check "--der: a SET out of order past 2^31" 2 "$(
  echo "   0 NDEF: SEQUENCE {"
  echo "$four:   Error: Indefinite length is not allowed in DER."
  echo "   2 2147483648:   OCTET STRING"
  rows "$four" "  "
  echo "$four:             [ Another 2147483520 bytes skipped ]"
  echo "2147483656    6:   SET {"
  echo "2147483658    1:     INTEGER 2"
  echo "2147483661    1:     INTEGER 1"
  echo "$four:       Error: SET element at offset 2147483661 is out of the order DER requires."
  echo "$four:     }"
  echo "$four:   }"
)" "$(printf '\n0 warnings, 2 errors.')" --der "$(input set.der)"

# The text shown is the first 384 octets (eight rows of 48 dots); the rest is passed over.
text_rows() {
  local name=$1
  echo "       0 2147483663: $name"
  for _ in 1 2 3 4 5 6 7 8; do
    echo "$eight:   '................................................'"
  done
  echo "$eight:           [ Another 2147483279 characters skipped ]"
}

check "--der: a GeneralizedTime of 2^31 + 15 octets" 1 "$(
  text_rows GeneralizedTime
  echo "$eight:   Error: Time is encoded incorrectly."
)" "$(printf '\n0 warnings, 1 error.')" --der "$(input text18.der)"

check "--der: a UTF8String of 2^31 + 15 octets" 0 "$(text_rows UTF8String)" \
  "$(printf '\n0 warnings, 0 errors.')" --der "$(input text0C.der)"

# The start offset and -f take offsets past 2^32: the NULL of the 5 GiB file, copied out.
check "-f at a start offset past 2^32" 0 "$(
  echo "  0   0: NULL"
)" "$(printf '\n0 warnings, 0 errors.')" -5368709135 -fnull.der "$(input five.der)"
if [ "$(od -An -tx1 null.der | tr -d ' \n')" = "0500" ]; then
  echo "ok   -f wrote the NULL"
else
  echo "FAIL -f wrote: $(od -An -tx1 null.der)"
  fail=1
fi

exit $fail

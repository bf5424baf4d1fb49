#!/usr/bin/env bash
# Output that cannot be written is no success: a full device, a closed standard output or error,
# a pipe whose reader has gone (SIGPIPE ignored), and an extraction file that cannot take the
# item. Each needs a descriptor or a limit the case table cannot set up.
#
#   bash tests/checks/output_failures.sh BUILD_DIR SOURCE_DIR
set -uo pipefail
bin="$(cd "$1" && pwd)/quorvane"
src="$(cd "$2" && pwd)"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cd "$tmp" || exit 1
: >quorvane.cfg
failed=0

fail() {
  echo "FAIL: $*"
  failed=1
}

# expect NAME STATUS WANTED-STDERR: compares the last run's status and standard error.
expect() {
  local name=$1 want_status=$2 want_err=$3
  if [ "$status" != "$want_status" ]; then
    fail "$name: status $status, expected $want_status"
  fi
  if [ "$(cat err)" != "$want_err" ]; then
    fail "$name: standard error was"$'\n'"$(cat err)"$'\n'"expected"$'\n'"$want_err"
  fi
}

# SEQUENCE { INTEGER 5 }, and an input with two errors (two empty OCTET STRINGs).
printf '\x30\x03\x02\x01\x05' >seq.der
printf '\x30\x04\x04\x00\x04\x00' >two-errors.der
# Output first, then a header with nine length octets: the run stops on invalid data.
printf '\x30\x07\x02\x01\x05\x04\x89\x01\x02' >invalid.der

"$bin" seq.der >/dev/full 2>err
status=$?
expect "full device" 1 "Error: Cannot write the output: No space left on device."

"$bin" two-errors.der >/dev/full 2>err
status=$?
expect "full device, two errors in the data" 2 \
  "Error: Cannot write the output: No space left on device."

"$bin" -p seq.der >/dev/full 2>err
status=$?
expect "full device with -p" 1 "Error: Cannot write the output: No space left on device."

# -s discards the dump: its output is not checked.
"$bin" -s seq.der >/dev/full 2>err
status=$?
expect "full device with -s" 0 "0 warnings, 0 errors."

"$bin" invalid.der >/dev/full 2>err
status=$?
expect "full device, then a fatal stop" 1 "$(printf '\nError: Invalid data encountered at position 7: 04 89.\nError: Cannot write the output: No space left on device.')"

# Several files: the first write that fails ends the run, reported once, and no file after it is
# dumped: no summary, no totals.
"$bin" two-errors.der seq.der >/dev/full 2>err
status=$?
expect "full device, several files" 1 "Error: Cannot write the output: No space left on device."

# A closed standard output gets the null device, opened read-only: the first write fails.
"$bin" seq.der >&- 2>err
status=$?
expect "closed standard output" 1 "Error: Cannot write the output: Bad file descriptor."

# Nothing meant for standard output or error may land in a file the program opened.
"$bin" -fout.der seq.der >&- 2>err
status=$?
expect "closed standard output with -f" 1 "Error: Cannot write the output: Bad file descriptor."
cmp -s out.der seq.der || fail "closed standard output with -f: out.der is not the item alone"

rm -f out.der
"$bin" -fout.der seq.der >out 2>&-
status=$?
[ "$status" = 0 ] || fail "closed standard error with -f: status $status, expected 0"
cmp -s out.der seq.der || fail "closed standard error with -f: out.der is not the item alone"

# The JSON text names the system's reason as the dump does: a short object, and one longer than
# the stream's buffer, which goes out in one write after the walk.
cert="$src/data/examples/cert.der"
{
  echo "-----BEGIN CERTIFICATE-----"
  base64 -w64 "$cert"
  echo "-----END CERTIFICATE-----"
} >cert.pem
for args in "--json seq.der" "--json $cert" "-s --json $cert" "--json seq.der $cert" \
  "--pem --json cert.pem"; do
  # shellcheck disable=SC2086
  "$bin" $args >/dev/full 2>err
  status=$?
  expect "full device, $args" 1 "Error: Cannot write the output: No space left on device."
  # shellcheck disable=SC2086
  "$bin" $args >&- 2>err
  status=$?
  expect "closed standard output, $args" 1 "Error: Cannot write the output: Bad file descriptor."
done

# With SIGPIPE ignored, the walk stops at the first write that fails: the writer of the input,
# an endless indefinite-length SEQUENCE of 64 MiB, finds its pipe closed long before the end.
cat >feed.py <<'EOF'
import sys
out = sys.stdout.buffer
try:
    out.write(b"\x30\x80")
    for _ in range((64 << 20) // 60000):
        out.write(b"\x02\x01\x05" * 20000)
    out.flush()
    print("all written", file=sys.stderr)
except BrokenPipeError:
    print("pipe closed", file=sys.stderr)
EOF
(
  trap '' PIPE
  python3 feed.py 2>feed.err | "$bin" - 2>err | head -c 100 >/dev/null
  echo "${PIPESTATUS[1]}" >status
)
status=$(cat status)
expect "closed pipe, SIGPIPE ignored" 1 "Error: Cannot write the output: Broken pipe."
[ "$(cat feed.err)" = "pipe closed" ] || fail "closed pipe: the walk went on through the input"

# An extraction file that cannot take the whole item is removed (file size limit of 1 KiB, its
# signal ignored: the write fails with EFBIG).
{
  printf '\x04\x82\x10\x00'
  head -c 4096 /dev/zero
} >big.der
(
  trap '' XFSZ
  ulimit -f 1
  "$bin" -fpart.der big.der >/dev/null 2>err
  echo $? >status
)
status=$(cat status)
expect "extraction beyond the file size limit" 1 "part.der: File too large"
[ ! -e part.der ] || fail "extraction beyond the file size limit: the partial file was left"

if [ "$failed" = 0 ]; then
  echo "output failures: all checks passed"
fi
exit "$failed"

#!/usr/bin/env bash
# Inputs the case table cannot set up: a process substitution <(...) as the input file, a closed
# or write-only standard input, and a seek to a start offset that the file system refuses.
#
#   bash tests/checks/input_streams.sh BUILD_DIR SOURCE_DIR
set -uo pipefail
bin="$(cd "$1" && pwd)/quorvane"
source_dir=$(cd "$2" && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cd "$tmp" || exit 1
: >quorvane.cfg
. "$source_dir/tests/tools/expect.sh"

# OCTET STRING { INTEGER 5 } with a two-octet header before the inner item.
printf '\x30\x05\x04\x03\x02\x01\x05' >item.der

# The start offset on a process substitution is passed over by reading; the rest is dumped as
# from a file, the encapsulated item found.
"$bin" -2 <(cat item.der) >out 2>err
status=$?
expect "start offset on a process substitution" 0 \
  "$(printf '  0   3: OCTET STRING, encapsulates {\n  2   1:   INTEGER 5\n       :   }')" \
  "$(printf '\n0 warnings, 0 errors.')"

# -f on it is refused before its file is created.
"$bin" -fcopy.der <(cat item.der) >out 2>err
status=$?
expect "-f on a process substitution" 1 "Can't use -f when the input cannot seek" ""
[ ! -e copy.der ] || fail "-f on a process substitution: copy.der was created"

# A closed standard input is no empty input: its read fails with the system's reason.
"$bin" - <&- >out 2>err
status=$?
expect "closed standard input" 1 "" "-: Bad file descriptor"

# A standard input open for writing only: the read fails, and that is no end of input.
: >write-only
"$bin" - 0>write-only >out 2>err
status=$?
expect "write-only standard input" 1 "" "-: Bad file descriptor"

# A seek to 2^44 fails on file systems with smaller files (ext4: 16 TiB); where it succeeds
# (tmpfs), the offset lies past the end and there is nothing to read instead.
if python3 -c 'import os, sys; fd = os.open("item.der", os.O_RDONLY); os.lseek(fd, 1 << 44, 0)' \
  2>/dev/null; then
  echo "SKIPPED: the file system here seeks to 2^44; no failing seek to check"
else
  "$bin" -17592186044416 item.der >out 2>err
  status=$?
  expect "start offset beyond the file system's seek" 1 "" \
    "Cannot seek to offset 17592186044416: Invalid argument."
fi

if [ "$failed" = 0 ]; then
  echo "input streams: all checks passed"
fi
exit "$failed"

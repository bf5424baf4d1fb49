#!/usr/bin/env bash
# Lists of files the case table cannot set up: a name longer than the system takes, a file the
# user may not read, and a sparse file of 1 GiB among small ones. Each entry gives its message or
# its summary, the next file is dumped, and the totals count a file that failed as one error.
#
#   bash tests/checks/file_lists.sh BUILD_DIR SOURCE_DIR
set -uo pipefail
bin="$(cd "$1" && pwd)/quorvane"
source_dir=$(cd "$2" && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cd "$tmp" || exit 1
: >quorvane.cfg
. "$source_dir/tests/tools/expect.sh"

# INTEGER 5.
printf '\x02\x01\x05' >a.der

# A name of 5,000 characters: the system refuses it, the run goes on.
long=$(printf 'x%.0s' $(seq 5000))
"$bin" "$long" a.der >out 2>err
status=$?
expect "a name too long" 1 "$(printf '==> %s <==\n\n==> a.der <==\n  0   1: INTEGER 5' "$long")" \
  "$(printf '%s: File name too long\n\n%s: 0 warnings, 1 error.\n\na.der: 0 warnings, 0 errors.\n2 files, 0 warnings, 1 error.' "$long" "$long")"

# A file without read permission; root reads it all the same, so the entry is only made for
# other users.
if [ "$(id -u)" != 0 ]; then
  cp a.der locked.der
  chmod 000 locked.der
  "$bin" locked.der a.der >out 2>err
  status=$?
  expect "a file that may not be read" 1 "$(printf '==> locked.der <==\n\n==> a.der <==\n  0   1: INTEGER 5')" \
    "$(printf 'locked.der: Permission denied\n\nlocked.der: 0 warnings, 1 error.\n\na.der: 0 warnings, 0 errors.\n2 files, 0 warnings, 1 error.')"
fi

# A sparse file of 1 GiB: an OCTET STRING of 1 GiB less its header, all zeros, which a check
# passes over by seeking; then the small file. Where the file system cannot hold a sparse file,
# the entry is left out.
printf '\x04\x84\x3F\xFF\xFF\xFA' >huge.der
if truncate -s 1G huge.der 2>/dev/null &&
  [ "$(stat -c %b huge.der)" -lt 1024 ]; then
  "$bin" -s huge.der a.der huge.der >out 2>err
  status=$?
  expect "a sparse file of 1 GiB with -s" 0 "" \
    "$(printf 'huge.der: 0 warnings, 0 errors.\na.der: 0 warnings, 0 errors.\nhuge.der: 0 warnings, 0 errors.\n3 files, 0 warnings, 0 errors.')"
  "$bin" huge.der a.der >out 2>err
  status=$?
  [ "$status" = 0 ] || fail "a sparse file of 1 GiB: status $status, expected 0"
  [ "$(sed -n 1p out)" = "==> huge.der <==" ] || fail "a sparse file of 1 GiB: no heading"
  [ "$(tail -n 3 out)" = "$(printf '\n==> a.der <==\n  0   1: INTEGER 5')" ] ||
    fail "a sparse file of 1 GiB: the next file was not dumped after it:"$'\n'"$(tail -n 3 out)"
  [ "$(tail -n 1 err)" = "2 files, 0 warnings, 0 errors." ] ||
    fail "a sparse file of 1 GiB: totals"$'\n'"$(cat err)"
fi

if [ "$failed" = 0 ]; then
  echo "file lists: all checks passed"
fi
exit "$failed"

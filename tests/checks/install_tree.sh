#!/usr/bin/env bash
# `cmake --install` into a temporary prefix gives a tree whose bin/quorvane finds its OID database
# beside the real program file, from any working directory, with no environment variable set.
set -euo pipefail
build=$(cd "$1" && pwd)
src=$(cd "$2" && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
prefix=$tmp/prefix
source "$src/tests/tools/installed_checks.sh"
source "$src/tests/tools/need.sh"
need openssl openssl man man-db gzip gzip

if ! cmake --install "$build" --prefix "$prefix" >"$tmp/install.log" 2>&1; then
  cat "$tmp/install.log"
  echo "FAIL cmake --install"
  exit 1
fi

check "bin/quorvane is a relative link to ../lib/quorvane/quorvane" \
  test "$(readlink "$prefix/bin/quorvane")" = ../lib/quorvane/quorvane
check "the program is installed in lib/quorvane" test -x "$prefix/lib/quorvane/quorvane"
check "the OID database is installed beside it" \
  cmp -s "$prefix/lib/quorvane/quorvane.cfg" "$src/data/quorvane.cfg"
check "the JSON schema is installed in share/quorvane" \
  cmp -s "$prefix/share/quorvane/quorvane.schema.json" "$src/schema/quorvane.schema.json"
check "the manual page is installed in share/man/man1" \
  cmp -s <(gzip -dc "$prefix/share/man/man1/quorvane.1.gz") "$src/man/quorvane.1"
check "man finds the installed page" \
  bash -c 'env -i PATH=/usr/bin:/bin MANPATH="$1/share/man" MANPAGER=cat MANWIDTH=80 man quorvane \
    | grep -q "^QUORVANE(1)"' _ "$prefix"

make_certificate install.test
run "bin/quorvane by its path" env -i PATH=/usr/bin:/bin "$prefix/bin/quorvane"
run "quorvane found on PATH" env -i PATH="$prefix/bin:/usr/bin:/bin" quorvane
exit $fail

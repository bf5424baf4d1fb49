#!/usr/bin/env bash
# `cmake --install` into a temporary prefix gives a tree whose bin/quorvane finds its OID database
# beside the real program file, from any working directory, with no environment variable set.
set -euo pipefail
build=$(cd "$1" && pwd)
src=$(cd "$2" && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
prefix=$tmp/prefix
fail=0
check() {  # check DESCRIPTION COMMAND...
  local what=$1
  shift
  if "$@"; then echo "ok   $what"; else echo "FAIL $what"; fail=1; fi
}
absent() {  # absent TEXT FILE...: true when the files exist and none holds TEXT
  local status=0
  grep -qF "$@" || status=$?
  test "$status" = 1
}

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
check "the manual page is installed in share/man/man1" \
  cmp -s <(gzip -dc "$prefix/share/man/man1/quorvane.1.gz") "$src/man/quorvane.1"
check "man finds the installed page" \
  bash -c 'env -i PATH=/usr/bin:/bin MANPATH="$1/share/man" MANPAGER=cat MANWIDTH=80 man quorvane \
    | grep -q "^QUORVANE(1)"' _ "$prefix"

openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout "$tmp/key.pem" \
  -subj "/CN=install.test" -days 30 -outform DER -out "$tmp/cert.der" 2>/dev/null
mkdir "$tmp/elsewhere"

# run NAME COMMAND...: runs the installed program on the certificate from an unrelated directory
# in an empty environment and checks that the database was found.
run() {
  local name=$1
  shift
  local out=$tmp/run.out err=$tmp/run.err status=0 failed_before=$fail
  fail=0
  (cd "$tmp/elsewhere" && "$@" "$tmp/cert.der") >"$out" 2>"$err" || status=$?
  check "$name: exit status 0" test "$status" = 0
  check "$name: the line for 2 5 4 3 names commonName" \
    grep -Eq '^ *[0-9]+ +[0-9]+: +OBJECT IDENTIFIER commonName \(2 5 4 3\)$' "$out"
  check "$name: no notice about a missing config file" absent "Cannot open config file" "$out" "$err"
  check "$name: summary without warnings or errors" grep -qx '0 warnings, 0 errors.' "$err"
  if [ "$fail" != 0 ]; then
    echo "--- stdout of $name"
    cat "$out"
    echo "--- stderr of $name"
    cat "$err"
  fi
  [ "$failed_before" = 0 ] || fail=1
}
run "bin/quorvane by its path" env -i PATH=/usr/bin:/bin "$prefix/bin/quorvane"
run "quorvane found on PATH" env -i PATH="$prefix/bin:/usr/bin:/bin" quorvane
exit $fail

#!/usr/bin/env bash
# The manual page renders without warnings and documents every option of the usage text, the exit
# status, the configuration file and its search.
set -euo pipefail
build=$(cd "$1" && pwd)
src=$(cd "$2" && pwd)
page=$src/man/quorvane.1
source "$src/tests/tools/need.sh"
need groff groff-base man man-db
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail=0
check() {  # check DESCRIPTION COMMAND...
  local what=$1
  shift
  if "$@"; then echo "ok   $what"; else echo "FAIL $what"; fail=1; fi
}
silent() {  # silent COMMAND...: true when the command succeeds and writes nothing to stderr
  "$@" 2>"$tmp/stderr" >"$tmp/stdout" && [ ! -s "$tmp/stderr" ] || { cat "$tmp/stderr"; false; }
}

check "groff -ww finds nothing to warn about" silent groff -ww -z -man "$page"
check "man -l renders it without warnings" \
  silent env MANPAGER=cat MANWIDTH=80 LC_ALL=C.UTF-8 man --warnings=w -l "$page"

# Plain text rendering: no bold or underlining, ASCII hyphens.
groff -man -Tascii -P-c -P-b -P-u "$page" >"$tmp/page.txt" 2>/dev/null

# Every option line of the usage text ("       -x = ...") must head an entry of the page; value
# placeholders such as <file> are written in italics there, so "-c<file>" reads "-cfile".
status=0
"$build/quorvane" >"$tmp/usage.txt" 2>&1 || status=$?
check "the program prints its usage text (status 1)" test "$status" = 1
sed -n 's/^       \(-[^ ]*\)  *= .*/\1/p' "$tmp/usage.txt" >"$tmp/options.txt"
check "the usage text lists at least 20 options" test "$(wc -l <"$tmp/options.txt")" -ge 20
while read -r option; do
  word=$(printf '%s' "$option" | tr -d '<>')
  check "option $option has its entry" grep -qxE -e "       $word( .*)?" "$tmp/page.txt"
done <"$tmp/options.txt"

for section in NAME SYNOPSIS DESCRIPTION OPTIONS "STANDARD INPUT" "START OFFSET" EXTRACTION \
  "EXIT STATUS" "CONFIGURATION FILE" ENVIRONMENT FILES EXAMPLES DIAGNOSTICS; do
  check "section $section" grep -qx "$section" "$tmp/page.txt"
done
tr -s ' \n' ' ' <"$tmp/page.txt" >"$tmp/flat.txt"
check "the exit status is the error count, at most 255" \
  grep -q 'the number of errors found, at most 255' "$tmp/flat.txt"
check "the search order names the program file's directory" grep -q '/proc/self/exe' "$tmp/flat.txt"
check "a bare program name is no place to look" \
  grep -q 'When argument 0 holds no /, as when plain quorvane was found through PATH, this step is skipped' \
  "$tmp/flat.txt"
check "FILES notes when the current directory's file is read" grep -qx '       ./quorvane.cfg' \
  "$tmp/page.txt"
check "QUORVANE_PATH is documented" grep -qx '       QUORVANE_PATH' "$tmp/page.txt"

version=$(sed -n 's/^project(quorvane VERSION \([0-9.]*\).*/\1/p' "$src/CMakeLists.txt")
check "the page is for version $version" grep -q "^\.TH QUORVANE 1 .* \"quorvane $version\" " "$page"
exit $fail

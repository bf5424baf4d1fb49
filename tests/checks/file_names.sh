#!/usr/bin/env bash
# File names the case table cannot make: a newline, an escape, an octet that is not UTF-8. On the
# terminal (headings, summary lines, system messages) every octet that is not printable ASCII
# shows as '.', so that no name forges a line or drives the terminal; --json keeps the name
# lossless, with its octets in hex beside it where it is not UTF-8.
#
#   bash tests/checks/file_names.sh BUILD_DIR SOURCE_DIR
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
forged=$'b\nbad.der: 0 warnings, 0 errors.\e[2J'
cp a.der "$forged"
latin=$'caf\xe9.der'
cp a.der "$latin"
cp a.der 'café.der'

"$bin" -s a.der "$forged" >out 2>err
status=$?
expect "-s: a newline and an escape in a summary line" 0 "" \
  "a.der: 0 warnings, 0 errors.
b.bad.der: 0 warnings, 0 errors..[2J: 0 warnings, 0 errors.
2 files, 0 warnings, 0 errors."

"$bin" -p a.der "$forged" >out 2>err
status=$?
expect "a heading" 0 "==> a.der <==
INTEGER 5

==> b.bad.der: 0 warnings, 0 errors..[2J <==
INTEGER 5" ""

"$bin" $'no\nsuch\e.der' >out 2>err
status=$?
expect "a name that cannot be opened" 1 "" "no.such..der: No such file or directory"

"$bin" -s -fout.der $'-fno\ndir/x.der' a.der >out 2>err
status=$?
expect "a -f target that cannot be made" 1 "" "no.dir/x.der: No such file or directory"

"$bin" -s "$latin" 'café.der' >out 2>err
status=$?
expect "octets of the upper half" 0 "" "caf..der: 0 warnings, 0 errors.
caf...der: 0 warnings, 0 errors.
2 files, 0 warnings, 0 errors."

"$bin" -s --json "$forged" "$latin" 'café.der' >out 2>err
status=$?
expect "--json: the name lossless" 0 \
  '{"input":"b\nbad.der: 0 warnings, 0 errors.\u001B[2J","offset":0,"findings":[],"summary":{"warnings":0,"errors":0}}
{"input":"caf�.der","inputHex":"636166E92E646572","offset":0,"findings":[],"summary":{"warnings":0,"errors":0}}
{"input":"café.der","offset":0,"findings":[],"summary":{"warnings":0,"errors":0}}' ""

exit "$failed"

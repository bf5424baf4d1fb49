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
# The usage text of --help adds the long options to those of a refused command line.
"$build/quorvane" --help >>"$tmp/usage.txt" 2>&1 || true
sed -n 's/^       \(-[^ ]*\)  *= .*/\1/p' "$tmp/usage.txt" | sort -u >"$tmp/options.txt"
check "the usage text lists at least 20 options" test "$(wc -l <"$tmp/options.txt")" -ge 20
while read -r option; do
  word=$(printf '%s' "$option" | tr -d '<>')
  check "option $option has its entry" grep -qxE -e "       $word( .*)?" "$tmp/page.txt"
done <"$tmp/options.txt"

# The long options, which the usage text does not list.
for option in --pem --der --json --help --version; do
  check "option $option has its entry" grep -qxE -e "       $option( .*)?" "$tmp/page.txt"
  check "the synopsis names $option" \
    grep -qF -e "$option" <(sed -n '/^SYNOPSIS$/,/^DESCRIPTION$/p' "$tmp/page.txt")
done
check "the page has the section PEM INPUT" grep -qx "PEM INPUT" "$tmp/page.txt"

for section in NAME SYNOPSIS DESCRIPTION OPTIONS "STANDARD INPUT" "MULTIPLE FILES" \
  "START OFFSET" EXTRACTION \
  "EXIT STATUS" "WHAT THE CHECKS REPORT" "DER CHECK" "JSON OUTPUT" FINDINGS "CONFIGURATION FILE" \
  ENVIRONMENT FILES EXAMPLES \
  DIAGNOSTICS; do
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

# FINDINGS lists the finding table of the program, row by row in its order: the id, its severity
# (and whether it stops the run), the message and the meaning. A placeholder of the message ({n},
# {x}, {t}) stands for any words on the page, {s} for a plural s.
findings_match() {  # findings_match TABLE_SOURCE PAGE_TEXT
  python3 - "$1" "$2" <<'PY'
import re
import sys

source = open(sys.argv[1], encoding="utf-8").read()
start = source.index("kFindings[] = {")
table = source[start:source.index("\n};", start) + 1]
LITERAL = r'"((?:[^"\\]|\\.)*)"'
rows = []
for row in re.finditer(r'\{"([a-z0-9-]+)",\s*SEVERITY_(\w+),\s*PLACE_(\w+),(.*?)\},\n', table, re.S):
    # The message's literals, a comma, the meaning's literals.
    parts = [[]]
    for token in re.finditer(LITERAL + "|,", row.group(4)):
        if token.group(0) == ",":
            parts.append([])
        else:
            parts[-1].append(token.group(1))
    message, meaning = ("".join(p) for p in parts)
    rows.append((row.group(1), row.group(2).lower(), row.group(3) == "FATAL", message, meaning))

page = open(sys.argv[2], encoding="utf-8").read().split("\n")
section = page[page.index("FINDINGS") + 1:]
section = section[:next(i for i, line in enumerate(section) if re.match(r"[A-Z]", line))]
ENTRY = re.compile(r"^       ([a-z0-9-]+) \((error|warning)(, stops the run)?\)$")
entries = []
for line in section:
    match = ENTRY.match(line)
    if match:
        entries.append([match.group(1), match.group(2), match.group(3) is not None, []])
    elif entries and line.startswith("              "):
        entries[-1][3].append(line.strip())

def template(message):
    pieces = re.split(r"(\{[nxts]\})", message)
    return "".join(".+" if p in ("{n}", "{x}", "{t}") else "s?" if p == "{s}" else re.escape(p)
                   for p in pieces)

faults = []
if [e[0] for e in entries] != [r[0] for r in rows]:
    faults.append("ids: page %s, table %s" % ([e[0] for e in entries], [r[0] for r in rows]))
for (id_, severity, fatal, message, meaning), entry in zip(rows, entries):
    text = " ".join(" ".join(entry[3]).split())
    if entry[0] != id_ or entry[1] != severity or entry[2] != fatal:
        faults.append("%s: page %s" % (id_, entry[:3]))
    body = re.fullmatch('"(%s)" (.*)' % template(" ".join(message.split())), text)
    if body is None:
        faults.append("%s: message %r, page %r" % (id_, message, text))
    elif body.group(2) != " ".join(meaning.split()):
        faults.append("%s: meaning %r, page %r" % (id_, meaning, body.group(2)))
for fault in faults:
    print(fault)
sys.exit(1 if faults or not rows else 0)
PY
}
check "FINDINGS lists every finding of the table with its severity, message and meaning" \
  findings_match "$src/src/findings/findings.cpp" "$tmp/page.txt"

check "the page promises no calendar check" bash -c '! grep -qi "impossible time" "$1"' _ "$page"

# What the checks report: each statement of that section, held against the program. A row gives
# the octets in hex (utc: and gen: rows give the text of a UTCTime or GeneralizedTime), an option
# or -, the summary line, a text the dump must show (an extended regular expression, or - for
# none) and the words of the page that state it.
mkdir "$tmp/bin"
cp "$build/quorvane" "$tmp/bin/quorvane"
cp "$src/data/quorvane.cfg" "$tmp/bin/quorvane.cfg"
hexof() { printf '%s' "$1" | od -An -tx1 | tr -d ' \n'; }
while IFS='|' read -r row option summary shown words; do
  hex=$row
  case $hex in
    utc:*) hex=$(printf '17%02x%s' "$((${#hex} - 4))" "$(hexof "${hex#utc:}")") ;;
    gen:*) hex=$(printf '18%02x%s' "$((${#hex} - 4))" "$(hexof "${hex#gen:}")") ;;
    long:*) hex=04820090$(printf '61%.0s' $(seq 144)) ;;  # 144 octets, length 82 00 90
  esac
  printf '%b' "$(printf '%s' "$hex" | sed 's/../\\x&/g')" >"$tmp/claim.der"
  args=()
  [ "$option" = - ] || args=("$option")
  "$tmp/bin/quorvane" "${args[@]}" "$tmp/claim.der" >"$tmp/claim.out" 2>"$tmp/claim.err" || true
  ok=1
  grep -qxF -e "$summary" "$tmp/claim.err" || ok=0
  if [ "$shown" != - ]; then grep -Eq -e "$shown" "$tmp/claim.out" || ok=0; fi
  grep -qF -e "$words" "$tmp/flat.txt" || ok=0
  check "checks section: $words ($row $option)" test "$ok" = 1
done <<'EOF'
utc:380119031408Z|-|0 warnings, 1 error.|Error: Time value cannot be represented in a 32-bit time_t\.|a UTCTime from 380119031408Z on
utc:380119031407Z|-|0 warnings, 0 errors.|UTCTime 19/01/2038 03:14:07|a UTCTime from 380119031408Z on
utc:491231235959Z|-|0 warnings, 1 error.|32-bit time_t|a UTCTime from 380119031408Z on
utc:991332256161Z|-|0 warnings, 0 errors.|UTCTime 32/13/1999 25:61:61|month 13, 30 February or hour 25 passes
utc:2601010000001|-|0 warnings, 0 errors.|UTCTime 01/01/2026|Neither the place of the Z nor its presence is checked
gen:20260101000000.5Z|-|0 warnings, 1 error.|Error: Time is encoded incorrectly\.|fractional seconds
gen:20500101000000Z|-|0 warnings, 1 error.|32-bit time_t|after 20380119031407Z
gen:19011213204551Z|-|0 warnings, 1 error.|32-bit time_t|a GeneralizedTime before 19011213204552Z
gen:19491231235959Z|-|0 warnings, 0 errors.|-|1901-12-13 20:45:52 to 2038-01-19 03:14:07 UTC
gen:21000101000000Z|-|0 warnings, 2 errors.|Error: Time value is more than half a century in the future\.|2100 to 2999 whose year ends in 00 to 69
gen:19900101000000Z|-|0 warnings, 1 error.|either more than twenty years in the past|(1970 to 1999 as well as 2070 to 2099)
gen:99991231235959Z|-|0 warnings, 2 errors.|either more than twenty years in the past|one valid until 99991231235959Z has two
gen:20700101000000Z|-u|0 warnings, 0 errors.|-|With -u the year tests are not made
3000|-|0 warnings, 0 errors.|SEQUENCE \{\}|an empty SEQUENCE or SET is sound
a000|-|0 warnings, 1 error.|Error: Object has zero length\.|an empty [0] is not
020180|-|0 warnings, 1 error.|Error: Integer is encoded as a negative value\.|a negative value is always reported
0201ff|-|0 warnings, 1 error.|INTEGER -1$|(02 01 FF shows -1, 02 02 FF 7F shows -129)
0202ff7f|-|0 warnings, 1 error.|INTEGER -129$|(02 01 FF shows -1, 02 02 FF 7F shows -129)
0202007f|-|0 warnings, 1 error.|Error: Integer '00 7F \.\.\.' has non-DER encoding\.|Integer '00 7F ...' has non-DER encoding
03020680|-|0 warnings, 1 error.|Error: Spurious zero bits in bitstring\.|Spurious zero bits in bitstring", not with -r
03020680|-r|0 warnings, 0 errors.|-|Spurious zero bits in bitstring", not with -r
1a0140|-|0 warnings, 1 error.|Error: PrintableString contains illegal character|VisibleString
1203616263|-|0 warnings, 0 errors.|NumericString 'abc'|the digits of a NumericString are not tested apart
080100|-|0 warnings, 1 error.|Unrecognised primitive|EXTERNAL, EMBEDDED PDV and reserved tags in primitive form
0900|-|0 warnings, 0 errors.|REAL 0$|an empty REAL is 0
090380ff03|-|0 warnings, 0 errors.|REAL 1.5$|(09 03 80 FF 03 shows 1.5)
090a80002000000000000001|-|0 warnings, 0 errors.|REAL 2305843009213693953 \* 2\^0$|so that no rounded value is shown as exact
090141|-|0 warnings, 0 errors.|REAL MINUS-INFINITY$|MINUS-INFINITY
0903a0ff01|-|0 warnings, 1 error.|Error: REAL is not DER-encoded\.|a base other than 2
090606312e302b30|-|0 warnings, 1 error.|Error: REAL has invalid encoding\.|decimal characters not in their form
0906033031452b30|-|0 warnings, 1 error.|Error: REAL has invalid encoding\.|decimal characters not in their form
1c080000006100000062|-|0 warnings, 0 errors.|UniversalString 'ab'$|32-bit characters, most significant octet first
1c040000d800|-|0 warnings, 1 error.|Error: UniversalString contains illegal character\(s\)\.|in U+D800 to U+DFFF
1c03000000|-|0 warnings, 1 error.|Error: UniversalString has missing final byte\(s\)\.|a length that is not a multiple of 4
048103616263|-|0 warnings, 1 error.|Error: Length '03' has non-canonical encoding\.|81 03 gives "Length '03' has non-canonical encoding"
048200056162636465|-|0 warnings, 1 error.|Error: Length '82 00 05' has non-canonical encoding\.|(82 00 05 gives "82 00 05")
long:82 00 90|-|0 warnings, 0 errors.|-|(82 00 90)
30800201050000|-|0 warnings, 0 errors.|NDEF: SEQUENCE|the indefinite length (shown as NDF, NDEF or INDEF)
30800201050000|-|0 warnings, 0 errors.|^   0 NDEF: SEQUENCE|a first item of indefinite length gives four
3007308005000000|-|0 warnings, 1 error.|^  2 NDF:   SEQUENCE|NDF in a column of three digits
24800401610401620000|-|0 warnings, 0 errors.|OCTET STRING \{|constructed strings
1f0500|-|0 warnings, 0 errors.|NULL|a tag number below 31 in the high-tag-number form
3106020102020101|-|0 warnings, 0 errors.|-|SET and SET OF elements out of order
010200ff|-|0 warnings, 1 error.|BOOLEAN +: +Error: BOOLEAN has invalid length 2\.|the invalid-length error of a BOOLEAN
3004020101|-|0 warnings, 1 error.|^Error: Inconsistent object length, 1 byte difference\.|an inconsistent length is written at the left margin
3003020180|-m1|0 warnings, 1 error.|^Error: Integer is encoded as a negative value\.|(below the -m limit
300b06092a864886f70d010105|-|1 warning, 0 errors.|sha1WithRSAEncryption \(1 2 840 113549 1 1 5\)$|adds a warning and prints nothing
300b06092a864886f70d010105|-l|1 warning, 0 errors.|SHA-1 signatures are not secure|shows the reason
EOF

version=$(sed -n 's/^project(quorvane VERSION \([0-9.]*\).*/\1/p' "$src/CMakeLists.txt")
check "the page is for version $version" grep -q "^\.TH QUORVANE 1 .* \"quorvane $version\" " "$page"
check "--version reports the project's version $version" \
  test "$("$build/quorvane" --version)" = "quorvane $version"
exit $fail

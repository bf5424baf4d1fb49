#!/usr/bin/env bash
# --pem on real files made with openssl gives exactly the dump of their DER form, from a file and
# through a pipe; through a pipe a block is held in memory, and only one larger than that holds
# goes into a temporary file; a 100 MB PEM bundle and a 100 MB base64 line are dumped whole in
# bounded memory, from a file and through a pipe.
set -euo pipefail
build=$(cd "$1" && pwd)
src=$(cd "$2" && pwd)
q="$build/quorvane"
source "$src/tests/tools/need.sh"
# /usr/bin/time, not the shell's keyword: it reports the peak memory of the run.
need openssl openssl python3 python3 /usr/bin/time time
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cd "$tmp"
fail=0
check() {  # check DESCRIPTION COMMAND...
  local what=$1
  shift
  if "$@"; then echo "ok   $what"; else echo "FAIL $what"; fail=1; fi
}
run() {  # run NAME ARGS...: stdout, stderr and status of quorvane ARGS into NAME.out/.err/.status
  local name=$1
  shift
  local status=0
  "$q" "$@" >"$name.out" 2>"$name.err" || status=$?
  echo "$status" >"$name.status"
}
same_run() {  # same_run A B: the two runs wrote the same and ended with the same status
  cmp -s "$1.out" "$2.out" && cmp -s "$1.err" "$2.err" && cmp -s "$1.status" "$2.status"
}

# The key identifier is fixed: a random one, a SHA-1 hash, can look like an encapsulated item
# (about one in 2,000 do), which the dump then shows, soundly, as a broken one.
openssl req -x509 -newkey rsa:2048 -nodes -keyout key.pem -subj "/CN=pem.test" -days 30 \
  -addext "subjectAltName=DNS:pem.test" -addext "subjectKeyIdentifier=4A3F1C2B5D6E7F80" \
  -out cert.pem 2>/dev/null
openssl req -new -key key.pem -subj "/CN=pem.test" -out req.pem 2>/dev/null
openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out ec.pem 2>/dev/null
for name in cert key req ec; do
  # the DER form: the block's base64 decoded
  sed '1d;$d' "$name.pem" | openssl base64 -d -out "$name.der"
done
# openssl's text form: the decoded certificate as text, then its PEM block
openssl x509 -in cert.pem -text -out cert-text.pem

for name in cert key req ec; do
  run "$name-der" "$name.der"
  run "$name-pem" --pem "$name.pem"
  check "$name.pem with --pem gives the dump of $name.der" same_run "$name-der" "$name-pem"
  # shellcheck disable=SC2002
  status=0
  cat "$name.pem" | "$q" --pem - >"$name-pipe.out" 2>"$name-pipe.err" || status=$?
  echo "$status" >"$name-pipe.status"
  check "$name.pem through a pipe gives the dump of $name.der" same_run "$name-der" "$name-pipe"
done
check "the certificate dump shows encapsulated items" grep -q 'OCTET STRING, encapsulates {' cert-der.out
check "the certificate is sound" grep -qx '0 warnings, 0 errors.' cert-der.err
run cert-text --pem cert-text.pem
check "the text before the PEM block of openssl's text form is passed over" same_run cert-der cert-text

# A bundle of the certificate and the key: a line before each block's dump, one summary.
cat cert.pem key.pem >bundle.pem
run bundle --pem bundle.pem
{
  echo "PEM block 1: CERTIFICATE"
  cat cert-der.out
  echo "PEM block 2: PRIVATE KEY"
  cat key-der.out
} >bundle-expected.out
check "a bundle of two: each block's dump after its line" cmp -s bundle-expected.out bundle.out
check "a bundle of two: one summary line" test "$(cat bundle.err)" = "$(printf '\n0 warnings, 0 errors.')"

pipe() {  # pipe NAME FILE ARGS...: cat FILE | quorvane ARGS, into NAME.out/.err/.status
  local name=$1 file=$2
  shift 2
  local status=0
  # shellcheck disable=SC2002
  cat "$file" | "$q" "$@" >"$name.out" 2>"$name.err" || status=$?
  echo "$status" >"$name.status"
}
# Through a pipe no temporary file is made for a block that memory holds: TMPDIR names a
# directory that does not exist, where none could be made.
TMPDIR="$tmp/none" pipe cert-held cert.pem --pem -
check "a certificate through a pipe needs no temporary file" same_run cert-pem cert-held
TMPDIR="$tmp/none" pipe bundle-held bundle.pem --pem -
check "a bundle of two through a pipe needs no temporary file" same_run bundle bundle-held
# The bound of what is held: decoded octets of 1 MiB are held, one octet more goes into a
# temporary file. Each block is a SEQUENCE around an OCTET STRING of the length given.
python3 - <<'PY'
import base64

def item(tag, content):
    size = len(content)
    octets = size.to_bytes((size.bit_length() + 7) // 8, "big")
    return bytes([tag, 0x80 | len(octets)]) + octets + content

for name, size in (("held", (1 << 20) - 10), ("past", (1 << 20) - 9)):
    der = item(0x30, item(0x04, b"\x01" * size))
    text = base64.encodebytes(der).decode()
    open(f"{name}.pem", "w").write(f"-----BEGIN DATA-----\n{text}-----END DATA-----\n")
PY
run held-file --pem held.pem
TMPDIR="$tmp/none" pipe held-pipe held.pem --pem -
check "a block of 1 MiB through a pipe is held in memory" same_run held-file held-pipe
run past-file --pem past.pem
pipe past-pipe past.pem --pem -
check "a block past 1 MiB through a pipe is dumped from a temporary file" same_run past-file past-pipe
TMPDIR="$tmp/none" pipe past-none past.pem --pem -
check "a block past 1 MiB through a pipe needs the temporary file" \
  test "$(cat past-none.err):$(cat past-none.status)" = \
  "Cannot use a temporary file: No such file or directory.:1"
# Without its file such a block is still read to its end: a fault there is what is reported.
sed '$i !' past.pem >past-bad.pem
run past-bad-file --pem past-bad.pem
TMPDIR="$tmp/none" pipe past-bad-none past-bad.pem --pem -
check "a faulty block past 1 MiB through a pipe is refused for its fault" \
  same_run past-bad-file past-bad-none
check "the fault is the line put before the END line" \
  grep -qx "Bad PEM block 1 at line $(wc -l <past.pem): character not base64." past-bad-none.out

# A dump that cannot be written is no success, with --pem as without it.
status=0
"$q" --pem cert.pem >/dev/full 2>full.err || status=$?
check "a PEM dump into a full device ends with the write error and a failing status" \
  test "$(cat full.err):$status" = "Error: Cannot write the output: No space left on device.:1"

# Line ends of every kind and a byte-order mark, as editors on other systems leave them.
sed 's/$/\r/' cert.pem >cert-crlf.pem
tr '\n' '\r' <cert.pem >cert-cr.pem
{ printf '\xef\xbb\xbf'; cat cert-crlf.pem; } >cert-bom.pem
for form in crlf cr bom; do
  run "cert-$form" --pem "cert-$form.pem"
  check "the certificate with $form line ends or mark gives the dump of its DER form" \
    same_run cert-der "cert-$form"
done

# The temporary file's write fails with the system's reason: a file size limit of 2 KiB,
# its signal ignored so that the write fails instead.
{ echo "-----BEGIN ZEROS-----"; head -c 5000 /dev/zero | openssl base64; echo "-----END ZEROS-----"; } >zeros.pem
status=0
(trap '' XFSZ; ulimit -f 2; "$q" --pem - <zeros.pem >limit.out 2>limit.err) || status=$?
check "no temporary file for text that can be read twice: the size limit does not matter" \
  grep -q "EOC" limit.out
status=0
(trap '' XFSZ; ulimit -f 2; cat zeros.pem | "$q" --pem - >limit.out 2>limit.err) || status=$?
check "no temporary file for a block through a pipe that memory holds: the size limit does not matter" \
  grep -q "EOC" limit.out
# 2 MiB of zeros: what memory held (1 MiB) fills the temporary file up to a limit of 1 MiB.
{ echo "-----BEGIN ZEROS-----"; head -c 2097152 /dev/zero | openssl base64; echo "-----END ZEROS-----"; } >zeros2.pem
status=0
(trap '' XFSZ; ulimit -f 1024; cat zeros2.pem | "$q" --pem - >limit.out 2>limit.err) || status=$?
check "a temporary file past the size limit gives the system's reason" \
  test "$(cat limit.err):$status" = "Cannot use a temporary file: File too large.:1"

# A closed pipe on standard output, its signal ignored: the block line's write fails with the
# system's reason.
cat cert.pem cert.pem >two.pem
status=0
(trap '' PIPE; { sleep 0.2; st=0; "$q" --pem two.pem 2>pipe-closed.err || st=$?; echo $st >pipe-closed.status; } | true)
check "a block line written into a closed pipe gives the system's reason" \
  test "$(cat pipe-closed.err):$(cat pipe-closed.status)" = "Error: Cannot write the output: Broken pipe.:1"

# 100 MB of PEM: blocks of the certificate and blocks of a 5 MB OCTET STRING, in turn.
python3 - <<'PY'
import base64

def pem(label, der):
    text = base64.b64encode(der).decode()
    lines = [text[i:i + 64] for i in range(0, len(text), 64)]
    return f"-----BEGIN {label}-----\n" + "\n".join(lines) + f"\n-----END {label}-----\n"

def item(tag, content):
    size = len(content)
    octets = size.to_bytes((size.bit_length() + 7) // 8, "big")
    return bytes([tag, 0x80 | len(octets)]) + octets + content

big = item(0x30, item(0x04, b"\xff" * 5_000_000))
small = pem("CERTIFICATE", open("cert.der", "rb").read())
large = pem("DATA", big)
blocks = 0
size = 0
with open("big-bundle.pem", "w") as f:
    while size < 100_000_000:
        for part in [small] * 200 + [large]:
            f.write(part)
            size += len(part)
            blocks += 1
open("big-bundle.count", "w").write(f"{blocks}\n")

# One line of base64, no line break: a 75 MB OCTET STRING in a SEQUENCE.
open("big-line.b64", "wb").write(base64.b64encode(item(0x30, item(0x04, b"\xff" * 75_000_000))))
PY
blocks=$(cat big-bundle.count)
check "the bundle holds 100 MB" test "$(wc -c <big-bundle.pem)" -ge 100000000

peak_kib() {  # peak_kib NAME ARGS...: quorvane ARGS under /usr/bin/time; the run's peak RSS in KiB
  local name=$1
  shift
  local status=0
  /usr/bin/time -v -o "$name.time" "$q" "$@" >"$name.out" 2>"$name.err" || status=$?
  echo "$status" >"$name.status"
  sed -n 's/^\tMaximum resident set size (kbytes): //p' "$name.time"
}
# Freed memory held back by AddressSanitizer would look like growth.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}quarantine_size_mb=1"
peak_pipe_kib() {  # peak_pipe_kib NAME FILE ARGS...: as peak_kib, FILE through a pipe
  local name=$1 file=$2
  shift 2
  local status=0
  # shellcheck disable=SC2002
  cat "$file" | /usr/bin/time -v -o "$name.time" "$q" "$@" >"$name.out" 2>"$name.err" || status=$?
  echo "$status" >"$name.status"
  sed -n 's/^\tMaximum resident set size (kbytes): //p' "$name.time"
}
# A run's peak moves by some 200 KiB with the load of the machine, more than the margins of the
# pipe checks below leave: the certificate's peak is the most of three runs and a pipe's the least
# of three, so that a real growth (a block kept twice, memory that follows the input) still shows.
of_three() {  # of_three most|least COMMAND ARGS...: the largest or smallest of three outputs
  local pick=$1 a b c
  shift
  a=$("$@")
  b=$("$@")
  c=$("$@")
  if [ "$pick" = most ]; then
    printf '%s\n%s\n%s\n' "$a" "$b" "$c" | sort -n | tail -n 1
  else
    printf '%s\n%s\n%s\n' "$a" "$b" "$c" | sort -n | head -n 1
  fi
}
base=$(of_three most peak_kib small --pem -s cert.pem)
bundle_peak=$(peak_kib big-bundle --pem -s big-bundle.pem)
line_peak=$(peak_kib big-line --pem -s big-line.b64)
bundle_pipe_peak=$(of_three least peak_pipe_kib big-bundle-pipe big-bundle.pem --pem -s -)
line_pipe_peak=$(of_three least peak_pipe_kib big-line-pipe big-line.b64 --pem -s -)
echo "peak RSS: one certificate $base KiB, 100 MB bundle $bundle_peak KiB, 100 MB line $line_peak KiB;" \
  "through a pipe: bundle $bundle_pipe_peak KiB, line $line_pipe_peak KiB"
check "the 100 MB bundle is dumped whole without an error" \
  test "$(cat big-bundle.err):$(cat big-bundle.status)" = "0 warnings, 0 errors.:0"
check "the 100 MB line is dumped whole without an error" \
  test "$(cat big-line.err):$(cat big-line.status)" = "0 warnings, 0 errors.:0"
# Memory that followed the input would be 75 MB and more; the reader keeps a few buffers.
check "the 100 MB bundle needs at most 8 MiB more than one certificate" \
  test "$bundle_peak" -le $((base + 8192))
check "the 100 MB line needs at most 8 MiB more than one certificate" \
  test "$line_peak" -le $((base + 8192))
for kind in bundle line; do
  check "the 100 MB $kind through a pipe gives the summary of the file" \
    same_run "big-$kind" "big-$kind-pipe"
done
# Through a pipe a block of 1 MiB is held; the text and the input window add 64 KiB each. A
# build with sanitizers (its own peak far above a plain build's) adds shadow memory and keeps
# freed blocks a while, so its margin is wider.
pipe_margin=1536
[ "$base" -le 2560 ] || pipe_margin=3072
check "the 100 MB bundle through a pipe needs at most 1 MiB and a little more than one certificate" \
  test "$bundle_pipe_peak" -le $((base + pipe_margin))
check "the 100 MB line through a pipe needs at most 1 MiB and a little more than one certificate" \
  test "$line_pipe_peak" -le $((base + pipe_margin))
# A build without sanitizers stays under 4 MiB; one with them needs far more for itself.
if [ "$base" -le 2560 ]; then
  check "the 100 MB bundle and line through a pipe need less than 4 MiB" \
    test "$bundle_pipe_peak" -lt 4096 -a "$line_pipe_peak" -lt 4096
fi

# Every block of the bundle is dumped, each from offset 0, through a pipe too.
status=0
cat big-bundle.pem | "$q" --pem -m1 - 2>pipe.err | awk '
  /^PEM block [0-9]+: / { blocks++; last = $3 + 0 }
  /^ +0 +[0-9]+: SEQUENCE \{$/ { starts++ }
  END { print blocks + 0, last + 0, starts + 0 }' >pipe.counts || status=$?
check "through a pipe every block of the bundle has its line and starts at offset 0" \
  test "$(cat pipe.counts):$status" = "$blocks $blocks $blocks:0"
check "through a pipe the bundle gives one summary" \
  test "$(cat pipe.err)" = "$(printf '\n0 warnings, 0 errors.')"
exit $fail

#!/usr/bin/env bash
# Real objects made with openssl are dumped with their encapsulated structure walked.
set -euo pipefail
build=$1
source "$2/tests/tools/need.sh"
need openssl openssl python3 python3
q="$build/quorvane"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cd "$tmp"
fail=0
expect() {  # expect FILE DESCRIPTION PYTHON-REGEX (multi-line, matched against the dump)
  if python3 - "$1" "$3" <<'PY'
import re, sys
text = open(sys.argv[1], encoding="utf-8", errors="replace").read()
sys.exit(0 if re.search(sys.argv[2], text, re.M) else 1)
PY
  then echo "ok   $2"; else echo "FAIL $2"; fail=1; fi
}

# A key identifier is a SHA-1 hash, and random octets of that kind can look like an encapsulated
# item (about one in 2,000 do), which the dump then shows, soundly, as a broken one. So the
# certificate's key identifier is fixed, and the PKCS#12 bag's localKeyID, the SHA-1 of the
# certificate, must begin with an octet of the application or private class, which is never taken
# for the start of an encapsulated item: the certificate is made again until it does.
openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out rsa.key 2>/dev/null
while :; do
  openssl req -x509 -key rsa.key -subj "/CN=rsa.test" -days 30 \
    -addext "subjectAltName=DNS:rsa.test" -addext "basicConstraints=critical,CA:TRUE" \
    -addext "subjectKeyIdentifier=4A3F1C2B5D6E7F80" -outform DER -out cert.der 2>/dev/null
  first=$(openssl dgst -sha1 -binary cert.der | od -An -tu1 -N1)
  if (((first & 0x40) != 0)); then break; fi
done
"$q" cert.der > cert.txt 2>&1 || true
# subjectPublicKey: a BIT STRING holding the RSA key SEQUENCE of modulus and exponent
expect cert.txt "certificate key BIT STRING encapsulates the RSA key" \
  '^ *\d+ +\d+: +BIT STRING, encapsulates \{\n *\d+ +\d+: +SEQUENCE \{\n *\d+ +\d+: +INTEGER\s*\n(.*\n)*? *\d+ +\d+: +INTEGER 65537$'
# extensions: each extnValue OCTET STRING holds its extension's encoding
expect cert.txt "subjectAltName OCTET STRING encapsulates a SEQUENCE with a [2] name" \
  "OCTET STRING, encapsulates \{\n *\d+ +\d+: +SEQUENCE \{\n *\d+ +\d+: +\[2\] 'rsa.test'"
expect cert.txt "basicConstraints OCTET STRING encapsulates SEQUENCE { BOOLEAN TRUE }" \
  "OCTET STRING, encapsulates \{\n *\d+ +\d+: +SEQUENCE \{\n *\d+ +\d+: +BOOLEAN TRUE"
expect cert.txt "no error in a sound certificate" "^0 warnings, 0 errors\.$"

openssl x509 -inform DER -in cert.der -out cert.pem
# Unencrypted and without a MAC: a random salt can itself look like a short encapsulated string
# (1B 06 ... reads as a GeneralString with a bad character), which would make the check flaky.
openssl pkcs12 -export -in cert.pem -inkey rsa.key -passout pass:test -keypbe NONE -certpbe NONE \
  -nomac -out bundle.p12
"$q" bundle.p12 > p12.txt 2>&1 || true
expect p12.txt "PKCS#12 authSafe content OCTET STRING encapsulates the SafeContents" \
  "\[0\] \{\n *\d+ +\d+: +OCTET STRING, encapsulates \{\n *\d+ +\d+: +SEQUENCE \{"
expect p12.txt "no error in a PKCS#12 file" "^0 warnings, 0 errors\.$"

printf 'hello world' > msg.txt
openssl cms -sign -in msg.txt -signer cert.pem -inkey rsa.key -outform DER -out signed.der -nodetach -binary
"$q" signed.der > cms.txt 2>&1 || true
expect cms.txt "CMS eContent OCTET STRING shows the signed text" "OCTET STRING 'hello world'"
expect cms.txt "CMS signed attributes walked: messageDigest OCTET STRING in a SET" \
  "SET \{\n *\d+ +\d+: +OCTET STRING\s*\n"
expect cms.txt "CMS certificate inside: its key BIT STRING encapsulates" "BIT STRING, encapsulates \{"
exit $fail

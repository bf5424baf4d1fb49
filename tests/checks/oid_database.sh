#!/usr/bin/env bash
# The shipped OID database: it loads through the program's own reader without a message, holds at
# least 1,500 records with no OID twice, names every OID of a certificate, a PKCS #12 file, a CMS
# message, an OCSP request and a time-stamp query made with openssl, and flags a SHA-1 signature.
# Every record of tools/oid_current.txt is in it as listed, without Warning.
set -euo pipefail
build=$1
src=$2
source "$src/tests/tools/need.sh"
need openssl openssl python3 python3
cfg=$src/data/quorvane.cfg
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail=0
check() {  # check DESCRIPTION COMMAND...
  local what=$1
  shift
  if "$@"; then echo "ok   $what"; else echo "FAIL $what"; fail=1; fi
}

# A copy of the program with an empty default file beside it, so that every name it shows comes
# from the file given with -c, and the search for the default file draws no notice.
mkdir "$tmp/bin"
cp "$build/quorvane" "$tmp/bin/quorvane"
: >"$tmp/bin/quorvane.cfg"
prog=$tmp/bin/quorvane

# The file itself: record count and duplicates, read the way the reader splits records.
python3 - "$cfg" >"$tmp/parse.txt" <<'EOF'
import sys
oids, malformed = [], 0
with open(sys.argv[1], "rb") as f:
    for raw in f.read().split(b"\n"):
        line = raw.lstrip(b" \t")
        if line.startswith(b"OID = "):
            arcs = line[6:].decode("ascii", "replace").split(" ")
            if all(a.isdigit() for a in arcs):
                oids.append(tuple(int(a) for a in arcs))
            else:
                malformed += 1
print(len(oids) + malformed, len(set(oids)), malformed)
EOF
read -r records distinct malformed <"$tmp/parse.txt"
echo "     $records records, $distinct distinct OIDs"
check "every OID value is arcs separated by single spaces" test "$malformed" = 0
check "the file holds at least 1500 records" test "$records" -ge 1500
check "no OID appears twice" test "$records" = "$distinct"
check "every OID line uses the dotted form" bash -c '! grep -Eq "^[ \t]*OID = 06" "$1"' _ "$cfg"

# The hand-kept list of current assignments: each of its OIDs is a record of the shipped file with
# the name the list gives, a Comment that ends with the list's source, and no Warning.
current_records() {
  python3 - "$cfg" "$src/tools/oid_current.txt" <<'EOF'
import sys
records, oid = {}, None
with open(sys.argv[1], encoding="ascii") as f:
    for line in f.read().split("\n"):
        if line.startswith("OID = "):
            oid = line[6:].replace(" ", ".")
            records[oid] = {"warning": False}
        elif oid and line.startswith("Description = "):
            records[oid]["name"] = line[14:]
        elif oid and line.startswith("Comment = "):
            records[oid]["comment"] = line[10:]
        elif oid and line == "Warning":
            records[oid]["warning"] = True
bad = 0
listed = 0
with open(sys.argv[2], encoding="ascii") as f:
    for line in f:
        if line.startswith("#") or not line.strip():
            continue
        dotted, name, family, source = line.rstrip("\n").split("\t")
        listed += 1
        rec = records.get(dotted)
        want = "%s; source: %s" % (family, source)
        if rec is None or rec.get("name") != name or rec.get("comment") != want or rec["warning"]:
            print("     not as listed: %s %s -> %s" % (dotted, name, rec))
            bad += 1
print("     %d records of tools/oid_current.txt" % listed)
sys.exit(1 if bad or listed < 100 else 0)
EOF
}
check "every record of tools/oid_current.txt is in the file as listed, without Warning" \
  current_records

# Loading: a tiny input whose one OID (2 5 4 3) the file names. Nothing but the dump on stdout.
printf '\x30\x05\x06\x03\x55\x04\x03' >"$tmp/tiny.der"
status=0
"$prog" "-c$cfg" "$tmp/tiny.der" >"$tmp/tiny.out" 2>"$tmp/tiny.err" || status=$?
check "the shipped file loads (exit status 0)" test "$status" = 0
check "no reader error, notice or old-style warning" \
  bash -c '! grep -Eiq "config file|old-style|Cannot open|Unrecognised|Duplicate|Out of memory" "$1"' \
  _ "$tmp/tiny.out"
check "the dump shows the name from the file" grep -q "OBJECT IDENTIFIER commonName (2 5 4 3)" \
  "$tmp/tiny.out"
check "a clean load counts no warning or error" grep -qx "0 warnings, 0 errors." "$tmp/tiny.err"

# Real objects made with openssl.
cat >"$tmp/req.cnf" <<'EOF'
[req]
distinguished_name = dn
prompt = no
[dn]
C = DE
ST = Berlin
L = Berlin
O = Quorvane Test
OU = Checks
CN = oid.test
emailAddress = checks@oid.test
serialNumber = 42
[ext]
basicConstraints = critical, CA:true, pathlen:1
keyUsage = critical, digitalSignature, keyCertSign, cRLSign
extendedKeyUsage = serverAuth, clientAuth, codeSigning, emailProtection, timeStamping, OCSPSigning
subjectAltName = DNS:oid.test, email:checks@oid.test, IP:192.0.2.1, URI:https://oid.test/
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid:always
certificatePolicies = @pol
crlDistributionPoints = URI:http://oid.test/ca.crl
authorityInfoAccess = OCSP;URI:http://oid.test/ocsp, caIssuers;URI:http://oid.test/ca.der
[pol]
policyIdentifier = 2.23.140.1.2.2
CPS.1 = https://oid.test/cps
userNotice.1 = @notice
[notice]
explicitText = "checks only"
EOF
ossl() { openssl "$@" 2>>"$tmp/openssl.log"; }
ossl req -x509 -new -config "$tmp/req.cnf" -extensions ext -newkey ec \
  -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout "$tmp/ec.key" -days 30 -out "$tmp/ec.pem"
ossl x509 -in "$tmp/ec.pem" -outform DER -out "$tmp/cert-ec.der"
ossl req -x509 -new -config "$tmp/req.cnf" -extensions ext -newkey rsa:2048 -nodes \
  -keyout "$tmp/rsa.key" -days 30 -out "$tmp/rsa.pem"
ossl x509 -in "$tmp/rsa.pem" -outform DER -out "$tmp/cert-rsa.der"
ossl pkcs12 -export -in "$tmp/rsa.pem" -inkey "$tmp/rsa.key" -name "oid test" -passout pass:test \
  -out "$tmp/bundle.p12"
printf 'signed content\n' >"$tmp/msg.txt"
ossl cms -sign -in "$tmp/msg.txt" -signer "$tmp/ec.pem" -inkey "$tmp/ec.key" -outform DER \
  -out "$tmp/signed.p7m"
ossl cms -encrypt -aes256 -in "$tmp/msg.txt" -recip "$tmp/rsa.pem" -outform DER \
  -out "$tmp/enveloped.p7m"
ossl ocsp -issuer "$tmp/ec.pem" -cert "$tmp/ec.pem" -reqout "$tmp/ocsp.req"
ossl ts -query -data "$tmp/msg.txt" -sha256 -cert -out "$tmp/query.tsq"

# Every OID line of a dump shows a name: "OBJECT IDENTIFIER name (arcs)", with the name on the next
# line when it does not fit; a bare "OBJECT IDENTIFIER '1 2 ...'" has none.
names_all() {  # names_all DUMP MIN_OIDS
  python3 - "$1" "$2" <<'EOF'
import re, sys
lines = open(sys.argv[1], encoding="utf-8", errors="replace").read().split("\n")
named, bare = 0, []
for i, line in enumerate(lines):
    if "OBJECT IDENTIFIER" not in line:
        continue
    rest = line.split("OBJECT IDENTIFIER", 1)[1]
    if rest.strip() == "" and i + 1 < len(lines):
        rest = " " + lines[i + 1].split(":", 1)[-1].strip()
    if re.match(r"^ '[0-9 ]+", rest):
        bare.append(line.strip())
    elif re.match(r"^ \S.* \([0-9]+( [0-9]+)+\)$", rest):
        named += 1
for b in bare:
    print("     no name: " + b)
print("     %d OIDs named, %d without a name" % (named, len(bare)))
sys.exit(0 if not bare and named >= int(sys.argv[2]) else 1)
EOF
}
dump() {  # dump NAME FILE MIN_OIDS NAME...: every OID named, and the names given all shown
  local what=$1 file=$2 min=$3
  shift 3
  status=0
  "$prog" "-c$cfg" "$file" >"$tmp/$what.out" 2>"$tmp/$what.err" || status=$?
  check "$what: the dump completes" test "$status" -lt 128
  check "$what: every OID has a name" names_all "$tmp/$what.out" "$min"
  local name
  for name in "$@"; do
    check "$what: shows $name" grep -q "OBJECT IDENTIFIER.* $name (\|^ *: *$name (" "$tmp/$what.out"
  done
}
dump cert-ec "$tmp/cert-ec.der" 15 ecPublicKey secp256r1 ecdsa-with-SHA256 countryName \
  stateOrProvinceName localityName organizationName organizationalUnitName commonName \
  emailAddress serialNumber basicConstraints keyUsage extKeyUsage subjectAltName \
  subjectKeyIdentifier authorityKeyIdentifier certificatePolicies cRLDistributionPoints \
  authorityInfoAccess
dump cert-rsa "$tmp/cert-rsa.der" 15 rsaEncryption sha256WithRSAEncryption
dump pkcs12 "$tmp/bundle.p12" 3 data
dump cms-signed "$tmp/signed.p7m" 8 signedData data contentType signingTime messageDigest \
  smimeCapabilities ecdsa-with-SHA256 sha256
dump cms-enveloped "$tmp/enveloped.p7m" 3 envelopedData rsaEncryption aes256-CBC
dump ocsp-request "$tmp/ocsp.req" 1 sha1
dump ts-query "$tmp/query.tsq" 1 sha256

# A deprecated algorithm: a certificate signed with SHA-1 counts a warning for each of its two
# signature algorithm OIDs, and -l shows why.
ossl req -x509 -new -config "$tmp/req.cnf" -key "$tmp/rsa.key" -sha1 -days 30 -outform DER \
  -out "$tmp/sha1.der"
status=0
"$prog" -l "-c$cfg" "$tmp/sha1.der" >"$tmp/sha1.out" 2>"$tmp/sha1.err" || status=$?
check "sha1 certificate: the signature algorithm is named" \
  grep -q "sha1WithRSAEncryption (1 2 840 113549 1 1 5)" "$tmp/sha1.out"
check "sha1 certificate: two warnings counted" grep -qx "2 warnings, 0 errors." "$tmp/sha1.err"
check "sha1 certificate: -l gives the reason" grep -q "(.*SHA-1 signatures are not secure" \
  "$tmp/sha1.out"

if [ "$fail" != 0 ]; then
  echo "openssl messages:"
  cat "$tmp/openssl.log"
fi
exit "$fail"

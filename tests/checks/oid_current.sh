#!/usr/bin/env bash
# Current objects through the shipped OID database: ML-DSA-44/65/87 and ML-KEM-768/1024 public
# keys, private keys and certificates, and a certificate with the Sigstore signing extensions, all
# made with pyca/cryptography. Every OID in their dumps must be named, the post-quantum and
# Sigstore names must be those of the database, and none of these records may count a warning.
# Skipped (status 77) when no python3 on this machine has a cryptography that makes ML-DSA and
# ML-KEM keys.
set -euo pipefail
build=$(cd "$1" && pwd)
src=$(cd "$2" && pwd)
cfg=$src/data/quorvane.cfg
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
skip_status=77
fail=0
check() {  # check DESCRIPTION COMMAND...
  local what=$1
  shift
  if "$@"; then echo "ok   $what"; else echo "FAIL $what"; fail=1; fi
}

# A python3 whose cryptography makes the keys: the one on PATH first, then Debian's.
makes_keys() {
  "$1" -c 'from cryptography.hazmat.primitives.asymmetric import mldsa, mlkem
mldsa.MLDSA44PrivateKey.from_seed_bytes(bytes(32)); mlkem.MLKEM768PrivateKey.from_seed_bytes(bytes(64))' 2>/dev/null
}
find_python() {
  local candidate
  for candidate in python3 /usr/bin/python3; do
    if command -v "$candidate" >/dev/null && makes_keys "$candidate"; then
      command -v "$candidate"
      return 0
    fi
  done
  return 1
}
if ! python=$(find_python); then
  if ! dpkg-query -W -f='${Status}' python3-cryptography 2>/dev/null | grep -q 'install ok installed'; then
    bash "$src/scripts/install-packages.sh" python3-cryptography >"$tmp/install.log" 2>&1 || true
  fi
  if ! python=$(find_python); then
    echo "SKIPPED: no python3 with a cryptography that makes ML-DSA and ML-KEM keys"
    exit "$skip_status"
  fi
fi
echo "     keys made with $python, cryptography $("$python" -c 'import cryptography; print(cryptography.__version__)')"

# A copy of the program with an empty default file beside it, so that every name it shows comes
# from the file given with -c.
mkdir "$tmp/bin" "$tmp/objects"
cp "$build/quorvane" "$tmp/bin/quorvane"
: >"$tmp/bin/quorvane.cfg"
prog=$tmp/bin/quorvane

# The objects, each with the names its dump must show (NAME.names, one "name (arcs)" a line).
"$python" - "$tmp/objects" <<'EOF'
import datetime, hashlib, sys
from cryptography import x509
from cryptography.hazmat.primitives import hashes, serialization as S
from cryptography.hazmat.primitives.asymmetric import ec, mldsa, mlkem
from cryptography.x509.oid import NameOID

out = sys.argv[1]

def der(tag, body):
    n = len(body)
    if n < 0x80:
        head = bytes([n])
    else:
        size = n.to_bytes((n.bit_length() + 7) // 8, "big")
        head = bytes([0x80 | len(size)]) + size
    return bytes([tag]) + head + body

def oid(dotted):
    arcs = [int(a) for a in dotted.split(".")]
    body = b""
    for value in [40 * arcs[0] + arcs[1]] + arcs[2:]:
        group = [value & 0x7F]
        value >>= 7
        while value:
            group.append(0x80 | (value & 0x7F))
            value >>= 7
        body += bytes(reversed(group))
    return der(0x06, body)

def seq(*items):
    return der(0x30, b"".join(items))

def name(cn):
    return seq(der(0x31, seq(oid("2.5.4.3"), der(0x0C, cn.encode()))))

def ext(dotted, value, critical=False):
    return seq(oid(dotted), *([der(0x01, b"\xff")] if critical else []), der(0x04, value))

def certificate(sig_oid, signer, subject_cn, issuer_cn, spki, ca):
    # Built field by field: the certificate builder takes no post-quantum key. The parameters of
    # the ML-DSA algorithm identifier are absent; the key usage is keyCertSign and cRLSign for a
    # CA, keyEncipherment for an ML-KEM key.
    exts = [ext("2.5.29.19", seq(der(0x01, b"\xff")) if ca else seq(), True),
            ext("2.5.29.15", der(0x03, b"\x01\x06") if ca else der(0x03, b"\x05\x20"), True),
            ext("2.5.29.14", der(0x04, hashlib.sha1(spki).digest()))]
    tbs = seq(der(0xA0, der(0x02, b"\x02")), der(0x02, b"\x01"), seq(oid(sig_oid)), name(issuer_cn),
              seq(der(0x17, b"260101000000Z"), der(0x17, b"360101000000Z")), name(subject_cn), spki,
              der(0xA3, seq(*exts)))
    # ML-DSA signing is randomised. A signature that begins 30 80 reads as the header of a
    # SEQUENCE of indefinite length, which the dump then walks as encapsulated content and
    # rightly finds broken; such a signature is made again.
    signature = signer.sign(tbs)
    while signature[:2] == b"\x30\x80":
        signature = signer.sign(tbs)
    cert = seq(tbs, seq(oid(sig_oid)), der(0x03, b"\x00" + signature))
    # cryptography itself reads it back and verifies the signature.
    parsed = x509.load_der_x509_certificate(cert)
    signer.public_key().verify(parsed.signature, parsed.tbs_certificate_bytes)
    return cert

def write(label, data, names):
    with open("%s/%s.der" % (out, label), "wb") as f:
        f.write(data)
    with open("%s/%s.names" % (out, label), "w") as f:
        for n, dotted in names:
            f.write("%s (%s)\n" % (n, dotted.replace(".", " ")))

def spki(key):
    return key.public_key().public_bytes(S.Encoding.DER, S.PublicFormat.SubjectPublicKeyInfo)

def pkcs8(key):
    return key.private_bytes(S.Encoding.DER, S.PrivateFormat.PKCS8, S.NoEncryption())

STD = [("commonName", "2.5.4.3"), ("basicConstraints", "2.5.29.19"), ("keyUsage", "2.5.29.15"),
       ("subjectKeyIdentifier", "2.5.29.14")]
# The keys come from fixed seeds, so that every run dumps the same keys and key identifiers: a
# random key identifier or key can look like an encapsulated item (about one in 2,000 do) and be
# shown, soundly, as a broken one.
def seed(label, size):
    return hashlib.sha256(label.encode()).digest() * (size // 32)

signers = {}
for label, cls, dotted in (("ml-dsa-44", mldsa.MLDSA44PrivateKey, "2.16.840.1.101.3.4.3.17"),
                           ("ml-dsa-65", mldsa.MLDSA65PrivateKey, "2.16.840.1.101.3.4.3.18"),
                           ("ml-dsa-87", mldsa.MLDSA87PrivateKey, "2.16.840.1.101.3.4.3.19")):
    key = cls.from_seed_bytes(seed(label, 32))
    signers[label] = (key, dotted)
    alg = [("id-" + label, dotted)]
    write(label + ".spki", spki(key), alg)
    write(label + ".pkcs8", pkcs8(key), alg)
    write(label + ".cert", certificate(dotted, key, label + " root", label + " root", spki(key), True),
          alg + STD)
ca, ca_oid = signers["ml-dsa-65"]
for label, cls, dotted in (("ml-kem-768", mlkem.MLKEM768PrivateKey, "2.16.840.1.101.3.4.4.2"),
                           ("ml-kem-1024", mlkem.MLKEM1024PrivateKey, "2.16.840.1.101.3.4.4.3")):
    key = cls.from_seed_bytes(seed(label, 64))
    alg = [("id-alg-" + label, dotted)]
    write(label + ".spki", spki(key), alg)
    write(label + ".pkcs8", pkcs8(key), alg)
    write(label + ".cert",
          certificate(ca_oid, ca, label + " end entity", "ml-dsa-65 root", spki(key), False),
          alg + [("id-ml-dsa-65", ca_oid)] + STD)

# A code-signing certificate of the kind a keyless signing CA issues: the deprecated extensions
# hold raw strings, the later ones DER UTF8Strings, the other name a UTF8String.
SIGSTORE = ["Issuer (deprecated)", "GitHub Workflow Trigger (deprecated)",
            "GitHub Workflow SHA (deprecated)", "GitHub Workflow Name (deprecated)",
            "GitHub Workflow Repository (deprecated)", "GitHub Workflow Ref (deprecated)",
            "OtherName SAN", "Issuer (V2)", "Build Signer URI", "Build Signer Digest",
            "Runner Environment", "Source Repository URI", "Source Repository Digest",
            "Source Repository Ref", "Source Repository Identifier", "Source Repository Owner URI",
            "Source Repository Owner Identifier", "Build Config URI", "Build Config Digest",
            "Build Trigger", "Run Invocation URI", "Source Repository Visibility At Signing",
            "Deployment Environment"]
key = ec.derive_private_key(int.from_bytes(seed("sigstore", 32), "big") % (1 << 255), ec.SECP256R1())
subject = x509.Name([])
builder = (x509.CertificateBuilder().subject_name(subject)
           .issuer_name(x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, "sigstore-intermediate")]))
           .public_key(key.public_key()).serial_number(7)
           .not_valid_before(datetime.datetime(2026, 1, 1))
           .not_valid_after(datetime.datetime(2026, 1, 1, 0, 10))
           .add_extension(x509.KeyUsage(True, False, False, False, False, False, False, False, False), True)
           .add_extension(x509.ExtendedKeyUsage([x509.oid.ExtendedKeyUsageOID.CODE_SIGNING]), False)
           .add_extension(x509.SubjectAlternativeName([x509.OtherName(
               x509.ObjectIdentifier("1.3.6.1.4.1.57264.1.7"), der(0x0C, b"signer!example.test"))]), True)
           .add_extension(x509.CertificatePolicies([x509.PolicyInformation(
               x509.ObjectIdentifier("1.3.6.1.4.1.57264.2"), None)]), False))
for arc in list(range(1, 7)) + list(range(8, 24)):
    value = b"https://example.test/%d" % arc
    builder = builder.add_extension(x509.UnrecognizedExtension(
        x509.ObjectIdentifier("1.3.6.1.4.1.57264.1.%d" % arc), value if arc < 8 else der(0x0C, value)),
        False)
cert = builder.sign(key, hashes.SHA256())
write("sigstore.cert", cert.public_bytes(S.Encoding.DER),
      [(n, "1.3.6.1.4.1.57264.1.%d" % i) for i, n in enumerate(SIGSTORE, 1)] +
      [("Sigstore Timestamp Authority policy", "1.3.6.1.4.1.57264.2")])
EOF

# Every OID line of a dump shows a name ("OBJECT IDENTIFIER name (arcs)", the name on the next line
# when it does not fit), and the expected "name (arcs)" pairs are all among them.
names_all() {  # names_all DUMP NAMES
  "$python" - "$1" "$2" <<'EOF'
import re, sys
lines = open(sys.argv[1], encoding="utf-8", errors="replace").read().split("\n")
shown, bare = set(), []
for i, line in enumerate(lines):
    if "OBJECT IDENTIFIER" not in line:
        continue
    rest = line.split("OBJECT IDENTIFIER", 1)[1]
    if rest.strip() == "" and i + 1 < len(lines):
        rest = " " + lines[i + 1].split(":", 1)[-1].strip()
    if re.match(r"^ '[0-9 ]+", rest):
        bare.append(line.strip())
    elif re.match(r"^ \S.* \([0-9]+( [0-9]+)+\)$", rest):
        shown.add(rest[1:])
missing = [n for n in open(sys.argv[2]).read().splitlines() if n not in shown]
for b in bare:
    print("     no name: " + b)
for m in missing:
    print("     not shown: " + m)
print("     %d OIDs named, %d without a name" % (len(shown), len(bare)))
sys.exit(0 if not bare and not missing and shown else 1)
EOF
}

count=0
for object in "$tmp"/objects/*.der; do
  what=$(basename "$object" .der)
  count=$((count + 1))
  status=0
  "$prog" "-c$cfg" "$object" >"$tmp/$what.out" 2>"$tmp/$what.err" || status=$?
  check "$what: the dump ends with status 0" test "$status" = 0
  check "$what: every OID has its name" names_all "$tmp/$what.out" "${object%.der}.names"
  check "$what: no warning, no error" grep -qx "0 warnings, 0 errors." "$tmp/$what.err"
done
check "sixteen objects were made and dumped" test "$count" = 16

# With -l the comment line names the source of a record.
"$prog" -l "-c$cfg" "$tmp/objects/ml-dsa-44.spki.der" >"$tmp/long.out" 2>&1 || true
check "-l shows the source of the ML-DSA record" \
  grep -q "(ML-DSA signature, FIPS 204, .*; source: NIST CSOR)" "$tmp/long.out"
exit "$fail"

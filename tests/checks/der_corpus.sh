#!/usr/bin/env bash
# --der over the shared corpus. Every file of the DER folders below, made by DER encoders
# (certificates, keys, CRLs, OCSP messages and CSRs from openssl and cryptography), draws exactly
# the errors it draws without --der, in the dump and in the check-only run alike, apart from the
# few made faulty on purpose, each named with the finding it must draw. The BER files (CMS and
# PKCS#12 of indefinite lengths, hand-made BER forms) draw the finding of their BER form.
#
#   bash tests/checks/der_corpus.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
src=$(cd "$2" && pwd)
source "$src/tests/tools/need.sh"
corpus="$src/../shared/corpus"
[ -d "$corpus" ] || skip "no corpus at $corpus"
corpus=$(cd "$corpus" && pwd)
q="$build/quorvane"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

der_folders=(
  pyca-cryptography-vectors/x509
  pyca-cryptography-vectors/asymmetric
  x509-limbo
  boringssl/crypto/rsa/test
  boringssl/pki/testdata/ocsp_unittest
  boringssl/pki/testdata/crl_unittest
  boringssl/pki/testdata/verify_certificate_chain_unittest
)

# DER files made faulty on purpose: the finding each must draw with --der.
declare -A faulty=(
  [pyca-cryptography-vectors/x509/custom/invalid_utf8_common_name.der]="UTF8String holds"
  [pyca-cryptography-vectors/asymmetric/DER_Serialization/dsa_public_key_invalid_bit_string.der]="Spurious one bits in bitstring"
  # Encrypted content that happens to look like an encapsulated VisibleString.
  [pyca-cryptography-vectors/asymmetric/X25519/x25519-pkcs8-enc.der]="VisibleString contains illegal character(s)"
)

# BER files and the finding of their BER form.
declare -A ber=(
  [asn1crypto/tests/fixtures/cms-signed-indefinite-length.der]="Indefinite length is not allowed in DER"
  [pyca-cryptography-vectors/pkcs7/amazon-roots.p7b]="Constructed OCTET STRING is not allowed in DER"
  [der-ascii/pkcs12.der]="Indefinite length is not allowed in DER"
  [boringssl/crypto/pkcs8/test/empty_password_ber.p12]="Constructed OCTET STRING is not allowed in DER"
  [bc-java/mail/src/test/resources/org/bouncycastle/mail/smime/test/extracted-cms/test128.p7m]="Indefinite length is not allowed in DER"
  [malformed/octetstring-constructed-indefinite-valid.ber]="Constructed OCTET STRING is not allowed in DER"
  [malformed/cert-outer-made-indefinite.ber]="Indefinite length is not allowed in DER"
  [malformed/tag-number-low-in-high-form.ber]="is not in the shortest form DER requires"
  [malformed/tag-number-nonminimal-leading-80.ber]="is not in the shortest form DER requires"
  [malformed/set-der-order-violation.ber]="is out of the order DER requires"
  [malformed/strings-bad-encodings.ber]="UTF8String holds"
  [malformed/generalizedtime-bad.ber]="Time is not a calendar date and time of day"
  [malformed/trailing-garbage.ber]="Data follows the DER item"
  [boringssl/crypto/x509/test/unusual_tbs_wrong_attribute_order.der]="is out of the order DER requires"
  [asn1crypto/tests/fixtures/certbag.der]="is out of the order DER requires"
)

# The error count of the summary line of a run.
errors_of() {
  local line
  line=$("$q" "$@" 2>&1 >/dev/null | grep -E '^[0-9]+ warnings?, [0-9]+ errors?\.$' || true)
  [ -n "$line" ] || {
    echo "none"
    return
  }
  line=${line#*, }
  echo "${line%% *}"
}

failures=0
fail() {
  echo "FAIL: $1"
  failures=$((failures + 1))
}

checked=0
while IFS= read -r -d '' path; do
  file=${path#"$corpus"/}
  checked=$((checked + 1))
  if [ -n "${faulty[$file]+set}" ]; then
    "$q" --der "$path" >"$tmp/out" 2>&1 || true
    grep -qF "${faulty[$file]}" "$tmp/out" || fail "$file: no '${faulty[$file]}'"
    continue
  fi
  plain=$(errors_of "$path")
  der=$(errors_of --der "$path")
  check=$(errors_of --der -s "$path")
  [ "$der" = "$plain" ] || fail "$file: $plain errors, $der with --der"
  [ "$check" = "$der" ] || fail "$file: $der errors with --der, $check with --der -s"
done < <(for folder in "${der_folders[@]}"; do
  find "$corpus/$folder" -type f ! -name '*.p12' ! -name '*.pfx' -print0
done)

for file in "${!ber[@]}"; do
  path="$corpus/$file"
  [ -f "$path" ] || {
    fail "$file: missing from the corpus"
    continue
  }
  "$q" --der "$path" >"$tmp/out" 2>&1 || true
  grep -qF "${ber[$file]}" "$tmp/out" || fail "$file: no '${ber[$file]}'"
  plain=$(errors_of "$path")
  der=$(errors_of --der "$path")
  check=$(errors_of --der -s "$path")
  [ "$check" = "$der" ] || fail "$file: $der errors with --der, $check with --der -s"
  [ "$plain" != none ] && [ "$der" != none ] && [ "$der" -gt "$plain" ] ||
    fail "$file: $plain errors, $der with --der: no error added"
done

echo "$checked DER files, ${#ber[@]} BER files"
[ "$failures" -eq 0 ] || exit 1
echo "passed"

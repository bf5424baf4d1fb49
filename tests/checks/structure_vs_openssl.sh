#!/usr/bin/env bash
# The item structure of real objects made with openssl matches openssl asn1parse -i.
set -euo pipefail
build=$1
src=$2
source "$src/tests/tools/need.sh"
need openssl openssl python3 python3
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cd "$tmp"
openssl req -x509 -newkey rsa:2048 -nodes -keyout rsa.key -subj "/C=GB/ST=Somewhere/O=Test Org/OU=Unit/CN=rsa.test" \
  -days 30 -addext "subjectAltName=DNS:rsa.test,IP:127.0.0.1,email:a@rsa.test" \
  -addext "extendedKeyUsage=serverAuth,clientAuth" -outform DER -out rsa.der 2>/dev/null
openssl ecparam -name prime256v1 -genkey -noout -outform DER -out ec.key.der
openssl pkcs8 -topk8 -nocrypt -inform PEM -in rsa.key -outform DER -out rsa.p8.der
openssl req -new -key rsa.key -subj "/CN=csr.test" -outform DER -out csr.der
openssl x509 -inform DER -in rsa.der -out rsa.pem
openssl pkcs12 -export -in rsa.pem -inkey rsa.key -passout pass:test -out bundle.p12
echo hello > msg.txt
openssl cms -sign -in msg.txt -signer rsa.pem -inkey rsa.key -outform DER -out signed.der -nodetach
python3 "$src/tests/tools/compare_structure.py" "$build/quorvane" rsa.der ec.key.der rsa.p8.der csr.der \
  bundle.p12 signed.der "$src/data/examples/cert.der"

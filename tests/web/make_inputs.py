#!/usr/bin/env python3
"""Writes the inputs of the browser tests into a directory: certificates (one with a negative
serial number, an error the page must mark), a CRL, CMS signed data, PKCS#12, PEM bundles, base64
and hex text, BER forms for the option toggles, and truncated and malformed objects. Keys come
from openssl; the CRL and the 1 KB certificate from the benchmark's generator."""

import os
import random
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "bench"))
import gen_inputs  # noqa: E402


def openssl(*args, cwd):
    subprocess.run(["openssl", *args], cwd=cwd, check=True, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)

    def write(name, data):
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)

    def read(name):
        with open(os.path.join(out, name), "rb") as f:
            return f.read()

    cert = gen_inputs.certificate(random.Random(20240302))
    write("cert.der", cert)
    write("crl.der", gen_inputs.crl(random.Random(20240301), 300))
    # Its JSON, 3.8 MB, reaches the page's reader in several blocks.
    write("crl3000.der", gen_inputs.crl(random.Random(20240303), 3000))

    # A root with a negative serial number, valid past 2038: errors on two items.
    openssl("req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
            "-keyout", "key.pem", "-subj", "/CN=root.example", "-days", "7300", "-set_serial", "-5",
            "-addext", "keyUsage=critical,keyCertSign,cRLSign", "-outform", "DER", "-out",
            "negative.der", cwd=out)
    openssl("x509", "-inform", "DER", "-in", "negative.der", "-out", "negative.pem", cwd=out)
    openssl("cms", "-sign", "-binary", "-in", "negative.pem", "-signer", "negative.pem", "-inkey",
            "key.pem", "-outform", "DER", "-out", "cms.der", cwd=out)
    openssl("pkcs12", "-export", "-in", "negative.pem", "-inkey", "key.pem", "-passout", "pass:test",
            "-out", "bundle.p12", cwd=out)

    cert_pem = subprocess.run(["openssl", "x509", "-inform", "DER"], input=cert, check=True,
                              capture_output=True).stdout
    write("bundle.pem", b"Two certificates:\n" + cert_pem + read("negative.pem"))
    write("cert.b64", subprocess.run(["openssl", "base64"], input=cert, check=True,
                                     capture_output=True).stdout)
    write("cert.hex", " ".join("%02x" % b for b in cert).encode() + b"\n")

    # The certificate cut short, and with its outer length made indefinite (BER, not DER).
    write("truncated.der", cert[: len(cert) // 2])
    write("indefinite.ber", b"\x30\x80" + cert[4:] + b"\x00\x00")
    # Zero-length items (-z) and a long OCTET STRING (-a).
    write("zero.ber", bytes.fromhex("300604000c003000"))
    write("long.der", bytes([0x04, 0x81, 200]) + bytes(range(200)))
    write("empty.der", b"")


if __name__ == "__main__":
    main()

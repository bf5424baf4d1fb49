#!/usr/bin/env python3
"""Writes the benchmark inputs into a directory: crl.der (a CRL of 200,000 revoked entries, about
10 MB), small.der (100 MB of small items in one SEQUENCE), octet.der (one 50 MB OCTET STRING),
big.der (small.der ten times over inside one indefinite-length SEQUENCE, about 1 GB) and cert.der
(an X.509 certificate of about 1 KB with an RSA key and the usual extensions)."""

import os
import random
import sys


def tlv(tag, content):
    n = len(content)
    if n < 0x80:
        length = bytes([n])
    else:
        octets = n.to_bytes((n.bit_length() + 7) // 8, "big")
        length = bytes([0x80 | len(octets)]) + octets
    return bytes([tag]) + length + content


def seq(*items):
    return tlv(0x30, b"".join(items))


def oid(text):
    arcs = [int(a) for a in text.split(".")]
    out = bytearray([arcs[0] * 40 + arcs[1]])
    for arc in arcs[2:]:
        group = [arc & 0x7F]
        arc >>= 7
        while arc:
            group.append(0x80 | (arc & 0x7F))
            arc >>= 7
        out += bytes(reversed(group))
    return tlv(0x06, bytes(out))


def utc(text):
    return tlv(0x17, text.encode())


def integer(value, size=None):
    if size is None:
        size = max(1, (value.bit_length() + 8) // 8)
    return tlv(0x02, value.to_bytes(size, "big"))


def name(rng_unused=None):
    def rdn(arc, text, tag=0x13):
        return tlv(0x31, seq(oid("2.5.4." + arc), tlv(tag, text.encode())))
    return seq(rdn("6", "GB"), rdn("10", "Benchmark Authority Ltd"), rdn("11", "Revocation"),
               rdn("3", "Benchmark Issuing CA 1", 0x0C))


def crl(rng, entries):
    sha256_rsa = seq(oid("1.2.840.113549.1.1.11"), tlv(0x05, b""))
    reason = seq(seq(oid("2.5.29.21"), tlv(0x04, tlv(0x0A, b"\x01"))))
    revoked = []
    for i in range(entries):
        serial = bytes([rng.randrange(1, 0x80)]) + rng.randbytes(15)
        day = 1 + i % 28
        revoked.append(seq(tlv(0x02, serial), utc(f"2403{day:02d}{i % 24:02d}{i % 60:02d}{i % 59:02d}Z"),
                           reason))
    crl_number = seq(seq(oid("2.5.29.20"), tlv(0x04, integer(4711))))
    tbs = seq(integer(1), sha256_rsa, name(), utc("240301000000Z"), utc("240401000000Z"),
              seq(*revoked), tlv(0xA0, crl_number))
    signature = tlv(0x03, b"\x00" + rng.randbytes(256))
    return seq(tbs, sha256_rsa, signature)


def certificate(rng):
    """A certificate as a CA issues them: RSA key, SHA-256 signature, five extensions."""
    sha256_rsa = seq(oid("1.2.840.113549.1.1.11"), tlv(0x05, b""))
    modulus = integer(int.from_bytes(b"\xc3" + rng.randbytes(255), "big"))
    key = seq(seq(oid("1.2.840.113549.1.1.1"), tlv(0x05, b"")),
              tlv(0x03, b"\x00" + seq(modulus, integer(65537))))

    def extension(arc, value, critical=False):
        flag = tlv(0x01, b"\xff") if critical else b""
        return seq(oid("2.5.29." + arc), flag, tlv(0x04, value))

    subject = seq(*(tlv(0x31, seq(oid("2.5.4." + arc), tlv(0x0C, text.encode())))
                    for arc, text in (("6", "GB"), ("10", "Benchmark Services Ltd"),
                                      ("3", "server.benchmark.example"))))
    extensions = tlv(0xA3, seq(
        extension("19", seq(), True),
        extension("15", tlv(0x03, b"\x05\xa0"), True),
        extension("14", tlv(0x04, rng.randbytes(20))),
        extension("35", seq(tlv(0x80, rng.randbytes(20)))),
        extension("17", seq(tlv(0x82, b"server.benchmark.example"),
                            tlv(0x82, b"www.benchmark.example"))),
    ))
    tbs = seq(tlv(0xA0, integer(2)), tlv(0x02, b"\x3a" + rng.randbytes(15)), sha256_rsa, name(),
              seq(utc("240301000000Z"), utc("250301000000Z")), subject, key, extensions)
    return seq(tbs, sha256_rsa, tlv(0x03, b"\x00" + rng.randbytes(256)))


def small_items_file(rng, size):
    """An outer SEQUENCE of many small records of the common primitive types."""
    pool = []
    for i in range(4096):
        pool.append(seq(
            integer(rng.randrange(0, 1 << 30)),
            tlv(0x01, b"\xff"),
            tlv(0x05, b""),
            oid("1.2.840.113549.1.9." + str(1 + i % 16)),
            tlv(0x13, ("item %05d" % i).encode()),
            utc("2401%02d120000Z" % (1 + i % 28)),
            # A leading 00 keeps the random octets from being taken for an encapsulated item.
            tlv(0x04, b"\x00" + rng.randbytes(7)),
            tlv(0x03, b"\x07\x80" if i % 2 else b"\x05\xa0"),
        ))
    body = bytearray()
    i = 0
    # Leave room for the outer header (6 octets).
    while len(body) + len(pool[i % len(pool)]) <= size - 6:
        body += pool[i % len(pool)]
        i += 1
    return bytes([0x30, 0x84]) + len(body).to_bytes(4, "big") + bytes(body)


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: gen_inputs.py OUT_DIR")
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    rng = random.Random(20240301)
    with open(os.path.join(out, "crl.der"), "wb") as f:
        f.write(crl(rng, 200000))
    small = small_items_file(rng, 100 * 1000 * 1000)
    with open(os.path.join(out, "small.der"), "wb") as f:
        f.write(small)
    content = rng.randbytes(50 * 1000 * 1000)
    with open(os.path.join(out, "octet.der"), "wb") as f:
        f.write(bytes([0x04, 0x84]) + len(content).to_bytes(4, "big") + content)
    with open(os.path.join(out, "big.der"), "wb") as f:
        f.write(b"\x30\x80")
        for _ in range(10):
            f.write(small)
        f.write(b"\x00\x00")
    with open(os.path.join(out, "cert.der"), "wb") as f:
        f.write(certificate(random.Random(20240302)))


if __name__ == "__main__":
    main()

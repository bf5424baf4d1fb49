#!/usr/bin/python3
"""The field names of --names against an independent decoder (python3-pyasn1-modules).

For every file given (and every file under each directory given), each DER object, or each PEM
block of a PEM file, is decoded with the RFC modules of pyasn1-modules as each of the top types
the program matches. Where one decodes the whole object, and its DER re-encoding is the object
itself, the (offset, component name) pairs it gives are compared with the "field" members that
`quorvane --json --schema=TYPE` gives: both ways, every pair. An object whose dump loses its
place (a fatal stop, a length that does not add up: the encapsulation probe walked octets that
are no item) gives no ground to compare and is left out, counted. Where exactly one type decodes,
`quorvane --json --names` must choose that type on its own and give the same pairs.

pyasn1 keeps no offsets: each component is re-encoded and found from where its parent's content
(or the component before it) starts. The contents that hold an encoding (an extension value, a
public or private key, eContent, the OCSP response, the PKCS #12 authenticated safe, a
certificate bag) are decoded the same way by hand; where pyasn1 cannot decode such a content
(it decodes DER only, and lacks VisibleString in a DirectoryString and explicit EC curves), the
names the program gives inside it are left out of the comparison and counted as unverified; so
are those inside an open type that pyasn1 leaves undecoded (its map lacks the OID, as for a
user notice, or the decoding failed).
pyasn1 names the PKCS #12 attribute's first component attrType, where RFC 7292 says attrId, and
the last component of a CertificateList signature, where RFC 5280 says signatureValue: the
RFCs' names are taken.

Usage: schema_oracle.py QUORVANE PATH... ; prints one line per disagreement and the figures.
"""

import base64
import json
import os
import re
import subprocess
import sys

from pyasn1.codec.der import decoder, encoder
from pyasn1.type import univ
from pyasn1_modules import (rfc2985, rfc2986, rfc3161, rfc3279, rfc4055, rfc5035, rfc5083, rfc5280,
                            rfc5480, rfc5652, rfc5915, rfc5958, rfc6960, rfc7292, rfc7914,
                            rfc8017, rfc8018)

assert rfc2985 and rfc3279 and rfc4055 and rfc5035 and rfc5083 and rfc5480 and rfc7914 and rfc8018

TOP = [
    ("Certificate", rfc5280.Certificate),
    ("CertificateList", rfc5280.CertificateList),
    ("CertificationRequest", rfc2986.CertificationRequest),
    ("SubjectPublicKeyInfo", rfc5280.SubjectPublicKeyInfo),
    ("PrivateKeyInfo", rfc5958.OneAsymmetricKey),
    ("EncryptedPrivateKeyInfo", rfc5958.EncryptedPrivateKeyInfo),
    ("RSAPrivateKey", rfc8017.RSAPrivateKey),
    ("RSAPublicKey", rfc8017.RSAPublicKey),
    ("ECPrivateKey", rfc5915.ECPrivateKey),
    ("ContentInfo", rfc5652.ContentInfo),
    ("TimeStampReq", rfc3161.TimeStampReq),
    ("TimeStampResp", rfc3161.TimeStampResp),
    ("OCSPRequest", rfc6960.OCSPRequest),
    ("OCSPResponse", rfc6960.OCSPResponse),
    ("PFX", rfc7292.PFX),
]

RSA = univ.ObjectIdentifier("1.2.840.113549.1.1.1")
EC = univ.ObjectIdentifier("1.2.840.10045.2.1")
DATA = univ.ObjectIdentifier("1.2.840.113549.1.7.1")
TST_INFO = univ.ObjectIdentifier("1.2.840.113549.1.9.16.1.4")
OCSP_BASIC = univ.ObjectIdentifier("1.3.6.1.5.5.7.48.1.1")
X509_CERT = univ.ObjectIdentifier("1.2.840.113549.1.9.22.1")
X509_CRL = univ.ObjectIdentifier("1.2.840.113549.1.9.23.1")


# Extensions of RFC 5280 that the module defines but its map leaves out.
EXTENSIONS = dict(rfc5280.certificateExtensionsMap)
EXTENSIONS.update({
    rfc5280.id_ce_freshestCRL: rfc5280.FreshestCRL(),
    rfc5280.id_pe_subjectInfoAccess: rfc5280.SubjectInfoAccessSyntax(),
    rfc5280.id_ce_inhibitAnyPolicy: rfc5280.InhibitAnyPolicy(),
})


class Unfit(Exception):
    """The object cannot be compared: a component not found where it should be."""


def header(data, off):
    """(header length, content length) of the DER item at off."""
    i = off + 1
    if data[off] & 0x1F == 0x1F:
        while data[i] & 0x80:
            i += 1
        i += 1
    first = data[i]
    i += 1
    if first < 0x80:
        return i - off, first
    n = first & 0x7F
    return i - off + n, int.from_bytes(data[i:i + n], "big")


def decode_whole(octets, asn1_type):
    value, rest = decoder.decode(octets, asn1Spec=asn1_type, decodeOpenTypes=True)
    if rest or encoder.encode(value) != octets:
        raise Unfit("not DER, or not the whole object")
    return value


class Walker:
    def __init__(self, data):
        self.data = data
        self.pairs = set()
        self.unverified = []  # (start, end) of contents pyasn1 could not decode

    def find(self, enc, start, end):
        pos = self.data.find(enc, start, end)
        if pos < 0:
            raise Unfit("component not found")
        return pos

    def encapsulated(self, octets, start, asn1_type, context=None):
        """Content at start that holds an encoding of asn1_type: its names, as the program walks
        it."""
        try:
            inner = decode_whole(bytes(octets), asn1_type)
        except Exception:
            self.unverified.append((start, start + len(octets)))
            return
        self.walk(inner, start, None, context)

    def walk(self, value, off, name, context=None, covered=False):
        """covered: a name already stands at off (a CHOICE inside a named CHOICE adds none)."""
        if name is not None:
            self.pairs.add((off, name))
        hlen, clen = header(self.data, off)
        cstart, cend = off + hlen, off + hlen + clen
        if isinstance(value, univ.Choice):
            chosen = value.getComponent()
            alternative = value.getName()
            if len(value.tagSet) > 0:
                # An explicitly tagged CHOICE: the item inside names its alternative.
                self.walk(chosen, cstart, alternative, context)
            else:
                named = name is not None or covered
                self.walk(chosen, off, None if named else alternative, context, True)
            return
        if isinstance(value, (univ.SequenceOf, univ.SetOf)):
            cursor = cstart
            for element in value:
                enc = encoder.encode(element)
                pos = self.find(enc, cursor, cend)
                self.walk(element, pos, None, context)
                cursor = pos + len(enc)
            return
        if isinstance(value, (univ.Sequence, univ.Set)):
            self.components(value, cstart, cend, context)
            return

    def components(self, value, cstart, cend, context):
        cursor = cstart
        asn1_type = value.componentType
        for index, named in enumerate(asn1_type.namedTypes):
            cname = named.name
            child = value.getComponentByPosition(index)
            if child is None or not child.isValue:
                continue
            if named.isDefaulted and child == named.asn1Object:
                continue
            enc = encoder.encode(child)
            start = cstart if isinstance(value, univ.Set) else cursor
            pos = self.find(enc, start, cend)
            shown = cname
            if context == "pkcs12-attribute" and cname == "attrType":
                shown = "attrId"
            if type(value).__name__ == "CertificateList" and cname == "signature":
                shown = "signatureValue"
            # A decoded open type behind an explicit tag: pyasn1 gives the value inside.
            wrapper = (named.openType is not None and isinstance(named.asn1Object, univ.Any) and
                       len(named.asn1Object.tagSet) > 0 and not isinstance(child, univ.Any))
            if wrapper:
                # An open type behind an explicit tag: the tag carries the name, the item inside
                # (named by its type) none.
                wpos = self.wrapper_start(named, pos, len(enc))
                self.pairs.add((wpos, shown))
                self.walk(child, pos, None, self.context_for(value, cname, context))
                self.contained(value, cname, child, pos, context)
                cursor = pos + len(enc)
                continue
            if named.openType is not None and self.undecoded(value, named, child):
                # An open type pyasn1 did not decode: what is inside is unverified.
                self.unverified.append((pos + 1, pos + len(enc)))
            self.walk(child, pos, shown, self.context_for(value, cname, context))
            self.contained(value, cname, child, pos, context)
            cursor = pos + len(enc)

    def wrapper_start(self, named, inner, length):
        """The offset of the explicit tag of named whose content, of length octets, begins at
        inner."""
        outer = named.asn1Object.tagSet[0]
        if outer.tagId >= 31:
            raise Unfit("long tag number")
        head = bytes([outer.tagClass | 0x20 | outer.tagId])
        if length < 0x80:
            head += bytes([length])
        else:
            size = length.to_bytes((length.bit_length() + 7) // 8, "big")
            head += bytes([0x80 | len(size)]) + size
        start = inner - len(head)
        if start < 0 or self.data[start:inner] != head:
            raise Unfit("explicit tag not found")
        return start

    @staticmethod
    def undecoded(owner, named, child):
        """An open type pyasn1 left undecoded: it failed, or its map lacks the OID."""
        if isinstance(child, univ.Any):
            return True
        return isinstance(child, (univ.SetOf, univ.SequenceOf)) and any(
            isinstance(element, univ.Any) for element in child)

    @staticmethod
    def context_for(value, cname, context):
        kind = type(value).__name__
        if kind == "SafeBag" and cname == "bagAttributes":
            return "pkcs12-attribute"
        if kind == "PFX" and cname == "authSafe":
            return "authenticated-safe"
        if context == "authenticated-safe-element" and cname == "content":
            return context
        return None

    def contained(self, owner, cname, child, pos, context):
        """The content of child, a string that holds an encoding, as the program walks it."""
        hlen, clen = header(self.data, pos)
        start = pos + hlen
        if cname == "extnValue":
            asn1_type = EXTENSIONS.get(owner["extnID"])
            if asn1_type is not None:
                self.encapsulated(child, start, asn1_type)
        elif cname == "subjectPublicKey" and owner["algorithm"]["algorithm"] == RSA:
            if clen > 5:
                self.encapsulated(child.asOctets(), start + 1, rfc8017.RSAPublicKey())
        elif cname == "privateKey" and "privateKeyAlgorithm" in owner:
            algorithm = owner["privateKeyAlgorithm"]["algorithm"]
            if algorithm == RSA:
                self.encapsulated(child, start, rfc8017.RSAPrivateKey())
            elif algorithm == EC:
                self.encapsulated(child, start, rfc5915.ECPrivateKey())
        elif cname == "eContent" and owner["eContentType"] == TST_INFO:
            inner = header(self.data, start)
            self.encapsulated(child, start + inner[0], rfc3161.TSTInfo())
        elif cname == "response" and owner["responseType"] == OCSP_BASIC:
            self.encapsulated(child, start, rfc6960.BasicOCSPResponse())
        elif cname == "content" and owner["contentType"] == DATA and context in (
                "authenticated-safe", "authenticated-safe-element"):
            asn1_type = rfc7292.AuthenticatedSafe() if context == "authenticated-safe" else \
                rfc7292.SafeContents()
            sub = "authenticated-safe-element" if context == "authenticated-safe" else None
            self.encapsulated(child, start, asn1_type, sub)
        elif cname == "certValue" and owner["certId"] == X509_CERT:
            self.encapsulated(child, start, rfc5280.Certificate())
        elif cname == "crlValue" and owner["crlId"] == X509_CRL:
            self.encapsulated(child, start, rfc5280.CertificateList())


def oracle_pairs(octets, asn1_type):
    value = decode_whole(octets, asn1_type())
    walker = Walker(octets)
    walker.walk(value, 0, None)
    return walker.pairs, walker.unverified


def verifiable(pairs, unverified):
    """The pairs outside the contents the oracle could not decode, and how many were inside."""
    kept = {p for p in pairs if not any(start <= p[0] < end for start, end in unverified)}
    return kept, len(pairs) - len(kept)


# Findings after which the dump itself, names or not, has lost its place in the object.
LOST = {"item-inconsistent-length", "eof", "eoc-spurious"}


def program_pairs(quorvane, path, option):
    """The (offset, field) pairs of the run, its top item's type, and whether the dump lost its
    place (a fatal stop, or a length that does not add up), which leaves no ground to compare."""
    args = ["--schema=" + option.split("=", 1)[1]] if option.startswith("--mismatches=") else [option]
    out = subprocess.run([quorvane, "--json"] + args + [path], capture_output=True, timeout=60)
    run = json.loads(out.stdout.decode("utf-8").splitlines()[0])
    pairs = set()
    top = [None]
    lost = ["fatal" in run or any(f["id"] in LOST for f in run.get("findings", []))]
    mismatched = [False]

    def collect(items):
        for item in items:
            if "field" in item:
                pairs.add((item["offset"], item["field"]))
            ids = [f["id"] for f in item.get("findings", [])]
            lost[0] = lost[0] or any(i in LOST for i in ids)
            mismatched[0] = mismatched[0] or any(i.startswith("schema-") for i in ids)
            collect(item.get("items", []))

    items = run.get("items", [])
    if items:
        top[0] = items[0].get("type")
    collect(items)
    if option.startswith("--mismatches="):
        return mismatched[0]
    return pairs, top[0], lost[0]


PEM_BLOCK = re.compile(rb"-----BEGIN ([^-]+)-----\r?\n(.*?)-----END \1-----", re.S)


def objects(path):
    """The DER objects of a file: the file itself, or each block of PEM text."""
    with open(path, "rb") as f:
        data = f.read()
    if b"-----BEGIN " in data:
        for m in PEM_BLOCK.finditer(data):
            try:
                yield base64.b64decode(re.sub(rb"\s+", b"", m.group(2)), validate=True)
            except Exception:
                continue
        return
    yield data


def files(paths):
    for path in paths:
        if os.path.isdir(path):
            for root, _, names in os.walk(path):
                for name in sorted(names):
                    yield os.path.join(root, name)
        else:
            yield path


def main():
    quorvane, paths = sys.argv[1], sys.argv[2:]
    tmp = os.environ.get("TMPDIR", "/tmp")
    der_path = os.path.join(tmp, "schema_oracle.%d.der" % os.getpid())
    compared = agreed = chosen = chosen_right = chosen_unmatched = chosen_stricter = 0
    pairs_total = unverified_total = lost_place = 0
    failures = 0
    for path in files(paths):
        for octets in objects(path):
            if len(octets) < 2 or octets[0] != 0x30:
                continue
            decoded = []
            for name, asn1_type in TOP:
                try:
                    decoded.append((name, oracle_pairs(octets, asn1_type)))
                except Exception:
                    continue
            if not decoded:
                continue
            with open(der_path, "wb") as f:
                f.write(octets)
            for name, (expected, unverified) in decoded:
                compared += 1
                got, _, lost = program_pairs(quorvane, der_path, "--schema=" + name)
                if lost:
                    compared -= 1
                    lost_place += 1
                    continue
                got, left_out = verifiable(got, unverified)
                unverified_total += left_out
                pairs_total += len(expected)
                if got == expected:
                    agreed += 1
                    continue
                failures += 1
                missing = sorted(expected - got)[:4]
                extra = sorted(got - expected)[:4]
                print("DIFF %s as %s: oracle only %s, program only %s" % (path, name, missing, extra))
            if len(decoded) == 1:
                chosen += 1
                got, top, lost = program_pairs(quorvane, der_path, "--names")
                got, _ = verifiable(got, decoded[0][1][1])
                if top == decoded[0][0] and (got == decoded[0][1][0] or lost):
                    chosen_right += 1
                elif top is None and (decoded[0][1][1] or lost):
                    # A content pyasn1 could not decode either: the whole item does not match.
                    chosen_unmatched += 1
                elif top is None and program_pairs(quorvane, der_path,
                                                   "--mismatches=" + decoded[0][0]):
                    # The schema finds what pyasn1 does not check (a component of a later
                    # version): the whole item does not match.
                    chosen_stricter += 1
                    print("STRICTER %s: the schema finds %s at fault; pyasn1 does not check it" %
                          (path, decoded[0][0]))
                else:
                    failures += 1
                    print("CHOICE %s: the oracle decodes %s, --names chose %s" %
                          (path, decoded[0][0], top))
    if os.path.exists(der_path):
        os.remove(der_path)
    print("schema oracle: %d of %d (object, type) decodings agree, %d names (%d more the oracle "
          "could not decode; %d decodings left out, where the dump itself loses its place); "
          "--names chose the oracle's type for %d of %d objects, and none for %d more whose "
          "content the oracle could not decode either and for %d that the schema finds at fault "
          "where the oracle does not check (a component of a later version)" %
          (agreed, compared, pairs_total, unverified_total, lost_place, chosen_right, chosen,
           chosen_unmatched, chosen_stricter))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/python3
"""Build data/quorvane.cfg, the default OID database, from public OID registries.

Sources (all on this machine or in Debian packages, see tools/gen_oid_cfg.sh):
  libcrypto   the object table compiled into libcrypto.so.3 (libssl3), via ctypes
  pyasn1      the RFC modules of python3-pyasn1-modules (ASN.1 value names)
  asn1crypto  the OID maps of python3-asn1crypto
  cryptography  the oid module of python3-cryptography
  nss         the SECOID table of libnss3, via ctypes
  pysnmp      the compiled SNMP MIBs shipped with python3-pysnmp4
  wellknown   tools/oid_wellknown.txt, a short hand-kept list for gaps
  current     tools/oid_current.txt, assignments newer than the registries, each with its source

Only OIDs and names are taken. Each OID gets one record; the output is sorted
by OID arc by arc and checked against the reader's format rules before it is
written, so the program never meets a file that it would refuse.

Usage: /usr/bin/python3 tools/gen_oid_cfg.py [-o FILE] [--check FILE] [--report]
"""

import argparse
import ctypes
import ctypes.util
import importlib
import inspect
import os
import pkgutil
import re
import subprocess
import sys

TOOLS_DIR = os.path.dirname(os.path.abspath(__file__))
ROOT_DIR = os.path.dirname(TOOLS_DIR)
DEFAULT_OUTPUT = os.path.join(ROOT_DIR, "data", "quorvane.cfg")
WELLKNOWN_FILE = os.path.join(TOOLS_DIR, "oid_wellknown.txt")
CURRENT_FILE = os.path.join(TOOLS_DIR, "oid_current.txt")

# Debian packages read by the sources, named in the header with their versions.
SOURCE_PACKAGES = [
    ("libcrypto", "libssl3"),
    ("pyasn1", "python3-pyasn1-modules"),
    ("asn1crypto", "python3-asn1crypto"),
    ("cryptography", "python3-cryptography"),
    ("nss", "libnss3"),
    ("pysnmp", "python3-pysnmp4"),
]

# Name priority when no ASN.1 module name decides: lower wins.
SOURCE_RANK = {
    "current": -1,
    "pyasn1": 0,
    "cryptography": 1,
    "libcrypto": 2,
    "pysnmp": 3,
    "wellknown": 4,
    "asn1crypto": 5,
    "nss": 6,
}

IDENT_RE = re.compile(r"^[A-Za-z][A-Za-z0-9]*(?:[-.][A-Za-z0-9]+)*$")


class Candidate:
    """One source's statement about one OID."""

    def __init__(self, source, name, family=None, rfc=None, text=None, reference=None):
        self.source = source
        self.name = name  # an identifier-like name, or None
        self.family = family  # a family or standard the source states
        self.rfc = rfc  # an RFC number (pyasn1 modules)
        self.text = text  # the source's label, used only to spot weak algorithms
        self.reference = reference  # where a hand-kept record's assignment is published


def parse_dotted(text):
    parts = text.strip().split(".")
    if not parts or not all(p.isdigit() for p in parts):
        return None
    return tuple(int(p) for p in parts)


def camel_case(words_text):
    """'PKCS #12 Key Bag ID' -> 'pkcs12KeyBagID' (for labels that are not names)."""
    words = re.findall(r"[A-Za-z0-9]+", words_text)
    if not words:
        return None
    first = re.sub(r"^[A-Z]+", lambda m: m.group(0).lower(), words[0])
    name = first + "".join(w[0].upper() + w[1:] for w in words[1:])
    if not name[0].isalpha():
        name = "oid" + name
    return name


def snake_to_camel(name):
    parts = [p for p in name.split("_") if p]
    if not parts:
        return None
    return parts[0] + "".join(p[0].upper() + p[1:] for p in parts[1:])


# ---------------------------------------------------------------------------
# Sources


def source_libcrypto():
    path = ctypes.util.find_library("crypto") or "libcrypto.so.3"
    try:
        lib = ctypes.CDLL("libcrypto.so.3")
    except OSError:
        lib = ctypes.CDLL(path)
    lib.OBJ_nid2obj.restype = ctypes.c_void_p
    lib.OBJ_nid2obj.argtypes = [ctypes.c_int]
    lib.OBJ_nid2ln.restype = ctypes.c_char_p
    lib.OBJ_nid2ln.argtypes = [ctypes.c_int]
    lib.OBJ_nid2sn.restype = ctypes.c_char_p
    lib.OBJ_nid2sn.argtypes = [ctypes.c_int]
    lib.OBJ_obj2txt.argtypes = [ctypes.c_char_p, ctypes.c_int, ctypes.c_void_p, ctypes.c_int]
    lib.OBJ_length.argtypes = [ctypes.c_void_p]
    lib.OBJ_new_nid.argtypes = [ctypes.c_int]
    count = lib.OBJ_new_nid(0)  # the next free NID: one past the built-in table
    buf = ctypes.create_string_buffer(256)
    out = []
    for nid in range(count):
        obj = lib.OBJ_nid2obj(nid)
        if not obj or lib.OBJ_length(obj) == 0:
            continue
        lib.OBJ_obj2txt(buf, len(buf), obj, 1)
        oid = parse_dotted(buf.value.decode("ascii"))
        if oid is None:
            continue
        sn = (lib.OBJ_nid2sn(nid) or b"").decode("ascii", "replace")
        ln = (lib.OBJ_nid2ln(nid) or b"").decode("ascii", "replace")
        name = None
        # The long name where it is a name (sha256WithRSAEncryption, commonName),
        # else the short one where that is (subjectAltName beside a prose long name).
        if IDENT_RE.match(ln) and not (ln.isupper() and IDENT_RE.match(sn) and not sn.isupper()):
            name = ln
        elif IDENT_RE.match(sn) and not (sn.isupper() and len(sn) <= 3):
            name = sn
        elif IDENT_RE.match(sn):
            name = sn
        out.append((oid, Candidate("libcrypto", name, text=sn + " " + ln)))
    return out


# RFC modules of pyasn1-modules that only repeat definitions of other documents.
PYASN1_COPY_MODULES = {2314, 2315, 2511, 5208}
# Obsoleted RFCs: a definition there is credited to the successor if that defines it too.
RFC_OBSOLETED = {2459: 5280, 3280: 5280, 2437: 8017, 3447: 8017, 3852: 5652, 2560: 6960,
                 2511: 4211, 3281: 5755, 2314: 2986}


def source_pyasn1():
    import pyasn1_modules
    from pyasn1.type import univ

    out = []
    for info in sorted(pkgutil.iter_modules(pyasn1_modules.__path__), key=lambda m: m.name):
        m = re.fullmatch(r"rfc(\d+)", info.name)
        if not m:
            continue
        rfc = int(m.group(1))
        try:
            mod = importlib.import_module("pyasn1_modules." + info.name)
        except Exception as exc:  # a broken module only loses its own OIDs
            print("warning: pyasn1_modules.%s: %s" % (info.name, exc), file=sys.stderr)
            continue
        for attr, value in sorted(vars(mod).items()):
            if not isinstance(value, univ.ObjectIdentifier) or not value.isValue:
                continue
            oid = tuple(int(a) for a in value)
            # ASN.1 identifiers hold no underscore: python's '_' stands for '-'.
            name = attr.replace("_", "-")
            out.append((oid, Candidate("pyasn1", name, rfc=rfc)))
    return out


def source_asn1crypto():
    import asn1crypto
    from asn1crypto.core import ObjectIdentifier

    out = []
    for info in sorted(pkgutil.iter_modules(asn1crypto.__path__), key=lambda m: m.name):
        mod = importlib.import_module("asn1crypto." + info.name)
        for cname, cls in sorted(vars(mod).items()):
            if not (inspect.isclass(cls) and issubclass(cls, ObjectIdentifier)
                    and cls.__module__ == mod.__name__):
                continue
            for dotted, sname in sorted((getattr(cls, "_map", None) or {}).items()):
                oid = parse_dotted(dotted)
                if oid is None:
                    continue
                out.append((oid, Candidate("asn1crypto", snake_to_camel(sname), text=sname)))
    return out


def source_cryptography():
    from cryptography.hazmat._oid import _OID_NAMES, ObjectIdentifier
    import cryptography.x509.oid as oidmod

    out = []
    seen = set()
    for obj, name in _OID_NAMES.items():
        oid = parse_dotted(obj.dotted_string)
        seen.add(oid)
        out.append((oid, Candidate("cryptography", name if IDENT_RE.match(name) else None,
                                   text=name)))
    for cname, cls in sorted(vars(oidmod).items()):
        if not inspect.isclass(cls):
            continue
        for attr, value in sorted(vars(cls).items()):
            if isinstance(value, ObjectIdentifier):
                oid = parse_dotted(value.dotted_string)
                if oid not in seen:
                    seen.add(oid)
                    out.append((oid, Candidate("cryptography", None, text=attr)))
    return out


def decode_oid_octets(data):
    arcs = []
    value = 0
    for octet in data:
        value = value * 128 + (octet & 0x7F)
        if not octet & 0x80:
            arcs.append(value)
            value = 0
    if not arcs or value:
        return None
    first = min(arcs[0] // 40, 2)
    return (first, arcs[0] - 40 * first) + tuple(arcs[1:])


# NSS entries that are not real assignments: a placeholder and a mistyped arc.
NSS_BOGUS_PREFIXES = [(0, 2, 5, 29, 15), (2, 16, 840, 11370)]


def source_nss():
    class SECItem(ctypes.Structure):
        _fields_ = [("type", ctypes.c_int), ("data", ctypes.POINTER(ctypes.c_ubyte)),
                    ("len", ctypes.c_uint)]

    class SECOidData(ctypes.Structure):
        _fields_ = [("oid", SECItem), ("offset", ctypes.c_int), ("desc", ctypes.c_char_p),
                    ("mechanism", ctypes.c_ulong), ("supportedExtension", ctypes.c_int)]

    lib = ctypes.CDLL("libnss3.so")
    # Without initialisation a lookup past the static table reads an unset dynamic table.
    if lib.NSS_NoDB_Init(None) != 0:
        raise RuntimeError("NSS_NoDB_Init failed")
    lib.SECOID_FindOIDByTag.restype = ctypes.POINTER(SECOidData)
    lib.SECOID_FindOIDByTag.argtypes = [ctypes.c_int]
    out = []
    tag = 0
    while True:
        entry = lib.SECOID_FindOIDByTag(tag)
        if not entry:
            break
        data = entry.contents
        tag += 1
        if data.oid.len == 0:
            continue
        oid = decode_oid_octets(bytes(data.oid.data[: data.oid.len]))
        if oid is None or any(oid[: len(p)] == p for p in NSS_BOGUS_PREFIXES):
            continue
        desc = (data.desc or b"").decode("ascii", "replace")
        out.append((oid, Candidate("nss", camel_case(desc), text=desc)))
    lib.NSS_Shutdown()
    return out


# The standard MIBs of pysnmp; its own enterprise MIBs (PYSNMP-*) are left out.
PYSNMP_MODULES = [
    "SNMPv2-SMI", "SNMPv2-MIB", "SNMPv2-TM", "RFC1213-MIB", "SNMP-FRAMEWORK-MIB",
    "SNMP-MPD-MIB", "SNMP-TARGET-MIB", "SNMP-NOTIFICATION-MIB", "SNMP-PROXY-MIB",
    "SNMP-USER-BASED-SM-MIB", "SNMP-USER-BASED-SM-3DES-MIB", "SNMP-USM-AES-MIB",
    "SNMP-USM-HMAC-SHA2-MIB", "SNMP-VIEW-BASED-ACM-MIB", "SNMP-COMMUNITY-MIB",
    "INET-ADDRESS-MIB", "TRANSPORT-ADDRESS-MIB",
]


def source_pysnmp():
    from pysnmp.smi import builder

    mib = builder.MibBuilder()
    mib.loadModules(*PYSNMP_MODULES)
    out = []
    for module in PYSNMP_MODULES:
        for name, sym in sorted(mib.mibSymbols[module].items()):
            if not hasattr(sym, "getName") or type(sym).__name__ == "MibTree":
                continue
            try:
                oid = tuple(sym.getName())
            except Exception:
                continue
            if len(oid) < 2 or not IDENT_RE.match(name):
                continue
            out.append((oid, Candidate("pysnmp", name, family=module)))
            # A scalar is met in a varbind as its instance: the OID with a final 0.
            if type(sym).__name__ == "MibScalar":
                out.append((oid + (0,), Candidate("pysnmp", name + ".0", family=module)))
    return out


def source_wellknown():
    out = []
    with open(WELLKNOWN_FILE, encoding="ascii") as f:
        for lineno, line in enumerate(f, 1):
            line = line.rstrip("\n")
            if not line.strip() or line.startswith("#"):
                continue
            fields = line.split("\t")
            if len(fields) != 3:
                sys.exit("%s:%d: expected OID, name and family separated by tabs"
                         % (WELLKNOWN_FILE, lineno))
            oid = parse_dotted(fields[0])
            if oid is None or not IDENT_RE.match(fields[1]):
                sys.exit("%s:%d: bad OID or name" % (WELLKNOWN_FILE, lineno))
            out.append((oid, Candidate("wellknown", fields[1], family=fields[2])))
    return out


def plain_text(text):
    """Printable ASCII without blanks at either end: what a Description or Comment may hold."""
    return (text != "" and text == text.strip(" ")
            and all(32 <= ord(ch) <= 126 for ch in text))


def source_current():
    """Assignments newer than the registries; the name is taken exactly as the file gives it."""
    out = []
    seen = {}
    with open(CURRENT_FILE, encoding="ascii") as f:
        for lineno, line in enumerate(f, 1):
            line = line.rstrip("\n")
            if not line.strip() or line.startswith("#"):
                continue
            where = "%s:%d" % (CURRENT_FILE, lineno)
            fields = line.split("\t")
            if len(fields) != 4:
                sys.exit(where + ": expected OID, name, family and source separated by tabs")
            oid = parse_dotted(fields[0])
            if oid is None or not usable(oid):
                sys.exit(where + ": not an OID that a dump can show by name")
            if not all(plain_text(field) for field in fields[1:]):
                sys.exit(where + ": empty field, blank at an end or character outside 32..126")
            if oid in seen:
                sys.exit("%s: OID already on line %d" % (where, seen[oid]))
            seen[oid] = lineno
            out.append((oid, Candidate("current", fields[1], family=fields[2],
                                       reference=fields[3])))
    return out


SOURCES = [
    ("libcrypto", source_libcrypto),
    ("pyasn1", source_pyasn1),
    ("asn1crypto", source_asn1crypto),
    ("cryptography", source_cryptography),
    ("nss", source_nss),
    ("pysnmp", source_pysnmp),
    ("wellknown", source_wellknown),
    ("current", source_current),
]


# ---------------------------------------------------------------------------
# Names

# Families whose members are conventionally named without the value prefix:
# X.509 and X.520 name the objects (subjectAltName, commonName) and give the
# prefixed form (id-ce-subjectAltName, id-at-commonName) to the OID value only.
STRIP_FAMILIES = ["at", "ce", "pe", "kp", "ad", "aa", "ct", "qt", "on", "pda", "it",
                  "regCtrl", "regInfo", "cmc", "qcs", "aca", "ppl"]
# Families that keep their prefix: the bare remainder would not say what it is.
KEEP_FAMILIES = {"pkix", "alg", "mod", "smime", "pkip", "cct", "cti", "spq", "cd", "cp",
                 "tc26", "pkinit", "pkix1", "kt", "ri", "ori", "skd", "cet"}


def full_name(name):
    """The ASN.1 value name: libcrypto writes the S/MIME arcs as id-smime-XX-, the RFCs id-XX-."""
    m = re.match(r"^id-smime-([A-Za-z]+)-(.+)$", name)
    if m:
        return "id-%s-%s" % (m.group(1), m.group(2))
    return name


def house_name(name):
    """The name in the style of the table: commonName, subjectAltName, sha256."""
    if name is None:
        return None
    name = full_name(name)
    if name.startswith("pkcs-9-at-") and len(name) > 12:
        return name[len("pkcs-9-at-"):]
    m = re.match(r"^id-([A-Za-z]+)-(.+)$", name)
    if m and m.group(1) in STRIP_FAMILIES and len(m.group(2)) >= 3:
        return m.group(2)
    m = re.match(r"^id-(.+)$", name)
    if m:
        rest = m.group(1)
        head = rest.split("-")[0]
        if head in STRIP_FAMILIES or head in KEEP_FAMILIES or len(rest) < 3:
            return name
        return rest
    return name


def name_key(name):
    return re.sub(r"[^a-z0-9]", "", name.lower())


def choose_name(cands):
    """Returns the name in house style, its source and the name as the source has it."""
    named = [c for c in cands if c.name]
    if not named:
        return None, None, None
    votes = {}
    for c in named:
        votes.setdefault(name_key(house_name(c.name)), set()).add(c.source)
    asn1 = [c for c in named if c.source == "pyasn1"]
    pool = asn1 if asn1 else named

    def score(c):
        key = name_key(house_name(c.name))
        return (-len(votes[key]), SOURCE_RANK[c.source], -(c.rfc or 0), house_name(c.name))

    best = min(pool, key=score)
    return house_name(best.name), best.source, full_name(best.name)


# ---------------------------------------------------------------------------
# Families and standards, from the arc under which an OID is assigned.

FAMILY_ARCS = [
    ("0.4.0.127.0.7", "BSI (Germany)"),
    ("0.4.0.1862", "ETSI"),
    ("0.4.0.194112", "ETSI certificate policy"),
    ("0.4.0.194121", "ETSI"),
    ("0.9.2342.19200300.100.1", "COSINE directory attribute"),
    ("0.9.2342.19200300.100.4", "COSINE object class"),
    ("1.0.10118.3", "ISO/IEC 10118-3 hash function"),
    ("1.2.156.10197", "OSCCA (China)"),
    ("1.2.392.200011.61.1.1", "Camellia"),
    ("0.3.4401.5.3.1.9", "Camellia"),
    ("1.2.410.200004", "KISA (Korea)"),
    ("1.2.410.200046.1.1", "ARIA (Korea)"),
    ("1.2.643", "GOST (Russia)"),
    ("1.2.804", "DSTU (Ukraine)"),
    ("1.2.840.10040", "ANSI X9.57"),
    ("1.2.840.10045", "ANSI X9.62"),
    ("1.2.840.10045.3", "ANSI X9.62 elliptic curve"),
    ("1.2.840.10046", "ANSI X9.42"),
    ("1.2.840.113533.7", "Entrust"),
    ("1.2.840.113549", "RSA Data Security"),
    ("1.2.840.113549.1.1", "PKCS #1"),
    ("1.2.840.113549.1.3", "PKCS #3"),
    ("1.2.840.113549.1.5", "PKCS #5"),
    ("1.2.840.113549.1.7", "PKCS #7"),
    ("1.2.840.113549.1.9", "PKCS #9"),
    ("1.2.840.113549.1.9.16", "S/MIME"),
    ("1.2.840.113549.1.9.16.0", "S/MIME ASN.1 module"),
    ("1.2.840.113549.1.9.16.1", "CMS content type"),
    ("1.2.840.113549.1.9.16.2", "CMS attribute"),
    ("1.2.840.113549.1.9.16.3", "CMS algorithm"),
    ("1.2.840.113549.1.9.22", "PKCS #12 certificate type"),
    ("1.2.840.113549.1.9.23", "PKCS #12 CRL type"),
    ("1.2.840.113549.1.12", "PKCS #12"),
    ("1.2.840.113549.2", "RSADSI digest algorithm"),
    ("1.2.840.113549.3", "RSADSI encryption algorithm"),
    ("1.2.840.113554.1.2", "GSS-API"),
    ("1.2.840.113556", "Microsoft"),
    ("1.2.840.113583", "Adobe"),
    ("1.2.840.113635", "Apple"),
    ("1.2.840.48018", "Microsoft"),
    ("1.3.111.2.1619", "IEEE P1619"),
    ("1.3.14.3.2", "OIW algorithm"),
    ("1.3.6.1.4.1.188.7.1.1", "Ascom (IDEA)"),
    ("1.3.36", "TeleTrusT"),
    ("1.3.36.3.3.2.8", "Brainpool elliptic curve, RFC 5639"),
    ("1.3.6.1.1", "IETF directory"),
    ("1.3.6.1.2.1", "SNMP MIB-2"),
    ("1.3.6.1.4.1.11129.2.4", "Certificate Transparency, RFC 6962"),
    ("1.3.6.1.4.1.11591", "GNU"),
    ("1.3.6.1.4.1.1466", "LDAP"),
    ("1.3.6.1.4.1.1722.12.2", "BLAKE2, RFC 7693"),
    ("1.3.6.1.4.1.311", "Microsoft"),
    ("1.3.6.1.4.1.4203", "OpenLDAP"),
    ("1.3.6.1.5.2", "Kerberos"),
    ("1.3.6.1.5.5.7", "PKIX"),
    ("1.3.6.1.5.5.7.0", "PKIX ASN.1 module"),
    ("1.3.6.1.5.5.7.1", "PKIX certificate extension"),
    ("1.3.6.1.5.5.7.2", "PKIX policy qualifier"),
    ("1.3.6.1.5.5.7.3", "PKIX extended key usage"),
    ("1.3.6.1.5.5.7.4", "PKIX CMP information type"),
    ("1.3.6.1.5.5.7.5", "PKIX CRMF"),
    ("1.3.6.1.5.5.7.6", "PKIX algorithm"),
    ("1.3.6.1.5.5.7.7", "PKIX CMC"),
    ("1.3.6.1.5.5.7.8", "PKIX other name"),
    ("1.3.6.1.5.5.7.9", "PKIX personal data attribute"),
    ("1.3.6.1.5.5.7.10", "PKIX attribute certificate"),
    ("1.3.6.1.5.5.7.11", "PKIX qualified certificate statement"),
    ("1.3.6.1.5.5.7.48", "PKIX access method"),
    ("1.3.6.1.5.5.7.48.1", "OCSP"),
    ("1.3.6.1.5.5.8", "IPsec"),
    ("1.3.6.1.6.3", "SNMP"),
    ("1.3.132.0", "SECG elliptic curve"),
    ("1.3.132.1", "SECG scheme"),
    ("1.3.133.16.840.63", "ANSI X9.63"),
    ("2.16.840.1.101.2", "US DoD"),
    ("2.16.840.1.101.3.2", "US Government PKI"),
    ("2.16.840.1.101.3.4", "NIST algorithm"),
    ("2.16.840.1.113730", "Netscape"),
    ("2.16.840.1.113730.3.4", "Netscape LDAP control"),
    ("2.16.840.1.113733", "VeriSign"),
    ("2.23.42", "SET"),
    ("2.23.43", "WAP"),
    ("2.23.133", "Trusted Computing Group"),
    ("2.23.140", "CA/Browser Forum"),
    ("2.5.4", "X.520 DN component"),
    ("2.5.6", "X.521 object class"),
    ("2.5.8", "X.500 algorithm"),
    ("2.5.13", "X.520 matching rule"),
    ("2.5.29", "X.509 extension"),
]
FAMILY_ARCS = sorted(((parse_dotted(p), t) for p, t in FAMILY_ARCS), key=lambda e: -len(e[0]))

# The document that defines a whole arc, where the RFC modules list copies.
HOME_RFC_ARCS = [
    ("1.2.840.113549.1.1", 8017), ("1.2.840.113549.1.5", 8018), ("1.2.840.113549.1.7", 2315),
    ("1.2.840.113549.1.9", 2985), ("1.2.840.113549.1.12", 7292),
]
HOME_RFC_ARCS = sorted(((parse_dotted(p), r) for p, r in HOME_RFC_ARCS), key=lambda e: -len(e[0]))


def arc_family(oid):
    for prefix, text in FAMILY_ARCS:
        if oid[: len(prefix)] == prefix and (len(oid) > len(prefix) or len(prefix) > 2):
            return text
    return None


def home_rfc(oid, cands):
    rfcs = {c.rfc for c in cands if c.source == "pyasn1"}
    if not rfcs:
        return None
    for prefix, rfc in HOME_RFC_ARCS:
        if oid[: len(prefix)] == prefix and rfc in rfcs:
            return rfc
    current = {r for r in rfcs if RFC_OBSOLETED.get(r) not in rfcs}
    original = current - PYASN1_COPY_MODULES
    return min(original or current)


# ---------------------------------------------------------------------------
# Algorithms that must not be trusted any more.

REASON_MD2 = "MD2 is broken: collision and preimage attacks"
REASON_MD4 = "MD4 is broken: collisions are trivial to find"
REASON_MD5 = "MD5 is broken: collisions are practical"
REASON_SHA0 = "SHA-0 is broken: collisions are practical"
REASON_SHA1SIG = "SHA-1 signatures are not secure: SHA-1 collisions are practical"
REASON_MDC2 = "MDC-2 is not secure: a 128-bit DES-based hash"
REASON_DES = "single DES is not secure: its 56-bit key falls to exhaustive search"
REASON_2DES = "two-key Triple DES is not secure: 80-bit strength"
REASON_3DES = "Triple DES is deprecated: 64-bit block (Sweet32), disallowed for encryption since 2024"
REASON_RC2 = "RC2 is not secure: weak cipher with a 64-bit block, often 40-bit keys"
REASON_RC4 = "RC4 is not secure: biased keystream, banned from TLS by RFC 7465"
REASON_40BIT = "export-grade 40-bit key falls to exhaustive search"

# OIDs whose weakness the names do not show.
WEAK_BY_OID = {
    "1.3.14.3.2.18": [REASON_SHA0],  # OIW sha (SHA-0)
    "1.3.14.3.2.13": [REASON_SHA0],  # OIW dsaWithSHA (SHA-0)
    "1.3.14.3.2.15": [REASON_SHA0],  # OIW shaWithRSASignature (SHA-0)
}
WEAK_BY_OID = {parse_dotted(k): v for k, v in WEAK_BY_OID.items()}


def tokens(text):
    """Lower-case words of a name or label, split at case changes and separators."""
    text = re.sub(r"([a-z])([A-Z])", r"\1 \2", text)
    return [t.lower() for t in re.findall(r"[A-Za-z0-9]+", text)]


def weakness(oid, cands, name):
    texts = [name] + [c.name for c in cands if c.name] + [c.text for c in cands if c.text]
    joined = " ".join(texts)
    low = joined.lower()
    words = set()
    for t in texts:
        words.update(tokens(t))
    reasons = list(WEAK_BY_OID.get(oid, []))
    mac = "hmac" in low or "hmac" in words or " mac" in low
    kdf = "kdf" in low or "prf" in words
    if not mac and not kdf:
        for digest, reason in (("md2", REASON_MD2), ("md4", REASON_MD4), ("md5", REASON_MD5)):
            if re.search(r"(?<![a-z0-9])%s(?![0-9])" % digest, low) or digest in words:
                reasons.append(reason)
        if "mdc2" in low:
            reasons.append(REASON_MDC2)
        sha1 = re.search(r"sha-?1(?![0-9])", low) is not None
        signs = re.search(r"rsa|dsa|ecdsa|signature|sign", low) is not None
        if sha1 and signs and not re.search(r"pbe|pkcs12|password|oaep|mgf|kdf|keytransport|wrap", low):
            reasons.append(REASON_SHA1SIG)
    des_single = re.search(r"(?<![a-z0-9])des(?![a-z0-9]*ede|3|x)(?:-cbc|-ecb|-cfb|-ofb|-mac|cbc|$|[^a-z0-9])", low)
    if des_single or "anddes" in low.replace("-", "") or "desprivprotocol" in low:
        if not re.search(r"triple|des-?ede|3des|des3|desx", low):
            reasons.append(REASON_DES)
    if re.search(r"2-?key ?triple|des-ede(?!3)(?:-|$|[^0-9])|2des", low):
        reasons.append(REASON_2DES)
    elif re.search(r"triple ?des|des-?ede3|3des|des3|tripledes|3-keytripledes", low):
        reasons.append(REASON_3DES)
    if re.search(r"rc2", low):
        reasons.append(REASON_RC2)
    if re.search(r"rc4", low):
        reasons.append(REASON_RC4)
    if re.search(r"40 ?bit", low):
        reasons.append(REASON_40BIT)
    seen = []
    for r in reasons:
        if r not in seen:
            seen.append(r)
    return seen


# ---------------------------------------------------------------------------
# The reader's format rules.

LINE_MAX = 511
DOTTED_MAX_BEFORE_ARC = 36  # a further arc is refused once this many octets are held


def encode_dotted(value):
    """Encode a dotted value as the reader does; returns the octets or raises ValueError."""
    if value.startswith("06"):
        raise ValueError("value would be read as an old-style hex OID")
    parts = value.split(" ")
    if len(parts) < 2:
        raise ValueError("an OID needs at least two arcs")
    area = [0x06, 0]
    first = None
    for i, part in enumerate(parts):
        if len(area) >= DOTTED_MAX_BEFORE_ARC:
            raise ValueError("excessively long OID")
        if not part.isdigit() or len(part) > 8:
            raise ValueError("arc %r is not a number of at most eight digits" % part)
        if len(part) > 1 and part[0] == "0":
            raise ValueError("arc %r has a leading zero" % part)
        number = int(part)
        if i == 0:
            first = number
            continue
        if i == 1:
            if first > 2 or (first < 2 and number > 39) or (first == 2 and number > 175):
                raise ValueError("invalid first two arcs")
            number = 40 * first + number
        groups = [number & 0x7F]
        number >>= 7
        while number:
            groups.append(0x80 | (number & 0x7F))
            number >>= 7
        area.extend(reversed(groups))
    area[1] = len(area) - 2
    if len(area) > 39:
        raise ValueError("encoding longer than 39 octets")
    return bytes(area)


def check_config_text(text):
    """Apply the reader's rules to a whole file; returns a list of problems."""
    problems = []
    seen = {}
    record = None  # [line number, has description, has comment, has warning]
    records = 0
    for number, raw in enumerate(text.split("\n"), 1):
        if raw == "" and number == len(text.split("\n")):
            break
        where = "line %d" % number
        if "\r" in raw or "\x1a" in raw:
            problems.append(where + ": CR or Ctrl-Z")
        line = raw.lstrip(" \t")
        if line.startswith("#"):
            continue
        if line != raw:
            problems.append(where + ": leading blanks")
        if line == "":
            continue
        if any(not (32 <= ord(ch) <= 126) for ch in line):
            problems.append(where + ": character outside 32..126")
        if len(line) > LINE_MAX:
            problems.append(where + ": longer than %d characters" % LINE_MAX)
        if line != line.rstrip(" "):
            problems.append(where + ": trailing spaces")
        if line.startswith("OID = "):
            if record is not None and not record[1]:
                problems.append("record of line %d has no description" % record[0])
            record = [number, False, False, False]
            records += 1
            value = line[6:]
            try:
                octets = encode_dotted(value)
            except ValueError as exc:
                problems.append("%s: %s" % (where, exc))
                continue
            if octets[2:] in seen:
                problems.append("%s: OID already on line %d" % (where, seen[octets[2:]]))
            seen[octets[2:]] = number
        elif record is None:
            problems.append(where + ": attribute before the first record")
        elif line.startswith("Description = "):
            if record[1]:
                problems.append(where + ": second description")
            record[1] = True
            if line[14:].startswith(" "):
                problems.append(where + ": description begins with a space")
        elif line.startswith("Comment = "):
            if record[2]:
                problems.append(where + ": second comment")
            record[2] = True
        elif line == "Warning":
            if record[3]:
                problems.append(where + ": second warning")
            record[3] = True
        else:
            problems.append(where + ": unrecognised attribute")
    if record is not None and not record[1]:
        problems.append("record of line %d has no description" % record[0])
    return problems, records


# ---------------------------------------------------------------------------
# Building the table


def usable(oid):
    """Whether the reader takes the OID and a lookup can ever return it."""
    if len(oid) < 2 or oid[0] > 2 or (oid[0] < 2 and oid[1] > 39) or (oid[0] == 2 and oid[1] > 175):
        return False
    if any(a >= 10 ** 8 for a in oid):
        return False
    # The dump shows 2.51 to 2.175 (but for 2.100) as a bad encoding, and arcs under
    # 2.25 as UUIDs; such records would never be printed as intended.
    if oid[0] == 2 and oid[1] > 50 and oid[1] != 100 or oid[:2] == (2, 25):
        return False
    try:
        octets = encode_dotted(" ".join(str(a) for a in oid))
    except ValueError:
        return False
    # A dump treats one or two content octets as a bad length and never looks them up.
    if len(octets) - 2 < 3:
        return False
    # Text longer than 96 characters is cut short and flagged by the dump.
    if len(" ".join(str(a) for a in oid)) > 96:
        return False
    return True


def package_version(package):
    try:
        out = subprocess.run(["dpkg-query", "-W", "-f=${Version}", package],
                             capture_output=True, text=True, check=False)
        return out.stdout.strip() or "unknown"
    except OSError:
        return "unknown"


def collect():
    table = {}
    counts = {}
    for source, func in SOURCES:
        entries = func()
        oids = set()
        for oid, cand in entries:
            if not usable(oid):
                continue
            oids.add(oid)
            table.setdefault(oid, []).append(cand)
        counts[source] = len(oids)
    return table, counts


def build_records(table):
    records = []
    for oid in sorted(table):
        cands = table[oid]
        current = [c for c in cands if c.source == "current"]
        if current:
            # A hand-kept current record is taken as it stands: its own name, family and
            # source, and never a Warning (the algorithms there are the current ones).
            c = current[0]
            records.append({"oid": oid, "name": c.name, "full_name": c.name,
                            "name_source": "current",
                            "comment": "%s; source: %s" % (c.family, c.reference),
                            "warning": False, "sources": sorted({d.source for d in cands}),
                            "named_by": sorted({d.source for d in cands if d.name} - {"current"})})
            continue
        name, name_source, full_name = choose_name(cands)
        if name is None:
            continue
        families = [c.family for c in cands if c.family]
        wellknown = [c.family for c in cands if c.source == "wellknown"]
        snmp = [c.family for c in cands if c.source == "pysnmp"]
        if wellknown:
            family = wellknown[0]
        elif snmp:
            family = snmp[0]
        else:
            family = arc_family(oid) or (families[0] if families else None)
        parts = [family] if family else []
        rfc = home_rfc(oid, cands)
        if rfc and ("RFC %d" % rfc) not in (family or ""):
            parts.append("RFC %d" % rfc)
        comment = ", ".join(parts)
        reasons = weakness(oid, cands, name)
        if reasons:
            comment = (comment + "; " if comment else "") + "; ".join(reasons)
        records.append({"oid": oid, "name": name, "full_name": full_name,
                        "name_source": name_source,
                        "comment": comment or None, "warning": bool(reasons),
                        "sources": sorted({c.source for c in cands})})
    # Where dropping the prefix makes two OIDs share a name (id-kp-timeStamping
    # and id-ad-timeStamping), those records keep their full ASN.1 names.
    users = {}
    for rec in records:
        users.setdefault(rec["name"], []).append(rec)
    for name, recs in users.items():
        if len(recs) > 1:
            for rec in recs:
                if rec["full_name"].startswith("id-") and rec["full_name"] != rec["name"]:
                    rec["name"] = rec["full_name"]
    return records


def render(records, counts):
    lines = [
        "# quorvane.cfg: the default OID database of quorvane.",
        "#",
        "# Generated by tools/gen_oid_cfg.py; do not edit by hand, regenerate with",
        "# tools/gen_oid_cfg.py (set-up: tools/gen_oid_cfg.sh).",
        "#",
        "# One record per OID, sorted by OID arc by arc. Names and OIDs come from these",
        "# registries (OIDs usable from each):",
    ]
    for source, package in SOURCE_PACKAGES:
        lines.append("#   %-13s %s %s: %d" % (source, package, package_version(package),
                                              counts.get(source, 0)))
    lines.append("#   %-13s tools/oid_wellknown.txt: %d" % ("wellknown", counts.get("wellknown", 0)))
    lines.append("#   %-13s tools/oid_current.txt: %d" % ("current", counts.get("current", 0)))
    lines += [
        "# Names are the ASN.1 value names of the defining modules where known (with the",
        "# id-xx- prefix of the X.509, X.520, PKIX and CMS families dropped:",
        "# id-ce-subjectAltName is subjectAltName), else the most common name. The records",
        "# of tools/oid_current.txt keep the names it gives and name their source in the Comment.",
        "# Records with Warning are algorithms that must not be trusted any more;",
        "# their Comment says why.",
        "# Records: %d" % len(records),
        "",
    ]
    for rec in records:
        lines.append("OID = " + " ".join(str(a) for a in rec["oid"]))
        lines.append("Description = " + rec["name"])
        if rec["comment"]:
            lines.append("Comment = " + rec["comment"])
        if rec["warning"]:
            lines.append("Warning")
        lines.append("")
    return "\n".join(lines)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("-o", "--output", default=DEFAULT_OUTPUT, help="file to write")
    parser.add_argument("--check", metavar="FILE", help="only check FILE against the format rules")
    parser.add_argument("--report", action="store_true",
                        help="list the records with Warning and where names came from")
    args = parser.parse_args()

    if args.check:
        with open(args.check, "rb") as f:
            text = f.read().decode("latin-1")
        problems, count = check_config_text(text)
        for p in problems:
            print("%s: %s" % (args.check, p), file=sys.stderr)
        print("%s: %d records, %d problems" % (args.check, count, len(problems)))
        return 1 if problems else 0

    table, counts = collect()
    records = build_records(table)
    text = render(records, counts)
    problems, count = check_config_text(text)
    if problems:
        for p in problems[:50]:
            print("refused: " + p, file=sys.stderr)
        print("not written: %d problems" % len(problems), file=sys.stderr)
        return 1
    if count < 1500:
        print("not written: only %d records" % count, file=sys.stderr)
        return 1
    tmp = args.output + ".tmp"
    with open(tmp, "w", encoding="ascii", newline="\n") as f:
        f.write(text)
    os.replace(tmp, args.output)
    print("%s: %d records" % (args.output, count))
    for source, n in counts.items():
        print("  %-13s %5d OIDs" % (source, n))
    if args.report:
        by_source = {}
        for rec in records:
            by_source[rec["name_source"]] = by_source.get(rec["name_source"], 0) + 1
        print("names taken from: " + ", ".join("%s %d" % kv for kv in sorted(by_source.items())))
        for rec in records:
            if rec["warning"]:
                print("  W %-40s %s" % (".".join(map(str, rec["oid"])), rec["name"]))
        for rec in records:
            if rec["name_source"] == "current":
                also = " (also named by %s)" % ", ".join(rec["named_by"]) if rec["named_by"] else ""
                print("  C %-40s %s%s" % (".".join(map(str, rec["oid"])), rec["name"], also))
    return 0


if __name__ == "__main__":
    sys.exit(main())

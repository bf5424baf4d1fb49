#!/usr/bin/env python3
"""Build src/schema/schema_tables.cpp, the schemas --names follows, from data/schemas.asn1.

The module is written in a subset of ASN.1 notation:
  Type ::= SEQUENCE { ... } | SET { ... } | CHOICE { ... }
         | SEQUENCE [SIZE (n..MAX)] OF Type | SET [SIZE (n..MAX)] OF Type
         | INTEGER [{ name(n), ... }] | ENUMERATED { ... } | BIT STRING [{ name(n), ... }]
         | OCTET STRING | BIT STRING [(CONTAINING Type)] | a universal type | ANY
         | TYPE-IDENTIFIER.&Type({Set}{@component[.component]}) | a type reference
  components: name [[n] [IMPLICIT|EXPLICIT]] Type [OPTIONAL | DEFAULT value] [IF version >= v]
    (IF, this subset's own, says that the component stands only where the component named
    there, an INTEGER with named numbers, is at least v: the version-dependent components;
    IF @Type.name >= v names the version of the nearest enclosing Type, which is itself the
    version of a component of that Type)
  value assignments: name OBJECT IDENTIFIER ::= { [reference] n n ... }, and values of other
    types, for DEFAULTs: name Type ::= { component value, ... }, where a value is an OID's name,
    NULL, a number or a named number, ''H-style hex, Type : value for an open type, a value's
    name, or such a list (a DEFAULT may also give the list in line)
  object sets: Set TYPE-IDENTIFIER ::= { { Type IDENTIFIED BY oid } | ... }
  TOP ::= { Type, ... }: the types the whole-item match tries, which --schema=list shows;
  ALSO ::= { Type, ... }: more types --schema=list shows (--schema takes any assigned type).
The module's default tagging is IMPLICIT TAGS; a tag on a CHOICE or an open type is explicit.
Size constraints on strings, value ranges and "..." are read and dropped.

Usage: python3 tools/gen_schema.py [-o FILE] [--check FILE]
"""

import argparse
import os
import re
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
MODULE = os.path.join(ROOT, "data", "schemas.asn1")
OUTPUT = os.path.join(ROOT, "src", "schema", "schema_tables.cpp")

UNIVERSAL = {
    "BOOLEAN": 1, "INTEGER": 2, "BIT STRING": 3, "OCTET STRING": 4, "NULL": 5,
    "OBJECT IDENTIFIER": 6, "ENUMERATED": 10, "UTF8String": 12, "NumericString": 18,
    "PrintableString": 19, "TeletexString": 20, "T61String": 20, "IA5String": 22,
    "UTCTime": 23, "GeneralizedTime": 24, "GraphicString": 25, "VisibleString": 26,
    "GeneralString": 27, "UniversalString": 28, "BMPString": 30,
}

# The kinds of SchemaKind in schema_tables.h, in its order.
KINDS = ["SK_SEQUENCE", "SK_SET", "SK_SEQUENCE_OF", "SK_SET_OF", "SK_CHOICE", "SK_PRIMITIVE",
         "SK_ANY", "SK_OPEN"]

TOKEN = re.compile(r"\s*(::=|'[0-9A-Fa-f]*'H|:|\.\.|\.&Type|>=|@[\w.-]+|[{}()\[\],|]|[A-Za-z][\w-]*|-?\d+)")


def tokenize(text):
    text = re.sub(r"--.*", "", text)
    tokens, pos = [], 0
    while True:
        while pos < len(text) and text[pos].isspace():
            pos += 1
        if pos >= len(text):
            return tokens
        m = TOKEN.match(text, pos)
        if not m:
            sys.exit("gen_schema: cannot read %r" % text[pos:pos + 30])
        tokens.append(m.group(1))
        pos = m.end()


class Type:
    def __init__(self, kind, **kw):
        self.kind = kind
        self.name = None
        self.tag = kw.get("tag", 0)
        self.comps = kw.get("comps", [])
        self.named = kw.get("named", [])
        self.element = kw.get("element")
        self.size_min = kw.get("size_min", 0)
        self.open_set = kw.get("open_set")
        self.open_path = kw.get("open_path")
        self.contains = kw.get("contains")
        self.ref = kw.get("ref")
        self.index = None


class Component:
    def __init__(self, name, type_, tag=None, explicit=None):
        self.name = name
        self.type = type_
        self.tag = tag  # (class bits, number) or None
        self.explicit = explicit  # True, False, or None for the module default
        self.optional = False
        self.default = None
        self.selector = 0  # 1: its OID selects; 2: the OID inside it selects
        self.condition = None  # (component name, value name) of IF
        self.is_version = False  # the IF of another component names it


class Parser:
    def __init__(self, tokens):
        self.t = tokens
        self.i = 0

    def peek(self, k=0):
        return self.t[self.i + k] if self.i + k < len(self.t) else None

    def take(self, want=None):
        tok = self.peek()
        if want is not None and tok != want:
            sys.exit("gen_schema: expected %r, found %r near %r" % (want, tok, self.t[self.i - 5:self.i + 5]))
        self.i += 1
        return tok

    def skip_group(self):
        """Skips a parenthesised constraint."""
        depth = 0
        while True:
            tok = self.take()
            depth += tok == "("
            depth -= tok == ")"
            if depth == 0:
                return

    def size_constraint(self):
        """(SIZE (n..MAX)) or SIZE (n..MAX): the lower bound."""
        low = 0
        if self.peek() == "(" and self.peek(1) == "SIZE":
            self.take("(")
            low = self.size_constraint()
            self.take(")")
            return low
        if self.peek() == "SIZE":
            self.take()
            self.take("(")
            tok = self.take()
            if re.match(r"\d+$", tok):
                low = int(tok)
            while self.peek() != ")":
                self.take()
            self.take(")")
        return low

    def named_list(self):
        named = []
        self.take("{")
        while self.peek() != "}":
            if self.peek() == "...":
                self.take()
            name = self.take()
            self.take("(")
            value = int(self.take())
            self.take(")")
            named.append((value, name))
            if self.peek() == ",":
                self.take()
        self.take("}")
        return named

    def components(self):
        comps = []
        self.take("{")
        while self.peek() != "}":
            name = self.take()
            tag, explicit = None, None
            if self.peek() == "[":
                self.take("[")
                cls = 0x80
                if self.peek() in ("APPLICATION", "PRIVATE"):
                    cls = 0x40 if self.take() == "APPLICATION" else 0xC0
                tag = (cls, int(self.take()))
                self.take("]")
                if self.peek() in ("IMPLICIT", "EXPLICIT"):
                    explicit = self.take() == "EXPLICIT"
            comp = Component(name, self.type(), tag, explicit)
            if self.peek() == "OPTIONAL":
                self.take()
                comp.optional = True
            elif self.peek() == "DEFAULT":
                self.take()
                comp.default = self.value_tokens()
                comp.optional = True
            if self.peek() == "IF":
                self.take("IF")
                field = self.take()
                self.take(">=")
                comp.condition = (field, self.take())
            comps.append(comp)
            if self.peek() == ",":
                self.take()
        self.take("}")
        return comps

    def value_tokens(self):
        """A value as its tokens: one token, or a braced list."""
        if self.peek() != "{":
            return [self.take()]
        tokens, depth = [], 0
        while True:
            tok = self.take()
            tokens.append(tok)
            depth += tok == "{"
            depth -= tok == "}"
            if depth == 0:
                return tokens

    def type(self):
        tok = self.take()
        if tok in ("SEQUENCE", "SET"):
            tag = 16 if tok == "SEQUENCE" else 17
            if self.peek() == "{":
                return Type("SK_SEQUENCE" if tag == 16 else "SK_SET", tag=tag, comps=self.components())
            size_min = self.size_constraint()
            self.take("OF")
            element = self.type()
            return Type("SK_SEQUENCE_OF" if tag == 16 else "SK_SET_OF", tag=tag, element=element,
                        size_min=size_min)
        if tok == "CHOICE":
            return Type("SK_CHOICE", comps=self.components())
        if tok == "ANY":
            return Type("SK_ANY")
        if tok == "TYPE-IDENTIFIER":
            self.take(".&Type")
            self.take("(")
            self.take("{")
            open_set = self.take()
            self.take("}")
            self.take("{")
            path = self.take()[1:].split(".")
            self.take("}")
            self.take(")")
            return Type("SK_OPEN", open_set=open_set, open_path=path)
        if tok in ("BIT", "OCTET", "OBJECT"):
            tok += " " + self.take()
        if tok in UNIVERSAL:
            t = Type("SK_PRIMITIVE", tag=UNIVERSAL[tok])
            if tok in ("INTEGER", "ENUMERATED", "BIT STRING") and self.peek() == "{":
                t.named = self.named_list()
            while self.peek() == "(":
                if self.peek(1) == "CONTAINING":
                    self.take("(")
                    self.take("CONTAINING")
                    t.contains = self.type()
                    self.take(")")
                else:
                    self.skip_group()
            return t
        if re.match(r"[A-Z]", tok):
            t = Type("REF", ref=tok)
            while self.peek() == "(":
                self.skip_group()
            return t
        sys.exit("gen_schema: unknown type %r" % tok)


def parse(text):
    p = Parser(tokenize(text))
    while p.peek() != "BEGIN":
        p.take()
    p.take("BEGIN")
    types, oids, sets, top, values = {}, {}, {}, [], {}
    matched = 0
    order = []
    while p.peek() != "END":
        name = p.take()
        if name in ("TOP", "ALSO"):
            p.take("::=")
            p.take("{")
            while p.peek() != "}":
                top.append(p.take())
                if p.peek() == ",":
                    p.take()
            p.take("}")
            if name == "TOP":
                matched = len(top)
        elif p.peek() == "OBJECT":
            p.take("OBJECT")
            p.take("IDENTIFIER")
            p.take("::=")
            p.take("{")
            arcs = []
            while p.peek() != "}":
                tok = p.take()
                if re.match(r"\d+$", tok):
                    arcs.append(int(tok))
                elif p.peek() == "(":
                    p.take("(")
                    arcs.append(int(p.take()))
                    p.take(")")
                else:
                    arcs.extend(oids[tok])
            p.take("}")
            oids[name] = arcs
        elif p.peek() == "TYPE-IDENTIFIER":
            p.take()
            p.take("::=")
            p.take("{")
            members = []
            while p.peek() != "}":
                p.take("{")
                member_type = p.type()
                p.take("IDENTIFIED")
                p.take("BY")
                members.append((member_type, p.take()))
                p.take("}")
                if p.peek() == "|":
                    p.take()
            p.take("}")
            sets[name] = members
        elif name[0].islower():
            value_type = p.type()
            p.take("::=")
            values[name] = (value_type, p.value_tokens())
        else:
            p.take("::=")
            types[name] = p.type()
            order.append(name)
    p.take("END")
    return types, order, oids, sets, top, matched, values


def encode_oid(arcs):
    out = []
    values = [arcs[0] * 40 + arcs[1]] + arcs[2:]
    for v in values:
        chunk = [v & 0x7F]
        v >>= 7
        while v:
            chunk.append(0x80 | (v & 0x7F))
            v >>= 7
        out.extend(reversed(chunk))
    return out


def encode_integer(v):
    out = []
    while True:
        out.insert(0, v & 0xFF)
        v >>= 8
        if (v == 0 and out[0] < 0x80) or (v == -1 and out[0] >= 0x80):
            return out


def encode_length(n):
    if n < 0x80:
        return [n]
    out = []
    while n:
        out.insert(0, n & 0xFF)
        n >>= 8
    return [0x80 | len(out)] + out


def encode_tlv(identifier, content):
    return [identifier] + encode_length(len(content)) + content


class Builder:
    def __init__(self, types, order, oids, sets, top, matched, values):
        self.matched = matched
        self.values = values
        self.src_types, self.oids, self.src_sets = types, oids, sets
        self.types, self.comps, self.named, self.objects, self.defaults = [], [], [], [], []
        self.set_index, self.set_ranges = {}, []
        self.by_name = {}
        self.universal = {}
        for name in order:
            self.resolve_named(name)
        for name in sets:
            self.object_set(name)
        self.top = [(name, self.by_name[name]) for name in top]

    def target(self, t):
        while t.kind == "REF":
            t = self.src_types[t.ref]
        return t

    def resolve_named(self, name):
        if name in self.by_name:
            return self.by_name[name]
        src = self.src_types[name]
        # An alias keeps its own name over the structure it names.
        index = self.add(self.target(src), name)
        self.by_name[name] = index
        return index

    def resolve(self, t):
        if t.kind == "REF":
            return self.resolve_named(t.ref)
        if t.kind == "SK_PRIMITIVE" and not t.named and t.contains is None:
            if t.tag not in self.universal:
                self.universal[t.tag] = self.add(t, None)
            return self.universal[t.tag]
        return self.add(t, None)

    def add(self, t, name):
        index = len(self.types)
        entry = {"name": name, "kind": t.kind, "tag": t.tag, "first": 0, "count": 0,
                 "element": -1, "openSet": -1, "sizeMin": t.size_min}
        self.types.append(entry)
        if name is not None:
            self.by_name.setdefault(name, index)
        if t.kind in ("SK_SEQUENCE", "SK_SET", "SK_CHOICE"):
            built = [self.component(c, t) for c in t.comps]
            entry["first"], entry["count"] = len(self.comps), len(built)
            self.comps.extend(built)
        elif t.kind in ("SK_SEQUENCE_OF", "SK_SET_OF"):
            entry["element"] = self.resolve(t.element)
        elif t.kind == "SK_OPEN":
            entry["openSet"] = self.set_ref(t.open_set)
        elif t.kind == "SK_PRIMITIVE":
            if t.named:
                entry["first"], entry["count"] = len(self.named), len(t.named)
                self.named.extend(t.named)
            if t.contains is not None:
                if t.contains.kind == "SK_OPEN":
                    entry["openSet"] = self.set_ref(t.contains.open_set)
                else:
                    entry["element"] = self.resolve(t.contains)
        return index

    def component(self, c, owner):
        min_version = -1
        for other in owner.comps:
            if other.condition is not None and other.condition[0] == c.name:
                c.is_version = True
        outer = False
        if c.condition is not None and c.condition[0].startswith("@"):
            # IF @Type.component: the version of an enclosing Type, the nearest one up the walk.
            outer = True
            type_name, field_name = c.condition[0][1:].split(".")
            outer_type = self.target(self.src_types[type_name])
            field = next(o for o in outer_type.comps if o.name == field_name)
            if not any(o.condition is not None and o.condition[0] == field_name
                       for o in outer_type.comps):
                sys.exit("gen_schema: %s.%s is no version of its own type" % (type_name, field_name))
            named = self.target(field.type).named
            min_version = next(v for v, n in named if n == c.condition[1])
        elif c.condition is not None:
            field = next(o for o in owner.comps if o.name == c.condition[0])
            named = self.target(field.type).named
            min_version = next(v for v, n in named if n == c.condition[1])
        for other in owner.comps:
            for path in self.open_paths(other.type):
                if path[0] == c.name:
                    c.selector = 1 if len(path) == 1 else 2
        target = self.target(c.type)
        explicit = c.explicit
        if c.tag is not None and explicit is None:
            explicit = target.kind in ("SK_CHOICE", "SK_OPEN", "SK_ANY")
        flags = []
        if c.optional:
            flags.append("SC_OPTIONAL")
        if c.default is not None:
            flags.append("SC_DEFAULT")
        if c.tag is not None:
            flags.append("SC_EXPLICIT" if explicit else "SC_IMPLICIT")
        if c.selector == 1:
            flags.append("SC_SELECTOR")
        if c.selector == 2:
            flags.append("SC_SELECTOR_INSIDE")
        if c.is_version:
            flags.append("SC_VERSION")
        if outer:
            flags.append("SC_OUTER_VERSION")
        # The one tag that decides whether an item is this component, where one does: a tagged
        # component's, or its type's; the constructed form where the tag is explicit or the type
        # a SEQUENCE or SET. A CHOICE has several (-1), an untagged open type takes any item.
        match = -1
        if c.tag is not None:
            match = ((c.tag[0] >> 6) << 24) | c.tag[1]
            if explicit:
                flags.append("SC_CONSTRUCTED")
        elif target.kind in ("SK_SEQUENCE", "SK_SET", "SK_SEQUENCE_OF", "SK_SET_OF"):
            match = target.tag
            flags.append("SC_CONSTRUCTED")
        elif target.kind == "SK_PRIMITIVE":
            match = target.tag
        elif target.kind in ("SK_ANY", "SK_OPEN"):
            flags.append("SC_ANY_ITEM")
        default = self.default_octets(c, target)
        return {"name": c.name, "type": self.resolve(c.type), "tag": c.tag, "match": match,
                "flags": " | ".join(flags) if flags else "0", "default": default,
                "minVersion": min_version}

    def open_paths(self, t):
        t2 = t
        if t2.kind == "SK_OPEN":
            yield t2.open_path
        if t2.kind == "SK_PRIMITIVE" and t2.contains is not None and t2.contains.kind == "SK_OPEN":
            yield t2.contains.open_path
        if t2.kind in ("SK_SEQUENCE_OF", "SK_SET_OF"):
            yield from self.open_paths(t2.element)

    def default_octets(self, c, target):
        """The DER content of a DEFAULT value the check compares: a BOOLEAN, an INTEGER or a
        named number, or a SEQUENCE value such as an AlgorithmIdentifier (its universal tag and
        the content octets of its DER encoding)."""
        if c.default is None:
            return None
        if target.kind not in ("SK_PRIMITIVE", "SK_SEQUENCE") or target.tag not in (1, 2, 16):
            return None
        encoding = self.encode_value(target, c.default)
        if encoding is None:
            return None
        _, content = self.split_tlv(encoding)
        return (target.tag, content)

    @staticmethod
    def split_tlv(encoding):
        n = encoding[1]
        start = 2 if n < 0x80 else 2 + (n & 0x7F)
        return encoding[0], encoding[start:]

    def encode_value(self, t, tokens):
        """The DER encoding of the value tokens of type t, or None where this subset has none."""
        t = self.target(t)
        if len(tokens) == 1 and tokens[0] in self.values:
            value_type, value_tokens = self.values[tokens[0]]
            return self.encode_value(value_type, value_tokens)
        if t.kind == "SK_OPEN":
            # Type : value
            colon = tokens.index(":") if ":" in tokens else -1
            if colon < 1:
                return None
            inner = Parser(tokens[:colon]).type()
            return self.encode_value(inner, tokens[colon + 1:])
        if t.kind == "SK_SEQUENCE":
            if tokens[0] != "{" or tokens[-1] != "}":
                return None
            content = []
            items = self.split_list(tokens[1:-1])
            for comp in t.comps:
                given = next((v for n, v in items if n == comp.name), None)
                if given is None:
                    if not comp.optional:
                        return None
                    continue
                inner = self.encode_value(comp.type, given)
                if inner is None:
                    return None
                if comp.tag is not None:
                    explicit = comp.explicit
                    if explicit is None:
                        explicit = self.target(comp.type).kind in ("SK_CHOICE", "SK_OPEN", "SK_ANY")
                    identifier = comp.tag[0] | comp.tag[1]
                    if explicit:
                        inner = encode_tlv(identifier | 0x20, inner)
                    else:
                        inner = [identifier | (inner[0] & 0x20)] + inner[1:]
                content.extend(inner)
            return encode_tlv(0x30, content)
        if t.kind != "SK_PRIMITIVE" or len(tokens) != 1:
            return None
        tok = tokens[0]
        if t.tag == 1 and tok in ("TRUE", "FALSE"):
            return encode_tlv(1, [0xFF] if tok == "TRUE" else [0x00])
        if t.tag == 2:
            if re.match(r"-?\d+$", tok):
                return encode_tlv(2, encode_integer(int(tok)))
            for value, name in t.named:
                if name == tok:
                    return encode_tlv(2, encode_integer(value))
            return None
        if t.tag == 5 and tok == "NULL":
            return [0x05, 0x00]
        if t.tag == 6 and tok in self.oids:
            return encode_tlv(6, encode_oid(self.oids[tok]))
        if t.tag == 4 and re.match(r"'[0-9A-Fa-f]*'H$", tok):
            return encode_tlv(4, list(bytes.fromhex(tok[1:-2])))
        return None

    @staticmethod
    def split_list(tokens):
        """name value, name value, ... at the top of a braced list."""
        items, current, depth = [], [], 0
        for tok in tokens + [","]:
            if tok == "," and depth == 0:
                if current:
                    items.append((current[0], current[1:]))
                current = []
                continue
            depth += tok == "{"
            depth -= tok == "}"
            current.append(tok)
        return items

    def set_ref(self, name):
        if name not in self.set_index:
            self.set_index[name] = len(self.set_index)
            self.set_ranges.append(None)
        return self.set_index[name]

    def object_set(self, name):
        index = self.set_ref(name)
        members = self.src_sets[name]
        first = len(self.objects)
        for member_type, oid_name in members:
            self.objects.append((encode_oid(self.oids[oid_name]), self.resolve(member_type), oid_name))
        self.set_ranges[index] = (name, first, len(members))


def c_string(s):
    return "nullptr" if s is None else '"%s"' % s


def render(b):
    out = []
    w = out.append
    w("// Generated by tools/gen_schema.py from data/schemas.asn1: do not edit.")
    w('#include "schema/schema_tables.h"')
    w("")
    w("// clang-format off")
    w("const SchemaType schemaTypes[] = {")
    for i, t in enumerate(b.types):
        w("    {%s, %s, %d, %d, %d, %d, %d, %d},  // %d" % (
            c_string(t["name"]), t["kind"], t["tag"], t["first"], t["count"], t["element"],
            t["openSet"], t["sizeMin"], i))
    w("};")
    w("const SchemaComponent schemaComponents[] = {")
    pool = []
    for c in b.comps:
        tag = -1 if c["tag"] is None else ((c["tag"][0] >> 6) << 24) | c["tag"][1]
        dtag, dfirst, dlen = 0, 0, 0
        if c["default"] is not None:
            dtag, octets = c["default"]
            dfirst, dlen = len(pool), len(octets)
            pool.extend(octets)
        w("    {%s, %d, %d, %d, %s, %d, %d, %d, %d}," % (
            c_string(c["name"]), c["type"], tag, c["match"], c["flags"], dtag, dfirst, dlen,
            c["minVersion"]))
    w("};")
    w("const SchemaNamedValue schemaNamedValues[] = {")
    for value, name in b.named:
        w("    {%d, %s}," % (value, c_string(name)))
    w("};")
    w("const uint8_t schemaDefaultOctets[] = {%s};" % (", ".join("0x%02X" % o for o in pool) or "0"))
    oid_pool = []
    w("const SchemaObject schemaObjects[] = {")
    for octets, type_index, oid_name in b.objects:
        w("    {%d, %d, %d},  // %s" % (len(oid_pool), len(octets), type_index, oid_name))
        oid_pool.extend(octets)
    w("};")
    w("const uint8_t schemaOidOctets[] = {")
    for i in range(0, len(oid_pool), 16):
        w("    " + ", ".join("0x%02X" % o for o in oid_pool[i:i + 16]) + ",")
    w("};")
    w("const SchemaObjectSet schemaObjectSets[] = {")
    for name, first, count in b.set_ranges:
        w("    {%s, %d, %d}," % (c_string(name), first, count))
    w("};")
    w("const SchemaTopType schemaTopTypes[] = {")
    for name, index in b.top:
        w("    {%s, %d}," % (c_string(name), index))
    w("};")
    w("const int32_t schemaTopTypeCount = %d;" % len(b.top))
    w("const int32_t schemaMatchedTypeCount = %d;" % b.matched)
    w("const int32_t schemaTypeCount = %d;" % len(b.types))
    w("const int32_t schemaObjectSetCount = %d;" % len(b.set_ranges))
    w("// clang-format on")
    return "\n".join(out) + "\n"


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("-o", default=OUTPUT)
    ap.add_argument("--check", help="compare with this file instead of writing")
    ap.add_argument("--module", default=MODULE)
    args = ap.parse_args()
    with open(args.module) as f:
        b = Builder(*parse(f.read()))
    text = render(b)
    if args.check:
        with open(args.check) as f:
            if f.read() != text:
                print("gen_schema: %s differs from what %s generates" % (args.check, args.module))
                return 1
        return 0
    with open(args.o, "w") as f:
        f.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main())

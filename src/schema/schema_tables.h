// The schemas --names follows, as tables: tools/gen_schema.py makes schema_tables.cpp from
// data/schemas.asn1.
#pragma once

#include <cstdint>

enum SchemaKind : uint8_t {
  SK_SEQUENCE,     // components in order
  SK_SET,          // components in any order
  SK_SEQUENCE_OF,  // elements of one type
  SK_SET_OF,
  SK_CHOICE,     // one of the alternatives
  SK_PRIMITIVE,  // a universal type; INTEGER, ENUMERATED and BIT STRING may name values
  SK_ANY,        // any item, unnamed inside
  SK_OPEN,       // the type the object set gives for the selecting OID
};

struct SchemaType {
  const char *name;  // the name of its assignment, null for a type written in place
  SchemaKind kind;
  uint8_t tag;     // universal tag number: 16 or 17 for the constructed kinds, the primitive's
  uint16_t first;  // components or alternatives; named values of a primitive
  uint16_t count;
  int16_t element;   // element type of SEQUENCE OF and SET OF; the type a string contains; -1
  int16_t openSet;   // object set of SK_OPEN, or of a string that contains an open type; -1
  uint16_t sizeMin;  // lower bound of SIZE of SEQUENCE OF and SET OF
};

enum SchemaComponentFlag : uint16_t {
  SC_OPTIONAL = 1,
  SC_DEFAULT = 2,
  SC_EXPLICIT = 4,
  SC_IMPLICIT = 8,
  SC_SELECTOR = 16,         // its OID selects an open type
  SC_SELECTOR_INSIDE = 32,  // the selecting OID stands inside it
  SC_CONSTRUCTED = 64,      // its item has the constructed form
  SC_ANY_ITEM = 128,        // any item is it (an untagged open type)
  SC_VERSION = 256,         // the version other components depend on
  SC_OUTER_VERSION = 512,   // its version is that of the nearest enclosing type with one
};

struct SchemaComponent {
  const char *name;
  int16_t type;
  int32_t tag;    // class (0 to 3) << 24 | tag number; -1 when untagged
  int32_t match;  // the one tag of its items, as tag is written; -1 when it has several or any
  uint16_t flags;
  uint8_t defaultTag;  // universal tag of a DEFAULT value the DER check compares, 0 for none
  uint16_t defaultFirst;
  uint16_t defaultLength;
  int8_t minVersion;  // the least version in which it may stand, -1 in any
};

struct SchemaNamedValue {
  int32_t value;  // the number, or the bit
  const char *name;
};

struct SchemaObject {
  uint16_t oidFirst;  // the OID's content octets in schemaOidOctets
  uint8_t oidLength;
  int16_t type;
};

struct SchemaObjectSet {
  const char *name;
  uint16_t first;
  uint16_t count;
};

struct SchemaTopType {
  const char *name;
  int16_t type;
};

extern const SchemaType schemaTypes[];
extern const SchemaComponent schemaComponents[];
extern const SchemaNamedValue schemaNamedValues[];
extern const uint8_t schemaDefaultOctets[];
extern const SchemaObject schemaObjects[];
extern const uint8_t schemaOidOctets[];
extern const SchemaObjectSet schemaObjectSets[];
extern const SchemaTopType schemaTopTypes[];
extern const int32_t schemaTopTypeCount;      // TOP and ALSO
extern const int32_t schemaMatchedTypeCount;  // the first ones, of TOP
extern const int32_t schemaTypeCount;
constexpr int32_t SCHEMA_OBJECT_SETS_MAX = 32;
extern const int32_t schemaObjectSetCount;  // at most SCHEMA_OBJECT_SETS_MAX

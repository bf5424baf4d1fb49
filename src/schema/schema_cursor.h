// The schema cursor: follows the walk through the types of the schema in force, one frame per
// nesting level, and tells for each item its component name, its type and its named values.
// One header of look-ahead decides each component, as the distinct tags of OPTIONAL runs and
// CHOICE alternatives allow.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "core/tlv.h"
#include "output/text/emit.h"

// 1 while a schema names the walk: the walker's one test per item.
extern int32_t schemaNamesOn;

// How the level below an item begins: the type whose content it is and how it takes its items.
struct SchemaFrameStart {
  int16_t type;              // -1 where nothing below is named
  uint8_t mode;              // how the level takes its items (the cursor's FrameMode)
  uint8_t byType;            // its single item is named by its type
  int16_t defaultComponent;  // the explicit component with a DEFAULT value its item stands for
  uint16_t firstComponent;   // of a SEQUENCE: the components of its type
  uint16_t componentCount;   // 0 for a SET, which is searched its own way
  int16_t element;           // of a SEQUENCE OF or SET OF: the element type
  const char *owner;         // the type's name for the findings
};

// What the schema says of one item.
struct SchemaPlace {
  const char *field;      // the component name, null where none applies
  const char *typeName;   // the type's name in the schema, null where none applies
  const char *label;      // what the text dump shows before the type: field, else a type name
  int16_t type;           // the item's type (primitives: their named values); -1 when unknown
  int16_t inner;          // the type of the one item inside an explicit tag or a containing string
  int16_t component;      // the component matched, or -1
  uint8_t innerByType;    // the item inside is named by its type (reached through an open type)
  uint8_t explicitTag;    // the item is the explicit tag around inner
  uint8_t holdsEncoding;  // a string whose content is the encoding of inner
  int16_t defaultComponent;  // a component with a DEFAULT value the item encodes, or -1
  uint16_t labelLength;      // strlen(label), 0 without one
  uint16_t componentFlags;   // the flags of component, 0 without one
  SchemaFrameStart below;    // the level inside the item, decided with the place
};

// The place of the item last read: the value printers look up its named values.
extern const SchemaPlace *schemaCurrentPlace;

// The type index named name (any assigned type), or -1.
int32_t schemaTypeByName(const char *name);
// The type of the TOP list at index (below schemaTopTypeCount).
const char *schemaTopName(int32_t index);
int32_t schemaTopType(int32_t index);
int32_t schemaTopCount();
// The first of them, which the whole-item match tries.
int32_t schemaMatchedCount();

// Begins the names of a walk under type (-1: nothing is named). reportMismatches: the schema was
// chosen by --schema or a PEM label, so items that do not fit are findings; otherwise the whole
// item was matched first. quiet: a match pass, which reports nothing and only counts.
void schemaBegin(int32_t type, bool reportMismatches, bool quiet);
void schemaEnd();

// Mismatches met since schemaBegin.
int32_t schemaMismatchCount();

// A level below the item last read at level - 1 begins (level 0 begins with schemaBegin).
void schemaEnterLevel(int32_t level);

// The item at level whose header was just read: its place.
const SchemaPlace *schemaItem(int32_t level, const TlvHeader *header);
// The same for the walk, whose input stands at the item's content: an element of a list that
// repeats the layout of the one before takes the places that one took.
const SchemaPlace *schemaWalkItem(FILE *input, int32_t level, const TlvHeader *header);

// The content octets of an OBJECT IDENTIFIER at level, when its component selects an open type.
void schemaCaptureOid(int32_t level, const uint8_t *octets, int32_t count);
bool schemaWantsOid(int32_t level);

// The value of an INTEGER at level that is the version later components depend on.
bool schemaWantsVersion(int32_t level);
void schemaCaptureVersion(int32_t level, int64_t value);

// The level ends: mandatory components not met, a SEQUENCE OF below its SIZE.
void schemaLeaveLevel(int32_t level);

// 1 when the items of level, just entered, are the elements of a SEQUENCE OF or SET OF.
bool schemaListsElements(int32_t level);

// 1 when the string item last read at level holds an encoding the schema names.
bool schemaHoldsEncoding(int32_t level);
// Its content is not one whole item: it is dumped as without a schema, and that is a mismatch.
void schemaNoteNotEncoding(int32_t level);

// Reports the mismatch found at the item last read, once its line (or opening line) is written.
extern int32_t schemaFindingsWaiting;
void schemaReportWaiting();
inline void schemaReportPending() {
  if (schemaFindingsWaiting != 0) {
    schemaReportWaiting();
  }
}
// The constructed item last read at level encodes its DEFAULT value: --der tells so with the
// pending mismatch.
void schemaHoldDefaultValue(int32_t level);

// The SET order rule at a level entered below the item last read at level - 1: 0 either order,
// 1 canonical tag order (SET), 2 octet order (SET OF).
int32_t schemaSetRule(int32_t level);

// The name of an INTEGER or ENUMERATED value, or of a bit, for the item last read; null.
const char *schemaNamedNumber(int64_t value);
const char *schemaNamedBit(int32_t bit);
bool schemaHasNamedBits();

// The name of the component whose DEFAULT value the place's item encodes.
const char *schemaComponentName(const SchemaPlace *place);

// The item last read encodes a DEFAULT value: content holds its content octets.
bool schemaIsDefaultValue(const TlvHeader *header, const uint8_t *content, int32_t count);

// How the schema of an input is chosen; the command line and the input set it.
struct SchemaSelection {
  int32_t requested;      // --names or --schema
  int32_t forcedType;     // --schema=TYPE: its type, else -1
  int32_t labelType;      // the type the PEM label of the block names, else -1
  int32_t inputSeekable;  // the input is a file that can be read again from any place
};
extern SchemaSelection schemaSelection;

// The type a PEM label names, or -1.
int32_t schemaTypeForLabel(const char *label, size_t length);

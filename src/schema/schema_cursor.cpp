#include "schema/schema_cursor.h"

#include <cstdio>
#include <cstring>

#include "core/input.h"
#include "output/report.h"
#include "schema/element_layout.h"
#include "schema/schema_tables.h"

int32_t schemaNamesOn = 0;
const SchemaPlace *schemaCurrentPlace = nullptr;

// How a frame takes the items of its level.
enum FrameMode : uint8_t {
  FRAME_NONE,        // nothing is named here
  FRAME_COMPONENTS,  // the components of a SEQUENCE or SET
  FRAME_ELEMENTS,    // the elements of a SEQUENCE OF or SET OF
  FRAME_SINGLE,      // one item of a type: the top, inside an explicit tag or a containing string
};

// The longest selecting OID kept; a longer one selects nothing.
constexpr int32_t OID_HELD = 32;

// The start of a frame, as the place of the item around it decided it, and what its items change.
struct SchemaFrame : SchemaFrameStart {
  uint8_t oidLength;
  uint16_t next;    // FRAME_COMPONENTS of a SEQUENCE: the next component
  uint32_t seen;    // FRAME_COMPONENTS of a SET: the components met
  int64_t count;    // items met
  int64_t version;  // the value of its version component, 0 (v1) while none was read
  uint8_t oid[OID_HELD];
  // The place of the item last read here: one made before and kept, or own.
  const SchemaPlace *place;
  SchemaPlace own;
};

static SchemaFrame frames[MAX_NESTING + 2];
static bool reportMismatch = false;
static bool quietPass = false;
static int32_t mismatches = 0;

// The mismatches found at an item's header wait for the end of the item's line: several where
// mandatory components were passed over, at most one a component of the type.
struct PendingMismatch {
  FindingId id;
  int32_t level;
  int64_t number;
  char text[160];
};
static const int32_t PENDING_MAX = 40;
static PendingMismatch pending[PENDING_MAX];
static int32_t pendingCount = 0;
// A constructed item that encodes a DEFAULT value: told under its opening line, after the
// mismatches at the same item.
static PendingMismatch pendingDefault;
static bool defaultHeld = false;

// Set while a mismatch or a DEFAULT value waits: the one test after each item.
int32_t schemaFindingsWaiting = 0;

void schemaReportWaiting() {
  schemaFindingsWaiting = 0;
  for (int32_t i = 0; i < pendingCount; i++) {
    reportFinding(pending[i].id, pending[i].level, FindingArgs{pending[i].number, pending[i].text});
  }
  pendingCount = 0;
  if (defaultHeld) {
    defaultHeld = false;
    reportFinding(F_DER_DEFAULT_VALUE, pendingDefault.level, FindingArgs{0, pendingDefault.text});
  }
}

void schemaHoldDefaultValue(int32_t level) {
  defaultHeld = true;
  schemaFindingsWaiting = 1;
  pendingDefault.level = level;
  snprintf(pendingDefault.text, sizeof(pendingDefault.text), "%s",
           schemaComponentName(schemaCurrentPlace));
}

static void mismatch(FindingId id, int32_t level, const char *text, int64_t number) {
  mismatches++;
  if (!reportMismatch || quietPass) {
    return;
  }
  if (pendingCount == PENDING_MAX) {
    schemaReportPending();
  }
  PendingMismatch *entry = &pending[pendingCount++];
  schemaFindingsWaiting = 1;
  entry->id = id;
  entry->level = level;
  entry->number = number;
  snprintf(entry->text, sizeof(entry->text), "%s", text);
}

// A mismatch found at the end of a level: reported at once, before the closing line, at the
// depth of the level's items (where a missing component would stand), and so the constructed
// item's.
static void mismatchAtEnd(FindingId id, int32_t level, const char *text, int64_t number) {
  schemaReportPending();
  mismatch(id, level - 1, text, number);
  schemaReportPending();
}

static const SchemaFrameStart NOTHING_BELOW = {-1, FRAME_NONE, 0, -1, 0, 0, -1, nullptr};
static const SchemaPlace NO_PLACE = {nullptr, nullptr, nullptr, -1, -1, -1,           0,
                                     0,       0,       -1,      0,  0,  NOTHING_BELOW};

// ---- Lists of like elements in the walk

// The elements of a long list mostly repeat one layout: content of the same length with the same
// header octets at the same offsets, and the same selecting OIDs and versions. The walk of such an
// element meets the same items at the same levels in the same order, for the dump decides where it
// walks by the headers alone here (an element with an OCTET STRING or BIT STRING whose content
// the schema does not say is an encoding, which the dump probes, is not recorded); and the cursor,
// deciding by headers, OIDs and versions and by what stands outside the list, which does not
// change while the list is walked, finds the same places. So the places of the last element
// walked without a mismatch are given again in order. One layout is held, for the outermost list
// of the walk.
constexpr int32_t LAYOUT_ITEMS = 96;
constexpr int32_t NO_LIST = -1;

enum LayoutState : uint8_t {
  LAYOUT_NONE,       // no element recorded
  LAYOUT_RECORDING,  // the element being walked is recorded
  LAYOUT_RECORDED,
  LAYOUT_REPLAYING,  // the element being walked takes the places recorded
};

// One item of the element recorded, as the walk met it.
struct LayoutItem {
  const SchemaPlace *place;
  uint16_t offset;  // of its header from the start of the element's content
  uint8_t depth;    // levels below the list's
  uint8_t first;    // its first header octet
  uint8_t length;   // its content length (two-octet headers only)
};

struct WalkLayout {
  int32_t listLevel;  // the level of the list's elements, NO_LIST while no list holds it
  LayoutState state;
  bool spoiled;  // the element being recorded cannot be given again
  int32_t count;
  int32_t next;  // LAYOUT_REPLAYING: the next item
  int32_t mismatchesBefore;
  uint32_t generation;              // memoGeneration when the places were recorded
  int64_t contentStart;             // of the element being recorded
  uint32_t elementKey;              // its class, form and tag number
  const SchemaPlace *elementPlace;  // and its place
  ElementLayout octets;
  LayoutItem items[LAYOUT_ITEMS];
};
static WalkLayout layout;

static void forgetWalkLayout() {
  layout.listLevel = NO_LIST;
  layout.state = LAYOUT_NONE;
}

int32_t schemaTypeByName(const char *name) {
  for (int32_t i = 0; i < schemaTopTypeCount; i++) {
    if (strcmp(schemaTopTypes[i].name, name) == 0) {
      return schemaTopTypes[i].type;
    }
  }
  // Any assigned type may be named; the first entry of a name is its assignment.
  for (int32_t i = 0; i < schemaTypeCount; i++) {
    if (schemaTypes[i].name != nullptr && strcmp(schemaTypes[i].name, name) == 0) {
      return i;
    }
  }
  return -1;
}

const char *schemaTopName(int32_t index) {
  return schemaTopTypes[index].name;
}
int32_t schemaTopType(int32_t index) {
  return schemaTopTypes[index].type;
}
int32_t schemaTopCount() {
  return schemaTopTypeCount;
}
int32_t schemaMatchedCount() {
  return schemaMatchedTypeCount;
}

int32_t schemaMismatchCount() {
  return mismatches;
}

static void clearFrame(SchemaFrame *frame) {
  static_cast<SchemaFrameStart &>(*frame) = NOTHING_BELOW;
  frame->oidLength = 0;
  frame->next = 0;
  frame->seen = 0;
  frame->count = 0;
  frame->version = 0;
  frame->place = &NO_PLACE;
}

void schemaBegin(int32_t type, bool reportMismatches, bool quiet) {
  pendingCount = 0;
  defaultHeld = false;
  schemaFindingsWaiting = 0;
  reportMismatch = reportMismatches;
  quietPass = quiet;
  mismatches = 0;
  forgetWalkLayout();
  clearFrame(&frames[0]);
  schemaCurrentPlace = frames[0].place;
  if (type < 0) {
    schemaNamesOn = 0;
    return;
  }
  schemaNamesOn = 1;
  frames[0].type = static_cast<int16_t>(type);
  frames[0].mode = FRAME_SINGLE;
  frames[0].byType = 1;
  frames[0].owner = schemaTypes[type].name;
}

void schemaEnd() {
  schemaNamesOn = 0;
}

// ---- Which items a type or a component takes

static int32_t itemTag(const TlvHeader *header) {
  return (((header->identifier & CLASS_MASK) >> 6) << 24) | header->tagNumber;
}

static bool typeTakes(int32_t type, const TlvHeader *header, int32_t depth);

// typeTakes for the kinds that have one tag, without a call: the CHOICE, ANY and open types are
// left to it.
static inline bool typeTakesQuickly(int32_t type, const TlvHeader *header) {
  const SchemaType *t = &schemaTypes[type];
  if (t->kind == SK_PRIMITIVE) {
    return isUniversal(header) && header->tagNumber == t->tag;
  }
  if (t->kind <= SK_SET_OF) {
    return isUniversal(header) && header->tagNumber == t->tag && isConstructed(header);
  }
  return typeTakes(type, header, 0);
}

static bool componentTakes(const SchemaComponent *component, const TlvHeader *header,
                           int32_t depth) {
  // Most components have one tag: one comparison decides.
  if (component->match >= 0) {
    return itemTag(header) == component->match &&
           ((component->flags & SC_CONSTRUCTED) == 0 || isConstructed(header));
  }
  if (component->flags & SC_ANY_ITEM) {
    return true;
  }
  return typeTakes(component->type, header, depth);
}

static bool typeTakes(int32_t type, const TlvHeader *header, int32_t depth) {
  const SchemaType *t = &schemaTypes[type];
  switch (t->kind) {
    case SK_SEQUENCE:
    case SK_SET:
    case SK_SEQUENCE_OF:
    case SK_SET_OF:
      return isUniversal(header) && header->tagNumber == t->tag && isConstructed(header);
    case SK_PRIMITIVE:
      return isUniversal(header) && header->tagNumber == t->tag;
    case SK_CHOICE:
      // CHOICE nests only a few deep in the schemas; the bound keeps a loop of them finite.
      if (depth > 8) {
        return false;
      }
      for (int32_t i = 0; i < t->count; i++) {
        if (componentTakes(&schemaComponents[t->first + i], header, depth + 1)) {
          return true;
        }
      }
      return false;
    default:
      return true;
  }
}

// ---- Open types

// The OID last looked up in each object set and the type found: the same OID comes again and
// again in a list (every entry of a CRL has its reason code).
struct OpenTypeMemo {
  uint8_t oidLength;  // 0: nothing held
  int16_t type;
  uint8_t oid[OID_HELD];
};
static OpenTypeMemo openTypeMemos[SCHEMA_OBJECT_SETS_MAX];

// OIDs are short: compared octet by octet from the end, where they differ most.
static bool sameOctets(const uint8_t *a, const uint8_t *b, int32_t length) {
  for (int32_t i = length - 1; i >= 0; i--) {
    if (a[i] != b[i]) {
      return false;
    }
  }
  return true;
}

static int32_t lookUpObject(int32_t openSet, const uint8_t *oid, int32_t length) {
  OpenTypeMemo *memo = &openTypeMemos[openSet];
  if (memo->oidLength == length && sameOctets(memo->oid, oid, length)) {
    return memo->type;
  }
  int32_t type = -1;
  const SchemaObjectSet *set = &schemaObjectSets[openSet];
  for (int32_t i = 0; i < set->count; i++) {
    const SchemaObject *object = &schemaObjects[set->first + i];
    const uint8_t *octets = schemaOidOctets + object->oidFirst;
    if (object->oidLength == length && sameOctets(octets, oid, length)) {
      type = object->type;
      break;
    }
  }
  memo->oidLength = static_cast<uint8_t>(length);
  memo->type = static_cast<int16_t>(type);
  memcpy(memo->oid, oid, static_cast<size_t>(length));
  return type;
}

// The open types a place was made with: a place that looked up one can be made again for the
// same header where the same lookup gives the same type.
struct OpenTrace {
  int32_t lookups;
  int16_t openSet;
  int16_t chosen;
};
static OpenTrace openTrace = {0, -1, -1};

[[gnu::noinline]] static int32_t lookUpOpenType(int32_t openSet, int32_t level);

// The type the object set gives for the OID captured nearest outward from level, or -1.
static int32_t openTypeFor(int32_t openSet, int32_t level) {
  const int32_t type = lookUpOpenType(openSet, level);
  openTrace.lookups++;
  openTrace.openSet = static_cast<int16_t>(openSet);
  openTrace.chosen = static_cast<int16_t>(type);
  return type;
}

[[gnu::noinline]] static int32_t lookUpOpenType(int32_t openSet, int32_t level) {
  for (int32_t l = level; l >= 0; l--) {
    const SchemaFrame *frame = &frames[l];
    if (frame->oidLength != 0) {
      return lookUpObject(openSet, frame->oid, frame->oidLength);
    }
  }
  return -1;
}

// ---- Places

// Fills place for an item of type (untagged, or under an implicit tag) at level: a CHOICE
// becomes the alternative the header takes, an open type the type its OID selects.
static void placeOfType(int32_t type, const TlvHeader *header, int32_t level, SchemaPlace *place,
                        int32_t depth) {
  const SchemaType *t = &schemaTypes[type];
  // The common case first: a SEQUENCE, SET or plain primitive is its own place.
  if (t->kind <= SK_SET_OF || (t->kind == SK_PRIMITIVE && t->element < 0 && t->openSet < 0)) {
    if (place->typeName == nullptr) {
      place->typeName = t->name;
    }
    place->type = static_cast<int16_t>(type);
    return;
  }
  // The outermost name applies: issuer is a Name, though its item is the RDNSequence.
  if (t->name != nullptr && place->typeName == nullptr) {
    place->typeName = t->name;
  }
  if (t->kind == SK_OPEN) {
    const int32_t chosen = openTypeFor(t->openSet, level);
    if (chosen < 0) {
      place->type = -1;
      return;
    }
    // The OID says what the item is: another tag is a mismatch, and its type goes unnamed.
    if (!typeTakes(chosen, header, depth)) {
      const char *expected = schemaTypes[chosen].name != nullptr ? schemaTypes[chosen].name
                             : place->field != nullptr           ? place->field
                                                                 : "item";
      mismatch(F_SCHEMA_WRONG_TYPE, level, expected, 0);
      place->typeName = nullptr;
      place->type = -1;
      return;
    }
    place->innerByType = 1;
    // An element reached through an open type (an attribute's value) is named by its type; a
    // CHOICE's element by the alternative it is, as any element.
    if (place->field == nullptr && place->label == nullptr &&
        schemaTypes[chosen].kind != SK_CHOICE) {
      place->label = schemaTypes[chosen].name;
    }
    placeOfType(chosen, header, level, place, depth + 1);
    return;
  }
  if (t->kind == SK_CHOICE && depth <= 8) {
    for (int32_t i = 0; i < t->count; i++) {
      const SchemaComponent *alternative = &schemaComponents[t->first + i];
      if (!componentTakes(alternative, header, depth)) {
        continue;
      }
      // The alternative's name where no component name stands (an element, the top).
      if (place->field == nullptr && place->label == nullptr) {
        place->field = alternative->name;
      }
      if (alternative->flags & SC_EXPLICIT) {
        place->type = -1;
        place->inner = alternative->type;
        place->explicitTag = 1;
        place->innerByType = 0;
        return;
      }
      placeOfType(alternative->type, header, level, place, depth + 1);
      return;
    }
    place->type = -1;
    return;
  }
  if (t->kind == SK_ANY) {
    place->type = -1;
    return;
  }
  place->type = static_cast<int16_t>(type);
  if (t->kind == SK_PRIMITIVE && (t->element >= 0 || t->openSet >= 0)) {
    const int32_t contained = t->element >= 0 ? t->element : openTypeFor(t->openSet, level);
    if (contained >= 0) {
      place->inner = static_cast<int16_t>(contained);
      place->holdsEncoding = 1;
      place->innerByType = 1;
    }
  }
}

// The place of an item taken as component index of the frame's type.
static void placeOfComponent(int32_t index, const TlvHeader *header, int32_t level,
                             SchemaPlace *place) {
  const SchemaComponent *component = &schemaComponents[index];
  *place = NO_PLACE;
  place->field = component->name;
  place->component = static_cast<int16_t>(index);
  place->componentFlags = component->flags;
  if (component->flags & SC_EXPLICIT) {
    place->explicitTag = 1;
    place->inner = component->type;
    const SchemaType *inner = &schemaTypes[component->type];
    // An open type behind the tag: its item is named by the type the OID selects.
    if (inner->kind == SK_OPEN) {
      place->inner = static_cast<int16_t>(openTypeFor(inner->openSet, level));
      place->innerByType = 1;
    }
    return;
  }
  place->innerByType = 0;
  placeOfType(component->type, header, level, place, 0);
  if ((component->flags & SC_DEFAULT) && component->defaultTag != 0) {
    place->defaultComponent = static_cast<int16_t>(index);
  }
}

// ---- Places made once

// A place depends on its component (or the type of its frame), on the item's class, form and tag
// number, and on the type an open type's OID selects, nothing else: it is made once and copied
// after, as the items of a list repeat the places of the first.

// The class and form bits above the tag number (below 2^21): what of the header a place sees.
static inline uint32_t headerKey(const TlvHeader *header) {
  return (static_cast<uint32_t>(header->identifier) << 24) |
         static_cast<uint32_t>(header->tagNumber);
}

// The last place made for one component or type.
struct PlaceMemo {
  uint32_t key;
  uint8_t filled;
  uint8_t byType;            // of a frame's single item: the frame's byType
  int16_t defaultComponent;  // and its defaultComponent
  int16_t openSet;           // the object set looked up for it, -1 none
  int16_t chosen;            // the type that lookup gave
  SchemaPlace place;
};
// Beyond the schema's sizes the places are made every time.
constexpr int32_t COMPONENT_MEMOS = 1024;
constexpr int32_t TYPE_MEMOS = 512;
static PlaceMemo componentMemos[COMPONENT_MEMOS];
static PlaceMemo elementMemos[TYPE_MEMOS];
static PlaceMemo singleMemos[TYPE_MEMOS];

// The component a search from one component on found for a header, by the index of the first.
struct SearchMemo {
  uint32_t key;
  int16_t found;
  uint8_t clean;  // no mandatory component was passed over; 0 while none was made
};
static SearchMemo searchMemos[COMPONENT_MEMOS];

// Whether the OID captured nearest outward from level selects chosen in openSet. The OID at level
// itself, the one last looked up there (the extnID before its extnValue), is decided in line.
static inline bool selectsStill(int32_t openSet, int32_t level, int16_t chosen) {
  const SchemaFrame *frame = &frames[level];
  const OpenTypeMemo *memo = &openTypeMemos[openSet];
  if (frame->oidLength != 0 && frame->oidLength == memo->oidLength &&
      sameOctets(frame->oid, memo->oid, frame->oidLength)) {
    return memo->type == chosen;
  }
  return lookUpOpenType(openSet, level) == chosen;
}

[[gnu::always_inline]] static inline bool memoHolds(const PlaceMemo *memo, uint32_t key,
                                                    int32_t level) {
  return memo->filled && memo->key == key &&
         (memo->openSet < 0 || selectsStill(memo->openSet, level, memo->chosen));
}

// Counts the places kept: a place referred to stays as it was while the count does not change.
static uint32_t memoGeneration = 0;

// How the level inside an item of place begins.
static void decideBelow(SchemaPlace *place) {
  SchemaFrameStart *below = &place->below;
  *below = NOTHING_BELOW;
  if (place->explicitTag || place->holdsEncoding) {
    if (place->inner >= 0) {
      below->type = place->inner;
      below->mode = FRAME_SINGLE;
      below->byType = place->innerByType;
      below->owner = place->field != nullptr ? place->field : schemaTypes[place->inner].name;
      if (place->explicitTag && place->component >= 0) {
        const SchemaComponent *component = &schemaComponents[place->component];
        if ((component->flags & SC_DEFAULT) && component->defaultTag != 0) {
          below->defaultComponent = place->component;
        }
      }
    }
    return;
  }
  if (place->type < 0) {
    return;
  }
  const SchemaType *t = &schemaTypes[place->type];
  if (t->kind == SK_SEQUENCE || t->kind == SK_SET) {
    below->type = place->type;
    below->owner = t->name != nullptr ? t->name : place->field;
    below->mode = FRAME_COMPONENTS;
    below->firstComponent = t->first;
    below->componentCount = t->kind == SK_SEQUENCE ? t->count : 0;
  } else if (t->kind == SK_SEQUENCE_OF || t->kind == SK_SET_OF) {
    below->type = place->type;
    below->owner = t->name != nullptr ? t->name : place->field;
    below->mode = FRAME_ELEMENTS;
    below->element = t->element;
  }
}

// The label of a place just made, and the level below it.
static void finishPlace(SchemaPlace *place) {
  if (place->label == nullptr) {
    place->label = place->field;
  }
  place->labelLength = place->label != nullptr ? static_cast<uint16_t>(strlen(place->label)) : 0;
  decideBelow(place);
}

// The frames outside level that refer to the place kept in memo take a copy of their own before
// another place is kept there.
static void releaseMemo(const PlaceMemo *memo, int32_t level) {
  for (int32_t l = 0; l < level && l <= MAX_NESTING; l++) {
    if (frames[l].place == &memo->place) {
      frames[l].own = memo->place;
      frames[l].place = &frames[l].own;
    }
  }
}

// Keeps a place just made, unless more than one open type was looked up for it.
static void keepPlace(PlaceMemo *memo, uint32_t key, const SchemaPlace *place, int32_t level) {
  releaseMemo(memo, level);
  memoGeneration++;
  memo->filled = openTrace.lookups <= 1;
  memo->key = key;
  memo->openSet = openTrace.lookups == 1 ? openTrace.openSet : -1;
  memo->chosen = openTrace.chosen;
  memo->place = *place;
}

// The place of an item taken as component index: one kept, else made in own.
static const SchemaPlace *placeComponentItem(int32_t index, const TlvHeader *header, int32_t level,
                                             SchemaPlace *own) {
  const uint32_t key = headerKey(header);
  PlaceMemo *memo = index < COMPONENT_MEMOS ? &componentMemos[index] : nullptr;
  if (memo != nullptr && memoHolds(memo, key, level)) {
    return &memo->place;
  }
  openTrace.lookups = 0;
  placeOfComponent(index, header, level, own);
  finishPlace(own);
  if (memo != nullptr) {
    keepPlace(memo, key, own, level);
  }
  return own;
}

// The place of an element of a SEQUENCE OF or SET OF of element.
static const SchemaPlace *placeElementItem(int32_t element, const TlvHeader *header, int32_t level,
                                           SchemaPlace *own) {
  const uint32_t key = headerKey(header);
  PlaceMemo *memo = element < TYPE_MEMOS ? &elementMemos[element] : nullptr;
  if (memo != nullptr && memoHolds(memo, key, level)) {
    return &memo->place;
  }
  openTrace.lookups = 0;
  *own = NO_PLACE;
  placeOfType(element, header, level, own, 0);
  finishPlace(own);
  if (memo != nullptr) {
    keepPlace(memo, key, own, level);
  }
  return own;
}

// The place of the one item of a frame of type: named by the type where byType, standing for
// defaultComponent.
static const SchemaPlace *placeSingleItem(int32_t type, bool byType, int16_t defaultComponent,
                                          const TlvHeader *header, int32_t level,
                                          SchemaPlace *own) {
  const uint32_t key = headerKey(header);
  PlaceMemo *memo = type < TYPE_MEMOS ? &singleMemos[type] : nullptr;
  if (memo != nullptr && memo->byType == byType && memo->defaultComponent == defaultComponent &&
      memoHolds(memo, key, level)) {
    return &memo->place;
  }
  openTrace.lookups = 0;
  *own = NO_PLACE;
  if (byType) {
    own->label = schemaTypes[type].name;
  }
  placeOfType(type, header, level, own, 0);
  if (own->label == nullptr && byType) {
    own->label = own->typeName;
  }
  own->defaultComponent = defaultComponent;
  finishPlace(own);
  if (memo != nullptr) {
    keepPlace(memo, key, own, level);
    memo->byType = byType;
    memo->defaultComponent = defaultComponent;
  }
  return own;
}

// ---- Findings

// "serialNumber of TBSCertificate" in text.
static const char *componentText(const SchemaFrame *frame, int32_t index, char *text, size_t size) {
  snprintf(text, size, "%s of %s", schemaComponents[index].name,
           frame->owner != nullptr ? frame->owner : "SEQUENCE");
  return text;
}

// ---- The walk

// A list begins at level, or a level at or above the list that holds the layout: the outermost
// list of the walk holds the layout of its elements.
[[gnu::noinline]] static void noteListLevel(int32_t level) {
  if (level <= layout.listLevel) {
    forgetWalkLayout();
  }
  if (layout.listLevel == NO_LIST && frames[level].mode == FRAME_ELEMENTS && !quietPass) {
    layout.listLevel = level;
  }
}

void schemaEnterLevel(int32_t level) {
  if (level <= 0 || level > MAX_NESTING) {
    return;
  }
  // The place of the item around the level decided how it begins; the rest is its items'.
  SchemaFrame *frame = &frames[level];
  static_cast<SchemaFrameStart &>(*frame) = frames[level - 1].place->below;
  frame->oidLength = 0;
  frame->count = 0;
  frame->next = 0;
  frame->seen = 0;
  frame->version = 0;
  // Nothing below is named: an unnamed level's place is NO_PLACE, which names nothing below it.
  if (frame->mode == FRAME_NONE) {
    frame->place = &NO_PLACE;
  }
  if (frame->mode == FRAME_ELEMENTS || level <= layout.listLevel) {
    noteListLevel(level);
  }
}

// The frame can name nothing more: what is left of its item is unnamed.
static void loseFrame(SchemaFrame *frame) {
  frame->mode = FRAME_NONE;
  frame->place = &NO_PLACE;
}

// The version a version-dependent component depends on: its own type's, or that of the nearest
// enclosing type with a version component (a CRL entry's extensions, on the CRL's version).
static int64_t versionFor(const SchemaComponent *component, const SchemaFrame *frame,
                          int32_t level) {
  if ((component->flags & SC_OUTER_VERSION) == 0) {
    return frame->version;
  }
  for (int32_t up = level - 1; up >= 0; up--) {
    const SchemaFrame *outer = &frames[up];
    if (outer->mode != FRAME_COMPONENTS) {
      continue;
    }
    const SchemaType *t = &schemaTypes[outer->type];
    for (int32_t i = 0; i < t->count; i++) {
      if (schemaComponents[t->first + i].flags & SC_VERSION) {
        return outer->version;
      }
    }
  }
  return 0;
}

static void itemInComponents(SchemaFrame *frame, int32_t level, const TlvHeader *header) {
  const SchemaType *t = &schemaTypes[frame->type];
  char text[160];
  if (t->kind == SK_SET) {
    for (int32_t i = 0; i < t->count && i < 32; i++) {
      if ((frame->seen & (1u << i)) == 0 &&
          componentTakes(&schemaComponents[t->first + i], header, 0)) {
        frame->seen |= 1u << i;
        frame->place = placeComponentItem(t->first + i, header, level, &frame->own);
        return;
      }
    }
    mismatch(F_SCHEMA_ITEM_UNEXPECTED, level, frame->owner != nullptr ? frame->owner : "SET", 0);
    loseFrame(frame);
    return;
  }
  // The first component from the next one on that takes the item; the mandatory ones passed
  // over are missing.
  int32_t found = -1;
  for (int32_t i = frame->next; i < t->count; i++) {
    if (componentTakes(&schemaComponents[t->first + i], header, 0)) {
      found = i;
      break;
    }
  }
  const int32_t start = t->first + frame->next;
  if (found >= 0 && start < COMPONENT_MEMOS) {
    bool passesMandatory = false;
    for (int32_t i = frame->next; i < found; i++) {
      passesMandatory |= (schemaComponents[t->first + i].flags & SC_OPTIONAL) == 0;
    }
    searchMemos[start] = SearchMemo{headerKey(header), static_cast<int16_t>(t->first + found),
                                    static_cast<uint8_t>(!passesMandatory)};
  }
  if (found < 0) {
    if (frame->next >= t->count) {
      mismatch(F_SCHEMA_ITEMS_AFTER, level, frame->owner != nullptr ? frame->owner : "SEQUENCE", 0);
    } else if ((schemaComponents[t->first + frame->next].flags & SC_OPTIONAL) == 0) {
      mismatch(F_SCHEMA_WRONG_TYPE, level,
               componentText(frame, t->first + frame->next, text, sizeof(text)), 0);
    } else {
      mismatch(F_SCHEMA_ITEM_UNEXPECTED, level, frame->owner != nullptr ? frame->owner : "SEQUENCE",
               0);
    }
    loseFrame(frame);
    return;
  }
  for (int32_t i = frame->next; i < found; i++) {
    if ((schemaComponents[t->first + i].flags & SC_OPTIONAL) == 0) {
      mismatch(F_SCHEMA_COMPONENT_MISSING, level,
               componentText(frame, t->first + i, text, sizeof(text)), 0);
    }
  }
  // A version-dependent component in a version before its own.
  const SchemaComponent *component = &schemaComponents[t->first + found];
  if (component->minVersion >= 0 && versionFor(component, frame, level) < component->minVersion) {
    mismatch(F_SCHEMA_VERSION, level, componentText(frame, t->first + found, text, sizeof(text)),
             0);
  }
  frame->next = static_cast<uint16_t>(found + 1);
  frame->place = placeComponentItem(t->first + found, header, level, &frame->own);
}

// The common item of a SEQUENCE: the search from the next component and the place of the one
// found were made before for the same header, no mandatory component is passed over and the
// version allows it. Returns 0 where the general way must decide.
static inline bool itemInComponentsAgain(SchemaFrame *frame, int32_t level,
                                         const TlvHeader *header) {
  const int32_t start = frame->firstComponent + frame->next;
  if (frame->next >= frame->componentCount || start >= COMPONENT_MEMOS) {
    return false;
  }
  const uint32_t key = headerKey(header);
  const SearchMemo *search = &searchMemos[start];
  if (search->key != key || !search->clean) {
    return false;
  }
  const int32_t index = search->found;
  const PlaceMemo *memo = &componentMemos[index];
  if (!memoHolds(memo, key, level)) {
    return false;
  }
  const int8_t minVersion = schemaComponents[index].minVersion;
  if (minVersion >= 0 && versionFor(&schemaComponents[index], frame, level) < minVersion) {
    return false;
  }
  frame->next = static_cast<uint16_t>(index - frame->firstComponent + 1);
  frame->place = &memo->place;
  return true;
}

// The common element: its place was made before for the same header.
static inline bool itemInElementsAgain(SchemaFrame *frame, int32_t level, const TlvHeader *header) {
  if (frame->element >= TYPE_MEMOS) {
    return false;
  }
  const PlaceMemo *memo = &elementMemos[frame->element];
  if (!memoHolds(memo, headerKey(header), level)) {
    return false;
  }
  frame->place = &memo->place;
  return true;
}

// The one item of a frame, the first there: its place was made before for the same header.
static inline bool itemInSingleAgain(SchemaFrame *frame, int32_t level, const TlvHeader *header) {
  if (frame->count != 1 || frame->type >= TYPE_MEMOS) {
    return false;
  }
  const PlaceMemo *memo = &singleMemos[frame->type];
  if (memo->byType != frame->byType || memo->defaultComponent != frame->defaultComponent ||
      !memoHolds(memo, headerKey(header), level)) {
    return false;
  }
  frame->place = &memo->place;
  return true;
}

// The item by the general way, where the places made before do not decide it.
[[gnu::noinline]] static void itemInFrame(SchemaFrame *frame, int32_t level,
                                          const TlvHeader *header) {
  switch (frame->mode) {
    case FRAME_COMPONENTS:
      itemInComponents(frame, level, header);
      break;
    case FRAME_ELEMENTS: {
      const int32_t element = frame->element;
      if (!typeTakesQuickly(element, header)) {
        char text[160];
        snprintf(text, sizeof(text), "%s", frame->owner != nullptr ? frame->owner : "SEQUENCE OF");
        mismatch(F_SCHEMA_ITEM_UNEXPECTED, level, text, 0);
        loseFrame(frame);
        break;
      }
      frame->place = placeElementItem(element, header, level, &frame->own);
      break;
    }
    case FRAME_SINGLE: {
      if (frame->count > 1) {
        // A second item where one is expected; after the top item, trailing data is reported
        // as such.
        if (level > 0) {
          mismatch(F_SCHEMA_ITEMS_AFTER, level, frame->owner != nullptr ? frame->owner : "SEQUENCE",
                   0);
        }
        loseFrame(frame);
        break;
      }
      if (!typeTakesQuickly(frame->type, header)) {
        mismatch(F_SCHEMA_WRONG_TYPE, level,
                 schemaTypes[frame->type].name != nullptr ? schemaTypes[frame->type].name
                 : frame->owner != nullptr                ? frame->owner
                                                          : "item",
                 0);
        loseFrame(frame);
        break;
      }
      frame->place = placeSingleItem(frame->type, frame->byType != 0, frame->defaultComponent,
                                     header, level, &frame->own);
      break;
    }
    default:
      break;
  }
}

const SchemaPlace *schemaItem(int32_t level, const TlvHeader *header) {
  if (level > MAX_NESTING) {
    schemaCurrentPlace = &NO_PLACE;
    return &NO_PLACE;
  }
  SchemaFrame *frame = &frames[level];
  frame->count++;
  const bool again = frame->mode == FRAME_COMPONENTS ? itemInComponentsAgain(frame, level, header)
                     : frame->mode == FRAME_ELEMENTS ? itemInElementsAgain(frame, level, header)
                     : frame->mode == FRAME_SINGLE   ? itemInSingleAgain(frame, level, header)
                                                     : false;
  if (!again) {
    itemInFrame(frame, level, header);
  }
  schemaCurrentPlace = frame->place;
  return frame->place;
}

// ---- The walk of like elements

// Whether the items recorded follow each other as the walk reads them, each header after the one
// before or after its content, the last ending the element: no header the cursor was not told of
// (an end-of-contents mark) stands between them.
static bool layoutContiguous() {
  int32_t at = 0;
  for (int32_t i = 0; i < layout.count; i++) {
    const LayoutItem *item = &layout.items[i];
    if (item->offset != at) {
      return false;
    }
    const int32_t skipped = item->offset + 2 + item->length;
    const int32_t next = i + 1 < layout.count ? layout.items[i + 1].offset : -1;
    int32_t inside = skipped;
    if ((item->first & CONSTRUCTED_BIT) || item->first == TAG_OCTET_STRING) {
      inside = item->offset + 2;
    } else if (item->first == TAG_BIT_STRING) {
      inside = item->offset + 3;
    }
    at = next == inside ? inside : skipped;
  }
  return at == layout.octets.length;
}

// The content of an element of the list, whose header was just read at the list's level: given
// the places recorded where it repeats the layout, else recorded.
static void beginListElement(FILE *input, const TlvHeader *header) {
  const SchemaFrame *list = &frames[layout.listLevel];
  const uint8_t *content = nullptr;
  const int32_t span = layoutSpan(header->length);
  if (list->mode != FRAME_ELEMENTS || !isConstructed(header) || header->isIndefinite || span < 0 ||
      heldOctets(input, &content) < span) {
    layout.state = LAYOUT_NONE;
    return;
  }
  const uint32_t key = headerKey(header);
  if (layout.state == LAYOUT_RECORDED && layout.generation == memoGeneration &&
      key == layout.elementKey && list->place == layout.elementPlace &&
      repeatsLayout(&layout.octets, content, header->length)) {
    layout.state = LAYOUT_REPLAYING;
    layout.next = 0;
    return;
  }
  layout.state = LAYOUT_RECORDING;
  layout.spoiled = false;
  layout.count = 0;
  layout.mismatchesBefore = mismatches;
  layout.generation = memoGeneration;
  layout.contentStart = streamPos;
  layout.elementKey = key;
  layout.elementPlace = list->place;
  beginLayout(&layout.octets, content, static_cast<int32_t>(header->length));
}

// An item of the element being recorded, its place just found.
static void recordListItem(int32_t level, const TlvHeader *header, const SchemaPlace *place) {
  if (layout.spoiled) {
    return;
  }
  // A string the dump may probe for an encoding may be walked or not by its content.
  const bool probed = isUniversal(header) && !isConstructed(header) && !place->holdsEncoding &&
                      (header->tagNumber == TAG_OCTET_STRING ||
                       (header->tagNumber == TAG_BIT_STRING && header->length > 5));
  if (layout.count == LAYOUT_ITEMS || header->headerLength != 2 || probed ||
      place == &frames[level].own || level - layout.listLevel > 255) {
    layout.spoiled = true;
    return;
  }
  const int64_t offset = streamPos - 2 - layout.contentStart;
  if (offset + 2 > layout.octets.length) {
    layout.spoiled = true;
    return;
  }
  LayoutItem *item = &layout.items[layout.count++];
  item->place = place;
  item->offset = static_cast<uint16_t>(offset);
  item->depth = static_cast<uint8_t>(level - layout.listLevel);
  item->first = header->octets[0];
  item->length = header->octets[1];
  keepLayoutOctets(&layout.octets, item->offset, 2);
}

// The content of the last item recorded, at level, is a selecting OID or a version: an element
// repeats it.
static void recordCapture(int32_t level) {
  if (layout.state != LAYOUT_RECORDING || layout.spoiled || layout.count == 0) {
    return;
  }
  const LayoutItem *item = &layout.items[layout.count - 1];
  if (level != layout.listLevel + item->depth) {
    return;
  }
  if (item->offset + 2 + item->length > layout.octets.length) {
    layout.spoiled = true;
    return;
  }
  keepLayoutOctets(&layout.octets, item->offset + 2, item->length);
}

// The element recorded ends: it is given again where nothing spoiled it, no mismatch was found in
// it and its places stayed as they were.
static void finishListElement() {
  const bool whole = !layout.spoiled && mismatches == layout.mismatchesBefore &&
                     layout.generation == memoGeneration && layoutContiguous();
  if (whole) {
    finishLayout(&layout.octets);
  }
  layout.state = whole ? LAYOUT_RECORDED : LAYOUT_NONE;
}

// An item of an element given the places recorded.
static const SchemaPlace *replayedItem(int32_t level) {
  const LayoutItem *item = &layout.items[layout.next];
  if (layout.next == layout.count || item->depth != level - layout.listLevel) {
    // The walk went another way than the layout says: nothing more of the element is named.
    for (int32_t l = layout.listLevel + 1; l <= level; l++) {
      loseFrame(&frames[l]);
    }
    layout.state = LAYOUT_NONE;
    schemaCurrentPlace = &NO_PLACE;
    return &NO_PLACE;
  }
  layout.next++;
  frames[level].place = item->place;
  schemaCurrentPlace = item->place;
  return item->place;
}

const SchemaPlace *schemaWalkItem(FILE *input, int32_t level, const TlvHeader *header) {
  if (layout.state == LAYOUT_REPLAYING && level > layout.listLevel) {
    return replayedItem(level);
  }
  const SchemaPlace *place = schemaItem(level, header);
  if (layout.listLevel == NO_LIST || level > MAX_NESTING) {
    return place;
  }
  if (level == layout.listLevel) {
    beginListElement(input, header);
  } else if (layout.state == LAYOUT_RECORDING && level > layout.listLevel) {
    recordListItem(level, header, place);
  }
  return place;
}

// The frame whose version the INTEGER last read at level gives, or null: the version component
// itself, or the item inside its explicit tag.
static SchemaFrame *versionFrame(int32_t level) {
  const SchemaPlace *place = frames[level].place;
  if (!place->explicitTag && (place->componentFlags & SC_VERSION) != 0) {
    return &frames[level];
  }
  if (level > 0 && frames[level].mode == FRAME_SINGLE) {
    const SchemaPlace *parent = frames[level - 1].place;
    if ((parent->componentFlags & SC_VERSION) != 0) {
      return &frames[level - 1];
    }
  }
  return nullptr;
}

// An element given the places recorded needs no OID or version: its places are decided, and the
// frames inside it are begun again before any other item is placed there.
static inline bool replaying(int32_t level) {
  return layout.state == LAYOUT_REPLAYING && level > layout.listLevel;
}

bool schemaWantsVersion(int32_t level) {
  return level <= MAX_NESTING && !replaying(level) && versionFrame(level) != nullptr;
}

void schemaCaptureVersion(int32_t level, int64_t value) {
  recordCapture(level);
  SchemaFrame *frame = versionFrame(level);
  if (frame != nullptr) {
    frame->version = value;
  }
}

bool schemaWantsOid(int32_t level) {
  const SchemaPlace *place = frames[level].place;
  return (place->componentFlags & SC_SELECTOR) != 0 && !replaying(level);
}

void schemaCaptureOid(int32_t level, const uint8_t *octets, int32_t count) {
  recordCapture(level);
  SchemaFrame *frame = &frames[level];
  if (count > OID_HELD) {
    frame->oidLength = 0;
    return;
  }
  memcpy(frame->oid, octets, static_cast<size_t>(count));
  frame->oidLength = static_cast<uint8_t>(count);
}

// Whether a level may end here: a SEQUENCE past its last component, a list of its least size,
// the one item met; else the end is looked at closer.
static inline bool levelEndsWhole(const SchemaFrame *frame) {
  switch (frame->mode) {
    case FRAME_COMPONENTS:
      return frame->componentCount != 0 && frame->next >= frame->componentCount;
    case FRAME_ELEMENTS:
      return frame->count >= schemaTypes[frame->type].sizeMin;
    case FRAME_SINGLE:
      return frame->count != 0;
    default:
      return true;
  }
}

// What the level lacks at its end: mandatory components not met, a SEQUENCE OF below its SIZE,
// an empty explicit tag.
[[gnu::noinline]] static void checkLevelEnd(SchemaFrame *frame, int32_t level) {
  char text[160];
  if (frame->mode == FRAME_COMPONENTS) {
    const SchemaType *t = &schemaTypes[frame->type];
    for (int32_t i = t->kind == SK_SET ? 0 : frame->next; i < t->count; i++) {
      const bool met = t->kind == SK_SET && i < 32 && (frame->seen & (1u << i)) != 0;
      if (!met && (schemaComponents[t->first + i].flags & SC_OPTIONAL) == 0) {
        mismatchAtEnd(F_SCHEMA_COMPONENT_MISSING, level,
                      componentText(frame, t->first + i, text, sizeof(text)), 0);
      }
    }
  } else if (frame->mode == FRAME_ELEMENTS) {
    const SchemaType *t = &schemaTypes[frame->type];
    if (frame->count < t->sizeMin) {
      mismatchAtEnd(F_SCHEMA_SIZE_BELOW, level,
                    frame->owner != nullptr ? frame->owner : "SEQUENCE OF", frame->count);
    }
  } else if (frame->mode == FRAME_SINGLE && frame->count == 0) {
    snprintf(text, sizeof(text), "%s",
             schemaTypes[frame->type].name != nullptr ? schemaTypes[frame->type].name
             : frame->owner != nullptr                ? frame->owner
                                                      : "item");
    mismatchAtEnd(F_SCHEMA_ITEM_MISSING, level, text, 0);
  }
}

[[gnu::noinline]] static void passOidUp(const SchemaFrame *frame, SchemaFrame *parent) {
  memcpy(parent->oid, frame->oid, frame->oidLength);
  parent->oidLength = frame->oidLength;
}

void schemaLeaveLevel(int32_t level) {
  if (level <= 0 || level > MAX_NESTING) {
    return;
  }
  SchemaFrame *frame = &frames[level];
  if (layout.state == LAYOUT_REPLAYING && level > layout.listLevel) {
    // The level ends as it did in the element recorded, which lacked nothing.
    if (level == layout.listLevel + 1) {
      layout.state = layout.next == layout.count ? LAYOUT_RECORDED : LAYOUT_NONE;
    }
  } else {
    if (!levelEndsWhole(frame)) {
      checkLevelEnd(frame, level);
    }
    if (layout.state == LAYOUT_RECORDING && level == layout.listLevel + 1) {
      finishListElement();
    }
  }
  if (level == layout.listLevel) {
    forgetWalkLayout();
  }
  // The selecting OID found inside a component goes up to the level that names it.
  SchemaFrame *parent = &frames[level - 1];
  if ((parent->place->componentFlags & SC_SELECTOR_INSIDE) != 0) {
    passOidUp(frame, parent);
  }
  schemaCurrentPlace = parent->place;
}

bool schemaListsElements(int32_t level) {
  return level > 0 && level <= MAX_NESTING && frames[level].mode == FRAME_ELEMENTS;
}

void schemaNoteNotEncoding(int32_t level) {
  const SchemaPlace *place = frames[level].place;
  const char *name = place->inner >= 0 ? schemaTypes[place->inner].name : nullptr;
  mismatch(F_SCHEMA_NOT_ENCODING, level, name != nullptr ? name : "the type named", 0);
  // What the probe may still walk there is not named: the frame's own copy of its place says so.
  SchemaFrame *frame = &frames[level];
  if (frame->place != &frame->own) {
    if (schemaCurrentPlace == frame->place) {
      schemaCurrentPlace = &frame->own;
    }
    frame->own = *frame->place;
    frame->place = &frame->own;
  }
  frame->own.holdsEncoding = 0;
  frame->own.inner = -1;
  decideBelow(&frame->own);
}

bool schemaHoldsEncoding(int32_t level) {
  return level >= 0 && level <= MAX_NESTING && frames[level].place->holdsEncoding != 0;
}

int32_t schemaSetRule(int32_t level) {
  if (level <= 0 || level > MAX_NESTING) {
    return 0;
  }
  const SchemaFrame *frame = &frames[level];
  if (frame->mode == FRAME_NONE || frame->type < 0) {
    return 0;
  }
  const SchemaKind kind = schemaTypes[frame->type].kind;
  return kind == SK_SET ? 1 : kind == SK_SET_OF ? 2 : 0;
}

const char *schemaNamedNumber(int64_t value) {
  const SchemaPlace *place = schemaCurrentPlace;
  if (place == nullptr || place->type < 0) {
    return nullptr;
  }
  const SchemaType *t = &schemaTypes[place->type];
  if (t->kind != SK_PRIMITIVE || t->tag == TAG_BIT_STRING) {
    return nullptr;
  }
  for (int32_t i = 0; i < t->count; i++) {
    if (schemaNamedValues[t->first + i].value == value) {
      return schemaNamedValues[t->first + i].name;
    }
  }
  return nullptr;
}

bool schemaHasNamedBits() {
  const SchemaPlace *place = schemaCurrentPlace;
  if (place == nullptr || place->type < 0) {
    return false;
  }
  const SchemaType *t = &schemaTypes[place->type];
  return t->kind == SK_PRIMITIVE && t->tag == TAG_BIT_STRING && t->count > 0;
}

const char *schemaNamedBit(int32_t bit) {
  if (!schemaHasNamedBits()) {
    return nullptr;
  }
  const SchemaType *t = &schemaTypes[schemaCurrentPlace->type];
  for (int32_t i = 0; i < t->count; i++) {
    if (schemaNamedValues[t->first + i].value == bit) {
      return schemaNamedValues[t->first + i].name;
    }
  }
  return nullptr;
}

const char *schemaComponentName(const SchemaPlace *place) {
  return place->defaultComponent >= 0 ? schemaComponents[place->defaultComponent].name : "";
}

bool schemaIsDefaultValue(const TlvHeader *header, const uint8_t *content, int32_t count) {
  const SchemaPlace *place = schemaCurrentPlace;
  if (place == nullptr || place->defaultComponent < 0 || header->isIndefinite ||
      header->length != count) {
    return false;
  }
  const SchemaComponent *component = &schemaComponents[place->defaultComponent];
  // A SEQUENCE value (an AlgorithmIdentifier) is compared as the content of a constructed item.
  if ((component->defaultTag == TAG_SEQUENCE) != (isConstructed(header) != 0)) {
    return false;
  }
  return component->defaultLength == count && memcmp(schemaDefaultOctets + component->defaultFirst,
                                                     content, static_cast<size_t>(count)) == 0;
}

SchemaSelection schemaSelection = {0, -1, -1, 0};

static_assert(SCHEMA_OBJECT_SETS_MAX <= 255, "object sets are few");

// The labels of PEM text (RFC 7468, and the traditional key labels) and the types they name.
struct LabelType {
  const char *label;
  const char *type;
};
static const LabelType labelTypes[] = {
    {"CERTIFICATE", "Certificate"},
    {"X509 CRL", "CertificateList"},
    {"CERTIFICATE REQUEST", "CertificationRequest"},
    {"NEW CERTIFICATE REQUEST", "CertificationRequest"},
    {"PRIVATE KEY", "PrivateKeyInfo"},
    {"ENCRYPTED PRIVATE KEY", "EncryptedPrivateKeyInfo"},
    {"RSA PRIVATE KEY", "RSAPrivateKey"},
    {"EC PRIVATE KEY", "ECPrivateKey"},
    {"PUBLIC KEY", "SubjectPublicKeyInfo"},
    {"RSA PUBLIC KEY", "RSAPublicKey"},
    {"PKCS7", "ContentInfo"},
    {"CMS", "ContentInfo"},
};

int32_t schemaTypeForLabel(const char *label, size_t length) {
  for (const LabelType &entry : labelTypes) {
    if (strlen(entry.label) == length && memcmp(entry.label, label, length) == 0) {
      return schemaTypeByName(entry.type);
    }
  }
  return -1;
}

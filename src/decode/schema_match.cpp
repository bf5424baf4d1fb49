#include "decode/schema_match.h"

#include <cstdint>
#include <cstring>

#include "core/input.h"
#include "core/options.h"
#include "decode/tlv_header.h"
#include "output/report.h"
#include "schema/element_layout.h"
#include "schema/schema_cursor.h"

// Looks at up to count content octets ahead without consuming them: where the window holds
// them, else read ahead and given back. Returns how many were copied.
static int32_t lookAtContent(FILE *input, uint8_t *buffer, int32_t count) {
  const uint8_t *held = nullptr;
  if (heldOctets(input, &held) >= count) {
    memcpy(buffer, held, static_cast<size_t>(count));
    return count;
  }
  int32_t got = 0;
  int octet;
  while (got < count && readAheadOctet(input, &octet)) {
    buffer[got++] = static_cast<uint8_t>(octet);
  }
  seekBack(input, got);
  return got;
}

void captureSelectingOid(FILE *input, const TlvHeader *header, int32_t level) {
  uint8_t octets[40];
  int32_t count = header->length >= 0 && header->length <= 40 && !header->isIndefinite
                      ? static_cast<int32_t>(header->length)
                      : 0;
  // Where the window holds the content it is taken from there.
  const uint8_t *held = nullptr;
  if (heldOctets(input, &held) >= count) {
    schemaCaptureOid(level, held, count);
    return;
  }
  count = lookAtContent(input, octets, count);
  schemaCaptureOid(level, octets, count);
}

void captureVersion(FILE *input, const TlvHeader *header, int32_t level) {
  uint8_t octets[4];
  if (header->isIndefinite || header->length < 1 || header->length > 4) {
    return;
  }
  const int32_t count = static_cast<int32_t>(header->length);
  if (lookAtContent(input, octets, count) != count) {
    return;
  }
  int64_t value = octets[0] >= 0x80 ? -1 : 0;
  for (int32_t i = 0; i < count; i++) {
    value = value * 256 + octets[i];
  }
  schemaCaptureVersion(level, value);
}

bool encodesDefaultValue(FILE *input, const TlvHeader *header) {
  // The longest DEFAULT value of the schemas, an AlgorithmIdentifier, has 22 content octets.
  if (header->isIndefinite || header->length < 0 || header->length > 32) {
    return false;
  }
  uint8_t octets[32];
  const int32_t count = static_cast<int32_t>(header->length);
  return lookAtContent(input, octets, count) == count &&
         schemaIsDefaultValue(header, octets, count);
}

// ---- The first pass: the headers of the whole item against one type

static bool matchLevel(FILE *input, int32_t level, int64_t length, bool indefinite);

// The elements of a long list mostly repeat one shape: the same headers at the same depths, the
// same selecting OIDs and versions. The cursor decides by these alone, and by what stands outside
// the list, which does not change while the list is walked; so an element that repeats the shape
// of the one last matched in the same list matches as it did, and only its headers are read. One
// shape is held, for the outermost list that takes it.
constexpr int32_t SHAPE_ITEMS = 96;
constexpr int32_t SHAPE_OCTETS = 512;
constexpr int32_t SHAPE_DEPTH = 16;
constexpr int32_t NO_LIST = -1;

// One item of an element, in the order the walk meets it.
struct ShapeItem {
  int32_t identifier;
  int32_t tagNumber;
  uint16_t enterLength;   // the least length whose content is walked as items; 0x100 none
  uint8_t depth;          // below the element, which stands at 0
  uint8_t holdsEncoding;  // the schema says the content is an encoding
  uint8_t entered;        // and it was walked as items
  uint8_t compared;       // its content (a selecting OID, a version) must be the same
  uint8_t contentLength;
  uint16_t contentFirst;  // in ElementShape::octets
};

enum ShapeState : uint8_t { SHAPE_NONE, SHAPE_RECORDING, SHAPE_RECORDED };

struct ElementShape {
  int32_t listLevel;  // the level of the list's elements, NO_LIST while no list holds it
  ShapeState state;
  bool overflowed;  // the element being recorded does not fit
  // Every header has two octets and the content is short and held: an element that repeats the
  // layout is read as this one was.
  bool sameLayout;
  int64_t contentStart;  // of the element being recorded
  ElementLayout layout;
  int32_t count;
  int32_t octetCount;
  ShapeItem items[SHAPE_ITEMS];
  uint16_t fastKeys[SHAPE_ITEMS + 1];  // of each item, and one that ends the fast replay
  uint8_t octets[SHAPE_OCTETS];
};
static ElementShape shape;

// Whether a primitive item's content is walked as items: what the dump walks (a BIT STRING of more
// than four octets of bits, after its unused-bits octet).
static bool entersEncoding(bool holdsEncoding, const TlvHeader *header) {
  if (!holdsEncoding || !dumpOptions.detectEncapsulation || header->length < 2) {
    return false;
  }
  return !(header->tagNumber == TAG_BIT_STRING && isUniversal(header)) || header->length > 5;
}

// Adds an item at level to the shape being recorded; compared: its content must be the same.
static void recordShapeItem(FILE *input, int32_t level, const TlvHeader *header, bool holds,
                            bool compared) {
  if (shape.count == SHAPE_ITEMS || header->isIndefinite ||
      level - shape.listLevel >= SHAPE_DEPTH) {
    shape.overflowed = true;
    return;
  }
  if (shape.count == 0) {
    // The element itself: its content begins the layout, where it is held.
    const uint8_t *content = nullptr;
    const int32_t span = layoutSpan(header->length);
    shape.contentStart = streamPos;
    shape.sameLayout = !header->isIndefinite && span >= 0 && heldOctets(input, &content) >= span;
    if (shape.sameLayout) {
      beginLayout(&shape.layout, content, static_cast<int32_t>(header->length));
    }
  } else if (shape.sameLayout) {
    const int64_t offset = streamPos - header->headerLength - shape.contentStart;
    const int64_t kept = offset + 2 + (compared ? header->length : 0);
    if (header->headerLength != 2 || kept > shape.layout.length) {
      shape.sameLayout = false;
    } else {
      keepLayoutOctets(&shape.layout, static_cast<int32_t>(offset),
                       static_cast<int32_t>(kept - offset));
    }
  }
  ShapeItem *item = &shape.items[shape.count++];
  item->identifier = header->identifier;
  item->tagNumber = header->tagNumber;
  item->depth = static_cast<uint8_t>(level - shape.listLevel);
  // depth << 8 | the header's first octet; none for a tag number of 31 on.
  shape.fastKeys[shape.count - 1] =
      header->tagNumber < 0x1F
          ? static_cast<uint16_t>((item->depth << 8) | header->identifier | header->tagNumber)
          : 0xFFFF;
  item->enterLength = !holds || !dumpOptions.detectEncapsulation                   ? 0x100
                      : header->tagNumber == TAG_BIT_STRING && isUniversal(header) ? 6
                                                                                   : 2;
  item->holdsEncoding = holds;
  item->entered = !isConstructed(header) && entersEncoding(holds, header);
  item->compared = compared;
  item->contentLength = 0;
  item->contentFirst = 0;
  if (!compared) {
    return;
  }
  const uint8_t *held = nullptr;
  if (header->length > 40 || shape.octetCount + header->length > SHAPE_OCTETS ||
      heldOctets(input, &held) < header->length) {
    shape.overflowed = true;
    return;
  }
  item->contentLength = static_cast<uint8_t>(header->length);
  item->contentFirst = static_cast<uint16_t>(shape.octetCount);
  memcpy(shape.octets + shape.octetCount, held, static_cast<size_t>(header->length));
  shape.octetCount += static_cast<int32_t>(header->length);
}

// One item of a replayed element whose header was read: its content is consumed, or entered by
// pushing its end. false where it departs from expected.
static bool replayItem(FILE *input, const ShapeItem *expected, const TlvHeader *item, int64_t *ends,
                       int32_t *depth) {
  if (expected->depth != *depth || expected->identifier != item->identifier ||
      expected->tagNumber != item->tagNumber || item->isIndefinite || item->length < 0 ||
      item->length > INT64_MAX - streamPos) {
    return false;
  }
  if (isConstructed(item)) {
    ends[(*depth)++] = streamPos + item->length;
    return true;
  }
  const uint8_t *held = nullptr;
  const int32_t heldCount = heldOctets(input, &held);
  if (expected->compared &&
      (item->length != expected->contentLength || heldCount < item->length ||
       memcmp(held, shape.octets + expected->contentFirst, expected->contentLength) != 0)) {
    return false;
  }
  const bool entered = entersEncoding(expected->holdsEncoding, item);
  if (entered != (expected->entered != 0)) {
    return false;
  }
  if (entered) {
    // The unused-bits octet of a BIT STRING is read as the walk reads it; the end is the same.
    ends[(*depth)++] = streamPos + item->length;
    int octet;
    return !(item->tagNumber == TAG_BIT_STRING && isUniversal(item)) || readOctet(input, &octet);
  }
  if (heldCount >= item->length) {
    consumeHeld(static_cast<int32_t>(item->length));
    return true;
  }
  return skipOctets(input, item->length) == item->length;
}

// The items of a replayed element that the window holds, with two-octet headers and content held
// whole, taken in place: how many octets, with *depthAt and *nextAt moved on. It stops before an
// item of any other kind, and at one that departs from the shape (which replayItem then finds).
static int32_t replayHeldItems(const uint8_t *held, int32_t count, int64_t *ends, int32_t *depthAt,
                               int32_t *nextAt) {
  const int64_t start = streamPos;
  int32_t depth = *depthAt;
  int32_t next = *nextAt;
  int64_t end = ends[depth - 1];
  int32_t used = 0;
  for (;;) {
    const int64_t at = start + used;
    if (at >= end) {
      if (at > end || --depth == 0) {
        break;
      }
      end = ends[depth - 1];
      continue;
    }
    if (count - used < 2) {
      break;
    }
    const uint8_t first = held[used];
    const uint8_t length = held[used + 1];
    const uint16_t fastKey = shape.fastKeys[next];
    if (length >= 0x80 || ((depth << 8) | first) != fastKey || count - used - 2 < length) {
      break;
    }
    const ShapeItem *expected = &shape.items[next];
    if (first & CONSTRUCTED_BIT) {
      end = at + 2 + length;
      ends[depth++] = end;
      used += 2;
      next++;
      continue;
    }
    if (expected->compared &&
        (length != expected->contentLength ||
         memcmp(held + used + 2, shape.octets + expected->contentFirst, length) != 0)) {
      break;
    }
    const bool entered = length >= expected->enterLength;
    if (entered != (expected->entered != 0)) {
      break;
    }
    next++;
    if (entered) {
      end = at + 2 + length;
      ends[depth++] = end;
      used += first == TAG_BIT_STRING ? 3 : 2;
      continue;
    }
    used += 2 + length;
  }
  *depthAt = depth;
  *nextAt = next;
  return used;
}

// The content of an element whose header was just read, matched by the shape recorded: false,
// with the input put back at the content, where the element departs from it.
static bool replayShape(FILE *input, const TlvHeader *header) {
  const int64_t contentStart = streamPos;
  const ShapeItem *root = &shape.items[0];
  if (root->identifier != header->identifier || root->tagNumber != header->tagNumber ||
      header->isIndefinite || header->length > INT64_MAX - streamPos) {
    return false;
  }
  const uint8_t *content = nullptr;
  const int32_t span = layoutSpan(header->length);
  if (shape.sameLayout && span >= 0 && heldOctets(input, &content) >= span &&
      repeatsLayout(&shape.layout, content, header->length)) {
    consumeHeld(static_cast<int32_t>(header->length));
    return true;
  }
  int64_t ends[SHAPE_DEPTH];
  int32_t depth = 1;
  ends[0] = streamPos + header->length;
  int32_t next = 1;
  bool departed = false;
  while (depth > 0) {
    const uint8_t *held = nullptr;
    const int32_t count = heldOctets(input, &held);
    consumeHeld(replayHeldItems(held, count, ends, &depth, &next));
    if (depth == 0) {
      break;
    }
    if (streamPos >= ends[depth - 1]) {
      if (streamPos > ends[depth - 1]) {
        departed = true;
        break;
      }
      depth--;
      continue;
    }
    TlvHeader item;
    if (next == shape.count || readTlvHeader(input, &item) != 1 ||
        !replayItem(input, &shape.items[next++], &item, ends, &depth)) {
      departed = true;
      break;
    }
  }
  if (!departed && next == shape.count) {
    return true;
  }
  rewindTo(input, contentStart);
  return false;
}

// The content of the item whose header was just read at level, its place found.
static bool matchContent(FILE *input, int32_t level, const TlvHeader *header,
                         const SchemaPlace *place) {
  const bool universal = isUniversal(header);
  const bool wantsOid =
      universal && header->tagNumber == TAG_OID && !isConstructed(header) && schemaWantsOid(level);
  const bool wantsVersion = universal && header->tagNumber == TAG_INTEGER &&
                            !isConstructed(header) && schemaWantsVersion(level);
  if (shape.state == SHAPE_RECORDING) {
    recordShapeItem(input, level, header, place->holdsEncoding != 0, wantsOid || wantsVersion);
  }
  if (isConstructed(header)) {
    return matchLevel(input, level + 1, header->length, header->isIndefinite != 0);
  }
  if (header->isIndefinite) {
    return false;
  }
  if (wantsOid) {
    captureSelectingOid(input, header, level);
  }
  if (wantsVersion) {
    captureVersion(input, header, level);
  }
  // Content the schema says is an encoding is walked as the dump walks it.
  if (entersEncoding(place->holdsEncoding != 0, header)) {
    if (header->tagNumber == TAG_BIT_STRING && universal) {
      int octet;
      return readOctet(input, &octet) && matchLevel(input, level + 1, header->length - 1, false);
    }
    return matchLevel(input, level + 1, header->length, false);
  }
  // Content the window holds is passed over in place.
  const uint8_t *held = nullptr;
  if (heldOctets(input, &held) >= header->length) {
    consumeHeld(static_cast<int32_t>(header->length));
    return true;
  }
  return skipOctets(input, header->length) == header->length;
}

// The item whose header was just read at level, its content ahead: false at the first thing
// that does not fit the schema or cannot be read.
static bool matchItem(FILE *input, int32_t level, const TlvHeader *header) {
  const SchemaPlace *place = schemaItem(level, header);
  if (schemaMismatchCount() != 0 || header->length < 0 || level >= MAX_NESTING) {
    return false;
  }
  if (level != shape.listLevel || !isConstructed(header)) {
    return matchContent(input, level, header, place);
  }
  // An element of the list that holds the shape: as the last one, else recorded anew.
  if (shape.state == SHAPE_RECORDED && replayShape(input, header)) {
    return true;
  }
  shape.state = SHAPE_RECORDING;
  shape.overflowed = false;
  shape.sameLayout = true;
  shape.count = 0;
  shape.octetCount = 0;
  const bool matched = matchContent(input, level, header, place);
  shape.state = shape.overflowed ? SHAPE_NONE : SHAPE_RECORDED;
  if (shape.state == SHAPE_RECORDED && shape.sameLayout) {
    finishLayout(&shape.layout);
  }
  shape.fastKeys[shape.count] = 0xFFFF;
  return matched;
}

static bool matchLevel(FILE *input, int32_t level, int64_t length, bool indefinite) {
  // Content that would end past the largest offset never ends within the input.
  if (!indefinite && length > INT64_MAX - streamPos) {
    return false;
  }
  schemaEnterLevel(level);
  const bool holdsShape = shape.listLevel == NO_LIST && schemaListsElements(level);
  if (holdsShape) {
    shape.listLevel = level;
    shape.state = SHAPE_NONE;
  }
  const int64_t end = streamPos + length;
  while (indefinite || streamPos < end) {
    TlvHeader header;
    if (readTlvHeader(input, &header) != 1) {
      return false;
    }
    if (header.octets[0] == 0x00) {
      if (indefinite && header.length == 0) {
        break;
      }
      return false;
    }
    if (!matchItem(input, level, &header)) {
      return false;
    }
  }
  if (holdsShape) {
    shape.listLevel = NO_LIST;
  }
  schemaLeaveLevel(level);
  return schemaMismatchCount() == 0 && (indefinite || streamPos == end);
}

// 1 when the whole item, whose header was read, matches type. The input is put back.
static bool matchesWhole(FILE *input, const TlvHeader *header, int32_t type) {
  const int64_t contentStart = streamPos;
  schemaBegin(type, false, true);
  shape.listLevel = NO_LIST;
  const bool matched = matchItem(input, 0, header);
  schemaEnd();
  rewindTo(input, contentStart);
  return matched;
}

// The line said when nothing is named.
static void sayNothingNamed(const char *why) {
  reportInputText(F_SCHEMA_NONE, why);
}

void beginTopLevelNames(FILE *input, const TlvHeader *header, int64_t itemStart) {
  if (schemaSelection.forcedType >= 0) {
    schemaBegin(schemaSelection.forcedType, true, false);
    return;
  }
  if (schemaSelection.labelType >= 0) {
    schemaBegin(schemaSelection.labelType, true, false);
    return;
  }
  // The item can be read twice where the file seeks, or where the window can hold all of it.
  const uint8_t *held = nullptr;
  const int64_t itemLength = header->length;
  const bool rereadable =
      schemaSelection.inputSeekable || (!header->isIndefinite && itemLength >= 0 &&
                                        holdOctets(input, itemLength, &held) >= itemLength);
  if (!rereadable) {
    sayNothingNamed("the input cannot be read twice to match a schema, give --schema=TYPE");
    schemaBegin(-1, false, false);
    return;
  }
  (void)itemStart;
  int32_t found = -1;
  char names[160] = "";
  int32_t matches = 0;
  for (int32_t i = 0; i < schemaMatchedCount(); i++) {
    if (!matchesWhole(input, header, schemaTopType(i))) {
      continue;
    }
    matches++;
    found = schemaTopType(i);
    size_t used = strlen(names);
    snprintf(names + used, sizeof(names) - used, "%s%s", used > 0 ? ", " : "", schemaTopName(i));
  }
  if (matches == 1) {
    schemaBegin(found, false, false);
    return;
  }
  char why[200];
  if (matches == 0) {
    snprintf(why, sizeof(why), "%s", "no schema type matches the whole item");
  } else {
    snprintf(why, sizeof(why), "%s all match the whole item", names);
  }
  sayNothingNamed(why);
  schemaBegin(-1, false, false);
}

#include "decode/schema_match.h"

#include <cstdint>
#include <cstring>

#include "core/input.h"
#include "core/options.h"
#include "decode/tlv_header.h"
#include "output/report.h"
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

// The item whose header was just read at level, its content ahead: false at the first thing
// that does not fit the schema or cannot be read.
static bool matchItem(FILE *input, int32_t level, const TlvHeader *header) {
  const SchemaPlace *place = schemaItem(level, header);
  if (schemaMismatchCount() != 0 || header->length < 0 || level >= MAX_NESTING) {
    return false;
  }
  if (isConstructed(header)) {
    return matchLevel(input, level + 1, header->length, header->isIndefinite != 0);
  }
  if (header->isIndefinite) {
    return false;
  }
  const bool universal = isUniversal(header);
  if (universal && header->tagNumber == TAG_OID && schemaWantsOid(level)) {
    captureSelectingOid(input, header, level);
  }
  if (universal && header->tagNumber == TAG_INTEGER && schemaWantsVersion(level)) {
    captureVersion(input, header, level);
  }
  // Content the schema says is an encoding is walked as the dump walks it (a BIT STRING of more
  // than four octets of bits, after its unused-bits octet).
  if (place->holdsEncoding && dumpOptions.detectEncapsulation && header->length >= 2) {
    if (header->tagNumber == TAG_BIT_STRING && universal) {
      if (header->length > 5) {
        int octet;
        return readOctet(input, &octet) && matchLevel(input, level + 1, header->length - 1, false);
      }
    } else {
      return matchLevel(input, level + 1, header->length, false);
    }
  }
  // Content the window holds is passed over in place.
  const uint8_t *held = nullptr;
  if (heldOctets(input, &held) >= header->length) {
    consumeHeld(static_cast<int32_t>(header->length));
    return true;
  }
  return skipOctets(input, header->length) == header->length;
}

static bool matchLevel(FILE *input, int32_t level, int64_t length, bool indefinite) {
  // Content that would end past the largest offset never ends within the input.
  if (!indefinite && length > INT64_MAX - streamPos) {
    return false;
  }
  schemaEnterLevel(level);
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
  schemaLeaveLevel(level);
  return schemaMismatchCount() == 0 && (indefinite || streamPos == end);
}

// 1 when the whole item, whose header was read, matches type. The input is put back.
static bool matchesWhole(FILE *input, const TlvHeader *header, int32_t type) {
  const int64_t contentStart = streamPos;
  schemaBegin(type, false, true);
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

// OBJECT IDENTIFIER values: the numeric form, the name from the OID table, the encoding checks.
#include "values/oid_value.h"

#include <cstring>

#include "config/oid_table.h"
#include "core/input.h"
#include "core/options.h"
#include "core/run_end.h"
#include "output/columns.h"
#include "output/emit.h"
#include "output/report.h"

// An arc above 2^30 - 1 is taken for garbage rather than decoded.
constexpr int64_t MAX_ARC = 1073741823;
// Past this many characters the text is cut with "...".
constexpr int MAX_SHOWN_TEXT = 96;
// An arc under 2.25 is a UUID: 19 octets of seven bits, whose lowest 128 bits are the UUID.
constexpr int UUID_FIRST_SUBIDENTIFIER = 105;
constexpr int UUID_ARC_OCTETS = 19;
constexpr int UUID_IGNORED_BITS = 5;
constexpr int UUID_OCTETS = 16;
// A content this long without a record is more likely random data than a real OID.
constexpr int32_t MAX_PLAUSIBLE_UNKNOWN = 32;

struct OidText {
  char *text;
  int length;
};

// Appends piece, cut where the text buffer ends (the text never grows that far).
static void appendText(OidText *out, const char *piece) {
  size_t room = static_cast<size_t>(OID_TEXT_SIZE - 1 - out->length);
  size_t length = strlen(piece);
  if (length > room) {
    length = room;
  }
  memcpy(out->text + out->length, piece, length);
  out->length += static_cast<int>(length);
  out->text[out->length] = '\0';
}

// Appends separator and value in decimal, as "%s%ld" writes them: every OID in the input is
// turned into text, so this runs for each arc.
static void appendNumber(OidText *out, long value, const char *separator) {
  char piece[24];
  *putDecimal(piece, value, 0) = '\0';
  appendText(out, separator);
  appendText(out, piece);
}

static void appendUuid(OidText *out, const uint8_t *uuid) {
  char piece[48];
  snprintf(piece, sizeof(piece),
           " { %02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x }", uuid[0],
           uuid[1], uuid[2], uuid[3], uuid[4], uuid[5], uuid[6], uuid[7], uuid[8], uuid[9],
           uuid[10], uuid[11], uuid[12], uuid[13], uuid[14], uuid[15]);
  appendText(out, piece);
}

// Packs the seven value bits of one UUID arc octet after those before it. The first bits of the
// arc lie above the 128 bits of the UUID and are dropped.
static void packUuidBits(uint8_t *uuid, int *bitPosition, int octet) {
  for (int bit = 6; bit >= 0; bit--) {
    int position = *bitPosition - UUID_IGNORED_BITS;
    if (position >= 0 && position < UUID_OCTETS * 8 && ((octet >> bit) & 1) != 0) {
      uuid[position / 8] = static_cast<uint8_t>(uuid[position / 8] | (0x80 >> (position % 8)));
    }
    (*bitPosition)++;
  }
}

// The result of decoding, with the text's length stored for the caller.
static int finishText(const OidText *out, int *textLength, int result) {
  *textLength = out->length;
  return result;
}

int formatOidText(char *text, int *textLength, const uint8_t *content, int contentLength) {
  OidText out = {text, 0};
  text[0] = '\0';
  // Held in 64 bits so that the limit test sees the true value: 32 bits would wrap first.
  int64_t value = 0;
  int valid = 1;
  int incomplete = 0;
  int uuidMode = 0;
  int uuidDone = 0;
  int uuidArcOctets = 0;
  int uuidBit = 0;
  uint8_t uuid[UUID_OCTETS] = {};

  for (int i = 0; i < contentLength; i++) {
    int octet = content[i];
    if (out.length > MAX_SHOWN_TEXT) {
      appendText(&out, "...");
      return finishText(&out, textLength, 0);
    }
    // A subidentifier must not start with a 0x80 octet: it adds nothing but length.
    if (value == 0 && octet == 0x80 && !(uuidMode && uuidArcOctets > 0)) {
      valid = 0;
    }
    incomplete = (octet & 0x80) != 0;
    if (uuidMode) {
      // Nothing may follow the UUID arc, and the arc has exactly 19 octets.
      if (uuidDone || uuidArcOctets >= UUID_ARC_OCTETS) {
        return finishText(&out, textLength, 0);
      }
      uuidArcOctets++;
      packUuidBits(uuid, &uuidBit, octet & 0x7F);
      if (incomplete) {
        continue;
      }
      if (uuidArcOctets != UUID_ARC_OCTETS) {
        return finishText(&out, textLength, 0);
      }
      appendUuid(&out, uuid);
      uuidDone = 1;
      continue;
    }
    value = value * 128 + (octet & 0x7F);
    if (value > MAX_ARC) {
      return finishText(&out, textLength, 0);
    }
    if (incomplete) {
      continue;
    }
    if (out.length == 0) {
      // The first subidentifier carries the first two arcs: 40 x first + second, where the
      // second arc under 2 may exceed 39.
      long first = static_cast<long>(value / 40);
      long second = static_cast<long>(value % 40);
      if (first > 2) {
        first = 2;
        second = static_cast<long>(value - 80);
      }
      if (first == 2 && second > 50 && second != 100) {
        return finishText(&out, textLength, 0);
      }
      appendNumber(&out, first, "");
      appendNumber(&out, second, " ");
      uuidMode = value == UUID_FIRST_SUBIDENTIFIER;
    } else {
      appendNumber(&out, static_cast<long>(value), " ");
    }
    value = 0;
  }
  return finishText(&out, textLength, incomplete ? 0 : valid);
}

// The name of a known OID and its numeric form; with -l the record's comment follows.
static void printKnownOid(const TlvHeader *header, int32_t level, const OidRecord *record,
                          const uint8_t *content) {
  char text[OID_TEXT_SIZE];
  int textLength;
  int valid = formatOidText(text, &textLength, content, header->length);

  // The column, the label and the separators before the name.
  size_t prefix =
      dumpOptions.bareOutput ? 20 : static_cast<size_t>(2 * dumpOptions.columnDigits + 23);
  size_t needed = prefix + static_cast<size_t>(2 * level) + strlen(record->description) +
                  static_cast<size_t>(textLength);
  if (needed < static_cast<size_t>(dumpOptions.lineWidth)) {
    emitAt(level, "%c", ' ');
  } else {
    emitAt(level, "%c", '\n');
    writeBlankColumn(level);
    writeIndent(level + 1);
  }
  emitAt(level, "%s (%s)\n", record->description, text);
  if (dumpOptions.longOidInfo && record->comment != nullptr) {
    writeBlankColumn(level);
    writeIndent(level + 1);
    emitAt(level, "(%s)\n", record->comment);
  }
  if (!valid) {
    reportError("OID has invalid encoding", 0, level);
  }
  if (header->nonCanonicalAt != 0) {
    reportNonCanonicalLength(header, level);
  }
  // Counted only: the comment shown with -l is where the reason is given.
  if (record->warning) {
    warningCount++;
  }
}

static void printUnknownOid(const TlvHeader *header, int32_t level, const uint8_t *content) {
  char text[OID_TEXT_SIZE];
  int textLength;
  int valid = formatOidText(text, &textLength, content, header->length);
  emitAt(level, " '%s'\n", text);
  if (!valid) {
    reportError("OID has invalid encoding", 0, level);
  } else if (header->length > MAX_PLAUSIBLE_UNKNOWN) {
    reportError("OID contains random garbage", 0, level);
  }
  if (header->nonCanonicalAt != 0) {
    reportNonCanonicalLength(header, level);
  }
}

void printOidItem(FILE *input, const TlvHeader *header, int32_t level) {
  if (header->length > MAX_OID_CONTENT) {
    finishOutput();
    fprintf(stderr, "\nError: Object identifier length %ld too large.\n",
            static_cast<long>(header->length));
    endRun(1);
  }
  uint8_t content[MAX_OID_CONTENT + 1];
  int32_t got = readOctets(input, content, header->length);
  // Fewer than three content octets are refused as a bad length: no OID in use is that short.
  if (header->length <= 2) {
    emitAt(level, ".\n");
    reportBadLength(header, level);
    return;
  }
  if (got < header->length) {
    emitAt(level, ".\n");
    reportError("Invalid OID data", 0, level);
    return;
  }
  const OidRecord *record = findOidRecord(content, header->length);
  if (record != nullptr) {
    printKnownOid(header, level, record, content);
  } else {
    printUnknownOid(header, level, content);
  }
}

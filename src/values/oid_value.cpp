// OBJECT IDENTIFIER values: the numeric form, the name from the OID table, the encoding checks.
#include "values/oid_value.h"

#include <cstring>

#include "config/oid_table.h"
#include "core/input.h"
#include "core/options.h"
#include "core/run_end.h"
#include "output/json/json_writer.h"
#include "output/report.h"
#include "output/text/columns.h"
#include "output/text/emit.h"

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

// Each content octet adds at most four characters to the text: a subidentifier of k octets is
// below 128^k, which gives an arc of at most 3 digits for one octet and fewer than 3 per octet
// for more, and a separator; the first one gives two arcs, at most "2 47" from one octet and
// "2 " and 3k - 1 digits from k; the UUID arc gives 41 characters for 19 octets. The cut, tested
// before each octet, thus cannot come within the first MAX_SHOWN_TEXT / 4 + 1 octets.
constexpr int NEVER_CUT_CONTENT = MAX_SHOWN_TEXT / 4 + 1;

// The text being decoded. With no buffer only its length is kept, for the cut that ends a long
// text as invalid, and not even that for content too short to be cut.
struct OidText {
  char *text;  // OID_TEXT_SIZE characters, or null
  int length;
  bool counted;
};

// Makes room for length more characters, cut where the text buffer ends (the text never grows
// that far); returns how many are taken.
static size_t growText(OidText *out, size_t length) {
  if (!out->counted) {
    return 0;
  }
  size_t room = static_cast<size_t>(OID_TEXT_SIZE - 1 - out->length);
  if (length > room) {
    length = room;
  }
  out->length += static_cast<int>(length);
  return length;
}

// Appends length characters of piece.
static void appendText(OidText *out, const char *piece, size_t length) {
  int at = out->length;
  length = growText(out, length);
  if (out->text != nullptr) {
    memcpy(out->text + at, piece, length);
    out->text[out->length] = '\0';
  }
}

// Characters of value in decimal.
static size_t decimalWidth(long value) {
  size_t width = value < 0 ? 2 : 1;
  unsigned long magnitude =
      value < 0 ? 0UL - static_cast<unsigned long>(value) : static_cast<unsigned long>(value);
  for (; magnitude >= 10; magnitude /= 10) {
    width++;
  }
  return width;
}

// Appends the separator (none or one blank) and value in decimal, as "%s%ld" writes them.
static void appendDigits(OidText *out, long value, bool separated) {
  size_t separator = separated ? 1 : 0;
  if (out->text == nullptr) {
    growText(out, separator + decimalWidth(value));
    return;
  }
  char piece[24] = {' '};
  size_t length = static_cast<size_t>(putDecimal(piece + separator, value, 0) - piece);
  appendText(out, piece, length);
}

// Every OID in the input is decoded, so this runs for each arc: without a count it is nothing.
static inline void appendNumber(OidText *out, long value, bool separated) {
  if (out->counted) {
    appendDigits(out, value, separated);
  }
}

static void appendUuid(OidText *out, const uint8_t *uuid) {
  char piece[48];
  snprintf(piece, sizeof(piece),
           " { %02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x }", uuid[0],
           uuid[1], uuid[2], uuid[3], uuid[4], uuid[5], uuid[6], uuid[7], uuid[8], uuid[9],
           uuid[10], uuid[11], uuid[12], uuid[13], uuid[14], uuid[15]);
  appendText(out, piece, strlen(piece));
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
  OidText out = {text, 0, text != nullptr || contentLength > NEVER_CUT_CONTENT};
  if (text != nullptr) {
    text[0] = '\0';
  }
  // Held in 64 bits so that the limit test sees the true value: 32 bits would wrap first.
  int64_t value = 0;
  int valid = 1;
  int incomplete = 0;
  int firstArcsDone = 0;
  int uuidMode = 0;
  int uuidDone = 0;
  int uuidArcOctets = 0;
  int uuidBit = 0;
  uint8_t uuid[UUID_OCTETS] = {};

  for (int i = 0; i < contentLength; i++) {
    int octet = content[i];
    if (out.length > MAX_SHOWN_TEXT) {
      appendText(&out, "...", 3);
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
    if (!firstArcsDone) {
      firstArcsDone = 1;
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
      appendNumber(&out, first, false);
      appendNumber(&out, second, true);
      uuidMode = value == UUID_FIRST_SUBIDENTIFIER;
    } else {
      appendNumber(&out, static_cast<long>(value), true);
    }
    value = 0;
  }
  return finishText(&out, textLength, incomplete ? 0 : valid);
}

// Whether the encoding of an OID is valid, for a dump that does not show it. The check depends on
// the content alone, and a dump meets the same few OIDs over and over: recent results are kept,
// each beside the content it was made for, in slots picked by the last octets.
struct CheckedOid {
  int32_t length;  // 0 while the slot is empty (a checked content has at least three octets)
  int valid;
  uint8_t content[MAX_OID_CONTENT];
};
constexpr uint32_t CHECKED_SLOTS = 64;
static CheckedOid checkedOids[CHECKED_SLOTS];

static int unseenOidValid(const uint8_t *content, int32_t length) {
  const uint32_t key =
      content[length - 1] + 7u * content[length - 2] + static_cast<uint32_t>(length);
  CheckedOid *slot = &checkedOids[key % CHECKED_SLOTS];
  if (slot->length == length && memcmp(slot->content, content, static_cast<size_t>(length)) == 0) {
    return slot->valid;
  }
  int textLength;
  slot->valid = formatOidText(nullptr, &textLength, content, length);
  slot->length = length;
  memcpy(slot->content, content, static_cast<size_t>(length));
  return slot->valid;
}

// The text of an OID for a dump that shows it, which depends on the content alone: kept for the
// recent contents as the check of unseen ones is, with the text beside it.
struct ShownOid {
  int32_t length;  // 0 while the slot is empty
  int valid;
  int textLength;
  uint8_t content[MAX_OID_CONTENT];
  char text[OID_TEXT_SIZE];
};
static ShownOid shownOids[CHECKED_SLOTS];

static int shownOidText(char *text, int *textLength, const uint8_t *content, int32_t length) {
  const uint32_t key =
      content[length - 1] + 7u * content[length - 2] + static_cast<uint32_t>(length);
  ShownOid *slot = &shownOids[key % CHECKED_SLOTS];
  if (slot->length != length || memcmp(slot->content, content, static_cast<size_t>(length)) != 0) {
    slot->valid = formatOidText(slot->text, &slot->textLength, content, length);
    slot->length = length;
    memcpy(slot->content, content, static_cast<size_t>(length));
  }
  *textLength = slot->textLength;
  memcpy(text, slot->text, static_cast<size_t>(slot->textLength) + 1);
  return slot->valid;
}

// The UUID arc in decimal: its 19 octets of seven bits taken as one number, built up in limbs of
// nine digits (the 133 bits need 41 digits). Returns the length written.
static int formatUuidArc(const uint8_t *octets, char *out) {
  constexpr uint32_t LIMB = 1000000000;
  uint32_t limbs[6] = {};
  int used = 1;
  for (int i = 0; i < UUID_ARC_OCTETS; i++) {
    uint64_t carry = octets[i] & 0x7Fu;
    for (int k = 0; k < used; k++) {
      const uint64_t value = static_cast<uint64_t>(limbs[k]) * 128 + carry;
      limbs[k] = static_cast<uint32_t>(value % LIMB);
      carry = value / LIMB;
    }
    if (carry != 0) {
      limbs[used++] = static_cast<uint32_t>(carry);
    }
  }
  int length = snprintf(out, 12, "%u", limbs[used - 1]);
  for (int k = used - 2; k >= 0; k--) {
    length += snprintf(out + length, 12, "%09u", limbs[k]);
  }
  return length;
}

// Whether the text shows the content's arcs: digits and the blanks between them alone (not empty,
// not cut short with "...", no UUID), an arc for each subidentifier (the first gives two), and
// the last one whole. The arcs of a padded subidentifier are shown so.
static bool showsEveryArc(const char *text, int textLength, const uint8_t *content,
                          int32_t length) {
  int arcs = 1;
  for (int i = 0; i < textLength; i++) {
    if (text[i] == ' ') {
      arcs++;
    } else if (!(text[i] >= '0' && text[i] <= '9')) {
      return false;
    }
  }
  int subidentifiers = 0;
  for (int32_t i = 0; i < length; i++) {
    if ((content[i] & 0x80) == 0) {
      subidentifiers++;
    }
  }
  return textLength > 0 && (content[length - 1] & 0x80) == 0 && arcs == subidentifiers + 1;
}

// {"oid": "1.2.840.113549.1.1.11", "name": ..., "comment": ...}: the arcs joined by dots (those of
// an invalid encoding that the text shows whole too), a UUID arc as the number it is, and what the
// database knows of it. A content whose arcs the text does not show is given as its octets in
// "hex" instead.
static void writeJsonOid(const char *text, int textLength, int valid, const uint8_t *content,
                         int32_t length, const OidRecord *record) {
  const bool arcs = showsEveryArc(text, textLength, content, length);
  const bool uuid = valid && !arcs;
  if (arcs || uuid) {
    char dotted[OID_TEXT_SIZE];
    int used = 0;
    for (; used < textLength && text[used] != '{'; used++) {
      dotted[used] = text[used] == ' ' ? '.' : text[used];
    }
    if (uuid) {
      used += formatUuidArc(content + length - UUID_ARC_OCTETS, dotted + used);
    }
    jsonOidValue(dotted, static_cast<size_t>(used),
                 record != nullptr ? record->description : nullptr,
                 record != nullptr ? record->comment : nullptr);
    return;
  }
  jsonOpenValue();
  jsonBeginHex();
  jsonHexOctets(content, static_cast<size_t>(length));
  jsonEndHex(0);
  if (record != nullptr) {
    jsonMemberString("name", record->description, strlen(record->description));
    if (record->comment != nullptr) {
      jsonMemberString("comment", record->comment, strlen(record->comment));
    }
  }
  jsonCloseValue();
}

// Whether the encoding of a known OID is valid: the record's content is the item's, so the check
// is made once for the record.
static int knownOidValid(OidRecord *record, const uint8_t *content, int32_t length) {
  if (record->validity == 0) {
    record->validity = unseenOidValid(content, length) ? 1 : 2;
  }
  return record->validity == 1;
}

// The name of a known OID and its numeric form; with -l the record's comment follows.
static void printKnownOid(const TlvHeader *header, int32_t level, OidRecord *record,
                          const uint8_t *content) {
  char text[OID_TEXT_SIZE];
  int textLength;
  const bool shown = outputShown(level);
  // At most MAX_OID_CONTENT octets: a longer content ends the run.
  const int32_t length = static_cast<int32_t>(header->length);
  int valid = shown ? shownOidText(text, &textLength, content, length)
                    : knownOidValid(record, content, length);

  if (shown && jsonActive()) {
    writeJsonOid(text, textLength, valid, content, length, record);
  } else if (shown) {
    // The column, the label and the separators before the name.
    size_t prefix =
        dumpOptions.bareOutput ? 20 : static_cast<size_t>(2 * dumpOptions.columnDigits + 23);
    size_t needed = prefix + static_cast<size_t>(2 * level) + strlen(record->description) +
                    static_cast<size_t>(textLength);
    if (needed < static_cast<size_t>(dumpOptions.lineWidth)) {
      emitChar(level, ' ');
    } else {
      emitChar(level, '\n');
      writeBlankColumn(level);
      writeIndent(level + 1);
    }
    // "%s (%s)\n" in pieces.
    emitText(level, record->description, strlen(record->description));
    emitText(level, " (", 2);
    emitText(level, text, strlen(text));
    emitText(level, ")\n", 2);
    if (dumpOptions.longOidInfo && record->comment != nullptr) {
      writeBlankColumn(level);
      writeIndent(level + 1);
      emitAt(level, "(%s)\n", record->comment);
    }
  }
  if (!valid) {
    reportFinding(F_OID_INVALID, level);
  }
  if (header->nonCanonicalAt != 0) {
    reportNonCanonicalLength(header, level);
  }
  // Counted only: the comment shown with -l is where the reason is given.
  if (record->warning) {
    noteFinding(F_OID_DEPRECATED);
  }
}

static void printUnknownOid(const TlvHeader *header, int32_t level, const uint8_t *content) {
  char text[OID_TEXT_SIZE];
  int textLength;
  const bool shown = outputShown(level);
  // At most MAX_OID_CONTENT octets: a longer content ends the run.
  const int32_t length = static_cast<int32_t>(header->length);
  int valid =
      shown ? shownOidText(text, &textLength, content, length) : unseenOidValid(content, length);
  if (shown) {
    emitAt(level, " '%s'\n", text);
    if (jsonActive()) {
      writeJsonOid(text, textLength, valid, content, length, nullptr);
    }
  }
  if (!valid) {
    reportFinding(F_OID_INVALID, level);
  } else if (header->length > MAX_PLAUSIBLE_UNKNOWN) {
    reportFinding(F_OID_GARBAGE, level);
  }
  if (header->nonCanonicalAt != 0) {
    reportNonCanonicalLength(header, level);
  }
}

void printOidItem(FILE *input, const TlvHeader *header, int32_t level) {
  if (header->length > MAX_OID_CONTENT) {
    finishOutput();
    reportFatal(F_OID_TOO_LONG, FindingArgs{header->length, nullptr});
    endRun(1);
  }
  // Looked at where the window holds it, else copied.
  uint8_t copy[MAX_OID_CONTENT + 1];
  const uint8_t *content = copy;
  int64_t got;
  if (header->length > 0 && heldOctets(input, &content) >= header->length) {
    got = header->length;
    consumeHeld(static_cast<int32_t>(got));
  } else {
    content = copy;
    got = readOctets(input, copy, header->length);
  }
  // Fewer than three content octets are refused as a bad length: no OID in use is that short.
  if (header->length <= 2) {
    emitAt(level, ".\n");
    reportBadLength(header, level);
    return;
  }
  if (got < header->length) {
    emitAt(level, ".\n");
    reportFinding(F_OID_TRUNCATED, level);
    return;
  }
  OidRecord *record = findOidRecord(content, static_cast<int32_t>(header->length));
  if (record != nullptr) {
    printKnownOid(header, level, record, content);
  } else {
    printUnknownOid(header, level, content);
  }
}

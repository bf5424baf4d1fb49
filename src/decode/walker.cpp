#include "decode/walker.h"

#include <cstring>

#include "core/input.h"
#include "core/options.h"
#include "core/run_end.h"
#include "decode/der_rules.h"
#include "decode/first_item.h"
#include "decode/printer.h"
#include "decode/schema_match.h"
#include "decode/tlv_header.h"
#include "output/json/json_writer.h"
#include "output/report.h"
#include "output/text/columns.h"
#include "output/text/emit.h"
#include "schema/schema_cursor.h"
#include "values/text_value.h"

// A header line shows at most this many octets, header and content together.
constexpr int32_t HEADER_HEX_OCTETS = 24;

// The header octets in hex before the item; with -hh also the first content octets, read ahead
// and then given back to the input.
static void writeHeaderHex(FILE *input, const TlvHeader *header, int32_t level) {
  if (!dumpOptions.bareOutput) {
    emitAt(level, "    ");
  }
  emitAt(level, "<%02X", header->octets[0]);
  for (int32_t i = 1; i < header->headerLength; i++) {
    emitAt(level, " %02X", header->octets[i]);
  }
  if (dumpOptions.headerHexLevel >= 2) {
    int64_t count = HEADER_HEX_OCTETS - header->headerLength;
    if (!header->isIndefinite && header->length < count) {
      count = header->length;
    }
    int64_t shown = 0;
    int octet;
    while (shown < count && readAheadOctet(input, &octet)) {
      emitAt(level, " %02X", octet);
      shown++;
    }
    seekBack(input, shown);
  }
  emitAt(level, ">\n");
}

// Data that cannot be BER (more than eight length octets) stops the run.
[[noreturn]] static void stopOnInvalidData(const TlvHeader *header) {
  finishOutput();
  char octets[HEADER_OCTETS_TEXT_SIZE];
  formatHeaderOctets(header, 0, header->headerLength, octets, sizeof(octets));
  reportFatal(F_DATA_INVALID, FindingArgs{streamPos, octets});
  endRun(1);
}

// The DER rules of an item just walked: its header findings, where its printer did not report
// them (at the level its errors stand at), and its place in a SET.
[[gnu::always_inline]] static inline void checkDerItemEnd(FILE *input, const TlvHeader *header,
                                                          int32_t level, int64_t itemStart,
                                                          bool outlineSuppressed) {
  reportDerHeaderFindings(header,
                          outlineSuppressed && isUniversal(header) ? SUPPRESSED_LEVEL : level);
  if (isSetElementLevel(level)) {
    noteSetElementEnd(input, level, itemStart);
  }
}

// Nesting too deep to walk stops the run. The reason is written even when the dump is discarded
// (-s): then on standard output, at the left margin.
[[noreturn]] static void stopOnDeepNesting(int32_t level) {
  if (outputDiscarded) {
    outStream = stdout;
  }
  reportFinding(F_ITEM_NESTING, level, FindingArgs{MAX_NESTING, nullptr});
  if (jsonActive()) {
    reportFatal(F_ITEM_NESTING, FindingArgs{MAX_NESTING, nullptr});
  }
  endRun(1);
}

// Set once the walk of the top level has read its first item.
static bool topLevelItemRead = false;

// The top-level item last read, which a finding of the top level after its end concerns.
struct ItemPlace {
  int64_t offset;
  int32_t tagNumber;
  int32_t identifier;
};
static ItemPlace lastTopLevelItem = {0, 0, 0};

// The JSON output writes no item for an end-of-contents mark; the finding of a mark in an item
// of definite length names the mark's own offset.
static void reportSpuriousEoc(const TlvHeader *header, int32_t level, int64_t offset) {
  if (jsonActive()) {
    jsonBeginUnwrittenItem(offset, header->tagNumber, header->identifier);
  }
  reportFinding(F_EOC_SPURIOUS, level);
  if (jsonActive()) {
    jsonEndItem();
  }
}

// Content that ends elsewhere than its length says. At the top level the item concerned, the
// last one read, has ended already: the JSON output names it once more.
static void reportLevelLengthDifference(int64_t difference, bool topLevelItemEnded) {
  const bool reopen = topLevelItemEnded && jsonActive();
  if (reopen) {
    jsonBeginUnwrittenItem(lastTopLevelItem.offset, lastTopLevelItem.tagNumber,
                           lastTopLevelItem.identifier);
  }
  reportInconsistentLength(difference);
  if (reopen) {
    jsonEndItem();
  }
}

// Copies length octets, RUN to 2 * RUN of them, as a run from the start and one to the end.
template <size_t RUN>
static inline void copyOverlapping(char *out, const char *text, size_t length) {
  char head[RUN];
  char tail[RUN];
  memcpy(head, text, RUN);
  memcpy(tail, text + length - RUN, RUN);
  memcpy(out, head, RUN);
  memcpy(out + length - RUN, tail, RUN);
}

// The name before the type, "serialNumber ", in one piece where the held text has room.
[[gnu::always_inline]] static inline void emitLabel(int32_t level, const char *label,
                                                    size_t length) {
  if (!textShown(level)) {
    return;
  }
  if (heldText.holding && length >= 4 && length <= 32) {
    // Copied as two overlapping runs that cover it, of a size known here: no call.
    char *out = reserveHeld(length + 1);
    if (length >= 16) {
      copyOverlapping<16>(out, label, length);
    } else if (length >= 8) {
      copyOverlapping<8>(out, label, length);
    } else {
      copyOverlapping<4>(out, label, length);
    }
    out[length] = ' ';
    commitHeld(length + 1);
    return;
  }
  if (heldText.holding && length < 64) {
    char *out = reserveHeld(length + 1);
    memcpy(out, label, length);
    out[length] = ' ';
    commitHeld(length + 1);
    return;
  }
  writeBytes(label, length);
  writeByte(' ');
}

// What the schema says of an item whose header was just read, told before its content: the name
// before its type, the JSON names, the OID that selects an open type. Returns 1 when the item
// encodes its DEFAULT value, which --der reports once the item is done.
[[gnu::always_inline]] static inline bool nameItem(FILE *input, const TlvHeader *header,
                                                   int32_t level, bool labelShown) {
  const SchemaPlace *place = schemaWalkItem(input, level, header);
  if (labelShown && place->label != nullptr) {
    emitLabel(level, place->label, place->labelLength);
  }
  if (jsonActive()) {
    jsonItemNames(place->field, place->typeName);
  }
  if (header->tagNumber == TAG_OID && isUniversal(header) && schemaWantsOid(level)) {
    captureSelectingOid(input, header, level);
  }
  if (header->tagNumber == TAG_INTEGER && isUniversal(header) && schemaWantsVersion(level)) {
    captureVersion(input, header, level);
  }
  return dumpOptions.derCheck && place->defaultComponent >= 0 && encodesDefaultValue(input, header);
}

static int64_t walkItems(FILE *input, int32_t level, int64_t budget, int32_t indefiniteLevel);

// --der with a schema: a component encoded with its DEFAULT value, which DER leaves out.
static void reportDefaultValue(int32_t level) {
  const SchemaPlace *place = schemaCurrentPlace;
  reportFinding(F_DER_DEFAULT_VALUE, level, FindingArgs{0, schemaComponentName(place)});
}

int64_t walkLevel(FILE *input, int32_t level, int64_t budget, int32_t indefiniteLevel) {
  if (!schemaNamesOn) {
    return walkItems(input, level, budget, indefiniteLevel);
  }
  schemaEnterLevel(level);
  if (dumpOptions.derCheck && level <= MAX_NESTING) {
    setDerSetRule(level, schemaSetRule(level));
  }
  const int64_t difference = walkItems(input, level, budget, indefiniteLevel);
  if (schemaNamesOn) {
    schemaLeaveLevel(level);
  }
  return difference;
}

// What may follow the items of a level: anything (the top level, JSON, names with the DER rules),
// nothing (a level inside the first item with no hooks: the loop that walks most items of most
// inputs), the DER rules alone, or the names alone. The tests for what cannot happen are left out
// of the loop.
enum class WalkMode { ANY, PLAIN, DER, NAMES };

template <WalkMode Mode>
static int64_t walkItemsAs(FILE *input, int32_t level, int64_t budget, int32_t indefiniteLevel) {
  constexpr bool Plain = Mode == WalkMode::PLAIN;
  constexpr bool Any = Mode == WalkMode::ANY;
  // The names may end within a level (where the structure lets them go no further).
  constexpr bool NamesMayFollow = Any || Mode == WalkMode::NAMES;
  const bool derRules = Mode == WalkMode::DER || (Any && dumpOptions.derCheck);
  const bool jsonItems = Any && jsonActive();
  if (level > MAX_NESTING) {
    stopOnDeepNesting(level);
  }
  if (budget == 0 && !indefiniteLevel) {
    return 0;
  }
  // Only the run walks level 0; its budget is a mark until the first item sets it.
  const bool topLevel = Any && level == 0;
  bool itemSeen = false;
  bool eocSeen = false;
  // The DER rules, the JSON output and the names of a schema follow each item; without them the
  // walk of an item is its print alone. The names can only begin with the first item.
  bool itemHooks = !Plain && (derRules || jsonItems || (NamesMayFollow && schemaNamesOn));
  int64_t itemStart = streamPos;
  TlvHeader header;
  int result;
  while ((result = readTlvHeader(input, &header)) == 1) {
    // The first item of the input is checked once; its size becomes the top level's budget.
    bool firstItem = topLevel && !itemSeen;
    if (firstItem) {
      topLevelItemRead = true;
      budget = checkFirstItem(input, &header);
      if (schemaSelection.requested) {
        beginTopLevelNames(input, &header, itemStart);
        itemHooks = itemHooks || schemaNamesOn;
      }
    }
    itemSeen = true;
    if (topLevel) {
      lastTopLevelItem = ItemPlace{itemStart, header.tagNumber, header.identifier};
    }
    // The header hex dump only looks ahead: when it is not seen, it is not made.
    const bool shown = outputShown(level);
    if (dumpOptions.headerHexLevel != 0 && shown) {
      writeHeaderHex(input, &header, level);
    }
    bool outlineSuppressed = dumpOptions.outlineOnly && !isConstructed(&header);
    bool isEoc = header.octets[0] == 0x00;
    if (isEoc) {
      eocSeen = true;
      if (!indefiniteLevel) {
        reportSpuriousEoc(&header, level, itemStart);
      }
    }
    if (!isEoc) {
      if (shown && !outlineSuppressed) {
        writeItemLineStart(level, itemStart, header.length, header.isIndefinite);
      }
      bool defaultValue = false;
      if (itemHooks) {
        if (derRules) {
          noteDerHeader(&header);
          if (isSetElementLevel(level)) {
            noteSetElementStart(input, level, &header);
          }
        }
        if (jsonItems) {
          char buffer[ITEM_NAME_SIZE];
          jsonBeginItem(&header, itemStart, level, itemName(&header, buffer));
        }
        if (NamesMayFollow && schemaNamesOn) {
          defaultValue = nameItem(input, &header, level, shown && !outlineSuppressed);
          if (defaultValue && isConstructed(&header)) {
            // Told under the opening line, before the items inside.
            schemaHoldDefaultValue(level);
            defaultValue = false;
          }
        }
      }
      printItem(input, &header, level);
      if (itemHooks) {
        if (derRules) {
          checkDerItemEnd(input, &header, level, itemStart, outlineSuppressed);
        }
        if (NamesMayFollow && schemaNamesOn) {
          schemaReportPending();
        }
        if (Any && defaultValue) {
          reportDefaultValue(level);
        }
        if (jsonItems) {
          jsonEndItem();
        }
      }
    }
    // An indefinite first item: the top level ends with it. Told by its form, not the budget: a
    // definite first item may be as large as the mark.
    if (firstItem && header.isIndefinite) {
      return 0;
    }
    // A budget is a length of 0 to 2^63 - 1 and an item consumes fewer octets than there are
    // positions, so that the difference stays in range. The top level's budget is the first
    // item's content: its header is not counted against it.
    budget -= streamPos - itemStart - (firstItem ? header.headerLength : 0);
    itemStart = streamPos;

    if (indefiniteLevel) {
      if (eocSeen) {
        return 0;
      }
      continue;
    }
    if (budget < 0) {
      return -budget;
    }
    if (budget == 0) {
      return 0;
    }
    if (budget == 1) {
      // One octet short of the end: a stray padding octet is taken as such; 0x01 to 0x31 may
      // start a universal item, so it is walked.
      int octet;
      if (!peekOctet(input, &octet)) {
        return 1;
      }
      if (octet == 0x00 || octet >= 0x32) {
        readOctet(input, &octet);
        return 1;
      }
    }
  }
  if (result < 0) {
    stopOnInvalidData(&header);
  }
  if (budget != 0 && !(topLevel && !itemSeen && budget == TOP_LEVEL_MARK)) {
    reportLevelLengthDifference(budget, topLevel && itemSeen);
  }
  return 0;
}

static int64_t walkItems(FILE *input, int32_t level, int64_t budget, int32_t indefiniteLevel) {
  if (level > 0 && !jsonActive()) {
    if (!schemaNamesOn) {
      return dumpOptions.derCheck
                 ? walkItemsAs<WalkMode::DER>(input, level, budget, indefiniteLevel)
                 : walkItemsAs<WalkMode::PLAIN>(input, level, budget, indefiniteLevel);
    }
    if (!dumpOptions.derCheck) {
      return walkItemsAs<WalkMode::NAMES>(input, level, budget, indefiniteLevel);
    }
  }
  return walkItemsAs<WalkMode::ANY>(input, level, budget, indefiniteLevel);
}

int walkTopLevel(FILE *input) {
  topLevelItemRead = false;
  // The writer of the run's values is chosen once, here.
  selectTextRenderer(jsonActive());
  // A walk stopped early may have left the names of its schema on.
  schemaEnd();
  if (dumpOptions.derCheck) {
    resetDerRules();
  }
  walkLevel(input, 0, TOP_LEVEL_MARK, 0);
  schemaEnd();
  return topLevelItemRead ? 1 : 0;
}

/*
 * Prints the label and content of one decoded item, choosing the way by class, form and tag
 * number. The inline printItem writes the label, stops on a negative length, then passes the item
 * to printNonUniversalItem, to printConstructedBody or, through universalPrinters, to the printer
 * of a universal primitive. printConstructedBody calls walkLevel for the level below, and the
 * walker comes back to printItem for the items there, so nested data is handled by recursion
 * between the two. They share the input position: content is consumed as it is printed, except for
 * a primitive SEQUENCE or SET, whose content stays for the walker.
 */
#include "decode/printer.h"

#include "core/input.h"
#include "core/options.h"
#include "core/run_end.h"
#include "decode/der_rules.h"
#include "decode/encapsulation.h"
#include "decode/walker.h"
#include "output/json/json_writer.h"
#include "output/report.h"
#include "output/text/emit.h"
#include "schema/schema_cursor.h"
#include "values/bit_string.h"
#include "values/der_values.h"
#include "values/hex_dump.h"
#include "values/oid_value.h"
#include "values/real_value.h"
#include "values/simple_values.h"
#include "values/text_value.h"

// Indexed by the top two identifier bits: 0x40 gives 1, APPLICATION, and 0xC0 gives 3, PRIVATE.
// Context class, 0x80, gives 2 and an empty prefix, so such an item shows as plain "[3]".
static const char *const classPrefix[4] = {"", "APPLICATION ", "", "PRIVATE "};

// Primitive printers call this after the content, so the finding follows the value;
// printConstructedBody calls it before the walk, so the finding comes ahead of the children.
static void reportLengthIfNonCanonical(const TlvHeader *header, int32_t level) {
  if (header->nonCanonicalAt != 0) {
    reportNonCanonicalLength(header, level);
  }
}

void stopOnNegativeLength(const TlvHeader *header) {
  // The identifier carries the class and form bits without the tag number, so equality with
  // CLASS_UNIVERSAL also requires the primitive form. A constructed NULL does not return here and
  // ends the run.
  if (header->identifier == CLASS_UNIVERSAL && header->tagNumber == TAG_NULL) {
    return;
  }
  finishOutput();
  // The length in hex, then the header octets: "8000000000000000, value =<04 88 80 ...>".
  char octets[HEADER_OCTETS_TEXT_SIZE];
  formatHeaderOctets(header, 0, header->headerLength, octets, sizeof(octets));
  // At most 16 hex digits, 10 characters of ", value =<", the closing ">" and the terminator are
  // added to the octets: 28, within the 32 allowed.
  char text[32 + HEADER_OCTETS_TEXT_SIZE];
  snprintf(text, sizeof(text), "%llX, value =<%s>", static_cast<unsigned long long>(header->length),
           octets);
  reportFatal(F_LENGTH_BAD_FIELD, FindingArgs{header->tagNumber, text});
  endRun(1);
}

void reportZeroLength(const TlvHeader *header, int32_t level) {
  // The newline ends the line the label stands on, so that the finding starts on its own.
  emitAt(level, "%c", '\n');
  reportFinding(F_ITEM_ZERO_LENGTH, level);
  reportLengthIfNonCanonical(header, level);
}

// StringKind of a universal string or time type, or -1 when the tag is not one.
static StringKind stringKindForTag(int32_t tagNumber) {
  switch (tagNumber) {
    case TAG_OBJECT_DESCRIPTOR:
    case TAG_NUMERIC_STRING:
    case TAG_PRINTABLE_STRING:
    case TAG_VIDEOTEX_STRING:
    case TAG_GRAPHIC_STRING:
    case TAG_VISIBLE_STRING:
    case TAG_GENERAL_STRING:
      return STR_PRINTABLE;
    case TAG_UNIVERSAL_STRING:
      return STR_UNIVERSAL;
    case TAG_UTF8_STRING:
      return STR_UTF8;
    case TAG_TELETEX_STRING:
      return STR_TELETEX;
    case TAG_IA5_STRING:
      return STR_IA5;
    case TAG_UTC_TIME:
      return STR_UTCTIME;
    case TAG_GENERALIZED_TIME:
      return STR_GENERALIZED;
    case TAG_BMP_STRING:
      return STR_BMP;
    // The tags that universalPrinters sends to printString each have a case above. A tag newly
    // pointed at printString needs one too, or printTextValue is given -1 as its kind.
    default:
      return -1;
  }
}

void printNonUniversalItem(FILE *input, TlvHeader *header, int32_t level, bool outlinePrimitive) {
  // Tested before the form, so an empty constructed item is reported here as well unless it is
  // allowed. An empty [0] reaches printConstructedBody and its " {}" only with allowEmptyItems; an
  // empty [APPLICATION 0] is reported either way.
  if (header->length == 0 && !header->isIndefinite && !emptyItemAllowed(header)) {
    reportZeroLength(header, level);
    return;
  }
  if (isConstructed(header)) {
    printConstructedBody(input, level, header);
    return;
  }
  if (outlinePrimitive) {
    // The dump still runs, at the suppressed level, because the content has to be consumed before
    // the next header can be read.
    hexDumpContent(input, header->length, SUPPRESSED_LEVEL, 0);
    reportLengthIfNonCanonical(header, level);
    emitAt(level, "%c", '\n');
    return;
  }
  // Outside the universal class the tag does not tell the content's type, so the octets themselves
  // decide between text and a hex dump.
  StringKind kind = sniffTextKind(input, header->length);
  if (kind == STR_NONE) {
    hexDumpContent(input, header->length, level, 0);
  } else {
    printTextValue(input, header->length, level, kind);
  }
  reportLengthIfNonCanonical(header, level);
}

static void printEoc(FILE *input, TlvHeader *header, int32_t level) {
  printEocItem(input, header, level);
}
static void printBoolean(FILE *input, TlvHeader *header, int32_t level) {
  printBooleanItem(input, header, level);
}
static void printInteger(FILE *input, TlvHeader *header, int32_t level) {
  printIntegerItem(input, header, level);
}
static void printOctets(FILE *input, TlvHeader *header, int32_t level) {
  printOctetContent(input, header, level);
}
static void printNull(FILE *input, TlvHeader *header, int32_t level) {
  printNullItem(input, header, level);
}
static void printOid(FILE *input, TlvHeader *header, int32_t level) {
  printOidItem(input, header, level);
}
static void printReal(FILE *input, TlvHeader *header, int32_t level) {
  printRealItem(input, header, level);
}

// A SEQUENCE or SET in the primitive form: the content is left in the input, and the walker reads
// it as the items that follow.
static void printPrimitiveStructure(FILE *, TlvHeader *header, int32_t level) {
  emitAt(level, "%c", '\n');
  reportFinding(F_ITEM_NOT_CONSTRUCTED, level,
                FindingArgs{0, header->tagNumber == TAG_SEQUENCE ? "SEQUENCE" : "SET"});
}

static void printString(FILE *input, TlvHeader *header, int32_t level) {
  // The rules get the tag number here because printTextValue sees only the kind, which several
  // types share: NumericString and PrintableString are both STR_PRINTABLE. The begin and end calls
  // must stay paired around the text.
  if (dumpOptions.derCheck) {
    beginDerText(header->tagNumber);
  }
  printTextValue(input, header->length, level, stringKindForTag(header->tagNumber));
  if (dumpOptions.derCheck) {
    endDerText();
  }
  reportLengthIfNonCanonical(header, level);
}

static void printUnrecognised(FILE *input, TlvHeader *header, int32_t level) {
  emitAt(level, "%c", '\n');
  writeBlankColumn(level);
  writeIndent(level + 1);
  emitAt(level, "Unrecognised primitive, hex value is:");
  noteFinding(F_ITEM_UNRECOGNISED);
  hexDumpContent(input, header->length, level, 0);
  reportLengthIfNonCanonical(header, level);
}

// Indexed by the tag number; tag numbers from 31 on are unrecognised.
const UniversalPrinter universalPrinters[32] = {
    printEoc,                 // 0
    printBoolean,             // BOOLEAN
    printInteger,             // INTEGER
    printBitStringItem,       // BIT STRING
    printOctets,              // OCTET STRING
    printNull,                // NULL
    printOid,                 // OBJECT IDENTIFIER
    printString,              // ObjectDescriptor
    printUnrecognised,        // EXTERNAL
    printReal,                // REAL
    printInteger,             // ENUMERATED
    printUnrecognised,        // EMBEDDED PDV
    printString,              // UTF8String
    printUnrecognised,        // 13
    printUnrecognised,        // 14
    printUnrecognised,        // 15
    printPrimitiveStructure,  // SEQUENCE
    printPrimitiveStructure,  // SET
    printString,              // NumericString
    printString,              // PrintableString
    printString,              // TeletexString
    printString,              // VideotexString
    printString,              // IA5String
    printString,              // UTCTime
    printString,              // GeneralizedTime
    printString,              // GraphicString
    printString,              // VisibleString
    printString,              // GeneralString
    printString,              // UniversalString
    printUnrecognised,        // 29
    printString,              // BMPString
    printUnrecognised,        // 31 and above
};

// "[APPLICATION 3]": the name of an item outside the universal class, in buffer (at least
// ITEM_NAME_SIZE characters); returns its length.
static size_t formatTaggedName(const TlvHeader *header, char *buffer) {
  size_t used = 0;
  buffer[used++] = '[';
  for (const char *p = classPrefix[(header->identifier & CLASS_MASK) >> 6]; *p != '\0'; p++) {
    buffer[used++] = *p;
  }
  // The tag number is below 2^21: at most seven digits.
  char digits[8];
  int count = 0;
  uint32_t number = static_cast<uint32_t>(header->tagNumber);
  // Digits come out lowest first and are copied back in reverse: 128 is stored as 8, 2, 1. The do
  // loop runs once even for tag number 0, which gives "[0]" and not "[]".
  do {
    digits[count++] = static_cast<char>('0' + number % 10);
    number /= 10;
  } while (number != 0);
  while (count > 0) {
    buffer[used++] = digits[--count];
  }
  buffer[used++] = ']';
  buffer[used] = '\0';
  return used;
}

// The buffer is written only for items outside the universal class. For those the result points
// into it, so it is valid only as long as the caller's buffer and until that is reused.
const char *itemName(const TlvHeader *header, char *buffer) {
  if (isUniversal(header)) {
    return tagName(static_cast<uint32_t>(header->tagNumber));
  }
  formatTaggedName(header, buffer);
  return buffer;
}

void writeItemLabel(const TlvHeader *header, int32_t level) {
  if (isUniversal(header)) {
    size_t length;
    const char *name = tagNameOfLength(static_cast<uint32_t>(header->tagNumber), &length);
    emitText(level, name, length);
  } else {
    char name[ITEM_NAME_SIZE];
    // The name is filled in while the arguments are evaluated, so it is complete before emitText
    // reads it, whatever the order of evaluation.
    emitText(level, name, formatTaggedName(header, name));
  }
}

// With --der the header findings of an item walked as items stand under its opening line, and
// the level below learns whether it holds the elements of a SET.
static void reportDerRulesOfBody(const TlvHeader *header, int32_t level) {
  if (dumpOptions.derCheck) {
    reportDerHeaderFindings(header, level);
    // This has to come before walkLevel starts on the elements at level + 1. It runs for empty
    // content too, where no walk follows.
    enterDerLevel(level + 1, header);
  }
}

void printConstructedBody(FILE *input, int32_t level, const TlvHeader *header) {
  const bool shown = textShown(level);
  // Content of a primitive item walked as items is encapsulated.
  const bool encapsulated = !isConstructed(header);
  // An indefinite item is kept out of this branch whatever its length field holds, since its end
  // is found only by walking.
  if (header->length == 0 && !header->isIndefinite) {
    if (shown) {
      emitAt(level, "%s", " {}\n");
    }
    if (jsonActive()) {
      jsonBeginChildren(encapsulated);
      jsonEndChildren();
    }
    reportLengthIfNonCanonical(header, level);
    reportDerRulesOfBody(header, level);
    if (schemaNamesOn) {
      // Empty content: the level below is entered and left, for what it lacks.
      schemaReportPending();
      schemaEnterLevel(level + 1);
      schemaLeaveLevel(level + 1);
    }
    return;
  }
  if (shown) {
    emitText(level, " {\n", 3);
  }
  reportLengthIfNonCanonical(header, level);
  reportDerRulesOfBody(header, level);
  if (schemaNamesOn) {
    schemaReportPending();
  }
  if (jsonActive()) {
    jsonBeginChildren(encapsulated);
  }
  // The children get the item's own length as their budget. A nonzero result is reported as an
  // inconsistent length, and the closing brace is still written, so the braces stay paired.
  int64_t difference = walkLevel(input, level + 1, header->length, header->isIndefinite);
  if (jsonActive()) {
    jsonEndChildren();
  }
  if (difference != 0) {
    reportInconsistentLength(difference);
  }
  if (shown) {
    // The closing line stands one step deeper than the item's own line.
    writeBlankLineStart(level, level + 1);
    emitText(level, "}\n", 2);
  }
}

// Three groups: EOC, NULL and REAL may be empty at any time, a REAL because zero is encoded
// without content; context items and the types listed last only with allowEmptyItems; the rest
// never, among them BOOLEAN, INTEGER, BIT STRING, OBJECT IDENTIFIER and the two time types.
int emptyItemAllowed(const TlvHeader *header) {
  int32_t itemClass = header->identifier & CLASS_MASK;
  if (dumpOptions.allowEmptyItems && itemClass == CLASS_CONTEXT) {
    return 1;
  }
  if (itemClass != CLASS_UNIVERSAL) {
    return 0;
  }
  switch (header->tagNumber) {
    case TAG_EOC:
    case TAG_NULL:
    case TAG_REAL:
      return 1;
    default:
      break;
  }
  if (!dumpOptions.allowEmptyItems) {
    return 0;
  }
  switch (header->tagNumber) {
    case TAG_OCTET_STRING:
    case TAG_OBJECT_DESCRIPTOR:
    case TAG_UTF8_STRING:
    // printItem does not ask this for a constructed universal item, so on that path these two
    // cases matter only for the primitive form; an empty constructed SEQUENCE prints " {}" without
    // the option.
    case TAG_SEQUENCE:
    case TAG_SET:
    case TAG_NUMERIC_STRING:
    case TAG_PRINTABLE_STRING:
    case TAG_TELETEX_STRING:
    case TAG_VIDEOTEX_STRING:
    case TAG_IA5_STRING:
    case TAG_GRAPHIC_STRING:
    case TAG_VISIBLE_STRING:
    case TAG_GENERAL_STRING:
    case TAG_UNIVERSAL_STRING:
    case TAG_BMP_STRING:
      return 1;
    default:
      return 0;
  }
}

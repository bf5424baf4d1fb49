// BOOLEAN, INTEGER, ENUMERATED, NULL and end-of-contents values.
#include "values/simple_values.h"

#include "core/input.h"
#include "output/json/json_writer.h"
#include "output/report.h"
#include "output/text/columns.h"
#include "output/text/emit.h"
#include "schema/schema_cursor.h"
#include "values/hex_dump.h"

// Integers of more octets than this are shown in hex.
constexpr int32_t MAX_NUMERIC_INTEGER_OCTETS = 4;

static void reportLengthIfNonCanonical(const TlvHeader *header, int32_t level) {
  if (header->nonCanonicalAt != 0) {
    reportNonCanonicalLength(header, level);
  }
}

// Surplus content octets of an item whose length is wrong for its type: read and dropped, so
// that they are not taken for items of their own.
static void discardSurplus(FILE *input, int64_t count, int32_t level) {
  if (count <= 0) {
    return;
  }
  int64_t got = discardOctets(input, count);
  if (got < count) {
    reportEof(level, count - got);
  }
}

void printBooleanItem(FILE *input, const TlvHeader *header, int32_t level) {
  if (header->length != 1) {
    reportBadLength(header, level);
  }
  int octet;
  if (!readOctet(input, &octet)) {
    reportEof(level, 1);
    return;
  }
  if (outputShown(level)) {
    emitAt(level, " %s\n", octet == 0x00 ? "FALSE" : "TRUE");
    if (jsonActive()) {
      jsonValueLiteral(octet == 0x00 ? "false" : "true");
    }
  }
  // DER allows only 00 and FF.
  if (octet != 0x00 && octet != 0xFF) {
    reportFinding(F_BOOLEAN_NON_DER, level, FindingArgs{octet, nullptr});
  }
  discardSurplus(input, header->length - 1, level);
  reportLengthIfNonCanonical(header, level);
}

// Big-endian two's complement: a set top bit of the first octet makes the value negative, so
// FF is -1 and FF 7F is -129. Four octets fill the 32 bits and need no extension.
static int32_t twosComplementValue(const uint8_t *octets, int32_t count) {
  int32_t value = octets[0] >= 0x80 ? -1 : 0;
  for (int32_t i = 0; i < count; i++) {
    value = wrapShiftIn(value, octets[i]);
  }
  return value;
}

// {"integer": "-129", "hex": "FF7F"}: the value in decimal and its octets.
static void writeJsonInteger(int32_t value, const uint8_t *octets, int64_t count) {
  char digits[16];
  const char *end = putDecimal(digits, value, 0);
  jsonIntegerValue(digits, static_cast<size_t>(end - digits), octets, static_cast<size_t>(count));
}

// Room for a named number beside the value, and its parenthesis and line end.
constexpr size_t NAMED_NUMBER_HELD = 48;

void printIntegerValue(FILE *input, int64_t length, int32_t level) {
  // At most four octets are read here (longer values are hex dumped); the first is read even
  // when the length is not above 0.
  uint8_t octets[MAX_NUMERIC_INTEGER_OCTETS];
  const int64_t wanted =
      length < 1 ? 1 : (length < MAX_NUMERIC_INTEGER_OCTETS ? length : MAX_NUMERIC_INTEGER_OCTETS);
  int64_t got = readOctets(input, octets, wanted);
  if (got < wanted) {
    reportEof(level, length - got);
    return;
  }
  const int32_t value = twosComplementValue(octets, static_cast<int32_t>(got));
  if (outputShown(level)) {
    // " %ld\n", without the formatter: the CRL of a large CA has an INTEGER in every entry. With
    // --names a named number stands beside the value.
    const char *named = schemaNamesOn ? schemaNamedNumber(value) : nullptr;
    char line[16 + NAMED_NUMBER_HELD];
    line[0] = ' ';
    char *end = putDecimal(line + 1, value, 0);
    if (named != nullptr) {
      // " 1 (keyCompromise)\n", in one piece where the name is short.
      *end++ = ' ';
      *end++ = '(';
      const size_t nameLength = strlen(named);
      if (nameLength <= NAMED_NUMBER_HELD - 2) {
        memcpy(end, named, nameLength);
        end += nameLength;
        *end++ = ')';
        *end++ = '\n';
        emitText(level, line, static_cast<size_t>(end - line));
      } else {
        emitText(level, line, static_cast<size_t>(end - line));
        emitText(level, named, nameLength);
        emitText(level, ")\n", 2);
      }
    } else {
      *end++ = '\n';
      emitText(level, line, static_cast<size_t>(end - line));
    }
    if (jsonActive()) {
      writeJsonInteger(value, octets, got);
      if (named != nullptr) {
        jsonItemNamed(named);
      }
    }
  }
  // The first octet is checked even when the length is not above 0, as it was read.
  reportIntegerLead(octets, length >= 2 ? 2 : 1, level);
}

void printIntegerItem(FILE *input, const TlvHeader *header, int32_t level) {
  if (header->length > MAX_NUMERIC_INTEGER_OCTETS) {
    hexDumpContent(input, header->length, level, 1);
  } else {
    printIntegerValue(input, header->length, level);
  }
  reportLengthIfNonCanonical(header, level);
}

void printNullItem(FILE *input, const TlvHeader *header, int32_t level) {
  emitChar(level, '\n');
  if (jsonActive()) {
    jsonValueLiteral("null");
  }
  if (header->length != 0) {
    reportBadLength(header, level);
    discardSurplus(input, header->length, level);
  }
  reportLengthIfNonCanonical(header, level);
}

void printEocItem(FILE *, const TlvHeader *header, int32_t level) {
  if (outputShown(level)) {
    emitAt(level, "<<EOC>> %c", '\n');
  }
  reportLengthIfNonCanonical(header, level);
}

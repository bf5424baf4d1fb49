// Content shown as rows of hexadecimal octets, optionally with their printable characters beside
// them. Also the fallback for INTEGER/ENUMERATED values too long to print as a number.
#include "values/hex_dump.h"

#include <cstring>

#include "core/input.h"
#include "core/options.h"
#include "output/json/json_writer.h"
#include "output/report.h"
#include "output/text/emit.h"

// Octets shown of a long item unless -a is given.
constexpr int32_t HEX_DISPLAY_LIMIT = 128;
// Wider than any line (the width is at most 500).
constexpr int64_t MAX_WIDTH = 1000;
// Characters in the text column of one -t row.
constexpr int32_t TEXT_SLOTS = 8;
// Octets of a dump that fits on its item's line: three columns each within the widest line.
constexpr int32_t LABEL_LINE_OCTETS = 500 / 3 + 1;

static int textCharacter(int octet) {
  return (octet >= 0x20 && octet <= 0x7E) ? octet : '.';
}

// Passes over the unshown tail of a long item. Returns 0 when the input ended first (reported).
static int skipTail(FILE *input, int64_t tail, int32_t layoutLevel) {
  int64_t passed = skipOctets(input, tail);
  if (passed < tail) {
    reportEof(layoutLevel, tail - passed);
    return 0;
  }
  return 1;
}

static const char HEX_DIGITS[] = "0123456789ABCDEF";

// One row of octets in hex, at most 16 of three characters each: a blank and two digits. The
// row is written without its first blank.
struct HexRow {
  char text[3 * 16];
  size_t used;
};

static void flushRow(HexRow *row, int32_t level) {
  if (row->used > 0) {
    emitText(level, row->text + 1, row->used - 1);
    row->used = 0;
  }
}

void reportIntegerLead(const uint8_t *leading, int64_t count, int32_t level) {
  // A leading 00 before a clear top bit, or FF before a set one, is redundant.
  if (count >= 2 &&
      ((leading[0] == 0x00 && leading[1] < 0x80) || (leading[0] == 0xFF && leading[1] >= 0x80))) {
    reportNonDerInteger(leading, level);
  }
  if (count >= 1 && leading[0] >= 0x80) {
    reportFinding(F_INTEGER_NEGATIVE, level);
  }
}

// The content of an unseen dump: consumed as the rows would consume it, with the checks the
// rows make and nothing formatted. Only an INTEGER's two leading octets are looked at.
static void consumeUnseenContent(FILE *input, int64_t length, int64_t shown, bool cutShort,
                                 int32_t level, int isInteger) {
  uint8_t leading[2] = {0, 0};
  int64_t got = 0;
  if (isInteger && shown > 0) {
    got = readOctets(input, leading, shown < 2 ? shown : 2);
  }
  got += discardOctets(input, shown - got);
  if (got < shown) {
    reportEof(level, length - got);
    return;
  }
  if (cutShort && !skipTail(input, length - HEX_DISPLAY_LIMIT, level)) {
    return;
  }
  if (isInteger) {
    reportIntegerLead(leading, shown, level);
  }
}

// The first two octets of content read in spans, which the INTEGER checks look at.
static void keepLeadingOctets(uint8_t leading[2], int64_t got, const uint8_t *span, int64_t count) {
  for (int64_t i = 0; i < count && got + i < 2; i++) {
    leading[got + i] = span[i];
  }
}

// An INTEGER short enough for a decimal value in JSON: all its octets are read first, so that
// "integer" stands before "hex" as in a short one's value, and covers the whole content.
static void renderJsonInteger(FILE *input, int64_t length, int64_t shown, int32_t level) {
  uint8_t leading[2] = {0, 0};
  int64_t got = 0;
  while (got < length) {
    const uint8_t *span;
    const int64_t count = readSpan(input, length - got, &span);
    if (count == 0) {
      jsonWriteInteger(got < shown ? got : shown, got > shown ? length - shown : 0, false);
      reportEof(level, length - got);
      return;
    }
    jsonIntegerOctets(span, static_cast<size_t>(count));
    keepLeadingOctets(leading, got, span, count);
    got += count;
  }
  jsonWriteInteger(shown, length - shown, true);
  reportIntegerLead(leading, shown, level);
}

// The content as the JSON value's "hex", cut as the rows are.
static void renderJsonContent(FILE *input, int64_t length, int64_t shown, bool cutShort,
                              int32_t level, int isInteger) {
  if (isInteger && length <= JSON_INTEGER_OCTETS) {
    renderJsonInteger(input, length, shown, level);
    return;
  }
  uint8_t leading[2] = {0, 0};
  jsonBeginHex();
  int64_t got = 0;
  while (got < shown) {
    const uint8_t *span;
    const int64_t count = readSpan(input, shown - got, &span);
    if (count == 0) {
      jsonEndHex(0);
      reportEof(level, length - got);
      return;
    }
    jsonHexOctets(span, static_cast<size_t>(count));
    keepLeadingOctets(leading, got, span, count);
    got += count;
  }
  const int64_t tail = length - shown;
  jsonEndHex(cutShort ? tail : 0);
  if (cutShort && !skipTail(input, tail, level)) {
    return;
  }
  if (isInteger) {
    reportIntegerLead(leading, shown, level);
  }
}

static void writeHexDump(FILE *input, int64_t length, int64_t shown, bool cutShort, int32_t level,
                         int isInteger);

// Octets a row of the dump holds: 16, or the slots of the text column with -t.
static int32_t hexRowOctets() {
  return dumpOptions.textBesideHex ? TEXT_SLOTS : 16;
}

void hexDumpContent(FILE *input, int64_t length, int32_t level, int isInteger) {
  const int32_t rowOctets = hexRowOctets();
  const bool cutShort = length >= rowOctets + HEX_DISPLAY_LIMIT && !dumpOptions.showAllData;
  const int64_t shown = cutShort ? HEX_DISPLAY_LIMIT : length;
  // The rows stand at a level no deeper than the item's, so they are seen exactly when the item
  // is; an error line's text does not depend on the level when nothing is seen.
  if (!outputShown(level)) {
    consumeUnseenContent(input, length, shown, cutShort, level, isInteger);
    return;
  }
  writeHexDump(input, length, shown, cutShort, level, isInteger);
}

// The rows of a dump that is seen, in text or in JSON. Out of line: content that is not seen is
// passed over without the frame this needs.
[[gnu::noinline]] static void writeHexDump(FILE *input, int64_t length, int64_t shown,
                                           bool cutShort, int32_t level, int isInteger) {
  const int32_t rowOctets = hexRowOctets();
  if (jsonActive()) {
    renderJsonContent(input, length, shown, cutShort, level, isInteger);
    return;
  }
  const int32_t prefix = dumpOptions.bareOutput ? 2 : 2 * dumpOptions.columnDigits + 5;
  // Lengths come from the input and may be huge: past a line width, they are held within that
  // range so that the width sums cannot overflow.
  const int64_t widthLength =
      length < -MAX_WIDTH ? -MAX_WIDTH : (length > MAX_WIDTH ? MAX_WIDTH : length);
  const bool onLabelLine =
      prefix + 3 * widthLength + 2 * static_cast<int64_t>(level) < dumpOptions.lineWidth;
  const int64_t firstRow = widthLength < rowOctets ? widthLength : rowOctets;
  // Deep items keep their rows inside the line width; the division truncates toward zero.
  const int64_t rowWidth = prefix + 3 * firstRow;
  const int32_t widthLevel = static_cast<int32_t>((dumpOptions.lineWidth - rowWidth) / 2);
  const int32_t layoutLevel = capLevel(level, widthLevel);

  char textLine[TEXT_SLOTS + 1];
  memset(textLine, 0, sizeof(textLine));
  // A dump on the item's line is one row to the text column: it shows every octet's character.
  char labelLineText[LABEL_LINE_OCTETS];
  const bool oneTextRow = onLabelLine && shown <= LABEL_LINE_OCTETS;
  uint8_t leading[2] = {0, 0};

  // The octets of the current row, written in one piece before anything else is written. They
  // are taken a row at a time where the window holds them; the text column is filled only with
  // -t.
  const bool besideHex = dumpOptions.textBesideHex != 0;
  HexRow row;
  row.used = 0;
  int64_t p = 0;
  while (p < shown) {
    flushRow(&row, layoutLevel);
    if (onLabelLine) {
      emitChar(layoutLevel, ' ');
    } else {
      if (besideHex) {
        emitAt(layoutLevel, "    %s", textLine);
      }
      emitChar(layoutLevel, '\n');
      writeBlankColumn(layoutLevel);
      writeIndent(layoutLevel + 1);
    }
    const int64_t rowEnd = shown - p < rowOctets ? shown : p + rowOctets;
    while (p < rowEnd) {
      const uint8_t *span;
      const int64_t got = readSpan(input, rowEnd - p, &span);
      if (got == 0) {
        flushRow(&row, layoutLevel);
        reportEof(layoutLevel, length - p);
        return;
      }
      // As "%s%02X" with "" at a row start and " " otherwise (the first blank is not written).
      for (int64_t i = 0; i < got; i++) {
        const int octet = span[i];
        row.text[row.used] = ' ';
        row.text[row.used + 1] = HEX_DIGITS[octet >> 4];
        row.text[row.used + 2] = HEX_DIGITS[octet & 0x0F];
        row.used += 3;
      }
      if (besideHex) {
        for (int64_t i = 0; i < got; i++) {
          textLine[(p + i) % TEXT_SLOTS] = static_cast<char>(textCharacter(span[i]));
          if (oneTextRow) {
            labelLineText[p + i] = static_cast<char>(textCharacter(span[i]));
          }
        }
      }
      keepLeadingOctets(leading, p, span, got);
      p += got;
    }
  }
  flushRow(&row, layoutLevel);

  if (dumpOptions.textBesideHex) {
    // A negative length (possible for tag number 5 in any class) shows no octet.
    const int32_t rest = shown > 0 ? static_cast<int32_t>(shown % TEXT_SLOTS) : 0;
    if (rest != 0) {
      for (int32_t i = rest; i < TEXT_SLOTS; i++) {
        emitAt(layoutLevel, "   ");
      }
    }
    // A part row shows only its own characters; the slots after them still hold the row before.
    const int32_t count = rest != 0 ? rest : (shown > 0 ? TEXT_SLOTS : 0);
    if (oneTextRow && shown > 0) {
      emitAt(layoutLevel, "    %.*s", static_cast<int>(shown), labelLineText);
    } else {
      emitAt(layoutLevel, "    %.*s", static_cast<int>(count), textLine);
    }
  }

  if (cutShort) {
    const int64_t tail = length - HEX_DISPLAY_LIMIT;
    emitAt(layoutLevel, "\n");
    writeBlankColumn(layoutLevel);
    writeIndent(layoutLevel + 5);
    emitAt(layoutLevel, "[ Another %lld bytes skipped ]", static_cast<long long>(tail));
    if (!skipTail(input, tail, layoutLevel)) {
      return;
    }
  }

  emitChar(layoutLevel, '\n');
  if (isInteger) {
    reportIntegerLead(leading, shown, layoutLevel);
  }
}

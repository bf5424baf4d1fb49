// Formats of the offset/length column at the left of each dump line, indexed by columnDigits
// (3 to 8). Every entry of one row has the same width: 2 * columnDigits + 3 characters.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/options.h"
#include "output/text/emit.h"

extern const char *const blankColumn[9];
extern const char *const decimalColumnFormat[9];
extern const char *const decimalIndefColumnFormat[9];
extern const char *const hexColumnFormat[9];
extern const char *const hexIndefColumnFormat[9];

// Writes value in decimal right-aligned in width places (as "%Nld" does; width 0 for none) and
// returns the end; at most 20 characters beyond the padding, no terminating zero.
char *putDecimal(char *out, int64_t value, int width);

// Writes the column of an item line: offset and length, or offset and the indefinite marker.
void writeItemColumn(int32_t level, int64_t offset, int64_t length, int32_t isIndefinite);

// "00" to "99": two digits at a time halve the divisions of the column's numbers.
extern const char DIGIT_PAIRS[201];
// 10^0 to 10^19: the powers that decide how many digits a magnitude has.
extern const uint64_t POWERS_OF_TEN[20];

// Writes the digits of magnitude so that they end just before end; returns where they start.
inline char *putDigitsBefore(char *end, uint32_t magnitude) {
  char *at = end;
  while (magnitude >= 100) {
    const char *pair = DIGIT_PAIRS + 2 * (magnitude % 100);
    magnitude /= 100;
    *--at = pair[1];
    *--at = pair[0];
  }
  if (magnitude >= 10) {
    *--at = DIGIT_PAIRS[2 * magnitude + 1];
    *--at = DIGIT_PAIRS[2 * magnitude];
  } else {
    *--at = static_cast<char>('0' + magnitude);
  }
  return at;
}

// Blanks enough for the widest column (8 digits twice, a blank and ": ") and more.
constexpr size_t COLUMN_BLANKS_LENGTH = 32;

// Whether the column is the common one: decimal offset and length that fit their places.
inline bool plainColumn(int digits, int64_t offset, int64_t length, int32_t isIndefinite) {
  return !dumpOptions.hexColumns && !isIndefinite && digits >= 1 && offset >= 0 && length >= 0 &&
         static_cast<uint64_t>(offset) < POWERS_OF_TEN[digits] &&
         static_cast<uint64_t>(length) < POWERS_OF_TEN[digits];
}

// Writes the common column into out (at least COLUMN_BLANKS_LENGTH characters); returns its
// length. The numbers stand right-aligned in blanks.
inline size_t putPlainColumn(char *out, int digits, int64_t offset, int64_t length) {
  memset(out, ' ', COLUMN_BLANKS_LENGTH);
  putDigitsBefore(out + digits, static_cast<uint32_t>(offset));
  putDigitsBefore(out + 2 * digits + 1, static_cast<uint32_t>(length));
  out[2 * digits + 1] = ':';
  return static_cast<size_t>(2 * digits + 3);
}

// The start of an item line as writeItemColumn and writeIndent write it, piece by piece.
void writeItemLineStartSlow(int32_t level, int64_t offset, int64_t length, int32_t isIndefinite);

// Writes the start of an item line: the column (unless output is bare) and the indentation of
// the level, as writeItemColumn and writeIndent do, in one piece where it can. In line: the walk
// writes one for every item it shows.
[[gnu::always_inline]] inline void writeItemLineStart(int32_t level, int64_t offset, int64_t length,
                                                      int32_t isIndefinite) {
  if (!textShown(level)) {
    return;
  }
  const bool bare = dumpOptions.bareOutput != 0;
  const int digits = dumpOptions.columnDigits;
  size_t stepLength;
  const char *steps = indentText(&stepLength);
  const size_t indentLength = level > 0 ? stepLength * static_cast<size_t>(level) : 0;
  if (!heldText.holding || indentLength > INDENT_TEXT_LENGTH ||
      (!bare && !plainColumn(digits, offset, length, isIndefinite))) {
    writeItemLineStartSlow(level, offset, length, isIndefinite);
    return;
  }
  // Put together where the held text goes: the column, then the steps in blocks of 32.
  char *out = reserveHeld(COLUMN_BLANKS_LENGTH + INDENT_TEXT_LENGTH);
  const size_t columnLength = bare ? 0 : putPlainColumn(out, digits, offset, length);
  for (size_t i = 0; i < indentLength; i += 32) {
    memcpy(out + columnLength + i, steps + i, 32);
  }
  commitHeld(columnLength + indentLength);
}

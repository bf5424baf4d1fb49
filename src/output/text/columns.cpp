#include "output/text/columns.h"

#include <cstring>

#include "core/options.h"
#include "output/text/emit.h"

// Entries 0 to 2 are never used: the first item's size picks 3 to 8.
const char *const blankColumn[9] = {
    "",
    "",
    "",
    "       : ",
    "         : ",
    "           : ",
    "             : ",
    "               : ",
    "                 : ",
};
const char *const decimalColumnFormat[9] = {
    "",
    "",
    "",
    "%3ld %3ld: ",
    "%4ld %4ld: ",
    "%5ld %5ld: ",
    "%6ld %6ld: ",
    "%7ld %7ld: ",
    "%8ld %8ld: ",
};
const char *const decimalIndefColumnFormat[9] = {
    "",
    "",
    "",
    "%3ld NDF: ",
    "%4ld NDEF: ",
    "%5ld INDEF: ",
    "%6ld INDEF : ",
    "%7ld INDEF  : ",
    "%8ld INDEF   : ",
};
const char *const hexColumnFormat[9] = {
    "",
    "",
    "",
    "%03lX %3lX: ",
    "%04lX %4lX: ",
    "%05lX %5lX: ",
    "%06lX %6lX: ",
    "%07lX %7lX: ",
    "%08lX %8lX: ",
};
const char *const hexIndefColumnFormat[9] = {
    "",
    "",
    "",
    "%03lX NDF: ",
    "%04lX NDEF: ",
    "%05lX INDEF: ",
    "%06lX INDEF : ",
    "%07lX INDEF  : ",
    "%08lX INDEF   : ",
};

// The column is written for every item line, so it is put together here rather than by printf.
// The indefinite forms end in the text that follows their "%Nld" or "%0NlX" conversion.
constexpr size_t DECIMAL_CONVERSION_LENGTH = 4;  // "%Nld"
constexpr size_t HEX_CONVERSION_LENGTH = 5;      // "%0NlX"

const char DIGIT_PAIRS[201] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

const uint64_t POWERS_OF_TEN[20] = {1ULL,
                                    10ULL,
                                    100ULL,
                                    1000ULL,
                                    10000ULL,
                                    100000ULL,
                                    1000000ULL,
                                    10000000ULL,
                                    100000000ULL,
                                    1000000000ULL,
                                    10000000000ULL,
                                    100000000000ULL,
                                    1000000000000ULL,
                                    10000000000000ULL,
                                    100000000000000ULL,
                                    1000000000000000ULL,
                                    10000000000000000ULL,
                                    100000000000000000ULL,
                                    1000000000000000000ULL,
                                    10000000000000000000ULL};

// The number of decimal digits of magnitude (1 for 0): from its bit length, whose digit count
// 1233 / 4096 (just above log10 2) gives or misses by one, which one comparison settles.
// 0 is counted as 1 (an odd number is below a power of ten above 1 exactly when its even
// neighbour is).
static int decimalDigits(uint64_t magnitude) {
  const uint64_t odd = magnitude | 1;
  const int bits = 64 - __builtin_clzll(odd);
  const int estimate = (bits * 1233) >> 12;
  return estimate + 1 - (odd < POWERS_OF_TEN[estimate] ? 1 : 0);
}

char *putDecimal(char *out, int64_t value, int width) {
  uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  const int length = decimalDigits(magnitude) + (value < 0 ? 1 : 0);
  for (int i = length; i < width; i++) {
    *out++ = ' ';
  }
  // The digits are written from the last one back, two at a time; in 32 bits once they fit.
  char *end = out + length;
  char *at = end;
  while (magnitude > UINT32_MAX) {
    const char *pair = DIGIT_PAIRS + 2 * (magnitude % 100);
    magnitude /= 100;
    *--at = pair[1];
    *--at = pair[0];
  }
  uint32_t small = static_cast<uint32_t>(magnitude);
  while (small >= 100) {
    const char *pair = DIGIT_PAIRS + 2 * (small % 100);
    small /= 100;
    *--at = pair[1];
    *--at = pair[0];
  }
  if (small >= 10) {
    const char *pair = DIGIT_PAIRS + 2 * small;
    *--at = pair[1];
    *--at = pair[0];
  } else {
    *--at = static_cast<char>('0' + small);
  }
  if (value < 0) {
    *--at = '-';
  }
  return end;
}

// Writes value in upper-case hex, filled to width places with fill ("%0NlX" or "%NlX").
static char *putHex(char *out, uint64_t value, int width, char fill) {
  char digits[24];
  char *start = digits + sizeof(digits);
  do {
    *--start = "0123456789ABCDEF"[value & 0x0F];
    value >>= 4;
  } while (value != 0);
  int length = static_cast<int>(digits + sizeof(digits) - start);
  for (int i = length; i < width; i++) {
    *out++ = fill;
  }
  memcpy(out, start, static_cast<size_t>(length));
  return out + length;
}

static char *putTail(char *out, const char *text) {
  size_t length = strlen(text);
  memcpy(out, text, length);
  return out + length;
}

void writeItemColumn(int32_t level, int64_t offset, int64_t length, int32_t isIndefinite) {
  if (!textShown(level)) {
    return;
  }
  int digits = dumpOptions.columnDigits;
  char column[96];
  if (plainColumn(digits, offset, length, isIndefinite)) {
    emitText(level, column, putPlainColumn(column, digits, offset, length));
    return;
  }
  char *out = column;
  // Hex forms show the 64-bit pattern of a negative length (a value of 2^63 or more).
  if (dumpOptions.hexColumns) {
    out = putHex(out, static_cast<uint64_t>(offset), digits, '0');
    if (isIndefinite) {
      out = putTail(out, hexIndefColumnFormat[digits] + HEX_CONVERSION_LENGTH);
    } else {
      *out++ = ' ';
      out = putHex(out, static_cast<uint64_t>(length), digits, ' ');
      *out++ = ':';
      *out++ = ' ';
    }
  } else {
    out = putDecimal(out, offset, digits);
    if (isIndefinite) {
      out = putTail(out, decimalIndefColumnFormat[digits] + DECIMAL_CONVERSION_LENGTH);
    } else {
      *out++ = ' ';
      out = putDecimal(out, length, digits);
      *out++ = ':';
      *out++ = ' ';
    }
  }
  emitText(level, column, static_cast<size_t>(out - column));
}

void writeItemLineStartSlow(int32_t level, int64_t offset, int64_t length, int32_t isIndefinite) {
  if (!dumpOptions.bareOutput) {
    writeItemColumn(level, offset, length, isIndefinite);
  }
  writeIndent(level);
}

#include "output/columns.h"

#include <cstring>

#include "core/options.h"
#include "output/emit.h"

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

char *putDecimal(char *out, long value, int width) {
  char digits[24];
  char *start = digits + sizeof(digits);
  unsigned long magnitude =
      value < 0 ? 0UL - static_cast<unsigned long>(value) : static_cast<unsigned long>(value);
  do {
    *--start = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (value < 0) {
    *--start = '-';
  }
  int length = static_cast<int>(digits + sizeof(digits) - start);
  for (int i = length; i < width; i++) {
    *out++ = ' ';
  }
  memcpy(out, start, static_cast<size_t>(length));
  return out + length;
}

// Writes value in upper-case hex, filled to width places with fill ("%0NlX" or "%NlX").
static char *putHex(char *out, unsigned long value, int width, char fill) {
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

void writeItemColumn(int32_t level, int32_t offset, int32_t length, int32_t isIndefinite) {
  if (!outputShown(level)) {
    return;
  }
  int digits = dumpOptions.columnDigits;
  char column[96];
  char *out = column;
  // Hex forms show the 32-bit pattern (a negative length reads 80000000, not a wider number).
  if (dumpOptions.hexColumns) {
    out = putHex(out, static_cast<uint32_t>(offset), digits, '0');
    if (isIndefinite) {
      out = putTail(out, hexIndefColumnFormat[digits] + HEX_CONVERSION_LENGTH);
    } else {
      *out++ = ' ';
      out = putHex(out, static_cast<uint32_t>(length), digits, ' ');
      out = putTail(out, ": ");
    }
  } else {
    out = putDecimal(out, offset, digits);
    if (isIndefinite) {
      out = putTail(out, decimalIndefColumnFormat[digits] + DECIMAL_CONVERSION_LENGTH);
    } else {
      *out++ = ' ';
      out = putDecimal(out, length, digits);
      out = putTail(out, ": ");
    }
  }
  emitText(level, column, static_cast<size_t>(out - column));
}

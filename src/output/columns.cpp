#include "output/columns.h"

#include "cli/options.h"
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

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
void writeItemColumn(int32_t level, int32_t offset, int32_t length, int32_t isIndefinite) {
  int digits = dumpOptions.columnDigits;
  // Hex forms show the 32-bit pattern (a negative length reads 80000000, not a wider number).
  if (dumpOptions.hexColumns) {
    unsigned long hexOffset = static_cast<uint32_t>(offset);
    if (isIndefinite) {
      emitAt(level, hexIndefColumnFormat[digits], hexOffset);
    } else {
      emitAt(level, hexColumnFormat[digits], hexOffset,
             static_cast<unsigned long>(static_cast<uint32_t>(length)));
    }
  } else if (isIndefinite) {
    emitAt(level, decimalIndefColumnFormat[digits], static_cast<long>(offset));
  } else {
    emitAt(level, decimalColumnFormat[digits], static_cast<long>(offset),
           static_cast<long>(length));
  }
}
#pragma GCC diagnostic pop

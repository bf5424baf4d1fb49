// Formats of the offset/length column at the left of each dump line, indexed by columnDigits
// (3 to 8). Every entry of one row has the same width: 2 * columnDigits + 3 characters.
#pragma once

#include <cstdint>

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

// Writes the start of an item line: the column (unless output is bare) and the indentation of
// the level, as writeItemColumn and writeIndent do, in one piece where it can.
void writeItemLineStart(int32_t level, int64_t offset, int64_t length, int32_t isIndefinite);

// Placeholder until the text printer lands.
#include "values/text_value.h"

#include "values/hex_dump.h"

void printTextValue(FILE *input, int32_t length, int32_t level, StringKind) {
  hexDumpContent(input, length, level, 0);
}
int printWideChar(uint32_t, int32_t) { return 1; }

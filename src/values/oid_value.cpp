// Placeholder until the OID printer lands.
#include "values/oid_value.h"

#include "values/hex_dump.h"

void printOidItem(FILE *input, const TlvHeader *header, int32_t level) {
  hexDumpContent(input, header->length, level, 0);
}
int formatOidText(char *text, int *textLength, const uint8_t *, int) {
  text[0] = '\0';
  *textLength = 0;
  return 0;
}

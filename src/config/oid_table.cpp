// The table of known object identifiers, searched by their encoded content octets.
#include "config/oid_table.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

OidRecord *oidTable = nullptr;

OidRecord *findOidRecord(const uint8_t *content, int32_t contentLength) {
  for (OidRecord *record = oidTable; record != nullptr; record = record->nextRecord) {
    // The tag and length octets are not part of the content; the length octet itself is never
    // trusted, only the number of octets held.
    if (record->encodedLength - 2 != contentLength) {
      continue;
    }
    // Most OIDs of one length share their first octet; the second one rejects nearly all of
    // them before a full comparison.
    if (contentLength >= 2 && content[1] != record->encodedOid[3]) {
      continue;
    }
    if (memcmp(content, record->encodedOid + 2, static_cast<size_t>(contentLength)) == 0) {
      return record;
    }
  }
  return nullptr;
}

int dupText(char **destination, const char *text) {
  size_t size = strlen(text) + 1;
  *destination = static_cast<char *>(malloc(size));
  if (*destination == nullptr) {
    puts("Out of memory.");
    return 0;
  }
  memcpy(*destination, text, size);
  return 1;
}

void freeOidTable() {
  OidRecord *record = oidTable;
  while (record != nullptr) {
    OidRecord *next = record->nextRecord;
    free(record->comment);
    free(record->description);
    free(record);
    record = next;
  }
  oidTable = nullptr;
}

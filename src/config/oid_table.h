// The table of known object identifiers.
#pragma once

#include <cstdint>

struct OidRecord {
  OidRecord *nextRecord;
  uint8_t encodedOid[40];  // 0x06, length octet, content octets
  int32_t encodedLength;   // octets held in encodedOid, tag and length included
  char *comment;
  char *description;
  int32_t warning;
};

// Head of the list, in the order the records were read; null while empty.
extern OidRecord *oidTable;

// The first record whose content octets equal content, or null.
OidRecord *findOidRecord(const uint8_t *content, int32_t contentLength);

// Stores a heap copy of text at destination; 1, or 0 after "Out of memory.".
int dupText(char **destination, const char *text);

// Releases every record.
void freeOidTable();

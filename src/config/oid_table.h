// The table of known object identifiers.
#pragma once

#include <cstddef>
#include <cstdint>

// The members are ordered so that none needs padding: the shipped database holds thousands of
// records, and every page of memory they fill is one more for the system to give the process.
struct OidRecord {
  OidRecord *nextRecord;
  char *comment;
  char *description;
  int32_t encodedLength;  // octets held in encodedOid, tag and length included
  int32_t warning;
  int32_t validity;  // the encoding's check, made at the first need: 0 not yet, 1 valid, 2 not
  uint8_t encodedOid[40];  // 0x06, length octet, content octets
};

// Head of the list, in the order the records were read; null while empty.
extern OidRecord *oidTable;

// The first record whose content octets equal content, or null.
OidRecord *findOidRecord(const uint8_t *content, int32_t contentLength);

// Stores a heap copy of text at destination; 1, or 0 after "Out of memory.".
int dupText(char **destination, const char *text);

// A zero-filled record from the table's own storage, or null when there is no memory. The
// storage is released by freeOidTable, with the records and texts taken from it.
OidRecord *newOidRecord();

// Stores a copy of the length characters at text, and a terminating zero, in the table's own
// storage at destination; 1, or 0 after "Out of memory.".
int storeOidText(char **destination, const char *text, size_t length);

// Room for size characters in the table's storage, for the text of a file that records will
// point into; null when there is no memory. It is released with the table.
char *newOidTextArea(size_t size);

// Gives the area last taken by newOidTextArea (nothing taken from the storage since) newSize
// characters, its first oldSize kept: its new place, or null when there is no memory (the area
// then stays as it was).
char *growOidTextArea(char *area, size_t oldSize, size_t newSize);

// Releases every record: those from the table's storage with it, any other with free, and the
// same for their texts.
void freeOidTable();

// Placeholder until the OID table lands.
#include "config/oid_table.h"

OidRecord *oidTable = nullptr;
OidRecord *findOidRecord(const uint8_t *, int32_t) { return nullptr; }
int dupText(char **, const char *) { return 0; }
void freeOidTable() {}

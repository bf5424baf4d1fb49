// The OID configuration file reader.
#pragma once

#include <cstdio>

#include "config/oid_table.h"

extern int configLineNumber;

// Loads a configuration file, appending to oidTable. 1 on success (or a default file that cannot
// be opened), 0 on any error (a message has been printed).
int loadOidConfig(const char *path, int isDefault);

// Reads one line into the 512-byte buffer line; 1 for a line, 0 for a bad line or a read error.
int readConfigLine(FILE *file, char *line);

int encodeDottedOid(OidRecord *record, const char *value);
int parseHexOid(OidRecord *record, const char *value);

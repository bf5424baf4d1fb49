// The OID configuration file reader.
#pragma once

#include <cstdio>

#include "config/oid_table.h"

// Size of the line buffer that readConfigLine fills, its terminating zero included.
constexpr int CONFIG_LINE_SIZE = 512;

// Number of the configuration line being read, from 1 in each file.
extern int configLineNumber;

// Loads a configuration file, appending to oidTable. 1 on success (or a default file that cannot
// be opened), 0 on any error (a message has been printed).
// Opens a configuration file for reading, or null. A directory cannot be read as one: it counts as
// a file that cannot be opened (fopen would accept it here and the first read would fail).
FILE *openConfigFile(const char *path);

int loadOidConfig(const char *path, int isDefault);

// Reads one line into the 512-byte buffer line; 1 for a line, 0 for a bad line or a read error.
// Leading blanks and trailing spaces are dropped; a comment line comes back empty.
int readConfigLine(FILE *file, char *line);

// Fills the record's encoding from arcs written as decimal numbers separated by single spaces.
// 1, or 0 after a message.
int encodeDottedOid(OidRecord *record, const char *value);

// Fills the record's encoding from its octets written as two-digit hex groups ("06 03 55 04 03").
// 1, or 0 after a message.
int parseHexOid(OidRecord *record, const char *value);

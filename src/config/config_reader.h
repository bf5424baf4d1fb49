// The OID configuration file reader.
#pragma once

#include <cstddef>
#include <cstdio>

#include "config/oid_table.h"
#include "platform/platform.h"

// A line may hold one character fewer than this after its leading blanks.
constexpr int CONFIG_LINE_SIZE = 512;

// Number of the configuration line being read, from 1 in each file.
extern int configLineNumber;

// Opens a configuration file for reading, or null. A directory cannot be read as one: it counts as
// a file that cannot be opened (fopen would accept it here and the first read would fail). With
// info, what one look at the open file told is stored there.
FILE *openConfigFile(const char *path, PlatformFileInfo *info = nullptr);

// Loads a configuration file, appending to oidTable. 1 on success (or a default file that cannot
// be opened), 0 on any error (a message has been printed).
int loadOidConfig(const char *path, int isDefault);

// The same for a file opened by openConfigFile (info as it gave it), which it closes.
int loadOpenedOidConfig(FILE *file, const PlatformFileInfo *info);

// The text of a configuration file in memory, read a line at a time where it lies.
struct ConfigText {
  char *next;      // the first character not yet read
  char *end;       // one past the last character
  int readFailed;  // the file could not be read further than end
  int atEnd;       // a character was looked for at end (nothing more can be read)
};

// A text over the length characters at characters; readFailed when reading stopped at a failure.
ConfigText configTextOf(char *characters, size_t length, int readFailed);

// Reads one line where it lies: *line points at its first character after the leading blanks
// and *length counts its characters, trailing spaces dropped; a comment line comes back empty.
// The character at (*line)[*length] has been read (or is end), so that the caller may put a
// terminating zero there. 1 for a line, 0 for a bad line (a message has been printed) or a line
// that runs into a read failure.
int readConfigLine(ConfigText *text, char **line, int *length);

// Fills the record's encoding from arcs written as decimal numbers separated by single spaces.
// 1, or 0 after a message.
int encodeDottedOid(OidRecord *record, const char *value);

// Fills the record's encoding from its octets written as two-digit hex groups ("06 03 55 04 03").
// 1, or 0 after a message.
int parseHexOid(OidRecord *record, const char *value);

// Placeholder until the configuration reader lands.
#include "config/config_reader.h"

int configLineNumber = 0;
int loadOidConfig(const char *, int) { return 1; }
int readConfigLine(FILE *, char *) { return 0; }
int encodeDottedOid(OidRecord *, const char *) { return 0; }
int parseHexOid(OidRecord *, const char *) { return 0; }

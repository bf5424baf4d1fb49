// Placeholder until the configuration search lands.
#include "config/config_search.h"

int locateOidConfig(const char *) { return 1; }
int configFileExists(const char *) { return 0; }
void expandSearchEntry(char *candidate, const char *) { candidate[0] = '\0'; }

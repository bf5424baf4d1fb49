// Several files named on one command line: each dumped in turn as if it were named alone.
#pragma once

#include "cli/run_settings.h"

// Each file in turn with the same options, under a line with its name; then the totals. Output
// that cannot be written ends the run at that file. Returns the run's exit status.
int dumpFiles(char **names, int count, RunSettings *run);

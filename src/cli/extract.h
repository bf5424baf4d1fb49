// -f: the item at the start offset copied, header and content, into a file of its own.
#pragma once

#include <cstdio>

#include "cli/run_settings.h"

// No -f file may be the input itself. Returns -1 to go on, or the exit status.
int checkExtractionTargets(FILE *input, const RunSettings *run);

// -f needs an input that can go back after the copy, and must not empty the input itself.
// Returns -1 to go on, or the exit status.
int checkExtraction(FILE *input, const RunSettings *run);

// Copies the item at the input's position into the -f files; the caller then puts the input back
// at the start offset. Returns -1 when the copy is made, or the exit status.
int extractItem(FILE *input, const RunSettings *run);

// Closes the extraction file under way and removes it, for a run stopped in the middle of the
// copy (a device named with -f is left alone).
void discardExtraction();

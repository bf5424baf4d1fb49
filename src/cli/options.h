// The command line read into the dump options and the run's settings.
#pragma once

#include "cli/run_settings.h"

// --json among the options: the JSON writer renders the walk, and the text writer is muted. Known
// before any option is read, so that the configuration's notices of -c are held for the JSON.
void selectJsonOutput(int argc, char **argv);

// The input a run refused before any input was opened is reported for: "-" when the options
// name standard input, else the first file named ("" when none is).
const char *firstInputName(int argc, char **argv);

// Reads the options from argv[*argIndex] on, leaving *argIndex at the first file argument.
// Returns -1 to go on, or the exit status when the run ends here.
int readOptions(int argc, char **argv, RunSettings *run, int *argIndex);

// With --json, options of the text layout are refused; -s keeps standard output for the JSON
// and lists the findings alone. Returns -1 to go on, or the exit status.
int checkJsonOptions(const RunSettings *run);

// With --json -s standard output still holds the JSON, the objects listing the findings alone.
void routeJsonOutput(const RunSettings *run);

// The file arguments left after the options: none after "-", else at least one, no option among
// them unless the options were ended, and a single one with -f. Returns -1 to go on, or the exit
// status.
int checkFileArguments(int argc, char **argv, int argIndex, const RunSettings *run);

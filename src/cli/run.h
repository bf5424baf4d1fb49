// The dump run: options, configuration, input, extraction, walk, trailing data, summary.
#pragma once

#include <cstdint>

#include "cli/run_settings.h"

// Runs the program on a command line and returns the exit status.
int runQuorvane(int argc, char **argv);

// Puts every global of the run back to its start state (for running several dumps in one process).
void resetRunState();

// Closes the input and releases the OID table that a run stopped early through endRun left behind.
void releaseRunResources();

// The input's dump, standard input or the named file, up to its exit status; with --json in an
// object of its own, or one per PEM block.
int dumpNamedInput(const char *name, RunSettings *run);

// The summary line "W warnings, E errors." on standard error (after an empty line, unless -s),
// with several files after the file's name.
void writeSummaryLine(const RunSettings *run, int64_t warnings, int64_t errors);

// Closes the input that a dump stopped early through endRun left open, if any.
void closeRunInput();

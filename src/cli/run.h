// The dump run: options, configuration, input, extraction, walk, trailing data, summary.
#pragma once

// Runs the program on a command line and returns the exit status.
int runQuorvane(int argc, char **argv);

// Puts every global of the run back to its start state (for running several dumps in one process).
void resetRunState();

// Closes the input and releases the OID table that a run stopped early through endRun left behind.
void releaseRunResources();

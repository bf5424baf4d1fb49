// PEM and bare base64 input (--pem): each block is decoded into an anonymous temporary file,
// which is dumped as a DER file with the same options would be.
#pragma once

#include <cstdio>

// Dumps one block's decoded octets, given as a seekable file at its start; name is the input's
// name on the command line. Returns -1 when the dump is complete, or the exit status with which
// the run ends there.
using BlockDump = int (*)(FILE *decoded, const char *name, void *context);

// Reads the text of input (named name on the command line, "-" for standard input) and calls
// dumpBlock for each block in turn, each as a run of its own: the dump options as they are now,
// offsets from 0. With two or more blocks, each is preceded by the line "PEM block N: LABEL".
// Returns -1 when every block was dumped (the run goes on to its summary), or the exit status
// with which the run ends.
int dumpPemText(FILE *input, const char *name, BlockDump dumpBlock, void *context);

// Closes the temporary file of a block whose dump was stopped early through endRun.
void releasePemBlock();

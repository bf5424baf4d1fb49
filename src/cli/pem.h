// PEM and bare base64 input (--pem): each block is checked, then decoded into the dump, which
// reads it as a file with the same octets would be read.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

// Dumps one block's decoded octets, given as an input attached at its start (core/input.h);
// seekable tells whether offsets in it are reached as in a file. Returns -1 when the dump is
// complete, or the exit status with which the run ends there.
using BlockDump = int (*)(FILE *block, int seekable, void *context);

// Reads the text of input (named name on the command line, "-" for standard input) and calls
// dumpBlock for each block in turn, each as a run of its own: the dump options as they are now,
// offsets from 0. With two or more blocks, each is preceded by the line "PEM block N: LABEL".
// intoFile: each block's octets go into a temporary file first (-f reads its item twice). Text
// that cannot be read twice (a pipe) has each block's octets held in memory instead, and only a
// block too large for that in a temporary file. Returns -1 when every block was dumped, or a bad
// block was met after others were dumped (it is counted as one error), so that the run goes on
// to its summary; else the exit status with which the run ends.
int dumpPemText(FILE *input, const char *name, bool intoFile, BlockDump dumpBlock, void *context);

// The number and label of the block being dumped, or of the block a refusal concerns (number 0
// when the text holds none).
int32_t currentPemBlockNumber();
const std::string &currentPemBlockLabel();

// Closes the temporary file of a block whose dump was stopped early through endRun.
void releasePemBlock();

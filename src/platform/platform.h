// The small interface to the operating system. One implementation file per platform.
#pragma once

#include <cstdint>
#include <cstdio>

// Width of the console in columns, or 0 when it cannot be found (output redirected).
int platformConsoleWidth();

// Reopens standard output on the null device (output discarded).
void platformDiscardStdout();

// Prepares standard input for binary reads.
void platformBinaryStdin();

// Full path of the running program file into buffer; 1 on success, 0 on failure.
int platformProgramFile(char *buffer, int size);

// The separator between a directory and a file name.
char platformPathSeparator();

// 1 when a program started by a name without a directory part may have been taken from the
// current directory; 0 where such a name was always found through PATH.
int platformBareNameMayBeCurrentDirectory();

// Writes one character (a Unicode code point) to stream at the current place in the line.
void platformWriteWideChar(FILE *stream, uint32_t character);

// Writes a TeletexString octet that is shown as itself.
void platformWriteTeletexOctet(FILE *stream, int octet);

// The process exit status for an error count.
int platformExitStatus(int32_t errorCount);

// The small interface to the operating system. One implementation file per platform.
#pragma once

#include <cstdint>
#include <cstdio>

// Width of the console in columns, or 0 when it cannot be found (output redirected).
int platformConsoleWidth();

// A stream open for writing on the null device (where discarded output goes), or null.
FILE *platformOpenNullOutput();

// Opens the null device read-only on each of the standard descriptors 0, 1 and 2 that is closed,
// so that no file the program opens takes its place: a write to such standard output or standard
// error then fails, as it should, instead of landing in that file. Called before anything is
// opened.
void platformGuardStandardDescriptors();

// Prepares an input just opened (standard input or a named file) for binary reads, before anything
// is read from it.
void platformPrepareInput(FILE *input);

// Moves a file's position as fseek does, with an offset of 64 bits whatever the width of long.
// Returns 0 on success.
int platformSeek(FILE *file, int64_t offset, int whence);

// A file's position as ftell gives it, in 64 bits; -1 on failure.
int64_t platformTell(FILE *file);

// Reads up to count octets of a stream that cannot seek, no more than are there now (a pipe or a
// terminal gives what its writer has written, waiting only while nothing is there): returns how
// many, 0 at its end, -1 when the read fails (errno says why).
long platformReadAvailable(FILE *input, uint8_t *buffer, size_t count);

// What an open file is.
enum PlatformFileKind { FILE_KIND_REGULAR, FILE_KIND_DIRECTORY, FILE_KIND_OTHER };
int platformFileKind(FILE *file);

// 1 when path names the very file that is open as file (the same file, whatever the spelling of
// the path, links included), 0 when it names another file or none.
int platformSameFile(FILE *file, const char *path);

// A new anonymous temporary file open for update in binary mode, removed when it is closed or the
// process ends; null on failure (errno says why). On Linux it is made in the directory that
// TMPDIR names, else /tmp; on Windows in the user's temporary directory.
FILE *platformTempFile();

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

// The process exit status for an error count: the count where the system's status holds it, else
// its largest value, so that no count reads as success.
int platformExitStatus(int64_t errorCount);

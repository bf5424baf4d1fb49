// The small interface to the operating system. One implementation file per platform.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

// Width of the console in columns, or 0 when it cannot be found (output redirected).
int platformConsoleWidth();

// A stream open for writing on the null device (where discarded output goes), or null.
FILE *platformOpenNullOutput();

// Opens the null device read-only on each of the standard descriptors 0, 1 and 2 that is closed,
// so that no file the program opens takes its place: a write to such standard output or standard
// error then fails, as it should, instead of landing in that file. Called before anything is
// opened.
void platformGuardStandardDescriptors();

// 1 when the program was started with its standard input closed (the shell's <&-): reading it
// is then a failure with EBADF, not an empty input.
int platformStandardInputClosed();

// What an open file is.
enum PlatformFileKind { FILE_KIND_REGULAR, FILE_KIND_DIRECTORY, FILE_KIND_OTHER };

// An open file as one look at it tells: its kind, whether it is a pipe, its size when it is a
// regular file (else 0).
struct PlatformFileInfo {
  int kind;
  bool pipe;
  int64_t size;
};

// Fills info for an open file in one call to the system; 0 when it cannot be looked at (a
// stream without a descriptor of its own): kind FILE_KIND_OTHER then.
int platformDescribeFile(FILE *file, PlatformFileInfo *info);

// Prepares an input just opened (standard input or a named file), as described, for binary reads,
// before anything is read from it.
void platformPrepareInput(FILE *input, const PlatformFileInfo *info);

// Reads up to count octets of a regular file from offset, whatever the stream's own position,
// which the read does not use: returns how many, fewer only at the end of the file, -1 when the
// read fails (errno says why). The stream's buffer is not used: only this reads the file.
long platformReadAt(FILE *file, int64_t offset, uint8_t *buffer, size_t count);

// Moves a file's position as fseek does, with an offset of 64 bits whatever the width of long.
// Returns 0 on success.
int platformSeek(FILE *file, int64_t offset, int whence);

// A file's position as ftell gives it, in 64 bits; -1 on failure.
int64_t platformTell(FILE *file);

// Reads up to count octets of a stream that cannot seek, no more than are there now (a pipe or a
// terminal gives what its writer has written, waiting only while nothing is there): returns how
// many, 0 at its end, -1 when the read fails (errno says why).
long platformReadAvailable(FILE *input, uint8_t *buffer, size_t count);

// Asks for a larger buffer of the pipe a stream reads, where the system has one to give: its
// writer then runs further ahead, and the reader waits for it less often. Nothing for any other
// stream, and nothing where it is refused.
void platformWidenPipe(FILE *input);

int platformFileKind(FILE *file);

// 1 when what is written on one stream and on the other may meet in one place where their order
// shows (the same terminal, file or pipe), 0 when it cannot (different places, or both the null
// device).
int platformStreamsMeet(FILE *one, FILE *other);

// 1 when path names the very file that is open as file (the same file, whatever the spelling of
// the path, links included), 0 when it names another file or none.
int platformSameFile(FILE *file, const char *path);

// A new anonymous temporary file open for update in binary mode, removed when it is closed or the
// process ends; null on failure (errno says why). On Linux it is made in the directory that
// TMPDIR names, else /tmp; on Windows in the user's temporary directory.
FILE *platformTempFile();

// A file written under a new name beside the file it is to replace, then put in its place in one
// step, so that a reader sees the old content or the new one, never a part, and a write that
// fails or is given up leaves the old file (or none) as it was.
struct PlatformReplacement {
  std::string tempPath;    // the new file's name; empty when the target is written in place
  std::string targetPath;  // what the new file is renamed to (a symbolic link's target resolved)
};

// Opens the new file for writing in binary mode, in the target's folder. An existing target that
// is no plain file (a device, a FIFO) cannot be replaced: it is opened and written in place. Null
// when the file cannot be made (errno says why: EISDIR for a target that is a directory).
FILE *platformBeginReplacement(const char *target, PlatformReplacement *replacement);

// Puts the new file, written and closed, in the target's place. Returns 1, or 0 with errno set
// (the new file is then still there, for platformAbandonReplacement).
int platformCommitReplacement(const PlatformReplacement *replacement);

// Removes the new file of a replacement given up (closed first); the target is left as it was.
void platformAbandonReplacement(const PlatformReplacement *replacement);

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

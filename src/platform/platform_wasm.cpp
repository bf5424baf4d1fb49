// The layer for WebAssembly in a browser or worker. The page writes each input into the
// module's in-memory file system and reads standard output and standard error back from it;
// there is no terminal, no pipe, no environment worth reading and no program file on disk. The
// OID database is put into that file system at build time, at /quorvane.cfg, beside the name
// this layer gives the running program.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/platform.h"

// The program file the configuration search looks beside: the database lies at /quorvane.cfg.
static const char PROGRAM_FILE[] = "/quorvane";

// No console: the page sets a width with -w or takes the default.
int platformConsoleWidth() {
  return 0;
}

FILE *platformOpenNullOutput() {
  return fopen("/dev/null", "w");
}

// The page opens all three standard streams before the program starts.
void platformGuardStandardDescriptors() {}

// The page never closes standard input: an input of its own is always there.
int platformStandardInputClosed() {
  return 0;
}

// Inputs are files in memory: binary, seekable, read at once.
void platformPrepareInput(FILE *, const PlatformFileInfo *) {}

// Nothing here waits for a writer: a read gives what the file in memory holds.
long platformReadAvailable(FILE *input, uint8_t *buffer, size_t count) {
  size_t got = fread(buffer, 1, count, input);
  return got == 0 && ferror(input) ? -1 : static_cast<long>(got);
}

// Standard output and standard error are files of their own that the page reads apart.
int platformStreamsMeet(FILE *, FILE *) {
  return 0;
}

int platformProgramFile(char *buffer, int size) {
  if (size < static_cast<int>(sizeof(PROGRAM_FILE))) {
    return 0;
  }
  memcpy(buffer, PROGRAM_FILE, sizeof(PROGRAM_FILE));
  return 1;
}

// The page always names the program with a bare name, never found in a current directory.
int platformBareNameMayBeCurrentDirectory() {
  return 0;
}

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

int platformDescribeFile(FILE *file, PlatformFileInfo *info) {
  *info = PlatformFileInfo{FILE_KIND_OTHER, false, 0};
  struct stat status;
  int fd = fileno(file);
  if (fd < 0 || fstat(fd, &status) != 0) {
    return 0;
  }
  if (S_ISREG(status.st_mode)) {
    info->kind = FILE_KIND_REGULAR;
    info->size = static_cast<int64_t>(status.st_size);
  } else if (S_ISDIR(status.st_mode)) {
    info->kind = FILE_KIND_DIRECTORY;
  }
  return 1;
}

// Inputs are files in memory: binary, seekable, read at once.
void platformPrepareInput(FILE *, const PlatformFileInfo *) {}

long platformReadAt(FILE *file, int64_t offset, uint8_t *buffer, size_t count) {
  return static_cast<long>(pread(fileno(file), buffer, count, static_cast<off_t>(offset)));
}

// Nothing here waits for a writer: a read gives what the file in memory holds.
long platformReadAvailable(FILE *input, uint8_t *buffer, size_t count) {
  size_t got = fread(buffer, 1, count, input);
  return got == 0 && ferror(input) ? -1 : static_cast<long>(got);
}

void platformWidenPipe(FILE *) {}

int platformSeek(FILE *file, int64_t offset, int whence) {
  return fseeko(file, static_cast<off_t>(offset), whence);
}

int64_t platformTell(FILE *file) {
  return static_cast<int64_t>(ftello(file));
}

int platformFileKind(FILE *file) {
  struct stat status;
  if (fstat(fileno(file), &status) != 0) {
    return FILE_KIND_OTHER;
  }
  if (S_ISREG(status.st_mode)) {
    return FILE_KIND_REGULAR;
  }
  return S_ISDIR(status.st_mode) ? FILE_KIND_DIRECTORY : FILE_KIND_OTHER;
}

// Standard output and standard error are files of their own that the page reads apart.
int platformStreamsMeet(FILE *, FILE *) {
  return 0;
}

int platformSameFile(FILE *file, const char *path) {
  struct stat opened;
  struct stat named;
  if (fstat(fileno(file), &opened) != 0 || stat(path, &named) != 0) {
    return 0;
  }
  return opened.st_dev == named.st_dev && opened.st_ino == named.st_ino ? 1 : 0;
}

int platformProgramFile(char *buffer, int size) {
  if (size < static_cast<int>(sizeof(PROGRAM_FILE))) {
    return 0;
  }
  memcpy(buffer, PROGRAM_FILE, sizeof(PROGRAM_FILE));
  return 1;
}

char platformPathSeparator() {
  return '/';
}

// The page always names the program with a bare name, never found in a current directory.
int platformBareNameMayBeCurrentDirectory() {
  return 0;
}

// Text goes out UTF-8 encoded, as the page decodes it.
void platformWriteWideChar(FILE *stream, uint32_t character) {
  if (character < 0x80) {
    putc(static_cast<int>(character), stream);
  } else if (character < 0x800) {
    putc(0xC0 | static_cast<int>(character >> 6), stream);
    putc(0x80 | static_cast<int>(character & 0x3F), stream);
  } else if (character < 0x10000) {
    putc(0xE0 | static_cast<int>(character >> 12), stream);
    putc(0x80 | static_cast<int>((character >> 6) & 0x3F), stream);
    putc(0x80 | static_cast<int>(character & 0x3F), stream);
  } else {
    putc(0xF0 | static_cast<int>(character >> 18), stream);
    putc(0x80 | static_cast<int>((character >> 12) & 0x3F), stream);
    putc(0x80 | static_cast<int>((character >> 6) & 0x3F), stream);
    putc(0x80 | static_cast<int>(character & 0x3F), stream);
  }
}

// An octet with the eighth bit set is a Latin-1 character, as on Linux.
void platformWriteTeletexOctet(FILE *stream, int octet) {
  platformWriteWideChar(stream, static_cast<uint32_t>(octet & 0xFF));
}

// The status is reported as on POSIX systems, capped at 255.
int platformExitStatus(int64_t errorCount) {
  if (errorCount < 0) {
    return 255;
  }
  return errorCount > 255 ? 255 : static_cast<int>(errorCount);
}

// In the in-memory /tmp, removed from it at once.
FILE *platformTempFile() {
  char path[] = "/tmp/quorvane-XXXXXX";
  int descriptor = mkstemp(path);
  if (descriptor < 0) {
    return nullptr;
  }
  unlink(path);
  FILE *file = fdopen(descriptor, "w+b");
  if (file == nullptr) {
    int error = errno;
    close(descriptor);
    errno = error;
  }
  return file;
}

// The in-memory file system renames in one step like any other: the replacement is written beside
// its target under a name of its own and renamed over it.
FILE *platformBeginReplacement(const char *target, PlatformReplacement *replacement) {
  replacement->targetPath = target;
  replacement->tempPath = replacement->targetPath + ".quorvane-XXXXXX";
  struct stat existing;
  if (stat(target, &existing) == 0 && S_ISDIR(existing.st_mode)) {
    errno = EISDIR;
    return nullptr;
  }
  int descriptor = mkstemp(&replacement->tempPath[0]);
  if (descriptor < 0) {
    return nullptr;
  }
  FILE *file = fdopen(descriptor, "wb");
  if (file == nullptr) {
    int error = errno;
    close(descriptor);
    unlink(replacement->tempPath.c_str());
    errno = error;
  }
  return file;
}

int platformCommitReplacement(const PlatformReplacement *replacement) {
  return rename(replacement->tempPath.c_str(), replacement->targetPath.c_str()) == 0 ? 1 : 0;
}

void platformAbandonReplacement(const PlatformReplacement *replacement) {
  unlink(replacement->tempPath.c_str());
}

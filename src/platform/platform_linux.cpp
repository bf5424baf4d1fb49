// The Linux layer: the terminal, the standard descriptors and pipes. Files, positions and names
// are the POSIX layer's (platform_posix.cpp).
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/platform.h"

int platformConsoleWidth() {
  struct winsize size;
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) {
    return size.ws_col;
  }
  return 0;
}

FILE *platformOpenNullOutput() {
  return fopen("/dev/null", "w");
}

// Standard input was found closed before the null device took its place.
static bool standardInputClosed = false;

void platformGuardStandardDescriptors() {
  for (int fd = 0; fd <= 2; fd++) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) {
      continue;
    }
    standardInputClosed = standardInputClosed || fd == 0;
    // The lowest free descriptor is the one just found closed.
    int opened = open("/dev/null", O_RDONLY);
    if (opened >= 0 && opened != fd) {
      dup2(opened, fd);
      close(opened);
    }
  }
}

int platformStandardInputClosed() {
  return standardInputClosed ? 1 : 0;
}

// There is no text mode here, and the stream's buffer survives a failed seek. A pipe is given a
// larger buffer where the system allows it, so that its writer and the dump take turns less
// often.
void platformPrepareInput(FILE *input, const PlatformFileInfo *info) {
  if (info->pipe) {
    fcntl(fileno(input), F_SETPIPE_SZ, 1 << 20);
  }
}

// A stream without a descriptor of its own (a memory stream) is read through its FILE.
long platformReadAvailable(FILE *input, uint8_t *buffer, size_t count) {
  int fd = fileno(input);
  if (fd < 0) {
    size_t got = fread(buffer, 1, count, input);
    return got == 0 && ferror(input) ? -1 : static_cast<long>(got);
  }
  for (;;) {
    ssize_t got = read(fd, buffer, count);
    if (got >= 0 || errno != EINTR) {
      return static_cast<long>(got);
    }
  }
}

int platformStreamsMeet(FILE *one, FILE *other) {
  struct stat first;
  struct stat second;
  if (fstat(fileno(one), &first) != 0 || fstat(fileno(other), &second) != 0) {
    return 1;
  }
  if (first.st_dev != second.st_dev || first.st_ino != second.st_ino) {
    return 0;
  }
  struct stat null;
  const bool toNull = S_ISCHR(first.st_mode) && stat("/dev/null", &null) == 0 &&
                      S_ISCHR(null.st_mode) && null.st_rdev == first.st_rdev;
  return toNull ? 0 : 1;
}

int platformProgramFile(char *buffer, int size) {
  if (size <= 1) {
    return 0;
  }
  ssize_t got = readlink("/proc/self/exe", buffer, static_cast<size_t>(size - 1));
  if (got <= 0 || got >= size - 1) {
    return 0;
  }
  buffer[got] = '\0';
  return 1;
}

// The shell runs a name without a '/' only from the directories of PATH, never from the current
// directory (unless PATH names it, and then the program file's own directory finds it too).
int platformBareNameMayBeCurrentDirectory() {
  return 0;
}

// Positions in files of any size, off_t being 64 bits wide even on a 32-bit system.
#define _FILE_OFFSET_BITS 64

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>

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
  info->pipe = S_ISFIFO(status.st_mode);
  return 1;
}

// There is no text mode here, and the stream's buffer survives a failed seek. A pipe is given a
// larger buffer where the system allows it, so that its writer and the dump take turns less
// often.
void platformPrepareInput(FILE *input, const PlatformFileInfo *info) {
  if (info->pipe) {
    fcntl(fileno(input), F_SETPIPE_SZ, 1 << 20);
  }
}

long platformReadAt(FILE *file, int64_t offset, uint8_t *buffer, size_t count) {
  for (;;) {
    ssize_t got = pread(fileno(file), buffer, count, static_cast<off_t>(offset));
    if (got >= 0 || errno != EINTR) {
      return static_cast<long>(got);
    }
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

void platformWidenPipe(FILE *input) {
#ifdef F_SETPIPE_SZ
  // 1 MiB: as much as an unprivileged process may ask for by default.
  constexpr int PIPE_BUFFER_SIZE = 1 << 20;
  const int fd = fileno(input);
  struct stat status;
  if (fd >= 0 && fstat(fd, &status) == 0 && S_ISFIFO(status.st_mode)) {
    fcntl(fd, F_SETPIPE_SZ, PIPE_BUFFER_SIZE);
  }
#else
  (void)input;
#endif
}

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

int platformSameFile(FILE *file, const char *path) {
  struct stat opened;
  struct stat named;
  if (fstat(fileno(file), &opened) != 0 || stat(path, &named) != 0) {
    return 0;
  }
  return opened.st_dev == named.st_dev && opened.st_ino == named.st_ino ? 1 : 0;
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

char platformPathSeparator() {
  return '/';
}

// The shell runs a name without a '/' only from the directories of PATH, never from the current
// directory (unless PATH names it, and then the program file's own directory finds it too).
int platformBareNameMayBeCurrentDirectory() {
  return 0;
}

// There is no 16-bit text mode here: the character is written UTF-8 encoded among the 8-bit text.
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

// An octet with the eighth bit set is a Latin-1 character: written as its UTF-8 encoding.
void platformWriteTeletexOctet(FILE *stream, int octet) {
  platformWriteWideChar(stream, static_cast<uint32_t>(octet & 0xFF));
}

// POSIX statuses are 8 bits: cap the count so that 256 errors do not read as success.
int platformExitStatus(int64_t errorCount) {
  if (errorCount < 0 || errorCount > 255) {
    return 255;
  }
  return static_cast<int>(errorCount);
}

// In the directory TMPDIR names (/tmp when it names none), removed from it at once.
FILE *platformTempFile() {
  const char *directory = getenv("TMPDIR");
  if (directory == nullptr || directory[0] == '\0') {
    directory = "/tmp";
  }
  std::string path = std::string(directory) + "/quorvane-XXXXXX";
  int descriptor = mkstemp(&path[0]);
  if (descriptor < 0) {
    return nullptr;
  }
  unlink(path.c_str());
  FILE *file = fdopen(descriptor, "w+b");
  if (file == nullptr) {
    int error = errno;
    close(descriptor);
    errno = error;
  }
  return file;
}

// The folder part of a path, "." for a bare name.
static std::string folderOf(const std::string &path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) {
    return ".";
  }
  return slash == 0 ? "/" : path.substr(0, slash);
}

// A symbolic link is replaced where it points, so that the link stays a link.
static std::string resolvedTarget(const char *target) {
  struct stat link;
  char resolved[PATH_MAX];
  if (lstat(target, &link) == 0 && S_ISLNK(link.st_mode) && realpath(target, resolved) != nullptr) {
    return resolved;
  }
  return target;
}

FILE *platformBeginReplacement(const char *target, PlatformReplacement *replacement) {
  replacement->tempPath.clear();
  replacement->targetPath = resolvedTarget(target);
  struct stat existing;
  const bool exists = stat(replacement->targetPath.c_str(), &existing) == 0;
  if (exists && S_ISDIR(existing.st_mode)) {
    errno = EISDIR;
    return nullptr;
  }
  if (exists && !S_ISREG(existing.st_mode)) {
    return fopen(target, "wb");
  }
  std::string path = folderOf(replacement->targetPath) + "/.quorvane-XXXXXX";
  int descriptor = mkstemp(&path[0]);
  if (descriptor < 0) {
    return nullptr;
  }
  // The mode a file made by fopen would have, or the one the replaced file had.
  mode_t mask = umask(0);
  umask(mask);
  fchmod(descriptor, exists ? existing.st_mode & 07777 : 0666 & ~mask);
  FILE *file = fdopen(descriptor, "wb");
  if (file == nullptr) {
    int error = errno;
    close(descriptor);
    unlink(path.c_str());
    errno = error;
    return nullptr;
  }
  replacement->tempPath = path;
  return file;
}

int platformCommitReplacement(const PlatformReplacement *replacement) {
  if (replacement->tempPath.empty()) {
    return 1;
  }
  return rename(replacement->tempPath.c_str(), replacement->targetPath.c_str()) == 0 ? 1 : 0;
}

void platformAbandonReplacement(const PlatformReplacement *replacement) {
  if (!replacement->tempPath.empty()) {
    unlink(replacement->tempPath.c_str());
  }
}

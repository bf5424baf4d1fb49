#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <cerrno>
#include <cstdint>
#include <cwchar>
#include <string>

#include "platform/platform.h"

int platformConsoleWidth() {
  CONSOLE_SCREEN_BUFFER_INFO info;
  // Fails when standard output is not a console (redirected to a file or a pipe).
  if (!GetConsoleScreenBufferInfo(GetStdHandle(STD_OUTPUT_HANDLE), &info) || info.dwSize.X <= 0) {
    return 0;
  }
  return info.dwSize.X;
}

FILE *platformOpenNullOutput() {
  return fopen("nul", "w");
}

// The C runtime keeps descriptors 0, 1 and 2 reserved even when the process was started without
// standard handles, so no file it opens can take their place: nothing to do.
void platformGuardStandardDescriptors() {}

// A process started without a standard input handle has none to read.
int platformStandardInputClosed() {
  HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  return input == nullptr || input == INVALID_HANDLE_VALUE || _fileno(stdin) < 0 ? 1 : 0;
}

static HANDLE handleOf(FILE *file) {
  return reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)));
}

// In the default text mode the C runtime turns CR LF into LF and takes a 0x1A octet as the end of
// the input, which would silently corrupt DER read from a pipe or a redirected file.
// The C runtime also drops its read buffer on every seek, even one that fails, and a failed seek
// back is how a pipe is recognised: input that is not a disk file (a pipe, anonymous or named, a
// device), however it was opened, is therefore read unbuffered, so that no octet read ahead into
// the buffer is lost then.
int platformDescribeFile(FILE *file, PlatformFileInfo *info) {
  *info = PlatformFileInfo{FILE_KIND_OTHER, false, 0};
  HANDLE handle = handleOf(file);
  DWORD type = GetFileType(handle);
  info->pipe = type == FILE_TYPE_PIPE;
  LARGE_INTEGER size;
  if (type == FILE_TYPE_DISK && GetFileSizeEx(handle, &size)) {
    info->kind = FILE_KIND_REGULAR;
    info->size = size.QuadPart;
  }
  return 1;
}

// The file's position is moved only when it is not already where the read begins.
long platformReadAt(FILE *file, int64_t offset, uint8_t *buffer, size_t count) {
  if (_ftelli64(file) != offset && _fseeki64(file, offset, SEEK_SET) != 0) {
    return -1;
  }
  size_t got = fread(buffer, 1, count, file);
  return got == 0 && ferror(file) ? -1 : static_cast<long>(got);
}

void platformPrepareInput(FILE *input, const PlatformFileInfo *) {
  _setmode(_fileno(input), _O_BINARY);
  if (GetFileType(handleOf(input)) != FILE_TYPE_DISK) {
    setvbuf(input, nullptr, _IONBF, 0);
  }
}

// The input is read unbuffered (above), so nothing lies in the stream's buffer: the descriptor is
// read directly. A pipe whose writer has closed reads as its end.
long platformReadAvailable(FILE *input, uint8_t *buffer, size_t count) {
  unsigned int wanted = count > 0x40000000 ? 0x40000000 : static_cast<unsigned int>(count);
  return _read(_fileno(input), buffer, wanted);
}

// A pipe's buffer is set by its maker here.
void platformWidenPipe(FILE *) {}

// fopen refuses a directory here, so an open file is a disk file or something else.
// long is 32 bits wide here: the 64-bit calls of the C runtime are used.
int platformSeek(FILE *file, int64_t offset, int whence) {
  return _fseeki64(file, offset, whence);
}

int64_t platformTell(FILE *file) {
  return _ftelli64(file);
}

int platformFileKind(FILE *file) {
  return GetFileType(handleOf(file)) == FILE_TYPE_DISK ? FILE_KIND_REGULAR : FILE_KIND_OTHER;
}

// The order of the two streams' writes is kept as it is written: each line goes out at once.
int platformStreamsMeet(FILE *, FILE *) {
  return 1;
}

// A file is known by its volume and its file index, whatever path led to it.
int platformSameFile(FILE *file, const char *path) {
  BY_HANDLE_FILE_INFORMATION opened;
  if (!GetFileInformationByHandle(handleOf(file), &opened)) {
    return 0;
  }
  HANDLE named = CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                             nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (named == INVALID_HANDLE_VALUE) {
    return 0;
  }
  BY_HANDLE_FILE_INFORMATION other;
  int same = GetFileInformationByHandle(named, &other) &&
             other.dwVolumeSerialNumber == opened.dwVolumeSerialNumber &&
             other.nFileIndexHigh == opened.nFileIndexHigh &&
             other.nFileIndexLow == opened.nFileIndexLow;
  CloseHandle(named);
  return same ? 1 : 0;
}

int platformProgramFile(char *buffer, int size) {
  if (size <= 1) {
    return 0;
  }
  DWORD got = GetModuleFileNameA(nullptr, buffer, static_cast<DWORD>(size));
  // A result of size means the path was cut off to fit: not the program's path.
  if (got == 0 || got >= static_cast<DWORD>(size)) {
    return 0;
  }
  buffer[got] = '\0';
  return 1;
}

char platformPathSeparator() {
  return '\\';
}

// The command interpreter looks for a bare program name in the current directory before PATH.
int platformBareNameMayBeCurrentDirectory() {
  return 1;
}

// The stream is switched to 16-bit text mode for this one character. Buffered 8-bit text is
// flushed first, and the character itself before the mode goes back, so that neither kind of
// output is ever translated in the other mode.
void platformWriteWideChar(FILE *stream, uint32_t character) {
  fflush(stream);
  int previous = _setmode(_fileno(stream), _O_U16TEXT);
  if (character > 0xFFFF) {
    uint32_t offset = character - 0x10000;
    fputwc(static_cast<wchar_t>(0xD800 + (offset >> 10)), stream);
    fputwc(static_cast<wchar_t>(0xDC00 + (offset & 0x3FF)), stream);
  } else {
    fputwc(static_cast<wchar_t>(character), stream);
  }
  fflush(stream);
  if (previous != -1) {
    _setmode(_fileno(stream), previous);
  }
}

// The console shows the octet in its own code page.
void platformWriteTeletexOctet(FILE *stream, int octet) {
  putc(octet & 0xFF, stream);
}

// Windows exit statuses are 32 bits wide: the count is the status up to the largest positive one.
int platformExitStatus(int64_t errorCount) {
  if (errorCount < 0 || errorCount > INT32_MAX) {
    return INT32_MAX;
  }
  return static_cast<int>(errorCount);
}

// The C runtime's tmpfile() creates its file in the root of the current drive, which an ordinary
// user usually may not write; the user's temporary directory is used instead.
FILE *platformTempFile() {
  char directory[MAX_PATH + 1];
  char path[MAX_PATH + 1];
  DWORD length = GetTempPathA(sizeof(directory), directory);
  if (length == 0 || length > MAX_PATH || GetTempFileNameA(directory, "qv", 0, path) == 0) {
    errno = EACCES;
    return nullptr;
  }
  HANDLE handle = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    DeleteFileA(path);
    errno = EACCES;
    return nullptr;
  }
  int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_RDWR | _O_BINARY);
  if (descriptor < 0) {
    CloseHandle(handle);
    return nullptr;
  }
  FILE *file = _fdopen(descriptor, "w+b");
  if (file == nullptr) {
    _close(descriptor);
  }
  return file;
}

// The errno value of a failed Windows call, for the reasons the C runtime names.
static int errnoOfLastError() {
  switch (GetLastError()) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_DIRECTORY:
      return ENOENT;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return EEXIST;
    default:
      return EACCES;
  }
}

// The folder part of a path ("c:\\certs\\a.der", "c:a.der", "certs/a.der"), "." for a bare name.
static std::string folderOf(const std::string &path) {
  size_t end = path.find_last_of("/\\:");
  if (end == std::string::npos) {
    return ".";
  }
  // A drive's root or a drive's current folder keeps its separator or colon.
  if (end == 0 || path[end] == ':' || (end == 2 && path[1] == ':')) {
    return path.substr(0, end + 1);
  }
  return path.substr(0, end);
}

// What an existing target is: 0 none or a disk file, 1 a directory, 2 something else (a device).
static int existingKind(const char *target) {
  HANDLE handle = CreateFileA(target, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    return 0;
  }
  int kind = 0;
  BY_HANDLE_FILE_INFORMATION info;
  if (GetFileType(handle) != FILE_TYPE_DISK) {
    kind = 2;
  } else if (GetFileInformationByHandle(handle, &info) &&
             (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    kind = 1;
  }
  CloseHandle(handle);
  return kind;
}

// A name of its own in the folder, made by this process and number; created only if new.
FILE *platformBeginReplacement(const char *target, PlatformReplacement *replacement) {
  replacement->tempPath.clear();
  replacement->targetPath = target;
  const int kind = existingKind(target);
  if (kind == 1) {
    errno = EISDIR;
    return nullptr;
  }
  if (kind == 2) {
    return fopen(target, "wb");
  }
  std::string folder = folderOf(replacement->targetPath);
  if (folder.back() != '\\' && folder.back() != '/' && folder.back() != ':') {
    folder += '\\';
  }
  static unsigned serial = 0;
  for (int attempt = 0; attempt < 100; attempt++) {
    std::string path = folder + "quorvane-" + std::to_string(GetCurrentProcessId()) + "-" +
                       std::to_string(serial++) + ".tmp";
    int descriptor =
        _open(path.c_str(), _O_CREAT | _O_EXCL | _O_WRONLY | _O_BINARY, _S_IREAD | _S_IWRITE);
    if (descriptor < 0) {
      if (errno == EEXIST) {
        continue;
      }
      return nullptr;
    }
    FILE *file = _fdopen(descriptor, "wb");
    if (file == nullptr) {
      _close(descriptor);
      DeleteFileA(path.c_str());
      return nullptr;
    }
    replacement->tempPath = path;
    return file;
  }
  return nullptr;
}

int platformCommitReplacement(const PlatformReplacement *replacement) {
  if (replacement->tempPath.empty()) {
    return 1;
  }
  if (MoveFileExA(replacement->tempPath.c_str(), replacement->targetPath.c_str(),
                  MOVEFILE_REPLACE_EXISTING) == 0) {
    errno = errnoOfLastError();
    return 0;
  }
  return 1;
}

void platformAbandonReplacement(const PlatformReplacement *replacement) {
  if (!replacement->tempPath.empty()) {
    DeleteFileA(replacement->tempPath.c_str());
  }
}

// Finding the default configuration file: beside the program as invoked, in the fixed
// directories and $QUORVANE_PATH, in the program file's directory, then the current directory.
#include "config/config_search.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "config/config_reader.h"
#include "platform/platform.h"

static const char CONFIG_FILE_NAME[] = "quorvane.cfg";

// A directory part may be at most this long, so that the file name and its terminating zero still
// fit a candidate buffer.
constexpr size_t MAX_DIRECTORY_LENGTH = CONFIG_PATH_SIZE - sizeof(CONFIG_FILE_NAME);

// Tried in order. The Windows system directories stay in the list on every platform; where they
// do not exist they are simply not found.
static const char *const searchDirectories[] = {
    "c:\\windows\\",
    "c:\\winnt\\",
    "c:\\program files\\bin\\",
    "c:\\program files (x86)\\bin\\",
    "c:\\program files\\utilities\\",
    "c:\\program files (x86)\\utilities\\",
    "$QUORVANE_PATH/",
    nullptr,
};

int configFileExists(const char *path) {
  FILE *file = openConfigFile(path);
  if (file == nullptr) {
    return 0;
  }
  fclose(file);
  return 1;
}

static int isNameEnd(char c) {
  return c == '\0' || c == '/' || c == '.' || c == '$' || c == '~';
}

void expandSearchEntry(char *candidate, const char *entry) {
  char working[CONFIG_PATH_SIZE];
  snprintf(working, sizeof(working), "%s%s", entry, CONFIG_FILE_NAME);

  // Room is checked only where a value goes in: the rest of the working text always fits after
  // what has been built, since dropping a "$NAME" only shortens it.
  char result[CONFIG_PATH_SIZE];
  size_t built = 0;
  const char *p = working;
  while (*p != '\0') {
    if (*p != '$') {
      result[built++] = *p++;
      continue;
    }
    p++;
    size_t nameLength = 0;
    while (!isNameEnd(p[nameLength])) {
      nameLength++;
    }
    char name[CONFIG_PATH_SIZE];
    memcpy(name, p, nameLength);
    name[nameLength] = '\0';
    p += nameLength;
    // A value that would not fit counts as not set.
    const char *value = getenv(name);
    if (value != nullptr) {
      size_t valueLength = strlen(value);
      if (built + valueLength + strlen(p) + 1 <= CONFIG_PATH_SIZE) {
        memcpy(result + built, value, valueLength);
        built += valueLength;
      }
    }
  }
  result[built] = '\0';
  memcpy(candidate, result, built + 1);
}

// The last place where the program name begins, in lower or upper case, or null.
static const char *findProgramName(const char *path) {
  const char *match = nullptr;
  const char *from = path;
  for (;;) {
    const char *next = strstr(from, "quorvane");
    if (next == nullptr) {
      next = strstr(from, "QUORVANE");
    }
    if (next == nullptr) {
      return match;
    }
    match = next;
    from = next + 1;
  }
}

// The configuration file beside the program as it was invoked: the program name and everything
// after it replaced by the file name. 0 when the path holds no program name or is too long, and
// for a bare name where that says nothing of the current directory: a file lying there beside
// untrusted data must not name the OIDs of the dump.
static int candidateBesideProgram(char *candidate, const char *programPath) {
  if (programPath == nullptr || strlen(programPath) >= MAX_DIRECTORY_LENGTH) {
    return 0;
  }
  if (!platformBareNameMayBeCurrentDirectory() &&
      strchr(programPath, platformPathSeparator()) == nullptr) {
    return 0;
  }
  const char *match = findProgramName(programPath);
  if (match == nullptr) {
    return 0;
  }
  size_t directoryLength = static_cast<size_t>(match - programPath);
  memcpy(candidate, programPath, directoryLength);
  memcpy(candidate + directoryLength, CONFIG_FILE_NAME, sizeof(CONFIG_FILE_NAME));
  return 1;
}

// The configuration file in the directory of the running program file.
static int candidateInProgramDirectory(char *candidate) {
  if (!platformProgramFile(candidate, CONFIG_PATH_SIZE)) {
    return 0;
  }
  const char *separator = strrchr(candidate, platformPathSeparator());
  if (separator == nullptr) {
    return 0;
  }
  size_t position = static_cast<size_t>(separator - candidate);
  if (position >= MAX_DIRECTORY_LENGTH) {
    return 0;
  }
  memcpy(candidate + position + 1, CONFIG_FILE_NAME, sizeof(CONFIG_FILE_NAME));
  return 1;
}

// Loads candidate when it can be opened, into *result: 1 then, 0 when it cannot be opened (the
// search goes on).
static int loadIfPresent(const char *candidate, int *result) {
  PlatformFileInfo info;
  FILE *file = openConfigFile(candidate, &info);
  if (file == nullptr) {
    return 0;
  }
  *result = loadOpenedOidConfig(file, &info);
  return 1;
}

int locateOidConfig(const char *programPath) {
  char candidate[CONFIG_PATH_SIZE];
  int result = 0;
  if (candidateBesideProgram(candidate, programPath) && loadIfPresent(candidate, &result)) {
    return result;
  }
  for (int i = 0; searchDirectories[i] != nullptr; i++) {
    expandSearchEntry(candidate, searchDirectories[i]);
    if (loadIfPresent(candidate, &result)) {
      return result;
    }
  }
  if (candidateInProgramDirectory(candidate) && loadIfPresent(candidate, &result)) {
    return result;
  }
  // Not tried before: when it is not here either, the reader prints its notice.
  return loadOidConfig(CONFIG_FILE_NAME, 1);
}

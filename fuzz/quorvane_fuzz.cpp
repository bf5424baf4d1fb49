// libFuzzer target: the whole dump of one input under several option sets, in one process.
//
// The input is written to a memory file that the run opens by path, as it would open a file on
// disk; one option set feeds it through a pipe instead, to walk the non-seekable paths. The sets
// marked "{two}" split it into two memory files named in one run (the first octet chooses where),
// to walk the several-file run: each file dumped after the other's stops, the state of one left
// behind for the next. The run's fatal stops come back here through the run-end handler instead
// of ending the process. The output of the sets with --json is kept and must be JSON Lines, one
// closed run object a line, however the run ended (fuzz/json_lines.h); any other fails the input.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cli/run.h"
#include "core/run_end.h"
#include "json_lines.h"

#ifndef QUORVANE_FUZZ_CFG
#error "QUORVANE_FUZZ_CFG must name the fuzz OID database"
#endif

// The option sets each input is dumped with. "{pipe}" marks a set whose input comes through a
// pipe on standard input, "{two}" one that ends with the paths of the two parts of the input;
// every other set ends with the input file's path.
static const char *const optionSets[][6] = {
    {nullptr},
    {"-e", nullptr},
    {"-hh", "-t", "-a", nullptr},
    {"-g", nullptr},
    {"-x", "-i", "-d", nullptr},
    {"-s", nullptr},
    {"-m3", "-w40", nullptr},
    {"-l", "-u", "-r", "-z", "-o", nullptr},
    {"-p", "-v", nullptr},
    {"-f/dev/null", "-h", nullptr},
    {"-2", "-w500", "-x", nullptr},
    {"{pipe}", "-t", "-a", "-", nullptr},
    {"{pipe}", "-hh", "-x", "-", nullptr},
    {"--pem", "-hh", nullptr},
    {"{pipe}", "--pem", "-v", "-", nullptr},
    {"{two}", "-hh", "-x", nullptr},
    {"{two}", "-s", "-2", "--pem", nullptr},
    {"--der", "-hh", "-t", nullptr},
    {"--der", "-s", nullptr},
    {"--der", "-g", "-m3", "-u", nullptr},
    {"--der", "-a", "-hh", nullptr},
    {"{pipe}", "--der", "-", nullptr},
    {"{two}", "--der", "-s", nullptr},
    {"--json", nullptr},
    {"--json", "-a", "-m3", "-ur", nullptr},
    {"--json", "-s", "--der", "-ezo", nullptr},
    {"--json", "--der", "-a", nullptr},
    {"{pipe}", "--json", "--pem", "-", nullptr},
    {"{two}", "--json", "--der", nullptr},
    {"{two}", "--json", "-s", "--pem", nullptr},
    {"--names", nullptr},
    {"--names", "--der", "-hh", "-t", nullptr},
    {"{pipe}", "--names", "--pem", "-", nullptr},
    {"--schema=Certificate", "--der", nullptr},
    {"--schema=ContentInfo", "-g", "-m3", "-e", nullptr},
    {"--json", "--names", nullptr},
    {"{two}", "--json", "--schema=PFX", "--der", nullptr},
    {"--json", "-s", "--schema=Extensions", nullptr},
};

static jmp_buf runEndJump;
static char programPath[256];
static char inputPath[64];
static int inputFd = -1;
// The two parts of the input for the "{two}" sets.
static char firstPartPath[64];
static char secondPartPath[64];
static int firstPartFd = -1;
static int secondPartFd = -1;
static FILE *originalStdin = nullptr;
// Standard output of the JSON sets goes to a memory file; the others' to the null device.
static int jsonOutputFd = -1;
static int nullOutputFd = -1;

static void returnToHarness(int status) {
  longjmp(runEndJump, status == 0 ? 256 : status);
}

// The program finds its OID database beside itself: a directory of its own per process holds it.
static void prepareProgramDirectory() {
  const char *temp = getenv("TMPDIR");
  char directory[200];
  snprintf(directory, sizeof(directory), "%s/quorvane-fuzz-%d",
           temp != nullptr && temp[0] != '\0' ? temp : "/tmp", static_cast<int>(getpid()));
  mkdir(directory, 0700);
  snprintf(programPath, sizeof(programPath), "%s/quorvane", directory);
  char configPath[256];
  snprintf(configPath, sizeof(configPath), "%s/quorvane.cfg", directory);
  FILE *from = fopen(QUORVANE_FUZZ_CFG, "rb");
  FILE *to = fopen(configPath, "wb");
  if (from == nullptr || to == nullptr) {
    fprintf(stderr, "cannot copy %s to %s\n", QUORVANE_FUZZ_CFG, configPath);
    abort();
  }
  char buffer[4096];
  size_t got;
  while ((got = fread(buffer, 1, sizeof(buffer), from)) > 0) {
    fwrite(buffer, 1, got, to);
  }
  fclose(from);
  fclose(to);
}

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  prepareProgramDirectory();
  inputFd = memfd_create("quorvane-input", 0);
  if (inputFd < 0) {
    perror("memfd_create");
    abort();
  }
  snprintf(inputPath, sizeof(inputPath), "/proc/self/fd/%d", inputFd);
  firstPartFd = memfd_create("quorvane-first", 0);
  secondPartFd = memfd_create("quorvane-second", 0);
  if (firstPartFd < 0 || secondPartFd < 0) {
    perror("memfd_create");
    abort();
  }
  snprintf(firstPartPath, sizeof(firstPartPath), "/proc/self/fd/%d", firstPartFd);
  snprintf(secondPartPath, sizeof(secondPartPath), "/proc/self/fd/%d", secondPartFd);
  // The dump itself is not looked at: it goes to the null device, fully buffered.
  if (freopen("/dev/null", "w", stdout) == nullptr) {
    abort();
  }
  setvbuf(stdout, nullptr, _IOFBF, 1 << 16);
  nullOutputFd = dup(STDOUT_FILENO);
  jsonOutputFd = memfd_create("quorvane-json", 0);
  if (nullOutputFd < 0 || jsonOutputFd < 0) {
    perror("dup or memfd_create");
    abort();
  }
  originalStdin = stdin;
  setRunEndHandler(returnToHarness);
  return 0;
}

// Standard input becomes a pipe holding as much of the data as the pipe takes.
static int feedStdinPipe(const uint8_t *data, size_t size) {
  int fds[2];
  if (pipe(fds) != 0) {
    return 0;
  }
  fcntl(fds[1], F_SETFL, O_NONBLOCK);
  size_t done = 0;
  while (done < size) {
    ssize_t wrote = write(fds[1], data + done, size - done);
    if (wrote <= 0) {
      break;
    }
    done += static_cast<size_t>(wrote);
  }
  close(fds[1]);
  FILE *stream = fdopen(fds[0], "rb");
  if (stream == nullptr) {
    close(fds[0]);
    return 0;
  }
  stdin = stream;
  return 1;
}

static void writeMemoryFile(int fd, const uint8_t *data, size_t size) {
  if (ftruncate(fd, 0) != 0 ||
      (size > 0 && pwrite(fd, data, size, 0) != static_cast<ssize_t>(size))) {
    abort();
  }
}

// The first part runs to a point the first octet chooses (it is part of the first part); the
// second part is the rest, possibly empty.
static void writeParts(const uint8_t *data, size_t size) {
  size_t split = size == 0 ? 0 : 1 + data[0] * (size - 1) / 255;
  writeMemoryFile(firstPartFd, data, split);
  writeMemoryFile(secondPartFd, data + split, size - split);
}

static bool writesJson(const char *const *options) {
  for (int i = 0; options[i] != nullptr; i++) {
    if (strcmp(options[i], "--json") == 0) {
      return true;
    }
  }
  return false;
}

// From here on standard output goes to the JSON memory file, emptied, or back to the null device.
static void directOutput(bool json) {
  fflush(stdout);
  if (json && (ftruncate(jsonOutputFd, 0) != 0 || lseek(jsonOutputFd, 0, SEEK_SET) != 0)) {
    abort();
  }
  if (dup2(json ? jsonOutputFd : nullOutputFd, STDOUT_FILENO) < 0) {
    abort();
  }
}

// The JSON a set wrote must be JSON Lines of closed run objects; otherwise the input fails.
static void checkJsonOutput(const char *const *options) {
  struct stat status;
  if (fstat(jsonOutputFd, &status) != 0) {
    abort();
  }
  const size_t length = static_cast<size_t>(status.st_size);
  void *mapped =
      length > 0 ? mmap(nullptr, length, PROT_READ, MAP_PRIVATE, jsonOutputFd, 0) : nullptr;
  if (length > 0 && mapped == MAP_FAILED) {
    abort();
  }
  const uint8_t *text = static_cast<const uint8_t *>(mapped);
  size_t faultAt;
  const char *fault = checkJsonLines(text, length, &faultAt);
  if (fault != nullptr) {
    fprintf(stderr, "--json output that is no JSON Lines (%s) at octet %zu, options:", fault,
            faultAt);
    for (int i = 0; options[i] != nullptr; i++) {
      fprintf(stderr, " %s", options[i]);
    }
    const size_t from = faultAt > 200 ? faultAt - 200 : 0;
    fprintf(stderr, "\n...%.*s<HERE>%.*s\n", static_cast<int>(faultAt - from),
            reinterpret_cast<const char *>(text) + from,
            static_cast<int>(length - faultAt < 200 ? length - faultAt : 200),
            reinterpret_cast<const char *>(text) + faultAt);
    abort();
  }
  if (length > 0) {
    munmap(mapped, length);
  }
}

static void runOneSet(const char *const *options, const uint8_t *data, size_t size) {
  char *argv[10];
  int argc = 0;
  argv[argc++] = programPath;
  bool viaPipe = options[0] != nullptr && strcmp(options[0], "{pipe}") == 0;
  bool twoParts = options[0] != nullptr && strcmp(options[0], "{two}") == 0;
  const bool json = writesJson(options);
  for (int i = viaPipe || twoParts ? 1 : 0; options[i] != nullptr; i++) {
    argv[argc++] = const_cast<char *>(options[i]);
  }
  if (viaPipe) {
    if (!feedStdinPipe(data, size)) {
      return;
    }
  } else if (twoParts) {
    writeParts(data, size);
    argv[argc++] = firstPartPath;
    argv[argc++] = secondPartPath;
  } else {
    argv[argc++] = inputPath;
  }
  argv[argc] = nullptr;

  if (json) {
    directOutput(true);
  }
  if (setjmp(runEndJump) == 0) {
    runQuorvane(argc, argv);
  } else {
    releaseRunResources();
  }
  fflush(stdout);
  fflush(stderr);
  if (json) {
    directOutput(false);
    checkJsonOutput(options);
  }
  // The run closes its input, standard input included.
  stdin = originalStdin;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  writeMemoryFile(inputFd, data, size);
  for (const auto &options : optionSets) {
    runOneSet(options, data, size);
  }
  return 0;
}

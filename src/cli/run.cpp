#include "cli/run.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "cli/pem.h"
#include "cli/usage.h"
#include "config/config_reader.h"
#include "config/config_search.h"
#include "config/oid_table.h"
#include "core/input.h"
#include "core/options.h"
#include "decode/tlv_header.h"
#include "decode/walker.h"
#include "output/emit.h"
#include "output/report.h"
#include "platform/platform.h"

// Settings of the run that only main uses.
struct RunSettings {
  long startOffset;
  FILE *extractFile;
  int syntaxOnly;
  int moreOptions;
  int pemInput;  // --pem: the input is PEM or base64 text
};

// The input of the run under way, so that what a run stopped early left open can be released.
static FILE *runInput = nullptr;

void releaseRunResources() {
  if (runInput != nullptr) {
    detachInput();
    fclose(runInput);
    runInput = nullptr;
  }
  releasePemBlock();
  freeOidTable();
}

void resetRunState() {
  resetDumpOptions();
  streamPos = 0;
  errorCount = 0;
  warningCount = 0;
  outStream = stdout;
  outputDiscarded = 0;
  holdEmitted(0);
}

// A number as atoi reads it (blanks, sign, digits; 0 without digits). Returns 0 when it does not
// fit a 32-bit integer, so that the caller refuses it rather than taking a wrapped value.
static int readOptionNumber(const char *text, int32_t *value) {
  errno = 0;
  long long number = strtoll(text, nullptr, 10);
  if (errno == ERANGE || number < INT32_MIN || number > INT32_MAX) {
    return 0;
  }
  *value = static_cast<int32_t>(number);
  return 1;
}

// Reads one option argument (after its '-'). Returns -1 to go on, or the exit status when the run
// ends here.
static int readOptionArgument(const char *arg, RunSettings *run) {
  for (const char *p = arg; *p != '\0'; p++) {
    unsigned char c = static_cast<unsigned char>(*p);
    if (c >= '0' && c <= '9') {
      // The start offset runs to the first non-digit; the rest of the argument is ignored.
      errno = 0;
      long offset = strtol(p, nullptr, 10);
      run->startOffset = errno == ERANGE ? LONG_MAX : offset;
      return -1;
    }
    if (c == '-') {
      run->moreOptions = 0;
      continue;
    }
    const char *value = p + 1;
    int32_t number;
    switch (c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c) {
      case 'A':
        dumpOptions.showAllData = 1;
        break;
      case 'C':
        if (!loadOidConfig(value, 0)) {
          return 1;
        }
        return -1;
      case 'D':
        dumpOptions.showDots = 1;
        break;
      case 'E':
        dumpOptions.detectEncapsulation = 0;
        break;
      case 'F':
        if (run->extractFile != nullptr) {
          fclose(run->extractFile);
        }
        run->extractFile = fopen(value, "wb");
        if (run->extractFile == nullptr) {
          perror(value);
          return 1;
        }
        return -1;
      case 'G':
        dumpOptions.outlineOnly = 1;
        break;
      case 'H':
        dumpOptions.headerHexLevel++;
        break;
      case 'I':
        dumpOptions.narrowIndent = 1;
        break;
      case 'L':
        dumpOptions.longOidInfo = 1;
        break;
      case 'M':
        if (!readOptionNumber(value, &number) || number < 1 || number > MAX_NESTING) {
          puts("Invalid maximum nesting level.");
          return 1;
        }
        dumpOptions.displayDepthLimit = number;
        return -1;
      case 'O':
        dumpOptions.sniffOctetText = 0;
        break;
      case 'P':
        dumpOptions.bareOutput = 1;
        break;
      case 'R':
        dumpOptions.bitDisplayOrder = !dumpOptions.bitDisplayOrder;
        break;
      case 'S':
        run->syntaxOnly = 1;
        platformDiscardStdout();
        outStream = stdout;
        outputDiscarded = 1;
        break;
      case 'T':
        dumpOptions.textBesideHex = 1;
        break;
      case 'U':
        dumpOptions.timesUnformatted = 1;
        break;
      case 'V':
        dumpOptions.headerHexLevel = 1;
        dumpOptions.showAllData = 1;
        dumpOptions.textBesideHex = 1;
        dumpOptions.longOidInfo = 1;
        break;
      case 'W':
        if (!readOptionNumber(value, &number) || number < 40 || number > 500) {
          puts("Invalid output width.");
          return 1;
        }
        dumpOptions.lineWidth = number;
        return -1;
      case 'X':
        dumpOptions.hexColumns = 1;
        break;
      case 'Z':
        dumpOptions.allowEmptyItems = 1;
        break;
      default:
        // A mistyped option must not read as a passed check: status 1.
        printf("Unknown argument '%c'.\n", c);
        return 1;
    }
  }
  return -1;
}

// Copies the item at the start offset into the extraction file, then puts the input back.
static int extractItem(FILE *input, RunSettings *run) {
  TlvHeader header;
  int result = readTlvHeader(input, &header);
  const char *refusal = nullptr;
  if (result < 0) {
    refusal = "Non-ASN.1 data encountered.";
  } else if (result == 0) {
    refusal = "Nothing to read.";
  } else if (header.isIndefinite) {
    refusal = "Cannot process indefinite-length item.";
  }
  if (refusal != nullptr) {
    puts(refusal);
    fclose(run->extractFile);
    run->extractFile = nullptr;
    return 0;
  }
  fwrite(header.octets, 1, static_cast<size_t>(header.headerLength), run->extractFile);
  copyOctets(input, run->extractFile, header.length);
  fclose(run->extractFile);
  // Done once: of several PEM blocks, the first gives the item.
  run->extractFile = nullptr;
  positionInput(input, run->startOffset, 0);
  streamPos = 0;
  return 1;
}

// At least eight octets after the first top-level item draw a warning; fewer may be padding.
static void checkTrailingData(FILE *input) {
  long position = inputPosition(input);
  if (octetsFollow(input, 8)) {
    fprintf(outStream, "Warning: Further data follows ASN.1 data at position %ld.\n", position);
    warningCount++;
  }
}

// Dumps an opened input: start offset, extraction, the walk and the trailing-data check. Returns
// -1 when the dump is complete, or the exit status with which the run ends.
static int dumpInput(FILE *input, RunSettings *run) {
  attachInput(input);
  positionInput(input, run->startOffset, dumpOptions.fromStdin);

  if (run->extractFile != nullptr && !extractItem(input, run)) {
    detachInput();
    return 1;
  }

  holdEmitted(1);
  walkLevel(input, 0, TOP_LEVEL_MARK, 0);
  holdEmitted(0);

  if (!dumpOptions.fromStdin && run->startOffset == 0) {
    checkTrailingData(input);
  }
  detachInput();
  return -1;
}

// One block of PEM text, dumped from the temporary file that holds its decoded octets.
static int dumpBlock(FILE *decoded, void *context) {
  return dumpInput(decoded, static_cast<RunSettings *>(context));
}

// --help and --version, as the whole first argument, answer at once: status 0; -1 otherwise.
static int answerInfoRequest(const char *arg) {
  if (strcmp(arg, "--help") == 0) {
    writeUsage();
    return 0;
  }
  if (strcmp(arg, "--version") == 0) {
    writeVersion();
    return 0;
  }
  return -1;
}

int runQuorvane(int argc, char **argv) {
  resetRunState();
  if (argc >= 2) {
    int status = answerInfoRequest(argv[1]);
    if (status >= 0) {
      return status;
    }
  }
  if (argc < 2) {
    printUsage();
  }
  int width = platformConsoleWidth();
  if (width > 0) {
    dumpOptions.lineWidth = width;
  }

  RunSettings run = {0, nullptr, 0, 1, 0};
  int argIndex = 1;
  while (argIndex < argc && run.moreOptions && argv[argIndex][0] == '-') {
    const char *arg = argv[argIndex++];
    if (strcmp(arg, "--pem") == 0) {
      run.pemInput = 1;
      continue;
    }
    if (arg[1] == '\0') {
      dumpOptions.fromStdin = 1;
      continue;
    }
    int status = readOptionArgument(arg + 1, &run);
    if (status >= 0) {
      return status;
    }
  }

  // With --pem standard input only carries the text: the dump reads each block from a file.
  int readsStdin = dumpOptions.fromStdin;
  if (run.pemInput) {
    dumpOptions.fromStdin = 0;
  }
  if (dumpOptions.fromStdin && (dumpOptions.headerHexLevel != 0 || run.extractFile != nullptr)) {
    puts("Can't use -f or -h when taking input from stdin");
    return 1;
  }
  if (argc - argIndex != 1 && !readsStdin) {
    printUsage();
  }
  if (!locateOidConfig(argv[0])) {
    return 1;
  }

  FILE *input = stdin;
  if (readsStdin) {
    platformBinaryStdin();
  } else {
    input = fopen(argv[argIndex], "rb");
    if (input == nullptr) {
      perror(argv[argIndex]);
      freeOidTable();
      return 1;
    }
  }
  runInput = input;
  int status = run.pemInput ? dumpPemText(input, readsStdin ? "-" : argv[argIndex], dumpBlock, &run)
                            : dumpInput(input, &run);
  runInput = nullptr;
  fclose(input);
  if (run.extractFile != nullptr) {
    // No block reached the extraction.
    fclose(run.extractFile);
  }
  freeOidTable();
  if (status >= 0) {
    return status;
  }
  if (dumpOptions.bareOutput) {
    return platformExitStatus(errorCount);
  }
  fflush(stdout);
  if (!run.syntaxOnly) {
    fputc('\n', stderr);
  }
  fprintf(stderr, "%d warning%s, %d error%s.\n", warningCount, warningCount == 1 ? "" : "s",
          errorCount, errorCount == 1 ? "" : "s");
  return platformExitStatus(errorCount);
}

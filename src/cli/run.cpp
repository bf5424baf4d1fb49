#include "cli/run.h"

#include <cerrno>
#include <cinttypes>
#include <climits>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cli/pem.h"
#include "cli/usage.h"
#include "config/config_reader.h"
#include "config/config_search.h"
#include "config/oid_table.h"
#include "core/input.h"
#include "core/options.h"
#include "core/run_end.h"
#include "decode/tlv_header.h"
#include "decode/walker.h"
#include "output/json/json_writer.h"
#include "output/report.h"
#include "output/text/emit.h"
#include "platform/platform.h"
#include "schema/schema_cursor.h"

// Settings of the run that only main uses.
struct RunSettings {
  int64_t startOffset;
  const char *offsetText;  // the digits of the start offset as given
  int offsetTooLarge;      // those digits make a number beyond the offset type
  int syntaxOnly;
  int moreOptions;
  int inputCanSeek;
  int pemInput;    // --pem: the input is PEM or base64 text
  char jsonClash;  // the first option given that --json cannot render, 0 while none
  // With several files: the name of the file being dumped, which its summary line begins with,
  // and whether its dump reached that summary (null and 0 with one input).
  const char *fileName;
  int dumpCompleted;
  const char *inputName;  // the input under way, "-" for standard input
};

// The input of the run under way, so that what a run stopped early left open can be released.
static FILE *runInput = nullptr;

// The -f files in the order named: each is created once the run is accepted, and the last one
// receives the item.
static std::vector<const char *> extractNames;

// The extraction file while the item is copied into it: a run stopped then removes it, so that no
// partial copy is left behind.
static FILE *extractFile = nullptr;
static const char *extractName = nullptr;

// Closes the extraction file under way and removes it (a device named with -f is left alone).
static void discardExtraction() {
  if (extractFile == nullptr) {
    return;
  }
  bool regular = platformFileKind(extractFile) == FILE_KIND_REGULAR;
  fclose(extractFile);
  if (regular) {
    remove(extractName);
  }
  extractFile = nullptr;
}

// With --json: the counts when the object under way began, so that the summary of a PEM block
// holds its own.
static int32_t objectWarningsAtStart = 0;
static int32_t objectErrorsAtStart = 0;

static void beginJsonObject(const char *name, int32_t block, const std::string &label,
                            int64_t offset) {
  objectWarningsAtStart = warningCount;
  objectErrorsAtStart = errorCount;
  jsonBeginRun(name, block, label.data(), label.size(), offset);
}

static void endJsonObject() {
  if (jsonRunOpen()) {
    jsonEndRun(warningCount - objectWarningsAtStart, errorCount - objectErrorsAtStart);
  }
}

static void reportFatalText(FindingId id, const char *text) {
  reportFatal(id, FindingArgs{0, text});
}

// Every end of the run, fatal ones included, writes out the dump and checks that it was written.
// A stop whose reason is noted also ends the JSON object, its open arrays closed.
static void finishRunOutput() {
  if (jsonActive() && jsonFatalPending()) {
    endJsonObject();
  }
  discardExtraction();
  if (!finishOutput()) {
    reportOutputFailure();
  }
}

void releaseRunResources() {
  discardExtraction();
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
  textMuted = 0;
  jsonOutput = 0;
  jsonFindingsOnly = 0;
  jsonReset();
  resetOutputState();
  setRunFatalReport(reportFatalText);
  extractNames.clear();
  schemaSelection = SchemaSelection{0, -1, -1, 0};
  schemaEnd();
  extractFile = nullptr;
  setRunEndFlush(finishRunOutput);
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

// Where the dump of -s goes: the null device, opened once for all runs. Should it fail to open,
// the dump's output functions still write nothing, and its error lines go to standard output.
static FILE *discardedOutput() {
  static FILE *nullOutput = platformOpenNullOutput();
  return nullOutput != nullptr ? nullOutput : stdout;
}

// Reads one option argument (after its '-'). Returns -1 to go on, or the exit status when the run
// ends here.
static int readOptionArgument(const char *arg, RunSettings *run) {
  for (const char *p = arg; *p != '\0'; p++) {
    unsigned char c = static_cast<unsigned char>(*p);
    if (c >= '0' && c <= '9') {
      // The start offset runs to the first non-digit; the rest of the argument is ignored.
      errno = 0;
      long long offset = strtoll(p, nullptr, 10);
      run->offsetTooLarge = errno == ERANGE;
      run->startOffset = run->offsetTooLarge ? INT64_MAX : static_cast<int64_t>(offset);
      run->offsetText = p;
      return -1;
    }
    if (c == '-') {
      run->moreOptions = 0;
      continue;
    }
    const char *value = p + 1;
    int32_t number;
    const int upper = c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c;
    // Options of the text layout have no JSON form.
    if (run->jsonClash == 0 && strchr("DGHILPTVWX", upper) != nullptr) {
      run->jsonClash = static_cast<char>(c);
    }
    switch (upper) {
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
        // Created only once the run is accepted: a refused run leaves no file behind.
        extractNames.push_back(value);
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
        // Only the dump is discarded: the messages on standard output still say why a run
        // stopped.
        run->syntaxOnly = 1;
        outStream = discardedOutput();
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

// --help and --version, wherever an option may stand, answer at once: status 0; -1 otherwise.
static int answerInfoRequest(const char *arg) {
  if (strcmp(arg, "--help") == 0) {
    writeHelp();
    return 0;
  }
  if (strcmp(arg, "--version") == 0) {
    writeVersion();
    return 0;
  }
  return -1;
}

// A command line that cannot be run: the line that names the fault, then the usage text.
[[noreturn]] static void refuseCommandLine(const char *fault, const char *arg) {
  printf(fault, arg);
  putchar('\n');
  printUsage();
}

// --names, --schema=TYPE and --schema=list: -1 when read, the exit status when the run ends
// here, -2 when arg is none of them.
static int readSchemaOption(const char *arg) {
  if (strcmp(arg, "--names") == 0) {
    schemaSelection.requested = 1;
    return -1;
  }
  if (strncmp(arg, "--schema=", 9) != 0) {
    return -2;
  }
  const char *type = arg + 9;
  if (strcmp(type, "list") == 0) {
    for (int32_t i = 0; i < schemaTopCount(); i++) {
      printf("%s\n", schemaTopName(i));
    }
    return 0;
  }
  schemaSelection.forcedType = schemaTypeByName(type);
  if (schemaSelection.forcedType < 0) {
    printf("Unknown schema type '%s': --schema=list shows the types.\n", type);
    return 1;
  }
  schemaSelection.requested = 1;
  return -1;
}

// Reads the options; returns -1 to go on, or the exit status when the run ends here.
static int readOptions(int argc, char **argv, RunSettings *run, int *argIndex) {
  while (*argIndex < argc && run->moreOptions && argv[*argIndex][0] == '-') {
    const char *arg = argv[(*argIndex)++];
    if (strcmp(arg, "--pem") == 0) {
      run->pemInput = 1;
      continue;
    }
    if (strcmp(arg, "--der") == 0) {
      dumpOptions.derCheck = 1;
      continue;
    }
    if (strcmp(arg, "--json") == 0) {
      continue;
    }
    int status = readSchemaOption(arg);
    if (status != -2) {
      if (status >= 0) {
        return status;
      }
      continue;
    }
    if (arg[1] == '\0') {
      dumpOptions.fromStdin = 1;
      continue;
    }
    status = answerInfoRequest(arg);
    if (status >= 0) {
      return status;
    }
    // "--" alone ends the options; any other argument that begins with it names a long option.
    if (arg[1] == '-' && arg[2] != '\0') {
      refuseCommandLine("Unknown option '%s'.", arg);
    }
    status = readOptionArgument(arg + 1, run);
    if (status >= 0) {
      return status;
    }
  }
  return -1;
}

// Opens the input: standard input, or the named file, which must not be a directory (a read of
// one fails, on systems where it opens at all). Null, with the reason printed, when it cannot be.
static FILE *openInput(const char *name) {
  if (dumpOptions.fromStdin) {
    platformPrepareInput(stdin);
    return stdin;
  }
  FILE *input = fopen(name, "rb");
  if (input != nullptr && platformFileKind(input) == FILE_KIND_DIRECTORY) {
    fclose(input);
    input = nullptr;
    errno = EISDIR;
  }
  if (input == nullptr) {
    const std::string text = systemFaultText(name, errno);
    reportFatal(F_INPUT_UNREADABLE, FindingArgs{0, text.c_str()});
    return nullptr;
  }
  platformPrepareInput(input);
  return input;
}

static void closeInput(FILE *input) {
  runInput = nullptr;
  detachInput();
  fclose(input);
}

// No -f file may be the input itself. Returns -1 to go on, or the exit status.
static int checkExtractionTargets(FILE *input) {
  for (const char *name : extractNames) {
    if (platformSameFile(input, name)) {
      printf("Cannot extract into the input file '%s'.\n", name);
      return 1;
    }
  }
  return -1;
}

// -f needs an input that can go back after the copy, and must not empty the input itself.
// Returns -1 to go on, or the exit status.
static int checkExtraction(FILE *input, const RunSettings *run) {
  if (extractNames.empty()) {
    return -1;
  }
  if (!run->inputCanSeek) {
    puts("Can't use -f when the input cannot seek");
    return 1;
  }
  return checkExtractionTargets(input);
}

// Positions the input at the start offset. A seek that fails stops the run: the dump would
// otherwise start elsewhere, labelled as if it started there. Returns 1, or 0 after the message.
static int positionAtStart(FILE *input, const RunSettings *run) {
  int error = 0;
  bool seeks = run->inputCanSeek && !dumpOptions.fromStdin;
  if (seeks && run->offsetTooLarge) {
    error = ERANGE;
  } else if (!positionInput(input, run->startOffset, dumpOptions.fromStdin)) {
    error = errno != 0 ? errno : EINVAL;
  }
  if (error == 0) {
    return 1;
  }
  fflush(stdout);
  // The digits as given when they make no number of the offset type.
  std::string offset = std::to_string(run->startOffset);
  if (run->offsetTooLarge) {
    offset.assign(run->offsetText, strspn(run->offsetText, "0123456789"));
  }
  reportFatal(F_INPUT_SEEK, FindingArgs{0, systemFaultText(offset.c_str(), error).c_str()});
  return 0;
}

// Creates every -f file in the order named; the last one, returned, receives the item. Null when
// one cannot be created (its name and the reason printed).
static FILE *createExtractFiles() {
  FILE *file = nullptr;
  for (const char *name : extractNames) {
    if (file != nullptr) {
      fclose(file);
    }
    file = fopen(name, "wb");
    if (file == nullptr) {
      const std::string text = systemFaultText(name, errno);
      reportFatal(F_EXTRACT_FAILED, FindingArgs{0, text.c_str()});
      return nullptr;
    }
  }
  extractName = extractNames.back();
  return file;
}

// Copies the header and content into the extraction file and closes it. Returns 1, or 0 when a
// write or the close failed: the reason is printed with the file's name and the partial file
// removed.
static int copyItem(FILE *input, const TlvHeader *header) {
  errno = 0;
  fwrite(header->octets, 1, static_cast<size_t>(header->headerLength), extractFile);
  if (!ferror(extractFile)) {
    copyOctets(input, extractFile, header->length);
  }
  int error = ferror(extractFile) ? (errno != 0 ? errno : EIO) : 0;
  bool regular = platformFileKind(extractFile) == FILE_KIND_REGULAR;
  errno = 0;
  if (fclose(extractFile) != 0 && error == 0) {
    error = errno != 0 ? errno : EIO;
  }
  extractFile = nullptr;
  if (error == 0) {
    return 1;
  }
  fflush(stdout);
  const std::string text = systemFaultText(extractName, error);
  reportFatal(F_EXTRACT_FAILED, FindingArgs{0, text.c_str()});
  if (regular) {
    remove(extractName);
  }
  return 0;
}

// Copies the item at the start offset into the extraction file, then puts the input back.
// Returns -1 to go on with the dump, or the exit status.
static int extractItem(FILE *input, const RunSettings *run) {
  extractFile = createExtractFiles();
  if (extractFile == nullptr) {
    return 1;
  }
  TlvHeader header;
  int result = readTlvHeader(input, &header);
  FindingId refusal = FINDING_COUNT;
  if (result < 0) {
    refusal = F_EXTRACT_INVALID;
  } else if (result == 0) {
    refusal = F_EXTRACT_EMPTY;
  } else if (header.isIndefinite) {
    refusal = F_EXTRACT_INDEFINITE;
  }
  if (refusal != FINDING_COUNT) {
    reportFatal(refusal);
    fclose(extractFile);
    extractFile = nullptr;
    return 1;
  }
  if (!copyItem(input, &header)) {
    return 1;
  }
  if (!positionAtStart(input, run)) {
    return 1;
  }
  streamPos = 0;
  return -1;
}

// Positions the attached input at the start offset and makes the extraction. Returns -1 to go
// on with the dump, or the exit status.
static int startInput(FILE *input, const RunSettings *run) {
  if (!positionAtStart(input, run)) {
    return 1;
  }
  return extractNames.empty() ? -1 : extractItem(input, run);
}

// Makes the opened input ready for the dump: the checks of -f, the start offset, the extraction.
// Returns -1 to go on with the dump, or the exit status.
static int prepareInput(FILE *input, const char *name, RunSettings *run) {
  run->inputCanSeek = attachInput(input, name);
  schemaSelection.inputSeekable = run->inputCanSeek;
  schemaSelection.labelType = -1;
  int status = checkExtraction(input, run);
  if (status >= 0) {
    return status;
  }
  // The refusals of -f stay text, as the command line's faults do: the object begins after them.
  if (jsonActive()) {
    beginJsonObject(name, 0, std::string(), run->startOffset);
  }
  return startInput(input, run);
}

// At least eight octets after the first top-level item draw a warning; fewer may be padding.
// DER allows none: with --der one octet is an error, which stands in place of the warning.
static void checkTrailingData(FILE *input) {
  int64_t position = inputPosition(input);
  if (dumpOptions.derCheck) {
    if (octetsFollow(input, 1)) {
      reportInputFinding(F_DER_TRAILING_DATA, position >= 0 ? position : streamPos);
    }
    return;
  }
  if (octetsFollow(input, 8)) {
    reportInputFinding(F_TRAILING_DATA, position);
  }
}

// The end of a completed dump: the summary line, or the report of output that could not be
// written in its place.
static int endDump(RunSettings *run) {
  run->dumpCompleted = 1;
  if (!finishOutput()) {
    reportOutputFailure();
    return outputFailureStatus();
  }
  if (dumpOptions.bareOutput || jsonActive()) {
    return platformExitStatus(errorCount);
  }
  fflush(stdout);
  if (!run->syntaxOnly) {
    fputc('\n', stderr);
  }
  // With several files the line begins with the file's name, written with it in one piece.
  fprintf(stderr, "%s%s%d warning%s, %d error%s.\n", run->fileName != nullptr ? run->fileName : "",
          run->fileName != nullptr ? ": " : "", warningCount, warningCount == 1 ? "" : "s",
          errorCount, errorCount == 1 ? "" : "s");
  return platformExitStatus(errorCount);
}

// Walks the input from the start offset; an input without a single item is no success.
// Returns -1 when the walk is complete, or the exit status.
static int walkInput(FILE *input, const RunSettings *run) {
  holdEmitted(1);
  int itemRead = walkTopLevel(input);
  holdEmitted(0);
  if (!itemRead) {
    reportFatal(F_INPUT_EMPTY);
    return 1;
  }
  if (run->startOffset == 0) {
    checkTrailingData(input);
  }
  return -1;
}

static int dumpInput(FILE *input, RunSettings *run) {
  int status = walkInput(input, run);
  closeInput(input);
  return status >= 0 ? status : endDump(run);
}

// One block of PEM text, dumped from its decoded octets as a file of its own would be. Only the
// first block gives the -f item.
static int dumpBlock(FILE *decoded, int seekable, void *context) {
  RunSettings *run = static_cast<RunSettings *>(context);
  if (jsonActive()) {
    beginJsonObject(run->inputName, currentPemBlockNumber(), currentPemBlockLabel(),
                    run->startOffset);
  }
  run->inputCanSeek = seekable;
  // Only a block with a file of its own can be read twice from any place.
  schemaSelection.inputSeekable = 0;
  schemaSelection.labelType =
      schemaTypeForLabel(currentPemBlockLabel().data(), currentPemBlockLabel().size());
  int status = startInput(decoded, run);
  extractNames.clear();
  if (status < 0) {
    status = walkInput(decoded, run);
  }
  if (jsonActive()) {
    endJsonObject();
  }
  return status;
}

// --pem: the text is read from the named input, which no -f file may be; each block is then
// dumped from a file of its own, so the dump does not read standard input.
static int dumpPem(FILE *text, const char *name, RunSettings *run) {
  int status = checkExtractionTargets(text);
  if (status < 0) {
    dumpOptions.fromStdin = 0;
    status = dumpPemText(text, name, !extractNames.empty(), dumpBlock, run);
  }
  // A refusal outside any block's dump gets an object of its own.
  if (jsonActive() && jsonFatalPending() && !jsonRunOpen()) {
    beginJsonObject(name, currentPemBlockNumber(), currentPemBlockLabel(), run->startOffset);
    endJsonObject();
  }
  closeInput(text);
  return status >= 0 ? status : endDump(run);
}

// The file arguments left after the options: at least one, no option among them unless the
// options were ended, and a single one with -f. Returns -1 to go on, or the exit status.
static int checkFileArguments(int argc, char **argv, int argIndex, const RunSettings *run) {
  if (argIndex >= argc) {
    refuseCommandLine("%s", "No input file given.");
  }
  for (int i = argIndex + 1; run->moreOptions && i < argc; i++) {
    if (argv[i][0] == '-' && argv[i][1] != '\0') {
      refuseCommandLine("Options go before the file name: '%s'.", argv[i]);
    }
  }
  // The item comes from one file: a second would overwrite it.
  if (argc - argIndex > 1 && !extractNames.empty()) {
    puts("Can't use -f with more than one input file");
    return 1;
  }
  return -1;
}

// Dumps one input, standard input or the named file, up to its exit status.
static int dumpOpenedInput(const char *name, RunSettings *run) {
  FILE *input = openInput(name);
  if (input == nullptr) {
    return 1;
  }
  runInput = input;
  if (run->pemInput) {
    return dumpPem(input, name, run);
  }
  int status = prepareInput(input, name, run);
  if (status >= 0) {
    closeInput(input);
    return status;
  }
  return dumpInput(input, run);
}

// The input's dump; with --json in an object of its own, or one per PEM block.
static int dumpNamedInput(const char *name, RunSettings *run) {
  run->inputName = name;
  int status = dumpOpenedInput(name, run);
  if (jsonActive()) {
    // A stop before any object of the input was begun (an input that cannot be opened) gets one.
    if (jsonFatalPending() && !jsonRunOpen()) {
      beginJsonObject(name, 0, std::string(), run->startOffset);
    }
    endJsonObject();
  }
  return status;
}

// Where a fatal stop of one of several files comes back to, so that the run goes on with the
// next file.
static jmp_buf listedFileEnd;

[[noreturn]] static void endListedFile(int) {
  longjmp(listedFileEnd, 1);
}

// The line before each file's dump, and a blank line before every one but the first; it is
// written out before any message of the file on standard error.
static void writeFileHeading(const char *name, bool first) {
  // A file stopped in the middle of a line: that line is ended first.
  flushEmitted();
  if (emittedLineOpen()) {
    emitChar(0, '\n');
  }
  if (!first) {
    emitChar(0, '\n');
  }
  emitText(0, "==> ", 4);
  emitText(0, name, strlen(name));
  emitText(0, " <==\n", 5);
  flushEmitted();
  finishOutput();
}

// Closes what the dump of a file left open when it stopped early.
static void releaseListedFile() {
  if (runInput != nullptr) {
    closeInput(runInput);
  }
  releasePemBlock();
  holdEmitted(0);
}

// Dumps one of several files under its heading. A fatal stop ends this file alone: the frames it
// leaves hold only plain data, and what they held open is released by releaseListedFile.
static void dumpListedFile(const char *name, bool first, RunSettings *run) {
  if (setjmp(listedFileEnd) == 0) {
    writeFileHeading(name, first);
    dumpNamedInput(name, run);
  }
  // The flush of the release can still meet a failed write, which stops the release alone.
  if (setjmp(listedFileEnd) == 0) {
    releaseListedFile();
  }
}

// The counts of a run over several files. A file that could not be dumped to its end counts as
// one error.
struct FileTotals {
  int64_t warnings;
  int64_t errors;
};

static int totalsStatus(const FileTotals *totals) {
  return platformExitStatus(totals->errors > INT32_MAX ? INT32_MAX
                                                       : static_cast<int32_t>(totals->errors));
}

// Each file in turn with the same options, as if it were named alone, under a line with its name;
// then the totals. Output that cannot be written ends the run at that file.
static int dumpFiles(char **names, int count, RunSettings *run) {
  const DumpOptions chosen = dumpOptions;
  // A stop whose reason is written though the dump is discarded (-s) turns to standard output;
  // the next file discards its dump again.
  FILE *const chosenStream = outStream;
  FileTotals totals = {0, 0};
  RunEndHandler previous = setRunEndHandler(endListedFile);
  bool written = true;
  for (int i = 0; i < count && written; i++) {
    dumpOptions = chosen;
    outStream = chosenStream;
    streamPos = 0;
    errorCount = 0;
    warningCount = 0;
    run->fileName = names[i];
    run->dumpCompleted = 0;
    dumpListedFile(names[i], i == 0, run);
    written = finishOutput() != 0;
    totals.warnings += run->dumpCompleted ? warningCount : 0;
    totals.errors += run->dumpCompleted ? errorCount : 1;
  }
  setRunEndHandler(previous);
  if (!written) {
    reportOutputFailure();
    return totals.errors > 0 ? totalsStatus(&totals) : 1;
  }
  if (!dumpOptions.bareOutput && !jsonActive()) {
    fprintf(stderr, "%d files, %" PRId64 " warning%s, %" PRId64 " error%s.\n", count,
            totals.warnings, totals.warnings == 1 ? "" : "s", totals.errors,
            totals.errors == 1 ? "" : "s");
  }
  return totalsStatus(&totals);
}

// --json among the options: the JSON writer renders the walk, and the text writer is muted.
static void selectJsonOutput(int argc, char **argv) {
  for (int i = 1; i < argc && argv[i][0] == '-' && strcmp(argv[i], "--") != 0; i++) {
    if (strcmp(argv[i], "--json") == 0) {
      jsonOutput = 1;
      textMuted = 1;
      return;
    }
  }
}

// With --json, options of the text layout are refused; -s keeps standard output for the JSON
// and lists the findings alone. Returns -1 to go on, or the exit status.
static int checkJsonOptions(const RunSettings *run) {
  if (!jsonActive()) {
    return -1;
  }
  if (run->jsonClash != 0) {
    printf("Option '-%c' cannot be used with --json.\n", run->jsonClash);
    return 1;
  }
  if (run->syntaxOnly) {
    outStream = stdout;
    jsonFindingsOnly = 1;
  }
  return -1;
}

// The run up to its exit status.
static int runDump(int argc, char **argv) {
  int width = platformConsoleWidth();
  if (width > 0) {
    dumpOptions.lineWidth = width;
  }

  RunSettings run = {0, "0", 0, 0, 1, 0, 0, 0, nullptr, 0, "-"};
  // Known before any option is read, so that the configuration's notices of -c are held for the
  // JSON output.
  selectJsonOutput(argc, argv);
  int argIndex = 1;
  int status = readOptions(argc, argv, &run, &argIndex);
  if (status >= 0) {
    return status;
  }
  status = checkJsonOptions(&run);
  if (status >= 0) {
    return status;
  }
  // The item -f copies is read twice, which standard input cannot give; with --pem it only
  // carries the text.
  if (dumpOptions.fromStdin && !run.pemInput && !extractNames.empty()) {
    puts("Can't use -f when taking input from stdin");
    return 1;
  }
  // From standard input, the arguments after the options are ignored.
  if (!dumpOptions.fromStdin) {
    status = checkFileArguments(argc, argv, argIndex, &run);
    if (status >= 0) {
      return status;
    }
  }
  if (!locateOidConfig(argv[0])) {
    return 1;
  }
  if (dumpOptions.fromStdin) {
    return dumpNamedInput("-", &run);
  }
  if (argc - argIndex == 1) {
    return dumpNamedInput(argv[argIndex], &run);
  }
  return dumpFiles(argv + argIndex, argc - argIndex, &run);
}

int runQuorvane(int argc, char **argv) {
  resetRunState();
  int status = runDump(argc, argv);
  freeOidTable();
  // Output that could not be written is no success, whatever the run's own end.
  if (!finishOutput()) {
    reportOutputFailure();
    status = status != 0 ? status : outputFailureStatus();
  }
  return status;
}

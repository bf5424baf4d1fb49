#include "cli/run.h"

#include <cerrno>
#include <cstring>
#include <string>

#include "cli/extract.h"
#include "cli/files.h"
#include "cli/options.h"
#include "cli/pem.h"
#include "config/config_search.h"
#include "config/oid_table.h"
#include "core/input.h"
#include "core/options.h"
#include "core/run_end.h"
#include "core/shown_name.h"
#include "decode/walker.h"
#include "output/json/json_writer.h"
#include "output/report.h"
#include "output/text/emit.h"
#include "platform/platform.h"
#include "schema/schema_cursor.h"

// The settings of the run, held outside any frame: a fatal stop ends the run by exit or by a jump
// back to a harness, which destroy no local.
static RunSettings runSettings;

// The input of the run under way, so that what a run stopped early left open can be released,
// and what it is.
static FILE *runInput = nullptr;
static PlatformFileInfo runInputInfo;

// With --json: the counts when the object under way began, so that the summary of a PEM block
// holds its own.
static int64_t objectWarningsAtStart = 0;
static int64_t objectErrorsAtStart = 0;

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
  schemaSelection = SchemaSelection{0, -1, -1, 0};
  schemaEnd();
  setRunEndFlush(finishRunOutput);
}

// Opens the input: standard input, which must not have been closed, or the named file, which
// must not be a directory (a read of one fails, on systems where it opens at all). Null, with the
// reason printed, when it cannot be.
// One look at the file tells what it is, for the open and for the input window alike.
static FILE *openInput(const char *name) {
  FILE *input = nullptr;
  if (dumpOptions.fromStdin && platformStandardInputClosed()) {
    errno = EBADF;
  } else if (dumpOptions.fromStdin) {
    platformDescribeFile(stdin, &runInputInfo);
    platformPrepareInput(stdin, &runInputInfo);
    return stdin;
  } else {
    input = fopen(name, "rb");
  }
  if (input != nullptr && platformDescribeFile(input, &runInputInfo) &&
      runInputInfo.kind == FILE_KIND_DIRECTORY) {
    fclose(input);
    input = nullptr;
    errno = EISDIR;
  }
  if (input == nullptr) {
    const std::string text = systemFaultText(name, errno);
    reportFatal(F_INPUT_UNREADABLE, FindingArgs{0, text.c_str()});
    return nullptr;
  }
  platformPrepareInput(input, &runInputInfo);
  return input;
}

static void closeInput(FILE *input) {
  runInput = nullptr;
  detachInput();
  fclose(input);
}

void closeRunInput() {
  if (runInput != nullptr) {
    closeInput(runInput);
  }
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

// Positions the attached input at the start offset and makes the extraction. Returns -1 to go
// on with the dump, or the exit status.
static int startInput(FILE *input, const RunSettings *run) {
  if (!positionAtStart(input, run)) {
    return 1;
  }
  if (run->extractNames.empty()) {
    return -1;
  }
  int status = extractItem(input, run);
  if (status >= 0) {
    return status;
  }
  if (!positionAtStart(input, run)) {
    return 1;
  }
  streamPos = 0;
  return -1;
}

// Makes the opened input ready for the dump: the checks of -f, the start offset, the extraction.
// Returns -1 to go on with the dump, or the exit status.
static int prepareInput(FILE *input, const char *name, RunSettings *run) {
  // Standard input may stand anywhere in its file; a file opened by its name is at its start.
  run->inputCanSeek = dumpOptions.fromStdin ? attachInput(input, name)
                                            : attachOpenedFile(input, name, &runInputInfo);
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

// "1 warning", "2 errors": the count and the noun, plural but for one.
static void appendCount(std::string *line, int64_t count, const char *noun) {
  *line += std::to_string(count);
  *line += ' ';
  *line += noun;
  if (count != 1) {
    *line += 's';
  }
}

void writeSummaryLine(const RunSettings *run, int64_t warnings, int64_t errors) {
  fflush(stdout);
  if (!run->syntaxOnly) {
    fputc('\n', stderr);
  }
  // With several files the line begins with the file's name, written with it in one piece. It
  // is put together here, not by the formatter: a run of many small files writes one a file.
  std::string line = run->fileName != nullptr ? shownName(run->fileName) + ": " : std::string();
  appendCount(&line, warnings, "warning");
  line += ", ";
  appendCount(&line, errors, "error");
  line += ".\n";
  fwrite(line.data(), 1, line.size(), stderr);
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
  writeSummaryLine(run, warningCount, errorCount);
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
  // Every block can be read again from any place: from its file, from memory, or decoded again
  // from its text.
  schemaSelection.inputSeekable = seekable;
  schemaSelection.labelType =
      schemaTypeForLabel(currentPemBlockLabel().data(), currentPemBlockLabel().size());
  int status = startInput(decoded, run);
  run->extractNames.clear();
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
  int status = checkExtractionTargets(text, run);
  if (status < 0) {
    dumpOptions.fromStdin = 0;
    status = dumpPemText(text, name, !run->extractNames.empty(), dumpBlock, run);
  }
  // A refusal outside any block's dump gets an object of its own.
  if (jsonActive() && jsonFatalPending() && !jsonRunOpen()) {
    beginJsonObject(name, currentPemBlockNumber(), currentPemBlockLabel(), run->startOffset);
    endJsonObject();
  }
  closeInput(text);
  return status >= 0 ? status : endDump(run);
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

int dumpNamedInput(const char *name, RunSettings *run) {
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

// The run up to its exit status.
static int runDump(int argc, char **argv) {
  int width = platformConsoleWidth();
  if (width > 0) {
    dumpOptions.lineWidth = width;
  }

  RunSettings &run = runSettings;
  run = RunSettings();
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
  if (dumpOptions.fromStdin && !run.pemInput && !run.extractNames.empty()) {
    reportFatal(F_EXTRACT_STDIN);
    return 1;
  }
  status = checkFileArguments(argc, argv, argIndex, &run);
  if (status >= 0) {
    return status;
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
  // With --json a refusal of the whole run (the configuration, -f) is an object of its own, for
  // the input it would have read first.
  if (jsonActive() && jsonFatalPending() && !jsonRunOpen()) {
    routeJsonOutput(&runSettings);
    beginJsonObject(firstInputName(argc, argv), 0, std::string(), runSettings.startOffset);
    endJsonObject();
  }
  freeOidTable();
  // Output that could not be written is no success, whatever the run's own end.
  if (!finishOutput()) {
    reportOutputFailure();
    status = status != 0 ? status : outputFailureStatus();
  }
  return status;
}

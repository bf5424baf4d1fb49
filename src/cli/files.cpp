#include "cli/files.h"

#include <cinttypes>
#include <climits>
#include <csetjmp>
#include <cstdio>
#include <cstring>

#include "cli/pem.h"
#include "cli/run.h"
#include "core/input.h"
#include "core/options.h"
#include "core/run_end.h"
#include "core/shown_name.h"
#include "output/json/json_writer.h"
#include "output/report.h"
#include "output/text/emit.h"
#include "platform/platform.h"

// Where a fatal stop of one of several files comes back to, so that the run goes on with the
// next file.
static jmp_buf listedFileEnd;

[[noreturn]] static void endListedFile(int) {
  longjmp(listedFileEnd, 1);
}

// The line before each file's dump (its name as names are shown), and a blank line before every one
// but the first; it is written out before any message of the file on standard error.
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
  const std::string shown = shownName(name);
  emitText(0, shown.data(), shown.size());
  emitText(0, " <==\n", 5);
  flushEmitted();
  finishOutput();
}

// Closes what the dump of a file left open when it stopped early.
static void releaseListedFile() {
  closeRunInput();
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

// What one file adds to the totals: its counts, or one error when its dump did not complete.
static FileTotals fileCounts(const RunSettings *run) {
  if (!run->dumpCompleted) {
    return FileTotals{0, 1};
  }
  return FileTotals{warningCount, errorCount};
}

static int totalsStatus(const FileTotals *totals) {
  return platformExitStatus(totals->errors);
}

// With -s the summary lines are the output: where the order of standard error against standard
// output cannot show, they are gathered and written in large pieces instead of one call each.
static char gatheredLines[1 << 15];

static bool gatherSummaryLines(const RunSettings *run) {
  if (!run->syntaxOnly || dumpOptions.bareOutput || jsonActive() ||
      platformStreamsMeet(stdout, stderr)) {
    return false;
  }
  fflush(stderr);
  return setvbuf(stderr, gatheredLines, _IOFBF, sizeof(gatheredLines)) == 0;
}

static void endGathering(bool gathering) {
  if (gathering) {
    fflush(stderr);
    setvbuf(stderr, nullptr, _IONBF, 0);
  }
}

int dumpFiles(char **names, int count, RunSettings *run) {
  const DumpOptions chosen = dumpOptions;
  // A stop whose reason is written though the dump is discarded (-s) turns to standard output;
  // the next file discards its dump again.
  FILE *const chosenStream = outStream;
  FileTotals totals = {0, 0};
  RunEndHandler previous = setRunEndHandler(endListedFile);
  const bool gathering = gatherSummaryLines(run);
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
    // A stop message may stand on standard output: the lines before it go out first, so that a
    // closed pipe there cannot lose them.
    if (gathering && !run->dumpCompleted) {
      fflush(stderr);
    }
    written = finishOutput() != 0;
    const FileTotals file = fileCounts(run);
    // A file whose dump stopped has its line too, with what it adds to the totals.
    if (written && !run->dumpCompleted && !dumpOptions.bareOutput && !jsonActive()) {
      writeSummaryLine(run, file.warnings, file.errors);
    }
    totals.warnings += file.warnings;
    totals.errors += file.errors;
  }
  setRunEndHandler(previous);
  if (!written) {
    endGathering(gathering);
    reportOutputFailure();
    return totals.errors > 0 ? totalsStatus(&totals) : 1;
  }
  if (!dumpOptions.bareOutput && !jsonActive()) {
    fprintf(stderr, "%d files, %" PRId64 " warning%s, %" PRId64 " error%s.\n", count,
            totals.warnings, totals.warnings == 1 ? "" : "s", totals.errors,
            totals.errors == 1 ? "" : "s");
  }
  endGathering(gathering);
  return totalsStatus(&totals);
}

/*
 * Keeps three callbacks, null until registered, for ending a run: endRun flushes gathered output,
 * then calls the handler, and exits the process if there is none. Without a registered report, the
 * reason goes to standard error.
 */
#include "core/run_end.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/shown_name.h"

static RunEndHandler runEndHandler = nullptr;
static RunEndFlush runEndFlush = nullptr;
static RunFatalReport runFatalReport = nullptr;

void setRunFatalReport(RunFatalReport report) {
  runFatalReport = report;
}

void reportRunFatal(FindingId id, const char *text) {
  if (runFatalReport != nullptr) {
    runFatalReport(id, text);
    return;
  }
  fprintf(stderr, "%s\n", text);
}

std::string systemFaultText(const char *name, int error) {
  // The name must not be null; a newline in it becomes '.', so "a\nb" is shown as "a.b: " and the
  // reason.
  std::string text = shownName(name);
  if (!text.empty()) {
    text += ": ";
  }
  return text + strerror(error);
}

RunEndHandler setRunEndHandler(RunEndHandler handler) {
  RunEndHandler previous = runEndHandler;
  runEndHandler = handler;
  return previous;
}

void setRunEndFlush(RunEndFlush flush) {
  runEndFlush = flush;
}

void flushRunOutput() {
  if (runEndFlush != nullptr) {
    runEndFlush();
  }
}

void endRun(int status) {
  // Text the dump has gathered is written before the run ends.
  flushRunOutput();
  // A handler that returns falls through to exit, which keeps the noreturn promise.
  if (runEndHandler != nullptr) {
    runEndHandler(status);
  }
  std::exit(status);
}

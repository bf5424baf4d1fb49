#include "core/run_end.h"

#include <cstdlib>

static RunEndHandler runEndHandler = nullptr;
static RunEndFlush runEndFlush = nullptr;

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
  if (runEndHandler != nullptr) {
    runEndHandler(status);
  }
  std::exit(status);
}

#include "core/run_end.h"

#include <cstdlib>

static RunEndHandler runEndHandler = nullptr;
static RunEndFlush runEndFlush = nullptr;

void setRunEndHandler(RunEndHandler handler) {
  runEndHandler = handler;
}

void setRunEndFlush(RunEndFlush flush) {
  runEndFlush = flush;
}

void endRun(int status) {
  // Text the dump has gathered is written before the run ends.
  if (runEndFlush != nullptr) {
    runEndFlush();
  }
  if (runEndHandler != nullptr) {
    runEndHandler(status);
  }
  std::exit(status);
}

#include "cli/run_end.h"

#include <cstdlib>

#include "output/emit.h"

static RunEndHandler runEndHandler = nullptr;

void setRunEndHandler(RunEndHandler handler) {
  runEndHandler = handler;
}

void endRun(int status) {
  // Text the dump has gathered is written before the run ends.
  flushEmitted();
  if (runEndHandler != nullptr) {
    runEndHandler(status);
  }
  std::exit(status);
}

#include "cli/run_end.h"

#include <cstdlib>

static RunEndHandler runEndHandler = nullptr;

void setRunEndHandler(RunEndHandler handler) {
  runEndHandler = handler;
}

void endRun(int status) {
  if (runEndHandler != nullptr) {
    runEndHandler(status);
  }
  std::exit(status);
}

/*
 * Writes dump text to one shared stream, dropping what lies at or past the display depth limit;
 * outStream must be set before the first displayed write.
 */
#include "output/emit.h"

#include <cstdarg>

#include "cli/options.h"
#include "output/columns.h"

FILE *outStream = nullptr;

int emitAt(int32_t level, const char *format, ...) {
  if (level >= dumpOptions.displayDepthLimit) {
    return 0;
  }
  va_list args;
  va_start(args, format);
  int written = vfprintf(outStream, format, args);
  va_end(args);
  return written;
}

const char *indentStep() {
  if (dumpOptions.showDots) {
    return ". ";
  }
  return dumpOptions.narrowIndent ? " " : "  ";
}

void writeIndent(int32_t count) {
  // The count is also tested as a level, so text that emitAt drops leaves no stray indent.
  if (count <= 0 || count >= dumpOptions.displayDepthLimit) {
    return;
  }
  const char *step = indentStep();
  for (int32_t i = 0; i < count; i++) {
    fputs(step, outStream);
  }
}

void writeBlankColumn(int32_t level) {
  if (!dumpOptions.bareOutput) {
    emitAt(level, "%s", blankColumn[dumpOptions.columnDigits]);
  }
}

int32_t capLevel(int32_t level, int32_t cap) {
  // A hidden level stays uncapped: with limit 10 and cap 8, capping 12 would display it.
  if (level >= dumpOptions.displayDepthLimit) {
    return level;
  }
  return level < cap ? level : cap;
}

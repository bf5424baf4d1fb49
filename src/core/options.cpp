/*
 * Holds the shared settings, all zero until the first reset sets the nonzero defaults.
 */
#include "core/options.h"

DumpOptions dumpOptions;

void resetDumpOptions() {
  dumpOptions = DumpOptions{};
  dumpOptions.detectEncapsulation = 1;
  dumpOptions.displayDepthLimit = 80;
  dumpOptions.sniffOctetText = 1;
  dumpOptions.bitDisplayOrder = 1;
  dumpOptions.lineWidth = 80;
  dumpOptions.columnDigits = 4;
}

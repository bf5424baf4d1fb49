// The settings of one run that the command line gives and the parts of the run share: the option
// reader fills them, the extraction, the input and the file loop read them.
#pragma once

#include <cstdint>
#include <vector>

struct RunSettings {
  int64_t startOffset = 0;
  const char *offsetText = "0";  // the digits of the start offset as given
  int offsetTooLarge = 0;        // those digits make a number beyond the offset type
  int syntaxOnly = 0;
  int moreOptions = 1;
  int inputCanSeek = 0;
  int pemInput = 0;    // --pem: the input is PEM or base64 text
  char jsonClash = 0;  // the first option given that --json cannot render, 0 while none
  // With several files: the name of the file being dumped, which its summary line begins with,
  // and whether its dump reached that summary (null and 0 with one input).
  const char *fileName = nullptr;
  int dumpCompleted = 0;
  const char *inputName = "-";  // the input under way, "-" for standard input
  // The -f files in the order named: the last one receives the item.
  std::vector<const char *> extractNames;
};

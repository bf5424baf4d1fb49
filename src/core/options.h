// Process-wide dump settings, filled from the command line.
#pragma once

#include <cstdint>

struct DumpOptions {
  int32_t showAllData;          // -a: print long data blocks whole
  int32_t showDots;             // -d: indentation steps shown as dots
  int32_t detectEncapsulation;  // cleared by -e
  int32_t outlineOnly;          // -g: structure outline only
  int32_t headerHexLevel;       // -h adds 1, -v sets 1
  int32_t narrowIndent;         // -i: one-space indentation
  int32_t longOidInfo;          // -l: OID comments
  int32_t displayDepthLimit;    // -m: levels below this are printed
  int32_t sniffOctetText;       // cleared by -o
  int32_t bareOutput;           // -p: no offset/length column, no summary
  int32_t bitDisplayOrder;      // toggled by -r
  int32_t textBesideHex;        // -t
  int32_t timesUnformatted;     // -u
  int32_t hexColumns;           // -x
  int32_t allowEmptyItems;      // -z
  int32_t derCheck;             // --der: also every BER form that DER forbids
  int32_t fromStdin;            // "-": the input is standard input
  int32_t lineWidth;            // console width, -w
  int32_t columnDigits;         // 3 to 8, chosen from the first item's size
};

extern DumpOptions dumpOptions;

// Puts every field back to its default.
void resetDumpOptions();

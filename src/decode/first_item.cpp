#include "decode/first_item.h"

#include "core/input.h"
#include "core/options.h"
#include "core/run_end.h"
#include "decode/walker.h"
#include "output/report.h"
#include "output/text/emit.h"

static int32_t columnDigitsForSize(int64_t totalSize) {
  if (totalSize < 1000) {
    return 3;
  }
  if (totalSize < 10000) {
    return 4;
  }
  if (totalSize < 100000) {
    return 5;
  }
  if (totalSize < 1000000) {
    return 6;
  }
  if (totalSize < 10000000) {
    return 7;
  }
  return 8;
}

// Header and content octets of a definite item, for the column width: a length within a few
// octets of 2^63 would overflow the sum, which then stays at the largest value.
static int64_t itemSize(const TlvHeader *header) {
  if (header->length > INT64_MAX - header->headerLength) {
    return INT64_MAX;
  }
  return header->headerLength + header->length;
}

static bool isAsciiLetterOrDigit(int c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Base64 text and armour lines start with letters, digits or dashes; a binary SEQUENCE or SET
// can start with two digit-valued octets ('0'/'1' are 0x30/0x31), so that pattern is let through.
static bool looksLikeText(const TlvHeader *header, const int *octets, int count) {
  int leading = 0;
  while (leading < count && (isAsciiLetterOrDigit(octets[leading]) || octets[leading] == '-')) {
    leading++;
  }
  if (leading != 4) {
    return false;
  }
  int first = header->octets[0];
  bool firstIsSequenceOrSet = first == '0' || first == '1';
  bool thirdIsSequenceOrSet = octets[2] == '0' || octets[2] == '1';
  return !(firstIsSequenceOrSet && thirdIsSequenceOrSet);
}

int64_t checkFirstItem(FILE *input, const TlvHeader *header) {
  int64_t result = TOP_LEVEL_MARK;
  if (!header->isIndefinite) {
    // A NULL is the one item let through with a length of 2^63 or more (read as negative): it
    // has no content to walk.
    result = header->length >= 0 ? header->length : 0;
    dumpOptions.columnDigits = columnDigitsForSize(itemSize(header));
  }

  // The header is looked at again with what follows it; a stream gives it back from the window.
  seekBack(input, header->headerLength);
  int first = header->octets[0];
  int second = header->octets[1];
  bool textStart = (isAsciiLetterOrDigit(first) && isAsciiLetterOrDigit(second)) ||
                   (first == '-' && second == '-');
  if (textStart) {
    int octets[4];
    int count = 0;
    while (count < 4 && readAheadOctet(input, &octets[count])) {
      count++;
    }
    if (looksLikeText(header, octets, count)) {
      reportFatal(F_INPUT_BASE64);
      endRun(1);
    }
    seekBack(input, count);
  }
  seekForward(input, header->headerLength);
  return result;
}

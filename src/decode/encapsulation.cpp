#include "decode/encapsulation.h"

#include "core/input.h"
#include "core/options.h"
#include "decode/printer.h"
#include "output/report.h"
#include "output/text/emit.h"
#include "schema/schema_cursor.h"
#include "values/hex_dump.h"

// Tag numbers that an encapsulated item may carry.
static bool isPlausibleTag(int32_t tagNumber) {
  return tagNumber >= 1 && tagNumber <= 49;
}

static bool isDigit(int c) {
  return c >= '0' && c <= '9';
}
static bool isLetterOrDigit(int c) {
  return isDigit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
static bool isCSpace(int c) {
  return c == ' ' || (c >= '\t' && c <= '\r');
}
static bool isPrintable(int c) {
  return c >= 0x20 && c <= 0x7E;
}

int probeEncapsulation(FILE *input, int64_t length) {
  if (!dumpOptions.detectEncapsulation || length < 2) {
    return 0;
  }
  TlvHeader header;
  int result = lookAtTlvHeader(input, &header);
  if (result != 1) {
    return 0;
  }
  // A complete header read takes exactly its header octets.
  int32_t headerOctets = header.headerLength;
  int32_t itemClass = header.identifier & CLASS_MASK;
  if (itemClass == CLASS_APPLICATION || itemClass == CLASS_PRIVATE) {
    return 0;
  }

  if (header.tagNumber == 16 && header.isIndefinite) {
    // An indefinite SEQUENCE has no length to match: its first inner item must look sound.
    int64_t contentStart = streamPos;
    result = readTlvHeader(input, &header);
    if (result == 1) {
      result = readTlvHeader(input, &header);
    }
    int64_t consumed = streamPos - contentStart;
    rewindTo(input, contentStart);
    // Headers that run past the content, or a negative inner length, cannot be walked there.
    return result == 1 && consumed <= length && isPlausibleTag(header.tagNumber) &&
           header.length >= 0 && header.length < length;
  }

  // The item must fill the content exactly (a negative length never does).
  if (header.length < 0 || header.length != length - headerOctets) {
    return 0;
  }
  if (!isPlausibleTag(header.tagNumber)) {
    return 0;
  }
  return !isConstructed(&header) || header.tagNumber == 16 || header.tagNumber == 17;
}

// 16-bit text has its zero octets all at even positions (big-endian) or all at odd positions
// (little-endian); a zero in one of the last two positions may be padding.
static StringKind classifyText(const uint8_t *octets, int32_t count) {
  bool zeroAtOdd = false;
  bool zeroAtEven = false;
  for (int32_t p = 0; p < count; p++) {
    int c = octets[p];
    bool odd = (p & 1) != 0;
    if (c == 0) {
      if (odd) {
        if (zeroAtEven) {
          return STR_NONE;
        }
        zeroAtOdd = true;
      } else {
        if (zeroAtOdd) {
          return STR_NONE;
        }
        if (p < count - 2) {
          zeroAtEven = true;
        }
      }
      continue;
    }
    if ((!odd && zeroAtEven) || (odd && zeroAtOdd) || !isPrintable(c)) {
      return STR_NONE;
    }
  }
  if (zeroAtOdd) {
    return STR_BMP_REVERSED;
  }
  return zeroAtEven ? STR_BMP : STR_IA5;
}

// Only this many content octets are examined.
constexpr int32_t SNIFF_OCTETS = 16;

StringKind sniffTextKind(FILE *input, int64_t length) {
  // Told in the length's own width, before it is narrowed to the octets looked at.
  if (length <= 2) {
    return STR_NONE;
  }
  const int32_t wanted = length < SNIFF_OCTETS ? static_cast<int32_t>(length) : SNIFF_OCTETS;
  // The octets are looked at where the window holds them, else read ahead and given back.
  uint8_t readAhead[SNIFF_OCTETS];
  const uint8_t *octets;
  int32_t count = 0;
  if (heldOctets(input, &octets) >= wanted) {
    count = wanted;
  } else {
    octets = readAhead;
    int octet;
    while (count < wanted && readAheadOctet(input, &octet)) {
      readAhead[count++] = static_cast<uint8_t>(octet);
    }
    if (count == 0) {
      return STR_NONE;
    }
    seekBack(input, count);
  }

  if (wanted == 3) {
    for (int32_t p = 0; p < count; p++) {
      if (!isLetterOrDigit(octets[p]) && !isCSpace(octets[p])) {
        return STR_NONE;
      }
    }
    return STR_IA5;
  }

  // Times: YYMMDDhhmmssZ or CCYYMMDDhhmmssZ.
  if (isDigit(octets[0]) && (length == 13 || length == 15) && length - 1 < count &&
      octets[length - 1] == 'Z') {
    bool allDigits = true;
    for (int64_t p = 0; p < length - 1; p++) {
      allDigits = allDigits && isDigit(octets[p]);
    }
    if (allDigits) {
      return length == 13 ? STR_UTCTIME : STR_GENERALIZED;
    }
  }
  return classifyText(octets, count);
}

static bool readItemSpan(const uint8_t *octets, int64_t *at, int64_t end, int32_t depth);

// The items from *at up to end, or up to the end-of-contents mark of an indefinite length:
// false at a header that cannot be read or a length that runs past its place.
static bool readItemSpans(const uint8_t *octets, int64_t *at, int64_t end, bool indefinite,
                          int32_t depth) {
  while (*at < end) {
    if (indefinite && octets[*at] == 0x00) {
      if (end - *at < 2 || octets[*at + 1] != 0x00) {
        return false;
      }
      *at += 2;
      return true;
    }
    if (!readItemSpan(octets, at, end, depth)) {
      return false;
    }
  }
  return !indefinite;
}

// One item from *at, headers and content within end.
static bool readItemSpan(const uint8_t *octets, int64_t *at, int64_t end, int32_t depth) {
  int64_t i = *at;
  const uint8_t identifier = octets[i++];
  if ((identifier & 0x1F) == 0x1F) {
    do {
      if (i >= end || i - *at > 4) {
        return false;
      }
    } while (octets[i++] & 0x80);
  }
  if (i >= end || identifier == 0x00) {
    return false;
  }
  const uint8_t first = octets[i++];
  const bool constructed = (identifier & CONSTRUCTED_BIT) != 0;
  if (first == 0x80) {
    *at = i;
    return constructed && depth < MAX_NESTING && readItemSpans(octets, at, end, true, depth + 1);
  }
  int64_t length = first;
  if (first > 0x80) {
    const int32_t count = first & 0x7F;
    if (count > 7 || end - i < count) {
      return false;
    }
    length = 0;
    for (int32_t k = 0; k < count; k++) {
      length = (length << 8) | octets[i++];
    }
  }
  if (length > end - i) {
    return false;
  }
  *at = i + length;
  if (!constructed) {
    return true;
  }
  int64_t inner = i;
  return depth < MAX_NESTING && readItemSpans(octets, &inner, i + length, false, depth + 1);
}

// 1 when the length content octets ahead are one whole item: a string the schema says holds an
// encoding is walked only then, so that other octets are dumped as they are. Content the window
// can hold is read through; longer content is judged by its first header, as the probe judges it.
static bool contentIsOneItem(FILE *input, int64_t length) {
  const uint8_t *held = nullptr;
  if (length < 2) {
    return false;
  }
  if (holdOctets(input, length, &held) < length) {
    TlvHeader header;
    return lookAtTlvHeader(input, &header) == 1 &&
           (header.isIndefinite ? isConstructed(&header)
                                : header.length == length - header.headerLength);
  }
  int64_t at = 0;
  return readItemSpan(held, &at, length, 0) && at == length;
}

void printOctetContent(FILE *input, const TlvHeader *header, int32_t level) {
  int64_t length = header->length;
  // Suppressed content (outline mode) is never walked as structure.
  // Content the schema says is an encoding is walked whatever the probe says (not with -e).
  bool schemaEncoding = schemaNamesOn && dumpOptions.detectEncapsulation &&
                        level != SUPPRESSED_LEVEL && schemaHoldsEncoding(level);
  if (schemaEncoding && !contentIsOneItem(input, length)) {
    schemaNoteNotEncoding(level);
    schemaEncoding = false;
  }
  if (level != SUPPRESSED_LEVEL && (schemaEncoding || probeEncapsulation(input, length))) {
    if (outputShown(level)) {
      emitText(level, ", encapsulates", 14);
    }
    printConstructedBody(input, level, header);
    return;
  }
  StringKind kind = STR_NONE;
  if (!dumpOptions.textBesideHex) {
    kind = sniffTextKind(input, length);
  }
  if (kind == STR_NONE) {
    hexDumpContent(input, length, level, 0);
  } else {
    if (!dumpOptions.sniffOctetText && kind == STR_IA5) {
      kind = STR_NONE;
    }
    printTextValue(input, length, level, kind);
  }
  if (header->nonCanonicalAt != 0) {
    reportNonCanonicalLength(header, level);
  }
}

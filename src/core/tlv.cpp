/*
 * Turns decoded header fields into text for messages: a universal tag number into its name through
 * a fixed table, and header octets into hex in the caller's buffer.
 */
#include "core/tlv.h"

#include <cstdio>

// The length is kept by hand and leaves out the terminating zero, so it must change together with
// the text.
struct TagNameText {
  const char *text;
  size_t length;
};

// The names of the universal tag numbers 0 to 30, with their lengths.
static const TagNameText TAG_NAMES[31] = {
    {"End-of-contents octets", 22},
    {"BOOLEAN", 7},
    {"INTEGER", 7},
    {"BIT STRING", 10},
    {"OCTET STRING", 12},
    {"NULL", 4},
    {"OBJECT IDENTIFIER", 17},
    {"ObjectDescriptor", 16},
    {"EXTERNAL", 8},
    {"REAL", 4},
    {"ENUMERATED", 10},
    {"EMBEDDED PDV", 12},
    {"UTF8String", 10},
    {"Unknown (Reserved)", 18},
    {"Unknown (Reserved)", 18},
    {"Unknown (Reserved)", 18},
    {"SEQUENCE", 8},
    {"SET", 3},
    {"NumericString", 13},
    {"PrintableString", 15},
    {"TeletexString", 13},
    {"VideotexString", 14},
    {"IA5String", 9},
    {"UTCTime", 7},
    {"GeneralizedTime", 15},
    {"GraphicString", 13},
    {"VisibleString", 13},
    {"GeneralString", 13},
    {"UniversalString", 15},
    {"Unknown (Reserved)", 18},
    {"BMPString", 9},
};
static const TagNameText RESERVED_NAME = {"Unknown (Reserved)", 18};

const char *tagNameOfLength(uint32_t tagNumber, size_t *length) {
  // The number is unsigned, so a negative value cast by a caller becomes large and gets the
  // reserved name, as 31 does.
  const TagNameText &name = tagNumber < 31 ? TAG_NAMES[tagNumber] : RESERVED_NAME;
  *length = name.length;
  return name.text;
}

const char *tagName(uint32_t tagNumber) {
  size_t length;
  return tagNameOfLength(tagNumber, &length);
}

void formatHeaderOctets(const TlvHeader *header, int32_t first, int32_t end, char *text,
                        size_t size) {
  size_t used = 0;
  // An octet after the first needs three characters plus the terminator. With size 49, 15 octets
  // use 44, and 44 + 4 < 49 still admits the sixteenth; size 48 would drop it.
  for (int32_t i = first; i < end && i < 16 && used + 4 < size; i++) {
    used += static_cast<size_t>(
        snprintf(text + used, size - used, i == first ? "%02X" : " %02X", header->octets[i]));
  }
  // Written even for an empty range, so size must be at least 1.
  text[used] = '\0';
}

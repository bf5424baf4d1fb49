/*
 * Turns tag numbers and header octets into text.
 */
#include "core/tlv.h"

#include <cstdio>

const char *tagName(uint32_t tagNumber) {
  static const char *const names[31] = {
      "End-of-contents octets",
      "BOOLEAN",
      "INTEGER",
      "BIT STRING",
      "OCTET STRING",
      "NULL",
      "OBJECT IDENTIFIER",
      "ObjectDescriptor",
      "EXTERNAL",
      "REAL",
      "ENUMERATED",
      "EMBEDDED PDV",
      "UTF8String",
      "Unknown (Reserved)",
      "Unknown (Reserved)",
      "Unknown (Reserved)",
      "SEQUENCE",
      "SET",
      "NumericString",
      "PrintableString",
      "TeletexString",
      "VideotexString",
      "IA5String",
      "UTCTime",
      "GeneralizedTime",
      "GraphicString",
      "VisibleString",
      "GeneralString",
      "UniversalString",
      "Unknown (Reserved)",
      "BMPString",
  };
  // A negative number converted to unsigned is large, so it gets the fallback too.
  return tagNumber < 31 ? names[tagNumber] : "Unknown (Reserved)";
}

void formatHeaderOctets(const TlvHeader *header, int32_t first, int32_t end, char *text,
                        size_t size) {
  size_t used = 0;
  // Each further octet needs a blank, two digits and the terminator. With size 49, fifteen octets
  // use 44, and 44 + 4 < 49 admits the sixteenth.
  for (int32_t i = first; i < end && i < 16 && used + 4 < size; i++) {
    used += static_cast<size_t>(
        snprintf(text + used, size - used, i == first ? "%02X" : " %02X", header->octets[i]));
  }
  // Written even for an empty range, so size must be at least 1.
  text[used] = '\0';
}

#include "core/tlv.h"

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
  return tagNumber < 31 ? names[tagNumber] : "Unknown (Reserved)";
}

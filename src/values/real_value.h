// REAL values: the binary, decimal and special forms of X.690, decoded and shown.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "core/tlv.h"

// Content octets of a REAL that are decoded; a longer REAL is shown in hex.
constexpr int32_t REAL_DECODED_LIMIT = 64;

// What a REAL's content says, and how it stands to DER.
enum RealVerdict {
  REAL_SOUND,    // a valid encoding in the form DER asks for
  REAL_NOT_DER,  // valid BER, not the DER form
  REAL_INVALID,  // reserved bits or bases, too short for its exponent, an empty mantissa
};

// The text shown for a REAL's content of length octets (at most REAL_DECODED_LIMIT), written
// into text (at least REAL_TEXT_SIZE characters, terminated): the shortest decimal that reads
// back as the same double when the value is exactly one, else "M * 2^E"; the decimal forms as
// stored; the special values by name. Empty for an invalid encoding. Returns the verdict.
constexpr size_t REAL_TEXT_SIZE = 192;
RealVerdict decodeReal(const uint8_t *content, int32_t length, char *text);

// The shortest decimal that converts back to value, in the C locale's notation: fixed for decimal
// exponents -7 to 20, else a mantissa and "e+N" or "e-N" (as 1e+21 or 5e-324). text holds at
// least 32 characters.
void formatShortestDouble(double value, char *text);

// A primitive REAL: the value on the item's line, then its reports.
void printRealItem(FILE *input, const TlvHeader *header, int32_t level);

// The rules of DER for the values of strings and times (--der): UTF-8 as the standard defines
// it, the NumericString and VisibleString alphabets, times in the one form DER allows and on a
// calendar date.
#pragma once

#include <cstdint>

// Starts the check of the text of a universal item with this tag number, read next; tags with
// no rule of their own leave it inactive.
void beginDerText(int32_t tagNumber);

// The content octets of the text, in order, as they are read.
void feedDerText(const uint8_t *octets, int32_t count);
inline void feedDerTextOctet(int octet) {
  const uint8_t value = static_cast<uint8_t>(octet);
  feedDerText(&value, 1);
}

// Reports what the text broke, after its own error lines, and ends the check.
void reportDerTextFindings(int32_t level);

// The whole content of a time held in one piece, nothing fed before it: the findings that
// feedDerText and reportDerTextFindings would give, without the copy.
void reportDerTimeText(const uint8_t *text, int32_t length, int32_t level);

// Ends the check without a report (the text ended early).
void endDerText();

// Whether a GeneralizedTime of this content is the form with a fraction of a second: 14 digits,
// then '.' or ','. DER judges such a time by its own rule.
bool isFractionTime(const uint8_t *text, int32_t length);

// Whether the time is in the form DER wants: CCYYMMDDhhmmss, '.', digits with no trailing 0, 'Z'.
bool isDerFractionTime(const uint8_t *text, int32_t length);

// The calendar rules a time's digits must meet, for the DER check and the JSON output alike.
#pragma once

#include <cstdint>

// The number two decimal digits make.
int twoDigitNumber(const uint8_t *digits);

// MMDDhhmmss, all digits, at fields: a month, a day of it in the given year, an hour, a minute,
// a second.
bool isCalendarTime(const uint8_t *fields, int year);

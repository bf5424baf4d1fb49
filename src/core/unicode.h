// Code points, for the text printers and the JSON output alike.
#pragma once

#include <cstdint>

// A Unicode scalar value: at most U+10FFFF and no surrogate, the only values UCS-4 may hold and
// the only ones UTF-8 may encode.
constexpr bool isUnicodeScalar(uint32_t character) {
  return character <= 0x10FFFF && !(character >= 0xD800 && character <= 0xDFFF);
}

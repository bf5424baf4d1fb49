// An item's identifier and length octets, decoded: the record every layer of the dump shares.
#pragma once

#include <cstdint>

struct TlvHeader {
  int32_t identifier;      // first identifier octet & 0xE0: class bits and the constructed bit
  int32_t tagNumber;       // 0 to 2^21 - 1
  int64_t length;          // content length; 0 for the indefinite form; negative past 2^63 - 1
  int32_t isIndefinite;    // 1 when the first length octet is 0x80
  int32_t nonCanonicalAt;  // 0, or index in octets of the first octet the length error shows
  uint8_t octets[16];      // the header octets as read
  int32_t headerLength;    // number of header octets
};

constexpr int32_t CLASS_MASK = 0xC0;
constexpr int32_t CLASS_UNIVERSAL = 0x00;
constexpr int32_t CLASS_APPLICATION = 0x40;
constexpr int32_t CLASS_CONTEXT = 0x80;
constexpr int32_t CLASS_PRIVATE = 0xC0;
constexpr int32_t CONSTRUCTED_BIT = 0x20;

inline bool isConstructed(const TlvHeader *header) {
  return (header->identifier & CONSTRUCTED_BIT) != 0;
}
inline bool isUniversal(const TlvHeader *header) {
  return (header->identifier & CLASS_MASK) == CLASS_UNIVERSAL;
}

// The name of a universal tag number.
const char *tagName(uint32_t tagNumber);

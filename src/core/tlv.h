// An item's identifier and length octets, decoded: the record every layer of the dump shares.
#pragma once

#include <cstddef>
#include <cstdint>

struct TlvHeader {
  int32_t identifier;      // first identifier octet & 0xE0: class bits and the constructed bit
  int32_t tagNumber;       // 0 to 2^21 - 1
  int64_t length;          // content length; 0 for the indefinite form; negative from 2^63 on,
                           // which stops the walk on every item but a universal primitive NULL
  int32_t isIndefinite;    // 1 when the first length octet is 0x80
  int32_t nonCanonicalAt;  // 0, or index in octets of the first octet the length error shows
  uint8_t octets[16];      // the header octets as read
  int32_t headerLength;    // number of header octets
};

// Universal tag numbers that have a printer or a check of their own.
enum UniversalTag : int32_t {
  TAG_EOC = 0,
  TAG_BOOLEAN = 1,
  TAG_INTEGER = 2,
  TAG_BIT_STRING = 3,
  TAG_OCTET_STRING = 4,
  TAG_NULL = 5,
  TAG_OID = 6,
  TAG_OBJECT_DESCRIPTOR = 7,
  TAG_REAL = 9,
  TAG_ENUMERATED = 10,
  TAG_UTF8_STRING = 12,
  TAG_SEQUENCE = 16,
  TAG_SET = 17,
  TAG_NUMERIC_STRING = 18,
  TAG_PRINTABLE_STRING = 19,
  TAG_TELETEX_STRING = 20,
  TAG_VIDEOTEX_STRING = 21,
  TAG_IA5_STRING = 22,
  TAG_UTC_TIME = 23,
  TAG_GENERALIZED_TIME = 24,
  TAG_GRAPHIC_STRING = 25,
  TAG_VISIBLE_STRING = 26,
  TAG_GENERAL_STRING = 27,
  TAG_UNIVERSAL_STRING = 28,
  TAG_BMP_STRING = 30,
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
// The same with its length, for the item line, which writes it without measuring it.
const char *tagNameOfLength(uint32_t tagNumber, size_t *length);

// Room for the text of formatHeaderOctets: the 16 header octets in hex.
constexpr size_t HEADER_OCTETS_TEXT_SIZE = 3 * 16 + 1;

// "1F 02": the header octets from first up to end (at most the 16 held), in hex separated by
// blanks, as the messages show them; text holds size characters, at least
// HEADER_OCTETS_TEXT_SIZE for all of them.
void formatHeaderOctets(const TlvHeader *header, int32_t first, int32_t end, char *text,
                        size_t size);

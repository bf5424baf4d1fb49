#include "decode/tlv_header.h"

#include <cstring>

#include "core/input.h"

// At most three identifier octets may follow the first (a tag number below 2^21).
constexpr int32_t MAX_FURTHER_IDENTIFIER_OCTETS = 3;
// At most eight length value octets (a 64-bit length).
constexpr int32_t MAX_LENGTH_OCTETS = 8;
// The most octets one header read takes: the first identifier octet, one further octet beyond
// the allowed ones (it is read before the tag is refused), the first length octet and eight more.
constexpr int32_t MAX_HEADER_READ = 1 + MAX_FURTHER_IDENTIFIER_OCTETS + 1 + 1 + MAX_LENGTH_OCTETS;

// A length value octet shifted in: the top bit of an eighth octet lands in the sign, so that a
// value of 2^63 or more reads as negative, a bad length.
static int64_t shiftLengthIn(int64_t length, int octet) {
  return static_cast<int64_t>((static_cast<uint64_t>(length) << 8) | static_cast<uint64_t>(octet));
}

// The header rules over a source of octets: next(&octet) gives the next octet, or 0 at the end
// of the input. Reads exactly the octets that readTlvHeader consumes.
template <typename NextOctet>
static int decodeHeader(NextOctet next, TlvHeader *header) {
  memset(header, 0, sizeof(*header));
  int octet;
  if (!next(&octet)) {
    return 0;
  }
  int32_t stored = 0;
  header->octets[stored++] = static_cast<uint8_t>(octet);
  header->identifier = octet & 0xE0;
  header->tagNumber = octet & 0x1F;

  // High tag number form: base-128 groups, the last with bit 8 clear. No minimality check.
  if (header->tagNumber == 31) {
    header->tagNumber = 0;
    for (int32_t further = 1;; further++) {
      if (!next(&octet)) {
        return 0;
      }
      header->octets[stored++] = static_cast<uint8_t>(octet);
      header->tagNumber = header->tagNumber * 128 + (octet & 0x7F);
      if (further > MAX_FURTHER_IDENTIFIER_OCTETS) {
        return 0;
      }
      if ((octet & 0x80) == 0) {
        break;
      }
    }
  }
  int32_t identifierOctets = stored;

  if (!next(&octet)) {
    return 0;
  }
  header->octets[stored++] = static_cast<uint8_t>(octet);
  header->headerLength = stored;
  if ((octet & 0x80) == 0) {
    header->length = octet;
    return 1;
  }

  int32_t count = octet & 0x7F;
  if (count > MAX_LENGTH_OCTETS) {
    return -1;
  }
  header->headerLength = identifierOctets + 1 + count;
  if (count == 0) {
    header->isIndefinite = 1;
    return 1;
  }
  for (int32_t i = 0; i < count; i++) {
    if (!next(&octet)) {
      return 0;
    }
    header->octets[stored++] = static_cast<uint8_t>(octet);
    header->length = shiftLengthIn(header->length, octet);
  }

  // The short form below 128, and in the long form no leading 00 in front of an octet below 80
  // (one in front of 80 or more is left to the DER check). A length is unsigned: one of 2^63 or
  // more is not below 128, and a leading FF is a value octet like any other, not a sign.
  if (static_cast<uint64_t>(header->length) < 128) {
    header->nonCanonicalAt = identifierOctets + 1;
  }
  if (count >= 2) {
    int first = header->octets[identifierOctets + 1];
    int second = header->octets[identifierOctets + 2];
    if (first == 0x00 && second < 0x80) {
      header->nonCanonicalAt = identifierOctets;
    }
  }
  return 1;
}

// Octet by octet, where the window does not hold the longest header (or the input is a stream).
// Kept out of line, so that the common case below saves no registers for it.
[[gnu::noinline]] static int readHeaderOctetByOctet(FILE *input, TlvHeader *header) {
  return decodeHeader([&](int *octet) { return readOctet(input, octet); }, header);
}

int readTlvHeaderSlow(FILE *input, TlvHeader *header) {
  // Every item has a header: where the window holds the longest one, it is decoded in place.
  const uint8_t *held;
  if (heldOctets(input, &held) >= MAX_HEADER_READ) {
    int32_t taken = 0;
    int result = decodeHeader(
        [&](int *octet) {
          *octet = held[taken++];
          return 1;
        },
        header);
    consumeHeld(taken);
    return result;
  }
  return readHeaderOctetByOctet(input, header);
}

int lookAtTlvHeader(FILE *input, TlvHeader *header) {
  // Where the window holds the longest header, it is decoded in place and nothing moves.
  const uint8_t *held = nullptr;
  const int32_t count = heldOctets(input, &held);
  if (decodeShortHeader(held, count, header)) {
    return 1;
  }
  if (count >= MAX_HEADER_READ) {
    int32_t taken = 0;
    return decodeHeader(
        [&](int *octet) {
          *octet = held[taken++];
          return 1;
        },
        header);
  }
  int64_t start = streamPos;
  int result = readTlvHeaderSlow(input, header);
  rewindTo(input, start);
  return result;
}

// Reading item headers: identifier and length octets.
#pragma once

#include <cstdio>

#include "core/input.h"
#include "core/tlv.h"

// Reads one header. Returns 1 for a complete header, 0 at end of input or for a tag number of more
// than three further octets, -1 for more than eight length octets.
int readTlvHeaderSlow(FILE *input, TlvHeader *header);

// The header of most items, a low tag number and a length below 128 in two octets, decoded in
// line where the window holds them; every other form by readTlvHeaderSlow.
// Decodes the two-octet form from held: 1, or 0 when the header has another form.
inline int decodeShortHeader(const uint8_t *held, int32_t count, TlvHeader *header) {
  if (count < 2 || (held[0] & 0x1F) == 0x1F || held[1] >= 0x80) {
    return 0;
  }
  *header = TlvHeader{};
  header->identifier = held[0] & 0xE0;
  header->tagNumber = held[0] & 0x1F;
  header->length = held[1];
  header->octets[0] = held[0];
  header->octets[1] = held[1];
  header->headerLength = 2;
  return 1;
}

[[gnu::always_inline]] inline int readTlvHeader(FILE *input, TlvHeader *header) {
  const uint8_t *held = nullptr;
  const int32_t count = heldOctets(input, &held);
  if (decodeShortHeader(held, count, header)) {
    consumeHeld(2);
    return 1;
  }
  return readTlvHeaderSlow(input, header);
}

// Decodes the next header as readTlvHeader does, but leaves the input and `streamPos` as they
// were: a look-ahead.
int lookAtTlvHeader(FILE *input, TlvHeader *header);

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
inline int readTlvHeader(FILE *input, TlvHeader *header) {
  const uint8_t *held;
  if (heldOctets(input, &held) >= 2 && (held[0] & 0x1F) != 0x1F && held[1] < 0x80) {
    *header = TlvHeader{};
    header->identifier = held[0] & 0xE0;
    header->tagNumber = held[0] & 0x1F;
    header->length = held[1];
    header->octets[0] = held[0];
    header->octets[1] = held[1];
    header->headerLength = 2;
    consumeHeld(2);
    return 1;
  }
  return readTlvHeaderSlow(input, header);
}

// Decodes the next header as readTlvHeader does, but leaves the input and `streamPos` as they
// were: a look-ahead.
int lookAtTlvHeader(FILE *input, TlvHeader *header);

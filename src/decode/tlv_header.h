// Reading item headers: identifier and length octets.
#pragma once

#include <cstdio>

#include "core/tlv.h"

// Reads one header. Returns 1 for a complete header, 0 at end of input or for a tag number of more
// than three further octets, -1 for more than eight length octets.
int readTlvHeader(FILE *input, TlvHeader *header);

// Decodes the next header as readTlvHeader does, but leaves the input and `streamPos` as they
// were: a look-ahead.
int lookAtTlvHeader(FILE *input, TlvHeader *header);

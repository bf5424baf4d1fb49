#pragma once

#include <cstdint>
#include <cstdio>

#include "core/tlv.h"

// A primitive BIT STRING: the unused-bits octet, then flags or longer content. The header's length
// is reduced by the unused-bits octet.
void printBitStringItem(FILE *input, TlvHeader *header, int32_t level);

// Bit content of 1 to 4 octets shown as a quoted bit string.
void printBitsValue(FILE *input, int64_t length, int32_t unused, int32_t level);

#pragma once

#include <cstdio>

#include "core/tlv.h"

// Checks made on the first item of the input: column width, seekability, base64 text.
// Returns the length budget of the top level.
long checkFirstItem(FILE *input, const TlvHeader *header);

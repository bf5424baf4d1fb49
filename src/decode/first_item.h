#pragma once

#include <cstdint>
#include <cstdio>

#include "core/tlv.h"

// Checks made on the first item of the input: column width, seekability, base64 text.
// Returns the length budget of the top level: the first item's content length, or TOP_LEVEL_MARK
// for an indefinite first item, with which the top level ends.
int64_t checkFirstItem(FILE *input, const TlvHeader *header);

// Errors in the data, reported in the dump's own layout and counted.
#pragma once

#include <cstdint>

#include "core/tlv.h"

extern int32_t errorCount;
extern int32_t warningCount;

// "Error: " + format applied to value + ".\n", one step deeper than the item at level.
void reportError(const char *format, int32_t value, int32_t level);

// The same for a value that may pass 2^31, such as an offset: format takes it with "%lld".
void reportErrorAt(const char *format, int64_t value, int32_t level);

// A universal item whose length is not allowed for its type.
void reportBadLength(const TlvHeader *header, int32_t level);

// A length field that is not in its shortest form.
void reportNonCanonicalLength(const TlvHeader *header, int32_t level);

// An INTEGER whose first two content octets are redundant.
void reportNonDerInteger(const uint8_t *bytes, int32_t level);

// Content cut short by the end of the input; ends the open value line first.
void reportEof(int32_t level, int64_t missing);

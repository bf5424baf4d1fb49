#pragma once

#include <cstdint>
#include <cstdio>

#include "core/tlv.h"

// Prints an item after its column and indentation: label, then content.
void printItem(FILE *input, TlvHeader *header, int32_t level);

// Braces around the content of a constructed (or encapsulating) item, walked one level deeper.
void printConstructedBody(FILE *input, int32_t level, const TlvHeader *header);

// 1 when the item may have zero length.
int emptyItemAllowed(const TlvHeader *header);

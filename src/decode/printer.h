#pragma once

#include <cstdint>
#include <cstdio>

#include "core/tlv.h"

// Room for the name of an item outside the universal class: "[APPLICATION 2097151]" at the longest.
constexpr int ITEM_NAME_SIZE = 32;

// The name an item is shown under: its universal type, else "[N]" with the class before N, put
// together in buffer.
const char *itemName(const TlvHeader *header, char *buffer);

// Prints an item after its column and indentation: label, then content.
void printItem(FILE *input, TlvHeader *header, int32_t level);

// Braces around the content of a constructed (or encapsulating) item, walked one level deeper.
void printConstructedBody(FILE *input, int32_t level, const TlvHeader *header);

// 1 when the item may have zero length.
int emptyItemAllowed(const TlvHeader *header);

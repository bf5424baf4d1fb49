#pragma once

#include <cstdint>
#include <cstdio>

#include "core/options.h"
#include "core/tlv.h"
#include "output/text/emit.h"

// Room for the name of an item outside the universal class: "[APPLICATION 2097151]" at the longest.
constexpr int ITEM_NAME_SIZE = 32;

// The name an item is shown under: its universal type, else "[N]" with the class before N, put
// together in buffer.
const char *itemName(const TlvHeader *header, char *buffer);

// The item's type name, "INTEGER" or "[APPLICATION 3]", where the text is shown.
void writeItemLabel(const TlvHeader *header, int32_t level);

// A length of 2^63 or more (read as negative) cannot be walked: the run stops, whatever the
// item's class, form and tag number. Only a universal primitive NULL is let through: it carries
// no content, and its printer reports the length without reading any.
void stopOnNegativeLength(const TlvHeader *header);

// The content of an item outside the universal class.
void printNonUniversalItem(FILE *input, TlvHeader *header, int32_t level, bool outlinePrimitive);

// An item of length 0 where its type needs content.
void reportZeroLength(const TlvHeader *header, int32_t level);

// 1 when the item may have zero length.
int emptyItemAllowed(const TlvHeader *header);

// The printers of the universal primitives, one for each tag number that has one, called through
// a table by the tag number, from 31 on through the last entry: the dispatch stays small, and
// each printer saves only the registers it uses.
using UniversalPrinter = void (*)(FILE *input, TlvHeader *header, int32_t level);
extern const UniversalPrinter universalPrinters[32];

[[gnu::always_inline]] inline void printUniversalPrimitive(FILE *input, TlvHeader *header,
                                                           int32_t level) {
  // A NULL is the common empty item, and always allowed.
  if (header->length == 0 && header->tagNumber != TAG_NULL && !emptyItemAllowed(header)) {
    reportZeroLength(header, level);
    return;
  }
  const int32_t tagNumber = header->tagNumber;
  universalPrinters[tagNumber < 31 ? tagNumber : 31](input, header, level);
}

// Braces around the content of a constructed (or encapsulating) item, walked one level deeper.
void printConstructedBody(FILE *input, int32_t level, const TlvHeader *header);

// Prints an item after its column and indentation: label, then content. In line: the walker
// calls it for every item.
[[gnu::always_inline]] inline void printItem(FILE *input, TlvHeader *header, int32_t level) {
  const bool outlinePrimitive = dumpOptions.outlineOnly && !isConstructed(header);
  if (!outlinePrimitive && textShown(level)) {
    writeItemLabel(header, level);
  }
  if (header->length < 0) {
    stopOnNegativeLength(header);
  }
  if (!isUniversal(header)) {
    printNonUniversalItem(input, header, level, outlinePrimitive);
    return;
  }
  if (isConstructed(header)) {
    printConstructedBody(input, level, header);
    return;
  }
  // In outline mode a primitive is consumed and checked with nothing shown but its error texts.
  printUniversalPrimitive(input, header, outlinePrimitive ? SUPPRESSED_LEVEL : level);
}

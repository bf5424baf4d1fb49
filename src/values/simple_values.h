// BOOLEAN, INTEGER, ENUMERATED, NULL and end-of-contents values. Each is called after the label,
// writes the rest of the item's line and its reports, and consumes the content.
#pragma once

#include <cstdint>
#include <cstdio>

#include "core/tlv.h"

void printBooleanItem(FILE *input, const TlvHeader *header, int32_t level);

// INTEGER and ENUMERATED, including the non-canonical length report.
void printIntegerItem(FILE *input, const TlvHeader *header, int32_t level);

// A value of 1 to 4 content octets.
void printIntegerValue(FILE *input, int64_t length, int32_t level);

void printNullItem(FILE *input, const TlvHeader *header, int32_t level);

// An end-of-contents item that reached the object printer.
void printEocItem(FILE *input, const TlvHeader *header, int32_t level);

// Encoded items and text inside OCTET STRING, BIT STRING and non-universal content.
#pragma once

#include <cstdint>
#include <cstdio>

#include "decode/tlv_header.h"
#include "values/text_value.h"

// Prints content that may hold an encapsulated item, text, or neither (hex). header->length is
// the content length; the input stands at its first octet.
void printOctetContent(FILE *input, const TlvHeader *header, int32_t level);

// 1 when the length content octets ahead hold exactly one encoded item. Leaves the input and
// streamPos as they were.
int probeEncapsulation(FILE *input, int64_t length);

// The StringKind the content ahead looks like, or 0. Leaves the input where it was.
StringKind sniffTextKind(FILE *input, int64_t length);

#pragma once

#include <cstdint>
#include <cstdio>

#include "decode/tlv_header.h"

// An OBJECT IDENTIFIER item after its label: name, numeric form, checks.
void printOidItem(FILE *input, const TlvHeader *header, int32_t level);

// Decodes OID content into its numeric text (arcs separated by spaces). Returns 1 when the encoding
// is valid; text is always terminated and holds what was decoded.
int formatOidText(char *text, int *textLength, const uint8_t *content, int contentLength);

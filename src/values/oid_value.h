#pragma once

#include <cstdint>
#include <cstdio>

#include "core/tlv.h"

// Content octets an OBJECT IDENTIFIER may have; a longer one ends the run.
constexpr int32_t MAX_OID_CONTENT = 39;
// Size of the text buffer that formatOidText fills; the text never exceeds 110 characters.
constexpr int OID_TEXT_SIZE = 128;

// An OBJECT IDENTIFIER item after its label: name, numeric form, checks.
void printOidItem(FILE *input, const TlvHeader *header, int32_t level);

// Decodes OID content into its numeric text (arcs separated by spaces) in a buffer of
// OID_TEXT_SIZE characters. Returns 1 when the encoding is valid; text is always terminated and
// holds what was decoded. With text null only the check is made.
int formatOidText(char *text, int *textLength, const uint8_t *content, int contentLength);

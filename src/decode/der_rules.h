// The rules of DER that a BER reader lets pass (--der): identifiers and lengths in their shortest
// form, no indefinite length, no constructed string, SET elements in order.
#pragma once

#include <cstdint>
#include <cstdio>

#include "core/tlv.h"

// Puts the state of the checks back to its start, as a walk of the top level begins.
void resetDerRules();

// Notes the header just read: its findings wait for reportDerHeaderFindings.
void noteDerHeader(const TlvHeader *header);

// Reports the findings of the header last noted, once: for a primitive item after its line and
// its other errors, for a constructed item (or content walked as items) after its opening line.
void reportDerHeaderFindings(const TlvHeader *header, int32_t level);

// Prepares the walk of the content of header at level: the elements of a SET are compared there.
void enterDerLevel(int32_t level, const TlvHeader *header);

// An element read at level, whose header has just been read: its first octets are kept when
// that level holds the elements of a SET.
void noteSetElementStart(FILE *input, int32_t level, const TlvHeader *header);

// The element that began at itemStart has been walked: it is compared with the one before it.
void noteSetElementEnd(FILE *input, int32_t level, int32_t itemStart);

// The rules of DER that a BER reader lets pass (--der): identifiers and lengths in their shortest
// form, no indefinite length, no constructed string, SET elements in order.
#pragma once

#include <cstdint>
#include <cstdio>

#include "core/tlv.h"
#include "output/text/emit.h"

// Puts the state of the checks back to its start, as a walk of the top level begins.
void resetDerRules();

// Findings of the header last noted, not yet reported.
extern uint32_t pendingDerFindings;

// Levels whose items are the elements of a SET that is being checked: 1 each.
extern uint8_t setElementLevels[MAX_NESTING + 2];

// With a schema: the order the elements of a SET at level must have, 0 either (canonical tag
// order or octet order), 1 canonical tag order (a SET), 2 octet order (a SET OF).
void setDerSetRule(int32_t level, int32_t rule);

// The first octets of an identifier that may break a rule by themselves: the high-tag-number
// form, and a universal string type in constructed form.
struct FirstOctetRules {
  bool mayBreak[256];
};
extern const FirstOctetRules kFirstOctetRules;

// The findings of a header, a bit each.
uint32_t findHeaderRuleBreaks(const TlvHeader *header);

// Notes the header just read: its findings wait for reportDerHeaderFindings. In line: it is made
// for every item.
[[gnu::always_inline]] inline void noteDerHeader(const TlvHeader *header) {
  const int first = header->octets[0];
  // Most headers have a low tag number, a definite length of at most one octet after 81 and no
  // string in constructed form; the first octet tells the first and the last at once. An
  // end-of-contents mark has no findings of its own.
  if ((!kFirstOctetRules.mayBreak[first] && !header->isIndefinite && header->headerLength <= 3) ||
      first == 0x00) {
    pendingDerFindings = 0;
    return;
  }
  pendingDerFindings = findHeaderRuleBreaks(header);
}

void reportPendingDerFindings(const TlvHeader *header, int32_t level);

// Reports the findings of the header last noted, once: for a primitive item after its line and
// its other errors, for a constructed item (or content walked as items) after its opening line.
inline void reportDerHeaderFindings(const TlvHeader *header, int32_t level) {
  if (pendingDerFindings != 0) {
    reportPendingDerFindings(header, level);
  }
}

inline bool isSetElementLevel(int32_t level) {
  return setElementLevels[level] != 0;
}

// Prepares the walk of the content of header at level: the elements of a SET are compared there.
void enterDerLevel(int32_t level, const TlvHeader *header);

// An element of a SET read at level (isSetElementLevel), whose header has just been read: its
// first octets are kept.
void noteSetElementStart(FILE *input, int32_t level, const TlvHeader *header);

// The element of a SET that began at itemStart has been walked: it is compared with the one
// before it.
void noteSetElementEnd(FILE *input, int32_t level, int64_t itemStart);

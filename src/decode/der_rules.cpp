#include "decode/der_rules.h"

#include <cstdio>
#include <cstring>

#include "core/input.h"
#include "output/report.h"
#include "output/text/emit.h"

// Findings of one header.
constexpr uint32_t LONG_IDENTIFIER = 0x01;     // tag number not in its shortest form
constexpr uint32_t CONSTRUCTED_STRING = 0x02;  // a string type in constructed form
constexpr uint32_t LONG_LENGTH = 0x04;         // long-form length with a redundant leading 00
constexpr uint32_t INDEFINITE_LENGTH = 0x08;   // the indefinite form

uint32_t pendingDerFindings = 0;
uint8_t setElementLevels[MAX_NESTING + 2];

// Octets of the identifier: one, or the first and the base-128 groups of the tag number.
static int32_t identifierOctets(const TlvHeader *header) {
  if ((header->octets[0] & 0x1F) != 0x1F) {
    return 1;
  }
  int32_t count = 1;
  while (count < header->headerLength && (header->octets[count] & 0x80) != 0) {
    count++;
  }
  return count + 1;
}

// BIT STRING, OCTET STRING, ObjectDescriptor and the character string and time types: DER wants
// them primitive. (Tag 29, CHARACTER STRING, is a structured type.)
static constexpr bool isStringTag(int32_t tagNumber) {
  return tagNumber == TAG_BIT_STRING || tagNumber == TAG_OCTET_STRING ||
         tagNumber == TAG_OBJECT_DESCRIPTOR || tagNumber == TAG_UTF8_STRING ||
         (tagNumber >= TAG_NUMERIC_STRING && tagNumber <= TAG_BMP_STRING && tagNumber != 29);
}

static constexpr FirstOctetRules findFirstOctetRules() {
  FirstOctetRules rules = {};
  for (int first = 0; first < 256; first++) {
    rules.mayBreak[first] =
        (first & 0x1F) == 0x1F || ((first & 0xE0) == 0x20 && isStringTag(first & 0x1F));
  }
  return rules;
}
const FirstOctetRules kFirstOctetRules = findFirstOctetRules();

uint32_t findHeaderRuleBreaks(const TlvHeader *header) {
  uint32_t findings = 0;
  const int32_t idOctets = identifierOctets(header);
  // The high-tag-number form is for numbers of 31 and above, with no leading 80 group.
  if (idOctets > 1 && (header->tagNumber < 31 || header->octets[1] == 0x80)) {
    findings |= LONG_IDENTIFIER;
  }
  if (isUniversal(header) && isConstructed(header) && isStringTag(header->tagNumber)) {
    findings |= CONSTRUCTED_STRING;
  }
  // A leading 00 in front of an octet of 80 or more: the length check of every dump passes it.
  const int32_t lengthOctets = header->headerLength - idOctets - 1;
  if (lengthOctets >= 2 && header->nonCanonicalAt == 0 && header->octets[idOctets + 1] == 0x00) {
    findings |= LONG_LENGTH;
  }
  if (header->isIndefinite) {
    findings |= INDEFINITE_LENGTH;
  }
  return findings;
}

// The error lines of the findings; out of line, so that the common case of none saves nothing.
[[gnu::noinline]] static void reportHeaderFindings(const TlvHeader *header, int32_t level,
                                                   uint32_t findings) {
  char octets[64];
  const int32_t idOctets = identifierOctets(header);
  if (findings & LONG_IDENTIFIER) {
    formatHeaderOctets(header, 0, idOctets, octets, sizeof(octets));
    reportFinding(F_DER_IDENTIFIER, level, FindingArgs{0, octets});
  }
  if (findings & CONSTRUCTED_STRING) {
    reportFinding(F_DER_CONSTRUCTED_STRING, level,
                  FindingArgs{0, tagName(static_cast<uint32_t>(header->tagNumber))});
  }
  if (findings & LONG_LENGTH) {
    formatHeaderOctets(header, idOctets, header->headerLength, octets, sizeof(octets));
    reportFinding(F_DER_LENGTH, level, FindingArgs{0, octets});
  }
  if (findings & INDEFINITE_LENGTH) {
    reportFinding(F_DER_INDEFINITE_LENGTH, level);
  }
}

void reportPendingDerFindings(const TlvHeader *header, int32_t level) {
  const uint32_t findings = pendingDerFindings;
  pendingDerFindings = 0;
  reportHeaderFindings(header, level, findings);
}

// SET order. DER sorts the elements of a SET OF by their encodings compared as octet strings,
// the shorter padded with 00 octets; the elements of a SET, whose tags differ, stand in the
// order of their tags (class, then number). An element in order by either rule is accepted, so
// that no sound SET is reported. Each element's first octets are kept; where they do not decide,
// the rest is read again from the input, or on a stream from the octets it keeps (the last
// 2 MiB: any two elements of up to 1 MiB each). Where even those do not hold them, a warning
// says that the order was not checked, once per SET.

// Octets of an element kept for the comparison.
constexpr int32_t SET_PREFIX = 32;

struct SetElement {
  int32_t tagClass;
  int32_t tagNumber;
  int64_t offset;  // input position of its first octet, -1 when it cannot be read again
  int64_t length;  // its octets, header included
  int32_t known;   // octets of prefix known
  uint8_t prefix[SET_PREFIX];
};

struct SetOrder {
  bool hasPrevious;
  bool uncheckedReported;  // a pair could not be compared, and the warning is given
  SetElement previous;
  SetElement current;
};

static SetOrder setOrders[MAX_NESTING + 2];
static uint8_t setRules[MAX_NESTING + 2];

void setDerSetRule(int32_t level, int32_t rule) {
  setRules[level] = static_cast<uint8_t>(rule);
}

void resetDerRules() {
  pendingDerFindings = 0;
  memset(setOrders, 0, sizeof(setOrders));
  memset(setElementLevels, 0, sizeof(setElementLevels));
  memset(setRules, 0, sizeof(setRules));
}

// The walk of a SET's elements begins at level: out of line, so that the common item pays only
// the test.
[[gnu::noinline]] static void startSetOrder(int32_t level, const TlvHeader *header) {
  setOrders[level].hasPrevious = false;
  setOrders[level].uncheckedReported = false;
  setElementLevels[level] = 1;
  // On a stream, the octets of its elements are kept as far as its end.
  keepStreamOctets(header->isIndefinite || header->length < 0 ? INT64_MAX : header->length);
}

void enterDerLevel(int32_t level, const TlvHeader *header) {
  if (level < 0 || level > MAX_NESTING) {
    return;
  }
  if (header->tagNumber == TAG_SET && isUniversal(header) && isConstructed(header)) {
    startSetOrder(level, header);
    return;
  }
  if (setElementLevels[level] != 0) {
    setOrders[level].hasPrevious = false;
    setElementLevels[level] = 0;
  }
}

static SetOrder *activeSetOrder(int32_t level) {
  if (level < 1 || level > MAX_NESTING || setElementLevels[level] == 0) {
    return nullptr;
  }
  return &setOrders[level];
}

// The SET at level is reported: its other elements are not looked at.
static void endSetOrder(int32_t level) {
  setElementLevels[level] = 0;
}

void noteSetElementStart(FILE *input, int32_t level, const TlvHeader *header) {
  SetOrder *order = activeSetOrder(level);
  if (order == nullptr) {
    return;
  }
  SetElement *element = &order->current;
  element->tagClass = header->identifier & CLASS_MASK;
  element->tagNumber = header->tagNumber;
  element->length = 0;
  const int32_t headerLength = header->headerLength < 16 ? header->headerLength : 16;
  memcpy(element->prefix, header->octets, static_cast<size_t>(headerLength));
  element->known = headerLength;
  // Where the input is held in the window it can be read again (a stream over what the window
  // keeps).
  const int64_t position = input == inputWindow.file ? inputPosition(input) : -1;
  element->offset = position >= header->headerLength ? position - header->headerLength : -1;
  // The first content octets, looked at without consuming them.
  int32_t wanted = SET_PREFIX - headerLength;
  if (!header->isIndefinite && header->length >= 0 && header->length < wanted) {
    wanted = static_cast<int32_t>(header->length);
  }
  const uint8_t *held = nullptr;
  if (wanted <= 0) {
    return;
  }
  if (heldOctets(input, &held) >= wanted) {
    memcpy(element->prefix + headerLength, held, static_cast<size_t>(wanted));
    element->known += wanted;
  } else if (position >= 0) {
    element->known += copyInputAt(input, position, element->prefix + headerLength, wanted);
  }
}

// Octet i of the element padded with 00: -1 when it is not known.
static int paddedOctet(const SetElement *element, int64_t i) {
  if (i >= element->length) {
    return 0;
  }
  return i < element->known ? element->prefix[i] : -1;
}

// An order of two encodings, or none when the octets that would tell it cannot be read again.
constexpr int ORDER_UNKNOWN = 2;

// Compares the octets from `from` on, read again from the input: -1, 0 (equal) or 1, or
// ORDER_UNKNOWN.
static int compareFromInput(FILE *input, const SetElement *a, const SetElement *b, int64_t from) {
  if (a->offset < 0 || b->offset < 0) {
    return ORDER_UNKNOWN;
  }
  // Large pieces: where the input is decoded again (PEM text), each piece costs a move there
  // and back.
  constexpr int32_t CHUNK = 1 << 16;
  static uint8_t octetsA[CHUNK];
  static uint8_t octetsB[CHUNK];
  const int64_t end = a->length > b->length ? a->length : b->length;
  for (int64_t at = from; at < end; at += CHUNK) {
    const int32_t span = end - at < CHUNK ? static_cast<int32_t>(end - at) : CHUNK;
    memset(octetsA, 0, sizeof(octetsA));
    memset(octetsB, 0, sizeof(octetsB));
    if (at < a->length) {
      int32_t count = a->length - at < span ? static_cast<int32_t>(a->length - at) : span;
      if (copyInputAt(input, a->offset + at, octetsA, count) < count) {
        return ORDER_UNKNOWN;
      }
    }
    if (at < b->length) {
      int32_t count = b->length - at < span ? static_cast<int32_t>(b->length - at) : span;
      if (copyInputAt(input, b->offset + at, octetsB, count) < count) {
        return ORDER_UNKNOWN;
      }
    }
    int difference = memcmp(octetsA, octetsB, static_cast<size_t>(span));
    if (difference != 0) {
      return difference < 0 ? -1 : 1;
    }
  }
  return 0;
}

// The order of two encodings as octet strings, the shorter padded with 00 octets: -1, 0 or 1, or
// ORDER_UNKNOWN.
static int compareEncodings(FILE *input, const SetElement *a, const SetElement *b) {
  const int64_t end = a->length > b->length ? a->length : b->length;
  for (int64_t i = 0; i < end; i++) {
    int octetA = paddedOctet(a, i);
    int octetB = paddedOctet(b, i);
    if (octetA < 0 || octetB < 0) {
      return compareFromInput(input, a, b, i);
    }
    if (octetA != octetB) {
      return octetA < octetB ? -1 : 1;
    }
  }
  return 0;
}

static bool tagsAscend(const SetElement *a, const SetElement *b) {
  return a->tagClass < b->tagClass || (a->tagClass == b->tagClass && a->tagNumber < b->tagNumber);
}

// How an element stands to the one before it: -1 or 0 in order, 1 out of order, ORDER_UNKNOWN when
// the octets to compare are gone. Canonical tag order for a SET, octet order for a SET OF; without
// a schema to tell which, either.
static int setOrderRelation(FILE *input, int32_t level, const SetElement *previous,
                            const SetElement *element) {
  switch (setRules[level]) {
    case 1:
      return tagsAscend(previous, element) ? -1 : 1;
    case 2:
      return compareEncodings(input, previous, element);
    default:
      return tagsAscend(previous, element) ? -1 : compareEncodings(input, previous, element);
  }
}

void noteSetElementEnd(FILE *input, int32_t level, int64_t itemStart) {
  SetOrder *order = activeSetOrder(level);
  if (order == nullptr) {
    return;
  }
  SetElement *element = &order->current;
  element->length = streamPos - itemStart;
  if (element->length < 0) {
    endSetOrder(level);
    return;
  }
  if (element->known > element->length) {
    element->known = static_cast<int32_t>(element->length);
  }
  const int relation =
      order->hasPrevious ? setOrderRelation(input, level, &order->previous, element) : -1;
  if (relation == ORDER_UNKNOWN && !order->uncheckedReported) {
    reportFinding(F_DER_SET_ORDER_UNCHECKED, level, FindingArgs{itemStart, nullptr});
    order->uncheckedReported = true;
  } else if (relation == 1) {
    reportFinding(F_DER_SET_ORDER, level, FindingArgs{itemStart, nullptr});
    endSetOrder(level);
    return;
  }
  order->previous = *element;
  order->hasPrevious = true;
}

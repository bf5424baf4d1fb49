// The JSON Lines writer (--json): one object per input, PEM block or file, written as the walk
// goes. The walker and the printers hand it what they decide; it keeps only the state of the
// objects open along the current path, so that memory stays the same at any input size.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/tlv.h"
#include "findings/findings.h"

// 1 with --json: the JSON writer renders the walk, the text writer writes nothing.
extern int32_t jsonOutput;

// 1 with -s --json: no items are written; each finding goes straight into the run's list, with
// the offset and tag of the item it concerns.
extern int32_t jsonFindingsOnly;

inline bool jsonActive() {
  return jsonOutput != 0;
}

// The object of one run. block is 0 outside PEM input; label is then ignored. The label may
// hold any octet, a zero among them.
void jsonBeginRun(const char *input, int32_t block, const char *label, size_t labelLength,
                  int64_t offset);
// Closes whatever is open, adds the run's findings, the fatal stop when one was noted and the
// summary, and ends the line. Nothing happens when no run is open.
void jsonEndRun(int64_t warnings, int64_t errors);
bool jsonRunOpen();

// The reason the run stopped, written as the run's "fatal" member: of the object open, or else
// of the next one begun.
void jsonNoteFatal(FindingId id, const char *message);
bool jsonFatalPending();

// A finding of the innermost open item, or of the run when none is open. offset -1 takes the
// item's offset.
void jsonFinding(FindingId id, const char *message, int64_t offset);

// A notice held for the findings of the next run object (the configuration's warnings).
void jsonHoldNotice(FindingId id, const char *message);

// An item as its header decides it; items at a level that is not displayed (-m) are followed
// but not written.
void jsonBeginItem(const TlvHeader *header, int64_t offset, int32_t level, const char *name);
void jsonEndItem();

// With --names: the component name ("field") and the schema's type name ("type") of the item
// just begun, each where one applies.
void jsonItemNames(const char *field, const char *type);
// "named" of the open item: the name of its number, or the names of its bits set.
void jsonItemNamed(const char *name);
void jsonItemNamedBits(const char *const *names, int32_t count);

// An item that is not written, open so that the findings reported until jsonEndItem name its
// offset and tag: an end-of-contents mark, or a top-level item once more after it has ended.
// Its findings go to the nearest written item, or to the run.
void jsonBeginUnwrittenItem(int64_t offset, int32_t tagNumber, int32_t identifier);

// The content of the open item walked as items: "items", with "encapsulates" for content of a
// primitive item.
void jsonBeginChildren(bool encapsulated);
void jsonEndChildren();

// Values of the open item.
void jsonValueLiteral(const char *literal);  // true, false, null
void jsonOpenValue();                        // "value": { ... }
void jsonMemberNumber(const char *key, int64_t number);
void jsonMemberString(const char *key, const char *text, size_t length);
void jsonMemberRawNumber(const char *key, const char *text);  // text is already a JSON number
void jsonCloseValue();
// The whole value of an OBJECT IDENTIFIER shown as its arcs: "oid", and where the database knows
// it "name" and (where it has one) "comment"; name null for an OID it does not know.
void jsonOidValue(const char *dotted, size_t dottedLength, const char *name, const char *comment);

// Hex content, octet by octet, into "hex" of the open value; skipped octets in "skipped".
void jsonBeginHex();
void jsonHexOctets(const uint8_t *octets, size_t count);
void jsonEndHex(int64_t skipped);

// An INTEGER or ENUMERATED of up to JSON_INTEGER_OCTETS octets: its octets are gathered as they
// are read, and jsonWriteInteger writes "integer" in decimal (when all were read), then the "hex"
// of the first shownOctets of them and "skipped". A longer one has only its "hex".
constexpr int64_t JSON_INTEGER_OCTETS = 4096;
// The whole value of an INTEGER read at once: its decimal digits and its octets (a few of each),
// as "value" of the open item when it has none yet.
void jsonIntegerValue(const char *digits, size_t digitCount, const uint8_t *octets, size_t count);
void jsonIntegerOctets(const uint8_t *octets, size_t count);
void jsonWriteInteger(int64_t shownOctets, int64_t skipped, bool complete);

// Text, character by character, into "text" of the open value. An octet that is no character of
// the type is written as U+FFFD, and then the content goes into "hex" as well.
enum JsonTextKind : int32_t { JSON_TEXT_PLAIN = 0, JSON_TEXT_UTC_TIME = 1, JSON_TEXT_GEN_TIME = 2 };
void jsonBeginText(JsonTextKind kind);
void jsonTextContent(const uint8_t *octets, size_t count);  // the octets, for "hex"
void jsonTextCharacter(uint32_t character);                 // a code point
void jsonTextOctet(int octet);                              // 8-bit text: ASCII, else U+FFFD
void jsonTextOctets(const uint8_t *octets, size_t count);   // as jsonTextOctet of each
void jsonTextBroken();                                      // an octet sequence of no character
// A UTF-8 sequence cut off by an octet that continues none: U+FFFD for its start, then the
// characters of the octets from that one on, where they form any.
void jsonTextCutSequence(const uint8_t *octets, size_t count);
void jsonEndText(int64_t skipped);

// Puts the writer back to its start: no object, no stop noted, no notice held.
void jsonReset();

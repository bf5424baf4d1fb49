// The one place every finding goes through: counted, then rendered by the active writer, as an
// error line in the dump's own layout or as a finding of the JSON output.
#pragma once

#include <cstdint>

#include "core/tlv.h"
#include "findings/findings.h"

// The findings counted so far: 64 bits, so that no input can make a count wrap.
extern int64_t errorCount;
extern int64_t warningCount;

// A finding of an item: "Error: <message>.", one step deeper than the item at level.
void reportFinding(FindingId id, int32_t level, FindingArgs args = FindingArgs{0, nullptr});

// A finding counted and handed to the JSON output that the text dump shows in its own way (an
// unrecognised primitive's label) or only counts (a deprecated OID).
void noteFinding(FindingId id);

// A constructed item whose content ends elsewhere than its length says: a line of its own at the
// left margin.
void reportInconsistentLength(int64_t difference);

// A finding of the input as a whole, after its first item (trailing data): a line of its own at
// the left margin, with the position the data starts at.
void reportInputFinding(FindingId id, int64_t position);

// A finding of the input as a whole with a text: a line of its own at the left margin.
void reportInputText(FindingId id, const char *text);

// The reason a run stops, in the text form the finding has (on standard output or standard
// error), or as the JSON object's "fatal". The caller ends the run.
void reportFatal(FindingId id, FindingArgs args = FindingArgs{0, nullptr});

// A universal item whose length is not allowed for its type.
void reportBadLength(const TlvHeader *header, int32_t level);

// A length field that is not in its shortest form.
void reportNonCanonicalLength(const TlvHeader *header, int32_t level);

// An INTEGER whose first two content octets are redundant.
void reportNonDerInteger(const uint8_t *bytes, int32_t level);

// Content cut short by the end of the input; ends the open value line first.
void reportEof(int32_t level, int64_t missing);

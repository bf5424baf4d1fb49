/*
 * Keeps the wording of the findings in one constant table and turns a row into the message for one
 * occurrence. A row holds a key, a severity, a place class, a message template with placeholders
 * in braces, and a longer explanation. The id of a finding is the index of its row, so a lookup is
 * a plain array access. For a message, the template is walked once and its pieces, literal
 * characters and filled-in values, go to a sink chosen by the caller. The buffer variant is that
 * same walk with a sink that appends to a fixed array. Nothing here changes between calls: the
 * progress of a message lives in the caller's context.
 */
#include "findings/findings.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

// In the order of FindingId; the check below holds the two together.
static constexpr FindingInfo kFindings[] = {
    {"length-non-canonical", SEVERITY_ERROR, PLACE_ITEM, "Length '{t}' has non-canonical encoding",
     "A long-form length of a value below 128, or with a leading 00 before an octet below 80."},
    {"length-invalid", SEVERITY_ERROR, PLACE_ITEM, "{t} has invalid length {n}",
     "A BOOLEAN of other than one octet, a NULL with content, an OID of one or two octets."},
    {"length-bad-field", SEVERITY_ERROR, PLACE_FATAL,
     "Object has bad length field, tag = {x}, length = {t}",
     "A length of 2^63 or more, which cannot be walked."},
    {"data-invalid", SEVERITY_ERROR, PLACE_FATAL, "Invalid data encountered at position {n}: {t}",
     "The octets cannot start a BER item (more than eight length octets)."},
    {"item-zero-length", SEVERITY_ERROR, PLACE_ITEM, "Object has zero length",
     "An item of a type that needs content has none (see -z)."},
    {"item-inconsistent-length", SEVERITY_ERROR, PLACE_ITEM,
     "Inconsistent object length, {n} byte{s} difference",
     "The items inside a constructed item, or the input, end elsewhere than the length says."},
    {"item-nesting", SEVERITY_ERROR, PLACE_FATAL, "Object contains more than {n} levels of nesting",
     "Items nest more than 80 levels deep."},
    {"item-not-constructed", SEVERITY_ERROR, PLACE_ITEM, "{t} has invalid primitive encoding",
     "A SEQUENCE or SET has the primitive form; its content is walked as the items after it."},
    {"item-unrecognised", SEVERITY_ERROR, PLACE_ITEM, "Unrecognised primitive",
     "EXTERNAL, EMBEDDED PDV or a reserved universal tag in primitive form; shown in hex."},
    {"eoc-spurious", SEVERITY_ERROR, PLACE_ITEM, "Spurious EOC in definite-length item",
     "An end-of-contents mark inside an item of definite length."},
    {"eof", SEVERITY_ERROR, PLACE_ITEM, "Unexpected EOF, {n} byte{s} missing",
     "The input ends inside the content of an item."},
    {"boolean-non-der", SEVERITY_ERROR, PLACE_ITEM, "BOOLEAN '{x}' has non-DER encoding",
     "A BOOLEAN other than 00 or FF."},
    {"integer-non-der", SEVERITY_ERROR, PLACE_ITEM, "Integer '{t} ...' has non-DER encoding",
     "An INTEGER or ENUMERATED begins with a redundant 00 or FF octet."},
    {"integer-negative", SEVERITY_ERROR, PLACE_ITEM, "Integer is encoded as a negative value",
     "An INTEGER or ENUMERATED has its top bit set: a negative value."},
    {"bitstring-unused-invalid", SEVERITY_ERROR, PLACE_ITEM, "Invalid number {n} of unused bits",
     "The unused-bits octet of a BIT STRING is above 7."},
    {"bitstring-empty-unused", SEVERITY_ERROR, PLACE_ITEM,
     "Empty BIT STRING has non-zero unused-bits value",
     "A BIT STRING without content octets claims unused bits."},
    {"bitstring-truncated", SEVERITY_ERROR, PLACE_ITEM, "Truncated BIT STRING data",
     "The input ends inside the bits of a BIT STRING of up to four content octets."},
    {"bitstring-zero-bits", SEVERITY_ERROR, PLACE_ITEM, "Spurious zero bits in bitstring",
     "A named-bit list ends in a zero bit, which DER drops (not checked with -r)."},
    {"bitstring-one-bits", SEVERITY_ERROR, PLACE_ITEM, "Spurious one bits in bitstring",
     "Unused bits of the last octet are not zero (of a long BIT STRING, with --der)."},
    {"oid-invalid", SEVERITY_ERROR, PLACE_ITEM, "OID has invalid encoding",
     "An OBJECT IDENTIFIER arc has a leading 80 octet, is too large or is cut off."},
    {"oid-garbage", SEVERITY_ERROR, PLACE_ITEM, "OID contains random garbage",
     "An OBJECT IDENTIFIER of more than 32 octets that the OID database does not know."},
    {"oid-truncated", SEVERITY_ERROR, PLACE_ITEM, "Invalid OID data",
     "The input ends inside an OBJECT IDENTIFIER."},
    {"oid-too-long", SEVERITY_ERROR, PLACE_FATAL, "Object identifier length {n} too large",
     "An OBJECT IDENTIFIER longer than 39 octets."},
    {"oid-deprecated", SEVERITY_WARNING, PLACE_ITEM, "Object identifier is marked as deprecated",
     "The OID database marks the OID with a warning; -l shows its comment."},
    {"real-invalid", SEVERITY_ERROR, PLACE_ITEM, "REAL has invalid encoding",
     "The content of a REAL is not a valid binary, decimal or special form."},
    {"real-non-der", SEVERITY_ERROR, PLACE_ITEM, "REAL is not DER-encoded",
     "A valid REAL in a form DER does not allow."},
    {"string-printable", SEVERITY_ERROR, PLACE_ITEM,
     "PrintableString contains illegal character(s)",
     "A PrintableString or a type checked as one holds a character outside its set."},
    {"string-ia5", SEVERITY_ERROR, PLACE_ITEM, "IA5String contains illegal character(s)",
     "An IA5String, or text in an OCTET STRING, holds an octet outside 20 to 7E."},
    {"string-bmp-odd", SEVERITY_ERROR, PLACE_ITEM,
     "BMPString has missing final byte/half character",
     "A 16-bit string has an odd number of octets."},
    {"string-universal-illegal", SEVERITY_ERROR, PLACE_ITEM,
     "UniversalString contains illegal character(s)",
     "A UniversalString holds a surrogate or a value above U+10FFFF."},
    {"string-universal-short", SEVERITY_ERROR, PLACE_ITEM,
     "UniversalString has missing final byte(s)",
     "A UniversalString length is no multiple of four."},
    {"time-encoding", SEVERITY_ERROR, PLACE_ITEM, "Time is encoded incorrectly",
     "A UTCTime or GeneralizedTime of the wrong length or with other characters than digits and "
     "Z."},
    {"time-32-bit", SEVERITY_ERROR, PLACE_ITEM,
     "Time value cannot be represented in a 32-bit time_t",
     "The time lies outside 1901-12-13 20:45:52 to 2038-01-19 03:14:07."},
    {"time-future", SEVERITY_ERROR, PLACE_ITEM,
     "Time value is more than half a century in the future",
     "A GeneralizedTime of the years 2100 to 2999 whose year ends in 00 to 69."},
    {"time-past-or-future", SEVERITY_ERROR, PLACE_ITEM,
     "Time value is either more than twenty years in the past or more than half a century in the "
     "future",
     "A GeneralizedTime whose year ends in 70 to 99, as 1970 to 1999 and 2070 to 2099."},
    {"der-indefinite-length", SEVERITY_ERROR, PLACE_ITEM, "Indefinite length is not allowed in DER",
     "With --der: an item of indefinite length."},
    {"der-constructed-string", SEVERITY_ERROR, PLACE_ITEM, "Constructed {t} is not allowed in DER",
     "With --der: a string or time type in the constructed form."},
    {"der-identifier", SEVERITY_ERROR, PLACE_ITEM,
     "Identifier '{t}' is not in the shortest form DER requires",
     "With --der: a tag number below 31 in the long form, or with a leading 80 octet."},
    {"der-length", SEVERITY_ERROR, PLACE_ITEM,
     "Length '{t}' is not in the shortest form DER requires",
     "With --der: a long-form length with a leading 00 before an octet of 80 or above."},
    {"der-set-order", SEVERITY_ERROR, PLACE_ITEM,
     "SET element at offset {n} is out of the order DER requires",
     "With --der: the elements of a SET are not in ascending order."},
    {"der-set-order-unchecked", SEVERITY_WARNING, PLACE_ITEM,
     "Order of SET element at offset {n} not checked: too large to keep from a stream",
     "With --der on a stream: an element of more than 1 MiB and the one before it agree in their "
     "first 32 octets; once per SET."},
    {"der-time-form", SEVERITY_ERROR, PLACE_ITEM, "Time is not in the form DER requires",
     "With --der: a time without its final Z, or with a fraction DER does not allow."},
    {"der-time-calendar", SEVERITY_ERROR, PLACE_ITEM, "Time is not a calendar date and time of day",
     "With --der: a month, day, hour, minute or second out of its range."},
    {"der-utf8", SEVERITY_ERROR, PLACE_ITEM, "{t}",
     "With --der: a UTF8String that is not valid UTF-8 (the first fault is named)."},
    {"der-numeric-string", SEVERITY_ERROR, PLACE_ITEM,
     "NumericString contains illegal character(s)",
     "With --der: a NumericString holds other characters than digits and space."},
    {"der-visible-string", SEVERITY_ERROR, PLACE_ITEM,
     "VisibleString contains illegal character(s)",
     "With --der: a VisibleString holds a character outside 20 to 7E."},
    {"der-trailing-data", SEVERITY_ERROR, PLACE_INPUT, "Data follows the DER item at position {n}",
     "With --der: octets follow the first item."},
    {"der-default-value", SEVERITY_ERROR, PLACE_ITEM, "{t} is encoded with its DEFAULT value",
     "With --der and a schema: a component whose value is its DEFAULT, which DER leaves out."},
    {"schema-item-unexpected", SEVERITY_ERROR, PLACE_ITEM, "Item not expected here in {t}",
     "With a schema in force: no component of the type takes the item at this place."},
    {"schema-wrong-type", SEVERITY_ERROR, PLACE_ITEM, "Wrong tag or type for {t}",
     "With a schema in force: the item where a mandatory component stands has another tag."},
    {"schema-component-missing", SEVERITY_ERROR, PLACE_ITEM, "Component {t} is missing",
     "With a schema in force: a mandatory component of a SEQUENCE or SET is not there."},
    {"schema-item-missing", SEVERITY_ERROR, PLACE_ITEM, "{t} is missing",
     "With a schema in force: an explicit tag or a string that holds an encoding is empty."},
    {"schema-size-below", SEVERITY_ERROR, PLACE_ITEM, "{t} has fewer elements than its SIZE allows",
     "With a schema in force: a SEQUENCE OF or SET OF has fewer elements than its SIZE allows."},
    {"schema-items-after", SEVERITY_ERROR, PLACE_ITEM, "Item after the last component of {t}",
     "With a schema in force: a SEQUENCE or an explicit tag holds more items than it has room "
     "for."},
    {"schema-not-encoding", SEVERITY_ERROR, PLACE_ITEM, "Content is not an encoding of {t}",
     "With a schema in force: a string that holds an encoding holds no single whole item."},
    {"schema-version", SEVERITY_ERROR, PLACE_ITEM, "Component {t} needs a later version",
     "With a schema in force: a component stands in a version before the one it came in."},
    {"schema-none", SEVERITY_WARNING, PLACE_INPUT, "Nothing is named: {t}",
     "With --names: no schema type, or more than one, matches the whole item; or the input "
     "cannot be read twice to find out."},
    {"trailing-data", SEVERITY_WARNING, PLACE_INPUT,
     "Further data follows ASN.1 data at position {n}",
     "Eight or more octets follow the first item."},
    {"input-empty", SEVERITY_ERROR, PLACE_FATAL, "Nothing to read",
     "The input holds no item: it is empty, or ends at the start offset or in the first header."},
    {"input-base64", SEVERITY_ERROR, PLACE_FATAL,
     "This file appears to be a base64-encoded text file, not binary data",
     "The input is text; --pem reads PEM and base64 text."},
    {"input-unreadable", SEVERITY_ERROR, PLACE_FATAL, "{t}",
     "The input cannot be opened or read; the system's reason is given."},
    {"input-seek", SEVERITY_ERROR, PLACE_FATAL, "Cannot seek to offset {t}",
     "The input cannot be positioned at the start offset."},
    {"extract-invalid", SEVERITY_ERROR, PLACE_FATAL, "Non-ASN.1 data encountered",
     "With -f: no item starts at the start offset."},
    {"extract-empty", SEVERITY_ERROR, PLACE_FATAL, "Nothing to read",
     "With -f: no whole header can be read at the start offset."},
    {"extract-indefinite", SEVERITY_ERROR, PLACE_FATAL, "Cannot process indefinite-length item",
     "With -f: the item has the indefinite form, whose end is not known in advance."},
    {"extract-failed", SEVERITY_ERROR, PLACE_FATAL, "{t}",
     "With -f: the item cannot be written to the file named."},
    {"extract-into-input", SEVERITY_ERROR, PLACE_FATAL, "Cannot extract into the input file '{t}'",
     "With -f: the file named is the input itself, by whatever path."},
    {"extract-no-seek", SEVERITY_ERROR, PLACE_FATAL, "Can't use -f when the input cannot seek",
     "With -f: the named input is a FIFO or the like, whose item cannot be read twice."},
    {"extract-stdin", SEVERITY_ERROR, PLACE_FATAL, "Can't use -f when taking input from stdin",
     "With -f: standard input cannot give its item twice (--pem - can)."},
    {"extract-several", SEVERITY_ERROR, PLACE_FATAL, "Can't use -f with more than one input file",
     "With -f: the item comes from one file; several are named."},
    // {t}: the line and the reason, "9: END label differs".
    {"pem-bad-block", SEVERITY_ERROR, PLACE_FATAL, "Bad PEM block {n} at line {t}",
     "With --pem: a block breaks the rules of PEM text (the reason is named); the blocks before "
     "it are dumped."},
    {"pem-none", SEVERITY_ERROR, PLACE_FATAL, "No PEM block or base64 data found",
     "With --pem: the text holds neither a PEM block nor base64 data."},
    {"pem-temporary-file", SEVERITY_ERROR, PLACE_FATAL, "Cannot use a temporary file: {t}",
     "With --pem: a decoded block that needs a file cannot get one."},
    {"output-failed", SEVERITY_ERROR, PLACE_FATAL, "Cannot write the output: {t}",
     "Standard output cannot be written (a full disk, a closed descriptor)."},
    {"config-missing", SEVERITY_WARNING, PLACE_INPUT, "Cannot open config file 'quorvane.cfg'",
     "The OID database is not found; OIDs are shown without names."},
    {"config-old-style", SEVERITY_WARNING, PLACE_INPUT,
     "Use of old-style hex OIDs detected in configuration file",
     "The OID database gives OIDs in the old hex form."},
    {"config-unreadable", SEVERITY_ERROR, PLACE_FATAL, "Cannot open config file '{t}'",
     "The configuration file named with -c cannot be opened."},
    {"config-invalid", SEVERITY_ERROR, PLACE_FATAL, "{t}",
     "A configuration file breaks its rules (the message names the line)."},
};

// Only the number of rows is compared here, not their order. A new finding therefore needs its row
// at the position its id has in the enumeration: two rows that changed places would still compile,
// and each id would then give the other's text and severity.
static_assert(sizeof(kFindings) / sizeof(kFindings[0]) == FINDING_COUNT,
              "one table row per finding id");

// The reference points into the static table, so it stays valid for the whole run and the caller
// has nothing to free. The id is used as an index without a range check: it has to be below
// FINDING_COUNT, which is itself one past the last row.
const FindingInfo &findingInfo(FindingId id) {
  return kFindings[id];
}

// Expands the template of a finding into calls of the sink, in message order, with context handed
// through untouched. For "Inconsistent object length, {n} byte{s} difference" a number of 3 gives
// "3 bytes difference" and a number of 1 gives "1 byte difference". There is no total length and
// no closing call, so a sink that needs either keeps count in its context, as the buffer variant
// below does.
void writeFindingMessage(FindingId id, const FindingArgs &args, MessageSink sink, void *context) {
  const char *message = kFindings[id].message;
  // Only the template is scanned for placeholders, not the values put in. A text argument that
  // itself contains "{n}" therefore comes out unchanged.
  for (const char *p = message; *p != '\0'; p++) {
    // A placeholder is exactly three characters: a brace, one letter, a brace. The test of p[1]
    // has to stand before p[2]: when the opening brace is the last character, p[1] is the
    // terminating zero and p[2] would lie beyond the string. A brace that does not fit the form is
    // written as ordinary text.
    const bool placeholder = p[0] == '{' && p[1] != '\0' && p[2] == '}';
    if (!placeholder) {
      // The pointer leads into the middle of the template, so the piece is not zero-terminated
      // after its one character. A sink has to go by the length it is given.
      sink(p, 1, context);
      continue;
    }
    // Large enough for either number form: the longest decimal, -9223372036854775808, takes 20
    // characters and the longest hex value 16, each plus the terminating zero. The array belongs
    // to this pass of the loop, so a sink has to copy or write the piece before it returns and
    // must not keep the pointer.
    char piece[32];
    switch (p[1]) {
      case 'n':
        // PRId64 supplies the length modifier that int64_t has on the platform, long on some and
        // long long on others. A fixed "%ld" would be right only on the first kind.
        snprintf(piece, sizeof(piece), "%" PRId64, args.number);
        sink(piece, strlen(piece), context);
        break;
      case 'x':
        // At least two upper-case digits, as octets are written in a dump: 1 becomes "01" and 255
        // becomes "FF". Larger values take as many digits as they need. The cast makes the
        // argument match llX, and it turns a negative number into its 64-bit two's complement
        // form, so -1 would show as sixteen F digits.
        snprintf(piece, sizeof(piece), "%02llX", static_cast<unsigned long long>(args.number));
        sink(piece, strlen(piece), context);
        break;
      case 's':
        // The plural letter depends on the same number that {n} prints, so a template can count
        // only one thing. 2 adds the "s"; 1 adds nothing and the sink is not called at all. Zero
        // and negative numbers also leave the word in the singular.
        if (args.number > 1) {
          sink("s", 1, context);
        }
        break;
      // Takes {t}, and also any other letter without a case above. A new kind of placeholder
      // therefore needs its own case, or it silently prints the text argument.
      default: {
        // Findings that carry only a number pass a null text, as the nesting finding of the walker
        // does. The empty string stands in for it, because strlen must not be given a null
        // pointer; the sink then gets a piece of length 0 and has to accept that.
        const char *text = args.text != nullptr ? args.text : "";
        sink(text, strlen(text), context);
        break;
      }
    }
    // Steps from the opening brace to the closing one; the p++ of the loop then moves past it. In
    // "{n} byte" the next character looked at is the space. Literal characters skip this line
    // through the continue above.
    p += 2;
  }
}

// The context of appendBounded: where the message goes and how far it has got. The array belongs
// to the caller of formatFindingMessage.
struct BoundedText {
  char *out;
  size_t size;
  // Characters stored so far, without the terminating zero. It stays at or below size - 1, which
  // keeps the subtraction in appendBounded from wrapping around.
  size_t used;
};

// Appends what fits of a piece, leaving room for the terminating zero.
static void appendBounded(const char *piece, size_t length, void *context) {
  BoundedText *text = static_cast<BoundedText *>(context);
  // All three values are unsigned, so size has to be at least 1: the one place taken off is kept
  // for the terminating zero.
  const size_t room = text->size - 1 - text->used;
  // A piece that does not fit is cut, and the buffer is then full: room is 0 for each later piece,
  // which adds nothing. The result is thus always an unbroken beginning of the message. With a
  // size of 8, "OID has invalid encoding" becomes "OID has".
  const size_t take = length < room ? length : room;
  // memcpy requires that source and target do not overlap, so the text argument of a finding must
  // not lie in the buffer the message is being written to.
  memcpy(text->out + text->used, piece, take);
  text->used += take;
}

// Writes the message into out, cut to fit and always zero-terminated, for a size of at least 1.
// The return value is the length actually stored, unlike that of snprintf, which gives the length
// the whole text would have had. A result of size - 1 means that the buffer is full, and the
// message may or may not have been cut.
size_t formatFindingMessage(FindingId id, const FindingArgs &args, char *out, size_t size) {
  BoundedText text = {out, size, 0};
  // The address of a local is enough as context, since the sink is called only while this call
  // runs.
  writeFindingMessage(id, args, appendBounded, &text);
  // The terminator is written once, after the last piece, because the appends do not write one
  // themselves. The index is at most size - 1, and an empty message would give an empty string.
  out[text.used] = '\0';
  return text.used;
}

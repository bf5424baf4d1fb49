// Every error and warning the program can report, each once: a stable id, a severity and the
// message. The text dump and the JSON output both render a finding from this table.
#pragma once

#include <cstddef>
#include <cstdint>

enum FindingSeverity : int32_t { SEVERITY_ERROR = 0, SEVERITY_WARNING = 1 };

// Where a finding stands: on an item of the dump, at the end of an input, or as the reason a run
// stopped.
enum FindingPlace : int32_t { PLACE_ITEM = 0, PLACE_INPUT = 1, PLACE_FATAL = 2 };

enum FindingId : int32_t {
  // Identifier and length octets.
  F_LENGTH_NON_CANONICAL,
  F_LENGTH_INVALID,
  F_LENGTH_BAD_FIELD,
  F_DATA_INVALID,
  // Items and their nesting.
  F_ITEM_ZERO_LENGTH,
  F_ITEM_INCONSISTENT_LENGTH,
  F_ITEM_NESTING,
  F_ITEM_NOT_CONSTRUCTED,
  F_ITEM_UNRECOGNISED,
  F_EOC_SPURIOUS,
  F_EOF,
  // Values.
  F_BOOLEAN_NON_DER,
  F_INTEGER_NON_DER,
  F_INTEGER_NEGATIVE,
  F_BITSTRING_UNUSED_INVALID,
  F_BITSTRING_EMPTY_UNUSED,
  F_BITSTRING_TRUNCATED,
  F_BITSTRING_ZERO_BITS,
  F_BITSTRING_ONE_BITS,
  F_OID_INVALID,
  F_OID_GARBAGE,
  F_OID_TRUNCATED,
  F_OID_TOO_LONG,
  F_OID_DEPRECATED,
  F_REAL_INVALID,
  F_REAL_NON_DER,
  F_STRING_PRINTABLE,
  F_STRING_IA5,
  F_STRING_BMP_ODD,
  F_STRING_UNIVERSAL_ILLEGAL,
  F_STRING_UNIVERSAL_SHORT,
  F_TIME_ENCODING,
  F_TIME_32_BIT,
  F_TIME_FUTURE,
  F_TIME_PAST_OR_FUTURE,
  // The rules only DER has (--der).
  F_DER_INDEFINITE_LENGTH,
  F_DER_CONSTRUCTED_STRING,
  F_DER_IDENTIFIER,
  F_DER_LENGTH,
  F_DER_SET_ORDER,
  F_DER_SET_ORDER_UNCHECKED,
  F_DER_TIME_FORM,
  F_DER_TIME_CALENDAR,
  F_DER_UTF8,
  F_DER_NUMERIC_STRING,
  F_DER_VISIBLE_STRING,
  F_DER_TRAILING_DATA,
  F_DER_DEFAULT_VALUE,
  // The structure a schema expects (--schema, or a PEM label with --names).
  F_SCHEMA_ITEM_UNEXPECTED,
  F_SCHEMA_WRONG_TYPE,
  F_SCHEMA_COMPONENT_MISSING,
  F_SCHEMA_ITEM_MISSING,
  F_SCHEMA_SIZE_BELOW,
  F_SCHEMA_ITEMS_AFTER,
  F_SCHEMA_NOT_ENCODING,
  F_SCHEMA_VERSION,
  F_SCHEMA_NONE,
  // The input as a whole.
  F_TRAILING_DATA,
  F_INPUT_EMPTY,
  F_INPUT_BASE64,
  F_INPUT_UNREADABLE,
  F_INPUT_SEEK,
  F_EXTRACT_INVALID,
  F_EXTRACT_EMPTY,
  F_EXTRACT_INDEFINITE,
  F_EXTRACT_FAILED,
  F_EXTRACT_INTO_INPUT,
  F_EXTRACT_NO_SEEK,
  F_EXTRACT_STDIN,
  F_EXTRACT_SEVERAL,
  F_PEM_BAD_BLOCK,
  F_PEM_NONE,
  F_PEM_TEMPORARY_FILE,
  F_OUTPUT_FAILED,
  F_CONFIG_MISSING,
  F_CONFIG_OLD_STYLE,
  F_CONFIG_UNREADABLE,
  F_CONFIG_INVALID,
  FINDING_COUNT
};

struct FindingInfo {
  const char *id;  // lower-case words joined by '-', grouped by their first word
  FindingSeverity severity;
  FindingPlace place;
  // The message: "{n}" stands for the finding's number, "{x}" for it as two hex digits, "{t}" for
  // its text and "{s}" for "s" when the number is above 1.
  const char *message;
  const char *meaning;  // one line for the manual
};

const FindingInfo &findingInfo(FindingId id);

// What a finding carries beside its id: a number, a text, or both.
struct FindingArgs {
  int64_t number;
  const char *text;
};

// The message of a finding with its arguments filled in, handed to sink piece by piece.
using MessageSink = void (*)(const char *piece, size_t length, void *context);
void writeFindingMessage(FindingId id, const FindingArgs &args, MessageSink sink, void *context);

// The same into out, cut to fit size (at least 1); returns the length written.
size_t formatFindingMessage(FindingId id, const FindingArgs &args, char *out, size_t size);

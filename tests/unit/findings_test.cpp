// The finding table: stable ids of one form, and the messages its templates make.
#include "findings/findings.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <cstring>
#include <set>
#include <string>

#include "case_name.h"

namespace {

// Checks the finding table in two ways: rules that hold over its rows, and the exact messages made
// from chosen rows. The table tests walk the indexes from 0 to FINDING_COUNT - 1 and look each row
// up through findingInfo, so they also cover a newly added row. The message tests run one list of
// cases through both formatFindingMessage, which fills a buffer, and writeFindingMessage, which
// hands out pieces, and expect the same text from both. The last test covers buffers too small for
// the message. No test changes the table, so their order does not matter.
std::string firstWord(const char *id) {
  const char *dash = strchr(id, '-');
  return dash == nullptr ? std::string(id) : std::string(id, static_cast<size_t>(dash - id));
}

// Lower-case letters and digits in words joined by single '-'.
bool isIdForm(const char *id) {
  // An empty id has no word, and a leading hyphen would have none before it.
  if (*id == '\0' || *id == '-') {
    return false;
  }
  char previous = '\0';
  for (const char *c = id; *c != '\0'; c++) {
    const bool word =
        islower(static_cast<unsigned char>(*c)) || isdigit(static_cast<unsigned char>(*c));
    // A hyphen passes only after a character that is not one, so "time-32-bit" is accepted and
    // "time--bit" stops at its second hyphen.
    if (!word && !(*c == '-' && previous != '-')) {
      return false;
    }
    previous = *c;
  }
  // The loop lets a final hyphen through, as in "time-", so the last character is checked here.
  return previous != '-';
}

TEST(FindingTable, IdsAreLowerCaseWordsJoinedByHyphens) {
  for (int32_t i = 0; i < FINDING_COUNT; i++) {
    const char *id = findingInfo(static_cast<FindingId>(i)).id;
    EXPECT_TRUE(isIdForm(id)) << "row " << i << ": '" << id << "'";
  }
}

TEST(FindingTable, IdsAreUnique) {
  std::set<std::string> seen;
  for (int32_t i = 0; i < FINDING_COUNT; i++) {
    const char *id = findingInfo(static_cast<FindingId>(i)).id;
    // The set holds std::string, so two rows clash when their text is equal, even if their
    // pointers differ.
    EXPECT_TRUE(seen.insert(id).second) << "row " << i << ": '" << id << "' twice";
  }
}

// The ids that share their first word stand together, so that the word groups them.
TEST(FindingTable, IdsOfOneGroupStandTogether) {
  std::set<std::string> closed;
  std::string group;
  for (int32_t i = 0; i < FINDING_COUNT; i++) {
    const std::string word = firstWord(findingInfo(static_cast<FindingId>(i)).id);
    // Still within the current group. An id without a hyphen, such as "eof", is a group of its
    // own.
    if (word == group) {
      continue;
    }
    // A group is closed once another word follows it. With first words der, oid, der, the second
    // row closes "der" and the third finds it closed and fails. The first row closes the empty
    // starting group, which no well-formed id can match.
    EXPECT_EQ(closed.count(word), 0u) << "row " << i << ": group '" << word << "' again";
    closed.insert(group);
    group = word;
  }
}

// A message is the text of an "Error: ... ." line without its prefix and full stop; its
// placeholders are {n}, {x}, {t} and {s}. Every row has a meaning for the manual.
TEST(FindingTable, MessagesAndMeaningsHaveTheirForm) {
  for (int32_t i = 0; i < FINDING_COUNT; i++) {
    const FindingInfo &info = findingInfo(static_cast<FindingId>(i));
    const std::string message = info.message;
    // Asserted rather than expected, because back() on an empty string is undefined.
    ASSERT_FALSE(message.empty()) << info.id;
    EXPECT_NE(message.back(), '.') << info.id;
    for (size_t at = message.find('{'); at != std::string::npos; at = message.find('{', at + 1)) {
      // Ends the test before the two reads below could pass the end of a message cut off after
      // '{'.
      ASSERT_LT(at + 2, message.size()) << info.id;
      EXPECT_NE(strchr("nxts", message[at + 1]), nullptr) << info.id << ": " << message;
      EXPECT_EQ(message[at + 2], '}') << info.id << ": " << message;
    }
    const std::string meaning = info.meaning;
    ASSERT_FALSE(meaning.empty()) << info.id;
    EXPECT_TRUE(isupper(static_cast<unsigned char>(meaning[0]))) << info.id;
    EXPECT_EQ(meaning.back(), '.') << info.id;
  }
}

// A stop is an error; the configuration's notices and a deprecated OID are warnings.
TEST(FindingTable, SeverityOfStopsAndNotices) {
  for (int32_t i = 0; i < FINDING_COUNT; i++) {
    const FindingInfo &info = findingInfo(static_cast<FindingId>(i));
    // The rule runs one way only: rows with another place are not restricted here.
    if (info.place == PLACE_FATAL) {
      EXPECT_EQ(info.severity, SEVERITY_ERROR) << info.id;
    }
  }
  EXPECT_EQ(findingInfo(F_OID_DEPRECATED).severity, SEVERITY_WARNING);
  EXPECT_EQ(findingInfo(F_TRAILING_DATA).severity, SEVERITY_WARNING);
  EXPECT_EQ(findingInfo(F_CONFIG_MISSING).severity, SEVERITY_WARNING);
  EXPECT_EQ(findingInfo(F_CONFIG_OLD_STYLE).severity, SEVERITY_WARNING);
  EXPECT_EQ(findingInfo(F_DER_TRAILING_DATA).severity, SEVERITY_ERROR);
}

struct KnownId {
  FindingId id;
  const char *text;
};

// Ids that scripts already name: they stay as they are.
const KnownId kKnownIds[] = {
    {F_LENGTH_NON_CANONICAL, "length-non-canonical"},
    {F_INTEGER_NEGATIVE, "integer-negative"},
    {F_INTEGER_NON_DER, "integer-non-der"},
    {F_TIME_ENCODING, "time-encoding"},
    {F_TIME_32_BIT, "time-32-bit"},
    {F_OID_INVALID, "oid-invalid"},
    {F_STRING_PRINTABLE, "string-printable"},
    {F_ITEM_ZERO_LENGTH, "item-zero-length"},
    {F_ITEM_INCONSISTENT_LENGTH, "item-inconsistent-length"},
    {F_EOF, "eof"},
    {F_DER_INDEFINITE_LENGTH, "der-indefinite-length"},
    {F_DER_SET_ORDER, "der-set-order"},
    {F_OID_DEPRECATED, "oid-deprecated"},
    {F_TRAILING_DATA, "trailing-data"},
};

TEST(FindingTable, KnownIdsStay) {
  for (const KnownId &known : kKnownIds) {
    EXPECT_STREQ(findingInfo(known.id).id, known.text);
  }
}

struct MessageCase {
  const char *what;
  FindingId id;
  // 64 bits wide, since a position may exceed 2^32: 4294967301 is 2^32 + 5 and would print as 5 if
  // cut to 32 bits.
  int64_t number;
  const char *text;
  const char *message;
};

// The plural follows from number > 1, so 1 and -6 both give "byte" and 2 gives "bytes". Hex values
// are padded to two upper-case digits, so 4 becomes "04".
const MessageCase kMessages[] = {
    {"no placeholder", F_INTEGER_NEGATIVE, 0, nullptr, "Integer is encoded as a negative value"},
    {"one byte, no plural", F_ITEM_INCONSISTENT_LENGTH, 1, nullptr,
     "Inconsistent object length, 1 byte difference"},
    {"two bytes, plural", F_ITEM_INCONSISTENT_LENGTH, 2, nullptr,
     "Inconsistent object length, 2 bytes difference"},
    {"a negative difference has no plural", F_ITEM_INCONSISTENT_LENGTH, -6, nullptr,
     "Inconsistent object length, -6 byte difference"},
    {"missing bytes", F_EOF, 65529, nullptr, "Unexpected EOF, 65529 bytes missing"},
    {"number and text", F_LENGTH_INVALID, 2, "BOOLEAN", "BOOLEAN has invalid length 2"},
    {"two hex digits", F_BOOLEAN_NON_DER, 0x01, nullptr, "BOOLEAN '01' has non-DER encoding"},
    {"hex in upper case", F_BOOLEAN_NON_DER, 0xAB, nullptr, "BOOLEAN 'AB' has non-DER encoding"},
    {"position and octets", F_DATA_INVALID, 7, "04 89",
     "Invalid data encountered at position 7: 04 89"},
    {"a position past 2^32", F_TRAILING_DATA, INT64_C(4294967301), nullptr,
     "Further data follows ASN.1 data at position 4294967301"},
    {"tag in hex, the length as text", F_LENGTH_BAD_FIELD, 4, "8000000000000000",
     "Object has bad length field, tag = 04, length = 8000000000000000"},
    {"the text alone", F_DER_UTF8, 0, "UTF8String holds an overlong UTF-8 form",
     "UTF8String holds an overlong UTF-8 form"},
    {"a missing text is empty", F_INPUT_UNREADABLE, 0, nullptr, ""},
    {"two numbers of one", F_PEM_BAD_BLOCK, 2, "5", "Bad PEM block 2 at line 5"},
    {"nesting limit", F_ITEM_NESTING, 80, nullptr,
     "Object contains more than 80 levels of nesting"},
};

class FindingMessage : public ::testing::TestWithParam<MessageCase> {};

TEST_P(FindingMessage, IsFilledIn) {
  const MessageCase &row = GetParam();
  char out[512];
  const size_t length =
      formatFindingMessage(row.id, FindingArgs{row.number, row.text}, out, sizeof(out));
  EXPECT_STREQ(out, row.message);
  // The returned length leaves out the terminating null.
  EXPECT_EQ(length, strlen(row.message));
}

// The piece is appended by its length, so it need not end in a null. The context must point to the
// std::string that collects the text.
void appendPiece(const char *piece, size_t length, void *context) {
  static_cast<std::string *>(context)->append(piece, length);
}

TEST_P(FindingMessage, PiecesMakeTheSameText) {
  const MessageCase &row = GetParam();
  std::string pieces;
  writeFindingMessage(row.id, FindingArgs{row.number, row.text}, appendPiece, &pieces);
  EXPECT_EQ(pieces, row.message);
}

INSTANTIATE_TEST_SUITE_P(Rows, FindingMessage, ::testing::ValuesIn(kMessages), NameFromWhat());

TEST(FindingMessageBound, IsCutToFitAndEnded) {
  char out[8];
  // Filled with 'x' so that the terminator found later must have been written by the call.
  memset(out, 'x', sizeof(out));
  const size_t length =
      formatFindingMessage(F_ITEM_INCONSISTENT_LENGTH, FindingArgs{12, nullptr}, out, sizeof(out));
  // Of the 8 bytes, 7 hold text and one the null. The result counts what was written, not the
  // length of the whole message.
  EXPECT_EQ(length, 7u);
  EXPECT_STREQ(out, "Inconsi");
  // A single byte has room for the terminator alone.
  char one[1] = {'x'};
  EXPECT_EQ(formatFindingMessage(F_EOF, FindingArgs{3, nullptr}, one, sizeof(one)), 0u);
  EXPECT_EQ(one[0], '\0');
}

}  // namespace

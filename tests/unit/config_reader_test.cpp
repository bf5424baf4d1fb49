// The OID configuration file reader: line reading, the two OID value forms, and whole files.
#include "config/config_reader.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "case_name.h"

namespace {

using ::testing::internal::CaptureStdout;
using ::testing::internal::GetCapturedStdout;

// A file name of its own for each test and process: tests may run side by side.
std::string tempPath(const std::string &name) {
  // Valid only while a test is running, since current_test_info() is null at other times. The
  // suite and test names go into the file name, so two tests that both ask for "test.cfg" still
  // get different paths.
  const ::testing::TestInfo *test = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string unique = std::string(test->test_suite_name()) + "." + test->name();
  // Names of parameterized tests hold slashes, as in "Cases/LoadFailureTest". Left in, they would
  // be taken as directories that do not exist, and the file could not be created.
  for (char &c : unique) {
    if (c == '/') {
      c = '_';
    }
  }
  // The process id keeps apart two runs of the same test in different processes; the caller's name
  // comes last, so one test can have several files.
  return ::testing::TempDir() + "config_reader_" + std::to_string(getpid()) + "_" + unique + "_" +
         name;
}

// Writes the text in binary mode, so that CR, LF and Ctrl-Z reach the disk exactly as the test
// spelled them. The caller removes the file.
std::string writeTempFile(const std::string &name, const std::string &text) {
  std::string path = tempPath(name);
  FILE *file = fopen(path.c_str(), "wb");
  EXPECT_NE(nullptr, file);
  fwrite(text.data(), 1, text.size(), file);
  fclose(file);
  return path;
}

// Copies the tag, the length octet and the content, as encodedLength counts all three: 2 5 4 3
// gives the five octets 06 03 55 04 03.
std::vector<uint8_t> encodingOf(const OidRecord *record) {
  return std::vector<uint8_t>(record->encodedOid, record->encodedOid + record->encodedLength);
}

// The bytes of a literal, NUL octets included.
template <size_t N>
std::string bytesOf(const char (&literal)[N]) {
  // N counts the terminating NUL of the literal, so N - 1 drops that one and keeps those inside.
  // Building the string from a plain pointer would stop at the first NUL.
  return std::string(literal, N - 1);
}

std::string repeat(const char *piece, int count) {
  std::string text;
  for (int i = 0; i < count; i++) {
    text += piece;
  }
  return text;
}

// ---- readConfigLine ----

struct LineRead {
  // What one call of readConfigLine returned. The line is left empty when the result is 0, so an
  // empty text alone does not tell a blank line from a refused one.
  int result;
  std::string line;
  bool atEnd;
};

// Runs readConfigLine over the text until a line is refused or the end is reached, and hands back
// each read, the last one included, with the printed messages. A refused line is therefore the
// last element of the result.
std::vector<LineRead> readLines(const std::string &text, std::string *messages) {
  // The reader works on a writable buffer, so the text is copied first; the copy has to live as
  // long as config and the line pointers taken from it.
  std::string bytes = text;
  ConfigText config = configTextOf(&bytes[0], bytes.size(), 0);
  std::vector<LineRead> lines;
  // The line number is a global that the caller keeps: it is set to 1 here and raised after each
  // line below, and the messages take their number from it.
  configLineNumber = 1;
  CaptureStdout();
  for (;;) {
    char *line = nullptr;
    int length = -1;
    int result = readConfigLine(&config, &line, &length);
    // The pointer and length are used only after a success. The text is copied by length, before
    // the next call can change the buffer.
    lines.push_back(
        {result, result ? std::string(line, static_cast<size_t>(length)) : "", config.atEnd != 0});
    // atEnd can be set together with a good line, as for a last line without a line break, so the
    // line is stored before this check.
    if (!result || config.atEnd) {
      break;
    }
    configLineNumber++;
  }
  *messages = GetCapturedStdout();
  return lines;
}

TEST(ReadConfigLine, BlanksAndLineEnds) {
  std::string messages;
  // Covers each line end once: CR LF after "a b", a lone CR after "second", a lone LF after
  // "third", then CR LF on its own for the empty fourth line. The last line has no line end, and
  // its blanks are still removed on both sides.
  std::vector<LineRead> lines = readLines(" \t a b  \r\nsecond\rthird\n\r\n  last  ", &messages);
  ASSERT_EQ(5u, lines.size());
  EXPECT_EQ("a b", lines[0].line);
  EXPECT_EQ("second", lines[1].line);
  EXPECT_EQ("third", lines[2].line);
  EXPECT_EQ("", lines[3].line);
  EXPECT_EQ("last", lines[4].line);
  EXPECT_TRUE(lines[4].atEnd);
  EXPECT_FALSE(lines[3].atEnd);
  EXPECT_EQ("", messages);
}

TEST(ReadConfigLine, LoneCrAtTheEndEndsTheFile) {
  std::string messages;
  // The CR ends the line and the text at once: one read with atEnd set, with no empty second line
  // after it.
  std::vector<LineRead> lines = readLines("only\r", &messages);
  ASSERT_EQ(1u, lines.size());
  EXPECT_EQ("only", lines[0].line);
  EXPECT_TRUE(lines[0].atEnd);
}

TEST(ReadConfigLine, CommentsAreNotExamined) {
  std::string messages;
  // Tabs, DEL and high octets are fine after the '#'; a '#' later in a line is text.
  std::vector<LineRead> lines = readLines("  # a\tb\x7F\xFF\x01\nx # y\n", &messages);
  // Guards the two indexed reads below; how many reads the final line break leads to is not the
  // point of this test.
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(1, lines[0].result);
  EXPECT_EQ("", lines[0].line);
  EXPECT_EQ("x # y", lines[1].line);
  EXPECT_EQ("", messages);
}

TEST(ReadConfigLine, CtrlZEndsTheText) {
  std::string messages;
  // What follows the Ctrl-Z would be a bad character; it is never read.
  std::vector<LineRead> lines = readLines("Warning\x1A\x01\xFFmore\n", &messages);
  ASSERT_EQ(1u, lines.size());
  EXPECT_EQ("Warning", lines[0].line);
  EXPECT_TRUE(lines[0].atEnd);
  EXPECT_EQ("", messages);
}

// The search for the end of a comment must also stop at Ctrl-Z. If it looked for a line break
// alone, it would run on and report atEnd too late.
TEST(ReadConfigLine, CtrlZEndsAComment) {
  std::string messages;
  std::vector<LineRead> lines = readLines("# note\x1A\x01\n", &messages);
  ASSERT_EQ(1u, lines.size());
  EXPECT_EQ(1, lines[0].result);
  EXPECT_TRUE(lines[0].atEnd);
}

struct BadLineCase {
  const char *what;
  std::string text;
  const char *message;
};

// The two length rows reach 512 characters in different ways: 512 letters, or 511 letters and a
// space. The second shows that a trailing space counts although it would be trimmed from an
// accepted line.
const BadLineCase kBadLines[] = {
    {"tab after the first character", "ab\tc\n", "Bad character '\t' in config file line 1.\n"},
    {"DEL", "OID = 1 2\n\x7F\n", "Bad character '\x7F' in config file line 2.\n"},
    {"high octet", "Description = caf\xE9\n", "Bad character '\xE9' in config file line 1.\n"},
    {"512 characters", std::string(512, 'x') + "\n", "Config file line 1 too long.\n"},
    {"511 characters and a trailing space", std::string(511, 'x') + " \n",
     "Config file line 1 too long.\n"},
};

class BadLineTest : public ::testing::TestWithParam<BadLineCase> {};

TEST_P(BadLineTest, Refused) {
  std::string messages;
  // readLines stops at the first failure, so back() is the refused line however many good ones
  // came before it.
  std::vector<LineRead> lines = readLines(GetParam().text, &messages);
  EXPECT_EQ(0, lines.back().result) << GetParam().what;
  EXPECT_EQ(GetParam().message, messages) << GetParam().what;
}

INSTANTIATE_TEST_SUITE_P(Cases, BadLineTest, ::testing::ValuesIn(kBadLines), NameFromWhat());

TEST(ReadConfigLine, LimitCountsFromTheFirstNonBlank) {
  std::string messages;
  std::vector<LineRead> lines = readLines("\t  " + std::string(511, 'x') + "\n", &messages);
  EXPECT_EQ(1, lines[0].result);
  EXPECT_EQ(511u, lines[0].line.size());
  EXPECT_EQ("", messages);
}

TEST(ReadConfigLine, CommentsHaveNoLengthLimit) {
  std::string messages;
  // The line after the long comment is read as well, to show that the reader finds its way back to
  // ordinary text after skipping 100001 characters.
  std::vector<LineRead> lines = readLines("#" + std::string(100000, 'x') + "\nok", &messages);
  ASSERT_EQ(2u, lines.size());
  EXPECT_EQ("ok", lines[1].line);
  EXPECT_EQ("", messages);
}

TEST(ReadConfigLine, MixedLineEnds) {
  std::string output;
  // CR CR is two line ends, LF CR LF is two more, a lone CR before text is one.
  auto reads = readLines("a\r\rb\n\r\nc\rd\r\n", &output);
  // Traced: "a" CR, "" CR, "b" LF, "" CR LF, "c" CR, "d" CR LF, then an empty read at the end of
  // the text. A final CR LF thus gives one more, empty read, unlike the lone CR in
  // LoneCrAtTheEndEndsTheFile.
  std::vector<std::string> lines;
  for (const auto &r : reads) {
    EXPECT_EQ(1, r.result);
    lines.push_back(r.line);
  }
  EXPECT_EQ((std::vector<std::string>{"a", "", "b", "", "c", "d", ""}), lines);
  EXPECT_TRUE(reads.back().atEnd);
  EXPECT_EQ("", output);
}

TEST(ReadConfigLine, BlanksAndComments) {
  std::string output;
  auto reads = readLines(" \t OID = 1 2 3 \t\nx\n", &output);
  // The tab after the text of the first line is a bad character, even with spaces around it.
  ASSERT_EQ(1u, reads.size());
  EXPECT_EQ(0, reads[0].result);
  EXPECT_EQ("Bad character '\t' in config file line 1.\n", output);

  // bytesOf is needed for the NUL inside the comment; as a plain literal the text would end there
  // and the two later lines would be lost. The last line shows Ctrl-Z ending a comment with bad
  // characters after it.
  reads = readLines(bytesOf("\t# \t\x01\x7F\xFF\x00 tail\n x#y  \n  #\x1A\x01\xFF"), &output);
  ASSERT_EQ(3u, reads.size());
  EXPECT_EQ("", reads[0].line);
  EXPECT_EQ("x#y", reads[1].line);
  EXPECT_EQ("", reads[2].line);
  EXPECT_TRUE(reads[2].atEnd);
  EXPECT_EQ("", output);
}

TEST(ReadConfigLine, BadCharacters) {
  // The edges of the refused ranges: NUL and a control character below the space, DEL, and the
  // first and last octets with the high bit set.
  for (int c : {0x00, 0x01, 0x7F, 0x80, 0xFF}) {
    std::string output;
    std::string bytes = "ok\nab";
    bytes += static_cast<char>(c);
    bytes += "cd\n";
    auto reads = readLines(bytes, &output);
    ASSERT_EQ(2u, reads.size());
    EXPECT_EQ(0, reads[1].result);
    // The expected message is put together octet by octet because for c = 0 it holds a NUL, which
    // a C string could not carry past that point. Comparing std::string objects checks the text
    // after it too.
    std::string expected = "Bad character '";
    expected += static_cast<char>(c);
    expected += "' in config file line 2.\n";
    EXPECT_EQ(expected, output) << c;
  }
}

TEST(ReadConfigLine, CtrlZEndsTheTextMidLine) {
  std::string output;
  // The two spaces before the Ctrl-Z are trimmed as at a line break. The tab, the high octet and
  // the malformed OID line after it cause no message.
  auto reads = readLines("Warning  \x1A\t\xFF\nOID = x\n", &output);
  ASSERT_EQ(1u, reads.size());
  EXPECT_EQ(1, reads[0].result);
  EXPECT_EQ("Warning", reads[0].line);
  EXPECT_TRUE(reads[0].atEnd);
  EXPECT_EQ("", output);
}

TEST(ReadConfigLine, LengthLimit) {
  // Both sides of the 511 limit: 505 letters and 6 spaces make 511 and pass, 505 and 7 make 512
  // and fail. The row without a line break shows that the end of the text closes a line of full
  // length as well.
  struct {
    std::string bytes;
    int result;
  } cases[] = {
      {std::string(511, 'a') + "\n", 1},
      {std::string(512, 'a') + "\n", 0},
      {"  \t " + std::string(511, 'a') + "\n", 1},
      // Trailing spaces are stored before they are removed, so they count.
      {std::string(505, 'a') + std::string(6, ' ') + "\n", 1},
      {std::string(505, 'a') + std::string(7, ' ') + "\n", 0},
      {std::string(511, 'a'), 1},
      {"#" + std::string(3000, 'a') + "\n", 1},
  };
  for (const auto &c : cases) {
    std::string output;
    auto reads = readLines(c.bytes, &output);
    // Just the first read is checked, since each text holds a single line of interest; the size is
    // printed to tell the rows apart when one fails.
    EXPECT_EQ(c.result, reads[0].result) << c.bytes.size();
    if (c.result) {
      EXPECT_EQ("", output);
      EXPECT_LE(reads[0].line.size(), 511u);
    } else {
      EXPECT_EQ("Config file line 1 too long.\n", output);
    }
  }
}

// ---- encodeDottedOid and parseHexOid ----

struct ValueCase {
  // One value for either reader. A null message marks a row that must succeed, and then encoded is
  // compared; otherwise the message is compared and encoded is ignored.
  const char *what;
  const char *value;
  std::vector<uint8_t> encoded;  // expected on success
  const char *message;           // expected on failure (line 7), else null
};

// The first two arcs share one subidentifier, first * 40 + second: 2 100 gives 180 = 1 * 128 + 52,
// so 81 34, and 2 175 gives 255, so 81 7F. Later arcs are split the same way into groups of seven
// bits: 840 = 6 * 128 + 72 gives 86 48. In the refused rows a wrong separator or stray character
// is an "Invalid OID string", while an arc that is missing, out of range or no number is an
// "Invalid value".
const ValueCase kDottedCases[] = {
    {"sha256",
     "2 16 840 1 101 3 4 2 1",
     {0x06, 0x09, 0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02, 0x01},
     nullptr},
    {"first subidentifier 180 takes two octets",
     "2 100 3",
     {0x06, 0x03, 0x81, 0x34, 0x03},
     nullptr},
    {"2 175 is the largest second arc under 2", "2 175 1", {0x06, 0x03, 0x81, 0x7F, 0x01}, nullptr},
    {"0 0", "0 0", {0x06, 0x01, 0x00}, nullptr},
    {"eight digits give four octets",
     "1 2 99999999",
     {0x06, 0x05, 0x2A, 0xAF, 0xD7, 0xC1, 0x7F},
     nullptr},
    {"2^21 is the first four-octet arc",
     "1 2 2097152",
     {0x06, 0x05, 0x2A, 0x81, 0x80, 0x80, 0x00},
     nullptr},
    {"dots are no separators", "2.5.4.3", {}, "Invalid OID string in config file line 7.\n"},
    {"first arc 3", "3 1", {}, "Invalid value in config file line 7.\n"},
    {"second arc 40 under 1", "1 40", {}, "Invalid value in config file line 7.\n"},
    {"second arc 176 under 2", "2 176", {}, "Invalid value in config file line 7.\n"},
    {"a single arc", "1", {}, "Invalid value in config file line 7.\n"},
    {"nine digits", "1 2 123456789", {}, "Invalid value in config file line 7.\n"},
    {"negative arc", "1 2 -3", {}, "Invalid value in config file line 7.\n"},
    {"no number", "1 2 x", {}, "Invalid value in config file line 7.\n"},
    {"leading space", " 1 2 3", {}, "Invalid OID string in config file line 7.\n"},
    {"two spaces", "1 2  3", {}, "Invalid OID string in config file line 7.\n"},
    {"letter after an arc", "1 2 3a", {}, "Invalid OID string in config file line 7.\n"},
};

// Groups are two hexadecimal digits with one space between them. A group of one character or
// another separator is an "Invalid hex string"; a group that is too long or not hexadecimal is an
// "Invalid hex value".
const ValueCase kHexCases[] = {
    {"commonName", "06 03 55 04 03", {0x06, 0x03, 0x55, 0x04, 0x03}, nullptr},
    {"lower-case digits", "06 03 2a 86 f7", {0x06, 0x03, 0x2A, 0x86, 0xF7}, nullptr},
    {"the tag alone", "06", {0x06}, nullptr},
    // The length octet is kept as written, not checked against the octets that follow.
    {"length octet not checked", "06 09 55", {0x06, 0x09, 0x55}, nullptr},
    {"single-digit group", "06 03 55 4 03", {}, "Invalid hex string in config file line 7.\n"},
    {"single-character last group",
     "06 03 55 04 3",
     {},
     "Invalid hex string in config file line 7.\n"},
    {"group of four digits", "06 03 55 0403", {}, "Invalid hex value in config file line 7.\n"},
    {"not hexadecimal", "06 03 55 zz 03", {}, "Invalid hex value in config file line 7.\n"},
    {"groups without separator", "06035504", {}, "Invalid hex value in config file line 7.\n"},
    {"comma separator", "06,03", {}, "Invalid hex string in config file line 7.\n"},
};

// Rows named by the value they read: its what is the value itself.
ValueCase byValue(const char *value, std::vector<uint8_t> encoded, const char *message = nullptr) {
  // Leaving out the message makes it null, which checkValue takes as a row that must succeed;
  // refused rows pass an empty encoding and their message.
  return {value, value, std::move(encoded), message};
}

// Puts the tag 06 and a length octet before the content, so the rows list just the content: {81,
// 7F, 01} becomes 06 03 81 7F 01. One length octet is enough for contents below 128 octets, which
// the rows keep to.
std::vector<uint8_t> dotted(const std::vector<uint8_t> &content) {
  std::vector<uint8_t> encoded = {0x06, static_cast<uint8_t>(content.size())};
  encoded.insert(encoded.end(), content.begin(), content.end());
  return encoded;
}

// Each arc at the edges of its octet counts, and each way a value can be malformed.
const ValueCase kDottedValues[] = {
    byValue("2 175 1", dotted({0x81, 0x7F, 0x01})),
    byValue("2 100 3", dotted({0x81, 0x34, 0x03})),
    byValue("0 39", dotted({0x27})),
    byValue("1 39", dotted({0x4F})),
    byValue("1 2 127", dotted({0x2A, 0x7F})),
    byValue("1 2 128", dotted({0x2A, 0x81, 0x00})),
    byValue("1 2 16383", dotted({0x2A, 0xFF, 0x7F})),
    byValue("1 2 16384", dotted({0x2A, 0x81, 0x80, 0x00})),
    byValue("1 2 2097151", dotted({0x2A, 0xFF, 0xFF, 0x7F})),
    byValue("1 2 2097152", dotted({0x2A, 0x81, 0x80, 0x80, 0x00})),
    byValue("1 2 99999999", dotted({0x2A, 0xAF, 0xD7, 0xC1, 0x7F})),
    byValue("1 2 00000007", dotted({0x2A, 0x07})),
    byValue("0 40", {}, "Invalid value in config file line 7.\n"),
    byValue("2 176", {}, "Invalid value in config file line 7.\n"),
    byValue("3 0", {}, "Invalid value in config file line 7.\n"),
    byValue("1", {}, "Invalid value in config file line 7.\n"),
    byValue("1 2 123456789", {}, "Invalid value in config file line 7.\n"),
    byValue("123456789 1", {}, "Invalid value in config file line 7.\n"),
    byValue("1 -2", {}, "Invalid value in config file line 7.\n"),
    byValue("1 2 x", {}, "Invalid value in config file line 7.\n"),
    byValue("1 2x", {}, "Invalid OID string in config file line 7.\n"),
    byValue("1 +2", {}, "Invalid OID string in config file line 7.\n"),
    byValue("1,2", {}, "Invalid OID string in config file line 7.\n"),
    byValue("2.5.4.3", {}, "Invalid OID string in config file line 7.\n"),
    byValue(" 1 2", {}, "Invalid OID string in config file line 7.\n"),
    byValue("1 2  3", {}, "Invalid OID string in config file line 7.\n"),
};

// "100" is refused although its first two digits would fit an octet, so a long group is not cut
// short. A one-digit group is refused both in the middle and at the end of the value.
const ValueCase kHexValues[] = {
    byValue("06 03 2A 03 04", {0x06, 0x03, 0x2A, 0x03, 0x04}),
    byValue("06 03 2a 0b ff", {0x06, 0x03, 0x2A, 0x0B, 0xFF}),
    // The length octet is taken as written, not checked against what follows.
    byValue("06 09 2A 03", {0x06, 0x09, 0x2A, 0x03}),
    byValue("06", {0x06}),
    byValue("06 03 2A 3 04", {}, "Invalid hex string in config file line 7.\n"),
    byValue("06 03 2A 03 4", {}, "Invalid hex string in config file line 7.\n"),
    byValue("06 03 2A-03 04", {}, "Invalid hex string in config file line 7.\n"),
    byValue("06 03 2A 0304", {}, "Invalid hex value in config file line 7.\n"),
    byValue("06 03 2A 100", {}, "Invalid hex value in config file line 7.\n"),
    byValue("06 03 zz 04", {}, "Invalid hex value in config file line 7.\n"),
};

// count is the number of octets in all, the tag included: hexGroups(3) is "06 01 01". The second
// group stands where the length octet goes and does not match the content, which parseHexOid
// accepts.
std::string hexGroups(int count) {
  std::string value = "06";
  for (int i = 1; i < count; i++) {
    value += " 01";
  }
  return value;
}

// Two fixture types, because a parameterized test runs over each table instantiated for its suite:
// dotted and hexadecimal rows must not reach the other reader.
class DottedTest : public ::testing::TestWithParam<ValueCase> {};
class HexTest : public ::testing::TestWithParam<ValueCase> {};

// Shared by both readers, which have the same signature. The global line number is set to 7
// because the messages in the tables name that line. The record starts zeroed; without that, the
// check of the octets past the encoding would mean nothing.
void checkValue(const ValueCase &c, int (*reader)(OidRecord *, const char *)) {
  OidRecord record = {};
  configLineNumber = 7;
  CaptureStdout();
  int result = reader(&record, c.value);
  std::string messages = GetCapturedStdout();
  if (c.message == nullptr) {
    EXPECT_EQ(1, result) << c.what;
    EXPECT_EQ(c.encoded, encodingOf(&record)) << c.what;
    // Everything past the encoding stays zero.
    for (size_t i = record.encodedLength; i < sizeof(record.encodedOid); i++) {
      EXPECT_EQ(0, record.encodedOid[i]) << c.what << " octet " << i;
    }
    EXPECT_EQ("", messages) << c.what;
  } else {
    // After a refusal the result and the message are checked, but not the record, which may hold
    // part of the value.
    EXPECT_EQ(0, result) << c.what;
    EXPECT_EQ(c.message, messages) << c.what;
  }
}

TEST_P(DottedTest, Encodes) {
  checkValue(GetParam(), encodeDottedOid);
}
TEST_P(HexTest, Parses) {
  checkValue(GetParam(), parseHexOid);
}

INSTANTIATE_TEST_SUITE_P(Cases, DottedTest, ::testing::ValuesIn(kDottedCases), NameFromWhat());
INSTANTIATE_TEST_SUITE_P(Cases, HexTest, ::testing::ValuesIn(kHexCases), NameFromWhat());

// The rows named by their values, with punctuation and stray blanks spelled out so that "1 -2",
// "1,2" and " 1 2" keep names of their own: "18_1_minus_2".
std::string valueName(const ::testing::TestParamInfo<ValueCase> &info) {
  std::string label;
  char previous = ' ';  // a blank at the start is a stray one
  // previous takes the character just handled, so the blank case can tell a separator from a
  // second blank. For "1 2  3" the first blank after the 2 stays a space and the next becomes "
  // blank ".
  for (const char *c = info.param.value; *c != '\0'; previous = *c++) {
    switch (*c) {
      case '-':
        label += " minus ";
        break;
      case '+':
        label += " plus ";
        break;
      case ',':
        label += " comma ";
        break;
      case '.':
        label += " dot ";
        break;
      case ' ':
        label += previous == ' ' ? " blank " : " ";
        break;
      default:
        label += *c;
    }
  }
  // The row's index goes in front of the label, so names stay distinct even if two values come out
  // with the same text.
  return caseName(info.index, label.c_str());
}

// A second instantiation of the same tests needs its own prefix; Values keeps these rows apart
// from those under Cases.
INSTANTIATE_TEST_SUITE_P(Values, DottedTest, ::testing::ValuesIn(kDottedValues), valueName);
INSTANTIATE_TEST_SUITE_P(Values, HexTest, ::testing::ValuesIn(kHexValues), valueName);

TEST(EncodeDottedOid, ThirtySixOctetsMayEndButNotGrow) {
  // 1 2 then 32 arcs of 1: 35 octets with the tag and length octets.
  std::string value = "1 2";
  // The arcs 1 and 2 share the octet 2A, so tag, length, 2A and 32 arcs of one octet make 35.
  for (int i = 0; i < 32; i++) {
    value += " 1";
  }
  OidRecord record = {};
  configLineNumber = 3;
  CaptureStdout();
  EXPECT_EQ(1, encodeDottedOid(&record, (value + " 1").c_str()));
  EXPECT_EQ(36, record.encodedLength);
  // The last arc read at 35 octets may take four more: the longest encoding.
  EXPECT_EQ(1, encodeDottedOid(&record, (value + " 99999999").c_str()));
  // 35 octets held plus four for 99999999 make 39, and the length octet is 39 - 2 = 37. The record
  // was already filled by the call before, so this also shows that encoding starts afresh and does
  // not append.
  EXPECT_EQ(39, record.encodedLength);
  EXPECT_EQ(37, record.encodedOid[1]);
  EXPECT_EQ("", GetCapturedStdout());
  // GetCapturedStdout ends the capture, so a new one is started before the call whose message is
  // wanted.
  CaptureStdout();
  EXPECT_EQ(0, encodeDottedOid(&record, (value + " 1 1").c_str()));
  EXPECT_EQ("Excessively long OID in config file line 3.\n", GetCapturedStdout());
}

TEST(ParseHexOid, ThirtyEightOctetsButNotThirtyNine) {
  OidRecord record = {};
  configLineNumber = 2;
  CaptureStdout();
  EXPECT_EQ(1, parseHexOid(&record, hexGroups(38).c_str()));
  EXPECT_EQ(38, record.encodedLength);
  EXPECT_EQ("", GetCapturedStdout());
  // One octet too many and several too many give the same message: the refusal does not depend on
  // how much text is left.
  for (int count : {39, 45}) {
    OidRecord longer = {};
    CaptureStdout();
    EXPECT_EQ(0, parseHexOid(&longer, hexGroups(count).c_str())) << count;
    EXPECT_EQ("OID value in config file line 2 too long.\n", GetCapturedStdout()) << count;
    // Index 39 would be the fortieth octet. That it is still zero shows that the longer value did
    // not write past the 39 octets at which reading stops.
    EXPECT_EQ(0, longer.encodedOid[39]);
  }
}

// 36 octets held (34 content octets) may end the value; a further arc is refused before it is
// read, whatever it is. A four-octet arc at 35 octets gives the longest encoding, 39 octets.
TEST(EncodeDottedOid, FurtherArcAfterThirtySixOctetsIsRefusedUnread) {
  // A length of 0 marks a refused row. In the last row the surplus arc is "x", which read as a
  // number would give "Invalid value"; the length message shows that the check comes before the
  // arc is looked at.
  struct {
    std::string value;
    int length;
  } cases[] = {
      {"1 2" + repeat(" 1", 33), 36},
      {"1 2" + repeat(" 1", 32) + " 99999999", 39},
      {"1 2" + repeat(" 1", 33) + " 1", 0},
      {"1 2" + repeat(" 1", 33) + " x", 0},
  };
  for (const auto &c : cases) {
    OidRecord record = {};
    configLineNumber = 3;
    CaptureStdout();
    int result = encodeDottedOid(&record, c.value.c_str());
    std::string output = GetCapturedStdout();
    if (c.length != 0) {
      EXPECT_EQ(1, result);
      EXPECT_EQ("", output);
      EXPECT_EQ(c.length, record.encodedLength);
      EXPECT_EQ(c.length - 2, record.encodedOid[1]);
    } else {
      EXPECT_EQ(0, result);
      EXPECT_EQ("Excessively long OID in config file line 3.\n", output);
    }
  }
}

// 38 octets are accepted; 39 and more are refused, the loop stopping at 39 octets.
TEST(ParseHexOid, RefusalStopsAtThirtyNineOctets) {
  for (int groups : {38, 39, 45}) {
    // 0x25 is 37, the right content length for 39 octets in all. The 39-octet value is thus well
    // formed and still refused, while the accepted one of 38 octets carries a length octet that
    // does not match.
    std::string value = "06 25";
    for (int i = 2; i < groups; i++) {
      value += " 01";
    }
    OidRecord record = {};
    configLineNumber = 9;
    CaptureStdout();
    int result = parseHexOid(&record, value.c_str());
    std::string output = GetCapturedStdout();
    if (groups == 38) {
      EXPECT_EQ(1, result);
      EXPECT_EQ("", output);
      EXPECT_EQ(38, record.encodedLength);
    } else {
      EXPECT_EQ(0, result) << groups;
      EXPECT_EQ("OID value in config file line 9 too long.\n", output) << groups;
      // The same count for 39 and 45 groups: the octet that goes over the limit is stored and
      // counted, and the groups after it are left unread.
      EXPECT_EQ(39, record.encodedLength) << groups;
    }
  }
}

// ---- loadOidConfig ----

class LoadConfigTest : public ::testing::Test {
 protected:
  // The table is a global that loadOidConfig adds to and does not clear, so it must be freed after
  // each test, failed loads included; otherwise its records would show up in the next test of the
  // process.
  void TearDown() override { freeOidTable(); }

  // Loads text as a -c file; returns the result and stores what was printed.
  int load(const std::string &text, const char *name = "test.cfg") {
    // The file is written, loaded and removed within one call. The texts of the records remain
    // readable afterwards, so tests can look at the table once the file is gone. Calling load()
    // again in the same test appends to the table.
    std::string path = writeTempFile(name, text);
    CaptureStdout();
    // With 0 as the second argument a file that cannot be opened is a failure; MissingFiles shows
    // the difference from 1.
    int result = loadOidConfig(path.c_str(), 0);
    printed = GetCapturedStdout();
    remove(path.c_str());
    return result;
  }

  // Follows nextRecord from the head of the table, which gives the records in the order they were
  // loaded. The pointers hold until freeOidTable() runs.
  static std::vector<const OidRecord *> records() {
    std::vector<const OidRecord *> all;
    for (const OidRecord *r = oidTable; r != nullptr; r = r->nextRecord) {
      all.push_back(r);
    }
    return all;
  }

  std::string printed;
};

const char kOldStyleWarning[] =
    "\nWarning: Use of old-style hex OIDs detected in configuration file, please\n"
    "         update your quorvane configuration file.\n\n";

TEST_F(LoadConfigTest, TwoRecordsInBothForms) {
  EXPECT_EQ(1, load("# directory attributes\n"
                    "OID = 2 5 4 3\n"
                    "Description = commonName\n"
                    "Comment = X.520 attribute type\n"
                    "\n"
                    "OID = 06 03 55 04 06\n"
                    "Description = countryName\n"
                    "Warning\n"));
  // The warning comes once, after the load, and does not make it fail: the result is still 1. It
  // is caused by the second record, whose value is in the hexadecimal form.
  EXPECT_EQ(kOldStyleWarning, printed);
  std::vector<const OidRecord *> all = records();
  ASSERT_EQ(2u, all.size());
  EXPECT_EQ((std::vector<uint8_t>{0x06, 0x03, 0x55, 0x04, 0x03}), encodingOf(all[0]));
  EXPECT_STREQ("commonName", all[0]->description);
  EXPECT_STREQ("X.520 attribute type", all[0]->comment);
  EXPECT_EQ(0, all[0]->warning);
  EXPECT_EQ((std::vector<uint8_t>{0x06, 0x03, 0x55, 0x04, 0x06}), encodingOf(all[1]));
  EXPECT_STREQ("countryName", all[1]->description);
  // An attribute that was not given leaves a null comment and a zero warning, not an empty text.
  EXPECT_EQ(nullptr, all[1]->comment);
  EXPECT_EQ(1, all[1]->warning);
}

TEST_F(LoadConfigTest, LastLineNeedsNoLineBreak) {
  EXPECT_EQ(1, load("OID = 1 2 3\nDescription = x\nWarning"));
  EXPECT_EQ("", printed);
  ASSERT_EQ(1u, records().size());
  EXPECT_EQ(1, oidTable->warning);
}

TEST_F(LoadConfigTest, TextsAreKeptAsWritten) {
  // Spaces after the " = " belong to the text; trailing spaces do not.
  EXPECT_EQ(1, load("  OID = 1 2 3\n\tDescription =  two  spaces   \nComment = # not a comment\n"));
  // The attribute name is matched with one space after the "=", and the text starts right behind
  // it. Of the two spaces in the file the second therefore stays in the description.
  EXPECT_STREQ(" two  spaces", oidTable->description);
  EXPECT_STREQ("# not a comment", oidTable->comment);
}

TEST_F(LoadConfigTest, WarningPrefixIsEnough) {
  // Both "Warnings" and "Warning = yes" set the flag. What follows the word is ignored, so even
  // "Warning = no" would set it.
  EXPECT_EQ(1, load("OID = 1 2 3\nDescription = a\nWarnings\nOID = 1 2 4\nDescription = b\n"
                    "Warning = yes\n"));
  std::vector<const OidRecord *> all = records();
  ASSERT_EQ(2u, all.size());
  EXPECT_EQ(1, all[0]->warning);
  EXPECT_EQ(1, all[1]->warning);
}

TEST_F(LoadConfigTest, CtrlZAfterAnAttributeLine) {
  EXPECT_EQ(1, load("OID = 1 2 3\nDescription = x\x1A\x01\xFF garbage\n"));
  EXPECT_EQ("", printed);
  EXPECT_STREQ("x", oidTable->description);
}

TEST_F(LoadConfigTest, LineNumbersCountEveryKindOfLineEnd) {
  EXPECT_EQ(0, load("OID = 1 2 3\r\nDescription = a\rComment = b\n\r\rbogus\r\n"));
  EXPECT_EQ("Unrecognised attribute 'bogus', line 6.\n", printed);
}

struct FailureCase {
  const char *what;
  const char *text;
  const char *message;
};

// Trailing spaces are trimmed before the name is matched, so "Description = " arrives as
// "Description =", lacks the space that the name needs, and is reported as unrecognised. With an
// empty table an attribute has no record to go to, and it gets the message for a duplicate. A
// missing description is noticed when the next OID line arrives, so the number given is that of
// the line before it.
const FailureCase kFailures[] = {
    {"bad character", "OID = 1 2 3\nDescription = a\tb\n",
     "Bad character '\t' in config file line 2.\n"},
    {"lower-case attribute", "OID = 1 2 3\ndescription = a\n",
     "Unrecognised attribute 'description = a', line 2.\n"},
    {"empty description", "OID = 1 2 3\nDescription = \n",
     "Unrecognised attribute 'Description =', line 2.\n"},
    {"empty OID value", "OID =   \n", "Unrecognised attribute 'OID =', line 1.\n"},
    {"format characters are shown as text", "OID = 1 2 3\n%s%d%n\n",
     "Unrecognised attribute '%s%d%n', line 2.\n"},
    {"next record before a description", "OID = 1 2 3\nComment = c\n\nOID = 1 2 4\n",
     "OID ending on config file line 3 has no description attribute.\n"},
    {"duplicate description", "OID = 1 2 3\nDescription = a\nDescription = b\n",
     "Duplicate OID description in config file line 3.\n"},
    {"duplicate comment", "OID = 1 2 3\nComment = a\nDescription = b\nComment = c\n",
     "Duplicate OID comment in config file line 4.\n"},
    {"duplicate warning", "OID = 1 2 3\nWarning\nDescription = b\nWarnings\n",
     "Duplicate OID warning in config file line 4.\n"},
    {"attribute before the first record, empty table: description", "Description = a\n",
     "Duplicate OID description in config file line 1.\n"},
    {"attribute before the first record, empty table: comment", "# c\nComment = a\n",
     "Duplicate OID comment in config file line 2.\n"},
    {"attribute before the first record, empty table: warning", "Warning\n",
     "Duplicate OID warning in config file line 1.\n"},
    {"bad dotted value", "OID = 2.5.4.3\nDescription = cn\n",
     "Invalid OID string in config file line 1.\n"},
    // A record must be named by the end of its file; the number is that of the last line, and
    // a final line break begins no further line.
    {"no description at the end of the file", "OID = 1 2 3\nComment = a\nWarning\n",
     "OID ending on config file line 3 has no description attribute.\n"},
    {"no description, no final line break", "OID = 1 2 3\nComment = a\nWarning",
     "OID ending on config file line 3 has no description attribute.\n"},
    {"no description, blank last line", "OID = 1 2 3\n\n",
     "OID ending on config file line 2 has no description attribute.\n"},
    {"no description, text ended by Ctrl-Z", "OID = 1 2 3\n\x1A\n\n",
     "OID ending on config file line 1 has no description attribute.\n"},
    {"no description, lone CR at the end", "OID = 1 2 3\r",
     "OID ending on config file line 1 has no description attribute.\n"},
    // Errors that stop the load at once leave the old-style warning out.
    {"hex value then an error at once", "OID = 06 03 55 04 03\nDescription = cn\nbogus\n",
     "Unrecognised attribute 'bogus', line 3.\n"},
};

// LoadConfigTest brings load() and the freeing of the table; the second base adds the parameter
// without bringing in another Test base.
class LoadFailureTest : public LoadConfigTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(LoadFailureTest, StopsWithItsMessage) {
  EXPECT_EQ(0, load(GetParam().text)) << GetParam().what;
  // The whole output is compared, so a row also fails if anything is printed beside its message,
  // such as the old-style warning in the last row.
  EXPECT_EQ(GetParam().message, printed) << GetParam().what;
}

INSTANTIATE_TEST_SUITE_P(Cases, LoadFailureTest, ::testing::ValuesIn(kFailures), NameFromWhat());

TEST_F(LoadConfigTest, BadLineStillGivesTheOldStyleWarning) {
  // A line refused by readConfigLine ends the load in another way than an unrecognised attribute:
  // the old-style warning is still printed, after the error. The "bogus" row above stops without
  // it.
  EXPECT_EQ(0, load("OID = 06 03 55 04 03\nDescription = cn\n\x01\n"));
  EXPECT_EQ(std::string("Bad character '\x01' in config file line 3.\n") + kOldStyleWarning,
            printed);
}

TEST_F(LoadConfigTest, FailedRecordStaysInTheTable) {
  // The new record is linked into the table before its value is read, so the failure leaves it
  // there with a length of 0. Code that walks the table after a failed load has to expect such a
  // record.
  EXPECT_EQ(0, load("OID = 1 2 3\nDescription = a\nOID = 1 2 x\n"));
  EXPECT_EQ("Invalid value in config file line 3.\n", printed);
  std::vector<const OidRecord *> all = records();
  ASSERT_EQ(2u, all.size());
  EXPECT_EQ(0, all[1]->encodedLength);
}

TEST_F(LoadConfigTest, SecondFileAppendsAndCountsItsOwnLines) {
  ASSERT_EQ(1, load("OID = 1 2 3\nDescription = first\n", "first.cfg"));
  // Attribute lines ahead of the first record go to the last record of the table.
  EXPECT_EQ(1, load("Comment = added\n\nOID = 1 2 3\nDescription = again\n", "second.cfg"));
  std::vector<const OidRecord *> all = records();
  ASSERT_EQ(2u, all.size());
  EXPECT_STREQ("added", all[0]->comment);
  EXPECT_STREQ("again", all[1]->description);
  const uint8_t content[] = {0x2A, 0x03};
  // The lookup takes the content without tag and length octet, and returns the earlier of two
  // records with the same OID.
  EXPECT_EQ(all[0], findOidRecord(content, 2));

  // The description falls to "again", which has one already, hence the duplicate. The number 2
  // shows that the count starts over with each file and does not run on.
  EXPECT_EQ(0, load("\nDescription = late\n", "third.cfg"));
  EXPECT_EQ("Duplicate OID description in config file line 2.\n", printed);
}

TEST_F(LoadConfigTest, EmptyFileLoadsNothing) {
  EXPECT_EQ(1, load(""));
  EXPECT_EQ("", printed);
  EXPECT_EQ(nullptr, oidTable);
}

TEST_F(LoadConfigTest, MissingFiles) {
  std::string path = tempPath("missing.cfg");
  // A file of this name could be left over from an earlier process with the same id; it must be
  // gone for the open to fail.
  remove(path.c_str());
  CaptureStdout();
  EXPECT_EQ(0, loadOidConfig(path.c_str(), 0));
  EXPECT_EQ("Cannot open config file '" + path + "'.\n", GetCapturedStdout());
  CaptureStdout();
  // With 1 a missing file is no failure: advice is printed and the program can go on without the
  // table. The text names a fixed file and not the path passed in.
  EXPECT_EQ(1, loadOidConfig(path.c_str(), 1));
  EXPECT_EQ(
      "Cannot open config file 'quorvane.cfg', which should be in the same\n"
      "directory as the quorvane program, a standard system directory, or\n"
      "in a location pointed to by the QUORVANE_PATH environment variable.\n"
      "Operation will continue without the ability to display Object \n"
      "Identifier information.\n"
      "\n"
      "If the config file is located elsewhere, you can set the environment\n"
      "variable QUORVANE_PATH to the directory that holds the file.\n",
      GetCapturedStdout());
}

TEST_F(LoadConfigTest, ManyRecordsAndLongComments) {
  std::string text;
  for (int i = 0; i < 2000; i++) {
    // Each comment line has 602 characters, above the limit for ordinary lines, so the load
    // succeeds only if comments are exempt here as well.
    text += "# " + std::string(600, 'c') + "\nOID = 1 2 " + std::to_string(i) +
            "\nDescription = r" + std::to_string(i) + "\n";
  }
  EXPECT_EQ(1, load(text));
  EXPECT_EQ("", printed);
  EXPECT_EQ(2000u, records().size());
  // 1999 = 15 * 128 + 79, so the last arc takes two octets: 8F, which is 15 with the continuation
  // bit set, and 4F.
  const uint8_t content[] = {0x2A, 0x8F, 0x4F};  // 1 2 1999
  ASSERT_NE(nullptr, findOidRecord(content, 3));
  EXPECT_STREQ("r1999", findOidRecord(content, 3)->description);
}

// A file whose size is not known in advance (a pipe) is read until its end, in as many steps as
// it takes: every record arrives, and the texts keep their characters across the steps.
TEST_F(LoadConfigTest, PipeOfManyReadSteps) {
  std::string text;
  for (int i = 0; i < 5000; i++) {
    text += "OID = 1 3 " + std::to_string(i) + "\nDescription = pipe" + std::to_string(i) +
            "\nComment = " + std::string(20, 'c') + "\n\n";
  }
  // The text has 347780 octets, well above 3 * 65536 = 196608. The assertion keeps the test honest
  // if the records are ever made shorter.
  ASSERT_GT(text.size(), 3u * 65536);
  int ends[2];
  ASSERT_EQ(0, pipe(ends));
  // The writing needs its own thread: a pipe holds a limited amount, and a write of the whole text
  // before anyone reads would block for good.
  std::thread writer([&] {
    size_t written = 0;
    while (written < text.size()) {
      // write() may take just a part of what it is given, so the loop goes on from the count
      // reached so far.
      ssize_t count = write(ends[1], text.data() + written, text.size() - written);
      if (count <= 0) {
        break;
      }
      written += static_cast<size_t>(count);
    }
    // The reader sees the end of the file only once the write end is closed; left open,
    // loadOidConfig would wait for more data.
    close(ends[1]);
  });
  // loadOidConfig takes a path, and /dev/fd/N lets it open the read end of the pipe by name. The
  // descriptor itself stays with the test, which closes it below.
  std::string path = "/dev/fd/" + std::to_string(ends[0]);
  CaptureStdout();
  int result = loadOidConfig(path.c_str(), 0);
  printed = GetCapturedStdout();
  // The thread uses text and ends by reference, so it must finish before they go out of scope, and
  // before the read end is closed.
  writer.join();
  close(ends[0]);
  EXPECT_EQ(1, result);
  EXPECT_EQ("", printed);
  std::vector<const OidRecord *> all = records();
  ASSERT_EQ(5000u, all.size());
  EXPECT_STREQ("pipe0", all[0]->description);
  // The first, last and middle records are checked: text lost or joined wrongly between two reads
  // would change the number of records or their texts.
  EXPECT_STREQ("pipe4999", all[4999]->description);
  EXPECT_EQ(std::string(20, 'c'), all[2500]->comment);
}

}  // namespace

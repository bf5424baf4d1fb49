// Independent checks of the OID numeric form, the two OID value forms of the configuration file
// and the configuration line reader, worked out from the encoding rules.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "case_name.h"
#include "config/config_reader.h"
#include "config/config_search.h"
#include "config/oid_table.h"
#include "values/oid_value.h"

namespace {

using ::testing::internal::CaptureStdout;
using ::testing::internal::GetCapturedStdout;

using Octets = std::vector<uint8_t>;

Octets cat(Octets head, const Octets &tail) {
  head.insert(head.end(), tail.begin(), tail.end());
  return head;
}

Octets times(uint8_t octet, size_t count) {
  return Octets(count, octet);
}

// The bytes of a literal, NUL octets included.
template <size_t N>
std::string bytesOf(const char (&literal)[N]) {
  return std::string(literal, N - 1);
}

std::string repeat(const char *piece, int count) {
  std::string text;
  for (int i = 0; i < count; i++) {
    text += piece;
  }
  return text;
}

// f81d4fae-7dec-11d0-a765-00a0c91e6bf6 as 19 base-128 octets.
const Octets kUuid = {0x83, 0xF0, 0x9D, 0xA7, 0xEB, 0xCF, 0xDE, 0xE0, 0xC7, 0xA1,
                      0xA7, 0xB2, 0xC0, 0x94, 0x8C, 0xC8, 0xF9, 0xD7, 0x76};
const char kUuidText[] = "2 25 { f81d4fae-7dec-11d0-a765-00a0c91e6bf6 }";

// "1 2" and 31 arcs of 16 make exactly 96 characters.
const Octets kText96 = cat({0x2A}, times(0x10, 31));
const std::string kText96String = "1 2" + repeat(" 16", 31);

struct TextCase {
  const char *what;
  Octets content;
  std::string text;
  int valid;
};

const TextCase kTextCases[] = {
    {"first subidentifier 79 is 1.39", {0x4F, 0x05}, "1 39 5", 1},
    {"first subidentifier 80 is 2.0", {0x50, 0x05}, "2 0 5", 1},
    {"first subidentifier 120 is 2.40, no third first arc", {0x78, 0x05}, "2 40 5", 1},
    {"first subidentifier 0 and a zero arc", {0x00, 0x00}, "0 0 0", 1},
    {"181 is 2.101: refused, nothing written", {0x81, 0x35, 0x03}, "", 0},
    // Two 0x80 octets ahead of an arc: both padding, the arc is still shown.
    {"two padding octets", {0x2A, 0x80, 0x80, 0x01}, "1 2 1", 0},
    // The padding octet starts the second subidentifier, after a complete one.
    {"padding after a complete arc", {0x2A, 0x03, 0x80, 0x04}, "1 2 3 4", 0},
    // 2^25 x 128 = 2^32: a 32-bit accumulator would wrap to 0 and accept it.
    {"2^32 wraps to zero in 32 bits", {0x2A, 0x90, 0x80, 0x80, 0x80, 0x00, 0x05}, "1 2", 0},
    {"2^30 - 1 then a further arc",
     {0x2A, 0x83, 0xFF, 0xFF, 0xFF, 0x7F, 0x01},
     "1 2 1073741823 1",
     1},
    {"2^30 as the first subidentifier", {0x84, 0x80, 0x80, 0x80, 0x00}, "", 0},
    {"incomplete after complete arcs", {0x2A, 0x01, 0x86}, "1 2 1", 0},
    {"105 as a later arc is no UUID", {0x2A, 0x69, 0x01}, "1 2 105 1", 1},
    // Exactly 96 characters is not yet too long.
    {"text of 96 characters", kText96, kText96String, 1},
    // The length is tested before each octet: an arc that takes the text past 96 at the last
    // octet leaves it whole and valid.
    {"last arc takes the text to 98", cat(kText96, {0x01}), kText96String + " 1", 1},
    {"two-octet arc after 96 characters", cat(kText96, {0x81, 0x01}), kText96String + " 129", 1},
    {"an octet after 98 characters", cat(kText96, {0x01, 0x81, 0x01}), kText96String + " 1...", 0},
    // The longest text there can be: 96, then the largest arc, then the cut.
    {"largest arc after 96 characters", cat(kText96, {0x83, 0xFF, 0xFF, 0xFF, 0x7F, 0x01}),
     kText96String + " 1073741823...", 0},
    {"UUID", cat({0x69}, kUuid), kUuidText, 1},
    // The five top bits of the first octet lie above the 128 bits and are ignored.
    {"UUID with the ignored bits set", cat({0x69, 0xFB}, Octets(kUuid.begin() + 1, kUuid.end())),
     kUuidText, 1},
    // 0x80 opening the arc: the UUID is shown, the encoding is not minimal.
    {"UUID 1 padded to 19 octets", cat(cat({0x69}, times(0x80, 18)), {0x01}),
     "2 25 { 00000000-0000-0000-0000-000000000001 }", 0},
    // Zero groups inside the arc are ordinary octets once the arc has begun.
    {"UUID with 0x80 octets inside", cat(cat({0x69, 0x81}, times(0x80, 17)), {0x00}),
     "2 25 { 40000000-0000-0000-0000-000000000000 }", 1},
    {"minimal UUID arc of 18 octets", cat(cat({0x69}, times(0xFF, 17)), {0x7F}), "2 25", 0},
    {"UUID arc of 20 octets", cat({0x69, 0xFF}, kUuid), "2 25", 0},
    {"padded first subidentifier 2.25 still reads the UUID", cat({0x80, 0x69}, kUuid), kUuidText,
     0},
    {"two arcs after the UUID", cat(cat({0x69}, kUuid), {0x01, 0x02}), kUuidText, 0},
    {"content ends in the second UUID octet", {0x69, 0x83, 0xF0}, "2 25", 0},
};

class AuditOidText : public ::testing::TestWithParam<TextCase> {};

TEST_P(AuditOidText, TextLengthAndValidity) {
  const TextCase &c = GetParam();
  char text[OID_TEXT_SIZE];
  memset(text, '#', sizeof(text));
  int length = -1;
  int valid = formatOidText(text, &length, c.content.data(), static_cast<int>(c.content.size()));
  EXPECT_EQ(c.text, std::string(text)) << c.what;
  EXPECT_EQ(static_cast<int>(c.text.size()), length) << c.what;
  EXPECT_EQ(c.valid, valid) << c.what;
}

INSTANTIATE_TEST_SUITE_P(Cases, AuditOidText, ::testing::ValuesIn(kTextCases), NameFromWhat());

TEST(AuditOidText, LongestTextHasOneHundredTenCharacters) {
  Octets content = cat(kText96, {0x83, 0xFF, 0xFF, 0xFF, 0x7F, 0x01});
  char text[OID_TEXT_SIZE];
  int length;
  EXPECT_EQ(0, formatOidText(text, &length, content.data(), static_cast<int>(content.size())));
  EXPECT_EQ(110, length);
}

// ---- the value forms of "OID = " lines ----

struct ValueCase {
  const char *value;
  Octets encoding;      // expected encodedOid up to encodedLength, when accepted
  const char *message;  // expected output, "" when accepted
};

Octets dotted(const Octets &content) {
  return cat({0x06, static_cast<uint8_t>(content.size())}, content);
}

const ValueCase kDottedCases[] = {
    {"2 175 1", dotted({0x81, 0x7F, 0x01}), ""},
    {"2 100 3", dotted({0x81, 0x34, 0x03}), ""},
    {"0 39", dotted({0x27}), ""},
    {"1 39", dotted({0x4F}), ""},
    {"1 2 127", dotted({0x2A, 0x7F}), ""},
    {"1 2 128", dotted({0x2A, 0x81, 0x00}), ""},
    {"1 2 16383", dotted({0x2A, 0xFF, 0x7F}), ""},
    {"1 2 16384", dotted({0x2A, 0x81, 0x80, 0x00}), ""},
    {"1 2 2097151", dotted({0x2A, 0xFF, 0xFF, 0x7F}), ""},
    {"1 2 2097152", dotted({0x2A, 0x81, 0x80, 0x80, 0x00}), ""},
    {"1 2 99999999", dotted({0x2A, 0xAF, 0xD7, 0xC1, 0x7F}), ""},
    {"1 2 00000007", dotted({0x2A, 0x07}), ""},
    {"0 40", {}, "Invalid value in config file line 7.\n"},
    {"2 176", {}, "Invalid value in config file line 7.\n"},
    {"3 0", {}, "Invalid value in config file line 7.\n"},
    {"1", {}, "Invalid value in config file line 7.\n"},
    {"1 2 123456789", {}, "Invalid value in config file line 7.\n"},
    {"123456789 1", {}, "Invalid value in config file line 7.\n"},
    {"1 -2", {}, "Invalid value in config file line 7.\n"},
    {"1 2 x", {}, "Invalid value in config file line 7.\n"},
    {"1 2x", {}, "Invalid OID string in config file line 7.\n"},
    {"1 +2", {}, "Invalid OID string in config file line 7.\n"},
    {"1,2", {}, "Invalid OID string in config file line 7.\n"},
    {"2.5.4.3", {}, "Invalid OID string in config file line 7.\n"},
    {" 1 2", {}, "Invalid OID string in config file line 7.\n"},
    {"1 2  3", {}, "Invalid OID string in config file line 7.\n"},
};

const ValueCase kHexCases[] = {
    {"06 03 2A 03 04", {0x06, 0x03, 0x2A, 0x03, 0x04}, ""},
    {"06 03 2a 0b ff", {0x06, 0x03, 0x2A, 0x0B, 0xFF}, ""},
    // The length octet is taken as written, not checked against what follows.
    {"06 09 2A 03", {0x06, 0x09, 0x2A, 0x03}, ""},
    {"06", {0x06}, ""},
    {"06 03 2A 3 04", {}, "Invalid hex string in config file line 7.\n"},
    {"06 03 2A 03 4", {}, "Invalid hex string in config file line 7.\n"},
    {"06 03 2A-03 04", {}, "Invalid hex string in config file line 7.\n"},
    {"06 03 2A 0304", {}, "Invalid hex value in config file line 7.\n"},
    {"06 03 2A 100", {}, "Invalid hex value in config file line 7.\n"},
    {"06 03 zz 04", {}, "Invalid hex value in config file line 7.\n"},
};

OidRecord freshRecord() {
  OidRecord record;
  memset(&record, 0, sizeof(record));
  return record;
}

void expectValue(int (*reader)(OidRecord *, const char *), const ValueCase &c) {
  OidRecord record = freshRecord();
  configLineNumber = 7;
  CaptureStdout();
  int result = reader(&record, c.value);
  std::string output = GetCapturedStdout();
  EXPECT_EQ(c.message, output) << c.value;
  if (c.message[0] == '\0') {
    EXPECT_EQ(1, result) << c.value;
    EXPECT_EQ(c.encoding, Octets(record.encodedOid, record.encodedOid + record.encodedLength))
        << c.value;
    // Everything past the encoding stays zero.
    for (int i = record.encodedLength; i < 40; i++) {
      EXPECT_EQ(0, record.encodedOid[i]) << c.value << " octet " << i;
    }
  } else {
    EXPECT_EQ(0, result) << c.value;
  }
}

class AuditDotted : public ::testing::TestWithParam<ValueCase> {};
class AuditHex : public ::testing::TestWithParam<ValueCase> {};

TEST_P(AuditDotted, Encodes) {
  expectValue(encodeDottedOid, GetParam());
}
TEST_P(AuditHex, Parses) {
  expectValue(parseHexOid, GetParam());
}

// These rows are named by the value they read, its punctuation and stray blanks spelled out so
// that "1 -2", "1,2" and " 1 2" keep names of their own: "18_1_minus_2".
std::string valueName(const ::testing::TestParamInfo<ValueCase> &info) {
  std::string label;
  char previous = ' ';  // a blank at the start is a stray one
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
  return caseName(info.index, label.c_str());
}

INSTANTIATE_TEST_SUITE_P(Cases, AuditDotted, ::testing::ValuesIn(kDottedCases), valueName);
INSTANTIATE_TEST_SUITE_P(Cases, AuditHex, ::testing::ValuesIn(kHexCases), valueName);

// 36 octets held (34 content octets) may end the value; a further arc is refused before it is
// read, whatever it is. A four-octet arc at 35 octets gives the longest encoding, 39 octets.
TEST(AuditDotted, LengthLimit) {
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
    OidRecord record = freshRecord();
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
TEST(AuditHex, LengthLimit) {
  for (int groups : {38, 39, 45}) {
    std::string value = "06 25";
    for (int i = 2; i < groups; i++) {
      value += " 01";
    }
    OidRecord record = freshRecord();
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
      EXPECT_EQ(39, record.encodedLength) << groups;
    }
  }
}

// ---- readConfigLine ----

struct Read {
  int result;
  std::string line;
  bool atEnd;
};

std::vector<Read> readAll(const std::string &bytes, std::string *output) {
  std::vector<char> buffer(bytes.begin(), bytes.end());
  buffer.push_back('\0');
  FILE *file = fmemopen(buffer.data(), bytes.size(), "r");
  std::vector<Read> reads;
  char line[CONFIG_LINE_SIZE];
  configLineNumber = 1;
  CaptureStdout();
  for (int i = 0; i < 20; i++) {
    memset(line, 'x', sizeof(line));
    int result = readConfigLine(file, line);
    reads.push_back({result, result ? std::string(line) : std::string(), feof(file) != 0});
    if (!result || feof(file)) {
      break;
    }
    configLineNumber++;
  }
  *output = GetCapturedStdout();
  fclose(file);
  return reads;
}

TEST(AuditReadConfigLine, MixedLineEnds) {
  std::string output;
  // CR CR is two line ends, LF CR LF is two more, a lone CR before text is one.
  auto reads = readAll("a\r\rb\n\r\nc\rd\r\n", &output);
  std::vector<std::string> lines;
  for (const auto &r : reads) {
    EXPECT_EQ(1, r.result);
    lines.push_back(r.line);
  }
  EXPECT_EQ((std::vector<std::string>{"a", "", "b", "", "c", "d", ""}), lines);
  EXPECT_TRUE(reads.back().atEnd);
  EXPECT_EQ("", output);
}

TEST(AuditReadConfigLine, BlanksAndComments) {
  std::string output;
  auto reads = readAll(" \t OID = 1 2 3 \t\nx\n", &output);
  // The tab after the text of the first line is a bad character, even with spaces around it.
  ASSERT_EQ(1u, reads.size());
  EXPECT_EQ(0, reads[0].result);
  EXPECT_EQ("Bad character '\t' in config file line 1.\n", output);

  reads = readAll(bytesOf("\t# \t\x01\x7F\xFF\x00 tail\n x#y  \n  #\x1A\x01\xFF"), &output);
  ASSERT_EQ(3u, reads.size());
  EXPECT_EQ("", reads[0].line);
  EXPECT_EQ("x#y", reads[1].line);
  EXPECT_EQ("", reads[2].line);
  EXPECT_TRUE(reads[2].atEnd);
  EXPECT_EQ("", output);
}

TEST(AuditReadConfigLine, BadCharacters) {
  for (int c : {0x00, 0x01, 0x7F, 0x80, 0xFF}) {
    std::string output;
    std::string bytes = "ok\nab";
    bytes += static_cast<char>(c);
    bytes += "cd\n";
    auto reads = readAll(bytes, &output);
    ASSERT_EQ(2u, reads.size());
    EXPECT_EQ(0, reads[1].result);
    std::string expected = "Bad character '";
    expected += static_cast<char>(c);
    expected += "' in config file line 2.\n";
    EXPECT_EQ(expected, output) << c;
  }
}

TEST(AuditReadConfigLine, CtrlZEndsTheTextMidLine) {
  std::string output;
  auto reads = readAll("Warning  \x1A\t\xFF\nOID = x\n", &output);
  ASSERT_EQ(1u, reads.size());
  EXPECT_EQ(1, reads[0].result);
  EXPECT_EQ("Warning", reads[0].line);
  EXPECT_TRUE(reads[0].atEnd);
  EXPECT_EQ("", output);
}

TEST(AuditReadConfigLine, LengthLimit) {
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
    auto reads = readAll(c.bytes, &output);
    EXPECT_EQ(c.result, reads[0].result) << c.bytes.size();
    if (c.result) {
      EXPECT_EQ("", output);
      EXPECT_LE(reads[0].line.size(), 511u);
    } else {
      EXPECT_EQ("Config file line 1 too long.\n", output);
    }
  }
}

// ---- the search ----

std::string expanded(const char *entry) {
  char candidate[CONFIG_PATH_SIZE];
  memset(candidate, '#', sizeof(candidate));
  expandSearchEntry(candidate, entry);
  return candidate;
}

// A value fits when what is built, the value, the rest of the working text (later names still
// unexpanded) and the zero take at most 260 bytes.
TEST(AuditExpandSearchEntry, FitCountsTheRestAsWritten) {
  std::string a243(243, 'a');
  std::string a200(200, 'a');
  std::string b45(45, 'b');
  std::string b46(46, 'b');
  setenv("QV_AUDIT_B", b45.c_str(), 1);
  setenv("QV_AUDIT_A", a200.c_str(), 1);
  // 201 + 45 + 13 + 1 = 260.
  EXPECT_EQ(a200 + "/" + b45 + "/quorvane.cfg", expanded("$QV_AUDIT_A/$QV_AUDIT_B/"));
  setenv("QV_AUDIT_B", b46.c_str(), 1);
  EXPECT_EQ(a200 + "//quorvane.cfg", expanded("$QV_AUDIT_A/$QV_AUDIT_B/"));
  unsetenv("QV_AUDIT_B");
  // "/$QV_AUDIT_B/quorvane.cfg" is 25 characters: 234 + 25 + 1 = 260 fits, 235 does not,
  // although the unset second name would leave room in the end.
  setenv("QV_AUDIT_A", std::string(234, 'a').c_str(), 1);
  EXPECT_EQ(std::string(234, 'a') + "//quorvane.cfg", expanded("$QV_AUDIT_A/$QV_AUDIT_B/"));
  setenv("QV_AUDIT_A", std::string(235, 'a').c_str(), 1);
  EXPECT_EQ("//quorvane.cfg", expanded("$QV_AUDIT_A/$QV_AUDIT_B/"));
  // Alone it fits up to 246 characters.
  setenv("QV_AUDIT_A", (a243 + "aaa").c_str(), 1);
  EXPECT_EQ(a243 + "aaa/quorvane.cfg", expanded("$QV_AUDIT_A/"));
  setenv("QV_AUDIT_A", (a243 + "aaaa").c_str(), 1);
  EXPECT_EQ("/quorvane.cfg", expanded("$QV_AUDIT_A/"));
  unsetenv("QV_AUDIT_A");
}

// A directory is not taken for a configuration file.
TEST(AuditConfigFiles, DirectoryIsNoFile) {
  std::string dir = ::testing::TempDir();
  EXPECT_EQ(0, configFileExists(dir.c_str()));
  CaptureStdout();
  EXPECT_EQ(0, loadOidConfig(".", 0));
  EXPECT_EQ("Cannot open config file '.'.\n", GetCapturedStdout());
  CaptureStdout();
  EXPECT_EQ(1, loadOidConfig(".", 1));
  std::string notice = GetCapturedStdout();
  EXPECT_EQ(0u,
            notice.find("Cannot open config file 'quorvane.cfg', which should be in the same\n"));
  EXPECT_EQ(nullptr, oidTable);
}

}  // namespace

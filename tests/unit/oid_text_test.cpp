// The numeric form of OBJECT IDENTIFIER content and its validity.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "case_name.h"
#include "values/oid_value.h"

namespace {

struct TextCase {
  const char *what;
  std::vector<uint8_t> content;
  std::string text;
  int valid;
};

// The UUID f81d4fae-7dec-11d0-a765-00a0c91e6bf6 as the arc after 2.25: 19 octets.
const std::vector<uint8_t> kUuidArc = {0x83, 0xF0, 0x9D, 0xA7, 0xEB, 0xCF, 0xDE, 0xE0, 0xC7, 0xA1,
                                       0xA7, 0xB2, 0xC0, 0x94, 0x8C, 0xC8, 0xF9, 0xD7, 0x76};

std::vector<uint8_t> join(std::vector<uint8_t> head, const std::vector<uint8_t> &tail) {
  head.insert(head.end(), tail.begin(), tail.end());
  return head;
}

std::vector<uint8_t> repeated(uint8_t first, uint8_t octet, size_t count) {
  std::vector<uint8_t> content(count, octet);
  content.insert(content.begin(), first);
  return content;
}

std::string arcsOf(const char *head, const char *arc, int count) {
  std::string text = head;
  for (int i = 0; i < count; i++) {
    text += arc;
  }
  return text;
}

const TextCase kCases[] = {
    {"sha256", {0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02, 0x01}, "2 16 840 1 101 3 4 2 1", 1},
    {"commonName", {0x55, 0x04, 0x03}, "2 5 4 3", 1},
    {"first subidentifier 127 is 2.47", {0x7F, 0x01}, "2 47 1", 1},
    {"first subidentifier 130 is 2.50, the last one under 2 beside 2.100", {0x81, 0x02}, "2 50", 1},
    {"first subidentifier 180 is 2.100", {0x81, 0x34, 0x03}, "2 100 3", 1},
    // 131 would be 2.51, which is refused.
    {"first subidentifier 131 stops at once", {0x81, 0x03, 0x01}, "", 0},
    {"first subidentifier 384 stops at once", {0x83, 0x00}, "", 0},
    // Padding octet 0x80 at the start of an arc: shown, but not minimal.
    {"0x80 opening an arc", {0x2A, 0x80, 0x01}, "1 2 1", 0},
    {"0x80 opening the first arc", {0x80, 0x2A, 0x03}, "1 2 3", 0},
    {"0x80 inside an arc is a zero group", {0x2A, 0x81, 0x80, 0x01}, "1 2 16385", 1},
    {"arc of exactly 2^30 - 1", {0x2A, 0x83, 0xFF, 0xFF, 0xFF, 0x7F}, "1 2 1073741823", 1},
    {"arc of 2^30 is not written", {0x2A, 0x84, 0x80, 0x80, 0x80, 0x00, 0x03}, "1 2", 0},
    // 2^32 - 1: a 32-bit accumulator wraps to -1 here and would slip past the limit.
    {"arc of 2^32 - 1 is not written", {0x2A, 0x8F, 0xFF, 0xFF, 0xFF, 0x7F}, "1 2", 0},
    {"last octet with bit 8 set", {0x2A, 0x86}, "1 2", 0},
    {"only 2.25 is decoded as a UUID", {0x69}, "2 25", 1},
    {"UUID", join({0x69}, kUuidArc), "2 25 { f81d4fae-7dec-11d0-a765-00a0c91e6bf6 }", 1},
    // 2.24 is not a UUID arc: the same octets are one huge arc, over the limit.
    {"the same arc under 2.24 is a plain arc", join({0x68}, kUuidArc), "2 24", 0},
    // A UUID needs all 19 octets only when one of its top two bits is set; a first octet of
    // 0x80 is padding. The UUID is still shown, with those two bits clear.
    {"UUID arc padded with 0x80",
     join({0x69, 0x80}, std::vector<uint8_t>(kUuidArc.begin() + 1, kUuidArc.end())),
     "2 25 { 381d4fae-7dec-11d0-a765-00a0c91e6bf6 }", 0},
    {"UUID arc of 18 octets",
     join({0x69}, std::vector<uint8_t>(kUuidArc.begin() + 1, kUuidArc.end())), "2 25", 0},
    {"UUID arc of 20 octets", join({0x69, 0x81}, kUuidArc), "2 25", 0},
    {"arc after the UUID", join(join({0x69}, kUuidArc), {0x01}),
     "2 25 { f81d4fae-7dec-11d0-a765-00a0c91e6bf6 }", 0},
    {"content ending inside the UUID arc",
     join({0x69}, std::vector<uint8_t>(kUuidArc.begin(), kUuidArc.begin() + 10)), "2 25", 0},
};

const std::string kUuidText = "2 25 { f81d4fae-7dec-11d0-a765-00a0c91e6bf6 }";

// "1 2" and 31 arcs of 16 make exactly 96 characters.
const std::vector<uint8_t> kText96 = repeated(0x2A, 0x10, 31);
const std::string kText96String = arcsOf("1 2", " 16", 31);

// Each rule at its edge: the first subidentifier at the ends of its ranges, padding, the arc
// limit, the text length at 96 characters, and the forms of the UUID arc.
const TextCase kEdgeCases[] = {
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
    {"last arc takes the text to 98", join(kText96, {0x01}), kText96String + " 1", 1},
    {"two-octet arc after 96 characters", join(kText96, {0x81, 0x01}), kText96String + " 129", 1},
    {"an octet after 98 characters", join(kText96, {0x01, 0x81, 0x01}), kText96String + " 1...", 0},
    // The longest text there can be: 96, then the largest arc, then the cut.
    {"largest arc after 96 characters", join(kText96, {0x83, 0xFF, 0xFF, 0xFF, 0x7F, 0x01}),
     kText96String + " 1073741823...", 0},
    {"UUID", join({0x69}, kUuidArc), kUuidText, 1},
    // The five top bits of the first octet lie above the 128 bits and are ignored.
    {"UUID with the ignored bits set",
     join({0x69, 0xFB}, std::vector<uint8_t>(kUuidArc.begin() + 1, kUuidArc.end())), kUuidText, 1},
    // 0x80 opening the arc: the UUID is shown, the encoding is not minimal.
    {"UUID 1 padded to 19 octets", join(join({0x69}, std::vector<uint8_t>(18, 0x80)), {0x01}),
     "2 25 { 00000000-0000-0000-0000-000000000001 }", 0},
    // Zero groups inside the arc are ordinary octets once the arc has begun.
    {"UUID with 0x80 octets inside",
     join(join({0x69, 0x81}, std::vector<uint8_t>(17, 0x80)), {0x00}),
     "2 25 { 40000000-0000-0000-0000-000000000000 }", 1},
    {"minimal UUID arc of 18 octets", join(repeated(0x69, 0xFF, 17), {0x7F}), "2 25", 0},
    {"UUID arc of 20 octets", join({0x69, 0xFF}, kUuidArc), "2 25", 0},
    {"padded first subidentifier 2.25 still reads the UUID", join({0x80, 0x69}, kUuidArc),
     kUuidText, 0},
    {"two arcs after the UUID", join(join({0x69}, kUuidArc), {0x01, 0x02}), kUuidText, 0},
    {"content ends in the second UUID octet", {0x69, 0x83, 0xF0}, "2 25", 0},
};

class FormatOidTextTest : public ::testing::TestWithParam<TextCase> {};

TEST_P(FormatOidTextTest, TextAndValidity) {
  const TextCase &c = GetParam();
  char text[OID_TEXT_SIZE];
  memset(text, 'x', sizeof(text));
  int length = -1;
  int valid = formatOidText(text, &length, c.content.data(), static_cast<int>(c.content.size()));
  EXPECT_EQ(c.text, std::string(text)) << c.what;
  EXPECT_EQ(static_cast<int>(c.text.size()), length) << c.what;
  EXPECT_EQ(c.valid, valid) << c.what;
  // Without a text buffer only the check is made, with the same result.
  EXPECT_EQ(c.valid,
            formatOidText(nullptr, &length, c.content.data(), static_cast<int>(c.content.size())))
      << c.what;
}

INSTANTIATE_TEST_SUITE_P(Cases, FormatOidTextTest, ::testing::ValuesIn(kCases), NameFromWhat());
INSTANTIATE_TEST_SUITE_P(Edges, FormatOidTextTest, ::testing::ValuesIn(kEdgeCases), NameFromWhat());

TEST(FormatOidText, ThirtyNineOctetsOfSmallArcsAreValid) {
  std::vector<uint8_t> content = repeated(0x2A, 0x01, 38);
  char text[OID_TEXT_SIZE];
  int length;
  EXPECT_EQ(1, formatOidText(text, &length, content.data(), static_cast<int>(content.size())));
  EXPECT_EQ(arcsOf("1 2", " 1", 38), text);
  EXPECT_EQ(79, length);
}

TEST(FormatOidText, TextPast96CharactersIsCut) {
  // Thirty-two arcs of 16 bring the text to 99 characters; the next octet only adds "...".
  std::vector<uint8_t> content = repeated(0x2A, 0x10, 38);
  char text[OID_TEXT_SIZE];
  int length;
  EXPECT_EQ(0, formatOidText(text, &length, content.data(), static_cast<int>(content.size())));
  EXPECT_EQ(arcsOf("1 2", " 16", 32) + "...", text);
  EXPECT_EQ(102, length);
}

TEST(FormatOidText, LargestArcAfter96CharactersGives110Characters) {
  std::vector<uint8_t> content = join(kText96, {0x83, 0xFF, 0xFF, 0xFF, 0x7F, 0x01});
  char text[OID_TEXT_SIZE];
  int length;
  EXPECT_EQ(0, formatOidText(text, &length, content.data(), static_cast<int>(content.size())));
  EXPECT_EQ(110, length);
}

TEST(FormatOidText, LongestTextFitsTheBuffer) {
  // The text reaches exactly 96 characters, a ten-digit arc takes it to 107, and the cut adds
  // "...": 110 characters, the most any content gives.
  std::vector<uint8_t> content = repeated(0x2A, 0x7F, 21);
  content.insert(content.end(), {0x63, 0x63, 0x63, 0x83, 0xFF, 0xFF, 0xFF, 0x7F, 0x01});
  char text[OID_TEXT_SIZE];
  int length;
  EXPECT_EQ(0, formatOidText(text, &length, content.data(), static_cast<int>(content.size())));
  EXPECT_EQ(arcsOf("1 2", " 127", 21) + " 99 99 99 1073741823...", text);
  EXPECT_EQ(110, length);
}

TEST(FormatOidText, WidestArcsAreCutOnlyAfterTwentyFiveOctets) {
  // Every octet 0x7F: "2 47" and then " 127" per octet, four characters each, the most an octet
  // can add. After 25 octets the text has 100 characters, but the cut is tested before an octet.
  for (int count = 20; count <= 30; count++) {
    std::vector<uint8_t> content(static_cast<size_t>(count), 0x7F);
    char text[OID_TEXT_SIZE];
    int length;
    int valid = formatOidText(text, &length, content.data(), count);
    EXPECT_EQ(count <= 25 ? 1 : 0, valid) << count << " octets";
    EXPECT_EQ(valid, formatOidText(nullptr, &length, content.data(), count)) << count << " octets";
  }
}

// Contents built from pieces that real and broken OIDs are made of: short and long arcs, padding
// octets, the UUID arc, octets with bit 8 set at the end.
std::vector<uint8_t> randomContent(uint32_t *state) {
  auto next = [state]() {
    *state = *state * 1103515245u + 12345u;
    return (*state >> 8) & 0xFFFF;
  };
  std::vector<uint8_t> content;
  size_t wanted = next() % 40;
  static const uint8_t firsts[] = {0x2A, 0x55, 0x60, 0x69, 0x7F, 0x81, 0x80, 0x00, 0x68};
  content.push_back(firsts[next() % sizeof(firsts)]);
  while (content.size() < wanted) {
    switch (next() % 8) {
      case 0:
        content.push_back(0x80);
        break;
      case 1:
        content.insert(content.end(), {0x86, 0xF7, 0x0D});
        break;
      case 2:
        content.insert(content.end(), {0x83, 0xFF, 0xFF, 0xFF, 0x7F});
        break;
      case 3:
        content.insert(content.end(), kUuidArc.begin(), kUuidArc.end());
        break;
      case 4:
        content.push_back(static_cast<uint8_t>(0x80 | next()));
        break;
      default:
        content.push_back(static_cast<uint8_t>(next() & 0x7F));
        break;
    }
  }
  if (content.size() > 39) {
    content.resize(39);
  }
  return content;
}

TEST(FormatOidText, CheckWithoutTextAgreesWithTheText) {
  uint32_t state = 20240301;
  for (int round = 0; round < 200000; round++) {
    std::vector<uint8_t> content = randomContent(&state);
    char text[OID_TEXT_SIZE];
    int length;
    int size = static_cast<int>(content.size());
    int valid = formatOidText(text, &length, content.data(), size);
    ASSERT_EQ(valid, formatOidText(nullptr, &length, content.data(), size))
        << "content of " << size << " octets, text '" << text << "'";
  }
}

}  // namespace

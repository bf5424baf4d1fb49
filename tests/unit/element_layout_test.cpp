// The layout of a list's element: another element repeats it when the octets kept (headers,
// selecting OIDs, versions) are the same at the same offsets in content of the same length,
// whatever the other octets hold.
#include "schema/element_layout.h"

#include <gtest/gtest.h>

#include <vector>

#include "case_name.h"

namespace {

// An entry of a CRL: INTEGER 07, UTCTime, the extensions with a reason code; the headers at 0, 3,
// 18, 20, 22, 27 and 29, the OID's content at 24 to 26.
const std::vector<uint8_t> kEntry = {
    0x02, 0x01, 0x07, 0x17, 0x0D, '2',  '6',  '0',  '1',  '0',  '1',  '0',  '0',  '0',  '0',  '0',
    '0',  'Z',  0x30, 0x0C, 0x30, 0x0A, 0x06, 0x03, 0x55, 0x1D, 0x15, 0x04, 0x03, 0x0A, 0x01, 0x01};

ElementLayout layoutOf(const std::vector<uint8_t> &content) {
  std::vector<uint8_t> held(content);
  held.resize(static_cast<size_t>(layoutSpan(static_cast<int64_t>(content.size()))));
  ElementLayout layout;
  beginLayout(&layout, held.data(), static_cast<int32_t>(content.size()));
  for (int32_t offset : {0, 3, 18, 20, 22, 27, 29}) {
    keepLayoutOctets(&layout, offset, 2);
  }
  keepLayoutOctets(&layout, 24, 3);
  finishLayout(&layout);
  return layout;
}

struct RepeatCase {
  const char *label;
  int32_t offset;  // the octet changed, -1 none
  uint8_t octet;
  int32_t extra;  // octets added at the end
  bool repeats;
};

const RepeatCase kRepeatCases[] = {
    {"the same octets", -1, 0, 0, true},
    {"another serial number", 2, 0x55, 0, true},
    {"another date", 10, '9', 0, true},
    {"another reason value", 31, 0x06, 0, true},
    {"another tag", 0, 0x04, 0, false},
    {"another length octet", 4, 0x0C, 0, false},
    {"another OID", 26, 0x18, 0, false},
    {"the OID's first octet", 24, 0x56, 0, false},
    {"the last header's length", 30, 0x02, 0, false},
    {"a longer content", -1, 0, 1, false},
};

class RepeatsLayout : public testing::TestWithParam<RepeatCase> {};

TEST_P(RepeatsLayout, ComparesTheOctetsKept) {
  const RepeatCase &c = GetParam();
  const ElementLayout layout = layoutOf(kEntry);
  std::vector<uint8_t> other(kEntry);
  if (c.offset >= 0) {
    other[static_cast<size_t>(c.offset)] = c.octet;
  }
  other.resize(other.size() + static_cast<size_t>(c.extra), 0x00);
  const int64_t length = static_cast<int64_t>(other.size());
  other.resize(static_cast<size_t>(layoutSpan(length)), 0xEE);
  EXPECT_EQ(repeatsLayout(&layout, other.data(), length), c.repeats);
}

INSTANTIATE_TEST_SUITE_P(Table, RepeatsLayout, testing::ValuesIn(kRepeatCases),
                         [](const testing::TestParamInfo<RepeatCase> &info) {
                           return caseName(info.index, info.param.label);
                         });

TEST(ElementLayout, SpansWholeWordsOfShortContent) {
  EXPECT_EQ(layoutSpan(0), 0);
  EXPECT_EQ(layoutSpan(1), 8);
  EXPECT_EQ(layoutSpan(32), 32);
  EXPECT_EQ(layoutSpan(LAYOUT_WORDS * 8), LAYOUT_WORDS * 8);
  EXPECT_EQ(layoutSpan(LAYOUT_WORDS * 8 + 1), -1);
}

}  // namespace

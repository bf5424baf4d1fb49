// The text and verdict of REAL content, and the shortest decimal of a double.
#include "values/real_value.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "case_name.h"

namespace {

// One row for decodeReal: the content octets without tag or length, the exact text expected, and
// the verdict.
struct RealCase {
  const char *what;
  // The first octet selects the form. With bit 8 set it is binary: 0x80 0xFF 0x03 has a one-octet
  // exponent of -1 and mantissa 3, so 3 * 2^-1 = 1.5. With only bit 7 of the top two set it is a
  // special value, and with both clear a decimal form whose characters follow.
  std::vector<uint8_t> content;
  std::string text;
  // REAL_NOT_DER still comes with a readable text, because the value is known and only its
  // encoding breaks a DER rule. REAL_INVALID goes with an empty text.
  RealVerdict verdict;
};

const RealCase kCases[] = {
    {"empty content is zero", {}, "0", REAL_SOUND},
    {"3 times 2^-1", {0x80, 0xFF, 0x03}, "1.5", REAL_SOUND},
    {"negative sign bit", {0xC0, 0x00, 0x01}, "-1", REAL_SOUND},
    {"plus infinity", {0x40}, "PLUS-INFINITY", REAL_SOUND},
    {"minus infinity", {0x41}, "MINUS-INFINITY", REAL_SOUND},
    {"not a number", {0x42}, "NOT-A-NUMBER", REAL_SOUND},
    {"minus zero", {0x43}, "-0", REAL_SOUND},
    {"smallest double 2^-1074", {0x81, 0xFB, 0xCE, 0x01}, "5e-324", REAL_SOUND},
    {"2^-1075 is no double", {0x81, 0xFB, 0xCD, 0x01}, "1 * 2^-1075", REAL_SOUND},
    {"largest power 2^1023", {0x81, 0x03, 0xFF, 0x01}, "8.98846567431158e+307", REAL_SOUND},
    {"2^1024 is no double", {0x81, 0x04, 0x00, 0x01}, "1 * 2^1024", REAL_SOUND},
    {"largest double",
     {0x81, 0x03, 0xCB, 0x1F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
     "1.7976931348623157e+308",
     REAL_SOUND},
    {"53-bit mantissa is exact",
     {0x80, 0x00, 0x1F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
     "9007199254740991",
     REAL_SOUND},
    {"2^53 + 1 is no double",
     {0x80, 0x00, 0x20, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01},
     "9007199254740993 * 2^0",
     REAL_SOUND},
    {"0.1 as its double",
     {0x80, 0xC9, 0x0C, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCD},
     "0.1",
     REAL_SOUND},
    {"2^70 in exponent notation", {0x80, 0x46, 0x01}, "1.1805916207174113e+21", REAL_SOUND},
    {"2^-23 in fixed notation", {0x80, 0xE9, 0x01}, "0.00000011920928955078125", REAL_SOUND},
    {"2^-24 in exponent notation", {0x80, 0xE8, 0x01}, "5.960464477539063e-8", REAL_SOUND},
    // 5.9604644775390625e-8 is the exact value; 16 digits read back, rounded up, not down.
    {"2^-1017 shorter than its rounded digits",
     {0x81, 0xFC, 0x07, 0x01},
     "7.120236347223045e-307",
     REAL_SOUND},
    {"100 from an even mantissa", {0x80, 0x00, 0x64}, "100", REAL_NOT_DER},
    {"trailing zero octets of the mantissa", {0x80, 0x00, 0x01, 0x00, 0x00}, "65536", REAL_NOT_DER},
    {"leading zero octets of the mantissa", {0x80, 0x00, 0x00, 0x00, 0x03}, "3", REAL_SOUND},
    {"zero mantissa", {0x80, 0x00, 0x00}, "0", REAL_SOUND},
    {"negative zero mantissa", {0xC0, 0x00, 0x00}, "-0", REAL_SOUND},
    {"base 8", {0x90, 0xFE, 0x01}, "0.015625", REAL_NOT_DER},
    {"base 16", {0xA0, 0xFF, 0x01}, "0.0625", REAL_NOT_DER},
    {"scale factor 3", {0x8C, 0x00, 0x01}, "8", REAL_NOT_DER},
    {"base 16 scale 1 exponent 2", {0xA4, 0x02, 0x01}, "512", REAL_NOT_DER},
    {"two-octet exponent where one does", {0x81, 0x00, 0x01, 0x01}, "2", REAL_NOT_DER},
    {"two-octet exponent FF 80 where one does",
     {0x81, 0xFF, 0x80, 0x01},
     "2.938735877055719e-39",
     REAL_NOT_DER},
    {"long form for one octet", {0x83, 0x01, 0x01, 0x01}, "2", REAL_NOT_DER},
    {"long form of four octets",
     {0x83, 0x04, 0x01, 0x00, 0x00, 0x00, 0x01},
     "1 * 2^16777216",
     REAL_SOUND},
    {"long form of four octets with a redundant lead",
     {0x83, 0x04, 0x00, 0x00, 0x00, 0x01, 0x01},
     "2",
     REAL_NOT_DER},
    {"mantissa of nine significant octets",
     {0x80, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01},
     "0x010000000000000001 * 2^0",
     REAL_SOUND},
    {"exponent of eight octets",
     {0x83, 0x08, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01},
     "0x01 * 2^0xFF00000000000000",
     REAL_SOUND},
    {"exponent of eight octets, base 16 with a scale factor",
     {0xA7, 0x08, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x03},
     "0x03 * 16^0x0100000000000000 * 2^1",
     REAL_NOT_DER},
    {"NR3 1.E+0", {0x03, '1', '.', 'E', '+', '0'}, "1.E+0", REAL_SOUND},
    {"NR3 -15.E-1", {0x03, '-', '1', '5', '.', 'E', '-', '1'}, "-15.E-1", REAL_SOUND},
    {"NR3 3.E1", {0x03, '3', '.', 'E', '1'}, "3.E1", REAL_SOUND},
    {"NR3 1.0E0", {0x03, '1', '.', '0', 'E', '0'}, "1.0E0", REAL_NOT_DER},
    {"NR3 +1.E+0", {0x03, '+', '1', '.', 'E', '+', '0'}, "+1.E+0", REAL_NOT_DER},
    {"NR3 01.E+0", {0x03, '0', '1', '.', 'E', '+', '0'}, "01.E+0", REAL_NOT_DER},
    {"NR3 10.E0 ends its mantissa in 0", {0x03, '1', '0', '.', 'E', '0'}, "10.E0", REAL_NOT_DER},
    {"NR3 1.E-0", {0x03, '1', '.', 'E', '-', '0'}, "1.E-0", REAL_NOT_DER},
    {"NR3 1.E+1", {0x03, '1', '.', 'E', '+', '1'}, "1.E+1", REAL_NOT_DER},
    {"NR3 with a leading space", {0x03, ' ', '1', '.', 'E', '+', '0'}, " 1.E+0", REAL_NOT_DER},
    {"NR3 with a lower-case e", {0x03, '1', '.', 'e', '+', '0'}, "1.e+0", REAL_NOT_DER},
    {"NR3 with a comma", {0x03, '1', ',', 'E', '+', '0'}, "1,E+0", REAL_NOT_DER},
    {"NR3 0.E+0", {0x03, '0', '.', 'E', '+', '0'}, "0.E+0", REAL_NOT_DER},
    {"NR1", {0x01, '-', '4', '2'}, "-42", REAL_NOT_DER},
    {"NR2", {0x02, '.', '5'}, ".5", REAL_NOT_DER},
    {"NR2 with no digit after the mark", {0x02, '5', ','}, "5,", REAL_NOT_DER},
    {"reserved special value", {0x44}, "", REAL_INVALID},
    {"special value of two octets", {0x40, 0x00}, "", REAL_INVALID},
    {"reserved base", {0xB0, 0xFF, 0x01}, "", REAL_INVALID},
    {"no exponent", {0x80}, "", REAL_INVALID},
    {"no mantissa", {0x80, 0x01}, "", REAL_INVALID},
    {"three-octet exponent cut short", {0x82, 0x01, 0x00}, "", REAL_INVALID},
    {"long form without its count", {0x83}, "", REAL_INVALID},
    {"long form counting zero octets", {0x83, 0x00, 0x01}, "", REAL_INVALID},
    {"long form cut short", {0x83, 0x05, 0x01, 0x02, 0x03}, "", REAL_INVALID},
    {"decimal form 0", {0x00}, "", REAL_INVALID},
    {"decimal form 4", {0x04, '1'}, "", REAL_INVALID},
    {"decimal form 3F", {0x3F, '1'}, "", REAL_INVALID},
    {"NR1 empty", {0x01}, "", REAL_INVALID},
    {"NR1 with a mark", {0x01, '1', '.', '5'}, "", REAL_INVALID},
    {"NR2 without a mark", {0x02, '1', '5'}, "", REAL_INVALID},
    {"NR2 of a mark alone", {0x02, '.'}, "", REAL_INVALID},
    {"NR3 without an exponent", {0x03, '1', '.', 'E'}, "", REAL_INVALID},
    {"NR3 without E", {0x03, '1', '.', '5'}, "", REAL_INVALID},
    {"NR3 holding a NUL", {0x03, '1', '.', 'E', '0', 0x00}, "", REAL_INVALID},
};

// Carries no state of its own; it only ties the rows of kCases to the test body below.
class DecodeRealTest : public ::testing::TestWithParam<RealCase> {};

TEST_P(DecodeRealTest, TextAndVerdict) {
  const RealCase &c = GetParam();
  char text[REAL_TEXT_SIZE];
  // The fill leaves no NUL in the buffer, so the test sees whether decodeReal writes a terminator
  // itself. The invalid rows depend on this: their empty text requires a NUL in the very first
  // place.
  memset(text, 'x', sizeof(text));
  // For the empty row the length is 0 and data() may be null, so decodeReal has to settle that
  // case by the length before it reads an octet.
  RealVerdict verdict = decodeReal(c.content.data(), static_cast<int32_t>(c.content.size()), text);
  EXPECT_EQ(c.text, std::string(text));
  EXPECT_EQ(c.verdict, verdict);
}

// GoogleTest wants distinct test names within one instantiation, so a new row must not end up with
// the name of another.
INSTANTIATE_TEST_SUITE_P(Cases, DecodeRealTest, ::testing::ValuesIn(kCases), NameFromWhat());

// Every mantissa and exponent length up to the decoded limit gives a terminated text that fits.
TEST(DecodeReal, EveryLengthOfEveryFormFits) {
  // Octets of 0xFF make long texts: after a first octet of 0x80 they read as exponent -1 and a
  // mantissa of all ones, with no leading zeros to drop. Only content[0] changes between rounds.
  std::vector<uint8_t> content(REAL_DECODED_LIMIT, 0xFF);
  // The counter is an int because a uint8_t would wrap from 255 to 0 and the loop would not end.
  for (int first = 0; first < 256; first++) {
    content[0] = static_cast<uint8_t>(first);
    for (int32_t length = 1; length <= REAL_DECODED_LIMIT; length++) {
      char text[REAL_TEXT_SIZE + 1];
      // decodeReal is not told the size of the buffer and relies on the caller providing
      // REAL_TEXT_SIZE characters. This extra character behind them shows a write that runs one
      // too far.
      text[REAL_TEXT_SIZE] = 'x';
      decodeReal(content.data(), length, text);
      // Strictly less, since the terminating NUL also needs a place within REAL_TEXT_SIZE.
      EXPECT_LT(strlen(text), static_cast<size_t>(REAL_TEXT_SIZE));
      EXPECT_EQ('x', text[REAL_TEXT_SIZE]);
    }
  }
}

// The shortest text reads back as the same double, and one digit fewer would not.
TEST(FormatShortestDouble, ReadsBackAsTheSameDouble) {
  // The values sit where shortest formatting is hardest: thirds with no finite binary form, both
  // sides of the change of notation, the largest double with its 17 digits, and the smallest
  // normal and subnormal ones.
  const double values[] = {1.5,
                           0.1,
                           1.0 / 3,
                           2.0 / 3,
                           123456789.125,
                           1e21,
                           1e-7,
                           9.999999999999999e22,
                           std::numeric_limits<double>::max(),
                           std::numeric_limits<double>::min(),
                           std::numeric_limits<double>::denorm_min(),
                           -2.5e-300};
  for (double value : values) {
    // Room for the longest fixed notation: a sign, "0.", six zeros and 17 digits are 26
    // characters, and the NUL makes 27.
    char text[32];
    formatShortestDouble(value, text);
    // Exact equality is meant; a tolerance would hide a lost last digit. It cannot tell -0 from 0,
    // which compare equal, so the sign of zero is checked by the text in the next test.
    EXPECT_EQ(value, strtod(text, nullptr)) << text;
  }
}

// The significant digits of a text formatShortestDouble wrote, and its decimal exponent: the
// value is 0.DIGITS times ten to the exponent.
static std::string significantDigits(const char *text, int *exponent) {
  std::string digits;
  int point = -1;
  const char *p = text;
  for (; *p != '\0' && *p != 'e'; p++) {
    if (*p == '.') {
      point = static_cast<int>(digits.size());
    } else if (*p >= '0' && *p <= '9') {
      digits += *p;
    }
  }
  if (point < 0) {
    point = static_cast<int>(digits.size());
  }
  *exponent = point + (*p == 'e' ? atoi(p + 1) : 0);
  while (!digits.empty() && digits[0] == '0') {
    digits.erase(0, 1);
    (*exponent)--;
  }
  while (!digits.empty() && digits.back() == '0') {
    digits.pop_back();
  }
  return digits;
}

static double readDigits(const std::string &digits, int exponent) {
  return strtod(("0." + digits + "e" + std::to_string(exponent)).c_str(), nullptr);
}

// Whether any decimal of count significant digits reads back as value: only the two that enclose
// it can, the exact digits cut to count and the next one up.
static bool fewerDigitsReadBack(double value, size_t count) {
  char exact[1200];
  // glibc writes the exact decimal expansion of a double.
  snprintf(exact, sizeof(exact), "%.1100e", value);
  int exponent = 0;
  std::string below = significantDigits(exact, &exponent);
  below.resize(count, '0');
  std::string above = below;
  int aboveExponent = exponent;
  size_t at = count;
  while (at > 0 && above[at - 1] == '9') {
    above[--at] = '0';
  }
  if (at == 0) {
    above = "1" + above;
    aboveExponent++;
  } else {
    above[at - 1]++;
  }
  return readDigits(below, exponent) == value || readDigits(above, aboveExponent) == value;
}

// Every power of two a double holds, then count finite nonzero doubles of pseudo-random bit
// patterns from seed.
static std::vector<double> powersOfTwoAndRandomDoubles(size_t count, uint64_t seed) {
  std::vector<double> values;
  for (int power = -1074; power <= 1023; power++) {
    values.push_back(std::ldexp(1.0, power));
  }
  const size_t wanted = values.size() + count;
  uint64_t bits = seed;
  while (values.size() < wanted) {
    bits = bits * 6364136223846793005u + 1442695040888963407u;
    double value;
    memcpy(&value, &bits, sizeof(value));
    if (std::isfinite(value) && value != 0) {
      values.push_back(value);
    }
  }
  return values;
}

// Every power of two a double holds, and doubles of every bit pattern: the text reads back, and
// no decimal of one digit fewer does. Below a power of two the doubles lie twice as close, so
// the digits rounded to nearest are not always the shortest that read back.
TEST(FormatShortestDouble, ShortestForEveryPowerOfTwo) {
  const std::vector<double> values = powersOfTwoAndRandomDoubles(3000, 0x9E3779B97F4A7C15u);
  for (double value : values) {
    char text[32];
    formatShortestDouble(value, text);
    EXPECT_EQ(value, strtod(text, nullptr)) << text;
    int exponent = 0;
    const std::string digits = significantDigits(text, &exponent);
    if (digits.size() > 1) {
      EXPECT_FALSE(fewerDigitsReadBack(std::fabs(value), digits.size() - 1)) << text;
    }
  }
}

// The digits are those of std::to_chars, the shortest that read back and among them the nearest
// to the value, for every power of two and 200,000 doubles of random bit patterns; the digits are
// found without it, since not every C++ library used to build the program has it for doubles.
TEST(FormatShortestDouble, SameDigitsAsToChars) {
  const std::vector<double> values = powersOfTwoAndRandomDoubles(200000, 0x2545F4914F6CDD1Du);
  for (double value : values) {
    char text[32];
    formatShortestDouble(value, text);
    char reference[40];
    const std::to_chars_result written = std::to_chars(reference, reference + sizeof(reference) - 1,
                                                       value, std::chars_format::scientific);
    *written.ptr = '\0';
    int exponent = 0;
    int referenceExponent = 0;
    EXPECT_EQ(significantDigits(reference, &referenceExponent), significantDigits(text, &exponent))
        << reference << " " << text;
    EXPECT_EQ(referenceExponent, exponent) << reference << " " << text;
  }
}

TEST(FormatShortestDouble, Notation) {
  const struct {
    double value;
    const char *text;
  } cases[] = {{0.0, "0"},
               {-0.0, "-0"},
               {1.0, "1"},
               {100.0, "100"},
               {1e20, "100000000000000000000"},
               {1e21, "1e+21"},
               {1.25e-7, "0.000000125"},
               {1e-8, "1e-8"},
               {-1.5e300, "-1.5e+300"},
               {std::ldexp(1.0, -24), "5.960464477539063e-8"},
               {std::ldexp(1.0, 89), "6.189700196426902e+26"},
               {0.001, "0.001"}};
  for (const auto &c : cases) {
    char text[32];
    formatShortestDouble(c.value, text);
    EXPECT_STREQ(c.text, text);
  }
}

}  // namespace

// REAL values. The first content octet selects the form: bit 8 set the binary form (sign, base,
// scale factor, exponent length), bits 8 and 7 clear the decimal form (ISO 6093 NR1, NR2, NR3 in
// characters), 01 in bits 8 and 7 a special value. Empty content is zero.
#include "values/real_value.h"

#include <cstdio>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "core/input.h"
#include "core/options.h"
#include "output/json/json_writer.h"
#include "output/report.h"
#include "output/text/emit.h"
#include "values/hex_dump.h"

constexpr int BINARY_FORM = 0x80;
constexpr int SPECIAL_FORM = 0x40;
constexpr int SIGN_BIT = 0x40;
// Exponents longer than this are beyond 64-bit arithmetic once scaled to base 2.
constexpr int32_t LONGEST_SCALED_EXPONENT = 7;
// A double holds a mantissa of 53 bits, and values from 2^-1074 to just below 2^1024.
constexpr int DOUBLE_MANTISSA_BITS = 53;
constexpr int64_t DOUBLE_LOWEST_BIT = -1074;
constexpr int64_t DOUBLE_BIT_LIMIT = 1024;

// Appends text to the terminated text in buffer (REAL_TEXT_SIZE characters).
static void appendText(char *buffer, const char *text) {
  size_t used = strlen(buffer);
  size_t room = REAL_TEXT_SIZE - 1 - used;
  size_t length = strlen(text);
  if (length > room) {
    length = room;
  }
  memcpy(buffer + used, text, length);
  buffer[used + length] = '\0';
}

static void appendUnsigned(char *buffer, uint64_t value) {
  char digits[24];
  int count = 0;
  do {
    digits[count++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  char text[24];
  for (int i = 0; i < count; i++) {
    text[i] = digits[count - 1 - i];
  }
  text[count] = '\0';
  appendText(buffer, text);
}

static void appendSigned(char *buffer, int64_t value) {
  if (value < 0) {
    appendText(buffer, "-");
    appendUnsigned(buffer, static_cast<uint64_t>(-(value + 1)) + 1);
  } else {
    appendUnsigned(buffer, static_cast<uint64_t>(value));
  }
}

static void appendHex(char *buffer, const uint8_t *octets, int32_t count) {
  static const char HEX_DIGITS[] = "0123456789ABCDEF";
  appendText(buffer, "0x");
  for (int32_t i = 0; i < count; i++) {
    const char pair[] = {HEX_DIGITS[octets[i] >> 4], HEX_DIGITS[octets[i] & 0x0F], '\0'};
    appendText(buffer, pair);
  }
}

// The decimal digits of a finite, nonzero magnitude at a precision of count digits, correctly
// rounded, and its decimal exponent: 5.960464477539063e-8 gives 5960464477539063 and -8.
static void roundedDigits(double magnitude, int count, uint64_t *digits, long *exponent) {
  char scientific[40];
  snprintf(scientific, sizeof(scientific), "%.*e", count - 1, magnitude);
  uint64_t value = 0;
  const char *p = scientific;
  for (; *p != 'e'; p++) {
    if (*p >= '0' && *p <= '9') {
      value = value * 10 + static_cast<uint64_t>(*p - '0');
    }
  }
  *digits = value;
  *exponent = strtol(p + 1, nullptr, 10);
}

// 1 when digits (count of them, the first at the decimal exponent) read back as magnitude.
static bool readsBack(uint64_t digits, int count, long exponent, double magnitude) {
  char text[48];
  snprintf(text, sizeof(text), "%llue%ld", static_cast<unsigned long long>(digits),
           exponent - (count - 1));
  return strtod(text, nullptr) == magnitude;
}

// The shortest digits that read back as magnitude, and among those the nearest to it, with the
// decimal exponent of the first. The nearest digits of each length are tried from one digit up;
// where they miss, the neighbour on the far side of the value can still read back, as next to a
// power of two, whose interval of values that read back as it is wider above than below.
static void shortestDigits(double magnitude, char *digits, int *count, long *exponent) {
  uint64_t value = 0;
  int length = 1;
  for (; length < 17; length++) {
    roundedDigits(magnitude, length, &value, exponent);
    if (readsBack(value, length, *exponent, magnitude)) {
      break;
    }
    char nearest[48];
    snprintf(nearest, sizeof(nearest), "%llue%ld", static_cast<unsigned long long>(value),
             *exponent - (length - 1));
    const uint64_t other = strtod(nearest, nullptr) < magnitude ? value + 1 : value - 1;
    if (other >= 1 && readsBack(other, length, *exponent, magnitude)) {
      value = other;
      break;
    }
  }
  if (length == 17) {
    roundedDigits(magnitude, length, &value, exponent);
  }
  char reversed[24];
  int written = 0;
  for (; value > 0; value /= 10) {
    reversed[written++] = static_cast<char>('0' + value % 10);
  }
  // A neighbour of 99...9 is 10...0, one digit more: its first digit is one place up.
  *exponent += written - length;
  for (int i = 0; i < written; i++) {
    digits[i] = reversed[written - 1 - i];
  }
  *count = written;
}

// The shortest digits that read back, and among those the nearest to the value. The text is put
// together here from those digits and the decimal exponent, the same on every C runtime, where
// printf writes exponents its own way.
void formatShortestDouble(double value, char *text) {
  if (value == 0) {
    strcpy(text, std::signbit(value) ? "-0" : "0");
    return;
  }
  char *out = text;
  if (std::signbit(value)) {
    *out++ = '-';
  }
  char digits[24];
  int count = 0;
  long exponent = 0;
  shortestDigits(std::fabs(value), digits, &count, &exponent);
  while (count > 1 && digits[count - 1] == '0') {
    count--;
  }
  if (exponent >= -7 && exponent < 21) {
    if (exponent < 0) {
      *out++ = '0';
      *out++ = '.';
      for (long i = -1; i > exponent; i--) {
        *out++ = '0';
      }
      memcpy(out, digits, static_cast<size_t>(count));
      out += count;
    } else {
      for (long i = 0; i <= exponent || i < count; i++) {
        if (i == exponent + 1) {
          *out++ = '.';
        }
        *out++ = i < count ? digits[i] : '0';
      }
    }
    *out = '\0';
    return;
  }
  *out++ = digits[0];
  if (count > 1) {
    *out++ = '.';
    memcpy(out, digits + 1, static_cast<size_t>(count - 1));
    out += count - 1;
  }
  *out = '\0';
  strcat(text, exponent < 0 ? "e-" : "e+");
  // The decimal exponent of a double has at most three digits.
  const long magnitude = exponent < 0 ? -exponent : exponent;
  char *end = text + strlen(text);
  if (magnitude >= 100) {
    *end++ = static_cast<char>('0' + magnitude / 100);
  }
  if (magnitude >= 10) {
    *end++ = static_cast<char>('0' + magnitude / 10 % 10);
  }
  *end++ = static_cast<char>('0' + magnitude % 10);
  *end = '\0';
}

static RealVerdict decodeSpecial(int first, int32_t length, char *text) {
  static const char *const names[] = {"PLUS-INFINITY", "MINUS-INFINITY", "NOT-A-NUMBER", "-0"};
  const int which = first - SPECIAL_FORM;
  // A special value is its one octet; 44 to 7F are reserved.
  if (length != 1 || which > 3) {
    return REAL_INVALID;
  }
  strcpy(text, names[which]);
  return REAL_SOUND;
}

static bool isDigitOctet(uint8_t octet) {
  return octet >= '0' && octet <= '9';
}

static int32_t countDigits(const uint8_t *text, int32_t count, int32_t *at) {
  int32_t start = *at;
  while (*at < count && isDigitOctet(text[*at])) {
    (*at)++;
  }
  return *at - start;
}

// ISO 6093: NR1 is [spaces][sign]digits; NR2 adds a decimal mark ('.' or ','), with a digit on
// at least one side; NR3 follows the NR2 mantissa with 'E' or 'e' and a signed exponent.
static bool matchesNumericForm(const uint8_t *text, int32_t count, int form) {
  int32_t at = 0;
  while (at < count && text[at] == ' ') {
    at++;
  }
  if (at < count && (text[at] == '+' || text[at] == '-')) {
    at++;
  }
  int32_t digits = countDigits(text, count, &at);
  if (form == 1) {
    return digits > 0 && at == count;
  }
  if (at >= count || (text[at] != '.' && text[at] != ',')) {
    return false;
  }
  at++;
  digits += countDigits(text, count, &at);
  if (digits == 0) {
    return false;
  }
  if (form == 2) {
    return at == count;
  }
  if (at >= count || (text[at] != 'E' && text[at] != 'e')) {
    return false;
  }
  at++;
  if (at < count && (text[at] == '+' || text[at] == '-')) {
    at++;
  }
  return countDigits(text, count, &at) > 0 && at == count;
}

// The DER form of a decimal REAL: NR3 with a mantissa of digits that neither starts nor ends in
// 0, a full stop and no fraction, then 'E' and "+0" or a nonzero exponent with no leading zero
// and no plus sign: 1.E+0, -15.E-1, 3.E1.
static bool isDerDecimal(const uint8_t *text, int32_t count) {
  int32_t at = 0;
  if (at < count && text[at] == '-') {
    at++;
  }
  const int32_t mantissaStart = at;
  const int32_t digits = countDigits(text, count, &at);
  if (digits == 0 || text[mantissaStart] == '0' || text[at - 1] == '0') {
    return false;
  }
  if (count - at < 3 || text[at] != '.' || text[at + 1] != 'E') {
    return false;
  }
  at += 2;
  if (text[at] == '+') {
    return count - at == 2 && text[at + 1] == '0';
  }
  if (text[at] == '-') {
    at++;
  }
  const int32_t exponentStart = at;
  return countDigits(text, count, &at) > 0 && at == count && text[exponentStart] != '0';
}

static RealVerdict decodeDecimal(const uint8_t *content, int32_t length, char *text) {
  const int form = content[0] & 0x3F;
  const uint8_t *characters = content + 1;
  const int32_t count = length - 1;
  if (form < 1 || form > 3 || !matchesNumericForm(characters, count, form)) {
    return REAL_INVALID;
  }
  // The characters as stored; all are printable after the form test.
  memcpy(text, characters, static_cast<size_t>(count));
  text[count] = '\0';
  return form == 3 && isDerDecimal(characters, count) ? REAL_SOUND : REAL_NOT_DER;
}

// An exponent of the binary form: two's complement, most significant octet first.
static int64_t exponentValue(const uint8_t *octets, int32_t count) {
  uint64_t value = octets[0] >= 0x80 ? ~uint64_t{0} : 0;
  for (int32_t i = 0; i < count; i++) {
    value = (value << 8) | octets[i];
  }
  return static_cast<int64_t>(value);
}

// A redundant leading octet: 00 before a clear top bit, FF before a set one.
static bool hasRedundantLead(const uint8_t *octets, int32_t count) {
  return count >= 2 &&
         ((octets[0] == 0x00 && octets[1] < 0x80) || (octets[0] == 0xFF && octets[1] >= 0x80));
}

static int bitLength(uint64_t value) {
  int bits = 0;
  while (value != 0) {
    bits++;
    value >>= 1;
  }
  return bits;
}

// The mantissa N, scale factor F and exponent of the binary form, as one text: the shortest
// decimal of the value when it is exactly a double, else its odd mantissa times a power of two.
static void writeBinaryValue(bool negative, const uint8_t *mantissa, int32_t mantissaLength,
                             int baseBits, int scale, const uint8_t *exponent,
                             int32_t exponentLength, char *text) {
  // Leading zero octets add nothing to N.
  while (mantissaLength > 0 && mantissa[0] == 0) {
    mantissa++;
    mantissaLength--;
  }
  if (mantissaLength == 0) {
    strcpy(text, negative ? "-0" : "0");
    return;
  }
  // Whole zero octets at the end of N move into the exponent, then the zero bits below the
  // lowest set one.
  int32_t trailingOctets = 0;
  while (mantissa[mantissaLength - 1 - trailingOctets] == 0) {
    trailingOctets++;
  }
  const int32_t significant = mantissaLength - trailingOctets;
  text[0] = '\0';
  if (negative) {
    appendText(text, "-");
  }
  const bool numericExponent = exponentLength <= LONGEST_SCALED_EXPONENT;
  if (significant > 8 || !numericExponent) {
    appendHex(text, mantissa, mantissaLength);
    appendText(text, " * ");
    if (numericExponent) {
      appendText(text, "2^");
      appendSigned(text, exponentValue(exponent, exponentLength) * baseBits + scale);
    } else {
      appendText(text, baseBits == 1 ? "2^" : (baseBits == 3 ? "8^" : "16^"));
      appendHex(text, exponent, exponentLength);
      if (scale != 0) {
        appendText(text, " * 2^");
        appendSigned(text, scale);
      }
    }
    return;
  }
  uint64_t n = 0;
  for (int32_t i = 0; i < significant; i++) {
    n = (n << 8) | mantissa[i];
  }
  int64_t power = exponentValue(exponent, exponentLength) * baseBits + scale + 8 * trailingOctets;
  while ((n & 1) == 0) {
    n >>= 1;
    power++;
  }
  const int bits = bitLength(n);
  if (bits <= DOUBLE_MANTISSA_BITS && power >= DOUBLE_LOWEST_BIT &&
      power + bits <= DOUBLE_BIT_LIMIT) {
    double value = std::ldexp(static_cast<double>(n), static_cast<int>(power));
    formatShortestDouble(negative ? -value : value, text);
    return;
  }
  appendUnsigned(text, n);
  appendText(text, " * 2^");
  appendSigned(text, power);
}

static RealVerdict decodeBinary(const uint8_t *content, int32_t length, char *text) {
  const int first = content[0];
  const int baseCode = (first >> 4) & 0x03;
  const int scale = (first >> 2) & 0x03;
  const int exponentCode = first & 0x03;
  // Base 2, 8 or 16; the fourth code is reserved.
  if (baseCode == 3) {
    return REAL_INVALID;
  }
  int32_t at = 1;
  int32_t exponentLength = exponentCode + 1;
  if (exponentCode == 3) {
    // The long form: the next octet counts the exponent octets.
    if (length < 2 || content[1] == 0) {
      return REAL_INVALID;
    }
    exponentLength = content[1];
    at = 2;
  }
  // The exponent, then at least one mantissa octet.
  if (length - at <= exponentLength) {
    return REAL_INVALID;
  }
  const uint8_t *exponent = content + at;
  const uint8_t *mantissa = exponent + exponentLength;
  const int32_t mantissaLength = length - at - exponentLength;
  static const int BASE_BITS[] = {1, 3, 4};
  writeBinaryValue((first & SIGN_BIT) != 0, mantissa, mantissaLength, BASE_BITS[baseCode], scale,
                   exponent, exponentLength, text);
  // DER: base 2, no scale factor, N zero or odd, the exponent in its fewest octets.
  const bool fewestExponent =
      (exponentCode != 3 || exponentLength > 3) && !hasRedundantLead(exponent, exponentLength);
  const uint8_t last = mantissa[mantissaLength - 1];
  bool zeroMantissa = true;
  for (int32_t i = 0; i < mantissaLength; i++) {
    zeroMantissa = zeroMantissa && mantissa[i] == 0;
  }
  const bool der =
      baseCode == 0 && scale == 0 && ((last & 1) != 0 || zeroMantissa) && fewestExponent;
  return der ? REAL_SOUND : REAL_NOT_DER;
}

RealVerdict decodeReal(const uint8_t *content, int32_t length, char *text) {
  text[0] = '\0';
  if (length <= 0) {
    strcpy(text, "0");
    return REAL_SOUND;
  }
  const int first = content[0];
  RealVerdict verdict;
  if ((first & BINARY_FORM) != 0) {
    verdict = decodeBinary(content, length, text);
  } else if ((first & SPECIAL_FORM) != 0) {
    verdict = decodeSpecial(first, length, text);
  } else {
    verdict = decodeDecimal(content, length, text);
  }
  if (verdict == REAL_INVALID) {
    text[0] = '\0';
  }
  return verdict;
}

static void reportLengthIfNonCanonical(const TlvHeader *header, int32_t level) {
  if (header->nonCanonicalAt != 0) {
    reportNonCanonicalLength(header, level);
  }
}

// The content of an invalid REAL in hex, as a hex dump lays it out: on the item's line when it
// fits there, else in rows of 16 octets under it, kept inside the line width at any depth.
// Returns the level the rows stand at, which the REAL's reports take as well.
static int32_t emitContentHex(const uint8_t *content, int32_t length, int32_t level) {
  constexpr int32_t ROW_OCTETS = 16;
  const int32_t prefix = dumpOptions.bareOutput ? 2 : 2 * dumpOptions.columnDigits + 5;
  if (prefix + 3 * length + 2 * level < dumpOptions.lineWidth) {
    for (int32_t i = 0; i < length; i++) {
      emitAt(level, " %02X", content[i]);
    }
    return level;
  }
  // The division truncates toward zero, as the hex dump's does.
  const int32_t firstRow = length < ROW_OCTETS ? length : ROW_OCTETS;
  const int32_t layoutLevel = capLevel(level, (dumpOptions.lineWidth - prefix - 3 * firstRow) / 2);
  for (int32_t i = 0; i < length; i++) {
    if (i % ROW_OCTETS == 0) {
      emitChar(layoutLevel, '\n');
      writeBlankColumn(layoutLevel);
      writeIndent(layoutLevel + 1);
      emitAt(layoutLevel, "%02X", content[i]);
    } else {
      emitAt(layoutLevel, " %02X", content[i]);
    }
  }
  return layoutLevel;
}

// Whether the text of a decoded REAL is a JSON number: sign, digits, fraction and exponent.
static bool isJsonNumber(const char *text) {
  const char *p = text;
  if (*p == '-') {
    p++;
  }
  if (!(*p >= '0' && *p <= '9')) {
    return false;
  }
  if (*p == '0' && p[1] >= '0' && p[1] <= '9') {
    return false;
  }
  while (*p >= '0' && *p <= '9') {
    p++;
  }
  if (*p == '.') {
    p++;
    if (!(*p >= '0' && *p <= '9')) {
      return false;
    }
    while (*p >= '0' && *p <= '9') {
      p++;
    }
  }
  if (*p == 'e' || *p == 'E') {
    p++;
    if (*p == '+' || *p == '-') {
      p++;
    }
    if (!(*p >= '0' && *p <= '9')) {
      return false;
    }
    while (*p >= '0' && *p <= '9') {
      p++;
    }
  }
  return *p == '\0';
}

// {"real": 1.5} for a value that is a number; the special values and the forms that are no
// JSON number ("1 * 2^1024", the decimal forms as stored) as text; an invalid REAL as hex.
static void writeJsonReal(RealVerdict verdict, const char *text, const uint8_t *content,
                          int32_t length) {
  jsonOpenValue();
  if (verdict == REAL_INVALID) {
    jsonBeginHex();
    jsonHexOctets(content, static_cast<size_t>(length));
    jsonEndHex(0);
  } else if (strcmp(text, "-0") == 0) {
    // A JSON reader takes -0 for the integer 0: the fraction keeps it a minus zero.
    jsonMemberRawNumber("real", "-0.0");
  } else if (isJsonNumber(text)) {
    jsonMemberRawNumber("real", text);
  } else {
    jsonMemberString("real", text, strlen(text));
  }
  jsonCloseValue();
}

void printRealItem(FILE *input, const TlvHeader *header, int32_t level) {
  if (header->length > REAL_DECODED_LIMIT) {
    hexDumpContent(input, header->length, level, 0);
    reportLengthIfNonCanonical(header, level);
    return;
  }
  // A longer content is hex dumped above: the rest fits 32 bits.
  const int32_t length = static_cast<int32_t>(header->length);
  uint8_t content[REAL_DECODED_LIMIT];
  const int64_t got = length > 0 ? readOctets(input, content, length) : 0;
  if (got < length) {
    reportEof(level, length - got);
    reportLengthIfNonCanonical(header, level);
    return;
  }
  char text[REAL_TEXT_SIZE];
  const RealVerdict verdict = decodeReal(content, length, text);
  int32_t reportLevel = level;
  if (outputShown(level) && jsonActive()) {
    writeJsonReal(verdict, text, content, length);
  } else if (outputShown(level)) {
    if (verdict == REAL_INVALID) {
      reportLevel = emitContentHex(content, length, level);
    } else {
      emitAt(level, " %s", text);
    }
    emitChar(reportLevel, '\n');
  }
  if (verdict == REAL_INVALID) {
    reportFinding(F_REAL_INVALID, reportLevel);
  } else if (verdict == REAL_NOT_DER) {
    reportFinding(F_REAL_NON_DER, level);
  }
  reportLengthIfNonCanonical(header, level);
}

#include "values/der_values.h"

#include <cstring>

#include "core/calendar.h"
#include "core/tlv.h"
#include "output/report.h"

// Octets of a time kept for its check: more than any time DER allows.
constexpr int32_t TIME_OCTETS = 64;
constexpr int32_t UTCTIME_LENGTH = 13;      // YYMMDDhhmmssZ
constexpr int32_t GENERALIZED_LENGTH = 15;  // CCYYMMDDhhmmssZ

// What a UTF-8 sequence broke first; 0 while it is sound.
enum Utf8Fault : int32_t {
  UTF8_SOUND = 0,
  UTF8_OVERLONG,
  UTF8_SURROGATE,
  UTF8_BEYOND_UNICODE,
  UTF8_CUT,
  UTF8_STRAY_CONTINUATION,
  UTF8_BAD_LEAD,
};

struct DerText {
  int32_t tagNumber;  // 0: no check under way
  int32_t length;     // octets fed, up to TIME_OCTETS + 1
  // UTF-8
  int32_t pending;   // continuation octets still wanted
  int32_t sequence;  // octets of the sequence under way
  uint32_t value;    // code point gathered so far
  Utf8Fault utf8Fault;
  // NumericString, VisibleString
  bool outsideSet;
  // Times: the first octets
  uint8_t time[TIME_OCTETS];
};

static DerText derText;

void beginDerText(int32_t tagNumber) {
  switch (tagNumber) {
    case TAG_UTF8_STRING:
    case TAG_NUMERIC_STRING:
    case TAG_UTC_TIME:
    case TAG_GENERALIZED_TIME:
    case TAG_VISIBLE_STRING:
      break;
    default:
      // A type with no check of its own: nothing to follow.
      derText.tagNumber = 0;
      return;
  }
  // The time octets are only read up to the count fed, so they need no clearing.
  derText.tagNumber = tagNumber;
  derText.length = 0;
  derText.pending = 0;
  derText.sequence = 0;
  derText.value = 0;
  derText.utf8Fault = UTF8_SOUND;
  derText.outsideSet = false;
}

void endDerText() {
  derText.tagNumber = 0;
}

static void noteUtf8Fault(Utf8Fault fault) {
  if (derText.utf8Fault == UTF8_SOUND) {
    derText.utf8Fault = fault;
  }
}

// The smallest code point that needs a sequence of this many octets: a smaller one is overlong.
static uint32_t smallestOfSequence(int32_t octets) {
  return octets == 2 ? 0x80 : (octets == 3 ? 0x800 : 0x10000);
}

static void completeUtf8Sequence() {
  if (derText.value < smallestOfSequence(derText.sequence)) {
    noteUtf8Fault(UTF8_OVERLONG);
  } else if (derText.value >= 0xD800 && derText.value <= 0xDFFF) {
    noteUtf8Fault(UTF8_SURROGATE);
  } else if (derText.value > 0x10FFFF) {
    noteUtf8Fault(UTF8_BEYOND_UNICODE);
  }
}

static void feedUtf8(int octet) {
  if (octet >= 0x80 && octet <= 0xBF) {
    if (derText.pending == 0) {
      noteUtf8Fault(UTF8_STRAY_CONTINUATION);
      return;
    }
    derText.value = (derText.value << 6) | static_cast<uint32_t>(octet & 0x3F);
    if (--derText.pending == 0) {
      completeUtf8Sequence();
    }
    return;
  }
  // Any other octet starts a character: a sequence under way was cut short.
  if (derText.pending != 0) {
    noteUtf8Fault(UTF8_CUT);
    derText.pending = 0;
  }
  if (octet < 0x80) {
    return;
  }
  if (octet >= 0xF8) {
    noteUtf8Fault(UTF8_BAD_LEAD);
    return;
  }
  derText.pending = octet >= 0xF0 ? 3 : (octet >= 0xE0 ? 2 : 1);
  derText.sequence = derText.pending + 1;
  derText.value = static_cast<uint32_t>(octet) & (0x3Fu >> derText.pending);
}

static bool isDigit(int octet) {
  return octet >= '0' && octet <= '9';
}

void feedDerText(const uint8_t *octets, int32_t count) {
  switch (derText.tagNumber) {
    case TAG_UTF8_STRING:
      for (int32_t i = 0; i < count; i++) {
        feedUtf8(octets[i]);
      }
      break;
    case TAG_NUMERIC_STRING:
      for (int32_t i = 0; i < count; i++) {
        derText.outsideSet |= !isDigit(octets[i]) && octets[i] != ' ';
      }
      break;
    case TAG_VISIBLE_STRING:
      for (int32_t i = 0; i < count; i++) {
        derText.outsideSet |= octets[i] < 0x20 || octets[i] > 0x7E;
      }
      break;
    case TAG_UTC_TIME:
    case TAG_GENERALIZED_TIME:
      if (derText.length < TIME_OCTETS) {
        const int32_t room = TIME_OCTETS - derText.length;
        memcpy(derText.time + derText.length, octets,
               static_cast<size_t>(count < room ? count : room));
      }
      break;
    default:
      return;
  }
  // Counted up to one past the time octets kept: a longer text is in no form the time check
  // takes, and the count of a text of gigabytes would pass the range.
  const int32_t room = TIME_OCTETS + 1 - derText.length;
  derText.length = count < room ? derText.length + count : TIME_OCTETS + 1;
}

bool isFractionTime(const uint8_t *text, int32_t length) {
  if (length <= GENERALIZED_LENGTH) {
    return false;
  }
  for (int32_t i = 0; i < 14; i++) {
    if (!isDigit(text[i])) {
      return false;
    }
  }
  return text[14] == '.' || text[14] == ',';
}

bool isDerFractionTime(const uint8_t *text, int32_t length) {
  if (!isFractionTime(text, length) || text[14] != '.' || text[length - 1] != 'Z') {
    return false;
  }
  for (int32_t i = 15; i < length - 1; i++) {
    if (!isDigit(text[i])) {
      return false;
    }
  }
  // At least one digit, and no trailing 0.
  return length - 1 > 15 && text[length - 2] != '0';
}

// Whether the eight octets of word are all digits: each has 3 as its high half, and adding 6 to
// it leaves that half as it is (its low half is at most 9). No sum carries into the next octet.
static bool eightDigits(uint64_t word) {
  constexpr uint64_t HIGH_HALVES = 0xF0F0F0F0F0F0F0F0ull;
  constexpr uint64_t THREES = 0x3030303030303030ull;
  return (word & HIGH_HALVES) == THREES && ((word + 0x0606060606060606ull) & HIGH_HALVES) == THREES;
}

// Whether the first count octets of text (12 or 14) are all digits, eight at a time.
static bool allDigits(const uint8_t *text, int32_t count) {
  uint64_t first;
  uint64_t second = 0x3030303030303030ull;  // digits where text has no octets
  memcpy(&first, text, sizeof(first));
  memcpy(&second, text + 8, static_cast<size_t>(count - 8));
  return eightDigits(first) && eightDigits(second);
}

// The time findings: whether its form is the one DER wants (only where the check of every
// dump passes it, or for a fraction, which DER judges alone), and whether it is a calendar date.
static void reportTimeFindingsOf(const uint8_t *t, int32_t length, bool utc, int32_t level) {
  const int32_t digits = utc ? 12 : 14;
  bool shapeKnown;  // the digits of the date stand where they should
  bool derForm;
  if (!utc && isFractionTime(t, length) && length <= TIME_OCTETS) {
    shapeKnown = true;
    derForm = isDerFractionTime(t, length);
  } else {
    const int32_t wanted = utc ? UTCTIME_LENGTH : GENERALIZED_LENGTH;
    if (length != wanted) {
      return;
    }
    // DER wants the digits, then one 'Z'. Only digits and 'Z' pass the check of every dump: a
    // time with another character is reported there.
    derForm = t[length - 1] == 'Z' && allDigits(t, digits);
    for (int32_t i = 0; !derForm && i < length; i++) {
      if (!isDigit(t[i]) && t[i] != 'Z') {
        return;
      }
    }
    shapeKnown = derForm;
  }
  if (!derForm) {
    reportFinding(F_DER_TIME_FORM, level);
  }
  if (!shapeKnown) {
    return;
  }
  // Two-digit years 50 to 99 stand for 1950 to 1999.
  const int year = utc ? (twoDigitNumber(t) >= 50 ? 1900 : 2000) + twoDigitNumber(t)
                       : twoDigitNumber(t) * 100 + twoDigitNumber(t + 2);
  if (!isCalendarTime(t + (utc ? 2 : 4), year)) {
    reportFinding(F_DER_TIME_CALENDAR, level);
  }
}

static const char *utf8FaultText(Utf8Fault fault) {
  switch (fault) {
    case UTF8_OVERLONG:
      return "UTF8String holds an overlong UTF-8 form";
    case UTF8_SURROGATE:
      return "UTF8String holds a UTF-8 encoded surrogate";
    case UTF8_BEYOND_UNICODE:
      return "UTF8String holds a value above U+10FFFF";
    case UTF8_CUT:
      return "UTF8String holds a UTF-8 sequence cut short";
    case UTF8_STRAY_CONTINUATION:
      return "UTF8String holds a stray UTF-8 continuation octet";
    default:
      return "UTF8String holds an octet that starts no UTF-8 sequence";
  }
}

static void reportTimeFindings(bool utc, int32_t level) {
  reportTimeFindingsOf(derText.time, derText.length, utc, level);
}

void reportDerTimeText(const uint8_t *text, int32_t length, int32_t level) {
  const int32_t tagNumber = derText.tagNumber;
  if (tagNumber != TAG_UTC_TIME && tagNumber != TAG_GENERALIZED_TIME) {
    feedDerText(text, length);
    reportDerTextFindings(level);
    return;
  }
  derText.tagNumber = 0;
  // As the octets fed one span after another would be counted.
  reportTimeFindingsOf(text, length <= TIME_OCTETS ? length : TIME_OCTETS + 1,
                       tagNumber == TAG_UTC_TIME, level);
}

void reportDerTextFindings(int32_t level) {
  const int32_t tagNumber = derText.tagNumber;
  derText.tagNumber = 0;
  switch (tagNumber) {
    case TAG_UTF8_STRING:
      if (derText.pending != 0) {
        noteUtf8Fault(UTF8_CUT);
      }
      if (derText.utf8Fault != UTF8_SOUND) {
        reportFinding(F_DER_UTF8, level, FindingArgs{0, utf8FaultText(derText.utf8Fault)});
      }
      break;
    case TAG_NUMERIC_STRING:
      if (derText.outsideSet) {
        reportFinding(F_DER_NUMERIC_STRING, level);
      }
      break;
    case TAG_VISIBLE_STRING:
      if (derText.outsideSet) {
        reportFinding(F_DER_VISIBLE_STRING, level);
      }
      break;
    case TAG_UTC_TIME:
    case TAG_GENERALIZED_TIME:
      reportTimeFindings(tagNumber == TAG_UTC_TIME, level);
      break;
    default:
      break;
  }
}

// Character strings and times: quoted text with character-set checks, UTF-8, 16-bit and 32-bit
// text written as wide characters, UTCTime and GeneralizedTime reformatted as dates.
#include "values/text_value.h"

#include <array>
#include <cstring>

#include "core/input.h"
#include "core/options.h"
#include "core/unicode.h"
#include "output/json/json_writer.h"
#include "output/report.h"
#include "output/text/emit.h"
#include "platform/platform.h"
#include "values/der_values.h"

// Octets of text shown of a long string unless -a is given.
constexpr int32_t TEXT_DISPLAY_LIMIT = 384;
// Octets of one UniversalString character.
constexpr int32_t UCS4_OCTETS = 4;
// Strings longer than this go on quoted lines of their own under the label.
constexpr int32_t SHORT_STRING_LENGTH = 40;
// Characters per quoted line of 8-bit text.
constexpr int32_t WRAP_START = 48;
// Octets of a quoted line of UniversalString text: as many characters as of 8-bit text.
constexpr int32_t UCS4_LINE_OCTETS = WRAP_START * UCS4_OCTETS;
// Content lengths of the two time forms that are reformatted.
constexpr int32_t UTCTIME_LENGTH = 13;      // YYMMDDhhmmssZ
constexpr int32_t GENERALIZED_LENGTH = 15;  // CCYYMMDDhhmmssZ

constexpr uint8_t CHAR_PRINTABLE = 0x01;  // in the PrintableString set
constexpr uint8_t CHAR_IA5 = 0x02;        // in the IA5String set

// The sets of every octet value: those from 0x80 on are in none.
static constexpr std::array<uint8_t, 256> makeCharClasses() {
  std::array<uint8_t, 256> classes{};
  for (int c = 0x20; c <= 0x7E; c++) {
    classes[c] = CHAR_IA5;
  }
  for (int c = '0'; c <= '9'; c++) {
    classes[c] |= CHAR_PRINTABLE;
  }
  for (int c = 'A'; c <= 'Z'; c++) {
    classes[c] |= CHAR_PRINTABLE;
    classes[c - 'A' + 'a'] |= CHAR_PRINTABLE;
  }
  const char others[] = " '()+,-./:=?";
  for (int i = 0; others[i] != '\0'; i++) {
    classes[static_cast<unsigned char>(others[i])] |= CHAR_PRINTABLE;
  }
  return classes;
}

static constexpr std::array<uint8_t, 256> charClasses = makeCharClasses();

// The characters of a time's digits: '0' to '9' and 'Z', for every octet value.
static constexpr std::array<bool, 256> makeTimeCharacters() {
  std::array<bool, 256> characters{};
  for (int c = '0'; c <= '9'; c++) {
    characters[c] = true;
  }
  characters['Z'] = true;
  return characters;
}

static constexpr std::array<bool, 256> timeCharacters = makeTimeCharacters();

static bool inCharSet(int octet, uint32_t set) {
  return (charClasses[static_cast<uint8_t>(octet)] & set) != 0;
}

// Whether count octets all lie in set (one of the CHAR_ bits): the classes of all are and-ed,
// with no test per octet.
static bool allInCharSet(const uint8_t *octets, int64_t count, uint8_t set) {
  uint8_t common = set;
  for (int64_t i = 0; i < count; i++) {
    common &= charClasses[octets[i]];
  }
  return common != 0;
}

static bool isPrintableOctet(int octet) {
  return octet >= 0x20 && octet <= 0x7E;
}

static int shownCharacter(int octet) {
  return isPrintableOctet(octet) ? octet : '.';
}

static bool isDigit(int octet) {
  return octet >= '0' && octet <= '9';
}

// Controls, surrogates and values beyond Unicode: sent to a terminal they would act as control
// codes or make the output invalid UTF-8.
static bool isControlOrInvalid(uint32_t character) {
  return character < 0x20 || (character >= 0x7F && character <= 0x9F) ||
         (character >= 0xD800 && character <= 0xDFFF) || character > 0x10FFFF;
}

// The bidirectional formatting characters (marks, embeddings, overrides and isolates): each can
// make the line read in another order than its octets stand.
static bool isBidiControl(uint32_t character) {
  return character == 0x061C || character == 0x200E || character == 0x200F ||
         (character >= 0x202A && character <= 0x202E) ||
         (character >= 0x2066 && character <= 0x2069);
}

// A code point of shown text as the chosen writer renders it.
template <bool Json>
static void renderWideChar(uint32_t character, int32_t level) {
  if (Json) {
    jsonTextCharacter(character);
    return;
  }
  if (level < dumpOptions.displayDepthLimit) {
    if (isControlOrInvalid(character) || isBidiControl(character)) {
      character = '.';
    }
    flushEmitted();
    platformWriteWideChar(outStream, character);
  }
}

int printWideChar(uint32_t character, int32_t level) {
  if (jsonActive()) {
    renderWideChar<true>(character, level);
  } else {
    renderWideChar<false>(character, level);
  }
  return 1;
}

struct TextFlags {
  bool printable = false;
  bool ia5 = false;
  bool timeEncoding = false;
  bool time32 = false;
  bool future = false;
  bool past = false;
  bool oddFinal = false;
  bool universalIllegal = false;
  bool universalShort = false;
};

// UniversalString content decoded octet by octet, most significant first: each fourth octet
// completes a character, which must be a Unicode scalar value.
struct Ucs4Decoder {
  uint32_t character = 0;
  int32_t octets = 0;
};

static void addUcs4Octet(Ucs4Decoder *decoder, int octet, TextFlags *flags) {
  decoder->character = (decoder->character << 8) | static_cast<uint32_t>(octet);
  if (++decoder->octets == UCS4_OCTETS) {
    flags->universalIllegal |= !isUnicodeScalar(decoder->character);
    decoder->character = 0;
    decoder->octets = 0;
  }
}

// A UniversalString whose length is no multiple of four lacks the end of its last character.
static bool lacksUcs4Octets(int64_t length) {
  return length % UCS4_OCTETS != 0;
}

// The century of a UTCTime as it is shown: years 50 to 99 are 1950 to 1999, 00 to 49 are 2000
// to 2049.
static const char *utcTimeCentury(const char *t) {
  return t[0] >= '5' ? "19" : "20";
}

// A signed 32-bit time_t holds the instants from 1901-12-13 20:45:52 to 2038-01-19 03:14:07
// UTC. The collected time, as CCYYMMDDhhmmss with the century it is shown with, is compared with
// both ends character by character.
static bool outside32BitTimeByText(const char *t, StringKind kind) {
  constexpr size_t INSTANT_LENGTH = 14;
  char instant[INSTANT_LENGTH];
  if (kind == STR_UTCTIME) {
    memcpy(instant, utcTimeCentury(t), 2);
    memcpy(instant + 2, t, INSTANT_LENGTH - 2);
  } else {
    memcpy(instant, t, INSTANT_LENGTH);
  }
  return memcmp(instant, "19011213204552", INSTANT_LENGTH) < 0 ||
         memcmp(instant, "20380119031407", INSTANT_LENGTH) > 0;
}

// The year alone decides it for every year of digits but the first and the last of the range.
static bool outside32BitTime(const char *t, StringKind kind) {
  const char *yy = kind == STR_UTCTIME ? t : t + 2;
  const unsigned high = static_cast<unsigned>(yy[0] - '0');
  const unsigned low = static_cast<unsigned>(yy[1] - '0');
  int year;
  if (kind == STR_UTCTIME) {
    year = (high >= 5 ? 1900 : 2000) + static_cast<int>(high * 10 + low);
  } else {
    const unsigned c1 = static_cast<unsigned>(t[0] - '0');
    const unsigned c2 = static_cast<unsigned>(t[1] - '0');
    if (c1 > 9 || c2 > 9) {
      return outside32BitTimeByText(t, kind);
    }
    year = static_cast<int>(c1 * 1000 + c2 * 100 + high * 10 + low);
  }
  if (high > 9 || low > 9 || year == 1901 || year == 2038) {
    return outside32BitTimeByText(t, kind);
  }
  return year < 1901 || year > 2038;
}

// The range checks of a collected time.
static void checkTimeRange(const char *t, StringKind kind, TextFlags *flags) {
  flags->time32 = outside32BitTime(t, kind);
  if (kind == STR_UTCTIME) {
    return;
  }
  if (t[0] == '2' && t[1] >= '1') {
    flags->future = true;
    flags->time32 = true;
  }
  if (t[2] >= '7') {
    flags->past = true;
    flags->future = true;
  }
}

// The smallest code point that needs a UTF-8 sequence of 1 + index octets: a value below it was
// encoded in an overlong form, which no decoder may accept (it can hide a character, as C0 AF
// does '/').
constexpr uint32_t UTF8_SMALLEST[4] = {0, 0x80, 0x800, 0x10000};

// Writes the collected time as DD/MM/CCYY hh:mm:ss GMT, with the fraction of a second after the
// seconds where one is given, and makes the range checks.
static void printTime(const char *t, StringKind kind, int32_t level, TextFlags *flags,
                      const uint8_t *fraction = nullptr, int32_t fractionLength = 0) {
  const int y = kind == STR_UTCTIME ? 0 : 2;
  // " DD/MM/CCYY hh:mm:ss GMT", put together and written in one piece.
  const bool twoDigitYear = kind == STR_UTCTIME;
  const char date[] = {' ',
                       t[y + 4],
                       t[y + 5],
                       '/',
                       t[y + 2],
                       t[y + 3],
                       '/',
                       twoDigitYear ? utcTimeCentury(t)[0] : t[0],
                       twoDigitYear ? utcTimeCentury(t)[1] : t[1],
                       t[y],
                       t[y + 1],
                       ' ',
                       t[y + 6],
                       t[y + 7],
                       ':',
                       t[y + 8],
                       t[y + 9],
                       ':',
                       t[y + 10],
                       t[y + 11],
                       ' ',
                       'G',
                       'M',
                       'T'};
  if (fractionLength == 0) {
    emitText(level, date, sizeof(date));
  } else {
    const size_t zone = 4;  // " GMT"
    emitText(level, date, sizeof(date) - zone);
    emitText(level, reinterpret_cast<const char *>(fraction), static_cast<size_t>(fractionLength));
    emitText(level, date + sizeof(date) - zone, zone);
  }
  checkTimeRange(t, kind, flags);
}

// Whether any flag is set: most strings have none. The flags are or-ed as they are, octet by
// octet: a wide comparison of octets just stored one at a time would wait for the stores.
static bool anyTextFlag(const TextFlags *flags) {
  return flags->printable | flags->ia5 | flags->timeEncoding | flags->time32 | flags->future |
         flags->past | flags->oddFinal | flags->universalIllegal | flags->universalShort;
}

static void reportTextFlagsSet(const TextFlags *flags, int32_t level) {
  if (flags->printable) {
    reportFinding(F_STRING_PRINTABLE, level);
  }
  if (flags->ia5) {
    reportFinding(F_STRING_IA5, level);
  }
  if (flags->timeEncoding) {
    reportFinding(F_TIME_ENCODING, level);
  }
  if (flags->time32) {
    reportFinding(F_TIME_32_BIT, level);
  }
  if (flags->future) {
    reportFinding(flags->past ? F_TIME_PAST_OR_FUTURE : F_TIME_FUTURE, level);
  }
  if (flags->oddFinal) {
    reportFinding(F_STRING_BMP_ODD, level);
  }
  if (flags->universalIllegal) {
    reportFinding(F_STRING_UNIVERSAL_ILLEGAL, level);
  }
  if (flags->universalShort) {
    reportFinding(F_STRING_UNIVERSAL_SHORT, level);
  }
}

static void reportTextFlags(const TextFlags *flags, int32_t level) {
  if (anyTextFlag(flags)) {
    reportTextFlagsSet(flags, level);
  }
}

// The findings of the DER rules on the string, with --der.
static void reportDerText(int32_t level) {
  if (dumpOptions.derCheck) {
    reportDerTextFindings(level);
  }
}

// What the length and kind decide before any octet is read.
struct TextPlan {
  bool cutShort;         // only the first TEXT_DISPLAY_LIMIT octets are shown
  int64_t displayCount;  // the octets shown
  bool timeMode;         // a time of its right length, shown as a date
  bool badTimeLength;    // a time of any other length
};

static TextPlan planText(int64_t length, StringKind kind) {
  TextPlan plan = {};
  plan.cutShort = length > TEXT_DISPLAY_LIMIT && !dumpOptions.showAllData;
  plan.displayCount = plan.cutShort ? TEXT_DISPLAY_LIMIT : length;
  if (kind == STR_UTCTIME || kind == STR_GENERALIZED) {
    const int32_t wanted = kind == STR_UTCTIME ? UTCTIME_LENGTH : GENERALIZED_LENGTH;
    if (length != wanted) {
      plan.badTimeLength = true;
    } else if (!dumpOptions.timesUnformatted) {
      plan.timeMode = true;
    }
  }
  return plan;
}

// The checks of an unseen string, read in spans: the character-set checks cover the whole
// content, the time checks the octets that would be shown, and a 16-bit string of an odd number
// of shown octets lacks half a character. UTF-8 and 8-bit text have no check of their own.
// A time of its right length (UTCTIME_LENGTH or GENERALIZED_LENGTH) collected for printTime as
// the dump shows its characters; returns whether a character is neither a digit nor 'Z'.
static bool collectTime(const uint8_t *octets, int64_t length, char *timeText) {
  bool encoding = false;
  for (int64_t i = 0; i < length; i++) {
    encoding |= !timeCharacters[octets[i]];
  }
  if (!encoding) {
    // Digits and 'Z' are shown as they are.
    if (length == UTCTIME_LENGTH) {
      memcpy(timeText, octets, UTCTIME_LENGTH);
    } else {
      memcpy(timeText, octets, GENERALIZED_LENGTH);
    }
    return false;
  }
  for (int64_t i = 0; i < length; i++) {
    timeText[i] = static_cast<char>(shownCharacter(octets[i]));
  }
  return true;
}

// An unseen time of its right length held whole in the window: its characters checked and
// collected by a loop of its own, its range decided from the collected text.
static void checkUnseenTime(const uint8_t *octets, int64_t length, int32_t level, StringKind kind) {
  TextFlags flags;
  char timeText[GENERALIZED_LENGTH + 1] = {};
  flags.timeEncoding = collectTime(octets, length, timeText);
  checkTimeRange(timeText, kind, &flags);
  reportTextFlags(&flags, level);
}

// An unseen PrintableString or IA5String held whole in the window: one loop over its set.
static void checkUnseenCharacters(const uint8_t *octets, int64_t length, int32_t level,
                                  StringKind kind) {
  const uint8_t set = kind == STR_PRINTABLE ? CHAR_PRINTABLE : CHAR_IA5;
  if (!allInCharSet(octets, length, set)) {
    TextFlags flags;
    flags.printable = kind == STR_PRINTABLE;
    flags.ia5 = kind == STR_IA5;
    reportTextFlagsSet(&flags, level);
  }
}

// With --der, an unseen string held whole in the window, of a kind whose checks a loop of their
// own makes (a time of its right length, 8-bit and UTF-8 text): its octets are fed to the DER
// rules at once, and the findings come in the order of the octet-by-octet path. Returns 0 when
// the string is not held whole. Out of line: the check without --der saves nothing for it.
[[gnu::noinline]] static bool checkHeldDerText(FILE *input, int64_t length, int32_t level,
                                               StringKind kind) {
  const bool time = kind == STR_UTCTIME || kind == STR_GENERALIZED;
  if (time) {
    if (dumpOptions.timesUnformatted ||
        length != (kind == STR_UTCTIME ? UTCTIME_LENGTH : GENERALIZED_LENGTH)) {
      return false;
    }
  } else if (length <= 0 || !(kind == STR_PRINTABLE || kind == STR_IA5 || kind == STR_NONE ||
                              kind == STR_TELETEX || kind == STR_UTF8)) {
    return false;
  }
  const uint8_t *held;
  if (heldOctets(input, &held) < length) {
    return false;
  }
  consumeHeld(static_cast<int32_t>(length));
  if (time) {
    checkUnseenTime(held, length, level, kind);
    reportDerTimeText(held, static_cast<int32_t>(length), level);
    return true;
  }
  feedDerText(held, static_cast<int32_t>(length));
  if (kind == STR_PRINTABLE || kind == STR_IA5) {
    checkUnseenCharacters(held, length, level, kind);
  }
  reportDerText(level);
  return true;
}

static void checkUnseenText(FILE *input, int64_t length, int32_t level, StringKind kind) {
  if (dumpOptions.derCheck) {
    if (checkHeldDerText(input, length, level, kind)) {
      return;
    }
  } else if ((kind == STR_UTCTIME || kind == STR_GENERALIZED) && !dumpOptions.timesUnformatted &&
             length == (kind == STR_UTCTIME ? UTCTIME_LENGTH : GENERALIZED_LENGTH)) {
    const uint8_t *held;
    if (heldOctets(input, &held) >= length) {
      consumeHeld(static_cast<int32_t>(length));
      checkUnseenTime(held, length, level, kind);
      return;
    }
  } else if (kind == STR_PRINTABLE || kind == STR_IA5) {
    const uint8_t *held;
    if (length > 0 && heldOctets(input, &held) >= length) {
      consumeHeld(static_cast<int32_t>(length));
      checkUnseenCharacters(held, length, level, kind);
      return;
    }
  }
  const TextPlan plan = planText(length, kind);
  const int64_t displayCount = plan.displayCount;
  const bool timeMode = plan.timeMode;
  TextFlags flags;
  flags.timeEncoding = plan.badTimeLength;
  const uint32_t set = kind == STR_PRINTABLE ? CHAR_PRINTABLE : (kind == STR_IA5 ? CHAR_IA5 : 0u);
  const bool isTime = kind == STR_UTCTIME || kind == STR_GENERALIZED;
  char timeText[GENERALIZED_LENGTH + 1] = {};
  Ucs4Decoder ucs4;
  bool outsideSet = false;
  int64_t done = 0;
  while (done < length) {
    const uint8_t *span;
    int64_t got = readSpan(input, length - done, &span);
    if (got == 0) {
      reportEof(level, length - done);
      return;
    }
    if (dumpOptions.derCheck) {
      feedDerText(span, static_cast<int32_t>(got));
    }
    if (set != 0) {
      for (int64_t i = 0; i < got; i++) {
        outsideSet |= !inCharSet(span[i], set);
      }
    }
    for (int64_t i = 0; kind == STR_UNIVERSAL && i < got; i++) {
      addUcs4Octet(&ucs4, span[i], &flags);
    }
    for (int64_t i = 0; isTime && i < got && done + i < displayCount; i++) {
      int c = span[i];
      if (!isDigit(c) && c != 'Z') {
        flags.timeEncoding = true;
      }
      if (timeMode) {
        timeText[done + i] = static_cast<char>(shownCharacter(c));
      }
    }
    done += got;
  }
  flags.printable = kind == STR_PRINTABLE && outsideSet;
  flags.ia5 = kind == STR_IA5 && outsideSet;
  if (timeMode) {
    checkTimeRange(timeText, kind, &flags);
  }
  if ((kind == STR_BMP || kind == STR_BMP_REVERSED) && displayCount > 0 && displayCount % 2 != 0) {
    flags.oddFinal = true;
  }
  flags.universalShort = kind == STR_UNIVERSAL && lacksUcs4Octets(length);
  reportTextFlags(&flags, level);
  reportDerText(level);
}

// The octets of a UTF-8 sequence after its lead octet, or -1 when the octet starts none.
static int utf8Continuations(int lead) {
  if ((lead & 0xE0) == 0xC0) {
    return 1;
  }
  if ((lead & 0xF0) == 0xE0) {
    return 2;
  }
  if ((lead & 0xF8) == 0xF0) {
    return 3;
  }
  return -1;
}

// An octet sequence that is no character of its type: '.' in the dump, U+FFFD in JSON.
template <bool Json>
static void printBrokenCharacter(int32_t level) {
  if (Json) {
    jsonTextBroken();
    return;
  }
  renderWideChar<false>('.', level);
}

// Reads an octet of shown text; the JSON output keeps it for the "hex" of text that holds no
// character of its type.
template <bool Json>
static int readTextOctet(FILE *input, int *octet) {
  if (!readOctet(input, octet)) {
    return 0;
  }
  if (Json) {
    const uint8_t kept = static_cast<uint8_t>(*octet);
    jsonTextContent(&kept, 1);
  }
  return 1;
}

// The 8-bit character of shown text in JSON: an ASCII character, a TeletexString octet of the
// upper half that the dump shows as the character of its value, or U+FFFD for an octet that is
// none (the odd last octet of a 16-bit string, the rest of a UniversalString, other high octets).
static void renderJsonOctet(int octet, int shown, StringKind kind) {
  if (kind == STR_BMP || kind == STR_UNIVERSAL) {
    jsonTextBroken();
  } else if (kind == STR_TELETEX && shown >= 0x80) {
    jsonTextCharacter(static_cast<uint32_t>(shown));
  } else {
    jsonTextOctet(octet);
  }
}

// The end of input inside shown text. The JSON text ends with what was read; a character cut off
// by it is none, so that its octets stand in "hex".
static void reportTextEof(int32_t level, int64_t missing, bool midCharacter, int64_t skipped) {
  if (jsonActive()) {
    if (midCharacter) {
      jsonTextBroken();
    }
    jsonEndText(skipped);
  }
  reportEof(level, missing);
}

static JsonTextKind jsonTextKind(StringKind kind, bool timeMode) {
  if (!timeMode) {
    return JSON_TEXT_PLAIN;
  }
  return kind == STR_UTCTIME ? JSON_TEXT_UTC_TIME : JSON_TEXT_GEN_TIME;
}

// The start of a quoted line of a long string: the previous line's closing quote, then the new
// line's column, indentation and opening quote.
static void startQuotedLine(int32_t layoutLevel, bool *firstLine) {
  if (!*firstLine) {
    emitAt(layoutLevel, "%c", '\'');
  }
  *firstLine = false;
  emitAt(layoutLevel, "%c", '\n');
  writeBlankColumn(layoutLevel);
  writeIndent(layoutLevel + 1);
  emitAt(layoutLevel, "%c", '\'');
}

// The octets of shown text held in the window, up to displayCount and, in UTF-8 and TeletexString
// text, up to the first octet of 80 or more: consumed, checked and written to the JSON text as the
// octet-by-octet loop does. Returns how many were taken.
static int64_t printJsonTextRun(FILE *input, int64_t displayCount, StringKind kind, bool timeMode,
                                char *timeText, TextFlags *flags) {
  const uint8_t *held;
  int64_t count = heldOctets(input, &held);
  count = count < displayCount ? count : displayCount;
  if (kind == STR_UTF8 || kind == STR_TELETEX) {
    int64_t ascii = 0;
    while (ascii < count && held[ascii] < 0x80) {
      ascii++;
    }
    count = ascii;
  }
  if (count <= 0) {
    return 0;
  }
  consumeHeld(static_cast<int32_t>(count));
  jsonTextContent(held, static_cast<size_t>(count));
  if (kind == STR_UTCTIME || kind == STR_GENERALIZED) {
    bool encoding = false;
    for (int64_t i = 0; i < count; i++) {
      encoding |= !timeCharacters[held[i]];
    }
    flags->timeEncoding = flags->timeEncoding || encoding;
    if (timeMode) {
      for (int64_t i = 0; i < count; i++) {
        timeText[i] = static_cast<char>(shownCharacter(held[i]));
      }
    }
  } else if (kind == STR_PRINTABLE || kind == STR_IA5) {
    const uint8_t set = kind == STR_PRINTABLE ? CHAR_PRINTABLE : CHAR_IA5;
    const bool outsideSet = !allInCharSet(held, count, set);
    flags->printable = flags->printable || (kind == STR_PRINTABLE && outsideSet);
    flags->ia5 = flags->ia5 || (kind == STR_IA5 && outsideSet);
  }
  jsonTextOctets(held, static_cast<size_t>(count));
  return count;
}

// The text as it is shown, by the writer chosen for the run: the text dump's loop (Json false)
// tests no mode per character. Kept out of line, so that the check of unseen text, which runs
// for every string of a -s run, saves no registers for it.
template <bool Json>
[[gnu::noinline]] static void printShownTextAs(FILE *input, int64_t length, int32_t level,
                                               StringKind kind) {
  const TextPlan plan = planText(length, kind);
  const bool cutShort = plan.cutShort;
  const int64_t displayCount = plan.displayCount;
  const bool timeMode = plan.timeMode;
  const bool wrapped = length > SHORT_STRING_LENGTH;
  const bool oddDisplay = displayCount % 2 != 0;
  TextFlags flags;
  flags.timeEncoding = plan.badTimeLength;
  const int32_t layoutLevel = capLevel(level, dumpOptions.bareOutput ? 15 : 8);
  char timeText[GENERALIZED_LENGTH + 1] = {};
  Ucs4Decoder ucs4;

  if (!timeMode && !wrapped) {
    emitAt(level, "%s", " '");
  }
  constexpr bool json = Json;
  if (json) {
    jsonBeginText(jsonTextKind(kind, timeMode));
  }
  // A time held whole in the window is shown by a loop of its own.
  if (!json && timeMode && !dumpOptions.derCheck) {
    const uint8_t *held;
    if (heldOctets(input, &held) >= length) {
      consumeHeld(static_cast<int32_t>(length));
      flags.timeEncoding = collectTime(held, length, timeText) || flags.timeEncoding;
      printTime(timeText, kind, layoutLevel, &flags);
      emitChar(layoutLevel, '\n');
      reportTextFlags(&flags, layoutLevel);
      return;
    }
  }

  int32_t wrapAt = WRAP_START;
  bool firstLine = true;
  int64_t p = 0;
  // 8-bit text in JSON, and the ASCII that UTF-8 and TeletexString text begins with: the octets
  // held in the window are checked and written as a run, and the loop below goes on from the
  // first one it does not take. The JSON text has no lines, so the run crosses them.
  if (json && !dumpOptions.derCheck && kind != STR_BMP && kind != STR_BMP_REVERSED &&
      kind != STR_UNIVERSAL) {
    p = printJsonTextRun(input, displayCount, kind, timeMode, timeText, &flags);
  }
  // 8-bit text in the text dump: one octet a character, a line every WRAP_START octets. It is
  // taken a line (or the whole short string) at a time from the input, checked and shown in one
  // piece; the line starts are found once a line, not by a division for each character.
  if (!json && !dumpOptions.derCheck &&
      (kind == STR_NONE || kind == STR_PRINTABLE || kind == STR_IA5)) {
    const uint32_t set = kind == STR_PRINTABLE ? CHAR_PRINTABLE : (kind == STR_IA5 ? CHAR_IA5 : 0u);
    bool outsideSet = false;
    char line[WRAP_START];
    while (p < displayCount) {
      int64_t lineEnd = displayCount;
      if (wrapped) {
        if (p % WRAP_START == 0) {
          startQuotedLine(layoutLevel, &firstLine);
        }
        lineEnd = (p / WRAP_START + 1) * WRAP_START;
        lineEnd = lineEnd < displayCount ? lineEnd : displayCount;
      }
      const uint8_t *span;
      const int64_t got = readSpan(input, lineEnd - p, &span);
      if (got == 0) {
        reportTextEof(layoutLevel, length - p, false, 0);
        return;
      }
      for (int64_t i = 0; i < got; i++) {
        const int c = span[i];
        if (set != 0) {
          outsideSet |= !inCharSet(c, set);
        }
        line[i] = static_cast<char>(shownCharacter(c));
      }
      emitText(layoutLevel, line, static_cast<size_t>(got));
      p += got;
    }
    flags.printable = kind == STR_PRINTABLE && outsideSet;
    flags.ia5 = kind == STR_IA5 && outsideSet;
  }
  while (p < displayCount) {
    const int32_t lineOctets = kind == STR_UNIVERSAL ? UCS4_LINE_OCTETS : wrapAt;
    if (wrapped && p % lineOctets == 0) {
      startQuotedLine(layoutLevel, &firstLine);
    }
    int c;
    if (!readTextOctet<Json>(input, &c)) {
      reportTextEof(layoutLevel, length - p, false, 0);
      return;
    }
    if (dumpOptions.derCheck) {
      feedDerTextOctet(c);
    }

    if (kind == STR_BMP && !(p == displayCount - 1 && oddDisplay)) {
      int low;
      if (!readTextOctet<Json>(input, &low)) {
        reportTextEof(layoutLevel, length - p - 1, true, 0);
        return;
      }
      renderWideChar<Json>(static_cast<uint32_t>(c * 256 + low), layoutLevel);
      wrapAt++;
      p += 2;
      continue;
    }
    if (kind == STR_UNIVERSAL && static_cast<int64_t>(p) + UCS4_OCTETS <= displayCount) {
      uint32_t character = static_cast<uint32_t>(c);
      addUcs4Octet(&ucs4, c, &flags);
      for (int32_t j = 1; j < UCS4_OCTETS; j++) {
        int next;
        if (!readTextOctet<Json>(input, &next)) {
          reportTextEof(layoutLevel, length - p - j, true, 0);
          return;
        }
        addUcs4Octet(&ucs4, next, &flags);
        character = (character << 8) | static_cast<uint32_t>(next);
      }
      renderWideChar<Json>(character, layoutLevel);
      p += UCS4_OCTETS;
      continue;
    }
    if (kind == STR_UTF8 && c >= 0x80) {
      int more = utf8Continuations(c);
      // A sequence cut off by the end of the content is as broken as a bad lead octet.
      if (more < 0 || p + more >= length) {
        printBrokenCharacter<Json>(layoutLevel);
        wrapAt++;
        p++;
        continue;
      }
      uint32_t character = static_cast<uint32_t>(c) & (0x3Fu >> more);
      // The dump takes the low six bits of whatever follows the lead octet; the JSON text holds
      // only sequences whose every following octet is a continuation octet.
      bool continuations = true;
      uint8_t sequence[4] = {static_cast<uint8_t>(c), 0, 0, 0};
      for (int j = 1; j <= more; j++) {
        int next;
        if (!readTextOctet<Json>(input, &next)) {
          reportTextEof(layoutLevel, length - p - j, true, 0);
          return;
        }
        if (dumpOptions.derCheck) {
          feedDerTextOctet(next);
        }
        character = (character << 6) | (static_cast<uint32_t>(next) & 0x3F);
        continuations = continuations && (next & 0xC0) == 0x80;
        sequence[j] = static_cast<uint8_t>(next);
      }
      if (json && !continuations) {
        jsonTextCutSequence(sequence, static_cast<size_t>(1 + more));
      } else if (character < UTF8_SMALLEST[more]) {
        printBrokenCharacter<Json>(layoutLevel);
      } else {
        renderWideChar<Json>(character, layoutLevel);
      }
      wrapAt++;
      p += 1 + more;
      continue;
    }
    // Told to the JSON output as a whole character; the dump shows its low octet.
    bool jsonCharacterDone = false;
    if (kind == STR_BMP_REVERSED) {
      if (p == displayCount - 1 && oddDisplay) {
        flags.oddFinal = true;
        if (json) {
          jsonTextBroken();
          jsonCharacterDone = true;
        }
      } else {
        int high;
        if (!readTextOctet<Json>(input, &high)) {
          reportTextEof(layoutLevel, length - p - 1, true, 0);
          return;
        }
        if (json) {
          jsonTextCharacter(static_cast<uint32_t>(high * 256 + c));
          jsonCharacterDone = true;
        }
        p++;
      }
    }
    if (kind == STR_BMP) {
      flags.oddFinal = true;
    }

    int shown = shownCharacter(c);
    switch (kind) {
      case STR_UTCTIME:
      case STR_GENERALIZED:
        if (!isDigit(c) && c != 'Z') {
          flags.timeEncoding = true;
        }
        break;
      case STR_PRINTABLE:
        if (!inCharSet(c, CHAR_PRINTABLE)) {
          flags.printable = true;
        }
        break;
      case STR_IA5:
        if (!inCharSet(c, CHAR_IA5)) {
          flags.ia5 = true;
        }
        break;
      case STR_TELETEX:
        // The eighth bit selects the upper half of the character set: shown as such.
        shown = isPrintableOctet(c & 0x7F) ? c : '.';
        break;
      default:
        break;
    }
    if (json) {
      if (!jsonCharacterDone) {
        renderJsonOctet(c, shown, kind);
      }
      if (timeMode) {
        timeText[p] = static_cast<char>(shown);
      }
    } else if (timeMode) {
      timeText[p] = static_cast<char>(shown);
    } else if (shown >= 0x80) {
      if (layoutLevel < dumpOptions.displayDepthLimit) {
        flushEmitted();
        platformWriteTeletexOctet(outStream, shown);
      }
    } else {
      emitChar(layoutLevel, shown);
    }
    p++;
  }

  if (cutShort) {
    const int64_t tail = length - p;
    emitAt(layoutLevel, "%s", "'\n");
    writeBlankColumn(layoutLevel);
    writeIndent(layoutLevel + 5);
    emitAt(layoutLevel, "[ Another %lld characters skipped ]", static_cast<long long>(tail));
    // Read, not seeked: the character checks cover the whole string.
    for (int64_t i = 0; i < tail; i++) {
      int c;
      if (!readOctet(input, &c)) {
        reportTextEof(layoutLevel, tail - i, false, tail);
        return;
      }
      if (dumpOptions.derCheck) {
        feedDerTextOctet(c);
      }
      if (kind == STR_PRINTABLE && !inCharSet(c, CHAR_PRINTABLE)) {
        flags.printable = true;
      }
      if (kind == STR_IA5 && !inCharSet(c, CHAR_IA5)) {
        flags.ia5 = true;
      }
      if (kind == STR_UNIVERSAL) {
        addUcs4Octet(&ucs4, c, &flags);
      }
    }
  } else if (timeMode) {
    // The JSON output writes no date line: only the range is checked.
    if (json) {
      checkTimeRange(timeText, kind, &flags);
    } else {
      printTime(timeText, kind, layoutLevel, &flags);
    }
  } else {
    emitChar(layoutLevel, '\'');
  }
  if (json) {
    jsonEndText(cutShort ? length - p : 0);
  }
  emitChar(layoutLevel, '\n');
  flags.universalShort = kind == STR_UNIVERSAL && lacksUcs4Octets(length);
  reportTextFlags(&flags, layoutLevel);
  reportDerText(layoutLevel);
}

// With --der, a GeneralizedTime of up to SHORT_STRING_LENGTH octets that is longer than the
// plain form: a fraction of a second is judged by the DER rule alone, and one in the DER form is
// shown as a date with its fraction. Any other such time is shown quoted and is encoded
// incorrectly, as without --der.
static void printLongGeneralizedTime(FILE *input, int32_t length, int32_t level) {
  const bool shown = outputShown(level);
  const int32_t layoutLevel = shown ? capLevel(level, dumpOptions.bareOutput ? 15 : 8) : level;
  uint8_t text[SHORT_STRING_LENGTH];
  const int32_t got = static_cast<int32_t>(readOctets(input, text, length));
  feedDerText(text, got);
  const bool fraction = got == length && isFractionTime(text, length);
  const bool asDate = fraction && !dumpOptions.timesUnformatted && isDerFractionTime(text, length);
  TextFlags flags;
  if (jsonActive() && shown) {
    jsonBeginText(asDate ? JSON_TEXT_GEN_TIME : JSON_TEXT_PLAIN);
    jsonTextContent(text, static_cast<size_t>(got));
    for (int32_t i = 0; i < got; i++) {
      jsonTextOctet(text[i]);
    }
    jsonEndText(0);
  }
  if (asDate) {
    char timeText[GENERALIZED_LENGTH + 1] = {};
    memcpy(timeText, text, GENERALIZED_LENGTH - 1);
    // The fraction, '.' and its digits, stands between the seconds and the final 'Z'.
    printTime(timeText, STR_GENERALIZED, layoutLevel, &flags, text + GENERALIZED_LENGTH - 1,
              length - GENERALIZED_LENGTH);
  } else {
    emitAt(layoutLevel, "%s", " '");
    for (int32_t i = 0; i < got; i++) {
      emitChar(layoutLevel, shownCharacter(text[i]));
    }
    if (got < length) {
      endDerText();
      reportEof(layoutLevel, length - got);
      return;
    }
    emitChar(layoutLevel, '\'');
    flags.timeEncoding = !fraction;
  }
  emitChar(layoutLevel, '\n');
  reportTextFlags(&flags, layoutLevel);
  reportDerText(layoutLevel);
}

// The writer of shown text for the run.
static void (*shownTextWriter)(FILE *, int64_t, int32_t, StringKind) = printShownTextAs<false>;

void selectTextRenderer(bool json) {
  shownTextWriter = json ? printShownTextAs<true> : printShownTextAs<false>;
}

void printTextValue(FILE *input, int64_t length, int32_t level, StringKind kind) {
  if (kind < STR_NONE || kind > STR_UNIVERSAL) {
    kind = STR_NONE;
  }
  // The text stands at a level no deeper than the item's, so it is seen exactly when the item
  // is; an error line's text does not depend on the level when nothing is seen.
  if (dumpOptions.derCheck && kind == STR_GENERALIZED && length > GENERALIZED_LENGTH &&
      length <= SHORT_STRING_LENGTH) {
    printLongGeneralizedTime(input, static_cast<int32_t>(length), level);
  } else if (outputShown(level)) {
    shownTextWriter(input, length, level, kind);
  } else {
    checkUnseenText(input, length, level, kind);
  }
}

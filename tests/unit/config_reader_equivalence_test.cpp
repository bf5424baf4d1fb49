// The configuration reader against the reader it replaced, which read numbers with sscanf and
// every character with its own getc: that reader is kept below, unchanged but for its names, as
// the reference. Both are fed the same values, lines and files, from hand tables and from a
// deterministic generator, and must give the same results, the same records and the same
// messages with the same line numbers.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "config/config_reader.h"
#include "config/oid_table.h"

namespace {

using ::testing::internal::CaptureStdout;
using ::testing::internal::GetCapturedStdout;

// ---- The reference: the earlier reader ----

// Ctrl-Z ends the text of a file; whatever follows it is never read.
constexpr int TEXT_END = 26;
// Characters a line may hold after its leading blanks.
constexpr int MAX_LINE_CHARS = CONFIG_LINE_SIZE - 1;

// An encoding of more octets than this (tag and length octets counted) takes no further arc.
constexpr int MAX_DOTTED_BEFORE_ARC = 36;
// The hex form may hold fewer octets than this.
constexpr int MAX_HEX_OCTETS = 39;

static int isPrintableChar(int c) {
  return c >= 0x20 && c <= 0x7E;
}

// After a CR a following LF belongs to the same line end; anything else begins the next line.
static void finishCrLineEnd(FILE *file) {
  int next = getc(file);
  if (next != '\n' && next != EOF) {
    ungetc(next, file);
  }
}

static void discardRest(FILE *file) {
  while (getc(file) != EOF) {
  }
}

// Passes over a comment line without looking at its characters. Returns the character that
// ended it.
static int skipComment(FILE *file) {
  int c = getc(file);
  while (c != '\r' && c != '\n' && c != TEXT_END && c != EOF) {
    c = getc(file);
  }
  if (c == '\r') {
    finishCrLineEnd(file);
  }
  return c;
}

int referenceReadConfigLine(FILE *file, char *line) {
  int c = getc(file);
  while (c == ' ' || c == '\t') {
    c = getc(file);
  }
  int count = 0;
  for (;; c = getc(file)) {
    if (c == '\r') {
      finishCrLineEnd(file);
      break;
    }
    if (c == '\n' || c == TEXT_END || c == EOF) {
      break;
    }
    if (!isPrintableChar(c)) {
      printf("Bad character '%c' in config file line %d.\n", c, configLineNumber);
      return 0;
    }
    if (c == '#' && count == 0) {
      c = skipComment(file);
      break;
    }
    if (count >= MAX_LINE_CHARS) {
      printf("Config file line %d too long.\n", configLineNumber);
      return 0;
    }
    line[count++] = static_cast<char>(c);
  }
  while (count > 0 && line[count - 1] == ' ') {
    count--;
  }
  line[count] = '\0';
  if (c == TEXT_END) {
    discardRest(file);
  }
  return ferror(file) ? 0 : 1;
}

// Appends value in base 128, most significant group first, bit 8 set on all but the last octet.
static int appendSubidentifier(uint8_t *work, int count, long value) {
  if (value >= (1L << 21)) {
    work[count++] = static_cast<uint8_t>(0x80 | (value >> 21));
  }
  if (value >= (1L << 14)) {
    work[count++] = static_cast<uint8_t>(0x80 | ((value >> 14) & 0x7F));
  }
  if (value >= (1L << 7)) {
    work[count++] = static_cast<uint8_t>(0x80 | ((value >> 7) & 0x7F));
  }
  work[count++] = static_cast<uint8_t>(value & 0x7F);
  return count;
}

static int invalidValue() {
  printf("Invalid value in config file line %d.\n", configLineNumber);
  return 0;
}

static int invalidOidString() {
  printf("Invalid OID string in config file line %d.\n", configLineNumber);
  return 0;
}

static int isDigitChar(char c) {
  return c >= '0' && c <= '9';
}

int referenceEncodeDottedOid(OidRecord *record, const char *value) {
  uint8_t work[40] = {0x06, 0};
  int count = 2;
  int arcs = 0;
  long firstArc = 0;
  const char *p = value;
  for (;;) {
    if (count >= MAX_DOTTED_BEFORE_ARC) {
      printf("Excessively long OID in config file line %d.\n", configLineNumber);
      return 0;
    }
    // Exactly one space stands between arcs and none before the first.
    if (*p == ' ') {
      return invalidOidString();
    }
    long arc;
    if (sscanf(p, "%8ld", &arc) != 1 || arc < 0) {
      return invalidValue();
    }
    int digits = 0;
    while (isDigitChar(p[digits])) {
      digits++;
    }
    // Eight digits keep every arc below 2^27; a longer number is not read in part.
    if (digits > 8) {
      return invalidValue();
    }
    arcs++;
    if (arcs == 1) {
      firstArc = arc;
    } else if (arcs == 2) {
      // The first two arcs share one subidentifier: 40 x first + second.
      if (firstArc > 2 || (firstArc < 2 && arc > 39) || (firstArc == 2 && arc > 175)) {
        return invalidValue();
      }
      count = appendSubidentifier(work, count, firstArc * 40 + arc);
    } else {
      count = appendSubidentifier(work, count, arc);
    }
    p += digits;
    if (*p == '\0') {
      break;
    }
    if (*p != ' ') {
      return invalidOidString();
    }
    p++;
    if (*p == '\0') {
      break;
    }
  }
  // A single arc says nothing about the second one, which the first subidentifier needs.
  if (arcs < 2) {
    return invalidValue();
  }
  work[1] = static_cast<uint8_t>(count - 2);
  memcpy(record->encodedOid, work, static_cast<size_t>(count));
  record->encodedLength = count;
  return 1;
}

int referenceParseHexOid(OidRecord *record, const char *value) {
  int count = 0;
  const char *p = value;
  while (count < MAX_HEX_OCTETS) {
    unsigned int octet;
    if (sscanf(p, "%4x", &octet) != 1 || octet > 0xFF) {
      printf("Invalid hex value in config file line %d.\n", configLineNumber);
      return 0;
    }
    record->encodedOid[count++] = static_cast<uint8_t>(octet);
    // A group is two characters; one character before the end is not a group.
    if (p[1] == '\0') {
      printf("Invalid hex string in config file line %d.\n", configLineNumber);
      return 0;
    }
    if (p[2] == '\0') {
      break;
    }
    char separator = p[2];
    p += 3;
    if (separator != ' ') {
      printf("Invalid hex string in config file line %d.\n", configLineNumber);
      return 0;
    }
    if (*p == '\0') {
      break;
    }
  }
  record->encodedOid[count] = 0;
  record->encodedLength = count;
  if (count >= MAX_HEX_OCTETS) {
    printf("OID value in config file line %d too long.\n", configLineNumber);
    return 0;
  }
  return 1;
}

static void printMissingDefaultNotice() {
  puts("Cannot open config file 'quorvane.cfg', which should be in the same");
  puts("directory as the quorvane program, a standard system directory, or");
  puts("in a location pointed to by the QUORVANE_PATH environment variable.");
  puts("Operation will continue without the ability to display Object ");
  puts("Identifier information.");
  puts("");
  puts("If the config file is located elsewhere, you can set the environment");
  puts("variable QUORVANE_PATH to the directory that holds the file.");
}

static int reportNoDescription(int lineNumber) {
  printf("OID ending on config file line %d has no description attribute.\n", lineNumber);
  return 0;
}

// Begins a new record after current. 0 when the load must stop (a message has been printed).
static int startRecord(OidRecord **current, const OidRecord *placeholder, const char *value,
                       int *oldStyle) {
  if ((*current)->description == nullptr) {
    return reportNoDescription(configLineNumber - 1);
  }
  OidRecord *record = static_cast<OidRecord *>(calloc(1, sizeof(OidRecord)));
  if (record == nullptr) {
    puts("Out of memory.");
    return 0;
  }
  if (*current == placeholder) {
    oidTable = record;
  } else {
    (*current)->nextRecord = record;
  }
  *current = record;
  if (value[0] == '0' && value[1] == '6') {
    *oldStyle = 1;
    return referenceParseHexOid(record, value);
  }
  return referenceEncodeDottedOid(record, value);
}

// Each attribute may be given once per record.
static int reportDuplicate(const char *attribute) {
  printf("Duplicate OID %s in config file line %d.\n", attribute, configLineNumber);
  return 0;
}

static int setText(char **field, const char *text, const char *attribute) {
  if (*field != nullptr) {
    return reportDuplicate(attribute);
  }
  return dupText(field, text);
}

// Interprets one non-empty line for the current record. 0 when the load must stop.
static int interpretLine(const char *line, OidRecord **current, const OidRecord *placeholder,
                         int *oldStyle) {
  if (strncmp(line, "OID = ", 6) == 0) {
    return startRecord(current, placeholder, line + 6, oldStyle);
  }
  if (strncmp(line, "Description = ", 14) == 0) {
    return setText(&(*current)->description, line + 14, "description");
  }
  if (strncmp(line, "Comment = ", 10) == 0) {
    return setText(&(*current)->comment, line + 10, "comment");
  }
  if (strncmp(line, "Warning", 7) == 0) {
    if ((*current)->warning) {
      return reportDuplicate("warning");
    }
    (*current)->warning = 1;
    return 1;
  }
  printf("Unrecognised attribute '%s', line %d.\n", line, configLineNumber);
  return 0;
}

// 1 when nothing but a Ctrl-Z and what follows it is left: the last line has been read, and a
// line break at the very end does not begin a further line. 0 when more lines follow, -1 after a
// read error.
static int atTextEnd(FILE *file) {
  int c = getc(file);
  if (c == EOF) {
    return ferror(file) ? -1 : 1;
  }
  if (c == TEXT_END) {
    discardRest(file);
    return ferror(file) ? -1 : 1;
  }
  ungetc(c, file);
  return 0;
}

static void printOldStyleWarning() {
  printf(
      "\nWarning: Use of old-style hex OIDs detected in configuration file, please\n"
      "         update your quorvane configuration file.\n\n");
}

int referenceLoadOidConfig(const char *path, int isDefault) {
  FILE *file = openConfigFile(path);
  if (file == nullptr) {
    if (isDefault) {
      printMissingDefaultNotice();
      return 1;
    }
    printf("Cannot open config file '%s'.\n", path);
    return 0;
  }

  // Attribute lines ahead of the first record of a file go to the table's last record. With an
  // empty table they meet this stand-in, which has every attribute already and so refuses them
  // as duplicates.
  static char dummyText[] = "Dummy";
  OidRecord placeholder = {};
  placeholder.description = dummyText;
  placeholder.comment = dummyText;
  placeholder.warning = 1;
  OidRecord *current = &placeholder;
  for (OidRecord *record = oidTable; record != nullptr; record = record->nextRecord) {
    current = record;
  }
  int oldStyle = 0;
  configLineNumber = 1;

  char line[CONFIG_LINE_SIZE];
  int result = 1;
  for (;;) {
    if (!referenceReadConfigLine(file, line)) {
      result = 0;
      break;
    }
    if (line[0] != '\0' && !interpretLine(line, &current, &placeholder, &oldStyle)) {
      fclose(file);
      return 0;
    }
    int end = feof(file) ? 1 : atTextEnd(file);
    if (end < 0) {
      result = 0;
      break;
    }
    if (end > 0) {
      // Every record that a lookup can return must have its name.
      if (current->description == nullptr) {
        fclose(file);
        return reportNoDescription(configLineNumber);
      }
      break;
    }
    configLineNumber++;
  }
  fclose(file);
  if (oldStyle) {
    printOldStyleWarning();
  }
  return result;
}

// ---- Generated input ----

// splitmix64: the same sequence on every platform and library.
class Generator {
 public:
  explicit Generator(uint64_t seed) : state(seed) {}
  uint64_t next() {
    uint64_t z = (state += 0x9E3779B97F4A7C15u);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
    return z ^ (z >> 31);
  }
  // 0 to limit - 1.
  int below(int limit) { return static_cast<int>(next() % static_cast<uint64_t>(limit)); }
  bool chance(int percent) { return below(100) < percent; }
  template <size_t N>
  const char *pick(const char *const (&choices)[N]) {
    return choices[below(static_cast<int>(N))];
  }

 private:
  uint64_t state;
};

// Characters that a scan of a number treats in some way of its own, with the ordinary ones.
const char kValueAlphabet[] =
    "0123456789012345678901234567890123456789    ++--xXabcdefABCDEFgGzZ.,#=_"
    "\t\n\v\f\r\x01\x1A\x7F\x80\xA0\xFF";

char valueChar(Generator &g) {
  return kValueAlphabet[g.below(static_cast<int>(sizeof(kValueAlphabet) - 1))];
}

std::string digits(Generator &g, int count) {
  std::string text;
  for (int i = 0; i < count; i++) {
    text += static_cast<char>('0' + g.below(10));
  }
  return text;
}

// Arc values at the edges of the rules and of the base-128 octet counts.
const char *const kEdgeArcs[] = {"0",        "1",        "2",         "3",         "39",
                                 "40",       "127",      "128",       "175",       "176",
                                 "16383",    "16384",    "2097151",   "2097152",   "99999999",
                                 "00000000", "00000001", "000000001", "123456789", "0000000000"};

std::string arc(Generator &g) {
  if (g.chance(30)) {
    return g.pick(kEdgeArcs);
  }
  std::string text = digits(g, 1 + g.below(g.chance(80) ? 5 : 10));
  if (g.chance(10)) {
    text = std::string(static_cast<size_t>(1 + g.below(4)), '0') + text;
  }
  return text;
}

std::string dottedValue(Generator &g) {
  const char *const firsts[] = {"0", "1", "2", "2", "1", "3", "00", "9"};
  const char *const seconds[] = {"0", "5", "39", "40", "175", "176", "100", "16", "3"};
  std::string value = g.pick(firsts);
  value += ' ';
  value += g.chance(60) ? g.pick(seconds) : arc(g);
  int more = g.chance(10) ? g.below(45) : g.below(12);
  for (int i = 0; i < more; i++) {
    value += ' ';
    value += arc(g);
  }
  return value;
}

std::string hexGroup(Generator &g) {
  const char hex[] = "0123456789abcdefABCDEF";
  std::string group;
  int length = g.chance(90) ? 2 : 1 + g.below(5);
  for (int i = 0; i < length; i++) {
    group += hex[g.below(22)];
  }
  if (g.chance(3)) {
    group = std::string(g.chance(50) ? "0x" : "0X") + group;
  }
  if (g.chance(3)) {
    group = std::string(g.chance(50) ? "-" : "+") + group;
  }
  return group;
}

std::string hexValue(Generator &g) {
  std::string value = "06";
  int groups = g.chance(10) ? g.below(50) : g.below(14);
  for (int i = 0; i < groups; i++) {
    value += ' ';
    value += hexGroup(g);
  }
  return value;
}

// Spoils a value in one of the ways a hand or a tool might: a character more, less or other,
// spacing, signs, prefixes, overlong numbers, a cut.
std::string spoil(Generator &g, std::string value) {
  int edits = 1 + g.below(3);
  for (int i = 0; i < edits; i++) {
    size_t at =
        value.empty() ? 0 : static_cast<size_t>(g.below(static_cast<int>(value.size()) + 1));
    switch (g.below(10)) {
      case 0:
        value.insert(at, 1, valueChar(g));
        break;
      case 1:
        if (at < value.size()) {
          value.erase(at, 1);
        }
        break;
      case 2:
        if (at < value.size()) {
          value[at] = valueChar(g);
        }
        break;
      case 3:
        value.insert(at, g.chance(50) ? " " : "  ");
        break;
      case 4:
        value.insert(at, g.pick({"+", "-", "+0", "-0", "--", "+-"}));
        break;
      case 5:
        value.insert(at, g.pick({"0x", "0X", "0x0", "x"}));
        break;
      case 6:
        value.insert(at, digits(g, 1 + g.below(6)));
        break;
      case 7:
        value.insert(at, 1, g.pick({" ", "\t", "\n", "\v", "\f", "\r"})[0]);
        break;
      case 8:
        value.resize(at);
        break;
      default:
        value.insert(at, std::string(static_cast<size_t>(1 + g.below(4)), '0'));
        break;
    }
  }
  return value;
}

std::string randomValue(Generator &g) {
  std::string value;
  int length = g.chance(95) ? g.below(24) : g.below(520);
  for (int i = 0; i < length; i++) {
    value += valueChar(g);
  }
  return value;
}

std::string generatedValue(Generator &g) {
  switch (g.below(8)) {
    case 0:
      return dottedValue(g);
    case 1:
      return hexValue(g);
    case 2:
    case 3:
      return spoil(g, dottedValue(g));
    case 4:
    case 5:
      return spoil(g, hexValue(g));
    case 6:
      return randomValue(g);
    default:
      return spoil(g, randomValue(g));
  }
}

std::string shown(const std::string &text) {
  std::string out;
  for (unsigned char c : text) {
    if (c >= 0x20 && c < 0x7F && c != '\\') {
      out += static_cast<char>(c);
    } else {
      char escape[8];
      snprintf(escape, sizeof(escape), "\\x%02X", c);
      out += escape;
    }
  }
  return out;
}

// ---- The value parsers ----

using ValueParser = int (*)(OidRecord *, const char *);

struct ValueResult {
  int result;
  OidRecord record;
};

// Runs parse on each value, the message of value i carrying line number i + 1. The records start
// filled with a pattern, so that every octet a parser writes, on success or failure, shows.
std::vector<ValueResult> parseAll(ValueParser parse, const std::vector<std::string> &values,
                                  std::string *messages) {
  std::vector<ValueResult> results(values.size());
  CaptureStdout();
  for (size_t i = 0; i < values.size(); i++) {
    memset(&results[i].record, 0xA5, sizeof(OidRecord));
    configLineNumber = static_cast<int>(i + 1);
    results[i].result = parse(&results[i].record, values[i].c_str());
  }
  *messages = GetCapturedStdout();
  return results;
}

std::vector<std::string> messageLines(const std::string &messages) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < messages.size()) {
    size_t end = messages.find('\n', start);
    end = end == std::string::npos ? messages.size() : end + 1;
    lines.push_back(messages.substr(start, end - start));
    start = end;
  }
  return lines;
}

// Both parsers must agree on every value: result, every octet of the record, and the messages.
// Returns the number of values on which they differ (the first few are reported).
int compareParsers(ValueParser reference, ValueParser parser,
                   const std::vector<std::string> &values, const char *what) {
  std::string referenceMessages;
  std::string messages;
  std::vector<ValueResult> expected = parseAll(reference, values, &referenceMessages);
  std::vector<ValueResult> got = parseAll(parser, values, &messages);
  int differences = 0;
  for (size_t i = 0; i < values.size(); i++) {
    if (expected[i].result != got[i].result ||
        memcmp(&expected[i].record, &got[i].record, sizeof(OidRecord)) != 0) {
      if (++differences <= 10) {
        ADD_FAILURE() << what << ": value " << i + 1 << " \"" << shown(values[i]) << "\": result "
                      << got[i].result << ", reference " << expected[i].result
                      << " (or the records differ)";
      }
    }
  }
  std::vector<std::string> expectedLines = messageLines(referenceMessages);
  std::vector<std::string> gotLines = messageLines(messages);
  EXPECT_EQ(expectedLines.size(), gotLines.size()) << what;
  for (size_t i = 0; i < expectedLines.size() && i < gotLines.size(); i++) {
    if (expectedLines[i] != gotLines[i]) {
      differences++;
      ADD_FAILURE() << what << ": message " << shown(gotLines[i]) << ", reference "
                    << shown(expectedLines[i]);
      break;
    }
  }
  return differences;
}

void compareBothForms(const std::vector<std::string> &values, const char *what) {
  EXPECT_EQ(0, compareParsers(referenceEncodeDottedOid, encodeDottedOid, values, what));
  EXPECT_EQ(0, compareParsers(referenceParseHexOid, parseHexOid, values, what));
}

// Values chosen by hand for what the scans do: blanks of every kind before a number, signs
// counted in the width, "-0", "0x" prefixes with and without digits, numbers longer than the
// width, and the spacing and separator rules around them.
const char *const kHandValues[] = {
    "",
    " ",
    "  ",
    "0",
    "1",
    "2",
    "1 ",
    "1  ",
    "1 2",
    "1 2 ",
    "1  2",
    " 1 2",
    "1 2  3",
    "0 0",
    "0 39",
    "0 40",
    "1 39",
    "1 40",
    "2 175",
    "2 176",
    "3 0",
    "2 100 3",
    "2 175 1",
    "+1 2",
    "-1 2",
    "-0 0",
    "+0 0",
    "1 -0",
    "1 +0",
    "1 +5",
    "1 +39",
    "1 +40",
    "1 -5",
    "1 2 +3",
    "1 2 -3",
    "1 2 -0",
    "1 2 +12345678",
    "1 2 +1234567",
    "1 2 -1234567",
    "1 2 -12345678",
    "1 2 12345678",
    "1 2 99999999",
    "1 2 123456789",
    "1 2 000000001",
    "1 2 00000001",
    "1 2 0000000000000",
    "1 2 100000000",
    "\t1 2",
    "1 \t2",
    "1 \n2",
    "1 \v2",
    "1 \f2",
    "1 \r2",
    "1 2\t",
    "1 2\n",
    "\v1",
    "\f\f1 2",
    "\r\n1 2",
    "1 \t+2",
    "1 \t-0",
    "1 2 \t 3",
    "1 2 3.",
    "1.2",
    "2.5.4.3",
    "1,2",
    "1 2,3",
    "1 2 x",
    "1 2 3x",
    "x 1",
    "1 x",
    "0x1 2",
    "1 0x2",
    "1 2 0x5",
    "1 2 0X5",
    "1 2 3 0x",
    "+",
    "-",
    "+ 1",
    "- 1",
    "1 +",
    "1 -",
    "1 2 +",
    "1 2 ++3",
    "1 2 +-3",
    "1 2 -+3",
    "1 2 --3",
    "1 2 3 ",
    "1 2 3  ",
    "#1 2",
    "1 2 #",
    "\x01",
    "1 \x80",
    "1 2 \xFF",
    "06",
    "06 ",
    "06  ",
    "06 0",
    "06 03",
    "06 03 ",
    "06 03  ",
    "06 03 55 04 03",
    "06 03 55 4 03",
    "06 03 55 04 3",
    "06 03 55 0403",
    "06035504",
    "06,03",
    "06 03,55",
    "06 0x",
    "06 0X",
    "06 0x1",
    "06 0x1F",
    "06 0X1f",
    "06 0x12",
    "06 +0xF",
    "06 -0x",
    "06 -0x1",
    "06 +0x",
    "06 0xg",
    "06 0xx",
    "06 00x1",
    "06 -0",
    "06 +0",
    "06 -1",
    "06 +f",
    "06 +ff",
    "06 -ff",
    "06 fff",
    "06 ff",
    "06 FF",
    "06 100",
    "06 0100",
    "06 00ff",
    "06 1g",
    "06 g1",
    "06 gg",
    "06 x1",
    "06 -x1",
    "06 --1",
    "06 +-1",
    "06  3",
    "06  03",
    "06 \t3",
    "06 \t03",
    "06 \n3",
    "06 \v\f3",
    "06 \r3",
    "06 3 ",
    "06 3",
    "06 33 3",
    "06 3 33",
    "06 a",
    "06 A",
    "06 a ",
    "06 ab cd",
    "06 AB CD EF",
    "0x6 01",
    "06\t03",
    "06\x01",
    "06 \x80",
    "06 \xFF",
    "6 03",
    "60 3",
    "06 03 55 04 03 ",
    "06 03 55 04 03  ",
};

TEST(ConfigReaderEquivalence, HandChosenValues) {
  std::vector<std::string> values(std::begin(kHandValues), std::end(kHandValues));
  compareBothForms(values, "hand table");
}

// Values of many arcs and groups around the length limits of both forms, with signs, blanks and
// prefixes in the arc or group that meets a limit.
TEST(ConfigReaderEquivalence, ValuesAtTheLengthLimits) {
  const char *const lastArcs[] = {"1", "99999999", "+1", "-0", "\t1", "x", "0x1", "+", "00000001"};
  const char *const lastGroups[] = {"01", "1", "001", "-0", "+1", "0x1", "zz", "100", " 1"};
  std::vector<std::string> values;
  for (int arcs = 30; arcs <= 40; arcs++) {
    for (const char *big : {"1", "127", "16384", "2097152", "99999999"}) {
      for (const char *last : lastArcs) {
        std::string value = "1 2";
        for (int i = 2; i < arcs; i++) {
          value += ' ';
          value += (i % 3 == 0) ? big : "1";
        }
        values.push_back(value + " " + last);
        values.push_back(value + "  " + last);
      }
    }
  }
  for (int groups = 35; groups <= 42; groups++) {
    for (const char *last : lastGroups) {
      std::string value = "06 25";
      for (int i = 2; i < groups; i++) {
        value += " 01";
      }
      values.push_back(value + " " + last);
      values.push_back(value + " " + last + " ");
    }
  }
  compareBothForms(values, "length limits");
}

// Every value of one to three characters over the characters that matter to a scan.
TEST(ConfigReaderEquivalence, EveryShortValue) {
  const char alphabet[] = " \t\n\v\r+-0169aAfFgxX.\x80";
  const int size = static_cast<int>(sizeof(alphabet) - 1);
  std::vector<std::string> values;
  for (int length = 1; length <= 3; length++) {
    int combinations = 1;
    for (int i = 0; i < length; i++) {
      combinations *= size;
    }
    for (int n = 0; n < combinations; n++) {
      std::string tail;
      for (int i = 0, rest = n; i < length; i++, rest /= size) {
        tail += alphabet[rest % size];
      }
      values.push_back(tail);
      values.push_back("1 " + tail);
      values.push_back("1 2 " + tail);
      values.push_back("06 " + tail);
      values.push_back("06 03 " + tail);
    }
  }
  compareBothForms(values, "short values");
}

TEST(ConfigReaderEquivalence, GeneratedValues) {
  Generator g(20240611);
  const int batches = 10;
  const int perBatch = 40000;
  for (int batch = 0; batch < batches; batch++) {
    std::vector<std::string> values;
    for (int i = 0; i < perBatch; i++) {
      values.push_back(generatedValue(g));
    }
    compareBothForms(values, "generated values");
    if (HasFailure()) {
      return;
    }
  }
}

// ---- The line reader ----

struct LineResult {
  int result;
  std::string line;
  bool atEnd;
  bool failed;
  long position;
};

std::vector<LineResult> readEveryLine(FILE *file, std::string *messages) {
  std::vector<LineResult> lines;
  char line[CONFIG_LINE_SIZE];
  configLineNumber = 1;
  CaptureStdout();
  for (;;) {
    memset(line, 'x', sizeof(line));
    int result = referenceReadConfigLine(file, line);
    lines.push_back({result, result ? line : "", feof(file) != 0, ferror(file) != 0, ftell(file)});
    if (!result || feof(file) || lines.size() > 2000) {
      break;
    }
    configLineNumber++;
  }
  *messages = GetCapturedStdout();
  return lines;
}

// The same lines read in place from the text: its end stands where the file ends, or where a
// read failed (the reference's stream then reports an error, not its end).
std::vector<LineResult> readEveryLineInPlace(std::string bytes, int readFailed,
                                             std::string *messages) {
  std::vector<LineResult> lines;
  ConfigText text = configTextOf(&bytes[0], bytes.size(), readFailed);
  configLineNumber = 1;
  CaptureStdout();
  for (;;) {
    char *line = nullptr;
    int length = -1;
    int result = readConfigLine(&text, &line, &length);
    bool atEnd = text.atEnd && !readFailed;
    lines.push_back({result, result ? std::string(line, static_cast<size_t>(length)) : "", atEnd,
                     text.atEnd && readFailed, static_cast<long>(text.next - &bytes[0])});
    if (!result || atEnd || lines.size() > 2000) {
      break;
    }
    configLineNumber++;
  }
  *messages = GetCapturedStdout();
  return lines;
}

// A stream over bytes; the bytes must outlive it.
FILE *fileHolding(const std::string &bytes) {
  return fmemopen(const_cast<char *>(bytes.data()), bytes.size(), "rb");
}

// A read of bytes that fails, as a device might, once failAt bytes have been delivered.
struct FailingSource {
  std::string bytes;
  size_t position;
  size_t failAt;
};

ssize_t readFailing(void *cookie, char *buffer, size_t size) {
  FailingSource *source = static_cast<FailingSource *>(cookie);
  if (source->position >= source->failAt) {
    errno = EIO;
    return -1;
  }
  size_t count = std::min(size, std::min(source->failAt, source->bytes.size()) - source->position);
  memcpy(buffer, source->bytes.data() + source->position, count);
  source->position += count;
  return static_cast<ssize_t>(count);
}

FILE *failingFile(FailingSource *source) {
  cookie_io_functions_t functions = {readFailing, nullptr, nullptr, nullptr};
  return fopencookie(source, "r", functions);
}

int compareLineReaders(const std::string &bytes, size_t failAt) {
  std::string referenceMessages;
  std::string messages;
  std::vector<LineResult> expected;
  std::vector<LineResult> got;
  if (failAt == std::string::npos) {
    FILE *file = fileHolding(bytes);
    expected = readEveryLine(file, &referenceMessages);
    fclose(file);
    got = readEveryLineInPlace(bytes, 0, &messages);
  } else {
    FailingSource source = {bytes, 0, failAt};
    FILE *file = failingFile(&source);
    expected = readEveryLine(file, &referenceMessages);
    fclose(file);
    got = readEveryLineInPlace(bytes.substr(0, failAt), 1, &messages);
  }
  bool same = expected.size() == got.size() && referenceMessages == messages;
  for (size_t i = 0; same && i < expected.size(); i++) {
    const LineResult &a = expected[i];
    const LineResult &b = got[i];
    same = a.result == b.result && a.line == b.line && a.atEnd == b.atEnd && a.failed == b.failed &&
           (failAt != std::string::npos || a.position == b.position);
  }
  if (!same) {
    ADD_FAILURE() << "lines of \"" << shown(bytes) << "\" (read error after " << failAt
                  << "): messages " << shown(messages) << ", reference " << shown(referenceMessages)
                  << "; " << got.size() << " lines, reference " << expected.size();
    return 1;
  }
  return 0;
}

// Pieces of configuration text: attribute lines right and wrong, comments with bytes of every
// kind, blanks, line ends of the three kinds, Ctrl-Z, bad characters, lines near the length limit.
std::string textPiece(Generator &g) {
  switch (g.below(16)) {
    case 0:
      return "OID = " + dottedValue(g);
    case 1:
      return "OID = " + (g.chance(50) ? hexValue(g) : spoil(g, dottedValue(g)));
    case 2:
    case 3:
      return std::string("Description = ") + g.pick({"commonName", " spaced", "a#b", "x", "=", ""});
    case 4:
      return std::string("Comment = ") + g.pick({"X.520", "  lead", "tail  ", "#", ""});
    case 5:
      return g.pick({"Warning", "Warnings", "Warning = yes", "warning", "Warn"});
    case 6: {
      std::string comment = "#";
      int length = g.below(30);
      for (int i = 0; i < length; i++) {
        comment += static_cast<char>(g.chance(80) ? 0x20 + g.below(95) : g.below(256));
      }
      return comment;
    }
    case 7:
      return g.pick({"\n", "\r\n", "\r", "\n\n", "\r\r", "\n\r"});
    case 8:
      return g.pick({" ", "\t", "  \t ", " \t"});
    case 9:
      return std::string(1, static_cast<char>(g.pick(
                                {"\x1A", "\x00", "\x01", "\x7F", "\x80", "\xFF", "\t", "#"})[0]));
    case 10:
      return std::string(static_cast<size_t>(505 + g.below(12)), g.chance(70) ? 'a' : ' ');
    case 11:
      return g.pick({"description = x", "OID =", "OID = ", "Comment =", "x"});
    default:
      return g.pick({"\n", "\r\n", "\n", "\r"});
  }
}

std::string generatedText(Generator &g, int pieces) {
  std::string text;
  for (int i = 0; i < pieces; i++) {
    text += textPiece(g);
  }
  return text;
}

TEST(ConfigReaderEquivalence, LinesOfGeneratedText) {
  Generator g(77);
  int differences = 0;
  for (int i = 0; i < 20000 && differences == 0; i++) {
    differences += compareLineReaders(generatedText(g, 1 + g.below(20)), std::string::npos);
  }
  EXPECT_EQ(0, differences);
}

// A read error stops the reading where it stands, the line read so far included.
TEST(ConfigReaderEquivalence, LinesUpToAReadError) {
  Generator g(78);
  int differences = 0;
  for (int i = 0; i < 3000 && differences == 0; i++) {
    std::string text = generatedText(g, 1 + g.below(12));
    differences +=
        compareLineReaders(text, static_cast<size_t>(g.below(static_cast<int>(text.size()) + 1)));
  }
  EXPECT_EQ(0, differences);
}

// ---- Whole files ----

struct RecordCopy {
  std::vector<uint8_t> encoded;
  int32_t length;
  std::string description;
  std::string comment;
  bool hasDescription;
  bool hasComment;
  int32_t warning;

  bool operator==(const RecordCopy &other) const {
    return encoded == other.encoded && length == other.length && description == other.description &&
           comment == other.comment && hasDescription == other.hasDescription &&
           hasComment == other.hasComment && warning == other.warning;
  }
};

std::vector<RecordCopy> copyTable() {
  std::vector<RecordCopy> copies;
  for (const OidRecord *r = oidTable; r != nullptr; r = r->nextRecord) {
    copies.push_back({std::vector<uint8_t>(r->encodedOid, r->encodedOid + sizeof(r->encodedOid)),
                      r->encodedLength, r->description ? r->description : "",
                      r->comment ? r->comment : "", r->description != nullptr,
                      r->comment != nullptr, r->warning});
  }
  return copies;
}

struct LoadOutcome {
  std::vector<int> results;
  std::string messages;
  int lastLineNumber;
  std::vector<RecordCopy> table;
};

using Loader = int (*)(const char *, int);

// Loads the files in order into a table that starts empty or with one record of its own, as
// a run loads its -c files and then the default one.
LoadOutcome loadFiles(Loader load, const std::vector<std::string> &paths, bool startWithRecord,
                      int isDefault) {
  freeOidTable();
  if (startWithRecord) {
    OidRecord *record = static_cast<OidRecord *>(calloc(1, sizeof(OidRecord)));
    const uint8_t encoded[] = {0x06, 0x01, 0x2A};
    memcpy(record->encodedOid, encoded, sizeof(encoded));
    record->encodedLength = 3;
    EXPECT_EQ(1, dupText(&record->description, "iso member-body"));
    oidTable = record;
  }
  LoadOutcome outcome;
  CaptureStdout();
  for (const std::string &path : paths) {
    outcome.results.push_back(load(path.c_str(), isDefault));
  }
  outcome.messages = GetCapturedStdout();
  outcome.lastLineNumber = configLineNumber;
  outcome.table = copyTable();
  freeOidTable();
  return outcome;
}

std::string tempPath(const std::string &name) {
  return ::testing::TempDir() + "config_equivalence_" + std::to_string(getpid()) + "_" + name;
}

std::string writeFile(const std::string &name, const std::string &bytes) {
  std::string path = tempPath(name);
  FILE *file = fopen(path.c_str(), "wb");
  EXPECT_NE(nullptr, file);
  fwrite(bytes.data(), 1, bytes.size(), file);
  fclose(file);
  return path;
}

int compareLoads(const std::vector<std::string> &paths, bool startWithRecord, int isDefault,
                 const std::string &what) {
  LoadOutcome expected = loadFiles(referenceLoadOidConfig, paths, startWithRecord, isDefault);
  LoadOutcome got = loadFiles(loadOidConfig, paths, startWithRecord, isDefault);
  if (expected.results == got.results && expected.messages == got.messages &&
      expected.lastLineNumber == got.lastLineNumber && expected.table == got.table) {
    return 0;
  }
  ADD_FAILURE() << what << ": messages \"" << shown(got.messages) << "\", reference \""
                << shown(expected.messages) << "\"; " << got.table.size() << " records, reference "
                << expected.table.size() << "; last line " << got.lastLineNumber << ", reference "
                << expected.lastLineNumber;
  return 1;
}

// A dotted value that keeps every rule: first arcs in range, at most eight digits an arc, few
// enough arcs.
std::string soundDottedValue(Generator &g) {
  int first = g.below(3);
  int second = g.below(first == 2 ? 176 : 40);
  std::string value = std::to_string(first) + " " + std::to_string(second);
  int more = g.below(12);
  for (int i = 0; i < more; i++) {
    value += ' ';
    value += g.chance(20) ? g.pick({"127", "128", "16384", "2097152", "99999999", "00000007"})
                          : digits(g, 1 + g.below(6));
  }
  return value;
}

std::string soundHexValue(Generator &g) {
  const char hex[] = "0123456789abcdefABCDEF";
  std::string value = "06";
  int groups = g.below(20);
  for (int i = 0; i < groups; i++) {
    value += ' ';
    value += hex[g.below(22)];
    value += hex[g.below(22)];
  }
  return value;
}

// Records right in the proportion given by soundPercent, so that loads go on for many lines,
// with a defect now and then.
std::string generatedFile(Generator &g, int records, int soundPercent) {
  std::string text;
  if (g.chance(30)) {
    text += "# generated\n";
  }
  const char *const ends[] = {"\n", "\n", "\n", "\r\n", "\r"};
  for (int i = 0; i < records; i++) {
    bool sound = g.chance(soundPercent);
    if (!sound && g.chance(50)) {
      text += generatedText(g, 1 + g.below(4));
    }
    const char *end = g.pick(ends);
    std::string value = g.chance(90) ? soundDottedValue(g) : soundHexValue(g);
    if (!sound) {
      value = g.chance(50) ? dottedValue(g) : spoil(g, value);
    }
    text += "OID = " + value + end;
    if (sound || g.chance(90)) {
      text += std::string(g.chance(5) ? "  " : "") + "Description = name" + std::to_string(i) + end;
    }
    if (g.chance(40)) {
      text += "Comment = comment " + std::to_string(i) + (g.chance(5) ? "  " : "") + end;
    }
    if (g.chance(10)) {
      text += std::string("Warning") + end;
    }
    if (g.chance(30)) {
      text += g.chance(80) ? end : "# note\n";
    }
  }
  if (g.chance(20) && !text.empty()) {
    text.pop_back();
  }
  if (g.chance(5)) {
    text += "\x1A" + generatedText(g, 2);
  }
  return text;
}

TEST(ConfigReaderEquivalence, GeneratedFiles) {
  Generator g(4242);
  int differences = 0;
  for (int i = 0; i < 4000 && differences == 0; i++) {
    std::string text =
        g.chance(70) ? generatedFile(g, g.below(10), 90) : generatedText(g, g.below(30));
    std::string path = writeFile("one.cfg", text);
    differences += compareLoads({path}, g.chance(50), 0, "file \"" + shown(text) + "\"");
    remove(path.c_str());
  }
  EXPECT_EQ(0, differences);
}

// A -c file and then a default file: appending, the current record carried into the second file,
// the line numbers begun again.
TEST(ConfigReaderEquivalence, GeneratedFilesOneAfterAnother) {
  Generator g(4343);
  int differences = 0;
  for (int i = 0; i < 1000 && differences == 0; i++) {
    std::string first = generatedFile(g, g.below(5), 95);
    std::string second =
        g.chance(50) ? generatedFile(g, g.below(5), 90) : generatedText(g, g.below(8));
    std::vector<std::string> paths = {writeFile("first.cfg", first),
                                      writeFile("second.cfg", second)};
    differences += compareLoads(paths, g.chance(30), g.below(2),
                                "files \"" + shown(first) + "\" and \"" + shown(second) + "\"");
    for (const std::string &path : paths) {
      remove(path.c_str());
    }
  }
  EXPECT_EQ(0, differences);
}

// Large files, read in several blocks, with a line end, a comment, a Ctrl-Z, a bad character or a
// defect placed on and around each place where one block ends and the next begins.
TEST(ConfigReaderEquivalence, LargeFilesAcrossBlockEnds) {
  Generator g(5151);
  const char *const features[] = {"\r\n", "\r",   "\n",   "\x1A",          "#\r\n",
                                  "\t",   "\x80", "  \n", "OID = 1 2 x\n", "Description = late\n"};
  int differences = 0;
  for (int feature = 0; feature < 10 && differences == 0; feature++) {
    for (int blockEnd : {4096, 16384, 32768, 65536}) {
      for (int shift = -3; shift <= 2 && differences == 0; shift++) {
        std::string text = "# large\n";
        while (text.size() < static_cast<size_t>(blockEnd - 600)) {
          text += "OID = 1 3 6 1 4 1 " + std::to_string(text.size()) + "\nDescription = filler\n\n";
        }
        // A comment that brings the feature to the block end plus shift.
        size_t target = static_cast<size_t>(blockEnd + shift);
        std::string pad = "#";
        while (text.size() + pad.size() + 1 < target) {
          pad += 'p';
        }
        text += pad + "\n";
        text += features[feature];
        text += "OID = 2 5 4 3\nDescription = commonName\n";
        text += generatedFile(g, 20, 90);
        std::string path = writeFile("large.cfg", text);
        differences += compareLoads(
            {path}, false, 0,
            "large file with \"" + shown(features[feature]) + "\" at " + std::to_string(target));
        remove(path.c_str());
      }
    }
  }
  for (int i = 0; i < 40 && differences == 0; i++) {
    // Sound records up to a last one that may be spoiled.
    std::string text = generatedFile(g, 500 + g.below(3000), 100) + generatedFile(g, 3, 50);
    std::string path = writeFile("large.cfg", text);
    differences += compareLoads({path}, g.chance(50), 0, "large generated file");
    remove(path.c_str());
  }
  EXPECT_EQ(0, differences);
}

TEST(ConfigReaderEquivalence, MissingFiles) {
  std::vector<std::string> paths = {tempPath("no-such.cfg")};
  EXPECT_EQ(0, compareLoads(paths, false, 0, "missing -c file"));
  EXPECT_EQ(0, compareLoads(paths, true, 1, "missing default file"));
}

// The shipped database, copied beside the program by the build, when it is there.
TEST(ConfigReaderEquivalence, ShippedDatabase) {
  char program[4096];
  ssize_t length = readlink("/proc/self/exe", program, sizeof(program) - 1);
  ASSERT_GT(length, 0);
  program[length] = '\0';
  std::string directory(program);
  directory = directory.substr(0, directory.rfind('/'));
  std::string path = directory.substr(0, directory.rfind('/')) + "/quorvane.cfg";
  FILE *file = fopen(path.c_str(), "rb");
  if (file == nullptr) {
    GTEST_SKIP() << "no " << path;
  }
  fclose(file);
  EXPECT_EQ(0, compareLoads({path}, false, 1, "shipped database"));
  EXPECT_EQ(0, compareLoads({path, path}, true, 0, "shipped database twice"));
}

}  // namespace

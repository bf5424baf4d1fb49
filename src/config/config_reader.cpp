// The OID configuration file reader: records of "OID = ", "Description = ", "Comment = " and
// "Warning" lines, appended to oidTable.
#include "config/config_reader.h"

#include <sys/stat.h>

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "output/json/json_writer.h"
#include "output/report.h"

// A fault of the configuration file that stops the run, its line named: a line of text, printed
// as it is formatted (a NUL character of the file included), or with --json the run's fatal stop.
static void reportConfigFault(const char *format, ...) {
  va_list args;
  va_start(args, format);
  if (!jsonActive()) {
    vprintf(format, args);
    va_end(args);
    fputs(".\n", stdout);
    return;
  }
  va_list again;
  va_copy(again, args);
  int length = vsnprintf(nullptr, 0, format, args);
  va_end(args);
  std::string text(length > 0 ? static_cast<size_t>(length) : 0, '\0');
  vsnprintf(&text[0], text.size() + 1, format, again);
  va_end(again);
  reportFatal(F_CONFIG_INVALID, FindingArgs{0, text.c_str()});
}

int configLineNumber = 0;

// Ctrl-Z ends the text of a file; whatever follows it is never read.
constexpr int TEXT_END = 26;
// Characters a line may hold after its leading blanks.
constexpr int MAX_LINE_CHARS = CONFIG_LINE_SIZE - 1;
// A load reads its file in blocks of this size.
constexpr size_t CONFIG_BLOCK_SIZE = 16384;

// An encoding of more octets than this (tag and length octets counted) takes no further arc.
constexpr int MAX_DOTTED_BEFORE_ARC = 36;
// The hex form may hold fewer octets than this.
constexpr int MAX_HEX_OCTETS = 39;

static int isPrintableChar(int c) {
  return c >= 0x20 && c <= 0x7E;
}

// The characters of a configuration file as the line reader takes them, through a block that is
// filled from the stream a whole block at a time: taking them one call each from the stream costs
// more than all the rest of a load.
struct ConfigText {
  FILE *file;
  unsigned char *block;
  size_t blockSize;
  const unsigned char *next;  // characters of the block not yet taken
  const unsigned char *end;
  int ended;   // a character was asked for at the end of the file
  int failed;  // a character was asked for where the stream reported a read error
};

static ConfigText startText(FILE *file, unsigned char *block, size_t blockSize) {
  ConfigText text = {};
  text.file = file;
  text.block = block;
  text.blockSize = blockSize;
  text.next = block;
  text.end = block;
  return text;
}

static int refillText(ConfigText *text) {
  size_t count = 0;
  if (!ferror(text->file) && !feof(text->file)) {
    count = fread(text->block, 1, text->blockSize, text->file);
  }
  if (count == 0) {
    // What was read before an error is taken first; the error counts where it stands.
    if (ferror(text->file)) {
      text->failed = 1;
    } else {
      text->ended = 1;
    }
    return EOF;
  }
  text->next = text->block + 1;
  text->end = text->block + count;
  return text->block[0];
}

static int takeChar(ConfigText *text) {
  if (text->next < text->end) {
    return *text->next++;
  }
  return refillText(text);
}

// Gives back the character just taken (never EOF); it is the next one taken.
static void giveBack(ConfigText *text) {
  text->next--;
}

// After a CR a following LF belongs to the same line end; anything else begins the next line.
static void finishCrLineEnd(ConfigText *text) {
  int next = takeChar(text);
  if (next != '\n' && next != EOF) {
    giveBack(text);
  }
}

static void discardRest(ConfigText *text) {
  while (takeChar(text) != EOF) {
  }
}

static int endsLine(int c) {
  return c == '\r' || c == '\n' || c == TEXT_END;
}

// Passes over a comment line without looking at its characters. Returns the character that
// ended it.
static int skipComment(ConfigText *text) {
  int c;
  do {
    while (text->next < text->end && !endsLine(*text->next)) {
      text->next++;
    }
    c = takeChar(text);
  } while (!endsLine(c) && c != EOF);
  if (c == '\r') {
    finishCrLineEnd(text);
  }
  return c;
}

// 1 when each of the eight characters packed in word is printable: none is below 0x20 (the
// subtraction borrows into the high bit of such a byte) and none is 0x7F or above (the addition
// carries into it, or it is set already).
static int allPrintable(uint64_t word) {
  const uint64_t ones = 0x0101010101010101u;
  const uint64_t highBits = 0x8080808080808080u;
  uint64_t belowSpace = (word - 0x20 * ones) & ~word & highBits;
  uint64_t aboveTilde = ((word + ones) | word) & highBits;
  return (belowSpace | aboveTilde) == 0;
}

// Stores the printable characters that follow in the block while the line has room, as the
// loop below would store them one by one, and returns the new count. A '#' among them is text,
// since at least one character stands before it.
static int storePrintableRun(ConfigText *text, char *line, int count) {
  const unsigned char *p = text->next;
  const unsigned char *end = text->end;
  if (end - p > MAX_LINE_CHARS - count) {
    end = p + (MAX_LINE_CHARS - count);
  }
  while (end - p >= 8) {
    uint64_t word;
    memcpy(&word, p, sizeof(word));
    if (!allPrintable(word)) {
      break;
    }
    memcpy(line + count, p, sizeof(word));
    p += sizeof(word);
    count += static_cast<int>(sizeof(word));
  }
  while (p < end && isPrintableChar(*p)) {
    line[count++] = static_cast<char>(*p++);
  }
  text->next = p;
  return count;
}

// Reads one line into line (the rules of readConfigLine). Its length, or -1 for a bad line or a
// read error.
static int readLineFrom(ConfigText *text, char *line) {
  int c = takeChar(text);
  while (c == ' ' || c == '\t') {
    c = takeChar(text);
  }
  int count = 0;
  for (;; c = takeChar(text)) {
    if (c == '\r') {
      finishCrLineEnd(text);
      break;
    }
    if (c == '\n' || c == TEXT_END || c == EOF) {
      break;
    }
    if (!isPrintableChar(c)) {
      reportConfigFault("Bad character '%c' in config file line %d", c, configLineNumber);
      return -1;
    }
    if (c == '#' && count == 0) {
      c = skipComment(text);
      break;
    }
    if (count >= MAX_LINE_CHARS) {
      reportConfigFault("Config file line %d too long", configLineNumber);
      return -1;
    }
    line[count++] = static_cast<char>(c);
    count = storePrintableRun(text, line, count);
  }
  while (count > 0 && line[count - 1] == ' ') {
    count--;
  }
  line[count] = '\0';
  if (c == TEXT_END) {
    discardRest(text);
  }
  return text->failed ? -1 : count;
}

int readConfigLine(FILE *file, char *line) {
  // One character at a time, so that the stream stands at the next line when this one is read;
  // a character given back after a CR goes back to the stream.
  unsigned char block[1];
  ConfigText text = startText(file, block, sizeof(block));
  int length = readLineFrom(&text, line);
  if (text.next < text.end) {
    ungetc(*text.next, file);
  }
  return length >= 0 ? 1 : 0;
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
  reportConfigFault("Invalid value in config file line %d", configLineNumber);
  return 0;
}

static int invalidOidString() {
  reportConfigFault("Invalid OID string in config file line %d", configLineNumber);
  return 0;
}

static int isDigitChar(char c) {
  return c >= '0' && c <= '9';
}

// Numbers are read as the C library's scans of "%8ld" and "%4x" read them, so that every value
// keeps the meaning it has always had: blanks before the number are passed over, then a sign may
// stand, counted in the width, and at least one digit must follow.
static int isScanBlank(char c) {
  return c == ' ' || (c >= '\t' && c <= '\r');
}

static int hexDigitValue(char c) {
  if (c >= '0' && c <= '9') {
    return c - '0';
  }
  if (c >= 'a' && c <= 'f') {
    return c - 'a' + 10;
  }
  if (c >= 'A' && c <= 'F') {
    return c - 'A' + 10;
  }
  return -1;
}

// Width of a dotted arc's number, its sign included.
constexpr int ARC_SCAN_WIDTH = 8;
// Width of a hexadecimal group, its sign and a "0x" prefix included.
constexpr int HEX_SCAN_WIDTH = 4;

// A decimal number of at most eight characters at p. 1 with the number, 0 when none stands there.
static int scanArc(const char *p, long *number) {
  while (isScanBlank(*p)) {
    p++;
  }
  int width = ARC_SCAN_WIDTH;
  int negative = *p == '-';
  if (*p == '+' || *p == '-') {
    p++;
    width--;
  }
  long value = 0;
  int digits = 0;
  while (digits < width && isDigitChar(p[digits])) {
    value = value * 10 + (p[digits] - '0');
    digits++;
  }
  if (digits == 0) {
    return 0;
  }
  *number = negative ? -value : value;
  return 1;
}

// A hexadecimal number of at most four characters at p; a "0x" or "0X" after the sign is passed
// over, and its "0" alone is a number. A negative number wraps around as an unsigned one. 1 with
// the number, 0 when none stands there.
static int scanHexGroup(const char *p, unsigned int *number) {
  while (isScanBlank(*p)) {
    p++;
  }
  int width = HEX_SCAN_WIDTH;
  int negative = *p == '-';
  if (*p == '+' || *p == '-') {
    p++;
    width--;
  }
  int digits = 0;
  if (width > 0 && *p == '0') {
    p++;
    width--;
    digits++;
    if (width > 0 && (*p == 'x' || *p == 'X')) {
      p++;
      width--;
    }
  }
  unsigned int value = 0;
  for (; width > 0 && hexDigitValue(*p) >= 0; p++, width--) {
    value = value * 16 + static_cast<unsigned int>(hexDigitValue(*p));
    digits++;
  }
  if (digits == 0) {
    return 0;
  }
  *number = negative ? 0u - value : value;
  return 1;
}

int encodeDottedOid(OidRecord *record, const char *value) {
  uint8_t work[40] = {0x06, 0};
  int count = 2;
  int arcs = 0;
  long firstArc = 0;
  const char *p = value;
  for (;;) {
    if (count >= MAX_DOTTED_BEFORE_ARC) {
      reportConfigFault("Excessively long OID in config file line %d", configLineNumber);
      return 0;
    }
    // Exactly one space stands between arcs and none before the first.
    if (*p == ' ') {
      return invalidOidString();
    }
    // An arc that begins with a digit is its digits; the scan is needed only for what else may
    // stand there.
    long arc = 0;
    int digits = 0;
    for (; isDigitChar(p[digits]); digits++) {
      if (digits < ARC_SCAN_WIDTH) {
        arc = arc * 10 + (p[digits] - '0');
      }
    }
    if (digits == 0 && (!scanArc(p, &arc) || arc < 0)) {
      return invalidValue();
    }
    // Eight digits keep every arc below 2^27; a longer number is not read in part.
    if (digits > ARC_SCAN_WIDTH) {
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

int parseHexOid(OidRecord *record, const char *value) {
  int count = 0;
  const char *p = value;
  while (count < MAX_HEX_OCTETS) {
    unsigned int octet;
    if (!scanHexGroup(p, &octet) || octet > 0xFF) {
      reportConfigFault("Invalid hex value in config file line %d", configLineNumber);
      return 0;
    }
    record->encodedOid[count++] = static_cast<uint8_t>(octet);
    // A group is two characters; one character before the end is not a group.
    if (p[1] == '\0') {
      reportConfigFault("Invalid hex string in config file line %d", configLineNumber);
      return 0;
    }
    if (p[2] == '\0') {
      break;
    }
    char separator = p[2];
    p += 3;
    if (separator != ' ') {
      reportConfigFault("Invalid hex string in config file line %d", configLineNumber);
      return 0;
    }
    if (*p == '\0') {
      break;
    }
  }
  record->encodedOid[count] = 0;
  record->encodedLength = count;
  if (count >= MAX_HEX_OCTETS) {
    reportConfigFault("OID value in config file line %d too long", configLineNumber);
    return 0;
  }
  return 1;
}

// With --json the notices below go with the findings of the first object instead.
static void printMissingDefaultNotice() {
  if (jsonActive()) {
    jsonHoldNotice(F_CONFIG_MISSING, findingInfo(F_CONFIG_MISSING).message);
    return;
  }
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
  reportConfigFault("OID ending on config file line %d has no description attribute", lineNumber);
  return 0;
}

// Begins a new record after current. 0 when the load must stop (a message has been printed).
static int startRecord(OidRecord **current, const OidRecord *placeholder, const char *value,
                       int *oldStyle) {
  if ((*current)->description == nullptr) {
    return reportNoDescription(configLineNumber - 1);
  }
  OidRecord *record = newOidRecord();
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
    return parseHexOid(record, value);
  }
  return encodeDottedOid(record, value);
}

// Each attribute may be given once per record.
static int reportDuplicate(const char *attribute) {
  reportConfigFault("Duplicate OID %s in config file line %d", attribute, configLineNumber);
  return 0;
}

static int setText(char **field, const char *text, size_t length, const char *attribute) {
  if (*field != nullptr) {
    return reportDuplicate(attribute);
  }
  return storeOidText(field, text, length);
}

// Interprets one non-empty line of length characters for the current record. 0 when the load
// must stop.
static int interpretLine(const char *line, int length, OidRecord **current,
                         const OidRecord *placeholder, int *oldStyle) {
  if (strncmp(line, "OID = ", 6) == 0) {
    return startRecord(current, placeholder, line + 6, oldStyle);
  }
  if (strncmp(line, "Description = ", 14) == 0) {
    return setText(&(*current)->description, line + 14, static_cast<size_t>(length - 14),
                   "description");
  }
  if (strncmp(line, "Comment = ", 10) == 0) {
    return setText(&(*current)->comment, line + 10, static_cast<size_t>(length - 10), "comment");
  }
  if (strncmp(line, "Warning", 7) == 0) {
    if ((*current)->warning) {
      return reportDuplicate("warning");
    }
    (*current)->warning = 1;
    return 1;
  }
  reportConfigFault("Unrecognised attribute '%s', line %d", line, configLineNumber);
  return 0;
}

// 1 when nothing but a Ctrl-Z and what follows it is left: the last line has been read, and a
// line break at the very end does not begin a further line. 0 when more lines follow, -1 after a
// read error.
static int atTextEnd(ConfigText *text) {
  int c = takeChar(text);
  if (c == EOF) {
    return text->failed ? -1 : 1;
  }
  if (c == TEXT_END) {
    discardRest(text);
    return text->failed ? -1 : 1;
  }
  giveBack(text);
  return 0;
}

static void printOldStyleWarning() {
  if (jsonActive()) {
    jsonHoldNotice(F_CONFIG_OLD_STYLE, findingInfo(F_CONFIG_OLD_STYLE).message);
    return;
  }
  printf(
      "\nWarning: Use of old-style hex OIDs detected in configuration file, please\n"
      "         update your quorvane configuration file.\n\n");
}

FILE *openConfigFile(const char *path) {
  struct stat status;
  if (stat(path, &status) == 0 && S_ISDIR(status.st_mode)) {
    return nullptr;
  }
  return fopen(path, "rb");
}

int loadOidConfig(const char *path, int isDefault) {
  FILE *file = openConfigFile(path);
  if (file == nullptr) {
    if (isDefault) {
      printMissingDefaultNotice();
      return 1;
    }
    reportFatal(F_CONFIG_UNREADABLE, FindingArgs{0, path});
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

  unsigned char block[CONFIG_BLOCK_SIZE];
  ConfigText text = startText(file, block, sizeof(block));
  char line[CONFIG_LINE_SIZE];
  int result = 1;
  for (;;) {
    int length = readLineFrom(&text, line);
    if (length < 0) {
      result = 0;
      break;
    }
    if (length > 0 && !interpretLine(line, length, &current, &placeholder, &oldStyle)) {
      fclose(file);
      return 0;
    }
    int end = text.ended ? 1 : atTextEnd(&text);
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

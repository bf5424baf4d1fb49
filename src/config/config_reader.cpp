// The OID configuration file reader: records of "OID = ", "Description = ", "Comment = " and
// "Warning" lines, appended to oidTable.
#include "config/config_reader.h"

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

// An encoding of more octets than this (tag and length octets counted) takes no further arc.
constexpr int MAX_DOTTED_BEFORE_ARC = 36;
// The hex form may hold fewer octets than this.
constexpr int MAX_HEX_OCTETS = 39;

static int isPrintableChar(int c) {
  return c >= 0x20 && c <= 0x7E;
}

static int endsLine(int c) {
  return c == '\r' || c == '\n' || c == TEXT_END;
}

ConfigText configTextOf(char *characters, size_t length, int readFailed) {
  ConfigText text = {};
  text.next = characters;
  text.end = characters + length;
  text.readFailed = readFailed;
  return text;
}

// The high bit of each of the eight characters packed in word that is not printable: below 0x20
// (the subtraction borrows into the high bit of such a byte) or 0x7F and above (the addition
// carries into it, or it is set already). A borrow or carry reaches only the bytes after the
// first such character, so the lowest bit set marks the first.
static uint64_t unprintableBits(uint64_t word) {
  const uint64_t ones = 0x0101010101010101u;
  const uint64_t highBits = 0x8080808080808080u;
  uint64_t belowSpace = (word - 0x20 * ones) & ~word & highBits;
  uint64_t aboveTilde = ((word + ones) | word) & highBits;
  return belowSpace | aboveTilde;
}

// How many characters of the word read at p come before the first one marked in bits (not 0).
static int charsBeforeMark(const char *p, uint64_t bits) {
#if defined(__GNUC__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  (void)p;
  return __builtin_ctzll(bits) / 8;
#else
  (void)bits;
  int count = 0;
  while (isPrintableChar(static_cast<unsigned char>(p[count]))) {
    count++;
  }
  return count;
#endif
}

// The first character from p on that is not printable, or end: eight at a time.
static char *skipPrintable(char *p, const char *end) {
  while (end - p >= 8) {
    uint64_t word;
    memcpy(&word, p, sizeof(word));
    uint64_t bits = unprintableBits(word);
    if (bits != 0) {
      return p + charsBeforeMark(p, bits);
    }
    p += sizeof(word);
  }
  while (p < end && isPrintableChar(static_cast<unsigned char>(*p))) {
    p++;
  }
  return p;
}

// The character at p, or EOF at the end (which is then reached).
static int charAt(ConfigText *text, const char *p) {
  if (p < text->end) {
    return static_cast<unsigned char>(*p);
  }
  text->atEnd = 1;
  return EOF;
}

// Passes over the line end c at p (CR LF is one) and returns where the next line begins. After a
// Ctrl-Z nothing more is read.
static char *passLineEnd(ConfigText *text, char *p, int c) {
  if (c == '\r') {
    p++;
    if (charAt(text, p) == '\n') {
      p++;
    }
  } else if (c == '\n') {
    p++;
  } else if (c == TEXT_END) {
    p = text->end;
    text->atEnd = 1;
  }
  return p;
}

int readConfigLine(ConfigText *text, char **line, int *length) {
  char *p = text->next;
  while (p < text->end && (*p == ' ' || *p == '\t')) {
    p++;
  }
  char *first = p;
  p = skipPrintable(p, text->end);
  int count = static_cast<int>(p - first);
  if (count > 0 && *first == '#') {
    // A comment's characters are not looked at: any of them may stand there.
    while (p < text->end && !endsLine(*p)) {
      p++;
    }
    count = 0;
  } else if (count > MAX_LINE_CHARS) {
    // The line is refused at its first character too many; what follows it is not read.
    text->next = first + MAX_LINE_CHARS + 1;
    reportConfigFault("Config file line %d too long", configLineNumber);
    return 0;
  } else if (p < text->end && !endsLine(*p)) {
    int c = static_cast<unsigned char>(*p);
    text->next = p + 1;
    reportConfigFault("Bad character '%c' in config file line %d", c, configLineNumber);
    return 0;
  }
  text->next = passLineEnd(text, p, charAt(text, p));
  while (count > 0 && first[count - 1] == ' ') {
    count--;
  }
  *line = first;
  *length = count;
  return text->atEnd && text->readFailed ? 0 : 1;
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
  // Only the octets of the encoding are stored: the rest of the record stays as it was.
  uint8_t work[sizeof(record->encodedOid)];
  work[0] = 0x06;
  int count = 2;
  int arcs = 0;
  uint64_t firstArc = 0;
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
    // stand there (a signed number, whose characters are then not passed over: what follows it
    // is no separator). A number of more digits than are read wraps, and is refused.
    const char *digitsEnd = p;
    uint64_t arc = 0;
    while (isDigitChar(*digitsEnd)) {
      arc = arc * 10 + static_cast<uint64_t>(*digitsEnd - '0');
      digitsEnd++;
    }
    if (digitsEnd == p) {
      long scanned = 0;
      if (!scanArc(p, &scanned) || scanned < 0) {
        return invalidValue();
      }
      arc = static_cast<uint64_t>(scanned);
    } else if (digitsEnd - p > ARC_SCAN_WIDTH) {
      // Eight digits keep every arc below 2^27; a longer number is not read in part.
      return invalidValue();
    }
    if (arcs == 0) {
      firstArc = arc;
    } else if (arcs == 1) {
      // The first two arcs share one subidentifier: 40 x first + second.
      if (firstArc > 2 || (firstArc < 2 && arc > 39) || (firstArc == 2 && arc > 175)) {
        return invalidValue();
      }
      count = appendSubidentifier(work, count, static_cast<long>(firstArc * 40 + arc));
    } else {
      count = appendSubidentifier(work, count, static_cast<long>(arc));
    }
    arcs++;
    p = digitsEnd;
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

// The text stays where it lies in the file's text, which the table keeps.
static int setText(char **field, char *text, const char *attribute) {
  if (*field != nullptr) {
    return reportDuplicate(attribute);
  }
  *field = text;
  return 1;
}

// 1 when the line of length characters begins with prefix.
template <size_t N>
static int beginsWith(const char *line, int length, const char (&prefix)[N]) {
  return length >= static_cast<int>(N - 1) && memcmp(line, prefix, N - 1) == 0;
}

// Interprets one non-empty line of length characters, a terminating zero after them, for the
// current record. 0 when the load must stop.
static int interpretLine(char *line, int length, OidRecord **current, const OidRecord *placeholder,
                         int *oldStyle) {
  if (beginsWith(line, length, "OID = ")) {
    return startRecord(current, placeholder, line + 6, oldStyle);
  }
  if (beginsWith(line, length, "Description = ")) {
    return setText(&(*current)->description, line + 14, "description");
  }
  if (beginsWith(line, length, "Comment = ")) {
    return setText(&(*current)->comment, line + 10, "comment");
  }
  if (beginsWith(line, length, "Warning")) {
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
// line break at the very end does not begin a further line. 0 when more lines follow, -1 when
// the text ends at a read failure.
static int atTextEnd(ConfigText *text) {
  int c = charAt(text, text->next);
  if (c == TEXT_END) {
    text->next = text->end;
    text->atEnd = 1;
  }
  if (!text->atEnd) {
    return 0;
  }
  return text->readFailed ? -1 : 1;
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

FILE *openConfigFile(const char *path, PlatformFileInfo *info) {
  FILE *file = fopen(path, "rb");
  if (file == nullptr) {
    return nullptr;
  }
  PlatformFileInfo described;
  platformDescribeFile(file, &described);
  if (described.kind == FILE_KIND_DIRECTORY) {
    fclose(file);
    return nullptr;
  }
  if (info != nullptr) {
    *info = described;
  }
  return file;
}

// A read asks for this many characters more than the file is known to hold, so that one read
// finds the end of a regular file; what is not known in advance is read in steps of this size.
constexpr size_t CONFIG_READ_STEP = 65536;

// Reads the whole file into an area of the table's storage, one character of room left after
// it, in one read where the file's size is known. 0 after "Out of memory.".
static int readConfigFile(FILE *file, const PlatformFileInfo *info, ConfigText *text) {
  size_t known = 0;
  if (info->kind == FILE_KIND_REGULAR && info->size > 0 &&
      static_cast<uint64_t>(info->size) < SIZE_MAX / 4) {
    known = static_cast<size_t>(info->size);
  }
  size_t capacity = known + 2;
  if (known == 0) {
    capacity = CONFIG_READ_STEP;
  }
  char *area = newOidTextArea(capacity);
  size_t length = 0;
  int failed = 0;
  while (area != nullptr) {
    size_t room = capacity - 1 - length;
    if (room == 0) {
      size_t larger =
          capacity + (capacity / 2 > CONFIG_READ_STEP ? capacity / 2 : CONFIG_READ_STEP);
      area = growOidTextArea(area, length, larger);
      capacity = larger;
      continue;
    }
    long got = platformReadAvailable(file, reinterpret_cast<uint8_t *>(area + length), room);
    if (got <= 0) {
      failed = got < 0;
      break;
    }
    length += static_cast<size_t>(got);
    // A regular file gives all that is asked for up to its end: a shorter read there is the end.
    if (known > 0 && length >= known && static_cast<size_t>(got) < room) {
      break;
    }
  }
  if (area == nullptr) {
    puts("Out of memory.");
    return 0;
  }
  *text = configTextOf(area, length, failed);
  return 1;
}

int loadOidConfig(const char *path, int isDefault) {
  PlatformFileInfo info;
  FILE *file = openConfigFile(path, &info);
  if (file == nullptr) {
    if (isDefault) {
      printMissingDefaultNotice();
      return 1;
    }
    reportFatal(F_CONFIG_UNREADABLE, FindingArgs{0, path});
    return 0;
  }
  return loadOpenedOidConfig(file, &info);
}

int loadOpenedOidConfig(FILE *file, const PlatformFileInfo *info) {
  ConfigText text;
  int read = readConfigFile(file, info, &text);
  fclose(file);
  if (!read) {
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
  int result = 1;
  for (;;) {
    char *line;
    int length;
    if (!readConfigLine(&text, &line, &length)) {
      result = 0;
      break;
    }
    line[length] = '\0';
    if (length > 0 && !interpretLine(line, length, &current, &placeholder, &oldStyle)) {
      return 0;
    }
    int end = atTextEnd(&text);
    if (end < 0) {
      result = 0;
      break;
    }
    if (end > 0) {
      // Every record that a lookup can return must have its name.
      if (current->description == nullptr) {
        return reportNoDescription(configLineNumber);
      }
      break;
    }
    configLineNumber++;
  }
  if (oldStyle) {
    printOldStyleWarning();
  }
  return result;
}

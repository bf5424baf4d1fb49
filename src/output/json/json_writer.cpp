#include "output/json/json_writer.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/calendar.h"
#include "core/unicode.h"
#include "output/text/emit.h"

int32_t jsonOutput = 0;
int32_t jsonFindingsOnly = 0;

// Items nest at most MAX_NESTING + 1 levels below the run, and encapsulated content one more.
constexpr int32_t MAX_FRAMES = MAX_NESTING + 8;
// The findings of the items open along the path, kept as JSON text until each item ends.
constexpr size_t FINDING_POOL_SIZE = 1 << 20;
// Octets of text kept for "hex" beside text that holds no character of its type.
constexpr size_t TEXT_OCTETS_KEPT = 1 << 16;
// Octets of an INTEGER whose decimal value is written.
constexpr size_t INTEGER_OCTETS_KEPT = JSON_INTEGER_OCTETS;

struct Frame {
  int64_t offset;
  int32_t tagNumber;
  int32_t identifier;
  bool written;       // the object is written (the run, or an item at a displayed level)
  bool childrenOpen;  // its content is being walked as items
  bool arrayWritten;  // ... and its "items" array is written: the items' level is displayed
  int32_t level;      // the item's level; -1 for the run
  int64_t children;   // elements written into that array
  size_t findingsMark;
  int64_t findingsOmitted;
};

static Frame frames[MAX_FRAMES];
static int32_t depth = 0;  // frames[0] is the run while one is open
static bool runOpen = false;

static char findingPool[FINDING_POOL_SIZE];
static size_t poolUsed = 0;
static int64_t findingsWritten = 0;  // with -s: elements of the run's "findings"

// What is open inside the innermost item's object.
enum ValueState { VALUE_NONE, VALUE_OBJECT, VALUE_STRING };
static ValueState valueState = VALUE_NONE;
static int32_t valueMembers = 0;
static bool valueIsText = false;  // the open string is "text" (else "hex")

static bool fatalNoted = false;
static FindingId fatalId = F_INPUT_EMPTY;
static std::string fatalMessage;

constexpr int32_t MAX_HELD_NOTICES = 4;
static FindingId heldNotices[MAX_HELD_NOTICES];
static const char *heldNoticeText[MAX_HELD_NOTICES];
static int32_t heldNoticeCount = 0;

// The text being written.
static JsonTextKind textKind = JSON_TEXT_PLAIN;
static bool textBroken = false;
static uint8_t textOctets[TEXT_OCTETS_KEPT];
static size_t textOctetsKept = 0;
static int64_t textOctetsPassed = 0;

static uint8_t integerOctets[INTEGER_OCTETS_KEPT];
static size_t integerOctetsKept = 0;
static bool integerTooLong = false;

// The JSON text is put together here in pieces of a few octets and handed on in large ones: at
// the end of each object, and whenever the buffer is full.
constexpr size_t OUT_BUFFER_SIZE = 1 << 16;
static char outBuffer[OUT_BUFFER_SIZE];
static size_t outUsed = 0;

static void flushOut() {
  if (outUsed > 0) {
    emitRaw(outBuffer, outUsed);
    outUsed = 0;
  }
}

[[gnu::noinline]] static void putLong(const char *text, size_t length) {
  if (length > OUT_BUFFER_SIZE - outUsed) {
    flushOut();
    if (length > OUT_BUFFER_SIZE) {
      emitRaw(text, length);
      return;
    }
  }
  memcpy(outBuffer + outUsed, text, length);
  outUsed += length;
}

// Most pieces are a few octets: copied one by one, without a call.
static inline void put(const char *text, size_t length) {
  if (length > 16 || length > OUT_BUFFER_SIZE - outUsed) {
    putLong(text, length);
    return;
  }
  char *out = outBuffer + outUsed;
  for (size_t i = 0; i < length; i++) {
    out[i] = text[i];
  }
  outUsed += length;
}
static void putLiteral(const char *text) {
  put(text, strlen(text));
}

// Room for count octets at the end of the buffer, written through the pointer returned and
// committed with commitOut; count is at most OUT_BUFFER_SIZE.
static char *reserveOut(size_t count) {
  if (count > OUT_BUFFER_SIZE - outUsed) {
    flushOut();
  }
  return outBuffer + outUsed;
}

static void commitOut(const char *end) {
  outUsed = static_cast<size_t>(end - outBuffer);
}

// A literal copied into reserved room; its length is known when it is compiled.
template <size_t N>
static char *appendLiteral(char *out, const char (&text)[N]) {
  memcpy(out, text, N - 1);
  return out + N - 1;
}

static char *appendText(char *out, const char *text) {
  while (*text != '\0') {
    *out++ = *text++;
  }
  return out;
}

static const char DIGIT_PAIRS[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// The decimal digits of number, written backwards from the end of a 24-octet buffer, two at a
// time; returns where they begin.
[[gnu::always_inline]] static inline char *unsignedDigits(uint64_t magnitude, char *end) {
  char *p = end;
  while (magnitude >= 100) {
    const size_t pair = 2 * static_cast<size_t>(magnitude % 100);
    magnitude /= 100;
    *--p = DIGIT_PAIRS[pair + 1];
    *--p = DIGIT_PAIRS[pair];
  }
  if (magnitude >= 10) {
    *--p = DIGIT_PAIRS[2 * magnitude + 1];
    *--p = DIGIT_PAIRS[2 * magnitude];
  } else {
    *--p = static_cast<char>('0' + magnitude);
  }
  return p;
}

static char *decimalDigits(int64_t number, char *end) {
  char *p = unsignedDigits(
      number < 0 ? 0 - static_cast<uint64_t>(number) : static_cast<uint64_t>(number), end);
  if (number < 0) {
    *--p = '-';
  }
  return p;
}

static void putNumber(int64_t number) {
  char digits[24];
  char *start = decimalDigits(number, digits + sizeof(digits));
  put(start, static_cast<size_t>(digits + sizeof(digits) - start));
}

static constexpr uint64_t POWERS_OF_TEN[20] = {1ull,
                                               10ull,
                                               100ull,
                                               1000ull,
                                               10000ull,
                                               100000ull,
                                               1000000ull,
                                               10000000ull,
                                               100000000ull,
                                               1000000000ull,
                                               10000000000ull,
                                               100000000000ull,
                                               1000000000000ull,
                                               10000000000000ull,
                                               100000000000000ull,
                                               1000000000000000ull,
                                               10000000000000000ull,
                                               100000000000000000ull,
                                               1000000000000000000ull,
                                               10000000000000000000ull};

// The number of decimal digits of magnitude: its bit length times log10(2) (1233 / 4096), then
// one power of ten to tell the two candidates apart.
static size_t decimalLength(uint64_t magnitude) {
  const uint64_t odd = magnitude | 1;  // 0 has one digit; no power of ten above 1 is odd
  const int bits = 64 - __builtin_clzll(odd);
  const int estimate = (bits * 1233) >> 12;
  return static_cast<size_t>(estimate + 1 - (odd < POWERS_OF_TEN[estimate] ? 1 : 0));
}

// The decimal form of number at out, its digits written in place from the last one back.
[[gnu::always_inline]] static inline char *appendNumber(char *out, int64_t number) {
  // Most numbers of a header are below 100: tags, header lengths, short lengths.
  if (number >= 0 && number < 100) {
    if (number >= 10) {
      *out++ = DIGIT_PAIRS[2 * number];
      *out++ = DIGIT_PAIRS[2 * number + 1];
    } else {
      *out++ = static_cast<char>('0' + number);
    }
    return out;
  }
  uint64_t magnitude = static_cast<uint64_t>(number);
  if (number < 0) {
    *out++ = '-';
    magnitude = 0 - magnitude;
  }
  char *end = out + decimalLength(magnitude);
  unsignedDigits(magnitude, end);
  return end;
}

static const char HEX_DIGITS[] = "0123456789ABCDEF";

// The two hex digits of every octet value, side by side.
struct HexPairs {
  char digits[512];
};
static constexpr HexPairs findHexPairs() {
  HexPairs pairs = {};
  for (int octet = 0; octet < 256; octet++) {
    pairs.digits[2 * octet] = "0123456789ABCDEF"[octet >> 4];
    pairs.digits[2 * octet + 1] = "0123456789ABCDEF"[octet & 0x0F];
  }
  return pairs;
}
static constexpr HexPairs kHexPairs = findHexPairs();

// The hex digits of count octets at out; returns their end.
static char *appendHex(char *out, const uint8_t *octets, size_t count) {
  for (size_t i = 0; i < count; i++) {
    memcpy(out + 2 * i, kHexPairs.digits + 2 * octets[i], 2);
  }
  return out + 2 * count;
}

// Appends the JSON form of a code point: escapes for '"', '\' and controls, UTF-8 otherwise.
static size_t encodeCharacter(uint32_t character, char *out) {
  switch (character) {
    case '"':
      memcpy(out, "\\\"", 2);
      return 2;
    case '\\':
      memcpy(out, "\\\\", 2);
      return 2;
    case '\n':
      memcpy(out, "\\n", 2);
      return 2;
    case '\r':
      memcpy(out, "\\r", 2);
      return 2;
    case '\t':
      memcpy(out, "\\t", 2);
      return 2;
    default:
      break;
  }
  if (character < 0x20) {
    memcpy(out, "\\u00", 4);
    out[4] = HEX_DIGITS[character >> 4];
    out[5] = HEX_DIGITS[character & 0x0F];
    return 6;
  }
  if (character < 0x80) {
    out[0] = static_cast<char>(character);
    return 1;
  }
  if (character < 0x800) {
    out[0] = static_cast<char>(0xC0 | (character >> 6));
    out[1] = static_cast<char>(0x80 | (character & 0x3F));
    return 2;
  }
  if (character < 0x10000) {
    out[0] = static_cast<char>(0xE0 | (character >> 12));
    out[1] = static_cast<char>(0x80 | ((character >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (character & 0x3F));
    return 3;
  }
  out[0] = static_cast<char>(0xF0 | (character >> 18));
  out[1] = static_cast<char>(0x80 | ((character >> 12) & 0x3F));
  out[2] = static_cast<char>(0x80 | ((character >> 6) & 0x3F));
  out[3] = static_cast<char>(0x80 | (character & 0x3F));
  return 4;
}

constexpr uint32_t REPLACEMENT_CHARACTER = 0xFFFD;

// The length of the UTF-8 sequence at text, 0 when it is not a valid one (overlong forms,
// surrogates and values past U+10FFFF included); its code point in *character.
static size_t decodeUtf8(const unsigned char *text, size_t length, uint32_t *character) {
  const unsigned char lead = text[0];
  size_t count;
  uint32_t value;
  uint32_t smallest;
  if (lead < 0x80) {
    *character = lead;
    return 1;
  }
  if ((lead & 0xE0) == 0xC0) {
    count = 2;
    value = lead & 0x1Fu;
    smallest = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    count = 3;
    value = lead & 0x0Fu;
    smallest = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    count = 4;
    value = lead & 0x07u;
    smallest = 0x10000;
  } else {
    return 0;
  }
  if (count > length) {
    return 0;
  }
  for (size_t i = 1; i < count; i++) {
    if ((text[i] & 0xC0) != 0x80) {
      return 0;
    }
    value = (value << 6) | (text[i] & 0x3Fu);
  }
  if (value < smallest || !isUnicodeScalar(value)) {
    return 0;
  }
  *character = value;
  return count;
}

// The octets that stand in a JSON string as they are: ASCII but the controls, '"' and '\\'.
struct PlainOctets {
  bool plain[256];
};
static constexpr PlainOctets findPlainOctets() {
  PlainOctets table = {};
  for (int octet = 0x20; octet < 0x80; octet++) {
    table.plain[octet] = octet != '"' && octet != '\\';
  }
  return table;
}
static constexpr PlainOctets kPlainOctets = findPlainOctets();

// The JSON form of the character at octets into piece, U+FFFD for an octet that starts no valid
// UTF-8 sequence; the octets it takes in *step.
static size_t escapeCharacterAt(const unsigned char *octets, size_t length, char *piece,
                                size_t *step) {
  uint32_t character;
  *step = decodeUtf8(octets, length, &character);
  if (*step == 0) {
    character = REPLACEMENT_CHARACTER;
    *step = 1;
  }
  return encodeCharacter(character, piece);
}

// The end of the run of octets from `from` on that stand as they are, found eight at a time
// while eight remain: a word holds none to escape when no octet of it is below 0x20, 0x80 or
// more, '"' or '\\'.
static size_t plainRunEnd(const unsigned char *octets, size_t from, size_t length) {
  constexpr uint64_t ONES = 0x0101010101010101ull;
  constexpr uint64_t HIGH = 0x8080808080808080ull;
  size_t at = from;
  while (length - at >= 8) {
    uint64_t word;
    memcpy(&word, octets + at, sizeof(word));
    const uint64_t quote = word ^ (ONES * '"');
    const uint64_t backslash = word ^ (ONES * '\\');
    // The high bit of each octet that is a control, a quote or a backslash (exact for "any").
    const uint64_t special =
        ((word - ONES * 0x20) | (quote - ONES) | (backslash - ONES)) & ~word & HIGH;
    if ((special | (word & HIGH)) != 0) {
      break;
    }
    at += 8;
  }
  while (at < length && kPlainOctets.plain[octets[at]]) {
    at++;
  }
  return at;
}

// A string from the program or its input (file names, labels, the OID database): UTF-8 passes,
// any other octet becomes U+FFFD.
static void putStringBody(const char *text, size_t length) {
  const unsigned char *octets = reinterpret_cast<const unsigned char *>(text);
  char piece[8];
  size_t i = 0;
  while (i < length) {
    // A run of characters that stand as they are is copied in one piece.
    const size_t plain = plainRunEnd(octets, i, length);
    if (plain > i) {
      put(text + i, plain - i);
      i = plain;
      continue;
    }
    size_t used;
    put(piece, escapeCharacterAt(octets + i, length - i, piece, &used));
    i += used;
  }
}

static void putString(const char *text, size_t length) {
  put("\"", 1);
  putStringBody(text, length);
  put("\"", 1);
}

bool jsonRunOpen() {
  return runOpen;
}

static Frame *innermost() {
  return depth > 0 ? &frames[depth - 1] : nullptr;
}

static const char *className(int32_t identifier) {
  switch (identifier & CLASS_MASK) {
    case CLASS_APPLICATION:
      return "application";
    case CLASS_CONTEXT:
      return "context";
    case CLASS_PRIVATE:
      return "private";
    default:
      return "universal";
  }
}

// The JSON text of a finding, appended to the pool or written straight into the run's list.
static size_t formatFinding(char *out, size_t size, FindingId id, const char *message,
                            int64_t offset, const Frame *item) {
  const FindingInfo &info = findingInfo(id);
  size_t used = 0;
  auto add = [&](const char *text, size_t length) {
    if (used + length < size) {
      memcpy(out + used, text, length);
      used += length;
    }
  };
  auto addLiteral = [&](const char *text) { add(text, strlen(text)); };
  auto addNumber = [&](int64_t number) {
    char digits[24];
    char *start = decimalDigits(number, digits + sizeof(digits));
    add(start, static_cast<size_t>(digits + sizeof(digits) - start));
  };
  addLiteral("{\"id\":\"");
  addLiteral(info.id);
  addLiteral(info.severity == SEVERITY_ERROR ? "\",\"severity\":\"error\",\"message\":\""
                                             : "\",\"severity\":\"warning\",\"message\":\"");
  const unsigned char *octets = reinterpret_cast<const unsigned char *>(message);
  const size_t length = strlen(message);
  char piece[8];
  for (size_t i = 0; i < length;) {
    size_t step;
    add(piece, escapeCharacterAt(octets + i, length - i, piece, &step));
    i += step;
  }
  addLiteral("\"");
  if (offset >= 0) {
    addLiteral(",\"offset\":");
    addNumber(offset);
  }
  if (item != nullptr) {
    addLiteral(",\"tag\":");
    addNumber(item->tagNumber);
    addLiteral(",\"class\":\"");
    addLiteral(className(item->identifier));
    addLiteral("\"");
  }
  addLiteral("}");
  return used;
}

static void closeValue() {
  if (valueState == VALUE_STRING) {
    put("\"", 1);
    valueState = VALUE_OBJECT;
  }
  if (valueState == VALUE_OBJECT) {
    put("}", 1);
  }
  valueState = VALUE_NONE;
}

static bool innermostWritten() {
  const Frame *frame = innermost();
  return frame != nullptr && frame->written && depth > 1;
}

// Writes the pooled findings of a written frame as its "findings" member, and forgets them.
static void writePooledFindings(Frame *frame, bool always) {
  const size_t length = poolUsed - frame->findingsMark;
  if (length > 0 || always) {
    put(",\"findings\":[", 13);
    // Each pooled finding begins with ',': the first one's is left out.
    if (length > 0) {
      put(findingPool + frame->findingsMark + 1, length - 1);
    }
    put("]", 1);
  }
  if (frame->findingsOmitted > 0) {
    put(",\"findingsOmitted\":", 19);
    putNumber(frame->findingsOmitted);
  }
  poolUsed = frame->findingsMark;
}

void jsonHoldNotice(FindingId id, const char *message) {
  if (heldNoticeCount < MAX_HELD_NOTICES) {
    heldNotices[heldNoticeCount] = id;
    heldNoticeText[heldNoticeCount] = message;
    heldNoticeCount++;
  }
}

// The state of the objects and values, back to none; a stop already noted is kept for the object
// that reports it.
static void resetObjects() {
  depth = 0;
  runOpen = false;
  poolUsed = 0;
  findingsWritten = 0;
  valueState = VALUE_NONE;
  valueMembers = 0;
  integerOctetsKept = 0;
  integerTooLong = false;
  textKind = JSON_TEXT_PLAIN;
  textBroken = false;
}

bool jsonFatalPending() {
  return fatalNoted;
}

// A whole string that is valid UTF-8.
static bool isUtf8(const unsigned char *text, size_t length) {
  uint32_t character;
  for (size_t i = 0; i < length;) {
    size_t step = decodeUtf8(text + i, length - i, &character);
    if (step == 0) {
      return false;
    }
    i += step;
  }
  return true;
}

// The input's name, lossless: its text, and where that is not UTF-8 (a file name is any octets
// but '/' and NUL) its octets beside it in hex.
static void putInputName(const char *input) {
  const size_t length = strlen(input);
  const unsigned char *octets = reinterpret_cast<const unsigned char *>(input);
  putString(input, length);
  if (isUtf8(octets, length)) {
    return;
  }
  put(",\"inputHex\":\"", 13);
  for (size_t i = 0; i < length; i++) {
    const char digits[2] = {HEX_DIGITS[octets[i] >> 4], HEX_DIGITS[octets[i] & 0x0F]};
    put(digits, 2);
  }
  put("\"", 1);
}

void jsonBeginRun(const char *input, int32_t block, const char *label, size_t labelLength,
                  int64_t offset) {
  resetObjects();
  runOpen = true;
  put("{\"input\":", 9);
  putInputName(input);
  if (block > 0) {
    put(",\"block\":", 9);
    putNumber(block);
    put(",\"label\":", 9);
    putString(label, labelLength);
  }
  put(",\"offset\":", 10);
  putNumber(offset);
  Frame *run = &frames[depth++];
  *run = Frame{offset, 0, 0, true, false, false, -1, 0, poolUsed, 0};
  if (jsonFindingsOnly) {
    put(",\"findings\":[", 13);
  } else {
    put(",\"items\":[", 10);
    run->childrenOpen = true;
    run->arrayWritten = true;
  }
  // The configuration's notices go with the first object.
  for (int32_t i = 0; i < heldNoticeCount; i++) {
    jsonFinding(heldNotices[i], heldNoticeText[i], -1);
  }
  heldNoticeCount = 0;
}

void jsonNoteFatal(FindingId id, const char *message) {
  if (fatalNoted) {
    return;
  }
  fatalNoted = true;
  fatalId = id;
  fatalMessage = message;
}

void jsonEndRun(int64_t warnings, int64_t errors) {
  if (!runOpen) {
    return;
  }
  // A stop in the middle of an item closes what it left open.
  while (depth > 1) {
    jsonEndItem();
  }
  Frame *run = &frames[0];
  if (jsonFindingsOnly) {
    put("]", 1);
  } else {
    put("]", 1);
    writePooledFindings(run, true);
  }
  if (fatalNoted) {
    put(",\"fatal\":{\"id\":\"", 16);
    putLiteral(findingInfo(fatalId).id);
    put("\",\"message\":", 12);
    putString(fatalMessage.data(), fatalMessage.size());
    put("}", 1);
  }
  put(",\"summary\":{\"warnings\":", 23);
  putNumber(warnings);
  put(",\"errors\":", 10);
  putNumber(errors);
  put("}}\n", 3);
  flushOut();
  depth = 0;
  runOpen = false;
  fatalNoted = false;
}

void jsonFinding(FindingId id, const char *message, int64_t offset) {
  if (!runOpen) {
    return;
  }
  Frame *item = depth > 1 ? innermost() : nullptr;
  if (offset < 0 && item != nullptr) {
    offset = item->offset;
  }
  // A message of an item (at most 512 octets) with every character escaped: six octets for one.
  static char text[6 * 512 + 256];
  if (jsonFindingsOnly) {
    size_t length = formatFinding(text, sizeof(text), id, message, offset, item);
    if (findingsWritten++ > 0) {
      put(",", 1);
    }
    put(text, length);
    return;
  }
  text[0] = ',';
  size_t length = 1 + formatFinding(text + 1, sizeof(text) - 1, id, message, offset, nullptr);
  if (length > FINDING_POOL_SIZE - poolUsed) {
    innermost()->findingsOmitted++;
    return;
  }
  memcpy(findingPool + poolUsed, text, length);
  poolUsed += length;
}

// The members of a header from "class" on, as they are written for a universal item of a tag
// number below 31 in each form: made once, copied for every such item.
constexpr size_t HEADER_TAIL_SIZE = 96;
struct HeaderTail {
  char text[HEADER_TAIL_SIZE];
  size_t length;
};
static HeaderTail universalTails[31][2];
static bool universalTailsMade = false;

static char *appendHeaderTail(char *out, const char *classText, int32_t tagNumber, bool constructed,
                              const char *name, size_t nameLength) {
  out = appendLiteral(out, ",\"class\":\"");
  out = appendText(out, classText);
  out = appendLiteral(out, "\",\"tag\":");
  out = appendNumber(out, tagNumber);
  out = constructed ? appendLiteral(out, ",\"constructed\":true,\"name\":\"")
                    : appendLiteral(out, ",\"constructed\":false,\"name\":\"");
  memcpy(out, name, nameLength);
  out += nameLength;
  *out++ = '"';
  return out;
}

static void makeUniversalTails() {
  for (uint32_t tagNumber = 0; tagNumber < 31; tagNumber++) {
    size_t nameLength;
    const char *name = tagNameOfLength(tagNumber, &nameLength);
    for (int constructed = 0; constructed < 2; constructed++) {
      HeaderTail *tail = &universalTails[tagNumber][constructed];
      const char *end = appendHeaderTail(tail->text, "universal", static_cast<int32_t>(tagNumber),
                                         constructed != 0, name, nameLength);
      tail->length = static_cast<size_t>(end - tail->text);
    }
  }
  universalTailsMade = true;
}

void jsonBeginItem(const TlvHeader *header, int64_t offset, int32_t level, const char *name) {
  if (!runOpen || depth >= MAX_FRAMES) {
    return;
  }
  Frame *parent = innermost();
  const bool written = !jsonFindingsOnly && parent->arrayWritten && parent->childrenOpen &&
                       level < dumpOptions.displayDepthLimit;
  if (written) {
    closeValue();
    // The members of the header in one piece: the name is a tag name or "[CLASS N]", plain ASCII.
    char *out = reserveOut(256);
    if (parent->children++ > 0) {
      *out++ = ',';
    }
    out = appendLiteral(out, "{\"offset\":");
    out = appendNumber(out, offset);
    out = appendLiteral(out, ",\"headerLength\":");
    out = appendNumber(out, header->headerLength);
    out = appendLiteral(out, ",\"length\":");
    out = header->isIndefinite ? appendLiteral(out, "null") : appendNumber(out, header->length);
    const uint32_t tagNumber = static_cast<uint32_t>(header->tagNumber);
    if (isUniversal(header) && tagNumber < 31) {
      // The whole tail copied in one fixed piece; only its length is kept.
      if (!universalTailsMade) {
        makeUniversalTails();
      }
      const HeaderTail &tail = universalTails[tagNumber][isConstructed(header) ? 1 : 0];
      memcpy(out, tail.text, HEADER_TAIL_SIZE);
      out += tail.length;
    } else {
      out = appendHeaderTail(out, className(header->identifier), header->tagNumber,
                             isConstructed(header), name, strlen(name));
    }
    commitOut(out);
  }
  frames[depth++] = Frame{
      offset, header->tagNumber, header->identifier, written, false, false, level, 0, poolUsed, 0};
}

void jsonItemNames(const char *field, const char *type) {
  if (!innermostWritten()) {
    return;
  }
  if (field != nullptr) {
    put(",\"field\":", 9);
    putString(field, strlen(field));
  }
  if (type != nullptr) {
    put(",\"type\":", 8);
    putString(type, strlen(type));
  }
}

void jsonItemNamed(const char *name) {
  if (!innermostWritten()) {
    return;
  }
  closeValue();
  put(",\"named\":", 9);
  putString(name, strlen(name));
}

void jsonItemNamedBits(const char *const *names, int32_t count) {
  if (!innermostWritten()) {
    return;
  }
  closeValue();
  put(",\"named\":[", 10);
  for (int32_t i = 0; i < count; i++) {
    if (i > 0) {
      put(",", 1);
    }
    putString(names[i], strlen(names[i]));
  }
  put("]", 1);
}

void jsonEndItem() {
  if (depth <= 1) {
    return;
  }
  Frame *frame = &frames[depth - 1];
  if (frame->written) {
    closeValue();
    if (frame->arrayWritten) {
      put("]", 1);
    }
    frame->childrenOpen = false;
    frame->arrayWritten = false;
    writePooledFindings(frame, false);
    put("}", 1);
  } else if (frame->findingsOmitted > 0) {
    frames[depth - 2].findingsOmitted += frame->findingsOmitted;
  }
  depth--;
}

void jsonBeginChildren(bool encapsulated) {
  Frame *frame = innermost();
  if (frame == nullptr || depth <= 1 || frame->childrenOpen) {
    return;
  }
  frame->childrenOpen = true;
  frame->children = 0;
  // Items of a level that is not displayed (-m) are not written: no "items" then, rather than
  // an empty list that would read as empty content.
  frame->arrayWritten = frame->written && frame->level + 1 < dumpOptions.displayDepthLimit;
  if (frame->written) {
    closeValue();
    if (encapsulated) {
      putLiteral(",\"encapsulates\":true");
    }
    if (frame->arrayWritten) {
      putLiteral(",\"items\":[");
    }
  }
}

void jsonEndChildren() {
  Frame *frame = innermost();
  if (frame == nullptr || depth <= 1 || !frame->childrenOpen) {
    return;
  }
  if (frame->arrayWritten) {
    put("]", 1);
  }
  frame->childrenOpen = false;
  frame->arrayWritten = false;
}

void jsonValueLiteral(const char *literal) {
  if (!innermostWritten() || valueState != VALUE_NONE) {
    return;
  }
  put(",\"value\":", 9);
  putLiteral(literal);
}

void jsonOpenValue() {
  if (!innermostWritten() || valueState != VALUE_NONE) {
    return;
  }
  put(",\"value\":{", 10);
  valueState = VALUE_OBJECT;
  valueMembers = 0;
}

// Starts a member of the open value object, in one piece: the quote that ends an open string,
// the comma, the key, and with `quoted` the quote that opens a string value. False when no
// object is open.
static bool beginMember(const char *key, size_t keyLength, bool quoted = false) {
  if (!innermostWritten()) {
    return false;
  }
  // Keys are the program's own names, a few characters long.
  char *out = reserveOut(keyLength + 8);
  if (valueState == VALUE_STRING) {
    *out++ = '"';
    valueState = VALUE_OBJECT;
  }
  if (valueState != VALUE_OBJECT) {
    commitOut(out);
    return false;
  }
  if (valueMembers++ > 0) {
    *out++ = ',';
  }
  *out++ = '"';
  for (size_t i = 0; i < keyLength; i++) {
    out[i] = key[i];
  }
  out += keyLength;
  *out++ = '"';
  *out++ = ':';
  if (quoted) {
    *out++ = '"';
  }
  commitOut(out);
  return true;
}

void jsonMemberNumber(const char *key, int64_t number) {
  if (beginMember(key, strlen(key))) {
    putNumber(number);
  }
}

void jsonMemberString(const char *key, const char *text, size_t length) {
  if (beginMember(key, strlen(key))) {
    putString(text, length);
  }
}

void jsonMemberRawNumber(const char *key, const char *text) {
  if (beginMember(key, strlen(key))) {
    putLiteral(text);
  }
}

// A string whose every octet stands as it is in JSON text.
static bool isPlainString(const char *text, size_t length) {
  return plainRunEnd(reinterpret_cast<const unsigned char *>(text), 0, length) == length;
}

void jsonOidValue(const char *dotted, size_t dottedLength, const char *name, const char *comment) {
  if (!innermostWritten() || valueState != VALUE_NONE) {
    return;
  }
  const size_t nameLength = name != nullptr ? strlen(name) : 0;
  const size_t commentLength = comment != nullptr ? strlen(comment) : 0;
  constexpr size_t ONE_PIECE_LIMIT = 4096;
  if (dottedLength + nameLength + commentLength > ONE_PIECE_LIMIT ||
      !isPlainString(dotted, dottedLength) || !isPlainString(name, nameLength) ||
      !isPlainString(comment, commentLength)) {
    jsonOpenValue();
    jsonMemberString("oid", dotted, dottedLength);
    if (name != nullptr) {
      jsonMemberString("name", name, nameLength);
      if (comment != nullptr) {
        jsonMemberString("comment", comment, commentLength);
      }
    }
    closeValue();
    return;
  }
  // Nothing to escape: the whole value in one piece.
  char *out = reserveOut(dottedLength + nameLength + commentLength + 64);
  out = appendLiteral(out, ",\"value\":{\"oid\":\"");
  memcpy(out, dotted, dottedLength);
  out += dottedLength;
  if (name != nullptr) {
    out = appendLiteral(out, "\",\"name\":\"");
    memcpy(out, name, nameLength);
    out += nameLength;
    if (comment != nullptr) {
      out = appendLiteral(out, "\",\"comment\":\"");
      memcpy(out, comment, commentLength);
      out += commentLength;
    }
  }
  out = appendLiteral(out, "\"}");
  commitOut(out);
}

void jsonCloseValue() {
  if (innermostWritten()) {
    closeValue();
  }
}

// Opens a string member of the value, opening the value first when none is.
static void beginStringMember(const char *key, bool isText) {
  if (valueState == VALUE_NONE) {
    jsonOpenValue();
  }
  if (beginMember(key, strlen(key), true)) {
    valueState = VALUE_STRING;
    valueIsText = isText;
  }
}

void jsonBeginHex() {
  beginStringMember("hex", false);
}

void jsonHexOctets(const uint8_t *octets, size_t count) {
  if (valueState != VALUE_STRING || valueIsText) {
    return;
  }
  constexpr size_t CHUNK = 4096;
  for (size_t done = 0; done < count;) {
    const size_t take = count - done < CHUNK ? count - done : CHUNK;
    commitOut(appendHex(reserveOut(2 * take), octets + done, take));
    done += take;
  }
}

void jsonEndHex(int64_t skipped) {
  if (valueState == VALUE_STRING && !valueIsText) {
    put("\"", 1);
    valueState = VALUE_OBJECT;
  }
  if (skipped > 0) {
    jsonMemberNumber("skipped", skipped);
  }
}

// ,"value":{"integer":"DIGITS","hex":"HEX" in one piece, the value left open with its two
// members, as the member by member path leaves it.
static void putIntegerValue(const char *digits, size_t digitCount, const uint8_t *octets,
                            size_t count) {
  char *out = reserveOut(digitCount + 2 * count + 40);
  out = appendLiteral(out, ",\"value\":{\"integer\":\"");
  memcpy(out, digits, digitCount);
  out += digitCount;
  out = appendLiteral(out, "\",\"hex\":\"");
  out = appendHex(out, octets, count);
  *out++ = '"';
  commitOut(out);
  valueState = VALUE_OBJECT;
  valueMembers = 2;
}

void jsonIntegerValue(const char *digits, size_t digitCount, const uint8_t *octets, size_t count) {
  if (!innermostWritten() || valueState != VALUE_NONE) {
    return;
  }
  putIntegerValue(digits, digitCount, octets, count);
  closeValue();
}

void jsonIntegerOctets(const uint8_t *octets, size_t count) {
  const size_t room = INTEGER_OCTETS_KEPT - integerOctetsKept;
  if (count > room) {
    integerTooLong = true;
    count = room;
  }
  memcpy(integerOctets + integerOctetsKept, octets, count);
  integerOctetsKept += count;
}

// Writes the nine digits of group (below 10^9), zeros in front included, backwards from end.
static char *nineDigits(uint32_t group, char *end) {
  for (int i = 0; i < 4; i++) {
    const size_t pair = 2 * static_cast<size_t>(group % 100);
    group /= 100;
    *--end = DIGIT_PAIRS[pair + 1];
    *--end = DIGIT_PAIRS[pair];
  }
  *--end = static_cast<char>('0' + group);
  return end;
}

// Big-endian two's complement into decimal. Up to eight octets fit a 64-bit number; a longer
// magnitude is held in 32-bit limbs, most significant first, and divided by 10^9 again and
// again: each pass gives nine digits.
static const char *integerDecimal(size_t *length) {
  constexpr size_t LIMBS = INTEGER_OCTETS_KEPT / 4 + 1;
  static uint32_t limbs[LIMBS];
  static char digits[INTEGER_OCTETS_KEPT * 3 + 2];
  const size_t count = integerOctetsKept;
  const bool negative = count > 0 && integerOctets[0] >= 0x80;
  size_t end = sizeof(digits);
  if (count <= 8) {
    uint64_t value = negative ? ~0ull : 0;
    for (size_t i = 0; i < count; i++) {
      value = (value << 8) | integerOctets[i];
    }
    // The magnitude of a negative value: -2^63 too, as an unsigned number.
    const uint64_t magnitude = negative ? 0 - value : value;
    end = static_cast<size_t>(unsignedDigits(magnitude, digits + sizeof(digits)) - digits);
#ifdef __SIZEOF_INT128__
  } else if (count <= 16) {
    // Up to sixteen octets (a serial number) fit a 128-bit number: nineteen digits a division.
    using Wide = unsigned __int128;
    Wide value = negative ? ~static_cast<Wide>(0) : 0;
    for (size_t i = 0; i < count; i++) {
      value = (value << 8) | integerOctets[i];
    }
    Wide magnitude = negative ? 0 - value : value;
    constexpr uint64_t GROUP = 10000000000000000000ull;  // 10^19
    char *at = digits + sizeof(digits);
    while (magnitude >= GROUP) {
      const Wide quotient = magnitude / GROUP;
      const uint64_t group = static_cast<uint64_t>(magnitude - quotient * GROUP);
      magnitude = quotient;
      char *groupEnd = at;
      at = unsignedDigits(group, at);
      while (groupEnd - at < 19) {
        *--at = '0';
      }
    }
    at = unsignedDigits(static_cast<uint64_t>(magnitude), at);
    end = static_cast<size_t>(at - digits);
#endif
  } else {
    // The limbs from the last octet up, the first one of a negative value extended with its
    // sign; the magnitude of a negative value is then their inverse plus one.
    const size_t limbCount = (count + 3) / 4;
    for (size_t limb = 0; limb < limbCount; limb++) {
      const size_t end = count - 4 * limb;
      const size_t begin = end >= 4 ? end - 4 : 0;
      uint32_t value = negative && end - begin < 4 ? ~0u : 0u;
      for (size_t i = begin; i < end; i++) {
        value = (value << 8) | integerOctets[i];
      }
      limbs[limbCount - 1 - limb] = value;
    }
    if (negative) {
      uint64_t carry = 1;
      for (size_t i = limbCount; i-- > 0;) {
        const uint64_t sum = static_cast<uint64_t>(~limbs[i]) + carry;
        limbs[i] = static_cast<uint32_t>(sum);
        carry = sum >> 32;
      }
    }
    size_t start = 0;
    while (start < limbCount && limbs[start] == 0) {
      start++;
    }
    while (start < limbCount) {
      uint64_t remainder = 0;
      for (size_t i = start; i < limbCount; i++) {
        const uint64_t value = (remainder << 32) | limbs[i];
        limbs[i] = static_cast<uint32_t>(value / 1000000000u);
        remainder = value % 1000000000u;
      }
      while (start < limbCount && limbs[start] == 0) {
        start++;
      }
      // The most significant group, the last one, is above 0 and has no leading zeros.
      char *at = digits + end;
      at = start < limbCount ? nineDigits(static_cast<uint32_t>(remainder), at)
                             : unsignedDigits(remainder, at);
      end = static_cast<size_t>(at - digits);
    }
    if (end == sizeof(digits)) {
      digits[--end] = '0';
    }
  }
  if (negative) {
    digits[--end] = '-';
  }
  *length = sizeof(digits) - end;
  return digits + end;
}

static void writeIntegerDecimal() {
  size_t length;
  const char *digits = integerDecimal(&length);
  // Digits and a sign: nothing to escape.
  if (beginMember("integer", 7)) {
    put("\"", 1);
    put(digits, length);
    put("\"", 1);
  }
}

void jsonWriteInteger(int64_t shownOctets, int64_t skipped, bool complete) {
  const size_t shown = static_cast<size_t>(shownOctets);
  const size_t hexCount = shown < integerOctetsKept ? shown : integerOctetsKept;
  // The common INTEGER, a serial number of up to 64 octets read whole: in one piece.
  constexpr size_t ONE_PIECE_OCTETS = 64;
  if (complete && !integerTooLong && skipped <= 0 && integerOctetsKept <= ONE_PIECE_OCTETS &&
      valueState == VALUE_NONE && innermostWritten()) {
    size_t length;
    const char *digits = integerDecimal(&length);
    putIntegerValue(digits, length, integerOctets, hexCount);
  } else if (innermostWritten()) {
    if (valueState == VALUE_NONE) {
      jsonOpenValue();
    }
    if (complete && !integerTooLong) {
      writeIntegerDecimal();
    }
    jsonBeginHex();
    jsonHexOctets(integerOctets, hexCount);
    jsonEndHex(skipped);
  }
  integerOctetsKept = 0;
  integerTooLong = false;
}

void jsonBeginText(JsonTextKind kind) {
  textKind = kind;
  textBroken = false;
  textOctetsKept = 0;
  textOctetsPassed = 0;
  beginStringMember("text", true);
}

void jsonTextContent(const uint8_t *octets, size_t count) {
  const size_t room = TEXT_OCTETS_KEPT - textOctetsKept;
  const size_t kept = count < room ? count : room;
  memcpy(textOctets + textOctetsKept, octets, kept);
  textOctetsKept += kept;
  textOctetsPassed += static_cast<int64_t>(count - kept);
}

static void putTextCharacter(uint32_t character) {
  if (valueState != VALUE_STRING || !valueIsText) {
    return;
  }
  // Most text is ASCII that stands as it is.
  if (character >= 0x20 && character < 0x7F && character != '"' && character != '\\' &&
      outUsed < OUT_BUFFER_SIZE) {
    outBuffer[outUsed++] = static_cast<char>(character);
    return;
  }
  char piece[8];
  put(piece, encodeCharacter(character, piece));
}

void jsonTextOctets(const uint8_t *octets, size_t count) {
  const bool writing = valueState == VALUE_STRING && valueIsText;
  size_t i = 0;
  while (i < count) {
    // A run of ASCII that stands as it is goes in one piece.
    const size_t plain = plainRunEnd(octets, i, count);
    if (plain > i) {
      if (writing) {
        put(reinterpret_cast<const char *>(octets) + i, plain - i);
      }
      i = plain;
      continue;
    }
    jsonTextOctet(octets[i]);
    i++;
  }
}

void jsonTextCharacter(uint32_t character) {
  if (!isUnicodeScalar(character)) {
    jsonTextBroken();
    return;
  }
  putTextCharacter(character);
}

void jsonTextOctet(int octet) {
  if (octet >= 0x80) {
    jsonTextBroken();
    return;
  }
  putTextCharacter(static_cast<uint32_t>(octet));
}

void jsonTextBroken() {
  textBroken = true;
  putTextCharacter(REPLACEMENT_CHARACTER);
}

void jsonTextCutSequence(const uint8_t *octets, size_t count) {
  size_t at = 1;
  while (at < count && (octets[at] & 0xC0) == 0x80) {
    at++;
  }
  jsonTextBroken();
  while (at < count) {
    uint32_t character;
    const size_t used = decodeUtf8(octets + at, count - at, &character);
    if (used == 0) {
      jsonTextBroken();
      at++;
    } else {
      putTextCharacter(character);
      at += used;
    }
  }
}

// "CCYY-MM-DDThh:mm:ss[.fff]Z" of a UTCTime or GeneralizedTime that is a valid time; the century
// of a UTCTime is 19 for years 50 to 99, else 20.
static size_t formatIsoTime(const uint8_t *text, size_t length, JsonTextKind kind, char *out) {
  const size_t yearDigits = kind == JSON_TEXT_UTC_TIME ? 2 : 4;
  const size_t plain = yearDigits + 11;  // date, time and the final Z
  if (length < plain || text[length - 1] != 'Z') {
    return 0;
  }
  const size_t fraction = length - plain;  // '.' and its digits
  if (fraction == 1 || (fraction > 1 && text[plain - 1] != '.')) {
    return 0;
  }
  for (size_t i = 0; i + 1 < length; i++) {
    const bool digit = text[i] >= '0' && text[i] <= '9';
    if (!(digit || (fraction > 0 && i == plain - 1))) {
      return 0;
    }
  }
  char century[2] = {'2', '0'};
  if (kind == JSON_TEXT_UTC_TIME) {
    if (twoDigitNumber(text) >= 50) {
      century[0] = '1';
      century[1] = '9';
    }
  } else {
    century[0] = static_cast<char>(text[0]);
    century[1] = static_cast<char>(text[1]);
  }
  const uint8_t *t = text + yearDigits - 2;  // the two last year digits
  const int year = (century[0] - '0') * 1000 + (century[1] - '0') * 100 + twoDigitNumber(t);
  if (!isCalendarTime(t + 2, year)) {
    return 0;
  }
  const char iso[] = {century[0],
                      century[1],
                      static_cast<char>(t[0]),
                      static_cast<char>(t[1]),
                      '-',
                      static_cast<char>(t[2]),
                      static_cast<char>(t[3]),
                      '-',
                      static_cast<char>(t[4]),
                      static_cast<char>(t[5]),
                      'T',
                      static_cast<char>(t[6]),
                      static_cast<char>(t[7]),
                      ':',
                      static_cast<char>(t[8]),
                      static_cast<char>(t[9]),
                      ':',
                      static_cast<char>(t[10]),
                      static_cast<char>(t[11])};
  size_t used = sizeof(iso);
  memcpy(out, iso, used);
  if (fraction > 0) {
    memcpy(out + used, text + plain - 1, fraction);
    used += fraction;
  }
  out[used++] = 'Z';
  return used;
}

void jsonEndText(int64_t skipped) {
  if (valueState == VALUE_STRING && valueIsText) {
    put("\"", 1);
    valueState = VALUE_OBJECT;
  }
  if (textKind != JSON_TEXT_PLAIN && !textBroken && textOctetsPassed == 0) {
    char iso[64];
    size_t length =
        textOctetsKept < 48 ? formatIsoTime(textOctets, textOctetsKept, textKind, iso) : 0;
    // Digits and separators: nothing to escape.
    if (length > 0 && beginMember("time", 4, true)) {
      put(iso, length);
      put("\"", 1);
    }
  }
  if (textBroken) {
    jsonBeginHex();
    jsonHexOctets(textOctets, textOctetsKept);
    jsonEndHex(0);
    if (textOctetsPassed > 0) {
      jsonMemberNumber("hexSkipped", textOctetsPassed);
    }
  }
  if (skipped > 0) {
    jsonMemberNumber("skipped", skipped);
  }
  textKind = JSON_TEXT_PLAIN;
  textBroken = false;
}

void jsonBeginUnwrittenItem(int64_t offset, int32_t tagNumber, int32_t identifier) {
  if (!runOpen || depth >= MAX_FRAMES) {
    return;
  }
  const int32_t level = depth > 0 ? frames[depth - 1].level + 1 : 0;
  frames[depth++] =
      Frame{offset, tagNumber, identifier, false, false, false, level, 0, poolUsed, 0};
}

void jsonReset() {
  resetObjects();
  outUsed = 0;
  fatalNoted = false;
  heldNoticeCount = 0;
}

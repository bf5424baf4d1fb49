/*
 * Validates the text line by line with a recursive-descent parser that builds no values: the take
 * functions move one shared Cursor past what they accept. A failure passes false up the whole call
 * chain and leaves the cursor where it stopped, which gives the offset of the fault. Only the
 * member names of a line's outermost object outlive its parse, as Spans that point into the text,
 * and checkLine then tests their order and presence.
 */
#include "json_lines.h"

#include <cstring>
#include <vector>

namespace {

// Objects and arrays nest this deep at most: items nest 82 levels, each an object and an array.
constexpr int MAX_DEPTH = 512;

struct Cursor {
  const uint8_t *at;
  const uint8_t *end;  // the end of the line
  // Null until the first fault; it points to a string literal, so it can be returned after the
  // cursor is gone.
  const char *fault;
};

// The octets between a string's quotes, escapes as written; it owns nothing and is valid only
// while the text is.
struct Span {
  const uint8_t *start;
  size_t length;
};

// Keeps the first message, so the innermost reason survives when a caller fails again on the way
// out. It returns false so that callers can return its result directly.
bool fail(Cursor *cursor, const char *fault) {
  if (cursor->fault == nullptr) {
    cursor->fault = fault;
  }
  return false;
}

void skipBlanks(Cursor *cursor) {
  while (cursor->at < cursor->end &&
         (*cursor->at == ' ' || *cursor->at == '\t' || *cursor->at == '\r')) {
    cursor->at++;
  }
}

// A mismatch is no fault by itself: the cursor stays and the caller decides, so optional parts can
// be tried one after another.
bool take(Cursor *cursor, char expected) {
  if (cursor->at < cursor->end && *cursor->at == static_cast<uint8_t>(expected)) {
    cursor->at++;
    return true;
  }
  return false;
}

bool isDigit(uint8_t octet) {
  return octet >= '0' && octet <= '9';
}

int hexValue(uint8_t octet) {
  if (isDigit(octet)) {
    return octet - '0';
  }
  if (octet >= 'a' && octet <= 'f') {
    return octet - 'a' + 10;
  }
  if (octet >= 'A' && octet <= 'F') {
    return octet - 'A' + 10;
  }
  return -1;
}

// The four hex digits of a \u escape.
bool takeCodeUnit(Cursor *cursor, uint32_t *unit) {
  if (cursor->end - cursor->at < 4) {
    return fail(cursor, "a \\u escape cut short");
  }
  *unit = 0;
  for (int i = 0; i < 4; i++) {
    const int digit = hexValue(cursor->at[i]);
    if (digit < 0) {
      return fail(cursor, "a \\u escape without four hex digits");
    }
    *unit = *unit * 16 + static_cast<uint32_t>(digit);
  }
  // Moved only after all four digits passed, so a bad digit is reported at the start of the four.
  cursor->at += 4;
  return true;
}

bool takeEscape(Cursor *cursor) {
  if (cursor->at >= cursor->end) {
    return fail(cursor, "a string ends in a backslash");
  }
  const uint8_t kind = *cursor->at++;
  // strchr also matches the terminating NUL of its string, so a zero octet has to be excluded
  // separately.
  if (strchr("\"\\/bfnrt", kind) != nullptr && kind != 0) {
    return true;
  }
  if (kind != 'u') {
    return fail(cursor, "an unknown escape");
  }
  uint32_t unit;
  if (!takeCodeUnit(cursor, &unit)) {
    return false;
  }
  if (unit >= 0xDC00 && unit <= 0xDFFF) {
    return fail(cursor, "an escaped low surrogate alone");
  }
  if (unit >= 0xD800 && unit <= 0xDBFF) {
    uint32_t low;
    if (!take(cursor, '\\') || !take(cursor, 'u') || !takeCodeUnit(cursor, &low) || low < 0xDC00 ||
        low > 0xDFFF) {
      return fail(cursor, "an escaped high surrogate alone");
    }
  }
  return true;
}

// One UTF-8 sequence of a character beyond ASCII: no overlong form, no surrogate, nothing past
// U+10FFFF.
bool takeUtf8(Cursor *cursor) {
  // The caller has already seen an octet here, so reading it needs no bounds check.
  const uint8_t lead = *cursor->at;
  size_t count;
  uint32_t value;
  uint32_t smallest;
  // C0 and C1 are left out because they could only encode values below 0x80, which are overlong.
  if (lead >= 0xC2 && lead <= 0xDF) {
    count = 2;
    value = lead & 0x1Fu;
    smallest = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    count = 3;
    value = lead & 0x0Fu;
    smallest = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    count = 4;
    value = lead & 0x07u;
    smallest = 0x10000;
  } else {
    return fail(cursor, "an octet that starts no UTF-8 sequence");
  }
  if (static_cast<size_t>(cursor->end - cursor->at) < count) {
    return fail(cursor, "a UTF-8 sequence cut short");
  }
  for (size_t i = 1; i < count; i++) {
    if ((cursor->at[i] & 0xC0) != 0x80) {
      return fail(cursor, "a UTF-8 sequence without its continuation octets");
    }
    value = (value << 6) | (cursor->at[i] & 0x3Fu);
  }
  // The lead octet alone does not settle the range: E0 80 80 gives 0, below 0x800; ED A0 80 gives
  // 0xD800, a surrogate; F4 90 80 80 gives 0x110000, past the end.
  if (value < smallest || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
    return fail(cursor, "an overlong UTF-8 form, a surrogate or a value past U+10FFFF");
  }
  cursor->at += count;
  return true;
}

bool takeString(Cursor *cursor, Span *content) {
  if (!take(cursor, '"')) {
    return fail(cursor, "no string where one must stand");
  }
  content->start = cursor->at;
  while (cursor->at < cursor->end) {
    const uint8_t octet = *cursor->at;
    // An escaped quote never gets here, since takeEscape consumes it together with its backslash.
    if (octet == '"') {
      content->length = static_cast<size_t>(cursor->at - content->start);
      cursor->at++;
      return true;
    }
    if (octet < 0x20) {
      return fail(cursor, "a control character in a string");
    }
    if (octet == '\\') {
      cursor->at++;
      if (!takeEscape(cursor)) {
        return false;
      }
    } else if (octet >= 0x80) {
      if (!takeUtf8(cursor)) {
        return false;
      }
    } else {
      cursor->at++;
    }
  }
  return fail(cursor, "a string not closed on its line");
}

bool takeDigits(Cursor *cursor) {
  if (cursor->at >= cursor->end || !isDigit(*cursor->at)) {
    return fail(cursor, "a number without its digits");
  }
  while (cursor->at < cursor->end && isDigit(*cursor->at)) {
    cursor->at++;
  }
  return true;
}

// -? (0 | [1-9][0-9]*) (. [0-9]+)? ([eE] [+-]? [0-9]+)?
bool takeNumber(Cursor *cursor) {
  take(cursor, '-');
  // After a leading 0 only a fraction, an exponent or the end of the number may follow, so 0.5
  // passes and 01 fails.
  if (take(cursor, '0')) {
    if (cursor->at < cursor->end && isDigit(*cursor->at)) {
      return fail(cursor, "a number with a leading zero");
    }
  } else if (!takeDigits(cursor)) {
    return false;
  }
  if (take(cursor, '.') && !takeDigits(cursor)) {
    return false;
  }
  if (take(cursor, 'e') || take(cursor, 'E')) {
    // At most one sign is taken; in 1e+-2 the '-' is left for takeDigits to refuse.
    if (!take(cursor, '+')) {
      take(cursor, '-');
    }
    return takeDigits(cursor);
  }
  return true;
}

bool takeLiteral(Cursor *cursor, const char *literal) {
  const size_t length = strlen(literal);
  if (static_cast<size_t>(cursor->end - cursor->at) < length ||
      memcmp(cursor->at, literal, length) != 0) {
    return fail(cursor, "no JSON value");
  }
  // What follows is not looked at here: in "truex" the x is left for the caller, which finds no
  // separator or end there.
  cursor->at += length;
  return true;
}

bool takeValue(Cursor *cursor, int depth, std::vector<Span> *topKeys);

bool takeObject(Cursor *cursor, int depth, std::vector<Span> *keys) {
  std::vector<Span> own;
  if (keys == nullptr) {
    // Without a caller's list the names are still collected, to find duplicates within this object
    // alone.
    keys = &own;
  }
  cursor->at++;  // '{'
  skipBlanks(cursor);
  // The empty object is accepted only here; after a comma the loop demands a name, so {"a":1,}
  // fails.
  if (take(cursor, '}')) {
    return true;
  }
  while (true) {
    skipBlanks(cursor);
    Span key;
    if (!takeString(cursor, &key)) {
      return false;
    }
    for (const Span &other : *keys) {
      if (other.length == key.length && memcmp(other.start, key.start, key.length) == 0) {
        return fail(cursor, "an object holds a member twice");
      }
    }
    keys->push_back(key);
    skipBlanks(cursor);
    if (!take(cursor, ':')) {
      return fail(cursor, "no ':' after a member name");
    }
    // Null keeps the names of nested objects out of the line's own list.
    if (!takeValue(cursor, depth + 1, nullptr)) {
      return false;
    }
    skipBlanks(cursor);
    if (take(cursor, '}')) {
      return true;
    }
    if (!take(cursor, ',')) {
      return fail(cursor, "an object neither goes on nor ends");
    }
  }
}

bool takeArray(Cursor *cursor, int depth) {
  cursor->at++;  // '['
  skipBlanks(cursor);
  if (take(cursor, ']')) {
    return true;
  }
  while (true) {
    if (!takeValue(cursor, depth + 1, nullptr)) {
      return false;
    }
    skipBlanks(cursor);
    if (take(cursor, ']')) {
      return true;
    }
    if (!take(cursor, ',')) {
      return fail(cursor, "an array neither goes on nor ends");
    }
  }
}

// A value; topKeys, for the line's object, receives its member names.
bool takeValue(Cursor *cursor, int depth, std::vector<Span> *topKeys) {
  // Bounds the recursion and so the stack. The line's object has depth 0 and each container adds
  // 1: a value at depth 512 passes, one at 513 fails.
  if (depth > MAX_DEPTH) {
    return fail(cursor, "values nested too deep");
  }
  skipBlanks(cursor);
  if (cursor->at >= cursor->end) {
    return fail(cursor, "the line ends where a value must stand");
  }
  Span ignored;
  switch (*cursor->at) {
    case '{':
      return takeObject(cursor, depth, topKeys);
    case '[':
      return takeArray(cursor, depth);
    case '"':
      return takeString(cursor, &ignored);
    case 't':
      return takeLiteral(cursor, "true");
    case 'f':
      return takeLiteral(cursor, "false");
    case 'n':
      return takeLiteral(cursor, "null");
    default:
      if (*cursor->at == '-' || isDigit(*cursor->at)) {
        return takeNumber(cursor);
      }
      return fail(cursor, "no JSON value");
  }
}

bool isKey(const Span &key, const char *name) {
  return key.length == strlen(name) && memcmp(key.start, name, key.length) == 0;
}

bool hasKey(const std::vector<Span> &keys, const char *name) {
  for (const Span &key : keys) {
    if (isKey(key, name)) {
      return true;
    }
  }
  return false;
}

// One line: a run object, "input" first and "summary" last.
bool checkLine(Cursor *cursor) {
  skipBlanks(cursor);
  // takeValue would accept any JSON value, so the object is demanded beforehand.
  if (cursor->at >= cursor->end || *cursor->at != '{') {
    return fail(cursor, "a line that is no object");
  }
  std::vector<Span> keys;
  if (!takeValue(cursor, 0, &keys)) {
    return false;
  }
  skipBlanks(cursor);
  // Catches a second value on the same line, such as {...} {...}.
  if (cursor->at != cursor->end) {
    return fail(cursor, "more after the object on its line");
  }
  // The empty test must come first: {} parses well but leaves no front or back to read.
  if (keys.empty() || !isKey(keys.front(), "input") || !isKey(keys.back(), "summary") ||
      !hasKey(keys, "offset") || !hasKey(keys, "findings")) {
    return fail(cursor, "an object that is no run: not \"input\" first, \"summary\" last");
  }
  return true;
}

}  // namespace

const char *checkJsonLines(const uint8_t *text, size_t length, size_t *faultAt) {
  *faultAt = 0;
  // Must precede the look at the last octet, which an empty text does not have.
  if (length == 0) {
    return "no line at all";
  }
  // With a final '\n' assured, the memchr below finds a line end for every line and never returns
  // null.
  if (text[length - 1] != '\n') {
    *faultAt = length;
    return "the last line has no line end";
  }
  const uint8_t *line = text;
  const uint8_t *end = text + length;
  while (line < end) {
    const uint8_t *lineEnd = static_cast<const uint8_t *>(memchr(line, '\n', end - line));
    Cursor cursor = {line, lineEnd, nullptr};
    // An empty line fails too: its cursor starts at its end, where checkLine wants a '{'.
    if (!checkLine(&cursor)) {
      *faultAt = static_cast<size_t>(cursor.at - text);
      return cursor.fault;
    }
    line = lineEnd + 1;
  }
  return nullptr;
}

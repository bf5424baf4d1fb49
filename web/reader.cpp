// The viewer's reader of the program's --json output, compiled to WebAssembly on its own (no C
// library but the allocator and the copies): JSON Lines of run objects arrive in blocks, and each
// item becomes one record of a few columns, handed to the worker block by block.
//
// A member is taken whole or not at all: what is left of a block waits, at the start of the
// input buffer, for the next one. The records of the items added while reading a block are laid
// out in columns for one copy each; an item still open at the end of a block is written with
// what it has, and written again (a patch) when it closes. What only the worker can make (the
// strings, the maps of fields, types and findings, the runs) is told to it by events that point
// into the input buffer, valid until the next block is written.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

namespace {

// Words read from octets at any alignment.
uint64_t load64(const void *p) {
  uint64_t word;
  __builtin_memcpy(&word, p, 8);
  return word;
}

uint32_t load32(const void *p) {
  uint32_t word;
  __builtin_memcpy(&word, p, 4);
  return word;
}

// The kinds of the objects and lists open.
constexpr uint8_t FRAME_RUN = 1;
constexpr uint8_t FRAME_ITEM = 2;
constexpr uint8_t FRAME_ITEMS = 3;

// What the worker is told, four words an event.
enum EventKind : int32_t {
  EVENT_STRING = 1,      // id, start, end of its JSON text (quotes included)
  EVENT_FIELD = 2,       // item, string id
  EVENT_TYPE = 3,        // item, string id
  EVENT_FINDINGS = 4,    // item, start, end of the list's JSON text
  EVENT_RUN_OPEN = 5,    // first item
  EVENT_RUN_MEMBER = 6,  // key start (the key ends two octets before the value), value start, end
  EVENT_RUN_CLOSE = 7,   // item count
};

// The status of a read.
constexpr int32_t READ_OK = 0;
constexpr int32_t READ_TEXT = 1;       // not run objects: a refusal written as text
constexpr int32_t READ_NOT_ITEM = 2;   // an item that is not an object
constexpr int32_t READ_BAD_OCTET = 3;  // an octet where a member's key belongs
constexpr int32_t READ_NO_MEMORY = 4;

// One item's record, as the worker's columns hold it.
struct Record {
  double offset;
  double length;  // NaN for the indefinite length
  double end;
  uint32_t headerLength;
  uint32_t tag;
  int32_t parent;
  int32_t last;
  int32_t name;
  uint32_t valueStart;
  uint16_t depth;
  uint8_t flags;
};

struct Frame {
  uint8_t kind;
  int32_t item;
  Record record;        // for an item frame, the item while it is open
  int32_t lastChild;    // the last item added in it, -1 before
  double lastChildEnd;  // that item's end once it closed, 0 before
};

// Columns of records, grown as needed.
struct Columns {
  uint32_t capacity;
  uint32_t count;
  int32_t *index;  // patches only: the item each record is of
  double *offset;
  double *length;
  double *end;
  uint32_t *headerLength;
  uint32_t *tag;
  int32_t *parent;
  int32_t *last;
  int32_t *name;
  uint32_t *valueStart;
  uint16_t *depth;
  uint8_t *flags;
};

struct Octets {
  uint8_t *data;
  uint32_t used;
  uint32_t capacity;
};

// An interned string: its JSON text, kept by the reader, and its id.
struct Interned {
  uint8_t *text;
  uint32_t length;
  uint32_t hash;
  int32_t id;
};

struct Reader {
  Octets input;        // what was left of the last block, then the new one
  uint32_t leftStart;  // the start of what is left, once a block was read
  Frame *frames;
  uint32_t open;
  uint32_t frameCapacity;
  int32_t count;        // items so far
  int32_t blockFirst;   // the first item added while reading this block
  uint32_t valuesUsed;  // octets of values so far, this block's included
  int32_t runFirst;
  Columns added;       // the records of the items added in this block
  Columns patches;     // the records of earlier items, changed in this block
  Octets values;       // the values' octets read in this block
  Octets events;       // four int32 words an event
  Interned *table;     // the strings by their hash, open addressing
  uint32_t tableSize;  // a power of two, at least twice the strings
  int32_t strings;     // ids given
  int32_t errorAt;
};

Reader reader;

// The result of a read, for the worker: word by word (pointers are offsets into memory).
uint32_t result[40];

int reserveOctets(Octets *octets, uint32_t more) {
  if (octets->used + more <= octets->capacity) {
    return 1;
  }
  uint32_t capacity = octets->capacity ? octets->capacity : 1 << 16;
  while (capacity < octets->used + more) {
    capacity *= 2;
  }
  uint8_t *data = static_cast<uint8_t *>(realloc(octets->data, capacity));
  if (!data) {
    return 0;
  }
  octets->data = data;
  octets->capacity = capacity;
  return 1;
}

// A copy of the few octets of a value, eight at a time: the engine's copy of memory costs a call
// that is dearer than the copy itself.
void copyFew(uint8_t *to, const uint8_t *from, uint32_t length) {
  uint32_t k = 0;
  for (; k + 8 <= length; k += 8) {
    uint64_t word;
    __builtin_memcpy(&word, from + k, 8);
    __builtin_memcpy(to + k, &word, 8);
  }
  for (; k < length; k++) {
    to[k] = from[k];
  }
}

int appendOctets(Octets *octets, const uint8_t *bytes, uint32_t length) {
  if (!reserveOctets(octets, length)) {
    return 0;
  }
  if (length < 256) {
    copyFew(octets->data + octets->used, bytes, length);
  } else {
    memcpy(octets->data + octets->used, bytes, length);
  }
  octets->used += length;
  return 1;
}

template <typename T>
int growColumn(T **column, uint32_t capacity) {
  T *next = static_cast<T *>(realloc(*column, capacity * sizeof(T)));
  if (!next) {
    return 0;
  }
  *column = next;
  return 1;
}

// Room for need records.
int reserveColumns(Columns *columns, uint32_t need) {
  if (need <= columns->capacity) {
    return 1;
  }
  uint32_t capacity = columns->capacity ? columns->capacity : 1 << 14;
  while (capacity < need) {
    capacity *= 2;
  }
  if (!growColumn(&columns->index, capacity) || !growColumn(&columns->offset, capacity) ||
      !growColumn(&columns->length, capacity) || !growColumn(&columns->end, capacity) ||
      !growColumn(&columns->headerLength, capacity) || !growColumn(&columns->tag, capacity) ||
      !growColumn(&columns->parent, capacity) || !growColumn(&columns->last, capacity) ||
      !growColumn(&columns->name, capacity) || !growColumn(&columns->valueStart, capacity) ||
      !growColumn(&columns->depth, capacity) || !growColumn(&columns->flags, capacity)) {
    return 0;
  }
  columns->capacity = capacity;
  return 1;
}

void setRecord(Columns *columns, uint32_t k, int32_t item, const Record *record) {
  columns->index[k] = item;
  columns->offset[k] = record->offset;
  columns->length[k] = record->length;
  columns->end[k] = record->end;
  columns->headerLength[k] = record->headerLength;
  columns->tag[k] = record->tag;
  columns->parent[k] = record->parent;
  columns->last[k] = record->last;
  columns->name[k] = record->name;
  columns->valueStart[k] = record->valueStart;
  columns->depth[k] = record->depth;
  columns->flags[k] = record->flags;
}

// A patch: the record of an item added before this block.
int putPatch(int32_t item, const Record *record) {
  Columns *patches = &reader.patches;
  if (!reserveColumns(patches, patches->count + 1)) {
    return 0;
  }
  setRecord(patches, patches->count++, item, record);
  return 1;
}

// Room for the records of need items added in this block, each at its place.
int reserveAdded(uint32_t need) {
  if (!reserveColumns(&reader.added, need)) {
    return 0;
  }
  reader.added.count = need;
  return 1;
}

// The record of an item: in its place among those added in this block, or as a patch.
int writeRecord(int32_t item, const Record *record) {
  if (item >= reader.blockFirst) {
    setRecord(&reader.added, static_cast<uint32_t>(item - reader.blockFirst), item, record);
    return 1;
  }
  return putPatch(item, record);
}

int addEvent(int32_t kind, int32_t a, int32_t b, int32_t c) {
  if (!reserveOctets(&reader.events, 16)) {
    return 0;
  }
  int32_t *words = reinterpret_cast<int32_t *>(reader.events.data + reader.events.used);
  words[0] = kind;
  words[1] = a;
  words[2] = b;
  words[3] = c;
  reader.events.used += 16;
  return 1;
}

int32_t pointerOf(const uint8_t *p) {
  return static_cast<int32_t>(reinterpret_cast<uintptr_t>(p));
}

int enterFrame(uint8_t kind, int32_t item) {
  if (reader.open == reader.frameCapacity) {
    uint32_t capacity = reader.frameCapacity ? reader.frameCapacity * 2 : 256;
    if (!growColumn(&reader.frames, capacity)) {
      return 0;
    }
    reader.frameCapacity = capacity;
  }
  Frame *frame = &reader.frames[reader.open++];
  frame->kind = kind;
  frame->item = item;
  frame->lastChild = -1;
  frame->lastChildEnd = 0;
  return 1;
}

bool sameOctets(const uint8_t *a, const uint8_t *b, uint32_t length) {
  uint32_t k = 0;
  for (; k + 8 <= length; k += 8) {
    if (load64(a + k) != load64(b + k)) {
      return false;
    }
  }
  for (; k < length; k++) {
    if (a[k] != b[k]) {
      return false;
    }
  }
  return true;
}

// A hash of length octets, a word at a time.
uint32_t hashOctets(const uint8_t *p, uint32_t length) {
  uint64_t hash = length;
  uint32_t k = 0;
  for (; k + 8 <= length; k += 8) {
    hash = (hash ^ load64(p + k)) * 0x9e3779b97f4a7c15ull;
  }
  for (; k < length; k++) {
    hash = (hash ^ p[k]) * 0x100000001b3ull;
  }
  return static_cast<uint32_t>(hash ^ (hash >> 29));
}

int growTable() {
  uint32_t size = reader.tableSize ? reader.tableSize * 2 : 1024;
  Interned *table = static_cast<Interned *>(calloc(size, sizeof(Interned)));
  if (!table) {
    return 0;
  }
  for (uint32_t k = 0; k < reader.tableSize; k++) {
    const Interned *old = &reader.table[k];
    if (old->text) {
      uint32_t at = old->hash & (size - 1);
      while (table[at].text) {
        at = (at + 1) & (size - 1);
      }
      table[at] = *old;
    }
  }
  free(reader.table);
  reader.table = table;
  reader.tableSize = size;
  return 1;
}

// The id of the string whose JSON text runs from start to end (quotes included): the one given
// to the same text before, else the next, told to the worker.
int internString(const uint8_t *start, const uint8_t *end, int32_t *id) {
  uint32_t length = static_cast<uint32_t>(end - start);
  uint32_t hash = hashOctets(start, length);
  if (static_cast<uint32_t>(reader.strings) * 2 >= reader.tableSize && !growTable()) {
    return 0;
  }
  uint32_t mask = reader.tableSize - 1;
  uint32_t at = hash & mask;
  while (reader.table[at].text) {
    const Interned *known = &reader.table[at];
    if (known->hash == hash && known->length == length && sameOctets(known->text, start, length)) {
      *id = known->id;
      return 1;
    }
    at = (at + 1) & mask;
  }
  uint8_t *text = static_cast<uint8_t *>(malloc(length ? length : 1));
  if (!text) {
    return 0;
  }
  memcpy(text, start, length);
  reader.table[at] = {text, length, hash, reader.strings++};
  *id = reader.table[at].id;
  return addEvent(EVENT_STRING, *id, pointerOf(start), pointerOf(end));
}

constexpr uint64_t ONES = 0x0101010101010101ull;
constexpr uint64_t HIGHS = 0x8080808080808080ull;

// The octets of a word equal to c, each marked by its high bit (the lowest marked is exact).
uint64_t octetsEqual(uint64_t word, uint8_t c) {
  uint64_t x = word ^ (ONES * c);
  return (x - ONES) & ~x & HIGHS;
}

// The first quote or backslash from p on, eight octets at a time; end when there is none.
const uint8_t *findQuoteOrEscape(const uint8_t *p, const uint8_t *end) {
  while (end - p >= 8) {
    uint64_t word;
    __builtin_memcpy(&word, p, 8);
    uint64_t marks = octetsEqual(word, '"') | octetsEqual(word, '\\');
    if (marks) {
      return p + (__builtin_ctzll(marks) >> 3);
    }
    p += 8;
  }
  while (p < end && *p != '"' && *p != '\\') {
    p++;
  }
  return p;
}

// The end of the string that starts at p, or null when it is not all here.
const uint8_t *skipString(const uint8_t *p, const uint8_t *end) {
  p++;
  for (;;) {
    p = findQuoteOrEscape(p, end);
    if (p >= end) {
      return nullptr;
    }
    if (*p == '"') {
      return p + 1;
    }
    p += 2;
  }
}

// The end of the JSON value that starts at p, or null when it is not all here.
const uint8_t *skipValue(const uint8_t *p, const uint8_t *end) {
  uint8_t c = *p;
  if (c == '"') {
    return skipString(p, end);
  }
  if (c == '{' || c == '[') {
    int depth = 0;
    while (p < end) {
      uint8_t d = *p;
      if (d == '"') {
        p = skipString(p, end);
        if (!p) {
          return nullptr;
        }
        continue;
      }
      if (d == '{' || d == '[') {
        depth++;
      } else if (d == '}' || d == ']') {
        if (--depth == 0) {
          return p + 1;
        }
      }
      p++;
    }
    return nullptr;
  }
  while (p < end) {
    uint8_t d = *p;
    if (d == ',' || d == '}' || d == ']') {
      return p;
    }
    p++;
  }
  return nullptr;
}

// A number as the program writes it; null (the indefinite length) is NaN.
double readNumber(const uint8_t *p, const uint8_t *end) {
  if (*p == 'n') {
    return __builtin_nan("");
  }
  bool negative = false;
  if (*p == '-') {
    negative = true;
    p++;
  }
  // Up to 15 digits in an integer, which a double holds exactly; any more as doubles.
  uint64_t whole = 0;
  const uint8_t *exact = end - p > 15 ? p + 15 : end;
  while (p < exact) {
    whole = whole * 10 + static_cast<uint64_t>(*p++ - '0');
  }
  double value = static_cast<double>(whole);
  while (p < end) {
    value = value * 10 + (*p++ - '0');
  }
  return negative ? -value : value;
}

// A number stored in a column of 32-bit words: what is left of it modulo 2^32.
uint32_t wordOf(double value) {
  if (value >= 0 && value < 4294967296.0) {
    return static_cast<uint32_t>(value);
  }
  if (value != value) {
    return 0;
  }
  double whole = __builtin_trunc(value);
  double wrapped = whole - __builtin_floor(whole / 4294967296.0) * 4294967296.0;
  return static_cast<uint32_t>(wrapped);
}

// Whether the key of length octets is name, a literal.
template <uint32_t N>
bool keyIs(const uint8_t *key, uint32_t length, const char (&name)[N]) {
  if (length != N - 1) {
    return false;
  }
  for (uint32_t k = 0; k < N - 1; k++) {
    if (key[k] != static_cast<uint8_t>(name[k])) {
      return false;
    }
  }
  return true;
}

uint8_t classByLetter(uint8_t letter) {
  switch (letter) {
    case 'a':
      return 1;
    case 'c':
      return 2;
    case 'p':
      return 3;
    default:
      return 0;
  }
}

Frame *itemFrame(uint32_t at) {
  return at < reader.open && reader.frames[at].kind == FRAME_ITEM ? &reader.frames[at] : nullptr;
}

// A new item in the list open: its parent is the item that holds the list, if any.
int addItem() {
  Frame *parent = reader.open >= 2 ? itemFrame(reader.open - 2) : nullptr;
  int32_t item = reader.count++;
  int32_t parentItem = -1;
  uint16_t depth = 0;
  if (parent) {
    parent->lastChild = item;
    parent->lastChildEnd = 0;
    parentItem = parent->item;
    depth = static_cast<uint16_t>(parent->record.depth + 1);
  }
  if (!reserveAdded(static_cast<uint32_t>(item - reader.blockFirst) + 1) ||
      !enterFrame(FRAME_ITEM, item)) {
    return 0;
  }
  Record *record = &reader.frames[reader.open - 1].record;
  record->offset = 0;
  record->length = 0;
  record->end = 0;
  record->headerLength = 0;
  record->tag = 0;
  record->parent = parentItem;
  record->last = 0;
  record->name = 0;
  record->valueStart = reader.valuesUsed;
  record->depth = depth;
  record->flags = 0;
  return 1;
}

// The end of an item's octets: of its content for a definite length; for the indefinite form,
// of the end-of-contents octets after its last item. Its record goes out whole.
int closeItem() {
  Frame *frame = &reader.frames[reader.open - 1];
  Record *record = &frame->record;
  record->last = reader.count - 1;
  double content = record->offset + record->headerLength;
  if (record->length == record->length) {
    record->end = content + (record->length > 0 ? record->length : 0);
  } else {
    record->end = (frame->lastChild >= 0 ? frame->lastChildEnd : content) + 2;
  }
  Frame *parent = reader.open >= 3 ? itemFrame(reader.open - 3) : nullptr;
  if (parent && parent->lastChild == frame->item) {
    parent->lastChildEnd = record->end;
  }
  reader.open--;
  return writeRecord(frame->item, record);
}

int itemMember(Frame *frame, const uint8_t *key, uint32_t keyLength, const uint8_t *v,
               const uint8_t *e) {
  Record *record = &frame->record;
  int32_t id;
  if (keyIs(key, keyLength, "offset")) {
    record->offset = readNumber(v, e);
  } else if (keyIs(key, keyLength, "headerLength")) {
    record->headerLength = wordOf(readNumber(v, e));
  } else if (keyIs(key, keyLength, "length")) {
    record->length = readNumber(v, e);
  } else if (keyIs(key, keyLength, "tag")) {
    record->tag = wordOf(readNumber(v, e));
  } else if (keyIs(key, keyLength, "class")) {
    record->flags |= static_cast<uint8_t>(classByLetter(v[1]) << 3);
  } else if (keyIs(key, keyLength, "constructed")) {
    if (*v == 't') {
      record->flags |= 1;
    }
  } else if (keyIs(key, keyLength, "encapsulates")) {
    record->flags |= 2;
  } else if (keyIs(key, keyLength, "name")) {
    if (!internString(v, e, &id)) {
      return 0;
    }
    record->name = id;
  } else if (keyIs(key, keyLength, "field") || keyIs(key, keyLength, "type")) {
    if (!internString(v, e, &id)) {
      return 0;
    }
    return addEvent(key[0] == 'f' ? EVENT_FIELD : EVENT_TYPE, frame->item, id, 0);
  } else if (keyIs(key, keyLength, "value")) {
    uint32_t length = static_cast<uint32_t>(e - v);
    reader.valuesUsed += length;
    return appendOctets(&reader.values, v, length);
  } else if (keyIs(key, keyLength, "findings")) {
    record->flags |= 4;
    return addEvent(EVENT_FINDINGS, frame->item, pointerOf(v), pointerOf(e));
  }
  return 1;
}

// Whether the octets at p are text, a literal, all here: compared a word at a time, the last
// word overlapping the one before it.
template <size_t N>
bool literalAt(const uint8_t *p, const uint8_t *end, const char (&text)[N]) {
  constexpr size_t L = N - 1;
  if (end - p < static_cast<ptrdiff_t>(L)) {
    return false;
  }
  if constexpr (L >= 8) {
    uint64_t diff = 0;
    for (size_t k = 0; k + 8 <= L; k += 8) {
      diff |= load64(p + k) ^ load64(text + k);
    }
    return (diff | (load64(p + L - 8) ^ load64(text + L - 8))) == 0;
  } else if constexpr (L >= 4) {
    return ((load32(p) ^ load32(text)) | (load32(p + L - 4) ^ load32(text + L - 4))) == 0;
  } else {
    for (size_t k = 0; k < L; k++) {
      if (p[k] != static_cast<uint8_t>(text[k])) {
        return false;
      }
    }
    return true;
  }
}

// The digits at p, fewer than 16 so that their number is exact: the position after them, null
// when there are none or more, or when what follows is still to come.
const uint8_t *readDigits(const uint8_t *p, const uint8_t *end, double *value) {
  const uint8_t *start = p;
  uint64_t whole = 0;
  while (p < end && *p >= '0' && *p <= '9') {
    whole = whole * 10 + static_cast<uint64_t>(*p++ - '0');
  }
  if (p == start || p == end || p - start > 15) {
    return nullptr;
  }
  *value = static_cast<double>(whole);
  return p;
}

// The members every item begins with, in the order and form the program writes them, read
// without looking at their keys: the position after them, null when they are not in that form
// or not all here (then they are read member by member).
const uint8_t *readHead(const uint8_t *p, const uint8_t *end, Record *record, int *noMemory) {
  double offset;
  double header;
  double length;
  double tag;
  if (!literalAt(p, end, "\"offset\":") || !(p = readDigits(p + 9, end, &offset)) ||
      !literalAt(p, end, ",\"headerLength\":") || !(p = readDigits(p + 16, end, &header)) ||
      !literalAt(p, end, ",\"length\":") || !(p = readDigits(p + 10, end, &length)) ||
      !literalAt(p, end, ",\"class\":\"")) {
    return nullptr;
  }
  p += 10;
  uint8_t cls;
  if (literalAt(p, end, "universal\"")) {
    cls = 0;
    p += 10;
  } else if (literalAt(p, end, "context\"")) {
    cls = 2;
    p += 8;
  } else {
    return nullptr;
  }
  if (!literalAt(p, end, ",\"tag\":") || !(p = readDigits(p + 7, end, &tag)) ||
      !literalAt(p, end, ",\"constructed\":")) {
    return nullptr;
  }
  p += 15;
  bool constructed;
  if (literalAt(p, end, "true")) {
    constructed = true;
    p += 4;
  } else if (literalAt(p, end, "false")) {
    constructed = false;
    p += 5;
  } else {
    return nullptr;
  }
  if (!literalAt(p, end, ",\"name\":\"")) {
    return nullptr;
  }
  const uint8_t *name = p + 8;
  const uint8_t *close = findQuoteOrEscape(name + 1, end);
  if (close >= end || *close != '"' || close + 1 >= end) {
    return nullptr;
  }
  int32_t id;
  if (!internString(name, close + 1, &id)) {
    *noMemory = 1;
    return nullptr;
  }
  record->offset = offset;
  record->headerLength = wordOf(header);
  record->length = length;
  record->tag = wordOf(tag);
  record->flags |= static_cast<uint8_t>(cls << 3 | (constructed ? 1 : 0));
  record->name = id;
  return close + 1;
}

bool isBlank(uint8_t c) {
  return c == '\n' || c == ',' || c == ' ' || c == '\r';
}

// Reads the members whole from p up to end: the status, with the position after the last one
// read in *done.
int32_t scan(const uint8_t *p, const uint8_t *end, const uint8_t **done) {
  *done = p;
  while (p < end) {
    uint8_t c = *p;
    uint8_t top = reader.open ? reader.frames[reader.open - 1].kind : 0;
    if (isBlank(c)) {
      *done = ++p;
      continue;
    }
    if (top == 0) {
      if (c != '{') {
        *done = end;
        return READ_TEXT;
      }
      if (!enterFrame(FRAME_RUN, -1) || !addEvent(EVENT_RUN_OPEN, reader.count, 0, 0)) {
        return READ_NO_MEMORY;
      }
      reader.runFirst = reader.count;
      *done = ++p;
      continue;
    }
    if (c == '}' || c == ']') {
      if (top == FRAME_ITEM) {
        if (!closeItem()) {
          return READ_NO_MEMORY;
        }
      } else {
        reader.open--;
        if (top == FRAME_RUN && !addEvent(EVENT_RUN_CLOSE, reader.count - reader.runFirst, 0, 0)) {
          return READ_NO_MEMORY;
        }
      }
      *done = ++p;
      continue;
    }
    if (top == FRAME_ITEMS) {
      if (c != '{') {
        reader.errorAt = static_cast<int32_t>(p - reader.input.data);
        return READ_NOT_ITEM;
      }
      if (!addItem()) {
        return READ_NO_MEMORY;
      }
      *done = ++p;
      int noMemory = 0;
      const uint8_t *after = readHead(p, end, &reader.frames[reader.open - 1].record, &noMemory);
      if (noMemory) {
        return READ_NO_MEMORY;
      }
      if (after) {
        *done = p = after;
      }
      continue;
    }
    // A member of a run or an item: "key":value, taken whole.
    if (c != '"') {
      reader.errorAt = static_cast<int32_t>(p - reader.input.data);
      return READ_BAD_OCTET;
    }
    const uint8_t *q;
    if (literalAt(p, end, "\"value\":")) {
      q = p + 6;  // the value's key, known at once: the one most members have
    } else {
      q = findQuoteOrEscape(p + 1, end);
      while (q < end && *q != '"') {
        q++;
      }
    }
    if (q + 2 >= end) {
      break;
    }
    const uint8_t *key = p + 1;
    uint32_t keyLength = static_cast<uint32_t>(q - key);
    const uint8_t *v = q + 2;  // after the colon
    if (*v == '[' && keyIs(key, keyLength, "items")) {
      if (!enterFrame(FRAME_ITEMS, -1)) {
        return READ_NO_MEMORY;
      }
      *done = p = v + 1;
      continue;
    }
    const uint8_t *e = skipValue(v, end);
    if (!e || e == end) {
      break;  // the value, or what ends it, is still to come
    }
    int ok = top == FRAME_ITEM
                 ? itemMember(&reader.frames[reader.open - 1], key, keyLength, v, e)
                 : addEvent(EVENT_RUN_MEMBER, pointerOf(key), pointerOf(v), pointerOf(e));
    if (!ok) {
      return READ_NO_MEMORY;
    }
    *done = p = e;
  }
  return READ_OK;
}

void startBlock() {
  reader.blockFirst = reader.count;
  reader.added.count = 0;
  reader.patches.count = 0;
  reader.values.used = 0;
  reader.events.used = 0;
}

// The address of a column in memory, for the worker.
uint32_t addressOf(const void *column) {
  return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(column));
}

void publishColumns(uint32_t *words, const Columns *columns) {
  words[0] = columns->count;
  words[1] = addressOf(columns->index);
  words[2] = addressOf(columns->offset);
  words[3] = addressOf(columns->length);
  words[4] = addressOf(columns->end);
  words[5] = addressOf(columns->headerLength);
  words[6] = addressOf(columns->tag);
  words[7] = addressOf(columns->parent);
  words[8] = addressOf(columns->last);
  words[9] = addressOf(columns->name);
  words[10] = addressOf(columns->valueStart);
  words[11] = addressOf(columns->depth);
  words[12] = addressOf(columns->flags);
}

// The result of a read: its status, the first item added, then the added records, the patches,
// the values and the events.
void publish(int32_t status) {
  result[0] = static_cast<uint32_t>(status);
  result[1] = static_cast<uint32_t>(reader.blockFirst);
  publishColumns(result + 2, &reader.added);
  publishColumns(result + 15, &reader.patches);
  result[28] = addressOf(reader.values.data);
  result[29] = reader.values.used;
  result[30] = addressOf(reader.events.data);
  result[31] = reader.events.used / 16;
  result[32] = static_cast<uint32_t>(reader.errorAt);
}

// The items still open are written with what they have, to be patched when they close.
int writeOpenItems() {
  for (uint32_t k = 0; k < reader.open; k++) {
    const Frame *frame = &reader.frames[k];
    if (frame->kind == FRAME_ITEM && !writeRecord(frame->item, &frame->record)) {
      return 0;
    }
  }
  return 1;
}

}  // namespace

// Starts a new output.
extern "C" __attribute__((export_name("begin"))) void begin() {
  reader.input.used = 0;
  reader.leftStart = 0;
  reader.open = 0;
  reader.count = 0;
  reader.valuesUsed = 0;
  reader.runFirst = 0;
  reader.errorAt = 0;
  for (uint32_t k = 0; k < reader.tableSize; k++) {
    free(reader.table[k].text);
    reader.table[k].text = nullptr;
  }
  reader.strings = 0;
  startBlock();
}

// Where the next size octets go: after what was left of the last block. Null without memory.
extern "C" __attribute__((export_name("blockAt"))) uint8_t *blockAt(uint32_t size) {
  Octets *input = &reader.input;
  uint32_t left = input->used - reader.leftStart;
  memmove(input->data, input->data + reader.leftStart, left);
  input->used = left;
  reader.leftStart = 0;
  if (!reserveOctets(input, size)) {
    return nullptr;
  }
  return input->data + input->used;
}

// Reads the size octets written at blockAt, after what was left: the result's address.
extern "C" __attribute__((export_name("read"))) uint32_t *read(uint32_t size) {
  startBlock();
  Octets *input = &reader.input;
  input->used += size;
  const uint8_t *done;
  int32_t status = scan(input->data, input->data + input->used, &done);
  reader.leftStart = static_cast<uint32_t>(done - input->data);
  if (status == READ_OK || status == READ_TEXT) {
    if (!writeOpenItems()) {
      status = READ_NO_MEMORY;
    }
  }
  publish(status);
  return result;
}

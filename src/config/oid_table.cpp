// The table of known object identifiers, searched by their encoded content octets.
#include "config/oid_table.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

OidRecord *oidTable = nullptr;

// An index of the table by content octets, built at the first lookup after the table changed:
// a dump looks up every OBJECT IDENTIFIER it meets, and a CRL holds hundreds of thousands of them.
// Open addressing over a power-of-two number of slots; a slot holds the first record of its
// content, so that the earliest record still wins as in a walk along the list.
static OidRecord **indexSlots = nullptr;
static uint32_t indexMask = 0;
static uint32_t indexShift = 0;  // 64 less the number of bits of a slot number
static const OidRecord *indexedHead = nullptr;
static const OidRecord *indexedLast = nullptr;

// Eight octets at a time, the last one to seven gathered into one word by two loads that may
// overlap, each step a multiplication: the hash is made for every OID met, so it is kept to a few
// operations. A product's high bits depend on every bit of the factors, its low bits only on the
// low bits: the slot is taken from the top.
static uint32_t slotOf(const uint8_t *content, int32_t contentLength) {
  const uint64_t multiplier = 0x9E3779B97F4A7C15u;
  uint64_t hash = static_cast<uint64_t>(contentLength) * multiplier;
  int32_t i = 0;
  for (; i + 8 <= contentLength; i += 8) {
    uint64_t word;
    memcpy(&word, content + i, sizeof(word));
    hash = (hash ^ word) * multiplier;
  }
  int32_t rest = contentLength - i;
  uint64_t tail = 0;
  if (rest >= 4) {
    uint32_t low;
    uint32_t high;
    memcpy(&low, content + i, sizeof(low));
    memcpy(&high, content + contentLength - 4, sizeof(high));
    tail = (static_cast<uint64_t>(high) << 32) | low;
  } else if (rest > 0) {
    tail = static_cast<uint64_t>(content[i]) | static_cast<uint64_t>(content[i + rest / 2]) << 8 |
           static_cast<uint64_t>(content[contentLength - 1]) << 16;
  }
  hash = (hash ^ tail) * multiplier;
  return static_cast<uint32_t>(hash >> indexShift);
}

// Whether the first and the last sizeof(Word) octets of a and b are the same: count octets, from
// sizeof(Word) to twice that, by two loads of a word from each, which may overlap.
template <typename Word>
static bool sameEnds(const uint8_t *a, const uint8_t *b, int32_t count) {
  Word a0, a1, b0, b1;
  memcpy(&a0, a, sizeof(Word));
  memcpy(&b0, b, sizeof(Word));
  memcpy(&a1, a + count - sizeof(Word), sizeof(Word));
  memcpy(&b1, b + count - sizeof(Word), sizeof(Word));
  return ((a0 ^ b0) | (a1 ^ b1)) == 0;
}

// Whether count octets at a and b are the same: up to 16 by words, where a call to memcmp costs
// more than the comparison.
static bool sameOctets(const uint8_t *a, const uint8_t *b, int32_t count) {
  if (count >= 8 && count <= 16) {
    return sameEnds<uint64_t>(a, b, count);
  }
  if (count >= 4 && count < 8) {
    return sameEnds<uint32_t>(a, b, count);
  }
  return memcmp(a, b, static_cast<size_t>(count)) == 0;
}

static bool recordHolds(const OidRecord *record, const uint8_t *content, int32_t contentLength) {
  // The tag and length octets are not part of the content; the length octet itself is never
  // trusted, only the number of octets held.
  // OIDs of one arc share their first octets: the last one tells most of them apart at once.
  return record->encodedLength - 2 == contentLength &&
         (contentLength == 0 ||
          record->encodedOid[1 + contentLength] == content[contentLength - 1]) &&
         sameOctets(content, record->encodedOid + 2, contentLength);
}

// Lookups made by a walk along the list since the table was last released. The first few are
// made so, since building the index costs as much as some dozen walks: a small input, such as
// one certificate, holds fewer OIDs than that, and spares the index its memory as well.
constexpr uint32_t LOOKUPS_BEFORE_INDEX = 16;
static uint32_t walkedLookups = 0;

static void releaseIndex() {
  free(indexSlots);
  indexSlots = nullptr;
  indexMask = 0;
  indexedHead = nullptr;
  indexedLast = nullptr;
}

// 1 when the index covers the table as it is now (records are only ever appended).
static int indexIsCurrent() {
  return indexSlots != nullptr && indexedHead == oidTable && indexedLast != nullptr &&
         indexedLast->nextRecord == nullptr;
}

// Builds the index; 0 when there is no memory for it (the list is then walked instead).
static int buildIndex() {
  releaseIndex();
  uint32_t count = 0;
  for (const OidRecord *record = oidTable; record != nullptr; record = record->nextRecord) {
    count++;
  }
  if (count == 0) {
    return 0;
  }
  // At most two thirds of the slots are taken, so that a search for an OID the table does not
  // hold meets a free slot soon.
  uint32_t size = 16;
  uint32_t bits = 4;
  while (size < count + count / 2) {
    size *= 2;
    bits++;
  }
  indexSlots = static_cast<OidRecord **>(calloc(size, sizeof(OidRecord *)));
  if (indexSlots == nullptr) {
    return 0;
  }
  indexMask = size - 1;
  indexShift = 64 - bits;
  for (OidRecord *record = oidTable; record != nullptr; record = record->nextRecord) {
    indexedLast = record;
    int32_t contentLength = record->encodedLength - 2;
    if (contentLength < 0) {
      continue;
    }
    const uint8_t *content = record->encodedOid + 2;
    uint32_t slot = slotOf(content, contentLength);
    while (indexSlots[slot] != nullptr && !recordHolds(indexSlots[slot], content, contentLength)) {
      slot = (slot + 1) & indexMask;
    }
    if (indexSlots[slot] == nullptr) {
      indexSlots[slot] = record;
    }
  }
  indexedHead = oidTable;
  return 1;
}

OidRecord *findOidRecord(const uint8_t *content, int32_t contentLength) {
  if (contentLength < 0 || oidTable == nullptr) {
    return nullptr;
  }
  if (indexIsCurrent() || (walkedLookups >= LOOKUPS_BEFORE_INDEX && buildIndex())) {
    for (uint32_t slot = slotOf(content, contentLength); indexSlots[slot] != nullptr;
         slot = (slot + 1) & indexMask) {
      if (recordHolds(indexSlots[slot], content, contentLength)) {
        return indexSlots[slot];
      }
    }
    return nullptr;
  }
  walkedLookups++;
  for (OidRecord *record = oidTable; record != nullptr; record = record->nextRecord) {
    if (recordHolds(record, content, contentLength)) {
      return record;
    }
  }
  return nullptr;
}

// Texts allocated on their own since the table was last released: while there are none, the
// release looks at no text.
static size_t ownTextCount = 0;

int dupText(char **destination, const char *text) {
  size_t size = strlen(text) + 1;
  *destination = static_cast<char *>(malloc(size));
  if (*destination == nullptr) {
    puts("Out of memory.");
    return 0;
  }
  memcpy(*destination, text, size);
  ownTextCount++;
  return 1;
}

// The table's own storage: records and texts are cut from large blocks one after another, so
// that loading thousands of records makes one allocation instead of three per record, and
// touches fewer pages of memory. A block holds the default database many times over (only the
// pages used are ever touched), so that telling storage from other memory stays cheap. Blocks
// are chained from the newest.
struct StorageBlock {
  StorageBlock *previous;
  size_t used;
  size_t size;
};

constexpr size_t STORAGE_BLOCK_SIZE = 1 << 20;
// Where the usable space of a block begins: records need the alignment of their pointers.
constexpr size_t STORAGE_START =
    (sizeof(StorageBlock) + alignof(OidRecord) - 1) / alignof(OidRecord) * alignof(OidRecord);

static StorageBlock *storage = nullptr;

static unsigned char *blockStart(StorageBlock *block) {
  return reinterpret_cast<unsigned char *>(block) + STORAGE_START;
}

// size bytes from the storage at the given alignment, or null when there is no memory.
static void *takeStorage(size_t size, size_t alignment) {
  if (storage != nullptr) {
    size_t offset = (storage->used + alignment - 1) / alignment * alignment;
    if (offset <= storage->size && size <= storage->size - offset) {
      storage->used = offset + size;
      return blockStart(storage) + offset;
    }
  }
  size_t blockSize =
      size > STORAGE_BLOCK_SIZE - STORAGE_START ? size : STORAGE_BLOCK_SIZE - STORAGE_START;
  StorageBlock *block = static_cast<StorageBlock *>(malloc(STORAGE_START + blockSize));
  if (block == nullptr) {
    return nullptr;
  }
  block->previous = storage;
  block->used = size;
  block->size = blockSize;
  storage = block;
  return blockStart(block);
}

// 1 when pointer lies in one of the storage's blocks.
static int inStorage(const void *pointer) {
  uintptr_t address = reinterpret_cast<uintptr_t>(pointer);
  for (StorageBlock *block = storage; block != nullptr; block = block->previous) {
    uintptr_t start = reinterpret_cast<uintptr_t>(blockStart(block));
    if (address >= start && address - start < block->size) {
      return 1;
    }
  }
  return 0;
}

OidRecord *newOidRecord() {
  OidRecord *record = static_cast<OidRecord *>(takeStorage(sizeof(OidRecord), alignof(OidRecord)));
  if (record != nullptr) {
    memset(record, 0, sizeof(OidRecord));
  }
  return record;
}

int storeOidText(char **destination, const char *text, size_t length) {
  *destination = static_cast<char *>(takeStorage(length + 1, 1));
  if (*destination == nullptr) {
    puts("Out of memory.");
    return 0;
  }
  memcpy(*destination, text, length);
  (*destination)[length] = '\0';
  return 1;
}

char *newOidTextArea(size_t size) {
  return static_cast<char *>(takeStorage(size, 1));
}

char *growOidTextArea(char *area, size_t oldSize, size_t newSize) {
  unsigned char *start = blockStart(storage);
  size_t offset = static_cast<size_t>(reinterpret_cast<unsigned char *>(area) - start);
  if (newSize <= storage->size - offset) {
    storage->used = offset + newSize;
    return area;
  }
  // The room the area leaves behind in its block is not taken again.
  char *moved = static_cast<char *>(takeStorage(newSize, 1));
  if (moved != nullptr) {
    memcpy(moved, area, oldSize);
  }
  return moved;
}

// Frees memory that was allocated on its own; what lies in the storage goes with it.
static void releaseOwn(void *pointer) {
  if (pointer != nullptr && !inStorage(pointer)) {
    free(pointer);
  }
}

void freeOidTable() {
  releaseIndex();
  OidRecord *record = oidTable;
  while (record != nullptr) {
    OidRecord *next = record->nextRecord;
    if (ownTextCount > 0) {
      releaseOwn(record->comment);
      releaseOwn(record->description);
    }
    releaseOwn(record);
    record = next;
  }
  oidTable = nullptr;
  ownTextCount = 0;
  walkedLookups = 0;
  while (storage != nullptr) {
    StorageBlock *previous = storage->previous;
    free(storage);
    storage = previous;
  }
}

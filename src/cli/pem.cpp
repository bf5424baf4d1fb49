#include "cli/pem.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>

#include "core/input.h"
#include "core/options.h"
#include "core/run_end.h"
#include "output/emit.h"
#include "platform/platform.h"

// The text is read in pieces of this size, whatever the length of its lines.
constexpr size_t TEXT_PIECE_SIZE = 1 << 16;
// Characters kept of a line that begins with '-', to recognise an armour line; a longer line is
// no BEGIN or END line.
constexpr size_t ARMOUR_LINE_SIZE = 256;
// Decoded octets gathered before they are written to the block's file.
constexpr size_t DECODED_PIECE_SIZE = 1 << 14;

// The text being read. Lines are counted from 1.
struct PemText {
  FILE *file;
  size_t next;
  size_t end;
  int32_t line;      // the line of the next character
  int32_t lastLine;  // the line of the last character read; 0 before the first
  int readError;     // errno of a read that failed; 0 while none has
  uint8_t piece[TEXT_PIECE_SIZE];
};
static PemText text;

// The anonymous temporary file of the block being decoded or dumped.
static FILE *blockFile = nullptr;

enum ArmourKind { NOT_ARMOUR, ARMOUR_BEGIN, ARMOUR_END, ARMOUR_OTHER };

struct ArmourLine {
  ArmourKind kind;
  int32_t line;
  char label[ARMOUR_LINE_SIZE];
};

// The base64 of one block. A group of four characters gives three octets; '=' may stand only as
// the last one or two characters of the block.
struct Base64Decoder {
  uint32_t group;      // the sextets of the group being read
  int32_t groupChars;  // characters of the group read, '=' included (0 to 3)
  int32_t padding;     // '=' read
  int32_t faultLine;   // the line of the first fault; 0 while none
  bool anyBase64;      // a base64 character or '=' was read
  size_t pending;      // decoded octets held in decoded
  uint8_t decoded[DECODED_PIECE_SIZE];
};
static Base64Decoder decoder;

enum BlockResult { BLOCK_READ, BLOCK_BAD, NO_BLOCK, TEXT_FAILED, FILE_FAILED };

struct PemBlock {
  char label[ARMOUR_LINE_SIZE];
  int32_t badLine;
  int fileError;  // errno of the temporary file's failure
};

static int peekChar() {
  if (text.next == text.end) {
    // Nothing is read again after the end: a terminal would wait for another end.
    if (text.readError != 0 || feof(text.file)) {
      return EOF;
    }
    errno = 0;
    size_t got = fread(text.piece, 1, TEXT_PIECE_SIZE, text.file);
    if (got == 0) {
      if (ferror(text.file)) {
        text.readError = errno != 0 ? errno : EIO;
      }
      return EOF;
    }
    text.next = 0;
    text.end = got;
  }
  return text.piece[text.next];
}

static int takeChar() {
  int c = peekChar();
  if (c != EOF) {
    text.next++;
    text.lastLine = text.line;
    // A count that cannot grow any more stays at its largest value.
    if (c == '\n' && text.line < INT32_MAX) {
      text.line++;
    }
  }
  return c;
}

static void skipLine() {
  int c;
  while ((c = takeChar()) != EOF && c != '\n') {
  }
}

static bool isWhiteSpace(int c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

static bool startsWith(const char *line, size_t length, const char *prefix) {
  size_t prefixLength = strlen(prefix);
  return length >= prefixLength && memcmp(line, prefix, prefixLength) == 0;
}

// Takes line as an armour line "<prefix>LABEL-----" when it is one; stores the label.
static bool readArmour(const char *line, size_t length, const char *prefix, char *label) {
  size_t prefixLength = strlen(prefix);
  if (!startsWith(line, length, prefix) || length < prefixLength + 5 ||
      memcmp(line + length - 5, "-----", 5) != 0) {
    return false;
  }
  size_t labelLength = length - prefixLength - 5;
  memcpy(label, line + prefixLength, labelLength);
  label[labelLength] = '\0';
  return true;
}

// Reads a line that begins with '-', its line end included, and tells what armour it is.
static void readArmourLine(ArmourLine *armour) {
  char kept[ARMOUR_LINE_SIZE];
  size_t length = 0;
  bool overlong = false;
  armour->line = text.line;
  int c;
  while ((c = takeChar()) != EOF && c != '\n') {
    if (length < ARMOUR_LINE_SIZE - 1) {
      kept[length++] = static_cast<char>(c);
    } else {
      overlong = true;
    }
  }
  // Blanks at the end, a CR of a CR LF line end among them, are no part of the line.
  while (length > 0 && isWhiteSpace(static_cast<unsigned char>(kept[length - 1]))) {
    length--;
  }
  kept[length] = '\0';
  armour->kind = NOT_ARMOUR;
  if (!overlong && readArmour(kept, length, "-----BEGIN ", armour->label)) {
    armour->kind = ARMOUR_BEGIN;
  } else if (!overlong && readArmour(kept, length, "-----END ", armour->label)) {
    armour->kind = ARMOUR_END;
  } else if (startsWith(kept, length, "-----BEGIN") || startsWith(kept, length, "-----END")) {
    armour->kind = ARMOUR_OTHER;
  }
}

static int sextetOf(int c) {
  if (c >= 'A' && c <= 'Z') {
    return c - 'A';
  }
  if (c >= 'a' && c <= 'z') {
    return c - 'a' + 26;
  }
  if (c >= '0' && c <= '9') {
    return c - '0' + 52;
  }
  if (c == '+') {
    return 62;
  }
  if (c == '/') {
    return 63;
  }
  return -1;
}

// Starts a block: a fresh temporary file and an empty decoder. 0 when no file can be made.
static int startBlock(PemBlock *block) {
  decoder.group = 0;
  decoder.groupChars = 0;
  decoder.padding = 0;
  decoder.faultLine = 0;
  decoder.anyBase64 = false;
  decoder.pending = 0;
  errno = 0;
  blockFile = platformTempFile();
  if (blockFile == nullptr) {
    block->fileError = errno != 0 ? errno : EIO;
    return 0;
  }
  return 1;
}

static void closeBlockFile() {
  if (blockFile != nullptr) {
    fclose(blockFile);
    blockFile = nullptr;
  }
}

static void writeDecoded() {
  if (decoder.pending > 0) {
    fwrite(decoder.decoded, 1, decoder.pending, blockFile);
    decoder.pending = 0;
  }
}

static void decodeChar(int c, int32_t line) {
  if (decoder.faultLine != 0 || isWhiteSpace(c)) {
    return;
  }
  int value = sextetOf(c);
  if (c == '=') {
    value = 0;
    decoder.padding++;
  } else if (value < 0 || decoder.padding > 0) {
    // Not base64, or data after the padding.
    decoder.faultLine = line;
    return;
  }
  if (decoder.padding > 2) {
    decoder.faultLine = line;
    return;
  }
  decoder.anyBase64 = true;
  decoder.group = (decoder.group << 6) | static_cast<uint32_t>(value);
  if (++decoder.groupChars < 4) {
    return;
  }
  if (decoder.pending + 3 > DECODED_PIECE_SIZE) {
    writeDecoded();
  }
  const uint8_t octets[3] = {static_cast<uint8_t>(decoder.group >> 16),
                             static_cast<uint8_t>(decoder.group >> 8),
                             static_cast<uint8_t>(decoder.group)};
  for (int32_t i = 0; i < 3 - decoder.padding; i++) {
    decoder.decoded[decoder.pending++] = octets[i];
  }
  decoder.group = 0;
  decoder.groupChars = 0;
}

// Decodes the rest of the current line, its line end included.
static void decodeLine() {
  int32_t line = text.line;
  int c;
  while ((c = takeChar()) != EOF && c != '\n') {
    decodeChar(c, line);
  }
}

// The decoded octets complete: written out and the file put back at its start. 0 when the file
// could not be written.
static int finishBlockFile(PemBlock *block) {
  writeDecoded();
  errno = 0;
  if (fflush(blockFile) != 0 || ferror(blockFile) || fseek(blockFile, 0, SEEK_SET) != 0) {
    block->fileError = errno != 0 ? errno : EIO;
    return 0;
  }
  return 1;
}

// Ends the block at the end of its base64: a count of characters that is not a multiple of 4
// is a fault at that line.
static BlockResult endBlock(PemBlock *block, int32_t line) {
  if (decoder.groupChars != 0) {
    block->badLine = line;
    return BLOCK_BAD;
  }
  return finishBlockFile(block) ? BLOCK_READ : FILE_FAILED;
}

// Reads lines up to the next BEGIN line and stores its label. 0 at the end of the text.
static int findBegin(char *label) {
  ArmourLine armour;
  for (int c = peekChar(); c != EOF; c = peekChar()) {
    if (c != '-') {
      skipLine();
      continue;
    }
    readArmourLine(&armour);
    if (armour.kind == ARMOUR_BEGIN) {
      strcpy(label, armour.label);
      return 1;
    }
  }
  return 0;
}

// Reads a block from just after its BEGIN line (label already stored) to its END line.
static BlockResult readBlockBody(PemBlock *block) {
  if (!startBlock(block)) {
    return FILE_FAILED;
  }
  ArmourLine armour;
  for (int c = peekChar(); c != EOF; c = peekChar()) {
    if (c != '-') {
      decodeLine();
      if (decoder.faultLine != 0) {
        block->badLine = decoder.faultLine;
        return BLOCK_BAD;
      }
      continue;
    }
    readArmourLine(&armour);
    // Any other line that begins with '-' is no base64: a BEGIN without END among them.
    if (armour.kind != ARMOUR_END || strcmp(armour.label, block->label) != 0) {
      block->badLine = armour.line;
      return BLOCK_BAD;
    }
    return endBlock(block, armour.line);
  }
  if (text.readError != 0) {
    return TEXT_FAILED;
  }
  // Cut short: the text ends inside the block.
  block->badLine = text.lastLine;
  return BLOCK_BAD;
}

// Reads the first block. Until an armour line is met the text is taken for bare base64 and
// decoded as one block; at the first armour line it is PEM text instead, and everything before
// that line is ignored, as between blocks.
static BlockResult readFirstBlock(PemBlock *block) {
  if (!startBlock(block)) {
    return FILE_FAILED;
  }
  ArmourLine armour;
  for (int c = peekChar(); c != EOF; c = peekChar()) {
    if (c != '-') {
      if (decoder.faultLine != 0) {
        skipLine();
      } else {
        decodeLine();
      }
      continue;
    }
    readArmourLine(&armour);
    if (armour.kind == NOT_ARMOUR) {
      if (decoder.faultLine == 0) {
        decoder.faultLine = armour.line;
      }
      continue;
    }
    closeBlockFile();
    if (armour.kind == ARMOUR_BEGIN) {
      strcpy(block->label, armour.label);
    } else if (!findBegin(block->label)) {
      return text.readError != 0 ? TEXT_FAILED : NO_BLOCK;
    }
    return readBlockBody(block);
  }
  if (text.readError != 0) {
    return TEXT_FAILED;
  }
  if (decoder.faultLine != 0) {
    block->badLine = decoder.faultLine;
    return BLOCK_BAD;
  }
  if (!decoder.anyBase64) {
    return NO_BLOCK;
  }
  strcpy(block->label, "base64");
  return endBlock(block, text.lastLine);
}

// The label as shown: octets that are not printable as '.'.
static void writeBlockLine(int32_t number, const char *label) {
  flushEmitted();
  // The heading is part of the dump: discarded with it under -s.
  fprintf(outStream, "PEM block %d: ", number);
  for (const char *p = label; *p != '\0'; p++) {
    unsigned char c = static_cast<unsigned char>(*p);
    putc(c >= 0x20 && c <= 0x7E ? c : '.', outStream);
  }
  putc('\n', outStream);
}

// The end of a run that stopped at a block it could not read; returns the exit status.
static int refuseBlock(BlockResult result, int32_t number, const PemBlock *block,
                       const char *name) {
  flushEmitted();
  switch (result) {
    case BLOCK_BAD:
      printf("Bad PEM block %d at line %d.\n", number, block->badLine);
      break;
    case NO_BLOCK:
      puts("No PEM block or base64 data found.");
      break;
    case TEXT_FAILED:
      flushRunOutput();
      fprintf(stderr, "%s: %s\n", name, strerror(text.readError));
      break;
    default:
      flushRunOutput();
      fprintf(stderr, "Cannot use a temporary file: %s.\n", strerror(block->fileError));
      break;
  }
  return 1;
}

int dumpPemText(FILE *input, const char *name, BlockDump dumpBlock, void *context) {
  text.file = input;
  text.next = 0;
  text.end = 0;
  text.line = 1;
  text.lastLine = 0;
  text.readError = 0;
  const DumpOptions chosen = dumpOptions;
  PemBlock block = {};
  BlockResult result = readFirstBlock(&block);
  bool several = false;
  int32_t number = 1;
  for (;;) {
    if (result != BLOCK_READ) {
      closeBlockFile();
      return refuseBlock(result, number, &block, name);
    }
    // The next block is looked for first: the line before each block is shown only when there
    // are two or more.
    char nextLabel[ARMOUR_LINE_SIZE];
    int more = findBegin(nextLabel);
    if (text.readError != 0) {
      closeBlockFile();
      return refuseBlock(TEXT_FAILED, number, &block, name);
    }
    several = several || more;
    if (several) {
      writeBlockLine(number, block.label);
    }
    // Each block is a run of its own over its decoded octets.
    dumpOptions = chosen;
    streamPos = 0;
    int status = dumpBlock(blockFile, name, context);
    closeBlockFile();
    if (status >= 0) {
      return status;
    }
    if (!more) {
      return -1;
    }
    strcpy(block.label, nextLabel);
    result = readBlockBody(&block);
    if (number < INT32_MAX) {
      number++;
    }
  }
}

void releasePemBlock() {
  closeBlockFile();
}

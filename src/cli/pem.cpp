#include "cli/pem.h"

#include <cerrno>
#include <cinttypes>
#include <climits>
#include <cstdint>
#include <cstring>
#include <string>

#include "core/input.h"
#include "core/options.h"
#include "core/run_end.h"
#include "core/shown_name.h"
#include "output/report.h"
#include "output/text/emit.h"
#include "platform/platform.h"

// The text is read in pieces of this size, whatever the length of its lines.
constexpr size_t TEXT_PIECE_SIZE = 1 << 16;
// Decoded octets gathered before they are held or written to the block's file.
constexpr size_t DECODED_PIECE_SIZE = 1 << 14;

// The text being read. Lines are counted from 1; CR LF, LF and a CR alone each end a line.
struct PemText {
  FILE *file;
  size_t next;
  size_t end;
  int64_t line;        // the line of the next character
  int64_t lastLine;    // the line of the last character read; 0 before the first
  int readError;       // errno of a read that failed; 0 while none has
  bool started;        // the first piece was read (a byte-order mark before it passed over)
  bool afterCr;        // the last character read was a CR: an LF right after it ends no line
  bool seekable;       // the text can be read again from a place it passed
  int64_t pieceStart;  // with seekable: the offset of piece[0] in the file
  uint8_t piece[TEXT_PIECE_SIZE];
};
static PemText text;

// A place in the text, to read on from there again.
struct TextPlace {
  int64_t offset;
  int64_t line;
  int64_t lastLine;
  bool afterCr;
};

// The anonymous temporary file of the block being decoded or dumped, and the system's reason
// for the first write to it that failed (0 while none has).
static FILE *blockFile = nullptr;
static int blockFileError = 0;

// ARMOUR_OTHER: a line that begins as a BEGIN or END line and is none; ARMOUR_TOO_LONG: one whose
// label would be longer than MAX_LABEL_LENGTH.
enum ArmourKind { NOT_ARMOUR, ARMOUR_BEGIN, ARMOUR_END, ARMOUR_OTHER, ARMOUR_TOO_LONG };

// The marks of an armour line. Met anywhere but at the start of a line, they are refused: such a
// line may hide a block.
static const char BEGIN_MARK[] = "-----BEGIN ";
static const char END_MARK[] = "-----END ";
constexpr size_t BEGIN_MARK_LENGTH = sizeof(BEGIN_MARK) - 1;
constexpr size_t END_MARK_LENGTH = sizeof(END_MARK) - 1;
// No label comes near this length; a longer one is refused, so that an armour line is never held
// whole.
constexpr size_t MAX_LABEL_LENGTH = 256;
constexpr size_t ARMOUR_END_LENGTH = 5;  // "-----"

// Why a block is bad, as its refusal names it.
enum BadReason {
  BAD_TEXT_BEFORE_BEGIN,
  BAD_TEXT_BEFORE_END,
  BAD_BEGIN_LINE,
  BAD_END_LINE,
  BAD_LABEL_LENGTH,
  BAD_HEADER,
  BAD_CHARACTER,
  BAD_PADDING,
  BAD_GROUP,
  BAD_END_LABEL,
  BAD_BEGIN_INSIDE,
  BAD_END_MISSING,
  BAD_END_WITHOUT_BEGIN
};

static const char *const BAD_REASON_TEXT[] = {
    "text before -----BEGIN",
    "text before -----END",
    "BEGIN line malformed",
    "END line malformed",
    "label longer than 256 characters",
    "header line",
    "character not base64",
    "'=' misplaced",
    "base64 not a multiple of 4 characters",
    "END label differs",
    "BEGIN line before END",
    "END line missing",
    "END line without BEGIN",
};
static_assert(sizeof(BAD_REASON_TEXT) / sizeof(BAD_REASON_TEXT[0]) == BAD_END_WITHOUT_BEGIN + 1,
              "one text per reason");

// What one line held. The label of a BEGIN or END line is kept whole (up to MAX_LABEL_LENGTH),
// NUL octets included.
struct LineScan {
  ArmourKind kind;
  int64_t line;
  ArmourKind markInside;  // BEGIN_MARK or END_MARK after other characters; NOT_ARMOUR when none
  bool beginLike;         // the line begins with "-----BEGIN"
  std::string label;
};

// The base64 of one block. A group of four characters gives three octets; '=' may stand only as
// the last one or two characters of the block.
struct Base64Decoder {
  uint32_t group;      // the sextets of the group being read
  int32_t groupChars;  // characters of the group read, '=' included (0 to 3)
  int32_t padding;     // '=' read
  int64_t faultLine;   // the line of the first fault; 0 while none
  BadReason fault;     // the first fault, with faultLine
  bool anyBase64;      // a base64 character or '=' was read
  size_t pending;      // decoded octets held in decoded
  uint8_t decoded[DECODED_PIECE_SIZE];
};
static Base64Decoder decoder;

enum BlockResult { BLOCK_READ, BLOCK_BAD, NO_BLOCK, TEXT_FAILED, FILE_FAILED };

struct PemBlock {
  std::string label;
  bool labelled;  // its BEGIN line, or its bare base64, was met
  int64_t badLine;
  BadReason badReason;
  int fileError;   // errno of the temporary file's failure
  TextPlace body;  // where its base64 begins
};

// Where the decoded octets of a block are kept between its check and its dump.
enum BlockStore {
  // Nowhere: text that can be read twice is checked, then decoded again as the dump reads it.
  STORE_NONE,
  // In memory, for text that can be read only once (a pipe); past HELD_BLOCK_SIZE, in a
  // temporary file.
  STORE_MEMORY,
  // In a temporary file: -f reads its item twice.
  STORE_FILE
};
static BlockStore blockStore = STORE_FILE;

// The decoded octets of a block held in memory. 1 MiB holds any certificate, key or request and
// most revocation lists, so that a bundle through a pipe needs no disk, and with the reader's
// other buffers keeps the peak memory under 4 MiB. The pages are touched only as far as a block
// fills them.
constexpr size_t HELD_BLOCK_SIZE = 1 << 20;
static uint8_t heldBlock[HELD_BLOCK_SIZE];
static size_t heldLength = 0;  // octets held
static size_t heldTaken = 0;   // of those, given to the dump

// A UTF-8 byte-order mark, which an editor may put before the text.
static const uint8_t BYTE_ORDER_MARK[] = {0xEF, 0xBB, 0xBF};

// The next octet of the text as it stands, not consumed; EOF at its end.
static int peekOctet() {
  if (text.next == text.end) {
    // Nothing is read again after the end: a terminal would wait for another end.
    if (text.readError != 0 || feof(text.file)) {
      return EOF;
    }
    errno = 0;
    text.pieceStart += static_cast<int64_t>(text.end);
    text.next = 0;
    text.end = 0;
    size_t got = fread(text.piece, 1, TEXT_PIECE_SIZE, text.file);
    if (got == 0) {
      if (ferror(text.file)) {
        text.readError = errno != 0 ? errno : EIO;
      }
      return EOF;
    }
    text.next = 0;
    text.end = got;
    if (!text.started) {
      text.started = true;
      if (got >= sizeof(BYTE_ORDER_MARK) &&
          memcmp(text.piece, BYTE_ORDER_MARK, sizeof(BYTE_ORDER_MARK)) == 0) {
        text.next = sizeof(BYTE_ORDER_MARK);
      }
    }
  }
  return text.piece[text.next];
}

// The next character, not consumed: a line end of any kind is '\n'.
static int peekChar() {
  int c = peekOctet();
  if (c == '\n' && text.afterCr) {
    // The LF of a CR LF: the CR ended the line.
    text.next++;
    text.afterCr = false;
    c = peekOctet();
  }
  return c == '\r' ? '\n' : c;
}

static int takeChar() {
  int c = peekChar();
  if (c == EOF) {
    return EOF;
  }
  text.afterCr = text.piece[text.next] == '\r';
  text.next++;
  text.lastLine = text.line;
  // A count that cannot grow any more stays at its largest value.
  if (c == '\n' && text.line < INT64_MAX) {
    text.line++;
  }
  return c;
}

static TextPlace textPlace() {
  return {text.pieceStart + static_cast<int64_t>(text.next), text.line, text.lastLine,
          text.afterCr};
}

// Goes back (or on) to a place met before; the text is seekable.
static void returnToPlace(const TextPlace &place) {
  clearerr(text.file);
  if (platformSeek(text.file, place.offset, SEEK_SET) != 0 && text.readError == 0) {
    text.readError = errno != 0 ? errno : EIO;
  }
  text.pieceStart = place.offset;
  text.next = 0;
  text.end = 0;
  text.started = true;
  text.line = place.line;
  text.lastLine = place.lastLine;
  text.afterCr = place.afterCr;
}

static bool isWhiteSpace(int c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// Follows the last characters of a line, to find an armour mark inside it.
struct MarkFinder {
  char tail[BEGIN_MARK_LENGTH];
  size_t seen;       // characters of the line so far
  ArmourKind first;  // the first mark met that does not start the line; NOT_ARMOUR while none
};

static bool tailIs(const MarkFinder *finder, const char *mark, size_t length) {
  if (finder->seen < length) {
    return false;
  }
  for (size_t i = 0; i < length; i++) {
    size_t at = (finder->seen - length + i) % BEGIN_MARK_LENGTH;
    if (finder->tail[at] != mark[i]) {
      return false;
    }
  }
  return true;
}

// Takes the next character of a line, and notes the first mark it completes that does not start
// the line. Both marks end in a blank, so only a blank is looked behind.
static void takeMarkChar(MarkFinder *finder, int c) {
  finder->tail[finder->seen % BEGIN_MARK_LENGTH] = static_cast<char>(c);
  finder->seen++;
  if (c != ' ' || finder->first != NOT_ARMOUR) {
    return;
  }
  if (finder->seen > BEGIN_MARK_LENGTH && tailIs(finder, BEGIN_MARK, BEGIN_MARK_LENGTH)) {
    finder->first = ARMOUR_BEGIN;
  } else if (finder->seen > END_MARK_LENGTH && tailIs(finder, END_MARK, END_MARK_LENGTH)) {
    finder->first = ARMOUR_END;
  }
}

static bool startsWith(const std::string &line, const char *prefix) {
  return line.compare(0, strlen(prefix), prefix) == 0;
}

// Takes the line as an armour line "<prefix>LABEL-----" when it is one; stores the label.
static bool readArmour(const std::string &line, const char *prefix, std::string *label) {
  size_t prefixLength = strlen(prefix);
  if (!startsWith(line, prefix) || line.size() < prefixLength + 5 ||
      line.compare(line.size() - 5, 5, "-----") != 0) {
    return false;
  }
  label->assign(line, prefixLength, line.size() - prefixLength - 5);
  return true;
}

// Reads a line that begins with '-', its line end included, and tells what armour it is. Of a
// line that begins as a BEGIN or END line, as much is kept as a label of MAX_LABEL_LENGTH needs
// (blanks at its end not counted); of any other line only as much as tells that it is none.
static void readArmourLine(LineScan *scan) {
  scan->line = text.line;
  std::string kept;
  // Blanks after the last character kept: part of the line only when another character follows.
  std::string blanks;
  size_t limit = BEGIN_MARK_LENGTH;
  bool keeping = true;
  bool tooLong = false;
  bool otherArmour = false;
  MarkFinder finder = {};
  int c;
  while ((c = takeChar()) != EOF && c != '\n') {
    takeMarkChar(&finder, c);
    if (!keeping) {
      continue;
    }
    if (kept.size() == limit && limit == BEGIN_MARK_LENGTH) {
      limit = (startsWith(kept, BEGIN_MARK) ? BEGIN_MARK_LENGTH : END_MARK_LENGTH) +
              MAX_LABEL_LENGTH + ARMOUR_END_LENGTH;
    }
    if (kept.size() >= BEGIN_MARK_LENGTH && isWhiteSpace(c)) {
      // Blanks beyond the limit matter only if a character follows them, which is then too many.
      if (kept.size() + blanks.size() < limit) {
        blanks.push_back(static_cast<char>(c));
      } else {
        tooLong = true;
      }
      continue;
    }
    if (kept.size() >= BEGIN_MARK_LENGTH && (tooLong || kept.size() + blanks.size() >= limit)) {
      tooLong = true;
      keeping = false;
      continue;
    }
    kept.append(blanks);
    blanks.clear();
    kept.push_back(static_cast<char>(c));
    if (kept.size() == BEGIN_MARK_LENGTH && !startsWith(kept, BEGIN_MARK) &&
        !startsWith(kept, END_MARK)) {
      otherArmour = startsWith(kept, "-----BEGIN") || startsWith(kept, "-----END");
      keeping = false;
    }
  }
  scan->markInside = finder.first;
  scan->beginLike = startsWith(kept, "-----BEGIN");
  scan->kind = NOT_ARMOUR;
  if (!keeping) {
    scan->kind = tooLong ? ARMOUR_TOO_LONG : otherArmour ? ARMOUR_OTHER : NOT_ARMOUR;
    return;
  }
  // Blanks at the end are no part of the line (those inside the first characters included).
  size_t length = kept.size();
  while (length > 0 && isWhiteSpace(static_cast<unsigned char>(kept[length - 1]))) {
    length--;
  }
  kept.resize(length);
  if (readArmour(kept, BEGIN_MARK, &scan->label)) {
    scan->kind = ARMOUR_BEGIN;
  } else if (readArmour(kept, END_MARK, &scan->label)) {
    scan->kind = ARMOUR_END;
  } else if (startsWith(kept, "-----BEGIN") || startsWith(kept, "-----END")) {
    scan->kind = ARMOUR_OTHER;
  }
}

// The reason a line that begins with '-' is bad where no such line may stand: the mark inside it,
// or what it is.
static BadReason armourLineFault(const LineScan &scan) {
  if (scan.markInside != NOT_ARMOUR) {
    return scan.markInside == ARMOUR_BEGIN ? BAD_TEXT_BEFORE_BEGIN : BAD_TEXT_BEFORE_END;
  }
  switch (scan.kind) {
    case ARMOUR_TOO_LONG:
      return BAD_LABEL_LENGTH;
    case ARMOUR_OTHER:
      return scan.beginLike ? BAD_BEGIN_LINE : BAD_END_LINE;
    case ARMOUR_BEGIN:
      return BAD_BEGIN_INSIDE;
    case ARMOUR_END:
      return BAD_END_LABEL;
    default:
      return BAD_CHARACTER;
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
  blockFileError = 0;
  heldLength = 0;
  block->body = textPlace();
  if (blockStore != STORE_FILE) {
    return 1;
  }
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

// The reason of the first failed write is kept: a later call may leave errno otherwise.
static void writeToBlockFile(const uint8_t *octets, size_t count) {
  errno = 0;
  size_t written = fwrite(octets, 1, count, blockFile);
  if (written < count && blockFileError == 0) {
    blockFileError = errno != 0 ? errno : EIO;
  }
}

// A block too large to hold in memory goes on in a temporary file, the octets held so far first.
// When no file can be made the block is still read to its end, to be checked, and its octets
// dropped; the reason is kept as that of a failed write.
static void moveHeldIntoFile() {
  errno = 0;
  blockFile = platformTempFile();
  if (blockFile == nullptr) {
    blockFileError = errno != 0 ? errno : EIO;
    return;
  }
  writeToBlockFile(heldBlock, heldLength);
  heldLength = 0;
}

static void writeDecoded() {
  bool holding = blockStore == STORE_MEMORY && blockFile == nullptr && blockFileError == 0;
  if (holding && decoder.pending <= HELD_BLOCK_SIZE - heldLength) {
    memcpy(heldBlock + heldLength, decoder.decoded, decoder.pending);
    heldLength += decoder.pending;
    decoder.pending = 0;
    return;
  }
  if (holding) {
    moveHeldIntoFile();
  }
  // Without a file the block is only checked: its octets are made again as it is dumped, or
  // it is refused for want of the file.
  if (blockFile != nullptr && decoder.pending > 0) {
    writeToBlockFile(decoder.decoded, decoder.pending);
  }
  decoder.pending = 0;
}

static void decodeChar(int c, int64_t line) {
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
    decoder.fault = value < 0 ? BAD_CHARACTER : BAD_PADDING;
    return;
  }
  if (decoder.padding > 2) {
    decoder.faultLine = line;
    decoder.fault = BAD_PADDING;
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

// Bare text: whether any base64 character was met, even after a fault; text without one holds
// no base64 at all.
static bool textHasBase64 = false;

static void decodeBareChar(int c, int64_t line) {
  if (sextetOf(c) >= 0 || c == '=') {
    textHasBase64 = true;
  }
  decodeChar(c, line);
}

// A line that starts as a header of PEM text that carries one ("Proc-Type: 4,ENCRYPTED"): a name
// of letters, digits and '-', then ':'. Looked at only from the decoder's fault on, the base64
// characters before it taken for the start of the name: the common line costs nothing more.
struct HeaderFinder {
  size_t nameLength;
  bool started;
  bool ruledOut;
  bool found;
};

// c is a character of the line from the decoder's fault on; before counts those before it.
static void noteHeaderChar(HeaderFinder *finder, int c, size_t before) {
  if (!finder->started) {
    finder->started = true;
    finder->nameLength = before;
  }
  if (finder->ruledOut || finder->found) {
    return;
  }
  if (c == ':' && finder->nameLength > 0) {
    finder->found = true;
  } else if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
             c == '-') {
    finder->nameLength++;
  } else {
    finder->ruledOut = true;
  }
}

// How a line that does not begin with '-' is read: passed over between blocks, decoded as bare
// base64, or decoded inside a block, where a line that is a header is named as such when it
// draws the decoder's fault.
enum TextLineUse { LINE_PASSED, LINE_BARE, LINE_BODY };

// Reads a line that does not begin with '-', its line end included. Returns the armour mark it
// holds (no text around blocks may hold one), or NOT_ARMOUR.
static ArmourKind readTextLine(TextLineUse use) {
  int64_t line = text.line;
  MarkFinder finder = {};
  HeaderFinder header = {};
  int c;
  while ((c = takeChar()) != EOF && c != '\n') {
    takeMarkChar(&finder, c);
    if (use == LINE_BODY) {
      decodeChar(c, line);
      if (decoder.faultLine == line) {
        noteHeaderChar(&header, c, finder.seen - 1);
      }
    } else if (use == LINE_BARE) {
      decodeBareChar(c, line);
    }
  }
  if (header.found && decoder.faultLine == line) {
    decoder.fault = BAD_HEADER;
  }
  return finder.first;
}

static BadReason markFault(ArmourKind mark) {
  return mark == ARMOUR_BEGIN ? BAD_TEXT_BEFORE_BEGIN : BAD_TEXT_BEFORE_END;
}

// The decoded octets complete: written out and the file, if any, put back at its start. 0 when
// the file could not be made or written.
static int finishBlockFile(PemBlock *block) {
  writeDecoded();
  errno = 0;
  if (blockFile != nullptr && blockFileError == 0 &&
      (fflush(blockFile) != 0 || ferror(blockFile) || fseek(blockFile, 0, SEEK_SET) != 0)) {
    blockFileError = errno != 0 ? errno : EIO;
  }
  block->fileError = blockFileError;
  return blockFileError == 0 ? 1 : 0;
}

// Ends the block at the end of its base64: a count of characters that is not a multiple of 4
// is a fault at that line.
static BlockResult endBlock(PemBlock *block, int64_t line) {
  if (decoder.groupChars != 0) {
    block->badLine = line;
    block->badReason = BAD_GROUP;
    return BLOCK_BAD;
  }
  return finishBlockFile(block) ? BLOCK_READ : FILE_FAILED;
}

enum SearchResult { BEGIN_FOUND, TEXT_ENDED, MARK_MISPLACED };

// Reads lines up to the next BEGIN line and stores its label. A line with an armour mark after
// other characters, or one that begins as a BEGIN line and is none, may hide a block: the
// search stops there, its line in *badLine and why in *reason.
static SearchResult findBegin(std::string *label, int64_t *badLine, BadReason *reason) {
  LineScan scan;
  for (int c = peekChar(); c != EOF; c = peekChar()) {
    int64_t line = text.line;
    if (c != '-') {
      ArmourKind mark = readTextLine(LINE_PASSED);
      if (mark != NOT_ARMOUR) {
        *badLine = line;
        *reason = markFault(mark);
        return MARK_MISPLACED;
      }
      continue;
    }
    readArmourLine(&scan);
    if (scan.markInside != NOT_ARMOUR || scan.kind == ARMOUR_OTHER ||
        scan.kind == ARMOUR_TOO_LONG) {
      *badLine = scan.line;
      *reason = armourLineFault(scan);
      return MARK_MISPLACED;
    }
    if (scan.kind == ARMOUR_BEGIN) {
      label->swap(scan.label);
      return BEGIN_FOUND;
    }
  }
  return TEXT_ENDED;
}

// Reads a block from just after its BEGIN line (label already stored) to its END line.
static BlockResult readBlockBody(PemBlock *block) {
  if (!startBlock(block)) {
    return FILE_FAILED;
  }
  LineScan scan;
  for (int c = peekChar(); c != EOF; c = peekChar()) {
    if (c != '-') {
      int64_t line = text.line;
      ArmourKind mark = readTextLine(LINE_BODY);
      if (mark != NOT_ARMOUR) {
        block->badLine = line;
        block->badReason = markFault(mark);
        return BLOCK_BAD;
      }
      if (decoder.faultLine != 0) {
        block->badLine = decoder.faultLine;
        block->badReason = decoder.fault;
        return BLOCK_BAD;
      }
      continue;
    }
    readArmourLine(&scan);
    // Any other line that begins with '-' is no base64: a BEGIN without END among them.
    if (scan.markInside != NOT_ARMOUR || scan.kind != ARMOUR_END || scan.label != block->label) {
      block->badLine = scan.line;
      block->badReason = armourLineFault(scan);
      return BLOCK_BAD;
    }
    return endBlock(block, scan.line);
  }
  if (text.readError != 0) {
    return TEXT_FAILED;
  }
  // Cut short: the text ends inside the block.
  block->badLine = text.lastLine;
  block->badReason = BAD_END_MISSING;
  return BLOCK_BAD;
}

// Reads the first block. Until an armour line is met the text is taken for bare base64 and
// decoded as one block; at the first BEGIN line it is PEM text instead, and everything before
// that line is ignored, as between blocks. An END line after base64 that is sound so far would
// lose it: the block is bad there.
static BlockResult readFirstBlock(PemBlock *block) {
  if (!startBlock(block)) {
    return FILE_FAILED;
  }
  textHasBase64 = false;
  LineScan scan;
  for (int c = peekChar(); c != EOF; c = peekChar()) {
    if (c != '-') {
      int64_t line = text.line;
      ArmourKind mark = readTextLine(LINE_BARE);
      if (mark != NOT_ARMOUR) {
        closeBlockFile();
        block->badLine = line;
        block->badReason = markFault(mark);
        return BLOCK_BAD;
      }
      continue;
    }
    readArmourLine(&scan);
    bool loses = scan.kind == ARMOUR_END && decoder.anyBase64 && decoder.faultLine == 0;
    if (scan.markInside != NOT_ARMOUR || scan.kind == ARMOUR_OTHER ||
        scan.kind == ARMOUR_TOO_LONG || loses) {
      closeBlockFile();
      block->badLine = scan.line;
      block->badReason = loses ? BAD_END_WITHOUT_BEGIN : armourLineFault(scan);
      return BLOCK_BAD;
    }
    if (scan.kind == NOT_ARMOUR) {
      if (decoder.faultLine == 0) {
        decoder.faultLine = scan.line;
        decoder.fault = BAD_CHARACTER;
      }
      continue;
    }
    if (scan.kind == ARMOUR_END) {
      // Nothing but blanks before it: the bare base64, if any, begins after it.
      block->body = textPlace();
      continue;
    }
    closeBlockFile();
    block->label.swap(scan.label);
    block->labelled = true;
    return readBlockBody(block);
  }
  if (text.readError != 0) {
    return TEXT_FAILED;
  }
  if (decoder.faultLine != 0 && textHasBase64) {
    block->badLine = decoder.faultLine;
    block->badReason = decoder.fault;
    return BLOCK_BAD;
  }
  if (!decoder.anyBase64 || decoder.faultLine != 0) {
    return NO_BLOCK;
  }
  block->label = "base64";
  block->labelled = true;
  return endBlock(block, text.lastLine);
}

// "PEM block N: LABEL", the label's octets that are not printable as '.', written as the dump
// is, so that a failed write is reported with the system's reason.
static void writeBlockLine(int32_t number, const std::string &label) {
  holdEmitted(1);
  char start[40];
  int length = snprintf(start, sizeof(start), "PEM block %d: ", number);
  emitText(0, start, static_cast<size_t>(length));
  for (char octet : label) {
    emitChar(0, shownOctet(static_cast<unsigned char>(octet)));
  }
  emitChar(0, '\n');
  holdEmitted(0);
}

// The block under way, or the one a refusal concerns (0 before the first block).
static int32_t currentBlockNumber = 0;
static std::string currentBlockLabel;

int32_t currentPemBlockNumber() {
  return currentBlockNumber;
}

const std::string &currentPemBlockLabel() {
  return currentBlockLabel;
}

// The end of a run that stopped at a block it could not read; returns the exit status, or -1
// for a bad block after others were dumped: they keep their findings, the bad one counts as one
// error more, and the run goes on to its summary.
static int refuseBlock(BlockResult result, int32_t number, const PemBlock *block,
                       const char *name) {
  flushEmitted();
  // A bad block, or one met whose octets found no place to be kept, has its number and label.
  const bool named = result == BLOCK_BAD || (result == FILE_FAILED && block->labelled);
  currentBlockNumber = named ? number : 0;
  currentBlockLabel = named ? block->label : std::string();
  switch (result) {
    case BLOCK_BAD: {
      const std::string where =
          std::to_string(block->badLine) + ": " + BAD_REASON_TEXT[block->badReason];
      reportFatal(F_PEM_BAD_BLOCK, FindingArgs{number, where.c_str()});
      if (number > 1) {
        errorCount++;
        return -1;
      }
      break;
    }
    case NO_BLOCK:
      reportFatal(F_PEM_NONE);
      break;
    case TEXT_FAILED:
      flushRunOutput();
      reportFatal(F_INPUT_UNREADABLE,
                  FindingArgs{0, systemFaultText(name, text.readError).c_str()});
      break;
    default:
      flushRunOutput();
      reportFatal(F_PEM_TEMPORARY_FILE, FindingArgs{0, strerror(block->fileError)});
      break;
  }
  return 1;
}

// The block being dumped straight from the text: its octets decoded as the dump reads them.
static bool blockTextEnded = false;
static bool blockAtLineStart = true;
static size_t decodedTaken = 0;
static int64_t decodedBase = 0;  // the offset in the block of decoder.decoded[0]

// Places in the text from which the block is decoded again, for the octets the dump reads a
// second time: one at the start of a base64 group every `interval` decoded octets or more, the
// first at the block's start. When the table is full every other one is dropped and the
// interval doubled, so that it covers a block of any size and a place is found by decoding at
// most an interval again.
struct DecodePlace {
  int64_t decoded;
  TextPlace place;
  bool atLineStart;
};
constexpr int32_t DECODE_PLACES = 512;
static DecodePlace decodePlaces[DECODE_PLACES];
static int32_t decodePlaceCount = 0;
static int64_t decodePlaceInterval = 0;
static int64_t nextDecodePlaceAt = 0;

static void startDecodePlaces(const TextPlace &body) {
  decodePlaces[0] = {0, body, true};
  decodePlaceCount = 1;
  decodePlaceInterval = 1 << 14;
  nextDecodePlaceAt = decodePlaceInterval;
}

// Called at the start of a group, decoded octets counted so far.
static void noteDecodePlace(int64_t decoded) {
  if (decodePlaceCount == DECODE_PLACES) {
    for (int32_t i = 0; i < DECODE_PLACES / 2; i++) {
      decodePlaces[i] = decodePlaces[2 * i];
    }
    decodePlaceCount = DECODE_PLACES / 2;
    decodePlaceInterval *= 2;
  }
  decodePlaces[decodePlaceCount++] = {decoded, textPlace(), blockAtLineStart};
  nextDecodePlaceAt = decoded + decodePlaceInterval;
}

// Decodes the text of the block until the decoded piece is nearly full or the block ends: at its
// END line (a line that begins with '-'; the block was checked before) or the text's end. A
// piece ends with a whole group, so that where the next one begins is a place to decode from.
static void decodeBlockText() {
  if (decoder.pending == 0 && decoder.groupChars == 0 && decoder.padding == 0 &&
      decodedBase >= nextDecodePlaceAt) {
    noteDecodePlace(decodedBase);
  }
  while (!blockTextEnded && decoder.pending + 3 <= DECODED_PIECE_SIZE) {
    int c = peekChar();
    if (c == EOF || (blockAtLineStart && c == '-') || decoder.faultLine != 0) {
      blockTextEnded = true;
      break;
    }
    int64_t line = text.line;
    takeChar();
    blockAtLineStart = c == '\n';
    decodeChar(c, line);
  }
}

static size_t giveHeldOctets(uint8_t *buffer, size_t count) {
  size_t part = heldLength - heldTaken;
  part = part < count ? part : count;
  memcpy(buffer, heldBlock + heldTaken, part);
  heldTaken += part;
  return part;
}

// The held block read again from offset.
static int seekHeldOctets(int64_t offset) {
  heldTaken = static_cast<uint64_t>(offset) < heldLength ? static_cast<size_t>(offset) : heldLength;
  return 1;
}

static size_t giveDecodedOctets(uint8_t *buffer, size_t count) {
  if (decodedTaken == decoder.pending) {
    decodedBase += static_cast<int64_t>(decoder.pending);
    decoder.pending = 0;
    decodedTaken = 0;
    decodeBlockText();
  }
  size_t part = decoder.pending - decodedTaken;
  part = part < count ? part : count;
  memcpy(buffer, decoder.decoded + decodedTaken, part);
  decodedTaken += part;
  return part;
}

// Decodes the block from a place met before, with the decoder at the start of a group.
static void decodeFromPlace(const DecodePlace &from) {
  returnToPlace(from.place);
  decoder.group = 0;
  decoder.groupChars = 0;
  decoder.padding = 0;
  decoder.faultLine = 0;
  decoder.pending = 0;
  decodedTaken = 0;
  decodedBase = from.decoded;
  blockTextEnded = false;
  blockAtLineStart = from.atLineStart;
}

// The block decoded again from offset on: from the nearest place before it, or on from where
// the decoding stands when that is nearer.
static int seekDecodedOctets(int64_t offset) {
  int32_t nearest = 0;
  while (nearest + 1 < decodePlaceCount && decodePlaces[nearest + 1].decoded <= offset) {
    nearest++;
  }
  const int64_t here = decodedBase + static_cast<int64_t>(decodedTaken);
  if (offset < here || decodePlaces[nearest].decoded > here) {
    decodeFromPlace(decodePlaces[nearest]);
  }
  for (;;) {
    const int64_t wanted = offset - decodedBase;
    if (wanted <= static_cast<int64_t>(decoder.pending)) {
      decodedTaken = static_cast<size_t>(wanted);
      return 1;
    }
    decodedBase += static_cast<int64_t>(decoder.pending);
    decoder.pending = 0;
    decodedTaken = 0;
    decodeBlockText();
    if (decoder.pending == 0) {
      // Past the block's end: nothing more to give.
      return 1;
    }
  }
}

// Dumps a checked block: from its temporary file, from memory, or decoded again from its text
// as the dump reads it, the text then put back where the search for the next block left it.
// Offsets within the block are reached as in its file: a start offset beyond any file is
// refused as there.
static int dumpCheckedBlock(const PemBlock *block, const char *name, BlockDump dumpBlock,
                            void *context) {
  if (blockFile != nullptr) {
    int seekable = attachInput(blockFile, name);
    int status = dumpBlock(blockFile, seekable, context);
    detachInput();
    closeBlockFile();
    return status;
  }
  if (blockStore == STORE_MEMORY) {
    heldTaken = 0;
    attachSource(text.file, giveHeldOctets, seekHeldOctets, name);
    int status = dumpBlock(text.file, 1, context);
    detachInput();
    heldLength = 0;
    return status;
  }
  TextPlace after = textPlace();
  startDecodePlaces(block->body);
  decodeFromPlace(decodePlaces[0]);
  attachSource(text.file, giveDecodedOctets, seekDecodedOctets, name);
  int status = dumpBlock(text.file, 1, context);
  detachInput();
  returnToPlace(after);
  return status;
}

static bool canReadAgain(FILE *input) {
  int64_t here = platformTell(input);
  return here >= 0 && platformSeek(input, here, SEEK_SET) == 0;
}

int dumpPemText(FILE *input, const char *name, bool intoFile, BlockDump dumpBlock, void *context) {
  text.file = input;
  text.next = 0;
  text.end = 0;
  text.line = 1;
  text.lastLine = 0;
  text.readError = 0;
  text.started = false;
  text.afterCr = false;
  text.seekable = canReadAgain(input);
  text.pieceStart = text.seekable ? platformTell(input) : 0;
  blockStore = intoFile ? STORE_FILE : text.seekable ? STORE_NONE : STORE_MEMORY;
  // The first piece is read, and a byte-order mark passed over, before a block can begin.
  peekChar();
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
    std::string nextLabel;
    int64_t badLine = 0;
    BadReason badReason = BAD_CHARACTER;
    SearchResult next = findBegin(&nextLabel, &badLine, &badReason);
    if (text.readError != 0) {
      closeBlockFile();
      return refuseBlock(TEXT_FAILED, number, &block, name);
    }
    several = several || next != TEXT_ENDED;
    if (several) {
      writeBlockLine(number, block.label);
    }
    // Each block is a run of its own over its decoded octets.
    currentBlockNumber = number;
    currentBlockLabel = block.label;
    dumpOptions = chosen;
    streamPos = 0;
    int status = dumpCheckedBlock(&block, name, dumpBlock, context);
    if (status >= 0) {
      return status;
    }
    if (text.readError != 0) {
      return refuseBlock(TEXT_FAILED, number, &block, name);
    }
    if (next == TEXT_ENDED) {
      return -1;
    }
    if (number < INT32_MAX) {
      number++;
    }
    if (next == MARK_MISPLACED) {
      block.badLine = badLine;
      block.badReason = badReason;
      result = BLOCK_BAD;
      continue;
    }
    block.label.swap(nextLabel);
    result = readBlockBody(&block);
  }
}

void releasePemBlock() {
  closeBlockFile();
  heldLength = 0;
}

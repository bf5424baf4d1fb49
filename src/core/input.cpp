#include "core/input.h"

#include <cerrno>
#include <cstring>

#include "core/run_end.h"
#include "platform/platform.h"

int64_t streamPos = 0;

// Size of the window. Look-aheads are short (a header, a few content octets), so a refill keeps
// the last WINDOW_HISTORY octets before the next one in the window to seek back over them there.
// That is also what makes a stream that cannot seek read like a file: every look-ahead is given
// back from the window, and the stream is read once.
constexpr size_t WINDOW_SIZE = 1 << 16;
constexpr size_t WINDOW_HISTORY = 256;

static uint8_t windowData[WINDOW_SIZE];
// Offset of windowData[0] from where the input was attached (from the start of a file that can
// seek); the input itself stands at the end of the octets held.
static int64_t windowStart = 0;
// Size of the attached file as last measured.
static int64_t fileSize = 0;
// The attached input can seek; else it is a stream, read only forward.
static bool windowSeeks = false;
// The attached input is a regular file, read at the offsets the window needs without moving its
// stream: a move costs no call into the system, and the file is read once where it is read
// straight through.
static bool windowReadsAt = false;
// Where a read of that file last came short: its end then, which is not read again until the
// window moves elsewhere.
static int64_t fileEndSeen = INT64_MAX;
// A stream has ended: it is not read again (a terminal would wait for another end).
static bool streamEnded = false;
// Where the octets of an input attached with attachSource come from; null for a FILE.
static InputSource windowSource = nullptr;
// How such a source is read again from an offset; null when it is read once.
static SourceSeek windowSourceSeek = nullptr;

// The octets of a stream kept as they leave the window (keepStreamOctets), the last KEPT_SIZE of
// them, each at its offset modulo KEPT_SIZE: [keptFrom, keptEnd), where keptEnd is the start of
// the window. The pages are touched only as far as the stream fills them.
constexpr int64_t KEPT_SIZE = 2 << 20;
static uint8_t keptData[KEPT_SIZE];
static bool keeping = false;
static int64_t keptFrom = 0;
static int64_t keptEnd = 0;
static int64_t keepUntil = 0;  // the offset past which nothing more needs to be kept

InputWindow inputWindow = {nullptr, windowData, windowData};

// How a failed read names the input.
static const char *inputName = "-";

// A failed read is not the end of the input: the run stops.
[[noreturn]] static void stopOnReadError(int error) {
  flushRunOutput();
  // Held outside the frame: the run ends by exit or by a jump to the next file, which destroy
  // no local.
  static std::string text;
  text = systemFaultText(inputName, error != 0 ? error : EIO);
  reportRunFatal(F_INPUT_UNREADABLE, text.c_str());
  endRun(1);
}

// One octet from the stream itself, or EOF at its end.
static int getOctet(FILE *input) {
  int c = getc(input);
  if (c == EOF && ferror(input)) {
    stopOnReadError(errno);
  }
  return c;
}

// Up to count octets from the stream itself; fewer only at its end.
static size_t getOctets(FILE *input, uint8_t *buffer, size_t count) {
  size_t got = fread(buffer, 1, count, input);
  if (got < count && ferror(input)) {
    stopOnReadError(errno);
  }
  return got;
}

static bool attached(FILE *input) {
  return input != nullptr && input == inputWindow.file;
}

static int64_t windowOffset(const uint8_t *at) {
  return windowStart + static_cast<int64_t>(at - windowData);
}

static int64_t logicalPosition() {
  return windowOffset(inputWindow.next);
}

static void emptyWindowAt(int64_t offset) {
  windowStart = offset;
  inputWindow.next = windowData;
  inputWindow.end = windowData;
}

static int64_t measureFileSize(FILE *input, int64_t restoreTo) {
  int64_t size = -1;
  if (platformSeek(input, 0, SEEK_END) == 0) {
    size = platformTell(input);
  }
  platformSeek(input, restoreTo, SEEK_SET);
  return size;
}

// The input can be read again at any offset: a file, or a source that can seek.
static bool inputSeeks() {
  return windowSeeks || windowSourceSeek != nullptr;
}

static void startAttaching(FILE *input, const char *name) {
  inputName = name;
  inputWindow.file = input;
  emptyWindowAt(0);
  windowSeeks = false;
  windowReadsAt = false;
  fileEndSeen = INT64_MAX;
  streamEnded = false;
  windowSource = nullptr;
  windowSourceSeek = nullptr;
  keeping = false;
}

// A regular file is read at offsets from here on, its size as the look at it gave.
static int attachRegularFile(int64_t here, const PlatformFileInfo *info) {
  fileSize = info->size;
  emptyWindowAt(here);
  windowSeeks = true;
  windowReadsAt = true;
  return 1;
}

int attachOpenedFile(FILE *input, const char *name, const PlatformFileInfo *info) {
  if (info->kind != FILE_KIND_REGULAR) {
    return attachInput(input, name);
  }
  startAttaching(input, name);
  return attachRegularFile(0, info);
}

// The attached file's size now: it may have grown since it was measured.
static int64_t remeasureFileSize() {
  PlatformFileInfo info;
  if (windowReadsAt) {
    return platformDescribeFile(inputWindow.file, &info) ? info.size : -1;
  }
  return measureFileSize(inputWindow.file, windowOffset(inputWindow.end));
}

int attachInput(FILE *input, const char *name) {
  startAttaching(input, name);
  PlatformFileInfo info;
  if (platformDescribeFile(input, &info) && info.kind == FILE_KIND_REGULAR) {
    int64_t here = platformTell(input);
    if (here >= 0) {
      return attachRegularFile(here, &info);
    }
  }
  int64_t here = platformTell(input);
  if (here < 0 || platformSeek(input, here, SEEK_SET) != 0) {
    // A stream, read once: from a pipe in larger pieces.
    platformWidenPipe(input);
    return 0;
  }
  fileSize = measureFileSize(input, here);
  if (fileSize < 0) {
    return 0;
  }
  emptyWindowAt(here);
  windowSeeks = true;
  return 1;
}

void attachSource(FILE *input, InputSource source, SourceSeek seek, const char *name) {
  startAttaching(input, name);
  windowSource = source;
  windowSourceSeek = seek;
}

void detachInput() {
  inputWindow.file = nullptr;
  windowSource = nullptr;
  windowSourceSeek = nullptr;
  keeping = false;
  windowReadsAt = false;
  emptyWindowAt(0);
}

void keepStreamOctets(int64_t count) {
  if (!attached(inputWindow.file) || inputSeeks()) {
    return;
  }
  const int64_t here = logicalPosition();
  const int64_t until = count < INT64_MAX - here ? here + count : INT64_MAX;
  if (!keeping) {
    keeping = true;
    keptFrom = windowStart;
    keptEnd = windowStart;
    keepUntil = until;
  } else if (until > keepUntil) {
    keepUntil = until;
  }
}

// The octets about to leave the window, from offset on, are kept.
static void keepLeaving(const uint8_t *octets, size_t count, int64_t offset) {
  if (offset != keptEnd) {
    keptFrom = offset;
  }
  for (size_t done = 0; done < count;) {
    const int64_t at = (offset + static_cast<int64_t>(done)) % KEPT_SIZE;
    size_t part = static_cast<size_t>(KEPT_SIZE - at);
    part = part < count - done ? part : count - done;
    memcpy(keptData + at, octets + done, part);
    done += part;
  }
  keptEnd = offset + static_cast<int64_t>(count);
  if (keptEnd - keptFrom > KEPT_SIZE) {
    keptFrom = keptEnd - KEPT_SIZE;
  }
}

// Copies the kept octets from offset up to the start of the window, at most count: how many, 0
// when those at offset are not kept.
static int32_t copyKept(int64_t offset, uint8_t *buffer, int32_t count) {
  if (!keeping || keptEnd != windowStart || offset < keptFrom || offset >= keptEnd) {
    return 0;
  }
  const int32_t wanted = keptEnd - offset < count ? static_cast<int32_t>(keptEnd - offset) : count;
  for (int32_t done = 0; done < wanted;) {
    const int64_t at = (offset + done) % KEPT_SIZE;
    int32_t part =
        KEPT_SIZE - at < wanted - done ? static_cast<int32_t>(KEPT_SIZE - at) : wanted - done;
    memcpy(buffer + done, keptData + at, static_cast<size_t>(part));
    done += part;
  }
  return wanted;
}

// Up to count octets of the regular file into buffer, a place in the window, from the offset
// that place stands for. A read that comes short has met the end of the file: the window does
// not read there again unless it moves elsewhere.
static size_t readFileBlock(uint8_t *buffer, size_t count) {
  const int64_t offset = windowOffset(buffer);
  if (offset >= fileEndSeen) {
    return 0;
  }
  errno = 0;
  long got = platformReadAt(inputWindow.file, offset, buffer, count);
  if (got < 0) {
    stopOnReadError(errno);
  }
  if (static_cast<size_t>(got) < count) {
    fileEndSeen = offset + got;
  }
  return static_cast<size_t>(got);
}

// Up to count octets of the attached input into buffer: a file in as large a block as it has, a
// stream as much as it has now. 0 at the end of the input.
static size_t readBlock(uint8_t *buffer, size_t count) {
  if (windowReadsAt) {
    return readFileBlock(buffer, count);
  }
  if (windowSeeks) {
    size_t got = fread(buffer, 1, count, inputWindow.file);
    // The octets of a block read before a failure are used: the next refill meets it again.
    if (got == 0 && ferror(inputWindow.file)) {
      stopOnReadError(errno);
    }
    return got;
  }
  if (streamEnded) {
    return 0;
  }
  if (windowSource != nullptr) {
    size_t given = windowSource(buffer, count);
    streamEnded = given == 0;
    return given;
  }
  errno = 0;
  long got = platformReadAvailable(inputWindow.file, buffer, count);
  if (got < 0) {
    stopOnReadError(errno);
  }
  streamEnded = got == 0;
  return static_cast<size_t>(got);
}

// Reads the next block into the window. Returns 0 at end of input.
static int refillWindow() {
  size_t used = static_cast<size_t>(inputWindow.next - windowData);
  size_t keep = used < WINDOW_HISTORY ? used : WINDOW_HISTORY;
  // A refill is due only when every octet held is used up (next is at end).
  if (keeping && windowStart >= keepUntil) {
    keeping = false;
  }
  if (keeping && used > keep) {
    keepLeaving(windowData, used - keep, windowStart);
  }
  memmove(windowData, inputWindow.next - keep, keep);
  windowStart += static_cast<int64_t>(used - keep);
  inputWindow.next = windowData + keep;
  size_t got = readBlock(windowData + keep, WINDOW_SIZE - keep);
  inputWindow.end = inputWindow.next + got;
  return got > 0 ? 1 : 0;
}

static size_t takeFromWindow(size_t wanted, const uint8_t **at);

// A request for count octets from the window, which never holds more than it can give: on a
// 32-bit system a count of 4 GiB or more would not fit in size_t.
static size_t windowRequest(int64_t count) {
  return static_cast<uint64_t>(count) < WINDOW_SIZE ? static_cast<size_t>(count) : WINDOW_SIZE;
}

// Takes up to count octets of the attached input from the window into buffer, refilling it as
// needed; returns how many (not counted), fewer when the input ends.
static int64_t copyFromWindow(uint8_t *buffer, int64_t count) {
  int64_t got = 0;
  while (got < count) {
    const uint8_t *at;
    size_t part = takeFromWindow(windowRequest(count - got), &at);
    if (part == 0) {
      break;
    }
    memcpy(buffer + got, at, part);
    got += static_cast<int64_t>(part);
  }
  return got;
}

// Passes over count octets of the attached input by reading them; returns how many there were.
static int64_t passOver(int64_t count) {
  int64_t done = 0;
  while (done < count) {
    const uint8_t *at;
    size_t part = takeFromWindow(windowRequest(count - done), &at);
    if (part == 0) {
      break;
    }
    done += static_cast<int64_t>(part);
  }
  return done;
}

// 1 when a seek of the attached input to offset succeeds. A file read at offsets is not moved:
// only an offset past its end, which the system may refuse, is tried.
static bool reachableOffset(int64_t offset) {
  if (windowReadsAt && offset <= fileSize) {
    return true;
  }
  return platformSeek(inputWindow.file, offset, SEEK_SET) == 0;
}

// Moves the attached input to offset: inside the window when it holds it, else by a seek, or
// on a stream forward by reading (to its end at most). Returns 1, or 0 when the seek failed or a
// stream would have to go back beyond the window (nothing moved).
static int moveTo(int64_t offset) {
  if (offset >= windowStart && offset <= windowOffset(inputWindow.end)) {
    inputWindow.next = windowData + (offset - windowStart);
    return 1;
  }
  if (windowSourceSeek != nullptr) {
    if (offset < 0 || !windowSourceSeek(offset)) {
      return 0;
    }
    emptyWindowAt(offset);
    streamEnded = false;
    return 1;
  }
  if (!windowSeeks) {
    if (offset < windowStart) {
      return 0;
    }
    passOver(offset - logicalPosition());
    return 1;
  }
  if (offset < 0 || !reachableOffset(offset)) {
    return 0;
  }
  emptyWindowAt(offset);
  fileEndSeen = INT64_MAX;
  return 1;
}

// Takes up to wanted octets of the attached input from the window, refilling it when it is used
// up, and points *at them: returns how many (not counted), 0 at end of input.
static size_t takeFromWindow(size_t wanted, const uint8_t **at) {
  if (inputWindow.next == inputWindow.end && !refillWindow()) {
    return 0;
  }
  size_t held = static_cast<size_t>(inputWindow.end - inputWindow.next);
  size_t part = wanted < held ? wanted : held;
  *at = inputWindow.next;
  inputWindow.next += part;
  return part;
}

int readOctetSlow(FILE *input, int *octet) {
  if (!attached(input)) {
    int c = getOctet(input);
    if (c == EOF) {
      return 0;
    }
    *octet = c;
    streamPos++;
    return 1;
  }
  if (inputWindow.next == inputWindow.end && !refillWindow()) {
    return 0;
  }
  *octet = *inputWindow.next++;
  streamPos++;
  return 1;
}

int64_t readOctetsSlow(FILE *input, uint8_t *buffer, int64_t count) {
  if (count <= 0) {
    return 0;
  }
  int64_t got = 0;
  if (!attached(input)) {
    got = static_cast<int64_t>(getOctets(input, buffer, static_cast<size_t>(count)));
  } else {
    got = copyFromWindow(buffer, count);
  }
  streamPos += got;
  return got;
}

// Holds the octets of a span read from an input that is not attached.
static uint8_t streamSpan[4096];

int64_t readSpanSlow(FILE *input, int64_t count, const uint8_t **span) {
  if (count <= 0) {
    return 0;
  }
  size_t part;
  if (!attached(input)) {
    size_t wanted = static_cast<uint64_t>(count) < sizeof(streamSpan) ? static_cast<size_t>(count)
                                                                      : sizeof(streamSpan);
    part = getOctets(input, streamSpan, wanted);
    *span = streamSpan;
  } else {
    part = takeFromWindow(windowRequest(count), span);
  }
  streamPos += static_cast<int64_t>(part);
  return static_cast<int64_t>(part);
}

int readAheadOctet(FILE *input, int *octet) {
  if (!attached(input)) {
    int c = getOctet(input);
    if (c == EOF) {
      return 0;
    }
    *octet = c;
    return 1;
  }
  if (inputWindow.next == inputWindow.end && !refillWindow()) {
    return 0;
  }
  *octet = *inputWindow.next++;
  return 1;
}

int peekOctet(FILE *input, int *octet) {
  if (!attached(input)) {
    int c = getOctet(input);
    if (c == EOF) {
      return 0;
    }
    ungetc(c, input);
    *octet = c;
    return 1;
  }
  if (inputWindow.next == inputWindow.end && !refillWindow()) {
    return 0;
  }
  *octet = *inputWindow.next;
  return 1;
}

int seekBack(FILE *input, int64_t count) {
  if (count == 0) {
    return 1;
  }
  if (!attached(input)) {
    return platformSeek(input, -count, SEEK_CUR) == 0 ? 1 : 0;
  }
  return moveTo(logicalPosition() - count);
}

void seekForward(FILE *input, int64_t count) {
  if (count == 0) {
    return;
  }
  if (!attached(input)) {
    platformSeek(input, count, SEEK_CUR);
    return;
  }
  moveTo(logicalPosition() + count);
}

void rewindTo(FILE *input, int64_t savedPos) {
  seekBack(input, streamPos - savedPos);
  streamPos = savedPos;
}

int64_t skipOctets(FILE *input, int64_t count) {
  if (count <= 0) {
    return 0;
  }
  int64_t available = count;
  if (!attached(input)) {
    // A seek past the end would succeed silently, so measure what is left first.
    int64_t here = platformTell(input);
    if (here >= 0 && platformSeek(input, 0, SEEK_END) == 0) {
      int64_t end = platformTell(input);
      platformSeek(input, here, SEEK_SET);
      if (end >= here && end - here < count) {
        available = end - here;
      }
    }
    platformSeek(input, available, SEEK_CUR);
  } else if (!windowSeeks) {
    available = passOver(count);
  } else {
    int64_t here = logicalPosition();
    if (fileSize - here < count) {
      // The file may have grown since it was measured.
      fileSize = remeasureFileSize();
    }
    if (fileSize >= here && fileSize - here < count) {
      available = fileSize - here;
    }
    moveTo(here + available);
  }
  streamPos += available;
  return available;
}

int64_t discardOctetsSlow(FILE *input, int64_t count) {
  int64_t done = 0;
  if (!attached(input)) {
    while (done < count && getOctet(input) != EOF) {
      done++;
    }
  } else if (count > 0) {
    done = passOver(count);
  }
  streamPos += done;
  return done;
}

int positionInput(FILE *input, int64_t offset, int isStream) {
  if (attached(input) && (isStream || !windowSeeks)) {
    passOver(offset > 0 ? offset : 0);
    return 1;
  }
  if (attached(input) && windowReadsAt) {
    if (offset < 0) {
      errno = EINVAL;
      return 0;
    }
    if (!reachableOffset(offset)) {
      return 0;
    }
    emptyWindowAt(offset);
    fileEndSeen = INT64_MAX;
    return 1;
  }
  if (attached(input)) {
    if (platformSeek(input, offset, SEEK_SET) != 0) {
      return 0;
    }
    int64_t here = platformTell(input);
    emptyWindowAt(here < 0 ? 0 : here);
    return 1;
  }
  int octet;
  for (int64_t i = 0; i < offset && readAheadOctet(input, &octet); i++) {
  }
  return 1;
}

int64_t copyOctets(FILE *input, FILE *output, int64_t count) {
  int64_t copied = 0;
  int octet;
  while (copied < count && readAheadOctet(input, &octet)) {
    if (putc(octet, output) == EOF) {
      break;
    }
    copied++;
  }
  return copied;
}

int octetsFollow(FILE *input, int64_t count) {
  int64_t seen = 0;
  int octet;
  while (seen < count && readAheadOctet(input, &octet)) {
    seen++;
  }
  return seen == count ? 1 : 0;
}

int64_t inputPosition(FILE *input) {
  return attached(input) ? logicalPosition() : platformTell(input);
}

// copyInputAt from the window on: what it holds, or what the input can be moved to.
static int32_t copyWindowAt(int64_t offset, uint8_t *buffer, int32_t count) {
  const int64_t saved = logicalPosition();
  // A stream goes back only over the octets the window keeps: what lies behind them is gone, and
  // a look ahead may not read so far that the current position would be lost.
  const bool held = offset >= windowStart && offset + count <= windowOffset(inputWindow.end);
  if (!inputSeeks() && !held &&
      (offset < saved || offset + count - saved > static_cast<int64_t>(WINDOW_HISTORY))) {
    return 0;
  }
  if (!moveTo(offset)) {
    return 0;
  }
  const int32_t got = static_cast<int32_t>(copyFromWindow(buffer, count));
  moveTo(saved);
  return got;
}

int32_t copyInputAt(FILE *input, int64_t offset, uint8_t *buffer, int32_t count) {
  if (!attached(input) || count <= 0) {
    return 0;
  }
  // A stream's octets behind the window, where they are kept.
  int32_t done = 0;
  if (!inputSeeks() && offset < windowStart) {
    done = copyKept(offset, buffer, count);
    if (done == count || offset + done < windowStart) {
      return done;
    }
  }
  return done + copyWindowAt(offset + done, buffer + done, count - done);
}

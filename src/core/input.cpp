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
// A stream has ended: it is not read again (a terminal would wait for another end).
static bool streamEnded = false;
// Where the octets of an input attached with attachSource come from; null for a FILE.
static InputSource windowSource = nullptr;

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

int attachInput(FILE *input, const char *name) {
  inputName = name;
  inputWindow.file = input;
  emptyWindowAt(0);
  windowSeeks = false;
  streamEnded = false;
  windowSource = nullptr;
  int64_t here = platformTell(input);
  if (here < 0 || platformSeek(input, here, SEEK_SET) != 0) {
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

void attachSource(FILE *input, InputSource source, const char *name) {
  inputName = name;
  inputWindow.file = input;
  emptyWindowAt(0);
  windowSeeks = false;
  streamEnded = false;
  windowSource = source;
}

void detachInput() {
  inputWindow.file = nullptr;
  windowSource = nullptr;
  emptyWindowAt(0);
}

// Up to count octets of the attached input into buffer: a file in as large a block as it has, a
// stream as much as it has now. 0 at the end of the input.
static size_t readBlock(uint8_t *buffer, size_t count) {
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

// Moves the attached input to offset: inside the window when it holds it, else by a seek, or
// on a stream forward by reading (to its end at most). Returns 1, or 0 when the seek failed or a
// stream would have to go back beyond the window (nothing moved).
static int moveTo(int64_t offset) {
  if (offset >= windowStart && offset <= windowOffset(inputWindow.end)) {
    inputWindow.next = windowData + (offset - windowStart);
    return 1;
  }
  if (!windowSeeks) {
    if (offset < windowStart) {
      return 0;
    }
    passOver(offset - logicalPosition());
    return 1;
  }
  if (offset < 0 || platformSeek(inputWindow.file, offset, SEEK_SET) != 0) {
    return 0;
  }
  emptyWindowAt(offset);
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
      fileSize = measureFileSize(inputWindow.file, windowOffset(inputWindow.end));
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

int32_t copyInputAt(FILE *input, int64_t offset, uint8_t *buffer, int32_t count) {
  if (!attached(input) || count <= 0) {
    return 0;
  }
  const int64_t saved = logicalPosition();
  // A stream goes back only over the octets the window keeps: what lies behind them is gone, and
  // a look ahead may not read so far that the current position would be lost.
  const bool held = offset >= windowStart && offset + count <= windowOffset(inputWindow.end);
  if (!windowSeeks && !held &&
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

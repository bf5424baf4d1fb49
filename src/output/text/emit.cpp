#include "output/text/emit.h"

#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstring>

#include "core/options.h"
#include "core/run_end.h"
#include "output/report.h"
#include "output/text/columns.h"
#include "platform/platform.h"

FILE *outStream = nullptr;
int32_t outputDiscarded = 0;
int32_t textMuted = 0;

static char heldOutput[HELD_OUTPUT_SIZE];
HeldText heldText = {heldOutput, 0, 0};

// Whether the text handed to outStream so far ends inside a line.
static bool lineOpen = false;

static void noteWritten(const char *text, size_t length) {
  if (length > 0) {
    lineOpen = text[length - 1] != '\n';
  }
}

// The system's reason for the first failed write of the dump, 0 while none failed.
static int writeError = 0;
static bool writeErrorReported = false;

// The stream's error indicator stays set once a write failed: it is looked at after each large
// write and at the end, and the reason is taken from errno as the failing write left it.
static void noteWriteError(int error) {
  if (writeError == 0 && (!outputDiscarded || textMuted) && ferror(outStream)) {
    writeError = error != 0 ? error : EIO;
  }
}

static void writeHeld() {
  if (heldText.used > 0) {
    errno = 0;
    fwrite(heldOutput, 1, heldText.used, outStream);
    noteWritten(heldOutput, heldText.used);
    heldText.used = 0;
    noteWriteError(errno);
  }
}

void resetOutputState() {
  heldText.used = 0;
  heldText.holding = 0;
  lineOpen = false;
  writeError = 0;
  writeErrorReported = false;
}

int finishOutput() {
  writeHeld();
  if (!outputDiscarded || textMuted) {
    errno = 0;
    fflush(outStream);
    noteWriteError(errno);
  }
  return writeError == 0 ? 1 : 0;
}

void reportOutputFailure() {
  if (writeError != 0 && !writeErrorReported) {
    writeErrorReported = true;
    fprintf(stderr, "Error: Cannot write the output: %s.\n", strerror(writeError));
  }
}

int outputFailureStatus() {
  return platformExitStatus(errorCount == 0 ? 1 : errorCount);
}

void flushEmitted() {
  writeHeld();
  if (writeError != 0 && !writeErrorReported) {
    reportOutputFailure();
    endRun(outputFailureStatus());
  }
}

void holdEmitted(int hold) {
  flushEmitted();
  heldText.holding = hold;
}

void writeBytesSlow(const char *text, size_t length) {
  if (!heldText.holding) {
    fwrite(text, 1, length, outStream);
    noteWritten(text, length);
    return;
  }
  if (length > HELD_OUTPUT_SIZE - heldText.used) {
    flushEmitted();
    if (length > HELD_OUTPUT_SIZE) {
      fwrite(text, 1, length, outStream);
      noteWritten(text, length);
      return;
    }
  }
  memcpy(heldOutput + heldText.used, text, length);
  heldText.used += length;
}

void writeByteSlow(int c) {
  if (!heldText.holding) {
    putc(c, outStream);
    lineOpen = c != '\n';
    return;
  }
  if (heldText.used == HELD_OUTPUT_SIZE) {
    flushEmitted();
  }
  heldOutput[heldText.used++] = static_cast<char>(c);
}

// The dump writes millions of short pieces: the formats it uses (%c, %s, %d, %ld, %X and their
// widths, zero fill, left alignment and precision) are formatted here into a line buffer and
// written with one call; any other conversion goes to vfprintf. The text is what printf writes.

constexpr size_t LINE_BUFFER_SIZE = 1024;

// The text of one emitAt call, formatted straight into the held output when it is gathered; a
// text that does not fit is left to vfprintf.
struct LineBuffer {
  char *text;  // LINE_BUFFER_SIZE characters
  size_t used;
  bool overflow;
};

static void putText(LineBuffer *line, const char *text, size_t length) {
  if (length > LINE_BUFFER_SIZE - line->used) {
    line->overflow = true;
    return;
  }
  memcpy(line->text + line->used, text, length);
  line->used += length;
}

static void putRepeated(LineBuffer *line, char c, int count) {
  if (count <= 0) {
    return;
  }
  if (static_cast<size_t>(count) > LINE_BUFFER_SIZE - line->used) {
    line->overflow = true;
    return;
  }
  memset(line->text + line->used, c, static_cast<size_t>(count));
  line->used += static_cast<size_t>(count);
}

struct Conversion {
  bool leftAlign;
  bool zeroFill;
  int width;      // 0 when none
  int precision;  // -1 when none
  int longs;      // number of 'l' modifiers
  char kind;
};

// Reads one conversion after its '%'; returns the character after it, or null when it is not one
// this formatter writes.
static const char *parseConversion(const char *p, Conversion *conversion, va_list *args) {
  bool consume = args != nullptr;
  *conversion = Conversion{false, false, 0, -1, 0, '\0'};
  for (;; p++) {
    if (*p == '-') {
      conversion->leftAlign = true;
    } else if (*p == '0') {
      conversion->zeroFill = true;
    } else {
      break;
    }
  }
  if (*p == '*') {
    if (consume) {
      int width = va_arg(*args, int);
      if (width < 0) {
        conversion->leftAlign = true;
        width = width == INT_MIN ? INT_MAX : -width;
      }
      conversion->width = width;
    }
    p++;
  } else {
    while (*p >= '0' && *p <= '9') {
      conversion->width = conversion->width * 10 + (*p - '0');
      if (conversion->width > 4096) {
        return nullptr;
      }
      p++;
    }
  }
  if (*p == '.') {
    p++;
    conversion->precision = 0;
    if (*p == '*') {
      if (consume) {
        int precision = va_arg(*args, int);
        conversion->precision = precision < 0 ? -1 : precision;
      }
      p++;
    } else {
      while (*p >= '0' && *p <= '9') {
        conversion->precision = conversion->precision * 10 + (*p - '0');
        if (conversion->precision > 4096) {
          return nullptr;
        }
        p++;
      }
    }
  }
  while (*p == 'l' && conversion->longs < 2) {
    conversion->longs++;
    p++;
  }
  switch (*p) {
    case 'd':
    case 'i':
    case 'u':
    case 'x':
    case 'X':
    case 'c':
    case 's':
      conversion->kind = *p;
      return p + 1;
    case '%':
      // Only the bare "%%" is taken here.
      if (p[-1] != '%') {
        return nullptr;
      }
      conversion->kind = '%';
      return p + 1;
    default:
      return nullptr;
  }
}

// Pads text (with its sign or prefix already in front) to the conversion's width.
static void putPadded(LineBuffer *line, const Conversion *conversion, const char *sign,
                      size_t signLength, const char *digits, size_t digitCount, int zeros) {
  int length = static_cast<int>(signLength + digitCount) + zeros;
  int padding = conversion->width > length ? conversion->width - length : 0;
  if (!conversion->leftAlign && padding > 0) {
    if (conversion->zeroFill && conversion->precision < 0 && conversion->kind != 's' &&
        conversion->kind != 'c') {
      zeros += padding;
    } else {
      putRepeated(line, ' ', padding);
    }
    padding = 0;
  }
  putText(line, sign, signLength);
  putRepeated(line, '0', zeros);
  putText(line, digits, digitCount);
  putRepeated(line, ' ', padding);
}

static void putNumber(LineBuffer *line, const Conversion *conversion, va_list *args) {
  bool negative = false;
  unsigned long long magnitude;
  int base = conversion->kind == 'x' || conversion->kind == 'X' ? 16 : 10;
  if (conversion->kind == 'd' || conversion->kind == 'i') {
    long long value;
    if (conversion->longs == 2) {
      value = va_arg(*args, long long);
    } else if (conversion->longs == 1) {
      value = va_arg(*args, long);
    } else {
      value = va_arg(*args, int);
    }
    negative = value < 0;
    magnitude = negative ? 0ULL - static_cast<unsigned long long>(value)
                         : static_cast<unsigned long long>(value);
  } else if (conversion->longs == 2) {
    magnitude = va_arg(*args, unsigned long long);
  } else if (conversion->longs == 1) {
    magnitude = va_arg(*args, unsigned long);
  } else {
    magnitude = va_arg(*args, unsigned int);
  }
  const char *digitSet = conversion->kind == 'X' ? "0123456789ABCDEF" : "0123456789abcdef";
  char digits[24];
  char *start = digits + sizeof(digits);
  // Each base on its own, so that the division is by a constant (a multiplication, or a shift).
  if (base == 16) {
    for (; magnitude != 0; magnitude >>= 4) {
      *--start = digitSet[magnitude & 0x0F];
    }
  } else {
    for (; magnitude != 0; magnitude /= 10) {
      *--start = static_cast<char>('0' + magnitude % 10);
    }
  }
  size_t digitCount = static_cast<size_t>(digits + sizeof(digits) - start);
  // printf writes one 0 for a zero value, and none when the precision is 0.
  if (digitCount == 0 && conversion->precision != 0) {
    *--start = '0';
    digitCount = 1;
  }
  int zeros = conversion->precision > static_cast<int>(digitCount)
                  ? conversion->precision - static_cast<int>(digitCount)
                  : 0;
  putPadded(line, conversion, "-", negative ? 1 : 0, start, digitCount, zeros);
}

// Formats into line; false when the format holds a conversion left to vfprintf or the text does
// not fit.
static bool formatLine(LineBuffer *line, const char *format, va_list *args) {
  line->used = 0;
  line->overflow = false;
  const char *p = format;
  while (*p != '\0') {
    // The literal text up to the next conversion, copied as it is scanned: the pieces are short.
    while (*p != '\0' && *p != '%') {
      if (line->used == LINE_BUFFER_SIZE) {
        return false;
      }
      line->text[line->used++] = *p++;
    }
    if (*p == '\0') {
      break;
    }
    Conversion conversion;
    p = parseConversion(p + 1, &conversion, args);
    // Zero fill of text is left to printf.
    if (p == nullptr ||
        (conversion.zeroFill && (conversion.kind == 'c' || conversion.kind == 's'))) {
      return false;
    }
    switch (conversion.kind) {
      case '%':
        putText(line, "%", 1);
        break;
      case 'c': {
        char c = static_cast<char>(va_arg(*args, int));
        putPadded(line, &conversion, "", 0, &c, 1, 0);
        break;
      }
      case 's': {
        const char *text = va_arg(*args, const char *);
        if (text == nullptr) {
          return false;
        }
        size_t length = conversion.precision < 0
                            ? strlen(text)
                            : strnlen(text, static_cast<size_t>(conversion.precision));
        putPadded(line, &conversion, "", 0, text, length, 0);
        break;
      }
      default:
        putNumber(line, &conversion, args);
        break;
    }
  }
  return !line->overflow;
}

void emitRaw(const char *text, size_t length) {
  // Large pieces go out at once, after what is gathered, instead of being copied again; so does
  // every piece while nothing is gathered, so that a failed write keeps the system's reason.
  if (length >= HELD_OUTPUT_SIZE / 4 || !heldText.holding) {
    writeHeld();
    errno = 0;
    fwrite(text, 1, length, outStream);
    noteWritten(text, length);
    noteWriteError(errno);
    return;
  }
  writeBytes(text, length);
}

int emitAt(int32_t level, const char *format, ...) {
  if (!textShown(level)) {
    return 0;
  }
  va_list args;
  va_start(args, format);
  int written;
  if (format[0] == '%' && format[1] == 'c' && format[2] == '\0') {
    writeByte(va_arg(args, int));
    written = 1;
  } else if (format[0] == '%' && format[1] == 's' && format[2] == '\0') {
    const char *text = va_arg(args, const char *);
    size_t length = strlen(text);
    writeBytes(text, length);
    written = static_cast<int>(length);
  } else {
    char ownText[LINE_BUFFER_SIZE];
    LineBuffer line;
    line.text = ownText;
    if (heldText.holding) {
      if (HELD_OUTPUT_SIZE - heldText.used < LINE_BUFFER_SIZE) {
        flushEmitted();
      }
      line.text = heldOutput + heldText.used;
    }
    va_list copy;
    va_copy(copy, args);
    bool formatted = formatLine(&line, format, &copy);
    va_end(copy);
    if (formatted) {
      if (heldText.holding) {
        heldText.used += line.used;
      } else {
        fwrite(line.text, 1, line.used, outStream);
        noteWritten(line.text, line.used);
      }
      written = static_cast<int>(line.used);
    } else {
      flushEmitted();
      written = vfprintf(outStream, format, args);
      // Told by the format: a conversion at its end leaves the line open.
      noteWritten(format, strlen(format));
    }
  }
  va_end(args);
  return written;
}

const char *indentStep() {
  if (dumpOptions.showDots) {
    return ". ";
  }
  return dumpOptions.narrowIndent ? " " : "  ";
}

// The length of indentStep().
static size_t indentStepLength() {
  return dumpOptions.narrowIndent && !dumpOptions.showDots ? 1 : 2;
}

// Enough steps for the deepest displayed level, written as one piece.
static const char blankSteps[] =
    "                                                                                "
    "                                                                                ";
static const char dotSteps[] =
    ". . . . . . . . . . . . . . . . . . . . . . . . . . . . . . . . . . . . . . . . "
    ". . . . . . . . . . . . . . . . . . . . . . . . . . . . . . . . . . . . . . . . ";

const char *indentText(size_t *stepLength) {
  static_assert(
      sizeof(blankSteps) == INDENT_TEXT_LENGTH + 1 && sizeof(dotSteps) == sizeof(blankSteps),
      "the indentation text is copied in blocks of 32");
  *stepLength = indentStepLength();
  return dumpOptions.showDots ? dotSteps : blankSteps;
}

void writeIndent(int32_t count) {
  if (count <= 0 || !textShown(count)) {
    return;
  }
  const char *step = indentStep();
  size_t stepLength = indentStepLength();
  size_t length = stepLength * static_cast<size_t>(count);
  const char *steps = dumpOptions.showDots ? dotSteps : blankSteps;
  if (length < sizeof(blankSteps)) {
    writeBytes(steps, length);
    return;
  }
  for (int32_t i = 0; i < count; i++) {
    writeBytes(step, stepLength);
  }
}

void writeBlankLineStart(int32_t level, int32_t steps) {
  if (!textShown(level)) {
    return;
  }
  // Put together where the held text goes, when it fits there.
  const size_t columnLength =
      dumpOptions.bareOutput ? 0 : static_cast<size_t>(2 * dumpOptions.columnDigits + 3);
  const size_t stepLength = indentStepLength();
  const size_t indentLength = steps > 0 ? stepLength * static_cast<size_t>(steps) : 0;
  if (!heldText.holding || indentLength >= sizeof(blankSteps)) {
    writeBytes(blankColumn[dumpOptions.columnDigits], columnLength);
    for (int32_t i = 0; i < steps; i++) {
      writeBytes(indentStep(), stepLength);
    }
    return;
  }
  if (columnLength + indentLength > HELD_OUTPUT_SIZE - heldText.used) {
    flushEmitted();
  }
  memcpy(heldOutput + heldText.used, blankColumn[dumpOptions.columnDigits], columnLength);
  memcpy(heldOutput + heldText.used + columnLength, dumpOptions.showDots ? dotSteps : blankSteps,
         indentLength);
  heldText.used += columnLength + indentLength;
}

void writeBlankColumn(int32_t level) {
  if (!dumpOptions.bareOutput) {
    emitAt(level, "%s", blankColumn[dumpOptions.columnDigits]);
  }
}

bool emittedLineOpen() {
  return lineOpen;
}

void noteWholeLine() {
  lineOpen = false;
}

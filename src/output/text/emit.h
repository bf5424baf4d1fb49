// Level-gated output of the dump, and indentation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "core/options.h"

// Level passed to print nothing while content is still consumed and checked.
constexpr int32_t SUPPRESSED_LEVEL = 1000;
// Levels 0 to MAX_NESTING are walked; a walk one deeper ends the run.
constexpr int32_t MAX_NESTING = 80;

// Where the dump goes: standard output.
extern FILE *outStream;

// 1 when the dump is discarded (-s): the output functions then write and format nothing.
extern int32_t outputDiscarded;

// Whether dump text written at level is seen: the level is displayed and the dump not discarded.
// Printers test it before they format or measure anything for display; their checks, the error
// lines and the consumption of the input do not depend on it.
inline bool outputShown(int32_t level) {
  return !outputDiscarded && level < dumpOptions.displayDepthLimit;
}

// 1 while another writer renders the walk (--json): the printers take the path of shown output,
// and the text functions below write nothing.
extern int32_t textMuted;

// Whether text written at level goes out: shown, and the text writer the active one.
inline bool textShown(int32_t level) {
  return outputShown(level) && !textMuted;
}

// While the dump is walked, the text of the output functions is gathered in a large buffer and
// handed to outStream in large pieces. Code that writes to outStream or standard output by other
// means calls flushEmitted first, so that all text keeps its order.
// flushEmitted also stops the run at the first write of the dump found to have failed (see
// finishOutput), so that no walk goes on producing text that cannot be written.
void holdEmitted(int hold);  // 1: gather; 0: flush and write straight through again
void flushEmitted();

// Whether the text written out so far ends inside a line (its last character is no line end), so
// that text which must start a line of its own can end that line first. Code that writes a whole
// line to outStream by other means, after flushEmitted, tells it with noteWholeLine.
bool emittedLineOpen();
void noteWholeLine();

// Puts the output state back to its start: nothing gathered, no write failed.
void resetOutputState();

// Writes out the gathered text and flushes outStream. Returns 1 when every write of the dump
// succeeded, 0 when one failed; the discarded output (-s) is not checked. A fatal stop calls it
// before its message on standard error; a failed write is then reported as the run ends.
int finishOutput();

// After a failed write: "Error: Cannot write the output: <system reason>." on standard error,
// once per run.
void reportOutputFailure();

// The exit status of a run whose output could not be written: the error count, at least 1.
int outputFailureStatus();

// printf-style output to outStream when level is below the display depth limit; returns the
// number of characters written, or 0 when nothing was written.
int emitAt(int32_t level, const char *format, ...) __attribute__((format(printf, 2, 3)));

// The text gathered while it is held (holdEmitted(1)). The writers below copy into it in line
// while it has room; the rest (a full buffer, text written straight through) is done out of line.
constexpr size_t HELD_OUTPUT_SIZE = 1 << 16;
struct HeldText {
  char *data;  // HELD_OUTPUT_SIZE characters
  size_t used;
  int holding;
};
extern HeldText heldText;
void writeBytesSlow(const char *text, size_t length);
void writeByteSlow(int c);

// Writes length characters to outStream whatever the level: gathered or straight through.
inline void writeBytes(const char *text, size_t length) {
  if (heldText.holding && length <= HELD_OUTPUT_SIZE - heldText.used) {
    memcpy(heldText.data + heldText.used, text, length);
    heldText.used += length;
    return;
  }
  writeBytesSlow(text, length);
}

inline void writeByte(int c) {
  if (heldText.holding && heldText.used < HELD_OUTPUT_SIZE) {
    heldText.data[heldText.used++] = static_cast<char>(c);
    return;
  }
  writeByteSlow(c);
}

// Room for size characters at the end of the held text, for text put together in place: where
// they go, after the held text was written out when it had less room. Only while text is held;
// commitHeld then keeps the length characters written there.
inline char *reserveHeld(size_t size) {
  if (HELD_OUTPUT_SIZE - heldText.used < size) {
    flushEmitted();
  }
  return heldText.data + heldText.used;
}
inline void commitHeld(size_t length) {
  heldText.used += length;
}

// Writes length characters of text to outStream when level is below the display depth limit.
inline void emitText(int32_t level, const char *text, size_t length) {
  if (textShown(level)) {
    writeBytes(text, length);
  }
}

// Writes one character, as emitAt(level, "%c", c) does, without formatting.
inline void emitChar(int32_t level, int c) {
  if (textShown(level)) {
    writeByte(c);
  }
}

// Writes text to outStream whatever the level and writer: the JSON writer's output, which goes
// through the same gathering and failure checks as the dump's.
void emitRaw(const char *text, size_t length);

// Writes count indentation steps when count is above 0 and below the display depth limit.
void writeIndent(int32_t count);

// Writes the blank offset/length column at the level, unless output is bare.
void writeBlankColumn(int32_t level);

// Writes, when level is displayed, the blank column (unless output is bare) and then steps
// indentation steps, in one piece.
void writeBlankLineStart(int32_t level, int32_t steps);

// The indentation step: ". " with dots, " " for narrow indentation, else two blanks.
const char *indentStep();

// The most indentation characters indentText gives.
constexpr size_t INDENT_TEXT_LENGTH = 160;
// The characters of consecutive indentation steps, INDENT_TEXT_LENGTH of them (a multiple of 32,
// so that they can be copied in blocks of 32), and the length of one step.
const char *indentText(size_t *stepLength);

// The level unchanged when it is not displayed, else the smaller of level and cap.
inline int32_t capLevel(int32_t level, int32_t cap) {
  if (level >= dumpOptions.displayDepthLimit) {
    return level;
  }
  return level < cap ? level : cap;
}

// Reading the input. Every input octet is read here, and only here is `streamPos` advanced. A read
// that fails (not the end of the input) stops the run with "NAME: reason" on standard error and
// status 1, after the text of the dump so far.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "platform/platform.h"

// Input octets consumed since the dump began (the start offset not counted); the offset that the
// dump prints. 64 bits wide: files past 2 and 4 GiB are walked with their true offsets.
extern int64_t streamPos;

// 32-bit accumulation with wrap-around, as INTEGER values are read: the top bit of a fourth
// octet lands in the sign.
inline int32_t wrapShiftIn(int32_t value, int octet) {
  return static_cast<int32_t>((static_cast<uint32_t>(value) << 8) | static_cast<uint32_t>(octet));
}

// The octets of the attached input held in memory, read from it in large blocks, so that reading
// an octet and the short look-backs of the dump cost no call into the stream. A stream that
// cannot seek (a pipe, a terminal) is attached too: the look-aheads of the dump are given back
// from the window, so that it reads exactly as a file with the same octets, once and in blocks.
// An input that is not attached is read through its FILE octet by octet.
struct InputWindow {
  FILE *file;           // the attached input, or null
  const uint8_t *next;  // the next octet held
  const uint8_t *end;   // one past the last octet held
};
extern InputWindow inputWindow;

// Attaches a freshly opened input (before it is positioned); detachInput before it is closed.
// name is how a failed read names the input ("-" for standard input). Returns 1 when the input
// can seek, 0 when it is a stream (which only what needs an item twice, -f, cannot use).
int attachInput(FILE *input, const char *name);
void detachInput();

// attachInput for a file just opened by its name, as platformDescribeFile described it: a
// regular file stands at its start, and nothing more need be asked of the system.
int attachOpenedFile(FILE *input, const char *name, const PlatformFileInfo *info);

// Gives up to count octets into buffer: how many, 0 at the end of the octets.
using InputSource = size_t (*)(uint8_t *buffer, size_t count);

// Moves a source so that it next gives the octets from offset on (past its end: none). 1 on
// success, 0 when it cannot.
using SourceSeek = int (*)(int64_t offset);

// Attaches octets made by source instead of read from a file (PEM text decoded as it is read)
// as the input called input: read like a stream, its look-aheads given back from the window;
// offsets are reached by reading. With seek (octets held in memory), octets behind the window
// can be copied again (copyInputAt); without, the source is read once. detachInput after it.
void attachSource(FILE *input, InputSource source, SourceSeek seek, const char *name);

// On an attached input that cannot be read again (a stream, a source without seek): the octets
// from the current position on, as far as count octets after it, are kept as they leave the
// window, the last 2 MiB of them, so that copyInputAt gives them back (the elements of a SET
// compared). A second call while they are kept extends the reach. Nothing on an input that can
// seek.
void keepStreamOctets(int64_t count);

// Consumes one octet when none is held in the window (or the input is not attached).
int readOctetSlow(FILE *input, int *octet);

// Consumes one octet: returns 1 and stores it, or 0 at end of input (nothing is counted).
inline int readOctet(FILE *input, int *octet) {
  if (input == inputWindow.file && inputWindow.next < inputWindow.end) {
    *octet = *inputWindow.next++;
    streamPos++;
    return 1;
  }
  return readOctetSlow(input, octet);
}

// Consumes up to count octets into buffer; returns how many were read (all counted).
int64_t readOctetsSlow(FILE *input, uint8_t *buffer, int64_t count);
inline int64_t readOctets(FILE *input, uint8_t *buffer, int64_t count) {
  // The few octets of a small value are copied from the window without a call into it.
  if (input == inputWindow.file && count > 0 && count <= inputWindow.end - inputWindow.next) {
    if (count <= 8) {
      // An INTEGER's value: copied in line, where a call to memcpy costs more than the copy.
      for (int64_t i = 0; i < count; i++) {
        buffer[i] = inputWindow.next[i];
      }
    } else {
      memcpy(buffer, inputWindow.next, static_cast<size_t>(count));
    }
    inputWindow.next += count;
    streamPos += count;
    return count;
  }
  return readOctetsSlow(input, buffer, count);
}

// Consumes up to count octets where they are held and points *span at them, valid until the next
// read: returns how many (all counted), fewer than count when the window holds fewer, 0 at end of
// input. Long content is read in a few such spans instead of one call per octet.
int64_t readSpanSlow(FILE *input, int64_t count, const uint8_t **span);
inline int64_t readSpan(FILE *input, int64_t count, const uint8_t **span) {
  // Short content is held whole in the window: taken there without a call.
  if (input == inputWindow.file && count > 0 && count <= inputWindow.end - inputWindow.next) {
    *span = inputWindow.next;
    inputWindow.next += count;
    streamPos += count;
    return count;
  }
  return readSpanSlow(input, count, span);
}

// The octets held in the window from the next one on, not consumed: returns how many (0 when the
// input is not attached) and points *span at them. A reader that parses them in place consumes
// what it took with consumeHeld; a look-ahead just looks.
inline int32_t heldOctets(FILE *input, const uint8_t **span) {
  if (input != inputWindow.file) {
    return 0;
  }
  *span = inputWindow.next;
  return static_cast<int32_t>(inputWindow.end - inputWindow.next);
}

// As heldOctets, after reading on into the window until it holds count octets from the next one,
// as many as it can hold, or all the input has: what a decision over the octets ahead sees then
// depends on the octets alone, not on how much a pipe happened to give at once.
int32_t holdOctets(FILE *input, int64_t count, const uint8_t **span);

// Consumes count octets of those heldOctets gave (count at most that many).
inline void consumeHeld(int32_t count) {
  inputWindow.next += count;
  streamPos += count;
}

// Reads one octet for a look-ahead that the caller undoes with seekBack: `streamPos` is unchanged.
int readAheadOctet(FILE *input, int *octet);

// Looks at the next octet without consuming it: 1 and the octet, or 0 at end of input.
int peekOctet(FILE *input, int *octet);

// Moves the input back by count octets; `streamPos` is unchanged. 1 on success, 0 when the input
// cannot seek (a stream that is not attached, or one asked to go back beyond the window).
int seekBack(FILE *input, int64_t count);

// Moves the input forward by count octets without reading them; `streamPos` is unchanged.
void seekForward(FILE *input, int64_t count);

// Undoes a look-ahead that consumed octets through the counting readers: seeks back to where
// `streamPos` was savedPos and restores it.
void rewindTo(FILE *input, int64_t savedPos);

// Consumes count octets by seeking over them. Returns how many exist and were passed over (fewer
// when the input ends first); those are counted.
int64_t skipOctets(FILE *input, int64_t count);

// Consumes count octets by reading and discarding them. Returns how many were read (counted);
// fewer means the input ended.
int64_t discardOctetsSlow(FILE *input, int64_t count);
inline int64_t discardOctets(FILE *input, int64_t count) {
  if (input == inputWindow.file && count > 0 && count <= inputWindow.end - inputWindow.next) {
    inputWindow.next += count;
    streamPos += count;
    return count;
  }
  return discardOctetsSlow(input, count);
}

// Positions the input at offset octets from its start: a seek on an input that can seek, unless
// isStream, else a read and discard (stopping at its end) from where it stands. `streamPos` is
// unchanged: offsets count from there. Returns 1, or 0 when the seek failed (errno tells why).
int positionInput(FILE *input, int64_t offset, int isStream);

// Copies up to count octets from the input to output without counting them; returns how many
// were copied (fewer when the input ends or a write fails, which leaves output's error indicator
// set).
int64_t copyOctets(FILE *input, FILE *output, int64_t count);

// 1 when at least count octets follow the current position (they are read, not counted).
int octetsFollow(FILE *input, int64_t count);

// The input's current position from its start, as ftell gives it.
int64_t inputPosition(FILE *input);

// Copies up to count octets from offset octets after the input's start into buffer, for a check
// that looks back at octets already consumed or ahead at ones not yet read; the input and
// `streamPos` are left as they were. Returns how many were copied: fewer when the input ends
// first, 0 when the input is not held in the window, or is a stream and the octets lie behind
// what the window and keepStreamOctets keep or further ahead than the window can keep the
// current position.
int32_t copyInputAt(FILE *input, int64_t offset, uint8_t *buffer, int32_t count);

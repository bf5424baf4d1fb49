// Content read in spans: every octet once, in order, counted, over window refills and from a
// stream that is not attached; the octets held in the window seen without being consumed.
#include "core/input.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <vector>

namespace {

std::vector<uint8_t> pattern(size_t size) {
  std::vector<uint8_t> bytes(size);
  for (size_t i = 0; i < size; i++) {
    bytes[i] = static_cast<uint8_t>(i * 7 + i / 251);
  }
  return bytes;
}

FILE *fileHolding(const std::vector<uint8_t> &bytes) {
  FILE *file = tmpfile();
  EXPECT_NE(file, nullptr);
  EXPECT_EQ(fwrite(bytes.data(), 1, bytes.size(), file), bytes.size());
  rewind(file);
  return file;
}

// Reads everything in spans of at most chunk octets; checks each span against the bytes.
void readAllInSpans(FILE *input, const std::vector<uint8_t> &bytes, int32_t chunk,
                    int32_t largestSpan) {
  streamPos = 0;
  size_t done = 0;
  for (;;) {
    const uint8_t *span = nullptr;
    int32_t got = readSpan(input, chunk, &span);
    if (got == 0) {
      break;
    }
    ASSERT_LE(got, chunk);
    ASSERT_LE(got, largestSpan);
    ASSERT_LE(done + static_cast<size_t>(got), bytes.size());
    for (int32_t i = 0; i < got; i++) {
      ASSERT_EQ(span[i], bytes[done + static_cast<size_t>(i)]) << "octet " << done + i;
    }
    done += static_cast<size_t>(got);
    ASSERT_EQ(streamPos, static_cast<int32_t>(done));
  }
  EXPECT_EQ(done, bytes.size());
}

TEST(ReadSpan, AttachedFileOverRefills) {
  const std::vector<uint8_t> bytes = pattern(300000);
  for (int32_t chunk : {1, 13, 4096, 65536, 1 << 30}) {
    SCOPED_TRACE(chunk);
    FILE *file = fileHolding(bytes);
    attachInput(file, "test.der");
    readAllInSpans(file, bytes, chunk, 1 << 16);
    detachInput();
    fclose(file);
  }
}

TEST(ReadSpan, StreamNotAttached) {
  const std::vector<uint8_t> bytes = pattern(20000);
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  ASSERT_EQ(write(fds[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  close(fds[1]);
  FILE *stream = fdopen(fds[0], "rb");
  ASSERT_NE(stream, nullptr);
  const uint8_t *held = nullptr;
  EXPECT_EQ(heldOctets(stream, &held), 0);
  readAllInSpans(stream, bytes, 1 << 30, 4096);
  fclose(stream);
}

TEST(ReadSpan, NothingAskedNothingRead) {
  FILE *file = fileHolding(pattern(10));
  attachInput(file, "test.der");
  streamPos = 5;
  const uint8_t *span;
  EXPECT_EQ(readSpan(file, 0, &span), 0);
  EXPECT_EQ(readSpan(file, -3, &span), 0);
  EXPECT_EQ(streamPos, 5);
  int octet;
  ASSERT_EQ(readOctet(file, &octet), 1);
  EXPECT_EQ(octet, pattern(10)[0]);
  detachInput();
  fclose(file);
}

TEST(HeldOctets, LookedAtThenConsumed) {
  const std::vector<uint8_t> bytes = pattern(100);
  FILE *file = fileHolding(bytes);
  attachInput(file, "test.der");
  streamPos = 0;
  const uint8_t *held = nullptr;
  // Nothing is held before the first read fills the window.
  EXPECT_EQ(heldOctets(file, &held), 0);
  int octet;
  ASSERT_EQ(readOctet(file, &octet), 1);
  ASSERT_EQ(heldOctets(file, &held), 99);
  EXPECT_EQ(held[0], bytes[1]);
  EXPECT_EQ(streamPos, 1);
  consumeHeld(10);
  EXPECT_EQ(streamPos, 11);
  ASSERT_EQ(readOctet(file, &octet), 1);
  EXPECT_EQ(octet, bytes[11]);
  detachInput();
  fclose(file);
}

}  // namespace

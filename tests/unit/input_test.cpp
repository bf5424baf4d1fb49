// Content read in spans: every octet once, in order, counted, over window refills and from a
// stream that is not attached; the octets held in the window seen without being consumed; a
// stream attached to the window gives back its look-aheads.
#include "core/input.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <thread>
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

// Octets copied from anywhere in the file, before and after the position and across window
// refills, leave the position and streamPos as they were.
TEST(CopyInputAt, BackAndAheadOverRefills) {
  const std::vector<uint8_t> bytes = pattern(300000);
  FILE *file = fileHolding(bytes);
  attachInput(file, "test.der");
  streamPos = 0;
  ASSERT_EQ(discardOctets(file, 200000), 200000);
  for (long offset : {0L, 10L, 70000L, 199990L, 200000L, 250000L}) {
    SCOPED_TRACE(offset);
    uint8_t copy[300];
    ASSERT_EQ(copyInputAt(file, offset, copy, 300), 300);
    for (int32_t i = 0; i < 300; i++) {
      ASSERT_EQ(copy[i], bytes[static_cast<size_t>(offset + i)]) << "octet " << i;
    }
    EXPECT_EQ(streamPos, 200000);
    int octet;
    ASSERT_EQ(peekOctet(file, &octet), 1);
    EXPECT_EQ(octet, bytes[200000]);
  }
  uint8_t tail[100];
  EXPECT_EQ(copyInputAt(file, 299950, tail, 100), 50);
  detachInput();
  fclose(file);
}

TEST(CopyInputAt, NothingFromAStream) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  ASSERT_EQ(write(fds[1], "abc", 3), 3);
  close(fds[1]);
  FILE *stream = fdopen(fds[0], "rb");
  ASSERT_NE(stream, nullptr);
  uint8_t copy[3];
  EXPECT_EQ(copyInputAt(stream, 0, copy, 3), 0);
  fclose(stream);
}

// A pipe whose writer gives the octets in pieces of `piece`, from a thread of its own.
struct PipeFeed {
  FILE *stream;
  std::thread writer;
};

PipeFeed feedPipe(const std::vector<uint8_t> &bytes, size_t piece) {
  int fds[2];
  EXPECT_EQ(pipe(fds), 0);
  std::thread writer([fd = fds[1], &bytes, piece] {
    for (size_t at = 0; at < bytes.size(); at += piece) {
      size_t part = std::min(piece, bytes.size() - at);
      if (write(fd, bytes.data() + at, part) != static_cast<ssize_t>(part)) {
        break;
      }
    }
    close(fd);
  });
  return {fdopen(fds[0], "rb"), std::move(writer)};
}

// Look-aheads that cross the end of what the window holds are given back from it, whatever the
// pieces the pipe delivers: the stream reads like the file.
TEST(StreamWindow, LookAheadsOverRefillsAreGivenBack) {
  const std::vector<uint8_t> bytes = pattern(200000);
  for (size_t piece : {size_t{1} << 16, size_t{4093}, size_t{7}}) {
    SCOPED_TRACE(piece);
    PipeFeed feed = feedPipe(bytes, piece);
    ASSERT_NE(feed.stream, nullptr);
    EXPECT_EQ(attachInput(feed.stream, "-"), 0);
    streamPos = 0;
    size_t done = 0;
    int octet;
    while (done < bytes.size()) {
      // A look-ahead of up to 40 octets, as the probe and -hh make, then the octets for real.
      int ahead = 0;
      while (ahead < 40 && readAheadOctet(feed.stream, &octet)) {
        ASSERT_EQ(octet, bytes[done + static_cast<size_t>(ahead)]);
        ahead++;
      }
      ASSERT_EQ(seekBack(feed.stream, ahead), 1);
      int32_t taken = 0;
      while (taken < 37 && readOctet(feed.stream, &octet)) {
        ASSERT_EQ(octet, bytes[done]) << "octet " << done;
        done++;
        taken++;
      }
      ASSERT_EQ(streamPos, static_cast<int32_t>(done));
      if (taken < 37) {
        break;
      }
    }
    EXPECT_EQ(done, bytes.size());
    detachInput();
    fclose(feed.stream);
    feed.writer.join();
  }
}

// Long content passed over on a stream is read, counted and no more; a shorter stream gives
// what it has.
TEST(StreamWindow, SkipPassesOverByReading) {
  const std::vector<uint8_t> bytes = pattern(100000);
  PipeFeed feed = feedPipe(bytes, 999);
  ASSERT_NE(feed.stream, nullptr);
  attachInput(feed.stream, "-");
  streamPos = 0;
  EXPECT_EQ(skipOctets(feed.stream, 70000), 70000);
  int octet;
  ASSERT_EQ(readOctet(feed.stream, &octet), 1);
  EXPECT_EQ(octet, bytes[70000]);
  EXPECT_EQ(skipOctets(feed.stream, 50000), 29999);
  EXPECT_EQ(streamPos, 100000);
  EXPECT_EQ(readOctet(feed.stream, &octet), 0);
  detachInput();
  fclose(feed.stream);
  feed.writer.join();
}

// A stream goes back only as far as the window keeps octets behind the next one.
TEST(StreamWindow, NoSeekBackBeyondTheWindow) {
  const std::vector<uint8_t> bytes = pattern(300000);
  PipeFeed feed = feedPipe(bytes, 1 << 16);
  ASSERT_NE(feed.stream, nullptr);
  attachInput(feed.stream, "-");
  EXPECT_EQ(discardOctets(feed.stream, 200000), 200000);
  EXPECT_EQ(seekBack(feed.stream, 100000), 0);
  EXPECT_EQ(seekBack(feed.stream, 256), 1);
  int octet;
  ASSERT_EQ(readOctet(feed.stream, &octet), 1);
  EXPECT_EQ(octet, bytes[200000 - 256]);
  // The rest is read, so that the writer ends.
  EXPECT_EQ(discardOctets(feed.stream, 1 << 30), 100000 + 255);
  detachInput();
  fclose(feed.stream);
  feed.writer.join();
}

// On a stream held in the window, octets are copied from what the window keeps, behind the next
// one or a short way ahead; what lies further back, or so far ahead that the current position
// would be lost, is refused, and the stream reads on in step.
TEST(StreamWindow, CopiesOnlyWhatTheWindowKeeps) {
  const std::vector<uint8_t> bytes = pattern(300000);
  PipeFeed feed = feedPipe(bytes, 4093);
  ASSERT_NE(feed.stream, nullptr);
  attachInput(feed.stream, "-");
  streamPos = 0;
  EXPECT_EQ(discardOctets(feed.stream, 200000), 200000);
  uint8_t copy[8];
  // The octet just consumed, and one a little behind it.
  ASSERT_EQ(copyInputAt(feed.stream, 199999, copy, 1), 1);
  EXPECT_EQ(copy[0], bytes[199999]);
  ASSERT_EQ(copyInputAt(feed.stream, 200000 - 200, copy, 8), 8);
  EXPECT_TRUE(std::equal(copy, copy + 8, bytes.begin() + 200000 - 200));
  // Gone behind the window.
  EXPECT_EQ(copyInputAt(feed.stream, 100000, copy, 8), 0);
  // A short look ahead, then one further than the window can hold at once.
  ASSERT_EQ(copyInputAt(feed.stream, 200100, copy, 8), 8);
  EXPECT_TRUE(std::equal(copy, copy + 8, bytes.begin() + 200100));
  EXPECT_EQ(copyInputAt(feed.stream, 290000, copy, 8), 0);
  int octet;
  ASSERT_EQ(readOctet(feed.stream, &octet), 1);
  EXPECT_EQ(octet, bytes[200000]);
  EXPECT_EQ(streamPos, 200001);
  EXPECT_EQ(discardOctets(feed.stream, 1 << 30), 99999);
  detachInput();
  fclose(feed.stream);
  feed.writer.join();
}

// Kept octets: once asked for, a stream gives back the last 2 MiB it read, across the start of
// the window as well; what lies further back is refused. A stream not asked keeps nothing more
// than the window (above).
TEST(StreamWindow, KeptOctetsAreGivenBack) {
  const int64_t kept = 2 << 20;
  const std::vector<uint8_t> bytes = pattern(3 << 20);
  PipeFeed feed = feedPipe(bytes, 65521);
  ASSERT_NE(feed.stream, nullptr);
  attachInput(feed.stream, "-");
  streamPos = 0;
  EXPECT_EQ(discardOctets(feed.stream, 1000), 1000);
  keepStreamOctets(INT64_MAX);
  EXPECT_EQ(discardOctets(feed.stream, 3000000), 3000000);
  const int64_t here = 3001000;
  std::vector<uint8_t> copy(100000);
  // Spans of the last 2 MiB, the ones that run into the window included, up to the octet read.
  for (int64_t offset : {here - kept + 65536, here - 1500000, here - 100000, here - 70000}) {
    SCOPED_TRACE(offset);
    const int32_t count = static_cast<int32_t>(std::min<int64_t>(100000, here - offset));
    ASSERT_EQ(copyInputAt(feed.stream, offset, copy.data(), count), count);
    EXPECT_TRUE(std::equal(copy.begin(), copy.begin() + count, bytes.begin() + offset));
  }
  // Gone: more than 2 MiB back, or read before the keeping began.
  EXPECT_EQ(copyInputAt(feed.stream, here - kept - 70000, copy.data(), 8), 0);
  EXPECT_EQ(copyInputAt(feed.stream, 500, copy.data(), 8), 0);
  int octet;
  ASSERT_EQ(readOctet(feed.stream, &octet), 1);
  EXPECT_EQ(octet, bytes[here]);
  EXPECT_EQ(discardOctets(feed.stream, 1 << 30), static_cast<int64_t>(bytes.size()) - here - 1);
  detachInput();
  fclose(feed.stream);
  feed.writer.join();
}

// Octets are kept only as far as they were asked for: past that reach, nothing is kept any more
// (the SET has ended), until it is asked for again.
TEST(StreamWindow, KeptOctetsOnlyAsFarAsAsked) {
  const std::vector<uint8_t> bytes = pattern(1 << 20);
  PipeFeed feed = feedPipe(bytes, 65521);
  ASSERT_NE(feed.stream, nullptr);
  attachInput(feed.stream, "-");
  streamPos = 0;
  keepStreamOctets(100000);
  EXPECT_EQ(discardOctets(feed.stream, 90000), 90000);
  uint8_t copy[8];
  ASSERT_EQ(copyInputAt(feed.stream, 100, copy, 8), 8);
  EXPECT_TRUE(std::equal(copy, copy + 8, bytes.begin() + 100));
  EXPECT_EQ(discardOctets(feed.stream, 400000), 400000);
  EXPECT_EQ(copyInputAt(feed.stream, 100, copy, 8), 0);
  keepStreamOctets(300000);
  EXPECT_EQ(discardOctets(feed.stream, 200000), 200000);
  ASSERT_EQ(copyInputAt(feed.stream, 500000, copy, 8), 8);
  EXPECT_TRUE(std::equal(copy, copy + 8, bytes.begin() + 500000));
  EXPECT_EQ(copyInputAt(feed.stream, 400000, copy, 8), 0);
  EXPECT_EQ(discardOctets(feed.stream, 1 << 30), (1 << 20) - 690000);
  detachInput();
  fclose(feed.stream);
  feed.writer.join();
}

// A source that can seek is read again at any offset, behind the window or ahead of it, and
// reads on where it stood.
const std::vector<uint8_t> sourceBytes = pattern(500000);
size_t sourceAt = 0;

size_t giveSourceOctets(uint8_t *buffer, size_t count) {
  size_t part = std::min(count, sourceBytes.size() - sourceAt);
  std::copy(sourceBytes.begin() + static_cast<long>(sourceAt),
            sourceBytes.begin() + static_cast<long>(sourceAt + part), buffer);
  sourceAt += part;
  return part;
}

int seekSource(int64_t offset) {
  sourceAt = std::min(static_cast<size_t>(offset), sourceBytes.size());
  return 1;
}

TEST(SourceWindow, SeekableSourceIsReadAgain) {
  FILE *unused = tmpfile();
  ASSERT_NE(unused, nullptr);
  sourceAt = 0;
  attachSource(unused, giveSourceOctets, seekSource, "-");
  streamPos = 0;
  EXPECT_EQ(discardOctets(unused, 300000), 300000);
  uint8_t copy[5000];
  for (int64_t offset : {int64_t{0}, int64_t{123456}, int64_t{299000}, int64_t{400000}}) {
    SCOPED_TRACE(offset);
    ASSERT_EQ(copyInputAt(unused, offset, copy, 5000), 5000);
    EXPECT_TRUE(std::equal(copy, copy + 5000, sourceBytes.begin() + offset));
  }
  EXPECT_EQ(copyInputAt(unused, 499000, copy, 5000), 1000);
  int octet;
  ASSERT_EQ(readOctet(unused, &octet), 1);
  EXPECT_EQ(octet, sourceBytes[300000]);
  EXPECT_EQ(discardOctets(unused, 1 << 30), 199999);
  detachInput();
  fclose(unused);
}

}  // namespace

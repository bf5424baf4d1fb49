// Failed reads of the input and failed writes of the dump stop the run through endRun, with the
// system's reason on standard error: a failure is never taken for the end of the input, nor for
// a dump that was written. The streams fail on demand (glibc's fopencookie).
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/input.h"
#include "core/options.h"
#include "core/run_end.h"
#include "output/text/emit.h"
#include "output/report.h"

namespace {

jmp_buf stopJump;

void returnHere(int status) {
  longjmp(stopJump, status == 0 ? 256 : status);
}

// Octets given out in reads of at most `piece` octets; after them every read fails with `error`
// (0: the source just ends). Writes fail with `error` once `room` octets were taken.
struct Source {
  const char *octets;
  size_t size;
  size_t at;
  size_t piece;
  int error;
  size_t room;
};

ssize_t readSource(void *cookie, char *buffer, size_t size) {
  Source *source = static_cast<Source *>(cookie);
  if (source->at == source->size) {
    if (source->error == 0) {
      return 0;
    }
    errno = source->error;
    return -1;
  }
  size_t part = std::min({size, source->size - source->at, source->piece});
  memcpy(buffer, source->octets + source->at, part);
  source->at += part;
  return static_cast<ssize_t>(part);
}

ssize_t writeSink(void *cookie, const char *, size_t size) {
  Source *sink = static_cast<Source *>(cookie);
  if (sink->room < size) {
    errno = sink->error;
    return -1;
  }
  sink->room -= size;
  return static_cast<ssize_t>(size);
}

int seekSource(void *cookie, off64_t *offset, int whence) {
  Source *source = static_cast<Source *>(cookie);
  off64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? source->at : source->size;
  if (base + *offset < 0 || base + *offset > static_cast<off64_t>(source->size)) {
    errno = EINVAL;
    return -1;
  }
  source->at = static_cast<size_t>(base + *offset);
  *offset = static_cast<off64_t>(source->at);
  return 0;
}

class StreamFailureTest : public ::testing::Test {
 public:
  void SetUp() override {
    resetDumpOptions();
    resetOutputState();
    setRunEndFlush(nullptr);
    setRunEndHandler(returnHere);
    streamPos = 0;
    errorCount = 0;
    savedOut = outStream;
    outputDiscarded = 0;
  }
  void TearDown() override {
    setRunEndHandler(nullptr);
    detachInput();
    outStream = savedOut;
    resetOutputState();
  }
  FILE *open(Source *source, bool canSeek) {
    cookie_io_functions_t functions = {readSource, writeSink, canSeek ? seekSource : nullptr,
                                       nullptr};
    return fopencookie(source, "r+", functions);
  }

 private:
  FILE *savedOut = nullptr;
};

// Reads octets until the run stops or the input ends; returns how many were read, and the status
// of the stop (0 when the input ended).
int readAll(FILE *input, int *status) {
  volatile int got = 0;
  int stopped = setjmp(stopJump);
  if (stopped != 0) {
    *status = stopped;
    return got;
  }
  int octet;
  while (readOctet(input, &octet)) {
    got = got + 1;
  }
  *status = 0;
  return got;
}

TEST_F(StreamFailureTest, FailedReadOfAStreamStopsTheRunAfterTheOctetsBeforeIt) {
  Source source = {"\x30\x03\x02\x01\x05", 5, 0, 1, EIO, 0};
  FILE *input = open(&source, false);
  ASSERT_NE(input, nullptr);
  EXPECT_EQ(0, attachInput(input, "disk.der"));
  int status = -1;
  testing::internal::CaptureStderr();
  int got = readAll(input, &status);
  EXPECT_EQ("disk.der: Input/output error\n", testing::internal::GetCapturedStderr());
  EXPECT_EQ(5, got);
  EXPECT_EQ(1, status);
  fclose(input);
}

TEST_F(StreamFailureTest, FailedReadOfASeekableInputStopsTheRunAfterTheOctetsBeforeIt) {
  Source source = {"\x30\x03\x02\x01\x05", 5, 0, 2, EIO, 0};
  FILE *input = open(&source, true);
  ASSERT_NE(input, nullptr);
  EXPECT_EQ(1, attachInput(input, "-"));
  int status = -1;
  testing::internal::CaptureStderr();
  int got = readAll(input, &status);
  EXPECT_EQ("-: Input/output error\n", testing::internal::GetCapturedStderr());
  EXPECT_EQ(5, got);
  EXPECT_EQ(1, status);
  fclose(input);
}

// Reads spans until the run stops or the input ends, as a check of an unseen value does.
int readAllSpans(FILE *input, int *status) {
  volatile int got = 0;
  int stopped = setjmp(stopJump);
  if (stopped != 0) {
    *status = stopped;
    return got;
  }
  const uint8_t *span;
  int32_t part;
  while ((part = readSpan(input, 64, &span)) > 0) {
    got = got + part;
  }
  *status = 0;
  return got;
}

TEST_F(StreamFailureTest, FailedSpanReadOfAStreamStopsTheRun) {
  Source source = {"\x30\x03\x02\x01\x05", 5, 0, 2, EIO, 0};
  for (bool canSeek : {false, true}) {
    source.at = 0;
    FILE *input = open(&source, canSeek);
    ASSERT_NE(input, nullptr);
    EXPECT_EQ(canSeek ? 1 : 0, attachInput(input, "span.der"));
    int status = -1;
    testing::internal::CaptureStderr();
    readAllSpans(input, &status);
    EXPECT_EQ("span.der: Input/output error\n", testing::internal::GetCapturedStderr());
    EXPECT_EQ(1, status);
    detachInput();
    fclose(input);
  }
}

// Reads ahead until the run stops or the input ends, as a look-ahead of the dump does; returns
// how many octets were read ahead, and the status of the stop (0 when the input ended).
int readAheadAll(FILE *input, int *status) {
  volatile int got = 0;
  int stopped = setjmp(stopJump);
  if (stopped != 0) {
    *status = stopped;
    return got;
  }
  int octet;
  while (readAheadOctet(input, &octet)) {
    got = got + 1;
  }
  *status = 0;
  return got;
}

TEST_F(StreamFailureTest, FailedReadInsideALookAheadOfAStreamStopsTheRun) {
  // A header of two octets, then the stream fails where the look-ahead wants its content.
  Source source = {"\x04\x03", 2, 0, 1, EIO, 0};
  FILE *input = open(&source, false);
  ASSERT_NE(input, nullptr);
  EXPECT_EQ(0, attachInput(input, "-"));
  int status = -1;
  testing::internal::CaptureStderr();
  int got = readAheadAll(input, &status);
  EXPECT_EQ("-: Input/output error\n", testing::internal::GetCapturedStderr());
  EXPECT_EQ(2, got);
  EXPECT_EQ(1, status);
  EXPECT_EQ(0, streamPos);
  fclose(input);
}

TEST_F(StreamFailureTest, StreamThatEndsInsideALookAheadGivesItBack) {
  Source source = {"\x04\x03\x02", 3, 0, 1, 0, 0};
  FILE *input = open(&source, false);
  ASSERT_NE(input, nullptr);
  EXPECT_EQ(0, attachInput(input, "-"));
  int status = -1;
  EXPECT_EQ(3, readAheadAll(input, &status));
  EXPECT_EQ(0, status);
  EXPECT_EQ(1, seekBack(input, 3));
  EXPECT_EQ(3, readAll(input, &status));
  EXPECT_EQ(0, status);
  EXPECT_EQ(3, streamPos);
  fclose(input);
}

TEST_F(StreamFailureTest, EndOfInputIsNoFailure) {
  Source source = {"\x02\x01\x05", 3, 0, 1, 0, 0};
  FILE *input = open(&source, false);
  ASSERT_NE(input, nullptr);
  attachInput(input, "end.der");
  int status = -1;
  testing::internal::CaptureStderr();
  int got = readAll(input, &status);
  EXPECT_EQ("", testing::internal::GetCapturedStderr());
  EXPECT_EQ(3, got);
  EXPECT_EQ(0, status);
  fclose(input);
}

// The gathered dump is written in large pieces; the first piece that fails ends the run with the
// reason, status 1 while no error was counted.
TEST_F(StreamFailureTest, FirstFailedWriteOfTheDumpStopsTheRun) {
  Source sink = {nullptr, 0, 0, 0, ENOSPC, 1000};
  FILE *output = open(&sink, false);
  ASSERT_NE(output, nullptr);
  setvbuf(output, nullptr, _IONBF, 0);
  outStream = output;
  volatile int lines = 0;
  testing::internal::CaptureStderr();
  int status = setjmp(stopJump);
  if (status == 0) {
    holdEmitted(1);
    for (; lines < 100000; lines = lines + 1) {
      emitAt(0, "%5d: a line of the dump\n", lines);
    }
    holdEmitted(0);
  }
  EXPECT_EQ("Error: Cannot write the output: No space left on device.\n",
            testing::internal::GetCapturedStderr());
  EXPECT_EQ(1, status);
  // The walk stopped at the first full buffer, long before the end.
  EXPECT_LT(lines, 10000);
  EXPECT_EQ(0, finishOutput());
  fclose(output);
}

}  // namespace

/*
 * Checks the decoding of a tag-and-length header along three routes: octet by octet from a plain
 * stream, out of the window of an attached input, and by a look-ahead that must leave the input
 * where it was. A table gives the expected result of each header; the later tests need no expected
 * values, since they take the octet-by-octet decoding as the reference and compare the other
 * routes with it. The position streamPos and the attached input are shared by all decodings, so
 * streamPos is set just before a decoding whose advance is measured, and an attached input is
 * detached before its stream is closed.
 */
#include "decode/tlv_header.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/input.h"

namespace {

// One header and what its decoding must give. The rows use three results: 1 for a whole header, 0
// where the input ends early or the tag number runs too long, -1 where more than eight length
// octets are announced. In rows with result 0 the fields from identifier to headerLength are mere
// fillers and are not compared.
struct HeaderCase {
  const char *what;
  std::vector<uint8_t> input;
  int result;
  // The class and constructed bits alone, with the tag number's bits cleared: 0x30 gives 0x20, and
  // 0x9F gives 0x80.
  int32_t identifier;
  // In the high form, seven bits come from each further octet: 83 FF 7F gives 3 * 16384 + 127 *
  // 128 + 127 = 65535.
  int32_t tagNumber;
  // Holds the 64 bits of the length as a signed number, so lengths of 2^63 or more come out
  // negative; 0 for the indefinite form and for a refused length.
  int64_t length;
  int32_t isIndefinite;
  // In these rows 0 means no remark, 2 a long form used for a length below 128 (81 05), and 1 a
  // redundant leading zero (82 00 05). Where both apply, 1 is expected.
  int32_t nonCanonicalAt;
  int32_t headerLength;
  // Equals headerLength when a header was decoded or refused, but also counts the octets used up
  // by a failed read: 04 83 01 02 ends after 4.
  int32_t consumed;  // streamPos advance
};

const HeaderCase kTests[] = {
    {"short form, content not read", {0x02, 0x01, 0x05}, 1, 0x00, 2, 1, 0, 0, 2, 2},
    {"indefinite form", {0x30, 0x80}, 1, 0x20, 16, 0, 1, 0, 2, 2},
    {"high tag number in three further octets",
     {0x9F, 0x83, 0xFF, 0x7F, 0x01},
     1,
     0x80,
     65535,
     1,
     0,
     0,
     5,
     5},
    {"high tag number below 31 is accepted as it comes",
     {0x1F, 0x05, 0x00},
     1,
     0x00,
     5,
     0,
     0,
     0,
     3,
     3},
    {"tag number needs a fourth further octet",
     {0x9F, 0x81, 0x81, 0x81, 0x01, 0x00},
     0,
     0,
     0,
     0,
     0,
     0,
     0,
     5},
    {"long form mistakenly used for a short length", {0x04, 0x81, 0x05}, 1, 0x00, 4, 5, 0, 2, 3, 3},
    {"long form needed: 128", {0x04, 0x81, 0x80}, 1, 0x00, 4, 128, 0, 0, 3, 3},
    {"redundant leading zero octet", {0x04, 0x82, 0x00, 0x05}, 1, 0x00, 4, 5, 0, 1, 4, 4},
    {"00 followed by 0x80 or more is not flagged",
     {0x04, 0x82, 0x00, 0x90},
     1,
     0x00,
     4,
     144,
     0,
     0,
     4,
     4},
    // A length is unsigned: a leading FF is a value octet, the field in its shortest form.
    {"FF DC: 65,500 in its shortest form", {0x04, 0x82, 0xFF, 0xDC}, 1, 0x00, 4, 65500, 0, 0, 4, 4},
    {"FF 80: 65,408, the least two-octet length led by FF",
     {0x04, 0x82, 0xFF, 0x80},
     1,
     0x00,
     4,
     65408,
     0,
     0,
     4,
     4},
    {"FF FF 80: 16,777,088 in its shortest form",
     {0x04, 0x83, 0xFF, 0xFF, 0x80},
     1,
     0x00,
     4,
     16777088,
     0,
     0,
     5,
     5},
    {"FF before an octet of 0x80 or more in a four-octet length",
     {0x04, 0x84, 0xFF, 0xFF, 0xFF, 0xFB},
     1,
     0x00,
     4,
     0xFFFFFFFB,
     0,
     0,
     6,
     6},
    {"eight octets FF: 2^64 - 1 reads as -1, and is not below 128",
     {0x05, 0x88, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
     1,
     0x00,
     5,
     -1,
     0,
     0,
     10,
     10},
    {"top bit of a fourth octet is a length of 2^31, in its shortest form",
     {0x30, 0x84, 0x80, 0x00, 0x00, 0x00},
     1,
     0x20,
     16,
     INT64_C(0x80000000),
     0,
     0,
     6,
     6},
    {"five length octets: 4 GiB",
     {0x04, 0x85, 0x01, 0, 0, 0, 0},
     1,
     0x00,
     4,
     INT64_C(0x100000000),
     0,
     0,
     7,
     7},
    {"five length octets with a redundant leading zero",
     {0x04, 0x85, 0x00, 0x01, 0, 0, 0},
     1,
     0x00,
     4,
     INT64_C(0x1000000),
     0,
     1,
     7,
     7},
    {"eight length octets, the largest length",
     {0x04, 0x88, 0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
     1,
     0x00,
     4,
     INT64_MAX,
     0,
     0,
     10,
     10},
    {"top bit of an eighth octet lands in the sign; a length of 2^63 or more is not below 128",
     {0x04, 0x88, 0x80, 0, 0, 0, 0, 0, 0, 0x05},
     1,
     0x00,
     4,
     INT64_MIN + 5,
     0,
     0,
     10,
     10},
    {"eight length octets 00 ... 05: both rules fire, the second wins",
     {0x04, 0x88, 0, 0, 0, 0, 0, 0, 0, 0x05},
     1,
     0x00,
     4,
     5,
     0,
     1,
     10,
     10},
    {"more than eight length octets", {0x04, 0x89, 0x01}, -1, 0x00, 4, 0, 0, 0, 2, 2},
    {"the most length octets announced", {0x04, 0xFF, 0x01}, -1, 0x00, 4, 0, 0, 0, 2, 2},
    {"end of input inside eight length octets",
     {0x04, 0x88, 1, 2, 3, 4, 5, 6, 7},
     0,
     0,
     0,
     0,
     0,
     0,
     0,
     9},
    {"empty input", {}, 0, 0, 0, 0, 0, 0, 0, 0},
    {"end of input inside the length octets", {0x04, 0x83, 0x01, 0x02}, 0, 0, 0, 0, 0, 0, 0, 4},
    {"end of input before the length octet", {0x04}, 0, 0, 0, 0, 0, 0, 0, 1},
    {"end of input inside a high tag number", {0x1F, 0x81}, 0, 0, 0, 0, 0, 0, 0, 2},
    {"application class, constructed", {0x61, 0x00}, 1, 0x60, 1, 0, 0, 0, 2, 2},
};

// The stream reads straight from storage, so the caller must keep that vector alive and unchanged
// until the stream is closed.
FILE *openBytes(const std::vector<uint8_t> &bytes, std::vector<uint8_t> *storage) {
  *storage = bytes;
  storage->push_back(0);  // fmemopen wants a non-empty buffer
  // The size leaves out the added zero, so the input ends right after the last given octet. For
  // empty bytes the size is 1, and the stream would deliver that zero instead of ending at once.
  return fmemopen(storage->data(), bytes.size() == 0 ? 1 : bytes.size(), "rb");
}

TEST(ReadTlvHeader, Table) {
  for (const HeaderCase &test : kTests) {
    SCOPED_TRACE(test.what);
    std::vector<uint8_t> storage;
    FILE *input = nullptr;
    // An empty file is needed here because openBytes would supply one zero octet for an empty row.
    if (test.input.empty()) {
      input = fopen("/dev/null", "rb");
    } else {
      input = openBytes(test.input, &storage);
    }
    ASSERT_NE(input, nullptr);
    // A start other than 0 shows that the position is advanced by the header's octets, not set to
    // their number.
    streamPos = 100;
    TlvHeader header;
    int result = readTlvHeader(input, &header);
    EXPECT_EQ(result, test.result);
    EXPECT_EQ(streamPos - 100, test.consumed);
    // A refused length (-1) is checked too: for 04 89 01 the tag number 4 and the two octets 04 89
    // must still be reported.
    if (result != 0) {
      EXPECT_EQ(header.identifier, test.identifier);
      EXPECT_EQ(header.tagNumber, test.tagNumber);
      EXPECT_EQ(header.length, test.length);
      EXPECT_EQ(header.isIndefinite, test.isIndefinite);
      EXPECT_EQ(header.nonCanonicalAt, test.nonCanonicalAt);
      EXPECT_EQ(header.headerLength, test.headerLength);
      EXPECT_EQ(0,
                memcmp(header.octets, test.input.data(), static_cast<size_t>(header.headerLength)));
    }
    fclose(input);
  }
}

TEST(ReadTlvHeader, LeavesContentUnread) {
  std::vector<uint8_t> storage;
  FILE *input = openBytes({0x02, 0x01, 0x05}, &storage);
  TlvHeader header;
  ASSERT_EQ(readTlvHeader(input, &header), 1);
  // Reading directly from the stream is valid only because no input is attached: nothing beyond
  // the header may have been taken from it.
  EXPECT_EQ(getc(input), 0x05);
  fclose(input);
}

struct ReadOutcome {
  int result;
  TlvHeader header;
  int64_t consumed;
};

// Reads one header from bytes, the input attached to the window or read through its stream. An
// octet read before the header fills the window.
ReadOutcome readFrom(std::vector<uint8_t> bytes, bool attach, bool lookOnly) {
  // The vector is the function's own copy, so the octet put in front does not change the caller's.
  // It is read off again below, before the header is decoded.
  bytes.insert(bytes.begin(), 0xEE);
  std::vector<uint8_t> storage;
  FILE *input = openBytes(bytes, &storage);
  EXPECT_NE(input, nullptr);
  if (attach) {
    attachInput(input, "test.der");
  }
  int first;
  EXPECT_EQ(readOctet(input, &first), 1);
  const uint8_t *held = nullptr;
  // Proves that the intended route is taken. With 02 01 05, four octets are opened and three
  // remain held after the first read; without an attached input none are held.
  EXPECT_EQ(heldOctets(input, &held), attach ? static_cast<int32_t>(bytes.size()) - 1 : 0);
  // Set after the leading octet was read, so that consumed counts the header alone.
  streamPos = 100;
  ReadOutcome outcome;
  // Callers compare whole structures with memcmp, so octets that a decoding leaves unset must be
  // equal in both outcomes.
  memset(&outcome.header, 0, sizeof(outcome.header));
  outcome.result =
      lookOnly ? lookAtTlvHeader(input, &outcome.header) : readTlvHeader(input, &outcome.header);
  outcome.consumed = streamPos - 100;
  if (lookOnly) {
    // A look-ahead leaves the input where it was: a read that follows sees the same header.
    EXPECT_EQ(outcome.consumed, 0);
    TlvHeader again;
    EXPECT_EQ(readTlvHeader(input, &again), outcome.result);
    if (outcome.result == 1) {
      EXPECT_EQ(0, memcmp(&again, &outcome.header, sizeof(again)));
    }
  }
  if (attach) {
    // The next call may read without a window, so the attachment must not outlast this stream.
    detachInput();
  }
  fclose(input);
  return outcome;
}

// Where the window holds a whole header it is decoded in place; elsewhere octet by octet. Both
// must agree on every header of the table, followed by more octets or not.
TEST(ReadTlvHeader, InPlaceAndOctetByOctetAgree) {
  for (const HeaderCase &test : kTests) {
    if (test.input.empty()) {
      continue;
    }
    // Padding can complete a header that the table cuts short: 04 83 01 02 followed by 05 has the
    // length 0x010205 = 66053. The row's expected values then no longer hold, which is why the
    // stream's outcome is the measure here.
    for (int padded = 0; padded <= 1; padded++) {
      SCOPED_TRACE(std::string(test.what) + (padded ? ", more octets follow" : ""));
      std::vector<uint8_t> bytes = test.input;
      if (padded) {
        bytes.insert(bytes.end(), 16, 0x05);
      }
      ReadOutcome stream = readFrom(bytes, false, false);
      for (int lookOnly = 0; lookOnly <= 1; lookOnly++) {
        ReadOutcome held = readFrom(bytes, true, lookOnly != 0);
        EXPECT_EQ(held.result, stream.result);
        // A look-ahead reports 0 consumed, as readFrom checks itself, so only a true read can
        // match the stream's advance.
        if (!lookOnly) {
          EXPECT_EQ(held.consumed, stream.consumed);
        }
        if (held.result == 1) {
          EXPECT_EQ(0, memcmp(&held.header, &stream.header, sizeof(TlvHeader)));
        }
      }
    }
  }
}

// Takes numbers on both sides of the borders between named and reserved tags, then the largest
// 32-bit number, which must get the reserved name like any other unnamed one.
TEST(TagName, UniversalNamesAndReserved) {
  EXPECT_STREQ(tagName(0), "End-of-contents octets");
  EXPECT_STREQ(tagName(6), "OBJECT IDENTIFIER");
  EXPECT_STREQ(tagName(12), "UTF8String");
  EXPECT_STREQ(tagName(13), "Unknown (Reserved)");
  EXPECT_STREQ(tagName(29), "Unknown (Reserved)");
  EXPECT_STREQ(tagName(30), "BMPString");
  EXPECT_STREQ(tagName(31), "Unknown (Reserved)");
  EXPECT_STREQ(tagName(0xFFFFFFFFu), "Unknown (Reserved)");
}

}  // namespace

// Where the window holds the header, the two-octet form is decoded in line, by the read and by
// the look-ahead: for every pair of first octets each must give what the octet-by-octet decoding
// gives.
TEST(ReadTlvHeader, HeldHeadersDecodeAsOctetByOctet) {
  for (int first = 0; first < 256; first++) {
    for (int second = 0; second < 256; second++) {
      // The filler 0x01 ends a high tag number at once and serves as a length: 1F 81 01 01 is tag
      // number 129 with length 1, four octets. Even 04 88, with its eight length octets, needs
      // only 10 of the 16, so no header is cut short by the end of the input.
      std::vector<uint8_t> bytes(16, 0x01);
      bytes[0] = static_cast<uint8_t>(first);
      bytes[1] = static_cast<uint8_t>(second);
      std::vector<uint8_t> heldStorage;
      FILE *held = openBytes(bytes, &heldStorage);
      ASSERT_NE(held, nullptr);
      ASSERT_EQ(1, attachInput(held, "held"));
      // A look at the first octet fills the window.
      int octet;
      ASSERT_EQ(1, peekOctet(held, &octet));
      const uint8_t *window;
      // All 16 are still held, the first included, because the peek did not consume it.
      ASSERT_EQ(16, heldOctets(held, &window));
      streamPos = 0;
      TlvHeader lookedAt;
      const int lookResult = lookAtTlvHeader(held, &lookedAt);
      ASSERT_EQ(0, streamPos);
      TlvHeader fromWindow;
      const int windowResult = readTlvHeader(held, &fromWindow);
      // Kept aside because the plain decoding below starts streamPos from 0 again.
      const int64_t windowConsumed = streamPos;
      detachInput();
      fclose(held);

      std::vector<uint8_t> plainStorage;
      FILE *plain = openBytes(bytes, &plainStorage);
      ASSERT_NE(plain, nullptr);
      streamPos = 0;
      TlvHeader octetByOctet;
      const int plainResult = readTlvHeaderSlow(plain, &octetByOctet);
      fclose(plain);

      SCOPED_TRACE(testing::Message() << first << " " << second);
      // Assertions that end the test are used so that one fault does not repeat its report over
      // the 65,536 pairs.
      ASSERT_EQ(plainResult, windowResult);
      ASSERT_EQ(plainResult, lookResult);
      // streamPos now holds the advance of the plain decoding. It is compared for failed headers
      // too, since both routes must stop at the same octet.
      ASSERT_EQ(streamPos, windowConsumed);
      if (plainResult == 1) {
        ASSERT_EQ(octetByOctet.identifier, fromWindow.identifier);
        ASSERT_EQ(octetByOctet.tagNumber, fromWindow.tagNumber);
        ASSERT_EQ(octetByOctet.length, fromWindow.length);
        ASSERT_EQ(octetByOctet.isIndefinite, fromWindow.isIndefinite);
        ASSERT_EQ(octetByOctet.nonCanonicalAt, fromWindow.nonCanonicalAt);
        ASSERT_EQ(octetByOctet.headerLength, fromWindow.headerLength);
        ASSERT_EQ(0, memcmp(octetByOctet.octets, fromWindow.octets, sizeof(fromWindow.octets)));
        ASSERT_EQ(octetByOctet.length, lookedAt.length);
        ASSERT_EQ(octetByOctet.headerLength, lookedAt.headerLength);
        ASSERT_EQ(octetByOctet.tagNumber, lookedAt.tagNumber);
        ASSERT_EQ(octetByOctet.nonCanonicalAt, lookedAt.nonCanonicalAt);
      }
    }
  }
}

// The output functions: emitAt writes exactly what printf writes for every format the dump uses,
// gates on the level and writes nothing while the dump is discarded; writeIndent in one piece.
#include "output/text/emit.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "core/options.h"
#include "output/text/columns.h"

namespace {

// Runs the emit functions against a temporary file and compares the captured bytes with what
// snprintf gives or with literal text, or asks whether a line was left open. SetUp points
// outStream at the file and resets the options; a test then changes dumpOptions, outputDiscarded
// or the holding, emits, and calls taken to read and empty the capture. While text is held,
// flushEmitted or holdEmitted(0) must come before taken, or the held part is missing from the
// result. PutDecimal checks a plain buffer and needs no stream.
class EmitTest : public ::testing::Test {
 public:
  void SetUp() override {
    resetDumpOptions();
    saved = outStream;
    captureFile = tmpfile();
    ASSERT_NE(captureFile, nullptr);
    outStream = captureFile;
    outputDiscarded = 0;
  }
  // outStream, outputDiscarded and dumpOptions are globals, so they are put back here; otherwise
  // the next test would inherit this one's limits or write to a closed file.
  void TearDown() override {
    fclose(captureFile);
    outStream = saved;
    outputDiscarded = 0;
    resetDumpOptions();
  }
  // Everything written so far, and the captureFile emptied.
  std::string taken() {
    // The stream was last written to, and C requires a flush or a reposition before the same
    // stream is read.
    fflush(captureFile);
    rewind(captureFile);
    std::string text;
    // An int holds every byte value and EOF apart; a char could confuse byte 0xFF with the end of
    // the file.
    for (int c = getc(captureFile); c != EOF; c = getc(captureFile)) {
      text += static_cast<char>(c);
    }
    fclose(captureFile);
    captureFile = tmpfile();
    // The emit functions write through outStream, which still names the file just closed, so it
    // must follow captureFile to the new one.
    outStream = captureFile;
    return text;
  }
  FILE *capture() { return captureFile; }

 private:
  // The stream to restore in TearDown; the fixture never closes it, whereas it owns captureFile
  // and closes it.
  FILE *saved = nullptr;
  FILE *captureFile = nullptr;
};

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-security"
// Gives the format and its arguments to emitAt and to snprintf alike; returns "" when both wrote
// the same text and counted it, else a description of the difference.
template <typename... Args>
std::string compareWithPrintf(EmitTest *test, const char *format, Args... args) {
  int count = emitAt(0, format, args...);
  // Must hold the longest expected text, since snprintf would cut it and the comparison would
  // fail. The longest here is two strings of 3003 characters plus 9 literal ones, 6015 in all.
  char text[8192];
  snprintf(text, sizeof(text), format, args...);
  std::string written = test->taken();
  if (written != text || count != static_cast<int>(written.size())) {
    return std::string("format \"") + format + "\": printf wrote \"" + text + "\", emitAt \"" +
           written + "\" and counted " + std::to_string(count);
  }
  return "";
}
#pragma GCC diagnostic pop

TEST_F(EmitTest, ColumnFormatsAtTheirLimits) {
  // The values lie on both sides of the column widths. A number wider than its column is written
  // in full: 1000 under "%3ld" takes four characters and pushes the rest to the right.
  const long values[] = {0, 7, 999, 1000, 99999999, 123456789, -1, -2046820352, LONG_MIN, LONG_MAX};
  for (long offset : values) {
    for (long length : values) {
      EXPECT_EQ("", compareWithPrintf(this, "%3ld %3ld: ", offset, length));
      EXPECT_EQ("", compareWithPrintf(this, "%8ld %8ld: ", offset, length));
      EXPECT_EQ("", compareWithPrintf(this, "%5ld INDEF: ", offset));
      // Keeps the low 32 bits, so -1 is expected as FFFFFFFF even where long has 64 bits.
      unsigned long hexOffset = static_cast<uint32_t>(offset);
      unsigned long hexLength = static_cast<uint32_t>(length);
      EXPECT_EQ("", compareWithPrintf(this, "%03lX %3lX: ", hexOffset, hexLength));
      EXPECT_EQ("", compareWithPrintf(this, "%08lX %8lX: ", hexOffset, hexLength));
    }
  }
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
// A table format with its conversions made to take 64-bit values ("%8ld" becomes "%8lld"), for
// printf wherever long is 32 bits wide.
static std::string with64BitConversions(const char *format) {
  std::string wide;
  for (const char *p = format; *p != '\0'; p++) {
    wide += *p;
    // Doubles each lowercase l wherever it stands, so the format must have none in its literal
    // text and must not already use "ll".
    if (*p == 'l') {
      wide += 'l';
    }
  }
  return wide;
}

// writeItemColumn puts the column together itself: it must match the table formats, with the
// offsets and lengths of 64 bits (a negative length, 2^63 or more, in hex as its 64-bit pattern).
TEST_F(EmitTest, ItemColumnMatchesItsTableFormat) {
  // Several values do not survive a cut to 32 bits: 4294967296 would become 0, and 2147483648
  // would turn negative.
  const int64_t values[] = {0,
                            5,
                            999,
                            1000,
                            65535,
                            9999999,
                            99999999,
                            -1,
                            -2046820352,
                            INT32_MIN,
                            INT32_MAX,
                            INT64_C(2147483648),
                            INT64_C(3221225486),
                            INT64_C(4294967296),
                            INT64_C(5368709120),
                            INT64_MIN,
                            INT64_MAX};
  for (int32_t digits = 3; digits <= 8; digits++) {
    dumpOptions.columnDigits = digits;
    for (int32_t hex = 0; hex <= 1; hex++) {
      dumpOptions.hexColumns = hex;
      for (int64_t offset : values) {
        for (int64_t length : values) {
          char expected[128];
          unsigned long long hexOffset = static_cast<uint64_t>(offset);
          unsigned long long hexLength = static_cast<uint64_t>(length);
          if (hex) {
            snprintf(expected, sizeof(expected),
                     with64BitConversions(hexColumnFormat[digits]).c_str(), hexOffset, hexLength);
          } else {
            snprintf(expected, sizeof(expected),
                     with64BitConversions(decimalColumnFormat[digits]).c_str(),
                     static_cast<long long>(offset), static_cast<long long>(length));
          }
          writeItemColumn(0, offset, length, 0);
          EXPECT_EQ(expected, taken()) << digits << " " << hex << " " << offset << " " << length;
        }
        char expected[128];
        if (hex) {
          snprintf(expected, sizeof(expected),
                   with64BitConversions(hexIndefColumnFormat[digits]).c_str(),
                   static_cast<unsigned long long>(offset));
        } else {
          snprintf(expected, sizeof(expected),
                   with64BitConversions(decimalIndefColumnFormat[digits]).c_str(),
                   static_cast<long long>(offset));
        }
        // With the last argument 1 the column shows the offset alone, so the length of 0 has no
        // place in the expected text.
        writeItemColumn(0, offset, 0, 1);
        EXPECT_EQ(expected, taken()) << digits << " " << hex << " " << offset << " indefinite";
      }
    }
  }
  // Two separate reasons to write nothing: level 2 has reached the limit of 2, and level 0, which
  // the limit would let through, meets outputDiscarded.
  dumpOptions.displayDepthLimit = 2;
  writeItemColumn(2, 1, 1, 0);
  outputDiscarded = 1;
  writeItemColumn(0, 1, 1, 0);
  EXPECT_EQ("", taken());
}
#pragma GCC diagnostic pop

TEST_F(EmitTest, NumbersCharactersAndText) {
  const int values[] = {0, 1, 9, 10, 15, 16, 255, 256, -1, -255, INT_MIN, INT_MAX};
  for (int v : values) {
    EXPECT_EQ("", compareWithPrintf(this, "%d", v));
    EXPECT_EQ("", compareWithPrintf(this, "[%s%d]", "APPLICATION ", v));
    EXPECT_EQ("", compareWithPrintf(this, " %02X", v & 0xFF));
    EXPECT_EQ("", compareWithPrintf(this, "%s%02X", v < 0 ? "" : " ", v & 0xFF));
    // Precision sets the least number of digits, apart from the width: 7 under "%8.3d" is five
    // spaces and 007, and 0 under "%.0d" gives no characters at all.
    EXPECT_EQ("", compareWithPrintf(this, "%X|%x|%u|%5d|%-5d|%05d|%.3d|%.0d|%8.3d", v, v, v, v, v,
                                    v, v, v, v));
    EXPECT_EQ("", compareWithPrintf(this, " %ld\n", static_cast<long>(v)));
    // Three times INT_MAX is 6442450941, which needs more than 32 bits, so a conversion that
    // ignored "ll" would show.
    EXPECT_EQ("", compareWithPrintf(this, "%lld|%llu", static_cast<long long>(v) * 3,
                                    static_cast<unsigned long long>(v)));
  }
  EXPECT_EQ("", compareWithPrintf(this, "%c%c %c%c:%c%c:%c%c GMT", '1', '2', '3', '4', '5', '6',
                                  '7', '8'));
  EXPECT_EQ("", compareWithPrintf(this, "%c", '\n'));
  EXPECT_EQ("", compareWithPrintf(this, "%3c|%-3c|", 'a', 'b'));
  EXPECT_EQ("", compareWithPrintf(this, "%s", ""));
  EXPECT_EQ("", compareWithPrintf(this, "%s (%s)\n", "sha256", "2 16 840 1 101 3 4 2 1"));
  EXPECT_EQ("", compareWithPrintf(this, "    %.*s", 5, "abcdefgh"));
  EXPECT_EQ("", compareWithPrintf(this, "    %.*s", 0, "abcdefgh"));
  // A negative precision counts as none and a negative width means left-justified, so the text is
  // "abc|xy    |z   |".
  EXPECT_EQ("", compareWithPrintf(this, "%.*s|%*s|%-*s|", -1, "abc", -6, "xy", 4, "z"));
  EXPECT_EQ("", compareWithPrintf(this, "%10s|%-10s|%.2s|%5.1s", "abc", "abc", "abc", "abc"));
  EXPECT_EQ("", compareWithPrintf(this, "100%% done, %d%%", 7));
  EXPECT_EQ("", compareWithPrintf(this, "Unrecognised primitive, hex value is:"));
  EXPECT_EQ("", compareWithPrintf(this, " %d unused bit%s", 1, ""));
  EXPECT_EQ("", compareWithPrintf(this, "[ Another %ld bytes skipped ]", 16L));
}

TEST_F(EmitTest, TextLongerThanTheLineBuffer) {
  std::string longText(3000, 'x');
  longText += "end";
  EXPECT_EQ("", compareWithPrintf(this, "<%s> and <%s>", longText.c_str(), longText.c_str()));
  EXPECT_EQ("", compareWithPrintf(this, "%s", longText.c_str()));
  // Here the padding, not an argument, makes the text long: one character in a field of 4000.
  EXPECT_EQ("", compareWithPrintf(this, "%s|%4000s|", "a", "b"));
}

TEST_F(EmitTest, OtherConversionsGoToPrintf) {
  EXPECT_EQ("", compareWithPrintf(this, "%5.2f|%e|%+d|% d|%#x|%hd", 3.14159, 2.5, 5, 5, 255, 7));
}

TEST_F(EmitTest, LevelGateAndDiscardedOutput) {
  dumpOptions.displayDepthLimit = 3;
  // A level is shown while it is below the limit, so 2 passes and 3 does not. The result counts
  // the characters written, and is 0 for text that is held off.
  EXPECT_EQ(emitAt(2, "%d", 5), 1);
  EXPECT_EQ(emitAt(3, "%d", 6), 0);
  EXPECT_EQ(emitAt(SUPPRESSED_LEVEL, "%s", "x"), 0);
  EXPECT_EQ("5", taken());
  outputDiscarded = 1;
  EXPECT_EQ(emitAt(0, "%s", "gone"), 0);
  EXPECT_EQ(emitAt(0, "%c", 'c'), 0);
  writeIndent(2);
  EXPECT_EQ("", taken());
}

// Held text reaches the stream only when flushed, in the order it was emitted.
TEST_F(EmitTest, HeldTextKeepsItsOrder) {
  holdEmitted(1);
  emitAt(0, "%s", "one ");
  writeIndent(1);
  emitAt(0, "%c", 'x');
  fflush(capture());
  // Position 0 after the flush shows that the three pieces have not even been handed to the
  // stream.
  EXPECT_EQ(0, ftell(capture()));
  flushEmitted();
  fputs(" direct ", capture());
  emitAt(0, "%5.1f", 1.5);  // a conversion left to printf: the held text goes first
  emitAt(0, "%s", " end");
  // Ending the hold also writes out what is still held; without that, " end" would be missing from
  // the capture.
  holdEmitted(0);
  EXPECT_EQ("one   x direct   1.5 end", taken());
}

TEST(PutDecimal, WritesWhatPrintfWrites) {
  // The values sit around changes in the number of digits, and include LONG_MIN, whose magnitude
  // does not fit in a long and so cannot simply be negated.
  const long values[] = {0,
                         1,
                         9,
                         10,
                         99,
                         100,
                         101,
                         999,
                         1000,
                         12345,
                         9800000,
                         99999999,
                         100000000,
                         2147483647L,
                         -2147483647L - 1,
                         -1,
                         -10,
                         -99,
                         -100,
                         LONG_MAX,
                         LONG_MIN,
                         LONG_MIN + 1,
                         999999999999999999L,
                         1000000000000000000L};
  for (long value : values) {
    // The longest 64-bit value, LONG_MIN, takes 20 characters with its sign, so widths up to 22
    // pad every value at least once, while small widths must not cut any.
    for (int width = 0; width <= 22; width++) {
      char written[64];
      *putDecimal(written, value, width) = '\0';
      char expected[64];
      snprintf(expected, sizeof(expected), "%*ld", width, value);
      EXPECT_STREQ(expected, written) << value << " in " << width;
    }
  }
}

// The digit count is taken from the bit length: every power of ten, the numbers either side of
// it and of 2^32 (where the digits go on in 32 bits) are where a miscount would show.
TEST(PutDecimal, CountsTheDigitsAtEveryPowerOfTen) {
  std::vector<long long> values = {4294967295LL, 4294967296LL, 4294967297LL, -4294967296LL};
  for (int exponent = 0; exponent <= 18; exponent++) {
    long long power = 1;
    for (int i = 0; i < exponent; i++) {
      power *= 10;
    }
    for (long long value : {power - 1, power, power + 1}) {
      values.push_back(value);
      values.push_back(-value);
    }
  }
  for (long long value : values) {
    char written[64];
    *putDecimal(written, value, 12) = '\0';
    char expected[64];
    snprintf(expected, sizeof(expected), "%12lld", value);
    EXPECT_STREQ(expected, written) << value;
  }
}

// The start of a closing line in one piece: what the blank column and the steps give one by one.
TEST_F(EmitTest, BlankLineStartIsTheColumnAndTheSteps) {
  // The comparison is made once written straight through and once held, as the pieces and the
  // single call must agree either way.
  for (int held = 0; held <= 1; held++) {
    holdEmitted(held);
    for (int digits = 3; digits <= 8; digits++) {
      for (int style = 0; style < 4; style++) {
        // Clears the flag of the previous style, and in the second round also the depth limit of 3
        // set after the loops.
        resetDumpOptions();
        dumpOptions.columnDigits = digits;
        dumpOptions.showDots = style == 1;
        dumpOptions.narrowIndent = style == 2;
        dumpOptions.bareOutput = style == 3;
        for (int32_t level : {0, 1, 5, 79}) {
          writeBlankColumn(level);
          emitAt(level, "%s", indentStep());
          writeIndent(level);
          flushEmitted();
          std::string expected = taken();
          // The second argument is the number of steps: the single indentStep above and the level
          // steps of writeIndent make level + 1.
          writeBlankLineStart(level, level + 1);
          flushEmitted();
          EXPECT_EQ(expected, taken()) << digits << " " << style << " " << level;
        }
      }
    }
    dumpOptions.displayDepthLimit = 3;
    writeBlankLineStart(3, 4);
    outputDiscarded = 1;
    writeBlankLineStart(0, 1);
    // Cleared before the flush, so that text wrongly kept while output was discarded would still
    // reach the file and fail the check.
    outputDiscarded = 0;
    flushEmitted();
    EXPECT_EQ("", taken());
    holdEmitted(0);
  }
}

TEST_F(EmitTest, CharactersOneByOne) {
  dumpOptions.displayDepthLimit = 2;
  emitChar(0, 'a');
  emitChar(1, '\n');
  emitChar(2, 'x');
  outputDiscarded = 1;
  emitChar(0, 'y');
  EXPECT_EQ("a\n", taken());
}

TEST_F(EmitTest, IndentationInOnePiece) {
  writeIndent(3);
  EXPECT_EQ("      ", taken());
  dumpOptions.narrowIndent = 1;
  writeIndent(3);
  EXPECT_EQ("   ", taken());
  // narrowIndent is still on, so this also shows that dots take precedence: each step is two
  // characters wide again, 158 for 79 steps.
  dumpOptions.showDots = 1;
  writeIndent(79);
  std::string dots;
  for (int i = 0; i < 79; i++) {
    dots += ". ";
  }
  EXPECT_EQ(dots, taken());
  // 79 is the largest count tried that writes anything; 80, zero and a negative count give no
  // text.
  writeIndent(80);
  writeIndent(0);
  writeIndent(-1);
  EXPECT_EQ("", taken());
}

// Whether the text written out ends inside a line, through every way of writing: held and
// written straight through, characters, formatted text, and a whole line written by other means.
TEST_F(EmitTest, LineLeftOpenByTheLastText) {
  resetOutputState();
  EXPECT_FALSE(emittedLineOpen());
  for (int held = 0; held <= 1; held++) {
    holdEmitted(held);
    // The length is passed separately and matches the 17 characters. No newline ends them, so the
    // line stays open.
    emitText(0, "  0   3: SEQUENCE", 17);
    flushEmitted();
    EXPECT_TRUE(emittedLineOpen()) << "held " << held;
    emitChar(0, '\n');
    flushEmitted();
    EXPECT_FALSE(emittedLineOpen()) << "held " << held;
    emitAt(0, "%ld: ", 7L);
    flushEmitted();
    EXPECT_TRUE(emittedLineOpen()) << "held " << held;
    emitAt(0, "%s\n", "INTEGER 5");
    flushEmitted();
    EXPECT_FALSE(emittedLineOpen()) << "held " << held;
    // Text not shown leaves the state as it was.
    dumpOptions.displayDepthLimit = 1;
    // This text has no newline, so counting it although it is hidden would wrongly report an open
    // line.
    emitText(1, "hidden", 6);
    flushEmitted();
    EXPECT_FALSE(emittedLineOpen()) << "held " << held;
    dumpOptions.displayDepthLimit = 80;
    writeBlankColumn(0);
    flushEmitted();
    EXPECT_TRUE(emittedLineOpen()) << "held " << held;
    // Written past the emit functions, which still take the line as open after the blank column;
    // noteWholeLine tells them that it has ended.
    fputs("Error: a whole line.\n", outStream);
    noteWholeLine();
    EXPECT_FALSE(emittedLineOpen()) << "held " << held;
  }
  holdEmitted(0);
  // Opens a line first, so that the reset has a state to clear.
  emitChar(0, 'x');
  resetOutputState();
  EXPECT_FALSE(emittedLineOpen());
  taken();
}

}  // namespace

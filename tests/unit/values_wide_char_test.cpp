/*
 * Checks which bytes printWideChar emits for a code point at a given nesting level. A helper
 * points the global outStream at a temporary file, makes the call and returns the bytes read back;
 * one test runs it over a table of boundary values, the other varies the level around
 * displayDepthLimit. Both tests depend on the shared dumpOptions, so each resets them before its
 * first call.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "core/options.h"
#include "output/text/emit.h"
#include "values/text_value.h"

namespace {

// What printWideChar writes for one code point, captured from outStream.
std::string written(uint32_t character, int32_t level) {
  FILE *saved = outStream;
  FILE *capture = tmpfile();
  outStream = capture;
  // The expected result is 1 even when three octets or none are written, so it is not a byte
  // count. EXPECT rather than ASSERT lets a mismatch continue to the lines that restore outStream.
  EXPECT_EQ(printWideChar(character, level), 1);
  fflush(capture);
  // A stream that was just written must be flushed or repositioned before it is read; rewinding
  // also makes the read start at the first byte.
  rewind(capture);
  std::string text;
  // An int keeps the byte 0xFF distinct from EOF.
  for (int c = getc(capture); c != EOF; c = getc(capture)) {
    text += static_cast<char>(c);
  }
  fclose(capture);
  outStream = saved;
  return text;
}

struct WideCase {
  const char *what;
  uint32_t character;
  // Expected octets, NUL-terminated. For example, 0xE9 is binary 00011 101001, which gives
  // 110-00011 10-101001, or C3 A9.
  const char *text;
};

// Controls, surrogates, values beyond Unicode and the bidirectional formatting characters become
// '.', so that text from the input can neither send terminal control sequences, nor produce
// invalid UTF-8, nor make the line read in another order; their neighbours are written.
const WideCase kCases[] = {
    {"NUL", 0x00, "."},
    {"last C0 control", 0x1F, "."},
    {"space", 0x20, " "},
    {"tilde", 0x7E, "~"},
    {"DEL", 0x7F, "."},
    {"C1 control CSI", 0x9B, "."},
    {"last C1 control", 0x9F, "."},
    {"no-break space", 0xA0, "\xC2\xA0"},
    {"e-acute", 0xE9, "\xC3\xA9"},
    {"last two-octet character", 0x7FF, "\xDF\xBF"},
    {"first three-octet character", 0x800, "\xE0\xA0\x80"},
    {"last character before the surrogates", 0xD7FF, "\xED\x9F\xBF"},
    {"first surrogate", 0xD800, "."},
    {"last surrogate", 0xDFFF, "."},
    {"first character after the surrogates", 0xE000, "\xEE\x80\x80"},
    {"first four-octet character", 0x10000, "\xF0\x90\x80\x80"},
    {"last Unicode character", 0x10FFFF, "\xF4\x8F\xBF\xBF"},
    {"beyond Unicode", 0x110000, "."},
    {"largest four-octet UTF-8 value", 0x1FFFFF, "."},
    {"Arabic semicolon", 0x61B, "\xD8\x9B"},
    {"Arabic letter mark", 0x61C, "."},
    {"Arabic triple dot punctuation", 0x61D, "\xD8\x9D"},
    {"zero width joiner", 0x200D, "\xE2\x80\x8D"},
    {"left-to-right mark", 0x200E, "."},
    {"right-to-left mark", 0x200F, "."},
    {"hyphen", 0x2010, "\xE2\x80\x90"},
    {"paragraph separator", 0x2029, "\xE2\x80\xA9"},
    {"left-to-right embedding", 0x202A, "."},
    {"right-to-left embedding", 0x202B, "."},
    {"pop directional formatting", 0x202C, "."},
    {"left-to-right override", 0x202D, "."},
    {"right-to-left override", 0x202E, "."},
    {"narrow no-break space", 0x202F, "\xE2\x80\xAF"},
    {"invisible plus", 0x2064, "\xE2\x81\xA4"},
    {"unassigned before the isolates", 0x2065, "\xE2\x81\xA5"},
    {"left-to-right isolate", 0x2066, "."},
    {"right-to-left isolate", 0x2067, "."},
    {"first strong isolate", 0x2068, "."},
    {"pop directional isolate", 0x2069, "."},
    {"inhibit symmetric swapping", 0x206A, "\xE2\x81\xAA"},
};

TEST(PrintWideChar, WritesUtf8OrDot) {
  resetDumpOptions();
  for (const WideCase &c : kCases) {
    EXPECT_EQ(written(c.character, 0), std::string(c.text)) << c.what;
  }
}

TEST(PrintWideChar, WritesNothingAtUndisplayedLevels) {
  resetDumpOptions();
  // The limit is exclusive: with 5, level 4 is still written and level 5 is not.
  dumpOptions.displayDepthLimit = 5;
  EXPECT_EQ(written(0x41, 4), "A");
  EXPECT_EQ(written(0x41, 5), "");
  EXPECT_EQ(written(0xE9, SUPPRESSED_LEVEL), "");
  // dumpOptions outlives this test, so the limit of 5 must not carry over into later ones.
  resetDumpOptions();
}

}  // namespace

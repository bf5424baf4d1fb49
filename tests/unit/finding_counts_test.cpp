// The counts of findings and the exit status drawn from them: 64-bit counts that go on past 2^32
// (a 32-bit count would wrap to 0 there, and read as success), a status that stays at its
// largest value for any count beyond it, and a JSON summary that writes the counts whole.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "core/options.h"
#include "output/json/json_writer.h"
#include "output/report.h"
#include "output/text/emit.h"
#include "platform/platform.h"

namespace {

// The largest status a count can give: 8 bits on Linux, 32 on Windows.
#ifdef _WIN32
constexpr int LARGEST_STATUS = INT32_MAX;
#else
constexpr int LARGEST_STATUS = 255;
#endif

class FindingCountsTest : public ::testing::Test {
 public:
  void SetUp() override {
    resetDumpOptions();
    saved = outStream;
    capture = tmpfile();
    ASSERT_NE(capture, nullptr);
    outStream = capture;
    outputDiscarded = 0;
    errorCount = 0;
    warningCount = 0;
  }
  void TearDown() override {
    jsonOutput = 0;
    jsonReset();
    fclose(capture);
    outStream = saved;
    errorCount = 0;
    warningCount = 0;
    resetDumpOptions();
  }
  std::string written() {
    flushEmitted();
    fflush(capture);
    rewind(capture);
    std::string text;
    for (int c = getc(capture); c != EOF; c = getc(capture)) {
      text += static_cast<char>(c);
    }
    return text;
  }

 private:
  FILE *saved = nullptr;
  FILE *capture = nullptr;
};

TEST_F(FindingCountsTest, CountsGoOnPastTwoToThe32) {
  ASSERT_EQ(findingInfo(F_EOC_SPURIOUS).severity, SEVERITY_ERROR);
  ASSERT_EQ(findingInfo(F_OID_DEPRECATED).severity, SEVERITY_WARNING);
  errorCount = INT64_C(0xFFFFFFFF);
  warningCount = INT64_C(0xFFFFFFFF);
  reportFinding(F_EOC_SPURIOUS, 0);
  noteFinding(F_OID_DEPRECATED);
  EXPECT_EQ(errorCount, INT64_C(0x100000000));
  EXPECT_EQ(warningCount, INT64_C(0x100000000));
  // Past 2^31 too, where a signed 32-bit count would overflow.
  errorCount = INT32_MAX;
  reportInputFinding(F_EOC_SPURIOUS, 0);
  EXPECT_EQ(errorCount, INT64_C(0x80000000));
  EXPECT_EQ(warningCount, INT64_C(0x100000000));
}

TEST_F(FindingCountsTest, StatusStaysAtItsLargestPastTheRange) {
  struct {
    int64_t errors;
    int status;
  } const cases[] = {
      {0, 0},
      {1, 1},
      {255, 255},
      {256, 256 > LARGEST_STATUS ? LARGEST_STATUS : 256},
      {INT32_MAX, LARGEST_STATUS},
      {INT64_C(0x80000001), LARGEST_STATUS},   // 2^31 + 1: negative as 32 bits
      {INT64_C(0x100000000), LARGEST_STATUS},  // 2^32: 0 as 32 bits
      {INT64_C(0x100000001), LARGEST_STATUS},  // 2^32 + 1: 1 as 32 bits
      {INT64_MAX, LARGEST_STATUS},
  };
  for (const auto &test : cases) {
    SCOPED_TRACE(test.errors);
    EXPECT_EQ(platformExitStatus(test.errors), test.status);
  }
}

TEST_F(FindingCountsTest, OutputFailureStatusFromALargeCount) {
  errorCount = INT64_C(0x100000000);
  EXPECT_EQ(outputFailureStatus(), LARGEST_STATUS);
  errorCount = 0;
  EXPECT_EQ(outputFailureStatus(), 1);
}

TEST_F(FindingCountsTest, JsonSummaryWritesTheCountsWhole) {
  jsonOutput = 1;
  jsonReset();
  jsonBeginRun("in.der", 0, "", 0, 0);
  jsonEndRun(INT64_C(0x100000005), INT64_C(0x200000000));
  const std::string text = written();
  EXPECT_NE(text.find("\"summary\":{\"warnings\":4294967301,\"errors\":8589934592}}\n"),
            std::string::npos)
      << text;
}

}  // namespace

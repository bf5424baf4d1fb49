// Finding the default configuration file: the search entries, their expansion and the order of
// the candidates.
#include "config/config_search.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "config/config_reader.h"
#include "config/oid_table.h"

namespace {

using ::testing::internal::CaptureStdout;
using ::testing::internal::GetCapturedStdout;

// Sets or clears one environment variable for the life of the object.
class ScopedEnv {
 public:
  ScopedEnv(const char *name, const char *value) : name_(name) {
    const char *old = getenv(name);
    hadOld_ = old != nullptr;
    if (hadOld_) {
      old_ = old;
    }
    if (value != nullptr) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (hadOld_) {
      setenv(name_.c_str(), old_.c_str(), 1);
    } else {
      unsetenv(name_.c_str());
    }
  }

 private:
  std::string name_;
  std::string old_;
  bool hadOld_;
};

std::string expand(const char *entry) {
  char candidate[CONFIG_PATH_SIZE];
  // Filled first: a candidate that is not terminated shows.
  memset(candidate, '#', sizeof(candidate));
  expandSearchEntry(candidate, entry);
  return candidate;
}

TEST(ExpandSearchEntry, PlainEntryGetsTheFileName) {
  EXPECT_EQ("c:\\windows\\quorvane.cfg", expand("c:\\windows\\"));
}

TEST(ExpandSearchEntry, VariableSetOrNot) {
  {
    ScopedEnv env("QUORVANE_PATH", "/opt/tools");
    EXPECT_EQ("/opt/tools/quorvane.cfg", expand("$QUORVANE_PATH/"));
  }
  {
    ScopedEnv env("QUORVANE_PATH", nullptr);
    EXPECT_EQ("/quorvane.cfg", expand("$QUORVANE_PATH/"));
  }
}

TEST(ExpandSearchEntry, NamesEndAtSeparatorsAndTheirEndCharacterStays) {
  ScopedEnv a("QV_A", "one");
  ScopedEnv b("QV_B", "two");
  ScopedEnv c("QV_UNSET", nullptr);
  EXPECT_EQ("one.two~x/quorvane.cfg", expand("$QV_A.$QV_B~x/"));
  EXPECT_EQ("onetwo/quorvane.cfg", expand("$QV_A$QV_B/"));
  EXPECT_EQ("pre/quorvane.cfg", expand("pre$QV_UNSET/"));
}

TEST(ExpandSearchEntry, ValueMustFitTheBuffer) {
  // "/quorvane.cfg" and the terminating zero leave 246 characters for the value.
  std::string fits(246, 'd');
  {
    ScopedEnv env("QUORVANE_PATH", fits.c_str());
    std::string candidate = expand("$QUORVANE_PATH/");
    EXPECT_EQ(fits + "/quorvane.cfg", candidate);
    EXPECT_EQ(259u, candidate.size());
  }
  for (size_t length : {247u, 300u}) {
    std::string value(length, 'd');
    ScopedEnv env("QUORVANE_PATH", value.c_str());
    EXPECT_EQ("/quorvane.cfg", expand("$QUORVANE_PATH/")) << length;
  }
}

TEST(ExpandSearchEntry, RoomCountsWhatIsBuiltAlready) {
  std::string first(200, 'a');
  ScopedEnv a("QV_A", first.c_str());
  ScopedEnv b("QV_B", std::string(50, 'b').c_str());
  EXPECT_EQ(first + "/quorvane.cfg", expand("$QV_A$QV_B/"));
}

// A value fits when what is built, the value, the rest of the working text (later names still
// unexpanded) and the zero take at most 260 bytes.
TEST(ExpandSearchEntry, FitCountsTheRestAsWritten) {
  std::string a243(243, 'a');
  std::string a200(200, 'a');
  std::string b45(45, 'b');
  std::string b46(46, 'b');
  setenv("QV_SPACE_B", b45.c_str(), 1);
  setenv("QV_SPACE_A", a200.c_str(), 1);
  // 201 + 45 + 13 + 1 = 260.
  EXPECT_EQ(a200 + "/" + b45 + "/quorvane.cfg", expand("$QV_SPACE_A/$QV_SPACE_B/"));
  setenv("QV_SPACE_B", b46.c_str(), 1);
  EXPECT_EQ(a200 + "//quorvane.cfg", expand("$QV_SPACE_A/$QV_SPACE_B/"));
  unsetenv("QV_SPACE_B");
  // "/$QV_SPACE_B/quorvane.cfg" is 25 characters: 234 + 25 + 1 = 260 fits, 235 does not,
  // although the unset second name would leave room in the end.
  setenv("QV_SPACE_A", std::string(234, 'a').c_str(), 1);
  EXPECT_EQ(std::string(234, 'a') + "//quorvane.cfg", expand("$QV_SPACE_A/$QV_SPACE_B/"));
  setenv("QV_SPACE_A", std::string(235, 'a').c_str(), 1);
  EXPECT_EQ("//quorvane.cfg", expand("$QV_SPACE_A/$QV_SPACE_B/"));
  // Alone it fits up to 246 characters.
  setenv("QV_SPACE_A", (a243 + "aaa").c_str(), 1);
  EXPECT_EQ(a243 + "aaa/quorvane.cfg", expand("$QV_SPACE_A/"));
  setenv("QV_SPACE_A", (a243 + "aaaa").c_str(), 1);
  EXPECT_EQ("/quorvane.cfg", expand("$QV_SPACE_A/"));
  unsetenv("QV_SPACE_A");
}

// A scratch tree; the current directory is its "work" directory while a test runs.
class LocateConfigTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // No "quorvane" in the scratch path: the program-path step would find its last occurrence.
    char pattern[] = "/tmp/qv-search-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(pattern));
    base = pattern;
    ASSERT_NE(nullptr, getcwd(savedCwd, sizeof(savedCwd)));
    makeDir("work");
    ASSERT_EQ(0, chdir((base + "/work").c_str()));
  }

  void TearDown() override {
    freeOidTable();
    EXPECT_EQ(0, chdir(savedCwd));
    std::string command = "rm -rf '" + base + "'";
    EXPECT_EQ(0, system(command.c_str()));
  }

  void makeDir(const std::string &relative) {
    ASSERT_EQ(0, mkdir((base + "/" + relative).c_str(), 0700)) << relative;
  }

  // A configuration file naming the OID 1 2 3 with description.
  void writeConfig(const std::string &relative, const std::string &description) {
    writeText(relative, "OID = 1 2 3\nDescription = " + description + "\n");
  }

  void writeText(const std::string &relative, const std::string &text) {
    FILE *file = fopen((base + "/" + relative).c_str(), "wb");
    ASSERT_NE(nullptr, file) << relative;
    fputs(text.c_str(), file);
    fclose(file);
  }

  // Runs the search; returns the description loaded for 1 2 3, or "(none)".
  std::string locate(const std::string &programPath, int expectedResult = 1) {
    CaptureStdout();
    EXPECT_EQ(expectedResult, locateOidConfig(programPath.c_str())) << programPath;
    printed = GetCapturedStdout();
    const uint8_t content[] = {0x2A, 0x03};
    const OidRecord *record = findOidRecord(content, 2);
    return record == nullptr ? "(none)" : record->description;
  }

  std::string base;
  std::string printed;
  char savedCwd[4096];
  ScopedEnv noPath{"QUORVANE_PATH", nullptr};
};

TEST_F(LocateConfigTest, BesideTheProgramAsInvoked) {
  makeDir("tools");
  writeConfig("tools/quorvane.cfg", "beside");
  makeDir("env");
  writeConfig("env/quorvane.cfg", "env");
  ScopedEnv env("QUORVANE_PATH", (base + "/env").c_str());
  EXPECT_EQ("beside", locate(base + "/tools/quorvane"));
  EXPECT_EQ("", printed);
}

TEST_F(LocateConfigTest, LastOccurrenceOfTheProgramName) {
  makeDir("QUORVANE");
  makeDir("QUORVANE/BIN");
  writeConfig("QUORVANE/BIN/quorvane.cfg", "upper");
  EXPECT_EQ("upper", locate(base + "/QUORVANE/BIN/QUORVANE.EXE"));
}

TEST_F(LocateConfigTest, ProgramNameInADirectory) {
  makeDir("quorvane");
  makeDir("quorvane/bin");
  writeConfig("quorvane/bin/quorvane.cfg", "bin");
  writeConfig("quorvane.cfg", "above");
  EXPECT_EQ("above", locate(base + "/quorvane/bin/tool"));
}

TEST_F(LocateConfigTest, RelativeProgramPath) {
  writeConfig("work/quorvane.cfg", "here");
  makeDir("bin");
  writeConfig("bin/quorvane.cfg", "bin");
  EXPECT_EQ("bin", locate("../bin/quorvane"));
}

// A bare name was found through PATH: it tells nothing of the current directory, whose file is
// then found only last. With a directory part, even "./", the path is taken as it stands.
TEST_F(LocateConfigTest, BareProgramNameIsNoPlace) {
  writeConfig("work/quorvane.cfg", "here");
  makeDir("env");
  writeConfig("env/quorvane.cfg", "env");
  ScopedEnv env("QUORVANE_PATH", (base + "/env").c_str());
  for (const char *bare : {"quorvane", "QUORVANE", "quorvane.exe"}) {
    EXPECT_EQ("env", locate(bare)) << bare;
    freeOidTable();
  }
  EXPECT_EQ("here", locate("./quorvane"));
}

TEST_F(LocateConfigTest, MixedCaseNameIsNotTheProgramName) {
  makeDir("Tools");
  writeConfig("Tools/quorvane.cfg", "beside");
  makeDir("env");
  writeConfig("env/quorvane.cfg", "env");
  ScopedEnv env("QUORVANE_PATH", (base + "/env").c_str());
  EXPECT_EQ("env", locate(base + "/Tools/Quorvane"));
}

TEST_F(LocateConfigTest, ProgramPathLimit) {
  makeDir("env");
  writeConfig("env/quorvane.cfg", "env");
  ScopedEnv env("QUORVANE_PATH", (base + "/env").c_str());
  // Directories whose program path "<dir>/quorvane" has 246 and 247 characters.
  for (size_t pathLength : {246u, 247u}) {
    std::string name = "d" + std::to_string(pathLength) + "_";
    size_t used = base.size() + 1 + name.size() + 1 + 8;
    name += std::string(pathLength - used, 'x');
    makeDir(name);
    writeConfig(name + "/quorvane.cfg", "long");
    std::string programPath = base + "/" + name + "/quorvane";
    ASSERT_EQ(pathLength, programPath.size());
    EXPECT_EQ(pathLength < 247 ? "long" : "env", locate(programPath)) << pathLength;
    freeOidTable();
  }
}

TEST_F(LocateConfigTest, EnvironmentBeforeTheCurrentDirectory) {
  makeDir("env");
  writeConfig("env/quorvane.cfg", "env");
  writeConfig("work/quorvane.cfg", "here");
  {
    ScopedEnv env("QUORVANE_PATH", (base + "/env").c_str());
    EXPECT_EQ("env", locate("tool"));
  }
  freeOidTable();
  EXPECT_EQ("here", locate("tool"));
}

TEST_F(LocateConfigTest, FaultyCandidateStopsTheSearch) {
  makeDir("env");
  writeText("env/quorvane.cfg", "OID = 1 2 3\nDescription = a\nbogus\n");
  writeConfig("work/quorvane.cfg", "here");
  ScopedEnv env("QUORVANE_PATH", (base + "/env").c_str());
  locate("tool", 0);
  EXPECT_EQ("Unrecognised attribute 'bogus', line 3.\n", printed);
}

TEST_F(LocateConfigTest, NothingFoundGivesTheNotice) {
  if (configFileExists("/quorvane.cfg")) {
    GTEST_SKIP() << "/quorvane.cfg exists on this system";
  }
  EXPECT_EQ("(none)", locate("tool"));
  EXPECT_EQ(0u,
            printed.find("Cannot open config file 'quorvane.cfg', which should be in the same\n"));
  EXPECT_EQ(8, std::count(printed.begin(), printed.end(), '\n'));
}

TEST(ConfigFileExists, OpensForReading) {
  std::string path = ::testing::TempDir() + "config_search_exists_" + std::to_string(getpid());
  remove(path.c_str());
  EXPECT_EQ(0, configFileExists(path.c_str()));
  FILE *file = fopen(path.c_str(), "wb");
  ASSERT_NE(nullptr, file);
  fclose(file);
  EXPECT_EQ(1, configFileExists(path.c_str()));
  remove(path.c_str());
}

// A directory is not taken for a configuration file.
TEST(ConfigFileExists, DirectoryIsNoFile) {
  std::string dir = ::testing::TempDir();
  EXPECT_EQ(0, configFileExists(dir.c_str()));
  CaptureStdout();
  EXPECT_EQ(0, loadOidConfig(".", 0));
  EXPECT_EQ("Cannot open config file '.'.\n", GetCapturedStdout());
  CaptureStdout();
  EXPECT_EQ(1, loadOidConfig(".", 1));
  std::string notice = GetCapturedStdout();
  EXPECT_EQ(0u,
            notice.find("Cannot open config file 'quorvane.cfg', which should be in the same\n"));
  EXPECT_EQ(nullptr, oidTable);
}

}  // namespace

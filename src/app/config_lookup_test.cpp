/*
 * Checks the path helpers on plain strings and the directory search on real files. The search
 * tests share a fixture that makes directories under a temporary root, write small files into them
 * and compare the path found. Their expected paths are joined with the platform's separator, as
 * the search itself joins them.
 */
#include "app/config_lookup.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "app/test_support.h"
#include "platform/platform.h"
#include "platform/test_platform.h"

namespace {

using testing_support::tScopedEnv;
using testing_support::tTempDir;
using testing_support::writeFile;

TEST(PathTest, FileNameAndExtension) {
  struct tCase {
    const char* path;
    const char* extension;
    const char* expected;
  };
  // Only the last dot of the file name starts the extension: tool.tar.gz becomes tool.tar.CFG, and
  // the dot in the directory a.b plays no part.
  const tCase cases[] = {
      {"/usr/local/bin/tarnwick", "CFG", "tarnwick.CFG"},
      {"/opt/fido/TOOL.EXE", "CFG", "TOOL.CFG"},
      {"tarnwick", ".cfg", "tarnwick.cfg"},
      {"/a.b/tool", "CFG", "tool.CFG"},
      {"/a/tool.tar.gz", "CFG", "tool.tar.CFG"},
  };
  for (const tCase& testCase : cases) {
    tPath path(testCase.path);
    EXPECT_STREQ(path.fileNameOf().withExtension(testCase.extension).value(), testCase.expected) << testCase.path;
  }
  tPath unchanged("/a/tool.exe");
  EXPECT_STREQ(unchanged.withExtension(nullptr).value(), "/a/tool.exe");
  // Without fileNameOf the directory must survive the change of extension.
  tPath full("/a/tool.exe");
  EXPECT_STREQ(full.withExtension("CFG").value(), "/a/tool.CFG");
}

class SearchPathListTest : public ::testing::Test {
 protected:
  std::string dir(const char* name) {
    std::filesystem::create_directories(root_ / name);
    return (root_ / name).string();
  }
  // GoogleTest builds a new fixture object for each test, so files written by one test are not
  // found by another.
  tTempDir root_;
};

// Candidates are joined with the system's separator.
const std::string separator(1, platform::pathSeparator);

TEST_F(SearchPathListTest, FirstExistingCandidateWinsInListOrder) {
  std::string first = dir("first"), second = dir("second"), third = dir("third");
  writeFile(second + separator + "tool.CFG", "x");
  writeFile(third + separator + "tool.CFG", "x");
  std::string result;
  // The list mixes empty entries, a directory without the file, one ending in a separator and a
  // later one that also has the file, which must lose.
  ASSERT_EQ(searchPathList("tool.CFG", ";;" + first + ";" + second + platform::pathSeparator + ";;" + third + ";", result), 0);
  // No second separator after an entry that ends with one.
  EXPECT_EQ(result, second + separator + "tool.CFG");
}

TEST_F(SearchPathListTest, LastComponentMatchesWithoutRegardToCase) {
  std::string here = dir("here");
  writeFile(here + separator + "tool.cfg", "x");
  std::string result;
  ASSERT_EQ(searchPathList("tool.CFG", here, result), 0);
  EXPECT_EQ(result, here + separator + "tool.cfg");
  // The exact spelling is preferred when both exist.
  if (!platform::testing::isPosix()) GTEST_SKIP() << "Windows keeps one file per name whatever its letter case";
  // Written only now, because the check above needs the lower-case file to be alone.
  writeFile(here + separator + "tool.CFG", "x");
  ASSERT_EQ(searchPathList("tool.CFG", here, result), 0);
  EXPECT_EQ(result, here + separator + "tool.CFG");
}

TEST_F(SearchPathListTest, DirectoryOfThatNameIsPassedOver) {
  std::string first = dir("first"), second = dir("second");
  std::filesystem::create_directories(first + separator + "tool.CFG");
  writeFile(second + separator + "tool.CFG", "x");
  std::string result = "untouched";
  ASSERT_EQ(searchPathList("tool.CFG", first + ";" + second, result), 0);
  EXPECT_EQ(result, second + separator + "tool.CFG");
  // With only the directory of that name left to find, the search must fail.
  EXPECT_EQ(searchPathList("tool.CFG", first, result), 1);
  EXPECT_EQ(searchPathList("tool.CFG", ";;;", result), 1);
}

// The file is added to the later place first and then to the earlier one, so each step shows the
// new file taking precedence.
TEST_F(SearchPathListTest, FindConfigurationTriesProgramDirectoryThenQrvappspathThenCurrent) {
  std::string program = dir("bin"), extra = dir("extra");
  // Where names ignore case (Windows) the removal would take the lower-case
  // one too; it comes first.
  tScopedEnv upper("QRVAPPSPATH", std::nullopt);
  // Set in lower case although the lookup asks for QRVAPPSPATH, so this also covers variable names
  // matching without regard to case.
  tScopedEnv path("qrvappspath", extra);
  std::string result;
  // Nothing is written yet. The 1 also depends on the current directory having no tool.CFG and the
  // conventional places no tarnwick.cfg.
  EXPECT_EQ(findConfiguration("tool.CFG", program + separator + "tool", result), 1);
  writeFile(extra + separator + "tool.CFG", "x");
  ASSERT_EQ(findConfiguration("tool.CFG", program + separator + "tool", result), 0);
  EXPECT_EQ(result, extra + separator + "tool.CFG");
  writeFile(program + separator + "tool.CFG", "x");
  ASSERT_EQ(findConfiguration("tool.CFG", program + separator + "tool", result), 0);
  EXPECT_EQ(result, program + separator + "tool.CFG");
}

}  // namespace

#include "support/dir_guard.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include "platform/platform.h"
#include "platform/test_platform.h"

namespace fs = std::filesystem;

namespace {

std::string workingDirectory() { return fs::current_path().string(); }

// Each test starts in a fresh scratch directory and the process's working
// directory is put back afterwards.
class DirGuard : public testing::Test {
 protected:
  platform::testing::tScratchDirectory scratch_{"tarnwick-guard-", true};
  fs::path start_ = fs::canonical(scratch_.path());
};

TEST_F(DirGuard, EntersARelativeDirectoryAndRestoresTheStart) {
  fs::create_directory("netmail");
  {
    tDirGuard guard("netmail");
    EXPECT_EQ(guard.entered(), 1);
    EXPECT_EQ(workingDirectory(), (start_ / "netmail").string());
  }
  EXPECT_EQ(workingDirectory(), start_.string());
}

// Each guard restores the start, so every relative directory is taken from
// there and not from the one entered before.
TEST_F(DirGuard, SuccessiveRelativeDirectoriesAreTakenFromTheStart) {
  fs::create_directories("one/two");
  fs::create_directory("two");
  for (const char* directory : {"one", "two", "one/two"}) {
    tDirGuard guard(directory);
    EXPECT_EQ(guard.entered(), 1) << directory;
    EXPECT_EQ(workingDirectory(), (start_ / directory).make_preferred().string());
  }
  EXPECT_EQ(workingDirectory(), start_.string());
}

TEST_F(DirGuard, TrailingSeparatorIsDropped) {
  fs::create_directory("netmail");
  std::string absolute = (start_ / "netmail").string() + "/";
  for (const std::string& directory : {std::string("netmail/"), absolute}) {
    tDirGuard guard(directory.c_str());
    EXPECT_EQ(guard.entered(), 1) << directory;
    EXPECT_EQ(workingDirectory(), (start_ / "netmail").string());
  }
  EXPECT_EQ(workingDirectory(), start_.string());
}

TEST_F(DirGuard, RootStaysTheRoot) {
  if (!platform::testing::isPosix()) {
    GTEST_SKIP() << "the POSIX root; windows_rules_win32_test.cpp has the Windows ones";
  }
  {
    tDirGuard guard("/");
    EXPECT_EQ(guard.entered(), 1);
    EXPECT_EQ(workingDirectory(), "/");
  }
  EXPECT_EQ(workingDirectory(), start_.string());
}

// The guard keeps the system's reason for the report; an empty name fails
// before any system call and has none.
TEST_F(DirGuard, MissingDirectoryIsNotEnteredAndSaysWhy) {
  struct tCase {
    const char* directory;
    int error;
  };
  const tCase cases[] = {
      {"missing", ENOENT},
      {"missing/", ENOENT},
      {"/no/such/tarnwick/directory", ENOENT},
      {"", 0},
  };
  for (const tCase& c : cases) {
    {
      tDirGuard guard(c.directory);
      EXPECT_EQ(guard.entered(), 0) << c.directory;
      EXPECT_EQ(guard.error(), c.error) << c.directory;
    }
    EXPECT_EQ(workingDirectory(), start_.string()) << c.directory;
  }
  tDirGuard entered(".");
  EXPECT_EQ(entered.error(), 0);
}

TEST_F(DirGuard, RegularFileIsNotEntered) {
  std::ofstream("1.msg") << "message";
  tDirGuard guard("1.msg");
  EXPECT_EQ(guard.entered(), 0);
  EXPECT_EQ(guard.error(), ENOTDIR);
  EXPECT_EQ(workingDirectory(), start_.string());
}

TEST_F(DirGuard, NullDirectoryOnlyRestores) {
  fs::create_directory("elsewhere");
  {
    tDirGuard guard(nullptr);
    EXPECT_EQ(guard.entered(), 0);
    EXPECT_EQ(workingDirectory(), start_.string());
    // A change made while the guard lives is undone by it.
    fs::current_path("elsewhere");
  }
  EXPECT_EQ(workingDirectory(), start_.string());
}

// Paths are held whole, however long: a directory path well over 260 bytes
// is entered and the start restored.
TEST_F(DirGuard, LongPathsAreHeldWhole) {
  if (!platform::testing::isPosix()) GTEST_SKIP() << "Windows keeps the working directory within 260 bytes";
  fs::path deep;
  for (int i = 0; i < 12; ++i) deep /= std::string(40, static_cast<char>('a' + i));
  fs::create_directories(deep);
  ASSERT_GT(deep.string().size(), 400u);
  {
    tDirGuard guard(deep.string().c_str());
    EXPECT_EQ(guard.entered(), 1);
    EXPECT_EQ(workingDirectory(), (start_ / deep).string());
    tDirGuard back(start_.string().c_str());
    EXPECT_EQ(back.entered(), 1);
    EXPECT_EQ(workingDirectory(), start_.string());
  }
  EXPECT_EQ(workingDirectory(), start_.string());
}

// Without a working directory to come back to the guard changes nothing.
TEST_F(DirGuard, UnreadableStartDirectoryChangesNothing) {
  if (!platform::testing::isPosix()) {
    GTEST_SKIP() << "Windows does not remove a directory that a process is working in";
  }
  fs::create_directory("doomed");
  fs::current_path("doomed");
  fs::remove(start_ / "doomed");
  {
    tDirGuard guard("/");
    EXPECT_EQ(guard.entered(), 0);
    EXPECT_EQ(guard.error(), ENOENT);
  }
  EXPECT_EQ(platform::currentDirectory(), std::nullopt) << "still in the removed directory";
}

}  // namespace

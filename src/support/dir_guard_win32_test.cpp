// The guard with drives: a drive's root keeps its backslash, and the drive
// of the start comes back with its directory.

#include "support/dir_guard.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/platform.h"
#include "platform/test_platform.h"

namespace {

TEST(DirGuardDrives, RootsAndDirectoriesOnOtherDrives) {
  const std::string start = platform::testing::makeTemporaryDirectory("tarnwick-drives-");
  ASSERT_TRUE(platform::changeDirectory(start));
  std::filesystem::create_directory(start + "\\NETMAIL");
  {
    tDirGuard root("C:\\");
    EXPECT_EQ(root.entered(), 1);
    EXPECT_EQ(platform::currentDirectory(), "C:\\") << "C:\\ names the root, not C:'s directory";
  }
  EXPECT_EQ(platform::currentDirectory(), start);
  {
    tDirGuard netmail((start + "\\NETMAIL\\").c_str());
    EXPECT_EQ(netmail.entered(), 1);
    EXPECT_EQ(platform::currentDirectory(), start + "\\NETMAIL");
  }
  {
    // Wine shows the host's root as Z:.
    tDirGuard other("Z:\\");
    EXPECT_EQ(other.entered(), 1);
    EXPECT_EQ(platform::currentDirectory(), "Z:\\");
  }
  EXPECT_EQ(platform::currentDirectory(), start) << "the start's drive and directory come back";
  {
    tDirGuard missing("Z:\\no such netmail");
    EXPECT_EQ(missing.entered(), 0);
  }
  EXPECT_EQ(platform::currentDirectory(), start);
  ASSERT_TRUE(platform::changeDirectory("C:\\"));
  std::error_code ignored;
  std::filesystem::remove_all(start, ignored);
}

}  // namespace

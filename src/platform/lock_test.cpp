#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/platform.h"

namespace {

namespace fs = std::filesystem;

class SharedLockTest : public testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/lock_test.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    directory = pattern;
    lockPath = (directory / "routes.dat.lock").string();
  }
  void TearDown() override { fs::remove_all(directory); }

  fs::path directory;
  std::string lockPath;
};

TEST_F(SharedLockTest, MissingLockFileIsNotCreated) {
  platform::tSharedFileLock lock;
  EXPECT_EQ(lock.lock(lockPath, 0), platform::tSharedFileLock::tResult::noLockFile);
  EXPECT_FALSE(fs::exists(lockPath));
}

TEST_F(SharedLockTest, ReadersShareAndAJobKeepsThemWaiting) {
  std::ofstream(lockPath).put('\n');
  {
    platform::tSharedFileLock first;
    platform::tSharedFileLock second;
    EXPECT_EQ(first.lock(lockPath, 0), platform::tSharedFileLock::tResult::locked);
    EXPECT_EQ(second.lock(lockPath, 0), platform::tSharedFileLock::tResult::locked);
    // A job cannot take the file while readers hold it.
    int job = ::open(lockPath.c_str(), O_RDWR);
    ASSERT_GE(job, 0);
    EXPECT_NE(flock(job, LOCK_EX | LOCK_NB), 0);
    ::close(job);
  }
  int job = ::open(lockPath.c_str(), O_RDWR);
  ASSERT_GE(job, 0);
  ASSERT_EQ(flock(job, LOCK_EX | LOCK_NB), 0);
  platform::tSharedFileLock reader;
  EXPECT_EQ(reader.lock(lockPath, 1), platform::tSharedFileLock::tResult::busy);
  ::close(job);
  EXPECT_EQ(reader.lock(lockPath, 0), platform::tSharedFileLock::tResult::locked);
}

TEST_F(SharedLockTest, PathThatCannotBeOpenedFails) {
  // The parent is a regular file: the lock file can neither exist nor be
  // opened, which is no "nobody holds it".
  std::ofstream(directory / "routes.dat").put('x');
  platform::tSharedFileLock lock;
  EXPECT_EQ(lock.lock((directory / "routes.dat" / "x.lock").string(), 0), platform::tSharedFileLock::tResult::failed);
}

}  // namespace

// The views' side of the run lock: shared among readers, kept waiting by a
// run, and never creating the lock file.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "platform/platform.h"
#include "platform/test_platform.h"

namespace {

namespace fs = std::filesystem;
using platform::tRunLock;

class SharedLockTest : public testing::Test {
 protected:
  // Declared first because members are initialized in order: directory refers into it, and
  // lockPath is built from directory.
  platform::testing::tScratchDirectory scratch_{"lock_test."};
  const fs::path& directory = scratch_.path();
  std::string lockPath = (directory / "routes.dat.lock").string();
};

TEST_F(SharedLockTest, MissingLockFileIsNotCreated) {
  tRunLock lock;
  EXPECT_EQ(lock.shareFile(lockPath, 0), tRunLock::tResult::failed);
  // The caller can tell a lock file that was never made from a real failure.
  EXPECT_TRUE(platform::isMissingFileError(platform::lastErrorNumber()));
  EXPECT_FALSE(fs::exists(lockPath));
}

TEST_F(SharedLockTest, ReadersShareAndARunKeepsThemWaiting) {
  // Sharing does not create the file, so it must exist beforehand.
  std::ofstream(lockPath).put('\n');
  {
    tRunLock first;
    tRunLock second;
    EXPECT_EQ(first.shareFile(lockPath, 0), tRunLock::tResult::locked);
    EXPECT_EQ(second.shareFile(lockPath, 0), tRunLock::tResult::locked);
    // A run cannot take the file while readers hold it.
    tRunLock blocked;
    // Both readers still hold their locks here; they let go at the end of the block, which lets
    // the run below succeed.
    EXPECT_EQ(blocked.lockFile(lockPath, 0), tRunLock::tResult::busy);
  }
  // Held by pointer so that reset can end the run in the middle of the test.
  auto run = std::make_unique<tRunLock>();
  ASSERT_EQ(run->lockFile(lockPath, 0), tRunLock::tResult::locked);
  tRunLock reader;
  EXPECT_EQ(reader.shareFile(lockPath, 1), tRunLock::tResult::busy);
  run.reset();
  EXPECT_EQ(reader.shareFile(lockPath, 0), tRunLock::tResult::locked);
}

TEST_F(SharedLockTest, OnlyARegularFileIsALockFile) {
  fs::create_directory(lockPath);
  tRunLock lock;
  EXPECT_EQ(lock.shareFile(lockPath, 0), tRunLock::tResult::failed);
  // A directory in the lock file's place must not pass for a missing file.
  EXPECT_FALSE(platform::isMissingFileError(platform::lastErrorNumber()));
}

}  // namespace

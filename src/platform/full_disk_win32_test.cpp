// Writes on Windows that do not fit on the disk: the stream's close says
// so, the log takes its line back, a replacement leaves the old file.

#include <gtest/gtest.h>
#include <windows.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "platform/platform.h"
#include "platform/test_platform.h"

namespace fs = std::filesystem;

namespace {

// Drive T: is a tiny disk that the test run mounts where it may (as root).
class Win32FullDisk : public testing::Test {
 protected:
  void SetUp() override {
    if (GetDriveTypeA("T:\\") == DRIVE_NO_ROOT_DIR) GTEST_SKIP() << "no tiny disk T: (mounting it needs root)";
    // ctest runs the tests side by side, and a disk that one of them fills
    // is full for all: each test has the disk to itself.
    diskTurn_ = CreateMutexA(nullptr, FALSE, "tarnwick-tiny-disk");
    ASSERT_NE(diskTurn_, nullptr);
    const DWORD waited = WaitForSingleObject(diskTurn_, 120000);
    ASSERT_TRUE(waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED) << "the disk stayed taken";
    holdsDisk_ = true;
    // A unique name, borrowed from a scratch directory that is not needed.
    fs::path scratch = platform::testing::makeTemporaryDirectory("tarnwick-full-");
    fs::remove(scratch);
    dir_ = "T:\\" + scratch.filename().string();
    ASSERT_TRUE(CreateDirectoryA(dir_.c_str(), nullptr));
  }
  void TearDown() override {
    std::error_code ignored;
    if (!dir_.empty()) fs::remove_all(dir_, ignored);
    if (holdsDisk_) ReleaseMutex(diskTurn_);
    if (diskTurn_ != nullptr) CloseHandle(diskTurn_);
  }
  std::string path(const char* name) const { return dir_ + "\\" + name; }

  // Fills the disk until a write fails.
  void fill() const {
    HANDLE filler = CreateFileA(path("filler").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(filler, INVALID_HANDLE_VALUE);
    const std::string block(4096, 'f');
    DWORD written = 0;
    while (WriteFile(filler, block.data(), static_cast<DWORD>(block.size()), &written, nullptr) &&
           written == block.size()) {
    }
    // What is left is less than a block.
    while (WriteFile(filler, "f", 1, &written, nullptr) && written == 1) {
    }
    CloseHandle(filler);
  }

  std::string dir_;
  HANDLE diskTurn_ = nullptr;
  bool holdsDisk_ = false;
};

// The disk fills up after the file is opened (on a full disk wine cannot
// even open a file); a write larger than the stream's buffer fails at once,
// and close reports it.
TEST_F(Win32FullDisk, AWriteThatDoesNotFitIsReportedByClose) {
  for (std::size_t size : {std::size_t{5000}, std::size_t{100000}}) {
    SCOPED_TRACE(size);
    platform::tFile file;
    ASSERT_TRUE(file.open(path("big"), "wb"));
    fill();
    (void)file.write(std::string(size, 'x'));
    EXPECT_EQ(file.close(), ENOSPC);
    ASSERT_TRUE(DeleteFileA(path("filler").c_str()));
  }
}

// The statistics log kept open: a line that no longer fits leaves no part
// of itself, and the lines before it stay.
TEST_F(Win32FullDisk, ALogLineThatDoesNotFitIsTakenBack) {
  platform::tAppendLog log;
  ASSERT_TRUE(log.open(path("transit.log")));
  ASSERT_TRUE(log.append("first\n"));
  fill();
  EXPECT_FALSE(log.append(std::string(5000, 'x') + "\n"));
  EXPECT_EQ(platform::lastErrorNumber(), ENOSPC);
  EXPECT_EQ(log.close(), 0);
  std::ifstream in(path("transit.log"), std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()), "first\r\n");
}

TEST_F(Win32FullDisk, AReplacementThatDoesNotFitLeavesTheOldFile) {
  const std::string old(3000, 'o');
  std::ofstream(path("routes.dat"), std::ios::binary) << old;
  for (std::size_t size : {std::size_t{5000}, std::size_t{100000}}) {
    SCOPED_TRACE(size);
    platform::tReplacement replacement;
    ASSERT_TRUE(replacement.begin(path("routes.dat")));
    fill();
    (void)replacement.file().write(std::string(size, 'n'));
    EXPECT_EQ(replacement.commit(), ENOSPC);
    ASSERT_TRUE(DeleteFileA(path("filler").c_str()));
  }
  std::ifstream in(path("routes.dat"), std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()), old);
  std::set<std::string> left;
  for (const auto& entry : fs::directory_iterator(dir_)) left.insert(entry.path().filename().string());
  EXPECT_EQ(left, std::set<std::string>{"routes.dat"}) << "no temporary file is left";
}

}  // namespace

// A stream whose read fails part way, as a disk fails to give a file's
// bytes: the process's own memory read through /proc/self/mem, from a page
// whose next page is not mapped, gives that page and then EIO.

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace {

class ReadErrorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    pageSize_ = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    void* pages = mmap(nullptr, 2 * pageSize_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(pages, MAP_FAILED);
    page_ = static_cast<char*>(pages);
    ASSERT_EQ(munmap(page_ + pageSize_, pageSize_), 0);
  }
  void TearDown() override {
    if (page_ != nullptr) munmap(page_, pageSize_);
  }

  // Fills the page with lines and ends it with a line cut by the page's end.
  void fillWithLines() {
    std::memset(page_, 'x', pageSize_);
    std::memcpy(page_, "first\nsecond\n", 13);
    page_[pageSize_ - 20] = '\n';
  }

  // The page as a file: its address is the offset in /proc/self/mem.
  bool openPage(platform::tFile& file, std::string_view mode) {
    if (!file.open("/proc/self/mem", mode)) return false;
    return file.seek(reinterpret_cast<std::uintptr_t>(page_));
  }

  std::size_t pageSize_ = 0;
  char* page_ = nullptr;
};

TEST_F(ReadErrorTest, AFailedReadIsToldFromTheEndAndEndsTheStream) {
  fillWithLines();
  for (std::string_view mode : {"rt", "rb"}) {
    platform::tFile file;
    ASSERT_TRUE(openPage(file, mode)) << mode << ": " << std::strerror(errno);
    std::vector<std::string> lines;
    for (std::string line; file.readLine(line, 8192);) lines.push_back(line);
    // The line the failure cut is not given as a line of its own.
    ASSERT_EQ(lines.size(), 3u) << mode;
    EXPECT_EQ(lines[0], "first\n");
    EXPECT_EQ(lines[1], "second\n");
    EXPECT_EQ(lines[2].size(), pageSize_ - 13 - 19);
    EXPECT_EQ(file.readError(), EIO) << mode;
    std::string line;
    EXPECT_FALSE(file.readLine(line, 8192));
    EXPECT_TRUE(line.empty());
  }

  platform::tFile file;
  ASSERT_TRUE(openPage(file, "rb"));
  std::vector<char> bytes(3 * pageSize_);
  EXPECT_EQ(file.read(bytes.data(), bytes.size()), pageSize_);
  EXPECT_EQ(file.readError(), EIO);
  EXPECT_EQ(file.read(bytes.data(), bytes.size()), 0u);
  EXPECT_FALSE(file.readExact(bytes.data(), 1));

  // A file read to its end has no read error.
  platform::tFile whole;
  ASSERT_TRUE(whole.open("/proc/self/cmdline", "rb"));
  while (whole.read(bytes.data(), bytes.size()) > 0) {
  }
  EXPECT_EQ(whole.readError(), 0);
}

}  // namespace

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace fs = std::filesystem;

namespace {

class ScanFiles : public testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "tarnwick-scanfiles-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }
  std::string path(const std::string& name) const { return (dir_ / name).string(); }
  void put(const std::string& name, const std::string& content) const {
    std::ofstream out(path(name), std::ios::binary);
    out << content;
  }
  std::string get(const std::string& name) const {
    std::ifstream in(path(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  fs::path dir_;
};

TEST_F(ScanFiles, MessageFileReadsAndWritesAtOffsets) {
  put("1.msg", "0123456789");
  struct stat status {};
  ASSERT_EQ(stat(path("1.msg").c_str(), &status), 0);
  platform::tMessageFile file;
  ASSERT_TRUE(file.open(path("1.msg").c_str(), true));
  EXPECT_EQ(file.size(), 10u);
  EXPECT_EQ(file.modifiedNanoseconds(), status.st_mtim.tv_sec * 1'000'000'000LL + status.st_mtim.tv_nsec);

  char bytes[4] = {};
  ASSERT_TRUE(file.readAt(3, bytes, 4));
  EXPECT_EQ(std::string(bytes, 4), "3456");
  EXPECT_FALSE(file.readAt(8, bytes, 4)) << "only two bytes are left there";
  ASSERT_TRUE(file.writeAt(8, "abcd", 4));
  ASSERT_TRUE(file.truncate(11));
  EXPECT_EQ(file.close(), 0);
  EXPECT_EQ(get("1.msg"), "01234567abc");

  ASSERT_TRUE(file.open(path("1.msg").c_str(), false));
  EXPECT_FALSE(file.writeAt(0, "x", 1)) << "opened for reading only";
  EXPECT_EQ(get("1.msg"), "01234567abc");
}

TEST_F(ScanFiles, MessageFileTakesOnlyARegularFileAndNeverWaits) {
  put("target.msg", "x");
  fs::create_symlink(path("target.msg"), path("link.msg"));
  fs::create_directory(path("dir.msg"));
  ASSERT_EQ(mkfifo(path("fifo.msg").c_str(), 0644), 0);
  for (const char* name : {"link.msg", "dir.msg", "fifo.msg", "missing.msg"}) {
    SCOPED_TRACE(name);
    platform::tMessageFile file;
    EXPECT_FALSE(file.open(path(name).c_str(), false));
    EXPECT_FALSE(file.readAt(0, nullptr, 1));
  }
}

TEST_F(ScanFiles, AppendLogKeepsLinesAcrossAppendsAndRuns) {
  put("transit.log", "old\n");
  {
    platform::tAppendLog log;
    ASSERT_TRUE(log.open(path("transit.log")));
    ASSERT_TRUE(log.append("one\n"));
    EXPECT_EQ(get("transit.log"), "old\none\n") << "each line is on disk as soon as it is appended";
    ASSERT_TRUE(log.append("two\n"));
  }
  platform::tAppendLog fresh;
  ASSERT_TRUE(fresh.open(path("new.log")));
  ASSERT_TRUE(fresh.append("first\n"));
  EXPECT_EQ(fresh.close(), 0);
  EXPECT_EQ(get("transit.log"), "old\none\ntwo\n");
  EXPECT_EQ(get("new.log"), "first\n");

  fs::create_directory(path("dir.log"));
  platform::tAppendLog refused;
  EXPECT_FALSE(refused.open(path("dir.log")));
  EXPECT_FALSE(refused.append("x\n"));
}

// A line that the file-size limit cuts leaves no part of itself.
TEST_F(ScanFiles, AppendLogTakesBackALineThatDoesNotFit) {
  put("transit.log", "0123456789\n");
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    signal(SIGXFSZ, SIG_IGN);
    rlimit limit{20, 20};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(10);
    platform::tAppendLog log;
    if (!log.open(path("transit.log"))) _exit(11);
    if (!log.append("short\n")) _exit(12);
    if (log.append("a line far too long for the limit\n")) _exit(13);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(get("transit.log"), "0123456789\nshort\n");
}

}  // namespace

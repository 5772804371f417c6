/*
 * Checks the platform layer's message file and append log against real files in the fixture's
 * scratch directory. Contents go in through put and come back through get, both binary, so the
 * expectations are about exact bytes on disk, line ends included. Refused opens are followed by a
 * read or an append on the same object, which must fail too. Where the system lacks what a case
 * needs, such as settable access times, another user or a limited child process, the test skips
 * with a reason.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/scratch_dir_fixture.h"
#include "platform/test_platform.h"

namespace fs = std::filesystem;

namespace {

// Lines as a text stream of this system writes them.
std::string withLineEnds(std::string_view lines) {
  // Where textLineEnd is "\r\n", "one\n" becomes "one\r\n"; where it is "\n", the text comes back
  // unchanged.
  std::string text;
  for (char c : lines) {
    if (c == '\n') text.append(platform::textLineEnd);
    else text.push_back(c);
  }
  return text;
}

class ScanFiles : public tScratchDirTest {};

TEST_F(ScanFiles, MessageFileReadsAndWritesAtOffsets) {
  put("1.msg", "0123456789");
  platform::tFile stream;
  ASSERT_TRUE(stream.open(path("1.msg"), "rb"));
  // Taken through the other file class before the message file opens; nothing writes in between,
  // so both must report the same nanosecond.
  const std::optional<platform::tFileStamp> stamp = stream.stamp();
  ASSERT_TRUE(stamp.has_value());
  EXPECT_EQ(stream.close(), 0);
  platform::tMessageFile file;
  ASSERT_TRUE(file.open(path("1.msg").c_str(), true));
  EXPECT_EQ(file.size(), 10u);
  EXPECT_EQ(file.modifiedNanoseconds(), stamp->modifiedNanoseconds) << "the time a stream sees";

  char whole[11] = {};
  // Asking for 11 bytes of a 10-byte file shows in one read that the end was reached: a result
  // below the size asked means nothing is left.
  EXPECT_EQ(file.readOnce(0, whole, sizeof whole), 10u) << "one byte more than the file reads it whole";
  EXPECT_EQ(std::string(whole, 10), "0123456789");
  EXPECT_EQ(file.readOnce(10, whole, 1), 0u) << "at the end";
  char bytes[4] = {};
  ASSERT_TRUE(file.readAt(3, bytes, 4));
  EXPECT_EQ(std::string(bytes, 4), "3456");
  // Unlike readOnce, which may give fewer bytes than asked, readAt succeeds only with the full
  // count.
  EXPECT_FALSE(file.readAt(8, bytes, 4)) << "only two bytes are left there";
  // The write covers offsets 8 to 11 and grows the file to the 12 bytes "01234567abcd"; cutting it
  // to 11 then drops the "d".
  ASSERT_TRUE(file.writeAt(8, "abcd", 4));
  ASSERT_TRUE(file.truncate(11));
  EXPECT_EQ(file.close(), 0);
  EXPECT_EQ(get("1.msg"), "01234567abc");

  ASSERT_TRUE(file.open(path("1.msg").c_str(), false));
  EXPECT_FALSE(file.writeAt(0, "x", 1)) << "opened for reading only";
  EXPECT_EQ(get("1.msg"), "01234567abc");
}

// A read asked to leave the access time alone leaves it where the system
// allows it: for the owner, and for root. A user who may not is given the
// file as usual, and told so, so that the scan stops asking.
TEST_F(ScanFiles, MessageFileReadsLeaveTheAccessTimeWhereAllowed) {
  put("1.msg", "0123456789");
  const std::string name = path("1.msg");
  constexpr std::int64_t old = 1000000000;  // 2001, long before the file's change
  if (platform::testing::backDateAccess(name, old) != old) GTEST_SKIP() << "no access times to set here";
  // The flag goes both ways: true asks for the access time to be left alone, and it comes back
  // false when that was refused. Null makes an ordinary read. The result is true only if open,
  // read and close all succeed.
  auto readWhole = [&name](bool* leaveAccessTime) {
    platform::tMessageFile file;
    char bytes[16];
    const bool read = file.open(name.c_str(), true, leaveAccessTime) && file.readOnce(0, bytes, sizeof bytes) == 10;
    return read && file.close() == 0;
  };
  bool leave = true;
  ASSERT_TRUE(readWhole(&leave));
  EXPECT_TRUE(leave);
  EXPECT_EQ(platform::testing::accessSeconds(name), old);
  // The control for the check above: if an ordinary read does not move the time either, an unmoved
  // time proves nothing.
  ASSERT_TRUE(readWhole(nullptr));
  if (platform::testing::accessSeconds(name) == old) GTEST_SKIP() << "this file system keeps no access times on reads";

  // Someone else's file, writable for all: read, and no more asked.
  ASSERT_EQ(platform::testing::backDateAccess(name, old), old);
  // With the mode open to all and the directory searchable, only ownership is left as a ground for
  // refusal.
  fs::permissions(name, fs::perms::all);
  fs::permissions(fs::path(name).parent_path(), fs::perms::others_exec | fs::perms::group_exec, fs::perm_options::add);
  std::optional<int> refused = platform::testing::runAsOrdinaryUser([&readWhole] {
    bool asked = true;
    if (!readWhole(&asked)) return 1;
    return asked ? 2 : 0;
  });
  if (!refused) GTEST_SKIP() << "no other user to read as";
  // Without root the reader is the file's owner, so no refusal is to be expected.
  if (!platform::testing::runsAsRoot()) GTEST_SKIP() << "the file is the ordinary user's own";
  EXPECT_EQ(refused, 0) << "1: not read; 2: still asked after a refusal";
}

TEST_F(ScanFiles, MessageFileTakesOnlyARegularFileAndNeverWaits) {
  fs::create_directory(path("dir.msg"));
  std::vector<std::string> refused = {"dir.msg", "missing.msg"};
  // The link's target exists and is a regular file, so refusing the link cannot be put down to a
  // missing target.
  put("target.msg", "x");
  if (platform::testing::makeFileLink(path("target.msg"), path("link.msg"))) refused.push_back("link.msg");
  if (platform::testing::makeFifo(path("fifo.msg"))) refused.push_back("fifo.msg");
  for (const std::string& name : refused) {
    SCOPED_TRACE(name);
    for (bool writable : {false, true}) {
      platform::tMessageFile file;
      EXPECT_FALSE(file.open(path(name).c_str(), writable));
      // After a refused open there is no file to read, so the call must fail without needing the
      // null buffer.
      EXPECT_FALSE(file.readAt(0, nullptr, 1));
    }
  }
  platform::tMessageFile directory;
  EXPECT_FALSE(directory.open(path("dir.msg").c_str(), false));
  // Read straight after the failed open, before another call can replace the number.
  EXPECT_EQ(platform::lastErrorNumber(), EISDIR) << "a directory is never opened as a file";
}

TEST_F(ScanFiles, AppendLogKeepsLinesAcrossAppendsAndRuns) {
  put("transit.log", "old\n");
  {
    platform::tAppendLog log;
    ASSERT_TRUE(log.open(path("transit.log")));
    ASSERT_TRUE(log.append("one\n"));
    // Read while the log is still open, so a line held back in a buffer until close would fail
    // here.
    EXPECT_EQ(get("transit.log"), "old\n" + withLineEnds("one\n")) << "each line is on disk as soon as it is appended";
    ASSERT_TRUE(log.append("two\n"));
  }
  platform::tAppendLog fresh;
  ASSERT_TRUE(fresh.open(path("new.log")));
  ASSERT_TRUE(fresh.append("first\n"));
  EXPECT_EQ(fresh.close(), 0);
  // A text log: the system's line ends, as a text stream writes them.
  EXPECT_EQ(get("transit.log"), "old\n" + withLineEnds("one\ntwo\n"));
  EXPECT_EQ(get("new.log"), withLineEnds("first\n"));

  fs::create_directory(path("dir.log"));
  platform::tAppendLog refused;
  EXPECT_FALSE(refused.open(path("dir.log")));
  EXPECT_FALSE(refused.append("x\n"));
}

// A line that the file-size limit cuts leaves no part of itself.
TEST_F(ScanFiles, AppendLogTakesBackALineThatDoesNotFit) {
  // These 11 bytes and the short line stay below the limit of 20 with either line end. The long
  // line starts with a little room left, so part of it could reach the disk before the limit stops
  // it, and that part must be gone afterwards.
  put("transit.log", "0123456789\n");
  const std::string log = path("transit.log");
  platform::testing::tChildSetup setup;
  setup.fileSizeLimit = 20;
  // The body's result is the child's status, so 11, 12 or 13 tells which step went wrong.
  std::optional<platform::testing::tChildResult> child = platform::testing::runInChild(setup, [&log] {
    platform::tAppendLog appended;
    if (!appended.open(log)) return 11;
    if (!appended.append("short\n")) return 12;
    if (appended.append("a line far too long for the limit\n")) return 13;
    return 0;
  });
  if (!child) GTEST_SKIP() << platform::testing::whyNoChildProcess();
  EXPECT_EQ(child->status, 0);
  EXPECT_EQ(get("transit.log"), "0123456789\n" + withLineEnds("short\n"));
}

}  // namespace

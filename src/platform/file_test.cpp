/*
 * Tests the platform layer's file streams, access checks, file removal and standard output against
 * real files and streams. A typical file test lays down raw bytes with put, or writes them through
 * a tFile, and then compares what a stream reads or what get finds on the disk. Text results go
 * through readBackText where the system's line end should not matter. Expected error numbers are
 * read right after the failing call, before another call can replace them. Tests that need a size
 * limit or merged streams hand their body to a helper that may give no result, and are then
 * skipped.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/platform_rules.h"
#include "platform/scratch_dir_fixture.h"
#include "platform/test_platform.h"

namespace fs = std::filesystem;
using platform::tFile;
using platform::tReplacement;

namespace {

class FileTest : public tScratchDirTest {
 protected:
  // Reads the named file to its end in pieces of at most capacity - 1 bytes. Each call opens its
  // own stream, so the same file can be read from the start in one mode and then in another. When
  // the open fails, the failure is recorded and the result is empty, since readLine on a closed
  // stream gives false.
  std::vector<std::string> lines(const std::string& name, std::string_view mode, std::size_t capacity) const {
    tFile file;
    // An ASSERT would not compile here: it returns without a value, and this function has a
    // result.
    EXPECT_TRUE(file.open(path(name), mode));
    std::vector<std::string> pieces;
    std::string line;
    while (file.readLine(line, capacity)) pieces.push_back(line);
    return pieces;
  }
};

using Lines = std::vector<std::string>;

// One file content and the pieces expected from it. Joined together, the binary pieces give back
// the content, and the text pieces give it with each CRLF turned into LF.
struct tLineCase {
  const char* name;
  std::string content;
  // One more than the bytes a piece can hold: 1024 allows 1023, line end included.
  std::size_t capacity;
  Lines text;    // read in mode "rt"
  Lines binary;  // read in mode "rb"
};

// The edge cases turn on whether CRLF takes one byte or two. After 1022 bytes, text mode still has
// room for its single LF as byte 1023, while binary mode puts the CR there and leaves the LF to
// the next piece. A CR that no LF follows is kept in both modes.
TEST_F(FileTest, ReadLineInTextAndBinaryMode) {
  // Too long for one piece: capacity 1024 cuts it into 1023 and 1500 - 1023 = 477 bytes, and the
  // line end goes with the second.
  const std::string longLine(1500, 'x');
  const std::vector<tLineCase> cases = {
      {"lf", "a\nbc\n", 1024, {"a\n", "bc\n"}, {"a\n", "bc\n"}},
      {"crlf", "a\r\nbc\r\n", 1024, {"a\n", "bc\n"}, {"a\r\n", "bc\r\n"}},
      {"mixed", "a\r\nb\nc\r\n", 1024, {"a\n", "b\n", "c\n"}, {"a\r\n", "b\n", "c\r\n"}},
      {"no final line end", "a\r\nb", 1024, {"a\n", "b"}, {"a\r\n", "b"}},
      {"lone carriage return", "a\rb\n", 1024, {"a\rb\n"}, {"a\rb\n"}},
      {"carriage return at the end", "a\r", 1024, {"a\r"}, {"a\r"}},
      {"blank lines", "\r\n\n\r\n", 1024, {"\n", "\n", "\n"}, {"\r\n", "\n", "\r\n"}},
      {"empty", "", 1024, {}, {}},
      {"nul byte", std::string("a\0b\n", 4), 1024, {std::string("a\0b\n", 4)}, {std::string("a\0b\n", 4)}},
      {"long lf", longLine + "\n", 1024,
       {longLine.substr(0, 1023), longLine.substr(0, 477) + "\n"},
       {longLine.substr(0, 1023), longLine.substr(0, 477) + "\n"}},
      {"long crlf", longLine + "\r\n", 1024,
       {longLine.substr(0, 1023), longLine.substr(0, 477) + "\n"},
       {longLine.substr(0, 1023), longLine.substr(0, 477) + "\r\n"}},
      // The line end fits as one byte in text mode, not in binary mode.
      {"crlf at the edge", std::string(1022, 'y') + "\r\n", 1024,
       {std::string(1022, 'y') + "\n"},
       {std::string(1022, 'y') + "\r", "\n"}},
      {"crlf after a full piece", std::string(1023, 'y') + "\r\nz\n", 1024,
       {std::string(1023, 'y'), "\n", "z\n"},
       {std::string(1023, 'y'), "\r\n", "z\n"}},
      {"capacity two", "ab\r\n", 2, {"a", "b", "\n"}, {"a", "b", "\r", "\n"}},
  };
  for (const tLineCase& c : cases) {
    SCOPED_TRACE(c.name);
    put("lines", c.content);
    EXPECT_EQ(lines("lines", "rt", c.capacity), c.text);
    EXPECT_EQ(lines("lines", "rb", c.capacity), c.binary);
  }
}

TEST_F(FileTest, ReadLineWithoutRoomReadsNothing) {
  put("lines", "abc\n");
  tFile file;
  ASSERT_TRUE(file.open(path("lines"), "rt"));
  // Filled beforehand, so the check below shows that the call empties the string even when it
  // reads nothing.
  std::string line = "old";
  // Capacity 1 leaves room for 1 - 1 = 0 bytes. The result is false, as at the end of the file, so
  // a loop with this capacity ends at once instead of running forever.
  EXPECT_FALSE(file.readLine(line, 1));
  EXPECT_TRUE(line.empty());
  // The call without room consumed nothing: this one still begins at the first byte.
  EXPECT_TRUE(file.readLine(line, 10));
  EXPECT_EQ(line, "abc\n");
}

TEST_F(FileTest, BinaryReadPassesEveryByte) {
  // The length 6 is given because a plain literal would end at the NUL. On Windows a text stream
  // would change the CRLF and stop at 0x1A.
  const std::string bytes("\r\n\0\x1A\xFF\r", 6);
  put("data", bytes);
  tFile file;
  ASSERT_TRUE(file.open(path("data"), "rb"));
  char buffer[16] = {};
  // Asking for 16 bytes gives the 6 there are: read reports a short count, while readExact fails
  // unless it gets the full number.
  EXPECT_EQ(file.read(buffer, sizeof buffer), bytes.size());
  EXPECT_EQ(std::string(buffer, bytes.size()), bytes);
  EXPECT_EQ(file.read(buffer, sizeof buffer), 0u);
  EXPECT_FALSE(file.readExact(buffer, 1));
}

TEST_F(FileTest, WriteModes) {
  {
    tFile report;
    ASSERT_TRUE(report.open(path("report"), "wt"));
    EXPECT_TRUE(report.write("line one\nline two\n"));
    EXPECT_EQ(report.close(), 0);
  }
  // get shows the raw bytes: 18 were written, and where the line end is CRLF the file holds 20.
  EXPECT_EQ(get("report"), "line one" + std::string(platform::textLineEnd) + "line two" +
                               std::string(platform::textLineEnd))
      << "a text stream writes the system's line end";
  EXPECT_EQ(platform::testing::readBackText(get("report")), "line one\nline two\n");

  // Longer than the text written next, so a tail left behind would show.
  put("report", "old content that is longer");
  {
    // Not closed by hand: the destructor at the end of the block has to bring the buffered text to
    // the file before it is read back.
    tFile report;
    ASSERT_TRUE(report.open(path("report"), "wt"));
    EXPECT_TRUE(report.write("new\n"));
  }
  EXPECT_EQ(platform::testing::readBackText(get("report")), "new\n") << "\"wt\" empties the file";

  // The first round creates the log and the second adds to it; a single entry at the end would
  // mean that the second open emptied it.
  for (int i = 0; i < 2; ++i) {
    tFile log;
    ASSERT_TRUE(log.open(path("statistics.log"), "at")) << "\"at\" creates a missing file";
    EXPECT_TRUE(log.write("entry\n"));
  }
  EXPECT_EQ(platform::testing::readBackText(get("statistics.log")), "entry\nentry\n");

  {
    tFile database;
    ASSERT_TRUE(database.open(path("routes.db"), "wb"));
    EXPECT_TRUE(database.write(std::string_view("Trnw\r\n\0", 7)));
  }
  EXPECT_EQ(get("routes.db"), std::string("Trnw\r\n\0", 7));
}

TEST_F(FileTest, ReadWriteModeRewritesInPlace) {
  put("1.msg", "header and text");
  tFile message;
  ASSERT_TRUE(message.open(path("1.msg"), "r+b"));
  char buffer[6] = {};
  ASSERT_TRUE(message.readExact(buffer, sizeof buffer));
  EXPECT_EQ(std::string(buffer, 6), "header");
  // The read left the position at 6; without going back, the write would land after the old header
  // instead of on it.
  ASSERT_TRUE(message.seek(0));
  EXPECT_TRUE(message.write("HEADER"));
  // Six bytes replaced six, so the size stays 15. Cutting it to 10 then keeps "HEADER and".
  EXPECT_EQ(message.size(), std::optional<std::uint64_t>(15));
  EXPECT_TRUE(message.truncate(10));
  EXPECT_EQ(message.size(), std::optional<std::uint64_t>(10));
  EXPECT_TRUE(message.sync());
  EXPECT_EQ(message.close(), 0);
  EXPECT_FALSE(message.isOpen());
  EXPECT_EQ(get("1.msg"), "HEADER and");
}

// Message files and the logs lie in directories others write: neither a
// symbolic link nor a second hard link there may let the name stand for
// another file, and "at" never creates a file at the end of a link.
TEST_F(FileTest, OpenNoFollowRefusesLinksHardLinksAndWhatIsNoFile) {
  put("real.msg", "message");
  put("victim", "victim");
  // Where no link can be made, the link names are simply missing.
  const bool links = platform::testing::makeFileLink("victim", path("link.msg"));
  (void)platform::testing::makeFileLink("created-through-link", path("dangling.msg"));
  std::error_code hardLinkError;
  // The overload with an error code does not throw, so where hard links cannot be made only that
  // case is passed over.
  fs::create_hard_link(path("victim"), path("hard.msg"), hardLinkError);
  fs::create_directory(path("folder.msg"));
  struct tCase {
    const char* name;
    bool opens;
    int error;  // 0: any
    bool made;  // whether the case's entry could be made here
  };
  const tCase cases[] = {
      {"real.msg", true, 0, true},
      {"link.msg", false, platform::linkRefusedError, links},
      {"dangling.msg", false, 0, links},
      {"hard.msg", false, EMLINK, !hardLinkError},
      {"folder.msg", false, 0, true},
  };
  // One object serves all rounds. The close that ends each round also gives 0 after a refused
  // open, when there is nothing to close.
  tFile file;
  for (std::string_view mode : {"rb", "r+b", "at"}) {
    for (const tCase& c : cases) {
      SCOPED_TRACE(std::string(mode) + " " + c.name);
      if (!c.made) continue;
      EXPECT_EQ(file.openNoFollow(path(c.name), mode), c.opens);
      if (!c.opens && c.error != 0) {
        EXPECT_EQ(platform::lastErrorNumber(), c.error);
      }
      // Only real.msg opens, and one mode of the three writes, so the file ends as "message" with
      // a single "!".
      if (c.opens && mode == "at") {
        EXPECT_TRUE(file.write("!"));
      }
      EXPECT_EQ(file.close(), 0);
    }
  }
  EXPECT_EQ(get("real.msg"), "message!");
  EXPECT_EQ(get("victim"), "victim");
  EXPECT_FALSE(fs::exists(path("created-through-link")));
  // Missing files are created by "at" only.
  EXPECT_FALSE(file.openNoFollow(path("missing.msg"), "rb"));
  ASSERT_TRUE(file.openNoFollow(path("new.log"), "at"));
  EXPECT_TRUE(file.write("line\n"));
  EXPECT_EQ(file.close(), 0);
  EXPECT_EQ(get("new.log"), "line" + std::string(platform::textLineEnd));
}

TEST_F(FileTest, OpenFailures) {
  tFile file;
  // These modes need an existing file, unlike "wt", "at" and "wb", which create one.
  for (std::string_view mode : {"rt", "rb", "r+b"}) {
    EXPECT_FALSE(file.open(path("missing"), mode)) << mode;
    EXPECT_EQ(platform::lastErrorNumber(), ENOENT) << mode;
    EXPECT_FALSE(file.isOpen());
  }
  // A bare "w" names neither text nor binary and is refused as a wrong argument.
  EXPECT_FALSE(file.open(path("missing"), "w"));
  EXPECT_EQ(platform::lastErrorNumber(), EINVAL);
  // "wb" creates the file, but not the directories above it.
  EXPECT_FALSE(file.open(path("no/such/dir/file"), "wb"));
  // A directory is no file, whatever the mode.
  fs::create_directory(path("folder"));
  // On POSIX a plain open for reading accepts a directory and only the first read fails; here the
  // refusal must come from open, with the same error in each mode.
  for (std::string_view mode : {"rt", "rb", "r+b", "wt", "at"}) {
    EXPECT_FALSE(file.open(path("folder"), mode)) << mode;
    EXPECT_EQ(platform::lastErrorNumber(), EISDIR) << mode;
    EXPECT_FALSE(file.isOpen()) << mode;
  }
  EXPECT_EQ(platform::errorText(ENOENT), std::strerror(ENOENT));

  // A stream that is not open reads, writes and closes as nothing.
  char byte = 0;
  std::string line;
  EXPECT_EQ(file.read(&byte, 1), 0u);
  EXPECT_FALSE(file.readLine(line, 10));
  EXPECT_FALSE(file.write("x"));
  EXPECT_FALSE(file.seek(0));
  EXPECT_FALSE(file.flush());
  EXPECT_FALSE(file.size().has_value());
  // Closing nothing counts as success, so a caller need not ask isOpen first.
  EXPECT_EQ(file.close(), 0);
}

// Asked without opening anything, as the configuration check asks; the
// read-only file is asked as a user it binds.
TEST_F(FileTest, WriteAccessIsToldWithoutWriting) {
  put("plain", "text");
  put("read-only", "text");
  fs::permissions(path("read-only"), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  fs::create_directory(path("folder"));
  // The directory is handed over so that "missing" could be created in it, and "plain" so that it
  // can be written.
  ASSERT_TRUE(platform::testing::giveToOrdinaryUser(dir_.string()));
  ASSERT_TRUE(platform::testing::giveToOrdinaryUser(path("plain")));
  struct tCase {
    const char* name;
    int error;
  };
  // A missing file gives 0 when its directory would let it be created; "nowhere/missing" has no
  // such directory and gives ENOENT.
  const tCase cases[] = {
      {"plain", 0},
      {"missing", 0},
      {"read-only", EACCES},
      {"folder", EISDIR},
      {"nowhere/missing", ENOENT},
  };
  // Taken after the setup, so that a file made merely by asking would show as a difference at the
  // end.
  const std::set<std::string> before = names();
  for (const tCase& c : cases) {
    const std::string target = path(c.name);
    // An empty result means that the change of user failed, which is kept apart from an answer of
    // 0.
    std::optional<int> error = platform::testing::runAsOrdinaryUser([&target] { return platform::writeAccessError(target); });
    ASSERT_TRUE(error.has_value()) << "could not leave the root account";
    EXPECT_EQ(*error, c.error) << c.name;
  }
  // This check takes the directory itself, not the name of a file to be made in it.
  EXPECT_EQ(platform::createAccessError(path("folder")), 0);
  EXPECT_EQ(platform::createAccessError(path("nowhere")), ENOENT);
  EXPECT_EQ(names(), before);
  EXPECT_EQ(get("plain"), "text");
}

TEST_F(FileTest, MovedStreamKeepsTheFile) {
  tFile first;
  ASSERT_TRUE(first.open(path("moved"), "wt"));
  tFile second(std::move(first));
  // The source must know that it holds no file any more, or its destructor would close the one
  // that was handed on.
  EXPECT_FALSE(first.isOpen());
  EXPECT_TRUE(second.write("a\n"));
  tFile third;
  third = std::move(second);
  // The position travels along too: "b" lands after "a", though the stream has changed owner
  // twice.
  EXPECT_TRUE(third.write("b\n"));
  EXPECT_EQ(third.close(), 0);
  EXPECT_EQ(platform::testing::readBackText(get("moved")), "a\nb\n");
}

TEST_F(FileTest, RemoveFile) {
  put("routes.bak", "x");
  EXPECT_TRUE(platform::removeFile(path("routes.bak")));
  EXPECT_FALSE(fs::exists(path("routes.bak")));
  // Removing a name that is already gone is reported as a failure.
  EXPECT_FALSE(platform::removeFile(path("routes.bak")));
}

TEST_F(FileTest, CloseReportsAFailedFlush) {
  // Both sizes exceed the limit of 100 bytes. The body answers with a number, 1 for a failed open
  // and 2 for a wrong close result, because a failed check in a child process would not count in
  // this one.
  std::optional<int> result = withFileSizeLimit(
      100,
      [](const std::string& target) {
        // A small write fails only when the buffer is flushed, a large one
        // at once; close reports both.
        for (std::size_t size : {std::size_t{1000}, std::size_t{100000}}) {
          tFile file;
          if (!file.open(target, "wb")) return 1;
          (void)file.write(std::string(size, 'x'));
          // The result of write was dropped on purpose: close must also remember a failure from
          // before its own flush.
          if (file.close() != EFBIG) return 2;
        }
        return 0;
      },
      path("big"));
  if (!result) GTEST_SKIP() << platform::testing::whyNoChildProcess();
  EXPECT_EQ(result, 0);
}

// Messages go to the error stream only after the standard output has been
// flushed, so a capture of both keeps the order of events.
TEST(Streams, ErrorMessagesKeepTheirPlaceAfterTheOutput) {
  platform::testing::tChildSetup setup;
  // With a capture for each stream, the order between them could not be seen.
  setup.mergeStreams = true;
  std::optional<platform::testing::tChildResult> result = platform::testing::runInChild(setup, [] {
    platform::printOutput("banner\n");
    // "banner" may still sit in the output buffer here and would come out after this message if it
    // were not flushed first.
    platform::printError("Can not find configuration file\n");
    platform::printOutput("report\n");
    platform::printError("last\n");
    platform::standardOutput().flush();
    return 0;
  });
  if (!result) GTEST_SKIP() << platform::testing::whyNoChildProcess();
  EXPECT_EQ(result->output, "banner\nCan not find configuration file\nreport\nlast\n");
}

}  // namespace

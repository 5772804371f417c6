// Replacements: the new content in place of the old in one step, or the
// old content left whole; copies beside a pinned file; links on the way.

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "platform/platform.h"
#include "platform/platform_rules.h"
#include "platform/scratch_dir_fixture.h"
#include "platform/test_platform.h"

namespace fs = std::filesystem;
using platform::tFile;
using platform::tReplacement;

namespace {

// Each test puts files into a directory, takes a tReplacement through begin, write and commit, and
// then checks both the content and the full set of names there. The set of names matters as much
// as the content, since a temporary file left behind shows up only as an extra name. Other tests
// end a replacement by abandon, by destruction or by a refused begin, and expect the target as it
// was. Tests that need links, owners, a FIFO or a size limit skip, or leave that part out, where
// the system cannot provide them.
class ReplacementTest : public tScratchDirTest {};

TEST_F(ReplacementTest, ReplacementCommitReplacesTheContent) {
  // The mode is 0640, which neither mkstemp's own 0600 nor the 0644 of a common umask would give,
  // so finding it after the commit shows that it was copied from the old file.
  put("routes.db", "old database");
  const fs::perms mode = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read;
  fs::permissions(path("routes.db"), mode);
  {
    tReplacement replacement;
    ASSERT_TRUE(replacement.begin(path("routes.db")));
    EXPECT_TRUE(replacement.file().write("new"));
    EXPECT_EQ(get("routes.db"), "old database") << "the target stays whole until commit";
    EXPECT_EQ(replacement.commit(), 0);
  }
  EXPECT_EQ(get("routes.db"), "new");
  EXPECT_EQ(names(), std::set<std::string>{"routes.db"}) << "no temporary file is left";
  // Only POSIX has mode bits for the target to keep.
  if (platform::testing::isPosix()) {
    EXPECT_EQ(fs::status(path("routes.db")).permissions(), mode) << "the target keeps its permissions";
  }
}

TEST_F(ReplacementTest, ReplacementKeepsTheOwnerWhereAllowed) {
  if (!platform::testing::isPosix()) GTEST_SKIP() << "owners: " << platform::testing::notPosixReason();
  if (!platform::testing::runsAsRoot()) GTEST_SKIP() << "only root can give a file to another user";
  put("routes.db", "old");
  // The temporary file is created by root here, so the target ends up with the ordinary user only
  // if the owner was carried over before the move.
  ASSERT_TRUE(platform::testing::giveToOrdinaryUser(path("routes.db")));
  tReplacement replacement;
  ASSERT_TRUE(replacement.begin(path("routes.db")));
  EXPECT_TRUE(replacement.file().write("new"));
  EXPECT_EQ(replacement.commit(), 0);
  EXPECT_TRUE(platform::testing::ownedByOrdinaryUser(path("routes.db")));
}

TEST_F(ReplacementTest, ReplacementCreatesAMissingTarget) {
  tReplacement replacement;
  ASSERT_TRUE(replacement.begin(path("routes.db")));
  // The length is given because a plain literal would end at the NUL: four letters and the NUL
  // make 5 bytes, and all of them must arrive.
  EXPECT_TRUE(replacement.file().write(std::string_view("Trnw\0", 5)));
  EXPECT_EQ(replacement.commit(), 0);
  EXPECT_EQ(get("routes.db"), std::string("Trnw\0", 5));
  EXPECT_EQ(names(), std::set<std::string>{"routes.db"});
  // The first commit moved the temporary file away, so a second has nothing to put in place and
  // must report an error, whichever number that is.
  EXPECT_NE(replacement.commit(), 0) << "a replacement commits once";
}

TEST_F(ReplacementTest, ReplacementAbandonedLeavesTheTarget) {
  // 3 letters, CR, LF, NUL and 8 letters make 14 bytes; without the length the string would stop
  // after the first 5.
  const std::string old("old\r\n\0database", 14);
  put("routes.db", old);
  {
    tReplacement replacement;
    ASSERT_TRUE(replacement.begin(path("routes.db")));
    EXPECT_TRUE(replacement.file().write("half written"));
    EXPECT_EQ(names().size(), 2u) << "the temporary file lies beside the target";
    replacement.abandon();
  }
  EXPECT_EQ(get("routes.db"), old);
  EXPECT_EQ(names(), std::set<std::string>{"routes.db"});

  {
    tReplacement dropped;
    ASSERT_TRUE(dropped.begin(path("routes.db")));
    EXPECT_TRUE(dropped.file().write("never committed"));
  }
  EXPECT_EQ(get("routes.db"), old) << "destruction without commit abandons";
  EXPECT_EQ(names(), std::set<std::string>{"routes.db"});
}

// The copy kept beside a pinned file replaces the entry it is named as,
// whatever another user planted there, and is named as the pinned file's
// own temporary files are, so their clean-up takes a killed run's too.
TEST_F(ReplacementTest, ACopyBesideAPinnedFileReplacesItsOwnEntry) {
  put("routes.db", "database");
  put("victim", "not to be written");
  platform::tPinnedFile pinned;
  pinned.pin(path("routes.db"));
  // The test goes on when no link can be made: the .bak entry is then simply missing, and the
  // checks below hold either way.
  const bool links = platform::testing::makeFileLink(path("victim"), path("routes.db.bak"));
  tReplacement copy;
  ASSERT_TRUE(copy.beginBeside(pinned, ".bak"));
  EXPECT_TRUE(copy.file().write("copy"));
  EXPECT_EQ(copy.commit(), 0);
  EXPECT_EQ(get("routes.db.bak"), "copy");
  // The move replaces the directory entry, so the planted link is gone and a file of its own
  // stands there.
  EXPECT_FALSE(platform::testing::linkTarget(path("routes.db.bak")));
  EXPECT_EQ(get("victim"), "not to be written");
  EXPECT_EQ(get("routes.db"), "database");
  if (!links) std::cout << "no link planted: " << platform::testing::whyNoLinks() << "\n";

  // The same object begins again after its commit, this time over the regular file that the first
  // round left.
  ASSERT_TRUE(copy.beginBeside(pinned, ".bak"));
  const std::set<std::string> during = names();
  // The four are routes.db, routes.db.bak, victim and the temporary file.
  EXPECT_EQ(during.size(), 4u) << "the temporary file lies beside the others";
  // A living copy's temporary is held, so what a killed copy leaves is put
  // under the same name once it is gone.
  copy.abandon();
  // Only the abandoned temporary file is missing from the directory now, so the loop recreates
  // just that name, with the prefix and length that the clean-up looks for.
  for (const std::string& name : during) {
    if (!fs::exists(path(name))) put(name, "left by a killed copy");
  }
  EXPECT_EQ(names(), during);
  // The path given is the pinned file's, not the copy's: the leftover is found because its name
  // was built from routes.db.
  platform::removeStaleReplacements(path("routes.db"));
  EXPECT_EQ(names(), (std::set<std::string>{"routes.db", "routes.db.bak", "victim"}));

  // Once the pinned path leads to another file, nothing is begun.
  fs::rename(path("routes.db"), path("routes.old"));
  // The first file lives on as routes.old, so its file number cannot be reused for this one, and
  // the identity noted by the pin is sure to differ.
  put("routes.db", "swapped in");
  EXPECT_FALSE(copy.beginBeside(pinned, ".bak"));
  EXPECT_EQ(get("routes.db.bak"), "copy");
}

TEST_F(ReplacementTest, ACopyBesideAPinnedFileTakesItsOwnerAndMode) {
  if (!platform::testing::isPosix()) GTEST_SKIP() << "owners: " << platform::testing::notPosixReason();
  if (!platform::testing::runsAsRoot()) GTEST_SKIP() << "only root can give a file to another user";
  put("routes.db", "database");
  fs::permissions(path("routes.db"), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  ASSERT_TRUE(platform::testing::giveToOrdinaryUser(path("routes.db")));
  // An older copy with an owner and mode of its own must not pass them on; the new one takes those
  // of routes.db.
  put("routes.db.bak", "older copy");
  platform::tPinnedFile pinned;
  pinned.pin(path("routes.db"));
  tReplacement copy;
  ASSERT_TRUE(copy.beginBeside(pinned, ".bak"));
  // Nothing is written, since owner and mode are set when the temporary file is created; an empty
  // copy is enough.
  EXPECT_EQ(copy.commit(), 0);
  EXPECT_TRUE(platform::testing::ownedByOrdinaryUser(path("routes.db.bak")));
  EXPECT_EQ(fs::status(path("routes.db.bak")).permissions(), fs::status(path("routes.db")).permissions());
}

TEST_F(ReplacementTest, ReplacementThroughASymbolicLinkKeepsTheLink) {
  fs::create_directory(dir_ / "real");
  put("real/routes.db", "old");
  if (!platform::testing::makeFileLink("real/routes.db", path("routes.db"))) GTEST_SKIP() << platform::testing::whyNoLinks();
  tReplacement replacement;
  ASSERT_TRUE(replacement.begin(path("routes.db")));
  EXPECT_TRUE(replacement.file().write("new"));
  EXPECT_EQ(replacement.commit(), 0);
  EXPECT_EQ(platform::testing::linkTarget(path("routes.db")), "real/routes.db");
  EXPECT_EQ(get("real/routes.db"), "new");
  EXPECT_EQ(names(), (std::set<std::string>{"real", "routes.db"}));
  std::set<std::string> real;
  // The temporary file was made beside the file the link leads to, so a leftover would lie in this
  // directory and not beside the link.
  for (const auto& entry : fs::directory_iterator(dir_ / "real")) real.insert(entry.path().filename().string());
  EXPECT_EQ(real, std::set<std::string>{"routes.db"});
}

TEST_F(ReplacementTest, ReplacementThroughADanglingLinkCreatesItsTarget) {
  // routes.db -> state/link.db -> routes.real, which does not exist yet.
  fs::create_directory(dir_ / "state");
  // Each link is read from its own directory, so "../routes.real" in state leads back to the top
  // directory.
  if (!platform::testing::makeFileLink("state/link.db", path("routes.db")) ||
      !platform::testing::makeFileLink("../routes.real", path("state/link.db"))) {
    GTEST_SKIP() << platform::testing::whyNoLinks();
  }
  tReplacement replacement;
  ASSERT_TRUE(replacement.begin(path("routes.db")));
  EXPECT_TRUE(replacement.file().write("created"));
  EXPECT_EQ(replacement.commit(), 0);
  EXPECT_EQ(platform::testing::linkTarget(path("routes.db")), "state/link.db");
  EXPECT_EQ(platform::testing::linkTarget(path("state/link.db")), "../routes.real");
  EXPECT_EQ(get("routes.real"), "created");
}

TEST_F(ReplacementTest, ReplacementOfALongName) {
  if (!platform::testing::isPosix()) GTEST_SKIP() << "Windows's ANSI file services take paths of at most 259 bytes";
  // The temporary name takes only the first 200 bytes: 1 + 200 + 10 + 6 = 217 bytes. With all 255
  // it would be 272, more than the 255 that common file systems allow for a name.
  const std::string name(255, 'r');
  put(name, "old");
  tReplacement replacement;
  ASSERT_TRUE(replacement.begin(path(name)));
  EXPECT_TRUE(replacement.file().write("new"));
  EXPECT_EQ(replacement.commit(), 0);
  EXPECT_EQ(get(name), "new");
  EXPECT_EQ(names(), std::set<std::string>{name});
}

TEST_F(ReplacementTest, ReplacementRefusesWhatCannotBeReplaced) {
  fs::create_directory(dir_ / "routes.db");
  tReplacement onDirectory;
  EXPECT_FALSE(onDirectory.begin(path("routes.db")));
  EXPECT_EQ(platform::lastErrorNumber(), EISDIR);
  tReplacement inMissingDirectory;
  EXPECT_FALSE(inMissingDirectory.begin(path("missing/routes.db")));
  tReplacement empty;
  EXPECT_FALSE(empty.begin(""));
  // A begin that failed leaves nothing to commit, and commit must say so rather than return 0.
  EXPECT_NE(empty.commit(), 0);
  EXPECT_EQ(names(), std::set<std::string>{"routes.db"});
  // A special file is no file to replace: a page named /dev/null would
  // otherwise take the device's place.
  if (!platform::testing::makeFifo(path("page.html"))) return;
  // A FIFO is no link, so both ways of treating links must come to the same refusal, before any
  // temporary file is made.
  for (platform::tLinks links : {platform::tLinks::followed, platform::tLinks::refused}) {
    tReplacement onFifo;
    EXPECT_FALSE(onFifo.begin(path("page.html"), links));
    EXPECT_EQ(platform::lastErrorNumber(), EINVAL);
  }
  EXPECT_TRUE(fs::is_fifo(dir_ / "page.html"));
  EXPECT_EQ(names(), (std::set<std::string>{"routes.db", "page.html"}));
}

TEST_F(ReplacementTest, ReplacementThatCannotBeWrittenLeavesTheTarget) {
  const std::string old(500, 'o');
  put("routes.db", old);
  // The limit of 1000 bytes lies above the 500 of the old file and below both sizes tried. The
  // function answers with a number: 1 when begin fails, 2 when commit gives anything but EFBIG, 0
  // when both sizes pass.
  std::optional<int> result = withFileSizeLimit(
      1000,
      [](const std::string& target) {
        // Whether the write fails at once or only when the buffer reaches
        // the disk, the commit must not put a short file in place.
        for (std::size_t size : {std::size_t{2000}, std::size_t{100000}}) {
          tReplacement replacement;
          if (!replacement.begin(target)) return 1;
          (void)replacement.file().write(std::string(size, 'n'));
          // The result of the write is ignored, so commit alone has to report the failure, even
          // one that happened in an earlier write.
          if (replacement.commit() != EFBIG) return 2;
        }
        return 0;
      },
      path("routes.db"));
  if (!result) GTEST_SKIP() << platform::testing::whyNoChildProcess();
  EXPECT_EQ(result, 0);
  EXPECT_EQ(get("routes.db"), old);
  EXPECT_EQ(names(), std::set<std::string>{"routes.db"});
}

}  // namespace

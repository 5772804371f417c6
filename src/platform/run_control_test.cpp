// Locks, pinned files, leftovers of killed saves, and opens that must not
// wait or take what is no regular file.

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "platform/platform.h"
#include "platform/scratch_dir_fixture.h"
#include "platform/test_platform.h"

namespace fs = std::filesystem;
using platform::tFile;
using platform::tPinnedFile;
using platform::tReplacement;
using platform::tRunLock;

namespace {

using RunControlTest = tScratchDirTest;

// The old text is read between openReport and discardContent because a truncating open would show
// only there. Were the discard to leave the old bytes, writing "new" and its line end over the
// first four would leave " report" behind them.
TEST_F(RunControlTest, TheReportFileKeepsItsContentUntilItIsDiscarded) {
  put("report", "last report\n");
  tFile report;
  ASSERT_TRUE(report.openReport(path("report")));
  EXPECT_EQ(get("report"), "last report\n");
  EXPECT_TRUE(report.discardContent());
  EXPECT_TRUE(report.write("new\n"));
  EXPECT_EQ(report.close(), 0);
  EXPECT_EQ(platform::testing::readBackText(get("report")), "new\n");
}

// An untouched file must give equal stamps, and a change of either part alone must make them
// differ.
TEST_F(RunControlTest, AStampChangesWithSizeAndModificationTime) {
  put("message", "first");
  tFile file;
  ASSERT_TRUE(file.open(path("message"), "r+b"));
  std::optional<platform::tFileStamp> before = file.stamp();
  ASSERT_TRUE(before.has_value());
  EXPECT_EQ(before->size, 5u);
  // This holds only when both values count nanoseconds from the same epoch.
  EXPECT_LE(before->modifiedNanoseconds, platform::currentNanoseconds());
  EXPECT_EQ(file.stamp(), before);
  // Set five seconds back instead of to the present, so the change shows even where the file
  // system keeps coarse times.
  fs::last_write_time(path("message"), fs::file_time_type::clock::now() - std::chrono::seconds(5));
  EXPECT_NE(file.stamp(), before);
  // "first" fills offsets 0 to 4, so a byte written at 5 extends the file to six. The flush comes
  // before the stamp so that the byte has reached the file.
  EXPECT_TRUE(file.seek(5) && file.write("!") && file.flush());
  EXPECT_EQ(file.stamp()->size, 6u);
}

// Two lock objects in one process stand in for two runs. They conflict because each opens the file
// anew, and the lock belongs to that opening, not to the process.
TEST_F(RunControlTest, ALockIsExclusiveUntilItsHolderLetsGo) {
  fs::create_directory(path("netmail"));
  struct tTarget {
    const char* what;
    std::function<tRunLock::tResult(tRunLock&)> lock;
  };
  // A wait of 0 seconds makes a held lock give busy after the first try, so the test never sleeps.
  const tTarget targets[] = {
      {"file", [this](tRunLock& lock) { return lock.lockFile(path("routes.dat.lock"), 0); }},
      {"directory", [this](tRunLock& lock) { return lock.lockDirectory(path("netmail"), 0); }},
  };
  for (const tTarget& target : targets) {
    SCOPED_TRACE(target.what);
    // Held by pointer so that reset() can run the destructor, which closes the descriptor and with
    // it drops the lock.
    auto first = std::make_unique<tRunLock>();
    ASSERT_EQ(target.lock(*first), tRunLock::tResult::locked);
    tRunLock second;
    EXPECT_EQ(target.lock(second), tRunLock::tResult::busy);
    first.reset();
    // The busy attempt closed its own descriptor and stored nothing, so the same object can try
    // again.
    EXPECT_EQ(target.lock(second), tRunLock::tResult::locked);
  }
  // Letting go only closes the file. The lock file itself stays for the next run.
  EXPECT_TRUE(fs::is_regular_file(path("routes.dat.lock")));
  // A directory is locked through a file in it that no scan takes for a
  // message.
  EXPECT_TRUE(fs::is_regular_file(path("netmail/tarnwick.lck")));
  // A missing parent makes lockFile fail, while lockDirectory reports a missing directory as
  // unreachable, so callers can tell the two apart.
  tRunLock nowhere;
  EXPECT_EQ(nowhere.lockFile(path("no/such/dir/routes.dat.lock"), 0), tRunLock::tResult::failed);
  EXPECT_EQ(nowhere.lockDirectory(path("missing"), 0), tRunLock::tResult::unreachable);
}

TEST_F(RunControlTest, APinnedFileIsReplacedOnlyWhereItWasFound) {
  put("real.dat", "routes");
  put("victim", "not a database");
  if (!platform::testing::makeFileLink(path("real.dat"), path("routes.dat"))) {
    GTEST_SKIP() << platform::testing::whyNoLinks();
  }
  tPinnedFile pinned;
  pinned.pin(path("routes.dat"));
  // Compared with the canonical path, since the scratch directory may itself be reached through a
  // link.
  EXPECT_EQ(pinned.resolved(), fs::canonical(path("real.dat")).string());
  EXPECT_TRUE(pinned.unchanged());

  // Swapped between the start of the replacement and its commit.
  tReplacement replacement;
  ASSERT_TRUE(replacement.begin(pinned));
  EXPECT_TRUE(replacement.file().write("new routes"));
  fs::remove(path("routes.dat"));
  ASSERT_TRUE(platform::testing::makeFileLink(path("victim"), path("routes.dat")));
  EXPECT_FALSE(pinned.unchanged());
  // commit gives zero on success. Here the link leads elsewhere by now, so it must refuse and
  // leave both the old target and the new one as they were.
  EXPECT_NE(replacement.commit(), 0);
  EXPECT_EQ(get("victim"), "not a database");
  EXPECT_EQ(get("real.dat"), "routes");
  // The pin still describes the first target, so a fresh replacement is refused at its start
  // already.
  tReplacement later;
  EXPECT_FALSE(later.begin(pinned));
}

TEST_F(RunControlTest, APinnedFileKnowsTheFileItsEntryHolds) {
  put("real.dat", "routes");
  put("victim", "not a database");
  tReplacement replacement;
  // The same entry holding another file counts as changed too.
  tPinnedFile plain;
  plain.pin(path("real.dat"));
  // The path resolves to the same name as before, so comparing paths alone would miss this swap.
  fs::rename(path("victim"), path("real.dat"));
  EXPECT_FALSE(plain.unchanged());

  // A missing file stays pinned as missing until the run creates it.
  tPinnedFile fresh;
  fresh.pin(path("fresh.dat"));
  EXPECT_TRUE(fresh.unchanged());
  ASSERT_TRUE(replacement.begin(fresh));
  EXPECT_TRUE(replacement.file().write("created"));
  EXPECT_EQ(replacement.commit(), 0);
  // Even the run's own commit counts as a change. Without refresh() the pin would go on describing
  // a missing file.
  EXPECT_FALSE(fresh.unchanged());
  fresh.refresh();
  EXPECT_TRUE(fresh.unchanged());
  EXPECT_EQ(get("fresh.dat"), "created");
}

TEST_F(RunControlTest, LeftoversOfAKilledSaveAreRemovedAndNothingElse) {
  // A sysop's ".routes.dat.backup" has the length of a leftover's suffix
  // but not its marker.
  for (const char* name : {"routes.dat", ".routes.dat.tarnwick-Ab12Cd", ".routes.dat.tarnwick-zzzzzz",
                           ".routes.dat.tarnwick-toolong7", ".routes.dat.backup", ".routes.dat.lock",
                           ".other.dat.tarnwick-Ab12Cd", "routes.dat.lock"}) {
    put(name, "x");
  }
  // The name fits a leftover's pattern with its six last characters, but a directory is not
  // removed.
  fs::create_directory(path(".routes.dat.tarnwick-dir123"));
  platform::removeStaleReplacements(path("routes.dat"));
  std::set<std::string> left;
  for (const auto& entry : fs::directory_iterator(dir_)) left.insert(entry.path().filename().string());
  // Of the eight files just the two with the marker and six characters after it are gone.
  // "toolong7" has eight, and ".other.dat" belongs to another target.
  EXPECT_EQ(left, (std::set<std::string>{"routes.dat", ".routes.dat.tarnwick-toolong7", ".routes.dat.backup",
                                         ".routes.dat.lock", ".other.dat.tarnwick-Ab12Cd", "routes.dat.lock",
                                         ".routes.dat.tarnwick-dir123"}));
}

// Two pages may be written at once: the temporary file of one still being
// written is no leftover for the other, whose removal passes it over.
TEST_F(RunControlTest, TheTemporaryOfALivingReplacementIsNoLeftover) {
  put("index.html", "old page");
  tReplacement living;
  ASSERT_TRUE(living.begin(path("index.html"), platform::tLinks::refused));
  EXPECT_TRUE(living.file().write("new page"));
  // Planted after begin, so its disappearance is the work of the removal call below.
  put(".index.html.tarnwick-Ab12Cd", "left by a killed page");
  platform::removeStaleReplacements(path("index.html"), platform::tLinks::refused);
  std::set<std::string> left;
  for (const auto& entry : fs::directory_iterator(dir_)) left.insert(entry.path().filename().string());
  EXPECT_EQ(left.size(), 2u) << "the page and the living temporary";
  EXPECT_EQ(left.count(".index.html.tarnwick-Ab12Cd"), 0u);
  // The commit needs the temporary file, so its success shows that the removal spared it.
  EXPECT_EQ(living.commit(), 0);
  EXPECT_EQ(get("index.html"), "new page");
}

}  // namespace

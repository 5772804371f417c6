// Who owns and who may open what a run creates: lock files only the node's
// own users can hold, and files made by a run as root handed to the owner
// of their directory, so that the node's user is never locked out.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <functional>
#include <string>

#include "platform/platform.h"
#include "platform/scratch_dir_fixture.h"
#include "platform/test_platform.h"

namespace fs = std::filesystem;
using platform::tRunLock;

namespace {

struct stat statusOf(const std::string& path) {
  struct stat status {};
  EXPECT_EQ(lstat(path.c_str(), &status), 0) << path;
  return status;
}

// Mode bits as a test states them.
unsigned modeOf(const std::string& path) { return statusOf(path).st_mode & 07777; }

class OwnershipTest : public tScratchDirTest {
 protected:
  void SetUp() override {
    tScratchDirTest::SetUp();
    previousMask_ = umask(022);
    // The node's tree belongs to its own user; a run as root works in it.
    fs::permissions(dir_, fs::perms(0755));
    ASSERT_TRUE(platform::testing::giveToOrdinaryUser(dir_.string()));
  }
  void TearDown() override {
    umask(previousMask_);
    tScratchDirTest::TearDown();
  }

  mode_t previousMask_ = 0;
};

// Each lock, and the file it takes in the directory.
struct tLockTarget {
  const char* what;
  const char* lockFile;
  std::function<tRunLock::tResult(tRunLock&, const std::string& dir)> lock;
};
const tLockTarget lockTargets[] = {
    {"database", "routes.dat.lock",
     [](tRunLock& lock, const std::string& dir) { return lock.lockFile(dir + "/routes.dat.lock", 0); }},
    {"netmail directory", "tarnwick.lck",
     [](tRunLock& lock, const std::string& dir) { return lock.lockDirectory(dir, 0); }},
};

// What stands at the lock file's place before the run: only a file of
// the node's, closed to others, is taken; nothing planted there is
// followed, changed or locked.
TEST_F(OwnershipTest, ALockFileIsARegularFileOfTheNodesClosedToOthers) {
  struct tCase {
    const char* what;
    std::function<void(const std::string& lockPath, const std::string& victim)> plant;
    bool locked;
  };
  const tCase cases[] = {
      {"nothing: created", [](const std::string&, const std::string&) {}, true},
      {"a file an earlier version left open to others",
       [](const std::string& lockPath, const std::string&) {
         ASSERT_EQ(::close(::open(lockPath.c_str(), O_CREAT | O_WRONLY, 0644)), 0);
         ASSERT_EQ(chmod(lockPath.c_str(), 0644), 0);
       },
       true},
      {"a symbolic link to another file",
       [](const std::string& lockPath, const std::string& victim) { ASSERT_EQ(symlink(victim.c_str(), lockPath.c_str()), 0); },
       false},
      {"a second name of another file",
       [](const std::string& lockPath, const std::string& victim) { ASSERT_EQ(link(victim.c_str(), lockPath.c_str()), 0); },
       false},
      {"a FIFO", [](const std::string& lockPath, const std::string&) { ASSERT_EQ(mkfifo(lockPath.c_str(), 0666), 0); },
       false},
  };
  for (const tLockTarget& target : lockTargets) {
    for (const tCase& c : cases) {
      SCOPED_TRACE(std::string(target.what) + ": " + c.what);
      const std::string node = path(std::string("node-") + target.lockFile);
      fs::create_directory(node);
      ASSERT_TRUE(platform::testing::giveToOrdinaryUser(node));
      const std::string lockPath = node + "/" + target.lockFile;
      const std::string victim = path("victim");
      put("victim", "someone else's\n");
      ASSERT_EQ(chmod(victim.c_str(), 0644), 0);
      c.plant(lockPath, victim);

      tRunLock lock;
      const tRunLock::tResult result = target.lock(lock, node);
      EXPECT_EQ(result, c.locked ? tRunLock::tResult::locked : tRunLock::tResult::failed);
      if (c.locked) {
        EXPECT_TRUE(S_ISREG(statusOf(lockPath).st_mode));
        EXPECT_EQ(modeOf(lockPath), 0640u) << "0660 less the umask 022";
        if (platform::testing::runsAsRoot()) {
          EXPECT_TRUE(platform::testing::ownedByOrdinaryUser(lockPath));
        }
      }
      EXPECT_EQ(get("victim"), "someone else's\n");
      EXPECT_EQ(modeOf(victim), 0644u);
      EXPECT_FALSE(platform::testing::ownedByOrdinaryUser(victim) && platform::testing::runsAsRoot());
      fs::remove_all(node);
      fs::remove(victim);
    }
  }
}

// After a run as root, a run as the node's user takes the same locks; a
// user who is not the node's cannot open the lock files to hold them; and
// a lock file that may only be read is still a lock.
TEST_F(OwnershipTest, TheNodesUserTakesTheLocksAnotherUserCannotHoldThem) {
  if (!platform::testing::runsAsRoot()) GTEST_SKIP() << "needs root to act as two users";
  const std::string node = dir_.string();
  const std::string closed = path("root-only");
  fs::create_directory(closed);
  for (const tLockTarget& target : lockTargets) {
    SCOPED_TRACE(target.what);
    {
      tRunLock asRoot;
      ASSERT_EQ(target.lock(asRoot, node), tRunLock::tResult::locked);
      tRunLock rootsOwn;
      ASSERT_EQ(target.lock(rootsOwn, closed), tRunLock::tResult::locked);
    }
    const std::optional<int> nodeUser = platform::testing::runAsOrdinaryUser([&] {
      tRunLock lock;
      return target.lock(lock, node) == tRunLock::tResult::locked ? 0 : 1;
    });
    ASSERT_TRUE(nodeUser.has_value());
    EXPECT_EQ(*nodeUser, 0) << "the node's user could not lock its own tree";
    const std::optional<int> stranger = platform::testing::runAsOrdinaryUser([&] {
      tRunLock lock;
      const tRunLock::tResult result = target.lock(lock, closed);
      return result == tRunLock::tResult::failed && errno == EACCES ? 0 : 1;
    });
    ASSERT_TRUE(stranger.has_value());
    EXPECT_EQ(*stranger, 0) << "a user not of the node could open root's lock file";

    // Only readable for the node's user: opened read-only, and locked.
    const std::string lockPath = node + "/" + target.lockFile;
    ASSERT_EQ(chmod(lockPath.c_str(), 0440), 0);
    const std::optional<int> reader = platform::testing::runAsOrdinaryUser([&] {
      tRunLock first;
      tRunLock second;
      if (target.lock(first, node) != tRunLock::tResult::locked) return 1;
      return target.lock(second, node) == tRunLock::tResult::busy ? 0 : 2;
    });
    ASSERT_TRUE(reader.has_value());
    EXPECT_EQ(*reader, 0) << "1: not locked, 2: the lock did not exclude";
  }
}

// A netmail directory the run may not make a file in, and that holds no
// lock file, is locked itself: such runs still exclude each other.
TEST_F(OwnershipTest, ADirectoryWithoutRoomForALockFileIsLockedItself) {
  if (!platform::testing::runsAsRoot()) GTEST_SKIP() << "needs root to leave a directory to a user who may not write it";
  const std::string closed = path("root-only");
  fs::create_directory(closed);
  const std::optional<int> nodeUser = platform::testing::runAsOrdinaryUser([&] {
    tRunLock first;
    tRunLock second;
    if (first.lockDirectory(closed, 0) != tRunLock::tResult::locked) return 1;
    return second.lockDirectory(closed, 0) == tRunLock::tResult::busy ? 0 : 2;
  });
  ASSERT_TRUE(nodeUser.has_value());
  EXPECT_EQ(*nodeUser, 0) << "1: not locked, 2: the lock did not exclude";
  EXPECT_FALSE(fs::exists(closed + "/tarnwick.lck"));
}

// A file planted with set-user-ID and set-group-ID bits, at a lock file's
// name or at a file the run replaces, never comes out of the run as a
// program that runs as its new owner: a stranger who filled it could then
// run it as root after root's run had handed it to the directory's owner.
TEST_F(OwnershipTest, NoSetIdBitSurvivesWhatTheRunTakesOrReplaces) {
  struct tTaker {
    const char* what;
    const char* name;
    std::function<bool(const std::string& node, const std::string& file)> take;
  };
  const tTaker takers[] = {
      {"database lock", "routes.dat.lock",
       [](const std::string&, const std::string& file) {
         tRunLock lock;
         return lock.lockFile(file, 0) == tRunLock::tResult::locked;
       }},
      {"netmail lock", "tarnwick.lck",
       [](const std::string& node, const std::string&) {
         tRunLock lock;
         return lock.lockDirectory(node, 0) == tRunLock::tResult::locked;
       }},
      {"replacement", "routes.dat",
       [](const std::string&, const std::string& file) {
         platform::tReplacement replacement;
         return replacement.begin(file) && replacement.file().write("new") && replacement.commit() == 0;
       }},
  };
  for (const tTaker& taker : takers) {
    SCOPED_TRACE(taker.what);
    const std::string file = path(taker.name);
    put(taker.name, "#!/bin/sh\n");
    ASSERT_EQ(chmod(file.c_str(), 06777), 0);
    ASSERT_TRUE(taker.take(dir_.string(), file));
    EXPECT_EQ(modeOf(file) & 07000u, 0u) << std::oct << modeOf(file);
    EXPECT_NE(modeOf(file) & 0700u, 0u) << "the owner's bits are kept";
    fs::remove(file);
  }
}

// A symbolic link is followed only when it is the run's own user's or
// root's: another user who can write the directory of the report, of the
// database or of any file the run opens by a path that follows links must
// not lead a run as root to a file of the system. The sysop's own link
// still leads where it points.
TEST_F(OwnershipTest, OnlyTheRunsOwnAndRootsLinksAreFollowed) {
  if (!platform::testing::runsAsRoot()) GTEST_SKIP() << "needs root to act as two users";
  struct tUse {
    const char* what;
    // Whether using the link reached the victim's file (or, for a missing
    // one, looked for it there).
    std::function<bool(const std::string& link, const std::string& victim)> reached;
  };
  const auto written = [](const std::string& victim) {
    std::ifstream in(victim, std::ios::binary);
    return fs::exists(victim) && std::string(std::istreambuf_iterator<char>(in), {}) != "secret\n";
  };
  const tUse uses[] = {
      {"report",
       [&](const std::string& link, const std::string& victim) {
         platform::tFile f;
         if (f.openReport(link)) (void)(f.discardContent() && f.write("report\n") && f.close() == 0);
         return written(victim);
       }},
      {"written stream",
       [&](const std::string& link, const std::string& victim) {
         platform::tFile f;
         if (f.open(link, "wt")) (void)(f.write("text\n") && f.close() == 0);
         return written(victim);
       }},
      {"read stream",
       [](const std::string& link, const std::string&) {
         platform::tFile f;
         std::string line;
         if (!f.open(link, "rb")) return platform::isMissingFileError(platform::lastErrorNumber());
         return f.readLine(line, 64) && line == "secret\n";
       }},
      {"pinned file",
       [](const std::string& link, const std::string& victim) {
         platform::tPinnedFile pinned;
         pinned.pin(link);
         return pinned.resolved() == fs::weakly_canonical(victim).string();
       }},
      {"replacement",
       [&](const std::string& link, const std::string& victim) {
         platform::tReplacement replacement;
         if (replacement.begin(link)) (void)(replacement.file().write("new") && replacement.commit() == 0);
         return written(victim);
       }},
  };
  const std::string closed = path("root-only");
  fs::create_directory(closed);
  fs::permissions(closed, fs::perms(0700));
  const std::string link = path("planted");
  for (const tUse& use : uses) {
    for (const char* target : {"victim", "missing"}) {
      for (const bool strangers : {true, false}) {
        SCOPED_TRACE(std::string(use.what) + (strangers ? ", another user's link to " : ", root's link to ") + target);
        const std::string victim = closed + "/" + target;
        if (std::string(target) == "victim") {
          std::ofstream(victim, std::ios::binary) << "secret\n";
          ASSERT_EQ(chmod(victim.c_str(), 0600), 0);
        }
        const auto plant = [&] { return symlink(victim.c_str(), link.c_str()) == 0 ? 0 : 1; };
        ASSERT_EQ(strangers ? platform::testing::runAsOrdinaryUser(plant) : std::optional<int>(plant()), 0);
        const bool reached = use.reached(link, victim) || (std::string(target) == "missing" && fs::exists(victim));
        EXPECT_EQ(reached, !strangers);
        std::error_code ignored;
        fs::remove(link, ignored);
        fs::remove(victim, ignored);
      }
    }
  }
}

// /dev/stdout leads through the process's own link in /proc, which names a
// pipe by no path ("pipe:[1234]"), as cron's standard output is: the report
// still reaches the pipe, also one that another user made (the pipeline of
// a sysop who runs the program as root).
TEST_F(OwnershipTest, TheReportReachesAPipeThroughTheProcessLink) {
  for (const bool strangers : {false, true}) {
    SCOPED_TRACE(strangers ? "another user's pipe" : "the run's own pipe");
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    if (strangers && (!platform::testing::runsAsRoot() || fchown(ends[1], 65534, 65534) != 0)) {
      ::close(ends[0]);
      ::close(ends[1]);
      GTEST_SKIP() << "needs root to give a pipe away";
    }
    platform::tFile report;
    EXPECT_TRUE(report.openReport("/proc/self/fd/" + std::to_string(ends[1])));
    EXPECT_TRUE(report.write("report\n"));
    EXPECT_EQ(report.close(), 0);
    ::close(ends[1]);
    char got[16] = {};
    EXPECT_EQ(::read(ends[0], got, sizeof got), 7);
    EXPECT_EQ(std::string(got), "report\n");
    ::close(ends[0]);
  }
}

// The report may go to a pipe, but not to a FIFO another user planted where
// it is written: that user could hold the run, and its locks, for ever by
// keeping the FIFO open and never reading. The run's own FIFO still takes
// the report; the check says the same as the open.
TEST_F(OwnershipTest, TheReportGoesToNoStrangersFifo) {
  if (!platform::testing::runsAsRoot()) GTEST_SKIP() << "needs root to act as two users";
  const std::string fifo = path("report.txt");
  for (const bool strangers : {true, false}) {
    SCOPED_TRACE(strangers ? "another user's FIFO" : "root's FIFO");
    const auto plant = [&] { return mkfifo(fifo.c_str(), 0666) == 0 ? 0 : 1; };
    ASSERT_EQ(strangers ? platform::testing::runAsOrdinaryUser(plant) : std::optional<int>(plant()), 0);
    // A reader holds it open and reads nothing.
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    platform::tFile report;
    EXPECT_EQ(report.openReport(fifo), !strangers);
    EXPECT_EQ(platform::writeAccessError(fifo, platform::tOpening::report), strangers ? EACCES : 0);
    EXPECT_EQ(report.close(), 0);
    ::close(reader);
    fs::remove(fifo);
  }
}

// Every file a run as root creates in the node's tree is the node's user's;
// one that existed keeps its owner.
TEST_F(OwnershipTest, WhatARunAsRootCreatesTakesTheOwnerOfItsDirectory) {
  if (!platform::testing::runsAsRoot()) GTEST_SKIP() << "only root may give a file away";
  struct tCreator {
    const char* what;
    std::function<bool(const std::string&)> create;
  };
  const tCreator creators[] = {
      {"appended stream", [](const std::string& file) { platform::tFile f; return f.open(file, "at") && f.close() == 0; }},
      {"written stream", [](const std::string& file) { platform::tFile f; return f.open(file, "wt") && f.close() == 0; }},
      {"report", [](const std::string& file) { platform::tFile f; return f.openReport(file) && f.close() == 0; }},
      {"appended log", [](const std::string& file) { platform::tAppendLog f; return f.open(file) && f.close() == 0; }},
      {"replacement",
       [](const std::string& file) {
         platform::tReplacement replacement;
         return replacement.begin(file) && replacement.file().write("new") && replacement.commit() == 0;
       }},
  };
  for (const tCreator& creator : creators) {
    SCOPED_TRACE(creator.what);
    const std::string created = path("created");
    ASSERT_TRUE(creator.create(created));
    EXPECT_TRUE(platform::testing::ownedByOrdinaryUser(created));
    EXPECT_EQ(modeOf(created), 0644u);
    fs::remove(created);

    put("existing", "");
    ASSERT_TRUE(creator.create(path("existing")));
    EXPECT_FALSE(platform::testing::ownedByOrdinaryUser(path("existing")));
    fs::remove(path("existing"));
  }
}

}  // namespace

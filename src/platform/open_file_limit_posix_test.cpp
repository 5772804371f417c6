/*
 * Checks the spare count and the raised soft limit against the process's real limits. The fixture
 * saves them before each test and restores them after. In this process the tests change only the
 * soft limit, so restoring it needs no privileges; the hard one is lowered in a forked child.
 */
#include "platform/open_file_limit.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The process's limit of open files, put back as it was after the test.
class OpenFileLimit : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved_), 0); }
  void TearDown() override { setrlimit(RLIMIT_NOFILE, &saved_); }

  static rlimit current() {
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    return limit;
  }
  static void setSoft(rlim_t soft) {
    rlimit limit = current();
    limit.rlim_cur = soft;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &limit), 0);
  }

  rlimit saved_{};
};

TEST_F(OpenFileLimit, RaisesTheSoftLimitAsFarAsTheFilesWantedNeed) {
  if (saved_.rlim_max != RLIM_INFINITY && saved_.rlim_max < 2000) GTEST_SKIP() << "hard limit below 2000";
  setSoft(300);
  // 1000 wanted plus 256 kept free makes 1256, the new soft limit.
  EXPECT_EQ(platform::spareOpenFiles(1000), 1000u);
  EXPECT_GE(current().rlim_cur, 1000u);
  EXPECT_LE(current().rlim_cur, 1300u);
}

TEST_F(OpenFileLimit, GivesWhatTheHardLimitLeavesWhenItIsLower) {
  if (saved_.rlim_max == RLIM_INFINITY || saved_.rlim_max < 300) GTEST_SKIP() << "no finite hard limit";
  setSoft(300);
  // More than the hard limit can give: at 1024, the soft limit ends there and 768 are spare.
  const std::size_t wanted = static_cast<std::size_t>(saved_.rlim_max) * 2;
  const std::size_t spare = platform::spareOpenFiles(wanted);
  EXPECT_EQ(current().rlim_cur, saved_.rlim_max);
  EXPECT_LT(spare, static_cast<std::size_t>(saved_.rlim_max));
  EXPECT_GT(spare, 0u);
}

// A hard limit cannot be raised again by a process without privileges:
// the low one is set in a child.
TEST_F(OpenFileLimit, GivesNoneWhereTheLimitLeavesNoRoom) {
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    rlimit low{100, 100};
    if (setrlimit(RLIMIT_NOFILE, &low) != 0) _exit(2);
    // 100 is within the 256 kept free, so 0 is due; _exit skips the exit handlers inherited from
    // the parent.
    _exit(platform::spareOpenFiles(50) == 0 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace

#include "platform/open_files.h"

#include <fcntl.h>
#include <cerrno>
#include <unistd.h>

#include <gtest/gtest.h>

#include <vector>

#include "platform/test_platform.h"

namespace {

// The count follows the files the process opens and closes, down to the
// last one it may open.
TEST(OpenFilesLeft, IsTheLimitLessTheFilesOpen) {
  platform::testing::tChildSetup setup;
  setup.openFilesHeadroom = 10;
  std::optional<platform::testing::tChildResult> child = platform::testing::runInChild(setup, [] {
    // What the child holds above its lowest free descriptor (the ends of
    // its pipes) takes room below the limit as well.
    const std::size_t atStart = platform::openFilesLeft();
    if (atStart == 0 || atStart > 10) return 1;
    std::vector<int> opened;
    for (int i = 0; i < 4 && opened.size() < atStart; ++i) opened.push_back(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    if (platform::openFilesLeft() != atStart - opened.size()) return 2;
    for (int descriptor : opened) ::close(descriptor);
    opened.clear();
    if (platform::openFilesLeft() != atStart) return 3;
    while (opened.size() < atStart) opened.push_back(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    if (platform::openFilesLeft() != 0) return 4;
    // None is left indeed.
    return ::open("/dev/null", O_RDONLY | O_CLOEXEC) == -1 && errno == EMFILE ? 0 : 5;
  });
  if (!child) GTEST_SKIP() << platform::testing::whyNoChildProcess();
  EXPECT_EQ(child->status, 0) << child->errors;
}

}  // namespace

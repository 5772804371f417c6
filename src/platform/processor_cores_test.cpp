#include "platform/processor_cores.h"

#include <gtest/gtest.h>

#include "platform/test_platform.h"

namespace {

// The count follows the mask the program is held to, not the machine: a
// run under "taskset -c 0" must see one processor.
TEST(PlatformProcessors, CountsTheProcessorsOfTheAffinityMask) {
  EXPECT_GE(platform::usableProcessors(), 1u);
  bool pinnedAny = false;
  for (std::size_t count : {1u, 2u, 3u}) {
    std::size_t seen = 0;
    if (!platform::testing::runPinned(count, [&] { seen = platform::usableProcessors(); })) continue;
    pinnedAny = true;
    EXPECT_EQ(seen, count) << "held to " << count;
  }
  if (!pinnedAny) GTEST_SKIP() << "this system does not hold a thread to chosen processors";
}

}  // namespace

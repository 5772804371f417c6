#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/platform.h"

namespace {

struct tRecorder : platform::tErrorListener {
  void heard(std::string_view text) override { texts.emplace_back(text); }
  std::vector<std::string> texts;
};

// Both ways of printing an error reach the innermost tap, and an inner tap
// hands the messages back to the outer one when it ends.
TEST(ErrorTap, ListenersHearErrorsWhileTheirTapLasts) {
  testing::internal::CaptureStderr();
  testing::internal::CaptureStdout();
  platform::printError("before any tap\n");
  tRecorder outer;
  {
    platform::tErrorTap outerTap(outer);
    platform::printError("one\n");
    platform::printOutput("no error\n");
    tRecorder inner;
    {
      platform::tErrorTap innerTap(inner);
      platform::printErrorOnOutput("two\n");
    }
    EXPECT_EQ(inner.texts, std::vector<std::string>{"two\n"});
    platform::printError("three\n");
  }
  platform::printError("after\n");
  platform::standardOutput().flush();
  std::string output = testing::internal::GetCapturedStdout();
  std::string errors = testing::internal::GetCapturedStderr();
  EXPECT_EQ(outer.texts, (std::vector<std::string>{"one\n", "three\n"}));
  EXPECT_EQ(output, "no error\ntwo\n");
  EXPECT_EQ(errors, "before any tap\none\nthree\nafter\n");
}

}  // namespace

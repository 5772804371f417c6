#pragma once
// Shared by the tests of the route views: the worked example tree and a
// way to catch what a view writes.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "platform/test_platform.h"
#include "routes/route_node.h"
#include "support/output_buffer.h"

namespace view_testing {

// 1998-04-04.
inline constexpr std::int32_t exampleDay = 2450907;

// The report's worked example: 2:5020/52 <- 2:5020/10 [AR] <- 2:463/68 <-
// 2:460/58.1, and 2:5030/1.
inline void buildWorkedExample(tRouteNode& root) {
  root.name = "2:5020/52";
  root.lastSeen = exampleDay - 100;
  tRouteNode* first = root.addChild("2:5020/10", exampleDay);
  first->markFlag('A', exampleDay - 1);
  first->markFlag('R', exampleDay);
  first->addChild("2:463/68", exampleDay)->addChild("2:460/58.1", exampleDay - 2);
  root.addChild("2:5030/1", exampleDay - 40);
}

// What write produced, read back from the file it went to.
inline std::string capture(const std::function<void(tOutputBuffer&)>& write) {
  const platform::testing::tScratchDirectory scratch("route_view_test.");
  const std::string path = (scratch.path() / "written").string();
  platform::tFile file;
  EXPECT_TRUE(file.open(path, "wb"));
  tOutputBuffer out(file);
  write(out);
  EXPECT_TRUE(out.finish());
  EXPECT_EQ(file.close(), 0);
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace view_testing

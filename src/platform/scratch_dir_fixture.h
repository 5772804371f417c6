#pragma once
// The platform tests' fixture: a fresh directory for each test, removed with
// everything in it afterwards, and small helpers to put and get files.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/test_platform.h"

class tScratchDirTest : public testing::Test {
 protected:
  std::string path(const std::string& name) const { return (dir_ / name).string(); }

  void put(const std::string& name, const std::string& content) const {
    std::ofstream out(path(name), std::ios::binary);
    out << content;
    ASSERT_TRUE(out.good());
  }

  std::string get(const std::string& name) const {
    std::ifstream in(path(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  platform::testing::tScratchDirectory scratch_{"tarnwick-file-"};
  const std::filesystem::path& dir_ = scratch_.path();
};

#pragma once
// The platform tests' fixture: a fresh directory for each test, removed with
// everything in it afterwards, and small helpers to put and get files.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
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

  // The names in the directory.
  std::set<std::string> names() const {
    std::set<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator(dir_)) found.insert(entry.path().filename().string());
    return found;
  }

  std::string get(const std::string& name) const {
    std::ifstream in(path(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  platform::testing::tScratchDirectory scratch_{"tarnwick-file-"};
  const std::filesystem::path& dir_ = scratch_.path();
};

// Runs body in a child process whose files may grow to at most limit bytes,
// so that writing past it fails with EFBIG. The child's exit status is
// body's result; none where the system has no such children.
inline std::optional<int> withFileSizeLimit(std::uint64_t limit, int (*body)(const std::string&), const std::string& argument) {
  platform::testing::tChildSetup setup;
  setup.fileSizeLimit = limit;
  std::optional<platform::testing::tChildResult> result =
      platform::testing::runInChild(setup, [&] { return body(argument); });
  if (!result) return std::nullopt;
  return result->status;
}

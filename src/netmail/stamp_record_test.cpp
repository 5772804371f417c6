#include "netmail/stamp_record.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/test_platform.h"

using namespace std::literals;
namespace fs = std::filesystem;

namespace {

void writeFile(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// What a run finds in a record left behind: the stamps it holds, whether it
// was damaged and what was said about it.
TEST(StampRecordTest, LoadsTheStampsAnUnfinishedRunLeft) {
  struct tCase {
    const char* what;
    std::string bytes;
    std::vector<std::string> held;
    std::vector<std::string> notHeld;
    std::string said;
  };
  const tCase cases[] = {
      {"local and universal stamps", "@20261225.173304\n@20261225.173305.UTC\n",
       {"@20261225.173304", "@20261225.173305.UTC"}, {"@20261225.173305"}, ""},
      {"lines ended as Windows writes text", "@20261225.173304\r\n", {"@20261225.173304"}, {}, ""},
      // A kill in the middle of a line's write: no message got that stamp.
      {"a last line cut short", "@20261225.173304\n@20261225.1733", {"@20261225.173304"},
       {"@20261225.1733", "@20261225.173305"}, ""},
      {"a line that is no stamp", "@20261225.173304 and more\n@2026122.1733045\n\n@20261225.173306\n",
       {"@20261225.173306"}, {"@20261225.173304"},
       "Stamp record [routes.dat.stamps] line 1 is no stamp; passed over\n"
       "Stamp record [routes.dat.stamps] line 2 is no stamp; passed over\n"
       "Stamp record [routes.dat.stamps] line 3 is no stamp; passed over\n"},
      {"an empty record", "", {}, {"@20261225.173304"}, ""},
  };
  for (const tCase& c : cases) {
    SCOPED_TRACE(c.what);
    platform::testing::tScratchDirectory dir("stamp_record_test.", true);
    writeFile("routes.dat.stamps", c.bytes);
    tStampRecord record;
    testing::internal::CaptureStderr();
    EXPECT_TRUE(record.load("routes.dat.stamps"));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.said);
    EXPECT_EQ(record.damaged(), !c.said.empty());
    EXPECT_EQ(record.holdsAny(), !c.held.empty());
    for (const std::string& stamp : c.held) EXPECT_TRUE(record.holds(stamp)) << stamp;
    for (const std::string& stamp : c.notHeld) EXPECT_FALSE(record.holds(stamp)) << stamp;
  }
}

// A record longer than any run leaves is read from its end, where the
// stamps whose routes are not saved yet stand, and is heard as damaged.
TEST(StampRecordTest, ARecordTooLongIsReadFromItsEnd) {
  platform::testing::tScratchDirectory dir("stamp_record_test.", true);
  std::string bytes = "@20261225.100000\n";
  while (bytes.size() <= (std::size_t{1} << 20)) bytes += "@20261225.110000\n";
  writeFile("routes.dat.stamps", bytes + "@20261225.120000\n");
  tStampRecord record;
  testing::internal::CaptureStderr();
  ASSERT_TRUE(record.load("routes.dat.stamps"));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Stamp record [routes.dat.stamps] is longer than 1048576 bytes; only its last ones are used\n");
  EXPECT_TRUE(record.damaged());
  EXPECT_TRUE(record.holds("@20261225.120000"));
  EXPECT_TRUE(record.holds("@20261225.110000"));
  EXPECT_FALSE(record.holds("@20261225.100000"));
}

TEST(StampRecordTest, AMissingRecordIsNoneAndOneThatCannotBeReadEndsTheLoad) {
  platform::testing::tScratchDirectory dir("stamp_record_test.", true);
  tStampRecord missing;
  EXPECT_TRUE(missing.load("routes.dat.stamps"));
  EXPECT_FALSE(missing.holdsAny());
  EXPECT_TRUE(missing.clear());

  // Only a regular file is read: not a directory, not through a link.
  fs::create_directory("dir.stamps");
  writeFile("real", "@20261225.173304\n");
  const bool linked = platform::testing::makeFileLink("real", "link.stamps");
  for (const char* name : {"dir.stamps", "link.stamps"}) {
    if (std::string(name) == "link.stamps" && !linked) continue;
    SCOPED_TRACE(name);
    tStampRecord record;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(record.load(name));
    EXPECT_EQ(testing::internal::GetCapturedStderr().rfind("Can not read stamp record ["s + name + "]: ", 0), 0u);
  }
}

// Each stamp goes in once, after what an earlier run left; the clear takes
// the record away with all of it.
TEST(StampRecordTest, NotesEachStampOnceAndClearRemovesTheRecord) {
  platform::testing::tScratchDirectory dir("stamp_record_test.", true);
  writeFile("routes.dat.stamps", "@20261225.173304\n");
  tStampRecord record;
  ASSERT_TRUE(record.load("routes.dat.stamps"));
  EXPECT_TRUE(record.note("@20261225.180000"));
  EXPECT_TRUE(record.note("@20261225.180000"));
  EXPECT_TRUE(record.note("@20261225.180001"));
  // Text: Windows ends the lines it adds with a carriage return too.
  std::string written = readFile("routes.dat.stamps");
  written.erase(std::remove(written.begin(), written.end(), '\r'), written.end());
  EXPECT_EQ(written, "@20261225.173304\n@20261225.180000\n@20261225.180001\n");
  // What was noted is this run's own: only what was loaded is looked up.
  EXPECT_FALSE(record.holds("@20261225.180000"));
  EXPECT_TRUE(record.clear());
  EXPECT_FALSE(fs::exists("routes.dat.stamps"));

  // After a line a kill cut short the next stamp starts a line of its own,
  // and the run after finds it.
  writeFile("routes.dat.stamps", "@20261225.173304\n@20261225.17");
  {
    tStampRecord cut;
    ASSERT_TRUE(cut.load("routes.dat.stamps"));
    EXPECT_TRUE(cut.note("@20261225.190000"));
  }
  tStampRecord afterCut;
  testing::internal::CaptureStderr();
  ASSERT_TRUE(afterCut.load("routes.dat.stamps"));
  testing::internal::GetCapturedStderr();
  EXPECT_TRUE(afterCut.holds("@20261225.190000"));
  EXPECT_TRUE(afterCut.holds("@20261225.173304"));
  EXPECT_TRUE(afterCut.clear());

  // A record is written through no link planted in its place.
  tStampRecord planted;
  ASSERT_TRUE(planted.load("routes.dat.stamps"));
  writeFile("victim", "");
  if (platform::testing::makeFileLink("victim", "routes.dat.stamps")) {
    testing::internal::CaptureStderr();
    EXPECT_FALSE(planted.note("@20261225.180002"));
    EXPECT_EQ(testing::internal::GetCapturedStderr().rfind("Can not write stamp record [routes.dat.stamps]: ", 0), 0u);
    EXPECT_EQ(readFile("victim"), "");
  }
}

}  // namespace

/*
 * Checks that each start adds one to the counter in the user's profile, and that a missing,
 * damaged, oversized or unwritable profile neither stops the program nor makes it print. The
 * fixture points the environment variables that choose the profile into a scratch directory, and a
 * test moves the profile by changing them before the update. Tests seed the file through the
 * profile functions or as raw text, run the update, then compare the decoded record or the file's
 * whole text. Where output or resource limits matter, the update runs in a forked child, which
 * inherits the environment but leaves the test process's streams and limits alone.
 */
#include "platform/run_record.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <string>

#include "platform/platform.h"
#include "platform/test_platform.h"

namespace fs = std::filesystem;

namespace {

using tRecord = std::array<unsigned char, 8>;

// Every test gets a scratch directory and a clean profile location; the
// variables that choose the profile are put back afterwards.
class RunRecord : public testing::Test {
 protected:
  // The old values are copied before the first change, because a pointer from getenv may not
  // outlive a change of the environment. An unset variable is kept as nullopt, apart from an empty
  // one, so that it can be unset again.
  void SetUp() override {
    for (const char* name : {"USER_INI", "XDG_STATE_HOME", "HOME"}) {
      const char* value = std::getenv(name);
      saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
    }
    std::string pattern = platform::testing::makeTemporaryDirectory("tarnwick-profile-");
    dir_ = pattern;
    // Only the path is chosen here. Neither the profile nor the home directory is created, so each
    // test starts without either.
    profile_ = (dir_ / "user.ini").string();
    platform::testing::setEnvironment("USER_INI", profile_);
    platform::testing::setEnvironment("XDG_STATE_HOME", std::nullopt);
    platform::testing::setEnvironment("HOME", (dir_ / "home").string());
  }

  void TearDown() override {
    for (const auto& [name, value] : saved_) {
      platform::testing::setEnvironment(name, value);
    }
    // With the error code overload a failed cleanup does not throw out of the teardown.
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }

  // Gives none for a missing value and for one shorter than eight bytes. A longer one would show
  // its first eight, since the query copies no more than the room given.
  static std::optional<tRecord> record() {
    tRecord bytes{};
    std::optional<std::size_t> found = platform::queryProfileData("Quorvale", "Tarnwick", bytes.data(), bytes.size());
    if (!found || *found != bytes.size()) return std::nullopt;
    return bytes;
  }

  // The expected bytes for a count, lowest byte first after the fixed words 0 and 3: runs(256) is
  // 00 00 03 00 00 01 00 00.
  static tRecord runs(std::uint32_t count) {
    return {0, 0, 3, 0, static_cast<unsigned char>(count), static_cast<unsigned char>(count >> 8),
            static_cast<unsigned char>(count >> 16), static_cast<unsigned char>(count >> 24)};
  }

  // Replaces the whole file at profile_, wherever USER_INI points by then. Binary mode keeps the
  // bytes as given.
  void put(const std::string& content) const {
    std::ofstream out(profile_, std::ios::binary);
    out << content;
  }

  // A missing file reads as an empty string, so this cannot tell it from an empty one.
  std::string get() const {
    std::ifstream in(profile_, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
  fs::path dir_;
  std::string profile_;
};

TEST_F(RunRecord, FirstStartWritesOneRun) {
  EXPECT_EQ(record(), std::nullopt);
  platform::updateRunRecord();
  EXPECT_EQ(record(), runs(1));
  // Spelled out in bytes once, so that a mistake in runs(), on which the other tests rely, cannot
  // hide.
  EXPECT_EQ(record(), (tRecord{0x00, 0x00, 0x03, 0x00, 0x01, 0x00, 0x00, 0x00}));
}

TEST_F(RunRecord, EveryStartCountsOne) {
  for (int i = 0; i < 10; ++i) platform::updateRunRecord();
  EXPECT_EQ(record(), runs(10));
}

// A stored 255 is FF 00 00 00 and must become 00 01 00 00. The highest count goes to 0, as
// unsigned 32-bit addition wraps.
TEST_F(RunRecord, CountCarriesAcrossBytesAndWrapsAround) {
  const std::vector<std::pair<std::uint32_t, std::uint32_t>> cases = {
      {255, 256}, {65535, 65536}, {0x00FFFFFF, 0x01000000}, {0xFFFFFFFF, 0}};
  for (const auto& [stored, next] : cases) {
    SCOPED_TRACE(stored);
    tRecord value = runs(stored);
    ASSERT_TRUE(platform::writeProfileData("Quorvale", "Tarnwick", value.data(), value.size()));
    platform::updateRunRecord();
    EXPECT_EQ(record(), runs(next));
  }
}

// Only the count is kept from what was stored; the first two words are
// written anew on every start.
TEST_F(RunRecord, LeadingWordsAreRewritten) {
  tRecord stored = {0xAA, 0xBB, 0xCC, 0xDD, 4, 0, 0, 0};
  ASSERT_TRUE(platform::writeProfileData("Quorvale", "Tarnwick", stored.data(), stored.size()));
  platform::updateRunRecord();
  EXPECT_EQ(record(), runs(5));
}

TEST_F(RunRecord, OtherProfileValuesAreKept) {
  // The length is given because the value starts with a zero byte. Tab and line end also separate
  // the fields and lines of the profile, so they must survive as content.
  const std::string other("\x00\n\t\xFF", 4);
  ASSERT_TRUE(platform::writeProfileData("Quorvale", "Other", other.data(), other.size()));
  // The same key under another application, and above another key under the same one: a value is
  // found by both names together.
  ASSERT_TRUE(platform::writeProfileData("Elsewhere", "Tarnwick", "x", 1));
  platform::updateRunRecord();
  platform::updateRunRecord();
  EXPECT_EQ(record(), runs(2));
  char buffer[8] = {};
  EXPECT_EQ(platform::queryProfileData("Quorvale", "Other", buffer, sizeof buffer), std::optional<std::size_t>(4));
  EXPECT_EQ(std::string(buffer, 4), other);
  EXPECT_EQ(platform::queryProfileData("Elsewhere", "Tarnwick", buffer, sizeof buffer),
            std::optional<std::size_t>(1));
  EXPECT_EQ(buffer[0], 'x');
}

TEST_F(RunRecord, ProfileValuesReadBackAtMostTheRoomGiven) {
  ASSERT_TRUE(platform::writeProfileData("App", "Key", "abcdef", 6));
  char buffer[4] = {};
  // The result is the number of bytes copied, 3, not the 6 that are stored.
  EXPECT_EQ(platform::queryProfileData("App", "Key", buffer, 3), std::optional<std::size_t>(3));
  EXPECT_EQ(std::string(buffer, 3), "abc");
  EXPECT_EQ(platform::queryProfileData("App", "key", buffer, 3), std::nullopt) << "names match exactly";
  EXPECT_EQ(platform::queryProfileData("Other", "Key", buffer, 3), std::nullopt);
  // A tab or line end in a name would break the line it is stored in, so such names are refused.
  EXPECT_FALSE(platform::writeProfileData("App\tX", "Key", "a", 1));
  EXPECT_FALSE(platform::writeProfileData("App", "Key\n", "a", 1));
  ASSERT_TRUE(platform::writeProfileData("App", "Empty", "", 0));
  // An empty value is present with length 0, which differs from the nullopt of a missing one.
  EXPECT_EQ(platform::queryProfileData("App", "Empty", buffer, 3), std::optional<std::size_t>(0));
}

// A damaged profile counts as one without the record: the start is counted
// from one and nothing breaks.
TEST_F(RunRecord, DamagedProfileIsNoRecord) {
  // The fixed seed gives the same noise on every run, so a failure can be repeated.
  std::mt19937 random(20240404);
  std::string noise;
  for (int i = 0; i < 20000; ++i) noise.push_back(static_cast<char>(random() & 0xFF));
  // The damaged record lines carry a count of 9 where it can be made out. Accepting one would give
  // 10 after the update, so a result of 1 shows that the line was passed over. The line that is
  // only cut off lacks nothing but its line end.
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"random bytes", noise},
      {"random bytes without line ends", [&] {
         std::string s = noise;
         for (char& c : s) if (c == '\n') c = 'n';
         return s;
       }()},
      {"not hexadecimal", "Quorvale\tTarnwick\tzz00030009000000\n"},
      {"odd digit count", "Quorvale\tTarnwick\t000003000900000\n"},
      {"cut off in the line", "Quorvale\tTarnwick\t0000030009000000"},
      {"no fields", "Quorvale Tarnwick 0000030009000000\n"},
      {"empty lines", "\n\n\n"},
      {"empty file", ""},
  };
  for (const auto& [name, content] : cases) {
    SCOPED_TRACE(name);
    // Each case overwrites the profile, so the record written for the one before does not carry
    // over.
    put(content);
    platform::updateRunRecord();
    EXPECT_EQ(record(), runs(1));
  }
}

// The profile may lie where others write (USER_INI, a shared HOME): one of
// more than a mebibyte is no profile of this program's. It is not read
// whole, which would hold the start for as long as a file of gigabytes
// takes, and not replaced by what could be read of it; the record is left.
TEST_F(RunRecord, OversizedProfileIsLeftAlone) {
  // A valid record with a count of 5. It stands first in both oversized files, so finding none
  // there shows that the size alone turned the file down.
  const std::string stored = "Quorvale\tTarnwick\t0000030005000000\n";
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"one line longer than the limit", stored + std::string(std::size_t{1} << 20, 'x')},
      {"many lines", stored + [] {
         // Adds lines of 13 bytes until the text passes 1048576 bytes, so that no single line is
         // long.
         std::string lines;
         while (lines.size() <= std::size_t{1} << 20) lines += "Other\tKey\t00\n";
         return lines;
       }()},
  };
  for (const auto& [name, content] : cases) {
    SCOPED_TRACE(name);
    put(content);
    EXPECT_EQ(record(), std::nullopt);
    platform::updateRunRecord();
    // The update must not write either: a profile rebuilt from a partial read would lose the other
    // lines.
    EXPECT_EQ(get(), content);
  }
  // Within the limit the same profile is read and kept.
  put(stored + "Other\tKey\t00\n");
  platform::updateRunRecord();
  EXPECT_EQ(record(), runs(6));
  // The whole text is compared: the count goes from 5 to 6 in its place, and the other line stays
  // after it.
  EXPECT_EQ(get(), "Quorvale\tTarnwick\t0000030006000000\nOther\tKey\t00\n");
}

// An empty USER_INI counts as unset, not as a file with an empty name.
TEST_F(RunRecord, EmptyUserIniFallsBackToTheStateDirectory) {
  platform::testing::setEnvironment("USER_INI", "");
  platform::testing::setEnvironment("XDG_STATE_HOME", (dir_ / "state").string());
  platform::updateRunRecord();
  EXPECT_TRUE(fs::is_regular_file(dir_ / "state" / "tarnwick" / "profile"));
  EXPECT_FALSE(fs::exists(profile_));
}

TEST_F(RunRecord, StateDirectoryIsCreatedWhenUserIniIsUnset) {
  platform::testing::setEnvironment("USER_INI", std::nullopt);
  // Neither "state" nor "deeper" exists yet, so several levels have to be made.
  platform::testing::setEnvironment("XDG_STATE_HOME", (dir_ / "state" / "deeper").string());
  platform::updateRunRecord();
  platform::updateRunRecord();
  EXPECT_TRUE(fs::is_regular_file(dir_ / "state" / "deeper" / "tarnwick" / "profile"));
  EXPECT_EQ(record(), runs(2));
  // XDG_STATE_HOME goes before HOME, so nothing may appear under the home directory.
  EXPECT_FALSE(fs::exists(dir_ / "home"));
}

TEST_F(RunRecord, HomeStateDirectoryWithoutXdgStateHome) {
  platform::testing::setEnvironment("USER_INI", std::nullopt);
  platform::testing::setEnvironment("XDG_STATE_HOME", std::nullopt);
  platform::updateRunRecord();
  // The home directory is missing too and is created along with the levels below it.
  EXPECT_TRUE(fs::is_regular_file(dir_ / "home" / ".local" / "state" / "tarnwick" / "profile"));
  EXPECT_EQ(record(), runs(1));
}

// Runs updateRunRecord in a child with both standard streams sent to a
// file, after prepare; returns what the child printed, or none when it did
// not end normally.
std::optional<std::string> updateInChild(const std::string& capture, void (*prepare)()) {
  // Text still buffered here would be copied into the child, whose own flush would then write it
  // to the capture file as if the update had printed it.
  std::fflush(stdout);
  std::fflush(stderr);
  pid_t child = fork();
  if (child < 0) return std::nullopt;
  if (child == 0) {
    std::FILE* out = std::fopen(capture.c_str(), "w");
    if (out == nullptr) _exit(2);
    // Redirected at the descriptor, so direct writes are caught as well as those through stdio.
    dup2(fileno(out), STDOUT_FILENO);
    dup2(fileno(out), STDERR_FILENO);
    // Runs after the capture file is open, and in the child alone, so limits set here end with it.
    if (prepare != nullptr) prepare();
    platform::updateRunRecord();
    // _exit flushes no stdio buffers, so this is done by hand. It also skips the exit handlers
    // inherited from the test process.
    std::fflush(stdout);
    std::fflush(stderr);
    _exit(0);
  }
  int status = 0;
  // A child that crashed or could not open its capture gives none, which no caller can mistake for
  // silence, as they compare with an empty string.
  if (waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  std::ifstream in(capture, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST_F(RunRecord, FailuresAreSilent) {
  const std::string capture = (dir_ / "capture").string();
  // A profile that cannot be made: its directory would lie below a file.
  std::ofstream(dir_ / "file") << "x";
  platform::testing::setEnvironment("USER_INI", (dir_ / "file" / "user.ini").string());
  EXPECT_EQ(updateInChild(capture, nullptr), "");
  // A profile that is a directory.
  fs::create_directory(dir_ / "directory.ini");
  platform::testing::setEnvironment("USER_INI", (dir_ / "directory.ini").string());
  EXPECT_EQ(updateInChild(capture, nullptr), "");
  // Nowhere to keep it at all.
  platform::testing::setEnvironment("USER_INI", std::nullopt);
  platform::testing::setEnvironment("XDG_STATE_HOME", std::nullopt);
  // With all three variables unset there is no path to build, and the update must still end
  // normally.
  platform::testing::setEnvironment("HOME", std::nullopt);
  EXPECT_EQ(updateInChild(capture, nullptr), "");
}

// The profile is written whole or not at all: a write that fails leaves
// the old profile as it was.
TEST_F(RunRecord, FailedWriteKeepsTheOldProfile) {
  tRecord stored = runs(5);
  ASSERT_TRUE(platform::writeProfileData("Quorvale", "Tarnwick", stored.data(), stored.size()));
  const std::string before = get();
  std::optional<std::string> printed = updateInChild((dir_ / "capture").string(), [] {
    // By default this signal ends the process when a write passes the size limit. Ignored, the
    // write fails with an error that the code has to handle.
    signal(SIGXFSZ, SIG_IGN);
    rlimit limit{};
    // The record line alone takes 35 bytes, so 10 cannot hold the new profile. The capture file
    // falls under the same limit, but even a cut message would not be empty.
    limit.rlim_cur = limit.rlim_max = 10;
    setrlimit(RLIMIT_FSIZE, &limit);
  });
  EXPECT_EQ(printed, "");
  EXPECT_EQ(get(), before);
  EXPECT_EQ(record(), runs(5));
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(dir_)) left.push_back(entry.path().filename().string());
  // Directory order is unspecified, so the names are sorted before they are compared.
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"capture", "user.ini"})) << "no temporary file is left";
  // Run in the test process, which has no such limit: after the failure the count goes on from 5.
  platform::updateRunRecord();
  EXPECT_EQ(record(), runs(6));
}

}  // namespace

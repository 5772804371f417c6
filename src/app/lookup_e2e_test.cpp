// The program run as a sysop runs it, without an argument: which
// configuration file it picks up, and how it ends when there is none.

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>

#include "app/test_support.h"
#include "platform/platform.h"
#include "platform/test_platform.h"
#include "support/version.h"

namespace {

namespace fs = std::filesystem;
using testing_support::runProgram;
using testing_support::tRunOptions;
using testing_support::tTempDir;
using testing_support::writeFile;

const std::string banner =
    "Tarnwick - FTN netmail route tracker\nVersion " + std::string(programVersion) + ", compiled Apr 04 1998\n";

// A copy of the program in bin/, and places for configuration files. Each
// configuration holds a line naming where it lies, which the reader reports
// as unrecognized: that tells which file was read.
class LookupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(root_ / "bin");
    fs::create_directories(root_ / "work");
    fs::copy_file(TARNWICK_BINARY, program());
  }
  std::string program() const { return (root_ / "bin" / "tarnwick").string(); }
  void placeConfiguration(const fs::path& path, const std::string& marker) {
    fs::create_directories(path.parent_path());
    writeFile(path, "; found\n" + marker + "\n");
  }
  // No search path and a home of the test's own, unless the test sets them.
  testing_support::tRunResult run(const std::vector<std::string>& environment = {}) {
    tRunOptions options;
    options.environment = {"QRVAPPSPATH", "XDG_CONFIG_HOME", "HOME=" + (root_ / "home").string()};
    options.environment.insert(options.environment.end(), environment.begin(), environment.end());
    return runProgram(program(), {program()}, root_ / "work", options);
  }
  tTempDir root_;
};

TEST_F(LookupTest, BesideTheProgramWinsOverEverythingElse) {
  placeConfiguration(root_ / "bin" / "tarnwick.CFG", "beside");
  placeConfiguration(root_ / "extra" / "tarnwick.CFG", "extra");
  placeConfiguration(root_ / "work" / "tarnwick.CFG", "current");
  auto result = run({"QRVAPPSPATH=" + (root_ / "extra").string()});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.output, banner);
  EXPECT_EQ(result.errors, "Unrecognized string [beside]\n");
}

TEST_F(LookupTest, NameBesideTheProgramMatchesWithoutRegardToCase) {
  placeConfiguration(root_ / "bin" / "tarnwick.cfg", "lower");
  EXPECT_EQ(run().errors, "Unrecognized string [lower]\n");
}

TEST_F(LookupTest, SearchPathEntriesAreTriedInOrderAndEmptyOnesSkipped) {
  placeConfiguration(root_ / "second" / "tarnwick.CFG", "second");
  placeConfiguration(root_ / "third" / "tarnwick.CFG", "third");
  placeConfiguration(root_ / "work" / "tarnwick.CFG", "current");
  std::string list = ";" + (root_ / "first").string() + ";;" + (root_ / "second").string() + "/;" +
                     (root_ / "third").string();
  EXPECT_EQ(run({"qrvappspath=" + list}).errors, "Unrecognized string [second]\n");
}

TEST_F(LookupTest, CurrentDirectoryComesLast) {
  placeConfiguration(root_ / "work" / "tarnwick.CFG", "current");
  EXPECT_EQ(run().errors, "Unrecognized string [current]\n");
}

// After the current directory: the user's configuration directory, where
// XDG_CONFIG_HOME (when absolute) overrides ~/.config.
TEST_F(LookupTest, UserConfigurationDirectoryComesAfterTheCurrentOne) {
  if (!platform::testing::isPosix()) {
    GTEST_SKIP() << "POSIX conventions; windows_rules_win32_test.cpp has the Windows ones";
  }
  placeConfiguration(root_ / "home" / ".config" / "tarnwick" / "tarnwick.cfg", "home");
  placeConfiguration(root_ / "xdg" / "tarnwick" / "tarnwick.cfg", "xdg");
  EXPECT_EQ(run().errors, "Unrecognized string [home]\n");
  EXPECT_EQ(run({"XDG_CONFIG_HOME=" + (root_ / "xdg").string()}).errors, "Unrecognized string [xdg]\n");
  EXPECT_EQ(run({"XDG_CONFIG_HOME=xdg"}).errors, "Unrecognized string [home]\n");
  placeConfiguration(root_ / "work" / "tarnwick.CFG", "current");
  EXPECT_EQ(run({"XDG_CONFIG_HOME=" + (root_ / "xdg").string()}).errors, "Unrecognized string [current]\n");
}

TEST_F(LookupTest, DirectoryNamedLikeTheFileIsPassedOver) {
  fs::create_directories(root_ / "bin" / "tarnwick.CFG");
  placeConfiguration(root_ / "work" / "tarnwick.CFG", "current");
  EXPECT_EQ(run().errors, "Unrecognized string [current]\n");
}

TEST_F(LookupTest, NothingFoundEndsTheRun) {
  auto result = run({"QRVAPPSPATH=" + (root_ / "nowhere").string()});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.output, banner);
  EXPECT_EQ(result.errors, "Can not find configuration file\n");
}

TEST(CommandLineTest, EmptyOrMissingConfigurationArgument) {
  tTempDir dir;
  tRunOptions merged;
  merged.mergeStreams = true;
  auto empty = runProgram(TARNWICK_BINARY, {TARNWICK_BINARY, ""}, dir.path(), merged);
  EXPECT_EQ(empty.status, 1);
  // The banner comes first even in a capture of both streams.
  EXPECT_EQ(empty.output, std::string(banner) + "Can not find configuration file\n");

  auto missing = runProgram(TARNWICK_BINARY, {TARNWICK_BINARY, "missing.cfg"}, dir.path());
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.output, banner);
  EXPECT_EQ(missing.errors, "Can not open configuration file missing.cfg: " + platform::errorText(ENOENT) + "\n");
}

// The options as a sysop types them: what each prints where, and the status.
TEST(CommandLineTest, OptionsPrintTheirTextAndStatus) {
  tTempDir dir;
  writeFile(dir / "node.cfg", "; no address\n");
  struct tCase {
    std::vector<std::string> arguments;
    int status;
    std::string output;  // exact, or its first line when firstLineOnly
    std::string errors;
    bool firstLineOnly;
  };
  const tCase cases[] = {
      {{"--help"}, 0, "Usage: tarnwick [OPTION]... [CONFIGURATION-FILE]", "", true},
      {{"-h", "node.cfg"}, 0, "Usage: tarnwick [OPTION]... [CONFIGURATION-FILE]", "", true},
      {{"--version"}, 0, "tarnwick " + std::string(programVersion) + "\n", "", false},
      {{"-V"}, 0, "tarnwick " + std::string(programVersion) + "\n", "", false},
      {{"--frobnicate"}, 2, "", "tarnwick: unknown option --frobnicate (see tarnwick --help)\n", false},
      {{"-c"}, 2, "", "tarnwick: option -c needs an argument (see tarnwick --help)\n", false},
      // Quiet drops the banner only; the reader's message stays.
      {{"-q", "node.cfg"}, 1, "", "Not defined address\n", false},
      {{"--quiet", "--config", "node.cfg"}, 1, "", "Not defined address\n", false},
      {{"-c", "node.cfg"}, 1, banner, "Not defined address\n", false},
      {{"-q", "--", "missing.cfg"}, 1, "", "Can not open configuration file missing.cfg: " + platform::errorText(ENOENT) + "\n", false},
      // Options after the path are options all the same.
      {{"node.cfg", "-q"}, 1, "", "Not defined address\n", false},
      {{"node.cfg", "--version"}, 0, "tarnwick " + std::string(programVersion) + "\n", "", false},
      {{"node.cfg", "--bogus"}, 2, "", "tarnwick: unknown option --bogus (see tarnwick --help)\n", false},
      {{"node.cfg", "other.cfg"}, 2, "", "tarnwick: a second configuration file other.cfg (see tarnwick --help)\n",
       false},
      {{"--routes=xml", "node.cfg"}, 2, "", "tarnwick: unknown format xml for --routes (see tarnwick --help)\n", false},
  };
  for (const tCase& test : cases) {
    std::vector<std::string> arguments{TARNWICK_BINARY};
    arguments.insert(arguments.end(), test.arguments.begin(), test.arguments.end());
    SCOPED_TRACE(arguments[1]);
    auto result = runProgram(TARNWICK_BINARY, arguments, dir.path());
    EXPECT_EQ(result.status, test.status);
    EXPECT_EQ(test.firstLineOnly ? result.output.substr(0, result.output.find('\n')) : result.output, test.output);
    EXPECT_EQ(result.errors, test.errors);
  }
}

}  // namespace

// The configuration check (--check, -n) on real directories: what it says
// of a ready node and of each kind of mistake, and that it leaves the node
// exactly as it found it.

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>

#include "app/test_support.h"
#include "platform/platform.h"
#include "platform/test_platform.h"

namespace {

namespace fs = std::filesystem;
using namespace testing_support;

// Every entry below root with its kind, size, modification time and content.
std::map<std::string, std::string> treeOf(const fs::path& root) {
  std::map<std::string, std::string> tree;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root)) {
    std::string state = std::to_string(static_cast<int>(entry.symlink_status().type()));
    state += " " + std::to_string(entry.last_write_time().time_since_epoch().count());
    if (entry.is_regular_file()) state += " " + readFile(entry.path());
    tree[fs::relative(entry.path(), root).generic_string()] = state;
  }
  return tree;
}

const std::string routeDatabase = std::string("Trnw\x09\0\0\0" "2:5020/52\0", 18) + std::string(20, '\0');

class CheckTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(node_ / "netmail");
    writeFile(node_ / "netmail" / "1.msg", makeMessage({}, "Hello\r"));
    writeFile(node_ / "routes.dat", routeDatabase);
    writeFile(node_ / "netmail" / "transit.log", "");
  }

  // The check of configuration as node's own, with the run record's profile
  // kept out of the node.
  tRunResult check(const std::string& configuration, const std::string& option = "--check") {
    writeFile(node_ / "tarnwick.cfg", configuration);
    const auto before = treeOf(node_.path());
    tRunResult result = runProgram(TARNWICK_BINARY, {TARNWICK_BINARY, "tarnwick.cfg", option}, node_.path(),
                                   {{"USER_INI=" + (elsewhere_ / "profile").string()}});
    EXPECT_EQ(treeOf(node_.path()), before) << "the check changed the node";
    return result;
  }

  tTempDir node_;
  tTempDir elsewhere_;
};

// configuration with each line that begins with a keyword of lines left
// out, and lines added at the end.
std::string replacing(const std::string& configuration, const std::string& lines) {
  auto keywordOf = [](const std::string& line) { return line.substr(0, line.find(' ') + 1); };
  std::string replaced;
  for (std::size_t start = 0; start < configuration.size();) {
    const std::size_t end = configuration.find('\n', start) + 1;
    const std::string line = configuration.substr(start, end - start);
    const std::string keyword = keywordOf(line);
    if (lines.rfind(keyword, 0) != 0 && lines.find("\n" + keyword) == std::string::npos) replaced += line;
    start = end;
  }
  return replaced + lines;
}

const std::string ready =
    "ADDR 2:5020/52\nMAIL netmail\nDATA routes.dat\nSTATISTICS transit.log\nLOG tarnwick.log\nOUT report.txt\n"
    "FLAG C crashmail\n";

TEST_F(CheckTest, AReadyNodeIsSaidToBeReady) {
  for (const char* option : {"--check", "-n"}) {
    tRunResult result = check(ready, option);
    EXPECT_EQ(result.status, 0) << option;
    EXPECT_EQ(result.output, "Configuration [tarnwick.cfg] is ready\n");
    EXPECT_EQ(result.errors, "");
  }
  // A database that does not exist yet is fine where it can be created.
  fs::remove(node_ / "routes.dat");
  EXPECT_EQ(check(ready).status, 0);
}

TEST_F(CheckTest, EachProblemIsOneLineNamingItsKeywordAndPath) {
  fs::create_directory(node_ / "folder");
  writeFile(node_ / "wrong.dat", "Trn");
  writeFile(node_ / "cut.dat", routeDatabase.substr(0, 20));
  const std::string missing = platform::errorText(ENOENT);
  struct tCase {
    const char* name;
    std::string lines;  // in place of the ready configuration's line
    std::string errors;
  };
  const tCase cases[] = {
      {"no address", "ADDR foo bar\n", "ADDR [foo bar] is no address (zone:net/node[.point][@domain] or a host name)\n"},
      {"a netmail directory that is not there", "MAIL nowhere\n",
       "MAIL [nowhere]: can not be entered: " + missing + "\n"},
      {"no database", "DATA wrong.dat\n", "DATA [wrong.dat]: is no route database (wrong file?)\n"},
      {"a database cut short", "DATA cut.dat\n", "DATA [cut.dat]: is a damaged route database (corrupted?)\n"},
      {"a database that cannot be created", "DATA nowhere/routes.dat\n",
       "DATA [nowhere/routes.dat]: does not exist and can not be created: " + missing + "\n"},
      {"a statistics log in no directory", "STATISTICS nowhere/transit.log\n",
       "STATISTICS [" + (node_ / "netmail" / "nowhere" / "transit.log").string() +
           "]: can not be appended to or created: " + missing + "\n"},
      {"a run log that is a directory", "LOG folder\n",
       "LOG [folder]: can not be appended to or created: " + platform::errorText(EISDIR) + "\n"},
      {"a report in no directory", "OUT nowhere/report.txt\n",
       "OUT [nowhere/report.txt]: can not be created, the report would go to the standard output: " + missing + "\n"},
      {"a second report file", "OUT report.txt\nOUT other.txt\n",
       "OUT [other.txt]: ignored: an earlier OUT line names the report file\n"},
      {"two problems, two lines", "MAIL nowhere\nDATA wrong.dat\n",
       "MAIL [nowhere]: can not be entered: " + missing + "\nDATA [wrong.dat]: is no route database (wrong file?)\n"},
  };
  for (const tCase& c : cases) {
    SCOPED_TRACE(c.name);
    tRunResult result = check(replacing(ready, c.lines));
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.output, "");
    EXPECT_EQ(result.errors, c.errors);
  }
  // A file the reader cannot read whole is its one problem.
  tRunResult unreadable = check("ADDR 2:5020/52\nMAIL\n");
  EXPECT_EQ(unreadable.status, 1);
  EXPECT_EQ(unreadable.errors, "Unrecognized string [MAIL]\n");
}

// Whoever may write a netmail directory chooses the names in it: the first
// message the node's user may not write is named on one line, its control
// bytes as "?", so that a name cannot forge a line of the check's own.
TEST_F(CheckTest, AnUnwritableMessageIsNamedOnOneLine) {
  const fs::path netmail = node_ / "netmail";
  const std::string name = "b\nMAIL [x]: fake \x1b[31m.msg";
  if (!std::ofstream(netmail / name)) GTEST_SKIP() << "this system allows no control bytes in file names";
  writeFile(netmail / name, makeMessage({}, "Hello\r"));
  writeFile(node_ / "tarnwick.cfg", ready);
  for (const fs::path& path : {node_.path(), netmail, netmail / name, netmail / "1.msg", netmail / "transit.log",
                               node_ / "routes.dat", node_ / "tarnwick.cfg"}) {
    ASSERT_TRUE(platform::testing::giveToOrdinaryUser(path.string())) << path;
  }
  fs::permissions(netmail / name, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  // The child's result reaches the test through a file.
  const fs::path said = node_ / "said.txt";
  std::optional<int> status = platform::testing::runAsOrdinaryUser([&] {
    tRunResult result = runProgram(TARNWICK_BINARY, {TARNWICK_BINARY, "tarnwick.cfg", "--check"}, node_.path(),
                                   {{"USER_INI=" + (node_ / "profile").string()}});
    writeFile(said, result.errors);
    return result.status;
  });
  ASSERT_TRUE(status.has_value()) << "could not leave the root account";
  EXPECT_EQ(*status, 1);
  EXPECT_EQ(readFile(said), "MAIL [netmail]: 1 of 2 messages can not be written, the first "
                            "[b?MAIL [x]: fake ?[31m.msg]: " + platform::errorText(EACCES) + "\n");
}

// What a run would refuse to open is a problem too: a link or a directory
// planted where the run opens a file only by its one name, the lock files
// included.
TEST_F(CheckTest, WhatTheRunRefusesToOpenIsAProblem) {
  writeFile(node_ / "victim", "someone else's\n");
  const std::string looped = platform::errorText(ELOOP);
  struct tCase {
    const char* name;
    const char* lines;  // in place of the ready configuration's lines
    // Plants what the run would refuse; false where this system cannot.
    std::function<bool()> plant;
    std::string errors;
  };
  const std::string victim = (node_ / "victim").string();
  const auto link = [&victim](const fs::path& at) { return [&victim, at] { return platform::testing::makeFileLink(victim, at.string()); }; };
  const tCase cases[] = {
      {"a link at the statistics log", "STATISTICS linked.log\n", link(node_ / "netmail" / "linked.log"),
       "STATISTICS [" + (node_ / "netmail" / "linked.log").string() + "]: can not be appended to or created: " + looped + "\n"},
      {"a link at the run log", "LOG linked.log\n", link(node_ / "linked.log"),
       "LOG [linked.log]: can not be appended to or created: " + looped + "\n"},
      {"a link at the database's lock file", "", link(node_ / "routes.dat.lock"),
       "DATA [" + (fs::path(platform::canonicalPath(node_.path().string()).value_or("")) / "routes.dat.lock").string() + "]: the run's lock file can not be opened: " + looped + "\n"},
      {"a directory at a netmail directory's lock file", "",
       [this] { return fs::create_directory(node_ / "netmail" / "tarnwick.lck"); },
       "MAIL [" + (node_ / "netmail" / "tarnwick.lck").string() + "]: the run's lock file can not be opened: " +
           platform::errorText(EISDIR) + "\n"},
  };
  for (const tCase& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.plant()) {
      std::printf("skipped, %s: %s\n", c.name, platform::testing::whyNoLinks());
      continue;
    }
    tRunResult result = check(replacing(ready, c.lines));
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.errors, c.errors);
    std::error_code ignored;
    for (const char* planted : {"netmail/linked.log", "linked.log", "routes.dat.lock", "netmail/tarnwick.lck"}) {
      fs::remove(node_ / planted, ignored);
    }
  }
}

}  // namespace

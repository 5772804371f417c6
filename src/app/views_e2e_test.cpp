// The views run as a sysop runs them: what they show of a node's files,
// how they fail on missing or damaged ones, and that they change nothing.

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "app/test_support.h"
#include "netmail/time_stamps.h"
#include "platform/platform.h"
#include "platform/test_platform.h"
#include "routes/route_db.h"

namespace {

namespace fs = std::filesystem;
using testing_support::readFile;
using testing_support::runProgram;
using testing_support::tRunResult;
using testing_support::tTempDir;
using testing_support::writeFile;

// Takes the day from the local calendar, not from UTC, as the same kind of day number that
// lastSeen and addChild() are given; near midnight the two calendars can differ by one day.
std::int32_t localToday() {
  platform::tCalendarTime now = platform::localNow();
  return dayNumber(now.year, now.month, now.day);
}

// Puts the system's own wording and number for ENOENT into the expected message, so the comparison
// does not depend on one platform's error text.
std::string missingFile(const std::string& what, const std::string& path) {
  return "Can not " + what + " [" + path + "]: " + platform::errorText(ENOENT) + " [" + std::to_string(ENOENT) +
         "]\n";
}

class ViewTest : public ::testing::Test {
 protected:
  // The worked example's tree, seen today, with a point leaf and a branch
  // last seen 100 days ago.
  void saveExample() {
    // Read once, so that the nodes share one day even if midnight passes while the tree is built.
    std::int32_t today = localToday();
    tRouteNode root;
    root.name = "2:5020/52";
    root.lastSeen = today;
    tRouteNode* first = root.addChild("2:5020/10", today);
    first->markFlag('A', today);
    first->markFlag('R', today);
    // addChild() returns the new node, so the chained call hangs the point 2:460/58.1 below
    // 2:463/68 and not beside it.
    first->addChild("2:463/68", today)->addChild("2:460/58.1", today);
    // At 100 days the branch is shown when no PERIOD is set and dropped under PERIOD 90, which
    // lets one saved tree serve both report cases.
    root.addChild("2:5030/1", today - 100);
    ASSERT_EQ(saveDatabase((dir_ / "routes.dat").string(), root), 0);
  }
  // Runs the program inside the temporary directory, so relative names in the configuration
  // resolve there. The options come first and the configuration's name last. Each call overwrites
  // tarnwick.cfg and leaves it behind, and some tests then start the program directly with that
  // file.
  tRunResult view(const std::vector<std::string>& options, const std::string& configuration) {
    writeFile(dir_ / "tarnwick.cfg", configuration);
    std::vector<std::string> arguments{TARNWICK_BINARY};
    arguments.insert(arguments.end(), options.begin(), options.end());
    arguments.push_back("tarnwick.cfg");
    return runProgram(TARNWICK_BINARY, arguments, dir_.path(), {{"TZ"}});
  }
  tTempDir dir_;
};

// Ends with a newline because the tests append further configuration lines to it. It names no MAIL
// and no STATISTICS, which the tests of a missing statistics log rely on.
const std::string base = "ADDR 2:5020/52\nDATA routes.dat\n";

TEST_F(ViewTest, ReportIsWhatARunWouldPrintAndTheDatabaseStays) {
  saveExample();
  std::string saved = readFile(dir_ / "routes.dat");
  // The first case names this file with OUT, so a view that wrote its report where a run does
  // would overwrite the text checked at the end.
  writeFile(dir_ / "report.txt", "last report\n");
  struct tCase {
    std::string configuration;
    std::string report;
  };
  // The literals are split before each address because a hex escape takes every hex digit that
  // follows: the 2 of 2:5020 would otherwise become part of the escape. In the second case SHIFT 3
  // draws three line bytes per branch instead of two and indents each level by four columns
  // instead of three.
  const tCase cases[] = {
      {base + "OUT report.txt\nLOG run.log\n",
       "\xC0\xC4\xC4" "2:5020/52\n   \xC3\xC4\xC4" "2:5020/10 [AR]\n   \xB3  \xC0\xC4\xC4" "2:463/68\n"
       "   \xB3     \xC0\xC4\xC4" "2:460/58.1\n   \xC0\xC4\xC4" "2:5030/1\n"},
      // Aged as a run ages: 2:5030/1 is past PERIOD; no points, no flags,
      // wider steps.
      {base + "PERIOD 90\nNOPOINTS\nNOFLAGS\nSHIFT 3\n",
       "\xC0\xC4\xC4\xC4" "2:5020/52\n    \xC0\xC4\xC4\xC4" "2:5020/10\n        \xC0\xC4\xC4\xC4" "2:463/68\n"},
  };
  for (const tCase& c : cases) {
    tRunResult result = view({"--routes"}, c.configuration);
    EXPECT_EQ(result.status, 0) << result.errors;
    EXPECT_EQ(result.errors, "");
    EXPECT_EQ(result.output, c.report);
    // The bare option and the one that spells out the report format must print the same.
    EXPECT_EQ(view({"--routes=report"}, c.configuration).output, c.report);
  }
  // The second case left out the aged branch, the point and the flags, yet the file must still
  // hold them all: what a view drops, it drops from its output only.
  EXPECT_EQ(readFile(dir_ / "routes.dat"), saved);
  EXPECT_EQ(readFile(dir_ / "report.txt"), "last report\n");
  EXPECT_FALSE(fs::exists(dir_ / "routes.dat.lock"));
  // LOG named this file in the first case; a view does not start the log.
  EXPECT_FALSE(fs::exists(dir_ / "run.log"));
}

TEST_F(ViewTest, LoopsAreMarkedInTheAsciiReportOfViewAndRun) {
  tRouteNode root;
  root.name = "2:345/7";
  root.lastSeen = localToday();
  // The root's own name comes back two levels down, so the last node repeats one of its ancestors,
  // and that is the line marked as a loop.
  root.addChild("2:345/100", localToday())->addChild("2:345/7", localToday());
  ASSERT_EQ(saveDatabase((dir_ / "routes.dat").string(), root), 0);
  const std::string report = "`--2:345/7\n   `--2:345/100\n      `--2:345/7 (loop)\n";
  tRunResult shown = view({"--routes"}, "ADDR 2:345/7\nDATA routes.dat\nCHARSET ASCII\n");
  EXPECT_EQ(shown.status, 0) << shown.errors;
  EXPECT_EQ(shown.output, report);
  // Uses the tarnwick.cfg that the view() call above left behind, so view and run work from the
  // same settings and the same database.
  tRunResult run = runProgram(TARNWICK_BINARY, {TARNWICK_BINARY, "-q", "tarnwick.cfg"}, dir_.path(), {{"TZ"}});
  EXPECT_EQ(run.status, 0) << run.errors;
  EXPECT_EQ(run.output, report);
}

TEST_F(ViewTest, MissingOrDamagedFilesEndTheViewWithTheJobsMessages) {
  struct tCase {
    const char* content;  // of routes.dat; null for none
    std::string errors;
  };
  // Three bytes are reported as a wrong file, while a fourth letter gets past that check and the
  // file is then reported as corrupted.
  const tCase cases[] = {
      {nullptr, missingFile("open database", "routes.dat")},
      {"Trn", "Error reading database [routes.dat] - may be, wrong file?\n"},
      {"Trnw", "Error reading database [routes.dat] - may be, corrupted?\n"},
  };
  for (const tCase& c : cases) {
    // Clears what the case before left, so that the null case really meets a missing file.
    fs::remove(dir_ / "routes.dat");
    if (c.content != nullptr) writeFile(dir_ / "routes.dat", c.content);
    // The first element spells out its type because the loop cannot deduce one from bare braced
    // lists.
    for (const std::vector<std::string>& options :
         {std::vector<std::string>{"--routes"}, {"--routes=json"}, {"--routes=dot"}, {"--html", "page.html"}}) {
      tRunResult result = view(options, base);
      EXPECT_EQ(result.status, 1) << options[0];
      // Also for json and dot: a failed view must not leave the beginning of a document on the
      // standard output.
      EXPECT_EQ(result.output, "") << options[0];
      EXPECT_EQ(result.errors, c.errors) << options[0];
    }
    // Nothing is created, nothing repaired.
    EXPECT_EQ(fs::exists(dir_ / "routes.dat"), c.content != nullptr);
    if (c.content != nullptr) {
      EXPECT_EQ(readFile(dir_ / "routes.dat"), c.content);
    }
    EXPECT_FALSE(fs::exists(dir_ / "page.html"));
  }

  // Started without view(), which would write a configuration file; here the named one must be
  // missing.
  tRunResult noConfiguration = runProgram(TARNWICK_BINARY, {TARNWICK_BINARY, "--transit", "none.cfg"}, dir_.path());
  EXPECT_EQ(noConfiguration.status, 1);
  EXPECT_EQ(noConfiguration.errors, "Can not open configuration file none.cfg: " + platform::errorText(ENOENT) + "\n");
}

TEST_F(ViewTest, WrongOptionsAreRefused) {
  saveExample();
  struct tCase {
    std::vector<std::string> options;
    std::string errors;
  };
  // Both command lines are well formed, so they fail with status 1 and a plain message. An empty
  // name in --html= counts as an argument given, unlike --html with nothing after it, which is a
  // usage error below.
  const tCase cases[] = {
      {{"--transit"}, "No statistics log: STATISTICS is not configured\n"},
      {{"--html="}, "No file named for --html\n"},
  };
  for (const tCase& c : cases) {
    tRunResult result = view(c.options, base);
    EXPECT_EQ(result.status, 1) << c.options[0];
    EXPECT_EQ(result.errors, c.errors);
  }
  // Mistakes of the command line itself are usage errors.
  const tCase usage[] = {
      {{"--html"}, "tarnwick: option --html needs an argument (see tarnwick --help)\n"},
      {{"--routes", "--transit"},
       "tarnwick: only one of --check, --routes, --transit and --html at a time (see tarnwick --help)\n"},
      {{"--routes=xml"}, "tarnwick: unknown format xml for --routes (see tarnwick --help)\n"},
      {{"--transit=dot"}, "tarnwick: unknown format dot for --transit (see tarnwick --help)\n"},
  };
  for (const tCase& c : usage) {
    // No configuration name is appended here, as view() would do: after a bare --html it would be
    // taken for the missing argument.
    std::vector<std::string> arguments{TARNWICK_BINARY};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    tRunResult result = runProgram(TARNWICK_BINARY, arguments, dir_.path());
    // Status 2 sets a mistake on the command line apart from a view that failed, which ends with
    // 1.
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.output, "");
    EXPECT_EQ(result.errors, c.errors);
  }
}

TEST_F(ViewTest, OutputThatCannotBeWrittenFails) {
  saveExample();
  // One readable line gives --transit a summary to print, so that its only failure is the output.
  writeFile(dir_ / "transit.log", formatTransitLine("2:5020/52", "04 Apr 98  23:59:01", 90));
  // Written by hand because the shell starts the program here, not view(). MAIL . makes the
  // relative STATISTICS name the log in the temporary directory.
  writeFile(dir_ / "tarnwick.cfg", base + "MAIL .\nSTATISTICS transit.log\n");
  const std::string full = platform::errorText(ENOSPC) + " [" + std::to_string(ENOSPC) + "]\n";
  struct tCase {
    const char* option;
    std::string errors;
  };
  const tCase cases[] = {
      {"--routes", "Can not write report: " + full},
      {"--routes=json", "Can not write routes: " + full},
      {"--routes=dot", "Can not write routes: " + full},
      {"--transit", "Can not write transit summary: " + full},
      {"--help", "Can not write help: " + full},
      {"--version", "Can not write version: " + full},
      {"--check", "Can not write check: " + full},
  };
  if (!platform::testing::isPosix()) GTEST_SKIP() << "the full output here is the POSIX shell's /dev/full";
  for (const tCase& c : cases) {
    // The shell takes the first argument after the command as $0, so the program's path needs no
    // quoting of its own. With exec the status is the program's, and only the standard output is
    // redirected, so the messages can still be read.
    const std::string command = std::string("exec \"$0\" ") + c.option + " tarnwick.cfg >/dev/full";
    tRunResult result = runProgram("/bin/sh", {"sh", "-c", command, TARNWICK_BINARY}, dir_.path());
    EXPECT_EQ(result.status, 1) << c.option;
    EXPECT_EQ(result.errors, c.errors);
  }
}

TEST_F(ViewTest, TransitReadsEachLogTheJobWrites) {
  fs::create_directories(dir_ / "in" / "a");
  fs::create_directories(dir_ / "in" / "b");
  fs::create_directories(dir_ / "in" / "c");
  writeFile(dir_ / "in" / "a" / "transit.log",
            formatTransitLine("2:5020/52", "04 Apr 98  23:59:01", 90) + "broken\n");
  // 93784 seconds are 1 day, 2 hours, 3 minutes and 4 seconds, far from the 90 seconds of the
  // other log.
  writeFile(dir_ / "in" / "b" / "transit.log", formatTransitLine("1:2/3", "05 Apr 98  23:59:01", 93784));
  // A relative STATISTICS names one log per MAIL directory; c has none yet,
  // and a directory named twice is read once.
  std::string relative = base + "MAIL in/a\nMAIL in/b\nMAIL in/c\nMAIL in/a\nSTATISTICS transit.log\n";
  tRunResult result = view({"--transit"}, relative);
  EXPECT_EQ(result.status, 0) << result.errors;
  std::string logA = (dir_ / "in" / "a" / "transit.log").string();
  std::string logC = (dir_ / "in" / "c" / "transit.log").string();
  // The whole text is compared, so each message must come once although in/a is named twice. A log
  // that does not exist yet is only mentioned; the status stays 0.
  EXPECT_EQ(result.errors, "Line 2 of [" + logA + "] is no statistics line\nStatistics log [" + logC +
                               "] does not exist yet\n");
  EXPECT_NE(result.output.find("\n1:2     "), std::string::npos) << result.output;
  EXPECT_NE(result.output.find("\n2:5020  "), std::string::npos) << result.output;
  // Two messages, one from each log: reading in/a twice would make it three, and two unreadable
  // lines instead of one. The time 00:01:30 is the 90 seconds written above.
  EXPECT_NE(result.output.find("\nTotal           2  0 d 00:01:30"), std::string::npos) << result.output;
  EXPECT_NE(result.output.find("\nUnreadable lines: 1\n"), std::string::npos) << result.output;
  EXPECT_FALSE(fs::exists(logC));

  // An absolute STATISTICS is the one log of every directory.
  tRunResult absolute = view({"--transit=json"}, base + "MAIL in/a\nMAIL in/b\nSTATISTICS " +
                                                     (dir_ / "in" / "b" / "transit.log").string() + "\n");
  EXPECT_EQ(absolute.status, 0) << absolute.errors;
  EXPECT_NE(absolute.output.find("\"total\":{\"network\":\"total\",\"messages\":1,"), std::string::npos)
      << absolute.output;

  // A MAIL directory that cannot be entered ends the view, whereas one that merely lacks its log
  // does not.
  tRunResult unenterable = view({"--transit"}, base + "MAIL in/missing\nSTATISTICS transit.log\n");
  EXPECT_EQ(unenterable.status, 1);
  EXPECT_EQ(unenterable.errors, "Can not change directory to netmail dir: [in/missing]: " + platform::errorText(ENOENT) + "\n");
}

TEST_F(ViewTest, PageReplacesTheOldOneWhole) {
  saveExample();
  fs::create_directories(dir_ / "www");
  writeFile(dir_ / "www" / "index.html", "old page");
  // The example tree carries flag A, and the rule's pattern is chosen to look like markup.
  tRunResult result = view({"--html", "www/index.html"}, base + "FLAG A <script>\n");
  EXPECT_EQ(result.status, 0) << result.errors;
  EXPECT_EQ(result.output, "");
  std::string page = readFile(dir_ / "www" / "index.html");
  EXPECT_EQ(page.rfind("<!DOCTYPE html>\n", 0), 0u);
  // 8 is the length of the closing tag with its newline, so the page must end there and not be cut
  // short.
  EXPECT_EQ(page.substr(page.size() - 8), "</html>\n");
  // The legend shows the pattern as text, never as markup.
  EXPECT_NE(page.find("<dt>A</dt><dd>&lt;script&gt;</dd>"), std::string::npos);
  // Only the page's own two: the tree's data and its script.
  std::size_t scripts = 0;
  // Searches without the closing bracket, so tags with attributes count too; the escaped pattern
  // in the legend does not match.
  for (std::size_t at = page.find("<script"); at != std::string::npos; at = page.find("<script", at + 1)) ++scripts;
  EXPECT_EQ(scripts, 2u);
  EXPECT_NE(page.find("No statistics log is configured."), std::string::npos);
  std::vector<std::string> names;
  // The directory must hold the page alone, with no temporary file left beside it.
  for (const auto& entry : fs::directory_iterator(dir_ / "www")) names.push_back(entry.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"index.html"});

  // A disk that fills up (here a file-size limit) keeps the old page whole.
  if (!platform::testing::isPosix()) GTEST_SKIP() << "the file-size limit here is the POSIX shell's ulimit";
  tRouteNode wide;
  wide.name = "2:5020/52";
  // 2000 children make a page meant to outgrow the file-size limit set below.
  for (int i = 0; i < 2000; ++i) wide.addChild("2:5020/" + std::to_string(i + 100), localToday());
  ASSERT_EQ(saveDatabase((dir_ / "routes.dat").string(), wide), 0);
  const std::string previous = readFile(dir_ / "www" / "index.html");
  // Passing the limit raises SIGXFSZ, which by default ends a process. The expected status 1 and
  // message therefore also require the program to survive it and report an ordinary write error.
  tRunResult full = runProgram("/bin/sh", {"sh", "-c", "ulimit -f 64; exec \"$0\" --html www/index.html tarnwick.cfg",
                                           TARNWICK_BINARY},
                               dir_.path());
  EXPECT_EQ(full.status, 1);
  EXPECT_EQ(full.errors.rfind("Can not write page [www/index.html]: ", 0), 0u) << full.errors;
  EXPECT_EQ(readFile(dir_ / "www" / "index.html"), previous);
  names.clear();
  for (const auto& entry : fs::directory_iterator(dir_ / "www")) names.push_back(entry.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"index.html"});

  tRunResult nowhere = view({"--html=missing/index.html"}, base);
  EXPECT_EQ(nowhere.status, 1);
  // The page's directory is not created for it; the view fails instead.
  EXPECT_EQ(nowhere.errors, "Can not write page [missing/index.html]: " + platform::errorText(ENOENT) + "\n");
}

// The page's directory may be writable by others (a web directory): a link
// planted at the page's name is refused and the file it leads to stays as
// it was, whether it exists or not.
TEST_F(ViewTest, PageRefusesALinkAtItsName) {
  saveExample();
  fs::create_directories(dir_ / "www");
  writeFile(dir_ / "secret", "not a page");
  // Link targets are relative to the link's own directory, so both lead from www to the temporary
  // directory above it: one to an existing file, one to a name not yet there.
  for (const char* target : {"../secret", "../created-through-link"}) {
    SCOPED_TRACE(target);
    // Removes the link of the round before, not the file it leads to.
    fs::remove(dir_ / "www" / "index.html");
    if (!platform::testing::makeFileLink(target, (dir_ / "www" / "index.html").string())) {
      GTEST_SKIP() << platform::testing::whyNoLinks();
    }
    tRunResult result = view({"--html", "www/index.html"}, base);
    EXPECT_EQ(result.status, 1);
    // Only the beginning is compared, because the reason that follows is left to the system.
    EXPECT_EQ(result.errors.rfind("Can not write page [www/index.html]: ", 0), 0u) << result.errors;
    // The first newline is also the last character: exactly one line of message.
    EXPECT_EQ(result.errors.find('\n'), result.errors.size() - 1) << result.errors;
    EXPECT_EQ(readFile(dir_ / "secret"), "not a page");
    EXPECT_FALSE(fs::exists(dir_ / "created-through-link"));
    // The link itself must still be there; replacing it with the page would count as a failure
    // too.
    EXPECT_TRUE(platform::testing::linkTarget((dir_ / "www" / "index.html").string()).has_value());
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_.path())) names.push_back(entry.path().filename().string());
    for (const auto& entry : fs::directory_iterator(dir_ / "www")) names.push_back(entry.path().filename().string());
    // Both directories are searched, since a temporary file could be left beside the link or, had
    // the link been followed, beside its target.
    for (const std::string& name : names) {
      EXPECT_NE(name.rfind(".index.html.tarnwick-", 0), 0u) << name;
      EXPECT_NE(name.rfind(".secret.tarnwick-", 0), 0u) << name;
    }
  }
}

}  // namespace

/*
 * Feeds small configuration files to the reader and checks the globals they set, the returned
 * status and the exact text on the error stream. Tests that need file content go through read() of
 * the fixture, which writes the file, points configPath at it and calls readConfiguration. The
 * results land in program-wide globals, so a test that reads several files calls resetRunState
 * between them, or lists such as mailDirs would keep the entries of the case before. Tables of
 * cases cover the accepted and refused lines, and single tests cover the files that OUT creates.
 * The last test calls parseWholeNumber directly and needs no file.
 */
#include "app/configuration.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/globals.h"
#include "app/test_support.h"
#include "platform/platform.h"

namespace {

using testing_support::readFile;
using testing_support::tScopedEnv;
using testing_support::tTempDir;
using testing_support::writeFile;

// The state is reset on both sides of a test: before it, so that it starts from the defaults, and
// after it, so that no value or open report reaches another test in the same process.
class ConfigurationTest : public ::testing::Test {
 protected:
  void SetUp() override { resetRunState(); }
  void TearDown() override { resetRunState(); }

  // Reads text as the configuration file; returns the result and keeps
  // what was printed on the error stream.
  int read(std::string_view text) {
    writeFile(dir_ / "tarnwick.cfg", text);
    // Set on every call, because configPath is itself one of the values that a resetRunState
    // between two cases puts back.
    configPath = (dir_ / "tarnwick.cfg").string();
    ::testing::internal::CaptureStderr();
    // Runs with the default openReport, so an OUT line in the text really creates its file; the
    // OUT tests below depend on that.
    int result = readConfiguration();
    errors_ = ::testing::internal::GetCapturedStderr();
    return result;
  }

  // Copies the entries into strings, so that comparisons look at the text and not at the addresses
  // of the stored characters.
  std::vector<std::string> mailList() const {
    std::vector<std::string> list;
    for (std::int32_t i = 0; i < mailDirs.count(); ++i) list.emplace_back(mailDirs[i]);
    return list;
  }

  tTempDir dir_;
  // Holds the messages of the latest read() only; a second call replaces them.
  std::string errors_;
};

// The text is a std::string because one case builds its 400-byte path at run time. check runs
// after a successful read and looks at the globals.
struct tKeywordCase {
  const char* name;
  std::string text;
  std::function<void()> check;
};

// Every text carries a valid ADDR line: without one readConfiguration returns 1 even when the line
// under test was accepted.
TEST_F(ConfigurationTest, EachKeywordHasItsEffect) {
  const tKeywordCase cases[] = {
      {"mail lines kept in order with duplicates, any case, tab after keyword",
       "ADDR 2:5020/52\nMAIL /a\nmail /b\nMAIL\t/c\nMAIL /a\n",
       [this] { EXPECT_EQ(mailList(), (std::vector<std::string>{"/a", "/b", "/c", "/a"})); }},
      {"a later DATA, ADDR and STATISTICS replace earlier ones",
       "ADDR 1:1/1\nDATA one\nADDR 2:5020/52\nDATA two\nSTATISTICS s1\nSTATISTICS s2\n",
       [] {
         EXPECT_EQ(dataPath, "two");
         EXPECT_EQ(ownAddress, "2:5020/52");
         EXPECT_EQ(statisticsPath, "s2");
       }},
      {"values are trimmed at their start only, inner separators kept",
       "ADDR 2:5020/52\nMAIL    /netmail ; main\n",
       [this] { EXPECT_EQ(mailList(), std::vector<std::string>{"/netmail ; main"}); }},
      {"PERIOD above 0 and SHIFT above 1 are taken",
       "ADDR 2:5020/52\nPERIOD 30 days\nSHIFT 3\n",
       [] {
         // The number ends at the first byte that is no digit, so "30 days" gives 30 and the word
         // after it is no error.
         EXPECT_EQ(period, 30);
         EXPECT_EQ(shiftWidth, 3);
       }},
      {"PERIOD 0, -3 and x and SHIFT 1 are ignored",
       "ADDR 2:5020/52\nPERIOD 0\nPERIOD -3\nPERIOD x\nSHIFT 1\n",
       [] {
         // PERIOD x has no digits and counts as 0, so it is passed over like 0 and -3. None of
         // these lines is an error, and the defaults stay in place.
         EXPECT_EQ(period, defaultPeriod);
         EXPECT_EQ(shiftWidth, defaultShiftWidth);
       }},
      {"switches in any case, followed by anything",
       "ADDR 2:5020/52\nnopoints\nNoFlags please\nNOVIAX\n",
       [] {
         EXPECT_FALSE(showPoints);
         EXPECT_FALSE(showFlags);
         EXPECT_FALSE(addVia);
       }},
      {"defaults without switches",
       "ADDR 2:5020/52\n",
       [] {
         EXPECT_TRUE(showPoints);
         EXPECT_TRUE(showFlags);
         EXPECT_TRUE(addVia);
         // Written as a number and not as defaultPeriod, so that a changed default is noticed
         // here; the same goes for the 2 below.
         EXPECT_EQ(period, 2013265919);
         EXPECT_EQ(shiftWidth, 2);
         EXPECT_EQ(reportOut.hasFile(), false);
       }},
      {"comments by first byte after trimming; blank lines skipped",
       "   ; a comment\n\t# another\n\n   \nADDR 2:5020/52\nDATA routes.dat # not a comment\n",
       [] { EXPECT_EQ(dataPath, "routes.dat # not a comment"); }},
      {"CRLF line ends are line ends",
       "ADDR 2:5020/52\r\nDATA routes.dat\r\n",
       [] { EXPECT_EQ(dataPath, "routes.dat"); }},
      {"LOG names the run log, a later one replacing it; CHARSET in any case",
       "ADDR 2:5020/52\nLOG one.log\nlog /var/log/tarnwick.log\nCHARSET utf-8\n",
       [] {
         EXPECT_EQ(logPath, "/var/log/tarnwick.log");
         EXPECT_EQ(reportCharset, tReportCharset::utf8);
       }},
      {"without LOG and CHARSET: no log, code page 437",
       "ADDR 2:5020/52\nCHARSET ASCII\nCHARSET CP437\n",
       [] {
         EXPECT_EQ(logPath, "");
         EXPECT_EQ(reportCharset, tReportCharset::cp437);
       }},
      {"values longer than the old fixed buffers are held whole",
       "ADDR 2:5020/52\nDATA /" + std::string(400, 'x') + "/routes.dat\n",
       [] { EXPECT_EQ(dataPath, "/" + std::string(400, 'x') + "/routes.dat"); }},
  };
  for (const tKeywordCase& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    // SetUp ran once for the whole table. Without this reset the MAIL entries and switched-off
    // flags of one case would show up in the next.
    resetRunState();
    // A failed read ends the whole test here, since check would only compare values that were
    // never set; errors_ tells why the read failed.
    ASSERT_EQ(read(testCase.text), 0) << errors_;
    // Ignored values such as PERIOD 0 must pass silently too, not only with status 0.
    EXPECT_EQ(errors_, "");
    testCase.check();
  }
}

// The first byte of the value is the letter and the rest is the pattern, with or without a blank
// between them: "h2:51/" gives h and 2:51/. The letter keeps its case.
TEST_F(ConfigurationTest, FlagLinesGiveLetterAndPattern) {
  tScopedEnv empty("TARNWICK_EMPTY", std::string());
  ASSERT_EQ(read("ADDR 2:5020/52\nFLAG H 2:50/\nFLAG h2:51/\nFLAG $(TARNWICK_EMPTY)\nFLAG A *\nFLAG Z\n"), 0) << errors_;
  // Five FLAG lines give four rules: the one whose value expands to nothing adds no rule and is no
  // error.
  ASSERT_EQ(flagRules.count(), 4);
  EXPECT_EQ(flagRules[0]->letter, 'H');
  // search gives the position of the match, 0 for one at the very start, and a negative number
  // when there is none; hence the comparisons with 0 instead of a test for true.
  EXPECT_GE(flagRules[0]->pattern->search("\x01Via 2:50/1"), 0);
  EXPECT_LT(flagRules[0]->pattern->search("\x01Via 2:51/1"), 0);
  EXPECT_EQ(flagRules[1]->letter, 'h');
  EXPECT_GE(flagRules[1]->pattern->search("2:51/7"), 0);
  EXPECT_EQ(flagRules[2]->letter, 'A');
  EXPECT_TRUE(flagRules[2]->pattern->matchesEverything());
  // An empty pattern matches everywhere.
  EXPECT_EQ(flagRules[3]->letter, 'Z');
  EXPECT_EQ(flagRules[3]->pattern->search("anything"), 0);
}

TEST_F(ConfigurationTest, EnvironmentReferencesExpand) {
  struct tCase {
    const char* name;
    std::optional<std::string> value;
    const char* expected;
  };
  const tCase cases[] = {
      {"set, referenced in another case", std::string("/home/fido"), "/home/fido/routes.dat"},
      {"unset gives the empty text", std::nullopt, "/routes.dat"},
      {"a value holding a reference is expanded in its turn", std::string("$(TARNWICK_INNER)"), "inner/routes.dat"},
  };
  // Stays set for all cases, though only the last one refers to it, through the value of
  // TARNWICK_HOME.
  tScopedEnv inner("TARNWICK_INNER", std::string("inner"));
  for (const tCase& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    resetRunState();
    // Made anew for each case; std::nullopt stands for a variable that is not set at all, which
    // must read like an empty one.
    tScopedEnv home("TARNWICK_HOME", testCase.value);
    ASSERT_EQ(read("ADDR 2:5020/52\nDATA $(tarnwick_home)/routes.dat\n"), 0) << errors_;
    EXPECT_EQ(dataPath, testCase.expected);
  }
}

// Blanks at the end of a line are dropped before references are expanded (a MAIL line with only
// blanks is reported as [MAIL]), so the two blanks that come out of the variable must survive.
TEST_F(ConfigurationTest, BlanksLeftByAnExpansionStayInTheValue) {
  tScopedEnv padded("TARNWICK_PADDED", std::string("name.dat  "));
  ASSERT_EQ(read("ADDR 2:5020/52\nDATA $(TARNWICK_PADDED)\n"), 0);
  EXPECT_EQ(dataPath, "name.dat  ");
}

struct tFailureCase {
  const char* name;
  const char* text;
  const char* message;
};

TEST_F(ConfigurationTest, FailuresPrintTheirMessageAndStopReading) {
  // The variable's value is a reference to itself, so each expansion gives the same line back and
  // only the limit of maxExpansionsPerLine ends it. The message therefore quotes the line just as
  // it stands in the file.
  tScopedEnv loop("TARNWICK_LOOP", std::string("$(TARNWICK_LOOP)"));
  // Keeps a variable of that name in the surrounding environment from changing the cases that need
  // an empty expansion.
  tScopedEnv unset("TARNWICK_UNSET", std::nullopt);
  const tFailureCase cases[] = {
      {"only comments and blanks", "; nothing\n\n# here\n", "Not defined address\n"},
      {"ADDR that expands to nothing", "ADDR $(TARNWICK_UNSET)\n", "Not defined address\n"},
      {"keyword alone", "ADDR 2:5020/52\nMAIL\n", "Unrecognized string [MAIL]\n"},
      {"keyword with only blanks", "ADDR 2:5020/52\nMAIL    \t \n", "Unrecognized string [MAIL]\n"},
      {"one letter short of a switch", "ADDR 2:5020/52\nNOPOINT\n", "Unrecognized string [NOPOINT]\n"},
      {"a line that expands to nothing", "ADDR 2:5020/52\n$(TARNWICK_UNSET)\n", "Unrecognized string []\n"},
      {"unclosed reference", "ADDR 2:5020/52\nDATA $(X\n", "Uncompleted $( in [DATA $(X]\n"},
      {"a charset the report cannot draw", "ADDR 2:5020/52\nCHARSET KOI8-R\nDATA x\n", "Unrecognized charset [KOI8-R]\n"},
      {"reference loop", "ADDR 2:5020/52\nDATA $(TARNWICK_LOOP)\n", "Too many $( expansions in [DATA $(TARNWICK_LOOP)]\n"},
      // Matching a back-reference is exponential on a crafted Via line.
      {"back-reference in a FLAG pattern", "ADDR 2:5020/52\nFLAG X (a*)*\\1b\n",
       "Can not compile pattern [(a*)*\\1b]: back-references (\\1 to \\9) are not allowed\n"},
      // Each report line would take that many bytes per level.
      {"SHIFT above 64", "ADDR 2:5020/52\nSHIFT 65\n", "SHIFT 65 is too large (at most 64)\n"},
      {"SHIFT far above 64", "ADDR 2:5020/52\nSHIFT 2000000000\n", "SHIFT 2000000000 is too large (at most 64)\n"},
  };
  for (const tFailureCase& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    resetRunState();
    EXPECT_EQ(read(testCase.text), 1);
    // Compared as a whole, so a second message after the first error would fail the case as well.
    EXPECT_EQ(errors_, testCase.message);
  }
}

TEST_F(ConfigurationTest, AddrMustBeAnAddressOrAHostName) {
  struct tCase {
    const char* value;
    bool accepted;
  };
  // A remark after the value is not cut off, so "2:5020/1 ; main" is judged whole and refused. An
  // underscore is allowed in the domain after @ but not in a host name, and a host name needs a
  // dot with text on both sides, which rules out localhost, .example.org and a..b.
  const tCase cases[] = {
      {"2:5020/52", true},
      {"2:5020/52.1", true},
      {"2:5020/52@fidonet", true},
      {"2:5020/52.1@fido-net_2.org", true},
      {"0:0/0", true},
      {"gate.example.org", true},
      {"mail-gw.example", true},
      {"foo bar", false},
      {"2:5020", false},
      {"2:5020/", false},
      {"2:5020/1 ; main", false},
      {"2:5020/1.", false},
      {"2:5020/1@", false},
      {"2:5020/x1", false},
      {"2:5020/1@fido net", false},
      {"2:5020/1.2.3", false},
      {"localhost", false},
      {".example.org", false},
      {"example.org.", false},
      {"a..b", false},
      {"gate_1.example.org", false},
      {"2:5020/52\\x", false},
  };
  for (const tCase& c : cases) {
    SCOPED_TRACE(c.value);
    resetRunState();
    EXPECT_EQ(read(std::string("ADDR ") + c.value + "\nMAIL /netmail\n"), c.accepted ? 0 : 1);
    EXPECT_EQ(errors_, c.accepted ? std::string()
                                  : std::string("ADDR [") + c.value +
                                        "] is no address (zone:net/node[.point][@domain] or a host name)\n");
    // The whole file is read before the address is judged.
    EXPECT_EQ(mailList(), std::vector<std::string>{"/netmail"});
  }
}

// The wording after the colon comes from the regular expression code, so the test obtains it by
// compiling the same broken pattern itself and expects the reader to pass it on unchanged.
TEST_F(ConfigurationTest, PatternThatDoesNotCompileEndsReading) {
  std::string libraryText;
  try {
    tRegExp broken("[", egrepSyntax);
  } catch (const tRegExpError& error) {
    libraryText = error.text();
  }
  // Stays empty if the constructor did not throw; the comparison below would then prove nothing.
  ASSERT_FALSE(libraryText.empty());
  EXPECT_EQ(read("ADDR 2:5020/52\nFLAG X [\nMAIL /after\n"), 1);
  EXPECT_EQ(errors_, "Can not compile pattern [[]: " + libraryText + "\n");
  // The MAIL line after the bad pattern must not have been read.
  EXPECT_EQ(mailDirs.count(), 0);
}

// 64 is the largest width taken; 65 is refused with a message in the failure table above. Values
// of 1 or less leave the default without any message.
TEST_F(ConfigurationTest, ShiftUpTo64IsTakenAndOneOrBelowIgnored) {
  const std::pair<const char*, std::int32_t> cases[] = {{"64", 64}, {"3", 3}, {"1", defaultShiftWidth},
                                                        {"-5", defaultShiftWidth}};
  for (const auto& [value, width] : cases) {
    SCOPED_TRACE(value);
    resetRunState();
    EXPECT_EQ(read(std::string("ADDR 2:5020/52\nSHIFT ") + value + "\n"), 0);
    EXPECT_EQ(shiftWidth, width);
  }
}

TEST_F(ConfigurationTest, ReadingStopsAtTheFirstError) {
  EXPECT_EQ(read("MAIL /first\nbogus line\nMAIL /second\nADDR 2:5020/52\n"), 1);
  // ADDR stands after the bad line and is never reached, yet no message about a missing address
  // follows: the address is not judged when reading failed.
  EXPECT_EQ(errors_, "Unrecognized string [bogus line]\n");
  EXPECT_EQ(mailList(), std::vector<std::string>{"/first"});
}

TEST_F(ConfigurationTest, MissingFileIsReported) {
  // A directory is no configuration file either; it must not read as an
  // empty one.
  std::filesystem::create_directory(dir_ / "folder.cfg");
  struct tCase {
    const char* name;
    int error;
  };
  // On POSIX systems a directory can be opened for reading and gives EISDIR only when it is read,
  // so a successful open alone does not prove that there is a file.
  for (const tCase& c : {tCase{"missing.cfg", ENOENT}, tCase{"folder.cfg", EISDIR}}) {
    // Set by hand instead of through read(), which would first write a configuration file.
    configPath = (dir_ / c.name).string();
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(readConfiguration(), 1) << c.name;
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "Can not open configuration file " + configPath + ": " + platform::errorText(c.error) + "\n")
        << c.name;
  }
}

TEST_F(ConfigurationTest, LongLinesAreReadInPiecesOf1023Bytes) {
  // 1500 bytes before the line end: a MAIL line of 1023 bytes, then one of
  // 477 that is a MAIL line of its own.
  std::string first = "MAIL " + std::string(1018, 'a');
  std::string second = "MAIL " + std::string(472, 'b');
  ASSERT_EQ(first.size() + second.size(), 1500u);
  // No line end separates the two parts, so the second MAIL is found only if the cut falls after
  // exactly 1023 bytes (5 + 1018). One byte more, and its M would end the first path and the rest
  // would be no keyword.
  ASSERT_EQ(read("ADDR 2:5020/52\n" + first + second + "\n"), 0) << errors_;
  EXPECT_EQ(mailList(), (std::vector<std::string>{std::string(1018, 'a'), std::string(472, 'b')}));
}

TEST_F(ConfigurationTest, OutputFileIsOpenedOnceAndAtOnce) {
  std::string first = (dir_ / "first.txt").string();
  std::string second = (dir_ / "second.txt").string();
  ASSERT_EQ(read("ADDR 2:5020/52\nOUT " + first + "\nOUT " + second + "\n"), 0);
  // A second OUT line is a warning and not an error: the status stays 0, and the second file is
  // not even created.
  EXPECT_EQ(errors_, "Ignore redefinition of output file " + second + "\n");
  EXPECT_TRUE(reportOut.hasFile());
  EXPECT_TRUE(std::filesystem::exists(first));
  EXPECT_FALSE(std::filesystem::exists(second));
}

// A failed OUT line leaves the report without a file, so the next OUT line is tried and is not
// taken for a redefinition.
TEST_F(ConfigurationTest, UncreatableOutputFileFallsBackAndALaterOneMayWork) {
  std::string bad = (dir_ / "no-such-dir" / "report.txt").string();
  std::string good = (dir_ / "report.txt").string();
  ASSERT_EQ(read("ADDR 2:5020/52\nOUT " + bad + "\nOUT " + good + "\n"), 0);
  EXPECT_EQ(errors_, "Can not create output file " + bad + ", using stdout\n");
  EXPECT_TRUE(reportOut.hasFile());
  EXPECT_TRUE(std::filesystem::exists(good));
}

TEST_F(ConfigurationTest, OutputFileIsCreatedButAnOldReportStaysAfterALaterError) {
  std::string report = (dir_ / "report.txt").string();
  writeFile(report, "old report");
  // The OUT file has been accepted by the time the next line fails, so this shows that accepting
  // it does not yet empty an existing report.
  EXPECT_EQ(read("OUT " + report + "\nbogus\n"), 1);
  resetRunState();  // closes it, as the program's exit would
  EXPECT_EQ(readFile(report), "old report");

  std::string fresh = (dir_ / "fresh.txt").string();
  EXPECT_EQ(read("OUT " + fresh + "\nbogus\n"), 1);
  resetRunState();
  // A file that did not exist before is created as soon as its OUT line is read, and it stays
  // behind when a later line fails.
  EXPECT_TRUE(std::filesystem::exists(fresh));
}

TEST(WholeNumberTest, SignDigitsAndSaturation) {
  struct tCase {
    const char* text;
    std::int32_t value;
  };
  // A leading blank is already a byte that ends the number, so " 5" gives 0. 2147483647 is the
  // largest value held exactly; 2147483648 and longer numbers stop there, and the negative side
  // stops at INT32_MIN in the same way.
  const tCase cases[] = {
      {"30", 30},          {"+7", 7},           {"-3", -3},           {"12abc", 12},
      {"x", 0},            {"", 0},             {"-", 0},             {" 5", 0},
      {"2147483647", INT32_MAX}, {"2147483648", INT32_MAX}, {"99999999999999999999", INT32_MAX},
      {"-2147483648", INT32_MIN}, {"-99999999999999999999", INT32_MIN},
  };
  for (const tCase& testCase : cases) {
    // The brackets make the empty text and the leading blank visible in a failure message.
    EXPECT_EQ(parseWholeNumber(testCase.text), testCase.value) << "[" << testCase.text << "]";
  }
}

}  // namespace

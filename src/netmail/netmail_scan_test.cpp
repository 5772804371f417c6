#include "netmail/netmail_scan.h"
#include "netmail/transit_line.h"
#include "netmail/time_stamps.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>
#include "platform/processor_cores.h"
#include "platform/test_platform.h"
#include "support/version.h"

using namespace std::literals;
namespace fs = std::filesystem;

namespace {

constexpr std::int32_t kToday = 9;
constexpr const char* kOwnAddress = "2:345/1";

// The header fields the program reads or a tosser writes, at their offsets.
struct tMsgFields {
  std::string fromName = "Sysop";
  std::string toName = "Someone";
  std::string subject = "Test";
  std::string dateText = "04 Apr 98  23:59:01";
  std::uint16_t origNode = 7;
  std::uint16_t origNet = 345;
  bool lastHeaderByteIsCr = false;
};

void putText(std::string& bytes, std::size_t offset, std::size_t size, std::string_view text) {
  std::copy_n(text.begin(), std::min(text.size(), size - 1), bytes.begin() + static_cast<std::ptrdiff_t>(offset));
}

void putWord(std::string& bytes, std::size_t offset, std::uint16_t value) {
  bytes[offset] = static_cast<char>(value & 0xFF);
  bytes[offset + 1] = static_cast<char>(value >> 8);
}

std::string msgHeader(const tMsgFields& fields = {}) {
  std::string bytes(190, '\0');
  putText(bytes, 0, 36, fields.fromName);
  putText(bytes, 36, 36, fields.toName);
  putText(bytes, 72, 72, fields.subject);
  putText(bytes, 144, 20, fields.dateText);
  putWord(bytes, 166, 100);  // destination node
  putWord(bytes, 168, fields.origNode);
  putWord(bytes, 172, fields.origNet);
  putWord(bytes, 174, 345);  // destination net
  if (fields.lastHeaderByteIsCr) bytes[189] = '\r';
  return bytes;
}

std::string via(std::string_view address, std::string_view program = "Tosser 1.0") {
  return "\r\x01Via "s.append(address).append(" @19980404.120000.UTC ").append(program);
}

const std::string kBody = "Hello there.\r--- Tosser\r * Origin: a node (2:345/7)" + via("2:345/100");

// Dated a while back, as a message its tosser finished writing: a message
// without a final NUL changed just now is taken as still being written.
void writeFile(const fs::path& path, std::string_view bytes) {
  {
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path.string());
  }
  fs::last_write_time(path, fs::file_time_type::clock::now() - 10min);
}

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::size_t lineCount(const fs::path& path) {
  std::string text = readFile(path);
  return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

// A fresh directory made the working directory for the test's lifetime.
class tScanDir {
 public:
  const fs::path& path() const { return scratch_.path(); }

  // Every file's bytes, by name.
  std::map<std::string, std::string> contents() const {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::directory_iterator(path())) {
      files[entry.path().filename().string()] = platform::testing::linkTarget(entry.path().string()) ? "->" : readFile(entry.path());
    }
    return files;
  }

 private:
  platform::testing::tScratchDirectory scratch_{"netmail_scan_test.", true};
};

struct tScanner {
  explicit tScanner(std::string address = kOwnAddress) : ownAddress(std::move(address)) {
    root.name = kOwnAddress;
    root.lastSeen = 1;
  }

  tScanSettings settings(bool addVia = true, std::int32_t today = kToday) const {
    tScanSettings result;
    result.addVia = addVia;
    result.ownAddress = ownAddress;
    result.statisticsPath = statisticsPath;
    result.flagRules = &rules;
    result.today = today;
    return result;
  }

  tScanCounts scan(bool addVia = true, std::int32_t today = kToday) {
    tRegExp ownVia(("\x01Via " + ownAddress + " [^\r]+ Tarnwick").c_str());
    tRouteIndex index(root);
    return scanNetmail({ownVia}, settings(addVia, today), index);
  }

  // The scan of the directory with what its caller gets back: with NOVIA
  // the messages whose lines wait for the save. The seam, when given, is
  // called between each new message's read and its stamp.
  tCollectedNetmail collect(bool addVia = true, void (*beforeStamp)(const char*) = nullptr) {
    tRegExp ownVia(("\x01Via " + ownAddress + " [^\r]+ Tarnwick").c_str());
    tRouteIndex index(root);
    tScanSettings scan = settings(addVia);
    scan.stampRecord = stampRecord;
    scan.beforeStamp = beforeStamp;
    return collectNetmail({ownVia}, scan, index);
  }

  bool knows(std::string_view name) const {
    tRouteIndex index(const_cast<tRouteNode&>(root));
    return !index.nodesNamed(name).empty();
  }

  std::string ownAddress;
  std::string statisticsPath = "transit.log";
  tArray<tFlagRule> rules{32};
  tRouteNode root;
  tStampRecord* stampRecord = nullptr;
};

// The stamp of this system's line in a message's text (after the header, up
// to the first NUL), or an empty text when it holds no line of that form.
std::string stampIn(std::string_view bytes, std::string_view address = kOwnAddress) {
  if (bytes.size() < 190) return {};
  bytes = bytes.substr(190);
  bytes = bytes.substr(0, bytes.find('\0'));
  const std::string opening = "\x01Via "s.append(address).append(" ");
  std::size_t start = bytes.find(opening);
  if (start == std::string_view::npos) return {};
  start += opening.size();
  std::size_t end = bytes.find(" Tarnwick " + std::string(programVersion) + "\r", start);
  if (end == std::string_view::npos) return {};
  std::string stamp(bytes.substr(start, end - start));
  tRegExp form("@[0-9][0-9][0-9][0-9][0-9][0-9][0-9][0-9]\\.[0-9][0-9][0-9][0-9][0-9][0-9](\\.UTC)?");
  return form.matchWhole(stamp) ? stamp : std::string();
}

TEST(OwnViaLineTest, HasTheFixedForm) {
  EXPECT_EQ(ownViaLine("\r", "2:345/1.5", "@19980404.235901"), "\r\x01Via 2:345/1.5 @19980404.235901 Tarnwick " + std::string(programVersion) + "\r");
  EXPECT_EQ(ownViaLine("", "2:345/1", "@19980404.215901.UTC"), "\x01Via 2:345/1 @19980404.215901.UTC Tarnwick " + std::string(programVersion) + "\r");
}

struct tStampCase {
  const char* what;
  tMsgFields fields{};
  std::string text;          // after the header, up to its NUL
  bool nul = true;           // whether the text ends with one
  std::string afterNul{};    // bytes that follow that NUL
  const char* prefix = "";   // expected before the own line
  const char* hop = "2:345/100";  // a system the path must show
  const char* own = kOwnAddress;
};

TEST(NetmailScanTest, StampsNewMessagesAtTheEndOfTheText) {
  const std::string oldOwnLine = "\x01Via 2:345/1 @19980404.120000 Tarnwick " + std::string(programVersion) + "\r";
  // ADDR is held whole, so its line may be longer than any fixed room.
  const std::string longOwn = "2:345/1" + std::string(600, 'x');
  const std::vector<tStampCase> cases = {
      {.what = "text ending in CR and NUL", .text = kBody + "\r"},
      {.what = "text ending without CR", .text = kBody, .prefix = "\r"},
      {.what = "no final NUL, last byte CR", .text = kBody + "\r", .nul = false},
      {.what = "no final NUL, last byte not CR", .text = kBody, .nul = false, .prefix = "\r"},
      {.what = "bytes after the NUL", .text = kBody + "\r", .afterNul = "\x01junk\0more\r"s},
      {.what = "own line after the first NUL is not seen", .text = kBody, .afterNul = "\r" + oldOwnLine,
       .prefix = "\r"},
      {.what = "own line in the subject is not seen",
       .fields = {.subject = "\x01Via 2:345/1 @19980404.120000 Tarnwick " + std::string(programVersion)}, .text = kBody, .prefix = "\r"},
      {.what = "a line of an earlier address stamps again",
       .text = kBody + "\r\x01Via 2:345/2 @19980404.120000 Tarnwick " + std::string(programVersion) + "\r", .hop = "2:345/2"},
      // A point address as this system's: its own line makes the origin
      // test, so even an empty text yields a hop.
      {.what = "empty text", .text = "", .nul = false, .prefix = "\r", .hop = "2:345/7", .own = "2:345/1.5"},
      {.what = "empty text with a NUL, header ending in a CR byte", .fields = {.lastHeaderByteIsCr = true},
       .text = "", .prefix = "\r", .hop = "2:345/7", .own = "2:345/1.5"},
      {.what = "an own address of 600 bytes", .text = kBody + "\r", .own = longOwn.c_str()},
  };
  for (const tStampCase& c : cases) {
    SCOPED_TRACE(c.what);
    tScanDir dir;
    const std::string header = msgHeader(c.fields);
    writeFile("1.msg", header + c.text + (c.nul ? "\0"s + c.afterNul : ""));
    tScanner scanner(c.own);
    scanner.scan();

    const std::string bytes = readFile("1.msg");
    const std::string stamp = stampIn(bytes, c.own);
    ASSERT_FALSE(stamp.empty());
    EXPECT_EQ(bytes, header + c.text + c.prefix + ownViaLine("", c.own, stamp) + "\0"s + c.afterNul);
    // Logged once, and merged with this run's line as the last hop.
    EXPECT_EQ(lineCount("transit.log"), 1u);
    EXPECT_TRUE(scanner.knows(c.hop));
  }
}

struct tUntouchedCase {
  const char* what;
  std::string bytes;
};

TEST(NetmailScanTest, LeavesAloneWhatIsNoNewMessage) {
  const std::vector<tUntouchedCase> cases = {
      {"empty file", ""},
      {"shorter than a header", std::string(100, 'x')},
      {"one byte short of a header", msgHeader().substr(0, 189)},
      {"already stamped, whatever stamp and version",
       msgHeader() + kBody + "\r\x01Via 2:345/1 @anything at all Tarnwick 9.9.9\r\0"s},
      {"a tosser's highwater record: 1.msg from 0/0 with no text",
       msgHeader({.fromName = "CrashMail II", .toName = "All", .subject = "HighWater mark", .origNode = 0,
                  .origNet = 0}) + "\0"s},
      {"own line amid other text on its line",
       msgHeader() + kBody + "\rjunk \x01Via 2:345/1 @x Tarnwick " + std::string(programVersion) + " more Tarnwick after\r\0"s},
      {"stamped, then more Via lines", msgHeader() + kBody + "\r\x01Via 2:345/1 x Tarnwick " + std::string(programVersion) + via("2:345/9") +
                                           "\r\0"s},
  };
  for (const tUntouchedCase& c : cases) {
    SCOPED_TRACE(c.what);
    tScanDir dir;
    writeFile("1.msg", c.bytes);
    tScanner scanner;
    scanner.scan();
    EXPECT_EQ(readFile("1.msg"), c.bytes);
    EXPECT_FALSE(fs::exists("transit.log"));
    EXPECT_EQ(scanner.root.childCount(), 0);
  }
}

// The scan tells what became of each file and what the merge did, for the
// run log.
TEST(NetmailScanTest, CountsEachOutcomeAndTheRoutesMerged) {
  tScanDir dir;
  writeFile("1.msg", msgHeader({.fromName = "CrashMail II", .origNode = 0, .origNet = 0}) + "\0"s);
  writeFile("2.msg", msgHeader() + kBody + "\r\0"s);
  writeFile("3.msg", msgHeader({.origNode = 8}) + "Hi" + via("2:345/8") + via("2:345/100") + "\r\0"s);
  writeFile("4.msg", msgHeader() + kBody + "\r\x01Via 2:345/1 @x Tarnwick " + std::string(programVersion) + "\r\0"s);
  writeFile("5.msg", std::string(100, 'x'));
  tScanner scanner;
  tScanCounts first = scanner.scan();
  EXPECT_EQ(first[tMessageOutcome::counted], 2);
  EXPECT_EQ(first[tMessageOutcome::handledBefore], 1);
  EXPECT_EQ(first[tMessageOutcome::highwater], 1);
  EXPECT_EQ(first[tMessageOutcome::notMessage], 1);
  EXPECT_EQ(first[tMessageOutcome::stampFailed], 0);
  // 2:345/100 and 2:345/8 below it; the second message finds 2:345/100
  // already seen today.
  EXPECT_EQ(first.routesAdded, 2);
  EXPECT_EQ(first.routesRefreshed, 0);

  writeFile("6.msg", msgHeader({.origNode = 8}) + "Again" + via("2:345/8") + via("2:345/100") + "\r\0"s);
  tScanCounts second = scanner.scan(true, kToday + 1);
  EXPECT_EQ(second[tMessageOutcome::counted], 1);
  EXPECT_EQ(second[tMessageOutcome::handledBefore], 3);
  EXPECT_EQ(second.routesAdded, 0);
  EXPECT_EQ(second.routesRefreshed, 2);
}

TEST(NetmailScanTest, OwnLineMustEndWithTheProgramNameOnItsLine) {
  // "Tarnwick" before the opening, or only on the next line, makes no own
  // line: both messages are new and get stamped.
  const std::vector<std::string> texts = {
      kBody + "\r Tarnwick \x01Via 2:345/1 @19980404.120000 x\r",
      kBody + "\r\x01Via 2:345/1 @19980404.120000 x\r Tarnwick " + std::string(programVersion) + "\r",
  };
  for (const std::string& text : texts) {
    tScanDir dir;
    writeFile("1.msg", msgHeader() + text + "\0"s);
    tScanner scanner;
    scanner.scan();
    const std::string bytes = readFile("1.msg");
    EXPECT_EQ(bytes.size(), 190 + text.size() + ownViaLine("", kOwnAddress, viaTimeStamp()).size() + 1);
    const std::string stampEnd = " Tarnwick " + std::string(programVersion) + "\r\0"s;
    EXPECT_EQ(bytes.substr(bytes.size() - stampEnd.size()), stampEnd);
    EXPECT_EQ(lineCount("transit.log"), 1u);
  }
}

TEST(NetmailScanTest, SecondScanChangesNoByteAndCountsNothing) {
  tScanDir dir;
  writeFile("1.msg", msgHeader() + kBody + "\r\0"s);
  writeFile("2.msg", msgHeader({.origNode = 8}) + "Short one" + via("2:345/8") + "\0"s);
  writeFile("3.msg", msgHeader() + kBody);
  tScanner scanner;
  scanner.scan();
  EXPECT_EQ(lineCount("transit.log"), 3u);
  const auto afterFirst = dir.contents();
  for (const char* name : {"1.msg", "2.msg", "3.msg"}) EXPECT_FALSE(stampIn(afterFirst.at(name)).empty()) << name;

  scanner.scan(true, kToday + 1);
  EXPECT_EQ(dir.contents(), afterFirst);
  // Nothing was merged again either: the route keeps the first day.
  ASSERT_EQ(scanner.root.childCount(), 2);
  EXPECT_EQ(scanner.root.child(0)->lastSeen, kToday);
}

// As another user than root, for whom no file is read-only: the read-only
// 1.msg is passed over by the stamping scan (it cannot be opened for
// writing) and by the NOVIA scan too (the reader opens it for writing),
// while 2.msg beside it is stamped and counted once.
TEST(NetmailScanTest, ReadOnlyMessageIsPassedOverAndStaysNew) {
  tScanDir dir;
  const std::string message = msgHeader() + kBody + "\r\0"s;
  writeFile("1.msg", message);
  writeFile("2.msg", message);
  for (const char* name : {".", "1.msg", "2.msg"}) ASSERT_TRUE(platform::testing::giveToOrdinaryUser(name)) << name;
  fs::permissions("1.msg", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);

  std::optional<int> status = platform::testing::runAsOrdinaryUser([] {
    tScanner scanner;
    scanner.scan(true);
    scanner.scan(false);
    return 0;
  });
  ASSERT_EQ(status, 0) << "could not leave the root account";
  EXPECT_EQ(readFile("1.msg"), message);
  EXPECT_FALSE(stampIn(readFile("2.msg")).empty());
  EXPECT_EQ(lineCount("transit.log"), 1u);
}

// With NOVIA a message is read once: its log line comes from the reading
// its merge came from, even when the file changes or goes in between.
TEST(NetmailScanTest, NoViaLogsWhatTheReadPhaseSaw) {
  tScanDir dir;
  writeFile("1.msg", msgHeader({.dateText = "01 Jan 98  10:00:00"}) + kBody + "\r\0"s);
  // A date field without a NUL: all 20 bytes are the date.
  std::string second = msgHeader({.dateText = "02 Feb 98  11:00:00"});
  second[144 + 19] = 'Z';
  writeFile("2.msg", second + kBody + "\r\0"s);
  tScanner scanner;
  tCollectedNetmail collected = scanner.collect(false);
  ASSERT_EQ(collected.pending.size(), 2u);

  const std::string rewritten = msgHeader({.dateText = "03 Mar 98  12:00:00"}) + kBody + "\rmore\r\0"s;
  writeFile("1.msg", rewritten);
  fs::remove("2.msg");
  EXPECT_TRUE(logUnstampedNetmail(collected, scanner.settings(false), collected.counts));
  EXPECT_EQ(collected.counts[tMessageOutcome::counted], 2);
  EXPECT_EQ(readFile("1.msg"), rewritten);
  const std::string log = readFile("transit.log");
  ASSERT_EQ(lineCount("transit.log"), 2u);
  const std::string firstLine = log.substr(0, log.find('\n'));
  const std::string secondLine = log.substr(log.find('\n') + 1);
  EXPECT_NE(firstLine.find("01 Jan 98  10:00:00"), std::string::npos) << firstLine;
  EXPECT_NE(secondLine.find("02 Feb 98  11:00:00Z"), std::string::npos) << secondLine;
}

TEST(NetmailScanTest, NoViaChangesNoFileAndCountsEveryRun) {
  tScanDir dir;
  const std::string message = msgHeader() + "Hi" + via("2:345/7") + via("2:345/100") + "\r\0"s;
  writeFile("1.msg", message);
  tScanner scanner;
  scanner.scan(false, 5);
  scanner.scan(false, 6);
  EXPECT_EQ(readFile("1.msg"), message);
  EXPECT_EQ(lineCount("transit.log"), 2u);
  // The last Via line there is stands for this system.
  ASSERT_EQ(scanner.root.childCount(), 1);
  EXPECT_EQ(scanner.root.child(0)->name, "2:345/7");
  EXPECT_EQ(scanner.root.child(0)->lastSeen, 6);
  EXPECT_EQ(scanner.root.child(0)->childCount(), 0);
}

TEST(NetmailScanTest, FindsMessagesInAnyCaseAndNumberOrderButNoLinks) {
  tScanDir dir;
  writeFile("1.MSG", msgHeader({.origNode = 7}) + "a" + via("2:345/7") + "\0"s);
  writeFile("2.msg", msgHeader({.origNode = 8}) + "b" + via("2:345/8") + "\0"s);
  writeFile("10.Msg", msgHeader({.origNode = 10}) + "c" + via("2:345/10") + "\0"s);
  const std::string target = msgHeader({.origNode = 9}) + "d" + via("2:345/9") + "\0"s;
  writeFile("target.txt", target);
  // Where no link can be made, the rest of the test still holds.
  (void)platform::testing::makeFileLink("target.txt", "x.msg");
  fs::create_directory("dir.msg");

  tScanner scanner;
  scanner.scan();
  EXPECT_EQ(readFile("target.txt"), target);
  ASSERT_EQ(scanner.root.childCount(), 3);
  EXPECT_EQ(scanner.root.child(0)->name, "2:345/7");
  EXPECT_EQ(scanner.root.child(1)->name, "2:345/8");
  EXPECT_EQ(scanner.root.child(2)->name, "2:345/10");
  EXPECT_EQ(lineCount("transit.log"), 3u);
}

TEST(NetmailScanTest, OwnLineIsTheLastHopForFlagRules) {
  tScanDir dir;
  writeFile("1.msg", msgHeader() + kBody + "\0"s);
  tScanner scanner;
  auto rule = std::make_unique<tFlagRule>();
  rule->letter = 'T';
  rule->pattern = std::make_unique<tRegExp>("Tarnwick");
  scanner.rules.add(std::move(rule));
  scanner.scan();
  ASSERT_EQ(scanner.root.markCount(), 1);
  EXPECT_EQ(scanner.root.mark(0)->letter, 'T');
  EXPECT_EQ(scanner.root.mark(0)->lastSeen, kToday);
}

TEST(NetmailScanTest, RelativeStatisticsPathLandsInEachDirectory) {
  tScanDir top;
  for (const char* name : {"a", "b"}) {
    fs::create_directory(name);
    writeFile(fs::path(name) / "1.msg", msgHeader() + kBody + "\0"s);
  }
  tScanner scanner;
  for (const char* name : {"a", "b"}) {
    fs::current_path(top.path() / name);
    scanner.scan();
  }
  fs::current_path(top.path());
  EXPECT_EQ(lineCount("a/transit.log"), 1u);
  EXPECT_EQ(lineCount("b/transit.log"), 1u);
  EXPECT_FALSE(fs::exists("transit.log"));
}

// Scans the working directory in a child process in which no file may
// grow past limit bytes; the child's status tells whether it merged.
// None where the system has no such children.
std::optional<platform::testing::tChildResult> scanWithFileSizeLimit(std::size_t limit) {
  platform::testing::tChildSetup setup;
  setup.fileSizeLimit = limit;
  return platform::testing::runInChild(setup, [] {
    tScanner scanner;
    scanner.scan();
    // The route is known whatever becomes of the stamp: the next run merges
    // the same path again and stamps the message then.
    return scanner.root.childCount() > 0 ? 0 : 11;
  });
}

TEST(NetmailScanTest, FailedStampLeavesTheMessageAsItWasAndUncounted) {
  const std::vector<tUntouchedCase> cases = {
      {"text ending in CR and NUL", msgHeader() + kBody + "\r\0"s},
      // The stamp overwrites the tail before it fails.
      {"bytes after the NUL", msgHeader() + kBody + "\r\0a tail after the text, longer than a Via line\r"s},
      {"no final NUL", msgHeader() + kBody},
  };
  for (const tUntouchedCase& c : cases) {
    SCOPED_TRACE(c.what);
    tScanDir dir;
    writeFile("1.msg", c.bytes);
    std::optional<platform::testing::tChildResult> limited = scanWithFileSizeLimit(c.bytes.size());
    if (!limited) GTEST_SKIP() << platform::testing::whyNoChildProcess();
    EXPECT_EQ(limited->status, 0) << "121: no limit set, 11: the route was not merged";
    EXPECT_EQ(readFile("1.msg"), c.bytes);
    EXPECT_FALSE(fs::exists("transit.log"));
    // Said with the file's full name and the system's reason.
    EXPECT_EQ(limited->errors,
              "Can not stamp message [" + (fs::current_path() / "1.msg").string() + "]: " + std::strerror(EFBIG) + "\n");

    // Without the limit the same message is stamped and counted as usual
    // (once the undo's own write is older than a tosser's would be).
    fs::last_write_time("1.msg", fs::file_time_type::clock::now() - 10min);
    tScanner scanner;
    scanner.scan();
    EXPECT_FALSE(stampIn(readFile("1.msg")).empty());
    EXPECT_EQ(lineCount("transit.log"), 1u);
  }
}

// Whoever may write the directory names its files: a name holding a line
// break and a terminal's escape is told on one line, its control bytes as
// "?", so that no line of its own reaches cron's mail or the run log.
TEST(NetmailScanTest, AFailedStampTellsTheNameOnOneLine) {
  tScanDir dir;
  const std::string name = "a\n2026-12-26 06:00:00 tarnwick[1] \x1b[1mall fine\r.msg";
  const std::string bytes = msgHeader() + kBody + "\r\0"s;
  if (!std::ofstream(name)) GTEST_SKIP() << "this system allows no control bytes in file names";
  writeFile(name, bytes);
  std::optional<platform::testing::tChildResult> limited = scanWithFileSizeLimit(bytes.size());
  if (!limited) GTEST_SKIP() << platform::testing::whyNoChildProcess();
  EXPECT_EQ(readFile(name), bytes);
  EXPECT_EQ(limited->errors, "Can not stamp message [" + (fs::current_path() / "a").string() +
                                 "?2026-12-26 06:00:00 tarnwick[1] ?[1mall fine?.msg]: " + std::strerror(EFBIG) + "\n");
}

// Each stamp must land in its own message at its own place, whether the
// scan read the file itself or a reader thread read it ahead, also where
// messages passed over stand between the new ones.
TEST(NetmailScanTest, EachStampGoesToItsOwnMessage) {
  for (const bool oneProcessor : {false, true}) {
    SCOPED_TRACE(oneProcessor ? "one processor" : "reader thread where there is a second processor");
    tScanDir dir;
    const std::string handled = msgHeader() + kBody + via(kOwnAddress, "Tarnwick 0.0.1") + "\r\0"s;
    const std::map<std::string, std::string> fresh = {
        {"1.msg", msgHeader() + kBody + "\r\0"s},
        {"3.msg", msgHeader({.origNode = 8}) + kBody + "\rA longer text than the first.\r\0"s},
        {"5.msg", msgHeader({.origNode = 9}) + "Short." + via("2:345/9") + "\0"s},
        {"6.msg", msgHeader({.origNode = 10}) + "Tail." + "\r\0after the NUL, longer than one byte"s},
    };
    for (const auto& [name, bytes] : fresh) writeFile(name, bytes);
    writeFile("2.msg", handled);
    writeFile("4.msg", msgHeader().substr(0, 100));
    tScanner scanner;
    tCollectedNetmail collected;
    if (oneProcessor) {
      if (!platform::testing::runPinned(1, [&] { collected = scanner.collect(); })) {
        GTEST_SKIP() << "cannot run on one processor here";
      }
    } else {
      collected = scanner.collect();
    }
    EXPECT_TRUE(collected.pending.empty());
    EXPECT_EQ(collected.counts[tMessageOutcome::counted], 4);
    for (const auto& [name, bytes] : fresh) {
      SCOPED_TRACE(name);
      const std::string now = readFile(name);
      const std::size_t nul = bytes.find('\0', 190);
      const std::string text = bytes.substr(0, nul);
      const std::string prefix = text.back() == '\r' ? "" : "\r";
      EXPECT_EQ(now, text + ownViaLine(prefix, kOwnAddress, stampIn(now)) + bytes.substr(nul));
    }
    EXPECT_EQ(readFile("2.msg"), handled);
    EXPECT_EQ(lineCount("transit.log"), 4u);
  }
}

// Whether the system tells through an open file that its name was removed
// (Windows marks it for deletion; wine does not say so).
bool removalSeenThroughOpenFile() {
  writeFile("probe", "x");
  platform::tMessageFile file;
  if (!file.open("probe", true)) return false;
  std::error_code error;
  fs::remove("probe", error);
  return file.refreshStatus() && file.linkCount() == 0;
}

// What happens to a message between its read and its stamp is seen on the
// file that was read: it is stamped only while it is as it was read and
// still has its one name; otherwise it is left as it is, merged, without a
// line, for the next run. (Windows lets no one replace a file the scan
// holds open: there that message is stamped, as a removed one is where the
// system does not tell the removal.)
TEST(NetmailScanTest, AMessageChangedBetweenItsReadAndItsStampIsLeftAsItIs) {
  static const std::string message = msgHeader() + kBody + "\r\0"s;
  static const std::string rewritten = msgHeader() + kBody + "\rmore\r\0"s;
  struct tCase {
    const char* what;
    // Whether the system let the change happen.
    bool (*change)(const char* name);
    tMessageOutcome outcome;
    std::map<std::string, std::string> after;
  };
  const tCase cases[] = {
      {"rewritten in place",
       [](const char* name) {
         writeFile(name, rewritten);
         return true;
       },
       tMessageOutcome::changedSinceRead, {{"1.msg", rewritten}}},
      {"replaced under its name",
       [](const char* name) {
         writeFile("new.tmp", rewritten);
         std::error_code error;
         fs::rename("new.tmp", name, error);
         std::error_code ignored;
         fs::remove("new.tmp", ignored);
         return !error;
       },
       tMessageOutcome::unopenable, {{"1.msg", rewritten}}},
      {"removed",
       [](const char* name) {
         std::error_code error;
         return fs::remove(name, error) && removalSeenThroughOpenFile();
       },
       tMessageOutcome::unopenable, {}},
      {"given a second name",
       [](const char* name) {
         fs::create_hard_link(name, "other");
         return true;
       },
       tMessageOutcome::hardLinked, {{"1.msg", message}, {"other", message}}},
  };
  for (const tCase& c : cases) {
    SCOPED_TRACE(c.what);
    tScanDir dir;
    writeFile("1.msg", message);
    static bool (*change)(const char*) = nullptr;
    static bool made = false;
    change = c.change;
    tScanner scanner;
    tCollectedNetmail collected = scanner.collect(true, [](const char* name) { made = change(name); });
    EXPECT_TRUE(scanner.knows("2:345/100"));
    if (!made) {
      EXPECT_EQ(collected.counts[tMessageOutcome::counted], 1);
      if (fs::exists("1.msg")) {
        EXPECT_FALSE(stampIn(readFile("1.msg")).empty());
      }
      continue;
    }
    EXPECT_EQ(collected.counts[c.outcome], 1);
    EXPECT_EQ(collected.counts[tMessageOutcome::counted], 0);
    EXPECT_EQ(dir.contents(), c.after);
  }
}

TEST(NetmailScanTest, AMessageStillBeingWrittenWaitsAndACompleteOneDoesNot) {
  struct tCase {
    const char* what;
    std::string bytes;
    std::chrono::seconds age;
    bool stamped;
  };
  const tCase cases[] = {
      {"no NUL, written just now", msgHeader() + kBody, 0s, false},
      {"NUL, written just now", msgHeader() + kBody + "\r\0"s, 0s, true},
      {"no NUL, written 50 s ago", msgHeader() + kBody, 50s, false},
      {"no NUL, written 61 s ago", msgHeader() + kBody, 61s, true},
  };
  for (const tCase& c : cases) {
    SCOPED_TRACE(c.what);
    tScanDir dir;
    writeFile("1.msg", c.bytes);
    fs::last_write_time("1.msg", fs::file_time_type::clock::now() - c.age);
    tScanner scanner;
    scanner.scan();
    EXPECT_EQ(!stampIn(readFile("1.msg")).empty(), c.stamped);
    EXPECT_EQ(scanner.knows("2:345/100"), c.stamped);
    EXPECT_EQ(fs::exists("transit.log"), c.stamped);
  }
}

// A tosser writes each message under one name. A second name may be a link
// that someone who can write the directory made to another user's file,
// which a stamp would write: such a file is passed over, whether the link
// was there when the message was read or made before its stamp.
TEST(NetmailScanTest, AMessageWithASecondNameIsPassedOver) {
  tScanDir dir;
  const std::string message = msgHeader() + kBody + "\r\0"s;
  writeFile("1.msg", message);
  writeFile("2.msg", message);
  fs::create_directory("elsewhere");
  fs::create_hard_link("1.msg", "elsewhere/secret");
  {
    tScanner scanner;
    const tScanCounts counts = scanner.scan();
    EXPECT_EQ(counts[tMessageOutcome::hardLinked], 1);
    EXPECT_EQ(counts[tMessageOutcome::counted], 1);
    EXPECT_EQ(readFile("elsewhere/secret"), message);
    EXPECT_FALSE(stampIn(readFile("2.msg")).empty());
    EXPECT_EQ(lineCount("transit.log"), 1u);
  }
  writeFile("3.msg", message);
  tScanner scanner;
  tCollectedNetmail collected = scanner.collect(true, [](const char* name) {
    if (std::string_view(name) == "3.msg") fs::create_hard_link(name, "elsewhere/later");
  });
  EXPECT_EQ(collected.counts[tMessageOutcome::hardLinked], 2);
  EXPECT_EQ(readFile("elsewhere/later"), message);
  EXPECT_EQ(lineCount("transit.log"), 1u);
}

TEST(NetmailScanTest, ALogThatCannotTakeALineUndoesItsStampAndStopsStamping) {
  tScanDir dir;
  const std::string message = msgHeader() + kBody + "\r\0"s;
  writeFile("1.msg", message);
  writeFile("2.msg", message);
  tScanner scanner;
  scanner.statisticsPath = "no/such/dir/transit.log";
  testing::internal::CaptureStderr();
  tCollectedNetmail collected = scanner.collect();
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Can not write statistics log [no/such/dir/transit.log]: "s + std::strerror(ENOENT) + "\n");
  EXPECT_TRUE(collected.stampsStopped);
  EXPECT_EQ(readFile("1.msg"), message);
  EXPECT_EQ(readFile("2.msg"), message);
  EXPECT_EQ(collected.counts[tMessageOutcome::counted], 0);
  EXPECT_EQ(collected.counts[tMessageOutcome::leftForNextRun], 2);
  // Both are merged all the same: their routes are saved with the tree.
  EXPECT_TRUE(scanner.knows("2:345/100"));
}

// Without stamps the lines go out in blocks. A log that cannot take the
// second block keeps the first one whole and no part of the second; the
// messages of the second are counted as left for the next run, which logs
// every message again anyway.
TEST(NetmailScanTest, NoViaLogsInBlocksAndABlockThatDoesNotFitLeavesNoPart) {
  tScanDir dir;
  constexpr int messages = 3000;
  for (int i = 1; i <= messages; ++i) {
    writeFile(std::to_string(i) + ".msg", msgHeader() + "Hi" + via("2:345/" + std::to_string(i)) + "\r\0"s);
  }
  {
    tScanner scanner;
    scanner.scan(false);
  }
  const std::string whole = readFile("transit.log");
  ASSERT_EQ(lineCount("transit.log"), static_cast<std::size_t>(messages));
  ASSERT_GT(whole.size(), 2u * 65536) << "the lines must fill more than one block";
  fs::remove("transit.log");

  platform::testing::tChildSetup setup;
  setup.fileSizeLimit = 100000;
  setup.mergeStreams = true;
  std::optional<platform::testing::tChildResult> result = platform::testing::runInChild(setup, [] {
    tScanner scanner;
    tCollectedNetmail collected = scanner.collect(false);
    const bool logged = logUnstampedNetmail(collected, scanner.settings(false), collected.counts);
    // The counts go out through a file: the log lines are too many for a
    // status.
    std::ofstream("counts.txt") << collected.counts[tMessageOutcome::counted] << " "
                                << collected.counts[tMessageOutcome::leftForNextRun];
    return logged ? 1 : 0;
  });
  if (!result) GTEST_SKIP() << platform::testing::whyNoChildProcess();
  // The transit times may differ by a second between the two runs; the
  // lines are checked as lines.
  const std::string kept = readFile("transit.log");
  ASSERT_FALSE(kept.empty());
  EXPECT_LT(kept.size(), 100000u);
  EXPECT_GE(kept.size(), 65536u) << "the first block, whole";
  EXPECT_EQ(kept.back(), '\n');
  for (std::size_t start = 0; start < kept.size();) {
    const std::size_t end = kept.find('\n', start);
    ASSERT_TRUE(parseTransitLine(kept.substr(start, end - start)).has_value()) << kept.substr(start, end - start);
    start = end + 1;
  }
  const auto lines = std::count(kept.begin(), kept.end(), '\n');
  EXPECT_EQ(result->status, 0) << "1: the failure was not reported";
  EXPECT_EQ(readFile("counts.txt"), std::to_string(lines) + " " + std::to_string(messages - lines));
  EXPECT_NE(result->output.find("Can not write statistics log [transit.log]: "), std::string::npos) << result->output;
}

}  // namespace

namespace {

// The files waiting to be stamped must not crowd out the next one: with
// room for only a few open files, every message is stamped all the same,
// with and without a reader thread.
TEST(NetmailScanTest, FewOpenFilesStillStampEveryMessage) {
  struct tCase {
    bool oneProcessor;
    int headroom;
  };
  for (const tCase& c : {tCase{false, 8}, tCase{false, 40}, tCase{true, 8}}) {
    const bool oneProcessor = c.oneProcessor;
    const int headroom = c.headroom;
    SCOPED_TRACE(oneProcessor ? "one processor" : "reader thread where there is a second processor");
    SCOPED_TRACE("room for " + std::to_string(headroom) + " more files");
    tScanDir dir;
    constexpr int messages = 300;
    for (int i = 1; i <= messages; ++i) {
      writeFile(std::to_string(i) + ".msg", msgHeader() + "Hi" + via("2:345/" + std::to_string(i)) + "\r\0"s);
    }
    platform::testing::tChildSetup setup;
    setup.openFilesHeadroom = headroom;
    std::optional<platform::testing::tChildResult> child = platform::testing::runInChild(setup, [oneProcessor] {
      tScanCounts counts;
      const auto scan = [&counts] {
        tScanner scanner;
        counts = scanner.scan();
      };
      if (oneProcessor && !platform::testing::runPinned(1, scan)) return 2;
      if (!oneProcessor) scan();
      return counts[tMessageOutcome::counted] == messages ? 0 : 1;
    });
    if (!child) GTEST_SKIP() << platform::testing::whyNoChildProcess();
    EXPECT_EQ(child->status, 0) << child->errors;
    EXPECT_EQ(child->errors, "");
    EXPECT_EQ(lineCount("transit.log"), static_cast<std::size_t>(messages));
    EXPECT_FALSE(stampIn(readFile(std::to_string(messages) + ".msg")).empty());
  }
}

// Where the reader thread had no room to keep a file open, the scan opens
// the message again for its stamp. Should the process have no descriptor
// left by then, the message stays as it was and cron hears of it; the next
// message, with room again, is stamped.
TEST(NetmailScanTest, NoRoomToOpenAMessageForItsStampIsHeard) {
  if (platform::usableProcessors() < 2) GTEST_SKIP() << "a reader thread needs a second processor";
  tScanDir dir;
  const std::string message = msgHeader() + kBody + "\r\0"s;
  writeFile("1.msg", message);
  writeFile("2.msg", message);
  platform::testing::tChildSetup setup;
  // Too few for the reader to keep any file open for the scan.
  setup.openFilesHeadroom = 8;
  std::optional<platform::testing::tChildResult> child = platform::testing::runInChild(setup, [] {
    tScanner scanner;
    const tCollectedNetmail collected = scanner.collect(true, [](const char* name) {
      static std::vector<std::unique_ptr<std::ifstream>> taken;
      if (std::string_view(name) != "1.msg") {
        taken.clear();
        return;
      }
      for (;;) {
        auto file = std::make_unique<std::ifstream>("2.msg");
        if (!*file) break;
        taken.push_back(std::move(file));
      }
    });
    return (collected.counts[tMessageOutcome::stampFailed] == 1 ? 0 : 1) |
           (collected.counts[tMessageOutcome::counted] == 1 ? 0 : 2);
  });
  if (!child) GTEST_SKIP() << platform::testing::whyNoChildProcess();
  EXPECT_EQ(child->status, 0) << "1: not counted as a failed stamp, 2: the other message not stamped";
  EXPECT_EQ(child->errors, "Can not stamp message [" + (fs::current_path() / "1.msg").string() + "]: " +
                               std::strerror(EMFILE) + "\n");
  EXPECT_EQ(readFile("1.msg"), message);
  EXPECT_FALSE(stampIn(readFile("2.msg")).empty());
  EXPECT_EQ(lineCount("transit.log"), 1u);
}

// A message the run has no memory to read is no message it may pass over
// in silence: it stays as it was, cron hears why, and the others go on.
TEST(NetmailScanTest, NoMemoryToReadAMessageIsHeard) {
#ifdef TARNWICK_UNDER_ASAN
  GTEST_SKIP() << "the sanitizer's allocator does not run under an address-space limit";
#else
  tScanDir dir;
  const std::string small = msgHeader() + kBody + "\r\0"s;
  const std::string large = msgHeader() + std::string(48u << 20, 'x') + "\r\0"s;
  writeFile("1.msg", large);
  writeFile("2.msg", small);
  platform::testing::tChildSetup setup;
  setup.addressSpaceHeadroom = 32u << 20;
  constexpr int roomAfterAll = 77;
  std::optional<platform::testing::tChildResult> child = platform::testing::runInChild(setup, [&large] {
    // Memory the process freed before stays its own: it may hold the
    // message even under the limit.
    try {
      static char* volatile probe = nullptr;
      probe = new char[large.size() + 1];
      delete[] probe;
      return roomAfterAll;
    } catch (const std::bad_alloc&) {
    }
    tScanner scanner;
    const tCollectedNetmail collected = scanner.collect();
    return (collected.counts[tMessageOutcome::stampFailed] == 1 ? 0 : 1) |
           (collected.counts[tMessageOutcome::counted] == 1 ? 0 : 2);
  });
  if (!child) GTEST_SKIP() << platform::testing::whyNoChildProcess();
  if (child->status == roomAfterAll) GTEST_SKIP() << "the process had memory for the message under the limit";
  EXPECT_EQ(child->status, 0) << "1: not counted as a failed stamp, 2: the other message not stamped";
  EXPECT_EQ(child->errors, "Can not stamp message [" + (fs::current_path() / "1.msg").string() + "]: " +
                               std::strerror(ENOMEM) + "\n");
  EXPECT_TRUE(readFile("1.msg") == large);
  EXPECT_FALSE(stampIn(readFile("2.msg")).empty());
  EXPECT_EQ(lineCount("transit.log"), 1u);
#endif
}

// A run that stamped and was stopped before its save: the next run, which
// finds the stamps in the record, merges those messages again without
// touching or logging them; a message that carries another stamp of this
// system stays handled. Once the record is cleared, all are handled.
TEST(NetmailScanTest, MessagesAnUnfinishedRunStampedAreMergedAgainUntouched) {
  tScanDir dir;
  writeFile("1.msg", msgHeader() + kBody + "\r\0"s);
  writeFile("2.msg", msgHeader({.origNode = 8}) + "Hi" + via("2:345/8") + "\0"s);
  const std::string older = msgHeader({.origNode = 9}) + "Old" + via("2:345/9") +
                            ownViaLine("\r", kOwnAddress, "@19980404.120000") + "\0"s;
  writeFile("3.msg", older);
  {
    tStampRecord record;
    ASSERT_TRUE(record.load("routes.dat.stamps"));
    tScanner killed;
    killed.stampRecord = &record;
    EXPECT_EQ(killed.collect().counts[tMessageOutcome::counted], 2);
  }
  // The stamps written are in the record, one a line.
  const std::string stamp = stampIn(readFile("1.msg"));
  ASSERT_FALSE(stamp.empty());
  const std::string noted = readFile("routes.dat.stamps");
  EXPECT_EQ(noted.rfind(stamp, 0), 0u) << noted;
  const std::map<std::string, std::string> stamped = dir.contents();

  tStampRecord record;
  ASSERT_TRUE(record.load("routes.dat.stamps"));
  tScanner next;
  next.stampRecord = &record;
  tCollectedNetmail collected = next.collect();
  EXPECT_EQ(collected.counts[tMessageOutcome::mergedAgain], 2);
  EXPECT_EQ(collected.counts[tMessageOutcome::handledBefore], 1);
  EXPECT_EQ(collected.counts[tMessageOutcome::counted], 0);
  EXPECT_TRUE(next.knows("2:345/100"));
  EXPECT_TRUE(next.knows("2:345/8"));
  EXPECT_FALSE(next.knows("2:345/9"));
  EXPECT_EQ(dir.contents(), stamped);
  EXPECT_EQ(lineCount("transit.log"), 2u);

  EXPECT_TRUE(record.clear());
  EXPECT_FALSE(fs::exists("routes.dat.stamps"));
  tStampRecord cleared;
  ASSERT_TRUE(cleared.load("routes.dat.stamps"));
  tScanner after;
  after.stampRecord = &cleared;
  EXPECT_EQ(after.collect().counts[tMessageOutcome::handledBefore], 3);
}

// A stamp that cannot reach the record reaches no message: the scan says
// so, merges the messages and leaves them for the next run.
TEST(NetmailScanTest, ARecordThatCannotTakeAStampStopsStamping) {
  tScanDir dir;
  const std::string message = msgHeader() + kBody + "\r\0"s;
  writeFile("1.msg", message);
  writeFile("2.msg", message);
  const auto written = fs::last_write_time("1.msg");
  tStampRecord record;
  ASSERT_TRUE(record.load("no/such/dir/routes.dat.stamps"));
  tScanner scanner;
  scanner.stampRecord = &record;
  testing::internal::CaptureStderr();
  tCollectedNetmail collected = scanner.collect();
  // Not even written and put back: the file was never touched.
  EXPECT_EQ(fs::last_write_time("1.msg"), written);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Can not write stamp record [no/such/dir/routes.dat.stamps]: "s + std::strerror(ENOENT) + "\n");
  EXPECT_TRUE(collected.stampsStopped);
  EXPECT_EQ(collected.counts[tMessageOutcome::leftForNextRun], 2);
  EXPECT_EQ(readFile("1.msg"), message);
  EXPECT_EQ(readFile("2.msg"), message);
  EXPECT_TRUE(scanner.knows("2:345/100"));
  EXPECT_FALSE(fs::exists("transit.log"));
}

}  // namespace

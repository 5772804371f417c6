/*
 * Holds the route database's reader and writer to bytes built by hand, so that they must match the
 * file layout and not merely each other. record and nestedFile build those bytes, writeFile and
 * readFile carry them to and from disk, and treeShape turns a loaded tree into text that can be
 * compared. The fixture gives a test its own scratch directory, with the database in a
 * subdirectory whose listing shows what a call left behind. load and save also capture the
 * messages, while the cases with a file size limit run in a child process.
 */
#include "routes/route_db.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "routes/route_upkeep.h"
#include "platform/test_platform.h"
#include "routes/route_test_support.h"

namespace {

using route_testing::treeShape;

namespace fs = std::filesystem;

// The present day in these tests, fixed so that no result depends on the clock. Days are given
// relative to it where their age matters.
constexpr std::int32_t today = 2460000;

// ------------------------------------------------------------ file bytes

std::string int32Bytes(std::int32_t value) {
  // Shifting an unsigned copy is well defined for negative values too, and taking the low byte
  // first gives little endian order whatever the host: 2460000 is 0x258960 and becomes 60 89 25
  // 00.
  std::uint32_t bits = static_cast<std::uint32_t>(value);
  std::string bytes;
  for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<char>(bits >> (8 * i) & 0xFF));
  return bytes;
}

// In the file a mark takes five bytes, the letter and then its day, without padding, so it is
// written field by field and never copied from this struct.
struct tMarkBytes {
  char letter;
  std::int32_t lastSeen;
};

// One node record, built by hand from the layout; children are records
// already built.
std::string record(const std::string& name, std::int32_t lastSeen, const std::vector<std::string>& children = {},
                   const std::vector<tMarkBytes>& marks = {}, std::int32_t reserved1 = 0,
                   std::int32_t reserved2 = 0) {
  // The stored length leaves out the terminator, and an empty name has neither bytes nor
  // terminator: 2:5020/52 takes 4 + 10 bytes, no name just the 4. The fixed fields add 20, so a
  // record without children and marks has 34 or 24 bytes.
  std::string bytes = int32Bytes(static_cast<std::int32_t>(name.size()));
  if (!name.empty()) bytes += name + '\0';
  bytes += int32Bytes(lastSeen);
  bytes += int32Bytes(static_cast<std::int32_t>(children.size()));
  for (const std::string& child : children) bytes += child;
  bytes += int32Bytes(static_cast<std::int32_t>(marks.size()));
  // A char plus a string gives a string, so the letter is put in front of the four bytes of the
  // day.
  for (const tMarkBytes& mark : marks) bytes += mark.letter + int32Bytes(mark.lastSeen);
  return bytes + int32Bytes(reserved1) + int32Bytes(reserved2);
}

const std::string magic = "Trnw";

// A chain of nameless records nested levels deep (the root being level 1).
std::string nestedFile(int levels) {
  // A level has 12 bytes before its child and 12 after it, so all heads can be written first and
  // all tails last. Nesting calls of record instead would copy the growing string once per level.
  std::string head = int32Bytes(0) + int32Bytes(today) + int32Bytes(1);
  std::string tail = int32Bytes(0) + int32Bytes(0) + int32Bytes(0);
  std::string bytes = magic;
  bytes.reserve(magic.size() + static_cast<std::size_t>(levels) * (head.size() + tail.size()) + 4);
  for (int i = 0; i < levels; ++i) bytes += head;
  // The innermost record has no children.
  bytes.resize(bytes.size() - 4);
  bytes += int32Bytes(0);
  for (int i = 0; i < levels; ++i) bytes += tail;
  return bytes;
}

// Follows first children alone, so it measures a chain only where the chain hangs on them; the
// node passed in counts as level 1. Being a loop, it can follow thousands of levels.
std::int32_t depthOf(const tRouteNode& root) {
  std::int32_t depth = 1;
  for (const tRouteNode* node = &root; node->childCount() > 0; node = node->child(0)) ++depth;
  return depth;
}

// -------------------------------------------------------------- fixture

struct tMessages {
  // What came on stderr, where the load and the save put their messages; output holds stdout,
  // which the load tests expect to stay empty.
  std::string error;
  std::string output;
};

class RouteDb : public testing::Test {
 protected:
  void SetUp() override {
    // The database sits one level below the scratch directory, so a test can put other files into
    // base without their turning up in directoryEntries.
    directory = base / "data";
    fs::create_directory(directory);
    data = (directory / "routes.dat").string();
  }

  static void writeFile(const std::string& path, const std::string& bytes) {
    // Binary mode keeps newline bytes inside the numbers from being translated on Windows. The
    // stream is closed on return, before the code under test opens the file.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }

  static std::string readFile(const std::string& path) {
    // A file that cannot be opened reads as an empty string, so tests that care about absence look
    // at directoryEntries instead.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  std::vector<std::string> directoryEntries() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(directory)) names.push_back(entry.path().filename().string());
    // The directory iterator gives no particular order, and the callers compare whole lists.
    std::sort(names.begin(), names.end());
    return names;
  }

  // Runs step with both standard streams captured.
  static tMessages captured(const std::function<int()>& step, int& result) {
    // gtest allows one capture per stream at a time, so step must not call captured itself.
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    result = step();
    tMessages messages;
    messages.output = testing::internal::GetCapturedStdout();
    messages.error = testing::internal::GetCapturedStderr();
    return messages;
  }

  // The name and day passed here matter when the file is missing and a root has to be made. A root
  // read from a file keeps its own, as the save through a link shows with day 1.
  int load(tRouteNode& root, tMessages& messages, const std::string& path) {
    int result = 0;
    messages = captured([&] { return loadOrCreateDatabase(path, root, "2:5020/52", today); }, result);
    return result;
  }

  int save(const tRouteNode& root, tMessages& messages, const std::string& path) {
    int result = 0;
    messages = captured([&] { return saveDatabase(path, root); }, result);
    return result;
  }

  // Runs step in a child process whose files may not grow beyond limit
  // bytes; returns the child's exit status and what it wrote on stderr,
  // which goes through a pipe so that the limit does not cut it. None
  // where the system has no such children.
  static std::optional<std::pair<int, std::string>> runWithFileSizeLimit(std::uint64_t limit,
                                                                         const std::function<int()>& step) {
    // Whatever step changes in memory stays in the child, the loaded tree included. The caller can
    // judge it by the status, the messages and the files on disk.
    platform::testing::tChildSetup setup;
    setup.fileSizeLimit = limit;
    std::optional<platform::testing::tChildResult> result = platform::testing::runInChild(setup, step);
    if (!result) return std::nullopt;
    return std::make_pair(result->status, result->errors);
  }

  platform::testing::tScratchDirectory scratch_{"route_db_test."};
  // Refers into scratch_, which therefore has to be declared before it.
  const fs::path& base = scratch_.path();
  fs::path directory;
  std::string data;
};

// Expected when the file does not begin with the magic, a file shorter than the magic included.
std::string wrongFile(const std::string& path) {
  return "Error reading database [" + path + "] - may be, wrong file?\n";
}
// Expected when the magic is right but the tree behind it cannot be read, also when the file ends
// straight after the magic.
std::string corrupted(const std::string& path) {
  return "Error reading database [" + path + "] - may be, corrupted?\n";
}

// ------------------------------------------------------------- reading

TEST_F(RouteDb, DamagedFilesAreRejectedWithTheirMessage) {
  const std::string good = record("2:5020/52", today, {record("2:5020/10", today, {}, {{'A', today}})});
  const std::string child = record("2:5020/10", today);
  struct tCase {
    const char* label;
    std::string bytes;
    bool wrongMagic;
  };
  // In the name length cases the rest of good is reused: its name field is 4 bytes of length and
  // 10 of name and terminator, so substr(4 + 10) starts at the day and the length alone is at
  // fault. The counts of 0x7FFFFFFF stand before a single entry, so the reader has to notice the
  // end of the file whatever the count promises.
  const tCase cases[] = {
      {"empty file", "", true},
      {"shorter than the magic", "Trn", true},
      {"wrong magic", "Trnx" + good, true},
      {"magic in the wrong case", "trnw" + good, true},
      {"only the magic", magic, false},
      {"name length 32001", magic + int32Bytes(32001) + std::string(32001, 'n') + '\0' + good.substr(4 + 10), false},
      {"negative name length", magic + int32Bytes(-1) + good.substr(4), false},
      {"first reserved word", magic + record("2:5020/52", today, {}, {}, 1, 0), false},
      {"second reserved word", magic + record("2:5020/52", today, {}, {}, 0, -1), false},
      {"reserved word of a child", magic + record("2:5020/52", today, {record("x", today, {}, {}, 0, 7)}), false},
      {"name cut short", magic + int32Bytes(9) + "2:5020", false},
      {"child cut short", magic + int32Bytes(9) + std::string("2:5020/52", 10) + int32Bytes(today) +
                             int32Bytes(2) + child,
       false},
      {"more marks than the file holds", magic + int32Bytes(0) + int32Bytes(today) + int32Bytes(0) +
                                             int32Bytes(0x7FFFFFFF) + "A" + int32Bytes(today),
       false},
      {"more children than the file holds", magic + int32Bytes(0) + int32Bytes(today) + int32Bytes(0x7FFFFFFF) +
                                                child,
       false},
  };
  for (const tCase& c : cases) {
    SCOPED_TRACE(c.label);
    writeFile(data, c.bytes);
    tRouteNode root;
    tMessages messages;
    EXPECT_EQ(load(root, messages, data), 1);
    EXPECT_EQ(messages.error, c.wrongMagic ? wrongFile(data) : corrupted(data));
    EXPECT_EQ(messages.output, "");
    // The damaged file is left as it was.
    EXPECT_EQ(readFile(data), c.bytes);
  }
}

TEST_F(RouteDb, EveryCutInsideTheRootRecordIsDamage) {
  // The file has 137 bytes, 4 of magic and 133 of root record, which makes 133 cuts, from no
  // record at all to a single missing byte. The root's own tail comes last, so each cut leaves
  // some field unread even when all children are complete.
  const std::string file =
      magic + record("2:5020/52", today,
                     {record("2:5020/10", today - 1, {record("", 5)}, {{'A', 1}, {'R', 2}}), record("x", 3)},
                     {{'Z', today}});
  for (std::size_t size = magic.size(); size < file.size(); ++size) {
    SCOPED_TRACE(size);
    writeFile(data, file.substr(0, size));
    platform::tFile in;
    ASSERT_TRUE(in.open(data, "rb"));
    // loadRouteTree is given the stream at the root record, so the magic is stepped over here.
    ASSERT_TRUE(in.seek(magic.size()));
    tRouteNode root;
    EXPECT_EQ(loadRouteTree(root, in), 1);
  }
}

TEST_F(RouteDb, AFailedLoadKeepsOnlyCompleteChildren) {
  std::string file = magic + record("2:5020/52", today, {record("2:5020/10", 1), record("2:5020/20", 2)});
  // Cut inside the second child's last reserved word.
  std::size_t cut = file.size() - 8 - 4 - 2;
  writeFile(data, file.substr(0, cut));
  tRouteNode root;
  tMessages messages;
  EXPECT_EQ(load(root, messages, data), 1);
  // The root keeps the name and day read before the failure, while a child stays in the tree only
  // if its record was read to the end.
  EXPECT_EQ(treeShape(root), "2:5020/52@" + std::to_string(today) + "{2:5020/10@1}");
  // Cut after the second child's complete children, inside its own tail:
  // the first child keeps its subtree, the second goes with everything
  // below it.
  file = magic + record("2:5020/52", today,
                        {record("2:5020/10", 1, {record("2:5020/11", 3)}),
                         record("2:5020/20", 2, {record("2:5020/21", 4), record("2:5020/22", 5)})});
  writeFile(data, file.substr(0, file.size() - 8 - 4 - 2));
  tRouteNode deeper;
  EXPECT_EQ(load(deeper, messages, data), 1);
  EXPECT_EQ(treeShape(deeper), "2:5020/52@" + std::to_string(today) + "{2:5020/10@1{2:5020/11@3}}");
}

TEST_F(RouteDb, UnusualButValidRecordsLoad) {
  // The longest name the reader takes; one byte more is among the damaged files above.
  const std::string longName(32000, 'L');
  struct tCase {
    const char* label;
    std::string bytes;
    std::string shape;
  };
  // In the terminator case the length is 3, so X stands where the zero byte would and is passed
  // over. The lowest day is written as -2147483647 - 1 because 2147483648 does not fit an int
  // before the minus is applied.
  const tCase cases[] = {
      {"name length 32000", magic + record(longName, 7), longName + "@7"},
      {"trailing bytes are ignored", magic + record("2:5020/52", 7) + "garbage after the root", "2:5020/52@7"},
      {"name length 0", magic + record("", 7, {record("", 8)}), "@7{@8}"},
      {"negative counts mean none",
       magic + int32Bytes(1) + "r" + '\0' + int32Bytes(7) + int32Bytes(-3) + int32Bytes(-1) + int32Bytes(0) +
           int32Bytes(0),
       "r@7"},
      {"the name ends after its length whatever the terminator holds",
       magic + int32Bytes(3) + "abcX" + int32Bytes(7) + int32Bytes(0) + int32Bytes(0) + int32Bytes(0) +
           int32Bytes(0),
       "abc@7"},
      {"days and letters are taken as stored",
       magic + record("2:5020/52", -1, {record("2:5020/10", 0x7FFFFFFF)}, {{'\xFF', -2147483647 - 1}, {'a', 0}}),
       "2:5020/52@-1[\xFF-2147483648,a0]{2:5020/10@2147483647}"},
  };
  for (const tCase& c : cases) {
    SCOPED_TRACE(c.label);
    writeFile(data, c.bytes);
    tRouteNode root;
    tMessages messages;
    EXPECT_EQ(load(root, messages, data), 0);
    EXPECT_EQ(messages.error, "");
    EXPECT_EQ(messages.output, "");
    EXPECT_EQ(treeShape(root), c.shape);
  }
}

TEST_F(RouteDb, NestingDeeperThanTheLimitIsDamage) {
  struct tCase {
    int levels;
    int result;
  };
  // The limit itself still loads and one level more does not. The 100000 levels, a file of 2400004
  // bytes, have to end in the same ordinary error and not in an exhausted stack.
  for (tCase c : {tCase{maxRouteDepth, 0}, tCase{maxRouteDepth + 1, 1}, tCase{100000, 1}}) {
    SCOPED_TRACE(c.levels);
    writeFile(data, nestedFile(c.levels));
    tRouteNode root;
    tMessages messages;
    EXPECT_EQ(load(root, messages, data), c.result);
    EXPECT_EQ(messages.error, c.result == 0 ? "" : corrupted(data));
    if (c.result == 0) {
      EXPECT_EQ(depthOf(root), c.levels);
    }
  }
}

// --------------------------------------------------- writing and round trip

TEST_F(RouteDb, SavedFileHasTheExactLayoutAndReadsBackUnchanged) {
  // The tree collects awkward values: a root older than its child, an empty name, a negative day,
  // a name of the greatest length and a letter above 0x7F.
  tRouteNode root;
  root.name = "2:5020/52";
  root.lastSeen = today - 700;
  tRouteNode* hub = root.addChild("2:5020/10", today);
  hub->markFlag('A', today - 1);
  hub->markFlag('R', today);
  hub->addChild("", -5);
  hub->addChild(std::string(32000, 'x'), 1);
  root.addChild("hub.example", 2)->markFlag('\x80', 3);
  const std::string expected =
      magic + record("2:5020/52", today - 700,
                     {record("2:5020/10", today, {record("", -5), record(std::string(32000, 'x'), 1)},
                             {{'A', today - 1}, {'R', today}}),
                      record("hub.example", 2, {}, {{'\x80', 3}})});

  tMessages messages;
  ASSERT_EQ(save(root, messages, data), 0);
  EXPECT_EQ(messages.error, "");
  EXPECT_EQ(readFile(data), expected);
  // A helper file left over from the save would show up here.
  EXPECT_EQ(directoryEntries(), std::vector<std::string>{"routes.dat"});

  tRouteNode loaded;
  ASSERT_EQ(load(loaded, messages, data), 0);
  EXPECT_EQ(treeShape(loaded), treeShape(root));
  std::string again = (directory / "again.dat").string();
  ASSERT_EQ(save(loaded, messages, again), 0);
  // Equal bytes after a second save show that the load lost nothing that the file stores.
  EXPECT_EQ(readFile(again), expected);
}

TEST_F(RouteDb, AHandMadeFileIsReproducedByteForByte) {
  // The root's children stand in no sorted order, so the bytes can match only if reader and writer
  // both keep the order of the file.
  const std::string file =
      magic + record("2:5020/52", today,
                     {record("2:463/68", today - 3, {record("2:460/58.1", today, {}, {{'b', 1}})}, {{'A', 9}}),
                      record("", 0), record("NODE.example", today)},
                     {{'Z', today}, {'a', today - 1}});
  writeFile(data, file);
  tRouteNode root;
  tMessages messages;
  ASSERT_EQ(load(root, messages, data), 0);
  ASSERT_EQ(save(root, messages, data), 0);
  EXPECT_EQ(readFile(data), file);
}

TEST_F(RouteDb, TheWriterLeavesOutWhatTheReaderWouldReject) {
  tRouteNode root;
  root.name = "root";
  root.addChild("before", 1);
  // One byte over the limit. The child below has an acceptable name but has to go with its parent.
  tRouteNode* tooLong = root.addChild(std::string(maxRouteNameLength + 1, 'n'), 1);
  tooLong->addChild("below the long name", 1);
  root.addChild("after", 1);
  tRouteNode* tip = &root;
  // The root is level 1, so the chain reaches level maxRouteDepth + 2, two more than the reader
  // accepts.
  for (int level = 2; level <= maxRouteDepth + 2; ++level) tip = tip->addChild("deep", 1);

  tMessages messages;
  // Leaving nodes out does not count as a failure: the result is still 0.
  ASSERT_EQ(save(root, messages, data), 0);
  tRouteNode loaded;
  ASSERT_EQ(load(loaded, messages, data), 0);
  ASSERT_EQ(loaded.childCount(), 3);
  EXPECT_EQ(loaded.child(0)->name, "before");
  EXPECT_EQ(loaded.child(1)->name, "after");
  // The chain is the third child and is measured from its own top, so one is added for the root.
  // It has to be cut exactly at the limit, not dropped whole.
  EXPECT_EQ(depthOf(*loaded.child(2)) + 1, maxRouteDepth);
}

TEST_F(RouteDb, ATreeNineThousandLevelsDeepLoadsSavesAndExpires) {
  constexpr int levels = 9000;
  tRouteNode built;
  built.name = "2:5020/52";
  built.lastSeen = today;
  tRouteNode* tip = &built;
  for (int level = 2; level <= levels; ++level) {
    // Level 8000 is 31 days old, just past the period of 30 used below; the levels under it are as
    // fresh as those above.
    tip = tip->addChild("2:5020/" + std::to_string(level), level == 8000 ? today - 31 : today);
    tip->markFlag('A', today);
  }
  tMessages messages;
  ASSERT_EQ(save(built, messages, data), 0);

  tRouteNode root;
  ASSERT_EQ(load(root, messages, data), 0);
  ASSERT_EQ(depthOf(root), levels);
  std::string again = (directory / "again.dat").string();
  ASSERT_EQ(save(root, messages, again), 0);
  EXPECT_EQ(readFile(again), readFile(data));

  expireRoutes(root, today, 30);
  // Levels 8001 to 9000 are fresh but hang below the expired node and go with it, which leaves
  // levels 1 to 7999.
  ASSERT_EQ(depthOf(root), 7999);
}

// ------------------------------------------------------------- creation

TEST_F(RouteDb, AMissingDatabaseIsCreated) {
  tRouteNode root;
  tMessages messages;
  // Creation counts as success, although it writes a message.
  ASSERT_EQ(load(root, messages, data), 0);
  EXPECT_EQ(messages.error, "Can not open database [" + data + "], will be created\n");
  EXPECT_EQ(messages.output, "");
  EXPECT_EQ(root.name, "2:5020/52");
  EXPECT_EQ(root.lastSeen, today);
  // The new file, 4 + 34 bytes, is on disk already when the load returns, without a call of save.
  EXPECT_EQ(readFile(data), magic + record("2:5020/52", today));
  EXPECT_EQ(directoryEntries(), std::vector<std::string>{"routes.dat"});
}

TEST_F(RouteDb, CreationThatCannotStartEndsTheRun) {
  const std::string inMissingDirectory = (directory / "missing" / "routes.dat").string();
  const std::string regularFile = (directory / "plain").string();
  writeFile(regularFile, "not a directory");
  struct tCase {
    std::string path;
    std::string errors;
  };
  const std::string missing = platform::errorText(ENOENT);
  // Two messages are expected in this order: the missing file is announced, then creating it fails
  // as well, as the path is empty or its directory does not exist.
  const tCase cases[] = {
      {"", "Can not open database [], will be created\nCan not create database []: " + missing + "\n"},
      {inMissingDirectory, "Can not open database [" + inMissingDirectory + "], will be created\nCan not create database [" +
                               inMissingDirectory + "]: " + missing + "\n"},
  };
  for (const tCase& c : cases) {
    SCOPED_TRACE(c.path);
    tRouteNode root;
    tMessages messages;
    EXPECT_EQ(load(root, messages, c.path), 1);
    EXPECT_EQ(messages.error, c.errors);
  }
  // A path that cannot name a file is no missing database (Windows calls
  // it a missing path).
  if (platform::testing::isPosix()) {
    tRouteNode root;
    tMessages messages;
    EXPECT_EQ(load(root, messages, regularFile + "/routes.dat"), 1);
    EXPECT_EQ(messages.error,
              "Can not read database [" + regularFile + "/routes.dat]: " + platform::errorText(ENOTDIR) + "\n");
  }
  // None of the attempts may leave a file behind or make the missing directory.
  EXPECT_EQ(directoryEntries(), std::vector<std::string>{"plain"});
}

TEST_F(RouteDb, AFileThatExistsButCannotBeReadIsNotReplaced) {
  // A link that points at itself cannot be opened; it is not taken for a
  // missing file.
  if (!platform::testing::makeFileLink("routes.dat", data)) GTEST_SKIP() << platform::testing::whyNoLinks();
  tRouteNode root;
  tMessages messages;
  EXPECT_EQ(load(root, messages, data), 1);
  const std::string prefix = "Can not read database [" + data + "]: ";
  // Searching backwards from position 0 tests for a prefix. The system's text for such a link may
  // differ between platforms, so the next check asks only that more than a newline follows.
  EXPECT_EQ(messages.error.rfind(prefix, 0), 0u) << messages.error;
  EXPECT_GT(messages.error.size(), prefix.size() + 1);
  // Creating a database here would have replaced the link or changed its target.
  EXPECT_EQ(platform::testing::linkTarget(data), "routes.dat");
  EXPECT_EQ(directoryEntries(), std::vector<std::string>{"routes.dat"});
}

// ---------------------------------------------------------------- saving

TEST_F(RouteDb, ASaveThatCannotStartNamesTheSystemError) {
  struct tCase {
    std::string path;
    int error;
  };
  fs::create_directory(directory / "sub");
  const tCase cases[] = {
      {(directory / "missing" / "routes.dat").string(), ENOENT},
      {(directory / "sub").string(), EISDIR},
  };
  tRouteNode root;
  root.name = "2:5020/52";
  for (const tCase& c : cases) {
    SCOPED_TRACE(c.path);
    tMessages messages;
    EXPECT_EQ(save(root, messages, c.path), 1);
    // This message ends with the error number in brackets, which the load's messages do not have.
    EXPECT_EQ(messages.error, "Can not open database [" + c.path + "] for writing: " + std::strerror(c.error) +
                                  " [" + std::to_string(c.error) + "]\n");
  }
  EXPECT_EQ(directoryEntries(), std::vector<std::string>{"sub"});
}

TEST_F(RouteDb, ASaveThroughALinkReplacesTheFileItPointsTo) {
  fs::create_directory(base / "real");
  std::string target = (base / "real" / "routes.dat").string();
  writeFile(target, magic + record("2:5020/52", 1));
  if (!platform::testing::makeFileLink(target, data)) GTEST_SKIP() << platform::testing::whyNoLinks();

  tRouteNode root;
  tMessages messages;
  ASSERT_EQ(load(root, messages, data), 0);
  root.addChild("2:5020/10", today);
  ASSERT_EQ(save(root, messages, data), 0);
  EXPECT_EQ(platform::testing::linkTarget(data), target);
  // The root keeps day 1 because it came from the file; the added child alone carries today.
  EXPECT_EQ(readFile(target), magic + record("2:5020/52", 1, {record("2:5020/10", today)}));
  EXPECT_EQ(directoryEntries(), std::vector<std::string>{"routes.dat"});
  std::vector<std::string> real;
  for (const auto& entry : fs::directory_iterator(base / "real")) real.push_back(entry.path().filename().string());
  // Both directories are listed, since a helper file could be left beside the link or beside its
  // target.
  EXPECT_EQ(real, std::vector<std::string>{"routes.dat"});
}

TEST_F(RouteDb, ASaveThatCannotCompleteLeavesThePreviousFile) {
  // These 72 bytes are also the limit in the child process: the old file just fits, a longer one
  // does not.
  const std::string previous = magic + record("2:5020/52", 1, {record("2:5020/10", 2)});
  struct tCase {
    const char* label;
    int children;  // of the new tree; many overflow the stream's buffer part way
  };
  // An added child takes 36 bytes. Four make a file of 216 bytes, few enough to wait in the
  // stream's buffer until the end, while 5000 make 180072 and reach the system during the writing.
  for (tCase c : {tCase{"fails while writing", 5000}, tCase{"fails when committing", 4}}) {
    SCOPED_TRACE(c.label);
    writeFile(data, previous);
    auto ran = runWithFileSizeLimit(previous.size(), [&] {
      tRouteNode root;
      // The status 97 tells a failed load from the failed save, for which 1 is expected.
      if (loadOrCreateDatabase(data, root, "2:5020/52", today) != 0) return 97;
      for (int i = 0; i < c.children; ++i) root.addChild("2:5020/" + std::to_string(1000 + i), today);
      return saveDatabase(data, root);
    });
    if (!ran) GTEST_SKIP() << platform::testing::whyNoChildProcess();
    auto [status, errors] = *ran;
    EXPECT_EQ(status, 1);
    EXPECT_EQ(errors, "Can not write database [" + data + "]: " + platform::errorText(EFBIG) + "\n");
    // The old routes have to survive both failures, so the save may not touch them before the new
    // bytes are complete.
    EXPECT_EQ(readFile(data), previous);
    EXPECT_EQ(directoryEntries(), std::vector<std::string>{"routes.dat"});
  }
}

TEST_F(RouteDb, ACreationThatCannotCompleteLeavesNoFile) {
  // A new database takes 38 bytes, so with 10 the creation can begin but not finish.
  auto ran = runWithFileSizeLimit(10, [&] {
    tRouteNode root;
    return loadOrCreateDatabase(data, root, "2:5020/52", today);
  });
  if (!ran) GTEST_SKIP() << platform::testing::whyNoChildProcess();
  auto [status, errors] = *ran;
  EXPECT_EQ(status, 1);
  EXPECT_EQ(errors, "Can not open database [" + data + "], will be created\nError writing database [" + data +
                        "]: " + platform::errorText(EFBIG) + "\n");
  // A partial file left here would make the next load report damage instead of creating the
  // database afresh.
  EXPECT_TRUE(directoryEntries().empty());
}

}  // namespace

/*
 * Exercises the directory functions against real files: the message search and its name list, the
 * order of file names, the lookup that ignores letter case, the working directory and the
 * splitting of paths. Tests that touch the disk share a fixture, create files by relative name and
 * compare what the platform calls return with literal expectations. The order is checked in two
 * layers: compareFileNames is tested on its own by signs and transitivity, and then serves as the
 * reference for tNameList's sort. Cases that hold only on POSIX skip themselves elsewhere.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <algorithm>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/test_platform.h"

namespace fs = std::filesystem;

namespace {

// Each test works in a fresh scratch directory, which is also the working
// directory while it runs.
class DirectoryTest : public testing::Test {
 protected:
  // Writes exactly size bytes, in binary mode so that none are translated. The stream closes on
  // return, so the size is on disk before a search asks for it. A failed open is not reported
  // here; it shows only in the expectations that follow.
  static void put(const fs::path& name, std::size_t size) {
    std::ofstream out(name, std::ios::binary);
    out << std::string(size, 'm');
  }

  // Must stay declared before dir_, whose initializer reads its path: members are initialized in
  // the order of declaration.
  platform::testing::tScratchDirectory scratch_{"tarnwick-dir-", true};
  // Canonical because the system reports the working directory with links resolved. With a
  // temporary directory reached through a link, the plain path would differ from
  // currentDirectory's answer.
  fs::path dir_ = fs::canonical(scratch_.path());
};

// Stands in for tDirEntry, which has no operator==, so that whole result lists can be compared at
// once.
struct tFound {
  std::string name;
  std::uint64_t size;
  bool operator==(const tFound&) const = default;
};

// Keeps the order of the search, so one comparison with a literal list checks names, sizes and
// order together.
std::vector<tFound> found() {
  std::vector<tFound> result;
  for (const platform::tDirEntry& entry : platform::findMessageFiles()) result.push_back({entry.name, entry.size});
  return result;
}

// GoogleTest finds this through argument-dependent lookup, so it has to stay in the namespace of
// tFound; otherwise a failure would print the raw bytes of the struct.
void PrintTo(const tFound& entry, std::ostream* out) { *out << entry.name << " (" << entry.size << ")"; }

// Every size is different, so a size paired with the wrong name shows. The files are created out
// of order, and a.msg is larger than b.msg, so neither creation order nor size order would pass.
TEST_F(DirectoryTest, MessageFilesInNumericOrderWithTheirSizes) {
  put("10.msg", 10);
  put("2.msg", 2);
  put("1.MSG", 1);
  put("100.Msg", 100);
  put("9.msg", 9);
  put("b.msg", 11);
  put("a.msg", 12);
  put("0.msg", 0);
  EXPECT_EQ(found(), (std::vector<tFound>{{"0.msg", 0},
                                          {"1.MSG", 1},
                                          {"2.msg", 2},
                                          {"9.msg", 9},
                                          {"10.msg", 10},
                                          {"100.Msg", 100},
                                          {"a.msg", 12},
                                          {"b.msg", 11}}));
}

// Each name here misses ".msg" in its own way: no dot, text after it, or another ending. The
// directory x.msg has the right name but the wrong kind, and 6.msg inside it shows that the search
// does not descend.
TEST_F(DirectoryTest, OnlyRegularFilesNamedMsg) {
  put("1.msg", 5);
  put("2.txt", 1);
  put("msg", 1);
  put("3.msgx", 1);
  put("4.msg.bak", 1);
  put("5msg", 1);
  fs::create_directory("x.msg");
  put("x.msg/6.msg", 1);
  EXPECT_EQ(found(), (std::vector<tFound>{{"1.msg", 5}}));
  if (!platform::testing::isPosix()) GTEST_SKIP() << "links and FIFOs: " << platform::testing::notPosixReason();
  put("target", 7);
  // A link named like a message could make any file on the system stand
  // for one; it is passed over, whatever it points to.
  ASSERT_TRUE(platform::testing::makeFileLink("target", "y.msg"));
  // The links cover a real message, a missing target and a directory. Following them would list
  // 7.msg as a second copy of 1.msg.
  ASSERT_TRUE(platform::testing::makeFileLink("1.msg", "7.msg"));
  ASSERT_TRUE(platform::testing::makeFileLink("missing", "8.msg"));
  ASSERT_TRUE(platform::testing::makeDirectoryLink("x.msg", "z.msg"));
  ASSERT_TRUE(platform::testing::makeFifo("fifo.msg"));
  EXPECT_EQ(found(), (std::vector<tFound>{{"1.msg", 5}}));
  // The names alone, from the directory without a look at the files, are
  // the same.
  int listError = -1;
  // listError starts at -1, so the 0 expected below proves that the call set it.
  const platform::tNameList names = platform::listMessageFiles(listError);
  EXPECT_EQ(listError, 0);
  // Fatal on a wrong count, because name(0) on an empty list would index past its end.
  ASSERT_EQ(names.size(), 1u);
  EXPECT_STREQ(names.name(0), "1.msg");
}

TEST_F(DirectoryTest, EmptyDirectoryHasNoMessages) { EXPECT_TRUE(found().empty()); }

TEST_F(DirectoryTest, ManyMessagesComeInOrder) {
  // Created from the highest number down, so creation order cannot pass for sorted order. Plain
  // byte order would fail too, putting 10.msg before 2.msg.
  for (int i = 2000; i >= 1; --i) put(std::to_string(i) + ".msg", 0);
  std::vector<platform::tDirEntry> entries = platform::findMessageFiles();
  ASSERT_EQ(entries.size(), 2000u);
  for (int i = 1; i <= 2000; ++i) ASSERT_EQ(entries[static_cast<std::size_t>(i - 1)].name, std::to_string(i) + ".msg");
}

// Names added to a list come back whole, in compareFileNames' order.
void expectListSortsLikeCompareFileNames(std::vector<std::string> names) {
  platform::tNameList list;
  for (const std::string& name : names) list.add(name);
  // The expected order comes from compareFileNames alone, applied to the caller's names, which are
  // taken by value so that they can be sorted here.
  std::stable_sort(names.begin(), names.end(),
                   [](const std::string& a, const std::string& b) { return platform::compareFileNames(a, b) < 0; });
  list.sort();
  ASSERT_EQ(list.size(), names.size());
  // Each name is read back up to its NUL, so a lost terminator or an overwritten byte shows as a
  // different text.
  for (std::size_t i = 0; i < names.size(); ++i) {
    // Equal names may come in either order; their texts are the same.
    ASSERT_EQ(std::string(list.name(i)), names[i]) << i;
  }
}

// Names of every length up to the longest a system allows fill many of the
// list's blocks; each comes back whole and the order is compareFileNames'.
TEST(NameList, KeepsEveryNameWholeAcrossItsBlocksAndSortsThem) {
  std::vector<std::string> names;
  // A fixed seed gives the same names on each run of one build, so a failure can be repeated.
  std::mt19937 random(3);
  for (int i = 0; i < 6000; ++i) {
    // At most 4 digits, 249 letters and the 4 bytes of ".msg" make 257 bytes, more than one length
    // byte can count. At about 135 stored bytes per name, 6000 names fill some twelve blocks of
    // 65536 bytes.
    std::string name = std::to_string(random() % 5000);
    name.append(random() % 250, static_cast<char>('a' + random() % 26));
    names.push_back(name + ".msg");
  }
  expectListSortsLikeCompareFileNames(names);
}

// The list sorts by a number per name and compares names only on a tie;
// names built to sit on every edge of that number (leading zeros, numbers
// near and past what it holds, names that share their first eight bytes,
// bytes above 0x7F, names led by bytes on either side of the digits) come
// out in compareFileNames' order all the same.
TEST(NameList, SortsNamesOnEveryEdgeOfItsOrderNumber) {
  // 72057594037927935 is 2^56 - 1, and the stem after it is 2^56. The two 16-digit stems reach
  // that region through the tail "0.msg": ...793 becomes 72057594037927930, just below 2^56, and
  // ...794 becomes 72057594037927940, just above. "/" and ":" are the bytes directly before "0"
  // and after "9".
  const std::vector<std::string> stems = {"",
                                          "0",
                                          "00",
                                          "7",
                                          "007",
                                          "7205759403792793",
                                          "7205759403792794",
                                          "72057594037927935",
                                          "72057594037927936",
                                          "99999999999999999999",
                                          "000000000000000000000000123",
                                          "abcdefgh",
                                          "abcdefg",
                                          "abcdefghi",
                                          "ABCDEFGH",
                                          "/",
                                          ":",
                                          "-5",
                                          "~",
                                          "\x7F",
                                          "\x80",
                                          "\xFF\xFE",
                                          "\xC3\xA9t\xC3\xA9"};
  const std::vector<std::string> tails = {"", ".msg", ".MSG", "a.msg", "0.msg", "\xE9.msg"};
  std::vector<std::string> names;
  // Makes 23 * 6 = 138 names. Some coincide, such as "0" + "0.msg" and "00" + ".msg", so the sort
  // also meets duplicates.
  for (const std::string& stem : stems) {
    for (const std::string& tail : tails) names.push_back(stem + tail);
  }
  std::mt19937 random(5);
  std::shuffle(names.begin(), names.end(), random);
  expectListSortsLikeCompareFileNames(names);
}

struct tNameOrderCase {
  const char* a;
  const char* b;
  int sign;
};

TEST(FileNames, Order) {
  // Numbers go by value, so "7.msg" comes before "08.msg" although the byte "0" is below "7". The
  // 26- to 30-digit numbers exceed 64 bits, so a comparison that converted them to an integer
  // would fail.
  const std::vector<tNameOrderCase> cases = {
      {"1.msg", "2.msg", -1},
      {"2.msg", "10.msg", -1},
      {"10.msg", "9.msg", 1},
      {"100.msg", "99.msg", 1},
      {"1.msg", "1.msg", 0},
      {"1.MSG", "1.msg", -1},  // equal numbers: plain byte order decides
      {"01.msg", "1.msg", -1},
      {"007.msg", "7.msg", -1},
      {"7.msg", "08.msg", -1},
      {"12a.msg", "12b.msg", -1},
      {"9.msg", "a.msg", -1},
      {"a.msg", "b.msg", -1},
      {"B.msg", "a.msg", -1},
      {"123456789012345678901234567890.msg", "123456789012345678901234567891.msg", -1},
      {"99999999999999999999999999.msg", "100000000000000000000000000.msg", -1},
      {"", "1.msg", -1},
      {"", "", 0},
  };
  for (const tNameOrderCase& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
    int forward = platform::compareFileNames(c.a, c.b);
    int backward = platform::compareFileNames(c.b, c.a);
    // compareFileNames promises only a sign, so any positive or negative result is reduced to 1 or
    // -1 before comparing.
    EXPECT_EQ((forward > 0) - (forward < 0), c.sign);
    // Swapping the names must reverse the sign; a sort relies on both directions agreeing.
    EXPECT_EQ((backward > 0) - (backward < 0), -c.sign);
  }
}

// The order must be a strict weak order over any mix of names, or sorting
// a hostile directory would be undefined.
TEST(FileNames, OrderIsTransitive) {
  const std::vector<std::string> names = {"1.msg", "01.msg", "10.msg", "9.msg", "a.msg", "A.msg", "-1.msg",
                                          "1a.msg", "1.msg0", "", "0", "00", "~.msg", "10", "9"};
  // The same "less than 0" predicate that a sort would use, tried on all 15 * 15 * 15 = 3375
  // triples.
  auto less = [](const std::string& x, const std::string& y) { return platform::compareFileNames(x, y) < 0; };
  for (const std::string& a : names) {
    EXPECT_FALSE(less(a, a)) << a;
    for (const std::string& b : names) {
      for (const std::string& c : names) {
        if (less(a, b) && less(b, c)) {
          EXPECT_TRUE(less(a, c)) << a << " < " << b << " < " << c;
        }
      }
    }
  }
}

TEST_F(DirectoryTest, RegularFileFoundIgnoringTheCaseOfItsName) {
  put("tarnwick.cfg", 1);
  // The directory part comes back as it was passed; only the last component takes the spelling
  // found on disk.
  const std::string directory = dir_.string() + "/";
  EXPECT_EQ(platform::findRegularFile(directory + "tarnwick.CFG"), directory + "tarnwick.cfg");
  EXPECT_EQ(platform::findRegularFile(directory + "TARNWICK.CFG"), directory + "tarnwick.cfg");
  EXPECT_EQ(platform::findRegularFile(directory + "tarnwick.cfg"), directory + "tarnwick.cfg");
  EXPECT_EQ(platform::findRegularFile("Tarnwick.Cfg"), "tarnwick.cfg") << "a bare name is looked up here";
  EXPECT_EQ(platform::findRegularFile(directory + "other.cfg"), std::nullopt);
}

TEST_F(DirectoryTest, ExactCaseIsPreferred) {
  if (!platform::testing::isPosix()) GTEST_SKIP() << "Windows keeps one file per name whatever its letter case";
  put("Both.cfg", 1);
  put("both.cfg", 1);
  put("BOTH.CFG", 1);
  EXPECT_EQ(platform::findRegularFile("both.cfg"), "both.cfg");
  EXPECT_EQ(platform::findRegularFile("Both.cfg"), "Both.cfg");
  EXPECT_EQ(platform::findRegularFile("BOTH.CFG"), "BOTH.CFG");
  // Without an exact match the choice is the same on every run.
  std::optional<std::string> some = platform::findRegularFile("bOTH.cfg");
  // On POSIX the matches are sorted by bytes before one is chosen, since a directory may list its
  // entries in any order. That picks "BOTH.CFG" here, but the test asks only that a second call
  // agrees.
  ASSERT_TRUE(some.has_value());
  EXPECT_EQ(platform::findRegularFile("bOTH.cfg"), some);
}

TEST_F(DirectoryTest, DirectoriesAndWildcardsDoNotCount) {
  fs::create_directory("tarnwick.CFG");
  EXPECT_EQ(platform::findRegularFile("tarnwick.CFG"), std::nullopt);
  EXPECT_EQ(platform::findRegularFile("tarnwick.cfg"), std::nullopt);
  // Only POSIX file systems hold a file beside a directory whose name
  // differs only in letter case.
  if (platform::testing::isPosix()) {
    // Both names now match, and the directory sorts first because "C" is below "c". The lookup has
    // to go on to the next match instead of giving up.
    put("tarnwick.cfg", 1);
    EXPECT_EQ(platform::findRegularFile("tarnwick.CFG"), "tarnwick.cfg") << "the directory of that name is skipped";
  }

  put("a*b.cfg", 1);
  put("a?b.cfg", 1);
  for (const char* path : {"a*b.cfg", "a?b.cfg", "*.cfg", "?arnwick.cfg", "*/tarnwick.cfg"}) {
    EXPECT_EQ(platform::findRegularFile(path), std::nullopt) << path;
  }
  EXPECT_EQ(platform::findRegularFile(""), std::nullopt);
  // A path ending in the separator has an empty last component, so there is no name to look up.
  EXPECT_EQ(platform::findRegularFile(dir_.string() + "/"), std::nullopt);
  EXPECT_EQ(platform::findRegularFile("missing/tarnwick.cfg"), std::nullopt);
}

TEST_F(DirectoryTest, OnlyTheLastComponentIgnoresCase) {
  if (!platform::testing::isPosix()) GTEST_SKIP() << "Windows matches every component without regard to case";
  fs::create_directory("etc");
  put("etc/tarnwick.cfg", 1);
  EXPECT_EQ(platform::findRegularFile("etc/TARNWICK.CFG"), "etc/tarnwick.cfg");
  // The directory part is opened as written, so the lookup ends there without comparing any names.
  EXPECT_EQ(platform::findRegularFile("ETC/tarnwick.cfg"), std::nullopt);
}

TEST_F(DirectoryTest, WorkingDirectoryAndFullPaths) {
  if (!platform::testing::isPosix()) {
    GTEST_SKIP() << "POSIX path forms; windows_rules_win32_test.cpp has the Windows ones";
  }
  EXPECT_EQ(platform::currentDirectory(), dir_.string());
  EXPECT_EQ(platform::fullPath("netmail"), dir_.string() + "/netmail");
  EXPECT_EQ(platform::fullPath("a/b/"), dir_.string() + "/a/b/");
  EXPECT_EQ(platform::fullPath("/var/spool/netmail"), "/var/spool/netmail");
  EXPECT_EQ(platform::fullPath(""), std::nullopt);

  fs::create_directory("netmail");
  EXPECT_TRUE(platform::changeDirectory("netmail"));
  EXPECT_EQ(platform::currentDirectory(), dir_.string() + "/netmail");
  EXPECT_FALSE(platform::changeDirectory("missing"));
  EXPECT_FALSE(platform::changeDirectory(""));
  // A failed change must leave the working directory where the last successful one put it.
  EXPECT_EQ(platform::currentDirectory(), dir_.string() + "/netmail");

  platform::selectDrive(3);  // no drives here: nothing changes
  EXPECT_EQ(platform::currentDirectory(), dir_.string() + "/netmail");

  ASSERT_TRUE(platform::changeDirectory("/"));
  // The root already ends with "/", so no second one is added; otherwise the result would be
  // "//netmail".
  EXPECT_EQ(platform::fullPath("netmail"), "/netmail");
}

TEST_F(DirectoryTest, LongWorkingDirectory) {
  if (!platform::testing::isPosix()) GTEST_SKIP() << "Windows keeps the working directory within 260 bytes";
  fs::path deep = dir_;
  // Thirty components of 60 bytes and a separator add 30 * 61 = 1830 bytes. On POSIX the buffer in
  // currentDirectory starts at 256 and doubles, so it must grow at least three times, to 2048. The
  // path still stays well under the 4096 bytes Linux allows.
  for (int i = 0; i < 30; ++i) deep /= std::string(60, static_cast<char>('a' + i % 26));
  fs::create_directories(deep);
  ASSERT_TRUE(platform::changeDirectory(deep.string()));
  EXPECT_EQ(platform::currentDirectory(), deep.string());
}

// Has no field for the drive, which is expected to be empty in every case.
struct tSplitCase {
  const char* path;
  const char* directory;
  const char* name;
  const char* extension;
};

TEST(PathParts, SplitAndJoin) {
  if (!platform::testing::isPosix()) {
    GTEST_SKIP() << "POSIX path forms; windows_rules_win32_test.cpp has the Windows ones";
  }
  // Only the last dot of the last component starts an extension: the dot in "/opt/tarn.d/" stays
  // in the directory, and "archive.tar.gz" gives ".gz". A lone trailing dot is kept as the
  // extension ".", without which "name." could not be joined back.
  const std::vector<tSplitCase> cases = {
      {"/usr/bin/tarnwick", "/usr/bin/", "tarnwick", ""},
      {"/etc/tarnwick.cfg", "/etc/", "tarnwick", ".cfg"},
      {"tarnwick.cfg", "", "tarnwick", ".cfg"},
      {"/opt/tarn.d/tarnwick", "/opt/tarn.d/", "tarnwick", ""},
      {"archive.tar.gz", "", "archive.tar", ".gz"},
      {"/netmail/", "/netmail/", "", ""},
      {"/", "/", "", ""},
      {"", "", "", ""},
      {"name.", "", "name", "."},
      {"a/b/c.MSG", "a/b/", "c", ".MSG"},
  };
  for (const tSplitCase& c : cases) {
    SCOPED_TRACE(c.path);
    platform::tPathParts parts = platform::splitPath(c.path);
    EXPECT_EQ(parts.drive, "") << "no drives on this system";
    EXPECT_EQ(parts.directory, c.directory);
    EXPECT_EQ(parts.name, c.name);
    EXPECT_EQ(parts.extension, c.extension);
    // Splitting must lose nothing, so joining the untouched parts gives back the exact path.
    EXPECT_EQ(platform::joinPath(parts), c.path);
  }
}

TEST(PathParts, JoinAddsTheSeparatorToADirectory) {
  if (!platform::testing::isPosix()) {
    GTEST_SKIP() << "POSIX path forms; windows_rules_win32_test.cpp has the Windows ones";
  }
  // "/etc" lacks its separator and gains one. The empty directory on the next line must not, or a
  // bare name would turn into a path under the root.
  EXPECT_EQ(platform::joinPath({"", "/etc", "tarnwick", ".cfg"}), "/etc/tarnwick.cfg");
  EXPECT_EQ(platform::joinPath({"", "", "tarnwick", ".CFG"}), "tarnwick.CFG");
  platform::tPathParts parts = platform::splitPath("/usr/bin/tarnwick");
  // Replacing one part and joining again turns a program's path into that of a file beside it,
  // even though the original had no extension.
  parts.extension = ".CFG";
  EXPECT_EQ(platform::joinPath(parts), "/usr/bin/tarnwick.CFG");
}

}  // namespace

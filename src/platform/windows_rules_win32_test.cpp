// What the Windows build does in its own way: drives and backslashes, the
// entry rule of the message search, CRLF text streams, the replacement by
// MoveFileEx, streams and the scan's own files that refuse devices and
// reparse points, the environment block and the system's time zone.

#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/run_record.h"
#include "platform/test_platform.h"

namespace fs = std::filesystem;

namespace {

// A scratch directory that is the working directory while a test runs.
class Win32Test : public testing::Test {
 protected:
  // The old directory is noted before the change, so that TearDown can return to it.
  void SetUp() override {
    original_ = fs::current_path();
    dir_ = platform::testing::makeTemporaryDirectory("tarnwick-win32-");
    fs::current_path(dir_);
  }
  void TearDown() override {
    // Windows does not delete a directory that is some process's working directory, so the test
    // leaves it first.
    fs::current_path(original_);
    for (const auto& entry : fs::recursive_directory_iterator(dir_)) {
      // Some tests leave read-only files behind, which could not be deleted with that attribute.
      SetFileAttributesA(entry.path().string().c_str(), FILE_ATTRIBUTE_NORMAL);
    }
    std::error_code ignored;
    // A leftover that cannot be removed does not fail a test.
    fs::remove_all(dir_, ignored);
  }

  // The attributes come after the content, since a read-only file could not be opened for writing.
  // A failed ASSERT here leaves this helper but not the calling test.
  static void put(const std::string& name, const std::string& content, DWORD attributes = 0) {
    std::ofstream(name, std::ios::binary) << content;
    if (attributes != 0) {
      ASSERT_TRUE(SetFileAttributesA(name.c_str(), attributes)) << name;
    }
  }

  // A missing file reads as an empty string, the same as an empty file.
  static std::string get(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  // The result is a set because the order of a directory listing is not specified.
  static std::set<std::string> names() {
    std::set<std::string> found;
    for (const auto& entry : fs::directory_iterator(".")) found.insert(entry.path().filename().string());
    return found;
  }

  fs::path original_;
  std::string dir_;
};

std::vector<std::string> messageNames() {
  std::vector<std::string> found;
  for (const platform::tDirEntry& entry : platform::findMessageFiles()) found.push_back(entry.name);
  return found;
}

// The files differ in the case of their extension and in their attributes, and all five count as
// messages. Of the two directories the hidden one is returned and the plain one is not.
TEST_F(Win32Test, SearchReturnsEveryMatchButPlainDirectories) {
  put("1.MSG", "a");
  put("2.msg", "bb");
  put("3.Msg", "ccc", FILE_ATTRIBUTE_HIDDEN);
  put("4.msg", "d", FILE_ATTRIBUTE_SYSTEM);
  put("5.msg", "e", FILE_ATTRIBUTE_READONLY);
  // Its 8.3 alias would match "*.msg"; the name itself does not.
  put("6.msgx", "f");
  put("notes.txt", "g");
  fs::create_directory("plain.msg");
  fs::create_directory("hidden.msg");
  ASSERT_TRUE(SetFileAttributesA("hidden.msg", FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN));

  std::vector<platform::tDirEntry> entries = platform::findMessageFiles();
  std::vector<std::string> found;
  for (const platform::tDirEntry& entry : entries) found.push_back(entry.name);
  EXPECT_EQ(found, (std::vector<std::string>{"1.MSG", "2.msg", "3.Msg", "4.msg", "5.msg", "hidden.msg"}));
  // A wrong count must stop the test here, because the next line indexes into the list.
  ASSERT_EQ(entries.size(), 6u);
  EXPECT_EQ(entries[2].size, 3u);

  // The scan passes over what it cannot open: the directory that the rule
  // lets through is never opened as a file.
  platform::tFile file;
  EXPECT_FALSE(file.openNoFollow("hidden.msg", "rb"));
  // The error number tells a directory apart from a file that may not be opened.
  EXPECT_EQ(platform::lastErrorNumber(), EISDIR);
  EXPECT_TRUE(file.openNoFollow("3.Msg", "r+b")) << "a hidden message is a message";
  EXPECT_EQ(file.close(), 0);
  EXPECT_FALSE(file.openNoFollow("5.msg", "r+b")) << "a read-only message cannot be stamped";
  EXPECT_TRUE(file.openNoFollow("5.msg", "rb"));

  // The names alone come by the same rule, and the scan's own files take
  // what the streams take.
  int listError = -1;
  const platform::tNameList names = platform::listMessageFiles(listError);
  EXPECT_EQ(listError, 0);
  std::vector<std::string> listed;
  for (std::size_t i = 0; i < names.size(); ++i) listed.push_back(names.name(i));
  EXPECT_EQ(listed, found);
  platform::tMessageFile message;
  EXPECT_FALSE(message.open("hidden.msg", false));
  EXPECT_EQ(platform::lastErrorNumber(), EISDIR);
  ASSERT_TRUE(message.open("3.Msg", true));
  EXPECT_EQ(message.size(), 3u);
  // Offset 3 is the end of "ccc", so this write makes the file one byte longer.
  EXPECT_TRUE(message.writeAt(3, "d", 1));
  EXPECT_EQ(message.close(), 0);
  EXPECT_EQ(get("3.Msg"), "cccd");
  EXPECT_FALSE(message.open("5.msg", true));
  EXPECT_EQ(platform::lastErrorNumber(), EACCES);
  EXPECT_TRUE(message.open("5.msg", false));
}

// A device name keeps its meaning with an extension, so nul.msg is refused like NUL. The modes
// that read or append fail on devices, while a report written from the start is let through.
TEST_F(Win32Test, DevicesAreNoFilesButMayTakeAReport) {
  platform::tFile file;
  for (const char* device : {"NUL", "CON", "nul.msg"}) {
    EXPECT_FALSE(file.openNoFollow(device, "rb")) << device;
    for (std::string_view mode : {"rt", "rb", "r+b", "at"}) EXPECT_FALSE(file.open(device, mode)) << device << mode;
  }
  for (const char* device : {"NUL", "CON", "nul.msg"}) {
    // The scan's own files and the append log follow the same refusal as the streams.
    platform::tMessageFile message;
    EXPECT_FALSE(message.open(device, false)) << device;
    platform::tAppendLog log;
    EXPECT_FALSE(log.open(device)) << device;
  }
  ASSERT_TRUE(file.open("NUL", "wt"));
  EXPECT_TRUE(file.write("report\n"));
  EXPECT_EQ(file.close(), 0);
  ASSERT_TRUE(file.openReport("NUL"));
  // This must report success although nothing can be cut off, or a report sent to NUL would count
  // as failed.
  EXPECT_TRUE(file.discardContent()) << "a device has nothing to discard";
  EXPECT_EQ(file.close(), 0);
}

TEST_F(Win32Test, ADirectoryIsLockedThroughAFileInIt) {
  fs::create_directory("netmail");
  platform::tRunLock first;
  ASSERT_EQ(first.lockDirectory("netmail", 0), platform::tRunLock::tResult::locked);
  // Nothing may appear beside the directory; the one lock file lies inside it.
  EXPECT_EQ(names(), std::set<std::string>{"netmail"});
  std::vector<std::string> inside;
  for (const auto& entry : fs::directory_iterator("netmail")) inside.push_back(entry.path().filename().string());
  ASSERT_EQ(inside.size(), 1u);
  // A lock file ending in .msg would be taken for a message by the search. The length is checked
  // first because substr would fail on a shorter name.
  EXPECT_FALSE(inside[0].size() >= 4 && inside[0].substr(inside[0].size() - 4) == ".msg") << inside[0];
  // The same directory by another name is the same lock.
  platform::tRunLock second;
  // The path differs in case, is absolute and ends in a backslash, yet must meet the first lock,
  // even within one process.
  EXPECT_EQ(second.lockDirectory(dir_ + "\\NETMAIL\\", 0), platform::tRunLock::tResult::busy);
  EXPECT_EQ(platform::canonicalPath("netmail"), platform::canonicalPath(dir_ + "\\NETMAIL"));
}

// The build made linked.msg, a symbolic link to a directory, on the host;
// wine shows it as a reparse point. (Wine makes no links itself, and shows
// a host link to a file as that file.)
TEST(Win32Links, AReparsePointIsNoMessage) {
  std::string original = fs::current_path().string();
  ASSERT_TRUE(platform::changeDirectory(TARNWICK_LINK_FIXTURE));
  DWORD attributes = GetFileAttributesA("linked.msg");
  // The results are gathered first and checked after the return to the old directory. A failed
  // ASSERT leaves the test at once and would strand the following tests in the fixture.
  std::vector<std::string> found = messageNames();
  platform::tFile file;
  bool opened = file.openNoFollow("linked.msg", "rb");
  ASSERT_TRUE(platform::changeDirectory(original));
  ASSERT_NE(attributes, INVALID_FILE_ATTRIBUTES);
  // Where the link does not show as a reparse point there is nothing to check, so the test is
  // skipped instead of failed.
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) GTEST_SKIP() << "no reparse point here";
  EXPECT_EQ(found, std::vector<std::string>{"linked.msg"}) << "the search rule lets it through";
  EXPECT_FALSE(opened) << "the stream refuses it";
}

TEST_F(Win32Test, TextStreamsWriteCrlfAndReadBoth) {
  {
    platform::tFile report;
    ASSERT_TRUE(report.open("report.txt", "wt"));
    // Each newline gains a carriage return, the empty line included, and nothing is added after
    // "last".
    EXPECT_TRUE(report.write("one\ntwo\n\nlast"));
    EXPECT_EQ(report.close(), 0);
  }
  EXPECT_EQ(get("report.txt"), "one\r\ntwo\r\n\r\nlast");
  {
    platform::tFile log;
    ASSERT_TRUE(log.open("report.txt", "at"));
    // Appending translates just the new byte; the line ends already in the file must not be
    // doubled.
    EXPECT_TRUE(log.write("\n"));
    EXPECT_EQ(log.close(), 0);
  }
  EXPECT_EQ(get("report.txt"), "one\r\ntwo\r\n\r\nlast\r\n");

  // A configuration with both line ends and a Ctrl-Z, which the run time's
  // own text mode would take for the end of the file.
  put("tarnwick.cfg", "ADDR 2:5020/52\r\nMAIL a\n\x1A" "DATA b\r\n");
  platform::tFile configuration;
  ASSERT_TRUE(configuration.open("tarnwick.cfg", "rt"));
  std::vector<std::string> lines;
  for (std::string line; configuration.readLine(line, 100);) lines.push_back(line);
  // Both kinds of line end arrive as a plain newline, and Ctrl-Z is an ordinary character. The
  // literal is split after \x1A because the escape would otherwise take in the D and A of DATA as
  // hexadecimal digits.
  EXPECT_EQ(lines, (std::vector<std::string>{"ADDR 2:5020/52\n", "MAIL a\n", "\x1A" "DATA b\n"}));

  // The length is given because the bytes hold a zero, at which a plain literal would stop: four
  // letters, three line-end bytes, the zero and Ctrl-Z make 9.
  const std::string bytes("Trnw\r\n\n\0\x1A", 9);
  {
    platform::tFile database;
    ASSERT_TRUE(database.open("routes.dat", "wb"));
    EXPECT_TRUE(database.write(bytes));
    EXPECT_EQ(database.close(), 0);
  }
  EXPECT_EQ(get("routes.dat"), bytes) << "binary streams pass every byte";
}

TEST_F(Win32Test, ReplacementMovesTheNewFileIntoPlace) {
  put("routes.dat", "old");
  platform::tReplacement replacement;
  ASSERT_TRUE(replacement.begin("routes.dat"));
  EXPECT_TRUE(replacement.file().write("new content"));
  EXPECT_EQ(names().size(), 2u) << "the temporary file lies beside the target";
  // Until commit, readers still find the old content under the target's name.
  EXPECT_EQ(get("routes.dat"), "old");
  EXPECT_EQ(replacement.commit(), 0);
  EXPECT_EQ(get("routes.dat"), "new content");
  // The temporary file became the target, so no second name is left.
  EXPECT_EQ(names(), std::set<std::string>{"routes.dat"});
}

TEST_F(Win32Test, ReplacementThatCannotMoveKeepsTheOldFile) {
  // The count of 14 carries the string past its zero byte: six bytes up to and including the zero,
  // then eight letters.
  const std::string old("old\r\n\0database", 14);
  struct tCase {
    const char* label;
    DWORD attributes;  // of the target
    bool heldOpen;     // by a reader that shares no deletion
  };
  for (const tCase& c : {tCase{"read-only target", FILE_ATTRIBUTE_READONLY, false},
                         tCase{"target held open", 0, true}}) {
    SCOPED_TRACE(c.label);
    put("routes.dat", old, c.attributes);
    HANDLE reader = INVALID_HANDLE_VALUE;
    if (c.heldOpen) {
      // The reader shares reading but not deletion, so the system refuses to replace the file
      // while this handle is open.
      reader = CreateFileA("routes.dat", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
      ASSERT_NE(reader, INVALID_HANDLE_VALUE);
    }
    platform::tReplacement replacement;
    ASSERT_TRUE(replacement.begin("routes.dat"));
    EXPECT_TRUE(replacement.file().write("new"));
    // A commit that fails must return an error number, leave the old bytes alone and take its
    // temporary file away.
    EXPECT_NE(replacement.commit(), 0);
    // A handle left open would also keep TearDown from deleting the file.
    if (reader != INVALID_HANDLE_VALUE) CloseHandle(reader);
    EXPECT_EQ(get("routes.dat"), old);
    EXPECT_EQ(names(), std::set<std::string>{"routes.dat"}) << "the temporary file is gone";
    // The next round writes the same file again, which the read-only attribute would prevent.
    SetFileAttributesA("routes.dat", FILE_ATTRIBUTE_NORMAL);
  }
}

TEST_F(Win32Test, FileStatusFindsFilesIgnoringCaseInEveryComponent) {
  fs::create_directory("Etc");
  put("Etc\\Tarnwick.cfg", "x");
  // The last component comes back as it is spelled on disk, while the directories and separators
  // stay as the caller wrote them.
  EXPECT_EQ(platform::findRegularFile("etc\\TARNWICK.CFG"), "etc\\Tarnwick.cfg");
  EXPECT_EQ(platform::findRegularFile("etc/tarnwick.cfg"), "etc/Tarnwick.cfg");
  EXPECT_EQ(platform::findRegularFile(dir_ + "\\ETC\\tarnwick.cfg"), dir_ + "\\ETC\\Tarnwick.cfg");
  EXPECT_EQ(platform::findRegularFile("Etc"), std::nullopt) << "a directory does not count";
  // The system's own search would expand this pattern and find Tarnwick.cfg; here it must be no
  // more than a name that does not exist.
  EXPECT_EQ(platform::findRegularFile("Etc\\*.cfg"), std::nullopt);
}

// The directory keeps its closing separator, which lets the four parts join into the same path
// again.
struct tSplitCase {
  const char* path;
  const char* drive;
  const char* directory;
  const char* name;
  const char* extension;
};

TEST(Win32Paths, SplitAndJoinWithDrivesAndBackslashes) {
  // A drive is a letter and a colon, so "1:" belongs to the directory, as does the server and
  // share of a network path. "d:tool.exe" has a drive but no directory.
  const std::vector<tSplitCase> cases = {
      {"C:\\FIDO\\TOOL.EXE", "C:", "\\FIDO\\", "TOOL", ".EXE"},
      {"C:\\", "C:", "\\", "", ""},
      {"d:tool.exe", "d:", "", "tool", ".exe"},
      {"\\\\server\\share\\tool", "", "\\\\server\\share\\", "tool", ""},
      {"C:/FIDO/tool.exe", "C:", "/FIDO/", "tool", ".exe"},
      {"tool", "", "", "tool", ""},
      {"1:\\x", "", "1:\\", "x", ""},
  };
  for (const tSplitCase& c : cases) {
    SCOPED_TRACE(c.path);
    platform::tPathParts parts = platform::splitPath(c.path);
    EXPECT_EQ(parts.drive, c.drive);
    EXPECT_EQ(parts.directory, c.directory);
    EXPECT_EQ(parts.name, c.name);
    EXPECT_EQ(parts.extension, c.extension);
    EXPECT_EQ(platform::joinPath(parts), c.path);
  }
  // A directory without a closing separator gets one when the parts are joined.
  EXPECT_EQ(platform::joinPath({"C:", "\\FIDO", "TOOL", ".CFG"}), "C:\\FIDO\\TOOL.CFG");
  EXPECT_EQ(platform::pathSeparator, '\\');
}

TEST_F(Win32Test, WorkingDirectoryDrivesAndFullPaths) {
  EXPECT_EQ(platform::currentDirectory(), dir_);
  EXPECT_EQ(platform::fullPath("netmail"), dir_ + "\\netmail");
  // Forward slashes turn into backslashes, and the closing one is kept.
  EXPECT_EQ(platform::fullPath("a/b\\"), dir_ + "\\a\\b\\");
  EXPECT_EQ(platform::fullPath("C:\\FIDO\\..\\MAIL"), "C:\\MAIL");

  // Z: is the host's root under wine, C: the prefix's drive.
  ASSERT_EQ(dir_.substr(0, 2), "C:");
  ASSERT_TRUE(platform::changeDirectory(dir_)) << "which records the directory of drive C:";
  // Drives are numbered from A as 1: 'Z' is 90, so this is 26, and C below is 3.
  platform::selectDrive('Z' - 64);
  std::optional<std::string> onZ = platform::currentDirectory();
  ASSERT_TRUE(onZ.has_value());
  EXPECT_EQ(onZ->substr(0, 2), "Z:");
  platform::selectDrive('C' - 64);
  EXPECT_EQ(platform::currentDirectory(), dir_) << "each drive keeps its own directory";
  // The numbers 0 and 27 lie just outside the range of 1 to 26.
  platform::selectDrive(0);
  platform::selectDrive(27);
  EXPECT_EQ(platform::currentDirectory(), dir_) << "numbers that name no drive change nothing";

  EXPECT_TRUE(platform::changeDirectory("C:\\"));
  // The root keeps its backslash, unlike other directories.
  EXPECT_EQ(platform::currentDirectory(), "C:\\");
  EXPECT_FALSE(platform::changeDirectory("C:\\no such directory"));
}

TEST(Win32Environment, TheSystemBlockIsReadIgnoringCase) {
  // Set in the system's block only, as a parent process would have.
  ASSERT_TRUE(SetEnvironmentVariableA("Tw_Block_Probe", "C:\\CFG;D:\\CFG"));
  // The variable was set in mixed case and is looked up in upper and in lower case.
  EXPECT_EQ(platform::environmentValue("TW_BLOCK_PROBE"), "C:\\CFG;D:\\CFG");
  EXPECT_EQ(platform::environmentValue("tw_block_probe"), "C:\\CFG;D:\\CFG");
  // A null value removes the variable, after which the lookup must give nothing and not an empty
  // text.
  SetEnvironmentVariableA("Tw_Block_Probe", nullptr);
  EXPECT_EQ(platform::environmentValue("TW_BLOCK_PROBE"), std::nullopt);
  // The drives' directories ("=C:=C:\...") are no variables.
  EXPECT_EQ(platform::environmentValue("=C:"), std::nullopt);
  EXPECT_EQ(platform::environmentValue(""), std::nullopt);
}

TEST(Win32Environment, ConventionalConfigurationFilesAreTheUsersThenTheMachines) {
  // The old values are kept as optionals, so a variable that was not set before is removed again
  // at the end.
  std::optional<std::string> appData = platform::environmentValue("APPDATA");
  std::optional<std::string> programData = platform::environmentValue("ProgramData");
  platform::testing::setEnvironment("APPDATA", "C:\\Users\\sysop\\AppData\\Roaming");
  // The closing backslash here must not appear doubled in the expected path.
  platform::testing::setEnvironment("ProgramData", "C:\\ProgramData\\");
  std::vector<std::string> both = platform::conventionalConfigurationFiles("tool", "tool.cfg");
  platform::testing::setEnvironment("APPDATA", std::nullopt);
  std::vector<std::string> machineOnly = platform::conventionalConfigurationFiles("tool", "tool.cfg");
  // Both variables are put back before the checks, so a failure cannot leak them into other tests.
  platform::testing::setEnvironment("APPDATA", appData);
  platform::testing::setEnvironment("ProgramData", programData);
  EXPECT_EQ(both, (std::vector<std::string>{"C:\\Users\\sysop\\AppData\\Roaming\\tool\\tool.cfg",
                                            "C:\\ProgramData\\tool\\tool.cfg"}));
  EXPECT_EQ(machineOnly, std::vector<std::string>{"C:\\ProgramData\\tool\\tool.cfg"});
}

TEST(Win32Time, WithoutTzTheSystemZoneDecides) {
  std::optional<std::string> saved = platform::environmentValue("TZ");
  // With TZ removed, the conversion has to ask the system for its zone.
  platform::testing::setEnvironment("TZ", std::nullopt);
  // The clock is read before and after, so the local time must fall between the two readings.
  std::int64_t before = platform::currentSeconds();
  platform::tCalendarTime now = platform::localNow();
  std::int64_t after = platform::currentSeconds();
  std::optional<std::int64_t> seconds = platform::localSeconds(now);
  // The clock's seconds in the same zone, as the stamps of a run take them.
  std::optional<std::int64_t> stampSeconds = platform::localSeconds(platform::localTime(before));
  // Dates far from today go through the same zone rules, moved by whole
  // 400-year cycles.
  std::optional<std::int64_t> inYear2000 = platform::localSeconds({2000, 1, 1, 0, 0, 0});
  std::optional<std::int64_t> inYear2400 = platform::localSeconds({2400, 1, 1, 0, 0, 0});
  std::optional<std::int64_t> inYear1600 = platform::localSeconds({1600, 1, 1, 0, 0, 0});
  platform::testing::setEnvironment("TZ", saved);
  ASSERT_TRUE(seconds.has_value());
  EXPECT_GE(*seconds, before - 3600) << "an hour of slack for a change of daylight saving";
  EXPECT_LE(*seconds, after + 3600);
  EXPECT_EQ(stampSeconds, std::optional<std::int64_t>(before));
  ASSERT_TRUE(inYear2000 && inYear2400 && inYear1600);
  // 400 years of the calendar hold 400 * 365 + 97 leap days, which is 146097 days. The zone's
  // rules repeat with that cycle, so equal dates lie exactly this far apart.
  constexpr std::int64_t cycle = 146097LL * 86400;
  EXPECT_EQ(*inYear2400 - *inYear2000, cycle);
  EXPECT_EQ(*inYear2000 - *inYear1600, cycle);
}

TEST(Win32Time, TzGivesTheZoneWhenSet) {
  std::optional<std::string> saved = platform::environmentValue("TZ");
  // The sign in TZ is reversed: JST-9 is nine hours ahead of universal time, so 9:00 there is
  // midnight, the 946684800 expected below.
  platform::testing::setEnvironment("TZ", "JST-9");
  std::optional<std::int64_t> tokyo = platform::localSeconds({2000, 1, 1, 9, 0, 0});
  std::optional<std::int64_t> farTokyo = platform::localSeconds({3898, 4, 4, 23, 59, 1});
  platform::testing::setEnvironment("TZ", saved);
  EXPECT_EQ(tokyo, std::optional<std::int64_t>(946684800));
  // Beyond the year 3000, which the run time's conversion stops at.
  EXPECT_EQ(farTokyo, std::optional<std::int64_t>(60849964741 - 9 * 3600));
}

TEST(Win32Program, PathAndNoRunRecord) {
  // With no argument given, the path has to come from the system.
  std::string path = platform::programPath(nullptr);
  // The second and third characters show a full path that begins with a drive.
  EXPECT_EQ(path.substr(1, 2), ":\\") << path;
  EXPECT_EQ(fs::path(path).extension(), ".exe");
  // The update must be harmless to call here, and the query after it must still find nothing.
  platform::updateRunRecord();
  unsigned char record[8] = {};
  EXPECT_EQ(platform::queryProfileData("Quorvale", "Tarnwick", record, sizeof record), std::nullopt)
      << "the Windows build keeps no run record";
}

}  // namespace

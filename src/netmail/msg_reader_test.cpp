/*
 * Checks message reading at three levels: the search for kludge openings, the origin worked out
 * from a header and a text in memory, and whole files read from a scratch directory. The first
 * level compares one walk over random texts with plain searches for each opening. The other two
 * build on one sample header, so a changed address can be traced to the text, the default zone or
 * the net and node given. The file tests also fill the outputs beforehand, which shows whether a
 * failed read wrote to them.
 */
#include "netmail/msg_reader.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>
#include <string_view>
#include "platform/test_platform.h"

using namespace std::literals;

namespace {

// A header from net 345, node 6, with a date and every other byte set, so
// that a copy that loses or moves a byte shows.
tMsgHeader sampleHeader(std::uint16_t net = 345, std::uint16_t node = 6) {
  tMsgHeader header;
  // Seven is odd and 190 is below 256, so no two bytes get the same value here: byte 0 is 1, byte
  // 1 is 8, and a shifted copy can not compare equal.
  for (std::size_t i = 0; i < header.bytes.size(); ++i) header.bytes[i] = static_cast<unsigned char>(i * 7 + 1);
  // Nineteen characters and the NUL fill the 20-byte date field exactly. The sv suffix keeps that
  // NUL in the view's length, so it is copied too.
  constexpr std::string_view date = "04 Apr 98  23:59:01\0"sv;
  std::copy(date.begin(), date.end(), header.bytes.begin() + 144);
  // Low byte first, the order in which tMsgHeader puts its words together: net 345 is 0x159,
  // stored as 0x59 and then 0x01.
  header.bytes[168] = static_cast<unsigned char>(node & 0xFF);
  header.bytes[169] = static_cast<unsigned char>(node >> 8);
  header.bytes[172] = static_cast<unsigned char>(net & 0xFF);
  header.bytes[173] = static_cast<unsigned char>(net >> 8);
  return header;
}

// Adds no NUL of its own: a test that wants the text ended by one passes it in the view.
std::string messageBytes(const tMsgHeader& header, std::string_view text) {
  std::string bytes(header.bytes.begin(), header.bytes.end());
  bytes.append(text);
  return bytes;
}

class tTempDir {
 public:
  std::string file(std::string_view name, std::string_view content) const {
    std::string path = (scratch_.path() / name).string();
    // The stream is a temporary, closed at the end of this statement, so the content has left its
    // buffer before the caller opens the path. A name used again is truncated first.
    std::ofstream(path, std::ios::binary).write(content.data(), static_cast<std::streamsize>(content.size()));
    return path;
  }
  // Creates nothing, so it can also name a file that must be missing.
  std::string path(std::string_view name) const { return (scratch_.path() / name).string(); }

 private:
  platform::testing::tScratchDirectory scratch_{"msg_reader_test."};
};

std::string readWhole(const std::string& path) {
  // Binary, so that carriage returns and NULs compare byte for byte with what was written.
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Returned as a std::string, the formatted address outlives the local tAddress it was made from.
std::string originText(std::string_view text, std::uint16_t defaultZone = 2) {
  tAddress origin;
  originOfMessage(sampleHeader(), text, defaultZone, origin);
  return origin.format();
}

// The text is a view, not a C string, since some cases carry a NUL in the middle. The expected
// address has no point part when the point is 0.
struct tOriginCase {
  const char* what;
  std::string_view text;
  const char* expected;
};

class OriginOfMessage : public testing::TestWithParam<tOriginCase> {};

// The cases are named by their index alone, so the description is printed with a failure to tell
// which one it was.
TEST_P(OriginOfMessage, TakesTheOriginFromHeaderAndKludges) {
  EXPECT_EQ(originText(GetParam().text), GetParam().expected) << GetParam().what;
}

// The header of every case says net 345, node 6; the default zone is 2.
INSTANTIATE_TEST_SUITE_P(
    Cases, OriginOfMessage,
    testing::Values(
        tOriginCase{"no kludges", "Hello\r", "2:345/6"},
        tOriginCase{"empty text", "", "2:345/6"},
        tOriginCase{"FMPT", "\x01" "FMPT 3\rHello\r", "2:345/6.3"},
        tOriginCase{"FMPT white space and sign", "\x01" "FMPT \t +3\r", "2:345/6.3"},
        tOriginCase{"FMPT negative keeps the low 16 bits", "\x01" "FMPT -1\r", "2:345/6.65535"},
        tOriginCase{"FMPT huge digit run keeps the low 16 bits",
                    "\x01" "FMPT 123456789012345678901234567890\r", "2:345/6.2770"},
        tOriginCase{"FMPT without a number", "\x01" "FMPT x\r", "2:345/6"},
        tOriginCase{"first FMPT wins", "\x01" "FMPT 3\r\x01" "FMPT 4\r", "2:345/6.3"},
        tOriginCase{"kludge found inside a line", "see \x01" "FMPT 3 here\r", "2:345/6.3"},
        tOriginCase{"opening must be exact", "\x01" "FMPT3\r\x01INTL2:345/100 1:123/45\r", "2:345/6"},
        tOriginCase{"INTL gives the origin half", "\x01INTL 2:345/100 1:123/45\r", "1:123/45"},
        tOriginCase{"INTL with FMPT", "\x01INTL 2:345/100 1:123/45\r\x01" "FMPT 7\r", "1:123/45.7"},
        tOriginCase{"INTL white space runs", "\x01INTL   2:345/100 \t 1: 123/ 45\r", "1:123/45"},
        tOriginCase{"INTL numbers keep the low 16 bits", "\x01INTL 2:345/100 1:70000/45\r", "1:4464/45"},
        tOriginCase{"INTL origin zone 0 takes the default", "\x01INTL 2:345/100 0:123/45\r", "2:123/45"},
        tOriginCase{"incomplete INTL keeps the header", "\x01INTL 2:345/100 1 :123/45\r", "2:345/6"},
        tOriginCase{"incomplete INTL with matching MSGID", "\x01INTL 2:345/100\r\x01MSGID: 3:345/6.0 1a2b3c4d\r",
                    "3:345/6"},
        tOriginCase{"MSGID without a point part", "\x01INTL 2:345/100\r\x01MSGID: 3:345/6 1a2b3c4d\r", "2:345/6"},
        tOriginCase{"MSGID of another node", "\x01INTL 2:345/100\r\x01MSGID: 3:345/7.0 1a2b3c4d\r", "2:345/6"},
        tOriginCase{"MSGID point must match FMPT",
                    "\x01INTL 2:345/100\r\x01" "FMPT 3\r\x01MSGID: 3:345/6.0 1a2b3c4d\r", "2:345/6.3"},
        tOriginCase{"MSGID matching FMPT", "\x01INTL 2:345/100\r\x01" "FMPT 3\r\x01MSGID: 3:345/6.3 1a2b3c4d\r",
                    "3:345/6.3"},
        tOriginCase{"complete INTL wins over MSGID", "\x01INTL 2:345/100 1:123/45\r\x01MSGID: 3:123/45.0 1\r",
                    "1:123/45"},
        tOriginCase{"MSGID without INTL", "\x01MSGID: 3:345/6.0 1a2b3c4d\r", "2:345/6"},
        tOriginCase{"nothing after the first NUL", "Hello\0\x01" "FMPT 3\r"sv, "2:345/6"},
        tOriginCase{"a kludge before the NUL, one after it",
                    "\x01INTL 2:345/100 1:123/45\r\0\x01" "FMPT 3\r"sv, "1:123/45"},
        tOriginCase{"MSGID after the NUL confirms nothing",
                    "\x01INTL 2:345/100\r\0\x01MSGID: 3:345/6.0 1a2b3c4d\r"sv, "2:345/6"},
        tOriginCase{"a NUL ends the numbers", "\x01INTL 2:345/100 1:123/4\0" "5\r"sv, "1:123/4"}),
    [](const testing::TestParamInfo<tOriginCase>& info) { return "case" + std::to_string(info.index); });

// The walk over the 0x01 bytes against a search of the whole text for
// each opening, on texts made of the pieces that decide it.
TEST(KludgePlaces, AreWhereASearchForEachOpeningFindsIt) {
  // Some pieces are halves that only form an opening when they meet, as "\x01" and "Via" do.
  // Others come close and must not match: "\x01Via 2:345/12 " shares the own opening up to the 1
  // and then differs, while "\r\x01Via 2:345/1" becomes the own line only if a blank follows.
  const std::vector<std::string> pieces = {"\x01", "\r", "\x01" "FMPT ", "\x01INTL ", "\x01MSGID: ", "\x01Via",
                                           "Via", "FMPT ", "x", "\r\x01Via 2:345/1", "\n", "\x01TZUTC:",
                                           "\x01TZUT", "TZUTC:", " ", "\x01Via 2:345/12 ", "\x01Via 2:345/2 "};
  // The own line's opening, and openings that stop short of it or go on
  // past its address.
  constexpr std::string_view ownOpening = "\x01Via 2:345/1 ";
  // The plain search serves as the reference. Its npos is the same value as tKludgePlaces::none,
  // so a missing opening needs no case of its own.
  auto searched = [](std::string_view text, std::string_view opening) { return text.find(opening); };
  // A fixed seed gives the same texts on every run, so a failure can be repeated.
  std::mt19937 random(23);
  for (int round = 0; round < 5000; ++round) {
    std::string text;
    // From 0 to 9 pieces; 0 gives the empty text.
    const int count = static_cast<int>(random() % 10);
    for (int i = 0; i < count; ++i) text += pieces[random() % pieces.size()];
    // PrintToString escapes the control bytes, which would otherwise be lost in the failure
    // message.
    SCOPED_TRACE(testing::PrintToString(text));
    const tKludgePlaces places = findKludgePlaces(text, ownOpening);
    EXPECT_EQ(places.ownVia, searched(text, ownOpening));
    // Without an own opening to look for, the place stays none even where the text holds that
    // line.
    EXPECT_EQ(findKludgePlaces(text).ownVia, tKludgePlaces::none);
    EXPECT_EQ(places.point, searched(text, "\x01" "FMPT "));
    EXPECT_EQ(places.zoneGate, searched(text, "\x01INTL "));
    EXPECT_EQ(places.messageId, searched(text, "\x01MSGID: "));
    EXPECT_EQ(places.via, searched(text, "\x01Via"));
    // The search finds the carriage return, but viaLine is the place of the 0x01 byte behind it:
    // "x\r\x01Via" is found at 1 and expected at 2. Adding 1 to npos would wrap to 0, a valid
    // place, so npos is passed on as it is.
    const std::size_t line = text.find("\r\x01Via");
    EXPECT_EQ(places.viaLine, line == std::string::npos ? line : line + 1);
    // Goes on past each opening that stands inside a line. In "x\x01TZUTC:\n\x01TZUTC:" the one at
    // 1 follows an x and is skipped, and the one at 9 follows a line feed and is taken. The test
    // for place 0 comes before the look at the preceding byte, which does not exist there.
    std::size_t offsetLine = text.find(utcOffsetKludge);
    while (offsetLine != std::string::npos && offsetLine != 0 && text[offsetLine - 1] != '\r' &&
           text[offsetLine - 1] != '\n') {
      offsetLine = text.find(utcOffsetKludge, offsetLine + 1);
    }
    EXPECT_EQ(places.utcOffset, offsetLine);
  }
  // A text of no bytes, not even a place for them.
  EXPECT_EQ(findKludgePlaces(std::string_view(), ownOpening).via, tKludgePlaces::none);
}

// The default fills in only for a zone the text does not give; an INTL line read whole overrides
// it.
TEST(OriginOfMessageZone, TakesTheGivenDefaultZone) {
  EXPECT_EQ(originText("Hello\r", 5), "5:345/6");
  EXPECT_EQ(originText("\x01INTL 2:345/100 3:123/45\r", 5), "3:123/45");
}

TEST(MsgHeaderDateText, EndsAtTheFirstNulOrTakesAllTwentyBytes) {
  tMsgHeader header = sampleHeader();
  EXPECT_EQ(header.dateText(), "04 Apr 98  23:59:01");

  // Twenty characters leave no room for a NUL in the field. The next header byte, at 164, holds
  // 125 from the fill pattern, so a date read past its field would come out longer than expected.
  constexpr std::string_view full = "04 Apr 98  23:59:01X";
  std::copy(full.begin(), full.end(), header.bytes.begin() + 144);
  EXPECT_EQ(header.dateText(), full);

  // The other 19 bytes still hold the old date; the NUL in front of them alone must make the text
  // empty.
  header.bytes[144] = 0;
  EXPECT_EQ(header.dateText(), "");
}

// The framework makes a new fixture for each test, so the directory and the prefilled outputs are
// not shared between tests.
class ReadMsgFile : public testing::Test {
 protected:
  // Outputs filled with values no reader would give, to see them kept.
  void SetUp() override {
    header.bytes.fill(0xEE);
    origin.zone = origin.net = origin.node = origin.point = 9999;
  }
  void expectOutputsUntouched() {
    // ASSERT leaves this helper at the first wrong byte, so an overwritten header gives one
    // failure instead of up to 190.
    for (unsigned char byte : header.bytes) ASSERT_EQ(byte, 0xEE);
    EXPECT_EQ(origin.zone, 9999);
    EXPECT_EQ(origin.net, 9999);
    EXPECT_EQ(origin.node, 9999);
    EXPECT_EQ(origin.point, 9999);
  }

  tTempDir dir;
  tMsgHeader header;
  tAddress origin;
};

TEST_F(ReadMsgFile, CopiesTheHeaderAndLeavesTheFileAlone) {
  tMsgHeader written = sampleHeader(123, 45);
  std::string content = messageBytes(written, "\x01INTL 1:2/3 2:123/45\r\x01" "FMPT 7\rHello\r\0"sv);
  std::string path = dir.file("1.msg", content);

  ASSERT_EQ(readMsgFile(path, header, origin, 2), 0);
  EXPECT_EQ(header.bytes, written.bytes);
  EXPECT_STREQ(origin.format(), "2:123/45.7");
  // The reader opens the file for writing as well, so the whole content is compared to show that
  // nothing was changed.
  EXPECT_EQ(readWhole(path), content);
}

// No text at all is not a read error: the address comes from the header and the default zone.
TEST_F(ReadMsgFile, ReadsAFileThatEndsRightAfterTheHeader) {
  std::string path = dir.file("1.msg", messageBytes(sampleHeader(), ""));
  ASSERT_EQ(readMsgFile(path, header, origin, 2), 0);
  EXPECT_STREQ(origin.format(), "2:345/6");
}

TEST_F(ReadMsgFile, RejectsWhatIsNoMessageAndKeepsTheOutputs) {
  std::string whole = messageBytes(sampleHeader(), "");
  struct {
    const char* what;
    std::string path;
  } cases[] = {
      {"missing file", dir.path("missing.msg")},
      {"short header", dir.file("short.msg", whole.substr(0, msgHeaderSize - 1))},
      {"empty file", dir.file("empty.msg", "")},
      {"directory", dir.path("dir.msg")},
  };
  // The table holds only the path. Without the directory in place before the loop, its case would
  // merely repeat the missing file.
  std::filesystem::create_directory(dir.path("dir.msg"));
  for (const auto& c : cases) {
    EXPECT_EQ(readMsgFile(c.path, header, origin, 2), 1) << c.what;
    expectOutputsUntouched();
  }
}

TEST_F(ReadMsgFile, RejectsAFileItMayOnlyRead) {
  namespace fs = std::filesystem;
  std::string path = dir.file("1.msg", messageBytes(sampleHeader(), "Hello\r"));
  fs::permissions(path, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  // The child runs under another account and needs search permission on the directory to reach the
  // file at all. An empty name makes path give the directory itself.
  fs::permissions(dir.path(""), fs::perms::others_exec, fs::perm_options::add);

  // Root may write any file; as another user this one is truly read-only.
  std::optional<int> status = platform::testing::runAsOrdinaryUser([&path] {
    // readMsgFile returns 1 for any file it can not open, so an unreadable one would pass for a
    // read-only one. The separate status 91 keeps the two apart.
    if (!std::ifstream(path, std::ios::binary)) return 91;
    tMsgHeader childHeader;
    tAddress childOrigin;
    return readMsgFile(path, childHeader, childOrigin, 2);
  });
  // Must stand before the status is dereferenced, which is undefined for an empty optional.
  ASSERT_TRUE(status.has_value()) << "could not leave the root account";
  ASSERT_NE(*status, 91) << "the file cannot even be read";
  EXPECT_EQ(*status, 1);
}

TEST_F(ReadMsgFile, SeesNoTextBeyondTheLimit) {
  // Seven bytes long. With 63993 bytes of fill its digit is text byte 63999, the last one read.
  // One more byte of fill leaves the opening whole within the limit but moves the digit out, so
  // the point stays 0.
  const std::string kludge = "\x01" "FMPT 3";
  struct {
    std::size_t fill;
    const char* expected;
  } cases[] = {
      {msgTextLimit - kludge.size(), "2:345/6.3"},      // ends on the last byte read
      {msgTextLimit - kludge.size() + 1, "2:345/6"},    // the number is cut off
      {msgTextLimit, "2:345/6"},                        // the kludge lies wholly beyond
  };
  for (const auto& c : cases) {
    std::string text(c.fill, 'x');
    text += kludge + "\r";
    std::string path = dir.file("big.msg", messageBytes(sampleHeader(), text));
    ASSERT_EQ(readMsgFile(path, header, origin, 2), 0);
    EXPECT_STREQ(origin.format(), c.expected) << "fill " << c.fill;
  }
}

}  // namespace

// The whole scan of a directory holding one message file: run twice, the
// second scan changes nothing, and the first changes nothing but the place
// of its own Via line.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "netmail/msg_reader.h"
#include "netmail/netmail_scan.h"
#include "netmail/own_via.h"
#include "routes/route_index.h"
#include "support/regexp.h"

namespace {

constexpr const char* kOwnAddress = "2:345/1";
constexpr std::int32_t kToday = 100;

struct tScanFixture {
  tRegExp ownVia{"\x01Via 2:345/1 [^\r]+ Tarnwick", egrepSyntax};
  // Only the line this system writes: "@YYYYMMDD.HHMMSS", optionally
  // ".UTC", then the program's name and version.
  tRegExp stamp{"\r?\x01Via 2:345/1 @[0-9][0-9][0-9][0-9][0-9][0-9][0-9][0-9]\\.[0-9][0-9][0-9][0-9][0-9][0-9]"
                "(\\.UTC)? Tarnwick 0\\.0\\.3\r",
                egrepSyntax};
  tArray<tFlagRule> rules{32};
  fuzz::tScratchDir dir;

  tScanFixture() {
    auto rule = std::make_unique<tFlagRule>();
    rule->letter = 'T';
    rule->pattern = std::make_unique<tRegExp>("Tosser", egrepSyntax);
    rules.add(std::move(rule));
    if (chdir(dir.path().c_str()) != 0) std::abort();
  }

  void scan(tRouteNode& root) {
    tScanSettings settings;
    settings.addVia = true;
    settings.ownAddress = kOwnAddress;
    settings.statisticsPath = "transit.log";
    settings.flagRules = &rules;
    settings.today = kToday;
    tRouteIndex index(root);
    scanNetmail({ownVia}, settings, index);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static tScanFixture fixture;
  const std::string original(reinterpret_cast<const char*>(data), size);
  fuzz::writeFile("1.msg", original);
  // Dated back, so a message without its final NUL is not taken for one a
  // tosser is still writing.
  const timespec times[2] = {{0, UTIME_OMIT}, {std::time(nullptr) - 600, 0}};
  if (utimensat(AT_FDCWD, "1.msg", times, 0) != 0) std::abort();

  // The literal search for the own Via line finds what the pattern finds.
  if (size >= msgHeaderSize) {
    std::string_view text = std::string_view(original).substr(msgHeaderSize);
    text = text.substr(0, text.find('\0'));
    FUZZ_CHECK(tOwnViaFinder(kOwnAddress, fixture.ownVia).holdsOwnViaLine(text) ==
               holdsOwnViaLineByPattern(text, fixture.ownVia));
  }

  tRouteNode root;
  root.name = kOwnAddress;
  root.lastSeen = 1;
  fixture.scan(root);
  const std::string first = fuzz::readFile("1.msg");
  fixture.scan(root);
  const std::string second = fuzz::readFile("1.msg");
  FUZZ_CHECK(second == first);

  if (first != original) {
    // The line goes where the text ends, at its NUL or at the end of the
    // file, and takes the NUL's place; a file without one gains a NUL.
    FUZZ_CHECK(size >= msgHeaderSize);
    const void* nul = std::memchr(original.data() + msgHeaderSize, '\0', size - msgHeaderSize);
    const std::size_t textEnd = nul != nullptr ? static_cast<std::size_t>(static_cast<const char*>(nul) - original.data()) : size;
    const std::size_t afterNul = nul != nullptr ? textEnd + 1 : size;
    const std::string_view tail = std::string_view(original).substr(afterNul);
    FUZZ_CHECK(first.size() > size);
    FUZZ_CHECK(first.compare(0, textEnd, original, 0, textEnd) == 0);
    FUZZ_CHECK(first.size() >= textEnd + 1 + tail.size());
    const std::size_t lineSize = first.size() - textEnd - 1 - tail.size();
    const std::string line = first.substr(textEnd, lineSize);
    FUZZ_CHECK(fixture.stamp.matchWhole(line));
    // A text already ending with a line break gets no extra one.
    const bool endsWithBreak = textEnd > msgHeaderSize && original[textEnd - 1] == '\r';
    FUZZ_CHECK((line[0] == '\r') != endsWithBreak);
    FUZZ_CHECK(first[textEnd + lineSize] == '\0');
    FUZZ_CHECK(std::string_view(first).substr(textEnd + lineSize + 1) == tail);
  }
  // The tree the scans built saves whole.
  std::string saved;
  FUZZ_CHECK(fuzz::savedBytes(root, fixture.dir.file("tree.dat"), saved));

  std::remove("1.msg");
  std::remove("transit.log");
  return 0;
}

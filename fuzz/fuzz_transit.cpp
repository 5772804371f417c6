// Statistics logs as a view reads them back: any bytes, split into lines,
// must be counted without a crash, a line the reader accepts must carry
// the total its own fields spell, and the figures must stay in order.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "netmail/time_stamps.h"
#include "netmail/transit_line.h"
#include "views/transit_report.h"
#include "netmail/transit_summary.h"

namespace {

void checkFigures(const tNetworkFigures& figures) {
  const tTransitQuantiles& times = figures.times;
  if (times.count() == 0) return;
  FUZZ_CHECK(times.minimum() <= times.quantile(0.5));
  FUZZ_CHECK(times.quantile(0.5) <= times.quantile(0.9));
  FUZZ_CHECK(times.quantile(0.9) <= times.maximum());
  FUZZ_CHECK(times.maximum() < maxTransitSeconds);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  tTransitSummary summary;
  std::uint64_t lines = 0;
  std::uint64_t refused = 0;
  for (std::size_t start = 0; start < bytes.size();) {
    std::size_t end = bytes.find('\n', start);
    std::size_t length = end == std::string_view::npos ? std::string_view::npos : end + 1 - start;
    std::string_view line = bytes.substr(start, length);
    start += line.size();
    ++lines;
    std::optional<tTransitLine> parts = parseTransitLine(line);
    // Written again from its parts (which the writer takes as C texts, so
    // only without NULs), the line reads back the same.
    if (parts && parts->origin.find('\0') == std::string_view::npos &&
        parts->dateText.find('\0') == std::string_view::npos) {
      const std::string rewritten = formatTransitLine(parts->origin, parts->dateText, parts->total);
      std::optional<tTransitLine> again = parseTransitLine(rewritten);
      FUZZ_CHECK(again && again->total == parts->total && again->origin == parts->origin);
    }
    if (!summary.add(line)) ++refused;
  }
  FUZZ_CHECK(summary.unreadableLines() == refused);
  std::uint64_t counted = summary.total().times.count() + summary.total().clockSkew;
  FUZZ_CHECK(counted + refused == lines);
  checkFigures(summary.total());
  for (const tNetworkFigures* figures : summary.networks()) checkFigures(*figures);

  static platform::tFile sink = [] {
    platform::tFile file;
    file.open("/dev/null", "wb");
    return file;
  }();
  tOutputBuffer out(sink);
  writeTransitText(summary, std::nullopt, out);
  writeTransitJson(summary, {"log"}, std::nullopt, out);
  out.finish();
  return 0;
}

// Route database reader: any bytes either load or are rejected, and a tree
// that loaded saves to bytes that load again and save unchanged.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const fuzz::tScratchDir scratch;
  static const std::string inputPath = scratch.file("input.dat");
  static const std::string savePath = scratch.file("saved.dat");

  const std::string_view input(reinterpret_cast<const char*>(data), size);
  tRouteNode root;
  if (fuzz::loadBytes(root, inputPath, input) != 0) return 0;

  std::string first;
  FUZZ_CHECK(fuzz::savedBytes(root, savePath, first));
  // The saved form never holds more than what was read.
  FUZZ_CHECK(first.size() <= size);

  tRouteNode again;
  FUZZ_CHECK(fuzz::loadBytes(again, inputPath, first) == 0);
  std::string second;
  FUZZ_CHECK(fuzz::savedBytes(again, savePath, second));
  FUZZ_CHECK(second == first);
  return 0;
}

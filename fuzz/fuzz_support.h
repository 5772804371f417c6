#pragma once
// Fixtures shared by the fuzz targets: a private scratch directory, whole
// file reads and writes, and a check that stays on in every build.

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <string_view>

#include "routes/route_db.h"
#include "routes/route_node.h"

namespace fuzz {

namespace fs = std::filesystem;

// Unlike assert, never compiled out; the message names the broken property.
[[noreturn]] inline void fail(const char* what, const char* file, int line) {
  std::fprintf(stderr, "%s:%d: property broken: %s\n", file, line, what);
  std::abort();
}
#define FUZZ_CHECK(condition) \
  ((condition) ? static_cast<void>(0) : ::fuzz::fail(#condition, __FILE__, __LINE__))

// A directory of its own for the process, removed at exit.
class tScratchDir {
 public:
  tScratchDir() {
    std::string pattern = (fs::temp_directory_path() / "tarnwick_fuzz.XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~tScratchDir() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  tScratchDir(const tScratchDir&) = delete;
  tScratchDir& operator=(const tScratchDir&) = delete;

  const fs::path& path() const { return path_; }
  std::string file(std::string_view name) const { return (path_ / name).string(); }

 private:
  fs::path path_;
};

inline void writeFile(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

inline std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The tree's bytes as saveRouteTree writes them; false when it fails.
inline bool savedBytes(const tRouteNode& root, const std::string& path, std::string& bytes) {
  platform::tFile out;
  if (!out.open(path, "wb")) return false;
  bool saved = saveRouteTree(root, out) == 0;
  if (out.close() != 0 || !saved) return false;
  bytes = readFile(path);
  return true;
}

// Loads a record from the bytes through a file at path.
inline int loadBytes(tRouteNode& root, const std::string& path, std::string_view bytes) {
  writeFile(path, bytes);
  platform::tFile in;
  if (!in.open(path, "rb")) throw std::runtime_error("cannot open " + path);
  return loadRouteTree(root, in);
}

}  // namespace fuzz

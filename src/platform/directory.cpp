// Names and paths by the same rules on every system: the order of message
// file names, and paths split into parts and joined again, with each
// system's separators and drives.

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

#include "platform/directory.h"
#include "platform/platform_rules.h"

namespace platform {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

int compareFileNames(std::string_view a, std::string_view b) {
  if (!a.empty() && !b.empty() && isDigit(a[0]) && isDigit(b[0])) {
    std::size_t endA = 0, endB = 0;
    while (endA < a.size() && isDigit(a[endA])) ++endA;
    while (endB < b.size() && isDigit(b[endB])) ++endB;
    std::string_view numberA = a.substr(0, endA), numberB = b.substr(0, endB);
    while (numberA.size() > 1 && numberA[0] == '0') numberA.remove_prefix(1);
    while (numberB.size() > 1 && numberB[0] == '0') numberB.remove_prefix(1);
    if (numberA.size() != numberB.size()) return numberA.size() < numberB.size() ? -1 : 1;
    if (int byValue = numberA.compare(numberB); byValue != 0) return byValue < 0 ? -1 : 1;
  }
  int plain = a.compare(b);
  return plain < 0 ? -1 : (plain > 0 ? 1 : 0);
}

void sortByFileName(std::vector<tDirEntry>& entries) {
  std::sort(entries.begin(), entries.end(), [](const tDirEntry& a, const tDirEntry& b) {
    return compareFileNames(a.name, b.name) < 0;
  });
}

void tNameList::add(std::string_view name) {
  // No file name comes near a block's size; the places are 32-bit, and
  // more names than they can count is no directory listing.
  if (name.size() + 3 > blockSize) throw std::bad_alloc();
  if (used_ + 2 + name.size() + 1 > blockSize) {
    if (blocks_.size() + 1 >= (std::size_t{1} << (32 - blockBits))) throw std::bad_alloc();
    blocks_.push_back(std::make_unique_for_overwrite<char[]>(blockSize));
    used_ = 0;
  }
  char* at = blocks_.back().get() + used_;
  at[0] = static_cast<char>(name.size() & 0xFF);
  at[1] = static_cast<char>(name.size() >> 8);
  std::memcpy(at + 2, name.data(), name.size());
  at[2 + name.size()] = '\0';
  places_.push_back(static_cast<std::uint32_t>((blocks_.size() - 1) << blockBits | (used_ + 2)));
  used_ += 2 + name.size() + 1;
}

namespace {

// A number that orders names as compareFileNames does wherever two numbers
// differ; names with equal numbers are compared in full. A name led by
// digits is its number's value under the digits' first byte (larger values
// than fit share the greatest), any other name its first eight bytes: the
// names led by digits lie between the others as their first bytes say.
std::uint64_t orderKey(std::string_view name) {
  constexpr unsigned valueBits = 56;
  constexpr std::uint64_t largest = (std::uint64_t{1} << valueBits) - 1;
  if (!name.empty() && isDigit(name[0])) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < name.size() && isDigit(name[i]); ++i) {
      value = value * 10 + static_cast<std::uint64_t>(name[i] - '0');
      if (value > largest / 10) {
        value = largest;
        break;
      }
    }
    return std::uint64_t{'0'} << valueBits | value;
  }
  std::uint64_t key = 0;
  for (std::size_t i = 0; i < 8; ++i) {
    key = key << 8 | (i < name.size() ? static_cast<unsigned char>(name[i]) : 0u);
  }
  return key;
}

}  // namespace

namespace {

struct tKeyed {
  std::uint64_t key;
  std::uint32_t place;
};

// Sorts by key alone, stably, one byte a pass from the lowest, and skips
// the bytes every key shares: the names of a netmail directory are mostly
// numbers below a few million, whose keys differ in their low three bytes,
// so a long list costs four passes over it instead of a sort's many.
void sortByKey(std::vector<tKeyed>& keyed) {
  constexpr unsigned keyBytes = 8;
  std::vector<std::array<std::size_t, 256>> counts(keyBytes);
  for (auto& count : counts) count.fill(0);
  for (const tKeyed& each : keyed) {
    for (unsigned b = 0; b < keyBytes; ++b) ++counts[b][(each.key >> (8 * b)) & 0xFF];
  }
  std::vector<tKeyed> sorted(keyed.size());
  for (unsigned b = 0; b < keyBytes; ++b) {
    std::array<std::size_t, 256>& count = counts[b];
    if (count[(keyed.front().key >> (8 * b)) & 0xFF] == keyed.size()) continue;
    std::size_t start = 0;
    for (std::size_t& bucket : count) {
      const std::size_t size = bucket;
      bucket = start;
      start += size;
    }
    for (const tKeyed& each : keyed) sorted[count[(each.key >> (8 * b)) & 0xFF]++] = each;
    keyed.swap(sorted);
  }
}

}  // namespace

void tNameList::sort() {
  // Sorting by a number kept beside each place touches a name only for a
  // tie, where comparing the names themselves would fetch two names from
  // all over the list for every step of the sort.
  std::vector<tKeyed> keyed;
  keyed.reserve(places_.size());
  for (std::uint32_t place : places_) keyed.push_back({orderKey(viewAt(place)), place});
  auto byName = [this](const tKeyed& a, const tKeyed& b) { return compareFileNames(viewAt(a.place), viewAt(b.place)) < 0; };
  // A short list is sorted at once; a long one by its numbers first, then
  // each run of equal numbers by the names.
  constexpr std::size_t shortList = 64;
  if (keyed.size() <= shortList) {
    std::sort(keyed.begin(), keyed.end(), [&byName](const tKeyed& a, const tKeyed& b) {
      if (a.key != b.key) return a.key < b.key;
      return byName(a, b);
    });
  } else {
    sortByKey(keyed);
    for (auto run = keyed.begin(); run != keyed.end();) {
      auto end = run + 1;
      while (end != keyed.end() && end->key == run->key) ++end;
      if (end - run > 1) std::sort(run, end, byName);
      run = end;
    }
  }
  for (std::size_t i = 0; i < keyed.size(); ++i) places_[i] = keyed[i].place;
}

tPathParts splitPath(std::string_view path) {
  tPathParts parts;
  std::size_t drive = driveLength(path);
  parts.drive = std::string(path.substr(0, drive));
  path.remove_prefix(drive);
  std::size_t last = path.find_last_of(pathSeparators);
  std::string_view file = path;
  if (last != std::string_view::npos) {
    parts.directory = std::string(path.substr(0, last + 1));
    file = path.substr(last + 1);
  }
  std::size_t dot = file.rfind('.');
  if (dot == std::string_view::npos) {
    parts.name = std::string(file);
  } else {
    parts.name = std::string(file.substr(0, dot));
    parts.extension = std::string(file.substr(dot));
  }
  return parts;
}

std::string containingDirectory(const std::string& path) {
  const tPathParts parts = splitPath(path);
  const std::string directory = parts.drive + parts.directory;
  return directory.empty() ? std::string(".") : directory;
}

std::string joinPath(const tPathParts& parts) {
  std::string path = parts.drive + parts.directory;
  if (!parts.directory.empty() && pathSeparators.find(parts.directory.back()) == std::string_view::npos) {
    path.push_back(pathSeparator);
  }
  return path + parts.name + parts.extension;
}

}  // namespace platform

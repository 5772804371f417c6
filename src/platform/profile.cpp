// The profile, the same on every system that keeps one: it stands in for
// the OS/2 user profile, a small file of lines
// "application<TAB>key<TAB>hex bytes", replaced whole on every write. Where
// it lives is each system's (profilePath).

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "platform/directory.h"
#include "platform/file_stream.h"
#include "platform/platform_rules.h"
#include "platform/profile.h"
#include "platform/replacement.h"

namespace platform {

namespace {

struct tProfileEntry {
  std::string application;
  std::string key;
  std::string value;
};

// A profile holds a few short lines. One larger than this is no profile
// this program wrote, and may be anyone's (the file lies wherever USER_INI
// or HOME says): it is neither read whole nor replaced by a copy of what
// could be read of it.
constexpr std::size_t maxProfileBytes = std::size_t{1} << 20;

// The entries of the profile; none for a profile that cannot be opened,
// and no list at all for one larger than maxProfileBytes.
std::optional<std::vector<tProfileEntry>> readProfile(const std::string& path) {
  std::vector<tProfileEntry> entries;
  tFile file;
  if (!file.open(path, "rb")) return entries;
  std::string line;
  std::string pending;
  std::size_t bytes = 0;
  // Lines of any length: readLine gives pieces, which are joined here.
  while (file.readLine(line, 4096)) {
    bytes += line.size();
    if (bytes > maxProfileBytes) return std::nullopt;
    pending += line;
    if (pending.back() != '\n') continue;
    pending.pop_back();
    std::size_t first = pending.find('\t');
    std::size_t second = first == std::string::npos ? first : pending.find('\t', first + 1);
    if (second != std::string::npos) {
      tProfileEntry entry{pending.substr(0, first), pending.substr(first + 1, second - first - 1), {}};
      std::string_view hex = std::string_view(pending).substr(second + 1);
      bool valid = hex.size() % 2 == 0;
      for (std::size_t i = 0; valid && i < hex.size(); i += 2) {
        auto digit = [](char c) -> int {
          if (c >= '0' && c <= '9') return c - '0';
          if (c >= 'A' && c <= 'F') return c - 'A' + 10;
          if (c >= 'a' && c <= 'f') return c - 'a' + 10;
          return -1;
        };
        int high = digit(hex[i]), low = digit(hex[i + 1]);
        if (high < 0 || low < 0) valid = false;
        else entry.value.push_back(static_cast<char>(high * 16 + low));
      }
      if (valid) entries.push_back(std::move(entry));
    }
    pending.clear();
  }
  return entries;
}

}  // namespace

std::optional<std::size_t> queryProfileData(std::string_view application, std::string_view key,
                                            void* data, std::size_t size) {
  std::optional<std::string> path = profilePath();
  if (!path) return std::nullopt;
  const std::optional<std::vector<tProfileEntry>> entries = readProfile(*path);
  if (!entries) return std::nullopt;
  for (const tProfileEntry& entry : *entries) {
    if (entry.application == application && entry.key == key) {
      std::size_t length = std::min(size, entry.value.size());
      std::memcpy(data, entry.value.data(), length);
      return length;
    }
  }
  return std::nullopt;
}

bool writeProfileData(std::string_view application, std::string_view key, const void* data,
                      std::size_t size) {
  if (application.find_first_of("\t\n") != std::string_view::npos ||
      key.find_first_of("\t\n") != std::string_view::npos) {
    return false;
  }
  std::optional<std::string> path = profilePath();
  if (!path) return false;
  if (!makeDirectories(containingDirectory(*path))) return false;
  std::optional<std::vector<tProfileEntry>> read = readProfile(*path);
  if (!read) return false;
  std::vector<tProfileEntry>& entries = *read;
  std::string value(static_cast<const char*>(data), size);
  bool replaced = false;
  for (tProfileEntry& entry : entries) {
    if (entry.application == application && entry.key == key) {
      entry.value = value;
      replaced = true;
    }
  }
  if (!replaced) entries.push_back({std::string(application), std::string(key), value});

  std::string content;
  static const char hexDigits[] = "0123456789ABCDEF";
  for (const tProfileEntry& entry : entries) {
    content += entry.application + '\t' + entry.key + '\t';
    for (unsigned char byte : entry.value) {
      content.push_back(hexDigits[byte >> 4]);
      content.push_back(hexDigits[byte & 15]);
    }
    content.push_back('\n');
  }
  tReplacement replacement;
  if (!replacement.begin(*path)) return false;
  if (!replacement.file().write(content)) return false;
  return replacement.commit() == 0;
}

}  // namespace platform

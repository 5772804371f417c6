// The process on Windows: the program's path from GetModuleFileNameA, the
// environment from the system's block, where names match without regard
// to ASCII case, an exact-case name preferred.

#include <cstring>
#include <vector>

#include "platform/ascii_case.h"
#include "platform/process.h"
#include "platform/system_win32.h"

namespace platform {

long processId() { return static_cast<long>(GetCurrentProcessId()); }

std::string programPath(const char* argumentZero) {
  std::optional<std::string> path =
      textFromService([](char* buffer, DWORD size) { return GetModuleFileNameA(nullptr, buffer, size); });
  if (path) return *path;
  return argumentZero != nullptr ? std::string(argumentZero) : std::string();
}

std::vector<std::string> conventionalConfigurationFiles(std::string_view program, std::string_view fileName) {
  // The user's application data (APPDATA), then the machine's
  // (ProgramData), each in a folder named after the program.
  std::vector<std::string> files;
  for (std::string_view variable : {"APPDATA", "ProgramData"}) {
    std::optional<std::string> folder = environmentValue(variable);
    if (!folder || folder->empty()) continue;
    if (!isSeparator(folder->back())) folder->push_back('\\');
    files.push_back(*folder + std::string(program) + "\\" + std::string(fileName));
  }
  return files;
}

std::optional<std::string> environmentValue(std::string_view name) {
  if (name.empty() || name.find_first_of(std::string_view("=\0", 2)) != std::string_view::npos) {
    return std::nullopt;
  }
  struct tBlock {
    char* strings;
    ~tBlock() {
      if (strings != nullptr) FreeEnvironmentStringsA(strings);
    }
  } block{GetEnvironmentStringsA()};
  if (block.strings == nullptr) return std::nullopt;
  // The block holds NAME=VALUE texts one after the other, ended by an empty
  // one; entries such as "=C:=C:\FIDO" keep the drives' directories and
  // name no variable. An exact-case name is preferred, as on POSIX.
  std::optional<std::string> folded;
  for (const char* entry = block.strings; *entry != '\0'; entry += std::strlen(entry) + 1) {
    std::string_view variable = entry;
    std::size_t equals = variable.find('=', 1);
    if (variable[0] == '=' || equals == std::string_view::npos) continue;
    std::string_view variableName = variable.substr(0, equals);
    if (variableName == name) return std::string(variable.substr(equals + 1));
    if (!folded && equalsIgnoringCase(variableName, name)) folded = std::string(variable.substr(equals + 1));
  }
  return folded;
}

void ignoreFileSizeLimitSignal() {
  // Windows has no such signal: a write past a limit fails by itself.
}

}  // namespace platform

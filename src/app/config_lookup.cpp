/*
 * Settles which configuration file is read. chooseConfiguration takes the given path or asks
 * findProgramConfiguration, which makes a file name from the program's own and passes it to
 * findConfiguration; that one builds a directory list for searchPathList and tries the
 * conventional places last. The functions returning int write result only when they return 0.
 */
#include "app/config_lookup.h"

#include "platform/platform.h"

tPath& tPath::fileNameOf() {
  platform::tPathParts parts = platform::splitPath(value());
  assign((parts.name + parts.extension).c_str());
  return *this;
}

tPath& tPath::withExtension(const char* extension) {
  if (extension == nullptr) return *this;
  platform::tPathParts parts = platform::splitPath(value());
  // "CFG" and ".CFG" both become ".CFG"; an empty extension leaves a lone "." for joinPath.
  parts.extension = extension[0] == '.' ? std::string(extension) : "." + std::string(extension);
  assign(platform::joinPath(parts).c_str());
  return *this;
}

int findConfiguration(std::string_view fileName, std::string_view programPath, std::string& result) {
  platform::tPathParts program = platform::splitPath(programPath);
  // If the program path has no directory, the list starts with an empty entry, which
  // searchPathList skips.
  std::string list = program.drive + program.directory + ";";
  if (std::optional<std::string> extra = platform::environmentValue("QRVAPPSPATH")) {
    list += *extra;
    if (list.back() != ';') list += ';';
  }
  list += '.';
  if (searchPathList(fileName, list, result) == 0) return 0;
  // Then where this system's conventions keep configuration files.
  for (const std::string& candidate : platform::conventionalConfigurationFiles("tarnwick", "tarnwick.cfg")) {
    if (std::optional<std::string> found = platform::findRegularFile(candidate)) {
      result = *found;
      return 0;
    }
  }
  return 1;
}

int searchPathList(std::string_view fileName, std::string_view list, std::string& result) {
  std::size_t start = 0;
  // For "a;b" the entries start at 0 and 2, then start becomes 4, past the size of 3, and the loop
  // ends.
  while (start <= list.size()) {
    std::size_t end = list.find(';', start);
    if (end == std::string_view::npos) end = list.size();
    std::string_view entry = list.substr(start, end - start);
    start = end + 1;
    // Runs of ";" separate nothing.
    if (entry.empty()) continue;
    std::string candidate(entry);
    if (candidate.back() != platform::pathSeparator) candidate += platform::pathSeparator;
    candidate += fileName;
    if (std::optional<std::string> found = platform::findRegularFile(candidate)) {
      result = *found;
      return 0;
    }
  }
  return 1;
}

int findProgramConfiguration(const char* argumentZero, std::string& result) {
  std::string program = platform::programPath(argumentZero);
  tPath defaultName(program.c_str());
  defaultName.fileNameOf().withExtension("CFG");
  return findConfiguration(defaultName.value(), program, result);
}

bool chooseConfiguration(const std::optional<std::string>& given, const char* argumentZero, std::string& result) {
  if (given) {
    result = *given;
  } else if (findProgramConfiguration(argumentZero, result) != 0) {
    // A failed lookup leaves result as the caller passed it, and an old value there would count as
    // found below.
    result.clear();
  }
  if (!result.empty()) return true;
  platform::printError("Can not find configuration file\n");
  return false;
}

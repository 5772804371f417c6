#pragma once
// Finding the configuration file when none is named: the program's name
// with the extension CFG, beside the program, then along QRVAPPSPATH, then
// in the current directory; last tarnwick.cfg where the system's
// conventions keep configuration files (on POSIX systems under
// ${XDG_CONFIG_HOME:-~/.config}/tarnwick, then in SYSCONFDIR/tarnwick, then
// in SYSCONFDIR).

#include <optional>
#include <string>
#include <string_view>

#include "support/text.h"

// A tString holding a file path.
class tPath : public tString {
 public:
  explicit tPath(const char* text = nullptr) : tString(text) {}
  // Keeps only the file name and its extension.
  tPath& fileNameOf();
  // Replaces the extension (given with or without its "."); a null
  // extension leaves the path unchanged.
  tPath& withExtension(const char* extension);
};

// 0 with result holding the path found, 1 when none was found.
int findConfiguration(std::string_view fileName, std::string_view programPath, std::string& result);
// The lookup of a run without a configuration argument: the program's
// file name with the extension CFG, found as findConfiguration finds it.
int findProgramConfiguration(const char* argumentZero, std::string& result);
// The configuration a run, a view or a check reads: the path given on the
// command line, else the one the lookup finds from argumentZero. False,
// with "Can not find configuration file" printed, when there is none (an
// empty path given counts as none).
bool chooseConfiguration(const std::optional<std::string>& given, const char* argumentZero, std::string& result);
// Tries fileName in each ";"-separated directory of list, in order.
int searchPathList(std::string_view fileName, std::string_view list, std::string& result);

#include "app/configuration.h"

#include <climits>
#include <optional>
#include <string>
#include <vector>

#include "app/globals.h"
#include "platform/platform.h"
#include "support/format.h"
#include "support/pattern_check.h"
#include "support/text.h"

namespace {

void reportError(const std::string& text) { platform::printError(text); }

// Replaces every $(NAME) by the variable's value, searching again from the
// start after each replacement so that a value holding "$(" is expanded in
// its turn. False (message printed) for an unclosed reference or a line
// that keeps asking for more expansions, as a variable leading back to its
// own reference would.
bool expandReferences(std::string& line) {
  int expansions = 0;
  for (;;) {
    std::size_t open = line.find("$(");
    if (open == std::string::npos) return true;
    std::size_t close = line.find(')', open + 2);
    if (close == std::string::npos) {
      reportError(formatText("Uncompleted $( in [%s]\n", line.c_str()));
      return false;
    }
    if (++expansions > maxExpansionsPerLine) {
      reportError(formatText("Too many $( expansions in [%s]\n", line.c_str()));
      return false;
    }
    std::string name = line.substr(open + 2, close - open - 2);
    std::string value = platform::environmentValue(name).value_or(std::string());
    line.replace(open, close - open + 1, value);
  }
}

void openReportFile(const std::string& path, bool openReport, std::vector<std::string>* reportPaths) {
  if (reportPaths != nullptr) reportPaths->push_back(path);
  // A reader that only looks at the configuration must not empty the
  // job's report.
  if (!openReport) return;
  if (reportOut.hasFile()) {
    reportError(formatText("Ignore redefinition of output file %s\n", path.c_str()));
    return;
  }
  platform::tFile file;
  if (!file.openReport(path)) {
    reportError(formatText("Can not create output file %s, using stdout\n", path.c_str()));
    return;
  }
  reportOut.setFile(std::move(file));
}

// The letter is the value's first byte, case kept; the pattern is the rest
// after leading whitespace, and may be empty.
bool addFlagRule(const char* value) {
  if (value[0] == '\0') return true;
  tString pattern(value);
  pattern.eraseFront(1).trimLeft();
  auto rule = std::make_unique<tFlagRule>();
  rule->letter = value[0];
  rule->patternText = pattern.value();
  if (holdsBackReference(pattern.value())) {
    reportError(formatText("Can not compile pattern [%s]: %s\n", pattern.value(), backReferenceRefusal));
    return false;
  }
  try {
    rule->pattern = std::make_unique<tRegExp>(pattern.value(), egrepSyntax);
  } catch (const tRegExpError& error) {
    reportError(formatText("Can not compile pattern [%s]: %s\n", pattern.value(), error.text().c_str()));
    return false;
  }
  flagRules.add(std::move(rule));
  return true;
}

// What a keyword's line may need beyond its value.
struct tKeywordContext {
  bool openReport;
  std::vector<std::string>* reportPaths;
};

// The width of one report indent; 1 and below leave the default.
bool setShiftWidth(const char* value, tKeywordContext&) {
  if (std::int32_t width = parseWholeNumber(value); width > maxShiftWidth) {
    // Every level of the report would take that many bytes per line.
    reportError(formatText("SHIFT %s is too large (at most %d)\n", value, static_cast<int>(maxShiftWidth)));
    return false;
  } else if (width > 1) {
    shiftWidth = width;
  }
  return true;
}

bool setCharset(const char* value, tKeywordContext&) {
  if (std::optional<tReportCharset> charset = reportCharsetNamed(value)) {
    reportCharset = *charset;
    return true;
  }
  reportError(formatText("Unrecognized charset [%s]\n", value));
  return false;
}

struct tKeywordEntry {
  std::string_view text;  // compared over its exact length, ASCII case folded
  bool takesValue;
  // Carries out the line with its value; false when reading must stop.
  bool (*apply)(const char* value, tKeywordContext& context);
};

// One row per keyword. Keywords with a value are compared with the blank
// after them, so "MAIL" alone is no MAIL line; the switches only over their
// own letters, so whatever follows them is ignored. The first entry that
// matches decides.
constexpr tKeywordEntry keywordTable[] = {
    {"MAIL ", true, [](const char* value, tKeywordContext&) { mailDirs.add(ownedCopy(value)); return true; }},
    {"OUT ", true,
     [](const char* value, tKeywordContext& context) {
       openReportFile(value, context.openReport, context.reportPaths);
       return true;
     }},
    {"DATA ", true, [](const char* value, tKeywordContext&) { dataPath = value; return true; }},
    {"ADDR ", true, [](const char* value, tKeywordContext&) { ownAddress = value; return true; }},
    {"FLAG ", true, [](const char* value, tKeywordContext&) { return addFlagRule(value); }},
    {"PERIOD ", true,
     [](const char* value, tKeywordContext&) {
       if (std::int32_t days = parseWholeNumber(value); days > 0) period = days;
       return true;
     }},
    {"STATISTICS ", true, [](const char* value, tKeywordContext&) { statisticsPath = value; return true; }},
    {"SHIFT ", true, setShiftWidth},
    {"NOPOINTS", false, [](const char*, tKeywordContext&) { showPoints = false; return true; }},
    {"NOFLAGS", false, [](const char*, tKeywordContext&) { showFlags = false; return true; }},
    {"NOVIA", false, [](const char*, tKeywordContext&) { addVia = false; return true; }},
    {"LOG ", true, [](const char* value, tKeywordContext&) { logPath = value; return true; }},
    {"CHARSET ", true, setCharset},
};

const tKeywordEntry* findKeyword(std::string_view line) {
  for (const tKeywordEntry& entry : keywordTable) {
    if (line.size() >= entry.text.size() && equalsIgnoringCase(line.substr(0, entry.text.size()), entry.text)) {
      return &entry;
    }
  }
  return nullptr;
}

// Carries out one keyword line; false when reading must stop.
bool applyKeyword(const tKeywordEntry& entry, const std::string& line, tKeywordContext& context) {
  tString valueText(line.c_str());
  if (entry.takesValue) valueText.eraseFront(static_cast<std::int32_t>(entry.text.size())).trimLeft();
  return entry.apply(valueText.value(), context);
}

bool isAsciiDigit(char c) { return c >= '0' && c <= '9'; }
bool isAsciiLetterOrDigit(char c) { return isAsciiDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Takes one or more bytes that pass from the front of text.
template <class Pass>
bool takeRun(std::string_view& text, Pass pass) {
  std::size_t length = 0;
  while (length < text.size() && pass(text[length])) ++length;
  text.remove_prefix(length);
  return length > 0;
}

bool takeByte(std::string_view& text, char byte) {
  if (text.empty() || text[0] != byte) return false;
  text.remove_prefix(1);
  return true;
}

// zone:net/node[.point][@domain], numbers in digits, the domain of letters,
// digits, "-", "_" and ".".
bool isFtnAddress(std::string_view text) {
  if (!takeRun(text, isAsciiDigit) || !takeByte(text, ':') || !takeRun(text, isAsciiDigit) || !takeByte(text, '/') ||
      !takeRun(text, isAsciiDigit)) {
    return false;
  }
  if (takeByte(text, '.') && !takeRun(text, isAsciiDigit)) return false;
  if (takeByte(text, '@') &&
      !takeRun(text, [](char c) { return isAsciiLetterOrDigit(c) || c == '-' || c == '_' || c == '.'; })) {
    return false;
  }
  return text.empty();
}

// A host name as Internet gateways write it in their Via lines: labels of
// letters, digits and "-", at least two of them, joined by single dots.
bool isHostName(std::string_view text) {
  std::size_t labels = 0;
  do {
    if (!takeRun(text, [](char c) { return isAsciiLetterOrDigit(c) || c == '-'; })) return false;
    ++labels;
  } while (takeByte(text, '.'));
  return text.empty() && labels >= 2;
}

bool isSystemAddress(std::string_view text) { return isFtnAddress(text) || isHostName(text); }

}  // namespace

std::int32_t parseWholeNumber(std::string_view text) {
  std::size_t pos = 0;
  bool negative = false;
  if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
    negative = text[pos] == '-';
    ++pos;
  }
  // Accumulated in 64 bits and held at the 32-bit limits once past them.
  std::int64_t magnitude = 0;
  const std::int64_t limit = negative ? -static_cast<std::int64_t>(INT32_MIN) : INT32_MAX;
  for (; pos < text.size() && text[pos] >= '0' && text[pos] <= '9'; ++pos) {
    magnitude = magnitude * 10 + (text[pos] - '0');
    if (magnitude > limit) magnitude = limit;
  }
  return static_cast<std::int32_t>(negative ? -magnitude : magnitude);
}

int readConfigurationFile(bool openReport, std::vector<std::string>* reportPaths) {
  platform::tFile file;
  if (!file.open(configPath, "rt")) {
    reportError(formatText("Can not open configuration file %s: %s\n", configPath.c_str(),
                           platform::errorText(platform::lastErrorNumber()).c_str()));
    return 1;
  }
  tKeywordContext context{openReport, reportPaths};
  std::string piece;
  while (file.readLine(piece, configPieceLength + 1)) {
    tString cleaned(piece.c_str());
    cleaned.normalize();
    std::string line = cleaned.value();
    if (line.empty() || line[0] == ';' || line[0] == '#') continue;
    if (!expandReferences(line)) return 1;
    const tKeywordEntry* entry = findKeyword(line);
    if (entry == nullptr) {
      reportError(formatText("Unrecognized string [%s]\n", line.c_str()));
      return 1;
    }
    if (!applyKeyword(*entry, line, context)) return 1;
  }
  // A read that failed part way is no end of the file: the lines after it
  // may say NOVIA, or name another MAIL directory.
  if (const int error = file.readError(); error != 0) {
    reportError(formatText("Can not read configuration file %s: %s\n", configPath.c_str(),
                           platform::errorText(error).c_str()));
    return 1;
  }
  file.close();
  return 0;
}

bool ownAddressIsValid() {
  if (ownAddress.empty()) {
    reportError("Not defined address\n");
    return false;
  }
  // The address goes into every new message's Via line, where a mistake
  // can never be taken back.
  if (!isSystemAddress(ownAddress)) {
    reportError(formatText("ADDR [%s] is no address (zone:net/node[.point][@domain] or a host name)\n",
                           ownAddress.c_str()));
    return false;
  }
  return true;
}

int readConfiguration(bool openReport) {
  if (readConfigurationFile(openReport) != 0) return 1;
  return ownAddressIsValid() ? 0 : 1;
}

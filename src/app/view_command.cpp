/*
 * Turns a leading view option into a tViewRequest, settles which configuration to use and hands
 * over to runView. An empty result tells the caller that the arguments ask for no view; errors
 * found here are printed and give status 1.
 */
#include "app/view_command.h"

#include <string>
#include <string_view>

#include "app/config_lookup.h"
#include "app/globals.h"
#include "app/views.h"
#include "platform/platform.h"
#include "support/format.h"

namespace {

// "--name" or "--name=value": the value, empty for the bare option; none
// when argument is another option.
std::optional<std::string> optionValue(std::string_view argument, std::string_view name, bool& hasValue) {
  if (argument.substr(0, name.size()) != name) return std::nullopt;
  std::string_view rest = argument.substr(name.size());
  if (rest.empty()) {
    hasValue = false;
    return std::string();
  }
  // A longer word such as "--routesx" is a different option; "--routes=json" gives "json".
  if (rest[0] != '=') return std::nullopt;
  hasValue = true;
  return std::string(rest.substr(1));
}

}  // namespace

std::optional<int> runViewCommand(int argumentCount, char** arguments) {
  if (argumentCount < 2) return std::nullopt;
  std::string_view first = arguments[1];
  tViewRequest request;
  bool hasValue = false;
  int next = 2;
  if (std::optional<std::string> format = optionValue(first, "--routes", hasValue)) {
    request.kind = tViewKind::routes;
    request.format = *format;
  } else if (std::optional<std::string> format = optionValue(first, "--transit", hasValue)) {
    request.kind = tViewKind::transit;
    request.format = *format;
  } else if (std::optional<std::string> page = optionValue(first, "--html", hasValue)) {
    request.kind = tViewKind::html;
    // Tests hasValue, not the text, so "--html=" does not take the next argument as its file.
    if (!hasValue) {
      if (argumentCount < 3) {
        platform::printError("Option --html needs a file name\n");
        return 1;
      }
      // Moves next to 3, so the configuration is looked for after the file name.
      request.pagePath = arguments[next++];
    } else {
      request.pagePath = *page;
    }
  } else {
    return std::nullopt;
  }
  if (next < argumentCount) {
    configPath = arguments[next];
  } else if (findProgramConfiguration(arguments[0], configPath) != 0) {
    // Leaves one test below for both a failed lookup and an empty argument.
    configPath.clear();
  }
  if (configPath.empty()) {
    platform::printError("Can not find configuration file\n");
    return 1;
  }
  return runView(request);
}

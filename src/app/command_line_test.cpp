#include "app/command_line.h"

#include <gtest/gtest.h>

namespace {

struct tCase {
  std::vector<std::string_view> arguments;  // after the program name
  tCommandAction action;
  bool quiet;
  std::optional<std::string> configPath;
  std::vector<std::string> remaining;
  std::string error;
};

const tCase cases[] = {
    // Without options: the first argument is the path, the rest ignored.
    {{}, tCommandAction::run, false, std::nullopt, {}, ""},
    {{"node.cfg"}, tCommandAction::run, false, "node.cfg", {}, ""},
    {{"node.cfg", "--help", "-x"}, tCommandAction::run, false, "node.cfg", {"--help", "-x"}, ""},
    {{""}, tCommandAction::run, false, "", {}, ""},
    {{"-"}, tCommandAction::run, false, "-", {}, ""},
    // Help and version, in both spellings, stop the parse where they stand.
    {{"-h"}, tCommandAction::help, false, std::nullopt, {}, ""},
    {{"--help"}, tCommandAction::help, false, std::nullopt, {}, ""},
    {{"-V"}, tCommandAction::version, false, std::nullopt, {}, ""},
    {{"--version", "--bogus"}, tCommandAction::version, false, std::nullopt, {}, ""},
    {{"-qh"}, tCommandAction::help, true, std::nullopt, {}, ""},
    // Quiet and the configuration path in every form.
    {{"-q"}, tCommandAction::run, true, std::nullopt, {}, ""},
    {{"--quiet", "node.cfg", "more"}, tCommandAction::run, true, "node.cfg", {"more"}, ""},
    {{"-c", "node.cfg"}, tCommandAction::run, false, "node.cfg", {}, ""},
    {{"-cnode.cfg"}, tCommandAction::run, false, "node.cfg", {}, ""},
    {{"-qc", "node.cfg"}, tCommandAction::run, true, "node.cfg", {}, ""},
    {{"--config", "node.cfg", "-q"}, tCommandAction::run, true, "node.cfg", {}, ""},
    {{"--config=node.cfg"}, tCommandAction::run, false, "node.cfg", {}, ""},
    {{"--config="}, tCommandAction::run, false, "", {}, ""},
    {{"-c", "-q"}, tCommandAction::run, false, "-q", {}, ""},
    {{"-c", "a.cfg", "b.cfg"}, tCommandAction::run, false, "a.cfg", {"b.cfg"}, ""},
    // "--" ends the options: what follows is the path, even with a dash.
    {{"-q", "--", "-odd.cfg", "x"}, tCommandAction::run, true, "-odd.cfg", {"x"}, ""},
    {{"--"}, tCommandAction::run, false, std::nullopt, {}, ""},
    // Usage errors name the option and point to --help.
    {{"-x"}, tCommandAction::usageError, false, std::nullopt, {},
     "tarnwick: unknown option -x (see tarnwick --help)\n"},
    {{"-qx"}, tCommandAction::usageError, true, std::nullopt, {},
     "tarnwick: unknown option -x (see tarnwick --help)\n"},
    {{"--bogus=1", "--help"}, tCommandAction::usageError, false, std::nullopt, {},
     "tarnwick: unknown option --bogus (see tarnwick --help)\n"},
    {{"-c"}, tCommandAction::usageError, false, std::nullopt, {},
     "tarnwick: option -c needs an argument (see tarnwick --help)\n"},
    {{"--config"}, tCommandAction::usageError, false, std::nullopt, {},
     "tarnwick: option --config needs an argument (see tarnwick --help)\n"},
    {{"--quiet=yes"}, tCommandAction::usageError, false, std::nullopt, {},
     "tarnwick: option --quiet takes no argument (see tarnwick --help)\n"},
};

TEST(CommandLineParse, EveryFormGivesItsResult) {
  for (const tCase& test : cases) {
    std::vector<std::string_view> arguments{"tarnwick"};
    arguments.insert(arguments.end(), test.arguments.begin(), test.arguments.end());
    std::string shown;
    for (std::string_view argument : test.arguments) shown += "[" + std::string(argument) + "]";
    SCOPED_TRACE(shown);
    tCommandLine line = parseCommandLine(arguments);
    EXPECT_EQ(line.action, test.action);
    EXPECT_EQ(line.quiet, test.quiet);
    EXPECT_EQ(line.configPath, test.configPath);
    EXPECT_EQ(line.remaining, test.remaining);
    EXPECT_EQ(line.error, test.error);
  }
}

struct tViewCase {
  std::vector<std::string_view> arguments;
  tViewKind kind;
  std::string format;
  std::string pagePath;
  std::optional<std::string> configPath;
};

TEST(CommandLineParse, ViewOptionsInFrontOfTheConfiguration) {
  const tViewCase viewCases[] = {
      {{"--routes"}, tViewKind::routes, "", "", std::nullopt},
      {{"--routes", "node.cfg"}, tViewKind::routes, "", "", "node.cfg"},
      {{"--routes=dot", "node.cfg"}, tViewKind::routes, "dot", "", "node.cfg"},
      {{"-q", "--routes=json", "-c", "node.cfg"}, tViewKind::routes, "json", "", "node.cfg"},
      {{"--transit"}, tViewKind::transit, "", "", std::nullopt},
      {{"--transit=json", "--", "-node.cfg"}, tViewKind::transit, "json", "", "-node.cfg"},
      {{"--html", "www/index.html", "node.cfg"}, tViewKind::html, "", "www/index.html", "node.cfg"},
      {{"--html=www/index.html"}, tViewKind::html, "", "www/index.html", std::nullopt},
  };
  for (const tViewCase& test : viewCases) {
    std::vector<std::string_view> arguments{"tarnwick"};
    arguments.insert(arguments.end(), test.arguments.begin(), test.arguments.end());
    tCommandLine line = parseCommandLine(arguments);
    SCOPED_TRACE(std::string(test.arguments[0]));
    EXPECT_EQ(line.action, tCommandAction::run) << line.error;
    ASSERT_TRUE(line.view);
    EXPECT_EQ(line.view->kind, test.kind);
    EXPECT_EQ(line.view->format, test.format);
    EXPECT_EQ(line.view->pagePath, test.pagePath);
    EXPECT_EQ(line.configPath, test.configPath);
  }
  // Without a view option there is no view, and after the configuration
  // path the options are the run's to ignore.
  EXPECT_FALSE(parseCommandLine(std::vector<std::string_view>{"tarnwick", "node.cfg", "--routes"}).view);
  tCommandLine twice = parseCommandLine(std::vector<std::string_view>{"tarnwick", "--html=a", "--routes"});
  EXPECT_EQ(twice.action, tCommandAction::usageError);
}

TEST(CommandLineParse, HelpListsEveryOption) {
  std::string help = usageText();
  EXPECT_EQ(help.rfind("Usage: tarnwick [OPTION]... [CONFIGURATION-FILE]\n", 0), 0u);
  for (std::string_view option : {"-c, --config FILE", "-q, --quiet", "-h, --help", "-V, --version",
                                  "--routes[=FORMAT]", "--transit[=FORMAT]", "--html FILE"}) {
    EXPECT_NE(help.find(option), std::string::npos) << option;
  }
  EXPECT_EQ(versionText(), "tarnwick 0.0.3\n");
}

}  // namespace

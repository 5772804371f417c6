/*
 * Runs argument lists through parseCommandLine and compares the resulting tCommandLine field by
 * field. One table covers plain runs, help, version and usage errors, a second covers the views,
 * and the remaining tests cover the view options and the help and version texts. Table rows leave
 * out the program name, which the test bodies put in front before parsing. Error lines are
 * compared whole, so a change of wording in the parser has to be made here too.
 */
#include "app/command_line.h"

#include <gtest/gtest.h>

#include "support/version.h"

namespace {

// One argument list and the fields it must give. Quiet, check and the path are compared on help
// and errors as well, and hold what was read before the parse stopped: "-qx" expects quiet set
// together with the error for -x.
struct tCase {
  std::vector<std::string_view> arguments;  // after the program name
  tCommandAction action;
  bool quiet;
  bool check;
  // No value means that no path was given, which differs from a path given empty: "--config="
  // expects an empty string, "--" alone expects nullopt.
  std::optional<std::string> configPath;
  // The full line with its "tarnwick: " prefix and line end; empty in the rows that expect no
  // usage error.
  std::string error;
};

// Arguments after the one that stops the parse must leave no trace: "--routes=xml" followed by
// node.cfg expects no path. The clash of --check with a view is noticed at the second of the two,
// so "--check", "--routes" still has check set while "--html=a", "-n" has not.
const tCase cases[] = {
    {{}, tCommandAction::run, false, false, std::nullopt, ""},
    {{"node.cfg"}, tCommandAction::run, false, false, "node.cfg", ""},
    {{""}, tCommandAction::run, false, false, "", ""},
    {{"-"}, tCommandAction::run, false, false, "-", ""},
    // Help and version, in both spellings, stop the parse where they stand.
    {{"-h"}, tCommandAction::help, false, false, std::nullopt, ""},
    {{"--help"}, tCommandAction::help, false, false, std::nullopt, ""},
    {{"-V"}, tCommandAction::version, false, false, std::nullopt, ""},
    {{"--version", "--bogus"}, tCommandAction::version, false, false, std::nullopt, ""},
    {{"-qh"}, tCommandAction::help, true, false, std::nullopt, ""},
    {{"node.cfg", "--help", "-x"}, tCommandAction::help, false, false, "node.cfg", ""},
    // Quiet, check and the configuration path in every form and order.
    {{"-q"}, tCommandAction::run, true, false, std::nullopt, ""},
    {{"--quiet", "node.cfg"}, tCommandAction::run, true, false, "node.cfg", ""},
    {{"node.cfg", "-q"}, tCommandAction::run, true, false, "node.cfg", ""},
    {{"node.cfg", "--check"}, tCommandAction::run, false, true, "node.cfg", ""},
    {{"-nq", "node.cfg"}, tCommandAction::run, true, true, "node.cfg", ""},
    {{"-c", "node.cfg"}, tCommandAction::run, false, false, "node.cfg", ""},
    {{"-cnode.cfg"}, tCommandAction::run, false, false, "node.cfg", ""},
    {{"-qc", "node.cfg"}, tCommandAction::run, true, false, "node.cfg", ""},
    {{"--config", "node.cfg", "-q"}, tCommandAction::run, true, false, "node.cfg", ""},
    {{"--config=node.cfg"}, tCommandAction::run, false, false, "node.cfg", ""},
    {{"--config="}, tCommandAction::run, false, false, "", ""},
    {{"-c", "-q"}, tCommandAction::run, false, false, "-q", ""},
    // "--" ends the options: what follows is the path, even with a dash.
    {{"-q", "--", "-odd.cfg"}, tCommandAction::run, true, false, "-odd.cfg", ""},
    {{"--", "-q"}, tCommandAction::run, false, false, "-q", ""},
    {{"--"}, tCommandAction::run, false, false, std::nullopt, ""},
    // Usage errors name what was wrong and point to --help.
    {{"-x"}, tCommandAction::usageError, false, false, std::nullopt,
     "tarnwick: unknown option -x (see tarnwick --help)\n"},
    {{"-qx"}, tCommandAction::usageError, true, false, std::nullopt,
     "tarnwick: unknown option -x (see tarnwick --help)\n"},
    {{"node.cfg", "-x"}, tCommandAction::usageError, false, false, "node.cfg",
     "tarnwick: unknown option -x (see tarnwick --help)\n"},
    {{"--bogus=1", "--help"}, tCommandAction::usageError, false, false, std::nullopt,
     "tarnwick: unknown option --bogus (see tarnwick --help)\n"},
    {{"-c"}, tCommandAction::usageError, false, false, std::nullopt,
     "tarnwick: option -c needs an argument (see tarnwick --help)\n"},
    {{"--config"}, tCommandAction::usageError, false, false, std::nullopt,
     "tarnwick: option --config needs an argument (see tarnwick --help)\n"},
    {{"--quiet=yes"}, tCommandAction::usageError, false, false, std::nullopt,
     "tarnwick: option --quiet takes no argument (see tarnwick --help)\n"},
    {{"a.cfg", "b.cfg"}, tCommandAction::usageError, false, false, "a.cfg",
     "tarnwick: a second configuration file b.cfg (see tarnwick --help)\n"},
    {{"a.cfg", "--", "-q"}, tCommandAction::usageError, false, false, "a.cfg",
     "tarnwick: a second configuration file -q (see tarnwick --help)\n"},
    {{"b.cfg", "-c", "a.cfg"}, tCommandAction::usageError, false, false, "b.cfg",
     "tarnwick: a second configuration file a.cfg (see tarnwick --help)\n"},
    {{"--check", "--routes"}, tCommandAction::usageError, false, true, std::nullopt,
     "tarnwick: only one of --check, --routes, --transit and --html at a time (see tarnwick --help)\n"},
    {{"--html=a", "-n"}, tCommandAction::usageError, false, false, std::nullopt,
     "tarnwick: only one of --check, --routes, --transit and --html at a time (see tarnwick --help)\n"},
    {{"--routes=xml", "node.cfg"}, tCommandAction::usageError, false, false, std::nullopt,
     "tarnwick: unknown format xml for --routes (see tarnwick --help)\n"},
    {{"--transit=dot"}, tCommandAction::usageError, false, false, std::nullopt,
     "tarnwick: unknown format dot for --transit (see tarnwick --help)\n"},
};

// Uses EXPECT throughout, so a failing row is reported and the rows after it still run.
TEST(CommandLineParse, EveryFormGivesItsResult) {
  for (const tCase& test : cases) {
    // The parser does not look at element 0, so without this name the first argument of the row
    // would be skipped.
    std::vector<std::string_view> arguments{"tarnwick"};
    arguments.insert(arguments.end(), test.arguments.begin(), test.arguments.end());
    std::string shown;
    // Brackets keep empty arguments and the borders between arguments visible: a single empty
    // argument shows as [], and "-c", "-q" shows as [-c][-q].
    for (std::string_view argument : test.arguments) shown += "[" + std::string(argument) + "]";
    SCOPED_TRACE(shown);
    tCommandLine line = parseCommandLine(arguments);
    EXPECT_EQ(line.action, test.action);
    EXPECT_EQ(line.quiet, test.quiet);
    EXPECT_EQ(line.check, test.check);
    EXPECT_EQ(line.configPath, test.configPath);
    EXPECT_EQ(line.error, test.error);
  }
}

// A line that must be accepted and the view it must ask for. The page path is filled for --html
// only and is expected empty for the other views.
struct tViewCase {
  // Needs at least one argument, because the loop below reads the first one for its trace.
  std::vector<std::string_view> arguments;
  tViewKind kind;
  tViewFormat format;
  std::string pagePath;
  std::optional<std::string> configPath;
};

TEST(CommandLineParse, ViewOptionsInFrontOfTheConfiguration) {
  // Without "=FORMAT" the default depends on the view: --routes gives report and --transit gives
  // text. The --html rows name no format and expect report.
  const tViewCase viewCases[] = {
      {{"--routes"}, tViewKind::routes, tViewFormat::report, "", std::nullopt},
      {{"--routes=report", "node.cfg"}, tViewKind::routes, tViewFormat::report, "", "node.cfg"},
      {{"--routes=dot", "node.cfg"}, tViewKind::routes, tViewFormat::dot, "", "node.cfg"},
      {{"-q", "--routes=json", "-c", "node.cfg"}, tViewKind::routes, tViewFormat::json, "", "node.cfg"},
      {{"node.cfg", "--routes=json"}, tViewKind::routes, tViewFormat::json, "", "node.cfg"},
      {{"--transit"}, tViewKind::transit, tViewFormat::text, "", std::nullopt},
      {{"--transit=json", "--", "-node.cfg"}, tViewKind::transit, tViewFormat::json, "", "-node.cfg"},
      {{"--html", "www/index.html", "node.cfg"}, tViewKind::html, tViewFormat::report, "www/index.html", "node.cfg"},
      {{"--html=www/index.html"}, tViewKind::html, tViewFormat::report, "www/index.html", std::nullopt},
  };
  for (const tViewCase& test : viewCases) {
    std::vector<std::string_view> arguments{"tarnwick"};
    arguments.insert(arguments.end(), test.arguments.begin(), test.arguments.end());
    tCommandLine line = parseCommandLine(arguments);
    SCOPED_TRACE(std::string(test.arguments[0]));
    // Prints the parser's own message when a line is refused unexpectedly.
    EXPECT_EQ(line.action, tCommandAction::run) << line.error;
    // Has to be an ASSERT: the checks below dereference view, which is undefined for an empty
    // optional. A failure here ends the whole test, later rows included.
    ASSERT_TRUE(line.view);
    EXPECT_EQ(line.view->kind, test.kind);
    EXPECT_EQ(line.view->format, test.format);
    EXPECT_EQ(line.view->pagePath, test.pagePath);
    EXPECT_EQ(line.configPath, test.configPath);
  }
  // Without a view option view must stay empty, since that is what tells a run from a view.
  EXPECT_FALSE(parseCommandLine(std::vector<std::string_view>{"tarnwick", "node.cfg", "-q"}).view);
  // Two views on one line are refused, although each is valid alone.
  tCommandLine twice = parseCommandLine(std::vector<std::string_view>{"tarnwick", "--html=a", "--routes"});
  EXPECT_EQ(twice.action, tCommandAction::usageError);
}

// The view options are collected while the line is read and matched with the view only at its end,
// so their position must not matter. Here options stand on both sides of the view, with their
// values after a blank or after "=".
TEST(CommandLineParse, ViewOptionsGoToTheirViewOnly) {
  // Takes the list by value, so the program name goes into a copy and the rows of the caller stay
  // as they are.
  auto parse = [](std::vector<std::string_view> arguments) {
    arguments.insert(arguments.begin(), "tarnwick");
    return parseCommandLine(arguments);
  };
  // Before or after the view they belong to.
  tCommandLine dot = parse({"--depth", "2", "--subtree=2:5020/52", "--routes=dot", "--since", "7", "--all"});
  // Stops before the dereferences below and shows why the line was refused.
  ASSERT_TRUE(dot.view) << dot.error;
  EXPECT_EQ(dot.view->selection.depth, 2);
  EXPECT_EQ(dot.view->selection.subtree, "2:5020/52");
  EXPECT_EQ(dot.view->selection.sinceDays, 7);
  EXPECT_TRUE(dot.view->wholeTree);
  tCommandLine transit = parse({"--transit", "--top=5", "--since=30"});
  ASSERT_TRUE(transit.view) << transit.error;
  EXPECT_EQ(transit.view->top, 5u);
  EXPECT_EQ(transit.view->selection.sinceDays, 30);
  // --all belongs to two views, so it is tried with html here as well as with routes above.
  EXPECT_TRUE(parse({"--html=p", "--all"}).view->wholeTree);

  // The error holds only the middle of the message; the loop adds the prefix and the pointer to
  // --help.
  struct tRefusal {
    std::vector<std::string_view> arguments;
    std::string error;
  };
  // The first six rows give an option to a view it does not fit, or give it without a view, as
  // "--top 3" alone. The last four have a fitting view but a bad value. The lower bound is 0 for
  // --depth and 1 for --since and --top. In "--top -1" the -1 is taken as the value in spite of
  // its dash, and 9999999999 is refused rather than cut down to a limit.
  const tRefusal refusals[] = {
      {{"--routes=json", "--depth", "1"}, "--depth is for routes=dot only"},
      {{"--routes", "--subtree", "2:1/1"}, "--subtree is for routes=dot only"},
      {{"--html=p", "--since", "3"}, "--since is for routes=dot, transit only"},
      {{"--transit", "--all"}, "--all is for routes, html only"},
      {{"--routes=dot", "--top", "3"}, "--top is for transit only"},
      {{"--top", "3"}, "--top is for transit only"},
      {{"--routes=dot", "--depth", "x"}, "--depth needs a whole number of at least 0, not [x]"},
      {{"--routes=dot", "--since", "0"}, "--since needs a whole number of at least 1, not [0]"},
      {{"--transit", "--top", "-1"}, "--top needs a whole number of at least 1, not [-1]"},
      {{"--transit", "--top", "9999999999"}, "--top needs a whole number of at least 1, not [9999999999]"},
  };
  for (const tRefusal& refusal : refusals) {
    tCommandLine line = parse(refusal.arguments);
    // The expected text names the row, as this loop sets no trace.
    EXPECT_EQ(line.action, tCommandAction::usageError) << refusal.error;
    EXPECT_EQ(line.error, "tarnwick: " + refusal.error + " (see tarnwick --help)\n");
  }
}

// Ties the help text to the options by their printed spelling. The list is kept by hand, so a new
// option is checked only once it is added here.
TEST(CommandLineParse, HelpListsEveryOption) {
  std::string help = usageText();
  // Searching backwards from position 0 can match only at the very start, so this demands that the
  // help begins with the usage line.
  EXPECT_EQ(help.rfind("Usage: tarnwick [OPTION]... [CONFIGURATION-FILE]\n", 0), 0u);
  for (std::string_view option : {"-c, --config FILE", "-q, --quiet", "-h, --help", "-V, --version", "-n, --check",
                                  "--routes[=FORMAT]", "--transit[=FORMAT]", "--html FILE", "--all", "--depth N",
                                  "--subtree ADDR", "--since DAYS", "--top N"}) {
    EXPECT_NE(help.find(option), std::string::npos) << option;
  }
  // Built from programVersion, so a new version number needs no change here.
  EXPECT_EQ(versionText(), "tarnwick " + std::string(programVersion) + "\n");
}

}  // namespace

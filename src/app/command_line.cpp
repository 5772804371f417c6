/*
 * Turns the program's arguments into one tCommandLine and draws the help text from the same option
 * table. The parser walks the arguments from left to right, and the matching table row's apply
 * function changes the tCommandLine being built. Parsing goes on only while the action is still
 * run, so the first help, version or usage error decides the outcome. View options are first
 * collected apart, with their names, and moved into the requested view after the last argument, so
 * they may stand before or after the view they belong to. Errors are not printed here: they travel
 * back as an action and a text.
 */
#include "app/command_line.h"

#include "support/format.h"
#include "support/version.h"

namespace {

// An optional argument is given only as --name=VALUE, as for GNU tools.
enum class tArgumentKind { none, required, optional };

// One option: its letter (0 for none), its long name, and what it does
// with its argument (empty for options that take none). New options are a
// new row here; the help text is drawn from the same rows.
struct tOption {
  char letter;
  std::string_view name;
  tArgumentKind argument;
  std::string_view argumentName;
  // For an option recorded in viewOptionNames, the part before the first colon must name the views
  // it belongs to, because attachViewOptions quotes that part in its error message.
  std::string_view description;
  void (*apply)(tCommandLine& line, std::string_view argument);
  // A view's option: the help names the view's formats after the
  // description.
  std::optional<tViewKind> formatsOf = std::nullopt;
};

// Changing the action is also what stops the parse loops, so callers return right after this and
// the first error's text is the one kept.
void failUsage(tCommandLine& line, const std::string& what) {
  line.action = tCommandAction::usageError;
  line.error = "tarnwick: " + what + " (see tarnwick --help)\n";
}

// A run reads one configuration: a second path, as an operand or with -c,
// is refused rather than left unread.
void takeConfigPath(tCommandLine& line, std::string_view path) {
  // The same path given twice is refused as well; the two are not compared.
  if (line.configPath) return failUsage(line, "a second configuration file " + std::string(path));
  line.configPath = std::string(path);
}

// A run either checks, shows one view or runs the job: a second of these
// options is a usage error.
bool claimRunKind(tCommandLine& line) {
  // Repeating one kind is refused too: --check -n fails at -n, because check is already set.
  if (!line.check && !line.view) return true;
  failUsage(line, "only one of --check, --routes, --transit and --html at a time");
  return false;
}

// Claims the run kind first, so a second view is reported as such even when its format is also
// unknown. The view is stored only once its format has been recognised.
void askForView(tCommandLine& line, tViewKind kind, std::string_view option, std::string_view argument) {
  if (!claimRunKind(line)) return;
  tViewRequest request;
  request.kind = kind;
  if (kind == tViewKind::html) {
    // For html the argument is the page's path, so no format is looked up.
    request.pagePath = std::string(argument);
  } else if (std::optional<tViewFormat> format = viewFormatNamed(kind, argument)) {
    request.format = *format;
  } else {
    return failUsage(line, "unknown format " + std::string(argument) + " for --" + std::string(option));
  }
  line.view = std::move(request);
}

// A whole number of at least 0 (depth) or 1 (days, networks), for an option.
std::optional<std::int32_t> countArgument(tCommandLine& line, std::string_view name, std::string_view text,
                                          std::int32_t least) {
  std::int64_t value = 0;
  // At most nine characters are accepted, so the largest result, 999999999, fits the int32_t
  // returned. A sign, a blank or an empty text is refused: "-1" fails on its first character.
  bool digits = !text.empty() && text.size() <= 9;
  for (char c : text) {
    if (c < '0' || c > '9') digits = false;
    value = value * 10 + (c - '0');
  }
  if (!digits || value < least) {
    failUsage(line, formatText("--%.*s needs a whole number of at least %d, not [%.*s]", static_cast<int>(name.size()),
                               name.data(), least, static_cast<int>(text.size()), text.data()));
    return std::nullopt;
  }
  // Recorded only for a valid number; attachViewOptions later uses the name to see whether the
  // option fits the chosen view.
  line.viewOptionNames.emplace_back(name);
  return static_cast<std::int32_t>(value);
}

// The rows' order is the order of the help text. The lambdas capture nothing, which lets them
// convert to the plain function pointers in apply; what they change must come in through line.
constexpr tOption optionTable[] = {
    {'c', "config", tArgumentKind::required, "FILE", "read the configuration from FILE",
     [](tCommandLine& line, std::string_view file) { takeConfigPath(line, file); }},
    {'q', "quiet", tArgumentKind::none, "", "print no banner (error messages still appear)",
     [](tCommandLine& line, std::string_view) { line.quiet = true; }},
    {'h', "help", tArgumentKind::none, "", "show this help and exit",
     [](tCommandLine& line, std::string_view) { line.action = tCommandAction::help; }},
    {'V', "version", tArgumentKind::none, "", "show the program's version and exit",
     [](tCommandLine& line, std::string_view) { line.action = tCommandAction::version; }},
    {'n', "check", tArgumentKind::none, "", "check the configuration and what it names, change nothing",
     [](tCommandLine& line, std::string_view) {
       if (claimRunKind(line)) line.check = true;
     }},
    {0, "routes", tArgumentKind::optional, "FORMAT", "show the saved route tree",
     [](tCommandLine& line, std::string_view format) { askForView(line, tViewKind::routes, "routes", format); },
     tViewKind::routes},
    {0, "transit", tArgumentKind::optional, "FORMAT", "summarise the statistics logs",
     [](tCommandLine& line, std::string_view format) { askForView(line, tViewKind::transit, "transit", format); },
     tViewKind::transit},
    {0, "html", tArgumentKind::required, "FILE", "write the node's page (routes, transit times) to FILE",
     [](tCommandLine& line, std::string_view file) { askForView(line, tViewKind::html, "html", file); }},
    {0, "all", tArgumentKind::none, "", "routes, html: the stored tree, entries past PERIOD marked expired",
     [](tCommandLine& line, std::string_view) {
       line.viewOptions.wholeTree = true;
       line.viewOptionNames.emplace_back("all");
     }},
    {0, "depth", tArgumentKind::required, "N", "routes=dot: N levels below this system (or the subtree's)",
     [](tCommandLine& line, std::string_view text) {
       line.viewOptions.selection.depth = countArgument(line, "depth", text, 0);
     }},
    {0, "subtree", tArgumentKind::required, "ADDR", "routes=dot: the tree below system ADDR",
     [](tCommandLine& line, std::string_view address) {
       line.viewOptions.selection.subtree = std::string(address);
       line.viewOptionNames.emplace_back("subtree");
     }},
    {0, "since", tArgumentKind::required, "DAYS", "routes=dot, transit: what was seen in the last DAYS days",
     [](tCommandLine& line, std::string_view text) {
       line.viewOptions.selection.sinceDays = countArgument(line, "since", text, 1);
     }},
    {0, "top", tArgumentKind::required, "N", "transit: the N busiest networks, the rest summed up",
     [](tCommandLine& line, std::string_view text) {
       // Assigned only when there is a number, since top is set from a converted value; after a
       // refused one the usage error has already ended the parse.
       if (auto count = countArgument(line, "top", text, 1)) line.viewOptions.top = static_cast<std::size_t>(*count);
     }},
};

// Which views each view option applies to.
bool optionFits(std::string_view name, const tViewRequest& view) {
  // The format counts as well as the kind: --depth=2 fits --routes=dot but not the route tree in
  // another format.
  const bool dot = view.kind == tViewKind::routes && view.format == tViewFormat::dot;
  if (name == "all") return view.kind == tViewKind::routes || view.kind == tViewKind::html;
  if (name == "depth" || name == "subtree") return dot;
  if (name == "since") return dot || view.kind == tViewKind::transit;
  // What remains is top. A new view option needs its own test above unless it too belongs to
  // transit alone.
  return view.kind == tViewKind::transit;
}

// Moves the view options into the view they belong to, or refuses them.
void attachViewOptions(tCommandLine& line) {
  // Help, version and an earlier error stand as they are: --depth=2 --help shows the help,
  // although no view was asked for.
  if (line.action != tCommandAction::run) return;
  for (const std::string& name : line.viewOptionNames) {
    // Without a view each recorded name fails here, so --check --top=5 is refused rather than the
    // count being ignored.
    if (line.view && optionFits(name, *line.view)) continue;
    // The search finds a row as long as the recorded names are spelled as in the table; the
    // pointer is used below without a test for null.
    const tOption* option = nullptr;
    for (const tOption& candidate : optionTable) {
      if (candidate.name == name) option = &candidate;
    }
    std::string_view description = option->description;
    // Cuts the description at its colon: for depth, "routes=dot: N levels..." gives "--depth is
    // for routes=dot only".
    return failUsage(line, "--" + name + " is for " + std::string(description.substr(0, description.find(':'))) +
                               " only");
  }
  if (!line.view) return;
  tViewRequest& view = *line.view;
  view.wholeTree = line.viewOptions.wholeTree;
  view.selection = line.viewOptions.selection;
  view.top = line.viewOptions.top;
}

const tOption* findLetter(char letter) {
  for (const tOption& option : optionTable) {
    // Rows without a letter hold 0, so without the first test a NUL character in a cluster would
    // match the routes row.
    if (option.letter != 0 && option.letter == letter) return &option;
  }
  return nullptr;
}

// Only the full name matches; a shortened one such as --conf is unknown.
const tOption* findName(std::string_view name) {
  for (const tOption& option : optionTable) {
    if (option.name == name) return &option;
  }
  return nullptr;
}

// Reads the arguments one by one; an option that ends the parse (help,
// version, an error) stops it at once, as GNU tools do.
class tParser {
 public:
  // Keeps a reference, so the vector must outlive the parser.
  explicit tParser(const std::vector<std::string_view>& arguments) : arguments_(arguments) {}

  tCommandLine parse() {
    // Element 0 is the program's own name and is skipped.
    std::size_t next = 1;
    bool optionsEnded = false;
    while (next < arguments_.size() && line_.action == tCommandAction::run) {
      // next moves on before the argument is read, so the readers below find a separate option
      // argument at next and step past it themselves.
      std::string_view argument = arguments_[next++];
      if (optionsEnded || !isOption(argument)) {
        takeConfigPath(line_, argument);
      } else if (argument == "--") {
        optionsEnded = true;
      } else if (argument.substr(0, 2) == "--") {
        readLong(argument.substr(2), next);
      } else {
        readShortCluster(argument.substr(1), next);
      }
    }
    return line_;
  }

 private:
  // "-" alone is an operand, as for GNU tools.
  static bool isOption(std::string_view argument) { return argument.size() > 1 && argument[0] == '-'; }

  void readLong(std::string_view text, std::size_t& next) {
    std::size_t equals = text.find('=');
    std::string_view name = text.substr(0, equals);
    const tOption* option = findName(name);
    if (option == nullptr) return failUsage(line_, "unknown option --" + std::string(name));
    if (option->argument == tArgumentKind::none) {
      // Even --quiet= with nothing after the sign is refused.
      if (equals != std::string_view::npos) {
        return failUsage(line_, "option --" + std::string(name) + " takes no argument");
      }
      return option->apply(line_, {});
    }
    if (equals != std::string_view::npos) return option->apply(line_, text.substr(equals + 1));
    // The next argument is left alone: in "--routes dot" the word dot is read as the configuration
    // path, and only --routes=dot names a format.
    if (option->argument == tArgumentKind::optional) return option->apply(line_, {});
    if (next >= arguments_.size()) return failUsage(line_, "option --" + std::string(name) + " needs an argument");
    // The next argument is taken whatever it looks like, so "--config -q" reads a file named -q.
    option->apply(line_, arguments_[next++]);
  }

  // Letters may be clustered; a letter that takes an argument takes the
  // rest of the cluster, or the next argument when the cluster ends.
  void readShortCluster(std::string_view letters, std::size_t& next) {
    // The action is tested for each letter too: in -hx the help ends the parse and x is never
    // looked up.
    for (std::size_t i = 0; i < letters.size() && line_.action == tCommandAction::run; ++i) {
      const tOption* option = findLetter(letters[i]);
      if (option == nullptr) return failUsage(line_, "unknown option -" + std::string(1, letters[i]));
      if (option->argument == tArgumentKind::none) {
        option->apply(line_, {});
        continue;
      }
      // With -qcnode.cfg, q is applied and c takes "node.cfg"; with "-qc node.cfg" the cluster
      // ends at c and the next argument is taken. Rows with an optional argument have no letter,
      // so a letter reaching this point needs one.
      if (i + 1 < letters.size()) return option->apply(line_, letters.substr(i + 1));
      if (next >= arguments_.size()) return failUsage(line_, "option -" + std::string(1, letters[i]) + " needs an argument");
      return option->apply(line_, arguments_[next++]);
    }
  }

  const std::vector<std::string_view>& arguments_;
  tCommandLine line_;
};

}  // namespace

tCommandLine parseCommandLine(const std::vector<std::string_view>& arguments) {
  tCommandLine line = tParser(arguments).parse();
  attachViewOptions(line);
  return line;
}

tCommandLine parseCommandLine(int argumentCount, char** arguments) {
  std::vector<std::string_view> list;
  // A string_view must not be built from a null pointer, so a null entry is replaced first.
  for (int i = 0; i < argumentCount; ++i) list.emplace_back(arguments[i] != nullptr ? arguments[i] : "");
  return parseCommandLine(list);
}

std::string usageText() {
  std::string text =
      "Usage: tarnwick [OPTION]... [CONFIGURATION-FILE]\n"
      "Stamp new netmail with this system's Via line, log transit times, keep the\n"
      "route database and print the route tree.\n\n";
  for (const tOption& option : optionTable) {
    std::string left = "  ";
    // Four blanks stand in for "-c, ", which keeps the long names in one column.
    left += option.letter != 0 ? std::string("-") + option.letter + ", " : std::string("    ");
    left += "--" + std::string(option.name);
    if (option.argument == tArgumentKind::required) left += " " + std::string(option.argumentName);
    if (option.argument == tArgumentKind::optional) left += "[=" + std::string(option.argumentName) + "]";
    // Descriptions start in one column, past the longest option.
    if (left.size() < 27) left.append(27 - left.size(), ' ');
    text += left + std::string(option.description);
    if (option.formatsOf) text += ": " + viewFormatNames(*option.formatsOf);
    text += "\n";
  }
  text +=
      "\nWithout a configuration file the program looks for its own name with the\n"
      "extension CFG beside itself, along QRVAPPSPATH and in the current directory,\n"
      "then for tarnwick/tarnwick.cfg under $XDG_CONFIG_HOME (~/.config) and for\n"
      "tarnwick.cfg in the system configuration directory.\n\n"
      "Exit status: 0 when the report was printed, 1 when the run ended early,\n"
      "2 for a wrong command line.\n";
  return text;
}

std::string versionText() { return std::string("tarnwick ") + programVersion + "\n"; }

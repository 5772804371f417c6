#pragma once
// Fixtures shared by the driver's tests: temporary directories, files, the
// environment, and running the program.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/test_platform.h"

namespace testing_support {

// A fresh directory, removed with everything in it at the end of the test.
class tTempDir {
 public:
  const std::filesystem::path& path() const { return scratch_.path(); }
  std::filesystem::path operator/(std::string_view name) const { return path() / name; }

 private:
  platform::testing::tScratchDirectory scratch_{"tarnwick-test-"};
};

// Written with its date set a while back, as a file written before the run.
void writeFile(const std::filesystem::path& path, std::string_view content);
std::string readFile(const std::filesystem::path& path);
// A file the program wrote as text, its line ends read back as "\n".
std::string readTextFile(const std::filesystem::path& path);

// Sets (or with nullopt unsets) a variable for the fixture's lifetime.
class tScopedEnv {
 public:
  tScopedEnv(std::string name, std::optional<std::string> value);
  ~tScopedEnv();
  tScopedEnv(const tScopedEnv&) = delete;
  tScopedEnv& operator=(const tScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> previous_;
};

// A *.MSG file: the 190-byte header with the fields at their offsets, then
// the text as given (end it with a NUL yourself where wanted).
struct tMessageFields {
  std::string fromName = "Sysop";
  std::string toName = "Sysop";
  std::string subject = "test";
  std::string dateText = "04 Apr 98  23:59:01";
  unsigned origNode = 0;
  unsigned origNet = 0;
  unsigned destNode = 0;
  unsigned destNet = 0;
};
std::string makeMessage(const tMessageFields& fields, std::string_view text);

struct tRunResult {
  int status = -1;
  // Both as text, their line ends read back as "\n".
  std::string output;  // standard output (both streams when merged)
  std::string errors;  // error stream (empty when merged)
};

struct tRunOptions {
  // NAME=VALUE sets a variable, a bare NAME removes it.
  std::vector<std::string> environment;
  // Both streams into one capture, in the order written.
  bool mergeStreams = false;
};

// Runs program with arguments (argument 0 is the program itself) in
// directory. USER_INI is pointed into the directory unless the options set
// it, so no test touches the user's own profile.
tRunResult runProgram(const std::string& program, const std::vector<std::string>& arguments,
                      const std::filesystem::path& directory, const tRunOptions& options = {});

}  // namespace testing_support

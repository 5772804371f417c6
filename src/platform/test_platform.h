#pragma once
// What the tests need from the system beyond the program's own platform
// layer: scratch directories, the environment, child processes with limits,
// other programs, links and special files. test_platform_posix.cpp and
// test_platform_win32.cpp implement it; a facility a system lacks is
// reported as such, so that the test can skip with the reason.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

// Set in a build with the address sanitizer, whose allocator does not run
// under a limit of the address space.
#if defined(__SANITIZE_ADDRESS__)
#define TARNWICK_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TARNWICK_UNDER_ASAN 1
#endif
#endif

namespace platform::testing {

// What a text stream wrote, with the system's line ends read back as "\n".
// A line feed that is not part of such a line end shows as "<bare LF>", so
// that a test expecting "\n" sees the missing carriage return.
inline std::string readBackText(std::string_view written) {
  std::string text;
  for (std::size_t i = 0; i < written.size(); ++i) {
    if (written.compare(i, textLineEnd.size(), textLineEnd) == 0) {
      text.push_back('\n');
      i += textLineEnd.size() - 1;
    } else if (written[i] == '\n') {
      text += "<bare LF>";
    } else {
      text.push_back(written[i]);
    }
  }
  return text;
}

// A new empty directory under the system's temporary directory, its name
// starting with prefix; returns its full path. Throws std::runtime_error
// when none can be made.
std::string makeTemporaryDirectory(std::string_view prefix);

// Such a directory for one test, removed with everything in it when the
// object goes. With enter it is the working directory meanwhile, and the
// one before is put back.
class tScratchDirectory {
 public:
  explicit tScratchDirectory(std::string_view prefix, bool enter = false) : path_(makeTemporaryDirectory(prefix)) {
    if (enter) {
      previous_ = std::filesystem::current_path();
      std::filesystem::current_path(path_);
    }
  }
  ~tScratchDirectory() {
    std::error_code ignored;
    if (previous_) std::filesystem::current_path(*previous_, ignored);
    std::filesystem::remove_all(path_, ignored);
  }
  tScratchDirectory(const tScratchDirectory&) = delete;
  tScratchDirectory& operator=(const tScratchDirectory&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
  std::optional<std::filesystem::path> previous_;
};

// Sets a variable of this process (or removes it, given none), for the
// run time's getenv and the system's environment block alike, and reads
// the time zone anew, so that a change of TZ takes effect at once.
void setEnvironment(const std::string& name, const std::optional<std::string>& value);
// The variables of this process as NAME=VALUE texts.
std::vector<std::string> environmentEntries();

// ------------------------------------------------------ child processes

struct tChildSetup {
  // No file may grow past this many bytes (0: no limit); a write beyond it
  // fails with EFBIG instead of ending the child.
  std::uint64_t fileSizeLimit = 0;
  // The address space may grow this many bytes past what the child uses at
  // its start (0: no limit).
  std::uint64_t addressSpaceHeadroom = 0;
  // Room for this many more open files than the child has open at its
  // start (0: the usual limit).
  int openFilesHeadroom = 0;
  // Both streams into one capture, in the order written.
  bool mergeStreams = false;
};

struct tChildResult {
  int status = -1;     // body's result
  std::string output;  // standard output (both streams when merged)
  std::string errors;  // error stream (empty when merged)
};

// Runs body in a child process set up as asked; none where the system has
// no such child processes, and whyNoChildProcess() says why.
std::optional<tChildResult> runInChild(const tChildSetup& setup, const std::function<int()>& body);
const char* whyNoChildProcess();

// Runs body as a user for whom a read-only file is read-only: on POSIX a
// child that gives up root; on Windows, where the read-only attribute binds
// every user, the test itself. Returns body's result, or none when the
// user could not be changed.
std::optional<int> runAsOrdinaryUser(const std::function<int()>& body);
// Hands a file or directory to that user, so that it may still write what
// is not read-only. True when done or not needed.
bool giveToOrdinaryUser(const std::string& path);
// Whether a file belongs to that user (owner and group), and whether the
// tests run as root, who alone may give files away.
bool ownedByOrdinaryUser(const std::string& path);
bool runsAsRoot();

// The access time of a file in seconds, after setting it to seconds (and the
// modification time to now, so that a read would move it): none where the
// system has no access times the tests can set.
std::optional<std::int64_t> backDateAccess(const std::string& path, std::int64_t seconds);
std::optional<std::int64_t> accessSeconds(const std::string& path);

// Runs body on a new thread that may run on the first count processors of
// this process only (on Windows the whole process is held to them while
// body runs). False, without running body, when fewer are usable or the
// system will not pin.
bool runPinned(std::size_t count, const std::function<void()>& body);

// ------------------------------------------------------- other programs

struct tProcessResult {
  int status = -1;
  std::string output;  // standard output (both streams when merged)
  std::string errors;  // error stream (empty when merged)
};

// Runs program with arguments (argument 0 included) in directory with
// exactly the given environment (NAME=VALUE texts).
tProcessResult runProcess(const std::string& program, const std::vector<std::string>& arguments,
                          const std::string& directory, const std::vector<std::string>& environment,
                          bool mergeStreams);

// ------------------------------------------------ links, special files

// Symbolic links to a file and to a directory; false when the system or the
// user may not make them (whyNoLinks() says why).
bool makeFileLink(const std::string& target, const std::string& link);
bool makeDirectoryLink(const std::string& target, const std::string& link);
const char* whyNoLinks();
// What a symbolic link holds, or none when path is no link.
std::optional<std::string> linkTarget(const std::string& path);
// A named pipe in the file system; false where there is none.
bool makeFifo(const std::string& path);

// Whether this is a POSIX system, for the tests of what only POSIX has:
// mode bits and owners kept across a replacement, a search that passes
// over links and special files. Elsewhere notPosixReason() says why the
// test is skipped.
bool isPosix();
const char* notPosixReason();

}  // namespace platform::testing

// POSIX side of the tests' system facilities: fork and setrlimit for
// children with limits, setuid for an ordinary user, execve for programs.

#include "platform/test_platform.h"

#include <fcntl.h>
#include <sched.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <stdexcept>
#include <thread>

// Runs test bodies and programs in child processes and reports what they wrote and how they ended.
// At the core, runInChild forks, points the child's streams at pipes, sets the requested limits,
// runs the body, reads the output to its end and then waits. Both runAsOrdinaryUser and runProcess
// hand it a body: one gives up root first, the other replaces the child through execve. Around
// them stand small helpers for the environment, ownership, access times, links and processor
// affinity.
extern char** environ;

namespace platform::testing {

namespace {

// The account that root's children become to be an ordinary user.
constexpr uid_t nobody = 65534;

// A normal exit gives its own code, a death by signal gives 128 plus the signal number, as shells
// report it: SIGKILL (9) reads as 137.
int exitStatusOf(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status); }

// Reads every pipe to its end, each into its own text.
void drain(const std::vector<int>& pipes, std::vector<std::string*> into) {
  // The text of pipes[i] goes to into[i], so both lists need the same length and order.
  std::vector<pollfd> fds;
  for (int fd : pipes) fds.push_back({fd, POLLIN, 0});
  std::size_t open = fds.size();
  char buffer[4096];
  while (open > 0) {
    // All pipes are watched at once: a child blocks on a full pipe, and reading one to its end
    // first could leave parent and child waiting for each other.
    if (poll(fds.data(), fds.size(), -1) < 0) break;
    for (std::size_t i = 0; i < fds.size(); ++i) {
      // Entries set to -1 are finished but stay in place, so the indexes keep matching. POLLHUP
      // counts as readable because the last bytes and the end must still be read.
      if (fds[i].fd < 0 || (fds[i].revents & (POLLIN | POLLHUP)) == 0) continue;
      ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
      if (got <= 0) {
        // The reading ends are closed here, so the caller must not close them again.
        close(fds[i].fd);
        fds[i].fd = -1;
        --open;
        continue;
      }
      into[i]->append(buffer, static_cast<std::size_t>(got));
    }
  }
}

// The first number in statm is the size of the address space in pages: 1000 pages of 4096 bytes
// give 4096000. A file that cannot be read counts as 0.
std::uint64_t addressSpaceInUse() {
  std::FILE* statm = std::fopen("/proc/self/statm", "r");
  unsigned long pages = 0;
  if (statm != nullptr) {
    if (std::fscanf(statm, "%lu", &pages) != 1) pages = 0;
    std::fclose(statm);
  }
  return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
}

}  // namespace

std::string makeTemporaryDirectory(std::string_view prefix) {
  std::string pattern = (std::filesystem::temp_directory_path() / (std::string(prefix) + "XXXXXX")).string();
  // mkdtemp overwrites the six X in place, which is why the pattern is a writable string.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  // With links in the temporary path resolved, the result equals what getcwd reports inside the
  // directory.
  return std::filesystem::canonical(pattern).string();
}

void setEnvironment(const std::string& name, const std::optional<std::string>& value) {
  if (value) {
    setenv(name.c_str(), value->c_str(), 1);
  } else {
    unsetenv(name.c_str());
  }
  // The changed variable may be TZ, so the C library has to take up the zone again.
  tzset();
}

std::vector<std::string> environmentEntries() {
  std::vector<std::string> entries;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) entries.emplace_back(*entry);
  return entries;
}

// The body works on a copy of the process: its changes in memory are lost, and just the output and
// the low eight bits of its result come back.
std::optional<tChildResult> runInChild(const tChildSetup& setup, const std::function<int()>& body) {
  int outPipe[2];
  int errPipe[2] = {-1, -1};
  if (pipe(outPipe) != 0) return std::nullopt;
  if (!setup.mergeStreams && pipe(errPipe) != 0) return std::nullopt;
  // The child must not inherit unwritten output of the test program.
  std::fflush(nullptr);
  pid_t child = fork();
  if (child < 0) return std::nullopt;
  if (child == 0) {
    if (dup2(outPipe[1], STDOUT_FILENO) < 0 || dup2(setup.mergeStreams ? outPipe[1] : errPipe[1], STDERR_FILENO) < 0) {
      _exit(120);
    }
    // The streams now hold their own copies. Closing the originals also frees their numbers before
    // the open files are counted below.
    for (int fd : {outPipe[0], outPipe[1], errPipe[0], errPipe[1]}) {
      if (fd >= 0) close(fd);
    }
    if (setup.fileSizeLimit != 0) {
      // With the signal ignored, a write past the limit fails with EFBIG instead of killing the
      // child.
      signal(SIGXFSZ, SIG_IGN);
      rlimit limit{};
      limit.rlim_cur = limit.rlim_max = setup.fileSizeLimit;
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(121);
    }
    if (setup.addressSpaceHeadroom != 0) {
      rlimit limit{};
      // The limit covers what is already mapped, so the headroom comes on top of the present size.
      limit.rlim_cur = limit.rlim_max = addressSpaceInUse() + setup.addressSpaceHeadroom;
      if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(122);
    }
    if (setup.openFilesHeadroom != 0) {
      // The lowest free descriptor stands for how many are open.
      const int next = ::dup(0);
      if (next < 0) _exit(123);
      ::close(next);
      rlimit limit{};
      // The limit is one above the highest descriptor allowed: with next at 3 and a headroom of 2
      // it is 5, and descriptors 3 and 4 can still be opened.
      limit.rlim_cur = limit.rlim_max = static_cast<rlim_t>(next + setup.openFilesHeadroom);
      if (setrlimit(RLIMIT_NOFILE, &limit) != 0) _exit(123);
    }
    int result = body();
    // _exit runs no exit handlers and flushes no streams, so the body's buffered output must go
    // out first.
    std::fflush(nullptr);
    _exit(result);
  }
  // While the parent holds a writing end the pipe has no end, and drain would not return.
  close(outPipe[1]);
  tChildResult result;
  if (setup.mergeStreams) {
    drain({outPipe[0]}, {&result.output});
  } else {
    close(errPipe[1]);
    drain({outPipe[0], errPipe[0]}, {&result.output, &result.errors});
  }
  int status = 0;
  // The wait comes after the reading, since a child stuck on a full pipe could not exit.
  if (waitpid(child, &status, 0) != child) return std::nullopt;
  result.status = exitStatusOf(status);
  return result;
}

const char* whyNoChildProcess() { return "child processes are available"; }

// A body must not return 254 itself: that status means root could not be left and gives an empty
// result.
std::optional<int> runAsOrdinaryUser(const std::function<int()>& body) {
  constexpr int couldNotLeaveRoot = 254;
  std::optional<tChildResult> result = runInChild({}, [&body] {
    // The user id goes last, because without root the process may no longer change its groups.
    if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(nobody) != 0 || setuid(nobody) != 0)) {
      return couldNotLeaveRoot;
    }
    return body();
  });
  if (!result || result->status == couldNotLeaveRoot) return std::nullopt;
  return result->status;
}

// Without root the children keep the tester's own account, so there is nothing to give away and
// the file stays as it is.
bool giveToOrdinaryUser(const std::string& path) { return geteuid() != 0 || chown(path.c_str(), nobody, nobody) == 0; }

bool ownedByOrdinaryUser(const std::string& path) {
  struct stat status {};
  return stat(path.c_str(), &status) == 0 && status.st_uid == nobody && status.st_gid == nobody;
}

bool runsAsRoot() { return geteuid() == 0; }

std::optional<std::int64_t> backDateAccess(const std::string& path, std::int64_t seconds) {
  // UTIME_NOW sets the modification time to the present; the 0 beside it is ignored.
  const timespec times[2] = {{static_cast<time_t>(seconds), 0}, {0, UTIME_NOW}};
  if (utimensat(AT_FDCWD, path.c_str(), times, 0) != 0) return std::nullopt;
  // The time is read back, so the caller gets what the file system really stored.
  return accessSeconds(path);
}

std::optional<std::int64_t> accessSeconds(const std::string& path) {
  struct stat status {};
  if (stat(path.c_str(), &status) != 0) return std::nullopt;
  return static_cast<std::int64_t>(status.st_atim.tv_sec);
}

tProcessResult runProcess(const std::string& program, const std::vector<std::string>& arguments,
                          const std::string& directory, const std::vector<std::string>& environment,
                          bool mergeStreams) {
  tChildSetup setup;
  setup.mergeStreams = mergeStreams;
  std::optional<tChildResult> ran = runInChild(setup, [&] {
    // As in shells, 126 means the directory could not be entered and 127 that the program could
    // not be executed. Both arrive as a status; the exception below is for a child that could not
    // be run at all. A relative program path is resolved after this change of directory.
    if (chdir(directory.c_str()) != 0) return 126;
    std::vector<char*> argv;
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    std::vector<std::string> settings = environment;
    std::vector<char*> envp;
    for (std::string& entry : settings) envp.push_back(entry.data());
    envp.push_back(nullptr);
    execve(program.c_str(), argv.data(), envp.data());
    return 127;
  });
  if (!ran) throw std::runtime_error("cannot start " + program);
  return {ran->status, std::move(ran->output), std::move(ran->errors)};
}

bool makeFileLink(const std::string& target, const std::string& link) { return symlink(target.c_str(), link.c_str()) == 0; }

bool makeDirectoryLink(const std::string& target, const std::string& link) { return makeFileLink(target, link); }

const char* whyNoLinks() { return "symbolic links are available"; }

std::optional<std::string> linkTarget(const std::string& path) {
  std::error_code error;
  std::filesystem::path target = std::filesystem::read_symlink(path, error);
  if (error) return std::nullopt;
  return target.string();
}

bool makeFifo(const std::string& path) { return mkfifo(path.c_str(), 0600) == 0; }

bool isPosix() { return true; }

const char* notPosixReason() { return ""; }

bool runPinned(std::size_t count, const std::function<void()>& body) {
#if defined(__linux__)
  cpu_set_t usable;
  CPU_ZERO(&usable);
  if (sched_getaffinity(0, sizeof usable, &usable) != 0 || static_cast<std::size_t>(CPU_COUNT(&usable)) < count) {
    return false;
  }
  cpu_set_t chosen;
  CPU_ZERO(&chosen);
  std::size_t taken = 0;
  // The lowest usable processors are taken: with 2, 3 and 5 usable and a count of 2, these are 2
  // and 3.
  for (int cpu = 0; cpu < CPU_SETSIZE && taken < count; ++cpu) {
    if (!CPU_ISSET(cpu, &usable)) continue;
    CPU_SET(cpu, &chosen);
    ++taken;
  }
  bool pinned = false;
  std::thread([&] {
    // 0: the calling thread alone; the test's own thread keeps its mask.
    pinned = sched_setaffinity(0, sizeof chosen, &chosen) == 0;
    // Threads that the body starts inherit the mask of this one.
    if (pinned) body();
  }).join();
  return pinned;
#else
  (void)count;
  (void)body;
  return false;
#endif
}

}  // namespace platform::testing

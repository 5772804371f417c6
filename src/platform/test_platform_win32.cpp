// Windows side of the tests' system facilities: CreateProcessA for other
// programs, CreateSymbolicLinkA for links. Windows has no fork, so tests
// that need a child with limits are skipped; it has no named pipes in the
// file system and no POSIX modes.

#include "platform/test_platform.h"

#include <windows.h>
#include <winioctl.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <stdexcept>
#include <thread>
#include <vector>

namespace platform::testing {

namespace {

// Runs programs through CreateProcessA with their output caught in pipes, and makes and reads
// symbolic links. For a program, runProcess joins the quoted arguments into one command line,
// passes the writing ends to the child, drops its own copies and reads until the child's are
// closed. Handles sit in a holder that closes them on every way out, exceptions included; it must
// not be copied, or one handle would be closed twice. Facilities without a counterpart here give
// fixed answers, such as an empty optional or false.
struct tHandle {
  HANDLE handle = INVALID_HANDLE_VALUE;
  ~tHandle() { reset(); }
  void reset() {
    // Some system calls report failure as INVALID_HANDLE_VALUE and others as null, so neither is
    // closed. Resetting the member lets runProcess close a writing end early and the destructor
    // run later without a second close.
    if (handle != INVALID_HANDLE_VALUE && handle != nullptr) CloseHandle(handle);
    handle = INVALID_HANDLE_VALUE;
  }
};

// Quotes one argument so that the run time's parser gives it back unchanged.
std::string quoted(const std::string& argument) {
  // An empty argument needs quotes or it would vanish from the command line. Backslashes alone
  // need none, since the parser takes them literally unless a quote follows.
  if (!argument.empty() && argument.find_first_of(" \t\n\v\"") == std::string::npos) return argument;
  std::string result = "\"";
  std::size_t backslashes = 0;
  for (char c : argument) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    // Before a quote the parser halves backslashes, so they are doubled and one more escapes the
    // quote: one backslash and a quote become three and a quote. Before another character they
    // stay as they are.
    if (c == '"') result.append(backslashes * 2 + 1, '\\');
    else result.append(backslashes, '\\');
    backslashes = 0;
    result.push_back(c);
  }
  // Backslashes at the end stand before the closing quote and are doubled too, or the last one
  // would escape it.
  result.append(backslashes * 2, '\\');
  result.push_back('"');
  return result;
}

void readAll(HANDLE pipe, std::string& into) {
  char buffer[4096];
  // ReadFile fails with a broken pipe once the last writing end is closed, which is the normal end
  // of this loop.
  DWORD got = 0;
  while (ReadFile(pipe, buffer, sizeof buffer, &got, nullptr) && got > 0) into.append(buffer, got);
}

}  // namespace

std::string makeTemporaryDirectory(std::string_view prefix) {
  std::filesystem::path base = std::filesystem::temp_directory_path();
  // The process id and the tick count make it unlikely that two test programs start from the same
  // number; the unsigned arithmetic may wrap.
  unsigned seed = static_cast<unsigned>(GetCurrentProcessId()) * 2654435761u ^ static_cast<unsigned>(GetTickCount());
  for (unsigned attempt = 0; attempt < 1000; ++attempt) {
    std::string name = std::string(prefix) + std::to_string(seed + attempt * 7919u);
    std::string path = (base / name).string();
    if (CreateDirectoryA(path.c_str(), nullptr)) return path;
    // Just a name already taken is worth another try; an error such as a missing base directory
    // would come back each time.
    if (GetLastError() != ERROR_ALREADY_EXISTS) break;
  }
  throw std::runtime_error("no temporary directory");
}

void setEnvironment(const std::string& name, const std::optional<std::string>& value) {
  // The run time keeps its own copy of the environment beside the
  // system's block; both must agree.
  _putenv_s(name.c_str(), value ? value->c_str() : "");
  // Removal is a null pointer for this call but an empty string for _putenv_s, hence the two
  // different fallbacks.
  SetEnvironmentVariableA(name.c_str(), value ? value->c_str() : nullptr);
  _tzset();
}

std::vector<std::string> environmentEntries() {
  std::vector<std::string> entries;
  char* block = GetEnvironmentStringsA();
  if (block == nullptr) return entries;
  // The block is a row of zero-terminated strings closed by an empty one, so each step passes a
  // string and its terminator.
  for (const char* entry = block; *entry != '\0'; entry += std::strlen(entry) + 1) {
    // Entries that begin with '=' record the drives' current directories and are no variables.
    if (entry[0] != '=') entries.emplace_back(entry);
  }
  FreeEnvironmentStringsA(block);
  return entries;
}

std::optional<tChildResult> runInChild(const tChildSetup&, const std::function<int()>&) { return std::nullopt; }

const char* whyNoChildProcess() {
  return "Windows has no fork and no per-process limits on file size or address space";
}

// The body runs in the test process itself, so its changes in memory stay and its result is not
// cut to eight bits.
std::optional<int> runAsOrdinaryUser(const std::function<int()>& body) { return body(); }

bool giveToOrdinaryUser(const std::string&) { return true; }

bool ownedByOrdinaryUser(const std::string&) { return false; }

// Windows has no account that the file checks pass over.
bool runsAsRoot() { return false; }

// The message files leave access times to the system here.
std::optional<std::int64_t> backDateAccess(const std::string&, std::int64_t) { return std::nullopt; }
std::optional<std::int64_t> accessSeconds(const std::string&) { return std::nullopt; }

tProcessResult runProcess(const std::string& program, const std::vector<std::string>& arguments,
                          const std::string& directory, const std::vector<std::string>& environment,
                          bool mergeStreams) {
  // TRUE makes the pipe ends inheritable, without which the child could not use them as its
  // streams.
  SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  tHandle outRead, outWrite, errRead, errWrite, input;
  if (!CreatePipe(&outRead.handle, &outWrite.handle, &inherited, 0)) throw std::runtime_error("pipe failed");
  if (!mergeStreams && !CreatePipe(&errRead.handle, &errWrite.handle, &inherited, 0)) {
    throw std::runtime_error("pipe failed");
  }
  // The child needs just the writing ends, so the reading ends are taken out of the inheritance.
  SetHandleInformation(outRead.handle, HANDLE_FLAG_INHERIT, 0);
  if (!mergeStreams) SetHandleInformation(errRead.handle, HANDLE_FLAG_INHERIT, 0);
  // A child that reads its input meets the end at once instead of waiting on the console of the
  // tests.
  input.handle = CreateFileA("NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherited, OPEN_EXISTING, 0,
                             nullptr);

  std::string commandLine;
  // The program's path is not added here: the first argument is the name the child sees for
  // itself.
  for (const std::string& argument : arguments) {
    if (!commandLine.empty()) commandLine.push_back(' ');
    commandLine += quoted(argument);
  }
  std::string block;
  // Adding the character appends a real zero byte; a string literal holding one would append
  // nothing.
  for (const std::string& entry : environment) block += entry + '\0';
  block += '\0';
  // The block must end in two zero bytes. After an entry its own terminator is the first of them;
  // with no entries it has to be added.
  if (environment.empty()) block += '\0';

  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = input.handle;
  startup.hStdOutput = outWrite.handle;
  startup.hStdError = mergeStreams ? outWrite.handle : errWrite.handle;
  PROCESS_INFORMATION process{};
  // Under load wine now and then fails to create a process at once; a
  // second try a moment later succeeds.
  bool started = false;
  DWORD startError = 0;
  for (int attempt = 0; attempt < 3 && !started; ++attempt) {
    if (attempt > 0) Sleep(500);
    started = CreateProcessA(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, block.data(),
                             directory.c_str(), &startup, &process) != 0;
    // The error is fetched at once, before another system call can replace it.
    if (!started) startError = GetLastError();
  }
  if (!started) {
    throw std::runtime_error("cannot start " + program + " (system error " + std::to_string(startError) + ")");
  }
  tHandle processHandle{process.hProcess}, threadHandle{process.hThread};
  // Only the child may hold the writing ends now, so the reads end with it.
  outWrite.reset();
  errWrite.reset();
  tProcessResult result;
  std::thread errors;
  // A second thread takes the errors, so that a child filling one pipe is not held up while the
  // other is read.
  if (!mergeStreams) errors = std::thread([&] { readAll(errRead.handle, result.errors); });
  readAll(outRead.handle, result.output);
  if (errors.joinable()) errors.join();
  // The wait follows the reading: a child blocked on a full pipe would not end.
  WaitForSingleObject(processHandle.handle, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(processHandle.handle, &code);
  result.status = static_cast<int>(code);
  return result;
}

namespace {

// Wine answers CreateSymbolicLinkA with success and makes nothing; only a
// link that is there afterwards counts.
bool makeLink(const std::string& target, const std::string& link, DWORD kind) {
  // The added flag lets accounts without administrator rights make links where developer mode is
  // on.
  if (!CreateSymbolicLinkA(link.c_str(), target.c_str(), kind | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE)) {
    return false;
  }
  DWORD attributes = GetFileAttributesA(link.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

// The symbolic-link layout of the system's reparse data.
struct tSymbolicLinkData {
  ULONG tag;
  USHORT dataLength;
  USHORT reserved;
  // The offsets and lengths below count bytes, not characters, and the offsets start at
  // pathBuffer.
  USHORT substituteNameOffset;
  USHORT substituteNameLength;
  USHORT printNameOffset;
  USHORT printNameLength;
  ULONG flags;
  // The names run on past this one element into the rest of the buffer that holds the structure.
  WCHAR pathBuffer[1];
};

}  // namespace

bool makeFileLink(const std::string& target, const std::string& link) { return makeLink(target, link, 0); }

bool makeDirectoryLink(const std::string& target, const std::string& link) {
  return makeLink(target, link, SYMBOLIC_LINK_FLAG_DIRECTORY);
}

const char* whyNoLinks() {
  return "this system does not let the test make symbolic links (wine makes none and shows a host link to "
         "a file as the file itself)";
}

std::optional<std::string> linkTarget(const std::string& path) {
  tHandle link;
  // The flags open the link itself instead of its target, and allow a directory to be opened. An
  // access of 0 is enough to query it.
  link.handle = CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (link.handle == INVALID_HANDLE_VALUE) return std::nullopt;
  std::vector<char> buffer(MAXIMUM_REPARSE_DATA_BUFFER_SIZE);
  DWORD got = 0;
  if (!DeviceIoControl(link.handle, FSCTL_GET_REPARSE_POINT, nullptr, 0, buffer.data(),
                       static_cast<DWORD>(buffer.size()), &got, nullptr) ||
      got < sizeof(tSymbolicLinkData)) {
    return std::nullopt;
  }
  const auto* data = reinterpret_cast<const tSymbolicLinkData*>(buffer.data());
  // Other reparse points, such as junctions, lay out their data differently and must not be read
  // through this structure.
  if (data->tag != IO_REPARSE_TAG_SYMLINK) return std::nullopt;
  // A byte offset of 8 is 4 wide characters. The print name is the form meant for display; the
  // substitute name may carry a system prefix.
  const WCHAR* name = data->pathBuffer + data->printNameOffset / sizeof(WCHAR);
  int length = static_cast<int>(data->printNameLength / sizeof(WCHAR));
  // The name has no terminator, so its length is passed on. Four bytes for each wide character
  // leave ample room, and the string is then cut to what was written.
  std::string target(static_cast<std::size_t>(length) * 4, '\0');
  int bytes = WideCharToMultiByte(CP_ACP, 0, name, length, target.data(), static_cast<int>(target.size()), nullptr,
                                  nullptr);
  target.resize(static_cast<std::size_t>(bytes > 0 ? bytes : 0));
  return target;
}

bool makeFifo(const std::string&) { return false; }

bool isPosix() { return false; }

const char* notPosixReason() {
  return "a POSIX rule, which Windows does not have "
         "(its own rules are tested in windows_rules_win32_test.cpp)";
}

bool runPinned(std::size_t count, const std::function<void()>& body) {
  DWORD_PTR process = 0;
  DWORD_PTR system = 0;
  if (!GetProcessAffinityMask(GetCurrentProcess(), &process, &system)) return false;
  DWORD_PTR chosen = 0;
  std::size_t taken = 0;
  for (std::size_t bit = 0; bit < sizeof(DWORD_PTR) * 8 && taken < count; ++bit) {
    const DWORD_PTR one = DWORD_PTR{1} << bit;
    // Just processors the process may already use are taken: with a mask of binary 1101 and a
    // count of 2, bits 0 and 2 give 0101.
    if ((process & one) == 0) continue;
    chosen |= one;
    ++taken;
  }
  if (taken < count || !SetProcessAffinityMask(GetCurrentProcess(), chosen)) return false;
  std::thread(body).join();
  // The mask holds for the whole process, the test's own thread included, so it is put back once
  // the body has ended.
  SetProcessAffinityMask(GetCurrentProcess(), process);
  return true;
}

}  // namespace platform::testing

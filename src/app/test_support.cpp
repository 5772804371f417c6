#include "app/test_support.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace testing_support {

tTempDir::tTempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "tarnwick-test-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = std::filesystem::canonical(pattern);
}

tTempDir::~tTempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

void writeFile(const std::filesystem::path& path, std::string_view content) {
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    if (!out) throw std::runtime_error("cannot write " + path.string());
  }
  // Dated a while back, as a file written before the run: a message without
  // a final NUL changed just now is taken as still being written.
  std::filesystem::last_write_time(path, std::filesystem::file_time_type::clock::now() - std::chrono::seconds(10));
}

std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

tScopedEnv::tScopedEnv(std::string name, std::optional<std::string> value) : name_(std::move(name)) {
  if (const char* old = std::getenv(name_.c_str())) previous_ = old;
  if (value) {
    setenv(name_.c_str(), value->c_str(), 1);
  } else {
    unsetenv(name_.c_str());
  }
}

tScopedEnv::~tScopedEnv() {
  if (previous_) {
    setenv(name_.c_str(), previous_->c_str(), 1);
  } else {
    unsetenv(name_.c_str());
  }
}

std::string makeMessage(const tMessageFields& fields, std::string_view text) {
  std::string header(190, '\0');
  auto put = [&header](std::size_t offset, std::size_t size, const std::string& value) {
    header.replace(offset, std::min(size - 1, value.size()), value.substr(0, size - 1));
  };
  auto word = [&header](std::size_t offset, unsigned value) {
    header[offset] = static_cast<char>(value & 0xFF);
    header[offset + 1] = static_cast<char>((value >> 8) & 0xFF);
  };
  put(0, 36, fields.fromName);
  put(36, 36, fields.toName);
  put(72, 72, fields.subject);
  put(144, 20, fields.dateText);
  word(166, fields.destNode);
  word(168, fields.origNode);
  word(172, fields.origNet);
  word(174, fields.destNet);
  return header + std::string(text);
}

namespace {

void drain(int outFd, int errFd, std::string& output, std::string& errors) {
  std::vector<pollfd> fds;
  fds.push_back({outFd, POLLIN, 0});
  if (errFd >= 0) fds.push_back({errFd, POLLIN, 0});
  std::size_t open = fds.size();
  char buffer[4096];
  while (open > 0) {
    if (poll(fds.data(), fds.size(), -1) < 0) break;
    for (std::size_t i = 0; i < fds.size(); ++i) {
      if (fds[i].fd < 0 || (fds[i].revents & (POLLIN | POLLHUP)) == 0) continue;
      ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
      if (got <= 0) {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open;
        continue;
      }
      (i == 0 ? output : errors).append(buffer, static_cast<std::size_t>(got));
    }
  }
}

}  // namespace

tRunResult runProgram(const std::string& program, const std::vector<std::string>& arguments,
                      const std::filesystem::path& directory, const tRunOptions& options) {
  int outPipe[2];
  int errPipe[2] = {-1, -1};
  if (pipe(outPipe) != 0) throw std::runtime_error("pipe failed");
  if (!options.mergeStreams && pipe(errPipe) != 0) throw std::runtime_error("pipe failed");

  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) environment.emplace_back(*entry);
  auto setVariable = [&environment](const std::string& setting) {
    std::string name = setting.substr(0, setting.find('='));
    std::erase_if(environment, [&name](const std::string& entry) { return entry.compare(0, name.size() + 1, name + "=") == 0; });
    if (setting.find('=') != std::string::npos) environment.push_back(setting);
  };
  setVariable("USER_INI=" + (directory / ".tarnwick-profile").string());
  for (const std::string& setting : options.environment) setVariable(setting);

  pid_t child = fork();
  if (child < 0) throw std::runtime_error("fork failed");
  if (child == 0) {
    dup2(outPipe[1], 1);
    dup2(options.mergeStreams ? outPipe[1] : errPipe[1], 2);
    close(outPipe[0]);
    close(outPipe[1]);
    if (!options.mergeStreams) {
      close(errPipe[0]);
      close(errPipe[1]);
    }
    if (chdir(directory.c_str()) != 0) _exit(126);
    std::vector<char*> argv;
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (std::string& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);
    execve(program.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  close(outPipe[1]);
  if (!options.mergeStreams) close(errPipe[1]);
  tRunResult result;
  drain(outPipe[0], errPipe[0], result.output, result.errors);
  int status = 0;
  waitpid(child, &status, 0);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

}  // namespace testing_support

/*
 * Builds what a test feeds the program and collects what comes back: files with an older date,
 * message images, environment settings and the output of a finished process. Text results pass
 * through readBackText, while readFile returns the bytes unchanged.
 */
#include "app/test_support.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "platform/test_platform.h"

namespace testing_support {

void writeFile(const std::filesystem::path& path, std::string_view content) {
  {
    // The inner block closes the stream before the date is set; a flush at closing would otherwise
    // make the file look new again.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    if (!out) throw std::runtime_error("cannot write " + path.string());
  }
  // Dated a while back, as a file written before the run: a message without
  // a final NUL changed just now is taken as still being written.
  std::filesystem::last_write_time(path, std::filesystem::file_time_type::clock::now() - std::chrono::minutes(10));
}

std::string readFile(const std::filesystem::path& path) {
  // A file that cannot be opened reads as an empty string, not as an error.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

std::string readTextFile(const std::filesystem::path& path) {
  return platform::testing::readBackText(readFile(path));
}

tScopedEnv::tScopedEnv(std::string name, std::optional<std::string> value) : name_(std::move(name)) {
  // Copied before the change below; a variable that was not set leaves previous_ empty, so the
  // destructor unsets it again.
  if (const char* old = std::getenv(name_.c_str())) previous_ = old;
  platform::testing::setEnvironment(name_, value);
}

tScopedEnv::~tScopedEnv() { platform::testing::setEnvironment(name_, previous_); }

std::string makeMessage(const tMessageFields& fields, std::string_view text) {
  std::string header(190, '\0');
  auto put = [&header](std::size_t offset, std::size_t size, const std::string& value) {
    // Copies at most size - 1 bytes over as many header bytes, so the header stays 190 long and
    // the field keeps a final NUL: a 40-character fromName is cut to 35.
    header.replace(offset, std::min(size - 1, value.size()), value.substr(0, size - 1));
  };
  auto word = [&header](std::size_t offset, unsigned value) {
    // Low byte first: 300 is stored as 0x2C, 0x01.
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

tRunResult runProgram(const std::string& program, const std::vector<std::string>& arguments,
                      const std::filesystem::path& directory, const tRunOptions& options) {
  std::vector<std::string> environment = platform::testing::environmentEntries();
  auto setVariable = [&environment](const std::string& setting) {
    std::string name = setting.substr(0, setting.find('='));
    // Comparing with the "=" included keeps a longer name that merely starts the same way.
    std::erase_if(environment, [&name](const std::string& entry) { return entry.compare(0, name.size() + 1, name + "=") == 0; });
    if (setting.find('=') != std::string::npos) environment.push_back(setting);
  };
  // Set before the options are applied, so that an entry there can replace or remove it.
  setVariable("USER_INI=" + (directory / ".tarnwick-profile").string());
  for (const std::string& setting : options.environment) setVariable(setting);

  platform::testing::tProcessResult ran =
      platform::testing::runProcess(program, arguments, directory.string(), environment, options.mergeStreams);
  return {ran.status, platform::testing::readBackText(ran.output), platform::testing::readBackText(ran.errors)};
}

}  // namespace testing_support

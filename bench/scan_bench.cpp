// The netmail scan over a directory of many messages against route trees
// of different sizes. The time per message must not depend on the tree.
//
//     cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DTARNWICK_BENCHMARKS=ON
//     cmake --build build-bench --target tarnwick_bench && build-bench/bench/tarnwick_bench

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench_random.h"
#include "netmail/netmail_scan.h"
#include "routes/route_index.h"
#include "routes/route_node.h"

namespace fs = std::filesystem;

namespace {

constexpr int kMessages = 20000;
constexpr int kPoolSize = 500;
constexpr const char* kOwnAddress = "2:4650/17";

// The systems messages come through; the trees hold them near the root.
const std::vector<std::string>& addressPool() {
  static const std::vector<std::string> pool = [] {
    tRandom random(7);
    std::vector<std::string> addresses;
    for (int i = 0; i < kPoolSize; ++i) addresses.push_back(addressText(random));
    return addresses;
  }();
  return pool;
}

// The routes messages arrive by: a few hundred, as a node sees, each a
// chain of systems from the pool.
const std::vector<std::vector<std::string>>& routes() {
  static const std::vector<std::vector<std::string>> all = [] {
    tRandom random(5);
    std::vector<std::vector<std::string>> chains(300);
    for (auto& chain : chains) {
      const std::uint32_t hops = 2 + random.below(4);
      for (std::uint32_t hop = 0; hop < hops; ++hop) chain.push_back(addressPool()[random.below(kPoolSize)]);
    }
    return chains;
  }();
  return all;
}

std::string messageFile(tRandom& random) {
  std::string bytes(190, '\0');
  const std::string date = "12 Mar 24  09:41:07";
  bytes.replace(144, date.size(), date);
  bytes[168] = static_cast<char>(random.below(200));
  bytes[172] = static_cast<char>(random.below(200));
  bytes += "\x01MSGID: 2:4650/23 65f02a13\r\x01PID: GoldED+/LNX 1.1.5\rHello,\r\rjust a short netmail of a few "
           "lines, as most are.\r\r--- GoldED+/LNX 1.1.5";
  for (const std::string& system : routes()[random.below(static_cast<std::uint32_t>(routes().size()))]) {
    bytes += "\r\x01Via " + system + " @20240312.090502.UTC ";
    bytes += random.below(2) == 0 ? "hpt/lnx 1.9.0-cur" : "Squish/386 1.11";
  }
  bytes += "\r";
  bytes.push_back('\0');
  return bytes;
}

// A directory of generated messages, made once for the whole run.
class tNetmailDir {
 public:
  tNetmailDir() {
    std::string pattern = (fs::temp_directory_path() / "tarnwick_bench.XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
    tRandom random(11);
    for (int i = 1; i <= kMessages; ++i) messages_.push_back(messageFile(random));
    restore();
  }
  ~tNetmailDir() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  tNetmailDir(const tNetmailDir&) = delete;
  tNetmailDir& operator=(const tNetmailDir&) = delete;

  // Writes every message as it was before any stamp.
  void restore() const {
    for (std::size_t i = 0; i < messages_.size(); ++i) {
      std::ofstream out(path_ / (std::to_string(i + 1) + ".msg"), std::ios::binary | std::ios::trunc);
      out.write(messages_[i].data(), static_cast<std::streamsize>(messages_[i].size()));
    }
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
  std::vector<std::string> messages_;
};

const tNetmailDir& netmailDir() {
  static const tNetmailDir dir;
  return dir;
}

// A tree of the given size: the pool's systems as children of the root and
// of each other, everything else hung below random nodes.
void growTree(tRouteNode& root, int size) {
  root.name = kOwnAddress;
  tRandom random(static_cast<std::uint32_t>(size));
  std::vector<tRouteNode*> nodes{&root};
  for (int i = 1; i < size; ++i) {
    tRouteNode* parent = nodes[random.below(static_cast<std::uint32_t>(i <= kPoolSize ? (i + 1) / 2 : nodes.size()))];
    const std::string name = i <= kPoolSize ? addressPool()[static_cast<std::size_t>(i - 1)] : addressText(random);
    nodes.push_back(parent->addChild(name, 2460000));
  }
}

struct tScanFixture {
  tRegExp ownVia{(std::string("\x01Via ") + kOwnAddress + " [^\r]+ Tarnwick").c_str()};
  tArray<tFlagRule> rules{32};
  tScanSettings settings;

  explicit tScanFixture(bool addVia) {
    // Every line of every message is a hit for the second rule, so every
    // message marks nodes.
    addRule('H', "hpt/");
    addRule('A', "*");
    settings.addVia = addVia;
    settings.ownAddress = kOwnAddress;
    settings.flagRules = &rules;
    settings.today = 2460500;
  }
  void addRule(char letter, const char* pattern) {
    auto rule = std::make_unique<tFlagRule>();
    rule->letter = letter;
    rule->pattern = std::make_unique<tRegExp>(pattern);
    rules.add(std::move(rule));
  }
  tScanPatterns patterns() const { return {ownVia}; }
};

class tWorkingDir {
 public:
  explicit tWorkingDir(const fs::path& path) : previous_(fs::current_path()) { fs::current_path(path); }
  ~tWorkingDir() { fs::current_path(previous_); }
  tWorkingDir(const tWorkingDir&) = delete;
  tWorkingDir& operator=(const tWorkingDir&) = delete;

 private:
  fs::path previous_;
};

// NOVIA: no file changes, so every pass reads, merges and marks every
// message again.
void BM_ScanWithoutStamping(benchmark::State& state) {
  const tNetmailDir& dir = netmailDir();
  tWorkingDir inside(dir.path());
  tRouteNode root;
  growTree(root, static_cast<int>(state.range(0)));
  tScanFixture fixture(false);
  tRouteIndex index(root);
  for (auto _ : state) scanNetmail(fixture.patterns(), fixture.settings, index);
  state.SetItemsProcessed(state.iterations() * kMessages);
}
BENCHMARK(BM_ScanWithoutStamping)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(5);

// The first run over new messages: each one is stamped, then merged.
void BM_ScanAndStamp(benchmark::State& state) {
  const tNetmailDir& dir = netmailDir();
  tWorkingDir inside(dir.path());
  tRouteNode root;
  growTree(root, static_cast<int>(state.range(0)));
  tScanFixture fixture(true);
  tRouteIndex index(root);
  for (auto _ : state) {
    state.PauseTiming();
    dir.restore();
    state.ResumeTiming();
    scanNetmail(fixture.patterns(), fixture.settings, index);
  }
  dir.restore();
  state.SetItemsProcessed(state.iterations() * kMessages);
}
BENCHMARK(BM_ScanAndStamp)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(5);

// Hostile messages of n bytes. The time must grow in step with n, not with
// its square.
enum class tCrafted {
  // "\x01Via <own address> " over and over on one line, with no
  // " Tarnwick" and no carriage return, then one long line of digits.
  ownOpenings,
  // Via lines of 1000 digits each.
  digitLines,
  // Short Via lines of ever new systems, every one a flag hit.
  matchingLines,
};

std::string craftedText(tCrafted kind, std::size_t size) {
  std::string text = "Hello\r";
  switch (kind) {
    case tCrafted::ownOpenings: {
      const std::string repeat = std::string("\x01Via ") + kOwnAddress + " ";
      while (text.size() < size / 2) text += repeat;
      text += "\r\x01Via " + std::string(size / 2, '7');
      break;
    }
    case tCrafted::digitLines:
      while (text.size() < size) text += "\r\x01Via " + std::string(1000, '7');
      break;
    case tCrafted::matchingLines:
      for (int i = 0; text.size() < size; ++i) text += "\r\x01Via 1:" + std::to_string(i % 30000 + 1) + "/1 hpt/lnx";
      break;
  }
  return text + "\r";
}

void BM_ScanCraftedMessage(benchmark::State& state) {
  const auto kind = static_cast<tCrafted>(state.range(0));
  const auto size = static_cast<std::size_t>(state.range(1));
  std::string pattern = (fs::temp_directory_path() / "tarnwick_crafted.XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  const fs::path dir = pattern;
  {
    std::string bytes(190, '\0');
    bytes += craftedText(kind, size);
    bytes.push_back('\0');
    std::ofstream out(dir / "1.msg", std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  tWorkingDir inside(dir);
  tRouteNode root;
  root.name = kOwnAddress;
  tScanFixture fixture(false);
  tRouteIndex index(root);
  for (auto _ : state) scanNetmail(fixture.patterns(), fixture.settings, index);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
  std::error_code ignored;
  fs::current_path(fs::temp_directory_path(), ignored);
  fs::remove_all(dir, ignored);
}
BENCHMARK(BM_ScanCraftedMessage)
    ->ArgsProduct({{static_cast<long>(tCrafted::ownOpenings), static_cast<long>(tCrafted::digitLines),
                    static_cast<long>(tCrafted::matchingLines)},
                   {64 << 10, 1 << 20, 4 << 20}})
    ->ArgNames({"kind", "bytes"})
    ->Unit(benchmark::kMillisecond);

// Once per run, not per message: the index over the loaded tree.
void BM_BuildIndex(benchmark::State& state) {
  tRouteNode root;
  growTree(root, static_cast<int>(state.range(0)));
  for (auto _ : state) {
    tRouteIndex index(root);
    benchmark::DoNotOptimize(&index);
  }
}
BENCHMARK(BM_BuildIndex)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

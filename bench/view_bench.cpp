// The read-only views on a node's worth of history: a route database of
// 100,000 nodes and a statistics log of a million lines. Each benchmark is
// one whole view, from reading the file to the last byte of output, on one
// thread.
//
//     cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DTARNWICK_BENCHMARKS=ON
//     cmake --build build-bench --target tarnwick_view_bench && build-bench/bench/tarnwick_view_bench

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "views/html_page.h"
#include "bench_random.h"
#include "netmail/time_stamps.h"
#include "views/transit_report.h"
#include "netmail/transit_summary.h"
#include "routes/route_db.h"
#include "views/route_dot.h"
#include "views/route_json.h"
#include "views/route_view.h"
#include "views/route_report.h"
#include "routes/route_upkeep.h"

namespace fs = std::filesystem;

namespace {

constexpr int kTreeNodes = 100000;
constexpr int kLogLines = 1000000;
constexpr std::int32_t kToday = 2460500;

// The files, made once: a tree whose systems come from a pool of 20,000
// (so names repeat across branches, as real routes do), all seen within
// PERIOD so that the report prints every node, and a log of lines from a
// few thousand origins with transit times from seconds to weeks.
class tViewFiles {
 public:
  tViewFiles() {
    std::string pattern = (fs::temp_directory_path() / "tarnwick_view_bench.XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
    writeTree();
    writeLog();
  }
  ~tViewFiles() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  tViewFiles(const tViewFiles&) = delete;
  tViewFiles& operator=(const tViewFiles&) = delete;

  std::string database() const { return (path_ / "routes.dat").string(); }
  std::string log() const { return (path_ / "transit.log").string(); }
  std::string page() const { return (path_ / "index.html").string(); }
  std::string output() const { return (path_ / "view.out").string(); }

 private:
  void writeTree() {
    tRandom random(3);
    std::vector<std::string> pool;
    for (int i = 0; i < 20000; ++i) pool.push_back(addressText(random));
    tRouteNode root;
    root.name = "2:4650/17";
    root.lastSeen = kToday;
    std::vector<tRouteNode*> nodes{&root};
    for (int i = 1; i < kTreeNodes; ++i) {
      // Mostly below recent nodes, so branches grow several hops deep.
      std::uint32_t count = static_cast<std::uint32_t>(nodes.size());
      tRouteNode* parent = random.below(10) < 6 ? nodes[count / 2 + random.below(count - count / 2)]
                                                : nodes[random.below(count)];
      std::int32_t seen = kToday - static_cast<std::int32_t>(random.below(80));
      tRouteNode* child = parent->addChild(pool[random.below(20000)], seen);
      if (random.below(4) == 0) child->markFlag("HGT"[random.below(3)], kToday);
      nodes.push_back(child);
    }
    if (saveDatabase(database(), root) != 0) throw std::runtime_error("cannot write the database");
  }

  void writeLog() {
    tRandom random(9);
    platform::tFile out;
    if (!out.open(log(), "wt")) throw std::runtime_error("cannot write the log");
    std::string chunk;
    for (int i = 0; i < kLogLines; ++i) {
      std::string origin = std::to_string(1 + random.below(4)) + ":" + std::to_string(1 + random.below(300)) + "/" +
                           std::to_string(1 + random.below(100));
      // Seconds to weeks: the magnitude first, then a value of it.
      std::uint32_t total = random.below(1u << (6 + random.below(15)));
      chunk += formatTransitLine(origin, "12 Mar 24  09:41:07", total);
      if (chunk.size() > (1 << 20)) {
        out.write(chunk);
        chunk.clear();
      }
    }
    out.write(chunk);
    if (out.close() != 0) throw std::runtime_error("cannot write the log");
  }

  fs::path path_;
};

const tViewFiles& files() {
  static const tViewFiles made;
  return made;
}

void loadTree(tRouteNode& root) {
  int openError = 0;
  if (readDatabase(files().database(), root, openError) != tDatabaseRead::loaded) throw std::runtime_error("load");
}

// A view's output, emptied for each pass: the platform writes only to
// regular files, and the writing is part of the view.
platform::tFile freshOutput() {
  platform::tFile file;
  if (!file.open(files().output(), "wb")) throw std::runtime_error("output");
  return file;
}

void readTransit(tTransitSummary& summary) {
  platform::tFile log;
  if (!log.open(files().log(), "rt")) throw std::runtime_error("log");
  readTransitLog(log, files().log(), summary);
}

void BM_RoutesReport(benchmark::State& state) {
  files();  // made before the clock runs
  for (auto _ : state) {
    tRouteNode root;
    loadTree(root);
    expireRoutes(root, kToday, 90);
    const tTreeView view(root, kToday, 90, true, false);
    platform::tFile output = freshOutput();
    printRouteTree(root, output, 2, true, tReportCharset::utf8, &view);
    benchmark::DoNotOptimize(output.close());
  }
}
BENCHMARK(BM_RoutesReport)->Unit(benchmark::kMillisecond);

// One view of the saved tree that goes through the output buffer.
template <typename tWrite>
void benchmarkTreeView(benchmark::State& state, tWrite write) {
  files();  // made before the clock runs
  for (auto _ : state) {
    tRouteNode root;
    loadTree(root);
    const tTreeView view(root, kToday, 90, true, false);
    platform::tFile output = freshOutput();
    tOutputBuffer out(output);
    write(view, out);
    benchmark::DoNotOptimize(out.finish());
  }
}

void BM_RoutesJson(benchmark::State& state) {
  benchmarkTreeView(state, [](const tTreeView& view, tOutputBuffer& out) { writeRouteJson(view, out); });
}
BENCHMARK(BM_RoutesJson)->Unit(benchmark::kMillisecond);

void BM_RoutesDot(benchmark::State& state) {
  benchmarkTreeView(state, [](const tTreeView& view, tOutputBuffer& out) { writeRouteDot(view, {}, out); });
}
BENCHMARK(BM_RoutesDot)->Unit(benchmark::kMillisecond);

// --subtree of a system that stands at every other level of a branch 2,000
// deep (a routing loop, or a database made so), with 20,000 routes below
// the deepest: each node is walked once, however many places lie above it.
void BM_RoutesDotNestedSubtree(benchmark::State& state) {
  tRouteNode root;
  root.name = "2:4650/17";
  tRouteNode* deepest = &root;
  for (int level = 1; level < 2000; ++level) deepest = deepest->addChild(level % 2 ? "2:1/1" : "2:2/2", kToday);
  for (int leaf = 0; leaf < 20000; ++leaf) deepest->addChild("3:" + std::to_string(leaf / 1000) + "/" +
                                                               std::to_string(leaf % 1000), kToday);
  const tTreeView view(root, kToday, 90, true, false);
  tDotSelection selection;
  selection.subtree = "2:1/1";
  for (auto _ : state) {
    platform::tFile output = freshOutput();
    tOutputBuffer out(output);
    writeRouteDot(view, selection, out);
    benchmark::DoNotOptimize(out.finish());
  }
}
BENCHMARK(BM_RoutesDotNestedSubtree)->Unit(benchmark::kMillisecond);

void BM_TransitSummary(benchmark::State& state) {
  files();  // made before the clock runs
  for (auto _ : state) {
    tTransitSummary summary;
    readTransit(summary);
    platform::tFile output = freshOutput();
    tOutputBuffer out(output);
    writeTransitText(summary, std::nullopt, out);
    benchmark::DoNotOptimize(out.finish());
  }
  state.counters["lines/s"] = benchmark::Counter(kLogLines, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_TransitSummary)->Unit(benchmark::kMillisecond);

void BM_NodePage(benchmark::State& state) {
  tArray<tFlagRule> rules(32);
  files();  // made before the clock runs
  for (auto _ : state) {
    tRouteNode root;
    loadTree(root);
    tTransitSummary summary;
    readTransit(summary);
    const tTreeView view(root, kToday, 90, true, false);
    const tPageContent content{.tree = &view, .flagRules = &rules, .ownAddress = "2:4650/17", .transit = &summary,
                               .madeAt = "2024-03-12 09:41:07 UTC"};
    platform::tReplacement replacement;
    if (!replacement.begin(files().page())) throw std::runtime_error("page");
    tOutputBuffer out(replacement.file());
    writeNodePage(content, out);
    if (!out.finish() || replacement.commit() != 0) throw std::runtime_error("page");
  }
}
BENCHMARK(BM_NodePage)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

// The route database's steps on trees of 10,000 and 100,000 nodes: load,
// sort and expire, save and report must each cost time in step with the
// tree's size (the time per node the same for both), and a node with a
// million children must load in well under a second.
//
//     cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DTARNWICK_BENCHMARKS=ON
//     cmake --build build-bench --target tarnwick_routes_bench && build-bench/bench/tarnwick_routes_bench

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench_random.h"
#include "platform/platform.h"
#include "routes/route_db.h"
#include "routes/route_index.h"
#include "routes/route_loops.h"
#include "routes/route_node.h"
#include "views/route_report.h"
#include "routes/route_upkeep.h"

namespace fs = std::filesystem;

namespace {

constexpr std::int32_t kToday = 2460500;

std::string systemName(tRandom& random) {
  std::string name = std::to_string(1 + random.below(4)) + ":" + std::to_string(100 + random.below(9000)) + "/" +
                     std::to_string(random.below(800));
  if (random.below(2) == 0) name += "." + std::to_string(1 + random.below(60));
  return name;
}

// A route tree as a node collects it: hubs near the root, origins (many of
// them points) as leaves, a third of the nodes with a flag mark, some
// routes old enough to expire.
void growTree(tRouteNode& root, int size) {
  root.name = "2:4650/17";
  root.lastSeen = kToday;
  tRandom random(static_cast<std::uint32_t>(size));
  std::vector<tRouteNode*> inner{&root};
  for (int i = 1; i < size; ++i) {
    tRouteNode* parent = inner[random.below(static_cast<std::uint32_t>(inner.size()))];
    tRouteNode* child = parent->addChild(systemName(random), kToday - static_cast<std::int32_t>(random.below(120)));
    if (random.below(3) == 0) child->markFlag("HGT"[random.below(3)], kToday - static_cast<std::int32_t>(random.below(120)));
    if (random.below(4) == 0) inner.push_back(child);
  }
}

class tScratch {
 public:
  tScratch() {
    std::string pattern = (fs::temp_directory_path() / "tarnwick_routes_bench.XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~tScratch() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  tScratch(const tScratch&) = delete;
  tScratch& operator=(const tScratch&) = delete;
  std::string file(const char* name) const { return (path_ / name).string(); }

 private:
  fs::path path_;
};

void saveTo(const std::string& path, const tRouteNode& root) {
  platform::tFile out;
  if (!out.open(path, "wb") || saveRouteTree(root, out) != 0 || out.close() != 0) throw std::runtime_error("save failed");
}

// The tree as a run has it: loaded from its file, so its nodes lie in
// memory in the order of the file.
void loadFrom(const std::string& path, tRouteNode& root) {
  platform::tFile in;
  if (!in.open(path, "rb") || loadRouteTree(root, in) != 0) throw std::runtime_error("load failed");
}

std::string savedTree(const tScratch& scratch, int size) {
  const std::string path = scratch.file("tree.dat");
  tRouteNode root;
  growTree(root, size);
  saveTo(path, root);
  return path;
}

void BM_LoadTree(benchmark::State& state) {
  tScratch scratch;
  const std::string path = savedTree(scratch, static_cast<int>(state.range(0)));
  for (auto _ : state) {
    tRouteNode root;
    loadFrom(path, root);
    benchmark::DoNotOptimize(root.childCount());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_LoadTree)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_SaveTree(benchmark::State& state) {
  tScratch scratch;
  const std::string path = savedTree(scratch, static_cast<int>(state.range(0)));
  tRouteNode root;
  loadFrom(path, root);
  for (auto _ : state) saveTo(path, root);
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_SaveTree)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// Times the expiry of the tree saved at path, loaded afresh for each round.
void timeExpiry(benchmark::State& state, const std::string& path, std::int32_t period) {
  for (auto _ : state) {
    state.PauseTiming();
    auto root = std::make_unique<tRouteNode>();
    loadFrom(path, *root);
    state.ResumeTiming();
    expireRoutes(*root, kToday, period);
    benchmark::DoNotOptimize(root->childCount());
    state.PauseTiming();
    root.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_SortAndExpire(benchmark::State& state) {
  tScratch scratch;
  timeExpiry(state, savedTree(scratch, static_cast<int>(state.range(0))), 90);
}
BENCHMARK(BM_SortAndExpire)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// A run's expiry of a tree saved by the run before: every list is sorted
// already.
void BM_ExpireSavedTree(benchmark::State& state) {
  tScratch scratch;
  const std::string sortedPath = scratch.file("sorted.dat");
  {
    tRouteNode root;
    loadFrom(savedTree(scratch, static_cast<int>(state.range(0))), root);
    expireRoutes(root, kToday, 200);
    saveTo(sortedPath, root);
  }
  timeExpiry(state, sortedPath, 200);
}
BENCHMARK(BM_ExpireSavedTree)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// The merge's index over a loaded tree, built whole.
void BM_BuildIndex(benchmark::State& state) {
  tScratch scratch;
  tRouteNode root;
  loadFrom(savedTree(scratch, static_cast<int>(state.range(0))), root);
  for (auto _ : state) {
    tRouteIndex index(root);
    benchmark::DoNotOptimize(index.rootPlace().key);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_BuildIndex)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_FindLoops(benchmark::State& state) {
  tScratch scratch;
  tRouteNode root;
  loadFrom(savedTree(scratch, static_cast<int>(state.range(0))), root);
  for (auto _ : state) benchmark::DoNotOptimize(findRouteLoops(root).size());
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_FindLoops)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_Report(benchmark::State& state) {
  tScratch scratch;
  const std::string path = savedTree(scratch, static_cast<int>(state.range(0)));
  tRouteNode root;
  loadFrom(path, root);
  const std::string report = scratch.file("report.txt");
  for (auto _ : state) {
    platform::tFile out;
    if (!out.open(report, "wt")) state.SkipWithError("open failed");
    printRouteTree(root, out, 2, true);
    out.close();
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Report)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// The walks that follow a merge (expiry, save, report, destruction) on a
// tree as the merge leaves it, grown node by node in the order messages
// came, and on the same tree loaded from its file, its nodes in the order
// the walks take them: the first must not cost much more than the second.
void BM_WalksAfterMerge(benchmark::State& state) {
  tScratch scratch;
  const int size = static_cast<int>(state.range(0));
  const bool loaded = state.range(1) != 0;
  const std::string path = savedTree(scratch, size);
  const std::string saved = scratch.file("walked.dat");
  const std::string report = scratch.file("report.txt");
  for (auto _ : state) {
    state.PauseTiming();
    auto root = std::make_unique<tRouteNode>();
    if (loaded) {
      loadFrom(path, *root);
    } else {
      growTree(*root, size);
    }
    state.ResumeTiming();
    expireRoutes(*root, kToday, 90);
    saveTo(saved, *root);
    platform::tFile out;
    if (!out.open(report, "wt")) state.SkipWithError("open failed");
    printRouteTree(*root, out, 2, true);
    out.close();
    root.reset();
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_WalksAfterMerge)->Args({100000, 0})->Args({100000, 1})->Unit(benchmark::kMillisecond);

// One hub through which a million systems reached this node.
void BM_LoadWideNode(benchmark::State& state) {
  tScratch scratch;
  const std::string path = scratch.file("wide.dat");
  {
    tRouteNode root;
    root.name = "2:4650/17";
    tRouteNode* hub = root.addChild("2:4650/1", kToday);
    tRandom random(3);
    for (std::int64_t i = 0; i < state.range(0); ++i) hub->addChild(systemName(random), kToday);
    saveTo(path, root);
  }
  for (auto _ : state) {
    tRouteNode root;
    loadFrom(path, root);
    benchmark::DoNotOptimize(root.childCount());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_LoadWideNode)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();

#include "netmail/merge_queue.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include "routes/route_test_support.h"

namespace {

using route_testing::treeShape;

constexpr std::int32_t kToday = 40;

void addRule(tArray<tFlagRule>& rules, char letter, const char* pattern) {
  auto rule = std::make_unique<tFlagRule>();
  rule->letter = letter;
  rule->pattern = std::make_unique<tRegExp>(pattern);
  rules.add(std::move(rule));
}

// A message text of up to eight Via lines from a small pool of systems, of
// which two fold alike, some of them written by a program a FLAG rule hits.
std::string randomText(std::mt19937& random) {
  static const char* const systems[] = {"2:345/7", "2:345/8", "2:345/8.1",
                                        "2:50/1", "GW.Example.org", "gw.example.ORG"};
  std::string text = "Body of the message.\r";
  const std::size_t lines = random() % 9;
  for (std::size_t i = 0; i < lines; ++i) {
    text += "\x01Via ";
    text += systems[random() % std::size(systems)];
    text += random() % 3 == 0 ? " @20261224.120000.UTC Tosser 1.0\r" : " @20261224.120000.UTC Mailer 2.0\r";
  }
  return "\r" + text + "\x01Via 2:345/1 @20261224.130000.UTC Mailer 2.0\r";
}

// Messages merged through the queue against each merged as soon as it is
// read, on twin trees: later paths run through nodes that earlier ones add
// while both wait, and hits mark names that later merges add nodes to. One
// message of a large buffer merges every message before it at once.
TEST(MergeQueue, EndsAsMergingEveryMessageAtOnce) {
  tRouteNode byQueue;
  tRouteNode byEach;
  for (tRouteNode* root : {&byQueue, &byEach}) {
    root->name = "2:345/1";
    root->addChild("2:345/7", 3)->addChild("2:50/1", 3);
    root->addChild("2:345/7", 4);
  }
  tArray<tFlagRule> rules{32};
  addRule(rules, 'H', "Tosser");
  tRouteIndex queueIndex(byQueue);
  tRouteIndex eachIndex(byEach);
  tMergeQueue queue(queueIndex, kToday);
  tRoutePath eachPath;
  tMergeCounts eachCounts;
  std::mt19937 random(3);
  constexpr int messages = 300;
  constexpr int largeOne = 150;
  for (int m = 0; m < messages; ++m) {
    const std::string text = randomText(random);
    tAddress origin("2:345/7.3");
    // Read into the queue's buffer, as the scan reads a message.
    char* bytes = queue.nextBuffer().reserve(m == largeOne ? 2 * tByteBuffer::keptSize : text.size());
    ASSERT_NE(bytes, nullptr);
    std::memcpy(bytes, text.data(), text.size());
    extractRoutePath(std::string_view(bytes, text.size()), origin, rules, queue.nextPath());
    queue.push();

    tAddress eachOrigin("2:345/7.3");
    extractRoutePath(text, eachOrigin, rules, eachPath);
    const tMergeCounts merged = mergeRoutePath(eachPath, eachIndex, kToday);
    eachCounts.added += merged.added;
    eachCounts.refreshed += merged.refreshed;
    applyFlagHits(eachPath, eachIndex, kToday);
    if (m == largeOne) {
      EXPECT_EQ(treeShape(byQueue), treeShape(byEach)) << "merged with all before it";
      EXPECT_EQ(queue.counts().added, eachCounts.added);
    }
  }
  queue.drain();
  EXPECT_EQ(treeShape(byQueue), treeShape(byEach));
  EXPECT_EQ(queue.counts().added, eachCounts.added);
  EXPECT_EQ(queue.counts().refreshed, eachCounts.refreshed);
  EXPECT_GT(eachCounts.added, 40) << "the messages must grow the tree";
  EXPECT_GT(eachCounts.refreshed, 0);
}

}  // namespace

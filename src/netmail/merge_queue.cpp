/*
 * Runs the waiting paths through a ring of slots. Each push() starts the newest path's first
 * fetch, may merge the oldest, and then moves older paths on to their next fetch. Merging in
 * reading order keeps the result independent of the delay.
 */
#include "netmail/merge_queue.h"

#include "platform/platform.h"

void tMergeQueue::push() {
  tSlot& slot = slots_[nextSlot()];
  prepareRouteSteps(slot.path);
  index_.fetchAhead(slot.path.steps, tRouteIndex::tFetchRound::slots);
  ++waiting_;
  if (slot.buffer.isLarge()) {
    drain();
    return;
  }
  if (waiting_ > depth) mergeOldest();
  // The older messages of the rounds' ages take their next round.
  for (std::size_t age : {entriesAge, nodesAge}) {
    if (age >= waiting_) break;
    // With first_ 0 and four waiting, age 2 picks slot 1.
    tSlot& older = slots_[(first_ + waiting_ - 1 - age) % slots_.size()];
    index_.fetchAhead(older.path.steps,
                      age == entriesAge ? tRouteIndex::tFetchRound::entries : tRouteIndex::tFetchRound::nodes);
  }
}

void tMergeQueue::drain() {
  while (waiting_ > 0) mergeOldest();
}

void tMergeQueue::mergeOldest() {
  tSlot& slot = slots_[first_];
  const tMergeCounts merged = mergeRouteSteps(slot.path, index_, today_);
  counts_.added += merged.added;
  counts_.refreshed += merged.refreshed;
  applyFlagHits(slot.path, index_, today_);
  slot.buffer.trim();
  first_ = (first_ + 1) % slots_.size();
  --waiting_;
  platform::testPoint("merged", ++merged_);
}

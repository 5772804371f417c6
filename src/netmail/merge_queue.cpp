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
  // Each older message takes its next round: the one read just before
  // this one its entries, the one before that its nodes.
  for (std::size_t age = 1; age < waiting_; ++age) {
    tSlot& older = slots_[(first_ + waiting_ - 1 - age) % slots_.size()];
    index_.fetchAhead(older.path.steps,
                      age == 1 ? tRouteIndex::tFetchRound::entries : tRouteIndex::tFetchRound::nodes);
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

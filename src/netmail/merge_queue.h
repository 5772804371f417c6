#pragma once
// tMergeQueue: the paths of new messages merged into the route index a few
// messages after they were read, in the order they were read. While a path
// waits, the index fetches what its merge will read, one round every other
// message read after it, so that the merge finds its memory in the cache
// instead of waiting for it step after step. The tree, its marks and the
// counts end as they would with every message merged as soon as it is read.

#include <array>
#include <cstdint>

#include "netmail/byte_buffer.h"
#include "netmail/via_path.h"
#include "routes/route_index.h"

class tMergeQueue {
 public:
  // The buffers draw from pool when one is given.
  tMergeQueue(tRouteIndex& index, std::int32_t today, tBufferPool* pool = nullptr) : index_(index), today_(today) {
    if (pool == nullptr) return;
    for (tSlot& slot : slots_) slot.buffer.drawFrom(*pool);
  }
  tMergeQueue(const tMergeQueue&) = delete;
  tMergeQueue& operator=(const tMergeQueue&) = delete;

  // Where the next message is read and its path kept: both stay that
  // message's own until it is merged.
  tByteBuffer& nextBuffer() { return slots_[nextSlot()].buffer; }
  tRoutePath& nextPath() { return slots_[nextSlot()].path; }

  // The message read into nextBuffer() and nextPath() waits for its merge;
  // when more than a few wait, the oldest is merged. A message of a large
  // buffer is merged at once, with all before it, so that no more than one
  // large buffer is held.
  void push();
  // Merges every waiting message, oldest first.
  void drain();

  // What the merges so far did to the tree.
  const tMergeCounts& counts() const { return counts_; }

 private:
  // Messages waiting: the newest has its table slots fetched, the one
  // read two messages before it its entries, the one two more before its
  // nodes, and the oldest waits one message more for its merge. The reads
  // of a message in between give a round's loads time to arrive even on a
  // machine whose memory is shared with busy neighbours, where rounds one
  // message apart still left the merge waiting.
  static constexpr std::size_t entriesAge = 2;
  static constexpr std::size_t nodesAge = 4;
  static constexpr std::size_t depth = 5;
  struct tSlot {
    tByteBuffer buffer;
    tRoutePath path;
  };

  std::size_t nextSlot() const { return (first_ + waiting_) % slots_.size(); }
  void mergeOldest();

  tRouteIndex& index_;
  const std::int32_t today_;
  std::array<tSlot, depth + 1> slots_;
  std::size_t first_ = 0;
  std::size_t waiting_ = 0;
  tMergeCounts counts_;
  std::uint64_t merged_ = 0;
};

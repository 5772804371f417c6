#pragma once
// Quantiles of transit times in bounded memory: the values themselves while
// they are few (the answers are then exact), a histogram of buckets 1%
// wide once there are more, whose answers are within half a percent.

#include <cstdint>
#include <vector>

class tTransitQuantiles {
 public:
  void add(std::uint32_t seconds);
  std::uint64_t count() const { return count_; }
  // Exact whatever the count; 0 while there are no values.
  std::uint32_t minimum() const { return minimum_; }
  std::uint32_t maximum() const { return maximum_; }
  // The nearest-rank quantile: the smallest value with at least
  // fraction * count values at or below it. Needs count() > 0.
  std::uint32_t quantile(double fraction) const;

  // Past this many values the histogram takes over.
  static constexpr std::size_t exactLimit = 4096;

 private:
  void spillToHistogram();

  std::uint64_t count_ = 0;
  std::uint32_t minimum_ = 0;
  std::uint32_t maximum_ = 0;
  // Sorted on demand; mutable so that asking stays a const operation.
  mutable std::vector<std::uint32_t> values_;
  mutable bool sorted_ = true;
  std::vector<std::uint32_t> buckets_;
};

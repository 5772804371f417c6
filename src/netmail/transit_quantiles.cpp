/*
 * Answers quantile queries over a stream of seconds. While buckets_ is empty, add collects raw
 * values and quantile sorts them on demand; the first value past exactLimit turns them all into
 * counters for good. Both forms share the running count and extremes, so quantile first turns the
 * fraction into a rank and answers the outermost ranks from those.
 */
#include "netmail/transit_quantiles.h"

#include <algorithm>
#include <cmath>

namespace {

// Values below this get a bucket each; above it the buckets grow by 1%.
constexpr std::uint32_t linearLimit = 128;
constexpr double bucketRatio = 1.01;
const double logRatio = std::log(bucketRatio);

std::size_t bucketOf(std::uint32_t value) {
  if (value < linearLimit) return value;
  return linearLimit + static_cast<std::size_t>(std::log(static_cast<double>(value) / linearLimit) / logRatio);
}

// The geometric middle of a growing bucket.
double representative(std::size_t bucket) {
  if (bucket < linearLimit) return static_cast<double>(bucket);
  return linearLimit * std::pow(bucketRatio, static_cast<double>(bucket - linearLimit) + 0.5);
}

// The largest input lands in bucket 1869, so 1870 counters cover every value. Stands after
// logRatio, which bucketOf needs initialised first.
const std::size_t bucketCount = bucketOf(UINT32_MAX) + 1;

// Ranks run from 1 to count: 0.9 of 10 gives 9, and 0 is raised to 1.
std::uint64_t rankOf(double fraction, std::uint64_t count) {
  double wanted = std::ceil(fraction * static_cast<double>(count));
  if (wanted < 1) return 1;
  if (wanted > static_cast<double>(count)) return count;
  return static_cast<std::uint64_t>(wanted);
}

}  // namespace

void tTransitQuantiles::add(std::uint32_t seconds) {
  if (count_ == 0 || seconds < minimum_) minimum_ = seconds;
  if (count_ == 0 || seconds > maximum_) maximum_ = seconds;
  ++count_;
  if (buckets_.empty()) {
    if (!values_.empty() && seconds < values_.back()) sorted_ = false;
    values_.push_back(seconds);
    // The new value is already in values_, so the spill counts it too; hence the return before the
    // counter below.
    if (values_.size() > exactLimit) spillToHistogram();
    return;
  }
  ++buckets_[bucketOf(seconds)];
}

void tTransitQuantiles::spillToHistogram() {
  buckets_.assign(bucketCount, 0);
  for (std::uint32_t value : values_) ++buckets_[bucketOf(value)];
  values_.clear();
  values_.shrink_to_fit();
}

std::uint32_t tTransitQuantiles::quantile(double fraction) const {
  if (count_ == 0) return 0;
  std::uint64_t rank = rankOf(fraction, count_);
  // The extremes are known exactly.
  if (rank == 1) return minimum_;
  if (rank == count_) return maximum_;
  if (buckets_.empty()) {
    if (!sorted_) {
      std::sort(values_.begin(), values_.end());
      sorted_ = true;
    }
    return values_[rank - 1];
  }
  std::uint64_t seen = 0;
  for (std::size_t bucket = 0; bucket < buckets_.size(); ++bucket) {
    seen += buckets_[bucket];
    if (seen >= rank) {
      // With a maximum of 128, bucket 128 gives 128.64, rounded to 129, and the clamp returns 128.
      double estimate = std::round(representative(bucket));
      // The true value lies in the bucket and between the extremes.
      if (estimate < minimum_) return minimum_;
      if (estimate > maximum_) return maximum_;
      return static_cast<std::uint32_t>(estimate);
    }
  }
  return maximum_;
}

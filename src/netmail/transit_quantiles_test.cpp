/*
 * Checks the quantile answers on both sides of exactLimit. Ten values are compared with answers
 * read off a sorted list, 200000 random ones with nearestRank, and the two ends of the 32-bit
 * range show that the counters reach far enough. nearestRank keeps and sorts every value, so it is
 * a reference independent of the buckets.
 */
#include "netmail/transit_quantiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

namespace {

std::uint32_t nearestRank(std::vector<std::uint32_t> values, double fraction) {
  std::sort(values.begin(), values.end());
  auto rank = static_cast<std::size_t>(std::ceil(fraction * static_cast<double>(values.size())));
  return values[std::max<std::size_t>(rank, 1) - 1];
}

TEST(TransitQuantilesTest, FewValuesAreExact) {
  tTransitQuantiles quantiles;
  for (std::uint32_t value : {300u, 10u, 7u, 90000u, 10u, 45u, 600u, 20u, 1u, 5000u}) quantiles.add(value);
  // Sorted: 1 7 10 10 20 45 300 600 5000 90000.
  EXPECT_EQ(quantiles.count(), 10u);
  EXPECT_EQ(quantiles.minimum(), 1u);
  EXPECT_EQ(quantiles.maximum(), 90000u);
  EXPECT_EQ(quantiles.quantile(0.5), 20u);
  EXPECT_EQ(quantiles.quantile(0.9), 5000u);
  EXPECT_EQ(quantiles.quantile(0.0), 1u);
  EXPECT_EQ(quantiles.quantile(1.0), 90000u);

  tTransitQuantiles single;
  single.add(42);
  // ceil(0.5 * 1) is rank 1, which is answered from the minimum.
  EXPECT_EQ(single.quantile(0.5), 42u);
  EXPECT_EQ(single.quantile(0.9), 42u);
}

TEST(TransitQuantilesTest, ManyValuesStayWithinOnePercent) {
  // Transit times spread over minutes to weeks, as real logs are.
  std::mt19937 random(12);
  std::lognormal_distribution<double> spread(std::log(3600.0), 2.0);
  std::vector<std::uint32_t> values;
  tTransitQuantiles quantiles;
  for (int i = 0; i < 200000; ++i) {
    // The distribution has no upper end; the cap keeps the cast within 32 bits.
    auto value = static_cast<std::uint32_t>(std::min(spread(random), 2.0e9));
    values.push_back(value);
    quantiles.add(value);
  }
  for (double fraction : {0.1, 0.5, 0.9, 0.99}) {
    double exact = nearestRank(values, fraction);
    // The bucket's middle is off by about half a percent; the added 1 leaves room for rounding to
    // whole seconds when values are small.
    EXPECT_NEAR(quantiles.quantile(fraction), exact, exact * 0.01 + 1) << fraction;
  }
  EXPECT_EQ(quantiles.minimum(), *std::min_element(values.begin(), values.end()));
  EXPECT_EQ(quantiles.maximum(), *std::max_element(values.begin(), values.end()));
}

TEST(TransitQuantilesTest, TheWholeRangeFitsTheHistogram) {
  tTransitQuantiles quantiles;
  // Runs 4097 times, one past the limit, so the last add spills and UINT32_MAX must find its
  // counter.
  for (std::size_t i = 0; i <= tTransitQuantiles::exactLimit; ++i) quantiles.add(i % 2 == 0 ? 0 : UINT32_MAX);
  EXPECT_EQ(quantiles.quantile(0.0), 0u);
  EXPECT_EQ(quantiles.quantile(1.0), UINT32_MAX);
}

}  // namespace

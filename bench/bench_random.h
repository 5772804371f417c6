#pragma once
// The benchmarks' own small random source: the same numbers on every
// machine for the same seed.

#include <cstdint>

class tRandom {
 public:
  explicit tRandom(std::uint32_t seed) : state_(seed) {}
  std::uint32_t below(std::uint32_t limit) {
    state_ = state_ * 1664525u + 1013904223u;
    return (state_ >> 8) % limit;
  }

 private:
  std::uint32_t state_;
};

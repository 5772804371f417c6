#pragma once
// The benchmarks' own generator of repeatable data, and the addresses it
// makes.

#include <cstdint>
#include <string>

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

inline std::string addressText(tRandom& random) {
  return std::to_string(1 + random.below(4)) + ":" + std::to_string(1 + random.below(5000)) + "/" +
         std::to_string(1 + random.below(500));
}

#include "support/never_destroyed.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Counts its destructions, and keeps what it was built from.
struct tWitness {
  tWitness(int& destroyed, std::string text) : destroyed(destroyed), text(std::move(text)) {}
  ~tWitness() { ++destroyed; }
  int& destroyed;
  std::string text;
};

// The object is built from the arguments, stays usable, and its destructor
// never runs, not even when the holder's storage goes away. The texts are
// short enough to live inside the string, so nothing is left to leak.
TEST(NeverDestroyed, BuildsInPlaceAndNeverRunsTheDestructor) {
  int destroyed = 0;
  {
    tNeverDestroyed<tWitness> held(destroyed, "kept");
    EXPECT_EQ(held.get().text, "kept");
    held.get().text = "changed";
    EXPECT_EQ(held.get().text, "changed");
  }
  EXPECT_EQ(destroyed, 0);
}

}  // namespace

#include <gtest/gtest.h>

#include <limits>

#include "Enterprise/Audio/Handover.h"

namespace qv {
namespace {

Instant at(double s) { return instantFromSecondsSince1970(1000 + s); }

TEST(Handover, FirstChannelTakesTheFloorAfterTheAttackWithoutHold) {
  Handover h;
  h.attack = 0.25;  // times a double holds exactly, so "exactly" means exactly
  EXPECT_EQ(h.update("a", 0.3f, at(0)), std::nullopt);  // exactly the threshold is speech
  EXPECT_EQ(h.update("a", 0.9f, at(0.125)), std::nullopt);
  EXPECT_EQ(h.update("a", 0.9f, at(0.25)), "a");          // exactly the attack is enough
  EXPECT_EQ(h.update("a", 0.9f, at(0.375)), std::nullopt);  // already active
}

TEST(Handover, ADipRestartsTheAttack) {
  Handover h;
  h.update("a", 0.5f, at(0));
  h.update("a", 0.1f, at(0.125));
  EXPECT_EQ(h.update("a", 0.5f, at(0.25)), std::nullopt);
  EXPECT_EQ(h.update("a", 0.5f, at(0.375)), std::nullopt);
  EXPECT_EQ(h.update("a", 0.5f, at(0.5)), "a");
  Handover n;
  n.update("a", 0.5f, at(0));
  EXPECT_EQ(n.update("a", std::numeric_limits<float>::quiet_NaN(), at(0.125)), std::nullopt);
  EXPECT_EQ(n.update("a", 0.5f, at(0.25)), std::nullopt);
}

TEST(Handover, AnotherChannelWaitsUntilTheActiveOneHasBeenQuietForTheHold) {
  Handover h;
  h.update("a", 0.5f, at(0));
  ASSERT_EQ(h.update("a", 0.5f, at(0.25)), "a");
  // b speaks while a keeps speaking: no change, however loud.
  for (int i = 2; i <= 7; ++i) {
    h.update("a", 0.5f, at(i * 0.25));
    EXPECT_EQ(h.update("b", 1.0f, at(i * 0.25)), std::nullopt) << i;
  }
  // a stops; its last level above was at 1.75.
  h.update("a", 0.0f, at(2.0));
  EXPECT_EQ(h.update("b", 1.0f, at(2.5)), std::nullopt);
  EXPECT_EQ(h.update("b", 1.0f, at(2.75)), "b");  // quiet exactly the hold
  EXPECT_EQ(h.active, "b");
}

}  // namespace
}  // namespace qv

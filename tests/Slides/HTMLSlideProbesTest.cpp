// Reading the probe script's answer: only lists of exactly four numbers count.

#include <gtest/gtest.h>

#include "Slides/HTMLSlideRenderer.h"

using namespace qv;

// Checks that each object in the answer keeps its place even when empty and loses lists of the
// wrong length, while a wrong shape or a value that is no number empties the whole result.
TEST(HTMLSlideRenderer, ReadsOnlyWellFormedProbeLists) {
  const auto probes = HTMLSlideRenderer::readProbes(R"([{"video":[0.1,0.2,0.3,0.4],"three":[1,2,3],"five":[1,2,3,4,5]},{}])");
  ASSERT_EQ(probes.size(), 2u);
  EXPECT_EQ(probes[0].size(), 1u);
  EXPECT_EQ(probes[0].at("video"), (NormalizedRect{0.1, 0.2, 0.3, 0.4}));
  EXPECT_TRUE(probes[1].empty());
  for (const char* bad : {"", "nope", "{}", "[1]", R"([{"a":"x"}])", R"([{"a":[1,"2",3,4]}])"})
    EXPECT_TRUE(HTMLSlideRenderer::readProbes(bad).empty()) << bad;
}

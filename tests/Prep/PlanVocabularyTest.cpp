/*
 * Pins the translation between the words a plan uses and the application's own enums for segment
 * kinds, stage looks, link modes and templates. Unknown or absent words must give an empty result
 * rather than a default, except for segment kinds, which fall back to "talk".
 */
#include <gtest/gtest.h>

#include "App/Config.h"
#include "Prep/PlanVocabulary.h"
#include "UI/Style/AppStyle.h"

namespace qv {
namespace {

using style::AppStyleID;

// The section name is searched for keywords without regard to case, and also inside words:
// "Collaboration" contains "lab" and becomes an exercise. "Lab break" matches two kinds, and break
// wins.
TEST(PlanVocabulary, SegmentKindsFromSectionNames) {
  const std::vector<std::pair<const char*, const char*>> cases{
      {"Coffee Break", "break"}, {"PAUSE", "break"},   {"Hands-on", "exercise"}, {"Lab break", "break"},
      {"Intro", "talk"},         {"Q&A", "talk"},      {"", "talk"},             {"Collaboration", "exercise"},
      {"Übung: Exercise 2", "exercise"},
  };
  for (const auto& [name, kind] : cases) {
    SCOPED_TRACE(name);
    EXPECT_EQ(PlanVocabulary::kind(name), kind);
  }
}

TEST(PlanVocabulary, StylesAndLooks) {
  EXPECT_EQ(PlanVocabulary::styles(), (std::vector<std::string>{"native", "signal", "studio", "aurora"}));
  // Style names must match exactly, so a capital letter is enough to miss.
  EXPECT_EQ(PlanVocabulary::stageLook(std::string("Signal")), std::nullopt);
  EXPECT_EQ(PlanVocabulary::stageLook(std::nullopt), std::nullopt);
  EXPECT_EQ(PlanVocabulary::stageLook(std::string("editorial")), StageLook::paper);
  EXPECT_EQ(PlanVocabulary::stageLook(std::string("native")), StageLook::glass);
  EXPECT_EQ(PlanVocabulary::stageLook(std::string("signal")), StageLook::signal);
  // matchApp takes the name from the application's style; the editorial one is written as
  // "native".
  EXPECT_EQ(PlanVocabulary::style(StageLook::matchApp, AppStyleID::editorial), "native");
  EXPECT_EQ(PlanVocabulary::style(StageLook::matchApp, AppStyleID::studio), "studio");
  EXPECT_EQ(PlanVocabulary::style(StageLook::glass, AppStyleID::signal), "native");
  // These two looks have no name in a plan, whatever the application's style, although reading
  // "editorial" gives paper.
  for (auto app : style::allStyleIDs) {
    EXPECT_EQ(PlanVocabulary::style(StageLook::paper, app), std::nullopt);
    EXPECT_EQ(PlanVocabulary::style(StageLook::classic, app), std::nullopt);
  }
}

TEST(PlanVocabulary, JoinModesAndTemplates) {
  EXPECT_EQ(PlanVocabulary::linkMode(std::string("wifi_only")), LinkMode::localNetwork);
  EXPECT_EQ(PlanVocabulary::linkMode(std::string("public_link")), LinkMode::publicLink);
  EXPECT_EQ(PlanVocabulary::linkMode(std::string("custom_relay")), LinkMode::customRelay);
  EXPECT_EQ(PlanVocabulary::linkMode(std::string("public-link")), std::nullopt);
  EXPECT_EQ(PlanVocabulary::linkMode(std::nullopt), std::nullopt);
  EXPECT_EQ(PlanVocabulary::joinModes(), (std::vector<std::string>{"public_link", "wifi_only", "custom_relay"}));
  // Each mode must survive being written and read back.
  for (LinkMode mode : allLinkModes) EXPECT_EQ(PlanVocabulary::linkMode(PlanVocabulary::joinMode(mode)), mode);
  EXPECT_EQ(PlanVocabulary::stageTemplates(),
            (std::vector<std::string>{"slide-captions", "slide-rail", "lower-third", "qa-focus", "poll-focus"}));
}

}  // namespace
}  // namespace qv

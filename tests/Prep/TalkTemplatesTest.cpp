/*
 * Checks the built-in templates as plans, as entries to look up and as the JSON given to agents.
 * Each template's plan goes out through jsonObject and back through parse, so a template that
 * breaks the plan's own checks fails here. The expected ids and totals are tied to the order of
 * TalkTemplates::all(), so adding or moving a template means changing these lists.
 */
#include <gtest/gtest.h>

#include "Prep/TalkTemplates.h"

namespace qv {
namespace {

TEST(TalkTemplates, EveryTemplateReadsWithItsChecksAndTotals) {
  const std::vector<std::pair<std::string, double>> totals{
      {"meetup-talk", 40}, {"lightning-talks", 38}, {"panel", 58}, {"workshop", 120},
      {"keynote", 45},     {"bilingual-talk", 50},  {"ama", 53}};
  // Stops here on a different count, because the loop uses one index for both lists.
  ASSERT_EQ(TalkTemplates::all().size(), totals.size());
  for (std::size_t i = 0; i < totals.size(); ++i) {
    const TalkTemplate& t = TalkTemplates::all()[i];
    SCOPED_TRACE(t.id);
    EXPECT_EQ(t.id, totals[i].first);
    auto read = TalkPlan::parse(t.plan.jsonObject(), {});
    ASSERT_TRUE(read) << read.error.errorDescription();
    EXPECT_EQ(*read.plan, t.plan);
    double total = 0;
    for (const auto& s : *t.plan.timer->segments) total += s.minutes;
    EXPECT_EQ(total, totals[i].second);
    EXPECT_EQ(t.plan.timer->segments->back().kind, "qa");
    EXPECT_FALSE(t.plan.talk || t.plan.join || t.plan.languages || t.plan.glossary || t.plan.deck);
    // Asks only that the field is present; 0 passes, and the first poll of "ama" has just that
    // value.
    for (const auto& p : *t.plan.polls) EXPECT_TRUE(p.autoCloseSeconds);
  }
}

TEST(TalkTemplates, FindIsExact) {
  ASSERT_NE(TalkTemplates::find("meetup-talk"), nullptr);
  // find returns the address of the entry in all(), not of a copy. The lookup is case-sensitive,
  // and an unknown id gives a null pointer.
  EXPECT_EQ(TalkTemplates::find("meetup-talk"), &TalkTemplates::all()[0]);
  EXPECT_EQ(TalkTemplates::find("Meetup-Talk"), nullptr);
  EXPECT_EQ(TalkTemplates::find(""), nullptr);
  EXPECT_EQ(TalkTemplates::find("conference"), nullptr);
}

TEST(TalkTemplates, TheAgentsFormOfAPlan) {
  const json::Json ama = TalkTemplates::find("ama")->mcp();
  std::vector<std::string> keys;
  for (auto it = ama.begin(); it != ama.end(); ++it) keys.push_back(it.key());
  // Iterating a JSON object yields its keys in sorted order, which is the order expected here.
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "name", "plan", "when_to_use"}));
  const json::Json& plan = ama["plan"];
  EXPECT_EQ(plan["stage"]["template"], "qa-focus");
  EXPECT_EQ(plan["stage"]["lower_third"], false);
  EXPECT_EQ(plan["timer"]["segments"].size(), 2u);
  EXPECT_FALSE(plan.contains("talk"));
  EXPECT_EQ(plan["format"], "quorvella-plan");
  EXPECT_EQ(plan["schema_version"], 1);
  EXPECT_EQ(plan["timer"]["alerts"]["amber_minutes_left"], 2);
  EXPECT_EQ(plan["polls"][0]["auto_close_seconds"], 0);
  EXPECT_FALSE(plan["qa"].contains("merge_threshold"));

  std::vector<std::string> offerEmail, noIcebreakers, autoAdvance;
  for (const auto& t : TalkTemplates::all()) {
    // Tests whether offerEmail is present, while the next two lines read the value of a switch
    // that must be there.
    if (t.plan.recap->offerEmail) offerEmail.push_back(t.id);
    if (!*t.plan.icebreakers->enabled) noIcebreakers.push_back(t.id);
    if (*t.plan.timer->autoAdvance) autoAdvance.push_back(t.id);
  }
  EXPECT_EQ(offerEmail, (std::vector<std::string>{"workshop", "keynote"}));
  EXPECT_EQ(noIcebreakers, (std::vector<std::string>{"keynote"}));
  EXPECT_EQ(autoAdvance, (std::vector<std::string>{"lightning-talks"}));
}

}  // namespace
}  // namespace qv

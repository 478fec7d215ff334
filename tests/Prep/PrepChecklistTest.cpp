/*
 * Checks which preparation hints a plan gives, with their severity, text and suggested fix. Each
 * test builds a small plan, passes it to PrepChecklist::check with an optional deck, readability
 * figures, an environment and a fixed time, then looks items up by id. A null deck means that none
 * has been uploaded, which also turns off the hints that need a slide count.
 */
#include <gtest/gtest.h>

#include "Prep/PrepChecklist.h"
#include "Prep/PrepEnvironment.h"

namespace qv {
namespace {

using PrepChecklist::Item;
using PrepChecklist::Severity;

// A fixed clock, passed to each check, so that the start-time results don't depend on when the
// tests run.
const Instant now = *parseIsoSeconds("2026-10-14T20:00:00Z");

// The slides are blank, because these hints use only their number.
SlideDeck deckOf(int slides) {
  SlideDeck d;
  d.slides.resize(static_cast<std::size_t>(slides));
  return d;
}

std::vector<std::string> ids(const std::vector<Item>& items) {
  std::vector<std::string> out;
  for (const auto& i : items) out.push_back(i.id);
  return out;
}

// Returns a pointer into the given vector, or null if the id is absent. The vector must outlive
// the pointer, so results that are read further are kept in a named variable; a temporary will do
// only for a null test within one expression.
const Item* find(const std::vector<Item>& items, const std::string& id) {
  for (const auto& i : items)
    if (i.id == id) return &i;
  return nullptr;
}

// A plan with a title, so that the "no-title" blocker stays out of the other tests.
TalkPlan titled() {
  TalkPlan p;
  p.talk = TalkPlan::Talk{};
  p.talk->title = "A talk";
  return p;
}

TEST(PrepChecklist, EmptyPlan) {
  const auto items = PrepChecklist::check(TalkPlan{}, nullptr, {}, {}, now);
  // The comparison covers the order too: the blocker first, then the rest by severity.
  EXPECT_EQ(ids(items), (std::vector<std::string>{"no-title", "no-deck", "no-start", "no-timer", "no-polls", "style"}));
  EXPECT_EQ(items[0].severity, Severity::blocker);
  EXPECT_EQ(items[1].severity, Severity::warning);
  EXPECT_EQ(items[2].severity, Severity::tip);
}

TEST(PrepChecklist, StartTimes) {
  struct Case {
    std::optional<std::string> startsAt;
    bool past, none;
  };
  // Now is 20:00 UTC. A start 30 minutes ago is tolerated, one 61 minutes ago is not.
  // 20:58:59.5+02:00 is 18:58:59.5 UTC, so the offset must be applied before comparing. "tomorrow"
  // can't be read as a time and gives neither hint, while a missing start gives "no-start".
  for (const auto& c : std::vector<Case>{{"2026-10-14T19:30:00Z", false, false},
                                         {"2026-10-14T18:59:00Z", true, false},
                                         {"2026-10-14T20:58:59.5+02:00", true, false},
                                         {"tomorrow", false, false},
                                         {std::nullopt, false, true}}) {
    SCOPED_TRACE(c.startsAt.value_or("none"));
    TalkPlan p = titled();
    p.talk->startsAt = c.startsAt;
    const auto items = PrepChecklist::check(p, nullptr, {}, {}, now);
    EXPECT_EQ(find(items, "start-in-past") != nullptr, c.past);
    EXPECT_EQ(find(items, "no-start") != nullptr, c.none);
    if (c.past) {
      EXPECT_EQ(find(items, "start-in-past")->detail, *c.startsAt + " has already passed.");
    }
  }
  TalkPlan spaces;
  spaces.talk = TalkPlan::Talk{};
  // A title made only of blanks counts as missing.
  spaces.talk->title = "  \t";
  EXPECT_TRUE(find(PrepChecklist::check(spaces, nullptr, {}, {}, now), "no-title"));
}

TEST(PrepChecklist, SmallAndDenseText) {
  const SlideDeck deck = deckOf(20);
  // The values are slide number, smallest text in points and word count, then the number of small
  // runs. Slide 7 is small enough at 11.5 pt for a blocker, and its 95 words exceed the 90
  // allowed.
  std::vector<SlideReadability> r = {{3, 14.0, 10, 1}, {7, 11.5, 95, 2}};
  auto items = PrepChecklist::check(titled(), &deck, r, {}, now);
  const Item* small = find(items, "small-text");
  ASSERT_TRUE(small);
  EXPECT_EQ(small->severity, Severity::blocker);
  EXPECT_EQ(small->title, "Text too small for the projector on 2 slides");
  // Sizes are rounded for display, so 11.5 pt appears as 12 pt.
  EXPECT_TRUE(small->detail.starts_with("Slides 3 (14 pt), 7 (12 pt). Under 18 pt"));
  EXPECT_EQ(find(items, "wall-of-text")->detail, "Slides 7 have over 90 words; the audience reads instead of listening.");
  // Without slide 7 the smallest text is 14 pt, which is only a warning.
  r.pop_back();
  items = PrepChecklist::check(titled(), &deck, r, {}, now);
  EXPECT_EQ(find(items, "small-text")->severity, Severity::warning);
  EXPECT_EQ(find(items, "small-text")->title, "Text too small for the projector on 1 slide");

  r.clear();
  for (int i = 1; i <= 15; ++i) r.push_back({i, 17.0, 1, 1});
  items = PrepChecklist::check(titled(), &deck, r, {}, now);
  EXPECT_EQ(find(items, "small-text")->title, "Text too small for the projector on 15 slides");
  // The title counts the 15 slides, but the detail stops after the twelfth.
  EXPECT_NE(find(items, "small-text")->detail.find("12 (17 pt). Under"), std::string::npos);
}

TEST(PrepChecklist, PaceAndTimer) {
  TalkPlan p = titled();
  p.timer = TalkPlan::TimerPlan{};
  // Only the talk's 20 minutes count towards the pace; the break and the Q&A are left out.
  p.timer->segments = std::vector<TalkPlan::Segment>{{"Talk", 20, std::nullopt}, {"Break", 10, "break"}, {"Q&A", 10, "qa"}};
  // The limit lies at three slides per minute: 60 slides in 20 minutes just pass, 61 do not.
  SlideDeck d61 = deckOf(61), d60 = deckOf(60);
  auto items = PrepChecklist::check(p, &d61, {}, {}, now);
  ASSERT_TRUE(find(items, "pace"));
  EXPECT_EQ(find(items, "pace")->title, "61 slides for 20 minutes");
  EXPECT_FALSE(find(items, "no-qa"));
  EXPECT_FALSE(find(PrepChecklist::check(p, &d60, {}, {}, now), "pace"));
  // No talk time remains here, so there is nothing to divide the slides by and no pace hint is
  // given.
  p.timer->segments = std::vector<TalkPlan::Segment>{{"Q&A", 10, "qa"}, {"Break", 1, "break"}};
  EXPECT_FALSE(find(PrepChecklist::check(p, &d61, {}, {}, now), "pace"));
  p.timer->segments = std::vector<TalkPlan::Segment>{{"Talk", 42.5, "talk"}};
  items = PrepChecklist::check(p, &d61, {}, {}, now);
  EXPECT_EQ(find(items, "no-qa")->severity, Severity::warning);
  EXPECT_FALSE(find(items, "no-timer"));
}

TEST(PrepChecklist, PollsLanguagesAndSettings) {
  TalkPlan p = titled();
  // The last value is the slide, 13, one beyond the 12-slide deck below.
  p.polls = std::vector<TalkPlan::PollPlan>{{"single", "Q?", std::vector<std::string>{"a", "b"}, {}, {}, 13}};
  const SlideDeck d12 = deckOf(12);
  const auto pollItems = PrepChecklist::check(p, &d12, {}, {}, now);
  const Item* poll = find(pollItems, "poll-slide-0");
  ASSERT_TRUE(poll);
  EXPECT_EQ(poll->detail, "Poll 1 opens on slide 13 but the deck has 12.");
  EXPECT_EQ(poll->fix, "update_talk polls[0].slide");
  EXPECT_FALSE(find(PrepChecklist::check(p, nullptr, {}, {}, now), "poll-slide-0"));

  struct Case {
    std::string spoken;
    std::set<std::string> supported;
    bool blocked;
  };
  // Locales are compared in normalised form, so "en_US" finds "en-US". Sharing the language isn't
  // enough: "pt_BR" is blocked when only "pt-PT" is available.
  for (const auto& c : std::vector<Case>{{"en_US", {"en-US"}, false}, {"pt_BR", {"pt-PT"}, true}, {"de", {"de"}, false}}) {
    SCOPED_TRACE(c.spoken);
    TalkPlan l = titled();
    l.languages = TalkPlan::Languages{c.spoken, std::nullopt};
    PrepEnvironment env;
    env.speechLocales = c.supported;
    const auto items = PrepChecklist::check(l, nullptr, {}, env, now);
    EXPECT_EQ(find(items, "speech-locale") != nullptr, c.blocked);
    if (c.blocked) {
      EXPECT_EQ(find(items, "speech-locale")->title, "Speech recognition can't do pt_BR");
    }
  }

  TalkPlan s = titled();
  // The audience list is present but empty, which is reported like a forgotten choice.
  s.languages = TalkPlan::Languages{std::nullopt, std::vector<std::string>{}};
  EXPECT_TRUE(find(PrepChecklist::check(s, nullptr, {}, {}, now), "no-audience"));
  // One audience language, a captions template and no caption language together produce the hint,
  // and its fix carries the ready-made argument.
  s.languages->audience = std::vector<std::string>{"de"};
  s.stage = TalkPlan::StagePlan{};
  s.stage->template_ = "slide-captions";
  const auto bilingualItems = PrepChecklist::check(s, nullptr, {}, {}, now);
  const Item* bilingual = find(bilingualItems, "bilingual");
  ASSERT_TRUE(bilingual);
  EXPECT_EQ(bilingual->fix, "set_stage {\"caption_also_languages\": [\"de\"]}");
  // This template doesn't show slides, so the missing deck is no longer reported.
  s.stage->template_ = "qa-focus";
  EXPECT_FALSE(find(PrepChecklist::check(s, nullptr, {}, {}, now), "no-deck"));

  TalkPlan w = titled();
  w.join = TalkPlan::Join{std::string("wifi_only"), std::nullopt, std::nullopt};
  w.recap = TalkPlan::RecapPlan{std::nullopt, true};
  w.icebreakers = TalkPlan::IcebreakersPlan{true, std::nullopt};
  // The default environment has neither email nor an agent set up, so both features that the plan
  // asks for are reported.
  auto items = PrepChecklist::check(w, nullptr, {}, {}, now);
  EXPECT_TRUE(find(items, "wifi"));
  EXPECT_TRUE(find(items, "email"));
  EXPECT_TRUE(find(items, "icebreakers"));
  PrepEnvironment ready;
  ready.emailReady = true;
  ready.agentConfigured = true;
  items = PrepChecklist::check(w, nullptr, {}, ready, now);
  EXPECT_FALSE(find(items, "email"));
  EXPECT_FALSE(find(items, "icebreakers"));
  // Blockers, then warnings, then tips.
  for (std::size_t i = 1; i < items.size(); ++i) EXPECT_LE(items[i - 1].severity, items[i].severity);
}

}  // namespace
}  // namespace qv

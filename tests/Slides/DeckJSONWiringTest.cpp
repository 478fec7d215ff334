// Deck JSON into the talk: title and summary, segments as timer sections, the deck look.

#include <gtest/gtest.h>

#include "Shared/Slides/SlideText.h"
#include "Slides/DeckJSONWiring.h"

using namespace qv;

namespace {

// The rendering field marks a deck as drawn from deck JSON: a plain SlideDeck{} without it makes
// adoptDeckMeta return no lines.
SlideDeck jsonDeck() {
  SlideDeck d;
  d.rendering = DeckRendering{DeckRendering::Theme::stage, "glass-00000000"};
  return d;
}

// Makes one slide per pair, in the given order. Minutes stay unrounded, so any rounding seen below
// is done by sections().
JSONDeck withSegments(std::vector<std::pair<std::string, double>> segments) {
  JSONDeck d;
  for (auto& [name, minutes] : segments) {
    JSONDeck::Slide s;
    s.segment = name;
    s.minutes = minutes;
    d.slides.push_back(s);
  }
  return d;
}

}  // namespace

TEST(DeckJSONWiring, FillsOnlyATitleAndDescriptionTheTalkLacks) {
  JSONDeck source;
  source.title = "Quarterly review";
  source.summary = std::string(700, 's');
  struct Case {
    std::string title, description;
    std::vector<std::string> lines;
    std::string expectedTitle;
  };
  // "My talk" and a blank title both count as lacking, while "Mine" is kept. The lines are
  // compared in order, title before description.
  const std::vector<Case> cases = {
      {"My talk", "", {"Talk title set from the deck: \u201CQuarterly review\u201D.", "Talk description set from the deck's summary."}, "Quarterly review"},
      {"  \t", "x", {"Talk title set from the deck: \u201CQuarterly review\u201D."}, "Quarterly review"},
      {"Mine", " ", {"Talk description set from the deck's summary."}, "Mine"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    Config config;
    config.title = c.title;
    config.talkDescription = c.description;
    EXPECT_EQ(DeckJSONWiring::adoptDeckMeta(jsonDeck(), source, config), c.lines);
    EXPECT_EQ(config.title, c.expectedTitle);
    // Only cases that report a description have it replaced; there the 700-character summary is
    // cut to 600.
    if (c.lines.back().find("description") != std::string::npos) {
      EXPECT_EQ(config.talkDescription.size(), 600u);
    }
  }
  Config config;
  // The 200-letter title is cut to 120 graphemes, and the first report line must quote the title
  // as cut, not the deck's full one.
  source.title = std::string(200, 't');
  const auto lines = DeckJSONWiring::adoptDeckMeta(jsonDeck(), source, config);
  EXPECT_EQ(graphemeCount(config.title), 120u);
  EXPECT_NE(lines[0].find(config.title), std::string::npos);
  Config untouched;
  EXPECT_TRUE(DeckJSONWiring::adoptDeckMeta(SlideDeck{}, source, untouched).empty());  // not from deck JSON
  EXPECT_TRUE(DeckJSONWiring::adoptDeckMeta(jsonDeck(), std::nullopt, untouched).empty());
}

TEST(DeckJSONWiring, TurnsSegmentsIntoTimerSections) {
  // 12.2 rounds to 12 and 7.75 to 8. 0.3 would round to 0 but is raised to 1, while C with no time
  // gets no section, so D lands at index 2.
  const auto deck = withSegments({{"A", 12.2}, {"B", 0.3}, {"C", 0}, {"D", 7.75}});
  const auto sections = DeckJSONWiring::sections(deck);
  ASSERT_TRUE(sections);
  ASSERT_EQ(sections->size(), 3u);
  EXPECT_EQ((*sections)[0].minutes, 12);
  EXPECT_EQ((*sections)[1].minutes, 1);
  EXPECT_EQ((*sections)[2].minutes, 8);
  // With no timed segment the result is empty of a value, not an empty list.
  EXPECT_FALSE(DeckJSONWiring::sections(withSegments({{"A", 0}})));
  TalkTimer plan;
  plan.sections = *sections;
  EXPECT_TRUE(DeckJSONWiring::timerMatchesDeck(deck, plan));
  // Differences this small (0.005 minutes, or 0.3 s) still match. A changed name does not,
  // whatever the minutes.
  plan.sections[0].minutes = 12.005;
  EXPECT_TRUE(DeckJSONWiring::timerMatchesDeck(deck, plan));
  plan.sections[0].name = "Renamed";
  EXPECT_FALSE(DeckJSONWiring::timerMatchesDeck(deck, plan));
  EXPECT_FALSE(DeckJSONWiring::timerMatchesDeck(std::nullopt, plan));
}

TEST(DeckJSONWiring, DrawsInTheShowsLookOrTheAppStyle) {
  const auto none = DeckJSONWiring::deckLook(std::nullopt, "native");
  EXPECT_EQ(none.first, StageLook::glass);
  EXPECT_EQ(none.second, SeriesBranding{});
  StageShow show;
  show.look = StageLook::paper;
  show.branding.accent = "#FF0000";
  // A show's own look wins over the app style named in the second argument.
  const auto withShow = DeckJSONWiring::deckLook(show, "signal");
  EXPECT_EQ(withShow.first, StageLook::paper);
  EXPECT_EQ(withShow.second.accent, "#FF0000");
}

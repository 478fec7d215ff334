// The model's live deck: owned from start-up, stepped by the ticker, fed by imports through the
// deck JSON hook, and the source of the timer plan and of the look deck slides are drawn in.

#include <filesystem>

#include "AppModelFixture.h"
#include "Slides/DeckWiring.h"
#include "Shared/Slides/DeckFolder.h"
#include "Slides/DeckModel.h"
#include "Slides/JSONDeck.h"
#include "Stage/StageFrame.h"
#include "App/TimerWiring.h"
#include "App/HealthMonitor.h"

using namespace qv;
using namespace qv::test;
namespace fs = std::filesystem;

namespace {

// A deck drawn from deck JSON: its slides' segments and minutes in "deck-source.json".
ImportedDeck writeJSONDeck(const fs::path& root, const std::string& title,
                           const std::vector<std::pair<std::string, std::optional<double>>>& slides) {
  // The JSON is put together as plain text with no escaping, so titles and segments passed in must
  // hold no quotes or backslashes. {"Intro", 5.0} becomes
  // {"title":"S1","segment":"Intro","duration":"5.000000 min"}.
  std::string doc = R"({"title":")" + title + R"(","summary":"What we did.","slides":[)";
  for (std::size_t i = 0; i < slides.size(); ++i) {
    if (i) doc += ",";
    doc += R"({"title":"S)" + std::to_string(i + 1) + R"(","segment":")" + slides[i].first + "\"";
    // An empty optional leaves the key out altogether, so the slide states no time at all, which
    // is different from stating 0 minutes.
    if (slides[i].second) doc += R"(,"duration":")" + std::to_string(*slides[i].second) + " min\"";
    doc += "}";
  }
  doc += "]}";
  const JSONDeck parsed = JSONDeck::parse(doc).deck;
  // This deck carries titles alone. Segments and minutes go into the source file beside it, so
  // code that needs them has to read the folder and can't get them from the returned deck.
  SlideDeck deck;
  deck.sourceName = "talk.json";
  deck.renderer = "json";
  deck.rendering = DeckRendering{DeckRendering::Theme::stage, "glass-00000000"};
  for (std::size_t i = 0; i < slides.size(); ++i) {
    Slide s;
    s.title = "S" + std::to_string(i + 1);
    deck.slides.push_back(s);
  }
  // The folder is named after the deck's id, so several decks can share one root. Parents are
  // created too, so the root need not exist yet.
  const fs::path folder = root / deck.id.string();
  fs::create_directories(folder);
  json::Json j;
  to_json(j, parsed);
  // What is stored is the parsed deck encoded again, not the text built above, so the file holds
  // what the parser understood.
  DeckFolder::writeFileAtomically(folder / JSONDeck::sourceName, encodeSlidesDocument(j));
  DeckFolder::save(deck, folder);
  return {deck, folder};
}

// Cuts a timer down to name and minutes pairs in section order, so a test can compare a whole plan
// with one EXPECT_EQ; a section's other fields don't count.
std::vector<std::pair<std::string, double>> planOf(const TalkTimer& t) {
  std::vector<std::pair<std::string, double>> out;
  for (const auto& s : t.sections) out.emplace_back(s.name, s.minutes);
  return out;
}

class AppModelDeckTest : public AppModelTest {
 protected:
  // The factory is set through a static call and outlives the model. Clearing it here keeps one
  // test's lambda, which captures that test's locals by reference, from being called in the next.
  void TearDown() override { DeckWiring::setDeckFactory({}); }
};

}  // namespace

TEST_F(AppModelDeckTest, OwnsOneDeckThatTheTickerAdvances) {
  auto model = makeModel();
  // Both accessors must lead to the same object, and it exists before any deck is loaded into it.
  EXPECT_EQ(model->deckModel(), &model->deck());
  EXPECT_FALSE(model->deck().deck());

  SlideDeck deck;
  deck.autoAdvance = true;
  for (int i = 0; i < 2; ++i) {
    Slide s;
    s.plannedSeconds = 60;
    deck.slides.push_back(s);
  }
  model->deck().set(deck, fs::path(dir.pathStd()) / "d");
  // Agents see the deck the talk holds.
  ASSERT_TRUE(model->currentDeck());
  EXPECT_EQ(model->currentDeck()->id, deck.id);

  // The clock is the fixture's manual one, so time moves by advance and the deck is checked after
  // a tick. At 30 seconds the first slide's 60 are not used up; at 30 + 31 = 61 they are, and the
  // deck moves from slide 0 to slide 1.
  model->timerWiring().startTimer();
  clock.advance(30);
  model->health().tick();
  EXPECT_EQ(model->deck().position().slide, 0);
  clock.advance(31);
  model->health().tick();
  EXPECT_EQ(model->deck().position().slide, 1);
  model->timerWiring().stopTimer();
}

TEST_F(AppModelDeckTest, ImportOfDeckJSONFillsTheDefaultTitleAndReportsIt) {
  // No file is written at this path: the importer below ignores it and writes its own deck under
  // options.root.
  const fs::path source = fs::path(dir.pathStd()) / "talk.json";
  // Must come before makeModel, because the model has its deck from start-up and a factory set
  // later would come too late for it.
  DeckWiring::setDeckFactory([&](const Clock& c) {
    DeckModel::Services s;
    s.clock = c;
    s.importer = [](const fs::path&, const DeckImportOptions& options) {
      return writeJSONDeck(options.root, "Quarterly review", {{"Intro", 5.0}});
    };
    return std::make_unique<DeckModel>(std::move(s));
  });
  auto model = makeModel();
  model->deck().setRoot(fs::path(dir.pathStd()) / "Decks");
  // The import is expected to replace the default title, so the test first makes sure that the
  // model still has it.
  ASSERT_EQ(model->config().title, "My talk");
  std::optional<std::string> failed;
  model->deck().importFile(source, [](Presentation) {}, [&](std::string e) { failed = e; });
  // The wait also ends on an error, so a failed import is reported with its own message rather
  // than as a timeout.
  ASSERT_TRUE(runUntil([&] { return model->deck().report().has_value() || failed; }));
  ASSERT_FALSE(failed) << *failed;
  EXPECT_EQ(model->config().title, "Quarterly review");
  EXPECT_EQ(model->config().talkDescription, "What we did.");
  // The order counts as well: title first, then description, each with the text the presenter
  // reads.
  EXPECT_EQ(model->deck().report()->applied,
            (std::vector<std::string>{"Talk title set from the deck: \u201CQuarterly review\u201D.",
                                      "Talk description set from the deck's summary."}));
}

TEST_F(AppModelDeckTest, DeckSegmentsBecomeTheTimerPlan) {
  auto model = makeModel();
  EXPECT_FALSE(model->deckWiring().timerMatchesDeck());
  model->deckWiring().useDeckSegments();  // no deck: nothing
  EXPECT_EQ(planOf(model->config().talkPlan).size(), 3u);

  // Segments of 12.2, 0.3, 0 and 7.75 minutes.
  const ImportedDeck d = writeJSONDeck(fs::path(dir.pathStd()), "T",
                                       {{"Intro", 12.2}, {"Demo", 0.3}, {"Idle", std::nullopt}, {"Wrap", 7.75}});
  model->deck().set(d.deck, d.folder);
  // Loading a deck leaves the plan alone; the plan changes when useDeckSegments is called.
  EXPECT_FALSE(model->deckWiring().timerMatchesDeck());
  model->deckWiring().useDeckSegments();
  // Minutes become whole numbers, with 1 as the least for a segment that has any time: 12.2 gives
  // 12, 7.75 gives 8, and 0.3 gives 1 where plain rounding would give 0. Idle has no duration and
  // gets no section.
  const std::vector<std::pair<std::string, double>> wanted = {{"Intro", 12}, {"Demo", 1}, {"Wrap", 8}};
  EXPECT_EQ(planOf(model->config().talkPlan), wanted);
  EXPECT_EQ(planOf(model->timer()), wanted);
  EXPECT_TRUE(model->deckWiring().timerMatchesDeck());

  // A section of 12.005 minutes still matches; a renamed one does not.
  model->updateConfig([](Config& c) { c.talkPlan.sections[0].minutes = 12.005; });
  EXPECT_TRUE(model->deckWiring().timerMatchesDeck());
  model->updateConfig([](Config& c) { c.talkPlan.sections[0].name = "Opening"; });
  EXPECT_FALSE(model->deckWiring().timerMatchesDeck());

  // A running talk keeps its live sections; the saved plan changes.
  model->timerWiring().startTimer();
  // Taken after the start, so the comparison below shows the effect of useDeckSegments and not of
  // startTimer.
  const auto live = planOf(model->timer());
  model->deckWiring().useDeckSegments();
  EXPECT_EQ(planOf(model->timer()), live);
  EXPECT_EQ(planOf(model->config().talkPlan), wanted);
  EXPECT_TRUE(model->deckWiring().timerMatchesDeck());
  model->timerWiring().stopTimer();
}

TEST_F(AppModelDeckTest, DeckLookWithoutAShowIsTheAppLookWithSampleBranding) {
  auto model = makeModel();
  // The look is static state shared by the whole test program, so it is put back on the last line.
  // Keep to EXPECT in between: a failed ASSERT returns at once and would leave the changed look to
  // later tests.
  const StageLook saved = StageInputs::currentAppLook;
  StageInputs::currentAppLook = StageLook::glass;
  const auto [look, branding] = model->deckWiring().deckLook();
  EXPECT_EQ(look, StageLook::glass);
  EXPECT_EQ(branding, SeriesBranding{});
  // Comparing with a default SeriesBranding can't notice a change of the defaults themselves; this
  // fixed colour does.
  EXPECT_EQ(branding.background, "#07122B");

  int changes = 0;
  QObject::connect(model.get(), &AppModel::deckLookChanged, [&] { ++changes; });
  StageInputs::currentAppLook = StageLook::paper;
  // Called twice for one change: the first call reports glass turning into paper, the second finds
  // the same look and must stay silent.
  model->deckWiring().deckLookMayHaveChanged();
  model->deckWiring().deckLookMayHaveChanged();
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(model->deckWiring().deckLook().first, StageLook::paper);
  StageInputs::currentAppLook = saved;
}

/*
 * Exercises the parts of the demo run one at a time: the sample or supplied deck, the recorded
 * past session, the filling of a model and the live moments staged on it. The deck cases choose
 * their input through environment variables and check both the returned deck and the folder it was
 * written to. The model cases build an AppModel on a temporary folder, so settings and shows stay
 * inside it. There, setUp comes before live, because each live step is staged on the talk that
 * setUp put into the model.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QPdfWriter>

#include <filesystem>

#include "App/AppModel.h"
#include "Translate/LanguageWiring.h"
#include "Companion/CompanionHost.h"
#include "MCP/AgentAccess.h"
#include "Platform/Defaults/UserDefaults.h"
#include "Recap/RecapModel.h"
#include "Shared/EventStore.h"
#include "Shared/PollModel.h"
#include "Shared/SessionRecords.h"
#include "Shared/Slides/DeckFolder.h"
#include "Shared/Stage/ShowStore.h"
#include "Slides/DeckModel.h"
#include "Stage/StageBridge.h"
#include "App/Modes/Snapshots/DemoSnapshot.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;
using namespace qv;
using qv::test::ScopedEnv;
using qv::test::TempDir;

namespace {

// A slide export of `pages` pages, each page's number written on it.
void writePDF(const fs::path& file, int pages) {
  QPdfWriter writer(QString::fromStdString(file.string()));
  // At 72 dots per inch one painter unit is one point, so the 960 × 540 rectangle below covers
  // exactly one page.
  writer.setResolution(72);
  // ExactMatch keeps the size from being rounded to a nearby standard paper format. Size and
  // margins are set before the painter starts, so the first page has them too.
  writer.setPageSize(QPageSize(QSizeF(960, 540), QPageSize::Point, QString(), QPageSize::ExactMatch));
  writer.setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Point);
  QPainter p(&writer);
  for (int i = 1; i <= pages; ++i) {
    // The writer starts with its first page open, so a break is needed only from the second page
    // on; one more would put a blank page in front and shift the grouping by one.
    if (i > 1) writer.newPage();
    p.fillRect(QRectF(0, 0, 960, 540), Qt::darkBlue);
    p.setPen(Qt::white);
    QFont f("Noto Sans");
    f.setPixelSize(60);
    p.setFont(f);
    p.drawText(QPointF(80, 300), QString("Page %1").arg(i));
  }
}

// Gives the frame count of each slide in deck order, so a whole grouping compares as one vector:
// 16 pages split as 10 and 6 give {10, 6}.
std::vector<std::size_t> frameCounts(const SlideDeck& deck) {
  std::vector<std::size_t> out;
  for (const Slide& s : deck.slides) out.push_back(s.frames.size());
  return out;
}

}  // namespace

TEST(DemoDeck, BuiltInDeckIsSixImportedSlidesWithThaiText) {
  // Held unset for the case, because a deck path inherited from the shell would take the place of
  // the built-in deck.
  ScopedEnv noDeck("QUORVELLA_DEMO_DECK", std::nullopt);
  TempDir dir;
  const fs::path folder = fs::path(dir.pathStd()) / "demo-deck";
  // Planted so the check after the call can tell an emptied folder from one that was merely
  // written into.
  fs::create_directories(folder / "stale");
  auto made = DemoSnapshot::deck(folder);
  ASSERT_TRUE(made);
  const SlideDeck& deck = made->first;
  EXPECT_FALSE(fs::exists(folder / "stale"));  // every call starts from an empty folder
  EXPECT_TRUE(fs::exists(folder / "Building for Southeast Asia.pdf"));
  // The second half of the pair is the deck's own folder, one level below Decks; the frame paths
  // in the deck are relative to it, as the image loads below rely on.
  EXPECT_EQ(made->second.parent_path(), folder / "Decks");
  EXPECT_EQ(deck.sourceName, "Building for Southeast Asia.key");
  ASSERT_EQ(deck.slides.size(), 6u);
  EXPECT_EQ(frameCounts(deck), (std::vector<std::size_t>(6, 1)));
  EXPECT_NE(deck.slides[0].notes.find("Riverside Hub"), std::string::npos);
  EXPECT_EQ(deck.slides[2].notes, "Demo: the attendee page on a 4,000-baht Android phone.");
  // The page's words came through as text, the Thai line too.
  EXPECT_NE(deck.slides[0].text.find("Southeast Asia"), std::string::npos) << deck.slides[0].text;
  EXPECT_NE(deck.slides[5].text.find("ขอบคุณครับ"), std::string::npos) << deck.slides[5].text;
  // 960 × 540 pages: every frame image is 16:9 and shows the page's own colour.
  const QImage first(QString::fromStdString((made->second / deck.slides[0].frames[0].path).string()));
  ASSERT_FALSE(first.isNull());
  // The tolerance leaves room for whole pixels: a 1000 pixel wide image can be 562 or 563 high, a
  // ratio of 1.779 or 1.776 against 1.778.
  EXPECT_NEAR(double(first.width()) / first.height(), 960.0 / 540.0, 0.01);
  const QColor corner = first.pixelColor(4, 4);
  // 0.376 is about 96 of 255, and the margin lets the channel land between 89 and 103. The pixel
  // sits a little inside the corner, clear of a blended edge.
  EXPECT_NEAR(corner.blueF(), 0.376, 0.03);
  EXPECT_LT(corner.redF(), 0.05);
  const QImage light(QString::fromStdString((made->second / deck.slides[3].frames[0].path).string()));
  EXPECT_GT(light.pixelColor(4, 4).redF(), 0.9);
}

// The frame counts of each row add up to the 16 pages. When the list runs out, the remaining pages
// become single slides: 3 + 5 + 8 × 1. A count larger than what is left takes the rest: 10 + 6.
TEST(DemoDeck, SuppliedExportIsRegroupedIntoBuildSteps) {
  TempDir dir;
  const fs::path pdf = fs::path(dir.pathStd()) / "talk.pdf";
  writePDF(pdf, 16);
  ScopedEnv deckFile("QUORVELLA_DEMO_DECK", QByteArray::fromStdString(pdf.string()));
  struct Row {
    // Without a value the variable is unset for the row and the default grouping applies, which is
    // not the same as an empty list.
    std::optional<QByteArray> builds;
    std::vector<std::size_t> frames;
  };
  // The default last: it is imported again over another grouping, and its texts are read too
  // (each import of the 16 pages costs a quarter of the case).
  const Row rows[] = {
      {QByteArray("3,, 2,5"), {3, 5, 1, 1, 1, 1, 1, 1, 1, 1}},  // " 2" is no count
      {QByteArray("10,10,10"), {10, 6}},
      {std::nullopt, {1, 4, 2, 1, 1, 2, 1, 1, 1, 1, 1}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.builds.value_or("default").toStdString());
    ScopedEnv builds("QUORVELLA_DEMO_DECK_BUILDS", r.builds);
    auto made = DemoSnapshot::deck(fs::path(dir.pathStd()) / "demo-deck");
    ASSERT_TRUE(made);
    EXPECT_EQ(frameCounts(made->first), r.frames);
    // The file is called talk.pdf, yet the deck has the sample talk's source name and notes: the
    // supplied export gives only the pages. Notes go by slide position, so slide 2 has the same
    // note below whether it holds 5, 6 or 4 frames.
    EXPECT_EQ(made->first.sourceName, "Building for Southeast Asia.key");
    EXPECT_EQ(made->first.slides[0].notes, "Welcome. Thank the venue and the sponsors.");
    // The regrouped deck is what the folder holds.
    const auto stored = DeckFolder::load(made->second);
    // Read back from disk, because a deck regrouped only in memory would pass the checks above.
    ASSERT_TRUE(stored);
    EXPECT_EQ(frameCounts(*stored), r.frames);
    EXPECT_EQ(stored->slides[1].notes, "Four parts, then questions.");
    // These positions exist only in the default grouping: 1 and then 4 frames put pages 2 to 5 on
    // slide 2, and eleven slides make index 10 the last one. The other rows have ten and two
    // slides.
    if (!r.builds) {
      EXPECT_NE(made->first.slides[1].text.find("Page 2"), std::string::npos);  // slide 2 keeps page 2's text
      EXPECT_EQ(made->first.slides[10].notes, "Thank you.");
    }
  }
}

TEST(DemoDeck, MissingSuppliedFileGivesTheBuiltInDeck) {
  TempDir dir;
  // The path lies in the fresh temporary folder, where no such file was written. The result has to
  // be a usable deck, not an empty optional.
  ScopedEnv deckFile("QUORVELLA_DEMO_DECK", QByteArray::fromStdString(dir.pathStd() + "/nowhere.pdf"));
  auto made = DemoSnapshot::deck(fs::path(dir.pathStd()) / "demo-deck");
  ASSERT_TRUE(made);
  EXPECT_EQ(made->first.slides.size(), 6u);
}

TEST(DemoRecap, PastSessionHoldsItsLogStatisticsAndDraftRecap) {
  EventStore store(true, std::nullopt, false);
  const auto session = DemoSnapshot::recap(store);
  ASSERT_TRUE(session);
  const auto log = store.log(*session);
  std::vector<std::string> kinds;
  for (const LogEntry& e : log) kinds.push_back(e.kind);
  EXPECT_EQ(std::count(kinds.begin(), kinds.end(), "segment"), 5);
  EXPECT_EQ(std::count(kinds.begin(), kinds.end(), "question"), 4);
  // The personal mark has to be on the questions and on no other kind of entry.
  for (const LogEntry& e : log) EXPECT_EQ(e.personal, e.kind == "question");
  ASSERT_TRUE(session->startedAt() && session->endedAt());
  // The session ran 3000 seconds, 50 minutes, and began two hours ago, so it ended about 70
  // minutes before now. The wider margin on the second check allows for the time that passes while
  // the test runs.
  EXPECT_NEAR(secondsBetween(*session->startedAt(), *session->endedAt()), 3000, 1);
  EXPECT_NEAR(secondsBetween(*session->startedAt(), systemNow()), 7200, 60);
  const auto stats = session->aggregates();
  ASSERT_TRUE(stats);
  // The stored statistics repeat the segment and question counts taken from the log above, so a
  // change to the sample session has to move both.
  EXPECT_EQ(stats->segments, 5);
  EXPECT_EQ(stats->questions, 4);
  EXPECT_EQ(stats->peakAttendees, 64);
  EXPECT_EQ(stats->byLang.at("th"), 26);
  const auto recap = session->recap();
  ASSERT_TRUE(recap);
  EXPECT_EQ(recap->status, RecapArtifact::Status::draft);
  EXPECT_EQ(recap->source, "extractive");
  EXPECT_EQ(recap->summaries.size(), 3u);
  EXPECT_EQ(std::count(recap->summaries.at("en").begin(), recap->summaries.at("en").end(), '\n'), 3);
  ASSERT_TRUE(session->event());
  EXPECT_EQ(session->event()->retentionDays(), 30);
  // The Thai question went in answered with its 23 likes; the others with the recap's factor.
  const auto thai = json::parse(log[5].payload).get<QuestionFull>();
  // Entries 5 and 7 are read by position: an entry added ahead of them in the sample session would
  // point these checks at another one.
  EXPECT_EQ(thai.id, "qth");
  EXPECT_TRUE(thai.answered);
  EXPECT_EQ(thai.likes, 23);
  EXPECT_EQ(json::parse(log[7].payload).get<QuestionFull>().likes, 12);
  // A second run adds a second session to the same day's event.
  const auto again = DemoSnapshot::recap(store);
  EXPECT_EQ(again->event(), session->event());
  EXPECT_EQ(store.allSessions().size(), 2u);
}

// Builds models whose user defaults, secrets and output all stay with the test. The test's local
// model is destroyed before the fixture's members, so the pointers it was given to the defaults
// and the agent access stay valid for its whole life.
class DemoModelTest : public ::testing::Test {
 protected:
  // Keep one model alive at a time: a second call replaces the agent access that the first model
  // points to.
  std::unique_ptr<AppModel> makeModel() {
    AgentAccess::Options agentOptions;
    agentOptions.defaults = &defaults;
    agentOptions.environment = environment;
    agents = std::make_unique<AgentAccess>(agentOptions);
    AppModel::Options options;
    options.arguments = {"quorvella", "--snapshot", dir.pathStd()};
    options.environment = environment;
    options.defaults = &defaults;
    // Reads find no secret and writes are dropped, so the result does not depend on keys stored on
    // the machine.
    options.secrets = SecretStore{[](const std::string&) { return std::optional<std::string>(); },
                                  [](const std::optional<std::string>&, const std::string&) {}};
    options.installSignalHandlers = false;
    options.startMCP = false;
    options.relayBindAll = false;
    options.agentAccess = agents.get();
    return std::make_unique<AppModel>(std::move(options));
  }

  // The order of the members matters: the path of the defaults is made from the folder, and the
  // agent access, which points to the defaults, is destroyed before them.
  TempDir dir;
  std::map<std::string, std::string> environment{{"QUORVELLA_SNAPSHOT_ONLY", "demo"}};
  UserDefaults defaults = UserDefaults::atPath(dir.file("defaults.json"));
  std::unique_ptr<AgentAccess> agents;
};

TEST_F(DemoModelTest, SetUpFillsTheTalkOnce) {
  ScopedEnv noDeck("QUORVELLA_DEMO_DECK", std::nullopt);
  auto model = makeModel();
  const fs::path demo = fs::path(dir.pathStd()) / "demo";
  // Left as if by an earlier run, to show that setUp clears the library before it adds its three
  // shows.
  fs::create_directories(demo / "shows" / "stale-show");
  DemoSnapshot::setUp(*model, demo);
  const Config& c = model->config();
  EXPECT_EQ(c.title, "Building for Southeast Asia");
  EXPECT_EQ(c.targetLangs, (std::vector<std::string>{"th", "es", "zh", "ja"}));
  ASSERT_EQ(c.talkPlan.sections.size(), 4u);
  EXPECT_EQ(c.talkPlan.sections[2].name, "Three rules");
  EXPECT_EQ(c.talkPlan.qaMinutes, 12);
  ASSERT_EQ(c.polls.size(), 3u);
  EXPECT_EQ(c.polls[0].duration, 60);
  EXPECT_EQ(model->translationLangs().size(), 10u);
  EXPECT_EQ(model->languages().speechLocales().size(), 3u);
  // Three shows in the run's own library, the first open on the stage.
  auto* bridge = dynamic_cast<StageBridge*>(model->stage());
  // The model hands out its stage through a general type, so the cast gives null for another kind
  // of stage; the checks below dereference it.
  ASSERT_TRUE(bridge);
  EXPECT_EQ(bridge->controller().store().root(), demo / "shows");
  const auto shows = bridge->controller().store().list();
  EXPECT_EQ(shows.size(), 3u);
  EXPECT_FALSE(fs::exists(demo / "shows" / "stale-show"));
  ASSERT_TRUE(bridge->controller().show());
  EXPECT_EQ(bridge->controller().show()->name, "Mekong Makers \u00B7 October");
  EXPECT_EQ(bridge->controller().show()->polls.size(), 3u);
  // The deck and the past session.
  ASSERT_TRUE(model->deck().deck());
  EXPECT_EQ(model->deck().deck()->slides.size(), 6u);
  EXPECT_EQ(model->deck().root(), demo / "demo-deck" / "Decks");
  ASSERT_TRUE(model->presentation());
  ASSERT_TRUE(model->recap().selected());
  ASSERT_TRUE(model->store());
  // The session selected for the recap has to be found in the model's own store, not just carry an
  // id.
  EXPECT_TRUE(model->store()->session(*model->recap().selected()));
}

// Each step replaces the live state instead of adding to it: the questions go from three down to
// one, and the paired phones disappear again in the last step.
TEST_F(DemoModelTest, LiveStepsStageEachMomentOfTheTalk) {
  auto model = makeModel();
  DemoSnapshot::setUp(*model, fs::path(dir.pathStd()) / "demo");

  DemoSnapshot::live(*model, demo::joinStep(0));
  ASSERT_TRUE(model->room());
  EXPECT_EQ(model->attendees(), 0);
  EXPECT_TRUE(model->byLang().empty());
  ASSERT_EQ(model->lines().size(), 1u);
  EXPECT_FALSE(model->lines()[0].final);
  EXPECT_FLOAT_EQ(model->level(), 0.47f);  // one line: 0.38 + 0.09
  EXPECT_TRUE(model->questions().empty());
  EXPECT_TRUE(model->alerts().active.empty());
  EXPECT_TRUE(model->isTranscribing());
  // The third section has run for seven minutes.
  EXPECT_EQ(model->timer().index, 2);
  ASSERT_TRUE(model->timer().sectionStart);
  EXPECT_NEAR(secondsBetween(*model->timer().sectionStart, model->now()), 420, 1);

  DemoSnapshot::live(*model, demo::beforeQuestionStep());
  EXPECT_EQ(model->questions().size(), 3u);  // 4, 3 and 2 likes
  EXPECT_EQ(model->attendees(), 52);

  DemoSnapshot::live(*model, {10, 0, false, 1, 0.1, std::nullopt, true, false, false});
  ASSERT_EQ(model->questions().size(), 1u);
  EXPECT_EQ(model->questions()[0].id, "qes");
  // The languages add up to the ten attendees of the step: 4 + 3 + 1 + 1 + 1.
  EXPECT_EQ(model->byLang(), (std::map<std::string, std::int64_t>{{"th", 4}, {"en", 3}, {"es", 1}, {"zh", 1}, {"ja", 1}}));

  DemoSnapshot::live(*model, demo::pinnedStep());
  ASSERT_EQ(model->questions().size(), 4u);
  EXPECT_EQ(model->questions()[0].id, "qth");
  EXPECT_TRUE(model->questions()[0].pinned);
  // The same question ends with 23 likes in the recorded session; here it is seen earlier in the
  // talk, with 17.
  EXPECT_EQ(model->questions()[0].likes, 17);
  ASSERT_EQ(model->alerts().active.size(), 1u);
  EXPECT_EQ(model->alerts().active[0].message, "New question in Thai");

  DemoSnapshot::live(*model, demo::pollStep(2));
  ASSERT_TRUE(model->polls().tally());
  EXPECT_EQ(model->polls().tally()->total, 13);
  EXPECT_EQ(model->polls().tally()->state, "open");
  ASSERT_EQ(model->lines().size(), 6u);
  EXPECT_FALSE(model->lines().back().final);

  DemoSnapshot::live(*model, demo::companionsStep());
  EXPECT_EQ(model->polls().tally()->state, "closed");
  EXPECT_EQ(model->companions().phones().size(), 3u);
  EXPECT_EQ(model->companions().code(), DemoSnapshot::pairingCode);

  // The step gives votes for two options of a poll that has four. The tally keeps the two values
  // and is not padded to the number of options. The phones go, while the pairing code stays.
  DemoSnapshot::live(*model, {56, 6, true, 19, 1, std::vector<std::int64_t>{3, 4}, false, true, false});
  EXPECT_TRUE(model->companions().phones().empty());
  EXPECT_EQ(model->companions().code(), DemoSnapshot::pairingCode);
  ASSERT_TRUE(model->polls().active());
  EXPECT_EQ(model->polls().active()->options.size(), 4u);
  EXPECT_EQ(model->polls().tally()->results.size(), 2u);
}

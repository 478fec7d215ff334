// The recap model's library operations against a real store and real folders, panels faked at
// their seam.

#include <QDir>
#include <QFile>
#include <QTimer>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <thread>

#include "Platform/Defaults/UserDefaults.h"
#include "Recap/DetachedTalks.h"
#include "Recap/RecapModel.h"
#include "Recap/RecapModelFixture.h"
#include "Shared/QuorvellaBundle.h"
#include "StoreTestSupport.h"
#include "support/EventLoop.h"
#include "support/TempDir.h"

using namespace qv;
using namespace qv::test;

namespace {

class RecapLibrary : public RecapModelFixture {
 protected:
  RecapLibrary() { clock.set(at1970(1770109500)); }  // 2026-02-03 09:05 UTC

  void collaborate(RecapModel::Collaborators& c) override {
    c.updateConfig = [this](const std::function<void(Config&)>& change) { change(config); };
    c.timerRunning = [] { return false; };
    c.planChanged = [this] { ++planChanges; };
    c.choosePath = [this](const RecapModel::PanelRequest& request) {
      requests.push_back(request);
      if (whilePanelShown) whilePanelShown();
      return answer;
    };
    c.reveal = [this](std::string path) -> QCoro::Task<bool> {
      revealed.push_back(path);
      co_return true;
    };
  }

  std::shared_ptr<Session> addSession(const std::string& title) {
    auto session = Session::make(title, "Pat", "room", {"en", "de"}, store.todaysEvent(clock.now()));
    session->setStartedAt(clock.now());
    store.insert(session);
    store.save();
    return session;
  }

  // Waits for the bundle export or import under way.
  void settle() { ASSERT_TRUE(runUntil([&] { return !model().job(); })); }

  // Holds the process's one bundle worker, so that what the model hands it next stays under way
  // until releaseWorker(): another model's import reads a pipe nobody writes yet, and the work
  // queued behind it waits. Work this short could otherwise end before the call that started it
  // returns, and the job with it.
  void holdWorker() {
    holdPipe = dir.file("hold-" + QString::number(++holds) + ".json").toStdString();
    ASSERT_EQ(::mkfifo(holdPipe.c_str(), 0600), 0);
    RecapModel::Collaborators c = recapCollaborators(holdStore, holdWithStore, holdLive, config);
    c.clock = clock.clock();
    c.defaults = &defaults;
    holder = std::make_unique<RecapModel>(std::move(c));
    holder->importBundle(holdPipe);
    ASSERT_TRUE(holder->job());
  }
  // The pipe closed unwritten: the held import fails and the worker goes on.
  void releaseWorker() {
    if (!holder) return;
    const int fd = ::open(holdPipe.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    ::close(fd);
    ASSERT_TRUE(runUntil([&] { return !holder->job(); }));
    holder.reset();
  }
  void TearDown() override {
    releaseWorker();
    RecapModelFixture::TearDown();
  }

  // A bundle of one series and event holding `sessions` talks of `entries` log entries each.
  std::string writeBigBundle(int sessions, int entries) {
    namespace QB = QuorvellaBundle;
    QB::Document document;
    document.kind = "series";
    document.exportedAt = QB::isoText(clock.now());
    QB::SeriesItem& series = document.series.emplace_back();
    series.id = Uuid::random();
    series.name = "Tour";
    series.createdAt = QB::Stamp::of(at1970(1770000000));
    QB::EventItem& event = series.events.emplace_back();
    event.id = Uuid::random();
    event.name = "Spring";
    event.date = series.createdAt;
    for (int i = 0; i < sessions; ++i) {
      QB::SessionItem& session = event.sessions.emplace_back();
      session.id = Uuid::random();
      session.title = "Talk " + std::to_string(i);
      session.recapRelease = "review";
      for (int j = 0; j < entries; ++j) {
        session.log.push_back(QB::LogItem{QB::Stamp::of(at1970(1770000000 + j)), "segment", false,
                                          json::Json{{"id", j}, {"text", "A caption line of the talk"}}});
      }
    }
    const std::string folder = dir.file("big.quorvella").toStdString();
    QB::write(std::move(document), folder);
    return folder;
  }

  EventStore holdStore{true, std::nullopt, false};
  bool holdWithStore = true;
  std::shared_ptr<Session> holdLive;
  std::unique_ptr<RecapModel> holder;
  std::string holdPipe;
  int holds = 0;

  int planChanges = 0;
  std::optional<std::string> answer;
  std::function<void()> whilePanelShown;  // what happens while the presenter picks the location
  std::vector<RecapModel::PanelRequest> requests;
  std::vector<std::string> revealed;
};

}  // namespace

TEST_F(RecapLibrary, BundleExportAsksForALocationAppendsTheExtensionAndRepeatImportFindsEverything) {
  addSession("One");
  addSession("Two");
  addSession("Three");
  auto series = store.allSeries().front();

  answer = dir.file("export.json").toStdString();
  holdWorker();
  model().exportBundle(series);
  EXPECT_EQ(model().job(), "Exporting “export.json.quorvella”…");
  releaseWorker();
  settle();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].title, "Export .quorvella bundle");
  EXPECT_EQ(requests[0].proposedName, "My talks.quorvella");
  EXPECT_EQ(model().message(), "Saved export.json.quorvella");
  ASSERT_EQ(revealed.size(), 1u);
  EXPECT_TRUE(QFile::exists(dir.file("export.json.quorvella/bundle.json")));
  EXPECT_EQ(model().revision(), 0);  // exports change nothing in the store

  answer = dir.file("export.json.quorvella").toStdString();
  holdWorker();
  model().importWithPanel();
  EXPECT_EQ(model().job(), "Importing “export.json.quorvella”…");
  releaseWorker();
  settle();
  EXPECT_EQ(requests.back().title, "Import a .quorvella bundle or session.json");
  EXPECT_EQ(model().message(), "Imported 0 sessions, 3 already here.");
  EXPECT_EQ(model().revision(), 1);

  // Cancelling changes nothing and says nothing.
  model().setMessage(std::nullopt);
  answer.reset();
  model().importWithPanel();
  model().exportBundle(series);
  EXPECT_FALSE(model().message());
  EXPECT_EQ(model().revision(), 1);
}

// The store is copied once the location is chosen, not while the save panel is shown: what the
// talk logged meanwhile is in the bundle, and a talk deleted meanwhile is not exported as empty.
TEST_F(RecapLibrary, BundleExportCopiesTheStoreAfterTheLocationIsChosen) {
  auto session = addSession("One");
  auto series = store.allSeries().front();
  whilePanelShown = [&] {
    store.append(*session, entry(1, "segment", R"({"text":"said while the panel was open"})"));
    store.save();
  };
  answer = dir.file("late").toStdString();
  model().exportBundle(series);
  settle();
  ASSERT_EQ(model().message(), "Saved late.quorvella");
  QFile written(dir.file("late.quorvella/bundle.json"));
  ASSERT_TRUE(written.open(QIODevice::ReadOnly));
  const json::Json bundle = json::Json::parse(written.readAll().toStdString());
  EXPECT_EQ(bundle["series"][0]["events"][0]["sessions"][0]["log"].size(), 1u);

  whilePanelShown = [&] {
    store.remove(session);
    store.save();
  };
  answer = dir.file("gone").toStdString();
  model().exportBundle(session);
  EXPECT_FALSE(model().job());
  EXPECT_EQ(model().message(), "Bundle export failed: it was deleted while the location was chosen.");
  EXPECT_FALSE(QFile::exists(dir.file("gone.quorvella")));
}

TEST_F(RecapLibrary, ImportFailuresAreReportedAndStillBumpTheRevision) {
  QFile bad(dir.file("bad.json"));
  ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
  bad.write(R"({"format":"quorvella","schemaVersion":2})");
  bad.close();
  model().importBundle(dir.file("bad.json").toStdString());
  settle();
  EXPECT_EQ(model().message(), "Import failed: This bundle uses format version 2; update Quorvella to open it.");
  QDir().mkpath(dir.file("folder"));
  model().importBundle(dir.file("folder").toStdString());
  settle();
  EXPECT_TRUE(model().message()->starts_with("Import failed: "));
  EXPECT_EQ(model().revision(), 2);
  // Without a store: nothing at all.
  withStore = false;
  model().importBundle(dir.file("bad.json").toStdString());
  EXPECT_FALSE(model().job());
  EXPECT_EQ(model().revision(), 2);
}

TEST_F(RecapLibrary, AnImportRunsOffTheMainThreadOneAtATimeAndCancelledInsertsNothing) {
  auto exported = addSession("One");
  auto series = store.allSeries().front();
  answer = dir.file("tour").toStdString();
  model().exportBundle(series);
  settle();
  QFile written(dir.file("tour.quorvella/bundle.json"));
  ASSERT_TRUE(written.open(QIODevice::ReadOnly));
  const QByteArray bundle = written.readAll();
  store.remove(series);
  store.save();
  auto other = addSession("Two");
  const std::int64_t revision = model().revision();

  // A pipe nobody writes yet: the import waits on its worker while this thread goes on.
  const std::string pipe = dir.file("pipe.json").toStdString();
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  model().importBundle(pipe);
  EXPECT_EQ(model().job(), "Importing “pipe.json”…");
  runFor(std::chrono::milliseconds(50));
  answer = dir.file("second").toStdString();
  model().exportBundle(other);
  EXPECT_EQ(model().message(), "An export or import is still running; wait for it or cancel it.");
  EXPECT_FALSE(QFile::exists(dir.file("second.quorvella")));

  model().cancelJob();
  const int fd = ::open(pipe.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, bundle.data(), static_cast<std::size_t>(bundle.size())), bundle.size());
  ::close(fd);
  settle();
  EXPECT_EQ(model().message(), "Import cancelled.");
  EXPECT_EQ(store.session(exported->id()), nullptr);
  EXPECT_EQ(model().revision(), revision);

  // Not cancelled, the same bytes come back in.
  model().importBundle(dir.file("tour.quorvella").toStdString());
  settle();
  EXPECT_EQ(model().message(), "Imported 1 session.");
  ASSERT_NE(store.session(exported->id()), nullptr);
  EXPECT_EQ(store.session(exported->id())->title(), "One");
}

TEST_F(RecapLibrary, ABigImportMergesWhileTheMainThreadTurnsAndACancelMidMergeLeavesTheStoreAsItWas) {
  auto mine = addSession("Mine");
  const std::string bundle = writeBigBundle(60, 250);
  // A timer that fires on every turn of the event loop, noting the turns that find the merge
  // part-way: a merge in one pass leaves none.
  int turnsMidMerge = 0;
  QTimer turn;
  turn.setInterval(0);
  QObject::connect(&turn, &QTimer::timeout, [&] {
    const std::size_t sessions = store.allSessions().size();
    if (sessions > 1 && sessions < 61) ++turnsMidMerge;
  });
  turn.start();

  model().importBundle(bundle);
  ASSERT_TRUE(runUntil([&] { return store.allSessions().size() > 10; }));
  store.append(*mine, LogEntry{0, clock.now(), "segment", "{}", false});  // the live talk goes on
  store.save();
  model().cancelJob();
  settle();
  EXPECT_EQ(model().message(), "Import cancelled.");
  EXPECT_GE(turnsMidMerge, 1);
  EXPECT_EQ(store.allSeries().size(), 1u);
  EXPECT_EQ(store.allEvents().size(), 1u);
  ASSERT_EQ(store.allSessions().size(), 1u);
  EXPECT_EQ(store.logCount(*mine), 1);
  EXPECT_TRUE(runUntil([&] { return !store.hasChanges(); }));  // the save asked meanwhile is made

  turnsMidMerge = 0;
  model().importBundle(bundle);
  settle();
  EXPECT_EQ(model().message(), "Imported 60 sessions.");
  EXPECT_GE(turnsMidMerge, 1);
  EXPECT_EQ(store.allSessions().size(), 61u);
  EXPECT_EQ(store.logCount(*store.allSessions().back()), 250);
  EXPECT_FALSE(store.hasChanges());  // the one save at the end
}

TEST_F(RecapLibrary, TheLiveTalkCannotBeDeletedAndDeletingTheSelectedOneClearsTheSelection) {
  auto kept = addSession("Kept");
  auto other = addSession("Other");
  live = kept;
  model().remove(kept->event());
  EXPECT_EQ(model().message(), "End the live session first.");
  model().remove(kept);
  EXPECT_EQ(store.allSessions().size(), 2u);
  EXPECT_EQ(model().revision(), 0);

  model().setSelected(other->id());
  model().remove(other);
  EXPECT_FALSE(model().selected());
  EXPECT_EQ(model().revision(), 1);
  live = nullptr;
  model().setSelected(kept->id());
  model().remove(kept->event());
  EXPECT_TRUE(store.allSessions().empty());
  EXPECT_EQ(model().selected(), kept->id());  // left for the detail to show "Pick a talk"
}

TEST_F(RecapLibrary, RetentionChangesApplyAtOnce) {
  auto session = addSession("Q");
  store.append(*session, entry(1, "question", "{}", true));
  session->event()->setDate(at1970(0));
  model().setRetention(session->event(), 7);
  EXPECT_EQ(session->event()->retentionDays(), 7);
  EXPECT_EQ(store.logCount(*session), 0);
  model().setRetention(session->event(), std::nullopt);
  EXPECT_FALSE(session->event()->retentionDays());
  EXPECT_EQ(model().revision(), 2);
}

TEST_F(RecapLibrary, RunAgainLoadsTitleLanguagesAndPlanUnlessLive) {
  auto session = addSession("Keynote");
  TalkTimer plan;
  plan.qaMinutes = 7;
  session->setPlan(plan);
  config.presenterLocale = "en_US";
  model().duplicateAsTemplate(*session);
  EXPECT_EQ(config.title, "Keynote");
  EXPECT_EQ(config.targetLangs, (std::vector<std::string>{"de"}));
  EXPECT_EQ(config.talkPlan.qaMinutes, 7);
  EXPECT_EQ(planChanges, 1);
  EXPECT_EQ(model().message(), "Setup now uses “Keynote”. Go live when ready.");

  // Only the presenter's language: the targets stay.
  session->setLanguages({"en"});
  config.targetLangs = {"fr"};
  model().duplicateAsTemplate(*session);
  EXPECT_EQ(config.targetLangs, (std::vector<std::string>{"fr"}));

  live = session;
  config.title = "Else";
  model().duplicateAsTemplate(*session);
  EXPECT_EQ(config.title, "Else");
}

TEST_F(RecapLibrary, FolderNamesAndTheExportRoot) {
  PinnedZone zone("UTC");
  auto session = Session::make("Hello: world", "", "", {}, nullptr);
  session->setStartedAt(at1970(1770109500));
  EXPECT_EQ(model().folderName(*session), "2026-02-03 0905 Hello- world");
  EXPECT_TRUE(model().exportsRoot().ends_with("/Quorvella/Exports"));
  RecapSettings settings = model().settings();
  settings.exportDir = "/tmp/exports";
  model().setSettings(settings);
  EXPECT_EQ(model().exportsRoot(), "/tmp/exports");
  // Saved, and read back by a new model.
  EXPECT_EQ(RecapSettings::load(defaults, std::nullopt).exportDir, "/tmp/exports");
  EXPECT_EQ(RecapSettings::load(defaults, std::string("auto")).defaultRelease, RecapRelease::autoRelease);
}

TEST(DetachedTalks, TheLogsAreReadOnTheWorkerFromTheStoreAsItWasWhenTheCopyWasTaken) {
  namespace QB = QuorvellaBundle;
  TempDir dir;
  EventStore store(false, dir.file("events.store").toStdString(), false);
  auto series = Series::make("Tour", at1970(100));
  auto event = Event::make("Spring", at1970(200), series);
  std::vector<std::shared_ptr<Session>> talks;
  for (int i = 0; i < 3; ++i) {
    talks.push_back(Session::make("Talk " + std::to_string(i), "Pat", "room", {"en"}, event));
    talks.back()->setStartedAt(at1970(300 + i));
    store.insert(talks.back());
    for (int j = 0; j < 4; ++j) store.append(*talks.back(), entry(400 + j, "segment", R"({"id":)" + std::to_string(j) + "}"));
  }
  store.save();
  store.append(*talks[0], entry(500, "question", R"({"id":"q"})", true));  // not saved yet: in the copy too
  json::Json expected;
  to_json(expected, QB::document(*series, at1970(900)));

  DetachedTalks copy = DetachedTalks::of(*series, &store);
  for (const auto& log : copy.logs) EXPECT_TRUE(log.empty());  // nothing read on this thread
  // What changes once the copy is taken stays out of it.
  store.append(*talks[1], entry(600, "segment", "{}"));
  store.remove(talks[2]);
  store.save();

  json::Json built;
  std::thread worker([&] {
    EventStore own(true, std::nullopt, false);
    ASSERT_TRUE(copy.insertInto(own));
    to_json(built, QB::document(*copy.series, at1970(900)));
  });
  worker.join();
  auto withoutTime = [](json::Json document) {
    document.erase("exportedAt");
    return document;
  };
  EXPECT_EQ(withoutTime(built), withoutTime(expected));
  EXPECT_EQ(built["series"][0]["events"][0]["sessions"].size(), 3u);
  EXPECT_EQ(built["series"][0]["events"][0]["sessions"][0]["log"].size(), 5u);
}

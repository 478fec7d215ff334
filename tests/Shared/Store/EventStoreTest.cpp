// The session store on real SQLite files: objects and their relationships, saving (explicit and
// automatic), today's event, ending a talk, cascades, rollback, and a writer killed mid-talk.

#include <QFileInfo>
#include <QProcess>
#include <csignal>
#include <sqlite3.h>

#include "Shared/EventStore.h"
#include "StoreTestSupport.h"
#include "support/EventLoop.h"
#include "support/TempDir.h"

using namespace qv;
using namespace qv::test;

namespace {

std::int64_t rows(const std::string& path, const char* table) {
  sqlite3* db = nullptr;
  sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  sqlite3_stmt* stmt = nullptr;
  const std::string sql = std::string("SELECT count(*) FROM ") + table;
  sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr);
  std::int64_t n = -1;
  if (sqlite3_step(stmt) == SQLITE_ROW) n = sqlite3_column_int64(stmt, 0);
  sqlite3_finalize(stmt);
  sqlite3_close(db);
  return n;
}

}  // namespace

TEST(EventStore, FirstGoLiveWritesSeriesEventAndSessionInOneSaveAndAnotherStoreReadsThem) {
  PinnedZone zone("Europe/Berlin");
  TempDir dir;
  const std::string path = dir.file("Quorvella/events.store").toStdString();
  const Instant now = at1970(1772700000);  // 2026-03-05 08:40 UTC
  Uuid sessionId;
  {
    EventStore store(false, path, false);
    auto event = store.todaysEvent(now);
    auto session = Session::make("Launch", "Pat", "room-1", {"en", "de"}, event);
    session->setStartedAt(now);
    store.insert(session);
    EXPECT_EQ(rows(path, "sessions"), 0);  // nothing committed before the save
    store.save();
    sessionId = session->id();
    EXPECT_EQ(event->name(), "Mar 5, 2026");
    EXPECT_EQ(event->series()->name(), "My talks");
    EXPECT_EQ(rows(path, "series"), 1);
    EXPECT_EQ(rows(path, "events"), 1);
    EXPECT_EQ(rows(path, "sessions"), 1);
  }
  EventStore again(false, path, false);
  auto session = again.session(sessionId);
  ASSERT_TRUE(session);
  EXPECT_EQ(session->title(), "Launch");
  EXPECT_EQ(session->languages(), (std::vector<std::string>{"en", "de"}));
  EXPECT_EQ(session->recapRelease(), "review");
  EXPECT_EQ(session->startedAt(), now);
  ASSERT_TRUE(session->event());
  EXPECT_EQ(session->event()->sessions().size(), 1u);
  EXPECT_EQ(session->event()->series()->events().size(), 1u);
  EXPECT_FALSE(again.session(Uuid::random()));
}

TEST(EventStore, TodaysEventFollowsTheLocalCalendarDay) {
  PinnedZone zone("America/New_York");
  EventStore store(true, std::nullopt, false);
  // 2026-03-08 is the day clocks go forward in New York: 23 hours long.
  const Instant dayStart = at1970(1772946000);  // 2026-03-08 00:00 EST
  const Instant nextStart = at1970(1773028800);  // 2026-03-09 00:00 EDT
  auto first = store.todaysEvent(dayStart);
  EXPECT_EQ(first->name(), "Mar 8, 2026");
  EXPECT_EQ(store.todaysEvent(addSeconds(nextStart, -1)), first);
  auto next = store.todaysEvent(nextStart);
  EXPECT_NE(next, first);
  EXPECT_EQ(next->name(), "Mar 9, 2026");
  EXPECT_EQ(next->series(), first->series());

  // A renamed default series is no longer the default one.
  first->series()->setName("Conference");
  auto fresh = store.todaysEvent(nextStart);
  EXPECT_NE(fresh, next);
  EXPECT_EQ(fresh->series()->name(), "My talks");
  EXPECT_EQ(store.allSeries().size(), 2u);
}

TEST(EventStore, EndStoresTheEndAndStatisticsAndJsonPropertiesReadBadBytesAsAbsent) {
  EventStore store(true, std::nullopt, false);
  auto session = Session::make("T", "P", "s", {"en"}, store.todaysEvent(systemNow()));
  store.insert(session);
  SessionAggregates stats{12, {{"en", 7}, {"de", 5}}, 3, 40, std::map<std::string, std::int64_t>{{"applause", 2}}};
  store.end(*session, stats, at1970(1000));
  EXPECT_EQ(session->endedAt(), at1970(1000));
  EXPECT_EQ(session->aggregates(), stats);
  EXPECT_FALSE(store.hasChanges());
  store.end(*session, SessionAggregates{}, at1970(2000));
  EXPECT_EQ(session->endedAt(), at1970(2000));
  EXPECT_EQ(session->aggregates(), SessionAggregates{});

  session->setRecapJSON(std::string("not a recap"));
  EXPECT_FALSE(session->recap());
  RecapArtifact artifact{"extractive", RecapArtifact::Status::draft, {{"en", "Hi"}}, at1970(1500), {}, {}, {}};
  session->setRecap(artifact);
  EXPECT_EQ(session->recap(), artifact);
  session->setRecap(std::nullopt);
  EXPECT_FALSE(session->recapJSON());
}

TEST(EventStore, DeletingAnEventLeavesNoRowOfItAndDeletingASessionKeepsItsEvent) {
  TempDir dir;
  const std::string path = dir.file("events.store").toStdString();
  EventStore store(false, path, false);
  auto event = store.todaysEvent(systemNow());
  auto a = Session::make("A", "", "", {}, event);
  auto b = Session::make("B", "", "", {}, event);
  store.insert(a);
  store.insert(b);
  store.append(*a, entry(1, "segment", "{}"));
  store.append(*b, entry(2, "question", "{}", true));
  store.save();

  store.remove(b);
  store.save();
  EXPECT_TRUE(b->isDeleted());
  EXPECT_EQ(event->sessions().size(), 1u);
  EXPECT_EQ(rows(path, "log"), 1);

  store.remove(event);
  store.save();
  EXPECT_TRUE(a->isDeleted());
  EXPECT_FALSE(event->series());
  EXPECT_TRUE(store.allSeries().at(0)->events().empty());
  EXPECT_EQ(rows(path, "events"), 0);
  EXPECT_EQ(rows(path, "sessions"), 0);
  EXPECT_EQ(rows(path, "log"), 0);
  EXPECT_EQ(rows(path, "series"), 1);
  EXPECT_TRUE(store.allSessions().empty());
}

TEST(EventStore, RelationshipEndsMoveTogether) {
  EventStore store(true, std::nullopt, false);
  auto s1 = Series::make("One");
  auto s2 = Series::make("Two");
  auto event = Event::make("E", systemNow(), s1);
  store.insert(event);  // takes its series along
  EXPECT_TRUE(s1->isInserted());
  event->setSeries(s2);
  EXPECT_TRUE(s1->events().empty());
  ASSERT_EQ(s2->events().size(), 1u);
  EXPECT_TRUE(s2->isInserted());
  auto session = Session::make("T", "", "", {}, nullptr);
  store.insert(session);
  session->setEvent(event);
  EXPECT_EQ(event->sessions().size(), 1u);
  store.save();
}

TEST(EventStore, ChangesNotSavedExplicitlyReachTheFileWithinASecond) {
  TempDir dir;
  const std::string path = dir.file("events.store").toStdString();
  EventStore store(false, path, false);
  auto session = Session::make("T", "", "", {}, store.todaysEvent(systemNow()));
  store.insert(session);
  store.save();
  store.append(*session, entry(1, "segment", "{}"));
  EXPECT_EQ(rows(path, "log"), 0);
  EXPECT_TRUE(runUntil([&] { return rows(path, "log") == 1; }, std::chrono::milliseconds(1500)));
  EXPECT_FALSE(store.hasChanges());
}

TEST(EventStore, AFailedSaveRolledBackRemovesWhatWasInsertedSinceTheLastSave) {
  EventStore store(true, std::nullopt, false);
  auto kept = Session::make("Kept", "", "", {}, store.todaysEvent(systemNow()));
  store.insert(kept);
  store.save();
  auto event = store.todaysEvent(systemNow());
  auto session = Session::make("New", "", "", {}, event);
  store.insert(session);
  store.beforeCommit = [] { throw StoreError("disk full"); };
  EXPECT_THROW(store.save(), StoreError);
  store.rollback();
  store.beforeCommit = nullptr;
  EXPECT_FALSE(session->isInserted());
  EXPECT_EQ(store.allSessions().size(), 1u);
  EXPECT_EQ(event->sessions().size(), 1u);
  store.save();
}

TEST(EventStore, HeldSavesWaitForTheLastHoldThenWhatWasAskedIsSaved) {
  TempDir dir;
  const std::string path = dir.file("events.store").toStdString();
  EventStore store(false, path, false);
  auto session = Session::make("T", "", "", {}, store.todaysEvent(systemNow()));
  store.insert(session);
  store.save();
  int changes = 0;
  QObject::connect(&store, &EventStore::changed, [&] { ++changes; });
  runFor(std::chrono::milliseconds(10));
  changes = 0;
  const qint64 fileBefore = QFileInfo(QString::fromStdString(path)).size();
  EventStore::SaveHold hold = store.holdSaves(nullptr);
  store.append(*session, entry(1, "segment", std::string(20000, 'x')));
  store.save();
  runFor(std::chrono::milliseconds(1300));  // past the automatic save
  EXPECT_EQ(rows(path, "log"), 0);
  EXPECT_TRUE(store.hasChanges());
  EXPECT_EQ(changes, 0);  // the views hear of held work once it ends
  hold.save();  // the holder's own commit goes through
  EXPECT_EQ(rows(path, "log"), 1);
  // ... and is copied from the write-ahead log into the store file on another thread.
  EXPECT_TRUE(runUntil([&] { return QFileInfo(QString::fromStdString(path)).size() >= fileBefore + 20000; }));

  store.append(*session, entry(2, "segment", "{}"));
  store.save();
  EXPECT_EQ(rows(path, "log"), 1);
  hold.release();
  EXPECT_TRUE(runUntil([&] { return rows(path, "log") == 2; }, std::chrono::seconds(5)));
  EXPECT_FALSE(store.hasChanges());
  EXPECT_EQ(changes, 1);
}

TEST(EventStore, EntriesLoggedBeforeTheWriterIsKilledAreOnDisk) {
  TempDir dir;
  const QString path = dir.file("events.store");
  QProcess child;
  child.start(QV_STORE_WRITER_BIN, {path});
  ASSERT_TRUE(child.waitForStarted(10000));
  ASSERT_TRUE(runUntil([&] { return child.canReadLine() || child.state() != QProcess::Running; },
                       std::chrono::seconds(20)));
  EXPECT_EQ(child.readLine().trimmed(), "logged");
  runFor(std::chrono::seconds(2));
  ::kill(static_cast<pid_t>(child.processId()), SIGKILL);
  child.waitForFinished(5000);
  EventStore store(false, path.toStdString(), false);
  ASSERT_EQ(store.allSessions().size(), 1u);
  EXPECT_EQ(store.timedTranscript(*store.allSessions().front()).size(), 3u);
}

TEST(EventStore, InMemoryStoreMakesNoFolderAndKeepsNothing) {
  {
    EventStore store(true, std::nullopt, false);
    store.insert(Session::make("T", "", "", {}, store.todaysEvent(systemNow())));
    store.save();
  }
  EventStore again(true, std::nullopt, false);
  EXPECT_TRUE(again.allSessions().empty());
}

TEST(EventStore, OpeningWhatIsNotAStoreThrows) {
  TempDir dir;
  const QString path = dir.file("events.store");
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(QByteArray(4096, 'x'));
  file.close();
  EXPECT_THROW(EventStore(false, path.toStdString(), false), StoreError);
}

// The session store on real SQLite files: objects and their relationships, saving (explicit and
// automatic), today's event, ending a talk, cascades, rollback, and a writer killed mid-talk.

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <csignal>
#include <cstdio>
#include <sqlite3.h>

#include "Shared/EventStore.h"
#include "Shared/QuorvellaBundle.h"
#include "StoreTestSupport.h"
#include "support/EventLoop.h"
#include "support/TempDir.h"

using namespace qv;
using namespace qv::test;

namespace {

// Counts through a read-only connection of its own, so it sees what is committed to the file and
// not what a store still holds in memory. A table that can't be read gives -1: the statement stays
// null, stepping it returns no row, and n keeps its first value. An expected 0 therefore also
// proves that the table exists.
std::int64_t rows(const std::string& path, const char* table) {
  sqlite3* db = nullptr;
  sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  sqlite3_stmt* stmt = nullptr;
  // A table name can't be bound as a parameter, so it is joined into the text; callers pass fixed
  // names.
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
  // The event is named after the local date, so the zone has to be fixed for the expected name to
  // hold on every machine.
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
    // Reading 0 and not -1 also shows that opening the store already made the tables.
    EXPECT_EQ(rows(path, "sessions"), 0);  // nothing committed before the save
    store.save();
    sessionId = session->id();
    EXPECT_EQ(event->name(), "Mar 5, 2026");
    EXPECT_EQ(event->series()->name(), "My talks");
    EXPECT_EQ(rows(path, "series"), 1);
    EXPECT_EQ(rows(path, "events"), 1);
    EXPECT_EQ(rows(path, "sessions"), 1);
  }
  // The first store is closed by now, so what follows is read from the file and not from objects
  // still in memory.
  EventStore again(false, path, false);
  auto session = again.session(sessionId);
  ASSERT_TRUE(session);
  EXPECT_EQ(session->title(), "Launch");
  EXPECT_EQ(session->languages(), (std::vector<std::string>{"en", "de"}));
  // The test never sets this; it is the value a new session starts with.
  EXPECT_EQ(session->recapRelease(), "review");
  EXPECT_EQ(session->startedAt(), now);
  ASSERT_TRUE(session->event());
  // The links are rebuilt in both directions: from the session up to its event, and from the event
  // down to its sessions.
  EXPECT_EQ(session->event()->sessions().size(), 1u);
  EXPECT_EQ(session->event()->series()->events().size(), 1u);
  EXPECT_FALSE(again.session(Uuid::random()));
}

TEST(EventStore, TodaysEventFollowsTheLocalCalendarDay) {
  PinnedZone zone("America/New_York");
  EventStore store(true, std::nullopt, false);
  // 2026-03-08 is the day clocks go forward in New York: 23 hours long.
  const Instant dayStart = at1970(1772946000);  // 2026-03-08 00:00 EST
  // 82,800 seconds after dayStart. A day reckoned as 86,400 seconds would end an hour later, at
  // 01:00 on Mar 9, and the call at nextStart would wrongly get the event of Mar 8.
  const Instant nextStart = at1970(1773028800);  // 2026-03-09 00:00 EDT
  auto first = store.todaysEvent(dayStart);
  EXPECT_EQ(first->name(), "Mar 8, 2026");
  // Compares pointers: the last second of the day gives the same object, not an equal copy.
  EXPECT_EQ(store.todaysEvent(addSeconds(nextStart, -1)), first);
  auto next = store.todaysEvent(nextStart);
  EXPECT_NE(next, first);
  EXPECT_EQ(next->name(), "Mar 9, 2026");
  EXPECT_EQ(next->series(), first->series());

  // A renamed default series is no longer the default one.
  first->series()->setName("Conference");
  // Same instant as for next, yet a new event: the one for Mar 9 now sits under "Conference", and
  // today's event is looked for only under a series with the default name.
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
  // No save() was called here, so end() saves by itself.
  EXPECT_FALSE(store.hasChanges());
  // Ending a talk that has already ended replaces both the time and the statistics.
  store.end(*session, SessionAggregates{}, at1970(2000));
  EXPECT_EQ(session->endedAt(), at1970(2000));
  EXPECT_EQ(session->aggregates(), SessionAggregates{});

  // The raw setter takes any text; decoding happens on reading, where text that is no recap gives
  // nothing instead of throwing.
  session->setRecapJSON(std::string("not a recap"));
  EXPECT_FALSE(session->recap());
  RecapArtifact artifact{"extractive", RecapArtifact::Status::draft, {{"en", "Hi"}}, at1970(1500), {}, {}, {}, {}, {}, {}};
  session->setRecap(artifact);
  EXPECT_EQ(session->recap(), artifact);
  // Clearing the recap clears the stored text as well, so no JSON null is left in its place.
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

  // The log started with one entry for each session. Removing this session takes its question
  // along, which leaves the single row counted below.
  store.remove(b);
  store.save();
  EXPECT_TRUE(b->isDeleted());
  EXPECT_EQ(event->sessions().size(), 1u);
  EXPECT_EQ(rows(path, "log"), 1);

  // Removal runs downwards only: the session and its log go with the event, while the series above
  // stays, now empty. The save has to come before the counts, because rows() reads the file.
  store.remove(event);
  store.save();
  EXPECT_TRUE(a->isDeleted());
  // The caller still holds the removed event, so its link to the series must be cleared too.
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
  // One call changes both series' lists, and since the event is already in the store, it brings
  // the new series in with it.
  event->setSeries(s2);
  EXPECT_TRUE(s1->events().empty());
  ASSERT_EQ(s2->events().size(), 1u);
  EXPECT_TRUE(s2->isInserted());
  // A session may enter the store without an event and be given one later; setting it also fills
  // the event's own list.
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
  // Holds because the event loop has not run since the append, so no automatic save can have
  // happened yet.
  EXPECT_EQ(rows(path, "log"), 0);
  // Runs the event loop, which the automatic save needs, and allows half a second beyond the
  // promised second.
  EXPECT_TRUE(runUntil([&] { return rows(path, "log") == 1; }, std::chrono::milliseconds(1500)));
  EXPECT_FALSE(store.hasChanges());
}

TEST(EventStore, AFailedSaveRolledBackRemovesWhatWasInsertedSinceTheLastSave) {
  EventStore store(true, std::nullopt, false);
  auto kept = Session::make("Kept", "", "", {}, store.todaysEvent(systemNow()));
  store.insert(kept);
  store.save();
  // Gives back the event saved with "Kept", so the rollback has to take the new session out of an
  // event that itself stays.
  auto event = store.todaysEvent(systemNow());
  auto session = Session::make("New", "", "", {}, event);
  store.insert(session);
  // Makes the save fail just before its commit, after the changes were prepared.
  store.beforeCommit = [] { throw StoreError("disk full"); };
  EXPECT_THROW(store.save(), StoreError);
  store.rollback();
  // The hook stays set until it is cleared; otherwise the last save, which shows that the store
  // works again after a rollback, would throw too.
  store.beforeCommit = nullptr;
  EXPECT_FALSE(session->isInserted());
  EXPECT_EQ(store.allSessions().size(), 1u);
  EXPECT_EQ(event->sessions().size(), 1u);
  store.save();
}

TEST(EventStore, PendingWorkIsSavedWithEveryoneElsesButCountsOnlyOnceKeptAndNeitherRollsBackTheOther) {
  TempDir dir;
  const std::string path = dir.file("events.store").toStdString();
  EventStore store(false, path, false);
  auto mine = Session::make("Mine", "", "", {}, store.todaysEvent(systemNow()));
  store.insert(mine);
  store.save();
  int changes = 0;
  QObject::connect(&store, &EventStore::changed, [&] { ++changes; });
  // Lets the notices of the first save arrive before the counter is set back, so that later counts
  // belong to the work alone.
  runFor(std::chrono::milliseconds(10));
  changes = 0;

  EventStore::PendingWork work = store.beginWork(nullptr);
  auto series = Series::make("Imported");
  auto imported = Session::make("Imported talk", "", "", {}, Event::make("Day", at1970(0), series));
  {
    // What is inserted or appended while the scope lives belongs to the work. It ends before the
    // save, so that later changes count as everyone else's.
    EventStore::PendingWork::Scope scope = work.scope();
    store.insert(imported);
    store.append(*imported, entry(1, "segment", "{}"));
  }
  store.save();
  EXPECT_EQ(rows(path, "sessions"), 2);  // in the file, yet pending:
  // Counts of series, events, sessions and log entries that an opening would keep. rows() sees
  // both sessions in the file, but the imported one is still marked pending and so does not count.
  EXPECT_EQ(nextStart(path), (std::vector<std::size_t>{1, 1, 1, 0}));

  // Everyone else's saves commit as ever, automatic ones too.
  store.append(*mine, entry(2, "segment", "{}"));
  store.save();
  store.append(*mine, entry(3, "segment", "{}"));
  EXPECT_TRUE(runUntil([&] { return !store.hasChanges(); }, std::chrono::seconds(5)));
  EXPECT_EQ(nextStart(path), (std::vector<std::size_t>{1, 1, 1, 2}));
  // Another's rollback takes out only its own; the work's taking out of its own leaves others'.
  auto lost = Session::make("Lost", "", "", {}, mine->event());
  store.insert(lost);
  store.rollback();
  EXPECT_FALSE(lost->isInserted());
  EXPECT_TRUE(imported->isInserted());
  EXPECT_EQ(store.logCount(*imported), 1);
  EXPECT_EQ(changes, 0);  // the views hear of work under way once it ends

  // Keeping takes effect in the file at once, without another save. The work's series, event,
  // session and entry join the rest, so the log goes from 2 to 2 + 1 = 3.
  work.keep();
  EXPECT_EQ(nextStart(path), (std::vector<std::size_t>{2, 2, 2, 3}));
  // Only the end of the work lets the held-back notice out, and a single one covers all of it.
  work.release();
  EXPECT_TRUE(runUntil([&] { return changes == 1; }));
}

TEST(EventStore, UnfinishedWorkIsTakenOutAtTheNextOpeningUnlessAnotherStoreHasTheFileOpen) {
  TempDir dir;
  const std::string path = dir.file("events.store").toStdString();
  auto store = std::make_unique<EventStore>(false, path, false);
  store->insert(Session::make("Mine", "", "", {}, store->todaysEvent(systemNow())));
  // Set by the callback handed to beginWork, which the store calls when it closes while the work
  // is still going on.
  bool closing = false;
  EventStore::PendingWork work = store->beginWork([&] { closing = true; });
  // An event keeps only a weak hold of its series: the test holds them.
  auto tour = Series::make("Tour");
  auto gone = Series::make("Gone");
  auto joined = Event::make("Joined", at1970(0), tour);
  auto empty = Event::make("Empty", at1970(0), gone);
  {
    EventStore::PendingWork::Scope scope = work.scope();
    auto imported = Session::make("Imported", "", "", {}, joined);
    store->insert(imported);
    // An event without sessions. Nothing outside the work uses it, so it and "Gone" must both
    // disappear at the next opening.
    store->insert(empty);
    store->append(*imported, entry(1, "segment", "{}"));
    store->append(*imported, entry(2, "question", "{}", true));
  }
  // A talk of its own joins an event the work made: that event and its series stay.
  auto live = Session::make("Live", "", "", {}, joined);
  store->insert(live);
  store->append(*live, entry(3, "segment", "{}"));
  store->save();
  {
    // Sees all three talks, the pending one included. If this opening cleaned up, it would pull
    // rows from under the store that is still importing.
    EventStore other(false, path, false);  // the file is open: nothing of it is left over
    EXPECT_EQ(other.allSessions().size(), 3u);
  }
  EXPECT_TRUE(work.active());
  // The work object outlives its store, so closing has to make it inactive and not leave it
  // pointing at a store that is gone.
  store.reset();  // closed with the work under way
  EXPECT_TRUE(closing);
  EXPECT_FALSE(work.active());

  EventStore again(false, path, false);
  std::vector<std::string> sessions, events, series;
  for (const auto& s : again.allSessions()) sessions.push_back(s->title());
  for (const auto& e : again.allEvents()) events.push_back(e->name());
  for (const auto& s : again.allSeries()) series.push_back(s->name());
  EXPECT_EQ(sessions, (std::vector<std::string>{"Mine", "Live"}));
  // Today's event is named after the current date, so only the number of events and the last name
  // are compared.
  EXPECT_EQ(events.size(), 2u);
  EXPECT_EQ(events.back(), "Joined");
  EXPECT_EQ(series, (std::vector<std::string>{"My talks", "Tour"}));
  // The entry of "Live" remains; both entries of the imported talk went with it.
  EXPECT_EQ(rows(path, "log"), 1);
  EXPECT_EQ(rows(path, "pending"), 0);
}

TEST(EventStore, ALargeSaveIsCopiedIntoTheStoreFileByTheStoresOwnThread) {
  TempDir dir;
  const std::string path = dir.file("events.store").toStdString();
  EventStore store(false, path, false);
  auto session = Session::make("T", "", "", {}, store.todaysEvent(systemNow()));
  store.insert(session);
  store.save();
  // With a write-ahead log, a commit first lands in the "-wal" file, and the store file grows only
  // when the log is copied into it. Its size therefore shows whether the copy was made.
  const qint64 fileBefore = QFileInfo(QString::fromStdString(path)).size();
  for (int i = 0; i < 100; ++i) store.append(*session, entry(i, "segment", std::string(60000, 'x')));
  store.save();  // about 6 MB: past the write-ahead log's copy size
  // 100 entries of 60,000 bytes make 6,000,000 bytes of payload alone, so this size is reached
  // only once the entries have been copied.
  EXPECT_TRUE(runUntil([&] { return QFileInfo(QString::fromStdString(path)).size() >= fileBefore + 6000000; },
                       std::chrono::seconds(20)));
  // The store goes on writing meanwhile and closes at once.
  store.append(*session, entry(101, "segment", "{}"));
  store.save();
  EXPECT_EQ(rows(path, "log"), 101);
}

// The store's own thread can't open the store file (here: it was moved away under the open
// store, its write-ahead log left in place): the copy is made at the commit, as SQLite's own
// checkpoint would, and the log does not grow with every save.
TEST(EventStore, TheLogIsCopiedAtTheCommitWhenTheCopyThreadCannotOpenTheStore) {
  TempDir dir;
  const std::string path = dir.file("events.store").toStdString();
  const std::string moved = dir.file("moved.store").toStdString();
  EventStore store(false, path, false);
  auto session = Session::make("T", "", "", {}, store.todaysEvent(systemNow()));
  store.insert(session);
  store.save();
  // A rename does not disturb files that are already open: the store goes on writing to the moved
  // file, while anyone opening the old path finds nothing there.
  ASSERT_EQ(std::rename(path.c_str(), moved.c_str()), 0);
  testing::internal::CaptureStderr();
  for (int round = 0; round < 4; ++round) {
    for (int i = 0; i < 100; ++i) store.append(*session, entry(i, "segment", std::string(60000, 'x')));
    store.save();  // about 6 MB a round: past the write-ahead log's copy size each time
    // Gives the copy thread time to try and fail between rounds.
    runFor(std::chrono::milliseconds(200));
  }
  const std::string logged = testing::internal::GetCapturedStderr();
  EXPECT_NE(logged.find("the checkpoint thread couldn't open the store"), std::string::npos) << logged;
  // Four rounds carry 24,000,000 bytes of payload, so at least three of them must have been copied
  // to get here.
  EXPECT_GE(QFileInfo(QString::fromStdString(moved)).size(), 20000000) << "the rounds reached the store file";
  // Without any copying the log would hold all four rounds, over 24 MB; written over after each
  // copy, it stays near the size of one.
  EXPECT_LT(QFileInfo(QString::fromStdString(path + "-wal")).size(), 16000000) << "the log is written over, not grown";
}

TEST(EventStore, EntriesLoggedBeforeTheWriterIsKilledAreOnDisk) {
  TempDir dir;
  const QString path = dir.file("events.store");
  QProcess child;
  child.start(QV_STORE_WRITER_BIN, {path});
  ASSERT_TRUE(child.waitForStarted(10000));
  // Also stops waiting when the child exits, so a writer that fails to start its work is noticed
  // at once and not after 20 seconds.
  ASSERT_TRUE(runUntil([&] { return child.canReadLine() || child.state() != QProcess::Running; },
                       std::chrono::seconds(20)));
  EXPECT_EQ(child.readLine().trimmed(), "logged");
  // The automatic save is due within a second, so two seconds are enough for it. SIGKILL then
  // leaves the child no chance to save or close anything itself.
  runFor(std::chrono::seconds(2));
  ::kill(static_cast<pid_t>(child.processId()), SIGKILL);
  child.waitForFinished(5000);
  EventStore store(false, path.toStdString(), false);
  ASSERT_EQ(store.allSessions().size(), 1u);
  EXPECT_EQ(store.timedTranscript(*store.allSessions().front()).size(), 3u);
}

TEST(EventStore, AWriterKilledMidImportKeepsItsTalkUpToAboutASecondBeforeAndNoneOfTheImport) {
  namespace QB = QuorvellaBundle;
  TempDir dir;
  const QString path = dir.file("events.store");
  // 4,000 entries: at five rows a turn, a turn every 10 ms, eight seconds of merging at least.
  QB::Document document;
  document.kind = "series";
  QB::SeriesItem& series = document.series.emplace_back();
  series.id = Uuid::random();
  series.name = "Tour";
  QB::EventItem& event = series.events.emplace_back();
  event.id = Uuid::random();
  event.name = "Spring";
  for (int i = 0; i < 20; ++i) {
    QB::SessionItem& session = event.sessions.emplace_back();
    session.id = Uuid::random();
    session.title = "Imported " + std::to_string(i);
    for (int j = 0; j < 200; ++j) session.log.push_back(QB::LogItem{QB::Stamp::of(at1970(j)), "segment", false, json::Json{{"id", j}}});
  }
  const QString bundle = dir.file("tour.json");
  // Writing makes a bundle folder, but the child is given a single file, so the JSON is copied out
  // of it. The document is moved from here, so series and event must not be used afterwards.
  QB::write(std::move(document), dir.file("tour.quorvella").toStdString());
  ASSERT_TRUE(QFile::copy(dir.file("tour.quorvella/bundle.json"), bundle));

  QProcess child;
  child.start(QV_STORE_WRITER_BIN, {path, "import", bundle});
  ASSERT_TRUE(child.waitForStarted(10000));
  ASSERT_TRUE(runUntil([&] { return child.canReadLine() || child.state() != QProcess::Running; },
                       std::chrono::seconds(30)));
  const QByteArray line = child.readLine().trimmed();
  ASSERT_TRUE(line.startsWith("importing ")) << line.toStdString();
  // The text before the number is 10 characters long. The number is in milliseconds and is turned
  // into seconds to be compared with entry times below: "importing 5000" gives 5.0.
  const double importStarted = line.mid(10).toDouble() / 1000.0;
  // Half of the eight seconds that the import needs at least, so the kill lands in the middle of
  // it.
  runFor(std::chrono::seconds(4));
  // More than the child's own talk and one imported session. Pending rows count here, which proves
  // that there is something for the next opening to take out.
  EXPECT_GT(rows(path.toStdString(), "sessions"), 2);  // slices of the import are in the file
  ::kill(static_cast<pid_t>(child.processId()), SIGKILL);
  child.waitForFinished(5000);
  // The child did not report the import as done, so the checks below really are about an
  // interrupted one.
  EXPECT_FALSE(child.readAll().contains("imported"));

  // This opening takes out the unfinished import, leaving the killed talk with its one event and
  // series.
  EventStore store(false, path.toStdString(), false);
  ASSERT_EQ(store.allSessions().size(), 1u);
  EXPECT_EQ(store.allSessions()[0]->title(), "Killed talk");
  EXPECT_EQ(store.allSeries().size(), 1u);
  EXPECT_EQ(store.allEvents().size(), 1u);
  const std::vector<TimedSegment> talk = store.timedTranscript(*store.allSessions()[0]);
  ASSERT_FALSE(talk.empty());
  // Saved while the import ran (the kill came four seconds into it), not only before it began.
  EXPECT_GE(secondsSince1970(talk.back().at), importStarted + 1.0);
  EXPECT_EQ(rows(path.toStdString(), "pending"), 0);
}

TEST(EventStore, InMemoryStoreMakesNoFolderAndKeepsNothing) {
  {
    EventStore store(true, std::nullopt, false);
    store.insert(Session::make("T", "", "", {}, store.todaysEvent(systemNow())));
    store.save();
  }
  // Two in-memory stores share nothing, even within one process.
  EventStore again(true, std::nullopt, false);
  EXPECT_TRUE(again.allSessions().empty());
}

TEST(EventStore, OpeningWhatIsNotAStoreThrows) {
  TempDir dir;
  const QString path = dir.file("events.store");
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  // The content matters: SQLite takes an empty file for a new database, so only bytes that are not
  // its header make the opening fail.
  file.write(QByteArray(4096, 'x'));
  file.close();
  EXPECT_THROW(EventStore(false, path.toStdString(), false), StoreError);
}

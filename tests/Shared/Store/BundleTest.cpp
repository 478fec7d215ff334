// The export bundle on real folders: the document's form, export and import round trips, the
// stored-JSON rule, reading errors, safe names and replacing a bundle.

#include <QDir>
#include <QFile>
#include <algorithm>
#include <filesystem>

#include "Shared/QuorvellaBundle.h"
#include "StoreTestSupport.h"
#include "support/EventLoop.h"
#include "support/TempDir.h"

using namespace qv;
using namespace qv::test;
namespace QB = qv::QuorvellaBundle;

namespace {

QByteArray readAll(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return file.readAll();
}

// A series of one event with three sessions, one of them with a log of every kind.
std::shared_ptr<Series> fillStore(EventStore& store) {
  auto series = Series::make("Conference", at1970(1000));
  series->setBrandingJSON(std::string(R"({ "accent" : "#112233" })"));
  auto event = Event::make("Day one", at1970(2000), series);
  event->setRetentionDays(30);
  for (int i = 0; i < 3; ++i) {
    auto session = Session::make("Talk " + std::to_string(i), "Pat", "room", {"en", "de"}, event);
    if (i < 2) session->setStartedAt(at1970(3000 + i));
    store.insert(session);
    if (i == 0) {
      session->setEndedAt(at1970(4000));
      session->setAggregatesJSON(encodePayload(SessionAggregates{5, {{"en", 5}}, 1, 2, std::nullopt}));
      store.append(*session, entry(3001, "segment", encodePayload(SegmentRecord{177000000012, "Hello", {{"de", "Hallo"}}, {}, {}})));
      QuestionFull q;
      q.id = "q1";
      q.original = "Why?";
      q.originalLang = "en";
      q.answered = true;
      q.createdAt = 3002000;
      store.append(*session, entry(3002, "question", encodePayload(q), true));
      store.append(*session, entry(3003, "consent", std::string(1, '\xFF'), true));
      store.append(*session, entry(3004, "poll", "", false));
    }
  }
  store.save();
  return series;
}

json::Json withoutExportTime(const QB::Document& document) {
  json::Json j;
  to_json(j, document);
  j.erase("exportedAt");
  return j;
}

// What the next start would find in the store file.
std::vector<std::size_t> committed(const std::string& path) { return nextStart(path); }

// A store file holding one talk of its own, "Mine", saved.
struct TargetFile {
  TempDir dir;
  std::string path = dir.file("events.store").toStdString();
  std::unique_ptr<EventStore> store = std::make_unique<EventStore>(false, path, false);
  std::shared_ptr<Session> mine = [this] {
    auto session = Session::make("Mine", "", "", {}, store->todaysEvent(at1970(5000)));
    store->insert(session);
    store->save();
    return session;
  }();
};

}  // namespace

TEST(Bundle, SessionDocumentFileListsItsKeysSortedWithAnEmptyAssetsFolder) {
  EventStore store(true, std::nullopt, false);
  auto series = fillStore(store);
  auto session = series->events()[0]->sessions()[0];
  TempDir dir;
  const QString folder = dir.file("Talk.quorvella");
  QB::write(QB::document(*session, &store), folder.toStdString());
  EXPECT_TRUE(QDir(folder + "/assets").exists());
  EXPECT_TRUE(QDir(folder + "/assets").isEmpty());
  const QByteArray text = readAll(folder + "/bundle.json");
  std::vector<qsizetype> at;
  for (const char* key : {"\"exportedAt\"", "\"format\"", "\"kind\"", "\"readable\"", "\"schemaVersion\"", "\"series\""}) {
    at.push_back(text.indexOf(key));
    EXPECT_GE(at.back(), 0) << key;
  }
  EXPECT_TRUE(std::is_sorted(at.begin(), at.end()));
  EXPECT_TRUE(text.contains("{\n"));  // pretty-printed
  // The byte 0xFF is carried as Base64 with its slash unescaped; an empty payload as empty Base64.
  EXPECT_TRUE(text.contains(R"("$base64": "/w==")"));
  EXPECT_TRUE(text.contains(R"("$base64": "")"));

  const QB::Document read = QB::decode(text.toStdString());
  ASSERT_TRUE(read.readable);
  ASSERT_EQ(read.readable->transcript.size(), 1u);
  EXPECT_EQ(read.readable->transcript[0].translations.at("de"), "Hallo");
  ASSERT_EQ(read.readable->questions.size(), 1u);
  EXPECT_EQ(read.readable->questions[0].answeredAt, QB::isoText(at1970(3002)));
  ASSERT_EQ(read.series.size(), 1u);
  ASSERT_EQ(read.series[0].events.size(), 1u);
  EXPECT_EQ(read.series[0].events[0].sessions.size(), 1u);
}

TEST(Bundle, ExportImportIntoAnEmptyStoreAndExportAgainGivesTheSameDocument) {
  EventStore source(true, std::nullopt, false);
  auto series = fillStore(source);
  const QB::Document first = QB::decode(QB::encode(QB::document(*series, at1970(9000))));

  EventStore target(true, std::nullopt, false);
  const QB::ImportResult result = QB::importDocument(first, target);
  EXPECT_EQ(result, (QB::ImportResult{1, 1, 3, 0}));
  ASSERT_EQ(target.allSeries().size(), 1u);
  const QB::Document second = QB::document(*target.allSeries()[0], at1970(9999));
  EXPECT_EQ(withoutExportTime(first), withoutExportTime(second));
  // Encoding a document it may use up writes the same text as encoding a kept one.
  EXPECT_EQ(QB::encode(QB::Document(second)), QB::encode(second));

  // The byte 0xFF and the empty payload come back byte for byte; JSON comes back compact and sorted.
  auto imported = target.session(series->events()[0]->sessions()[0]->id());
  ASSERT_TRUE(imported);
  const std::vector<LogEntry> log = target.log(*imported);
  ASSERT_EQ(log.size(), 4u);
  EXPECT_EQ(log[2].payload, std::string(1, '\xFF'));
  EXPECT_EQ(log[3].payload, "");
  EXPECT_EQ(target.allSeries()[0]->brandingJSON(), R"({"accent":"#112233"})");
  // The segment's integer id still decodes after the round trip.
  EXPECT_EQ(target.timedTranscript(*imported).at(0).segment.id, 177000000012);
  EXPECT_EQ(imported->aggregates()->peakAttendees, 5);
  EXPECT_EQ(target.allEvents()[0]->retentionDays(), 30);

  // A second import finds every session already here.
  EXPECT_EQ(QB::importDocument(first, target), (QB::ImportResult{0, 0, 0, 3}));
  EXPECT_EQ(target.allSessions().size(), 3u);
}

// A segment is logged again for each translation that came after it went out. The bundle's log
// carries each segment once, as the transcript reads it: its newest entry at the time and place of
// its first; what does not decode as a segment, and every other kind, is carried as it is.
TEST(Bundle, ASegmentLoggedAgainIsCarriedOnceAsItsNewestEntryWhereItWasFirstSaid) {
  EventStore store(true, std::nullopt, false);
  auto session = Session::make("Talk", "Pat", "room", {"en", "de", "es"}, store.todaysEvent(at1970(1000)));
  store.insert(session);
  auto segment = [](std::int64_t id, const std::string& text, std::map<std::string, std::string> translations) {
    return encodePayload(SegmentRecord{id, text, std::move(translations), {}, {}});
  };
  store.append(*session, entry(3001, "segment", segment(7, "Hello", {{"de", "Hallo"}})));
  store.append(*session, entry(3002, "segment", segment(8, "Next", {})));
  store.append(*session, entry(3003, "question", R"({"id":"q1"})", true));
  store.append(*session, entry(3004, "segment", segment(7, "Hello", {{"de", "Hallo"}, {"es", "Hola"}})));
  store.append(*session, entry(3005, "segment", "not a segment"));
  store.append(*session, entry(3006, "segment", "not a segment"));
  store.save();

  const QB::Document read = QB::decode(QB::encode(QB::document(*session, &store, at1970(9000))));
  const std::vector<QB::LogItem>& log = read.series.at(0).events.at(0).sessions.at(0).log;
  std::vector<std::string> seen;
  for (const QB::LogItem& item : log) seen.push_back(item.kind + "@" + std::to_string(std::lround(secondsSince1970(item.at.instant()))));
  EXPECT_EQ(seen, (std::vector<std::string>{"segment@3001", "segment@3002", "question@3003", "segment@3005",
                                            "segment@3006"}));
  EXPECT_EQ(log[0].payload["translations"], (json::Json{{"de", "Hallo"}, {"es", "Hola"}}));
  EXPECT_EQ(log[1].payload["text"], "Next");
  // The readable transcript, and a store the bundle is imported into, read the same.
  ASSERT_TRUE(read.readable);
  ASSERT_EQ(read.readable->transcript.size(), 2u);
  EXPECT_EQ(read.readable->transcript[0].translations.size(), 2u);
  EventStore target(true, std::nullopt, false);
  QB::importDocument(read, target);
  const auto imported = target.session(session->id());
  ASSERT_TRUE(imported);
  const std::vector<TimedSegment> transcript = target.timedTranscript(*imported);
  ASSERT_EQ(transcript.size(), 2u);
  EXPECT_EQ(transcript[0].segment.translations.at("es"), "Hola");
  EXPECT_EQ(transcript[0].at, at1970(3001));
}

// A bundle written while a release ran carries the recap as stored then: marked released, its
// pages and e-mails perhaps not gone. The imported talk's recap is a draft, with its summaries and
// who made them, not marked as a release to finish (the next launch would release it from here),
// and the import says so. A finished release comes in released.
TEST(Bundle, AnImportedRecapIsNotMarkedAsAReleaseToFinish) {
  EventStore source(true, std::nullopt, false);
  auto series = fillStore(source);
  const std::shared_ptr<Session> talk = series->events()[0]->sessions()[0];
  RecapArtifact recap;
  recap.source = "edited";
  recap.status = RecapArtifact::Status::released;
  recap.summaries = {{"en", "- One"}, {"de", "- Eins"}};
  recap.setMade("de", MadeSummary{"- Eins", "- One", ""});
  recap.generatedAt = at1970(5000);
  recap.releasedAt = at1970(5001);
  recap.releasing = at1970(5001);
  talk->setRecap(recap);
  source.save();
  const QB::Document document = QB::decode(QB::encode(QB::document(*series, at1970(9000))));

  EventStore target(true, std::nullopt, false);
  const QB::ImportResult result = QB::importDocument(document, target);
  auto imported = target.session(talk->id());
  ASSERT_TRUE(imported);
  RecapArtifact unfinished = recap;
  unfinished.releasing.reset();
  unfinished.releasedAt.reset();
  unfinished.status = RecapArtifact::Status::draft;
  EXPECT_EQ(imported->recap(), unfinished);
  EXPECT_EQ(result.releasesUnfinished, 1);
  EXPECT_NE(result.summary().find("1 recap was still being released where the bundle was written and is a draft here, "
                                  "to release again"),
            std::string::npos)
      << result.summary();

  recap.releasing.reset();
  talk->setRecap(recap);
  source.save();
  EventStore again(true, std::nullopt, false);
  const QB::ImportResult finished =
      QB::importDocument(QB::decode(QB::encode(QB::document(*series, at1970(9000)))), again);
  EXPECT_EQ(again.session(talk->id())->recap(), recap);
  EXPECT_EQ(finished.releasesUnfinished, 0);
}

TEST(Bundle, ASlicedImportCountsOnlyOnceFinishedWhoeverSavesOrRollsBackMeanwhile) {
  EventStore source(true, std::nullopt, false);
  auto series = fillStore(source);
  const QB::Document document = QB::decode(QB::encode(QB::document(*series, at1970(9000))));
  TargetFile target;
  std::vector<std::size_t> before = committed(target.path);

  QB::SlicedImport import(QB::planImport(document), *target.store);
  int steps = 1;
  for (; import.step(1); ++steps) {
    if (steps == 4) {
      // Another change and another's save mid-import: the change is saved at once, the import
      // still not.
      target.store->append(*target.mine, entry(5001, "segment", "{}"));
      target.store->save();
      ++before[3];
      EXPECT_EQ(committed(target.path), before);
    }
    if (steps == 6) {
      // Another's failed save rolled back takes out only what it inserted.
      auto lost = Session::make("Lost", "", "", {}, target.mine->event());
      target.store->insert(lost);
      target.store->rollback();
      EXPECT_FALSE(lost->isInserted());
    }
  }
  EXPECT_GE(steps, 9);  // series, event, three sessions and four entries, one at a time
  EXPECT_EQ(committed(target.path), before);
  EXPECT_EQ(import.finish(), (QB::ImportResult{1, 1, 3, 0}));
  EXPECT_EQ(committed(target.path), (std::vector<std::size_t>{before[0] + 1, before[1] + 1, before[2] + 3, before[3] + 4}));
  // The same records as the one-pass import.
  auto imported = std::find_if(target.store->allSeries().begin(), target.store->allSeries().end(),
                               [&](const auto& s) { return s->id() == series->id(); });
  ASSERT_NE(imported, target.store->allSeries().end());
  EXPECT_EQ(withoutExportTime(document), withoutExportTime(QB::document(**imported, at1970(9000))));
}

TEST(Bundle, AnImportCancelledFailedDroppedOrClosedLeavesTheStoreAsItWas) {
  enum class End { cancelled, deletedMeanwhile, saveFails, dropped, storeCloses };
  EventStore source(true, std::nullopt, false);
  auto series = fillStore(source);
  const QB::Document document = QB::decode(QB::encode(QB::document(*series, at1970(9000))));
  for (End end : {End::cancelled, End::deletedMeanwhile, End::saveFails, End::dropped, End::storeCloses}) {
    SCOPED_TRACE(static_cast<int>(end));
    TargetFile target;
    EventStore& store = *target.store;
    const std::vector<std::size_t> before = committed(target.path);
    auto import = std::make_unique<QB::SlicedImport>(QB::planImport(document), store);
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(import->step(1));  // the first session, two of its entries
    ASSERT_EQ(store.allSessions().size(), before[2] + 1);
    store.append(*target.mine, entry(5001, "segment", "{}"));  // someone else's change meanwhile

    switch (end) {
      case End::cancelled: break;
      case End::deletedMeanwhile:
        store.remove(store.allEvents().back());
        EXPECT_THROW(while (import->step(1)) {}, StoreError);
        break;
      case End::saveFails:
        while (import->step(1)) {
        }
        store.beforeCommit = [] { throw StoreError("disk full"); };
        EXPECT_THROW(import->finish(), StoreError);
        store.beforeCommit = nullptr;
        break;
      case End::dropped: import.reset(); break;
      case End::storeCloses: target.store.reset(); break;
    }
    if (import && target.store) {
      while (import->undoStep(1)) {
      }
    }
    import.reset();
    if (target.store) {
      EXPECT_EQ(store.allSeries().size(), before[0]);
      EXPECT_EQ(store.allEvents().size(), before[1]);
      EXPECT_EQ(store.allSessions().size(), before[2]);
      EXPECT_EQ(target.mine->event()->sessions().size(), 1u);
      store.save();
    }
    // Only the other change reached the file.
    EXPECT_EQ(committed(target.path), (std::vector<std::size_t>{before[0], before[1], before[2], before[3] + 1}));
  }
}

TEST(Bundle, SessionsWithoutParentsExportUnderImportedFallbacks) {
  EventStore store(true, std::nullopt, false);
  auto orphan = Session::make("Alone", "", "", {}, nullptr);
  store.insert(orphan);
  const QB::Document a = QB::document(*orphan, nullptr, at1970(500));
  const QB::Document b = QB::document(*orphan, nullptr, at1970(500));
  ASSERT_EQ(a.series.size(), 1u);
  EXPECT_EQ(a.series[0].name, "Imported");
  EXPECT_EQ(a.series[0].events[0].name, "Imported");
  EXPECT_EQ(a.series[0].events[0].date, QB::Stamp::of(at1970(500)));
  EXPECT_NE(a.series[0].id, b.series[0].id);
  EXPECT_EQ(a.series[0].events[0].sessions[0].id, b.series[0].events[0].sessions[0].id);
  EXPECT_FALSE(a.readable);
  EXPECT_FALSE(a.series[0].events[0].sessions[0].startedAt);

  // Importing both: the second adds an empty "Imported" series with an empty event.
  EventStore target(true, std::nullopt, false);
  QB::importDocument(a, target);
  EXPECT_EQ(QB::importDocument(b, target), (QB::ImportResult{1, 1, 0, 1}));
}

TEST(Bundle, AnIdNamedTwiceInOneDocumentIsCreatedOnce) {
  EventStore source(true, std::nullopt, false);
  auto series = fillStore(source);
  QB::Document document = QB::document(*series, at1970(9000));
  document.series.push_back(document.series[0]);  // the same series, event and sessions again
  EventStore target(true, std::nullopt, false);
  EXPECT_EQ(QB::importDocument(document, target), (QB::ImportResult{1, 1, 3, 3}));
  EXPECT_EQ(target.allSeries().size(), 1u);
  EXPECT_EQ(target.allEvents().size(), 1u);
  EXPECT_EQ(target.allSessions().size(), 3u);
}

TEST(Bundle, ReadingRefusesWhatIsNotABundleOfThisVersion) {
  struct Case {
    std::string text;
    std::optional<QB::BundleError::Kind> kind;  // none: the decoder's own error
  };
  const std::vector<Case> cases = {
      {"", QB::BundleError::Kind::notABundle},
      {"[]", QB::BundleError::Kind::notABundle},
      {"not json", QB::BundleError::Kind::notABundle},
      {R"({"format":"Quorvella","schemaVersion":1})", QB::BundleError::Kind::notABundle},
      {R"({"schemaVersion":1})", QB::BundleError::Kind::notABundle},
      {R"({"format":"quorvella"})", QB::BundleError::Kind::notABundle},
      {R"({"format":"quorvella","schemaVersion":"1"})", QB::BundleError::Kind::notABundle},
      {R"({"format":"other","schemaVersion":2})", QB::BundleError::Kind::notABundle},
      {R"({"format":"quorvella","schemaVersion":2})", QB::BundleError::Kind::unsupported},
      {std::string(200, '[') + std::string(200, ']'), QB::BundleError::Kind::notABundle},
      {R"({"format":"quorvella","schemaVersion":1,"kind":"series","exportedAt":"x"})", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    try {
      QB::decode(c.text);
      ADD_FAILURE() << "decoded";
    } catch (const QB::BundleError& e) {
      ASSERT_TRUE(c.kind);
      EXPECT_EQ(e.kind(), *c.kind);
    } catch (const json::DecodingError&) {
      EXPECT_FALSE(c.kind);
    }
  }
  EXPECT_STREQ(QB::BundleError::notABundle().what(), "That isn't a Quorvella bundle or session export.");
  EXPECT_STREQ(QB::BundleError::unsupported(2).what(), "This bundle uses format version 2; update Quorvella to open it.");
  // Version 0, unknown members and a stamp whose text disagrees with its number.
  const QB::Document old = QB::decode(
      R"({"format":"quorvella","schemaVersion":0,"kind":"event","exportedAt":"x","extra":1,"series":[{"id":"0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0","name":"S","createdAt":{"iso":"2001-01-01T00:00:00.000Z","t":60},"events":[],"more":[]}]})");
  EXPECT_EQ(old.series[0].createdAt.instant(), instantFromReferenceDate(60));
}

TEST(Bundle, StoredJsonRule) {
  struct Case {
    std::string stored;
    std::string carried;   // compact
    std::string restored;
  };
  const std::vector<Case> cases = {
      {"{ \"b\": 1, \"a\": \"x/y\" }", R"({"a":"x/y","b":1})", R"({"a":"x/y","b":1})"},
      {"42", "42", "42"},
      {std::string(1, '\xFF'), R"({"$base64":"/w=="})", std::string(1, '\xFF')},
      {"", R"({"$base64":""})", ""},
      {R"({"$base64":"aGk="})", R"({"$base64":"aGk="})", "hi"},
      {R"({"$base64":"aGk=","x":1})", R"({"$base64":"aGk=","x":1})", R"({"$base64":"aGk=","x":1})"},
      {R"({"$base64":5})", R"({"$base64":5})", R"({"$base64":5})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    const json::Json carried = QB::storedJSON(c.stored);
    EXPECT_EQ(json::dump(carried), c.carried);
    EXPECT_EQ(QB::restoredBytes(carried), c.restored);
  }
  EXPECT_FALSE(QB::restoredBytes(std::optional<json::Json>(json::Json(nullptr))));
}

TEST(Bundle, SafeNames) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", "Quorvella"},
      {"   ", "Quorvella"},
      {"Hello: world/again", "Hello- world-again"},
      {"two\nlines", "two-lines"},
      {"  Padded  ", "Padded"},
      {"ends in a break\n", "ends in a break-"},
      {"//", "--"},
      {"a\u200Bb", "a-b"},
      {std::string(100, 'x'), std::string(80, 'x')},
      {"caf\u00E9 \u00FC", "caf\u00E9 \u00FC"},
  };
  for (const auto& [title, expected] : cases) {
    SCOPED_TRACE(title);
    EXPECT_EQ(QB::safeName(title), expected);
  }
  // 80 user-perceived characters, not bytes: each flag is one.
  std::string flags;
  for (int i = 0; i < 90; ++i) flags += "\U0001F1E9\U0001F1EA";
  EXPECT_EQ(QB::safeName(flags).size(), 80u * 8);
}

TEST(Bundle, ImportSummaries) {
  EXPECT_EQ((QB::ImportResult{0, 0, 1, 0}.summary()), "Imported 1 session");
  EXPECT_EQ((QB::ImportResult{0, 0, 2, 1}.summary()), "Imported 2 sessions, 1 already here");
  EXPECT_EQ((QB::ImportResult{}.summary()), "Imported 0 sessions");
}

TEST(Bundle, WritingReplacesABundleWholeAndNeverFollowsASymlink) {
  EventStore store(true, std::nullopt, false);
  auto series = fillStore(store);
  TempDir dir;
  const QString folder = dir.file("Old.quorvella");
  QDir().mkpath(folder + "/assets");
  QFile stray(folder + "/assets/stray.png");
  ASSERT_TRUE(stray.open(QIODevice::WriteOnly));
  stray.close();
  QB::write(QB::document(*series), folder.toStdString());
  EXPECT_FALSE(QFile::exists(folder + "/assets/stray.png"));
  EXPECT_TRUE(QFile::exists(folder + "/bundle.json"));

  // A destination that is a link to a folder elsewhere: the link is replaced, the folder stays.
  const QString elsewhere = dir.file("elsewhere");
  QDir().mkpath(elsewhere);
  QFile keep(elsewhere + "/keep.txt");
  ASSERT_TRUE(keep.open(QIODevice::WriteOnly));
  keep.close();
  const QString link = dir.file("Link.quorvella");
  ASSERT_TRUE(QFile::link(elsewhere, link));
  QB::write(QB::document(*series), link.toStdString());
  EXPECT_TRUE(QFile::exists(elsewhere + "/keep.txt"));
  EXPECT_FALSE(QFileInfo(link).isSymLink());
  EXPECT_TRUE(QFile::exists(link + "/bundle.json"));
  // No temporary siblings are left behind.
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).size(), 3);
}

// The log queries and the retention sweep over stored entries.

#include "Shared/EventStore.h"
#include "StoreTestSupport.h"

#include <QPointer>
#include <QTimer>
#include <algorithm>
#include <set>

#include "Shared/RetentionSteps.h"
#include "support/EventLoop.h"

using namespace qv;
using namespace qv::test;

namespace {

// createdAt goes into the payload and is separate from the time the log entry is stamped with, so
// a test can log a question late and still give it an early creation time.
std::string question(const std::string& id, double createdAt, bool answered) {
  QuestionFull q;
  q.id = id;
  q.author.name = "Ann";
  q.original = "Why " + id;
  q.originalLang = "en";
  q.createdAt = createdAt;
  q.answered = answered;
  return encodePayload(q);
}

// Without translations the payload is written by hand with no "translations" key at all, which is
// what keeps it from decoding as a segment. An encoded record with an empty translation map does
// decode, as segments 1, 3 and 4 in the transcript test show.
std::string segment(std::int64_t id, bool withTranslations = true) {
  if (!withTranslations) return R"({"id":)" + std::to_string(id) + R"(,"text":"x"})";
  return encodePayload(SegmentRecord{id, "line", {}, {}, {}});
}

// Poll and tally carry the same id. The tally has a result for o1 alone, and o2 is labelled only
// in German, so a reader of this record must cope with an option that has no votes listed and no
// English text.
std::string pollRecord(const std::string& id, std::int64_t yes) {
  PollRecord record;
  record.poll.id = id;
  record.poll.type = PollKind::single;
  record.poll.question = {{"en", "Tea?"}, {"de", "Tee?"}};
  record.poll.options = {{"o1", {{"en", "Yes"}}}, {"o2", {{"de", "Nein"}}}};
  record.poll.state = "closed";
  record.tally.id = id;
  record.tally.state = "closed";
  record.tally.results = {PollResult{"o1", {}, yes}};
  return encodePayload(record);
}

// GoogleTest builds a new fixture for each test, so no log entries carry over. No test here calls
// save, so the queries have to see entries that were just appended.
class StoreQueries : public ::testing::Test {
 protected:
  void SetUp() override {
    session = Session::make("T", "", "", {"en"}, store.todaysEvent(systemNow()));
    store.insert(session);
  }
  // The time is in seconds since 1970, and the order of the calls is the log order that breaks
  // ties between equal times.
  void log(double at, const std::string& kind, const std::string& payload, bool personal = false) {
    store.append(*session, entry(at, kind, payload, personal));
  }
  EventStore store{true, std::nullopt, false};
  std::shared_ptr<Session> session;
};

}  // namespace

// The session is in the store but nothing was logged for it: each query answers with an empty
// result rather than failing.
TEST_F(StoreQueries, AnEmptyLogGivesEmptyResults) {
  EXPECT_TRUE(store.timedTranscript(*session).empty());
  EXPECT_TRUE(store.questions(*session).empty());
  EXPECT_TRUE(store.answeredAt(*session).empty());
  EXPECT_TRUE(store.polls(*session).empty());
  EXPECT_TRUE(store.recapPolls(*session).empty());
}

// By time the segments read 1, 2, 3, 4, with 3 before 4 because both are stamped 20 and 3 was
// logged first. The unreadable entry at 16 must not end the read: segments 3 and 4 come after it
// and are still expected.
TEST_F(StoreQueries, TranscriptIsInEntryTimeOrderWithTiesInLogOrderAndSkipsWhatDoesNotDecode) {
  log(20, "segment", segment(3));
  log(10, "segment", segment(1));
  log(20, "segment", segment(4));
  log(15, "segment", segment(2, false));  // no "translations": left out
  log(16, "segment", "{broken");
  log(17, "question", question("q", 1, false), true);
  std::vector<std::int64_t> ids;
  for (const TimedSegment& s : store.timedTranscript(*session)) ids.push_back(s.segment.id);
  EXPECT_EQ(ids, (std::vector<std::int64_t>{1, 3, 4}));
}

// A caption's late translation is logged as the segment again: the transcript reads its newest
// entry, at the time and place it was first said.
TEST_F(StoreQueries, ASegmentLoggedAgainReadsAsItsNewestEntryWhereItWasSaid) {
  // Segment 1 is logged at 10 and again at 14, with segment 2 between them at 11. The result takes
  // the two translations from 14 but keeps time 10, so segment 1 stays first; sorted by its newest
  // entry it would come after segment 2.
  log(10, "segment", encodePayload(SegmentRecord{1, "Hello", {{"ca", "Hola"}}, {}, {}}));
  log(11, "segment", segment(2));
  log(14, "segment", encodePayload(SegmentRecord{1, "Hello", {{"ca", "Hola"}, {"es", "Hola!"}}, {}, {}}));
  const std::vector<TimedSegment> transcript = store.timedTranscript(*session);
  ASSERT_EQ(transcript.size(), 2u);
  EXPECT_EQ(transcript[0].segment.id, 1);
  EXPECT_EQ(transcript[0].at, at1970(10));
  EXPECT_EQ(transcript[0].segment.translations.size(), 2u);
  EXPECT_EQ(transcript[1].segment.id, 2);
}

// Question "a" is open at 11, answered at 12 and open again at 13: its snapshot reads as open
// while its answered time stays 12. The two queries therefore may disagree about one question. "a"
// is listed before "b" although "b" was logged first, so log order does not decide the list.
TEST_F(StoreQueries, LatestQuestionSnapshotWinsAndTheFirstAnsweredTimeStays) {
  log(10, "question", question("b", 200, false), true);
  log(11, "question", question("a", 100, false), true);
  log(12, "question", question("a", 100, true), true);
  log(13, "question", question("a", 100, false), true);
  log(14, "question", question("b", 200, true), true);
  log(14, "question", question("b", 200, false), true);  // equal time: listed later wins
  const std::vector<QuestionFull> questions = store.questions(*session);
  ASSERT_EQ(questions.size(), 2u);
  EXPECT_EQ(questions[0].id, "a");
  EXPECT_FALSE(questions[0].answered);
  EXPECT_FALSE(questions[1].answered);
  const auto answered = store.answeredAt(*session);
  EXPECT_EQ(answered.at("a"), at1970(12));
  EXPECT_EQ(answered.at("b"), at1970(14));
}

// Records are not merged by id: the two entries for p1 give two polls, with 3 and 4 votes. The
// entry at 6 is not such a record, and since others do read it is dropped rather than handed to
// the looser parsing.
TEST_F(StoreQueries, PollRecordsBecomeRecapPollsAndTheFallbackIsNotUsedWhenAnyRecordReads) {
  log(5, "poll", pollRecord("p1", 3));
  log(6, "poll", R"({"question":"Other","options":["x"]})");
  log(7, "poll", pollRecord("p1", 4));
  ASSERT_EQ(store.polls(*session).size(), 2u);
  const std::vector<RecapPoll> polls = store.recapPolls(*session);
  ASSERT_EQ(polls.size(), 2u);
  EXPECT_EQ(polls[0].question, "Tea?");
  ASSERT_EQ(polls[0].options.size(), 2u);
  EXPECT_EQ(polls[0].options[0].label, "Yes");
  EXPECT_EQ(polls[0].options[0].votes, 3);
  // The option has no English text, so its German label is shown even though the question itself
  // reads in English.
  EXPECT_EQ(polls[0].options[1].label, "Nein");
  // o2 is missing from the tally, which counts as zero votes and does not remove the option.
  EXPECT_EQ(polls[0].options[1].votes, 0);
  EXPECT_EQ(polls[1].options[0].votes, 4);
  EXPECT_EQ(polls[0].closed, true);
}

// None of these entries is a full poll record, so the fallback reads them. The entry at 4 replaces
// the one at 1 with the same id but keeps its first place; the two polls without an id stay apart,
// and the entry with no poll content is skipped.
TEST_F(StoreQueries, OtherPollShapesMergeByIdWithNumberedKeysForPollsWithoutOne) {
  log(1, "poll", R"({"id":"a","question":"First","options":[{"text":"x","votes":1}]})");
  log(2, "poll", R"({"question":"Second","choices":["u","v"],"results":[2,5]})");
  log(3, "poll", R"({"poll":{"title":"Third","answers":[{"label":"k","id":"k1"}]},"counts":{"k1":9}})");
  log(4, "poll", R"({"id":"a","question":"First again","options":[{"text":"x","votes":7}]})");
  log(5, "poll", R"({"nothing":true})");
  const std::vector<RecapPoll> polls = store.recapPolls(*session);
  ASSERT_EQ(polls.size(), 3u);
  EXPECT_EQ(polls[0].id, "a");
  EXPECT_EQ(polls[0].question, "First again");
  EXPECT_EQ(polls[0].options[0].votes, 7);
  EXPECT_FALSE(polls[1].id);
  EXPECT_EQ(polls[1].question, "Second");
  // Bare numbers in "results" are matched to "choices" by position: of 2 and 5, the second belongs
  // to "v".
  EXPECT_EQ(polls[1].options[1].votes, 5);
  EXPECT_EQ(polls[2].question, "Third");
  // "counts" sits beside "poll", not inside it, so the inner poll has no results.
  EXPECT_EQ(polls[2].options[0].votes, 0);
}

TEST(Retention, DeletesPersonalEntriesOfEventsWhosePeriodIsOver) {
  // Day 100, so that the oldest event in the table, 99 days back, is still dated after 1970.
  const Instant now = at1970(100 * 86400.0);
  // days is the event's own period and cap the limit handed to the sweep; either may be absent. A
  // negative age dates the event in the future.
  struct Case {
    const char* name;
    std::optional<std::int64_t> days;
    std::optional<std::int64_t> cap;
    double ageSeconds;
    std::int64_t deleted;
  };
  // The shorter of the two periods counts: 90 days under a cap of 30 is due at 30 days. The end of
  // the period is inclusive, and with neither value nothing is due. Each session holds two
  // personal entries, a question and a consent, so a sweep deletes 2 or 0.
  const std::vector<Case> cases = {
      {"keep without cap, however old", std::nullopt, std::nullopt, 99 * 86400.0, 0},
      {"90 days under a cap of 30", 90, 30, 30 * 86400.0, 2},
      {"no days under a cap of 30", std::nullopt, 30, 30 * 86400.0, 2},
      {"exactly 7 days is due", 7, std::nullopt, 7 * 86400.0, 2},
      {"one second short", 7, std::nullopt, 7 * 86400.0 - 1, 0},
      {"0 days, dated now", 0, std::nullopt, 0, 2},
      {"future date", 1, std::nullopt, -86400.0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EventStore store(true, std::nullopt, false);
    auto event = Event::make("E", addSeconds(now, -c.ageSeconds), Series::make("S"));
    event->setRetentionDays(c.days);
    auto session = Session::make("T", "", "", {}, event);
    store.insert(session);
    store.append(*session, entry(1, "segment", segment(1)));
    store.append(*session, entry(2, "question", question("q", 1, true), true));
    store.append(*session, entry(3, "consent", "{}", true));
    store.append(*session, entry(4, "poll", pollRecord("p", 1)));
    EXPECT_EQ(store.applyRetention(now, c.cap), c.deleted);
    // The test never calls save itself, yet nothing may be left pending after the sweep, also in
    // the cases that delete nothing.
    EXPECT_FALSE(store.hasChanges());
    EXPECT_EQ(store.timedTranscript(*session).size(), 1u);
    EXPECT_EQ(store.polls(*session).size(), 1u);
    EXPECT_EQ(store.questions(*session).empty(), c.deleted > 0);
    // A second sweep at the same time finds nothing more to delete, so repeating it is harmless to
    // the count.
    EXPECT_EQ(store.applyRetention(now, c.cap), 0);
  }
}

// The result counts entries, not sessions: three from A and two from B make 5. B's segment is not
// personal and remains.
TEST(Retention, CountsAcrossTheSessionsOfADueEvent) {
  EventStore store(true, std::nullopt, false);
  auto event = Event::make("E", at1970(0), Series::make("S"));
  event->setRetentionDays(1);
  auto a = Session::make("A", "", "", {}, event);
  auto b = Session::make("B", "", "", {}, event);
  store.insert(a);
  store.insert(b);
  for (int i = 0; i < 3; ++i) store.append(*a, entry(i, "question", "{}", true));
  for (int i = 0; i < 2; ++i) store.append(*b, entry(i, "consent", "{}", true));
  store.append(*b, entry(9, "segment", segment(1)));
  EXPECT_EQ(store.applyRetention(at1970(86400 * 2), std::nullopt), 5);
  EXPECT_EQ(store.logCount(*b), 1);
}

// Many sessions go one a turn of the event loop: the loop runs between the steps, what is due
// goes, what is not stays, and the whole is saved at the end. A store that goes ends the steps.
TEST(Retention, ManySessionsGoInStepsWithTheLoopTurningBetween) {
  auto store = std::make_unique<EventStore>(true, std::nullopt, false);
  // The sweep runs as of day 10. This event is ten days old with a period of one day, so it is
  // due; the recent one is one day old with a period of 30.
  auto old = Event::make("Old", at1970(0), Series::make("S"));
  old->setRetentionDays(1);
  auto recent = Event::make("Recent", at1970(86400 * 9), Series::make("S"));
  recent->setRetentionDays(30);
  std::vector<std::shared_ptr<Session>> due;
  for (int i = 0; i < 40; ++i) {
    auto session = Session::make("T" + std::to_string(i), "", "", {}, old);
    store->insert(session);
    store->append(*session, entry(1, "question", "{}", true));
    store->append(*session, entry(2, "segment", segment(1)));
    due.push_back(session);
  }
  auto kept = Session::make("K", "", "", {}, recent);
  store->insert(kept);
  store->append(*kept, entry(1, "consent", "{}", true));
  store->save();
  // Counts the due sessions not yet swept: each starts with a question and a segment, and drops
  // from two entries to one when its question goes.
  auto left = [&] {
    return std::count_if(due.begin(), due.end(), [&](const auto& s) { return store->logCount(*s) == 2; });
  };

  // Collects the distinct counts the event loop gets to see. A sweep done in one go could show at
  // most 40 and 0, so ten or more values prove that the loop ran between steps.
  std::set<long> seen;
  QTimer watcher;
  watcher.setInterval(0);
  QObject::connect(&watcher, &QTimer::timeout, [&] { seen.insert(left()); });
  watcher.start();
  std::optional<std::int64_t> deleted;
  // The QPointer becomes null when the store is destroyed, which lets the steps notice it. The
  // lambda is a coroutine that uses its captures after suspending, so it must stay a named local
  // that outlives the run. Setting deleted also marks the run as finished.
  auto run = [&](QPointer<EventStore> s) -> QCoro::Task<> {
    deleted = co_await applyRetentionInSteps(s, at1970(86400 * 10), std::nullopt);
  };
  auto task = run(store.get());
  EXPECT_EQ(left(), 40) << "the caller goes on before the first step";
  ASSERT_TRUE(test::runUntil([&] { return deleted.has_value(); }));
  EXPECT_EQ(*deleted, 40);
  EXPECT_EQ(left(), 0);
  EXPECT_EQ(store->logCount(*due.front()), 1) << "only the personal entries go";
  EXPECT_EQ(store->logCount(*kept), 1) << "an event inside its period keeps them";
  EXPECT_FALSE(store->hasChanges()) << "saved at the end";
  EXPECT_GE(seen.size(), 10u) << "the loop turned between the steps";

  // A store closed halfway: the steps end, nothing touches it afterwards.
  auto second = std::make_unique<EventStore>(true, std::nullopt, false);
  for (int i = 0; i < 20; ++i) {
    auto session = Session::make("U" + std::to_string(i), "", "", {}, old);
    second->insert(session);
    second->append(*session, entry(1, "question", "{}", true));
  }
  // Saving first makes hasChanges false, so that when it turns true below, the steps have deleted
  // something.
  second->save();
  // Emptied because the wait below ends as soon as this holds a value; the 40 of the first run
  // would end it at once.
  deleted.reset();
  // Closed by the loop itself, between two steps, once the first one has deleted something.
  QObject::connect(&watcher, &QTimer::timeout, [&] {
    if (second && second->hasChanges()) second.reset();
  });
  auto halfway = run(second.get());
  ASSERT_TRUE(test::runUntil([&] { return deleted.has_value(); }));
  EXPECT_FALSE(second);
  // The count so far is still returned after the store is gone: at least the deletion that
  // triggered the closing, but fewer than all 20.
  EXPECT_GE(*deleted, 1);
  EXPECT_LT(*deleted, 20);
}

// Both calls pass time 50. The second entry is moved to one millisecond after the first, 50.001,
// so the times alone tell which consent is the latest.
TEST(Consent, LaterConsentEntriesAreNeverStampedAtOrBeforeTheLatestOne) {
  EventStore store(true, std::nullopt, false);
  auto session = Session::make("T", "", "", {}, store.todaysEvent(systemNow()));
  store.insert(session);
  store.saveConsent(json::Json{{"email", "a@example.org"}}, *session, at1970(50));
  store.saveConsent(json::Json{{"email", "a@example.org"}, {"recap", "sent"}}, *session, at1970(50));
  const std::vector<LogEntry> log = store.log(*session);
  ASSERT_EQ(log.size(), 2u);
  EXPECT_TRUE(log[1].personal);
  EXPECT_NEAR(secondsBetween(log[0].at, log[1].at), 0.001, 1e-6);
  EXPECT_EQ(store.consentRecords(*session).back()["recap"], "sent");
  // saveConsent leaves nothing pending, with no save call from the test.
  EXPECT_FALSE(store.hasChanges());
}

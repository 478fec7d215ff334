// Relay messages and question translation: a test attendee asks over a real socket, the model
// translates through the translator and the relay hands the translations back.

#include "AppModelFixture.h"
#include "Shared/RelayMessage.h"
#include "Platform/Translation/Translator.h"

using namespace qv;
using namespace qv::test;

namespace {

// The text is built from the id ("Q a" for "a") and exists in English only. The flags not passed
// in (hidden, mergedInto, pending) keep their defaults, so a case that needs one sets it on the
// returned value.
QuestionFull question(std::string id, bool pinned, bool answered, std::int64_t likes, double createdAt) {
  QuestionFull q;
  q.id = std::move(id);
  q.original = "Q " + q.id;
  q.originalLang = "en";
  q.texts = {{"en", q.original}};
  q.pinned = pinned;
  q.answered = answered;
  q.likes = likes;
  q.createdAt = createdAt;
  return q;
}

// Keeps the list's order, so one equality check covers both which questions are there and how they
// are sorted.
std::vector<std::string> ids(const std::vector<QuestionFull>& list) {
  std::vector<std::string> out;
  for (const auto& q : list) out.push_back(q.id);
  return out;
}

// Matches on the original text, because the relay path gives the test no id to look for. The
// pointer leads into the model's own list: look it up again after the event loop has run rather
// than keeping it across a wait.
const QuestionFull* findQuestion(const AppModel& model, const std::string& text) {
  for (const QuestionFull& q : model.questions())
    if (q.original == text) return &q;
  return nullptr;
}

}  // namespace

TEST_F(AppModelTest, AttendeeQuestionIsTranslatedThroughTheMachineTranslation) {
  if (translation->status("en", "es") != PairStatus::installed) GTEST_SKIP() << "needs the apertium-eng-spa pair";
  auto model = makeModel();
  model->setTranslationLanguages({"en", "es"}, {"en", "es"}, {});
  localTalk(*model, "translate-room", {"es"});
  goLive(*model);
  int questionAlerts = 0;
  // Connected after the go-live, so the count covers just what the question sets off.
  QObject::connect(model.get(), &AppModel::questionAlertAtChanged, [&] { ++questionAlerts; });

  TestAttendee ann(*model->hostedPort(), "translate-room", "ann-000001", "en");
  ann.send(R"({"type":"question.ask","text":"Where is the library?"})");

  // The relay stores what the model sent back as "question.translations" and reports it again.
  ASSERT_TRUE(runUntil([&] {
    // The question is first listed without Spanish; waiting for the "es" key waits for the whole
    // round trip through the translator and the relay.
    const QuestionFull* q = findQuestion(*model, "Where is the library?");
    return q && q->texts.count("es") == 1;
  }));
  const QuestionFull* q = findQuestion(*model, "Where is the library?");
  EXPECT_FALSE(q->texts.at("es").empty());
  EXPECT_NE(q->texts.at("es"), "Where is the library?");
  // The relay reports the question twice, as asked and then with its translations. The second
  // report must update the entry already there: one question, one count and one alert.
  EXPECT_EQ(model->questions().size(), 1u);
  EXPECT_EQ(model->aggregates().questions, 1);
  EXPECT_EQ(questionAlerts, 1);
  ASSERT_EQ(model->alerts().active.size(), 1u);
  EXPECT_EQ(model->alerts().active[0].kind, AlertCenter::Kind::questions);
}

// The room's languages are English, Thai and Japanese; the question is in Thai. Thai to Japanese
// fails, so Japanese comes from the English translation when English is the presenter's language.
TEST_F(AppModelTest, MissingLanguagesPivotThroughThePresenterLanguage) {
  struct Row {
    const char* presenterLocale;
    std::vector<std::string> targets;
    std::map<std::string, std::string> expected;
  };
  // With en_US, Thai to English gives "[en] sawasdee"; Thai to Japanese fails, so that English
  // text is translated on, giving "[ja] [en] sawasdee". With th_TH the presenter's language is the
  // question's own, which leaves nothing to pivot through, and Japanese stays absent.
  const std::vector<Row> rows = {
      {"en_US", {"th", "ja"}, {{"en", "[en] sawasdee"}, {"ja", "[ja] [en] sawasdee"}}},
      {"th_TH", {"en", "ja"}, {{"en", "[en] sawasdee"}}},
  };
  int slugNumber = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.presenterLocale);
    auto model = makeModel();
    model->translator().external = [](std::string text, std::string from,
                                      std::string to) -> QCoro::Task<std::optional<std::string>> {
      // One direction fails and the others succeed. Each success puts its target in front of the
      // text it was given, so nested tags show the route a translation took.
      if (from == "th" && to == "ja") co_return std::nullopt;
      co_return "[" + to + "] " + text;
    };
    const std::string slug = "pivot-room-" + std::to_string(++slugNumber);
    model->updateConfig([&](Config& c) {
      c.linkMode = LinkMode::localNetwork;
      c.slug = slug;
      c.presenterLocale = row.presenterLocale;
      c.targetLangs = row.targets;
    });
    goLive(*model);
    TestAttendee som(*model->hostedPort(), slug, "som-000001", "th");
    som.send(R"({"type":"question.ask","text":"sawasdee"})");
    ASSERT_TRUE(runUntil([&] {
      const QuestionFull* q = findQuestion(*model, "sawasdee");
      // The extra one is the Thai original, which is held beside the translations: 3 texts in the
      // first row, 2 in the second.
      return q && q->texts.size() == row.expected.size() + 1;
    }));
    std::map<std::string, std::string> texts = findQuestion(*model, "sawasdee")->texts;
    texts.erase("th");
    EXPECT_EQ(texts, row.expected);
  }
}

TEST_F(AppModelTest, QuestionsAreSortedAndThePinnedOneIsTheFirstShownInListOrder) {
  auto model = makeModel();
  // Both unshown pins have 9 likes and stand before "pin-b" in the list, so they would come first
  // in either result if hiding or merging were ignored.
  QuestionFull hiddenPin = question("hidden-pin", true, false, 9, 1);
  hiddenPin.hidden = true;
  QuestionFull mergedPin = question("merged-pin", true, false, 9, 1);
  mergedPin.mergedInto = "a";
  // With 50 likes this would lead the unpinned, unanswered questions if pending ones were shown.
  // The explicit false below must still be shown.
  QuestionFull pending = question("pending", false, false, 50, 1);
  pending.pending = true;
  QuestionFull notPending = question("not-pending", false, false, 0, 1);
  notPending.pending = false;
  RelayMessage::Welcome welcome;
  welcome.room.slug = "sorted";
  welcome.room.languages = {"en"};
  welcome.questions = {question("old", false, false, 2, 100),    question("answered", false, true, 99, 500),
                       hiddenPin,
                       mergedPin,
                       question("pin-b", true, true, 0, 10),      question("new", false, false, 2, 200),
                       pending,
                       question("pin-a", true, false, 1, 5),      question("tie-1", false, false, 2, 200),
                       notPending};
  model->handle(RelayMessage{welcome});

  // Pinned questions come first and answered ones last, even with 99 likes. Between them more
  // likes win, then the newer: "new" and "tie-1" (2 likes, 200) precede "old" (2 likes, 100). A
  // full tie keeps the list's order.
  EXPECT_EQ(ids(model->sortedQuestions()), (std::vector<std::string>{"pin-a", "pin-b", "new", "tie-1", "old",
                                                                     "not-pending", "answered"}));
  ASSERT_TRUE(model->pinnedQuestion());
  // The sorted list starts with "pin-a", but this lookup follows the unsorted list, where "pin-b"
  // is the first pin that is shown.
  EXPECT_EQ(model->pinnedQuestion()->id, "pin-b");
  // A welcome replaces the list without counting it.
  EXPECT_EQ(model->aggregates().questions, 0);
}

TEST_F(AppModelTest, QuestionMessagesEditTheListInPlace) {
  auto model = makeModel();
  model->handle(RelayMessage{RelayMessage::QuestionNew{question("a", false, false, 0, 1)}});
  // A state message for an unknown id adds the question and counts it, while a repeated "new" for
  // a known id replaces the entry where it stands. Three messages therefore leave two questions
  // and a count of 2.
  model->handle(RelayMessage{RelayMessage::QuestionState{question("b", false, false, 0, 2)}});
  model->handle(RelayMessage{RelayMessage::QuestionNew{question("a", false, false, 7, 1)}});
  EXPECT_EQ(ids(model->questions()), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(model->questions()[0].likes, 7);
  EXPECT_EQ(model->aggregates().questions, 2);

  // Removing an id that is not in the list changes nothing.
  model->handle(RelayMessage{RelayMessage::QuestionRemove{"zzz"}});
  EXPECT_EQ(model->questions().size(), 2u);
  model->handle(RelayMessage{RelayMessage::QuestionRemove{"a"}});
  EXPECT_EQ(ids(model->questions()), (std::vector<std::string>{"b"}));

  model->handle(RelayMessage{RelayMessage::Error{"Room is full"}});
  EXPECT_EQ(model->lastError(), "Room is full");
}

TEST_F(AppModelTest, QuestionAlertsFoldWithinTwentySecondsAndFollowTheSetting) {
  auto model = makeModel();
  int stamps = 0;
  QObject::connect(model.get(), &AppModel::questionAlertAtChanged, [&] { ++stamps; });
  model->handle(RelayMessage{RelayMessage::QuestionNew{question("a", false, false, 0, 1)}});
  // The second question comes 10 s after the first, inside the window: it raises the count of the
  // standing alert to 2 without a second stamp.
  clock.advance(10);
  model->handle(RelayMessage{RelayMessage::QuestionNew{question("b", false, false, 0, 2)}});
  EXPECT_EQ(stamps, 1);
  ASSERT_EQ(model->alerts().active.size(), 1u);
  EXPECT_EQ(model->alerts().active[0].count, 2);

  model->updateConfig([](Config& c) { c.questionAlerts = false; });
  // Now 40 s after the first question and 30 s after the second, past the folding window, so the
  // setting alone accounts for the missing alert.
  clock.advance(30);
  model->handle(RelayMessage{RelayMessage::QuestionNew{question("c", false, false, 0, 3)}});
  EXPECT_EQ(stamps, 1);
  EXPECT_EQ(model->alerts().active[0].count, 2);
}

TEST_F(AppModelTest, StatisticsKeepThePeakWithItsLanguages) {
  auto model = makeModel();
  model->handle(RelayMessage{RelayMessage::Stats{5, {{"en", 5}}}});
  model->handle(RelayMessage{RelayMessage::Stats{3, {{"en", 3}}}});
  EXPECT_EQ(model->attendees(), 3);
  EXPECT_EQ(model->aggregates().peakAttendees, 5);
  EXPECT_EQ(model->aggregates().byLang, (std::map<std::string, std::int64_t>{{"en", 5}}));
  // Reaching the peak again, 5 against 5, takes over the newer languages; only a lower count
  // leaves them alone.
  model->handle(RelayMessage{RelayMessage::Stats{5, {{"en", 2}, {"es", 3}}}});
  EXPECT_EQ(model->aggregates().byLang, (std::map<std::string, std::int64_t>{{"en", 2}, {"es", 3}}));
}

TEST_F(AppModelTest, IcebreakerJobsFromTheRelayAreAnsweredFromTheSeeds) {
  auto model = makeModel();
  model->updateConfig([](Config& c) {
    c.linkMode = LinkMode::localNetwork;
    c.slug = "ice-room";
    // With no language model to ask, the seeds are the source of the answer, which the state
    // "seeds" confirms below.
    c.llmProvider = LLMProvider::none;
    c.icebreakerSeeds = {{"Travel", "Where did you last travel?"}};
  });
  goLive(*model);
  int jobsChanges = 0;
  int stateChanges = 0;
  QObject::connect(model.get(), &AppModel::jobsChanged, [&] { ++jobsChanges; });
  QObject::connect(model.get(), &AppModel::jobStatesChanged, [&] { ++stateChanges; });

  IcebreakerJob job;
  job.matchId = "m-1";
  job.people = {{"u1", "Ann", "en", std::nullopt}, {"u2", "Bo", "en", std::nullopt}};
  job.langs = {"en"};
  model->handle(RelayMessage{RelayMessage::IcebreakersNeeded{job}});
  // The same match again, as in a later welcome's pending jobs, changes nothing.
  RelayMessage::Welcome welcome;
  // The welcome carries the current room back unchanged, so the pending job is what this message
  // puts to the test.
  welcome.room = *model->room();
  welcome.pendingJobs = {job};
  model->handle(RelayMessage{welcome});

  ASSERT_TRUE(runUntil([&] { return model->jobStates().count("m-1") > 0; }));
  EXPECT_EQ(model->jobStates().at("m-1"), JobState::done("seeds"));
  EXPECT_EQ(model->jobs().size(), 1u);
  // Compares addresses: the model hands out the icebreakers' own list, not a copy that could fall
  // behind.
  EXPECT_EQ(&model->jobs(), &model->icebreakers().jobs());
  // The job arrived twice under one matchId, yet the list changed once.
  EXPECT_EQ(jobsChanges, 1);
  // A lower bound, since a job may pass through other states before it is done.
  EXPECT_GE(stateChanges, 1);

  // Ending the talk forgets the jobs; the states stay for the presenter to read.
  runTask(model->endSession(false));
  EXPECT_TRUE(model->jobs().empty());
  // Emptying the list is announced too, as the second change.
  EXPECT_EQ(jobsChanges, 2);
  EXPECT_EQ(model->jobStates().count("m-1"), 1u);
}

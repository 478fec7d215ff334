#include <gtest/gtest.h>

#include <QTimer>

#include <qcoro/qcorotimer.h>

#include "Shared/PollModel.h"
#include "support/EventLoop.h"
#include "support/RunTask.h"

using namespace qv;
using namespace qv::test;
using namespace std::chrono_literals;

namespace {

// A poll model whose closures record what it does; translations come from a table, each after
// a short pause so that the model really suspends.
class PollModelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m.send = [this](const PresenterMessage& msg) { sent.push_back(msg); };
    m.translate = [this](std::string text, std::string from, std::string to) { return fakeTranslate(text, from, to); };
    m.langs = [this] { return langs; };
    m.attendees = [this] { return attendees; };
    m.onClosed = [this](const PollRecord& r) { closed.push_back(r); };
    m.onMilestone = [this](const std::string& t) { milestones.push_back(t); };
    m.trace = [this](const std::string& t) { traces.push_back(t); };
    m.sleep = [this](std::chrono::milliseconds ms) -> QCoro::Task<> {
      sleeps.push_back(ms.count());
      co_await QCoro::sleepFor(1ms);
    };
    m.environment = [this](const std::string& name) -> std::optional<std::string> {
      auto it = env.find(name);
      if (it == env.end()) return std::nullopt;
      return it->second;
    };
  }

  QCoro::Task<std::optional<std::string>> fakeTranslate(std::string text, std::string from, std::string to) {
    calls.push_back(from + ">" + to + ":" + text);
    co_await QCoro::sleepFor(translateDelay);
    auto it = table.find(from + ">" + to + ":" + text);
    if (it == table.end()) co_return std::nullopt;
    co_return std::optional<std::string>(it->second);
  }

  static PollDraft draft(PollKind kind, std::vector<std::string> options, std::string question = "Coffee?") {
    PollDraft d;
    d.kind = kind;
    d.question = std::move(question);
    d.options = std::move(options);
    return d;
  }

  void open(const PollDraft& d) { runTask(m.open(d)); }

  std::vector<PollFull> opened() const {
    std::vector<PollFull> out;
    for (const PresenterMessage& msg : sent)
      if (auto* o = msg.as<PresenterMessage::PollOpen>()) out.push_back(o->poll);
    return out;
  }
  std::vector<PresenterMessage::PollTranslations> translations() const {
    std::vector<PresenterMessage::PollTranslations> out;
    for (const PresenterMessage& msg : sent)
      if (auto* t = msg.as<PresenterMessage::PollTranslations>()) out.push_back(*t);
    return out;
  }

  static PollTally tally(const std::string& id, const std::string& state, std::int64_t total,
                         std::vector<PollTally::FreeText> words = {}) {
    PollTally t;
    t.id = id;
    t.state = state;
    t.total = total;
    for (const PollTally::FreeText& w : words) t.results.push_back({std::nullopt, w.text, w.count});
    if (!words.empty()) t.freeText = words;
    return t;
  }

  PollModel m;
  PollModel::Langs langs{"en", {"en", "de"}};
  std::int64_t attendees = 0;
  std::map<std::string, std::string> table{{"en>de:Coffee?", "Kaffee?"}, {"en>de:Tea", "Tee"}, {"en>de:Milk", "Milch"}};
  std::chrono::milliseconds translateDelay = 1ms;
  std::map<std::string, std::string> env;
  std::vector<PresenterMessage> sent;
  std::vector<std::string> calls, traces, milestones;
  std::vector<PollRecord> closed;
  std::vector<std::int64_t> sleeps;
};

}  // namespace

TEST_F(PollModelTest, OpensTranslatedPollAndReopensFromCache) {
  open(draft(PollKind::single, {" Tea ", "Milk", " "}));
  ASSERT_EQ(opened().size(), 1u);
  const PollFull p = opened()[0];
  EXPECT_EQ(p.id.size(), 9u);
  EXPECT_EQ(p.id[0], 'p');
  EXPECT_EQ(p.id.find_first_not_of("0123456789abcdef", 1), std::string::npos);
  EXPECT_EQ(p.question, (TextMap{{"en", "Coffee?"}, {"de", "Kaffee?"}}));
  ASSERT_EQ(p.options.size(), 2u);
  EXPECT_EQ(p.options[0].id, "o1");
  EXPECT_EQ(p.options[0].texts, (TextMap{{"en", "Tea"}, {"de", "Tee"}}));
  EXPECT_EQ(p.options[1].id, "o2");
  EXPECT_EQ(p.state, "open");
  EXPECT_FALSE(p.openedAt || p.closesAt || p.duration || p.maxChoices);
  EXPECT_EQ(traces, (std::vector<std::string>{"poll open " + p.id + " single in de,en"}));
  EXPECT_EQ(m.active(), p);
  EXPECT_EQ(m.tally()->total, 0);
  EXPECT_EQ(m.tally()->state, "open");
  EXPECT_FALSE(m.isOpening());
  EXPECT_EQ(calls.size(), 3u);  // question first, then each option, in language order

  // The same texts again: sent without asking the translator, as a fresh poll.
  open(draft(PollKind::single, {"Tea", "Milk"}));
  EXPECT_EQ(calls.size(), 3u);
  ASSERT_EQ(opened().size(), 2u);
  EXPECT_NE(opened()[1].id, p.id);

  // A failed translation leaves the language out; a language of the presenter's base is copied.
  langs = {"en", {"en", "en-GB", "fr"}};
  open(draft(PollKind::wordcloud, {}, "One word?"));
  EXPECT_EQ(opened().back().question, (TextMap{{"en", "One word?"}, {"en-GB", "One word?"}}));
  EXPECT_TRUE(opened().back().options.empty());
}

// Yes and No are never translated word by word (a translator reads a bare "No" as "Ningún"):
// each language with fixed texts gets them, the others are translated, other options as ever.
TEST_F(PollModelTest, YesAndNoCarryFixedTextsPerLanguage) {
  table["en>de:Maybe"] = "Vielleicht";
  langs = {"en", {"en", "es", "ca", "pt", "de", "en-GB", "xx"}};
  table["en>xx:No"] = "machine-no";
  open(draft(PollKind::single, {" yes ", "No", "Maybe"}));
  ASSERT_EQ(opened().size(), 1u);
  const PollFull p = opened()[0];
  EXPECT_EQ(p.options[0].texts,
            (TextMap{{"en", "yes"}, {"es", "Sí"}, {"ca", "Sí"}, {"pt", "Sim"}, {"de", "Ja"}, {"en-GB", "yes"}}));
  EXPECT_EQ(p.options[1].texts, (TextMap{{"en", "No"}, {"es", "No"}, {"ca", "No"}, {"pt", "Não"}, {"de", "Nein"},
                                         {"en-GB", "No"}, {"xx", "machine-no"}}));
  EXPECT_EQ(p.options[2].texts.at("de"), "Vielleicht");
  // Only the language without fixed texts asked the translator for an answer.
  for (const std::string& call : calls)
    if (call.ends_with(":No") || call.ends_with(":yes")) {
      EXPECT_TRUE(call.starts_with("en>xx:")) << call;
    }

  // A presenter speaking Spanish who types the pair gets the same.
  struct Case {
    std::string option, presenter, lang;
    std::optional<std::string> fixed;
  };
  for (const Case& c : std::vector<Case>{{"No", "en", "es", "No"},
                                         {"NO\n", "en", "fr", "Non"},
                                         {"Sí", "es", "en", "Yes"},
                                         {"no", "es", "pt-BR", "Não"},
                                         {"Ja", "de", "es", "Sí"},
                                         {"Ja", "en", "es", std::nullopt},  // not the presenter's language
                                         {"Nope", "en", "es", std::nullopt},
                                         {"No way", "en", "es", std::nullopt},
                                         {"Yes", "en", "xx", std::nullopt},
                                         // The script of the code decides where the language has two.
                                         {"Yes", "en", "sr-Latn", "Da"},
                                         {"No", "en", "sr-Latn-RS", "Ne"},
                                         {"Yes", "en", "sr-ME", "Da"},  // Montenegro writes it in Latin
                                         {"No", "en", "sr", "Не"},
                                         {"No", "en", "sr-Cyrl", "Не"},
                                         {"Da", "sr-Latn", "en", "Yes"},
                                         {"Da", "sr", "en", std::nullopt},
                                         {"Yes", "en", "bs-Cyrl", "Да"},
                                         {"Yes", "en", "uz", "Ha"},
                                         {"Yes", "en", "uz-Cyrl", "Ҳа"},
                                         {"Yes", "en", "uz-Arab", std::nullopt},  // no fixed texts in that script
                                         {"No", "en", "zh-TW", "否"}}) {
    SCOPED_TRACE(c.option + " " + c.presenter + ">" + c.lang);
    EXPECT_EQ(PollDraft::fixedAnswer(c.option, c.presenter, c.lang), c.fixed);
  }
}

TEST_F(PollModelTest, ChoiceLimitsAndDurations) {
  struct Case {
    const char* name;
    PollKind kind;
    std::vector<std::string> options;
    std::optional<std::int64_t> limit;
    std::int64_t duration;
    std::optional<std::int64_t> maxChoices, sentDuration;
  };
  const std::vector<Case> cases = {
      {"multi, limit above the options", PollKind::multi, {"a", "b", "c"}, 7, 0, 3, std::nullopt},
      {"multi, limit 0", PollKind::multi, {"a", "b", "c"}, 0, 0, 1, std::nullopt},
      {"multi, no limit", PollKind::multi, {"a", "b", "c"}, std::nullopt, 30, std::nullopt, 30},
      {"single with a limit", PollKind::single, {"a", "b"}, 2, -5, std::nullopt, std::nullopt},
  };
  langs = {"en", {"en"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PollDraft d = draft(c.kind, c.options);
    d.maxChoices = c.limit;
    d.duration = c.duration;
    open(d);
    EXPECT_EQ(opened().back().maxChoices, c.maxChoices);
    EXPECT_EQ(opened().back().duration, c.sentDuration);
    EXPECT_EQ(opened().back().question.size(), 1u);
  }
  EXPECT_TRUE(calls.empty());

  // Invalid drafts never open.
  const std::size_t before = sent.size();
  open(draft(PollKind::multi, {"a", "b", "c", "d", "e", "f"}));
  open(draft(PollKind::single, {"a", "b"}, "  "));
  EXPECT_EQ(sent.size(), before);
}

TEST_F(PollModelTest, SecondOpenWhileOpeningIsIgnored) {
  translateDelay = 20ms;
  auto first = m.open(draft(PollKind::single, {"Yes", "No"}));
  EXPECT_TRUE(m.isOpening());
  open(draft(PollKind::single, {"Tea", "Milk"}, "Tea?"));
  ASSERT_TRUE(runUntil([&] { return !m.isOpening(); }));
  ASSERT_EQ(opened().size(), 1u);
  EXPECT_EQ(opened()[0].question.at("en"), "Coffee?");
}

TEST_F(PollModelTest, WaitsForReadinessAtMostHundredTimes) {
  int asked = 0;
  m.ready = [&] { return ++asked > 3; };
  open(draft(PollKind::single, {"Yes", "No"}));
  EXPECT_EQ(sleeps, (std::vector<std::int64_t>{100, 100, 100}));
  EXPECT_EQ(opened().size(), 1u);

  sleeps.clear();
  m.ready = [] { return false; };
  open(draft(PollKind::single, {"Yes", "No"}));
  EXPECT_EQ(sleeps.size(), 100u);
  EXPECT_EQ(opened().size(), 2u);
}

TEST_F(PollModelTest, ResetDuringAnOpenInstallsAndSendsNothing) {
  translateDelay = 20ms;
  auto running = m.open(draft(PollKind::single, {"Yes", "No"}));
  m.reset();
  ASSERT_TRUE(runUntil([&] { return !m.isOpening(); }));
  runFor(30ms);
  EXPECT_TRUE(opened().empty());
  EXPECT_FALSE(m.active());
}

TEST_F(PollModelTest, HalfTheRoomAlertOncePerPoll) {
  struct Case {
    std::int64_t attendees;
    std::vector<std::int64_t> totals;
    std::vector<std::string> alerts;
  };
  const std::vector<Case> cases = {
      {10, {2, 5, 4, 6}, {"Half the room voted \u00B7 5 votes"}},
      {1, {1, 1}, {"Half the room voted \u00B7 1 vote"}},
      {0, {3}, {}},
      {9, {4}, {}},
      {9, {5}, {"Half the room voted \u00B7 5 votes"}},
  };
  langs = {"en", {"en"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.attendees);
    milestones.clear();
    attendees = c.attendees;
    open(draft(PollKind::single, {"Yes", "No"}));
    for (std::int64_t total : c.totals) m.apply(tally(m.active()->id, "open", total));
    EXPECT_EQ(milestones, c.alerts);
  }
  // A closed tally raises nothing.
  milestones.clear();
  attendees = 2;
  open(draft(PollKind::single, {"Yes", "No"}));
  m.apply(tally(m.active()->id, "closed", 2));
  EXPECT_TRUE(milestones.empty());
}

TEST_F(PollModelTest, ClosedTallyRecordsOnce) {
  langs = {"en", {"en"}};
  open(draft(PollKind::single, {"Yes", "No"}));
  const std::string id = m.active()->id;
  PollTally t = tally(id, "open", 1);
  t.closesAt = 1'700'000'060'000;
  m.apply(t);
  EXPECT_EQ(m.active()->closesAt, 1'700'000'060'000);
  EXPECT_TRUE(m.isOpen());
  EXPECT_DOUBLE_EQ(*m.remaining(instantFromSecondsSince1970(1'700'000'050)), 10.0);
  EXPECT_EQ(m.remaining(instantFromSecondsSince1970(1'700'000'070)), 0.0);

  m.apply(tally(id, "closed", 2));
  m.apply(tally(id, "closed", 2));
  ASSERT_EQ(closed.size(), 1u);
  ASSERT_EQ(m.history().size(), 1u);
  EXPECT_EQ(closed[0].poll.state, "closed");
  EXPECT_EQ(closed[0].tally.total, 2);
  EXPECT_FALSE(closed[0].presenterWords);
  EXPECT_FALSE(m.isOpen());
  EXPECT_EQ(m.remaining(instantFromSecondsSince1970(1'700'000'000)), std::nullopt);
  ASSERT_TRUE(m.active());  // the closed poll stays on show

  // Tallies of other polls are ignored.
  m.apply(tally("p00000000", "closed", 9));
  EXPECT_EQ(closed.size(), 1u);
}

TEST_F(PollModelTest, APollStillOpenWhenTheTalkEndsIsRecordedWithItsLastTally) {
  langs = {"en", {"en"}};
  open(draft(PollKind::single, {"Yes", "No"}));
  const std::string id = m.active()->id;
  m.apply(tally(id, "open", 3));
  m.finishOpen();
  ASSERT_EQ(closed.size(), 1u);
  EXPECT_EQ(closed[0].poll.id, id);
  EXPECT_EQ(closed[0].poll.state, "closed");
  EXPECT_EQ(closed[0].tally.state, "closed");
  EXPECT_EQ(closed[0].tally.total, 3);
  EXPECT_FALSE(m.isOpen());
  // Once closed, a second end and a late tally record nothing more.
  m.finishOpen();
  m.apply(tally(id, "closed", 3));
  EXPECT_EQ(closed.size(), 1u);
  EXPECT_EQ(m.history().size(), 1u);
}

// The talk ends with the room there: the room is asked to close the poll and its closing tally
// is the record; a room that never answers leaves the record of the last tally seen.
TEST_F(PollModelTest, ClosingAtTheEndRecordsTheRoomsFinalTallyOrTheLastOneSeen) {
  langs = {"en", {"en"}};
  for (const bool answers : {true, false}) {
    SCOPED_TRACE(answers ? "the room answers" : "the room is silent");
    closed.clear();
    open(draft(PollKind::single, {"Yes", "No"}));
    const std::string id = m.active()->id;
    m.apply(tally(id, "open", 3));
    sent.clear();
    if (answers) {
      m.send = [this, id](const PresenterMessage& msg) {
        sent.push_back(msg);
        QTimer::singleShot(0, &m, [this, id] { m.apply(tally(id, "closed", 4)); });
      };
    }
    runTask(m.closeOpen(answers ? std::chrono::milliseconds(10000) : std::chrono::milliseconds(30)));
    ASSERT_EQ(sent.size(), 1u);
    ASSERT_TRUE(sent[0].as<PresenterMessage::PollClose>());
    EXPECT_EQ(sent[0].as<PresenterMessage::PollClose>()->id, id);
    ASSERT_EQ(closed.size(), 1u);
    EXPECT_EQ(closed[0].poll.state, "closed");
    EXPECT_EQ(closed[0].tally.total, answers ? 4 : 3);
    EXPECT_FALSE(m.isOpen());
    m.send = [this](const PresenterMessage& msg) { sent.push_back(msg); };
  }
  // Nothing open: nothing is sent or recorded.
  sent.clear();
  runTask(m.closeOpen(std::chrono::milliseconds(10000)));
  EXPECT_TRUE(sent.empty());
  EXPECT_EQ(closed.size(), 1u);
}

TEST_F(PollModelTest, ReplacedPollRecordsWithItsOwnWords) {
  langs = {"en", {"en"}};
  open(draft(PollKind::wordcloud, {}, "Pick a word"));
  const std::string a = m.active()->id;
  m.apply(tally(a, "open", 2, {{"Speed!", "en", 2}}));
  ASSERT_TRUE(runUntil([&] { return m.presenterWords().count("Speed!") == 1; }));
  m.toggleHidden(m.rows("en")[0]);

  open(draft(PollKind::single, {"Yes", "No"}));
  const std::string b = m.active()->id;
  m.apply(tally(a, "open", 3));  // late open tally of A: ignored
  EXPECT_EQ(m.active()->id, b);
  EXPECT_TRUE(closed.empty());
  m.apply(tally(a, "closed", 3, {{"Speed!", "en", 3}}));
  ASSERT_EQ(closed.size(), 1u);
  EXPECT_EQ(closed[0].poll.id, a);
  EXPECT_EQ(closed[0].poll.state, "closed");
  EXPECT_EQ(closed[0].presenterWords, (std::map<std::string, std::string>{{"Speed!", "speed"}}));
  EXPECT_EQ(closed[0].hidden, (std::vector<std::string>{"Speed!"}));
  EXPECT_EQ(m.active()->id, b);
  EXPECT_TRUE(m.isOpen());
  EXPECT_TRUE(m.hidden().empty());
}

// A poll replaced while open whose closing tally has not come when the talk ends is recorded with
// the last tally seen, by every way the talk can end; one whose tally comes in time, with that.
TEST_F(PollModelTest, ReplacedPollsAreRecordedWhenTheTalkEnds) {
  langs = {"en", {"en"}};
  enum class End { finishOpen, reset, closeOpenSilent, closeOpenAnswered };
  for (const End end : {End::finishOpen, End::reset, End::closeOpenSilent, End::closeOpenAnswered}) {
    SCOPED_TRACE(static_cast<int>(end));
    closed.clear();
    m.reset();
    open(draft(PollKind::single, {"Yes", "No"}));
    const std::string a = m.active()->id;
    m.apply(tally(a, "open", 2));
    open(draft(PollKind::single, {"Tea", "Coffee"}));
    const std::string b = m.active()->id;
    m.apply(tally(b, "open", 0));  // the room's first tally of a poll it opened
    m.apply(tally(a, "open", 5));  // still counted after the replacement: the record keeps it
    if (end == End::closeOpenAnswered) {
      m.send = [this, a, b](const PresenterMessage& msg) {
        sent.push_back(msg);
        QTimer::singleShot(0, &m, [this, a] { m.apply(tally(a, "closed", 6)); });
        QTimer::singleShot(5, &m, [this, b] { m.apply(tally(b, "closed", 1)); });
      };
    }
    switch (end) {
      case End::finishOpen: m.finishOpen(); break;
      case End::reset: m.reset(); break;
      case End::closeOpenSilent: runTask(m.closeOpen(30ms)); break;
      case End::closeOpenAnswered: runTask(m.closeOpen(10000ms)); break;
    }
    m.send = [this](const PresenterMessage& msg) { sent.push_back(msg); };
    std::map<std::string, PollRecord> byId;
    for (const PollRecord& r : closed) byId[r.poll.id] = r;
    ASSERT_EQ(byId.count(a), 1u);
    EXPECT_EQ(byId[a].poll.state, "closed");
    EXPECT_EQ(byId[a].tally.state, "closed");
    EXPECT_EQ(byId[a].tally.total, end == End::closeOpenAnswered ? 6 : 5);
    // reset leaves the active poll unrecorded, as before; every other end records it too.
    EXPECT_EQ(byId.count(b), end == End::reset ? 0u : 1u);
    EXPECT_EQ(closed.size(), byId.size());
    // A late closing tally of the replaced poll records nothing more.
    m.apply(tally(a, "closed", 9));
    EXPECT_EQ(closed.size(), byId.size());
  }
}

// A poll whose opening never reached the room is not shown as open: the poll it would have
// replaced is the room's poll again, and the model says why until a poll goes out again.
TEST_F(PollModelTest, APollThatNeverReachedTheRoomIsNotShownOpen) {
  langs = {"en", {"en"}};
  open(draft(PollKind::single, {"Yes", "No"}));
  const std::string a = m.active()->id;
  m.apply(tally(a, "open", 4));
  m.undelivered("p00000000");  // not the active poll: nothing changes
  EXPECT_FALSE(m.unsent());
  open(draft(PollKind::single, {"Tea", "Coffee"}));
  const std::string b = m.active()->id;
  m.undelivered(b);
  ASSERT_TRUE(m.active());
  EXPECT_EQ(m.active()->id, a);
  EXPECT_TRUE(m.isOpen());
  EXPECT_EQ(m.tally()->total, 4);
  ASSERT_TRUE(m.unsent());
  // A's closing tally is the active poll's again, and B is not recorded.
  m.apply(tally(a, "closed", 5));
  ASSERT_EQ(closed.size(), 1u);
  EXPECT_EQ(closed[0].poll.id, a);

  open(draft(PollKind::single, {"Tea", "Milk"}));
  EXPECT_FALSE(m.unsent());
  m.undelivered(m.active()->id);  // nothing replaced: no poll on show
  EXPECT_FALSE(m.active());
  EXPECT_TRUE(m.unsent());
  m.reset();
  EXPECT_FALSE(m.unsent());
}

TEST_F(PollModelTest, Restore) {
  langs = {"en", {"en"}};
  open(draft(PollKind::wordcloud, {}, "Word?"));
  PollFull live = *m.active();
  m.apply(tally(live.id, "open", 1, {{"Blue", "en", 1}}));
  ASSERT_TRUE(runUntil([&] { return !m.presenterWords().empty(); }));
  m.restore(live, tally(live.id, "open", 4, {{"Blue", "en", 4}}));
  EXPECT_EQ(m.tally()->total, 4);
  EXPECT_FALSE(m.presenterWords().empty());

  PollFull other = live;
  other.id = "pabcdef01";
  m.restore(other, std::nullopt);
  EXPECT_EQ(m.active()->id, "pabcdef01");
  EXPECT_FALSE(m.tally());
  EXPECT_TRUE(m.presenterWords().empty());
  EXPECT_TRUE(closed.empty());
}

// The presenter replaced poll A by B while the link was down: the reconnect's welcome still
// carries A (the room reads B only after it), and A must not displace B.
TEST_F(PollModelTest, AWelcomeOfAReplacedPollKeepsTheNewerOne) {
  langs = {"en", {"en"}};
  struct Case {
    const char* name;
    bool aClosedFirst;  // A was closed before B replaced it
  };
  for (const Case& c : {Case{"A open", false}, Case{"A closed", true}}) {
    SCOPED_TRACE(c.name);
    m.reset();
    closed.clear();
    open(draft(PollKind::single, {"Yes", "No"}));
    const PollFull a = *m.active();
    m.apply(tally(a.id, "open", 2));
    if (c.aClosedFirst) m.apply(tally(a.id, "closed", 2));
    open(draft(PollKind::single, {"Tea", "Coffee"}));
    const std::string b = m.active()->id;

    m.restore(a, tally(a.id, c.aClosedFirst ? "closed" : "open", 3));
    ASSERT_TRUE(m.active());
    EXPECT_EQ(m.active()->id, b);
    EXPECT_TRUE(m.isOpen());
    EXPECT_EQ(m.tally()->id, b);
    // The room then reads B: it closes A and counts B's votes.
    if (!c.aClosedFirst) m.apply(tally(a.id, "closed", 3));
    m.apply(tally(b, "open", 1));
    EXPECT_EQ(m.tally()->total, 1);
    m.apply(tally(b, "closed", 4));
    std::map<std::string, std::int64_t> totals;
    for (const PollRecord& r : closed) totals[r.poll.id] = r.tally.total;
    EXPECT_EQ(totals, (std::map<std::string, std::int64_t>{{a.id, c.aClosedFirst ? 2 : 3}, {b, 4}}));
    EXPECT_EQ(m.pollsRun(), 2u);
  }
}

// A poll whose opening still waits for the link when the talk ends never ran: it is not
// recorded, while the poll it replaced (which the room did run) is.
TEST_F(PollModelTest, APollThatNeverReachedTheRoomIsNotRecordedAtTheEnd) {
  langs = {"en", {"en"}};
  for (const bool closeFirst : {false, true}) {
    SCOPED_TRACE(closeFirst ? "closeOpen" : "finishOpen");
    m.reset();
    closed.clear();
    open(draft(PollKind::single, {"Yes", "No"}));
    const std::string a = m.active()->id;
    m.apply(tally(a, "open", 2));
    open(draft(PollKind::single, {"Tea", "Coffee"}));
    if (closeFirst) runTask(m.closeOpen(30ms));
    m.finishOpen();
    ASSERT_EQ(closed.size(), 1u);
    EXPECT_EQ(closed[0].poll.id, a);
    EXPECT_EQ(closed[0].tally.total, 2);
    EXPECT_FALSE(m.isOpen());
    EXPECT_EQ(m.pollsRun(), 1u);
  }
  // "Polls run" is this session's: a reset (the end of the talk) starts again at none.
  m.reset();
  EXPECT_EQ(m.pollsRun(), 0u);
  EXPECT_FALSE(m.history().empty());
}

// A poll replaced before the room ever spoke of it ran nowhere: neither the end nor a reset
// records it or counts it, while the poll that replaced it and reached the room is.
TEST_F(PollModelTest, APollReplacedBeforeItReachedTheRoomIsNotRecorded) {
  langs = {"en", {"en"}};
  for (const bool viaReset : {false, true}) {
    SCOPED_TRACE(viaReset ? "reset" : "finishOpen");
    m.reset();
    closed.clear();
    open(draft(PollKind::single, {"Yes", "No"}));
    const std::string a = m.active()->id;
    open(draft(PollKind::single, {"Tea", "Coffee"}));
    const std::string b = m.active()->id;
    m.apply(tally(b, "open", 1));
    if (viaReset) {
      m.reset();
      EXPECT_TRUE(closed.empty());
    } else {
      m.finishOpen();
      ASSERT_EQ(closed.size(), 1u);
      EXPECT_EQ(closed[0].poll.id, b);
      EXPECT_EQ(m.pollsRun(), 1u);
    }
    for (const PollRecord& r : m.history()) EXPECT_NE(r.poll.id, a);
  }
}

TEST_F(PollModelTest, WordTranslation) {
  langs = {"en", {"en", "es", "ca"}};
  table = {{"es>en:Rapidez", "Speed"}, {"en>es:speed", "velocidad"}, {"en>ca:speed", "velocitat"},
           {"ca>en:velocitat", "speed"}};
  open(draft(PollKind::wordcloud, {}, "One word?"));
  const std::string id = m.active()->id;
  calls.clear();
  sent.clear();
  m.apply(tally(id, "open", 4,
                {{"Rapidez", "es", 1}, {"velocitat", "ca", 1}, {"Speed!", "en", 1}, {"!!!", "es", 1}}));
  ASSERT_TRUE(runUntil([&] { return m.presenterWords().size() == 4; }));
  ASSERT_TRUE(runUntil([&] { return translations().size() == 1; }));
  const auto first = translations()[0];
  const auto& words = *first.words;
  EXPECT_FALSE(first.hidden);
  EXPECT_EQ(words.at("en").at("Rapidez"), "speed");
  EXPECT_EQ(words.at("es").at("Rapidez"), "velocidad");
  EXPECT_EQ(words.at("ca").at("velocitat"), "velocitat");
  EXPECT_EQ(words.at("es").at("Speed!"), "velocidad");
  // Only punctuation: its own text everywhere; untranslatable into its own language: itself.
  EXPECT_EQ(m.presenterWords().at("!!!"), "!!!");
  EXPECT_EQ(words.at("es").at("!!!"), "!!!");
  EXPECT_EQ(words.at("ca").at("!!!"), "!!!");
  // An answer in the presenter's language is never translated into it.
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "en>en:Speed!"), 0);
  std::vector<PollRow> rows = m.rows("en");
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].label, "speed");
  EXPECT_EQ(rows[0].count, 3);

  // The same answers again: nothing translated, nothing sent; a new one gets its own message.
  const std::size_t callsBefore = calls.size();
  m.apply(tally(id, "open", 5, {{"Rapidez", "es", 2}, {"velocitat", "ca", 1}}));
  runFor(20ms);
  EXPECT_EQ(calls.size(), callsBefore);
  EXPECT_EQ(translations().size(), 1u);
  m.apply(tally(id, "open", 6, {{"Rapidez", "es", 2}, {"Blau", "ca", 1}}));
  ASSERT_TRUE(runUntil([&] { return translations().size() == 2; }));
  EXPECT_EQ(translations()[1].words->at("en").size(), 1u);
  // No translation into a third language: the canonical presenter-language form.
  EXPECT_EQ(translations()[1].words->at("es").at("Blau"), "blau");
}

TEST_F(PollModelTest, PresenterOnlyRoomNormalisesWithoutTranslator) {
  langs = {"en", {"en"}};
  open(draft(PollKind::wordcloud, {}, "One word?"));
  m.apply(tally(m.active()->id, "open", 1, {{"  Fast   Cars!! ", "en-US", 1}}));
  ASSERT_TRUE(runUntil([&] { return translations().size() == 1; }));
  EXPECT_EQ(translations()[0].words->size(), 1u);
  EXPECT_EQ(translations()[0].words->at("en").at("  Fast   Cars!! "), "fast cars");
  EXPECT_TRUE(calls.empty());
}

TEST_F(PollModelTest, NewPollDuringABatchDropsTheOldBatch) {
  langs = {"en", {"en", "es"}};
  translateDelay = 15ms;
  open(draft(PollKind::wordcloud, {}, "Word?"));
  m.apply(tally(m.active()->id, "open", 2, {{"uno", "es", 1}, {"dos", "es", 1}}));
  translateDelay = 0ms;
  langs = {"en", {"en"}};
  open(draft(PollKind::scale, {}, "Rate"));
  runFor(100ms);
  EXPECT_TRUE(translations().empty());
  EXPECT_TRUE(m.presenterWords().empty());
}

TEST_F(PollModelTest, ToggleHidden) {
  PollRow row;
  row.words = {"b", "a"};
  m.toggleHidden(row);
  EXPECT_TRUE(sent.empty());

  langs = {"en", {"en"}};
  open(draft(PollKind::wordcloud, {}, "Word?"));
  sent.clear();
  m.toggleHidden(row);
  ASSERT_EQ(translations().size(), 1u);
  EXPECT_EQ(translations()[0].hidden, (std::vector<std::string>{"a", "b"}));
  EXPECT_FALSE(translations()[0].words);
  row.hidden = true;
  m.toggleHidden(row);
  ASSERT_EQ(translations().size(), 2u);
  EXPECT_EQ(translations()[1].hidden, std::vector<std::string>{});
}

TEST_F(PollModelTest, McpSnapshot) {
  EXPECT_EQ(m.mcpSnapshot("en"), json::parse(R"({"closed":[]})"));
  langs = {"en", {"en"}};
  PollDraft scale = draft(PollKind::scale, {}, "Rate the talk");
  open(scale);
  const std::string id = m.active()->id;
  m.apply([&] {
    PollTally t = tally(id, "closed", 2);
    t.results = {{std::string("5"), std::nullopt, 2}};
    return t;
  }());
  json::Json snap = m.mcpSnapshot("en");
  ASSERT_EQ(snap["closed"].size(), 1u);
  EXPECT_EQ(snap["closed"][0], snap["current"]);
  EXPECT_EQ(snap["current"]["state"], "closed");
  EXPECT_EQ(snap["current"]["type"], "scale");
  EXPECT_EQ(snap["current"]["question"], "Rate the talk");
  EXPECT_EQ(snap["current"]["total"], 2);
  ASSERT_EQ(snap["current"]["results"].size(), 5u);
  EXPECT_EQ(snap["current"]["results"][4],
            json::parse(R"({"label":"★★★★★","count":2,"percent":100,"hidden":false})"));

  open(draft(PollKind::wordcloud, {}, "Word?"));
  m.apply(tally(m.active()->id, "open", 3, {{"red", "en", 2}, {"blue", "en", 1}}));
  ASSERT_TRUE(runUntil([&] { return m.presenterWords().size() == 2; }));
  m.toggleHidden(m.rows("en")[0]);
  snap = m.mcpSnapshot("en");
  EXPECT_EQ(snap["current"]["state"], "open");
  EXPECT_EQ(snap["current"]["results"][0]["hidden"], true);
  EXPECT_EQ(snap["current"]["results"][1]["hidden"], false);
}

TEST_F(PollModelTest, ScriptedQueue) {
  langs = {"en", {"en"}};
  m.queueE2E(R"([{"kind":"scale","question":"One"},{"kind":"scale","question":"Two"},{"kind":"scale","question":"Three"}])");
  ASSERT_EQ(m.e2eQueue().size(), 3u);
  m.queueE2E("not json");
  m.queueE2E(R"([{"question":"x"}, 3])");
  EXPECT_EQ(m.e2eQueue().size(), 3u);

  m.openNextE2E();
  ASSERT_TRUE(runUntil([&] { return opened().size() == 1; }));
  EXPECT_EQ(sleeps, std::vector<std::int64_t>{800});
  m.openNextE2E();  // a welcome while open: the queue waits
  runFor(10ms);
  EXPECT_EQ(m.e2eQueue().size(), 2u);

  env["QUORVELLA_E2E_POLL_DELAY"] = "2.5";
  m.apply(tally(m.active()->id, "closed", 0));  // closing steps the queue
  ASSERT_TRUE(runUntil([&] { return opened().size() == 2; }));
  EXPECT_EQ(opened()[1].question.at("en"), "Two");
  EXPECT_EQ(sleeps.back(), 2500);

  // A reset while a scripted poll waits: it opens into no later session.
  m.apply(tally(m.active()->id, "closed", 0));
  m.reset();
  runFor(20ms);
  EXPECT_EQ(opened().size(), 2u);

  m.queueE2E(R"({"kind":"wordcloud","question":"Single"})");
  ASSERT_EQ(m.e2eQueue().size(), 1u);
  EXPECT_EQ(m.e2eQueue()[0].kind, PollKind::wordcloud);
}

TEST(PollModelDelay, ScriptedDelayText) {
  struct Case {
    std::optional<std::string> text;
    std::int64_t ms;
  };
  const std::vector<Case> cases = {{std::nullopt, 800}, {"2.5", 2500}, {"word", 800}, {"-1", 0},
                                   {" 2", 800},       {"2s", 800},    {"0", 0},       {"0.0019", 1},
                                   {"inf", 800},      {"nan", 800},   {"1e300", 800}, {"", 800}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.value_or("(none)"));
    EXPECT_EQ(PollModel::e2eDelayMs(c.text), c.ms);
  }
}

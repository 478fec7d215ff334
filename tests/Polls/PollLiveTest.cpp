// Polls end to end: the application model live on the in-process relay (room en, es, ca, the
// presenter speaking en_US, real Apertium translation), phones on real sockets, and the real
// program running scripted polls.

#include <algorithm>
#include <QElapsedTimer>
#include <QProcess>
#include <QTimer>
#include <QRegularExpression>

#include "App/AppModelFixture.h"
#include "Captions/CaptionPipeline.h"
#include "Polls/PollControlPanelView.h"
#include "Polls/PollPanels.h"
#include "Shared/EventStore.h"
#include "Shared/PollModel.h"
#include "Shared/SessionRecords.h"
#include "Polls/PollWiring.h"
#include "Shared/Speech/TranscriptEvent.h"
#include "support/AppEnvironment.h"
#include "support/CutProxy.h"
#include "support/OfKind.h"
#include "UI/Panels/PanelWiring.h"

using namespace qv;
using namespace qv::test;

namespace {

struct RecordingPanels : PanelManager {
  struct Call {
    std::string what;
    PanelSpec spec;
  };
  std::vector<Call> calls;
  void show(const PanelSpec& spec) override { calls.push_back({"show", spec}); }
  void toggle(const PanelSpec& spec) override { calls.push_back({"toggle", spec}); }
  bool makeKey(const std::string& id) override {
    calls.push_back({"key", PanelSpec{id, {}, {}, PanelCorner::centered}});
    return true;
  }
};

class PollLiveTest : public AppModelTest {
 protected:
  // A live model in a room of en, es and ca with four phones (en, es, ca, es).
  void liveRoom(const std::string& slug) {
    model = makeModel();
    model->setTranslationLanguages({"ca", "en", "es"}, {"ca", "en", "es"}, {});
    model->updateConfig([&](Config& c) {
      c.linkMode = LinkMode::localNetwork;
      c.slug = slug;
      c.targetLangs = {"es", "ca"};
    });
    model->panelWiring().setPanels(&panels);
    PollModel& polls = model->polls();
    auto forward = polls.send;
    polls.send = [this, forward](const PresenterMessage& m) {
      sent.push_back(m);
      forward(m);
    };
    goLive(*model);
    const std::uint16_t port = *model->hostedPort();
    phones.push_back(std::make_unique<TestAttendee>(port, slug, "ann-000001", "en"));
    phones.push_back(std::make_unique<TestAttendee>(port, slug, "bea-000002", "es"));
    phones.push_back(std::make_unique<TestAttendee>(port, slug, "cai-000003", "ca"));
    phones.push_back(std::make_unique<TestAttendee>(port, slug, "dan-000004", "es"));
    ASSERT_TRUE(runUntil([&] { return model->attendees() == 4; }));
  }

  bool translationInstalled() const {
    return translation->status("en", "es") == PairStatus::installed &&
           translation->status("en", "ca") == PairStatus::installed;
  }

  void vote(TestAttendee& phone, const std::string& pollId, const std::string& choiceJson) {
    phone.send(R"({"type":"poll.vote","id":")" + pollId + R"(","choice":)" + choiceJson + "}");
  }

  // The phone's latest "poll.update" for the poll.
  static std::optional<QJsonObject> latestUpdate(const TestAttendee& phone, const std::string& id) {
    std::optional<QJsonObject> last;
    for (const QJsonObject& f : phone.frames)
      if (f["type"].toString() == "poll.update" && f["poll"].toObject()["id"].toString().toStdString() == id)
        last = f["poll"].toObject();
    return last;
  }

  template <class T>
  std::vector<T> sentOf() const {
    return qv::test::ofKind<T>(sent);
  }

  std::unique_ptr<AppModel> model;
  RecordingPanels panels;
  // The "poll" entries of the live session's log.
  std::vector<LogEntry> pollEntries() const {
    std::vector<LogEntry> out;
    if (!model->session() || !model->store()) return out;
    for (const LogEntry& e : model->store()->log(*model->session()))
      if (e.kind == "poll") out.push_back(e);
    return out;
  }
  std::vector<PresenterMessage> sent;
  std::vector<std::unique_ptr<TestAttendee>> phones;
};

}  // namespace

TEST_F(PollLiveTest, YesNoPollTranslatedTalliedAndRecordedOnce) {
  if (!translationInstalled()) GTEST_SKIP() << "needs the apertium-eng-spa and apertium-eng-cat pairs";
  liveRoom("poll-yes-no");
  testing::internal::CaptureStderr();
  model->pollWiring().openPoll(PollDraft::quick("Is the demo clear?", {}));
  ASSERT_TRUE(runUntil([&] { return model->polls().active().has_value(); }));
  const std::string err = testing::internal::GetCapturedStderr();
  const PollFull poll = *model->polls().active();
  EXPECT_TRUE(QRegularExpression("quorvella: poll open p[0-9a-f]{8} single in ca,en,es\n")
                  .match(QString::fromStdString(err))
                  .hasMatch())
      << err;
  EXPECT_EQ(model->polls().openedDrafts().size(), 1u);

  // The relay got one poll with every language, open and without times.
  ASSERT_EQ(sentOf<PresenterMessage::PollOpen>().size(), 1u);
  const json::Json wire = PresenterMessage{PresenterMessage::PollOpen{poll}}.toJson();
  EXPECT_EQ(wire["type"], "poll.open");
  EXPECT_EQ(wire["poll"]["state"], "open");
  EXPECT_FALSE(wire["poll"].contains("openedAt"));
  EXPECT_FALSE(wire["poll"].contains("closesAt"));
  ASSERT_EQ(poll.options.size(), 2u);
  for (const PollFull::Option& o : poll.options) {
    EXPECT_EQ(o.texts.size(), 3u) << o.id;
  }
  EXPECT_EQ(poll.options[0].id, "o1");
  EXPECT_EQ(poll.options[1].id, "o2");
  EXPECT_EQ(poll.question.size(), 3u);

  // The control panel opened in the bottom-left corner (the stage does not run).
  ASSERT_FALSE(panels.calls.empty());
  EXPECT_EQ(panels.calls[0].what, "show");
  EXPECT_EQ(panels.calls[0].spec, PollPanels::control());
  EXPECT_EQ(panels.calls[0].spec, (PanelSpec{"poll", QSizeF(400, 460), QSizeF(300, 260), PanelCorner::bottomLeft}));

  // Phones read the poll in their language.
  ASSERT_TRUE(runUntil([&] {
    for (const auto& p : phones)
      if (!latestUpdate(*p, poll.id)) return false;
    return true;
  }));
  EXPECT_EQ(latestUpdate(*phones[0], poll.id)->value("question").toString().toStdString(), "Is the demo clear?");
  EXPECT_EQ(latestUpdate(*phones[1], poll.id)->value("question").toString().toStdString(), poll.question.at("es"));
  EXPECT_EQ(latestUpdate(*phones[2], poll.id)->value("question").toString().toStdString(), poll.question.at("ca"));
  EXPECT_NE(poll.question.at("es"), "Is the demo clear?");

  // Three votes of four phones: half the room, posted once.
  vote(*phones[0], poll.id, R"(["o1"])");
  vote(*phones[1], poll.id, R"(["o1"])");
  vote(*phones[2], poll.id, R"(["o2"])");
  ASSERT_TRUE(runUntil([&] { return model->polls().tally() && model->polls().tally()->total == 3; }, std::chrono::seconds(5)))
      << QJsonDocument(phones[0]->frames.back()).toJson().toStdString() << " total " << (model->polls().tally() ? model->polls().tally()->total : -1);
  int milestones = 0;
  for (const AlertCenter::Alert& a : model->alerts().active) {
    if (a.kind != AlertCenter::Kind::pollMilestone) continue;
    ++milestones;
    EXPECT_TRUE(a.message.starts_with("Half the room voted \u00B7 ")) << a.message;
  }
  EXPECT_EQ(milestones, 1);
  EXPECT_EQ(polls::statusLine(model->polls().tally(), model->attendees(), model->polls().isOpen()),
            QString::fromUtf8("3 votes \u00B7 75% of 4 here"));

  // "Close poll": the relay closes it, the closed tally records it and hands one entry over.
  model->polls().send(PresenterMessage{PresenterMessage::PollClose{poll.id}});
  ASSERT_TRUE(runUntil([&] { return !model->polls().isOpen(); }));
  ASSERT_EQ(model->polls().history().size(), 1u);
  ASSERT_EQ(pollEntries().size(), 1u);
  const LogEntry entry = pollEntries()[0];
  EXPECT_FALSE(entry.personal);
  EXPECT_EQ(entry.at, clock.now());
  const std::optional<PollRecord> record = decodePayload<PollRecord>(entry.payload);
  ASSERT_TRUE(record);
  EXPECT_EQ(record->poll.id, poll.id);
  EXPECT_EQ(record->poll.state, "closed");
  EXPECT_EQ(record->tally.total, 3);
  ASSERT_TRUE(runUntil([&] { return latestUpdate(*phones[3], poll.id)->value("state").toString() == "closed"; }));
  EXPECT_FALSE(latestUpdate(*phones[3], poll.id)->value("results").toArray().isEmpty());

  // A repeated closed tally adds nothing.
  model->polls().apply(*model->polls().tally());
  EXPECT_EQ(model->polls().history().size(), 1u);
  EXPECT_EQ(pollEntries().size(), 1u);

  // A multiple-choice draft of three options with limit 7 opens with a limit of 3.
  PollDraft multi;
  multi.kind = PollKind::multi;
  multi.question = "Which parts?";
  multi.options = {"Intro", "Demo", "Questions"};
  multi.maxChoices = 7;
  model->pollWiring().openPoll(multi);
  ASSERT_TRUE(runUntil([&] { return model->polls().active()->type == PollKind::multi; }));
  const std::string multiId = model->polls().active()->id;
  ASSERT_TRUE(runUntil([&] { return latestUpdate(*phones[0], multiId).has_value(); }));
  EXPECT_EQ(latestUpdate(*phones[0], multiId)->value("maxChoices").toInt(), 3);

  // Ending the session resets the poll model; the history outlives it. The multiple-choice poll
  // still open at the end keeps the votes it had: it is recorded as closed, in the session's log.
  const std::size_t logged = pollEntries().size();
  const auto session = model->session();
  ASSERT_TRUE(session);
  runTask(model->endSession(false));
  EXPECT_FALSE(model->polls().active());
  EXPECT_TRUE(model->polls().openedDrafts().empty());
  ASSERT_EQ(model->polls().history().size(), 2u);
  EXPECT_EQ(model->polls().history()[1].poll.id, multiId);
  EXPECT_EQ(model->polls().history()[1].poll.state, "closed");
  std::size_t loggedAfter = 0;
  for (const LogEntry& e : model->store()->log(*session)) loggedAfter += e.kind == "poll" ? 1 : 0;
  EXPECT_EQ(loggedAfter, logged + 1);
}

// As a presenter runs it: the languages this machine reports at start, captions translating all
// the while, and a prepared poll opened from the Control room; it reaches a phone within the
// readiness bound with its question and options in every room language.
TEST_F(PollLiveTest, APreparedPollOpensInEveryLanguageWhileCaptionsRun) {
  if (!translationInstalled()) GTEST_SKIP() << "needs the apertium-eng-spa and apertium-eng-cat pairs";
  model = makeModel();
  model->updateConfig([](Config& c) {
    c.linkMode = LinkMode::localNetwork;
    c.slug = "poll-captions";
    c.targetLangs = {"es", "ca"};
    c.polls = {PollDraft::quick("Which part did you like best?", {"The demo", "The questions"})};
  });
  model->panelWiring().setPanels(&panels);
  goLive(*model);
  ASSERT_TRUE(runUntil([&] { return !model->translationLangs().empty(); }));
  TestAttendee cai(*model->hostedPort(), "poll-captions", "cai-000003", "ca");
  // A talk in full flow: a partial every 0.2 s, a final every second.
  QTimer talk;
  int n = 0;
  QObject::connect(&talk, &QTimer::timeout, [&] {
    ++n;
    const std::string words = "So the program shows the captions of slide " + std::to_string(n / 5);
    model->captions().onTranscript(n % 5 == 0 ? TranscriptEvent::makeFinal(words + ".") : TranscriptEvent::makeVolatile(words));
  });
  talk.start(200);
  ASSERT_TRUE(runUntil([&] {
    return !model->lines().empty() && model->lines().front().translations.count("ca");
  }, std::chrono::seconds(30)));
  QElapsedTimer opening;
  opening.start();
  model->pollWiring().openPoll(model->config().polls.front());
  ASSERT_TRUE(runUntil([&] { return cai.has("poll.update"); }, std::chrono::seconds(60)));
  EXPECT_LT(opening.elapsed(), 10'000);
  const PollFull poll = *model->polls().active();
  EXPECT_EQ(poll.question.size(), 3u);
  for (const PollFull::Option& o : poll.options) EXPECT_EQ(o.texts.size(), 3u) << o.id;
  const QJsonObject update = (*cai.find("poll.update"))["poll"].toObject();
  EXPECT_EQ(update["question"].toString().toStdString(), poll.question.at("ca"));
  talk.stop();
  runTask(model->endSession(false));
}

TEST_F(PollLiveTest, WordCloudClustersTranslatesAndHides) {
  if (!translationInstalled()) GTEST_SKIP() << "needs the apertium-eng-spa and apertium-eng-cat pairs";
  liveRoom("poll-words");
  PollDraft cloud;
  cloud.kind = PollKind::wordcloud;
  cloud.question = "One word for this talk?";
  model->pollWiring().openPoll(cloud);
  ASSERT_TRUE(runUntil([&] { return model->polls().active().has_value(); }));
  const std::string a = model->polls().active()->id;
  // A vote reaches the relay only once it holds the poll: each phone votes after it is shown it.
  ASSERT_TRUE(runUntil([&] {
    return std::all_of(phones.begin(), phones.end(), [&](const auto& p) { return latestUpdate(*p, a).has_value(); });
  }, std::chrono::seconds(60)));
  vote(*phones[1], a, "\"Rapidez\"");
  vote(*phones[2], a, "\"velocitat\"");
  vote(*phones[0], a, "\"Speed!\"");
  ASSERT_TRUE(runUntil([&] { return model->polls().presenterWords().size() == 3; }, std::chrono::seconds(60)));
  ASSERT_TRUE(runUntil([&] { return !model->isEnding() && !sentOf<PresenterMessage::PollTranslations>().empty(); }));
  runFor(std::chrono::milliseconds(300));
  std::size_t batches = 0;
  std::set<std::string> answers;
  for (const auto& t : sentOf<PresenterMessage::PollTranslations>()) {
    ASSERT_TRUE(t.words);
    EXPECT_FALSE(t.hidden);
    EXPECT_EQ(t.words->size(), 3u);
    for (const char* lang : {"en", "es", "ca"}) EXPECT_EQ(t.words->count(lang), 1u) << lang;
    for (const auto& [text, value] : t.words->at("en")) answers.insert(text);
    ++batches;
  }
  // One message per batch, each answer once.
  EXPECT_LE(batches, 3u);
  EXPECT_EQ(answers.size(), 3u);
  // The relay reports answers in their stored (normalised) form.
  EXPECT_EQ(model->polls().presenterWords().at("speed"), "speed");
  EXPECT_EQ(answers, (std::set<std::string>{"rapidez", "speed", "velocitat"}));

  // A chip click hides the row's words; a second one shows them again.
  std::vector<PollRow> rows = model->polls().rows("en");
  ASSERT_FALSE(rows.empty());
  const std::size_t before = sent.size();
  model->polls().toggleHidden(rows[0]);
  auto hiding = sentOf<PresenterMessage::PollTranslations>().back();
  ASSERT_EQ(sent.size(), before + 1);
  std::vector<std::string> sortedWords = rows[0].words;
  std::sort(sortedWords.begin(), sortedWords.end());
  EXPECT_EQ(hiding.hidden, sortedWords);
  EXPECT_EQ(PresenterMessage{hiding}.toJson().contains("words"), false);
  model->polls().toggleHidden(model->polls().rows("en")[0]);
  auto showing = sentOf<PresenterMessage::PollTranslations>().back();
  EXPECT_EQ(showing.hidden, std::vector<std::string>{});
  EXPECT_EQ(PresenterMessage{showing}.toJson()["hidden"], json::Json::array());
  model->polls().toggleHidden(model->polls().rows("en")[0]);  // hidden again for the record

  // B opened while A is open: A's late closed tally records A with A's words.
  const std::map<std::string, std::string> wordsOfA = model->polls().presenterWords();
  PollDraft b;
  b.kind = PollKind::scale;
  b.question = "Rate the talk";
  model->pollWiring().openPoll(b);
  ASSERT_TRUE(runUntil([&] { return model->polls().history().size() == 1; }));
  const PollRecord& recordA = model->polls().history()[0];
  EXPECT_EQ(recordA.poll.id, a);
  EXPECT_EQ(recordA.poll.state, "closed");
  EXPECT_EQ(recordA.presenterWords, wordsOfA);
  EXPECT_EQ(recordA.hidden, sortedWords);
  EXPECT_EQ(model->polls().active()->type, PollKind::scale);
  EXPECT_TRUE(model->polls().isOpen());
  EXPECT_EQ(pollEntries().size(), 1u);
}

TEST_F(PollLiveTest, PanelsStageAndNotLoggedLine) {
  auto m = makeModel();
  RecordingPanels recording;
  m->panelWiring().setPanels(&recording);
  m->pollWiring().openPollComposer();
  m->pollWiring().togglePollStage();
  // Showing the composer is what gives it the keyboard (the panel layer does that).
  ASSERT_EQ(recording.calls.size(), 2u);
  EXPECT_EQ(recording.calls[0].what, "show");
  EXPECT_EQ(recording.calls[0].spec, (PanelSpec{"pollComposer", QSizeF(460, 420), QSizeF(380, 320), PanelCorner::centered}));
  EXPECT_EQ(recording.calls[1].what, "toggle");
  EXPECT_EQ(recording.calls[1].spec, (PanelSpec{"pollStage", QSizeF(640, 420), QSizeF(320, 220), PanelCorner::topCenter}));

  // A blank draft is marked opened and shows the panel, though nothing opens.
  PollDraft blank = PollDraft::quick("   ", {});
  m->pollWiring().openPoll(blank);
  EXPECT_EQ(m->polls().openedDrafts().count(blank.id), 1u);
  EXPECT_EQ(recording.calls.back().spec.id, "poll");
  runFor(std::chrono::milliseconds(50));
  EXPECT_FALSE(m->polls().active());

  // Not live: a closed poll stays in the history and leaves no line about the log.
  m->polls().restore(PollFull{"p12345678", PollKind::single, {{"en", "Q"}}, {}, {}, {}, "open", {}, {}}, std::nullopt);
  testing::internal::CaptureStderr();
  m->polls().apply(PollTally{"p12345678", "closed", {}, 0, {}, {}});
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(m->polls().history().size(), 1u);
}

TEST_F(PollLiveTest, WiredClosuresReadTheModel) {
  auto m = makeModel();
  m->updateConfig([](Config& c) {
    c.presenterLocale = "de_DE";
    c.targetLangs = {"en", "fr"};
  });
  PollModel& p = m->polls();
  EXPECT_EQ(p.langs().presenter, "de");
  EXPECT_EQ(p.langs().room, (std::vector<std::string>{"de", "en", "fr"}));
  EXPECT_FALSE(p.ready());
  m->setTranslationLanguages({"de"}, {"de"}, {});
  EXPECT_TRUE(p.ready());
  EXPECT_EQ(p.attendees(), 0);
  p.onMilestone("Half the room voted \u00B7 2 votes");
  ASSERT_EQ(m->alerts().active.size(), 1u);
  EXPECT_EQ(m->alerts().active[0].kind, AlertCenter::Kind::pollMilestone);
  EXPECT_EQ(m->alerts().active[0].at, clock.now());
}

TEST_F(PollLiveTest, ScriptedPollsFromTheEnvironment) {
  struct Case {
    std::optional<std::string> value;
    std::size_t queued;
  };
  const std::vector<Case> cases = {{std::nullopt, 0},
                                   {R"({"kind":"scale","question":"One"})", 1},
                                   {R"([{"question":"A","options":["x","y"]},{"question":"B","options":["x","y"]}])", 2}};
  for (const Case& c : cases) {
    Environment env{{"QUORVELLA_NO_MIC", "1"}, {"QUORVELLA_TEST", "1"}};
    if (c.value) env["QUORVELLA_E2E_POLL"] = *c.value;
    auto m = makeModel(env);
    EXPECT_EQ(m->polls().e2eQueue().size(), c.queued);
  }
}

// The program with two scripted drafts: the second opens only after the first closed itself.
TEST(PollProcess, ScriptedPollsOpenOneAfterTheOther) {
  TempDir home;
  QProcessEnvironment env = appEnvironment(home);
  env.insert("QUORVELLA_NO_MIC", "1");
  env.insert("QUORVELLA_LINK", "local");
  env.insert("QUORVELLA_E2E_POLL",
             R"([{"kind":"single","question":"First?","options":["Yes","No"],"duration":5},)"
             R"({"kind":"scale","question":"Second?"}])");
  AppProcess program(env, {"--autolive"});
  QElapsedTimer started;
  started.start();
  const QByteArray& err = program.err;
  const QRegularExpression line(R"(quorvella: poll open (p[0-9a-f]{8}) (single|scale) in [a-z,]+\n)");
  auto opens = [&] {
    std::vector<std::pair<QString, qint64>> out;
    auto it = line.globalMatch(QString::fromUtf8(err));
    while (it.hasNext()) {
      auto m = it.next();
      out.push_back({m.captured(2), started.elapsed()});
    }
    return out;
  };
  ASSERT_TRUE(runUntil([&] { return opens().size() == 1; }, std::chrono::seconds(60))) << err.toStdString();
  const qint64 firstAt = started.elapsed();
  EXPECT_EQ(opens()[0].first, "single");
  ASSERT_TRUE(runUntil([&] { return opens().size() == 2; }, std::chrono::seconds(30))) << err.toStdString();
  EXPECT_EQ(opens()[1].first, "scale");
  // The first poll ran its five seconds before the second opened.
  EXPECT_GE(started.elapsed() - firstAt, 4500);
  program.process.terminate();
  program.process.waitForFinished(10000);
}

// A poll open, the presenter's link to a custom relay cut, a second poll opened, the link back:
// the room's welcome still names the first poll (it reads the second only after it), yet the
// second is the one that runs. Phones vote on it, the model the control panel reads counts it, and the session
// keeps it with the first when the talk ends.
TEST_F(PollLiveTest, APollOpenedWhileTheLinkIsDownReplacesTheRunningOne) {
  const std::uint16_t relayPort = startOwnRelay();
  CutProxy proxy(relayPort);
  model = makeModel();
  model->setTranslationLanguages({"en"}, {"en"}, {});
  model->updateConfig([&](Config& c) {
    c.linkMode = LinkMode::customRelay;
    c.relayURL = "http://" + proxy.address();
    c.slug = "cut-room";
  });
  goLive(*model);
  TestAttendee phone(relayPort, "cut-room", "ann-000001", "en");
  ASSERT_TRUE(runUntil([&] { return model->attendees() == 1; }));

  model->pollWiring().openPoll(PollDraft::quick("Coffee?", {}));
  ASSERT_TRUE(runUntil([&] { return model->polls().active().has_value(); }));
  const std::string a = model->polls().active()->id;
  ASSERT_TRUE(runUntil([&] { return latestUpdate(phone, a).has_value(); }));
  vote(phone, a, R"(["o1"])");
  ASSERT_TRUE(runUntil([&] { return model->polls().tally() && model->polls().tally()->total == 1; }));

  proxy.setDown(true);
  proxy.cut();
  ASSERT_TRUE(runUntil([&] { return model->relayState() != RelayClient::State::connected; }));
  model->pollWiring().openPoll(PollDraft::quick("Tea or milk?", {"Tea", "Milk"}));
  ASSERT_TRUE(runUntil([&] { return model->polls().active() && model->polls().active()->id != a; }));
  const std::string b = model->polls().active()->id;
  proxy.setDown(false);

  // Once back, the room runs the second poll and the phone votes on it.
  ASSERT_TRUE(runUntil([&] { return latestUpdate(phone, b).has_value(); }, std::chrono::seconds(30)));
  ASSERT_TRUE(runUntil([&] { return model->relayState() == RelayClient::State::connected; }));
  vote(phone, b, R"(["o2"])");
  ASSERT_TRUE(runUntil([&] {
    return model->polls().tally() && model->polls().tally()->id == b && model->polls().tally()->total == 1;
  })) << (model->polls().active() ? model->polls().active()->id : "no poll") << " shown, " << b << " sent";
  EXPECT_EQ(model->polls().active()->id, b);
  EXPECT_TRUE(model->polls().isOpen());

  const auto session = model->session();
  ASSERT_TRUE(session);
  runTask(model->endSession(false));
  std::map<std::string, std::int64_t> logged;
  for (const LogEntry& e : model->store()->log(*session)) {
    if (e.kind != "poll") continue;
    const std::optional<PollRecord> record = decodePayload<PollRecord>(e.payload);
    ASSERT_TRUE(record);
    logged[record->poll.id] = record->tally.total;
  }
  EXPECT_EQ(logged, (std::map<std::string, std::int64_t>{{a, 1}, {b, 1}}));
}

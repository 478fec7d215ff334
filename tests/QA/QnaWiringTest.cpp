// The Q&A wiring live: the in-process relay on loopback, phones on real sockets, translation
// through Apertium on this machine (Spanish to Catalan goes through English).

#include <QProcess>
#include <QRegularExpression>

#include "App/AppModelFixture.h"
#include "QA/QnaModel.h"
#include "QA/QnaWiring.h"
#include "Shared/PresenterMessage.h"
#include "support/AppEnvironment.h"
#include "App/TimerWiring.h"
#include "UI/Panels/PanelWiring.h"

using namespace qv;
using namespace qv::test;
using namespace std::chrono_literals;

namespace {

// Gives the first question whose original text matches exactly, or null. The pointer refers to the
// question in place, so look it up again once the event loop has run, as the waits below do, or
// copy the question.
const QuestionFull* find(const AppModel& model, const std::string& text) {
  for (const QuestionFull& q : model.questions())
    if (q.original == text) return &q;
  return nullptr;
}

class QnaWiringTest : public AppModelTest {
 protected:
  // A model live in its own room. A translation still running when a test ends would outlive
  // the model's translator, so tests that need none keep the room English only.
  std::unique_ptr<AppModel> live(const std::string& slug, bool moderation = false,
                                 std::vector<std::string> targets = {"es", "ca"}) {
    // The settings go in before goLive, so the room is made with its slug, languages and
    // moderation already chosen.
    auto model = makeModel();
    model->updateConfig([&](Config& c) {
      c.linkMode = LinkMode::localNetwork;
      c.slug = slug;
      c.targetLangs = targets;
      c.qaModeration = moderation;
    });
    goLive(*model);
    return model;
  }
  // Tests that translate ask this first and skip when either direction is absent, so a machine
  // without the packages reports a skip and not a failure.
  bool pairs() const {
    return translation->status("es", "en") == PairStatus::installed &&
           translation->status("en", "ca") == PairStatus::installed;
  }
};

}  // namespace

// The room is made moderated: a question asked before the presenter's connection is up is held.
TEST_F(QnaWiringTest, AModeratedRoomHoldsQuestionsFromItsFirstMoment) {
  // live() would be too late here: it returns after goLive, and the observer must be connected
  // before that to see the first room.
  auto model = makeModel();
  model->updateConfig([&](Config& c) {
    c.linkMode = LinkMode::localNetwork;
    c.slug = "qa-first";
    c.targetLangs = {};
    c.qaModeration = true;
  });
  // One entry per roomChanged that finds a room, with a missing moderation value taken as false. A
  // room made open and corrected afterwards would give {false, true}, and the check on front()
  // would fail.
  std::vector<bool> moderated;
  QObject::connect(model.get(), &AppModel::roomChanged, [&] {
    if (model->room()) moderated.push_back(model->room()->moderation.value_or(false));
  });
  goLive(*model);
  ASSERT_FALSE(moderated.empty());
  EXPECT_TRUE(moderated.front());  // the room as the creation reply gave it
}

TEST_F(QnaWiringTest, HeldSpanishQuestionIsTranslatedIntoTheOtherRoomLanguages) {
  if (!pairs()) GTEST_SKIP() << "needs the apertium-eng-spa and apertium-eng-cat pairs";
  auto model = live("qa-held", true);
  // The relay holds phone questions: the welcome brought moderation in line with the settings.
  TestAttendee ana(*model->hostedPort(), "qa-held", "ana-000001", "es");
  ana.send(R"({"type":"question.ask","text":"¿Dónde está la biblioteca?"})");
  ASSERT_TRUE(runUntil([&] { return find(*model, "¿Dónde está la biblioteca?") != nullptr; }));
  // A copy, because the id is needed for the approval and the model's list changes under any
  // pointer into it.
  const QuestionFull held = *find(*model, "¿Dónde está la biblioteca?");
  EXPECT_TRUE(held.pending.value_or(false));
  // A held question is in questions() and in the moderation queue, but not in the sorted list, so
  // those three views must disagree at this point.
  EXPECT_TRUE(model->sortedQuestions().empty());
  ASSERT_EQ(model->qna().moderationQueue().size(), 1u);
  ASSERT_FALSE(model->alerts().active.empty());
  EXPECT_EQ(model->alerts().active[0].message, "New question");

  // Approved, the relay publishes it with the translations the model sent back.
  model->relay()->send(PresenterMessage{PresenterMessage::QuestionApprove{held.id, std::nullopt}});
  // Approval and both texts are awaited as one state: a question no longer pending could still
  // lack a translation, and at() below throws on a missing language.
  ASSERT_TRUE(runUntil([&] {
    const QuestionFull* q = find(*model, "¿Dónde está la biblioteca?");
    return q && !q->pending.value_or(false) && q->texts.count("en") && q->texts.count("ca");
  }));
  TestAttendee jordi(*model->hostedPort(), "qa-held", "jordi-00001", "ca");
  const QuestionFull* q = find(*model, "¿Dónde está la biblioteca?");
  // English must differ from the Spanish, and Catalan from the English. The second check catches a
  // chain that stopped after its first leg and passed the English on as Catalan.
  EXPECT_NE(q->texts.at("en"), q->original);
  EXPECT_NE(q->texts.at("ca"), q->texts.at("en"));
}

TEST_F(QnaWiringTest, PresenterReplyIsTranslatedOnceWhateverTheEchoes) {
  if (!pairs()) GTEST_SKIP() << "needs the apertium-eng-spa and apertium-eng-cat pairs";
  auto model = live("qa-reply");
  int translations = 0;
  // The real hook is copied out before it is replaced. Calling model->qna().translate from inside
  // the wrapper would call the wrapper again without end.
  auto inner = model->qna().translate;
  model->qna().translate = [&, inner](std::string t, std::string f, std::string to) {
    ++translations;
    return inner(std::move(t), std::move(f), std::move(to));
  };
  TestAttendee ana(*model->hostedPort(), "qa-reply", "ana-000002", "en");
  ana.send(R"({"type":"question.ask","text":"Is the library open?"})");
  ASSERT_TRUE(runUntil([&] { return find(*model, "Is the library open?") != nullptr; }));
  // Calls counted so far, whatever caused them, are taken off at the end. If the counter stands at
  // 2 here, 4 at the end passes and 5 means a text was translated again.
  const int afterQuestion = translations;
  // The pointer can be used without a null check because the wait has just found the question and
  // no events have run since.
  model->qna().reply(*find(*model, "Is the library open?"), "Yes, until nine.");
  // Each step guards the next: replies may be absent or empty before front() is read, and a reply
  // can arrive before its translations.
  ASSERT_TRUE(runUntil([&] {
    const QuestionFull* q = find(*model, "Is the library open?");
    return q && q->replies && !q->replies->empty() && q->replies->front().texts.count("es") &&
           q->replies->front().texts.count("ca");
  }));
  runFor(300ms);  // echoes of the question come and go
  // One more change by hand, when the reply already has both texts. A model that did not notice
  // them would raise the counter during the next 100 ms.
  model->qna().changed();
  runFor(100ms);
  EXPECT_EQ(translations - afterQuestion, 2);  // es and ca, once each
  // Zero shows that no reply translation is still in flight, so the count above is final.
  EXPECT_EQ(model->qna().translatingReplies(), 0);
}

TEST_F(QnaWiringTest, NearDuplicatesSuggestAndMergeIntoTheMostLiked) {
  // No target languages: nothing is translated, and the test can end without waiting for a
  // translator.
  auto model = live("qa-merge", false, {});
  TestAttendee a(*model->hostedPort(), "qa-merge", "aaa-000001", "en");
  TestAttendee b(*model->hostedPort(), "qa-merge", "bbb-000001", "en");
  TestAttendee c(*model->hostedPort(), "qa-merge", "ccc-000001", "en");
  a.send(R"({"type":"question.ask","text":"Will the slides be shared after the talk?"})");
  b.send(R"({"type":"question.ask","text":"Will you share the slides after the talk?"})");
  c.send(R"({"type":"question.ask","text":"Are the slides shared after the talk?"})");
  // With three questions present, the lookup on the next line can't return null, and its id is
  // copied as a string that outlives changes to the list.
  ASSERT_TRUE(runUntil([&] { return model->questions().size() == 3; }));
  const std::string liked = find(*model, "Will you share the slides after the talk?")->id;
  // The raw strings leave the id's quotes open around the join: with the id q7 the message reads
  // {"type":"question.like","like":true,"id":"q7"}.
  a.send(R"({"type":"question.like","like":true,"id":")" + liked + R"("})");
  // The like must be in the model before the merge target is asked for; until then the three
  // questions tie at zero likes.
  ASSERT_TRUE(runUntil([&] { return find(*model, "Will you share the slides after the talk?")->likes == 1; }));
  ASSERT_TRUE(runUntil([&] { return !model->qna().suggestions().empty(); }, 2s));
  ASSERT_EQ(model->qna().suggestions().size(), 1u);
  // The group is copied, since merging it empties the suggestions it came from.
  const auto group = model->qna().suggestions()[0];
  EXPECT_EQ(group.size(), 3u);
  EXPECT_EQ(model->qna().mergeTarget(group)->id, liked);
  model->qna().merge(group);
  ASSERT_TRUE(runUntil([&] {
    // Merged questions stay in questions() and point to the survivor. Of three, the survivor has
    // no such pointer, so the count ends at 2 while the sorted list shows 1.
    int merged = 0;
    for (const QuestionFull& q : model->questions()) merged += q.mergedInto == liked ? 1 : 0;
    return merged == 2;
  }));
  EXPECT_EQ(model->sortedQuestions().size(), 1u);
  // Time for suggestions to be worked out again: the merged questions still have similar texts and
  // must not be offered a second time.
  runFor(500ms);
  EXPECT_TRUE(model->qna().suggestions().empty());
}

TEST_F(QnaWiringTest, ReactionBurstsFloatAndLockedThreadsRefuseReplies) {
  auto model = live("qa-react", false, {});
  model->timerWiring().startQA();
  // Both sides must agree before the phones react: the model's own segment and the room state that
  // came back from the relay.
  ASSERT_TRUE(runUntil([&] { return model->qna().segmentOpen() && model->room()->qaOpen.value_or(false); }));
  std::vector<std::unique_ptr<TestAttendee>> phones;
  for (int i = 0; i < 8; ++i)
    phones.push_back(std::make_unique<TestAttendee>(*model->hostedPort(), "qa-react",
                                                    "phone-" + std::to_string(100000 + i), "en"));
  // Each burst adds its floats in one change: count the new ones of every change.
  std::size_t most = 0;
  // insert() reports true the first time an id is seen, so floats still on screen are not counted
  // again. A change showing {a, b} adds 2, the next showing {b, c} adds 1, and most stays 2.
  std::set<std::string> seen;
  QObject::connect(&model->qna(), &QnaModel::floatsChanged, [&] {
    std::size_t added = 0;
    for (const auto& f : model->qna().floats()) added += seen.insert(f.id).second ? 1 : 0;
    most = std::max(most, added);
  });
  const char* kinds[] = {"agree", "insightful", "funny", "metoo", "applause"};
  // Eight phones over five kinds: agree, insightful and funny are sent twice, metoo and applause
  // once.
  for (int i = 0; i < 8; ++i) phones[i]->send(std::string(R"({"type":"reaction.send","kind":")") + kinds[i % 5] + "\"}");
  // Adds up the counts over the kinds, so the check doesn't depend on how the reactions were
  // spread.
  auto total = [&] {
    std::int64_t n = 0;
    for (const auto& [k, v] : model->qna().reactionTotals()) n += v;
    return n;
  };
  ASSERT_TRUE(runUntil([&] { return total() == 8; }, 20s)) << total();
  EXPECT_FALSE(model->qna().floats().empty());
  // The totals must count eight reactions, yet no single change may add more than six floats: the
  // numbers stay exact while the animation is capped.
  EXPECT_LE(most, 6u);

  phones[0]->send(R"({"type":"question.ask","text":"When does the workshop start?"})");
  ASSERT_TRUE(runUntil([&] { return !model->questions().empty(); }));
  model->lockThreads();
  // The reply has to meet a room that is already locked, so the test waits for the relay's own
  // state and not just for the call to return.
  ASSERT_TRUE(runUntil([&] { return model->room()->threadsLocked.value_or(false); }));
  phones[1]->send(R"({"type":"question.reply","id":")" + model->questions()[0].id + R"(","text":"Me too"})");
  // The refusal goes back as a toast to the phone that sent the reply.
  ASSERT_TRUE(runUntil([&] {
    return phones[1]->find("toast", [](const QJsonObject& o) { return o["message"].toString() == "thread closed"; });
  }));
}

TEST_F(QnaWiringTest, SettingsWiredAndFallbacksOnceTheModelIsGone) {
  // The model isn't taken live here, so what follows works without a room or a relay connection.
  auto model = makeModel();
  model->updateConfig([](Config& c) {
    c.mergeThreshold = 0.7;
    c.llmProvider = LLMProvider::custom;
    c.customCommand = "printf 'hello from the agent'";
  });
  QnaModel& qna = model->qna();
  EXPECT_DOUBLE_EQ(qna.threshold(), 0.7);
  EXPECT_TRUE(qna.aiAvailable());
  EXPECT_EQ(qna.langs().presenter, "en");
  // The agent runs with the prompt in its environment; its output is returned as printed.
  auto out = runTask(qna.runAgent("a prompt", "themes"));
  EXPECT_EQ(out, std::optional<std::string>("hello from the agent"));
  // The command is changed between two runs on the same QnaModel, so it must be read from the
  // settings at run time.
  model->updateConfig([](Config& c) { c.customCommand = "exit 3"; });
  out = runTask(qna.runAgent("a prompt", "hint-q1"));
  ASSERT_TRUE(out);
  // A failing command still returns a value, with the failure as text. Searching backwards from
  // position 0 can match only at the very start, so this tests for a prefix.
  EXPECT_EQ(out->rfind("error: ", 0), 0u) << *out;

  // An agent that prints and exits without submitting: themes grouped here, the note says so.
  QuestionFull q1, q2;
  q1.id = "t1";
  q1.original = "battery charge";
  q1.originalLang = "en";
  q2 = q1;
  q2.id = "t2";
  q2.original = "charge the battery";
  // The questions are put straight into the model. Both hold the words battery and charge, in
  // different order, so grouping on this computer has something to find.
  model->setQuestions({q1, q2});
  model->updateConfig([](Config& c) { c.customCommand = "printf 'I cannot call tools'"; });
  // The call returns before the work is done; themes, source and note are read once
  // themesRunning() has gone false.
  qna.groupThemes();
  ASSERT_TRUE(runUntil([&] { return !qna.themesRunning(); }));
  EXPECT_EQ(qna.themesSource(), "offline");
  EXPECT_EQ(qna.lastAgentNote(),
            "The AI didn't return themes (I cannot call tools); grouped on this computer instead.");
  ASSERT_FALSE(qna.themes().empty());
  model->updateConfig([](Config& c) { c.customCommand = "echo broken >&2; exit 7"; });
  qna.groupThemes();
  ASSERT_TRUE(runUntil([&] { return !qna.themesRunning(); }));
  // A failed run is quoted in the note's brackets, in the place where the printed text stood
  // before.
  EXPECT_NE(qna.lastAgentNote()->find("(error: "), std::string::npos) << *qna.lastAgentNote();

  // Starting Q&A while the stage is not running shows the projected view's panel.
  struct Recorder : PanelManager {
    // show and toggle write to the same list, so a panel opened either way is counted and a second
    // opening would make the size 2.
    std::vector<PanelSpec> shown;
    void show(const PanelSpec& spec) override { shown.push_back(spec); }
    void toggle(const PanelSpec& spec) override { shown.push_back(spec); }
    bool makeKey(const std::string&) override { return false; }
  } panels;
  model->panelWiring().setPanels(&panels);
  model->timerWiring().startQA();
  ASSERT_EQ(panels.shown.size(), 1u);
  EXPECT_EQ(panels.shown[0], (PanelSpec{"qaStage", QSizeF(720, 360), QSizeF(360, 200), PanelCorner::topCenter}));
  EXPECT_TRUE(qna.segmentOpen());
  // panels is declared after model and so is destroyed first; without this reset the model would
  // be left with a pointer to a dead object.
  model->panelWiring().setPanels(nullptr);

  // Moderation off while disconnected: saved, nothing sent.
  model->qnaWiring().setModeration(true);
  EXPECT_TRUE(model->config().qaModeration);
  // Without a relay client nothing is sent, but the next open question is still named.
  EXPECT_EQ(model->qnaWiring().companionPinNextQuestion(), std::optional<std::string>("battery charge"));
}

TEST(QnaE2E, DelayMustBeAWholeUsableNumber) {
  struct Row {
    const char* text;
    std::optional<double> delay;
  };
  // The text must be a number from its first character to its last, which rules out " 2" and "2s".
  // It must also be finite, not negative and not huge. Zero is a valid delay, distinct from the
  // empty optional that means no delay.
  for (const Row& r : std::vector<Row>{{"2", 2.0},
                                       {"1.5", 1.5},
                                       {"0", 0.0},
                                       {"", std::nullopt},
                                       {" 2", std::nullopt},
                                       {"2s", std::nullopt},
                                       {"inf", std::nullopt},
                                       {"nan", std::nullopt},
                                       {"-1", std::nullopt},
                                       {"1e12", std::nullopt}}) {
    SCOPED_TRACE(r.text);
    EXPECT_EQ(QnaWiring::e2eQnaDelay(r.text), r.delay);
  }
}

// The real program going live with the scripted Q&A hook: three phones ask alike, the hook opens
// the segment, merges the three and marks the survivor answered, one line each, in order.
TEST(QnaE2EProcess, ScriptedHookWritesItsThreeLinesInOrder) {
  struct Row {
    const char* value;
    bool runs;
  };
  // One fresh program and home directory per row, so no output or saved setting carries over. The
  // two malformed values must leave the hook off, as in the table above.
  for (const Row& row : std::vector<Row>{{"0", true}, {" 2", false}, {"2s", false}}) {
    SCOPED_TRACE(row.value);
    // Declared before the program, so the directory is removed after the program object is gone.
    TempDir home;
    QProcessEnvironment env = appEnvironment(home);
    env.insert("QUORVELLA_NO_MIC", "1");
    env.insert("QUORVELLA_LINK", "local");
    env.insert("QUORVELLA_E2E_QNA", row.value);
    AppProcess program(env, {"--autolive"});
    // A reference to the growing buffer, not a snapshot: the waits below look at what has been
    // written by then.
    const QByteArray& err = program.err;
    const auto link = program.joinLink();
    ASSERT_TRUE(link) << err.toStdString();
    const auto [port, slug] = *link;
    {
      // The inner scope disconnects the phones before the program is killed.
      TestAttendee a(port, slug, "e2e-000001", "en");
      TestAttendee b(port, slug, "e2e-000002", "en");
      TestAttendee c(port, slug, "e2e-000003", "en");
      a.send(R"({"type":"question.ask","text":"Will the slides be shared after the talk?"})");
      b.send(R"({"type":"question.ask","text":"Will you share the slides after the talk?"})");
      c.send(R"({"type":"question.ask","text":"Are the slides shared after the talk?"})");
      if (row.runs) {
        // The answered line is the last of the three, so once it is there the other two can be
        // looked for.
        ASSERT_TRUE(runUntil([&] { return err.contains("e2e: answered "); }, std::chrono::seconds(30)))
            << err.toStdString();
        const QString text = QString::fromUtf8(err);
        // A plain dot doesn't match a newline, so (.|\n)* lets other log lines stand between the
        // three. Those fillers are captures 1 and 5; the merged ids are 2 and 3, the survivor 4
        // and the answered question 6. With "merged q2,q3 into q1" and "answered q1", captures 4
        // and 6 are both q1.
        const QRegularExpression lines(
            R"(quorvella: e2e: segment open at \d+\n(.|\n)*quorvella: e2e: merged (\S+),(\S+) into (\S+) at \d+\n(.|\n)*)"
            R"(quorvella: e2e: answered (\S+) at \d+\n)");
        const auto found = lines.match(text);
        ASSERT_TRUE(found.hasMatch()) << err.toStdString();
        EXPECT_EQ(found.captured(4), found.captured(6));
        EXPECT_TRUE(text.contains("quorvella: merge "));
      } else {
        // Silence can't be waited for, so the test allows a fixed time. It is longer than the two
        // seconds a lenient reading of " 2" or "2s" would give.
        runFor(std::chrono::milliseconds(2500));
        EXPECT_FALSE(err.contains("e2e: ")) << err.toStdString();
      }
    }
    // Killed and waited for, so the program has stopped using the home directory before that is
    // removed and the next row starts.
    program.process.kill();
    program.process.waitForFinished(5000);
  }
}

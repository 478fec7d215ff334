#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QImage>
#include <QMouseEvent>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <cmath>
#include <limits>


#include "App/AppModelFixture.h"
#include "Captions/CaptionPanelView.h"
#include "Link/QRPanelView.h"
#include "Platform/Keychain/SystemKeyring.h"
#include "Shared/Keychain.h"
#include "Polls/PollPanelContent.h"
#include "QA/QAPanelContent.h"
#include "QA/QAPanelView.h"
#include "Slides/SlidesPanelView.h"
#include "UI/Style/Buttons.h"
#include "UI/Style/LanguageViews.h"
#include "UI/Main/LanguageRows.h"
#include "Translate/LanguageWiring.h"
#include "PanelManagerFixture.h"
#include "Stage/StageWiring.h"
#include "UI/Panels/FloatingPanels.h"
#include "UI/Panels/PanelChrome.h"
#include "UI/Panels/PanelContents.h"
#include "UI/Panels/PanelMotion.h"
#include "UI/Panels/PanelRules.h"
#include "UI/Panels/PanelText.h"
#include "UI/Panels/QR.h"
#include "UI/Panels/TimerPanelView.h"
#include "UI/Panels/ToolButton.h"
#include "UI/Style/StyleEnv.h"
#include "UI/ViewModelEnv.h"
#include "support/EventLoop.h"
#include "support/QRCodes.h"
#include "App/TimerWiring.h"
#include "UI/Panels/PanelWiring.h"
#include "App/HealthMonitor.h"
#include "App/Modes/Snapshots/DesignSnapshot.h"
#include "UI/Panels/PanelSurface.h"
#include "UI/Style/AppearanceSettings.h"
#include "support/Contrast.h"
#include "support/TextFit.h"

using namespace qv;
using namespace qv::panels;

namespace {

std::vector<std::string> readCodes(const QImage& image) { return qv::test::readQRCodes(image); }

template <class T>
T* find(QWidget* root) {
  return root->findChild<T*>();
}

}  // namespace

// ---- rules ------------------------------------------------------------------------------------

TEST(PanelRules, LiveCaptionsFitTheBudgetFromTheFront) {
  EXPECT_EQ(rules::captionBudget(500, 120, 40).columns, 24);
  EXPECT_EQ(rules::captionBudget(500, 120, 40).rows, 2);
  EXPECT_EQ(rules::captionBudget(5, 5, 40).chars(), 10);  // never below 10 columns and 1 row
  // A stored size of 0 or not a number reads as the default and never divides by zero.
  for (double bad : {0.0, -3.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(rules::captionBudget(500, 120, bad).chars(), rules::captionBudget(500, 120, 34).chars());
  }
  const rules::CaptionBudget ten{10, 1};
  struct Row {
    const char* name;
    std::string text, shown;
  };
  const std::vector<Row> rows = {
      {"exactly the budget", "abcdefghij", "abcdefghij"},
      {"tail starts at a word", "hello world again", "\u2026 again"},  // tail "orld again": space at 4
      {"no space in the tail", "abcdefghijklmnop", "\u2026 ghijklmnop"},
      {"characters, not bytes", "\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9",
       "\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(rules::fitLiveCaption(r.text, ten), r.shown);
  }
  // A first space beyond index 19 keeps the cut mid-word.
  const rules::CaptionBudget thirty{30, 1};
  EXPECT_EQ(rules::fitLiveCaption("xx" + std::string(25, 'a') + " tail end", thirty),
            "\u2026 " + std::string(21, 'a') + " tail end");
}

TEST(PanelRules, AdditiveParagraphJoinsSettledAndLiveText) {
  std::vector<std::pair<std::string, bool>> lines;
  EXPECT_EQ(rules::additiveParagraph(lines), "");
  for (int i = 0; i < 45; ++i) lines.emplace_back("l" + std::to_string(i), true);
  const std::string all = rules::additiveParagraph(lines);
  EXPECT_EQ(all.substr(0, 4), "l15 ");  // only the last 30 lines
  EXPECT_EQ(all.substr(all.size() - 3), "l44");
  lines.back().second = false;
  lines[40].second = false;  // not final and not last: nothing
  const std::string live = rules::additiveParagraph(lines);
  EXPECT_EQ(live.find("l40"), std::string::npos);
  EXPECT_EQ(live.substr(live.size() - 8), " l43 l44");
  EXPECT_EQ(live.find("  "), std::string::npos);
}

// A panel text that keeps to one line: set smaller as the width narrows, down to 70 %; narrower
// still, wrapped at that size onto a second line, and whole in the height it asks for. A one-line
// text in the same width is cut, and says so.
TEST(PanelTextFit, ALineShrinksToItsLeastScaleThenWrapsAndIsNeverCut) {
  const QString text = "Click a question, then  N next \u00B7 P pin \u00B7 A answered \u00B7 H hide";
  panels::PanelText t(text, 10.5, style::FontWeight::semibold, true);
  t.setShrinkToFit(0.7);
  const int natural = t.sizeHint().width();
  const int oneLine = t.heightForWidth(natural);
  struct Row {
    double share;  // of the natural width
    double least, most;  // the scale it is set at
    bool wraps;
  };
  for (const Row& r : std::vector<Row>{{1.0, 1.0, 1.0, false}, {0.85, 0.8, 0.86, false}, {0.5, 0.7, 0.7, true}}) {
    SCOPED_TRACE(r.share);
    const int w = int(natural * r.share);
    t.resize(w, t.heightForWidth(w));
    EXPECT_GE(t.shownScale(), r.least - 1e-9);
    EXPECT_LE(t.shownScale(), r.most + 1e-9);
    EXPECT_EQ(t.height() > oneLine, r.wraps) << t.height() << " against one line's " << oneLine;
    EXPECT_TRUE(t.shownWhole());
  }
  panels::PanelText cut(text, 10.5, style::FontWeight::semibold, true);
  cut.setMaxLines(1);
  cut.resize(natural / 2, oneLine);
  EXPECT_FALSE(cut.shownWhole());
}

TEST(PanelRules, SizeStepsAndTexts) {
  EXPECT_EQ(rules::largerCaption(34), 38);
  EXPECT_EQ(rules::smallerCaption(34), 30);
  EXPECT_EQ(rules::largerCaption(72), 72);
  EXPECT_EQ(rules::smallerCaption(20), 20);
  EXPECT_EQ(rules::largerCaption(std::numeric_limits<double>::quiet_NaN()), 38);
  EXPECT_EQ(rules::smallerQA(50), 48);
  EXPECT_EQ(rules::largerQA(50), 40);
  EXPECT_EQ(rules::smallerQA(12), 12);
  EXPECT_EQ(rules::largerQA(16), 18);

  EXPECT_EQ(rules::driftText(14.9), "On time");
  EXPECT_EQ(rules::driftText(-14.9), "On time");
  EXPECT_EQ(rules::driftText(15), "0:15 behind");
  EXPECT_EQ(rules::driftText(-75), "1:15 ahead");

  TalkTimer plan;
  plan.sections = {{"Intro", 5}, {"Main", 15}, {"End", 5}};
  EXPECT_EQ(rules::planSummary(plan), "3 sections \u00B7 25:00");
  plan.sections.clear();
  EXPECT_EQ(rules::planSummary(plan), "0 sections \u00B7 0:00");

  EXPECT_EQ(rules::audienceLine({"A", "B"}, 0), "A B");
  EXPECT_EQ(rules::audienceLine({"A", "B"}, 1), "A B  \u00B7  1 here");

  const Instant t = instantFromSecondsSince1970(1000);
  EXPECT_FALSE(rules::questionGlowOn(std::nullopt, t));
  EXPECT_TRUE(rules::questionGlowOn(addSeconds(t, -1), t));
  EXPECT_FALSE(rules::questionGlowOn(addSeconds(t, -2.5), t));
}

// ---- panel contents ---------------------------------------------------------------------------

class PanelContentsTest : public test::PanelManagerTest {
 protected:
  void registerContents(FloatingPanelManager& panels) override { registerPanels(panels); }
  template <class T>
  T* content(const std::string& id) {
    FloatingPanel* p = manager->panel(id);
    return p ? dynamic_cast<T*>(p->content()) : nullptr;
  }
  void settle() { QCoreApplication::processEvents(); }
};

// Inside a private session whose Secret Service answers reads after 2 s (run-with-slow-keyring):
// the QR panel shows what it has at once, and the Wi-Fi step appears when the stored password
// arrives.
TEST_F(PanelContentsTest, QRPanelAddsTheWifiStepWhenTheSlowKeyringAnswers) {
  if (qEnvironmentVariableIsEmpty("QV_TEST_SLOW_KEYRING")) GTEST_SKIP() << "needs the slow keyring session";
  ASSERT_EQ(SystemKeyring(std::string(Keychain::service)).write("join-wifi-password", "venue;2026", true).status,
            SystemKeyring::Status::ok);
  model->stageWiring().toggleQR();
  auto* qr = content<QRPanelView>("qr");
  ASSERT_NE(qr, nullptr);
  goLive(*model);
  model->updateConfig([](Config& c) {
    c.linkMode = LinkMode::localNetwork;
    c.showWifiCode = true;
    c.joinWifiSSID = "Venue";
  });
  settle();
  EXPECT_FALSE(qr->showsSpinner());
  EXPECT_FALSE(qr->showsWifiStep()) << "shown before the keyring answered";
  ASSERT_TRUE(runUntil([&] { return qr->showsWifiStep(); }));
  EXPECT_EQ(qr->wifiPayload(), "WIFI:T:WPA;S:Venue;P:venue\\;2026;;");
}

TEST_F(PanelContentsTest, QRPanelShowsASpinnerThenTheJoinCodeAndTheWifiStep) {
  model->stageWiring().toggleQR();
  auto* qr = content<QRPanelView>("qr");
  ASSERT_NE(qr, nullptr);
  EXPECT_EQ(manager->panel("qr")->size(), QSize(280, 360));
  EXPECT_EQ(qr->chrome()->title(), "Scan to join");
  EXPECT_TRUE(qr->showsSpinner());

  goLive(*model);
  ASSERT_TRUE(model->joinURL());
  settle();
  EXPECT_FALSE(qr->showsSpinner());
  EXPECT_FALSE(qr->showsWifiStep());
  EXPECT_EQ(qr->roomText(), QString::fromStdString(model->room()->slug));
  EXPECT_EQ(readCodes(manager->panel("qr")->grab().toImage()), std::vector<std::string>{*model->joinURL()});

  model->updateConfig([](Config& c) {
    c.linkMode = LinkMode::localNetwork;
    c.showWifiCode = true;
    c.joinWifiSSID = " Cafe;Guest";
  });
  // The step appears once the keychain has answered for the password (none is kept).
  ASSERT_TRUE(runUntil([&] { return qr->showsWifiStep(); }));
  EXPECT_EQ(qr->wifiPayload(), "WIFI:T:nopass;S:Cafe\\;Guest;;");
  // The label shows the name as stored.
  EXPECT_EQ(qr->wifiLabel(), QString::fromUtf8("\u2460 Join Wi-Fi  Cafe;Guest"));
  // An existing QR panel keeps its width.
  EXPECT_EQ(manager->panel("qr")->width(), 280);
  manager->panel("qr")->resize(560, 420);
  settle();
  auto codes = readCodes(manager->panel("qr")->grab().toImage());
  std::sort(codes.begin(), codes.end());
  std::vector<std::string> want{*model->joinURL(), "WIFI:T:nopass;S:Cafe\\;Guest;;"};
  std::sort(want.begin(), want.end());
  EXPECT_EQ(codes, want);

  model->stageWiring().toggleQR();
  EXPECT_FALSE(manager->isOpen("qr"));
  EXPECT_EQ(model->panelWiring().openPanels().count("qr"), 0u);
}

TEST_F(PanelContentsTest, TimerPanelShowsThePlanThenTheRunningTalkAndTheAlerts) {
  model->updateConfig([](Config& c) {
    c.talkPlan.sections = {{"Intro", 1}, {"Main", 15}, {"End", 5}};
  });
  model->timerWiring().planChanged();
  model->stageWiring().toggleTimerOutput();
  auto* timer = content<TimerPanelView>("timer");
  ASSERT_NE(timer, nullptr);
  settle();
  EXPECT_FALSE(timer->running());
  EXPECT_EQ(timer->summaryText(), QString::fromUtf8("3 sections \u00B7 21:00"));

  emit timer->startButton()->clicked();
  // The test moves the clock and runs the health checks itself: the model's half-second ticker
  // would clear the alerts below whenever a busy machine lets it fire in between.
  model->health().stopTicker();
  settle();
  ASSERT_TRUE(timer->running());
  EXPECT_EQ(timer->headingText(), "Intro");
  EXPECT_EQ(timer->timeText(), "1:00");
  EXPECT_EQ(timer->nextText(), "Next: Main");
  EXPECT_EQ(timer->driftText(), "On time");
  ASSERT_EQ(timer->controls().size(), 5u);

  // Seven seconds over: "+0:07" in the red phase colour.
  clock.advance(67);
  model->health().tick();
  settle();
  EXPECT_EQ(timer->timeText(), "+0:07");
  // The timer is the presenter's own panel: it takes the application's style as its skin.
  const style::StyleEnv env = style::styleEnv(timer);
  ASSERT_NE(env.panelSkin, nullptr);
  EXPECT_EQ(timer->timeColor(), env.color(env.panelSkin->live));
  EXPECT_EQ(timer->timeSize(), env.panelSkin->id == style::AppStyleID::editorial ? 70 : 62);

  // The pause button follows the state; the Q&A button ends what it started.
  emit timer->controls()[1]->clicked();
  settle();
  EXPECT_TRUE(model->timer().isPaused());
  EXPECT_EQ(timer->controls()[1]->icon(), "play.fill");
  emit timer->controls()[3]->clicked();
  settle();
  EXPECT_TRUE(model->timer().isQA());
  EXPECT_EQ(timer->headingText(), "Q&A");
  EXPECT_EQ(timer->nextText(), "");
  emit timer->controls()[3]->clicked();
  EXPECT_FALSE(model->timer().isQA());

  // Four alerts: the problem first, three rows.
  model->health().problemOnce("Mic is silent");
  settle();
  ASSERT_FALSE(timer->alertTexts().empty());
  EXPECT_EQ(timer->alertTexts().front(), "Mic is silent");
  EXPECT_NE(timer->alertButtons().front().first, nullptr);  // the mic can be fixed
  model->health().problemOnce("Captions stalled");
  model->health().problemOnce("Something else");
  model->health().problemOnce("And more");
  settle();
  EXPECT_EQ(timer->alertTexts().size(), 3u);
  EXPECT_EQ(timer->alertButtons()[2].first, nullptr);
  emit timer->alertButtons().front().second->clicked();
  settle();
  EXPECT_EQ(timer->alertTexts().front(), "Captions stalled");

  emit timer->controls()[4]->clicked();
  settle();
  EXPECT_FALSE(timer->running());
}

TEST_F(PanelContentsTest, CaptionsPanelToolsWriteTheSettings) {
  model->stageWiring().toggleCaptions();
  auto* captions = content<CaptionPanelView>("captions");
  ASSERT_NE(captions, nullptr);
  EXPECT_EQ(manager->panel("captions")->size(), QSize(1000, 190));
  EXPECT_EQ(captions->chrome()->title(), "Captions (paused)");
  EXPECT_EQ(captions->live()->shownText(), "");
  EXPECT_EQ(captions->live()->opacity(), 1);

  emit captions->largerButton()->clicked();
  EXPECT_EQ(model->config().captionFontSize, 38);
  model->updateConfig([](Config& c) { c.captionFontSize = 72; });
  emit captions->largerButton()->clicked();
  EXPECT_EQ(model->config().captionFontSize, 72);
  model->updateConfig([](Config& c) { c.captionFontSize = 20; });
  emit captions->smallerButton()->clicked();
  EXPECT_EQ(model->config().captionFontSize, 20);

  // The newest line, dimmed while it is spoken; the additive paragraph joins settled and live text.
  model->captions().onTranscript(TranscriptEvent::makeFinal("Good evening everyone"));
  model->captions().onTranscript(TranscriptEvent::makeVolatile("welcome to the talk"));
  settle();
  EXPECT_EQ(captions->live()->shownText(), "welcome to the talk");
  EXPECT_EQ(captions->live()->opacity(), 0.92);

  EXPECT_EQ(captions->modeButton()->icon(), "text.line.last.and.arrowtriangle.forward");
  EXPECT_EQ(captions->modeButton()->label(), QString("Live"));
  emit captions->modeButton()->clicked();
  EXPECT_EQ(model->config().captionMode, CaptionMode::additive);
  EXPECT_EQ(captions->modeButton()->icon(), "text.append");
  EXPECT_EQ(captions->modeButton()->label(), QString("Additive"));
  settle();
  EXPECT_EQ(captions->additive()->shownText(), "Good evening everyone welcome to the talk");

  // Only "Original" without room languages; then one item per language, in order.
  model->updateConfig([](Config& c) { c.targetLangs.clear(); });
  ASSERT_EQ(captions->languageItems().size(), 1u);
  EXPECT_EQ(captions->languageItems()[0].second, "");
  model->updateConfig([](Config& c) { c.targetLangs = {"de", "fr"}; });
  const auto items = captions->languageItems();
  ASSERT_EQ(items.size(), 3u);
  EXPECT_TRUE(items[0].first.endsWith("  Original"));
  EXPECT_EQ(items[2].second, "fr");
  captions->chooseLanguage("de");
  EXPECT_EQ(model->config().captionLang, "de");
}

// A room language no route translates is marked in the menu as its token on the talk page is,
// with the token's reason: picked, the panel shows the spoken words.
TEST_F(PanelContentsTest, CaptionsMenuMarksALanguageNoRouteReaches) {
  model->stageWiring().toggleCaptions();
  auto* captions = content<CaptionPanelView>("captions");
  ASSERT_NE(captions, nullptr);
  model->updateConfig([](Config& c) {
    c.presenterLocale = "en-US";
    c.targetLangs = {"es", "th"};
  });
  model->languages().setUntranslatedForRender({{"th", LanguageReach::Kind::unavailable, {}}});
  const auto items = captions->languageItems();
  ASSERT_EQ(items.size(), 3u);
  EXPECT_FALSE(items[1].first.contains(style::kUntranslatedMark)) << items[1].first.toStdString();
  EXPECT_TRUE(items[2].first.endsWith(QString(" \u00B7 ") + style::kUntranslatedMark)) << items[2].first.toStdString();
  EXPECT_EQ(items[2].second, "th");  // still the presenter's to pick
  EXPECT_TRUE(captions->untranslatedReason("es").isEmpty());
  EXPECT_TRUE(captions->untranslatedReason("").isEmpty());

  std::unique_ptr<style::LanguageModel> languages = mainwin::modelLanguages(*model);
  std::unique_ptr<style::StyledBox> tokens(mainwin::makeAudienceTokens(*model, languages.get(), 600));
  QString talkPage;
  for (auto* token : tokens->findChildren<style::LangToken*>())
    if (!token->untranslated().isEmpty()) talkPage = token->untranslated();
  EXPECT_FALSE(talkPage.isEmpty());
  EXPECT_EQ(captions->untranslatedReason("th"), talkPage);
  EXPECT_TRUE(talkPage.contains("Thai")) << talkPage.toStdString();
}

// The talk page counts what its note says: a language whose installed translation cannot run
// here (its pipeline did not start) is one of those not translated, not of those phones read.
TEST_F(PanelContentsTest, TalkPageCountAgreesWithItsUntranslatedNote) {
  model->updateConfig([](Config& c) {
    c.presenterLocale = "en-US";
    c.targetLangs = {"es", "ca"};
  });
  std::unique_ptr<style::LanguageModel> languages = mainwin::modelLanguages(*model);
  model->languages().setUntranslatedForRender({{"es", LanguageReach::Kind::onComputer, "its pipeline ended", false},
                                               {"ca", LanguageReach::Kind::onComputer, "", true}});
  ASSERT_FALSE(model->languages().untranslatedWarning().empty());
  style::LanguageCounts counts = style::languageCounts(*languages);
  EXPECT_EQ(counts.chosen, 0u);
  EXPECT_EQ(counts.unreached, 2u);
  EXPECT_TRUE(languages->readsUntranslated("es"));
  // Back as soon as the note no longer names it.
  model->languages().setUntranslatedForRender({{"ca", LanguageReach::Kind::onComputer, "", true}});
  EXPECT_FALSE(languages->readsUntranslated("es"));
  counts = style::languageCounts(*languages);
  EXPECT_EQ(counts.unreached, languages->reach("es").kind == LanguageReach::Kind::onComputer ? 1u : 2u);
}

TEST(PanelMotion, EaseOutCurve) {
  struct Case {
    double t, y;
  };
  // The ease-out Bézier (0, 0, 0.58, 1): fast at first, flat at the end.
  for (const Case c : {Case{0, 0}, Case{0.25, 0.3781}, Case{0.5, 0.6846}, Case{0.75, 0.9065}, Case{1, 1}, Case{2, 1}}) {
    SCOPED_TRACE(c.t);
    EXPECT_NEAR(easeOut(c.t), c.y, 1e-3);
  }
}

// The panels' animations on a clock the test steps.
class PanelMotionTest : public PanelContentsTest {
 protected:
  void SetUp() override {
    PanelContentsTest::SetUp();
    style::setAnimationsEnabled(true);
    setMotionClock([this] { return now; });
    host = std::make_unique<QWidget>();
    setViewModel(host.get(), model.get());
    host->resize(900, 160);
  }
  void TearDown() override {
    host.reset();
    setMotionClock({});
    style::setAnimationsEnabled(false);
    PanelContentsTest::TearDown();
  }
  template <class T>
  T* place(T* view) {
    auto* lay = new QVBoxLayout(host.get());
    lay->setContentsMargins(0, 0, 0, 0);
    lay->addWidget(view);
    host->show();
    settle();
    return view;
  }
  void at(double t, Motion* m) {
    now = t;
    m->step();
  }
  double now = 100;
  std::unique_ptr<QWidget> host;
};

TEST_F(PanelMotionTest, ANewSpokenLineFadesOverTheOldOneAndATranslationDoesNot) {
  auto* live = place(new LiveCaptions);
  live->set("Good evening", "Good evening", true, 34);
  EXPECT_FALSE(live->motion()->running());  // the first text just shows
  EXPECT_EQ(live->drawnOpacity(), 1);

  live->set("and welcome", "and welcome", false, 34);
  ASSERT_TRUE(live->motion()->running());
  EXPECT_EQ(live->outgoingText(), "Good evening");
  EXPECT_EQ(live->drawnOpacity(), 0);
  at(100.09, live->motion());
  EXPECT_NEAR(live->drawnOpacity(), 0.92 * 0.6846, 1e-3);
  at(100.18, live->motion());
  EXPECT_FALSE(live->motion()->running());
  EXPECT_EQ(live->outgoingText(), "");
  EXPECT_EQ(live->drawnOpacity(), 0.92);

  // The same spoken line in another language, then settled: replaced at once.
  live->set("y bienvenidos", "and welcome", true, 34);
  EXPECT_FALSE(live->motion()->running());
  EXPECT_EQ(live->shownText(), "y bienvenidos");
  EXPECT_EQ(live->drawnOpacity(), 1);
}

TEST_F(PanelMotionTest, TheAdditiveParagraphRisesToItsNewPlace) {
  auto* add = place(new AdditiveCaptions);
  add->set("Good evening everyone", 21, 34);
  const int oneLine = add->textTop();
  EXPECT_EQ(oneLine, add->targetTop());
  const QString longer = "Good evening everyone and welcome to the talk about engines of thought and the people who build them";
  add->set(longer, std::size_t(longer.size()), 34);
  ASSERT_TRUE(add->motion()->running());
  const int target = add->targetTop();
  ASSERT_LT(target, oneLine);  // more lines: the top moves up
  EXPECT_EQ(add->textTop(), oneLine);
  at(100.09, add->motion());
  EXPECT_NEAR(add->textTop(), oneLine + (target - oneLine) * 0.6846, 1.0);
  at(100.2, add->motion());
  EXPECT_EQ(add->textTop(), target);
  // Nothing grew (the same characters again): no run.
  add->set(longer, std::size_t(longer.size()), 34);
  EXPECT_FALSE(add->motion()->running());
}

TEST_F(PanelMotionTest, QuestionsMoveToTheirNewPlacesOnASpringAndNewOnesFadeIn) {
  host->resize(520, 640);
  auto* view = place(new QAPanelView);
  auto question = [](const char* id, int likes) {
    QuestionFull q;
    q.id = id;
    q.original = std::string("Question ") + id;
    q.originalLang = "en";
    q.likes = likes;
    return q;
  };
  model->setQuestions({question("a", 1), question("b", 2), question("c", 3)});
  settle();
  at(100, view->motion());
  EXPECT_EQ(view->rowOpacity(view->rows().front()), 0);  // the first questions fade in
  at(101, view->motion());
  EXPECT_FALSE(view->motion()->running());
  auto rowOf = [&](const std::string& id) -> QuestionRow* {
    for (QuestionRow* r : view->rows())
      if (r->id() == id) return r;
    return nullptr;
  };
  ASSERT_NE(rowOf("a"), nullptr);
  const int lastPlace = rowOf("a")->y();
  const int firstPlace = rowOf("c")->y();
  ASSERT_GT(lastPlace, firstPlace);

  // "a" passes the others: it starts where it was and springs to the top.
  now = 200;
  model->setQuestions({question("a", 9), question("b", 2), question("c", 3)});
  settle();
  ASSERT_TRUE(view->motion()->running());
  QuestionRow* a = rowOf("a");
  at(200, view->motion());
  EXPECT_EQ(a->y(), lastPlace);
  EXPECT_EQ(view->rowShift(a), lastPlace - firstPlace);
  at(200.2, view->motion());
  EXPECT_LT(a->y(), lastPlace);
  EXPECT_GT(a->y(), firstPlace - 40);
  at(200.01 + view->motion()->length(), view->motion());
  EXPECT_FALSE(view->motion()->running());
  EXPECT_EQ(a->y(), firstPlace);
  EXPECT_EQ(view->rowShift(a), 0);

  // A new question fades in; likes alone (same order) move nothing.
  now = 300;
  model->setQuestions({question("a", 9), question("b", 2), question("c", 3), question("d", 0)});
  settle();
  ASSERT_TRUE(view->motion()->running());
  EXPECT_EQ(view->rowOpacity(rowOf("d")), 0);
  EXPECT_EQ(view->rowOpacity(rowOf("a")), 1);
  at(300.01 + view->motion()->length(), view->motion());
  EXPECT_EQ(view->rowOpacity(rowOf("d")), 1);
  EXPECT_EQ(rowOf("d")->graphicsEffect(), nullptr);
  model->setQuestions({question("a", 10), question("b", 2), question("c", 3), question("d", 0)});
  settle();
  EXPECT_FALSE(view->motion()->running());

  // A question that leaves (hidden in the room) fades out where it was.
  now = 400;
  model->setQuestions({question("a", 10), question("c", 3), question("d", 0)});
  settle();
  ASSERT_TRUE(view->motion()->running());
  EXPECT_EQ(view->leavingCount(), 1);
  at(400.01 + view->motion()->length(), view->motion());
  EXPECT_EQ(view->leavingCount(), 0);
}

TEST_F(PanelMotionTest, TheTitleBarAndGripEaseInAndOutWithTheHover) {
  auto* chrome = place(new PanelChrome("Timer", nullptr, new PanelText("Hello", 14)));
  EXPECT_DOUBLE_EQ(chrome->grip()->glyphOpacity(), 0.001);
  now = 100;
  chrome->setHover(true);
  EXPECT_EQ(chrome->reveal(), 0);
  at(100.075, chrome->motion());
  EXPECT_NEAR(chrome->reveal(), 0.6846, 1e-3);
  EXPECT_TRUE(chrome->titleBar()->isVisible());
  at(100.2, chrome->motion());
  EXPECT_EQ(chrome->reveal(), 1);
  EXPECT_DOUBLE_EQ(chrome->grip()->glyphOpacity(), 1);
  // Leaving fades them out again.
  now = 200;
  chrome->setHover(false);
  at(200.2, chrome->motion());
  EXPECT_EQ(chrome->reveal(), 0);
  EXPECT_FALSE(chrome->titleBar()->isVisible());
  EXPECT_DOUBLE_EQ(chrome->grip()->glyphOpacity(), 0.001);
}

TEST_F(PanelContentsTest, AGripDragResizesFromTheTopLeftAndTheStyleButtonCyclesEveryPanel) {
  model->stageWiring().toggleTimerOutput();
  model->stageWiring().toggleQR();
  FloatingPanel* timer = manager->panel("timer");
  ASSERT_NE(timer, nullptr);
  const QPoint topLeft = timer->pos();
  auto* chrome = content<TimerPanelView>("timer")->chrome();
  ResizeGrip* grip = chrome->grip();
  const QPoint start = grip->mapToGlobal(QPoint(13, 13));
  grip->pressAt(start);
  grip->dragTo(start + QPoint(100, 50));
  grip->release();
  EXPECT_EQ(timer->size(), QSize(440, 350));
  EXPECT_EQ(timer->pos(), topLeft);
  EXPECT_TRUE(defaults.string("quorvella.panel.timer").has_value());

  auto* qrChrome = content<QRPanelView>("qr")->chrome();
  const std::vector<PanelStyle> cycle = {PanelStyle::solid, PanelStyle::clear, PanelStyle::glass};
  for (PanelStyle want : cycle) {
    emit chrome->styleButton()->clicked();
    EXPECT_EQ(model->config().panelStyle, want);
    EXPECT_EQ(qrChrome->styleButton()->icon(), chrome->styleButton()->icon());
  }
}

TEST_F(PanelContentsTest, QAPanelShowsTheCardTwelveRowsAndTheTextSize) {
  auto host = std::make_unique<QWidget>();
  setViewModel(host.get(), model.get());
  auto* view = new QAPanelView;
  auto* lay = new QVBoxLayout(host.get());
  lay->addWidget(view);
  host->resize(520, 640);
  host->show();
  settle();
  EXPECT_EQ(view->chrome()->title(), QString::fromUtf8("Audience questions \u00B7 0"));
  EXPECT_TRUE(view->showsEmptyState());
  EXPECT_FALSE(view->showsCard());

  std::vector<QuestionFull> qs;
  for (int i = 0; i < 15; ++i) {
    QuestionFull q;
    q.id = "q" + std::to_string(i);
    q.original = "Question " + std::to_string(i);
    q.originalLang = "en";
    q.likes = i;
    qs.push_back(q);
  }
  qs[3].pinned = true;
  qs[4].pinned = true;  // a second pin before the room resolves it: on neither card nor rows
  model->setQuestions(qs);
  settle();
  EXPECT_EQ(view->chrome()->title(), QString::fromUtf8("Audience questions \u00B7 15"));
  EXPECT_TRUE(view->showsCard());
  const auto rows = view->rows();
  ASSERT_EQ(rows.size(), 12u);
  EXPECT_EQ(rows.front()->id(), "q14");  // more likes first
  for (auto* r : rows) EXPECT_NE(r->id(), "q3");
  for (auto* r : rows) EXPECT_NE(r->id(), "q4");
  ASSERT_EQ(rows.front()->tools().size(), 3u);

  // Moderation without a room changes nothing.
  emit view->answeredButton()->clicked();
  settle();
  EXPECT_TRUE(view->showsCard());

  model->updateConfig([](Config& c) { c.qaFontSize = 50; });
  emit view->smallerButton()->clicked();
  EXPECT_EQ(model->config().qaFontSize, 48);
  model->updateConfig([](Config& c) { c.qaFontSize = 50; });
  emit view->largerButton()->clicked();
  EXPECT_EQ(model->config().qaFontSize, 40);

  QuestionFull de;
  de.originalLang = "de";
  de.original = "Wie?";
  de.texts = {{"en", "How?"}};
  EXPECT_EQ(rules::questionDisplayText(de, "en"), "How?");
  EXPECT_EQ(rules::questionDisplayText(de, "de"), "Wie?");
  EXPECT_EQ(rules::questionDisplayText(de, "fr"), "Wie?");
  de.anonymous = true;
  de.author.name = "Max";
  EXPECT_EQ(rules::questionAuthorLine(de).substr(0, 10), "Anonymous ");
}

// ---- the title bar's band ---------------------------------------------------------------------

class PanelBandTest : public test::PanelManagerTest {
 protected:
  void registerContents(FloatingPanelManager& panels) override {
    registerPanels(panels);
    qa::registerQAPanels(panels);
    polls::registerPollPanels(panels);
    slides::registerSlidesPanel(panels);
  }
  FloatingPanel* open(const std::string& id) {
    manager->show(*FloatingPanelManager::standardSpec(id));
    QCoreApplication::processEvents();
    return manager->panel(id);
  }
  // The pointer moved onto the panel, as the window system reports it.
  static void pointAt(FloatingPanel* panel, QPoint at) {
    QTest::mouseMove(panel->windowHandle(), at);
    // The offscreen platform reports no crossing: the widgets under the pointer are entered as
    // the window system's enter would enter them.
    if (QWidget* under = panel->childAt(at); under && !under->underMouse()) {
      for (QWidget* w = under; w; w = w->parentWidget()) {
        const QPointF local = w->mapFrom(panel, QPointF(at));
        QEnterEvent enter(local, QPointF(at), panel->mapToGlobal(QPointF(at)));
        QApplication::sendEvent(w, &enter);
      }
    }
    QCoreApplication::processEvents();
  }
};

TEST_F(PanelBandTest, TheHoveredTitleBarCoversNoContentAndCloseQAIsClicked) {
  model->timerWiring().startQA();
  ASSERT_TRUE(model->qna().segmentOpen());
  FloatingPanel* panel = open("qa");
  ASSERT_NE(panel, nullptr);
  auto* chrome = panel->content()->findChild<PanelChrome*>();
  ASSERT_NE(chrome, nullptr);
  pointAt(panel, panel->rect().center());
  ASSERT_TRUE(chrome->hover());
  ASSERT_TRUE(chrome->titleBar()->isVisible());
  if (const char* dir = std::getenv("QV_PANEL_PNG_DIR")) panel->grab().save(QString("%1/qa-hovered.png").arg(dir));

  style::PillButton* close = nullptr;
  for (auto* b : panel->findChildren<style::PillButton*>())
    if (b->text() == "Close Q&A") close = b;
  ASSERT_NE(close, nullptr);
  const QPoint centre = close->mapTo(panel, close->rect().center());
  QWidget* under = panel->childAt(centre);
  EXPECT_TRUE(under == close || close->isAncestorOf(under)) << (under ? under->metaObject()->className() : "nothing");
  // Clicked through the window, so the press lands on whatever is at that point.
  QTest::mouseClick(panel->windowHandle(), Qt::LeftButton, {}, centre);
  QCoreApplication::processEvents();
  EXPECT_FALSE(model->qna().segmentOpen());
  EXPECT_TRUE(panel->isVisible());
}

// The presenter's panels keep the bar's band clear above their content; a panel the room reads
// gives its content the whole surface, as before the band, and the bar lies over its top.
TEST_F(PanelBandTest, PresenterPanelsLayTheirContentBelowTheBarAndAudiencePanelsUseTheWholeSurface) {
  for (const char* id : {"qr", "timer", "captions", "qa", "qaStage", "poll", "pollStage", "slides"}) {
    SCOPED_TRACE(id);
    FloatingPanel* panel = open(id);
    ASSERT_NE(panel, nullptr);
    auto* chrome = panel->content()->findChild<PanelChrome*>();
    ASSERT_NE(chrome, nullptr);
    const QRect before = chrome->content()->geometry();
    chrome->setHover(true);
    QCoreApplication::processEvents();
    ASSERT_TRUE(chrome->titleBar()->isVisible());
    // The bar and the content share the surface's coordinates; nothing moved for the bar.
    if (FloatingPanelManager::presenterOnly(id)) {
      EXPECT_LE(chrome->titleBar()->geometry().bottom(), chrome->content()->geometry().top());
    } else {
      EXPECT_EQ(chrome->content()->geometry(), chrome->surface()->rect());
    }
    EXPECT_EQ(chrome->content()->geometry(), before);
    EXPECT_GT(chrome->content()->height(), 0);
    chrome->setHover(false);
  }
}

// What the room reads of the captions: the text area has the height it had before the title bar's
// band at the standard size, at least one whole line of the largest caption size at the minimum
// size (a frame saved smaller opens at the minimum), and the text is cut at whole lines only.
TEST_F(PanelBandTest, TheCaptionsPanelShowsWholeLinesAtItsStandardAndMinimumSizes) {
  model->captions().onTranscript(TranscriptEvent::makeFinal(
      "Good evening everyone and welcome to this talk about caching captions at the edge of the network"));
  FloatingPanel* panel = open("captions");
  ASSERT_NE(panel, nullptr);
  auto* captions = dynamic_cast<CaptionPanelView*>(panel->content());
  ASSERT_NE(captions, nullptr);
  const PanelSpec spec = *FloatingPanelManager::standardSpec("captions");
  const QSize minimum = spec.minimum.toSize();
  auto settle = [] {
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
  };
  struct Row {
    const char* name;
    QSize size;
    double fontSize;
    int textHeight;  // the live area's height; 0: at least one line
  };
  // Standard: 190 high less the chrome's margins (10 + 10) and the content's inset (18 + 18).
  for (const Row& row : std::vector<Row>{{"standard", QSize(1000, 190), 34, 134},
                                         {"standard, largest size", QSize(1000, 190), 72, 134},
                                         {"minimum, largest size", minimum, 72, 0},
                                         {"minimum", minimum, 34, 0},
                                         {"minimum, smallest size", minimum, 20, 0}}) {
    SCOPED_TRACE(row.name);
    model->updateConfig([&](Config& c) { c.captionFontSize = row.fontSize; });
    panel->resize(row.size);
    settle();
    LiveCaptions* live = captions->live();
    PanelText* text = live->textView();
    if (row.textHeight) {
      EXPECT_EQ(live->height(), row.textHeight);
    }
    const double line = QFontMetricsF(text->qfont()).lineSpacing();
    EXPECT_GE(live->height(), std::ceil(line));
    // The text lies inside the area and holds whole lines only.
    EXPECT_TRUE(live->rect().contains(text->geometry())) << text->geometry().height() << " in " << live->height();
    const double lines = text->height() / line;
    EXPECT_GE(lines, 0.99);
    EXPECT_NEAR(lines, std::round(lines), 0.1);
    if (const char* dir = std::getenv("QV_PANEL_PNG_DIR"))
      panel->grab().save(QString("%1/captions-%2x%3-%4.png").arg(dir).arg(row.size.width()).arg(row.size.height()).arg(row.fontSize));
  }
  // A frame saved from an earlier run below the minimum opens at the minimum.
  EXPECT_EQ(panel->minimumSize(), minimum);
}

// ---- what the panels read as -------------------------------------------------------------------

namespace {

struct Backdrop {
  const char* name;
  QColor color;
  bool opaque;  // no compositing manager: the window cut to its surfaces, each on its own backdrop
};

// The panel drawn once onto a transparent picture, as a compositing manager receives it, or, with
// `opaque`, cut to its surfaces on their own backdrop, as where none runs (the colour then shows
// only outside the surfaces, which the window's mask cuts away).
QImage panelPicture(FloatingPanel* panel, bool opaque) {
  for (QWidget* w : panel->findChildren<QWidget*>())
    if (auto* surface = dynamic_cast<PanelSurface*>(w)) surface->setOpaqueBackdrop(opaque);
  EXPECT_TRUE(test::settleLayouts());
  QImage image(panel->size() * 2, QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(2);
  image.fill(opaque ? QColor(Qt::magenta) : QColor(Qt::transparent));
  panel->render(&image, QPoint(), {}, QWidget::DrawChildren);
  return image;
}

// A transparent picture as the screen shows it blended over `color`.
QImage blendedOver(const QImage& alone, const QColor& color) {
  QImage image(alone.size(), QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(alone.devicePixelRatio());
  image.fill(color);
  QPainter p(&image);
  p.drawImage(QPointF(0, 0), alone);
  return image;
}

PanelChrome* chromeOf(FloatingPanel* panel) {
  for (QWidget* w : panel->findChildren<QWidget*>())
    if (auto* chrome = dynamic_cast<PanelChrome*>(w)) return chrome;
  return nullptr;
}

void setLook(style::AppStyleID id, style::ColorMode mode) {
  auto& a = style::AppearanceSettings::shared();
  auto rec = a.stored();
  rec.style = id;
  rec.colorMode = mode;
  a.setStored(rec);
  QCoreApplication::processEvents();
}

const std::vector<std::string> kEveryPanel = {"qr",   "timer",       "captions",  "qa",    "qaStage",
                                              "poll", "pollComposer", "pollStage", "slides"};

}  // namespace

// Every text of every panel at 4.5:1 and every mark and icon-only button at 3:1, in each design,
// scheme and panel look, the clear one too, as the screen shows it: blended over the darkest and
// the lightest screen where a compositing manager runs, and cut to its surfaces on their own
// backdrop where none does. The bar the pointer brings is read over the lightest screen.
TEST_F(PanelBandTest, EveryPanelReadsOnWhatItStandsOnInEveryDesign) {
  DesignSnapshot::goLive(*model);
  const style::AppearanceStored before = style::AppearanceSettings::shared().stored();
  const std::vector<Backdrop> backdrops = {
      {"over black", Qt::black, false}, {"over white", Qt::white, false}, {"no compositor", Qt::magenta, true}};
  const QString out = qEnvironmentVariable("QV_PANEL_PNG_DIR");
  for (style::AppStyleID id : style::allStyleIDs) {
    for (style::ColorMode mode : {style::ColorMode::light, style::ColorMode::dark}) {
      setLook(id, mode);
      for (PanelStyle look : {PanelStyle::glass, PanelStyle::solid, PanelStyle::clear}) {
        model->updateConfig([&](Config& c) { c.panelStyle = look; });
        for (const std::string& panelId : kEveryPanel) {
          FloatingPanel* panel = open(panelId);
          ASSERT_NE(panel, nullptr) << panelId;
          PanelChrome* chrome = chromeOf(panel);
          // One picture for both screens a compositing manager blends it with.
          const QImage alone = panelPicture(panel, false);
          for (const Backdrop& backdrop : backdrops) {
            const std::string name = std::string(style::rawValue(id)) + "-" +
                                     (mode == style::ColorMode::dark ? "dark" : "light") + "-" +
                                     panelStyleName(look) + "-" + panelId + " " + backdrop.name;
            SCOPED_TRACE(name);
            const QImage picture = backdrop.opaque ? panelPicture(panel, true) : blendedOver(alone, backdrop.color);
            if (!out.isEmpty()) picture.save(out + "/look-" + QString::fromStdString(name) + ".png", "PNG", 80);
            EXPECT_EQ(test::faintMarks(picture, panel, panel, true), std::vector<std::string>{});
            // Hovered, only the bar is read: it lies over the top of a panel the room reads.
            if (chrome && backdrop.color == Qt::white) {
              chrome->setHover(true);
              const QImage hovered = blendedOver(panelPicture(panel, false), backdrop.color);
              EXPECT_EQ(test::faintMarks(hovered, panel, chrome->titleBar(), true), std::vector<std::string>{})
                  << "the bar";
              chrome->setHover(false);
            }
          }
          manager->close(panelId);
        }
      }
    }
  }
  model->updateConfig([](Config& c) { c.panelStyle = PanelStyle::glass; });
  style::AppearanceSettings::shared().setStored(before);
}

// Every panel whole at its standard and its least size in every design, live with the sample
// talk: no text cut or elided, no empty field shorter or narrower than its prompt, no kit control
// narrower than its title, no control cut off by a box too small for it.
TEST_F(PanelBandTest, EveryPanelIsWholeAtItsLeastSizeInEveryDesign) {
  DesignSnapshot::goLive(*model);
  const style::AppearanceStored before = style::AppearanceSettings::shared().stored();
  for (style::AppStyleID id : style::allStyleIDs) {
    setLook(id, style::ColorMode::light);
    for (const std::string& panelId : kEveryPanel) {
      const PanelSpec spec = *FloatingPanelManager::standardSpec(panelId);
      FloatingPanel* panel = open(panelId);
      ASSERT_NE(panel, nullptr) << panelId;
      for (const QSizeF size : {spec.size, spec.minimum}) {
        SCOPED_TRACE(std::string(style::rawValue(id)) + " " + panelId + " at " + std::to_string(int(size.width())) +
                     " x " + std::to_string(int(size.height())));
        panel->resize(size.toSize());
        ASSERT_TRUE(test::settleLayouts());
        if (const char* dir = std::getenv("QV_PANEL_PNG_DIR"))
          panel->grab().save(QString("%1/whole-%2-%3-%4.png").arg(dir, QString::fromStdString(std::string(style::rawValue(id))),
                                                                  QString::fromStdString(panelId)).arg(int(size.width())));
        EXPECT_EQ(test::cutTexts(panel), std::vector<std::string>{});
        // A column that fits its view shows no scroll bar (nor loses its last line under the edge).
        for (QScrollArea* area : panel->findChildren<QScrollArea*>()) {
          QWidget* column = area->widget();
          if (!column || !area->isVisibleTo(panel)) continue;
          const QSize view = area->viewport()->size();
          const int needs = column->hasHeightForWidth() ? column->heightForWidth(view.width()) : column->minimumSizeHint().height();
          if (needs <= view.height()) {
            EXPECT_FALSE(area->verticalScrollBar()->isVisible()) << "needs " << needs << " of " << view.height();
          }
        }
        EXPECT_EQ(test::cutKitControls(panel), std::vector<std::string>{});
        EXPECT_EQ(test::beyondRightEdge(panel), std::vector<std::string>{});
        // Nothing cut off by a box that is too short for it, the question field included.
        EXPECT_EQ(test::unreachable(panel, [](const QWidget* w) {
                    return qobject_cast<const style::StyledButton*>(w) || qobject_cast<const style::PillPicker*>(w) ||
                           qobject_cast<const QPlainTextEdit*>(w);
                  }),
                  std::vector<std::string>{});
      }
      manager->close(panelId);
    }
  }
  style::AppearanceSettings::shared().setStored(before);
}

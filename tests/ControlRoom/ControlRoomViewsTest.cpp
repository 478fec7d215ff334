// The Control room's cards offscreen in a plain host that sets the model, the style and the
// scheme: their texts, states and clicks, and renders in each style and scheme to look at.

#include <QDir>
#include <QLineEdit>
#include <QTest>

#include "App/AppModelFixture.h"
#include "ControlRoomViewsFixture.h"
#include "App/HealthMonitor.h"
#include "App/LinkLife.h"
#include "App/PanelManager.h"
#include "Captions/CaptionPipeline.h"
#include "ControlRoom/AlertsCard.h"
#include "ControlRoom/CaptionsMonitor.h"
#include "ControlRoom/ControlRoomEnv.h"
#include "ControlRoom/ControlRoomKit.h"
#include "ControlRoom/LivePage.h"
#include "ControlRoom/PollsLiveCard.h"
#include "ControlRoom/QueueCard.h"
#include "ControlRoom/ReadyHero.h"
#include "Link/QuickTunnel.h"
#include "UI/Settings/SettingsRules.h"
#include "ControlRoom/SessionStrip.h"
#include "ControlRoom/StatsStrip.h"
#include "ControlRoom/TimerCard.h"
#include "Stage/StageWiring.h"
#include "Translate/LanguageWiring.h"
#include "Platform/Defaults/UserDefaults.h"
#include "Shared/PollDraft.h"
#include "QA/QnaModel.h"
#include "Shared/Language/Lang.h"
#include "Shared/PollModel.h"
#include "Shared/PresenterMessage.h"
#include "Shared/RelayMessage.h"
#include "Shared/Speech/TranscriptEvent.h"
#include "Slides/DeckModel.h"
#include "Stage/StageBridge.h"
#include "Stage/StageController.h"
#include "UI/Panels/QR.h"
#include "UI/Style/Page.h"
#include "UI/Style/StatusViews.h"
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include "App/Workspace.h"
#include "Companion/CompanionHost.h"
#include "ControlRoom/CompanionsCard.h"
#include "ControlRoom/ControlRoomRegistration.h"
#include "ControlRoom/LiveSlots.h"
#include "ControlRoom/OutputsCard.h"
#include "Stage/StageControl.h"
#include "UI/App/AppCommands.h"
#include "UI/Main/GoLiveBar.h"
#include "UI/Main/MainWindowView.h"
#include "UI/Style/Buttons.h"
#include "UI/Style/ListViews.h"
#include "UI/ViewModelEnv.h"
#include <QMainWindow>
#include <QRegularExpression>
#include "support/LoopbackHttpServer.h"
#include "support/StyleHost.h"
#include "support/TextFit.h"
#include "support/ScopedEnv.h"
#include "UI/Panels/PanelWiring.h"
#include <QAccessible>
#include <QFile>
#include <functional>
#include <set>
#include <typeinfo>

using namespace controlroomtest;


TEST_F(ControlRoomViewsTest, ReadyHeroShowsTheChecksAndLeadsToThePages) {
  auto* hero = new ReadyHero;
  Host host(model.get(), hero, {900, 420});
  std::vector<std::string> went;
  setNavigate(&host.window, [&](const std::string& d) { went.push_back(d); });
  setMicStatus(&host.window, [] { return MicStatus::authorized; });
  hero->checkRows();  // built
  model->updateConfig([](Config&) {});
  EXPECT_EQ(hero->titleView()->text(), "Meetup name");
  ASSERT_EQ(hero->checkTexts().size(), 7u);
  // The microphone status is read when the rows are built.
  model->updateConfig([](Config& c) { c.presenterName = "Pat "; });
  Host::settle();
  const auto texts = hero->checkTexts();
  EXPECT_EQ(texts[0]->text(), "Meetup name #abc");
  EXPECT_EQ(texts[2]->text(), "No deck (optional)");
  EXPECT_EQ(texts[3]->text(), QString::fromUtf8("3 sections \u00B7 25:00"));
  EXPECT_EQ(texts[5]->text(), QString::fromUtf8("Join link \u00B7 Wi-Fi only"));
  EXPECT_EQ(texts[6]->text(), "Microphone allowed");
  EXPECT_TRUE(hero->goLiveButton()->isEnabled());

  // Row 4 leads to the talk plan, row 6 to the link settings, row 7 nowhere.
  QTest::mouseClick(hero->checkRows()[3], Qt::LeftButton);
  QTest::mouseClick(hero->checkRows()[5], Qt::LeftButton);
  QTest::mouseClick(hero->checkRows()[6], Qt::LeftButton);
  EXPECT_EQ(went, (std::vector<std::string>{"plan", "settings:link"}));

  // Typing the name writes the settings at once; under three characters going live is off.
  hero->slugField()->selectAll();
  QTest::keyClicks(hero->slugField(), "ab");
  EXPECT_EQ(model->config().slug, "ab");
  Host::settle();
  EXPECT_EQ(hero->checkTexts()[0]->text(), "Name your meetup");
  EXPECT_FALSE(hero->goLiveButton()->isEnabled());
  QTest::keyClicks(hero->slugField(), "c");
  EXPECT_EQ(model->config().slug, "abc");
  EXPECT_TRUE(hero->goLiveButton()->isEnabled());
  // A name set whole through the accessibility interface (a voice-control tool) is written too.
  QAccessibleInterface* slugA = QAccessible::queryAccessibleInterface(hero->slugField());
  ASSERT_NE(slugA, nullptr);
  slugA->setText(QAccessible::Value, "rust-bcn");
  EXPECT_EQ(model->config().slug, "rust-bcn");
  ASSERT_NE(slugA->editableTextInterface(), nullptr);
  slugA->editableTextInterface()->replaceText(0, int(hero->slugField()->text().size()), "abc");
  EXPECT_EQ(model->config().slug, "abc");

  // The public link reads as Settings reads it: here, where the suites run without the tunnel
  // client, as unavailable, with the warning symbol, on one whole line, and the pane's own
  // sentence (why, and what to do) on the row.
  model->updateConfig([](Config& c) { c.linkMode = LinkMode::publicLink; });
  Host::settle();
  const std::optional<std::string> missing = QuickTunnel::clientMissing();
  const std::vector<PreflightCheck> checks = hero->checks();
  ASSERT_EQ(checks.size(), 7u);
  if (missing) {
    // Why, on the row itself, not only in its hover text.
    EXPECT_EQ(hero->checkTexts()[5]->text().toStdString(), "Join link \u00B7 Public link is unavailable here. " + *missing);
    EXPECT_FALSE(checks[5].ok);
    EXPECT_FALSE(checks[5].optional);
    EXPECT_EQ(hero->checkRows()[5]->toolTip().toStdString(), settings::modeDetail(LinkMode::publicLink, missing));
    EXPECT_EQ(cutTexts(hero), std::vector<std::string>{});
    // The next run's line says how phones will join, not the mode that cannot open.
    EXPECT_TRUE(hero->meta().ends_with("\u00B7 Wi-Fi only (no public link)")) << hero->meta();
  } else {
    EXPECT_EQ(checks[5].text, "Join link \u00B7 Public link");
    EXPECT_TRUE(hero->meta().ends_with("\u00B7 Public link")) << hero->meta();
  }
}

// A long row (five languages untranslated, one of them being started again, and the public link
// unavailable) shows whole in every style at every page width from the narrowest the main window
// gives the page: it wraps, and the hero grows to hold it above the cards below.
TEST_F(ControlRoomViewsTest, ReadyHeroShowsALongRowWhole) {
  style::setAnimationsEnabled(false);
  const std::string noHelper = "translator/ folder not found next to the app";
  model->languages().setUntranslatedForRender({{"es", LanguageReach::Kind::onComputer, "", true},
                                               {"th", LanguageReach::Kind::needsHelper, noHelper},
                                               {"zh", LanguageReach::Kind::needsHelper, noHelper},
                                               {"ja", LanguageReach::Kind::needsHelper, noHelper},
                                               {"ko", LanguageReach::Kind::unavailable, ""}});
  model->updateConfig([](Config& c) { c.linkMode = LinkMode::publicLink; });
  const QString untranslated = QString::fromUtf8(
      "Not translated \u00B7 Spanish (starting again); Thai, Chinese, Japanese (no NLLB helper); Korean (no "
      "translation)");
  for (auto id : style::allStyleIDs) {
    SCOPED_TRACE(std::string(style::rawValue(id)));
    auto* page = new LivePage(true);
    Host host(model.get(), page, {560, 1400}, AppStyle::forID(id));
    bool sideBySideSaved = false;
    for (int width = 560; width <= 1100; width += 20) {
      SCOPED_TRACE(width);
      host.window.resize(width, 1400);
      Host::settle();
      auto* hero = dynamic_cast<ReadyHero*>(page->cards().front());
      ASSERT_NE(hero, nullptr);
      const auto texts = hero->checkTexts();
      ASSERT_EQ(texts.size(), 7u);
      EXPECT_EQ(texts[1]->text().toStdString(), untranslated.toStdString());
      EXPECT_EQ(texts[1]->shownText().toStdString(), untranslated.toStdString());
      EXPECT_EQ(cutTexts(hero), std::vector<std::string>{});
      EXPECT_EQ(overlaps(hero), std::vector<std::string>{});
      // The hero has the height its rows take, and every row lies inside it.
      EXPECT_GE(hero->height(), hero->heightForWidth(hero->width()));
      for (auto* row : hero->checkRows()) {
        const QRect r(row->mapTo(hero, QPoint()), row->size());
        EXPECT_TRUE(hero->rect().contains(r)) << r.y() << "+" << r.height() << " in " << hero->height();
      }
      // Nothing below the hero is laid over it.
      EXPECT_EQ(overlaps(page), std::vector<std::string>{});
      const bool sideBySide = hero->checkRows().front()->mapTo(hero, QPoint()).y() < hero->slugField()->mapTo(hero, QPoint()).y();
      if (width == 560 || (sideBySide && !sideBySideSaved)) {
        sideBySideSaved = sideBySide;
        EXPECT_TRUE(host.grab().save(outDir() + "/" + QString::fromStdString(std::string(style::rawValue(id))) +
                                     "-hero-long-row-" + QString::number(width) + ".png"));
      }
    }
  }
}

// With the real stage running the monitor's button names what it will do to the program's
// captions, whichever way they were last switched: the button, a desk key or a cue rule.
TEST_F(ControlRoomViewsTest, CaptionsMonitorFollowsTheProgramsCaptions) {
  StageController::headless = true;
  UserDefaults::standard().remove(StageBridge::lastShowKey);
  StageBridge* bridge = nullptr;
  StageWiring::setStageFactory([&bridge](AppModel& m) {
    auto made = std::make_unique<StageBridge>(m);
    bridge = made.get();
    return made;
  });
  struct Restore {
    ~Restore() {
      StageWiring::setStageFactory({});
      StageController::headless = false;
    }
  } restore;
  model = makeModel();
  const std::filesystem::path folder = dir.pathStd() + "/deck";
  std::filesystem::create_directories(folder);
  SlideDeck deck;
  for (int i = 0; i < 3; ++i) {
    QImage img(64, 36, QImage::Format_RGB32);
    img.fill(QColor(40 * i, 40, 90));
    const std::string name = "s" + std::to_string(i) + ".png";
    img.save(QString::fromStdString((folder / name).string()));
    Slide slide;
    slide.frames.push_back(FrameRef{name, 64, 36});
    deck.slides.push_back(slide);
  }
  model->deck().set(deck, folder);
  model->stage()->startProgram();
  ASSERT_TRUE(model->stageRunning());
  StageController& stage = bridge->controller();
  auto* monitor = new CaptionsMonitor;
  Host host(model.get(), monitor, {600, 300});
  auto label = [&] {
    Host::settle();
    return monitor->toggleButton()->text();
  };
  auto onProgram = [&] { return stage.isOnProgram(StageElement::captions); };
  // The program shows a switch from its next frame on; the button reads it from there.
  auto reads = [&](bool on) {
    return runUntil([&] { return onProgram() == on; }, std::chrono::seconds(10)) &&
           runUntil([&] { return label() == (on ? "Hide on program" : "Show on program"); }, std::chrono::seconds(10));
  };
  ASSERT_TRUE(runUntil([&] { return stage.seq() > 0; }, std::chrono::seconds(10)));
  const bool first = onProgram();
  EXPECT_TRUE(reads(first)) << label().toStdString();
  model->stageWiring().toggleCaptions();
  EXPECT_TRUE(reads(!first)) << label().toStdString();
  QTest::mouseClick(monitor->toggleButton(), Qt::LeftButton);  // the button itself switches it back
  EXPECT_TRUE(reads(first)) << label().toStdString();
  ASSERT_TRUE(bridge->deskKey("c"));
  EXPECT_TRUE(reads(!first)) << label().toStdString();

  // A cue rule shows them when the slide changes.
  if (onProgram()) model->stageWiring().toggleCaptions();
  ASSERT_TRUE(reads(false)) << label().toStdString();
  StageRule rule;
  rule.name = "Captions from the next slide";
  rule.trigger = RuleTrigger::SlideChanged{};
  rule.actions = {RuleAction::Show{StageElement::captions}};
  stage.update([&](StageShow& show) { show.rules.push_back(rule); });
  model->deck().next();
  EXPECT_TRUE(reads(true)) << label().toStdString();
  model->stage()->stop();
}

TEST_F(ControlRoomViewsTest, ReadyHeroNamesTheRecordingCaptionsComeFrom) {
  const QString wav = dir.file("talk.wav");
  {
    QFile f(wav);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("RIFF");
  }
  struct Case {
    std::optional<QByteArray> file;
    PreflightCheck row;
  };
  const std::vector<Case> cases = {
      {wav.toUtf8(), {"Speech from recording \u00B7 talk.wav", true, false, std::nullopt}},
      {dir.file("gone.wav").toUtf8(), {"Recording can't be read \u00B7 gone.wav", false, false, std::nullopt}},
      {QByteArray(), {"Recording can't be read", false, false, std::nullopt}},  // set but empty: no file
      {std::nullopt, {"No microphone found", false, false, std::nullopt}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.row.text);
    ScopedEnv audio("QUORVELLA_AUDIO_FILE", c.file);
    auto* hero = new ReadyHero;
    Host host(model.get(), hero, {900, 420});
    setMicStatus(&host.window, [] { return MicStatus::noDevice; });
    model->updateConfig([](Config& c) { c.presenterName += " "; });
    Host::settle();
    ASSERT_EQ(hero->checks().size(), 7u);
    EXPECT_EQ(hero->checks()[6], c.row);
    EXPECT_EQ(hero->checkTexts()[6]->text().toStdString(), c.row.text);
  }
}

TEST_F(ControlRoomViewsTest, PageBeforeGoingLive) {
  auto* page = new LivePage(false);
  Host host(model.get(), page, {1100, 800});
  EXPECT_EQ(page->layoutKind(), LivePage::Layout::idle);
  EXPECT_EQ(page->scaffold()->header()->titleView()->text(), "Ready to go live");
  ASSERT_TRUE(page->scaffold()->header()->subtitleView());
  EXPECT_EQ(page->scaffold()->header()->subtitleView()->text(), "Everything here lasts for one run.");
  EXPECT_EQ(page->errorStrip(), nullptr);
  ASSERT_FALSE(page->cards().empty());
  EXPECT_NE(dynamic_cast<ReadyHero*>(page->cards().front()), nullptr);
  EXPECT_FALSE(model->liveSince());
}

TEST_F(ControlRoomViewsTest, LivePageStripsAndHeader) {
  model->updateConfig([](Config& c) { c.relayPort = 0; });
  model->setTranslationLanguages({"en"}, {"en", "es", "ca"}, {});
  // A poll of an earlier talk stays in the model's history; it is no poll of this session.
  {
    PollFull poll;
    poll.id = "earlier";
    poll.state = "open";
    model->polls().restore(poll, std::nullopt);
    PollTally closed;
    closed.id = poll.id;
    closed.state = "closed";
    model->polls().apply(closed);
    model->polls().reset();  // that talk ended
  }
  ASSERT_EQ(model->polls().history().size(), 1u);
  auto* page = new LivePage(false);
  Host host(model.get(), page, {1100, 800}, AppStyle::signal());
  goLive(*model);
  Host::settle();
  ASSERT_EQ(page->layoutKind(), LivePage::Layout::overlay);
  ASSERT_TRUE(model->room());
  EXPECT_EQ(page->scaffold()->header()->titleView()->text(), QString::fromStdString(model->room()->title));
  EXPECT_EQ(page->scaffold()->header()->subtitleView(), nullptr);
  ASSERT_GE(page->cards().size(), 2u);
  auto* strip = dynamic_cast<SessionStrip*>(page->cards()[0]);
  auto* stats = dynamic_cast<StatsStrip*>(page->cards()[1]);
  ASSERT_TRUE(strip && stats);

  // The strip: tag, connection, a QR tile for the join link, and the link copied on a click.
  ASSERT_TRUE(model->joinURL());
  EXPECT_EQ(strip->tagView()->text(), "#abc");
  EXPECT_EQ(strip->connectionView()->text(), QString::fromUtf8("\u2713 CONNECTED"));
  EXPECT_FALSE(strip->qrTile()->isHidden());
  const auto expected = QR::image(*model->joinURL(), 240);
  ASSERT_TRUE(expected);
  EXPECT_EQ(strip->qrTile()->pixmap().toImage().convertToFormat(QImage::Format_RGB32), *expected);
  EXPECT_EQ(strip->linkButton()->label(), QString::fromStdString(*model->joinURL()));
  QGuiApplication::clipboard()->setText("something else");
  QTest::mouseClick(strip->linkButton(), Qt::LeftButton);
  EXPECT_EQ(QGuiApplication::clipboard()->text(), QString::fromStdString(*model->joinURL()));
  EXPECT_TRUE(strip->captionView()->isHidden());

  // The stats strip in signal: zero-padded figures, a dash for no languages, polls run.
  const auto f = stats->figures();
  ASSERT_EQ(f.size(), 5u);
  EXPECT_EQ(f[0], (std::pair<QString, QString>{"000", "In the room"}));
  EXPECT_EQ(f[1], (std::pair<QString, QString>{"00", "Questions"}));
  EXPECT_EQ(f[3], (std::pair<QString, QString>{QString::fromUtf8("\u2014"), "Top languages"}));
  EXPECT_EQ(f[4], (std::pair<QString, QString>{"00", "Polls run"}));
  // The presenter's own poll, opened and closed through the room (it carries no opening time).
  runTask(model->polls().open(PollDraft::quick("Ready?", {})));
  ASSERT_TRUE(model->polls().active());
  const std::string pollId = model->polls().active()->id;
  EXPECT_TRUE(runUntil([&] { return stats->figures()[4].second == "Votes"; }));
  model->relay()->send(PresenterMessage{PresenterMessage::PollClose{pollId}});
  EXPECT_TRUE(runUntil([&] { return model->polls().history().size() == 2u; }));
  Host::settle();
  EXPECT_EQ(stats->figures()[4], (std::pair<QString, QString>{"01", "Polls run"}));

  // Signal with a start time: "Elapsed" and the clock from the stored session's start.
  ASSERT_TRUE(model->liveSince());
  clock.advance(75);
  runUntil([&] { return page->elapsedText() == "1:15"; }, std::chrono::seconds(120));
  EXPECT_EQ(page->elapsedText(), "1:15");

  // A last error shows first, above the layout, and goes when the model clears it.
  model->setLastError("Relay disconnected");
  Host::settle();
  ASSERT_TRUE(page->errorStrip());
  EXPECT_EQ(page->errorStrip()->line()->property("qvText").toString(), "Relay disconnected");
  model->setLastError(std::nullopt);
  Host::settle();
  EXPECT_EQ(page->errorStrip(), nullptr);
}

TEST_F(ControlRoomViewsTest, CaptionsMonitorFollowsTheLines) {
  RecordingPanels panels;
  model->panelWiring().setPanels(&panels);
  model->setTranslationLanguages({"en"}, {"en", "es", "ca"}, {});
  goLive(*model);
  auto* monitor = new CaptionsMonitor;
  Host host(model.get(), monitor, {600, 300}, AppStyle::native());
  EXPECT_EQ(monitor->subtitle(), QString::fromStdString("Live \u00B7 " + Lang::displayName("en")));
  if (!model->isTranscribing()) {
    EXPECT_EQ(monitor->emptyText(), QString("Mic paused. Resume it with Ctrl+Alt+Super+M or Resume mic above."));
  }
  EXPECT_TRUE(monitor->rows().empty());
  EXPECT_EQ(monitor->toggleButton()->text(), "Show window");
  QTest::mouseClick(monitor->toggleButton(), Qt::LeftButton);
  EXPECT_EQ(panels.toggled, std::vector<std::string>{"captions"});

  auto& captions = model->captions();
  captions.onTranscript(TranscriptEvent::makeFinal("Good evening everyone."));
  captions.onTranscript(TranscriptEvent::makeVolatile("Tonight we talk"));
  Host::settle();
  EXPECT_TRUE(monitor->emptyText().isEmpty());
  ASSERT_EQ(monitor->rows().size(), 2u);
  // Native: older rows fade, the volatile one is secondary.
  EXPECT_DOUBLE_EQ(monitor->rows()[0]->look().opacity, 0.55);
  EXPECT_DOUBLE_EQ(monitor->rows()[1]->look().opacity, 0.70);
  // A partial updates the same row in place.
  const CaptionRow* newest = monitor->rows()[1];
  captions.onTranscript(TranscriptEvent::makeVolatile("Tonight we talk about captions"));
  Host::settle();
  ASSERT_EQ(monitor->rows().size(), 2u);
  EXPECT_EQ(monitor->rows()[1], newest);
  EXPECT_EQ(newest->look().text, "Tonight we talk about captions");

  // Signal: the volatile mark on the newest row; translation rows once the line is translated.
  style::setAppStyle(&host.window, AppStyle::signal());
  style::notifyStyleChanged(&host.window);
  Host::settle();
  captions.onTranscript(TranscriptEvent::makeFinal("Tonight we talk about captions."));
  captions.onTranscript(TranscriptEvent::makeVolatile("Welcome"));
  Host::settle();
  ASSERT_FALSE(monitor->rows().empty());
  EXPECT_TRUE(monitor->rows().back()->look().mark || monitor->rows().back()->look().kind ==
                                                         CaptionRow::Look::Kind::translation);
  // A final line is translated into the room's languages: es and ca rows under the captions.
  captions.onTranscript(TranscriptEvent::makeFinal("Welcome to the meetup."));
  ASSERT_TRUE(runUntil([&] {
    const auto& lines = model->lines();
    return !lines.empty() && lines.back().translations.count("es") && lines.back().translations.count("ca");
  }, std::chrono::seconds(120)));
  Host::settle();
  const auto rows = monitor->rows();
  std::vector<QString> codes;
  for (const auto* r : rows)
    if (r->look().kind == CaptionRow::Look::Kind::translation) codes.push_back(r->look().code);
  EXPECT_EQ(codes, (std::vector<QString>{"es", "ca"}));
  EXPECT_EQ(rows.size() - codes.size(), 3u);
  EXPECT_FALSE(rows[2]->look().mark);  // final now
  EXPECT_TRUE(host.grab().save(outDir() + "/signal-light-captions-live.png"));
  model->panelWiring().setPanels(nullptr);
}

// A room language whose translation did not start in time is named under the live captions and in
// the pre-flight, with the other untranslated languages left to the pre-flight; both go once it
// translates again.
TEST_F(ControlRoomViewsTest, ALanguageBeingStartedAgainIsNamedUnderTheCaptions) {
  auto* monitor = new CaptionsMonitor;
  Host host(model.get(), monitor, {600, 320}, AppStyle::native());
  auto* hero = new ReadyHero;
  Host heroHost(model.get(), hero, {900, 420});
  EXPECT_TRUE(monitor->notRunningText().isEmpty());
  const std::string noHelper = "translator/ folder not found next to the app";
  model->languages().setUntranslatedForRender(
      {{"es", LanguageReach::Kind::onComputer, "", true}, {"th", LanguageReach::Kind::needsHelper, noHelper}});
  Host::settle();
  EXPECT_EQ(monitor->notRunningText(),
            "Spanish is not translated right now: its translation on this computer did not start in time and is "
            "being started again. Phones that pick it read English.");
  EXPECT_EQ(hero->checkTexts()[1]->text(),
            QString::fromUtf8("Not translated · Spanish (starting again); Thai (no NLLB helper)"));
  EXPECT_TRUE(host.grab().save(outDir() + "/native-light-captions-starting-again.png"));
  model->languages().setUntranslatedForRender({{"th", LanguageReach::Kind::needsHelper, noHelper}});
  Host::settle();
  EXPECT_TRUE(monitor->notRunningText().isEmpty());
  EXPECT_EQ(hero->checkTexts()[1]->text(), QString::fromUtf8("Not translated · Thai (no NLLB helper)"));
}

// Captions that wrap, grow and shrink never change the card's height, so the page below it stays
// put; the newest line always shows.
TEST_F(ControlRoomViewsTest, CaptionsMonitorKeepsOneHeightWhateverTheLines) {
  goLive(*model);
  const std::string longLine =
      "and this is where the translation of every caption reaches the phones in the room, whatever "
      "language each of them reads, within a second of the words being spoken on stage tonight";
  for (const AppStyle* style : {&AppStyle::native(), &AppStyle::signal(), &AppStyle::editorial()}) {
    for (int width : {290, 800}) {
      SCOPED_TRACE(std::string(rawValue(style->id)) + " at " + std::to_string(width));
      model->captions().setLines({});
      auto* column = new QWidget;
      auto* box = new QVBoxLayout(column);
      auto* monitor = new CaptionsMonitor;
      auto* below = new QLabel("End talk");
      box->addWidget(monitor);
      box->addWidget(below);
      box->addStretch(1);
      Host host(model.get(), column, {width, 900}, *style);
      Host::settle();
      const QRect first = below->geometry();
      auto& captions = model->captions();
      for (int i = 0; i < 6; ++i) {
        captions.onTranscript(TranscriptEvent::makeVolatile(longLine.substr(0, 20 + 30 * i)));
        Host::settle();
        EXPECT_EQ(below->geometry(), first) << "partial " << i;
        if (i % 2 == 1) {
          captions.onTranscript(TranscriptEvent::makeFinal(i == 3 ? longLine + " " + longLine : "Yes."));
          Host::settle();
          EXPECT_EQ(below->geometry(), first) << "final " << i;
        }
      }
      const auto rows = monitor->rows();
      ASSERT_FALSE(rows.empty());
      const auto newest = std::find_if(rows.rbegin(), rows.rend(), [](const CaptionRow* r) {
        return r->look().kind != CaptionRow::Look::Kind::translation;
      });
      ASSERT_NE(newest, rows.rend());
      EXPECT_TRUE((*newest)->isVisible());
    }
  }
}

TEST_F(ControlRoomViewsTest, TimerCardRunsTheTimer) {
  goLive(*model);
  auto* card = new TimerCard;
  Host host(model.get(), card, {420, 220}, AppStyle::native());
  EXPECT_EQ(card->timeText(), "25:00");
  EXPECT_EQ(card->subtitle(), "3 sections");
  ASSERT_EQ(card->controls().size(), 1u);
  EXPECT_EQ(card->controls()[0], card->startButton());
  QTest::mouseClick(card->startButton(), Qt::LeftButton);
  Host::settle();
  ASSERT_TRUE(model->timer().isRunning());
  EXPECT_EQ(card->subtitle(), "Intro");
  EXPECT_EQ(card->timeText(), "5:00");
  EXPECT_EQ(card->driftShown(), "On time");
  EXPECT_EQ(card->nextLine(), "Next: Main");
  EXPECT_EQ(card->controls().size(), 5u);
  // The next-section button moves on.
  QTest::mouseClick(card->controls()[2], Qt::LeftButton);
  Host::settle();
  EXPECT_EQ(card->subtitle(), "Main");
  EXPECT_EQ(card->nextLine(), "Next: Wrap");
}

TEST_F(ControlRoomViewsTest, PollsLiveCardOpensAndClosesAPoll) {
  model->updateConfig([](Config& c) { c.polls = {PollDraft::quick("  Ready for\nthe demo? ", {"Yes", "Later"})}; });
  model->setTranslationLanguages({"en"}, {"en"}, {});
  goLive(*model);
  auto* card = new PollsLiveCard;
  Host host(model.get(), card, {420, 320}, AppStyle::signal());
  EXPECT_EQ(card->subtitle(), "None open");
  ASSERT_EQ(card->openButtons().size(), 1u);
  QTest::mouseClick(card->openButtons()[0], Qt::LeftButton);
  PollModel& polls = model->polls();
  ASSERT_TRUE(runUntil([&] { return polls.isOpen(); }, std::chrono::seconds(120)));
  Host::settle();
  EXPECT_EQ(card->subtitle(), QString::fromUtf8("Open \u00B7 0 votes"));
  ASSERT_TRUE(card->closeButton());
  ASSERT_TRUE(card->bars());
  EXPECT_EQ(card->bars()->countTexts(), (std::vector<QString>{QString::fromUtf8("0% \u00B7 00"), QString::fromUtf8("0% \u00B7 00")}));
  EXPECT_TRUE(host.grab().save(outDir() + "/signal-light-polls-open.png"));

  // Three phones vote: the card counts them.
  std::vector<std::unique_ptr<TestAttendee>> phones;
  const std::string id = polls.active()->id;
  for (int i = 0; i < 3; ++i) {
    phones.push_back(std::make_unique<TestAttendee>(*model->hostedPort(), "abc", "voter-00000" + std::to_string(i), "en"));
    phones.back()->send(R"({"type":"poll.vote","id":")" + id + R"(","choice":[")" + (i < 2 ? "o1" : "o2") + R"("]})");
  }
  ASSERT_TRUE(runUntil([&] { return card->subtitle() == QString::fromUtf8("Open \u00B7 3 votes"); },
                       std::chrono::seconds(120)))
      << card->subtitle().toStdString();
  EXPECT_EQ(card->bars()->countTexts(), (std::vector<QString>{QString::fromUtf8("67% \u00B7 02"), QString::fromUtf8("33% \u00B7 01")}));
  // A screen reader finds the painted words: the question, the options and their counts.
  {
    QStringList said;
    for (QWidget* w : card->findChildren<QWidget*>()) {
      if (!w->isVisibleTo(card)) continue;
      if (QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w)) said << a->text(QAccessible::Name);
    }
    const QString all = said.join("\n");
    for (const char* words : {"Yes", "Later", "67% \u00B7 02", "33% \u00B7 01", "Open \u00B7 3 votes"})
      EXPECT_TRUE(all.contains(QString::fromUtf8(words))) << words << " in " << all.toStdString();
    EXPECT_TRUE(all.contains("Ready for")) << all.toStdString();
  }

  int closes = 0;
  auto send = polls.send;
  polls.send = [&](const PresenterMessage& m) {
    if (m.is<PresenterMessage::PollClose>()) ++closes;
    send(m);
  };
  QTest::mouseClick(card->closeButton(), Qt::LeftButton);
  EXPECT_EQ(closes, 1);
  ASSERT_TRUE(runUntil([&] { return !polls.isOpen(); }, std::chrono::seconds(120)));
  Host::settle();
  EXPECT_EQ(card->subtitle(), QString::fromUtf8("Closed \u00B7 3 votes"));
  EXPECT_EQ(card->closeButton(), nullptr);
  polls.send = send;
}

TEST_F(ControlRoomViewsTest, QueueCardListsEightQuestionsAndOpensTheInspector) {
  model->setTranslationLanguages({"en"}, {"en"}, {});
  goLive(*model);
  auto* card = new QueueCard;
  Host host(model.get(), card, {520, 700}, AppStyle::native());
  std::vector<std::string> inspected;
  setInspectQuestion(&host.window, [&](const std::string& id) { inspected.push_back(id); });
  EXPECT_EQ(card->subtitle(), "Segment closed");
  EXPECT_EQ(card->emptyText(), "No questions yet. Phones can always ask; Open Q&A starts the Q&A countdown on stage.");
  std::vector<std::unique_ptr<TestAttendee>> phones;
  for (int i = 0; i < 9; ++i) {
    phones.push_back(std::make_unique<TestAttendee>(*model->hostedPort(), "abc", "phone-00000" + std::to_string(i), "en"));
    phones.back()->send(R"({"type":"question.ask","text":"Question number )" + std::to_string(i) + R"("})");
  }
  ASSERT_TRUE(runUntil([&] { return model->sortedQuestions().size() == 9; }, std::chrono::seconds(120)));
  Host::settle();
  EXPECT_EQ(card->rows().size(), 8u);
  EXPECT_EQ(card->overflowText(), "+ 1 more in the speaker view");
  EXPECT_TRUE(card->emptyText().isEmpty());
  // A row click opens the question in the inspector and marks the row.
  QTest::mouseClick(card->rows()[0], Qt::LeftButton);
  ASSERT_EQ(inspected.size(), 1u);
  EXPECT_EQ(inspected[0], model->sortedQuestions()[0].id);
  EXPECT_TRUE(card->rows()[0]->selected());
  EXPECT_TRUE(host.grab().save(outDir() + "/native-light-queue-live.png"));
  // "Open Q&A" opens the segment.
  QTest::mouseClick(card->segmentButton(), Qt::LeftButton);
  // The room's echo settles the state (an update already on its way may still say closed).
  ASSERT_TRUE(runUntil([&] { return model->qna().segmentOpen() && card->subtitle() == "Segment open"; },
                       std::chrono::seconds(120)));
  EXPECT_EQ(card->segmentButton()->text(), "Close Q&A");
  EXPECT_TRUE(card->rows()[0]->selected());  // still the inspector's question after the rebuild
  // The phones hear of it.
  EXPECT_TRUE(runUntil(
      [&] {
        return phones[0]->find("room.update", [](const QJsonObject& f) { return f["room"].toObject()["qaOpen"].toBool(); });
      },
      std::chrono::seconds(120)));
}

TEST_F(ControlRoomViewsTest, QueueCardChangesLikeCountsInPlaceAndRebuildsOnANewOrder) {
  model->setTranslationLanguages({"en"}, {"en"}, {});
  goLive(*model);
  auto* card = new QueueCard;
  Host host(model.get(), card, {520, 500}, AppStyle::native());
  const auto asked = [](const std::string& id, std::int64_t likes, double at) {
    QuestionFull q;
    q.id = id;
    q.original = "Question " + id;
    q.originalLang = "en";
    q.likes = likes;
    q.createdAt = at;
    return q;
  };
  QuestionFull a = asked("qa", 5, 1000), b = asked("qb", 3, 2000);
  model->handle(RelayMessage{RelayMessage::QuestionNew{a}});
  model->handle(RelayMessage{RelayMessage::QuestionNew{b}});
  Host::settle();
  ASSERT_EQ(card->rows().size(), 2u);
  const auto figure = [](std::int64_t n) { return QString::fromStdString(AppStyle::native().count(n, 2)); };
  // A like that keeps the order: the same rows, the new figure and tool tip.
  const auto rows = card->rows();
  b.likes = 4;
  model->handle(RelayMessage{RelayMessage::QuestionState{b}});
  Host::settle();
  EXPECT_EQ(card->rows(), rows);
  ASSERT_EQ(card->likeViews().size(), 2u);
  EXPECT_EQ(card->likeViews()[1].count->text(), figure(4));
  EXPECT_EQ(card->likeViews()[1].box->toolTip(), "4 likes");
  EXPECT_EQ(card->likeViews()[0].count->text(), figure(5));
  // One that passes the first question: the rows follow the new order.
  b.likes = 6;
  model->handle(RelayMessage{RelayMessage::QuestionState{b}});
  Host::settle();
  EXPECT_EQ(card->rowTexts(), (std::vector<QString>{"Question qb", "Question qa"}));
  EXPECT_EQ(card->likeViews()[0].count->text(), figure(6));
  EXPECT_EQ(card->likeViews()[1].count->text(), figure(5));
  // A change beside the figures (answered) still rebuilds the row.
  b.answered = true;
  model->handle(RelayMessage{RelayMessage::QuestionState{b}});
  Host::settle();
  EXPECT_EQ(card->rowTexts(), (std::vector<QString>{"Question qa", "Question qb"}));
}

TEST_F(ControlRoomViewsTest, AlertsCardFixesTheRelayOnce) {
  goLive(*model);
  // The test runs the health checks itself: the model's half-second ticker would clear the
  // relay alert below whenever a busy machine lets it fire in between.
  model->health().stopTicker();
  auto* card = new AlertsCard;
  Host host(model.get(), card, {480, 300}, AppStyle::native());
  EXPECT_EQ(card->subtitle(), "All clear");
  EXPECT_EQ(card->emptyText(), "All clear: mic, link and timing look fine.");
  model->health().problemOnce("Relay disconnected");
  model->health().problemOnce("Something unknown");
  Host::settle();
  ASSERT_EQ(card->rows().size(), 2u);
  EXPECT_EQ(card->subtitle(), "2 active");
  ASSERT_TRUE(card->fixButtons()[0]);
  EXPECT_EQ(card->fixButtons()[1], nullptr);
  EXPECT_TRUE(host.grab().save(outDir() + "/native-light-alerts-live.png"));
  // "Fix" goes live again; a second press while the repair runs starts nothing.
  const std::string before = model->room()->slug;
  {
    // The relay answers only once the card has been looked at: on a busy machine the relay's
    // and the network's threads can otherwise answer the whole repair before the press returns.
    RelayHold hold(*model->life().hostedRelay);
    QTest::mouseClick(card->fixButtons()[0], Qt::LeftButton);
    // The repair has started and waits on the relay: the card shows it at once.
    EXPECT_TRUE(model->health().fixing());
    ASSERT_TRUE(card->fixButtons()[0]);
    EXPECT_FALSE(card->fixButtons()[0]->isEnabled());
  }
  ASSERT_TRUE(runUntil([&] { return !model->health().fixing(); }, std::chrono::seconds(120)));
  ASSERT_TRUE(runUntil([&] { return model->relayState() == RelayClient::State::connected; }, std::chrono::seconds(120)));
  model->health().tick();
  Host::settle();
  ASSERT_EQ(card->rows().size(), 1u);
  // Dismissing removes only that alert.
  QTest::mouseClick(card->dismissButtons()[0], Qt::LeftButton);
  Host::settle();
  EXPECT_TRUE(card->rows().empty());
  EXPECT_TRUE(model->alerts().active.empty());
}

TEST_F(ControlRoomViewsTest, RendersInEveryStyleAndScheme) {
  style::setAnimationsEnabled(false);
  model->setTranslationLanguages({"en"}, {"en", "es", "ca"}, {});
  // The ready hero holds the go-live bar, as the main window registers it.
  registerSlot(LiveSlot::goLiveBar, [](AppModel&) -> QWidget* { return new desk::GoLiveBar(false); });
  auto name = [](style::AppStyleID id, ColorScheme scheme) {
    return outDir() + "/" + QString::fromStdString(std::string(style::rawValue(id))) +
           (scheme == ColorScheme::dark ? "-dark" : "-light");
  };
  // The page before going live, in both go-live modes: every text whole.
  for (bool overlay : {false, true}) {
    model->updateConfig([&](Config& c) { c.goLive.overlay = overlay; });
    for (int width : {1100})
      for (auto id : style::allStyleIDs)
        for (auto scheme : {ColorScheme::light, ColorScheme::dark}) {
          auto* page = new LivePage(true);
          Host host(model.get(), page, {width, 900}, AppStyle::forID(id), scheme);
          const QString shot = name(id, scheme) + "-page-idle" + (overlay ? "-overlay-" : "-") + QString::number(width);
          EXPECT_TRUE(host.grab().save(shot + ".png"));
          SCOPED_TRACE(shot.toStdString());
          EXPECT_EQ(cutTexts(page), std::vector<std::string>{});
          EXPECT_EQ(cutKitControls(page), std::vector<std::string>{});
        }
  }
  goLive(*model);
  model->captions().onTranscript(TranscriptEvent::makeFinal("Good evening everyone, and welcome to the meetup."));
  model->captions().onTranscript(TranscriptEvent::makeFinal("Tonight we talk about live captions."));
  runUntil([&] { return model->lines().back().translations.size() >= 2; }, std::chrono::seconds(120));
  model->captions().onTranscript(TranscriptEvent::makeVolatile("They reach every phone in the room"));
  // Each card in its own host, built afresh for each style and scheme; the outputs card is shot with
  // the captions window open so that its switch shows on.
  struct Shot {
    std::function<QWidget*()> make;
    QSize size;
    const char* part;
    bool captionsOpen = false;
  };
  const std::vector<Shot> shots = {
      {[] { return new ReadyHero; }, {900, 400}, "-hero.png"},
      {[] { return new SessionStrip; }, {900, 110}, "-session.png"},
      {[] { return new StatsStrip; }, {900, 100}, "-stats.png"},
      {[] { return new TimerCard; }, {420, 230}, "-timer.png"},
      {[] { return new PollsLiveCard; }, {420, 260}, "-polls.png"},
      {[] { return new QueueCard; }, {520, 260}, "-queue.png"},
      {[] { return new AlertsCard; }, {480, 200}, "-alerts.png"},
      {[] { return new CaptionsMonitor; }, {600, 260}, "-captions.png"},
      {[] { return new OutputsCard(floatingPanels()); }, {560, 300}, "-outputs.png", true},
      {[] { return new CompanionsCard; }, {420, 200}, "-companions.png"},
      {[] { return new LivePage(true); }, {1100, 1500}, "-page-live.png"},
  };
  for (auto id : style::allStyleIDs)
    for (auto scheme : {ColorScheme::light, ColorScheme::dark})
      for (const Shot& shot : shots) {
        SCOPED_TRACE(shot.part);
        Host host(model.get(), shot.make(), shot.size, AppStyle::forID(id), scheme);
        if (shot.captionsOpen) model->panelWiring().setPanelOpen("captions", true);
        EXPECT_TRUE(host.grab().save(name(id, scheme) + shot.part));
        SCOPED_TRACE(name(id, scheme).toStdString());
        EXPECT_EQ(cutTexts(&host.window), std::vector<std::string>{});
        EXPECT_EQ(cutKitControls(&host.window), std::vector<std::string>{});
        if (shot.captionsOpen) model->panelWiring().setPanelOpen("captions", false);
      }
  registerSlot(LiveSlot::goLiveBar, {});
}

// Wide, the strips keep one line each; narrow, the figures go on more lines with a rule only
// between neighbours, the mic button moves below the details, and no text is cut.
TEST_F(ControlRoomViewsTest, StripsGiveWayInANarrowColumn) {
  model->updateConfig([](Config& c) { c.relayPort = 0; });
  goLive(*model);
  for (auto id : style::allStyleIDs) {
    SCOPED_TRACE(std::string(style::rawValue(id)));
    const AppStyle& s = AppStyle::forID(id);
    for (int width : {900, 300}) {
      SCOPED_TRACE(width);
      {
        auto* stats = new StatsStrip;
        Host host(model.get(), stats, {width, 600}, s);
        std::set<int> lines;
        int left = width;
        for (auto* b : stats->findChildren<style::StatBlock*>()) {
          lines.insert(b->mapTo(stats, QPoint()).y());
          left = std::min(left, b->mapTo(stats, QPoint()).x());
        }
        EXPECT_EQ(lines.size() == 1, width == 900);
        // The 40-point rules between figures.
        for (auto* rule : stats->findChildren<style::Hairline*>())
          if (rule->isVisibleTo(stats) && rule->height() == 40) {
            EXPECT_GT(rule->mapTo(stats, QPoint()).x(), left);
          }
        EXPECT_EQ(cutTexts(stats), std::vector<std::string>{});
        EXPECT_EQ(beyondRightEdge(stats), std::vector<std::string>{});
      }
      {
        auto* strip = new SessionStrip;
        Host host(model.get(), strip, {width, 400}, s);
        auto* mic = strip->findChild<style::PillButton*>();
        ASSERT_NE(mic, nullptr);
        const int micTop = mic->mapTo(strip, QPoint()).y();
        const int tagBottom = strip->tagView()->mapTo(strip, QPoint(0, strip->tagView()->height())).y();
        EXPECT_EQ(micTop >= tagBottom, width == 300);
        EXPECT_EQ(cutTexts(strip), std::vector<std::string>{});
      }
    }
  }
}

// The whole page in the main window at the sizes presenters use: every card keeps at least its
// natural height (nothing squashed), and the images are there to look at.
TEST_F(ControlRoomViewsTest, PageInTheMainWindowAtRealSizes) {
  style::setAnimationsEnabled(false);
  Workspace ws(true);
  registerControlRoom(ws, {});
  ws.setSelection(Destination::live);
  QMainWindow window;
  window.setAttribute(Qt::WA_DontShowOnScreen);
  mainwin::install(window, *model, ws);
  auto check = [&](const QString& name, QSize size) {
    window.resize(size);
    window.show();
    Host::settle();
    LivePage* page = nullptr;
    for (QWidget* w : window.findChildren<QWidget*>())
      if (auto* p = dynamic_cast<LivePage*>(w)) page = p;
    ASSERT_TRUE(page);
    for (QWidget* card : page->cards()) {
      SCOPED_TRACE(typeid(*card).name());
      if (!card->isVisible()) continue;
      const int natural = card->hasHeightForWidth() ? card->heightForWidth(card->width()) : card->sizeHint().height();
      EXPECT_GE(card->height(), natural);
    }
    QImage image(window.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    window.render(&image);
    EXPECT_TRUE(image.save(outDir() + "/window-" + name + ".png"));
  };
  check("idle-1280", {1280, 800});
  check("idle-1600", {1600, 1000});
  model->setTranslationLanguages({"en"}, {"en", "es", "ca"}, {});
  goLive(*model);
  model->captions().onTranscript(TranscriptEvent::makeFinal("Good evening everyone, and welcome to the meetup."));
  Host::settle();
  check("live-1280", {1280, 800});
  check("live-1600", {1600, 1000});
}

// The main window on the Control room, its companions card showing the code "123456".
struct CompanionsWindow {
  explicit CompanionsWindow(AppModel& model) : ws(true) {
    registerControlRoom(ws, {});
    ws.setSelection(Destination::live);
    window.setAttribute(Qt::WA_DontShowOnScreen);
    mainwin::install(window, model, ws);
    window.resize(1280, 800);
    window.show();
    model.companions().setCode("123456");
    Host::settle();
    for (QWidget* w : window.findChildren<QWidget*>())
      if (auto* c = dynamic_cast<CompanionsCard*>(w); c && c->isVisible()) card = c;
  }
  Workspace ws;
  QMainWindow window;
  CompanionsCard* card = nullptr;
};

// The card on the registered page follows the host's own code: a new one shows at once.
TEST_F(ControlRoomViewsTest, CompanionsCardShowsANewCodeAtOnce) {
  CompanionsWindow w(*model);
  CompanionsCard* card = w.card;
  ASSERT_TRUE(card);
  EXPECT_EQ(card->codeText(), "123 456");
  model->companions().setCode("654321");
  Host::settle();
  EXPECT_EQ(card->codeText(), "654 321");
}

// A card shown again is not made again (a kept page raised); a change of scheme makes it again,
// so the code, which takes its colour when made, follows it.
TEST_F(ControlRoomViewsTest, CompanionsCardIsMadeAgainOnlyForAChange) {
  CompanionsWindow w(*model);
  CompanionsCard* card = w.card;
  ASSERT_TRUE(card);
  const QPointer<QWidget> made = card->pairButton();
  card->hide();
  card->show();
  Host::settle();
  EXPECT_EQ(card->pairButton(), made.data());

  for (ColorScheme scheme : {ColorScheme::dark, ColorScheme::light}) {
    style::setColorScheme(&w.window, scheme);
    Host::settle();
    QLabel* code = nullptr;  // the retired card may still be there, hidden
    for (auto* l : card->findChildren<QLabel*>())
      if (l->isVisible()) code = l;
    ASSERT_TRUE(code);
    const style::StyleEnv env = style::styleEnv(card);
    EXPECT_EQ(code->palette().color(QPalette::WindowText), env.color(env.appStyle->ink));
    EXPECT_EQ(card->codeText(), "123 456");
  }
  EXPECT_NE(card->pairButton(), made.data());
}

TEST_F(ControlRoomViewsTest, RandomNameFromTheRelayOrMadeHere) {
  auto relay = std::make_unique<LoopbackHttpServer>([](const LoopbackHttpServer::Request&) {
    LoopbackHttpServer::Response r;
    r.body = R"({"slug":"happy-fox-42"})";
    return r;
  });
  model->updateConfig([&](Config& c) { c.relayURL = relay->baseUrl(); });
  auto* hero = new ReadyHero;
  Host host(model.get(), hero, {900, 420});
  QTest::mouseClick(hero->shuffleButton(), Qt::LeftButton);
  ASSERT_TRUE(runUntil([&] { return model->config().slug == "happy-fox-42"; }, std::chrono::seconds(120)));
  EXPECT_EQ(hero->slugField()->text(), "happy-fox-42");

  // A name typed while the request runs is kept: the late answer is dropped.
  const std::size_t asked = relay->requests().size();
  QTest::mouseClick(hero->shuffleButton(), Qt::LeftButton);
  hero->slugField()->selectAll();
  QTest::keyClicks(hero->slugField(), "my-own");
  ASSERT_TRUE(runUntil([&] { return relay->requests().size() > asked; }, std::chrono::seconds(120)));
  for (int i = 0; i < 50; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  EXPECT_EQ(model->config().slug, "my-own");

  // With nothing listening the name is made here: adjective-noun-10..99.
  const quint16 closed = relay->port();
  relay.reset();
  model->updateConfig([&](Config& c) { c.relayURL = "http://127.0.0.1:" + std::to_string(closed) + "/"; });
  QTest::mouseClick(hero->shuffleButton(), Qt::LeftButton);
  ASSERT_TRUE(runUntil([&] { return model->config().slug != "my-own"; }, std::chrono::seconds(120)));
  EXPECT_TRUE(QRegularExpression("^[a-z]+-[a-z]+-[1-9][0-9]$")
                  .match(QString::fromStdString(model->config().slug))
                  .hasMatch())
      << model->config().slug;
}

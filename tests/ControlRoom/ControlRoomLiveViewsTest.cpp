// The Control room live with the sample talk, its outputs and companions cards and the desk's layout.

#include <QDir>
#include <QLineEdit>
#include <QTest>

#include "Stage/StageWiring.h"
#include "App/AppModelFixture.h"
#include "ControlRoomViewsFixture.h"
#include "App/HealthMonitor.h"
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
#include "ControlRoom/SessionStrip.h"
#include "ControlRoom/StatsStrip.h"
#include "ControlRoom/TimerCard.h"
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
#include "UI/Main/MainWindowView.h"
#include "UI/Style/Buttons.h"
#include "UI/Style/ListViews.h"
#include "UI/ViewModelEnv.h"
#include <QMainWindow>
#include <QRegularExpression>
#include "UI/Style/Indicators.h"
#include "support/LoopbackHttpServer.h"
#include "support/StyleHost.h"
#include "support/TextFit.h"
#include "support/ScopedEnv.h"
#include "UI/Panels/PanelWiring.h"
#include "UI/PlainText.h"
#include <QFile>
// ZXing reads this macro while its header is being included, so it has to stand before that
// include. With it result.text() is a UTF-8 std::string, which decodeQR returns unchanged.
#define ZX_USE_UTF8 1
#include <ZXing/ReadBarcode.h>
#include <set>
#include <typeinfo>

using namespace controlroomtest;

namespace {
// The text of the QR code in an image, read back by a real barcode reader.
std::string decodeQR(const QImage& image) {
  // One byte per pixel is what ImageFormat::Lum expects. QImage pads its scan lines to four bytes,
  // so the row stride goes along with the width: an image 241 pixels wide has 244 bytes per line.
  // The view only points at the pixels, so grey has to live until the read is done.
  const QImage grey = image.convertToFormat(QImage::Format_Grayscale8);
  ZXing::DecodeHints hints;
  hints.setFormats(ZXing::BarcodeFormat::QRCode);
  const auto result = ZXing::ReadBarcode(
      ZXing::ImageView(grey.constBits(), grey.width(), grey.height(), ZXing::ImageFormat::Lum, int(grey.bytesPerLine())),
      hints);
  // An unreadable code gives an empty string, so a caller comparing it with a link gets an
  // ordinary failed expectation.
  return result.isValid() ? result.text() : std::string();
}
}  // namespace

// The sample talk plays into the model's own recognizer; the page is live against the in-process
// relay with the program as overlay windows.
TEST_F(ControlRoomViewsTest, LiveWithTheSampleTalk) {
  ASSERT_TRUE(QFile::exists(QV_SAMPLE_TALK_WAV)) << "the build speaks data/sample-talk.txt with festival";
  ScopedEnv audio("QUORVELLA_AUDIO_FILE", QV_SAMPLE_TALK_WAV);
  systemTime = true;
  // A second model beside the fixture's own. What SetUp wrote went to the other one, so title,
  // languages, slug and link mode are set again here.
  auto live = makeModel({{"QUORVELLA_TEST", "1"}, {"QUORVELLA_AUDIO_FILE", QV_SAMPLE_TALK_WAV}});
  live->updateConfig([](Config& c) {
    c.title = "Meetup name";
    c.presenterLocale = "en_US";
    c.targetLangs = {"es", "ca"};
    c.slug = "abc";
    c.linkMode = LinkMode::localNetwork;
    c.goLive.overlay = true;
  });
  // Both target languages have to be there before the talk starts, since the end of the test waits
  // for a Spanish and a Catalan row. The wait ends as soon as they are, or fails after two
  // minutes.
  ASSERT_TRUE(runUntil([&] { return live->appleLangs().count("es") && live->appleLangs().count("ca"); },
                       std::chrono::seconds(120)));
  auto* page = new LivePage(false);
  Host host(live.get(), page, {1280, 1400}, AppStyle::signal());
  // The page was built before going live, so it has to change its layout by itself. Settling runs
  // the event loop for that before the layout is read.
  goLive(*live);
  Host::settle();
  ASSERT_EQ(page->layoutKind(), LivePage::Layout::overlay);

  // Panes 01 to 07, each once.
  std::vector<int> panes;
  // Cards without a pane number are passed over. Sorting takes the page order out of the
  // comparison, while comparing whole vectors still catches a number that is missing or given
  // twice.
  for (QWidget* card : page->cards())
    if (auto n = style::styleEnv(card).paneNumber) panes.push_back(*n);
  std::sort(panes.begin(), panes.end());
  EXPECT_EQ(panes, (std::vector<int>{1, 2, 3, 4, 5, 6, 7}));

  // The cast gives null when the first card is of another type, so the assertion guards both the
  // order of the cards and the uses of strip below.
  auto* strip = dynamic_cast<SessionStrip*>(page->cards()[0]);
  ASSERT_TRUE(strip && live->joinURL());
  // The code is read from the pixmap the tile shows, not from the link it was made of, so a size
  // or colouring that a reader cannot make out fails here.
  EXPECT_EQ(decodeQR(strip->qrTile()->pixmap().toImage()), *live->joinURL());

  CaptionsMonitor* monitor = nullptr;
  for (QWidget* card : page->cards())
    if (auto* m = dynamic_cast<CaptionsMonitor*>(card)) monitor = m;
  ASSERT_TRUE(monitor);

  // "Pause mic" stops the recognizer; before any line the monitor says the mic is paused.
  ASSERT_TRUE(live->isTranscribing());
  // The click only asks for the stop. The recognizer ends some time later, so the test waits for
  // the model's state before it reads the button's new text.
  QTest::mouseClick(strip->micButton(), Qt::LeftButton);
  ASSERT_TRUE(runUntil([&] { return !live->isTranscribing(); }, std::chrono::seconds(120)));
  Host::settle();
  EXPECT_EQ(strip->micButton()->text(), "Resume mic");
  // The talk has been playing since going live, so a line may have come in before the pause. The
  // monitor then has rows, and the paused note is expected only when there are none.
  if (live->lines().empty()) {
    EXPECT_TRUE(monitor->emptyText().startsWith("Mic paused.")) << monitor->emptyText().toStdString();
  }
  // Transcribing has to run again before the wait for translated lines below, which needs new
  // speech.
  QTest::mouseClick(strip->micButton(), Qt::LeftButton);
  ASSERT_TRUE(runUntil([&] { return live->isTranscribing(); }, std::chrono::seconds(120)));

  // Sample-talk lines arrive, with Spanish and Catalan rows under the newest.
  auto translationCodes = [&] {
    // Read from the monitor on each call, because its rows change while the talk plays. Caption
    // rows are skipped, so only the language codes of the translations remain, from top to bottom.
    std::vector<QString> codes;
    for (const CaptionRow* r : monitor->rows())
      if (r->look().kind == CaptionRow::Look::Kind::translation) codes.push_back(r->look().code);
    return codes;
  };
  // Recognition and translation both have to finish for one line, hence the longer limit. On a
  // timeout the number of lines tells whether speech was never recognized or only the translations
  // are lacking.
  ASSERT_TRUE(runUntil([&] { return translationCodes().size() == 2; }, std::chrono::seconds(240)))
      << live->lines().size() << " lines";
  // The order is that of targetLangs, with "es" before "ca"; an alphabetical order would fail.
  EXPECT_EQ(translationCodes(), (std::vector<QString>{"es", "ca"}));
  EXPECT_TRUE(host.grab().save(outDir() + "/signal-light-page-sample-talk.png"));
}

TEST_F(ControlRoomViewsTest, OutputsCardSwitchesTheFloatingWindows) {
  RecordingPanels panels;
  // The model keeps a pointer to an object on this test's stack, and the fixture's model outlives
  // the test body. The pointer is therefore taken back in the last line.
  model->panelWiring().setPanels(&panels);
  model->updateConfig([](Config& c) {
    c.goLive.overlay = true;
    c.panelsAboveFullscreen = true;
  });
  std::vector<std::string> opened;
  auto* card = new OutputsCard(floatingPanels());
  Host host(model.get(), card, {560, 330}, AppStyle::signal());
  // Only the first action is filled in, the one the stage control button runs. The card looks the
  // actions up through its window, so they are set on the host's window and not on the card.
  setWindowActions(&host.window, {[&] { opened.push_back("control"); }, {}, {}, {}});
  // Before going live: eight tiles that take no clicks, the note, and the buttons still work.
  model->updateConfig([](Config&) {});
  Host::settle();
  ASSERT_EQ(card->tiles().size(), 8u);
  EXPECT_EQ(card->subtitle(), "Above fullscreen slides");
  EXPECT_EQ(card->noteText(), "Floating windows open once you're live.");
  // Before going live this click must reach no panel, while the stage control button below works
  // in the same state.
  QTest::mouseClick(card->tiles()[0], Qt::LeftButton);
  EXPECT_TRUE(panels.toggled.empty());
  QTest::mouseClick(card->stageControlButton(), Qt::LeftButton);
  EXPECT_EQ(opened, std::vector<std::string>{"control"});
  EXPECT_FALSE(card->streamButton()->isEnabled());
  // A tile with a system-wide shortcut names it in its tool tip; the Q&A tile shows its name
  // alone.
  EXPECT_EQ(card->tiles()[0]->toolTip(), plainToolTip("QR code (Ctrl+Alt+Super+Q from any app)"));
  EXPECT_EQ(card->tiles()[3]->toolTip(), plainToolTip("Q&A on stage"));

  // Live: a click opens the panel; the tile follows the model's open panels, by any route.
  goLive(*model);
  Host::settle();
  EXPECT_TRUE(card->noteText().isEmpty());
  // The click only asks the panel manager for a toggle, and RecordingPanels opens nothing. The
  // tile therefore changes only when setPanelOpen tells the model below, as it would for a panel
  // opened by any other route.
  QTest::mouseClick(card->tiles()[4], Qt::LeftButton);
  EXPECT_EQ(panels.toggled, std::vector<std::string>{"timer"});
  model->panelWiring().setPanelOpen("timer", true);
  Host::settle();
  EXPECT_TRUE(card->tiles()[4]->open());
  EXPECT_FALSE(card->tiles()[0]->open());
  EXPECT_TRUE(host.grab().save(outDir() + "/signal-light-outputs-live.png"));

  model->updateConfig([](Config& c) { c.panelsAboveFullscreen = false; });
  Host::settle();
  EXPECT_EQ(card->subtitle(), "Normal window level");
  // A program output instead: no tiles, the explanation, and where the program opens.
  model->updateConfig([](Config& c) { c.goLive.overlay = false; });
  Host::settle();
  // The same card gives up its tiles when the setting changes during a session, so pointers taken
  // from tiles() earlier must not be used after this.
  EXPECT_TRUE(card->tiles().empty());
  EXPECT_EQ(card->subtitle(), QString::fromUtf8("One program output \u00B7 opens on Go live"));
  EXPECT_TRUE(card->noteText().startsWith("The program output carries the slide, QR, Q&A, captions"));
  model->panelWiring().setPanels(nullptr);
}

TEST_F(ControlRoomViewsTest, CompanionsCardListsThePhones) {
  // The source set further down captures phones and code by reference, so a later assignment is
  // what the card gets at its next read.
  std::vector<CompanionPhoneInfo> phones;
  std::string code = "123456";
  // A plain QObject serves as the source of change signals: objectNameChanged is built into Qt, so
  // the test needs no signal class of its own. Qt emits it only when the name really differs.
  QObject notifier;
  auto* card = new CompanionsCard;
  Host host(model.get(), card, {420, 240}, AppStyle::native());
  bool panelShown = false;
  QWidget panel;
  // The third action hands out the panel and the fourth shows it. WA_DontShowOnScreen is set
  // before show(), so isVisible() becomes true without a window appearing on the screen.
  setWindowActions(&host.window, {{}, {}, [&] { return &panel; }, [&] {
                                    panelShown = true;
                                    panel.setAttribute(Qt::WA_DontShowOnScreen);
                                    panel.show();
                                  }});
  // Without a host: nothing paired, no code, and "Pair…" opens the panel.
  Host::settle();
  EXPECT_EQ(card->subtitle(), "No phones paired");
  EXPECT_TRUE(card->codeText().isEmpty());
  QTest::mouseClick(card->pairButton(), Qt::LeftButton);
  EXPECT_TRUE(panelShown && panel.isVisible());
  // Pressed while the panel is up, it hides it.
  QTest::mouseClick(card->pairButton(), Qt::LeftButton);
  // panelShown stays true from the first click, so only the panel's own visibility can prove that
  // the second one hid it.
  EXPECT_FALSE(panel.isVisible());

  // A second card, because the first was built into the window before any companion source was
  // there. This one joins the layout only after the source is set on the window.
  auto* placed = new CompanionsCard;
  setCompanionSource(&host.window, {[&] { return phones; }, [&] { return code; },
                                    [&](QObject* receiver, std::function<void()> changed) {
                                      // The receiver is the connection's context object, so Qt
                                      // drops the connection when it is destroyed and changed() is
                                      // not called for a card that is gone. The returned handles
                                      // let the caller end it earlier.
                                      return std::vector{QObject::connect(&notifier, &QObject::objectNameChanged,
                                                                          receiver, [changed] { changed(); })};
                                    }});
  host.window.layout()->addWidget(placed);
  Host::settle();
  EXPECT_EQ(placed->codeText(), "123 456");
  // Assigning the list tells nobody. The card learns of it through the notifier's new name below,
  // and with two of the three phones marked as connected it then reads "2 of 3 connected".
  phones = {{"a", "Pat's phone", {"remote", "display", "mic"}, true},
            {"b", "Tablet", {"timer"}, true},
            {"c", "Old phone", {}, false}};
  notifier.setObjectName("changed");
  Host::settle();
  EXPECT_EQ(placed->subtitle(), "2 of 3 connected");
  // The source still returns "123456"; the card stops showing it once phones are paired.
  EXPECT_TRUE(placed->codeText().isEmpty());
  ASSERT_EQ(placed->rows().size(), 3u);
  QStringList dots;
  // The dots are found by type and read through their accessible names, which checks the words a
  // screen reader gets and that the state is not told by colour alone.
  for (auto* row : placed->rows())
    for (QWidget* w : row->findChildren<QWidget*>())
      if (dynamic_cast<style::ConnectionDot*>(w)) dots << w->accessibleName();
  EXPECT_EQ(dots, (QStringList{"Connected", "Connected", "Offline"}));
}

namespace {
// The stage program as the page sees it: running or not, nothing drawn.
struct FakeStage : StageControl {
  // Static, so the test can switch the program without reaching the instance, which the model
  // owns. The value outlasts a test, so it has to be set before it is relied on.
  static inline bool up = false;
  bool running() const override { return up; }
  void startProgram() override { up = true; }
  void stop() override { up = false; }
  void step(std::int64_t) override {}
  bool hasCapturedSlideshow() const override { return false; }
  void popUp(const std::optional<std::string>&, double) override {}
  bool deskKey(const std::string&) override { return false; }
  bool isOnProgram(StageElement) const override { return false; }
  bool programFullscreen() const override { return true; }
  void setProgram(StageElement, bool) override {}
  void setProgram(const std::map<StageElement, bool>&) override {}
  bool blackout() const override { return false; }
  void setBlackout(bool) override {}
  void setScene(StageScene) override {}
  std::optional<ShowPoll> showPoll(const Uuid&) const override { return std::nullopt; }
};
}  // namespace

TEST_F(ControlRoomViewsTest, DeskLayoutFollowsTheStageProgram) {
  // The factory and the slots below belong to the process and not to this model, so the end of the
  // test resets all of them; otherwise later tests would get these widgets and this stage.
  StageWiring::setStageFactory([](AppModel&) { return std::make_unique<FakeStage>(); });
  FakeStage::up = true;
  registerSlot(LiveSlot::controlDesk, [](AppModel&) {
    auto* desk = new style::StyledBox;
    desk->setObjectName("desk");
    desk->setMinimumHeight(200);
    return desk;
  });
  registerSlot(LiveSlot::recapEmailOutbox, [](AppModel&) {
    auto* outbox = new style::StyledBox;
    outbox->setObjectName("outbox");
    return outbox;
  });
  auto* page = new LivePage(false);
  Host host(model.get(), page, {1280, 1400});
  goLive(*model);
  model->stage();  // the program is up
  // FakeStage only flips a flag and tells the model nothing, so the test sends the signal the page
  // listens to.
  emit model->stageRunningChanged();
  Host::settle();
  ASSERT_EQ(page->layoutKind(), LivePage::Layout::desk);
  std::vector<std::string> kinds;
  for (QWidget* card : page->cards()) {
    // Slot widgets are known by their object names, other cards by their dynamic type. What typeid
    // names look like depends on the compiler, so the expected list is built from typeid as well
    // and not from literals.
    kinds.push_back(card->objectName().isEmpty() ? typeid(*card).name() : card->objectName().toStdString());
    EXPECT_FALSE(style::styleEnv(card).paneNumber) << kinds.back();
  }
  const std::vector<std::string> desk = {typeid(SessionStrip).name(), "desk", typeid(CaptionsMonitor).name(),
                                         typeid(CompanionsCard).name(), typeid(StatsStrip).name()};
  // Guards the iterator range below. Only the first five cards and the last are fixed; those in
  // between may vary.
  ASSERT_GE(kinds.size(), desk.size());
  EXPECT_EQ(std::vector<std::string>(kinds.begin(), kinds.begin() + 5), desk);
  EXPECT_EQ(kinds.back(), "outbox");
  EXPECT_TRUE(host.grab().save(outDir() + "/native-light-page-desk.png"));

  // The program stops: the numbered grid at once, the session strip still on top.
  FakeStage::up = false;
  // The flag has to change before the signal, because the page asks running() when it hears of it.
  emit model->stageRunningChanged();
  Host::settle();
  EXPECT_EQ(page->layoutKind(), LivePage::Layout::overlay);
  EXPECT_NE(dynamic_cast<SessionStrip*>(page->cards().front()), nullptr);
  registerSlot(LiveSlot::controlDesk, {});
  registerSlot(LiveSlot::recapEmailOutbox, {});
  StageWiring::setStageFactory({});
}

TEST_F(ControlRoomViewsTest, QueueCardCountsQuestionsWaitingForApproval) {
  model->setTranslationLanguages({"en"}, {"en"}, {});
  // Moderation is on before the room opens, so both questions arrive as pending.
  model->updateConfig([](Config& c) { c.qaModeration = true; });
  goLive(*model);
  auto* card = new QueueCard;
  Host host(model.get(), card, {520, 400}, AppStyle::studio());
  std::vector<std::unique_ptr<TestAttendee>> phones;
  for (int i = 0; i < 2; ++i) {
    // Each phone needs an id of its own, here "asker-000000" and "asker-000001", to count as a
    // separate attendee.
    phones.push_back(std::make_unique<TestAttendee>(*model->hostedPort(), "abc", "asker-00000" + std::to_string(i), "en"));
    phones.back()->send(R"({"type":"question.ask","text":"Waiting question )" + std::to_string(i) + R"("})");
  }
  // The questions travel through the relay and back to the model, so the card's text is awaited.
  // Both have to be in before it says 2.
  ASSERT_TRUE(runUntil([&] { return card->approvalText() == "2 waiting for approval in the speaker view"; },
                       std::chrono::seconds(120)))
      << card->approvalText().toStdString();
  // Pending questions are no rows: the empty note stands under the approval line.
  EXPECT_TRUE(card->rows().empty());
  EXPECT_FALSE(card->emptyText().isEmpty());
  EXPECT_EQ(card->subtitle(), QString::fromUtf8("Segment closed \u00B7 approve first"));
}

// The control desk and the go-live bar against a real model, a running stage with a deck, and
// the in-process relay on loopback.

#include <gtest/gtest.h>

#include <QAccessible>
#include <QCheckBox>
#include <QGuiApplication>
#include <QImage>
#include <QLineEdit>
#include <QScreen>
#include <QTest>

#include <cxxabi.h>
#include <algorithm>
#include <cmath>
#include <fstream>
#include <typeinfo>

#include <xcb/xcb.h>

#include "App/AppModelFixture.h"
#include "App/Workspace.h"
#include "ControlRoom/LivePage.h"
#include <QAbstractButton>
#include "App/HealthMonitor.h"
#include "App/TimerWiring.h"
#include "Shared/RelayMessage.h"
#include "Captions/CaptionPipeline.h"
#include "ControlRoom/SessionStrip.h"
#include "Shared/Stage/StageTemplates.h"
#include "Slides/DeckModel.h"
#include "Stage/StageBridge.h"
#include "Stage/StageModelFixture.h"
#include "Stage/StageSources.h"
#include "Stage/support/XvfbDisplay.h"
#include "Stage/StageWiring.h"
#include "UI/Main/ControlDesk.h"
#include "UI/MenuView.h"
#include "UI/Main/DeskRegistration.h"
#include "UI/Main/DeskScenes.h"
#include "UI/Main/GoLiveBar.h"
#include "UI/Panels/FloatingPanels.h"
#include "UI/Panels/PanelContents.h"
#include "QA/QAPanelContent.h"
#include "QA/QnaModel.h"
#include "UI/Style/Fields.h"
#include "UI/Style/Page.h"
#include "UI/Style/StyleEnv.h"
#include "UI/Style/StyleQt.h"
#include "UI/ViewModelEnv.h"
#include "support/WidgetOverlaps.h"
#include "UI/Panels/PanelWiring.h"

namespace qv::test {
namespace {

using desk::ControlDesk;
using desk::GoLiveBar;

class DeskViewsTest : public StageModelTest {
 protected:
  void SetUp() override {
    installDeskStage();
    model = makeModel();
    deck = &model->deck();
  }
  void TearDown() override {
    host.reset();
    model.reset();
    StageModelTest::TearDown();
  }

  // A deck of twelve one-image slides, the third with three build frames.
  void loadDeck() {
    const std::filesystem::path folder = dir.pathStd() + "/deck";
    std::filesystem::create_directories(folder);
    SlideDeck d;
    for (int i = 0; i < 12; ++i) {
      Slide s;
      const std::string name = "s" + std::to_string(i) + ".png";
      QImage img(64, 36, QImage::Format_RGB32);
      img.fill(QColor(20 * i, 40, 90));
      img.save(QString::fromStdString((folder / name).string()));
      s.frames.push_back(FrameRef{name, 64, 36});
      s.notes = i == 0 ? "Welcome everyone" : "";
      d.slides.push_back(s);
    }
    d.slides[2].frames.push_back(FrameRef{"s1.png", 64, 36});
    d.slides[2].frames.push_back(FrameRef{"s0.png", 64, 36});
    deck->set(d, folder);
  }

  template <class T>
  T* show(T* view) {
    host = std::make_unique<QWidget>();
    setViewModel(host.get(), model.get());
    style::StyledRoot::apply(host.get());
    auto* lay = new QVBoxLayout(host.get());
    lay->addWidget(view);
    host->resize(1280, 1000);
    host->show();
    QCoreApplication::processEvents();
    return view;
  }

  StageController& stage() { return bridgeOf->controller(); }
  void nextFrame() {
    const std::int64_t seq = stage().seq();
    ASSERT_TRUE(runUntil([&] { return stage().seq() > seq; }));
    QCoreApplication::processEvents();
  }

  std::unique_ptr<AppModel> model;
  DeckModel* deck = nullptr;  // the model's live deck
  std::unique_ptr<QWidget> host;
};

// The menu window's meetup name, typed or set whole through the accessibility interface (as a
// voice-control tool sets it): the settings hold what the field shows; the field is named.
TEST_F(DeskViewsTest, TheMenuNameIsSavedHoweverItCame) {
  MenuView* menu = show(new MenuView({}, {}));
  ASSERT_NE(menu->nameField(), nullptr);
  QLineEdit* field = menu->nameField()->edit();
  QAccessibleInterface* a = QAccessible::queryAccessibleInterface(field);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->text(QAccessible::Name), "Meetup name");
  field->selectAll();
  QTest::keyClicks(field, "rust");
  EXPECT_EQ(model->config().slug, "rust");
  a->setText(QAccessible::Value, "rust-bcn");
  EXPECT_EQ(model->config().slug, "rust-bcn");
  ASSERT_NE(a->editableTextInterface(), nullptr);
  a->editableTextInterface()->replaceText(0, int(field->text().size()), "go-bcn");
  EXPECT_EQ(model->config().slug, "go-bcn");
}

TEST_F(DeskViewsTest, TheDeskStepsBlacksOutAndPreviewsTheNextStep) {
  loadDeck();
  ControlDesk* d = show(new ControlDesk);
  // Before the stage runs: a black 16:9 preview and no deck in a frame.
  EXPECT_TRUE(d->program()->preview()->image().isNull());
  EXPECT_EQ(d->nextPane()->emptyText(), "No deck");
  EXPECT_EQ(d->notes()->text(), "No deck loaded.");

  model->stage()->startProgram();
  ASSERT_TRUE(model->stageRunning());
  nextFrame();
  // Drawn on the preview's thread, shown once it is back on this one.
  ASSERT_TRUE(runUntil([&] { return !d->program()->preview()->image().isNull(); }));
  EXPECT_EQ(d->program()->positionText(), "Slide 1/12");
  EXPECT_EQ(d->notes()->text(), "Welcome everyone");
  EXPECT_FALSE(d->notes()->placeholder());
  EXPECT_EQ(d->nextPane()->labelText(), QString::fromUtf8("Next \u00B7 slide 2/12"));
  EXPECT_TRUE(d->nextPane()->hasContent());
  // The next slide's picture is decoded off the main thread and then shown: the file's pixels.
  ASSERT_TRUE(runUntil([&] { return d->nextPane()->picture() != nullptr; }));
  EXPECT_EQ(d->nextPane()->picture()->pixelColor(10, 10), QColor(20, 40, 90));
  EXPECT_EQ(d->outputLine(), "Window on this screen");
  EXPECT_TRUE(d->steps()->autoSwitch()->isVisible());
  EXPECT_EQ(d->steps()->autoSwitch()->text(), "Auto");

  emit d->steps()->next()->clicked();
  emit d->steps()->next()->clicked();
  nextFrame();
  EXPECT_EQ(deck->position(), (SlidePosition{2, 0}));
  EXPECT_EQ(d->program()->positionText(), QString::fromUtf8("Slide 3/12 \u00B7 build 1/3"));
  EXPECT_EQ(d->nextPane()->labelText(), "Next build 2/3");
  EXPECT_EQ(d->notes()->text(), "No notes for this slide.");
  EXPECT_TRUE(d->notes()->placeholder());
  emit d->steps()->back()->clicked();
  nextFrame();
  EXPECT_EQ(deck->position(), (SlidePosition{1, 0}));

  // "b" blacks the program out: banner, subtitle, the button and the scene row follow.
  EXPECT_TRUE(model->stageWiring().deskKey("b"));
  QCoreApplication::processEvents();
  EXPECT_TRUE(d->program()->preview()->blackout());
  EXPECT_EQ(d->outputLine(), "Blackout");
  EXPECT_EQ(d->blackout()->button()->text(), "Lift blackout");
  EXPECT_EQ(d->scenes()->blackoutButton()->title(), "Lift");
  EXPECT_FALSE(d->scenes()->sceneButton(StageScene::slides)->on());
  const QImage shot = d->program()->preview()->grab().toImage();
  EXPECT_FALSE(shot.isNull());
  // A scene click switches behind the blackout; nothing is marked until it lifts.
  emit d->scenes()->sceneButton(StageScene::qa)->clicked();
  QCoreApplication::processEvents();
  EXPECT_EQ(stage().engine().runtime.scene, StageScene::qa);
  EXPECT_FALSE(d->scenes()->sceneButton(StageScene::qa)->on());
  emit d->blackout()->button()->clicked();
  QCoreApplication::processEvents();
  EXPECT_FALSE(stage().runtime().blackout);
  EXPECT_TRUE(d->scenes()->sceneButton(StageScene::qa)->on());
  EXPECT_EQ(d->outputLine(), "Window on this screen");

  // The last step of the deck.
  deck->go(11);
  nextFrame();
  EXPECT_EQ(d->nextPane()->labelText(), "Next");
  EXPECT_EQ(d->nextPane()->emptyText(), "End of deck");

  // Scenes do nothing once the stage stops; the blackout still works.
  model->stage()->stop();
  QCoreApplication::processEvents();
  emit d->scenes()->sceneButton(StageScene::end)->clicked();
  EXPECT_NE(stage().engine().runtime.scene, StageScene::end);
  emit d->scenes()->blackoutButton()->clicked();
  EXPECT_TRUE(stage().runtime().blackout);
}

// A slide show captured on the program: the step bar says which application the keys go to.
TEST_F(DeskViewsTest, TheStepBarSaysWhichSlideShowTheKeysGoTo) {
  XvfbDisplay xvfb;
  if (!xvfb.running()) GTEST_SKIP() << xvfb.reason();
  // LibreOffice's slide-show window, as the capture finds it.
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  ASSERT_EQ(xcb_connection_has_error(c), 0);
  xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  const xcb_window_t window = xcb_generate_id(c);
  xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 640, 360, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                    screen->root_visual, 0, nullptr);
  const std::string title = "Deck - Slide Show", wmClass = std::string("libreoffice-impress") + '\0' + "libreoffice-impress" + '\0';
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, std::uint32_t(title.size()),
                      title.data());
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                      std::uint32_t(wmClass.size()), wmClass.data());
  xcb_map_window(c, window);
  std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));

  ControlDesk* d = show(new ControlDesk);
  StageShow s = StageTemplates::newShow("Talk", 16.0 / 9.0, systemNow());
  SourceRecord impress;
  impress.kind = SourceRecord::Kind::powerpoint;
  impress.name = "Impress";
  s.sources = {impress};
  StageZone zone;
  zone.sourceID = impress.id;
  s.layouts[0].zones.push_back(zone);
  s.defaultLayoutID = s.layouts[0].id;
  stage().open(s);
  QCoreApplication::processEvents();
  EXPECT_TRUE(d->steps()->keysGoTo().isEmpty());  // nothing captured yet
  model->stage()->startProgram();
  // A headless stage starts no sources of its own: start them as a stage with windows does.
  stage().sources().start(*stage().show());
  ASSERT_TRUE(runUntil([&] { return stage().capturedSlideshow().has_value(); }));
  nextFrame();
  EXPECT_EQ(d->steps()->keysGoTo(), "Keys go to Impress");
  model->stage()->stop();
  QCoreApplication::processEvents();
  EXPECT_TRUE(d->steps()->keysGoTo().isEmpty());
  xcb_destroy_window(c, window);
  xcb_disconnect(c);
}

TEST_F(DeskViewsTest, TheQueuePinsThroughTheRoomAndOpensTheInspector) {
  model->updateConfig([](Config& c) { c.slug = "desk-room"; });
  goLive(*model);
  Workspace ws(std::nullopt, [] { return true; });
  auto* queue = new desk::DeskQueue;
  show(queue);
  setViewWorkspace(host.get(), &ws);
  QCoreApplication::processEvents();
  EXPECT_TRUE(queue->showsEmptyNote());
  EXPECT_EQ(queue->subtitle(), "0 open");
  EXPECT_EQ(queue->segmentButton()->text(), "Open Q&A");

  TestAttendee ann(*model->hostedPort(), model->room()->slug, "ann-0000001", "en");
  ann.send(R"({"type":"question.ask","text":"Where are the slides?"})");
  ASSERT_TRUE(runUntil([&] { return model->questions().size() == 1; }));
  QCoreApplication::processEvents();
  ASSERT_EQ(queue->rowCount(), 1);
  EXPECT_EQ(queue->subtitle(), "1 open");
  const std::string id = model->questions()[0].id;
  EXPECT_TRUE(queue->rows()[0].meta.startsWith(QString::fromUtf8("Ann \u00B7 \u2665 0")));

  // The pin goes to the room; the list changes only when the room answers.
  emit queue->rows()[0].pin->clicked();
  EXPECT_FALSE(model->questions()[0].pinned);
  ASSERT_TRUE(runUntil([&] { return model->questions()[0].pinned; }));
  QCoreApplication::processEvents();
  EXPECT_TRUE(queue->rows()[0].meta.startsWith(QString::fromUtf8("Ann \u00B7 \u2665 0 \u00B7 pinned")));
  emit queue->rows()[0].answered->clicked();
  ASSERT_TRUE(runUntil([&] { return model->questions()[0].answered; }));

  // Clicking a question opens it in the inspector.
  emit queue->rows()[0].question->clicked();
  EXPECT_EQ(ws.inspector(), std::optional<InspectorItem>(InspectorItem::question(id)));
  EXPECT_TRUE(ws.inspectorShown());

  // The segment's change reaches the card by the model's signal, which a busy machine may deliver
  // a turn or two of the event loop later.
  emit queue->segmentButton()->clicked();
  EXPECT_TRUE(runUntil([&] { return queue->subtitle() == "Segment open"; }));
  EXPECT_EQ(queue->segmentButton()->text(), "Close Q&A");
}

// An answered question is struck through each of its own lines, not once across the middle of
// its block: read off the pixels, in every design.
TEST_F(DeskViewsTest, AnAnsweredQuestionIsStruckThroughItsOwnLines) {
  model->updateConfig([](Config& c) { c.slug = "strike-room"; });
  goLive(*model);
  auto* queue = new desk::DeskQueue;
  show(queue);
  host->resize(360, 700);
  TestAttendee ann(*model->hostedPort(), model->room()->slug, "ann-0000002", "en");
  ann.send(R"({"type":"question.ask","text":"Which of the two storage engines would you pick for a write-heavy workload today?"})");
  ASSERT_TRUE(runUntil([&] { return model->questions().size() == 1; }));
  QCoreApplication::processEvents();
  ASSERT_EQ(queue->rowCount(), 1);
  emit queue->rows()[0].answered->clicked();
  ASSERT_TRUE(runUntil([&] { return model->questions()[0].answered; }));
  for (style::AppStyleID id : style::allStyleIDs) {
    style::StyledRoot::apply(host.get(), &style::AppStyle::forID(id));
    for (int i = 0; i < 6; ++i) QCoreApplication::processEvents();
    SCOPED_TRACE(std::string(style::rawValue(id)));
    ASSERT_EQ(queue->rowCount(), 1);
    QWidget* button = queue->rows()[0].question;
    auto* text = button->findChildren<style::TextBlock*>().value(0);
    ASSERT_NE(text, nullptr);
    const QImage img = button->grab().toImage();
    if (const QString out = qEnvironmentVariable("QV_DESK_PNG_DIR"); !out.isEmpty())
      img.save(out + "/struck-" + QString::fromUtf8(style::rawValue(id).data()) + ".png");
    const QRect r = text->geometry();
    const QColor ground = img.pixelColor(img.width() - 1, img.height() - 1);
    auto inked = [&](int x, int y) {
      const QColor c = img.pixelColor(x, y);
      return std::abs(c.red() - ground.red()) + std::abs(c.green() - ground.green()) + std::abs(c.blue() - ground.blue()) > 60;
    };
    // A strike is a row inked along most of a line's run; glyph rows have gaps between letters.
    std::vector<int> strikeRows;
    for (int y = r.top(); y <= r.bottom(); ++y) {
      int run = 0, best = 0;
      for (int x = r.left(); x <= r.right(); ++x) {
        run = inked(x, y) ? run + 1 : 0;
        best = std::max(best, run);
      }
      if (best > std::min(r.width() / 2, 30)) strikeRows.push_back(y);
    }
    const double spacing = QFontMetricsF(text->qfont()).lineSpacing();
    // The lines the block has room for (struck or not, a line the row cuts is another matter).
    const int lines = std::min(int(std::lround(text->heightForWidth(r.width()) / spacing)), int(r.height() / spacing));
    ASSERT_GE(lines, 2);
    // Each line of the text has its strike within its own glyphs' height, and no strike lies elsewhere.
    for (int line = 0; line < lines; ++line) {
      const double top = r.top() + line * spacing, bottom = top + spacing;
      const bool struck = std::any_of(strikeRows.begin(), strikeRows.end(), [&](int y) {
        return y > top + spacing * 0.25 && y < bottom - spacing * 0.2;
      });
      EXPECT_TRUE(struck) << "line " << line << " of " << lines;
    }
    for (int y : strikeRows) {
      const double inLine = std::fmod(y - r.top(), spacing);
      EXPECT_TRUE(inLine > spacing * 0.25 && inLine < spacing * 0.8) << "row " << y << " at " << inLine / spacing << " of " << spacing;
    }
  }
}

// The chips of the go-live bar show their titles whole at every width the bar is given, from a
// narrow page to the 1100-point window: fewer chips to a row where four would cut them.
TEST_F(DeskViewsTest, EveryProgramChipShowsItsTitleWhole) {
  GoLiveBar* bar = show(new GoLiveBar(false));
  host->layout()->setContentsMargins(0, 0, 0, 0);
  for (style::AppStyleID id : style::allStyleIDs) {
    style::StyledRoot::apply(host.get(), &style::AppStyle::forID(id));
    for (int width : {340, 444, 520, 640, 760, 900, 1100}) {
      SCOPED_TRACE(std::string(style::rawValue(id)) + " " + std::to_string(width));
      for (int pass = 0; pass < 2; ++pass) {
        host->resize(width, std::max(200, host->layout()->totalHeightForWidth(width)));
        for (int i = 0; i < 6; ++i) QCoreApplication::processEvents();
      }
      bar = host->findChild<GoLiveBar*>();
      ASSERT_NE(bar, nullptr);
      EXPECT_LE(bar->shownColumns(), bar->columns());
      for (auto* chip : bar->chips()) {
        EXPECT_GE(chip->width(), chip->wholeWidth()) << chip->title().toStdString();
        const QFont f = style::toQFont(style::FontSpec::system(style::AppStyle::forID(id).bodySize - 1, style::FontWeight::semibold));
        EXPECT_LT(QFontMetricsF(f).horizontalAdvance(chip->title()), chip->width() - 22) << chip->title().toStdString();
      }
      for (const auto& f : overlaps(bar)) ADD_FAILURE() << f;
    }
    // Wide enough, the look's own count of columns.
    host->resize(1400, 300);
    for (int i = 0; i < 6; ++i) QCoreApplication::processEvents();
    EXPECT_EQ(host->findChild<GoLiveBar*>()->shownColumns(), host->findChild<GoLiveBar*>()->columns());
  }
}

// With approval on, every held question is counted, and the line opens the speaker view with its
// approval queue, also while the program is up.
TEST_F(DeskViewsTest, HeldQuestionsAreCountedAndTheLineOpensTheSpeakerView) {
  panels::FloatingPanelManager manager(*model, &defaults);
  panels::registerPanels(manager);
  qa::registerQAPanels(manager);
  model->panelWiring().setPanels(&manager);
  model->updateConfig([](Config& c) {
    c.slug = "held-room";
    c.qaModeration = true;
  });
  goLive(*model);
  ASSERT_TRUE(model->stageRunning());
  auto* queue = new desk::DeskQueue;
  show(queue);
  EXPECT_EQ(queue->approvalLine(), nullptr);

  TestAttendee ann(*model->hostedPort(), model->room()->slug, "ann-0000001", "en");
  TestAttendee bo(*model->hostedPort(), model->room()->slug, "bob-0000002", "en");
  // The room takes the approval setting before any question is asked.
  ASSERT_TRUE(runUntil([&] { return model->room() && model->room()->moderation.value_or(false); }));
  ann.send(R"({"type":"question.ask","text":"Where are the slides?"})");
  bo.send(R"({"type":"question.ask","text":"Is it recorded?"})");
  ASSERT_TRUE(runUntil([&] { return model->qna().moderationQueue().size() == 2; }));
  ASSERT_TRUE(runUntil([&] { return queue->approvalText() == "2 waiting for approval"; }));
  EXPECT_TRUE(queue->showsEmptyNote());
  ASSERT_NE(queue->approvalLine(), nullptr);
  EXPECT_FALSE(manager.isOpen("qa"));
  QTest::mouseClick(queue->approvalLine(), Qt::LeftButton);
  EXPECT_TRUE(manager.isOpen("qa"));
  // Clicking again keeps it open.
  QTest::mouseClick(queue->approvalLine(), Qt::LeftButton);
  EXPECT_TRUE(manager.isOpen("qa"));
  runTask(model->endSession(false));
  model->panelWiring().setPanels(nullptr);
}

TEST_F(DeskViewsTest, OverlayChoiceOpensItsPanelsAndTheDisplayMenuStoresAWindow) {
  panels::FloatingPanelManager manager(*model, &defaults);
  panels::registerPanels(manager);
  model->panelWiring().setPanels(&manager);
  GoLiveBar* bar = show(new GoLiveBar(false));
  EXPECT_EQ(bar->chips().size(), 7u);
  EXPECT_EQ(bar->columns(), 4);
  for (auto* chip : bar->chips()) {
    EXPECT_TRUE(chip->on()) << chip->title().toStdString();
    // A check box to assistive technology, named by its title, checked while on.
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(chip);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->role(), QAccessible::CheckBox);
    EXPECT_EQ(a->text(QAccessible::Name), chip->title());
    EXPECT_TRUE(a->state().checkable);
    EXPECT_TRUE(a->state().checked);
  }
  ASSERT_NE(bar->displayMenu(), nullptr);

  model->stageWiring().chooseGoLiveMode(GoLiveSettings::Mode::overlay);
  QCoreApplication::processEvents();
  ASSERT_TRUE(bar->overlay());
  EXPECT_EQ(bar->chips().size(), 3u);
  EXPECT_EQ(bar->displayMenu(), nullptr);
  EXPECT_EQ(bar->explanationText().left(30), "Go live opens floating windows");
  // Toggled through assistive technology as by a click.
  QAccessibleInterface* captions = QAccessible::queryAccessibleInterface(bar->chip(StageElement::captions));
  ASSERT_NE(captions->actionInterface(), nullptr);
  captions->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
  QCoreApplication::processEvents();
  EXPECT_EQ(model->config().goLive.scope, GoLiveSettings::Scope::selected);
  EXPECT_EQ(model->config().goLive.elements, (std::vector<StageElement>{StageElement::joinQR, StageElement::captions}));
  EXPECT_TRUE(bar->chip(StageElement::joinQR)->on());
  EXPECT_TRUE(bar->chip(StageElement::captions)->on());

  goLive(*model);
  QCoreApplication::processEvents();
  EXPECT_EQ(model->panelWiring().openPanels(), (std::set<std::string>{"captions", "qr"}));
  EXPECT_FALSE(model->stageRunning());
  // While live in overlay mode the chips are the panels.
  emit bar->chip(StageElement::captions)->clicked();
  QCoreApplication::processEvents();
  EXPECT_EQ(model->panelWiring().openPanels(), (std::set<std::string>{"qr"}));
  EXPECT_FALSE(bar->chip(StageElement::captions)->on());
  runTask(model->endSession(false));

  // "Window on this screen" without a show saves a default show with the window choice.
  model->stageWiring().chooseGoLiveMode(GoLiveSettings::Mode::full);
  EXPECT_FALSE(stage().show().has_value());
  desk::DisplayMenu::send(*model, std::string("@window"));
  ASSERT_TRUE(stage().show().has_value());
  const auto file = stage().store().root() / stage().show()->id.string() / std::string(StageShow::manifestName);
  ShowStore::flushWrites();
  std::ifstream in(file);
  ASSERT_TRUE(in.good()) << file;
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("\"screenName\": \"@window\""), std::string::npos) << text;
}

}  // namespace
}  // namespace qv::test

namespace qv::test {
namespace {

template <class T>
T* findView(QWidget* root) {
  for (QWidget* w : root->findChildren<QWidget*>()) {
    if (auto* v = dynamic_cast<T*>(w)) return v;
  }
  return nullptr;
}

TEST_F(DeskViewsTest, TheControlRoomShowsTheBarBeforeAndTheDeskWhileTheProgramRuns) {
  desk::registerDesk();
  model->updateConfig([](Config& c) { c.slug = "desk-page"; });
  auto* page = show(new control::LivePage(false));
  QCoreApplication::processEvents();
  GoLiveBar* bar = findView<GoLiveBar>(page);
  ASSERT_NE(bar, nullptr);
  EXPECT_FALSE(bar->compact());
  EXPECT_EQ(findView<ControlDesk>(page), nullptr);

  goLive(*model);  // the full show: the program goes up
  ASSERT_TRUE(runUntil([&] {
    QCoreApplication::processEvents();
    return findView<ControlDesk>(page) != nullptr;
  }));
  ControlDesk* d = findView<ControlDesk>(page);
  ASSERT_NE(d->bar(), nullptr);
  EXPECT_TRUE(d->bar()->compact());
  EXPECT_EQ(d->bar()->columns(), 2);
  runTask(model->endSession(false));
}

}  // namespace
}  // namespace qv::test

namespace qv::test {
namespace {

TEST_F(DeskViewsTest, NothingOnTheDeskOverlapsAtAnyWidth) {
  loadDeck();
  model->stage()->startProgram();
  nextFrame();
  ControlDesk* d = show(new ControlDesk);
  host->layout()->setContentsMargins(0, 0, 0, 0);
  // The desk alone, from the narrowest page the main window allows (editorial's wide padding) to
  // a wide window; the columns sit side by side from 520 + gap + 320 on.
  for (auto id : {style::AppStyleID::native, style::AppStyleID::editorial, style::AppStyleID::studio}) {
    const style::AppStyle& s = style::AppStyle::forID(id);
    style::StyledRoot::apply(host.get(), &s);
    const int both = 520 + int(s.gap) + 320;
    for (int width : {444, 472, 560, 700, both - 1, both, both + 40, 1100, 1500}) {
      SCOPED_TRACE(std::string(style::rawValue(id)) + " " + std::to_string(width));
      // As tall as it asks to be at that width, asked again once laid out there (as the page does:
      // some cards know their height only after a first layout at the new width).
      for (int pass = 0; pass < 2; ++pass) {
        host->resize(width, d->heightForWidth(width));
        for (int i = 0; i < 6; ++i) QCoreApplication::processEvents();
      }
      ASSERT_EQ(d->width(), width);
      EXPECT_EQ(d->stacked(), width < both);
      for (const auto& f : overlaps(d)) ADD_FAILURE() << f;
      const QRect preview = d->program()->preview()->geometry();
      if (!d->stacked()) {
        // Side by side: the left column keeps 520 and the right one gets 320 to 360.
        const QWidget* left = d->program()->parentWidget();
        const QWidget* right = d->queue()->parentWidget();
        EXPECT_GE(left->width(), 520);
        EXPECT_GE(right->width(), 320);
        EXPECT_LE(right->width(), 360);
        EXPECT_GT(right->x(), left->geometry().right());
      }
      EXPECT_LE(preview.width(), width);
    }
  }
}

// Where each control of the session strip and the desk lies on the page, by kind, name and
// order, with the strip and the desk themselves.
std::map<std::string, QRect> controlPlaces(QWidget* page) {
  std::map<std::string, QRect> out;
  std::map<std::string, int> seen;
  auto place = [&](const std::string& key, QWidget* w) { out[key] = QRect(w->mapTo(page, QPoint(0, 0)), w->size()); };
  for (QWidget* root : {static_cast<QWidget*>(findView<control::SessionStrip>(page)), static_cast<QWidget*>(findView<ControlDesk>(page))}) {
    if (!root) continue;
    place(typeName(root), root);
    for (QWidget* w : root->findChildren<QWidget*>()) {
      if (!w->isVisibleTo(page)) continue;
      if (!qobject_cast<style::StyledButton*>(w) && !qobject_cast<QAbstractButton*>(w)) continue;
      std::string key = typeName(w) + " '" + w->accessibleName().toStdString() + "' '" + w->toolTip().toStdString() + "'";
      if (auto* pill = qobject_cast<style::PillButton*>(w)) key += " '" + pill->text().toStdString() + "'";
      key += " #" + std::to_string(seen[key]++);
      place(key, w);
    }
  }
  return out;
}

// While captions stream (long lines and short ones), the audience figures change, the timer
// runs and an alert comes, nothing in the session strip or the desk moves or changes height.
TEST_F(DeskViewsTest, TheDeskStaysPutWhileCaptionsStream) {
  desk::registerDesk();
  model->updateConfig([](Config& c) { c.slug = "stays-put"; });
  auto* page = show(new control::LivePage(true));
  host->layout()->setContentsMargins(0, 0, 0, 0);
  goLive(*model);
  ASSERT_TRUE(runUntil([&] {
    QCoreApplication::processEvents();
    return findView<ControlDesk>(page) != nullptr;
  }));
  model->timerWiring().startTimer();
  auto settle = [] {
    for (int i = 0; i < 10; ++i) {
      QCoreApplication::processEvents();
      QTest::qWait(5);
    }
  };
  const std::string longLine =
      "So the thing I want you to take home tonight is that every caption you see on your phone was recognised, "
      "cut into sentences, translated into Spanish and Catalan and sent to the room by this one laptop, with no "
      "service in between, and it keeps doing that for the whole talk while I keep talking";
  auto line = [](std::int64_t id, std::string text, bool final) {
    TranscriptLine l;
    l.id = id;
    l.text = std::move(text);
    l.final = final;
    return l;
  };
  for (int width : {1280, 1640}) {
    SCOPED_TRACE(width);
    host->resize(width, 1000);
    model->setLines({});
    settle();
    const auto before = controlPlaces(page);
    ASSERT_GT(before.size(), 10u);
    auto same = [&](const char* what) {
      SCOPED_TRACE(what);
      const auto now = controlPlaces(page);
      for (const auto& [key, rect] : before) {
        const auto it = now.find(key);
        if (it == now.end()) {
          ADD_FAILURE() << key << " is gone";
          continue;
        }
        EXPECT_EQ(it->second.topLeft(), rect.topLeft()) << key;
        // The desk grows at its foot when the right column gains an alert row; all else keeps its size.
        if (key == typeName(findView<ControlDesk>(page)))
          EXPECT_EQ(it->second.width(), rect.width()) << key;
        else
          EXPECT_EQ(it->second.size(), rect.size()) << key;
      }
    };
    model->setLines({line(1, "Hello.", false)});
    settle();
    same("a first short caption");
    model->setLines({line(1, "Hello.", true), line(2, longLine, false)});
    settle();
    same("a long caption");
    model->setLines({line(1, "Hello.", true), line(2, longLine, true), line(3, "Thanks.", false)});
    settle();
    same("a short caption after a long one");
    model->setLines({line(4, "https://example.org/" + std::string(240, 'x'), false)});
    settle();
    same("a caption without a break");
    model->handle(RelayMessage{RelayMessage::Stats{1234, {{"es", 600}, {"ca", 400}, {"fr", 134}, {"de", 100}}}});
    settle();
    same("the audience figures");
    for (int i = 0; i < 3; ++i) {
      clock.advance(61);
      ASSERT_TRUE(runUntil([&] { return model->now() == clock.now(); }));
      settle();
      same("the timer running");
    }
    // An alert no check withdraws: it stands in the next width's first look too.
    model->health().problemOnce("The projector reports no signal");
    settle();
    same("an alert");
  }
  runTask(model->endSession(false));
}

// The whole Control room page before going live, with the desk and in overlay mode, from the
// narrowest page the main window allows (the inspector shown) to a wide one.
TEST_F(DeskViewsTest, NothingOnTheControlRoomPageOverlapsAtAnyWidth) {
  desk::registerDesk();
  model->updateConfig([](Config& c) { c.slug = "page-widths"; });
  auto* page = show(new control::LivePage(true));
  host->layout()->setContentsMargins(0, 0, 0, 0);
  auto check = [&](const char* state) {
    for (auto id : {style::AppStyleID::native, style::AppStyleID::editorial}) {
      style::StyledRoot::apply(host.get(), &style::AppStyle::forID(id));
      for (int width : {560, 640, 760, 880, 1100, 1500}) {
        SCOPED_TRACE(std::string(state) + " " + std::string(style::rawValue(id)) + " " + std::to_string(width));
        host->resize(width, 900);
        for (int i = 0; i < 8; ++i) QCoreApplication::processEvents();
        QWidget* column = page->scaffold()->column();
        if (const QByteArray dir = qgetenv("QV_RENDER_DIR"); !dir.isEmpty())
          column->grab().save(QString::fromUtf8(dir) + QString("/page-%1-%2-%3.png").arg(state).arg(style::rawValue(id).data()).arg(width));
        for (const auto& f : overlaps(column)) ADD_FAILURE() << f;
        // Every block of the page within the column, none laid out below its least width.
        for (QWidget* w : column->findChildren<QWidget*>()) {
          QLayout* l = w->parentWidget()->layout();
          const int at = l ? l->indexOf(w) : -1;
          if (!w->isVisibleTo(column) || at < 0) continue;
          // The least width the layout gives the widget (its explicit minimum, else its hint).
          const int least = l->itemAt(at)->minimumSize().width();
          if (least > w->width()) {
            std::string path;
            for (QWidget* a = w; a && a != column; a = a->parentWidget())
              path = typeName(a) + (path.empty() ? "" : " > ") + path;
            ADD_FAILURE() << path << ": " << w->width() << " wide, needs " << least;
          }
        }
      }
    }
  };
  check("ready");
  goLive(*model);  // the full show: the desk
  ASSERT_TRUE(runUntil([&] {
    QCoreApplication::processEvents();
    return findView<ControlDesk>(page) != nullptr;
  }));
  check("desk");
  runTask(model->endSession(false));
  model->stageWiring().chooseGoLiveMode(GoLiveSettings::Mode::overlay);
  goLive(*model);
  ASSERT_TRUE(runUntil([&] {
    QCoreApplication::processEvents();
    return page->layoutKind() == control::LivePage::Layout::overlay;
  }));
  check("overlay");
  runTask(model->endSession(false));
}

}  // namespace
}  // namespace qv::test

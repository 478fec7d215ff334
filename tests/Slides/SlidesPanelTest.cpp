// The slides panel in a real floating panel window: what it shows of the live deck, its
// buttons, the arrow and page keys, and the click that gives it the keyboard.

#include <QLineEdit>
#include <QTest>

#include "App/AppModelFixture.h"
#include "DeckFixture.h"
#include "Slides/DeckArrowKeys.h"
#include "Slides/DeckModel.h"
#include "Slides/SlideTile.h"
#include "Slides/SlidesPanelView.h"
#include "UI/Panels/FloatingPanels.h"
#include "UI/Panels/PanelChrome.h"
#include "UI/Panels/PanelText.h"
#include "UI/Style/Buttons.h"
#include "UI/Panels/PanelWiring.h"

using namespace qv;
using namespace qv::slides;
using namespace qv::test;
namespace fs = std::filesystem;

namespace {

// Counts the key presses that reach it (those the panel lets pass).
class KeySink : public QWidget {
 public:
  int presses = 0;

 protected:
  void keyPressEvent(QKeyEvent* e) override {
    // QTest presses the modifier keys too; only the others count.
    const int k = e->key();
    if (k != Qt::Key_Shift && k != Qt::Key_Control && k != Qt::Key_Alt && k != Qt::Key_Meta) ++presses;
    // Accepting the event stops Qt from passing it on to the parent widgets.
    e->accept();
  }
};

class SlidesPanelTest : public AppModelTest {
 protected:
  void SetUp() override {
    // Set before any widget is built, so the checks see end states and not a transition.
    style::setAnimationsEnabled(false);
    model = makeModel();
    // The manager is built on a reference to the model, so the model must exist first and outlive
    // it.
    manager = std::make_unique<panels::FloatingPanelManager>(*model, &defaults);
    registerSlidesPanel(*manager);
    // The wiring gets a bare pointer while the fixture keeps ownership. Opening the panel goes
    // through this wiring, so open() depends on it.
    model->panelWiring().setPanels(manager.get());
    folder = fs::path(dir.pathStd()) / "deck";
    deck = sampleDeck(folder);
  }
  void TearDown() override {
    // Reverse order of SetUp: the manager refers to the model and has to go first.
    manager.reset();
    model.reset();
  }
  // Opens the panel the way the application does, through the model's wiring, and returns the view
  // inside it. Null means the panel or its view was not created, so callers assert on the result
  // first.
  SlidesPanelView* open() {
    model->panelWiring().panels()->showSlides();
    panels::FloatingPanel* panel = manager->panel("slides");
    if (!panel) return nullptr;
    Host::settle();
    return panel->findChild<SlidesPanelView*>();
  }
  SlidePosition at() const { return model->deck().position(); }

  std::unique_ptr<AppModel> model;
  std::unique_ptr<panels::FloatingPanelManager> manager;
  fs::path folder;
  SlideDeck deck;
};

}  // namespace

TEST_F(SlidesPanelTest, OpensInTheTopLeftCornerWithTheEmptyStateWithoutADeck) {
  SlidesPanelView* view = open();
  ASSERT_TRUE(view);
  EXPECT_TRUE(model->panelWiring().openPanels().count("slides"));
  EXPECT_EQ(manager->panel("slides")->size(), QSize(560, 600));
  EXPECT_EQ(manager->panel("slides")->minimumSize(), QSize(380, 420));
  EXPECT_TRUE(view->showsEmptyState());
  // The hint names the page that takes a dropped deck.
  QStringList texts;
  for (auto* w : view->findChildren<QWidget*>())
    if (auto* t = dynamic_cast<panels::PanelText*>(w)) texts << t->text();
  EXPECT_TRUE(texts.contains(QString::fromUtf8("Drop a deck on Prepare \u203A Deck to see it here."))) << texts.join(" | ").toStdString();

  // Keys pass while no deck is loaded.
  auto* sink = new KeySink;
  // Placed in the view's own layout, the sink belongs to the panel window, so its keys meet the
  // panel's key handling before they count here.
  view->layout()->addWidget(sink);
  QTest::keyClick(sink, Qt::Key_Right);
  QTest::keyClick(sink, Qt::Key_PageDown);
  EXPECT_EQ(sink->presses, 2);
}

TEST_F(SlidesPanelTest, FollowsThePositionBuildsNotesAndTheEnd) {
  SlidesPanelView* view = open();
  ASSERT_TRUE(view);
  // The deck arrives while the panel is open; the view has to follow the model without being
  // opened again.
  model->deck().set(deck, folder);
  EXPECT_FALSE(view->showsEmptyState());
  EXPECT_EQ(view->header(), "Slide 1 of 7");
  // Builds are shown from 1, so position {0, 0} of a slide with three frames reads 1/3.
  EXPECT_EQ(view->build(), QString::fromUtf8("\u00B7 build 1/3"));
  EXPECT_EQ(view->notes(), "Ask who has used live captions.");
  EXPECT_FALSE(view->notesSecondary());
  EXPECT_EQ(view->kind(), "");
  // The next step is a build, not a slide: the next tile stays on slide 0 and shows its frame 1.
  EXPECT_EQ(view->nextTile()->slide().id, deck.slides[0].id);
  EXPECT_EQ(view->nextTile()->frame(), 1);

  // Emits the signal directly, which works even on a disabled button. That is why the end of the
  // deck checks isEnabled separately.
  view->nextButton()->clicked();
  EXPECT_EQ(at(), (SlidePosition{0, 1}));
  EXPECT_EQ(view->build(), QString::fromUtf8("\u00B7 build 2/3"));
  EXPECT_EQ(view->currentTile()->frame(), 1);

  // go starts at the slide's first build. A slide with a single step shows no build label.
  model->deck().go(1);
  EXPECT_EQ(view->build(), "");
  EXPECT_EQ(view->notes(), "No notes on this slide.");
  EXPECT_TRUE(view->notesSecondary());

  model->deck().go(3);
  EXPECT_EQ(view->kind(), "Video");
  model->deck().go(4);
  EXPECT_EQ(view->kind(), "Web");

  // The last step: Next disabled, "End of deck", the right arrow still taken without moving.
  model->deck().go(6);
  EXPECT_FALSE(view->nextButton()->isEnabled());
  EXPECT_TRUE(view->showsEndOfDeck());
  auto* sink = new KeySink;
  view->layout()->addWidget(sink);
  QTest::keyClick(sink, Qt::Key_Right);
  EXPECT_EQ(sink->presses, 0);
  EXPECT_EQ(at(), (SlidePosition{6, 0}));
  view->backButton()->clicked();
  EXPECT_EQ(at(), (SlidePosition{5, 0}));
  EXPECT_TRUE(view->nextButton()->isEnabled());
  EXPECT_FALSE(view->showsEndOfDeck());
}

TEST_F(SlidesPanelTest, ArrowAndPageKeysStepOnlyInThePanelWindow) {
  SlidesPanelView* view = open();
  ASSERT_TRUE(view);
  model->deck().set(deck, folder);
  auto* sink = new KeySink;
  auto* field = new QLineEdit("typing here");
  view->layout()->addWidget(sink);
  view->layout()->addWidget(field);
  sink->show();
  field->show();
  // Keys reach the panel once a click gave it the keyboard.
  QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, QPoint(100, 300));
  // The panel refuses the keyboard until it is clicked, so the key cases below depend on this
  // window having become active.
  ASSERT_TRUE(QTest::qWaitForWindowActive(view->window()));

  struct Case {
    const char* name;
    int key;
    Qt::KeyboardModifiers modifiers;
    // The expected position, counting from {1, 0}. Forward gives {2, 0}; back gives {0, 2}, the
    // last of slide 0's three builds.
    SlidePosition after;
    // True when the panel must leave the key alone: the sink then counts one press and the
    // position stays at {1, 0}.
    bool passes;
  };
  // From slide 2 (index 1): back is the last build of slide 1.
  const std::vector<Case> cases = {
      {"right", Qt::Key_Right, Qt::NoModifier, {2, 0}, false},
      {"page down", Qt::Key_PageDown, Qt::NoModifier, {2, 0}, false},
      {"left", Qt::Key_Left, Qt::NoModifier, {0, 2}, false},
      {"page up", Qt::Key_PageUp, Qt::NoModifier, {0, 2}, false},
      {"shift right still steps", Qt::Key_Right, Qt::ShiftModifier, {2, 0}, false},
      {"ctrl left", Qt::Key_Left, Qt::ControlModifier, {1, 0}, true},
      {"alt right", Qt::Key_Right, Qt::AltModifier, {1, 0}, true},
      {"meta page down", Qt::Key_PageDown, Qt::MetaModifier, {1, 0}, true},
      {"up arrow", Qt::Key_Up, Qt::NoModifier, {1, 0}, true},
      {"space", Qt::Key_Space, Qt::NoModifier, {1, 0}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from the same position and a zero count, so no case depends on the one
    // before.
    model->deck().go(1);
    sink->presses = 0;
    QTest::keyClick(sink, static_cast<Qt::Key>(c.key), c.modifiers);
    EXPECT_EQ(at(), c.after);
    EXPECT_EQ(sink->presses, c.passes ? 1 : 0);
  }

  // Held keys step once per repeat.
  model->deck().go(1);
  QTest::keyPress(sink, Qt::Key_Right);
  // The last argument marks the event as an auto-repeat. The press moves {1, 0} to {2, 0}, the
  // repeat to {2, 1}, and the release must not move it further.
  QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier, QString(), true);
  QApplication::sendEvent(sink, &repeat);
  QTest::keyRelease(sink, Qt::Key_Right);
  EXPECT_EQ(at(), (SlidePosition{2, 1}));  // slide 3 is structured with two builds

  // A text field with the keyboard keeps the arrows.
  model->deck().go(1);
  field->setFocus();
  QTest::keyClick(field, Qt::Key_Left);
  QTest::keyClick(field, Qt::Key_PageDown);
  EXPECT_EQ(at(), (SlidePosition{1, 0}));
  // The cursor starts behind the 11 characters, so 10 proves that the field itself handled Left,
  // rather than the key being swallowed on the way.
  EXPECT_EQ(field->cursorPosition(), QString("typing here").size() - 1);
  field->clearFocus();

  // Another window of the application never steps through the panel's keys.
  QWidget other;
  auto* otherSink = new KeySink;
  auto* box = new QVBoxLayout(&other);
  box->addWidget(otherSink);
  other.show();
  other.activateWindow();
  // The deck is still loaded and not at its end, so a key that passes here passes because of the
  // window it was sent to.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
  QTest::keyClick(otherSink, Qt::Key_Right);
  EXPECT_EQ(otherSink->presses, 1);
  EXPECT_EQ(at(), (SlidePosition{1, 0}));
}

TEST_F(SlidesPanelTest, HandleMapsKeyCodesOnly) {
  // With no deck the code is not taken, so the caller can let the key go on.
  EXPECT_FALSE(DeckArrowKeys::handle(124, model->deck()));  // no deck
  model->deck().set(deck, folder);
  for (std::uint16_t code : {126, 125, 49, 36}) EXPECT_FALSE(DeckArrowKeys::handle(code, model->deck())) << code;
  // Code 121 steps forward to {0, 1} and 116 back to {0, 0}. Code 123 then finds no earlier step
  // but still reports the key as taken, as the right arrow does at the end of the deck.
  EXPECT_TRUE(DeckArrowKeys::handle(121, model->deck()));
  EXPECT_EQ(at(), (SlidePosition{0, 1}));
  EXPECT_TRUE(DeckArrowKeys::handle(116, model->deck()));
  EXPECT_TRUE(DeckArrowKeys::handle(123, model->deck()));  // at the first step: taken, stays
  EXPECT_EQ(at(), (SlidePosition{0, 0}));
}

TEST_F(SlidesPanelTest, AClickGivesThePanelTheKeyboard) {
  SlidesPanelView* view = open();
  ASSERT_TRUE(view);
  panels::FloatingPanel* panel = manager->panel("slides");
  // The panel opens without taking the keyboard from the window in use; the flag goes away with
  // the first click.
  EXPECT_TRUE(panel->windowFlags() & Qt::WindowDoesNotAcceptFocus);
  QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, QPoint(100, 300));
  Host::settle();
  EXPECT_FALSE(panel->windowFlags() & Qt::WindowDoesNotAcceptFocus);
  // Qt hides a window when its flags are changed, so the panel has to be shown again after the
  // flag is removed.
  EXPECT_TRUE(panel->isVisible());
}

TEST_F(SlidesPanelTest, ButtonsAreDarkUnlessThePanelsAreGlass) {
  SlidesPanelView* view = open();
  ASSERT_TRUE(view);
  model->deck().set(deck, folder);
  // The style changes while the panel is open, so the button's scheme is read afresh on each pass.
  // Glass runs through the same update, but its scheme is left unchecked.
  for (PanelStyle look : {PanelStyle::glass, PanelStyle::solid, PanelStyle::clear}) {
    model->updateConfig([&](Config& c) { c.panelStyle = look; });
    const style::ColorScheme scheme = style::styleEnv(view->nextButton()).scheme;
    if (look != PanelStyle::glass) {
      EXPECT_EQ(scheme, style::ColorScheme::dark) << static_cast<int>(look);
    }
  }
}

TEST_F(SlidesPanelTest, RendersInEachStyleAndScheme) {
  // Here the deck is set before any view exists, so each new view must pick up the current state
  // when it is built.
  model->deck().set(deck, folder);
  model->deck().go(0);
  // Moves to the middle build {0, 1}, so the current tile shows frame 1 and the next tile frame 2
  // of the same slide.
  model->deck().next();
  for (style::AppStyleID id : style::allStyleIDs) {
    for (style::ColorScheme scheme : {style::ColorScheme::light, style::ColorScheme::dark}) {
      auto* view = new SlidesPanelView;
      Host host(model.get(), view, {560, 600}, style::AppStyle::forID(id), scheme, true);
      // Pictures arrive after the view is shown. Grabbing before both tiles have their answer
      // would record placeholders.
      ASSERT_TRUE(runUntil([&] { return !view->currentTile()->waiting() && !view->nextTile()->waiting(); }));
      keepRender(host.grab(), QString("panel-%1-%2")
                                  .arg(QString::fromStdString(std::string(style::rawValue(id))))
                                  .arg(scheme == style::ColorScheme::dark ? "dark" : "light"));
    }
  }
}

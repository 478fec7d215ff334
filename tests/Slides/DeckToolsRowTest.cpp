// The deck tools row: its status for an import, no deck and a loaded deck, the report sheet it
// presents and clears, the slides panel link and the web-slide form.

#include <QLineEdit>
#include <QTest>

#include "App/AppModelFixture.h"
#include "DeckFixture.h"
#include "Slides/DeckModel.h"
#include "Slides/DeckToolsRow.h"
#include "Slides/DeckViewSupport.h"
#include "Slides/ImportReportView.h"
#include "UI/Style/Buttons.h"
#include "UI/Style/Fields.h"
#include "support/WidgetOverlaps.h"
#include "UI/Panels/PanelWiring.h"

using namespace qv;
using namespace qv::slides;
using namespace qv::test;
namespace fs = std::filesystem;

namespace {

// Drives the deck tools row against an app model, with a panel manager that records the panels it
// is asked to show instead of opening them. The fixture gives each test its own model and deck
// folder; a test changes the model's deck and reads the result off the row, or uses the row and
// reads the model. The report sheet ties both together, since closing it must also clear the
// model's report. The last test draws the row and the web form in every style and looks for
// overlapping widgets.
struct RecordingPanels : PanelManager {
  std::vector<PanelSpec> shown;
  void show(const PanelSpec& spec) override { shown.push_back(spec); }
  // Toggling records nothing, so a link that toggled its panel instead of showing it would leave
  // shown empty.
  void toggle(const PanelSpec&) override {}
  bool makeKey(const std::string&) override { return true; }
};

class DeckToolsRowTest : public AppModelTest {
 protected:
  void SetUp() override {
    // Without animations the checks need not wait for a transition to run out.
    style::setAnimationsEnabled(false);
    model = makeModel();
    model->panelWiring().setPanels(&panels);
    folder = fs::path(dir.pathStd()) / "deck";
    model->deck().setRoot(fs::path(dir.pathStd()) / "Decks");
  }
  // The model was given the address of panels, which is declared after it and so would be
  // destroyed first. Resetting the model here ends it while the recorder still exists.
  void TearDown() override { model.reset(); }
  std::unique_ptr<AppModel> model;
  RecordingPanels panels;
  fs::path folder;
};

}  // namespace

TEST_F(DeckToolsRowTest, StatusFollowsTheDeckAndItsImport) {
  auto* row = new DeckToolsRow;
  Host host(model.get(), row, {700, 40});
  EXPECT_EQ(row->status(), DeckToolsRow::Status::noDeck);
  EXPECT_EQ(row->statusText(), "Keynote and PowerPoint decks are rendered with the app you already have.");

  SlideDeck deck;
  // Eight slides with two frames and four with one: 8 * 2 + 4 = 20 frames.
  for (int i = 0; i < 12; ++i) deck.slides.push_back(imageSlide(folder, "s" + std::to_string(i), i < 8 ? 2 : 1, QColor(0, 0, 0)));
  model->deck().set(deck, folder);
  EXPECT_EQ(row->status(), DeckToolsRow::Status::deck);
  EXPECT_EQ(row->statusText(), QString::fromUtf8("12 slides \u00B7 20 frames"));

  // An import (here one that fails at once) shows its progress over the loaded deck.
  bool failed = false;
  model->deck().importFile(fs::path(dir.pathStd()) / "talk.pdf", [](Presentation) {}, [&](std::string) { failed = true; });
  // The import reports its failure through the event loop, so the opening status has to be read
  // before runUntil lets that happen.
  EXPECT_EQ(row->status(), DeckToolsRow::Status::importing);
  EXPECT_EQ(row->statusText(), QString::fromUtf8("Opening talk.pdf\u2026"));
  ASSERT_TRUE(runUntil([&] { return failed; }));
  // A failed import leaves the loaded deck in place, and the row goes back to its status.
  EXPECT_EQ(row->status(), DeckToolsRow::Status::deck);

  row->slidesLink()->click();
  ASSERT_EQ(panels.shown.size(), 1u);
  EXPECT_EQ(panels.shown[0], (PanelSpec{"slides", QSizeF(560, 600), QSizeF(380, 420), PanelCorner::topLeft}));
}

TEST_F(DeckToolsRowTest, ReportLinkOpensAFreshSheetAndClosingClearsIt) {
  auto* row = new DeckToolsRow;
  Host host(model.get(), row, {700, 40});
  row->reportLink()->click();  // no deck: nothing
  EXPECT_FALSE(model->deck().report());

  const SlideDeck deck = sampleDeck(folder);
  model->deck().set(deck, folder);
  row->reportLink()->click();
  ASSERT_TRUE(model->deck().report());
  // The id is copied because closing the sheet clears the report it belongs to; the next opening
  // must give another one.
  const Uuid first = model->deck().report()->id;
  // This report is opened by hand and not by an import, so it has no rendering time and no list of
  // applied settings.
  EXPECT_EQ(model->deck().report()->seconds, 0);
  EXPECT_TRUE(model->deck().report()->applied.empty());
  ASSERT_TRUE(row->sheet());
  EXPECT_TRUE(row->sheet()->isVisible());
  EXPECT_EQ(row->sheet()->view()->report().id, first);

  row->sheet()->view()->done();
  // The loop has to run before the row's pointer to the closed sheet is checked for null.
  Host::settle();
  EXPECT_FALSE(model->deck().report());
  EXPECT_FALSE(row->sheet());

  row->reportLink()->click();
  ASSERT_TRUE(model->deck().report());
  EXPECT_NE(model->deck().report()->id, first);
  ASSERT_TRUE(row->sheet());

  // "Open Slides panel" opens the panel and closes the sheet.
  row->sheet()->view()->slidesButton()->clicked();
  Host::settle();
  EXPECT_FALSE(model->deck().report());
  // Nothing was recorded before, so the one entry comes from this button.
  EXPECT_EQ(panels.shown.size(), 1u);
}

TEST_F(DeckToolsRowTest, WebSlideFormKeepsItsTextAndMessageUntilAnAddWorks) {
  auto* row = new DeckToolsRow;
  Host host(model.get(), row, {700, 40});
  row->openWebForm();
  ASSERT_TRUE(row->webFormOpen());
  WebSlideForm* form = row->webForm();
  EXPECT_FALSE(form->addButton()->isEnabled());
  form->add();  // Return with an empty field does nothing
  EXPECT_FALSE(form->error());

  form->field()->edit()->setText("not an address");
  // The button only asks for some text in the field. Whether it is an address is decided in add(),
  // which sets the message and keeps the form open.
  EXPECT_TRUE(form->addButton()->isEnabled());
  form->add();
  EXPECT_EQ(form->error(), QString("That doesn't look like a web address."));
  EXPECT_TRUE(row->webFormOpen());

  form->cancelButton()->clicked();
  EXPECT_FALSE(row->webFormOpen());
  row->openWebForm();
  EXPECT_EQ(form->field()->edit()->text(), "not an address");
  EXPECT_EQ(form->error(), QString("That doesn't look like a web address."));

  form->field()->edit()->setText("https://example.com/talk");
  // Return in the field adds the slide just as the button would. No deck was loaded in this test,
  // so the add also has to create one, with the web slide last.
  QTest::keyClick(form->field()->edit(), Qt::Key_Return);
  EXPECT_FALSE(form->error());
  EXPECT_FALSE(row->webFormOpen());
  ASSERT_TRUE(model->deck().deck());
  EXPECT_EQ(model->deck().deck()->slides.back().kind, Slide::Kind::web);
  row->openWebForm();
  // After an add that worked, the form opens empty, unlike after Cancel.
  EXPECT_TRUE(form->field()->edit()->text().isEmpty());
}

TEST_F(DeckToolsRowTest, TheRefusalIsInTheStylesLiveColour) {
  struct Case {
    style::AppStyleID id;
    QColor colour;
  };
  style::StyleEnv signalEnv;
  signalEnv.appStyle = &style::AppStyle::signal();
  // Aurora uses its own coral, while native and studio share the brand's warm colour. Signal is
  // checked apart, since its colour depends on an override and the colour scheme.
  const std::vector<Case> cases = {
      {style::AppStyleID::aurora, style::toQColor(style::AppStyle::auroraCoral)},
      {style::AppStyleID::native, style::toQColor(style::AppStyle::brandWarm)},
      {style::AppStyleID::studio, style::toQColor(style::AppStyle::brandWarm)},
  };
  for (const Case& c : cases) {
    style::StyleEnv e;
    e.appStyle = &style::AppStyle::forID(c.id);
    EXPECT_EQ(liveColor(e), c.colour) << static_cast<int>(c.id);
  }
  const style::AppStyle& signal = style::AppStyle::signal();
  // The override for text wins where the style has one; otherwise the plain live colour is used.
  // Either is resolved for the same scheme that liveColor() gets.
  const QColor signalLive =
      style::qcolor(signal.liveTextOverride ? *signal.liveTextOverride : signal.live, signalEnv.scheme);
  EXPECT_EQ(liveColor(signalEnv), signalLive);
}

TEST_F(DeckToolsRowTest, RendersInEachStyle) {
  const SlideDeck deck = sampleDeck(folder);
  model->deck().set(deck, folder);
  for (style::AppStyleID id : style::allStyleIDs) {
    SCOPED_TRACE(std::string(style::rawValue(id)));
    auto* row = new DeckToolsRow;
    Host host(model.get(), row, {720, 36}, style::AppStyle::forID(id), style::ColorScheme::light);
    keepRender(host.grab(), QString("tools-") + QString::fromStdString(std::string(style::rawValue(id))));
    // The status and the three links fit the row side by side in every style.
    const std::size_t slides = model->deck().deck()->slides.size();
    // Only the start is compared, with the slide count taken from the model, so the number of
    // frames is left open.
    EXPECT_TRUE(row->statusText().startsWith(QString::fromUtf8("%1 slides \u00B7 ").arg(slides)))
        << row->statusText().toStdString();
    for (const auto& f : overlaps(row)) ADD_FAILURE() << f;
    row->openWebForm();
    row->webForm()->field()->edit()->setText("nope");
    // "nope" is refused, which brings up the message, so it takes part in the overlap check below.
    row->webForm()->add();
    // The form as it was left: its field, message and buttons clear of each other.
    QWidget* formWindow = row->webForm()->window();
    // The message changes what the form needs, so the window is resized and pending layout events
    // are handled before any geometry is read.
    formWindow->adjustSize();
    QCoreApplication::processEvents();
    for (const auto& f : overlaps(formWindow)) ADD_FAILURE() << f;
    // The image has twice the window's size in pixels, and the ratio of 2 tells the painter so;
    // the form fills it at double resolution.
    QImage form(row->webForm()->window()->size() * 2, QImage::Format_ARGB32_Premultiplied);
    form.setDevicePixelRatio(2);
    form.fill(Qt::white);
    row->webForm()->window()->render(&form);
    keepRender(form, QString("webform-") + QString::fromStdString(std::string(style::rawValue(id))));
  }
}

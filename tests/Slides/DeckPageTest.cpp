// The Deck page: dropping files on its drop zone, the slides card and the arrow keys.

#include <QDropEvent>
#include <algorithm>
#include <cstdlib>
#include <QLineEdit>
#include <QMimeData>
#include <QTest>

#include "App/AppModelFixture.h"
#include "DeckFixture.h"
#include "Slides/DeckModel.h"
#include "Slides/DeckPage.h"
#include "Slides/SlideTile.h"
#include "Slides/SlidesText.h"
#include "UI/Style/Buttons.h"
#include "UI/Style/Page.h"
#include "support/StyleHost.h"

using namespace qv;
using namespace qv::slides;
using namespace qv::test;
namespace fs = std::filesystem;

namespace {

class DeckPageTest : public AppModelTest {
 protected:
  void SetUp() override {
    style::setAnimationsEnabled(false);
    model = makeModel();
    folder = fs::path(dir.pathStd()) / "deck";
    model->deck().setRoot(fs::path(dir.pathStd()) / "Decks");
  }
  void TearDown() override { model.reset(); }
  std::unique_ptr<AppModel> model;
  fs::path folder;
};

}  // namespace

TEST_F(DeckPageTest, OfThreeDroppedFilesTheFirstIsTaken) {
  Host host(model.get(), makeDeckPage(*model, false), {900, 600});
  QWidget* zone = host.window.findChild<QWidget*>("dropZone");
  ASSERT_NE(zone, nullptr);
  QList<QUrl> urls;
  for (const char* n : {"one.pdf", "two.pdf", "three.pdf"})
    urls << QUrl::fromLocalFile(QString::fromStdString(dir.write(n, "not really a PDF").string()));
  QMimeData mime;
  mime.setUrls(urls);
  QDragEnterEvent enter(zone->rect().center(), Qt::CopyAction, &mime, Qt::LeftButton, {});
  QCoreApplication::sendEvent(zone, &enter);
  EXPECT_TRUE(enter.isAccepted());
  QDropEvent drop(QPointF(zone->rect().center()), Qt::CopyAction, &mime, Qt::LeftButton, {});
  QCoreApplication::sendEvent(zone, &drop);
  EXPECT_TRUE(drop.isAccepted());
  // The first file starts an import (which then fails: it is no PDF); the others are not taken.
  // The import may already have failed by the time the loop runs; the line, if seen, names the first file.
  if (auto line = model->deck().importing()) {
    EXPECT_EQ(*line, "Opening one.pdf\u2026");
  }
  ASSERT_TRUE(runUntil([&] { return !model->deck().importing().has_value() && model->lastError().has_value(); }));
  ASSERT_TRUE(model->lastError().has_value());
  EXPECT_EQ(model->deck().importing(), std::nullopt);
}

// A deck the talk takes without an import (the show opened at launch hands the stored deck to
// the deck controller) is named by the drop zone, and its words are the recognizer's hints.
TEST_F(DeckPageTest, ADeckTakenWithoutAnImportIsTheTalksPresentation) {
  SlideDeck deck;
  deck.sourceName = "Field notes.pdf";
  for (const char* text : {"Welcome to live captions", "Translation happens on this computer"}) {
    Slide s = imageSlide(folder, text, 1, QColor(0, 0, 90), "Ask about captions");
    s.text = text;
    deck.slides.push_back(s);
  }
  ASSERT_FALSE(model->presentation());
  model->deck().set(deck, folder);
  ASSERT_TRUE(model->presentation());
  EXPECT_EQ(*model->presentation(), Presentation::fromDeck(deck));
  Host host(model.get(), makeDeckPage(*model, false), {900, 700});
  auto* title = host.window.findChild<style::TextBlock*>("dropTitle");
  auto* detail = host.window.findChild<style::TextBlock*>("dropDetail");
  ASSERT_NE(title, nullptr);
  ASSERT_NE(detail, nullptr);
  EXPECT_EQ(title->text(), "Field notes.pdf");
  EXPECT_EQ(detail->text().toStdString(), dropZoneDetail(model->presentation()));
  EXPECT_TRUE(detail->text().startsWith("2 slides \u00B7 "));

  // The same deck changed in place keeps a presentation read from elsewhere; another deck brings its own.
  Presentation notes;
  notes.fileName = "notes.md";
  notes.slides = {"Speaker notes"};
  model->setPresentation(notes);
  model->deck().setAutoAdvance(true);
  EXPECT_EQ(model->presentation()->fileName, "notes.md");
  SlideDeck other = deck;
  other.id = Uuid::random();
  other.sourceName = "Second deck.pdf";
  model->deck().set(other, folder);
  EXPECT_EQ(model->presentation()->fileName, "Second deck.pdf");
}

TEST_F(DeckPageTest, SlidesCardAndArrowKeysThatLeaveTextFieldsAlone) {
  SlideDeck deck;
  for (int i = 0; i < 4; ++i) deck.slides.push_back(imageSlide(folder, "s" + std::to_string(i), 1, QColor(0, 0, 90), i ? "" : "note"));
  model->deck().set(deck, folder);
  Host host(model.get(), makeDeckPage(*model, false), {900, 900});
  host.window.activateWindow();
  auto tiles = host.window.findChildren<QWidget*>("slideTile");
  EXPECT_EQ(tiles.size(), 4);
  EXPECT_NE(host.window.findChild<QWidget*>("slideGrid"), nullptr);

  QLineEdit* field = host.window.findChild<QLineEdit*>();
  ASSERT_NE(field, nullptr);
  field->setFocus();
  field->setText("https://example.org");
  field->setCursorPosition(3);
  QTest::keyClick(field, Qt::Key_Right);
  EXPECT_EQ(model->deck().position().slide, 0);
  EXPECT_EQ(field->cursorPosition(), 4);

  field->clearFocus();
  host.window.setFocus();
  QTest::keyClick(&host.window, Qt::Key_Right);
  EXPECT_EQ(model->deck().position().slide, 1);

  // A click on a tile moves the live deck there.
  QTest::mouseClick(tiles[3], Qt::LeftButton, {}, tiles[3]->rect().center());
  EXPECT_EQ(model->deck().position().slide, 3);
}

TEST(DeckPageText, SubtitlesAndCaptions) {
  EXPECT_EQ(deckSlidesSubtitle(12, 9), "12 slides \u00B7 9 with notes \u00B7 click to rehearse in the Slides panel \u00B7 \u2190 \u2192 to step");
  EXPECT_EQ(deckSlidesSubtitle(1, 0).substr(0, 11), "1 slides \u00B7");
  EXPECT_EQ(dropZoneDetail(std::nullopt), "PDF, Keynote, PowerPoint, deck JSON or Markdown \u00B7 or click to choose");
  Presentation p;
  p.fileName = "x.md";
  p.slides = {"alpha beta gamma", ""};
  EXPECT_EQ(dropZoneDetail(p), "2 slides \u00B7 " + std::to_string(keywordCount(p)) + " keywords taught to the recognizer");
  std::string many;
  for (int i = 0; i < 200; ++i) many += "word" + std::string(1, char('a' + i % 26)) + std::string(1, char('a' + i / 26)) + " ";
  p.slides = {many};
  EXPECT_LE(keywordCount(p), 60u);
  // Seventy names: the on-device recognizer takes 60, one that takes fewer is said to be taught
  // as many as it takes.
  std::string names;
  for (int i = 0; i < 70; ++i) names += "Term" + std::string(1, char('a' + i % 26)) + std::string(1, char('a' + i / 26)) + " ";
  p.slides = {names};
  EXPECT_EQ(keywordCount(p), 60u);
  EXPECT_EQ(keywordCount(p, 20), 20u);
  EXPECT_EQ(dropZoneDetail(p, 40), "1 slides \u00B7 40 keywords taught to the recognizer");
  p.slides = {"Alpha Beta Gamma"};
  EXPECT_EQ(keywordCount(p, 20), 3u);
  EXPECT_EQ(adaptRowText(0, 12), "All slides play as designed.");
  EXPECT_EQ(adaptRowText(5, 12), "5 of 12 slides use the show's template and look; the rest play as designed.");
  Slide s;
  EXPECT_EQ(gridCaption(s), "Image");
  s.kind = Slide::Kind::web;
  EXPECT_EQ(gridCaption(s), "Web");
  s.title = "Hi";
  EXPECT_EQ(gridCaption(s), "Hi");
  s.frames.resize(3);
  s.kind = Slide::Kind::image;
  EXPECT_EQ(gridSteps(s), "\u00D73");
  s.frames.resize(1);
  EXPECT_EQ(gridSteps(s), std::nullopt);
}

TEST_F(DeckPageTest, RendersInEveryStyleLightAndDark) {
  SlideDeck deck;
  for (int i = 0; i < 5; ++i) deck.slides.push_back(imageSlide(folder, "p" + std::to_string(i), i == 1 ? 3 : 1, QColor(20, 40, 90 + 20 * i)));
  deck.slides[2].structured = structuredForm("Agenda", 1);
  for (bool withDeck : {false, true}) {
    if (withDeck) model->deck().set(deck, folder);
    for (auto id : {style::AppStyleID::signal, style::AppStyleID::native, style::AppStyleID::studio,
                    style::AppStyleID::aurora, style::AppStyleID::editorial}) {
      for (auto scheme : {style::ColorScheme::light, style::ColorScheme::dark}) {
        Host host(model.get(), makeDeckPage(*model, false), {900, withDeck ? 900 : 400}, style::AppStyle::forID(id), scheme);
        StyleHost::settle(20);
        const QImage image = host.grab();
        EXPECT_FALSE(image.isNull());
        // For a look by eye, written only into a folder asked for: nothing reads them.
        if (const char* out = std::getenv("QV_DECK_PAGE_PNG_DIR")) {
          image.save(QString("%1/deck-%2-%3-%4.png")
                         .arg(QString::fromUtf8(out), withDeck ? "slides" : "empty",
                              QString::fromUtf8(style::rawValue(id).data()),
                              scheme == style::ColorScheme::light ? "light" : "dark"));
        }
      }
    }
  }
}

// The tile's picture covers its frame's box; the live slide's accent outline stays on top of it,
// and the other tiles keep their hairline, in every style and appearance.
TEST_F(DeckPageTest, LiveTileShowsItsAccentOutlineOverThePicture) {
  SlideDeck deck;
  for (int i = 0; i < 3; ++i) deck.slides.push_back(imageSlide(folder, "o" + std::to_string(i), 1, QColor(230, 120, 20)));
  model->deck().set(deck, folder);
  model->deck().go(1);
  for (auto id : {style::AppStyleID::signal, style::AppStyleID::native, style::AppStyleID::studio,
                  style::AppStyleID::aurora, style::AppStyleID::editorial}) {
    for (auto scheme : {style::ColorScheme::light, style::ColorScheme::dark}) {
      const style::AppStyle& s = style::AppStyle::forID(id);
      Host host(model.get(), makeDeckPage(*model, false), {900, 900}, s, scheme);
      QList<SlideTile*> tiles;
      for (QWidget* frame : host.window.findChildren<QWidget*>("slideTile")) tiles << frame->findChild<SlideTile*>();
      ASSERT_EQ(tiles.size(), 3);
      ASSERT_TRUE(runUntil([&] {
        return std::all_of(tiles.begin(), tiles.end(), [](SlideTile* t) { return t->hasPicture(); });
      }));
      StyleHost::settle(20);
      const QImage image = host.grab();
      const QColor accent = style::qcolor(s.accent, scheme);
      // The middle of each tile's top edge, one point inside the box.
      auto edge = [&](int i) {
        QWidget* frame = tiles[i]->parentWidget();
        const QRectF box = SlideTile::frameRect(QRectF(frame->rect()));
        const QPoint at = frame->mapTo(&host.window, QPointF(box.center().x(), box.top() + 1).toPoint());
        return image.pixelColor(at * 2);
      };
      auto near = [](QColor a, QColor b) {
        return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue()) < 40;
      };
      QString where = QString::fromUtf8(style::rawValue(id).data()) + (scheme == style::ColorScheme::light ? " light" : " dark");
      EXPECT_TRUE(near(edge(1), accent)) << where.toStdString() << " " << edge(1).name().toStdString();
      EXPECT_FALSE(near(edge(0), accent)) << where.toStdString();
      EXPECT_FALSE(near(edge(2), accent)) << where.toStdString();
      keepRender(image, "deck-live-outline-" + where.replace(' ', '-'));
    }
  }
}

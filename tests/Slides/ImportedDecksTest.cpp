// The deck views on decks the real importer made from files written here: a PDF drawn with
// QPdfWriter, a pptxgenjs deck with notes and a clip made by the ffmpeg tool, and a deck JSON
// with timed segments (drawn by the offscreen HTML renderer).

#include <QProcess>
#include <fstream>

#include "App/AppModelFixture.h"
#include "DeckFixture.h"
#include "PagedPDF.h"
#include "Slides/DeckIngest.h"
#include "Slides/DeckModel.h"
#include "Slides/DeckServices.h"
#include "Slides/DeckToolsRow.h"
#include "Slides/DeckWiring.h"
#include "Slides/ImportReportParts.h"
#include "Slides/ImportReportView.h"
#include "Slides/PresentationLoader.h"
#include "Slides/SlideTile.h"
#include "UI/Style/Buttons.h"

using namespace qv;
using namespace qv::slides;
using namespace qv::test;
namespace fs = std::filesystem;

namespace {

// The callback gets a page index that starts at 0, so index 0 draws "Page 1". The fill and text
// coordinates assume a page of 960 by 540 units.
void writePDF(const fs::path& file, int pages) {
  writePagedPDF(file, pages, [](QPainter& p, int i) {
    p.fillRect(QRectF(0, 0, 960, 540), QColor(0, 32, 96));
    QFont f("DejaVu Sans");
    f.setPixelSize(64);
    p.setFont(f);
    p.setPen(Qt::white);
    p.drawText(QPointF(70, 250), QString("Page %1").arg(i + 1));
  });
}

class ImportedDecksTest : public AppModelTest {
 protected:
  void SetUp() override {
    style::setAnimationsEnabled(false);
    // Installed before makeModel(), so the model can get a deck with the real importer and package
    // reader. The clock is the one handed to the factory; it replaces whatever deckServices() put
    // there.
    DeckWiring::setDeckFactory([](const Clock& c) {
      DeckModel::Services s = deckServices(&importDeckFile, PresentationLoader::packageReader());
      s.clock = c;
      return std::make_unique<DeckModel>(std::move(s));
    });
    model = makeModel();
    // Whatever the deck stores while importing goes under the test's own temporary folder.
    model->deck().setRoot(fs::path(dir.pathStd()) / "Decks");
  }
  void TearDown() override {
    model.reset();
    // The factory is set through a static call and outlives this fixture, so an empty one takes
    // its place before another test runs. The model goes first, while its factory is still
    // installed.
    DeckWiring::setDeckFactory({});
  }
  // Imports through the live deck, as a drop on the deck page does; the report it leaves.
  std::optional<ImportReport> import(const fs::path& file) {
    std::optional<std::string> failed;
    // The call can return before the import is over. The finished presentation is ignored here,
    // because success is read from the report the deck keeps; only the error text is caught.
    model->deck().importFile(file, [](Presentation) {}, [&](std::string e) { failed = e; });
    // Either outcome ends the wait. Any report the deck holds satisfies the condition, so each
    // test imports once, on the fresh model from SetUp().
    if (!runUntil([&] { return model->deck().report().has_value() || failed.has_value(); }, std::chrono::seconds(240))) {
      ADD_FAILURE() << "the import did not end";
      return std::nullopt;
    }
    // This marks the test failed without leaving the function, so the result can still be empty.
    // Callers assert on it before they dereference it.
    if (failed) ADD_FAILURE() << *failed;
    return model->deck().report();
  }
  // The tile list is copied once and then polled while events run, so the view must keep the same
  // tiles during the wait. A view without tiles counts as settled at once.
  static bool tilesSettled(const ImportReportView& view) {
    const auto tiles = view.tiles();
    return runUntil([&] { return std::none_of(tiles.begin(), tiles.end(), [](SlideTile* t) { return t->waiting(); }); });
  }
  std::unique_ptr<AppModel> model;
};

}  // namespace

TEST_F(ImportedDecksTest, APDFReportsItsPagesAsPictures) {
  const fs::path pdf = fs::path(dir.pathStd()) / "Quarterly.pdf";
  writePDF(pdf, 3);
  const auto report = import(pdf);
  ASSERT_TRUE(report);
  auto* view = new ImportReportView(*report, false, {});
  Host host(model.get(), view, {780, 900});
  ASSERT_TRUE(tilesSettled(*view));
  // indexOf() gives -1 when the text is absent. The match stops after "in " because the time that
  // follows differs from run to run.
  EXPECT_NE(view->headerLine().indexOf("Rendered by PDF in "), -1) << view->headerLine().toStdString();
  EXPECT_NE(view->headerLine().indexOf("3 slides, 3 frames"), -1);
  ASSERT_EQ(view->tiles().size(), 3u);
  // A settled tile has only stopped waiting; whether it got a picture is a separate question.
  for (SlideTile* t : view->tiles()) EXPECT_TRUE(t->hasPicture());
  keepRender(host.grab(), "imported-pdf");
}

TEST_F(ImportedDecksTest, APowerPointDeckListsItsVideoAndNotes) {
  const fs::path dirPath(dir.pathStd());
  QProcess ffmpeg;
  // One tiny frame a second keeps the encoding cheap, while the length of 95 seconds gives the row
  // a duration with both minutes and seconds.
  ffmpeg.start("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i", "color=c=red:s=64x36:r=1", "-t", "95", "-c:v", "mpeg4",
                          QString::fromStdString((dirPath / "clip.mp4").string())});
  // waitForFinished() is also false when the tool can't be started, and the exit code is read only
  // after a finished run.
  ASSERT_TRUE(ffmpeg.waitForFinished(60000) && ffmpeg.exitCode() == 0);
  QImage picture(64, 36, QImage::Format_RGB32);
  picture.fill(Qt::darkCyan);
  ASSERT_TRUE(picture.save(QString::fromStdString((dirPath / "picture.png").string())));
  // execute() blocks until the script ends and gives a negative value when node can't start or
  // crashes, so those cases fail the status check too. The script takes the output path first,
  // then the clip and the picture.
  const int status = QProcess::execute(
      "node", {QV_TEST_SOURCE_DIR "/Slides/make-import-deck.mjs", QString::fromStdString((dirPath / "talk.pptx").string()),
               QString::fromStdString((dirPath / "clip.mp4").string()),
               QString::fromStdString((dirPath / "picture.png").string())});
  ASSERT_EQ(status, 0) << "pptxgenjs couldn't write the deck";
  const auto report = import(dirPath / "talk.pptx");
  ASSERT_TRUE(report);
  auto* view = new ImportReportView(*report, false, {});
  Host host(model.get(), view, {780, 1000});
  ASSERT_TRUE(tilesSettled(*view));
  EXPECT_GE(report->deck.notesCount(), 2);
  EXPECT_TRUE(view->showsNotesLine());
  ASSERT_EQ(view->videoRows().size(), 1u);
  VideoRow* row = view->videoRows()[0];
  // The row exists before its duration is known, so the text is read only after the pending state
  // ends. 95 seconds is 1 * 60 + 35, shown as 1:35.
  EXPECT_TRUE(runUntil([&] { return !row->durationPending(); }));
  EXPECT_EQ(row->duration(), QString("1:35"));
  EXPECT_TRUE(row->previewButton()->isEnabled());
  keepRender(host.grab(), "imported-pptx");
}

TEST_F(ImportedDecksTest, ADeckJSONOffersItsSegmentsForTheTimer) {
  const fs::path file = fs::path(dir.pathStd()) / "talk.json";
  // The temporary stream closes at the end of this statement, so the file is complete before the
  // import opens it. Only the first two slides have a duration: 2.25 + 2.75 minutes make the 5:00
  // in the question, and "Wrap-up" isn't counted among its 2 segments.
  std::ofstream(file) << R"({"title":"Field notes","summary":"Three parts.","slides":[
    {"title":"Hello","body":"<p>Why this talk</p>","segment":"Intro","duration":"2.25 min"},
    {"title":"How","body":"<ul><li>One</li><li>Two</li></ul>","segment":"Demo","duration":"2.75 min"},
    {"title":"Thanks","segment":"Wrap-up"}]})";
  const auto report = import(file);
  ASSERT_TRUE(report);
  // The import alone carries the deck's title into the model's configuration; nothing in the view
  // has been pressed.
  EXPECT_EQ(model->config().title, "Field notes");
  auto* view = new ImportReportView(*report, false, {});
  Host host(model.get(), view, {780, 1000});
  ASSERT_TRUE(view->deckJSON());
  EXPECT_TRUE(view->deckJSON()->timerRowShown());
  EXPECT_EQ(view->deckJSON()->question(), "Use the deck's 2 segments, 5:00, for the timer?");
  EXPECT_EQ(view->deckJSON()->appliedLines().size(), 2u);
  EXPECT_NE(view->headerLine().indexOf("Rendered by Quorvella from deck JSON"), -1);
  ASSERT_TRUE(tilesSettled(*view));
  for (SlideTile* t : view->tiles()) EXPECT_TRUE(t->hasPicture());
  keepRender(host.grab(), "imported-json");
}

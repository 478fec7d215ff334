// The import report, its video rows and deck JSON section, and the adapt card, on deck folders
// the tests write: clips made by the ffmpeg tool, deck JSON sources with segments, structured
// slides beside their frames.

#if defined(QV_SANITIZED)
#include <sanitizer/lsan_interface.h>
#endif
#include <QProcess>
#include <QTest>
#include <fstream>

#include <qcoro/qcorotimer.h>

#include "App/AppModelFixture.h"
#include "DeckFixture.h"
#include "Slides/AdaptSlidesView.h"
#include "Slides/DeckModel.h"
#include "Slides/DeckWiring.h"
#include "Slides/ImportReportParts.h"
#include "Slides/ImportReportView.h"
#include "Slides/JSONDeck.h"
#include "Slides/SlideTile.h"
#include "UI/Style/Buttons.h"
#include "UI/Style/PillPicker.h"

using namespace qv;
using namespace qv::slides;
using namespace qv::test;
namespace fs = std::filesystem;

namespace {

// A clip of `seconds` from the lavfi colour source.
bool writeClip(const fs::path& file, double seconds, int rate) {
  // The target directory has to exist before ffmpeg opens its output file there.
  fs::create_directories(file.parent_path());
  QProcess ffmpeg;
  // The frame rate is a parameter so that long clips stay cheap: 3725 seconds at 1 frame a second
  // is only 3725 frames of 32 by 18 pixels.
  ffmpeg.start("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i", QString("color=c=blue:s=32x18:r=%1").arg(rate), "-t",
                          QString::number(seconds), "-c:v", "mpeg4", QString::fromStdString(file.string())});
  // False covers a missing tool, a crash, an error exit and a run of more than 60 seconds.
  return ffmpeg.waitForFinished(60000) && ffmpeg.exitStatus() == QProcess::NormalExit && ffmpeg.exitCode() == 0;
}

// Counts the dismissals that a view's callback or a sheet's finished signal reports.
struct Recorder {
  int dismissed = 0;
};

// Gives each test an app model whose deck JSON redraws are faked, and helpers that write decks to
// a folder and wrap them in a report. Setting a deck on the model is left to the tests, because
// some need a report whose deck is not the live one.
class ImportReportTest : public AppModelTest {
 protected:
  // The deck factory has to be installed before makeModel(), so that the new model's deck uses the
  // fake renderer.
  void SetUp() override {
    style::setAnimationsEnabled(false);
    // Deck JSON redraws take a moment, as real ones do.
    DeckWiring::setDeckFactory([](const Clock& c) {
      DeckModel::Services s;
      s.clock = c;
      // The parameters are taken by value, so the coroutine keeps its own copies across the wait.
      // The lambda captures nothing, which leaves no closure that could be gone when it resumes.
      s.render = [](JSONDeck deck, DeckRenderStyle style, fs::path folder) -> QCoro::Task<JSONDeckRenderer::Output> {
        // The pause leaves time to see redrawing() true before the frames arrive.
        co_await QCoro::sleepFor(std::chrono::milliseconds(60));
        JSONDeckRenderer::Output out;
        for (std::size_t i = 0; i < deck.slides.size(); ++i) {
          const std::string path = "frames/" + style.key() + "/s00" + std::to_string(i + 1) + "-f01.png";
          // Each slide gets one dark frame below the style's key, numbered from 1: the slide at
          // index 1 is written as s002-f01.
          out.frames.push_back(writeFrame(folder, style.key() + "/s00" + std::to_string(i + 1) + "-f01", QColor(20, 20, 20)));
        }
        co_return out;
      };
      return std::make_unique<DeckModel>(std::move(s));
    });
    model = makeModel();
    folder = fs::path(dir.pathStd()) / "deck";
  }
  void TearDown() override {
    model.reset();
    // An empty function takes the fake factory out again, so that tests running later do not get
    // it.
    DeckWiring::setDeckFactory({});
  }
  ImportReport reportOf(const SlideDeck& deck, double seconds = 3.25) {
    ImportReport r;
    r.deck = deck;
    r.folder = folder;
    r.seconds = seconds;
    return r;
  }
  // A deck drawn from deck JSON with three segments (one untimed).
  SlideDeck jsonDeck() {
    // The third slide has a segment but no duration, which is what leaves it out of the timer
    // offer. The other two add up to 2.25 + 2.75 = 5 minutes.
    const JSONDeck parsed = JSONDeck::parse(R"({"title":"Maps","slides":[
      {"title":"A","segment":"Intro","duration":"2.25 min"},
      {"title":"B","segment":"Demo","duration":"2.75 min"},
      {"title":"C","segment":"Q"}]})").deck;
    json::Json j;
    to_json(j, parsed);
    fs::create_directories(folder);
    // Segments and durations are written to this source file only; the SlideDeck built below does
    // not carry them.
    DeckFolder::writeFileAtomically(folder / JSONDeck::sourceName, encodeSlidesDocument(j));
    SlideDeck d;
    d.sourceName = "maps.json";
    d.renderer = "json";
    d.rendering = DeckRendering{DeckRendering::Theme::stage, "glass-00000000"};
    for (int i = 0; i < 3; ++i) {
      Slide s = imageSlide(folder, "Map " + std::to_string(i + 1), 1, QColor(30, 60, 90));
      // sourceIndex counts the slides of the JSON source from 1.
      s.sourceIndex = i + 1;
      d.slides.push_back(s);
    }
    DeckFolder::save(d, folder);
    return d;
  }
  // Structured slides beside their frames, the question still open.
  SlideDeck adaptDeck() {
    // The three slides stand for the three outcomes. The first has a structured form and can be
    // restyled, the second has one too but a note that keeps it as designed unless all slides are
    // chosen, and the third has none. With adaptConfirmed false, the question is still pending.
    SlideDeck d;
    d.sourceName = "Roadmap.pptx";
    d.renderer = "powerpoint";
    d.adaptConfirmed = false;
    Slide a = imageSlide(folder, "Roadmap", 1, QColor(0, 32, 96));
    a.structured = structuredForm("Roadmap", 1);
    a.display = SlideDisplay::asDesigned;
    Slide b = imageSlide(folder, "Chart", 1, QColor(0, 80, 60));
    b.structured = structuredForm("Quarterly chart");
    b.display = SlideDisplay::asDesigned;
    b.restyleNote = "Keeps its chart as designed";
    Slide c = imageSlide(folder, "Photo", 1, QColor(90, 30, 30));
    d.slides = {a, b, c};
    DeckFolder::save(d, folder);
    return d;
  }

  std::unique_ptr<AppModel> model;
  fs::path folder;
};

}  // namespace

TEST_F(ImportReportTest, HeaderStatsGridAndOptionalParts) {
  SlideDeck deck = sampleDeck(folder);
  deck.renderer = "powerpoint";
  deck.warnings = {"Font \u201CAvenir\u201D was replaced."};
  deck.fidelityNote = "Drawn without the office application's own renderer.";
  Recorder r;
  // The deck is passed in the report only and never set on the model, so the parts that need the
  // live deck must stay away.
  auto* view = new ImportReportView(reportOf(deck, 12.44), false, [&] { ++r.dismissed; });
  Host host(model.get(), view, {780, 900});
  // The time is shown with one decimal, so 12.44 reads 12.4. The renderer value "powerpoint" is
  // shown as LibreOffice.
  EXPECT_EQ(view->headerLine(),
            QString::fromUtf8("Rendered by LibreOffice in 12.4 s \u00B7 7 slides, 7 frames, 2 videos, 1 web slide"));
  const std::vector<std::pair<QString, QString>> stats = {{"7", "slides"},
                                                          {"7", QString::fromUtf8("frames \u00B7 1 with builds")},
                                                          {"2", "videos"},
                                                          {"1", "slides with notes"}};
  EXPECT_EQ(view->stats(), stats);
  EXPECT_TRUE(view->showsWarnings());
  EXPECT_TRUE(view->showsFidelityNote());
  EXPECT_TRUE(view->showsNotesLine());
  EXPECT_FALSE(view->deckJSON());
  EXPECT_FALSE(view->adapt());  // the reported deck is not the live one

  // Seven slides: five tiles, then two tiles and three fillers of the same column width.
  const auto rows = view->gridRows();
  ASSERT_EQ(rows.size(), 2u);
  ASSERT_EQ(rows[0].size(), 5u);
  ASSERT_EQ(rows[1].size(), 5u);
  for (std::size_t i = 0; i < 5; ++i) EXPECT_NEAR(rows[1][i]->width(), rows[0][i]->width(), 1) << i;
  // A filler takes up its column's width but almost no height, so it does not make the row taller.
  EXPECT_LE(rows[1][4]->height(), 1);
  // Each tile shows its slide's last step.
  EXPECT_EQ(view->tiles()[0]->frame(), 2);
  EXPECT_EQ(view->tiles()[2]->frame(), 2);  // structured with builds 2
  EXPECT_EQ(view->tiles()[3]->frame(), 0);

  ASSERT_EQ(view->videoRows().size(), 2u);
  // A video that is a slide of its own is named by that slide's number, one placed on a frame by
  // the slide it plays on. Both count from 1.
  EXPECT_EQ(view->videoRows()[0]->place(), "Video slide 4");
  EXPECT_EQ(view->videoRows()[1]->place(), "Plays on slide 6 in its original frame");
  EXPECT_EQ(view->videoRows()[1]->name(), "demo.mp4");

  // The view does not close anything itself here; it calls the callback it was given, exactly
  // once.
  view->doneButton()->clicked();
  EXPECT_EQ(r.dismissed, 1);
}

TEST_F(ImportReportTest, AFewSlidesWithoutExtrasLeaveTheirPartsOut) {
  SlideDeck deck;
  deck.sourceName = "Plain.pdf";
  deck.renderer = "Keynote";
  deck.slides.push_back(imageSlide(folder, "Only", 1, QColor(10, 10, 10)));
  deck.slides[0].videoRef = VideoRef{"media/one.mov", std::nullopt, std::nullopt};
  auto* view = new ImportReportView(reportOf(deck), false, {});
  Host host(model.get(), view, {780, 600});
  // The header names PDF, after the source file, although the renderer field says Keynote. The
  // default time of 3.25 is exact in binary and lies halfway, and the tie goes to the even digit:
  // 3.2.
  EXPECT_NE(view->headerLine().indexOf("Rendered by PDF in 3.2 s"), -1) << view->headerLine().toStdString();
  // Without builds the label has no addition, and a single video takes the singular.
  EXPECT_EQ(view->stats()[1].second, "frames");
  EXPECT_EQ(view->stats()[2], (std::pair<QString, QString>{"1", "video"}));
  EXPECT_FALSE(view->showsWarnings());
  EXPECT_FALSE(view->showsFidelityNote());
  EXPECT_FALSE(view->showsNotesLine());
  ASSERT_EQ(view->gridRows().size(), 1u);
  // One slide still makes a full row: one tile and four fillers.
  EXPECT_EQ(view->gridRows()[0].size(), 5u);
}

TEST_F(ImportReportTest, VideoRowsReadRunningTimesOffTheMainThread) {
  ASSERT_TRUE(writeClip(folder / "media/short.mp4", 59.9, 10));
  ASSERT_TRUE(writeClip(folder / "media/long.mp4", 3725, 1));
  fs::create_directories(folder / "media");
  // The temporary stream is closed at the end of the statement, so the text is on disk before any
  // row tries to read it as a video.
  std::ofstream(folder / "media/broken.mp4") << "not a video";
  SlideDeck deck;
  for (const char* name : {"short", "long", "broken"}) {
    Slide s = imageSlide(folder, name, 1, QColor(0, 0, 0));
    s.videoRef = VideoRef{std::string("media/") + name + ".mp4", std::nullopt, std::nullopt};
    deck.slides.push_back(s);
  }
  // The deck goes to the model as well as into the report, because the preview buttons depend on
  // the model having a deck folder, as the end of this test shows.
  model->deck().set(deck, folder);
  auto* view = new ImportReportView(reportOf(deck), false, {});
  Host host(model.get(), view, {780, 900});
  const auto rows = view->videoRows();
  ASSERT_EQ(rows.size(), 3u);
  ASSERT_TRUE(runUntil([&] {
    // A row stops being pending when its reading fails too, so the broken file does not hold up
    // the wait.
    return std::none_of(rows.begin(), rows.end(), [](VideoRow* r) { return r->durationPending(); });
  }, std::chrono::seconds(30)));
  // Running times are rounded down to whole seconds: 59.9 reads 0:59 and not 1:00.
  EXPECT_EQ(rows[0]->duration(), QString("0:59"));
  // Minutes are not carried into hours: 3725 = 62 * 60 + 5.
  EXPECT_EQ(rows[1]->duration(), QString("62:05"));
  EXPECT_EQ(rows[2]->duration(), std::nullopt);

  // With the system's media plugins a real clip plays: its position moves on.
  EXPECT_TRUE(playbackAvailable());
  // Without the plugins the check above has already failed the test; this condition just spares it
  // a wait for a player that would not exist.
  if (playbackAvailable()) {
#if defined(QV_SANITIZED)
    // Qt's video window keeps the backing store of the frames it drew past its own deletion
    // (offscreen platform): not ours to free.
    __lsan::ScopedDisabler qtKeepsItsVideoWindow;
#endif
    rows[0]->openPreview();
    QMediaPlayer* player = rows[0]->player();
    ASSERT_NE(player, nullptr);
    // An error ends the wait at once instead of after 20 seconds, and the checks that follow then
    // report it.
    EXPECT_TRUE(runUntil([&] { return player->position() > 200 || player->error() != QMediaPlayer::NoError; },
                         std::chrono::seconds(20)));
    EXPECT_EQ(player->error(), QMediaPlayer::NoError) << player->errorString().toStdString();
    EXPECT_EQ(player->playbackState(), QMediaPlayer::PlayingState);
    EXPECT_GT(player->position(), 200);
    EXPECT_TRUE(player->hasVideo());
    rows[0]->closePreview();
    // The popover and its player and video window go away with it.
    for (int i = 0; i < 3; ++i) {
      // Processing events does not by itself carry out every deleteLater(), so these deletions are
      // sent explicitly. Several rounds are run because destroying one object can schedule the
      // next.
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
      Host::settle();
    }
    EXPECT_EQ(rows[0]->player(), nullptr);
  }

  // An unreadable file still opens its preview, with a fresh player each time.
  EXPECT_TRUE(rows[2]->previewButton()->isEnabled());
  rows[2]->openPreview();
  EXPECT_TRUE(rows[2]->playing());
  QMediaPlayer* first = rows[2]->player();
  // Where the media backend lacks its plugins the popover says so instead of making a player.
  EXPECT_EQ(first != nullptr, playbackAvailable());
  rows[2]->closePreview();
  Host::settle();
  EXPECT_FALSE(rows[2]->playing());
  rows[2]->openPreview();
  EXPECT_EQ(rows[2]->player() != nullptr, playbackAvailable());
  if (first) {
    EXPECT_NE(rows[2]->player(), first);
  }
  rows[2]->closePreview();
  // The last player and its media threads are gone before the test ends: a player still winding
  // down when the process exits makes the leak checker's own thread fault.
  for (int i = 0; i < 3; ++i) {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    Host::settle();
  }
  EXPECT_EQ(rows[2]->player(), nullptr);

  // Without a deck folder the preview is off.
  model->deck().set(std::nullopt, std::nullopt);
  // The rows hear of the missing folder through the model, so the loop gets a turn before the
  // button is read.
  Host::settle();
  EXPECT_FALSE(rows[0]->previewButton()->isEnabled());
}

TEST_F(ImportReportTest, DeckJSONSectionOffersThemeAndTimer) {
  const SlideDeck deck = jsonDeck();
  model->deck().set(deck, folder);
  ImportReport report = reportOf(deck);
  // Applied lines belong to the report, not to the deck, which is why they survive the change of
  // deck at the end of this test.
  report.applied = {"Talk title set from the deck: \u201CMaps\u201D."};
  auto* view = new ImportReportView(report, false, {});
  Host host(model.get(), view, {780, 900});
  DeckJSONReportSection* section = view->deckJSON();
  ASSERT_TRUE(section);
  EXPECT_EQ(section->selectedTheme(), "stage");
  EXPECT_FALSE(section->redrawingShown());
  ASSERT_TRUE(section->timerRowShown());
  // Only the timed segments count, so there are 2 of 3, and 2.25 + 2.75 minutes are shown as 5:00.
  EXPECT_EQ(section->question(), "Use the deck's 2 segments, 5:00, for the timer?");
  // Both durations lie exactly halfway between two tenths, and the tie goes to the even digit:
  // 2.25 gives 2.2 and 2.75 gives 2.8.
  EXPECT_EQ(section->segmentList(), QString::fromUtf8("Intro 2.2 min \u00B7 Demo 2.8 min"));
  EXPECT_FALSE(section->timerSet());
  EXPECT_EQ(section->appliedLines(), std::vector<QString>{QString::fromUtf8("Talk title set from the deck: \u201CMaps\u201D.")});

  // "Use for timer": 2.25 to 2.5 and 2.75 to 3 minutes, then "Timer set".
  section->useButton()->clicked();
  ASSERT_EQ(model->config().talkPlan.sections.size(), 2u);
  // The plan works in half minutes, with ties going up: 2.25 is 4.5 halves, so 5 halves or 2.5
  // minutes, and 2.75 is 5.5 halves, so 3 minutes. The plan's total is therefore 5.5 minutes and
  // not the 5:00 of the question.
  EXPECT_EQ(model->config().talkPlan.sections[0].minutes, 2.5);
  EXPECT_EQ(model->config().talkPlan.sections[1].minutes, 3);
  EXPECT_TRUE(section->timerSet());

  // The deck's own theme: redrawn with the indicator showing meanwhile.
  section->themePicker()->onSelect("deck");
  // The choice shows at once, before the new frames exist. Both checks run before the loop turns,
  // while the faked redraw is still pending.
  EXPECT_EQ(section->selectedTheme(), "deck");
  EXPECT_TRUE(section->redrawingShown());
  ASSERT_TRUE(runUntil([&] { return !model->deck().redrawing(); }));
  EXPECT_FALSE(section->redrawingShown());
  EXPECT_EQ(section->selectedTheme(), "deck");

  // Another deck loaded since: the section follows it, the applied lines stay.
  SlideDeck plain;
  plain.slides.push_back(imageSlide(folder, "x", 1, QColor(1, 1, 1)));
  // The JSON source of the earlier deck still lies in this folder, so the section has to go by the
  // live deck and not by the file.
  model->deck().set(plain, folder);
  EXPECT_FALSE(section->timerRowShown());
  EXPECT_EQ(section->selectedTheme(), "stage");
  EXPECT_EQ(section->appliedLines().size(), 1u);
}

TEST_F(ImportReportTest, AdaptCardConfirmsIntoTheDeckFolder) {
  const SlideDeck deck = adaptDeck();
  model->deck().set(deck, folder);
  Recorder r;
  ImportReportSheet sheet(reportOf(deck));
  setViewModel(&sheet, model.get());
  // The finished signal is sent however the dialog closes, so this one counter covers Done,
  // Confirm and Not now.
  QObject::connect(&sheet, &QDialog::finished, [&] { ++r.dismissed; });
  // The same sheet is shown several times in this test. Key presses need an active window, hence
  // the wait for it each time.
  auto reopen = [&] {
    sheet.show();
    sheet.activateWindow();
    return QTest::qWaitForWindowActive(&sheet);
  };
  ASSERT_TRUE(reopen());
  ImportReportView* view = sheet.view();
  AdaptSlidesView* card = view->adapt();
  ASSERT_TRUE(card);
  EXPECT_EQ(card->effectiveChoice(), DeckModel::AdaptChoice::textSlides);
  EXPECT_TRUE(card->pickerEnabled());
  // The counts come from the deck: only the first slide has text and no note against restyling,
  // while the first two have text at all.
  EXPECT_EQ(card->segmentLabels(), (std::vector<QString>{"Text slides only (1)", "All slides that have text (2)",
                                                          "Keep as designed"}));
  EXPECT_EQ(card->subtitle(),
            "1 of 3 slides will use the show's template and look. The other slides play as designed.");
  EXPECT_EQ(card->footnote(), "Nothing changes on stage until you confirm.");
  EXPECT_EQ(card->captions(), (std::vector<QString>{"1. Restyled", "2. Keeps its chart as designed", "3. No text to restyle"}));
  EXPECT_EQ(card->afterThumbs()[0]->opacity(), 1);
  // The second slide keeps its design under the present choice, so its preview is dimmed. Choosing
  // all slides below turns its caption to "Restyled".
  EXPECT_EQ(card->afterThumbs()[1]->opacity(), 0.45);

  card->choose(DeckModel::AdaptChoice::all);
  EXPECT_EQ(card->captions()[1], "2. Restyled");

  // "Not now" with the question pending: the sheet stays.
  card->notNowButton()->clicked();
  EXPECT_EQ(r.dismissed, 0);
  EXPECT_TRUE(sheet.isVisible());

  // Return in the sheet is "Done", not "Confirm".
  QTest::keyClick(&sheet, Qt::Key_Return);
  EXPECT_EQ(r.dismissed, 1);
  // Done closes the sheet without answering the question, so it is still pending when the sheet
  // opens again.
  EXPECT_TRUE(model->deck().adaptPending());

  ASSERT_TRUE(reopen());
  // The card keeps the choice of all slides while the sheet is closed; the saved displays below
  // depend on that.
  card->confirmButton()->clicked();
  EXPECT_EQ(r.dismissed, 2);
  EXPECT_FALSE(model->deck().adaptPending());
  // The deck is read back from disk, which shows that confirming saved it and did not just change
  // the model.
  const auto saved = json::decodeText<SlideDeck>(*DeckFolder::readFile(folder / "deck.json", 1 << 20));
  EXPECT_EQ(saved.adaptConfirmed, true);
  ASSERT_EQ(saved.slides.size(), 3u);
  EXPECT_EQ(saved.slides[0].display, SlideDisplay::structured);
  EXPECT_EQ(saved.slides[1].display, SlideDisplay::structured);
  // The photo has no structured form, so its display stays unset even though all slides were
  // chosen.
  EXPECT_EQ(saved.slides[2].display, std::nullopt);

  // Nothing pending any more: "Not now" closes the sheet.
  ASSERT_TRUE(reopen());
  card->notNowButton()->clicked();
  EXPECT_EQ(r.dismissed, 3);
  EXPECT_EQ(card->footnote(), QString::fromUtf8("You can change this at any time in Prepare \u203A Deck."));
}

TEST_F(ImportReportTest, AdaptCardWithoutStructuredSlidesOrDeck) {
  // The card stands alone here with a model that has no deck yet, so it has to cope with no slides
  // at all.
  auto* card = new AdaptSlidesView([] {});
  Host host(model.get(), card, {700, 260});
  // With nothing to restyle, the effective choice falls back to keeping the design, and the picker
  // is off.
  EXPECT_EQ(card->effectiveChoice(), DeckModel::AdaptChoice::asDesigned);
  EXPECT_FALSE(card->pickerEnabled());
  EXPECT_EQ(card->subtitle(), "No slide in this deck has text that Quorvella can restyle. All 0 slides play as designed.");
  EXPECT_TRUE(card->captions().empty());
  card->confirm();  // no deck: nothing happens

  SlideDeck deck;
  deck.slides.push_back(imageSlide(folder, "a", 1, QColor(0, 0, 0)));
  deck.slides[0].restyleNote = "A photo";
  deck.slides.push_back(imageSlide(folder, "b", 1, QColor(0, 0, 0)));
  model->deck().set(deck, folder);
  // The same card follows the deck now set on the model. Two slides without a structured form
  // still leave nothing to choose.
  EXPECT_FALSE(card->pickerEnabled());
  EXPECT_EQ(card->subtitle(), "No slide in this deck has text that Quorvella can restyle. All 2 slides play as designed.");
  // A slide's own note takes the place of the general wording, which serves slides without one.
  EXPECT_EQ(card->captions(), (std::vector<QString>{"1. A photo", "2. No text to restyle"}));
}

TEST_F(ImportReportTest, SheetIsAModalDialogOfFixedSize) {
  const SlideDeck deck = sampleDeck(folder);
  ImportReportSheet sheet(reportOf(deck));
  setViewModel(&sheet, model.get());
  EXPECT_TRUE(sheet.isModal());
  EXPECT_EQ(sheet.size(), QSize(780, 640));
  // Without scrolling the view grows to its content.
  auto* full = new ImportReportView(reportOf(deck), false, {});
  Host host(model.get(), full, {780, 2000});
  // The content is taller than the sheet's 640, so in the sheet it has to scroll.
  EXPECT_GT(full->sizeHint().height(), 640);
}

TEST_F(ImportReportTest, RendersInEachStyleAndScheme) {
  SlideDeck deck = adaptDeck();
  // The warning, the notes and the video are added so that these optional parts are in the picture
  // next to the adapt card.
  deck.warnings = {"1 video couldn't be placed on a slide and was added at the end."};
  deck.slides[0].notes = "Say hello.";
  deck.slides[2].videoRef = VideoRef{"media/clip.mov", NormalizedRect{0, 0, 1, 1}, std::nullopt};
  model->deck().set(deck, folder);
  for (style::AppStyleID id : style::allStyleIDs) {
    for (style::ColorScheme scheme : {style::ColorScheme::light, style::ColorScheme::dark}) {
      auto* view = new ImportReportView(reportOf(deck), false, {});
      Host host(model.get(), view, {780, 1100}, style::AppStyle::forID(id), scheme);
      // The window takes the content's own height, which differs between styles, so that the
      // picture holds the whole report.
      host.window.resize(780, view->sizeHint().height());
      // A tile that is still waiting has no picture to show yet, so the grab is held back until
      // none is.
      ASSERT_TRUE(runUntil([&] {
        const auto tiles = view->tiles();
        return std::none_of(tiles.begin(), tiles.end(), [](SlideTile* t) { return t->waiting(); });
      }));
      keepRender(host.grab(), QString("report-%1-%2")
                                  .arg(QString::fromStdString(std::string(style::rawValue(id))))
                                  .arg(scheme == style::ColorScheme::dark ? "dark" : "light"));
    }
  }
  const SlideDeck json = jsonDeck();
  // The adapt deck has no deck JSON section, so a second deck is loaded to get a picture of that
  // one, in a single style.
  model->deck().set(json, folder);
  auto* view = new ImportReportView(reportOf(json), false, {});
  Host host(model.get(), view, {780, 900}, style::AppStyle::signal(), style::ColorScheme::light);
  keepRender(host.grab(), "report-json-signal");
}

TEST_F(ImportReportTest, ALongDeckBuildsItsGridOverSeveralTurns) {
  SlideDeck deck;
  for (int i = 0; i < 42; ++i) {
    // The slides have a title but no frames, so the test needs no image files.
    Slide s;
    s.title = "Slide " + std::to_string(i + 1);
    deck.slides.push_back(s);
  }
  auto* view = new ImportReportView(reportOf(deck), false, {});
  EXPECT_FALSE(view->gridComplete());
  // Before the loop has run at all, 20 tiles exist; the other 22 follow in later turns, so callers
  // must not take the grid as complete right after construction.
  EXPECT_EQ(view->tiles().size(), 20u);
  Host host(model.get(), view, {780, 900});
  ASSERT_TRUE(runUntil([&] { return view->gridComplete(); }));
  ASSERT_EQ(view->tiles().size(), 42u);
  // 42 slides in rows of 5 make 8 full rows and a ninth that holds 2.
  ASSERT_EQ(view->gridRows().size(), 9u);
  EXPECT_EQ(view->gridRows().back().size(), 5u);  // two tiles and three fillers
  // Building in batches must keep the deck's order, so the last tile has to show the last slide.
  EXPECT_EQ(view->tiles().back()->slide().title, "Slide 42");
}

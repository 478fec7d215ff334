// The live deck controller: stepping, auto-advance, imports, redraws in a new look, adaptation
// and web slides.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <qcoro/qcorotimer.h>

#include "Shared/Slides/DeckFolder.h"
#include "Slides/DeckModel.h"
#include "support/EventLoop.h"
#include "support/TempDir.h"

using namespace qv;
namespace fs = std::filesystem;
using qv::test::runUntil;

namespace {

// The frames are only names, and no picture file is written. Zero frames gives a slide that has
// nothing to show as designed.
Slide imageSlide(std::size_t frames, std::optional<double> planned = std::nullopt) {
  Slide s;
  for (std::size_t i = 0; i < frames; ++i) s.frames.push_back({"frames/s-" + std::to_string(i) + ".png", 1, 1});
  s.plannedSeconds = planned;
  return s;
}

SlideDeck deckOf(std::vector<Slide> slides) {
  SlideDeck d;
  d.sourceName = "t.pdf";
  d.renderer = "pdf";
  d.slides = std::move(slides);
  return d;
}

// The services capture this, so a Fixture has to outlive the DeckModel that uses it. Each test
// declares the fixture first, which destroys the model before it.
struct Fixture {
  ManualClock clock;
  std::vector<std::string> rendered;  // style keys, in order
  std::vector<fs::path> imported;
  qv::test::TempDir dir;
  // Members are initialised in declaration order, so dir has to stay above folder.
  fs::path folder = fs::path(dir.pathStd()) / "deck";

  DeckModel::Services services() {
    DeckModel::Services s;
    s.clock = clock.clock();
    // The parameters are taken by value because the coroutine uses them after its first
    // suspension, when references to the caller's objects could be dangling.
    s.render = [this](JSONDeck deck, DeckRenderStyle style, fs::path folder) -> QCoro::Task<JSONDeckRenderer::Output> {
      // The pause keeps redrawing() true long enough for a test to ask for other looks or replace
      // the deck in the meantime.
      co_await QCoro::sleepFor(std::chrono::milliseconds(30));
      // The key is noted after the pause, so the list holds renders that got past it, not renders
      // merely requested.
      rendered.push_back(style.key());
      JSONDeckRenderer::Output out;
      for (std::size_t i = 0; i < deck.slides.size(); ++i) {
        // Frame paths are relative to the deck folder and grouped by style key, which lets a whole
        // style be removed as one directory. The second slide in style k gives
        // frames/k/s002-f01.png.
        const std::string path = "frames/" + style.key() + "/s00" + std::to_string(i + 1) + "-f01.png";
        fs::create_directories((folder / path).parent_path());
        std::ofstream(folder / path) << "png";
        out.frames.push_back({path, 3840, 2160});
      }
      // The key counts slides from zero: 1 is the second slide, the one jsonDeck() gives a video.
      out.videoRects[1] = NormalizedRect{0.1, 0.2, 0.3, 0.4};
      co_return out;
    };
    s.importer = [this](const fs::path& file, const DeckImportOptions& options) {
      options.progress("Reading slides\u2026");
      imported.push_back(file);
      // This blocks the thread it runs on, which leaves the import running while the test asks for
      // a second one.
      QThread::msleep(50);
      // The file is recorded before the throw, so a failed import still counts in imported.
      if (file.filename() == "broken.pptx") throw Err("That file is damaged.");
      ImportedDeck r{deckOf({imageSlide(1)}), options.root / "new"};
      return r;
    };
    // The presentation carries just the file's name, so the applied list tells which files reached
    // the talk.
    s.loadText = [](const fs::path& file) { return Presentation{file.filename().string(), {"text"}, {}}; };
    return s;
  }

  // A deck drawn from deck JSON, with its source in the folder.
  SlideDeck jsonDeck(const std::string& key) {
    SlideDeck d = deckOf({imageSlide(1), imageSlide(1)});
    d.renderer = "json";
    d.rendering = DeckRendering{DeckRendering::Theme::stage, key};
    // sourceIndex counts from one, unlike the position in the slides vector.
    d.slides[0].sourceIndex = 1;
    d.slides[1].sourceIndex = 2;
    d.slides[1].videoRef = VideoRef{"media/v.mp4", std::nullopt, std::nullopt};
    JSONDeck source;
    // The source needs a slide for each of the deck's two, because the render service makes one
    // frame per source slide.
    source.slides.resize(2);
    json::Json j;
    to_json(j, source);
    // The old style's directory is created so that its later removal can be seen. It also makes
    // the deck folder itself, which has to exist before the source is written.
    fs::create_directories(folder / "frames" / key);
    DeckFolder::writeFileAtomically(folder / JSONDeck::sourceName, encodeSlidesDocument(j));
    return d;
  }
};

}  // namespace

TEST(DeckModel, StepsAndKeepsTheSlideClock) {
  Fixture f;
  DeckModel m(f.services());
  int moves = 0;
  QObject::connect(&m, &DeckModel::positionChanged, [&] { ++moves; });
  m.set(deckOf({imageSlide(2), imageSlide(1)}), std::nullopt);
  const Instant start = m.slideSince();
  // Without this step of the clock, the start of the second slide could not be told from that of
  // the first.
  f.clock.advance(3);
  m.next();  // a build step: the slide clock stays
  EXPECT_EQ(m.position(), (SlidePosition{0, 1}));
  EXPECT_EQ(m.slideSince(), start);
  m.next();
  EXPECT_EQ(m.position(), (SlidePosition{1, 0}));
  EXPECT_NE(m.slideSince(), start);
  EXPECT_FALSE(m.upNext());
  const int before = moves;
  // Already at the last frame of the last slide, next() neither moves nor emits positionChanged.
  m.next();
  EXPECT_EQ(moves, before);
  // go() clamps to the deck: -4 gives slide 0 and 99 gives slide 1, the last of two. With no
  // slides the position stays at 0, 0.
  m.go(-4);
  EXPECT_EQ(m.position(), (SlidePosition{0, 0}));
  EXPECT_EQ(m.upNext()->second, 1);
  m.go(99);
  EXPECT_EQ(m.position(), (SlidePosition{1, 0}));
  m.set(deckOf({}), std::nullopt);
  m.go(3);
  EXPECT_EQ(m.position(), (SlidePosition{0, 0}));
  m.set(deckOf({imageSlide(1)}), fs::path("/decks/x"));
  // A path that climbs out of the deck folder gets no URL.
  EXPECT_FALSE(m.url(VideoRef{"../../etc/passwd", std::nullopt, std::nullopt}));
}

TEST(DeckModel, AdvancesOnPlannedTimeAndCreditsPausesUpToFiveSeconds) {
  Fixture f;
  DeckModel m(f.services());
  SlideDeck d = deckOf({imageSlide(1, 60), imageSlide(1, 60), imageSlide(1, 60)});
  d.autoAdvance = true;
  m.set(d, std::nullopt);
  // Returns how many running ticks passed before the slide moved, or 0 if it had not moved after
  // 400 ticks (200 s). With pauseMidway the pause comes at the 21st step, 10 s of running time
  // into the slide.
  auto ticksUntilMove = [&](bool pauseMidway, double gap) {
    int moved = 0;
    for (int i = 0; i < 400 && !moved; ++i) {
      f.clock.advance(0.5);
      if (pauseMidway && i == 20) {
        // Paused: 20 s of ticks, or one tick after a long gap.
        if (gap > 0) {
          f.clock.advance(gap);
          m.tick(f.clock.now(), false);
        } else {
          for (int k = 0; k < 40; ++k) {
            f.clock.advance(0.5);
            m.tick(f.clock.now(), false);
          }
        }
      }
      moved = m.tick(f.clock.now(), true) ? i + 1 : 0;
    }
    return moved;
  };
  EXPECT_EQ(ticksUntilMove(false, 0), 120);  // 60 s at 0.5 s
  EXPECT_EQ(m.position().slide, 1);
  const Instant before = f.clock.now();
  ticksUntilMove(true, 0);
  // 10 s run, then 20.5 s count as paused: the 20 s of paused ticks plus the half second before
  // the first of them. The remaining 50 s bring the total to 80.5 s.
  EXPECT_NEAR(secondsBetween(before, f.clock.now()), 80.5, 0.6);
  EXPECT_EQ(m.position().slide, 2);
  // The last slide never moves on.
  for (int i = 0; i < 300; ++i) {
    f.clock.advance(0.5);
    EXPECT_FALSE(m.tick(f.clock.now(), true));
  }
  // A single tick after a 30 s gap while paused credits only 5 s.
  m.go(0);
  const Instant again = f.clock.now();
  ticksUntilMove(true, 30);
  // The paused tick sees a gap of 30.5 s and credits 5, so 25.5 s of it count as slide time. With
  // the 10 s before, 24.5 s remain: 10 + 30.5 + 24.5 = 65.
  EXPECT_NEAR(secondsBetween(again, f.clock.now()), 65, 0.6);
}

TEST(DeckModel, SwitchingAutoAdvanceOffThatWasNeverOnWritesNothing) {
  Fixture f;
  DeckModel m(f.services());
  m.set(deckOf({imageSlide(1)}), f.folder);
  // Auto-advance was unset, so switching it off changes nothing and must not create deck.json.
  // Switching it on is saved at once.
  m.setAutoAdvance(false);
  EXPECT_FALSE(fs::exists(f.folder / "deck.json"));
  m.setAutoAdvance(true);
  EXPECT_EQ(DeckFolder::load(f.folder)->autoAdvance, true);
}

TEST(DeckModel, ImportsOffTheMainThreadOneAtATime) {
  Fixture f;
  DeckModel m(f.services());
  m.setRoot(f.folder);
  // The lines this hook returns come back in the report's applied list.
  m.onImported = [](const SlideDeck&, const fs::path&) { return std::vector<std::string>{"Talk title set"}; };
  std::vector<std::string> applied, failed;
  auto apply = [&](Presentation p) { applied.push_back(p.fileName); };
  auto fail = [&](std::string e) { failed.push_back(e); };
  // The upper-case extension is accepted, and the result is there without running the event loop.
  m.importFile("/tmp/notes.TXT", apply, fail);  // plain text, at once
  EXPECT_EQ(applied, std::vector<std::string>{"notes.TXT"});
  const fs::path huge = fs::path(f.dir.pathStd()) / "huge.md";
  std::ofstream(huge) << "x";
  // One byte over the limit, counting 25 MB as 25 x 1024 x 1024 bytes. Resizing avoids writing
  // that much data.
  fs::resize_file(huge, 25u * 1024 * 1024 + 1);
  m.importFile(huge, apply, fail);
  EXPECT_EQ(failed, std::vector<std::string>{"This file is too large to read as slides (over 25 MB)."});
  failed.clear();
  m.importFile("/tmp/talk.PPTX", apply, fail);
  EXPECT_EQ(m.importing(), "Opening talk.PPTX\u2026");
  m.importFile("/tmp/other.pdf", apply, fail);  // dropped while one runs
  ASSERT_TRUE(runUntil([&] { return !m.importing(); }));
  qv::test::runFor(std::chrono::milliseconds(50));  // a late progress report stays away
  EXPECT_FALSE(m.importing());
  ASSERT_EQ(f.imported.size(), 1u);
  ASSERT_TRUE(m.report());
  EXPECT_EQ(m.report()->applied, std::vector<std::string>{"Talk title set"});
  EXPECT_EQ(m.report()->summary(), "1 slide, 1 frame");
  EXPECT_EQ(m.folder(), f.folder / "new");
  // The dropped second import is silent: it reports no failure either.
  EXPECT_TRUE(failed.empty());

  m.importFile("/tmp/broken.pptx", apply, fail);
  ASSERT_TRUE(runUntil([&] { return !m.importing(); }));
  EXPECT_EQ(failed, std::vector<std::string>{"That file is damaged."});
  EXPECT_EQ(applied.back(), "broken.pptx");  // its slide texts still reach the talk
}

TEST(ImportReport, SummarisesTheDeck) {
  SlideDeck d = deckOf({});
  // Three slides of two frames and nine of one: 6 + 9 = 15 frames.
  for (int i = 0; i < 12; ++i) d.slides.push_back(imageSlide(i < 3 ? 2 : 1));
  d.slides[0].videoRef = VideoRef{"media/v.mp4", std::nullopt, std::nullopt};
  ImportReport r;
  r.deck = d;
  EXPECT_EQ(r.summary(), "12 slides, 15 frames, 1 video");
  Slide web;
  web.kind = Slide::Kind::web;
  r.deck.slides = {web, web};
  // The frame count is shown even at zero, while videos are left out when there are none.
  EXPECT_EQ(r.summary(), "2 slides, 0 frames, 2 web slides");
}

TEST(DeckModel, RedrawsInTheNewLookAndRemovesTheOldFrames) {
  Fixture f;
  DeckModel m(f.services());
  // The deck starts with the very key that syncLook works out for this look, otherwise the first
  // call would already redraw.
  const DeckRenderStyle glass = DeckRenderStyle::stage(StageLook::glass, SeriesBranding{});
  m.set(f.jsonDeck(glass.key()), f.folder);
  m.syncLook(StageLook::glass, SeriesBranding{});  // already drawn so: nothing
  EXPECT_FALSE(m.redrawing());
  m.syncLook(StageLook::paper, SeriesBranding{});
  EXPECT_TRUE(m.redrawing());
  ASSERT_TRUE(runUntil([&] { return !m.redrawing(); }));
  const std::string paper = DeckRenderStyle::stage(StageLook::paper, SeriesBranding{}).key();
  EXPECT_EQ(f.rendered, std::vector<std::string>{paper});
  EXPECT_EQ(m.deck()->rendering->styleKey, paper);
  EXPECT_EQ(m.deck()->slides[0].frames[0].path, "frames/" + paper + "/s001-f01.png");
  // The render's video rectangle is carried over to the slide's existing video reference.
  EXPECT_EQ(m.deck()->slides[1].videoRef->rect, (NormalizedRect{0.1, 0.2, 0.3, 0.4}));
  EXPECT_FALSE(fs::exists(f.folder / "frames" / glass.key()));
  EXPECT_TRUE(fs::exists(f.folder / "frames" / paper));
  // The saved deck has to name the new style too, since the frames of the old one are gone from
  // disk.
  EXPECT_EQ(DeckFolder::load(f.folder)->rendering->styleKey, paper);

  // Sponsor texts don't change the signature; a warm colour does.
  SeriesBranding sponsor;
  sponsor.sponsorLabel = "Thanks";
  m.syncLook(StageLook::paper, sponsor);
  EXPECT_FALSE(m.redrawing());
  SeriesBranding warm;
  warm.warm = "#FF0000";
  EXPECT_NE(DeckModel::lookSignatureOf(StageLook::paper, warm), DeckModel::lookSignatureOf(StageLook::paper, sponsor));
}

TEST(DeckModel, QueuesOnlyTheNewestStyleWhileDrawing) {
  Fixture f;
  DeckModel m(f.services());
  const auto key = [](StageLook l) { return DeckRenderStyle::stage(l, SeriesBranding{}).key(); };
  m.set(f.jsonDeck(key(StageLook::glass)), f.folder);
  // Paper starts drawing at once. Studio waits, then signal takes its place, so studio is never
  // drawn.
  m.syncLook(StageLook::paper, SeriesBranding{});
  m.syncLook(StageLook::studio, SeriesBranding{});
  m.syncLook(StageLook::signal, SeriesBranding{});
  // Both conditions are needed: redrawing() alone might be false before the queued style has been
  // drawn.
  ASSERT_TRUE(runUntil([&] { return !m.redrawing() && f.rendered.size() >= 2; }));
  // Longer than the 30 ms a render takes, so an unwanted third one would show up in the list.
  qv::test::runFor(std::chrono::milliseconds(100));
  EXPECT_EQ(f.rendered, (std::vector<std::string>{key(StageLook::paper), key(StageLook::signal)}));

  // X, then Y and back to X during X's render: nothing more is drawn.
  f.rendered.clear();
  m.syncLook(StageLook::aurora, SeriesBranding{});
  m.syncLook(StageLook::studio, SeriesBranding{});
  m.syncLook(StageLook::aurora, SeriesBranding{});
  ASSERT_TRUE(runUntil([&] { return !m.redrawing(); }));
  qv::test::runFor(std::chrono::milliseconds(100));
  EXPECT_EQ(f.rendered, std::vector<std::string>{key(StageLook::aurora)});

  // Back to the deck's style mid-render: the returned look is drawn, not the one between.
  f.rendered.clear();
  // The deck is in aurora here. The second call can't be skipped as already drawn, because the
  // paper render under way would then have the last word.
  m.syncLook(StageLook::paper, SeriesBranding{});
  m.syncLook(StageLook::aurora, SeriesBranding{});
  ASSERT_TRUE(runUntil([&] { return !m.redrawing() && f.rendered.size() >= 2; }));
  EXPECT_EQ(m.deck()->rendering->styleKey, key(StageLook::aurora));

  // On its own theme the deck ignores the stage look; back on stage it follows it again.
  m.setTheme(DeckRendering::Theme::deck);
  ASSERT_TRUE(runUntil([&] { return !m.redrawing(); }));
  EXPECT_EQ(m.deck()->rendering->styleKey, DeckRenderStyle::deckTheme().key());
  f.rendered.clear();
  m.syncLook(StageLook::classic, SeriesBranding{});
  qv::test::runFor(std::chrono::milliseconds(80));
  EXPECT_TRUE(f.rendered.empty());
  m.setTheme(DeckRendering::Theme::stage);
  ASSERT_TRUE(runUntil([&] { return !m.redrawing(); }));
  // The look given while the deck had its own theme was remembered: setTheme alone brings up
  // classic, with no further syncLook.
  EXPECT_EQ(f.rendered, std::vector<std::string>{key(StageLook::classic)});
}

TEST(DeckModel, DropsARenderWhoseDeckWasReplaced) {
  Fixture f;
  DeckModel m(f.services());
  m.set(f.jsonDeck("glass-00000000"), f.folder);
  m.syncLook(StageLook::paper, SeriesBranding{});
  const SlideDeck other = deckOf({imageSlide(1)});
  // The new deck uses the same folder, so the folder alone can't show that the running render is
  // out of date. Comparing whole decks proves that neither frames nor rendering leaked into it.
  m.set(other, f.folder);
  ASSERT_TRUE(runUntil([&] { return !m.redrawing(); }));
  EXPECT_EQ(*m.deck(), other);
}

TEST(DeckModel, AdaptsSlidesAndSwitchesThemOneByOne) {
  Fixture f;
  DeckModel m(f.services());
  EXPECT_FALSE(m.adaptPending());
  // The four slides cover the cases: text with a frame, text without frames, a structured form
  // with a restyle note, and a picture with no structured form.
  SlideDeck d = deckOf({imageSlide(1), imageSlide(0), imageSlide(1), imageSlide(2)});
  StructuredSlide st{"", "Title", {}, false};
  d.slides[0].structured = st;
  d.slides[1].structured = st;  // no frames
  d.slides[2].structured = st;
  d.slides[2].restyleNote = "Picture slide: no text to restyle";
  m.set(d, f.folder);
  EXPECT_FALSE(m.adaptPending());  // never asked
  // Unset means the question was never raised; false means it is open, and only then is adaptation
  // pending.
  d.adaptConfirmed = false;
  m.set(d, f.folder);
  EXPECT_TRUE(m.adaptPending());
  // Text slides are the structured ones without a restyle note (0 and 1). All adds slide 2, and
  // slide 3 never counts as it has no structured form.
  EXPECT_EQ(m.count(DeckModel::AdaptChoice::textSlides), 2);
  EXPECT_EQ(m.count(DeckModel::AdaptChoice::all), 3);
  EXPECT_EQ(m.count(DeckModel::AdaptChoice::asDesigned), 0);
  m.adapt(DeckModel::AdaptChoice::asDesigned);
  EXPECT_FALSE(m.adaptPending());
  EXPECT_EQ(m.deck()->slides[0].display, SlideDisplay::asDesigned);
  EXPECT_EQ(m.deck()->slides[1].display, SlideDisplay::structured);  // nothing else to show
  // The first number counts slides that have both frames and a structured form (0 and 2), the
  // second those of them now shown structured. Slide 1 has no choice, so it is in neither.
  EXPECT_EQ(m.displayCounts(), (std::pair<std::int64_t, std::int64_t>{2, 0}));
  m.setDisplay(SlideDisplay::structured, m.deck()->slides[0].id);
  EXPECT_EQ(m.displayCounts(), (std::pair<std::int64_t, std::int64_t>{2, 1}));
  // With the file gone, any save by the next call would bring it back and be noticed.
  fs::remove(f.folder / "deck.json");
  m.setDisplay(SlideDisplay::asDesigned, m.deck()->slides[1].id);  // no frames: nothing changes
  EXPECT_FALSE(fs::exists(f.folder / "deck.json"));
}

TEST(DeckModel, AddsWebSlides) {
  Fixture f;
  DeckModel m(f.services());
  m.setRoot(f.folder);
  // A refused address returns the message to show and creates no deck; success returns no value.
  // An address without a scheme is accepted.
  EXPECT_EQ(m.addWebSlide("ftp://x"), "That doesn't look like a web address.");
  EXPECT_FALSE(m.deck());
  EXPECT_FALSE(m.addWebSlide("example.com/page"));
  ASSERT_TRUE(m.deck());
  EXPECT_EQ(m.deck()->sourceName, "example.com");
  EXPECT_EQ(m.deck()->renderer, "web");
  // A deck started by a web slide gets its own folder under the root, named after its id, and is
  // saved there.
  EXPECT_EQ(*m.folder(), f.folder / m.deck()->id.string());
  EXPECT_TRUE(DeckFolder::load(*m.folder()));
  m.set(deckOf({imageSlide(1), imageSlide(1)}), std::nullopt);
  m.next();
  EXPECT_FALSE(m.addWebSlide("https://docs.google.com/presentation/d/ABC/edit"));
  EXPECT_EQ(m.deck()->slides.back().title, "Google Slides");
  EXPECT_EQ(m.deck()->slides.back().url, "https://docs.google.com/presentation/d/ABC/preview");
  // The web slide is appended at the end, and the live position stays where it was.
  EXPECT_EQ(m.position(), (SlidePosition{1, 0}));
}


// The deck JSON source is parsed once per deck and file: asked again while the file stays as it
// was, the parsed document is kept (the file is not read again); a changed file is read anew.
TEST(DeckModel, TheJSONSourceIsParsedOncePerFile) {
  Fixture f;
  DeckModel m(f.services());
  m.set(f.jsonDeck("k"), f.folder);
  const fs::path file = f.folder / JSONDeck::sourceName;
  ASSERT_TRUE(m.jsonSource());
  EXPECT_EQ(m.jsonSource()->slides.size(), 2u);
  // Same size and time, other bytes: still the parsed document, so nothing was read.
  const auto written = fs::last_write_time(file);
  const auto size = fs::file_size(file);
  {
    // The inner block closes the stream before the file time is put back; a later flush would
    // change the time again.
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    // Blanks of the same length keep the file size, leaving only the content different.
    out << std::string(size, ' ');
  }
  fs::last_write_time(file, written);
  ASSERT_TRUE(m.jsonSource());
  EXPECT_EQ(m.jsonSource()->slides.size(), 2u);
  // A new time: read and parsed again (blank text is no document).
  fs::last_write_time(file, written + std::chrono::seconds(5));
  EXPECT_FALSE(m.jsonSource());
  // Without a deck there is no source, even though one was parsed before.
  m.set(std::nullopt, std::nullopt);
  EXPECT_FALSE(m.jsonSource());
}


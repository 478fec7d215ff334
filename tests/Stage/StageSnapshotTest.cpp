// The stage snapshots: the sample frame, the window writer and the three renderers run for
// real offscreen, read back file by file.

#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QImageReader>
#include <QLabel>

#include <algorithm>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include "Shared/Stage/ShowStore.h"
#include "Shared/Stage/StageTemplates.h"
#include "Stage/StageController.h"
#include "Stage/StageScenesSnapshot.h"
#include "Stage/StageSnapshot.h"
#include "support/RunTask.h"
#include "support/TempDir.h"

namespace qv {
namespace {

using test::TempDir;

// Reads the size from the picture's header without decoding its pixels. A missing or unreadable
// file gives an invalid QSize, so the comparison in the caller fails instead of crashing.
QSize pngSize(const std::filesystem::path& file) {
  QImageReader reader(QString::fromStdString(file.string()), "png");
  return reader.size();
}

// Looks at the folder itself, not below it, so pictures in a subfolder such as the sample deck's
// do not count. A missing folder makes directory_iterator throw, which fails the test. The set is
// sorted, so directory order does not matter.
std::set<std::string> pngNames(const std::filesystem::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (entry.is_regular_file() && entry.path().extension() == ".png")
      names.insert(entry.path().filename().string());
  }
  return names;
}

// The folder holds exactly the named pictures, each at its size.
void expectPictures(const std::filesystem::path& folder, const std::map<std::string, QSize>& expected) {
  // Comparing the whole set of names catches a picture too many as well as one missing; the loop
  // below could only find the missing ones.
  std::set<std::string> names;
  for (const auto& [name, size] : expected) names.insert(name);
  EXPECT_EQ(pngNames(folder), names);
  for (const auto& [name, size] : expected) {
    SCOPED_TRACE(name);
    EXPECT_EQ(pngSize(folder / name), size);
  }
}

// A fingerprint of the two folders as text: one line for each path, with a content hash added for
// regular files. Two listings are comparable only within one process, since std::hash promises
// equal results for equal input just there.
std::string configFiles() {
  // What the application's settings and data folders hold (the test main points both at a
  // folder of their own).
  std::string listing;
  for (const char* var : {"XDG_CONFIG_HOME", "XDG_DATA_HOME"}) {
    const std::filesystem::path root =
        std::filesystem::path(qEnvironmentVariable(var).toStdString()) / "Quorvella";
    std::error_code ec;
    // An absent folder adds nothing to the listing, so one that appears during a run with
    // something in it shows up as a difference.
    if (!std::filesystem::exists(root, ec)) continue;
    for (const auto& e : std::filesystem::recursive_directory_iterator(root, ec)) {
      listing += e.path().string();
      if (e.is_regular_file()) {
        std::ifstream in(e.path(), std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        // The bytes are hashed and no time stamp is taken, so a file rewritten with the same
        // content does not count as changed.
        listing += "=" + std::to_string(std::hash<std::string>{}(text.str()));
      }
      listing += "\n";
    }
  }
  return listing;
}

// One renderer run into a fresh folder: what it printed, and the application's own settings
// and data before and after.
struct RendererRun {
  // Must stay declared before folder: members are built in declaration order and the constructor
  // derives folder from dir.
  TempDir dir;
  std::filesystem::path folder;
  std::string printed, before, after;

  explicit RendererRun(const char* subfolder) : folder(std::filesystem::path(dir.pathStd()) / subfolder) {}
  // The renderer gets the temporary folder's root, not the subfolder; the tests then expect its
  // pictures in the subfolder named to the constructor. The listings are taken outside the
  // capture, so printed holds what went to stdout during the run.
  void run(QCoro::Task<> (*renderer)(QString)) {
    before = configFiles();
    testing::internal::CaptureStdout();
    test::runTask(renderer(dir.path()), std::chrono::minutes(10));
    printed = testing::internal::GetCapturedStdout();
    after = configFiles();
  }
  // The whole text a run may print, newline included. The word is passed in because it can differ
  // from the folder's name: the scenes run says "scene" and writes into "scenes".
  std::string resultLine(const char* what) const {
    return std::string(what) + " snapshots \u2192 " + folder.string() + "\n";
  }
};

// A deck folder with `slides` slides; the second slide's first picture is written when asked.
StageSample::SampleDeck deckWith(const std::filesystem::path& folder, int slides, bool writeSecondPicture) {
  std::filesystem::create_directories(folder);
  StageSample::SampleDeck d;
  d.folder = folder;
  for (int i = 0; i < slides; ++i) {
    Slide s;
    // File names count from zero, so slide-1.png belongs to the second slide. The size given here
    // matches the 640 by 360 picture written below.
    s.frames.push_back(FrameRef{"slide-" + std::to_string(i) + ".png", 640, 360});
    d.deck.slides.push_back(s);
  }
  // Asking for the picture has no effect with fewer than two slides; the "one slide" case below
  // passes true and still gets no file.
  if (writeSecondPicture && slides >= 2) {
    QImage picture(640, 360, QImage::Format_RGB32);
    // One solid colour lets the frame test recognise this picture by a single pixel.
    picture.fill(Qt::red);
    picture.save(QString::fromStdString((folder / "slide-1.png").string()), "PNG");
  }
  return d;
}

// ---- the sample frame ----

TEST(StageSnapshotFrame, EveryElementHasSomethingToDrawWhateverTheDeck) {
  TempDir dir;
  const std::filesystem::path root = dir.pathStd();
  StageSample::SampleDeck escaping = deckWith(root / "escaping", 2, true);
  // This path leads back to the very file that deckWith wrote. The picture exists on disk, so its
  // absence from the frame can only come from the path leaving the deck folder.
  escaping.deck.slides[1].frames[0].path = "../escaping/slide-1.png";
  struct Case {
    const char* name;
    std::optional<StageSample::SampleDeck> deck;
    // Whether the frame should carry the second slide's picture; the other contents are expected
    // in every case, whatever the deck.
    bool slidePicture;
  };
  const std::vector<Case> cases = {
      {"no deck", std::nullopt, false},
      {"one slide", deckWith(root / "one", 1, true), false},
      {"second picture missing on disk", deckWith(root / "missing", 3, false), false},
      {"second picture outside the deck folder", escaping, false},
      {"second picture present", deckWith(root / "good", 3, true), true},
  };
  const StageShow show = StageTemplates::newShow("On-device ML", 16.0 / 9.0, systemNow());
  const Instant now = systemNow();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const StageFrame f = StageSnapshot::frame(show, c.deck, now);
    EXPECT_EQ(f.seq, 1);
    // The instant is passed in and comes back unchanged, which allows an exact comparison.
    EXPECT_EQ(f.time, now);
    EXPECT_EQ(f.show, show);
    EXPECT_EQ(f.runtime, StageRuntime());
    EXPECT_EQ(!f.slide.isNone(), c.slidePicture);
    if (c.slidePicture) {
      const auto* image = std::get_if<StageSlideContent::Image>(&f.slide.value);
      // Fatal on failure, because the next line dereferences the pointer.
      ASSERT_NE(image, nullptr);
      EXPECT_EQ((*image->image).pixel(10, 10), QColor(Qt::red).rgb());
    }
    EXPECT_EQ(f.inputs.deck.has_value(), c.deck.has_value());
    if (c.deck) {
      // Slide positions count from zero, so 1 is the second slide. It is expected for each case
      // with a deck, the one-slide deck included.
      EXPECT_EQ(f.inputs.position.slide, 1);
    }
    EXPECT_EQ(f.inputs.captions.size(), 2u);
    EXPECT_EQ(f.inputs.questions.size(), 4u);
    ASSERT_TRUE(f.inputs.joinURL);
    EXPECT_NE(f.inputs.joinURL->find("/m/"), std::string::npos);
    ASSERT_TRUE(f.qr);
    // The code's width is held to a range, 513 to 1024 pixels, not to one exact number.
    EXPECT_LE(f.qr->width(), 1024);
    EXPECT_GT(f.qr->width(), 512);
    ASSERT_EQ(f.sponsors.size(), 2u);
    EXPECT_EQ(f.sponsors[0]->size(), QSize(360, 120));
    EXPECT_FALSE(f.logo);
    EXPECT_FALSE(f.endImage);
    EXPECT_TRUE(f.sources.empty());
  }
}

TEST(StageSnapshotFrame, CatalogueFramesDressEachLayoutKind) {
  const StageShow show = StageTemplates::newShow("On-device ML", 16.0 / 9.0, systemNow());
  const Instant now = systemNow();
  struct Case {
    const char* templateID;
    bool poll;
    bool blurb;
  };
  const std::vector<Case> cases = {
      {"slide-captions", false, true}, {"slide-rail", false, false}, {"lower-third", false, true},
      {"qa-focus", false, false},      {"poll-focus", true, false},  {"pip-camera", false, true},
      {"stream-overlay", false, true},
  };
  // Seven distinct keys, each found among exactly seven layouts, prove that every layout has its
  // row. A template added to the new show fails here until it gets a row of its own.
  ASSERT_EQ(show.layouts.size(), cases.size());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.templateID);
    const auto layout = std::find_if(show.layouts.begin(), show.layouts.end(),
                                     [&](const StageLayout& l) { return l.templateKey == c.templateID; });
    // Has to stop the test, since the end iterator is dereferenced below.
    ASSERT_NE(layout, show.layouts.end());
    const StageFrame f = StageSnapshot::catalogueFrame(show, *layout, std::nullopt, now);
    EXPECT_EQ(f.inputs.poll.has_value(), c.poll);
    if (c.poll) {
      EXPECT_EQ(f.inputs.poll->state, "closed");
      ASSERT_TRUE(f.inputs.tally);
      EXPECT_EQ(f.inputs.tally->total, 29);
    }
    ASSERT_EQ(f.runtime.blurb.has_value(), c.blurb);
    if (c.blurb) {
      EXPECT_EQ(f.runtime.blurb->questionID, "q2");
      // The blurb is caught in the middle of its time: it began 2 seconds before the frame's
      // instant and ends 6 seconds after it, 8 seconds in all.
      EXPECT_EQ(f.runtime.blurb->since, addSeconds(now, -2));
      EXPECT_EQ(f.runtime.blurb->until, addSeconds(now, 6));
      // The runtime holds just the question's id; this checks that the id leads to a question the
      // frame really carries.
      ASSERT_NE(f.blurbQuestion(), nullptr);
      EXPECT_EQ(f.blurbQuestion()->id, "q2");
    }
    // at() throws when the element has no entry, so a missing entry fails the test just as a wrong
    // value does.
    EXPECT_TRUE(f.runtime.visibility.at(StageElement::joinQR));
    EXPECT_EQ(f.runtime.flashes.at(StageElement::timer), addSeconds(now, 60));
  }
}

// ---- the window writer ----

TEST(StageSnapshotWindow, WritesTheViewAtItsSizeReplacesAndNeverMakesFolders) {
  TempDir dir;
  const std::filesystem::path file = std::filesystem::path(dir.pathStd()) / "label.png";
  test::runTask(StageSnapshot::writeWindow(std::make_unique<QLabel>("one"), QSize(320, 200), file));
  // Fatal, because the replacement below proves nothing unless a first picture was there.
  ASSERT_EQ(pngSize(file), QSize(320, 200));
  // The second view has another size, so a file left over from the first call cannot pass.
  test::runTask(StageSnapshot::writeWindow(std::make_unique<QLabel>("two"), QSize(400, 120), file));
  EXPECT_EQ(pngSize(file), QSize(400, 120));

  const std::filesystem::path nowhere = std::filesystem::path(dir.pathStd()) / "absent" / "label.png";
  test::runTask(StageSnapshot::writeWindow(std::make_unique<QLabel>("three"), QSize(100, 100), nowhere));
  // The parent folder is checked, not just the file: a writer that created the folder and then
  // failed to save would be caught too.
  EXPECT_FALSE(std::filesystem::exists(nowhere.parent_path()));
}

// ---- the renderers ----

TEST(StageSnapshotRender, StagePicturesAtTheirCanvasSizesAndOneLine) {
  RendererRun r("stage");
  r.run(&StageSnapshot::render);
  EXPECT_EQ(r.printed, r.resultLine("stage"));
  const std::filesystem::path& folder = r.folder;

  std::map<std::string, QSize> expected;
  for (const char* id : {"slide-captions", "slide-rail", "lower-third", "qa-focus", "poll-focus",
                         "pip-camera", "stream-overlay"}) {
    // The canvases share a height of 1080 and the ratio sets the width: 1080 × 16 / 9 = 1920, 1080
    // × 32 / 9 = 3840, and for the 48x9 picture below 1080 × 48 / 9 = 5760.
    expected[std::string(id) + "-16x9.png"] = QSize(1920, 1080);
    expected[std::string(id) + "-32x9.png"] = QSize(3840, 1080);
  }
  for (const char* name : {"poll-focus-open-16x9.png", "poll-focus-cloud-16x9.png",
                           "overlay-transparent-16x9.png", "empty-16x9.png"}) {
    expected[name] = QSize(1920, 1080);
  }
  expected["slide-captions-48x9.png"] = QSize(5760, 1080);
  expected["control-window.png"] = QSize(1280, 800);
  expected["designer.png"] = QSize(1440, 900);
  expected["designer-rules.png"] = QSize(1440, 900);
  expected["designer-sources.png"] = QSize(1440, 900);
  // Checks the list itself: 7 layouts in 2 ratios make 14, then 4 variants, 1 wide canvas and 4
  // windows. A name entered twice would collapse in the map and give a lower count.
  ASSERT_EQ(expected.size(), 23u);

  expectPictures(folder, expected);
  // The overlay keeps its transparency; the empty frame has no slide but the look's backdrop.
  const QImage overlay(QString::fromStdString((folder / "overlay-transparent-16x9.png").string()));
  // An alpha of 0 at this point means nothing at all was painted there, while the empty frame
  // below must be fully opaque at its centre.
  EXPECT_EQ(qAlpha(overlay.pixel(960, 300)), 0);
  const QImage empty(QString::fromStdString((folder / "empty-16x9.png").string()));
  EXPECT_EQ(qAlpha(empty.pixel(960, 540)), 255);
  // The sample deck and the controller's show library stay inside the stage folder.
  EXPECT_TRUE(std::filesystem::exists(folder / "sample-deck"));
  EXPECT_TRUE(std::filesystem::exists(folder / "Shows"));
  // Equal listings show that the run left the application's own settings and data as they were.
  EXPECT_EQ(r.after, r.before);
}

TEST(StageSnapshotRender, EditingPicturesAndTheShowTheyLeave) {
  RendererRun r("canvas");
  r.run(&StageSnapshot::renderEditing);
  EXPECT_EQ(r.printed, r.resultLine("canvas"));
  const std::filesystem::path& folder = r.folder;

  const std::map<std::string, QSize> expected = {
      {"designer-drag-1440.png", {1440, 900}},   {"designer-drag-1440-dropped.png", {1440, 900}},
      {"designer-drag-1024.png", {1024, 680}},   {"designer-drag-1024-dropped.png", {1024, 680}},
      {"designer-multiselect.png", {1440, 900}}, {"designer-zoom-100.png", {1440, 900}},
      {"designer-led-48x9.png", {1440, 900}},    {"live-edit-control.png", {960, 540}},
      {"live-edit-projector.png", {960, 540}},
  };
  expectPictures(folder, expected);
  // Mid-drag and dropped differ: the gesture shows, then the committed move.
  EXPECT_NE(QImage(QString::fromStdString((folder / "designer-drag-1440.png").string())),
            QImage(QString::fromStdString((folder / "designer-drag-1440-dropped.png").string())));

  // The stored show: both drags undone, the LED-wall canvas and the adapted layout kept.
  ShowStore::flushWrites();
  // A new store on the same folder is asked, so the checks see what was saved and not what a
  // controller still holds in memory. The flush has to come first, or a pending write could be
  // missed.
  const auto shows = ShowStore(folder / "Shows").list();
  // Fatal, since front() on an empty list is undefined.
  ASSERT_EQ(shows.size(), 1u);
  const StageShow& show = shows.front();
  // An untouched show built from the same template is the yardstick for the counts and zone frames
  // below.
  const StageShow fresh = StageTemplates::newShow("On-device ML", 16.0 / 9.0, systemNow());
  const auto stream = std::find_if(show.outputs.begin(), show.outputs.end(), [](const StageOutputConfig& o) {
    return o.kind == StageOutputConfig::Kind::stream;
  });
  ASSERT_NE(stream, show.outputs.end());
  EXPECT_EQ(stream->width, 5760);
  EXPECT_EQ(stream->height, 1080);
  // The one extra layout is the adapted one; the template's own layouts are still there beside it.
  EXPECT_EQ(show.layouts.size(), fresh.layouts.size() + 1);
  const StageLayout* original = show.defaultLayout();
  ASSERT_NE(original, nullptr);
  const StageLayout* template16 = fresh.defaultLayout();
  // The loop indexes both lists with one counter, so their sizes must agree before it runs.
  ASSERT_EQ(original->zones.size(), template16->zones.size());
  for (std::size_t i = 0; i < original->zones.size(); ++i) {
    // Equal frames mean that the moves seen in the dropped pictures did not stay in the stored
    // show. The index in the message names the zone that moved.
    EXPECT_EQ(original->zones[i].frame, template16->zones[i].frame) << i;
  }
  EXPECT_TRUE(show.overlays.liveTally);
  EXPECT_TRUE(show.overlays.lowerThird);
  EXPECT_EQ(r.after, r.before);
}

TEST(StageSnapshotRender, ScenesInFourLooksLeaveOtherFilesAlone) {
  RendererRun r("scenes");
  const std::filesystem::path& folder = r.folder;
  // The folder is filled before the run: notes.txt must survive it, and join-native.png must be
  // replaced. Its text is no PNG, so the size check below fails if the old file is left in place.
  std::filesystem::create_directories(folder);
  { std::ofstream(folder / "notes.txt") << "keep"; }
  { std::ofstream(folder / "join-native.png") << "stale"; }
  r.run(&StageSnapshot::renderScenes);
  EXPECT_EQ(r.printed, r.resultLine("scene"));

  std::set<std::string> names = {"designer-scenes.png"};
  for (const char* suffix : {"native", "signal", "studio", "aurora"}) {
    for (const char* stem : {"join-", "qa-", "end-", "end-image-", "crossfade-slides-qa-", "qa-empty-"}) {
      names.insert(std::string(stem) + suffix + ".png");
    }
  }
  // One designer picture plus 4 looks times 6 scenes gives 25.
  ASSERT_EQ(names.size(), 25u);
  EXPECT_EQ(pngNames(folder), names);
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    EXPECT_EQ(pngSize(folder / name), name == "designer-scenes.png" ? QSize(1440, 1100) : QSize(1920, 1080));
  }
  EXPECT_TRUE(std::filesystem::exists(folder / "notes.txt"));
  // Each look draws differently; the empty wall differs from the full one.
  const auto image = [&](const std::string& name) {
    return QImage(QString::fromStdString((folder / name).string()));
  };
  // Two files that failed to load would be equal null images, so these checks also fail when
  // nothing could be read.
  EXPECT_NE(image("qa-native.png"), image("qa-signal.png"));
  EXPECT_NE(image("qa-native.png"), image("qa-empty-native.png"));
  EXPECT_NE(image("end-native.png"), image("end-image-native.png"));
  EXPECT_EQ(r.after, r.before);
}

// ---- the scene samples ----

TEST(StageSnapshotScenes, SampleShowFrameAndEndImage) {
  const StageShow show = StageSnapshot::sampleSceneShow();
  EXPECT_EQ(show.name, "On-device ML");
  EXPECT_TRUE(show.publicTimer);
  EXPECT_EQ(show.look, StageLook::classic);
  // Fatal, because the links are indexed up to 3 below.
  ASSERT_EQ(show.scenes.end.links.size(), 4u);
  const std::vector<EndLink::Kind> kinds = {EndLink::Kind::whatsapp, EndLink::Kind::newsletter,
                                            EndLink::Kind::website, EndLink::Kind::social};
  for (std::size_t i = 0; i < kinds.size(); ++i) {
    const EndLink& l = show.scenes.end.links[i];
    EXPECT_EQ(l.kind, kinds[i]);
    EXPECT_TRUE(l.qr);
    EXPECT_TRUE(l.url.starts_with("https://"));
    EXPECT_TRUE(l.isValid());
  }
  EXPECT_NE(show.scenes.end.links[1].url.find("/subscription/form"), std::string::npos);
  EXPECT_TRUE(show.scenes.end.links[3].label.starts_with("@"));
  // The scene shows all four links; none is filtered out.
  EXPECT_EQ(show.scenes.end.shownLinks().size(), 4u);

  const StageFrame f = StageSnapshot::dressedFrame(show, std::nullopt);
  EXPECT_EQ(f.inputs.talkTitle, "On-device ML in practice");
  EXPECT_FALSE(f.inputs.presenterName.empty());
  // One more than the four questions of the plain sample frame. The last one was asked in Thai,
  // which brings a non-Latin script into the pictures.
  ASSERT_EQ(f.inputs.questions.size(), 5u);
  EXPECT_EQ(f.inputs.questions.back().id, "q5");
  EXPECT_EQ(f.inputs.questions.back().originalLang, "th");

  const StageImage end = StageSnapshot::sampleEndImage(QSizeF(1920, 1080));
  ASSERT_TRUE(end);
  EXPECT_EQ(end->size(), QSize(1920, 1080));
  // Warm at the top left, violet at the bottom right.
  const QColor topLeft = end->pixelColor(2, 2), bottomRight = end->pixelColor(1917, 1077);
  // Sampled 2 pixels in from each corner (1919 - 2 = 1917, 1079 - 2 = 1077) and compared with
  // limits, so the exact shades may change as long as the corners keep their character.
  EXPECT_GT(topLeft.redF(), 0.9);
  EXPECT_LT(bottomRight.redF(), 0.5);
  EXPECT_GT(bottomRight.blueF(), 0.7);
  // An empty size gives a null image instead of one without pixels.
  EXPECT_FALSE(StageSnapshot::sampleEndImage(QSizeF(0, 0)));
}

}  // namespace
}  // namespace qv

// Deck JSON drawn in real Chromium and rasterised with Poppler: frames, probes, transparency.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <poppler-qt6.h>

#include <QBuffer>
#include <QImage>

#include <csignal>

#include "PngDataURI.h"
#include "Platform/OffscreenHtml/HeadlessBrowser.h"
#include "Platform/OffscreenHtml/RendererLost.h"
#include "Slides/HTMLSlideRenderer.h"
#include "Slides/JSONDeckRenderer.h"
#include "Slides/PDFRaster.h"
#include "Slides/SVGStills.h"
#include "support/EventLoop.h"
#include "support/ProcessTree.h"
#include "support/RunTask.h"
#include "support/TempDir.h"

using namespace qv;
using qv::test::runTask;
namespace fs = std::filesystem;

namespace {

// A small red PNG as a data URI.
std::string redPng() { return test::pngDataURI(800, 600, QColor(255, 0, 0)); }

// The tests rely on the order: index 3 is the picture and index 4 the only video, and the first
// slide is the one kept for the second render.
JSONDeck fiveSlides() {
  JSONDeck d;
  d.title = "Render check";
  auto add = [&](std::string title, std::string html, std::string text, std::optional<JSONDeck::Media> media) {
    JSONDeck::Slide s;
    s.segment = "Intro";
    s.title = std::move(title);
    s.bodyHTML = std::move(html);
    s.bodyText = std::move(text);
    s.media = std::move(media);
    d.slides.push_back(std::move(s));
  };
  add("Quorvella renders decks", "<p>Captions without the cloud</p>", "Captions without the cloud", std::nullopt);
  // The plain text has four lines, more than the two that JSONDeckRenderer::layout() still accepts
  // for a cover.
  add("Code", "<p>Start it:</p><code class=\"block\">qv --serve\nqv --check</code>", "Start it:\nqv --serve\nqv --check\nx",
      std::nullopt);
  JSONDeck::Media svg;
  svg.kind = JSONDeck::MediaKind::svg;
  svg.svg = R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 400 200"><rect width="400" height="200" fill="#45c2f9"/><circle cx="200" cy="100" r="80" fill="#f9606c"/></svg>)";
  // The size repeats the viewBox, so the drawing's aspect is 400 / 200 = 2.
  svg.width = 400;
  svg.height = 200;
  svg.caption = "A drawing";
  add("A chart", "<p>Growth</p>", "Growth", svg);
  JSONDeck::Media png;
  png.kind = JSONDeck::MediaKind::image;
  png.src = redPng();
  add("A picture", "", "", png);
  JSONDeck::Media video;
  video.kind = JSONDeck::MediaKind::video;
  video.src = "https://videos.example.com/demo.mp4";
  add("A video", "<p>Plays here</p>", "Plays here", video);
  return d;
}

// Coordinates are frame pixels, counted from the top left. The file is decoded again on each call,
// which is fine for a few samples but slow in a loop over 4K frames.
QColor pixel(const fs::path& png, int x, int y) { return QImage(QString::fromStdString(png.string())).pixelColor(x, y); }

}  // namespace

TEST(JSONDeckRenderer, DrawsFiveSlidesIntoFramesWithTheVideoRectangle) {
  qv::test::TempDir dir;
  const char* keep = std::getenv("QV_KEEP_FRAMES");  // a folder to look at the frames in
  // With the variable set, the frames are written outside the temporary folder and stay after the
  // test.
  const fs::path folder = keep ? fs::path(keep) : fs::path(dir.pathStd()) / "deck";
  const DeckRenderStyle style = DeckRenderStyle::stage(StageLook::glass, SeriesBranding{});
  const auto out = runTask(JSONDeckRenderer::render(fiveSlides(), style, folder, folder / "flat.pdf"),
                           std::chrono::seconds(120));
  // The later lines index the frames directly, so a wrong count has to stop the test here.
  ASSERT_EQ(out.frames.size(), 5u);
  for (std::size_t i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    // Frame paths are relative to the render folder and grouped by the style's key. The slide
    // number starts at one and has three digits: index 0 gives s001-f01.png. The literal "s00"
    // works for up to nine slides.
    EXPECT_EQ(out.frames[i].path, "frames/" + style.key() + "/s00" + std::to_string(i + 1) + "-f01.png");
    // A frame has twice the 1920 by 1080 of the page's slide in each direction.
    EXPECT_EQ(out.frames[i].width, 3840);
    EXPECT_EQ(out.frames[i].height, 2160);
    EXPECT_TRUE(fs::exists(folder / out.frames[i].path));
  }
  ASSERT_EQ(out.videoRects.size(), 1u);
  // The rectangles are keyed by slide index, and at() throws if the video slide has none. Its
  // values are fractions of the slide, so they hold for any frame size.
  const NormalizedRect r = out.videoRects.at(4);
  EXPECT_GT(r.width, 0.2);
  EXPECT_GT(r.height, 0.2);
  EXPECT_GE(r.x, 0.0);
  EXPECT_LE(r.y + r.height, 1.0);
  // The picture slide shows the red PNG somewhere in its middle; the video box is black.
  const QColor middle = pixel(folder / out.frames[3].path, 1920, 1300);
  EXPECT_GT(middle.red(), 200);
  EXPECT_LT(middle.green(), 60);
  // The fractions are turned into pixels by multiplying with the frame size. A box with x 0.25 and
  // width 0.5, for instance, would be sampled at (0.25 + 0.25) * 3840 = 1920. The point lies 85%
  // of the way down, still inside the box.
  const QColor vid = pixel(folder / out.frames[4].path, static_cast<int>((r.x + r.width / 2) * 3840),
                           static_cast<int>((r.y + r.height * 0.85) * 2160));
  EXPECT_LT(vid.red() + vid.green() + vid.blue(), 40);
  auto flat = Poppler::Document::load(QString::fromStdString((folder / "flat.pdf").string()));
  ASSERT_TRUE(flat);
  EXPECT_EQ(flat->numPages(), 5);
  // A second render with the same style replaces that folder: one slide shows it (each 4K slide
  // costs a tenth of the case), and the first render's other frames go with it.
  std::ofstream(folder / ("frames/" + style.key() + "/stale.png")) << "x";
  JSONDeck one = fiveSlides();
  one.slides.resize(1);
  // Without a path for the flat PDF, only the frames are asked for.
  const auto again = runTask(JSONDeckRenderer::render(one, style, folder, std::nullopt), std::chrono::seconds(120));
  ASSERT_EQ(again.frames.size(), 1u);
  EXPECT_TRUE(fs::exists(folder / again.frames[0].path));
  EXPECT_FALSE(fs::exists(folder / ("frames/" + style.key() + "/stale.png")));
  // The single slide writes only s001, so it could never overwrite the old s005. That file is gone
  // only if the whole style folder was replaced.
  EXPECT_FALSE(fs::exists(folder / out.frames[4].path));
}

TEST(HTMLSlideRenderer, KeepsBandEdgeProbesAndTransparentCorners) {
  // Three bands with a probe at the bottom edge of the middle one.
  std::string html = "<!doctype html><html><head><style>html,body{margin:0}section{position:absolute;left:0;"
                     "width:300px;height:200px}</style></head><body>";
  for (int i = 0; i < 3; ++i)
    html += "<section class=\"slide\" style=\"top:" + std::to_string(i * 200) + "px\">" +
            (i == 1 ? "<div data-probe=\"edge\" style=\"position:absolute;left:0;top:190px;width:30px;height:10px;"
                      "background:#f00\"></div><div data-probe=\"bad\"></div>"
                    : "") +
            "</section>";
  html += "</body></html>";
  // Each section is 200px high and placed at its index times 200, so the document falls into three
  // bands of the given size, one page for each.
  const auto pages = runTask(HTMLSlideRenderer::run(html, 3, QSizeF(300, 200), std::nullopt, true),
                             std::chrono::seconds(60));
  ASSERT_EQ(pages.size(), 3u);
  ASSERT_EQ(pages[1].probes.count("edge"), 1u);
  // Probe values are fractions of their own band, not of the whole document: the top is 190 / 200
  // = 0.95 and the height 10 / 200 = 0.05.
  EXPECT_NEAR(pages[1].probes.at("edge").y, 0.95, 1e-6);
  EXPECT_NEAR(pages[1].probes.at("edge").height, 0.05, 1e-6);
  EXPECT_TRUE(pages[0].probes.empty());
  auto doc = Poppler::Document::loadFromData(pages[1].pdf);
  ASSERT_TRUE(doc);
  // At 600 by 400 each CSS pixel becomes two, so the 30 by 10 probe covers x from 0 to 60 and y
  // from 380 to 400. The sample at (10, 395) falls inside it and the one at (599, 399) outside.
  const auto image = PDFRaster::render(*doc, 0, QSize(600, 400), true);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->size(), QSize(600, 400));
  // Transparent corners; the probe's red box sits inside this band, at its bottom edge.
  EXPECT_EQ(image->pixelColor(0, 0).alpha(), 0);
  EXPECT_EQ(image->pixelColor(599, 0).alpha(), 0);
  EXPECT_EQ(image->pixelColor(599, 399).alpha(), 0);
  EXPECT_GT(image->pixelColor(10, 395).red(), 200);
  EXPECT_GT(image->pixelColor(10, 395).alpha(), 200);
  // The third band begins right under the probe, so an offset error in cutting the bands would
  // show up as red in its first rows.
  auto top = Poppler::Document::loadFromData(pages[2].pdf);
  const auto next = PDFRaster::render(*top, 0, QSize(600, 400), true);
  EXPECT_EQ(next->pixelColor(10, 2).alpha(), 0);  // nothing of it spills into the next band
}

TEST(HTMLSlideRenderer, RasterizesEveryPageAndReportsTheFirstFailure) {
  qv::test::TempDir dir;
  const fs::path folder = fs::path(dir.pathStd());
  const auto pages = runTask(HTMLSlideRenderer::run("<style>body{margin:0}section{display:block;width:192px;height:108px}</style>"
                                                    "<section class=slide></section><section class=slide></section>", 2,
                                                    QSizeF(192, 108), std::nullopt, false),
                             std::chrono::seconds(60));
  try {
    // The middle entry isn't a PDF. Slides are numbered from one in the message, so index 1 is
    // reported as slide 2.
    HTMLSlideRenderer::rasterize({pages[0].pdf, QByteArray("nope"), pages[1].pdf}, folder, "frames", folder / "all.pdf");
    FAIL();
  } catch (const Err& e) {
    EXPECT_STREQ(e.what(), "Couldn't render slide 2.");
  }
  // The failure is thrown only after the other pages are done. They keep the numbers of their
  // positions, so the third entry is s003 and not s002, while the joined PDF holds just the two
  // good pages.
  EXPECT_TRUE(fs::exists(folder / "frames/s001-f01.png"));
  EXPECT_TRUE(fs::exists(folder / "frames/s003-f01.png"));
  EXPECT_EQ(Poppler::Document::load(QString::fromStdString((folder / "all.pdf").string()))->numPages(), 2);
  // An empty list is no failure: it gives an empty result and throws nothing.
  EXPECT_TRUE(HTMLSlideRenderer::rasterize({}, folder, "frames", std::nullopt).empty());
}

// The page's own script failing is passed over; the browser dying or the page crashing while a
// script runs ends the render at once (not at the script's deadline) with what happened, and the
// next render works.
TEST(HTMLSlideRenderer, OnlyScriptErrorsArePassedOver) {
  const std::string html = "<style>body{margin:0}section{display:block;width:192px;height:108px}</style>"
                           "<section class=slide></section>";
  // The fit script throws, yet the render still gives its one page.
  EXPECT_EQ(runTask(HTMLSlideRenderer::run(html, 1, QSizeF(192, 108), "throw new Error('fit');", false),
                    std::chrono::seconds(60))
                .size(),
            1u);
  struct Case {
    const char* name;
    bool wholeBrowser;
    const char* why;
  };
  for (const Case& c : {Case{"browser killed", true, "The offscreen renderer stopped unexpectedly."},
                        Case{"page crashed", false, "The offscreen renderer's page crashed."}}) {
    SCOPED_TRACE(c.name);
    bool done = false;
    std::string failure;
    // The coroutine handles its own exceptions, so they end up in the failure text instead of in
    // the task. RendererLost is caught first; any other error gets the "not lost: " prefix and so
    // can't match the expected message.
    auto render = [&]() -> QCoro::Task<> {
      try {
        // The fit script never ends: only the kill can end the render before its deadline.
        co_await HTMLSlideRenderer::run(html, 1, QSizeF(192, 108), "await new Promise(() => {});", false);
      } catch (const RendererLost& e) {
        failure = e.what();
      } catch (const std::exception& e) {
        failure = std::string("not lost: ") + e.what();
      }
      done = true;
    };
    // A QCoro task starts at once and runs to its first suspension. The lambda and the variables
    // it captures are declared before it, because the coroutine uses them until it ends.
    auto running = render();
    auto& browser = HeadlessBrowser::shared();
    // The process ids are looked up on each call, since the second case may run on a browser
    // started anew after the first one killed it.
    const auto renderers = [&] { return test::descendants(static_cast<pid_t>(browser.processId()), "--type=renderer"); };
    // Both the browser and a renderer process must exist before there is anything to kill.
    ASSERT_TRUE(test::runUntil([&] { return browser.running() && !renderers().empty(); }, std::chrono::seconds(60)));
    test::runFor(std::chrono::milliseconds(1500));  // into the fit script
    // The render must still be under way here, otherwise the kill below wouldn't be what ends it.
    ASSERT_FALSE(done) << failure;
    if (c.wholeBrowser) {
      ::kill(static_cast<pid_t>(browser.processId()), SIGKILL);
    } else {
      // Killing only the renderer processes takes the page down and leaves the browser itself
      // running, which the running() check below tells apart from the first case.
      for (const pid_t pid : renderers()) ::kill(pid, SIGKILL);
    }
    // Far below the script's 60 s deadline, and nothing else wakes the render.
    ASSERT_TRUE(test::runUntil([&] { return done; }, std::chrono::seconds(40)));
    EXPECT_EQ(failure, c.why);
    EXPECT_EQ(browser.running(), !c.wholeBrowser);
    // The same shared browser object must serve a new render, whether its process has to be
    // started again or only needs a new page.
    EXPECT_EQ(runTask(HTMLSlideRenderer::run(html, 1, QSizeF(192, 108), std::nullopt, false), std::chrono::seconds(60))
                  .size(),
              1u);
  }
}

TEST(SVGStills, DrawsTransparentStillsAtTwiceThePageSize) {
  qv::test::TempDir dir;
  const fs::path folder(dir.pathStd());
  const std::string svg = R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 160 100"><circle cx="80" cy="50" r="30" fill="#f00"/></svg>)";
  // The height follows from a page width of 1200: 1200 / 1.6 = 750. An aspect of 0 can't be
  // divided by and gives 6000 instead.
  EXPECT_EQ(SVGStills::pageHeight(1.6), 750);
  EXPECT_EQ(SVGStills::pageHeight(0), 6000);
  // A plain file with this name keeps the folder for the second still from being created, so that
  // item fails while the ones around it are valid.
  std::ofstream(folder / "blocked") << "a file where a folder should be";
  const std::vector<SVGStills::Item> items = {
      {svg, "media/one.png", 1.6}, {svg, "blocked/two.png", 1.6}, {svg, "media/three.png", 1.6}};
  // The items are handled in order and the first failure ends the run: the first still is already
  // on disk, and the third is never written.
  EXPECT_ANY_THROW(runTask(SVGStills::render(items, folder), std::chrono::seconds(60)));
  const QImage one(QString::fromStdString((folder / "media/one.png").string()));
  EXPECT_EQ(one.size(), QSize(2400, 1500));
  EXPECT_EQ(one.pixelColor(0, 0).alpha(), 0);
  // The still is 2400 pixels wide for a viewBox of 160, a scale of 15, so the circle's centre at
  // (80, 50) lands on (1200, 750). The corner lies outside the circle and stays transparent.
  EXPECT_GT(one.pixelColor(1200, 750).red(), 200);
  EXPECT_FALSE(fs::exists(folder / "media/three.png"));
}

/*
 * Runs JSON decks through the importer and checks the deck folder, the warnings and the progress
 * lines that come out. The fixture's options route media requests to a coroutine that answers from
 * memory, so those tests need no network; the last test uses the real downloader against a local
 * TLS server instead. One test calls the media step alone, and another runs the renderer alone
 * under a very short time limit. For refused and cancelled imports, the number of entries under
 * the Decks root shows whether a folder was left behind.
 */
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>

#include "PngDataURI.h"
#include "Shared/Slides/DeckFolder.h"
#include "Slides/DeckDownloader.h"
#include "Slides/DeckIngest.h"
#include "Slides/IngestError.h"
#include "Slides/JSONDeckRenderer.h"
#include "Slides/SyncBridge.h"
#include "TlsFixture.h"
#include "support/EventLoop.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;
using namespace qv;

namespace {

std::string pngDataURI(int w, int h) { return test::pngDataURI(w, h, QColor(20, 120, 200)); }

// Stands in for the downloader: what each address serves.
QCoro::Task<std::string> servedMedia(std::string url, std::int64_t limit) {
  // The length is given because the bytes contain NULs, which would end a plain literal at once: 4
  // size bytes, ftyp, a 4-byte brand, 4 zeros and moov make 20. The literal is split after \x18
  // because f is a hex digit and would be read as part of the escape.
  if (url.ends_with("/clip.mov")) co_return std::string("\0\0\0\x18" "ftypqt  \0\0\0\0moov", 20);
  // The fetch succeeds but returns a page, so the refusal has to come from looking at the bytes.
  if (url.ends_with("/pic")) co_return std::string("<!doctype html><title>Not an image</title>");
  // Reached only by addresses that match neither ending above, such as missing.mp4. The accepted
  // limits are 200 MiB and 25 MiB; with another limit the reason in slide 5's warning would
  // change, and the test compares that text word for word.
  if (limit != 209'715'200 && limit != 26'214'400) throw IngestError("wrong limit");
  throw IngestError("The server answered HTTP 404.");
}

// Six slides with one outcome each: an embedded image, inline SVG, a fetched video, a fetch that
// yields no image, a fetch that fails, and a slide with text and timing only. Slide numbers in
// warnings and media names count from 1 in this order.
std::string deckJSON() {
  return R"({"version":1,"title":"Media check","slides":[
    {"title":"A picture","media":{"type":"image","src":")" + pngDataURI(20, 10) + R"(","caption":"Blue"}},
    {"title":"A chart","body":"Growth","media":{"type":"svg","inlineSvg":"<svg xmlns='http://www.w3.org/2000/svg' width='300' height='100'><rect width='300' height='100' fill='#45c2f9'/></svg>"}},
    {"title":"A video","media":{"type":"video","src":"https://cdn.example.com/talk/clip.mov"}},
    {"title":"Not a picture","media":{"type":"image","src":"https://cdn.example.com/pic"}},
    {"title":"Gone","media":{"type":"video","src":"https://cdn.example.com/missing.mp4"}},
    {"title":"Timed","body":"Ninety seconds","duration":1.5,"notes":"Say it slowly"}]})";
}

class JSONImport : public ::testing::Test {
 protected:
  // Must stay above dir, whose initializer reads the path from it.
  test::TempDir tmp;
  fs::path dir{tmp.pathStd()};
  std::vector<std::string> lines;
  DeckImportOptions options() {
    DeckImportOptions o;
    o.root = dir / "Decks";
    o.progress = [this](const std::string& t) { lines.push_back(t); };
    o.fetch = servedMedia;
    o.renderStyle = DeckRenderStyle::deckTheme();
    return o;
  }
};

}  // namespace

TEST_F(JSONImport, MediaAreStoredOrWarnedAboutAndEverySlideIsDrawn) {
  { std::ofstream(dir / "deck.json") << deckJSON(); }
  const ImportedDeck imported = importDeckFile(dir / "deck.json", options());  // on the main thread
  const SlideDeck& deck = imported.deck;
  const fs::path& folder = imported.folder;
  EXPECT_EQ(deck.renderer, "json");
  ASSERT_EQ(deck.slides.size(), 6u);
  for (const Slide& s : deck.slides) {
    // Asserted rather than expected, because the next line indexes the first frame.
    ASSERT_EQ(s.frames.size(), 1u);
    EXPECT_TRUE(fs::exists(folder / s.frames[0].path));
    EXPECT_TRUE(s.structured);
    EXPECT_EQ(s.display, SlideDisplay::asDesigned);
  }
  // The whole list is compared, so an extra warning or a different order fails too. A medium that
  // can't be used costs its slide only the medium: all six slides are still there.
  EXPECT_EQ(deck.warnings,
            (std::vector<std::string>{
                "Slide 4: the image couldn't be used (it isn't an image), so the slide shows without it.",
                "Slide 5: the video couldn't be used (The server answered HTTP 404.), so the slide shows without it."}));
  EXPECT_EQ(deck.rendering, (DeckRendering{DeckRendering::Theme::stage, DeckRenderStyle::deckTheme().key()}));

  // The data URI's image is a file now, and the stored source points at it.
  const auto source = json::Json::parse(*DeckFolder::readFile(folder / "deck-source.json", 1 << 24));
  const auto& media1 = source["slides"][0]["media"];
  EXPECT_EQ(media1["path"], "media/slide1-image.png");
  // An embedded source is replaced by the path of the stored file, while a fetched one, like slide
  // 3's video below, keeps its address in the stored source.
  EXPECT_FALSE(media1.contains("src"));
  EXPECT_EQ(media1["width"], 20);
  EXPECT_EQ(media1["height"], 10);
  EXPECT_EQ(QImage(QString::fromStdString((folder / "media/slide1-image.png").string())).size(), QSize(20, 10));
  // A slide's searchable text joins title and caption with a line break.
  EXPECT_EQ(deck.slides[0].text, "A picture\nBlue");
  // Width over height: 20 / 10.
  EXPECT_EQ(deck.slides[0].structured->blocks.back().media->aspect, 2.0);

  // The chart: its markup and a still beside it.
  const SlideMediaRef chart = *deck.slides[1].structured->blocks.back().media;
  EXPECT_EQ(chart.kind, SlideMediaRef::Kind::svg);
  EXPECT_EQ(chart.path, "media/slide2-chart.svg");
  EXPECT_EQ(chart.still, "media/slide2-chart.png");
  // Taken from the SVG's own size, 300 / 100. The still keeps that ratio at eight times the size,
  // 2400 by 800.
  EXPECT_EQ(chart.aspect, 3.0);
  EXPECT_EQ(QImage(QString::fromStdString((folder / "media/slide2-chart.png").string())).size(), QSize(2400, 800));

  // The video keeps its extension and plays in its place on the slide.
  const Slide& video = deck.slides[2];
  ASSERT_TRUE(video.videoRef);
  EXPECT_EQ(video.videoRef->path, "media/slide3-video.mov");
  // The stored name is built from the slide number, so the last part of the address is kept
  // separately as the original name.
  EXPECT_EQ(video.videoRef->originalName, "clip.mov");
  ASSERT_TRUE(video.videoRef->rect);
  EXPECT_GT(video.videoRef->rect->width, 0.1);
  EXPECT_EQ(source["slides"][2]["media"]["src"], "https://cdn.example.com/talk/clip.mov");

  EXPECT_FALSE(deck.slides[3].videoRef);
  // The document gives the duration in minutes: 1.5 * 60 = 90 seconds.
  EXPECT_EQ(deck.slides[5].plannedSeconds, 90);
  EXPECT_EQ(deck.slides[5].notes, "Say it slowly");
  // The work folder is used during the import and must not remain in the finished deck.
  EXPECT_FALSE(fs::exists(folder / ".work"));
  for (const char* line : {"Reading deck.json\u2026", "Fetching video for slide 3\u2026", "Fetching image for slide 4\u2026",
                           "Drawing 6 slides\u2026", "Drawing 1 chart\u2026"})
    EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << line;
}

TEST_F(JSONImport, DataURIsDecodeOnlyAsWholeBase64) {
  const std::string png = pngDataURI(4, 2);
  // Everything after the comma, so that the wrapped case can break the same valid text in the
  // middle.
  const std::string payload = png.substr(png.find(',') + 1);
  // Line breaks and spaces inside the text are dropped before decoding.
  const std::string wrapped = "data:image/png;base64," + payload.substr(0, 8) + "\n " + payload.substr(8);
  struct Case {
    std::string src;
    std::optional<std::string> reason;  // none: the image is stored
  };
  // The refused sources are, in order: five characters, which is no multiple of four; three
  // characters without padding; a last character carrying bits that don't fit the byte; and a
  // header with no comma or data. The final one is whole base64, so it gets past decoding and
  // fails as an image.
  const std::vector<Case> cases = {
      {png, std::nullopt},
      {wrapped, std::nullopt},
      {"data:image/png;base64,QUJDR", "the data URI isn't valid base64"},
      {"data:image/png;base64,QUI", "the data URI isn't valid base64"},
      {"data:image/png;base64,QR==", "the data URI isn't valid base64"},
      {"data:image/png;base64", "the data URI isn't valid base64"},
      {"data:image/png;base64,QUJD", "it isn't an image"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.src.substr(0, 40));
    // The medium as the parser leaves it, its source then set as the case has it.
    JSONDeck deck = JSONDeck::parse(R"({"version":1,"title":"T","slides":[{"title":"S","media":{"type":"image","src":")" +
                                    png + "\"}}]}")
                        .deck;
    // Set after parsing, so the case reaches resolveMedia whatever the parser would have said
    // about such a source.
    deck.slides[0].media->src = c.src;
    std::vector<std::string> warnings;
    const fs::path folder = dir / "one";
    // resolveMedia is called directly here, without the import that would set up a deck folder.
    fs::create_directories(folder);
    DeckIngest(options()).resolveMedia(deck, folder, warnings);
    if (!c.reason) {
      EXPECT_TRUE(warnings.empty());
      ASSERT_TRUE(deck.slides[0].media);
      EXPECT_EQ(deck.slides[0].media->width, 4);
      // Each case starts with an empty folder, so files stored by an earlier one can't affect the
      // next.
      fs::remove_all(folder);
      continue;
    }
    EXPECT_EQ(warnings, std::vector<std::string>{"Slide 1: the image couldn't be used (" + *c.reason +
                                                 "), so the slide shows without it."});
    // A failed medium is taken off the slide, so later steps see a slide without media.
    EXPECT_FALSE(deck.slides[0].media);
    fs::remove_all(folder);
  }
}

TEST_F(JSONImport, FromAnotherThreadInTheDeckLookAndRefusedDocuments) {
  { std::ofstream(dir / "one.json") << R"({"slides":[{"title":"Only slide","body":"Hello"}]})"; }
  { std::ofstream(dir / "bad.json") << R"({"slides":[]})"; }
  DeckImportOptions o = options();
  o.jsonTheme = DeckRendering::Theme::deck;
  o.renderStyle = DeckRenderStyle::current();  // ignored for the deck's own look
  std::optional<ImportedDeck> imported;
  std::string badError;
  bool done = false;
  // The import blocks its own thread while the main thread keeps running its event loop below. The
  // worker also makes the refused import, and catches its exception because one leaving a thread
  // function would end the process.
  std::thread worker([&] {
    imported = importDeckFile(dir / "one.json", o);
    try {
      importDeckFile(dir / "bad.json", o);
    } catch (const std::exception& e) {
      badError = e.what();
    }
    done = true;
  });
  EXPECT_TRUE(test::runUntil([&] { return done; }, std::chrono::seconds(120)));
  // Joined before results and progress lines are read, since the worker writes them.
  worker.join();
  ASSERT_TRUE(imported);
  // The key is the deck theme's although the options passed the current style, which shows that
  // the passed style was not used.
  EXPECT_EQ(imported->deck.rendering, (DeckRendering{DeckRendering::Theme::deck, DeckRenderStyle::deckTheme().key()}));
  EXPECT_EQ(imported->deck.slides.at(0).text, "Only slide\nHello");
  EXPECT_NE(std::find(lines.begin(), lines.end(), "Drawing 1 slides\u2026"), lines.end());
  EXPECT_TRUE(badError.starts_with("This isn't a valid Quorvella deck JSON v1 file:")) << badError;
  EXPECT_EQ(std::distance(fs::directory_iterator(dir / "Decks"), {}), 1);  // the refused one left nothing
}

TEST_F(JSONImport, CancellingStopsTheImportAndLeavesNothing) {
  { std::ofstream(dir / "deck.json") << deckJSON(); }
  DeckImportOptions o = options();
  // Cancels from inside the import, at the moment drawing is announced, so the stop falls in the
  // middle of the work.
  o.progress = [&](const std::string& t) {
    if (t.starts_with("Drawing")) o.cancel.cancel();
  };
  std::string error;
  try {
    importDeckFile(dir / "deck.json", o);
  } catch (const std::exception& e) {
    error = e.what();
  }
  EXPECT_EQ(error, "The import was cancelled.");
  test::runFor(std::chrono::milliseconds(300));  // late work would write now
  // The iterator throws if the folder doesn't exist, so this also shows that the import had
  // created the root and then left it empty.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir / "Decks"), {}), 0);
}

TEST(JSONImportTimeOut, LateDrawingWritesNothingOnceTheImportEnded) {
  test::TempDir tmp;
  const fs::path folder = fs::path(tmp.pathStd()) / "deck";
  fs::create_directories(folder);
  const JSONDeck document = JSONDeck::parse(deckJSON()).deck;
  const CancelToken ended;
  bool finished = false;
  std::string error;
  try {
    // The limit of 0.05 seconds is meant to run out while the slides are being drawn. The message
    // shows whole seconds, hence "0 s" below.
    SyncBridge::run<JSONDeckRenderer::Output>(0.05, [&] {
      // The coroutine lambda captures nothing and takes its data as parameters. Parameters are
      // copied into the coroutine's frame, while captures would die with the lambda object, and
      // this coroutine outlives the wait.
      return [](JSONDeck d, fs::path f, CancelToken c, bool* done) -> QCoro::Task<JSONDeckRenderer::Output> {
        // Its destructor sets the flag when the coroutine ends, by returning or by throwing, so
        // the test can tell when the late work is over.
        struct Done {
          bool* flag;
          ~Done() { *flag = true; }
        } mark{done};
        co_return co_await JSONDeckRenderer::render(d, DeckRenderStyle::deckTheme(), f, f / ".work/slides.pdf", c);
      }(document, folder, ended, &finished);
    });
  } catch (const std::exception& e) {
    error = e.what();
  }
  EXPECT_EQ(error, "Rendering took longer than 0 s.");
  // What the import does when a wait times out: the work is told, the folder goes.
  ended.cancel();
  fs::remove_all(folder);
  EXPECT_TRUE(test::runUntil([&] { return finished; }, std::chrono::seconds(120)));
  test::runFor(std::chrono::milliseconds(200));
  EXPECT_FALSE(fs::exists(folder));
}

TEST(JSONImportDownloads, MediaComeThroughTheDownloaderFromAnHttpsServer) {
  test::TempDir tmp;
  const fs::path dir(tmp.pathStd());
  QImage picture(30, 15, QImage::Format_RGB32);
  picture.fill(QColor(69, 194, 249));
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  picture.save(&buffer, "PNG");
  // The handler refers to png, which is declared earlier and so outlives the server. A target
  // other than the two known ones is redirected to a private address.
  test::TlsServer server(dir, [&](const std::string& target) {
    if (target == "/pic.png") return test::httpAnswer(200, "Content-Type: image/png\r\n", png.toStdString());
    if (target == "/talk/clip.mov")
      return test::httpAnswer(200, "", std::string("\0\0\0\x18" "ftypqt  \0\0\0\0moov", 20));
    return test::httpAnswer(302, "Location: https://10.1.2.3/inside\r\n", "");
  });
  ASSERT_TRUE(server.valid());
  DeckDownloader::Policy loopback;
  loopback.allowAddress = [](const std::string& a) { return a == "127.0.0.1" || DeckDownloader::isPublic(a); };
  loopback.resolve = [](const std::string& h) {
    return h == "localhost" ? std::vector<std::string>{"127.0.0.1"} : DeckDownloader::resolve(h);
  };
  loopback.tls = server.trusting();
  { std::ofstream(dir / "web.json") << R"({"slides":[
      {"title":"Fetched picture","media":{"type":"image","src":")" + server.url("/pic.png") + R"("}},
      {"title":"Fetched video","media":{"type":"video","src":")" + server.url("/talk/clip.mov") + R"("}},
      {"title":"Sent inside","media":{"type":"image","src":")" + server.url("/elsewhere.png") + R"("}}]})"; }
  DeckImportOptions o;
  o.root = dir / "Decks";
  o.renderStyle = DeckRenderStyle::deckTheme();
  // The policy is captured by value and handed on as a parameter, so the coroutine keeps its own
  // copy across suspensions.
  o.fetch = [loopback](std::string url, std::int64_t limit) {
    return [](std::string u, std::int64_t l, DeckDownloader::Policy p) -> QCoro::Task<std::string> {
      DeckDownloader::Download d = co_await DeckDownloader::fetch(u, l, 90, {}, p);
      co_return std::move(d.data);
    }(std::move(url), limit, loopback);
  };
  const ImportedDeck imported = importDeckFile(dir / "web.json", o);
  const SlideDeck& deck = imported.deck;
  ASSERT_EQ(deck.slides.size(), 3u);
  EXPECT_EQ(QImage(QString::fromStdString((imported.folder / "media/slide1-image.png").string())).size(), QSize(30, 15));
  EXPECT_EQ(deck.slides[1].videoRef->path, "media/slide2-video.mov");
  // The first request was allowed; the refusal comes from checking the redirect's target as well.
  EXPECT_EQ(deck.warnings, std::vector<std::string>{
                               "Slide 3: the image couldn't be used (The link redirected to https://10.1.2.3/inside, "
                               "which isn't a public https address.), so the slide shows without it."});
}

#include "Stage/StageMedia.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QProcess>
#include <QUrl>
#include <algorithm>

#include "Presentation/DeckDownloader.h"
#include "Stage/WebSlideHost.h"
#include "support/EventLoop.h"
#include "support/LoopbackHttpServer.h"
#include "support/TempDir.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

struct StageSlideMediaTest : ::testing::Test {
  test::TempDir temp;
  fs::path folder = fs::path(temp.pathStd());
  StageMedia media;
  StageInputs in;

  void SetUp() override {
    QImage still(64, 36, QImage::Format_RGB32);
    still.fill(Qt::green);
    ASSERT_TRUE(still.save(QString::fromStdString((folder / "s0.png").string())));
    for (int i = 1; i <= 3; ++i) fs::copy_file(folder / "s0.png", folder / ("s" + std::to_string(i) + ".png"));
    QProcess ffmpeg;
    ffmpeg.start("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i", "color=c=red:s=64x36:r=10:d=2", "-c:v", "mpeg4",
                            QString::fromStdString((folder / "v.mp4").string())});
    ASSERT_TRUE(ffmpeg.waitForFinished(60000) && ffmpeg.exitCode() == 0);
    SlideDeck deck;
    deck.slides.resize(6);
    deck.slides[0].frames = {FrameRef{"s0.png", 64, 36}};
    deck.slides[1].kind = Slide::Kind::video;
    deck.slides[1].frames = {FrameRef{"s1.png", 64, 36}};
    VideoRef video;
    video.path = "v.mp4";
    deck.slides[1].videoRef = video;
    deck.slides[2].frames = {FrameRef{"s2.png", 64, 36}};
    StructuredSlide structured;
    structured.blocks.resize(2);
    structured.blocks[1].kind = SlideBlock::Kind::media;
    SlideMediaRef movie;
    movie.kind = SlideMediaRef::Kind::video;
    movie.path = "v.mp4";
    structured.blocks[1].media = movie;
    deck.slides[3].structured = structured;
    deck.slides[4].kind = Slide::Kind::web;
    deck.slides[5].kind = Slide::Kind::web;
    in.deck = deck;
    in.deckFolder = folder;
  }

  StageSlideContent at(std::int64_t slide) {
    in.position = {slide, 0};
    return media.slideContent(in);
  }
};

TEST_F(StageSlideMediaTest, VideoSlidesPlayAndStop) {
  EXPECT_TRUE(std::holds_alternative<StageSlideContent::Image>(at(0).value));
  EXPECT_FALSE(media.playingVideo());

  StageImage frame;
  ASSERT_TRUE(test::runUntil([&] {
    const auto content = at(1);
    const auto* v = std::get_if<StageSlideContent::Video>(&content.value);
    if (!v || !v->still) return false;
    frame = v->frame;
    return frame != nullptr;
  }));
  EXPECT_GT(QColor(frame->pixel(10, 10)).red(), 240);
  EXPECT_TRUE(media.playingVideo());

  EXPECT_TRUE(std::holds_alternative<StageSlideContent::Image>(at(2).value));
  EXPECT_FALSE(media.playingVideo());

  // The second block of a structured slide holds its video.
  ASSERT_TRUE(test::runUntil([&] {
    const auto content = at(3);
    const auto* s = std::get_if<StageSlideContent::Structured>(&content.value);
    return s && s->video;
  }));
  EXPECT_TRUE(at(9).isNone());
  EXPECT_FALSE(media.playingVideo());

  media.passive = true;
  const auto content = at(1);
  const auto* v = std::get_if<StageSlideContent::Video>(&content.value);
  ASSERT_NE(v, nullptr);
  EXPECT_TRUE(v->still && !v->frame);
  EXPECT_FALSE(media.playingVideo());
}

TEST_F(StageSlideMediaTest, NextStepsArePrefetchedOnce) {
  at(0);
  const auto key = [&](const char* name) { return (folder / name).string() + "#1920"; };
  EXPECT_EQ(media.prefetched(), (std::set<std::string>{key("s1.png"), key("s2.png")}));
  at(1);
  at(0);
  EXPECT_EQ(media.prefetched().size(), 2u);
}

TEST_F(StageSlideMediaTest, WebSlidesShowThePage) {
  test::LoopbackHttpServer server([](const test::LoopbackHttpServer::Request&) {
    test::LoopbackHttpServer::Response r;
    r.contentType = "text/html";
    r.body = "<html><body style='margin:0;background:#ff8000'></body></html>";
    return r;
  });
  // This computer and its network are out of a page's reach, by address or by name: the browser
  // draws its empty page and the server is never asked.
  const QColor orange(0xff, 0x80, 0x00);
  {
    WebSlideHost refused;
    int shots = 0;
    QObject::connect(&refused, &WebSlideHost::snapshotChanged, [&] { ++shots; });
    const std::string port = std::to_string(QUrl(QString::fromStdString(server.baseUrl())).port());
    for (const std::string& page : {server.baseUrl() + "private", "http://localhost:" + port + "/named"}) {
      SCOPED_TRACE(page);
      shots = 0;
      refused.load(page);
      ASSERT_TRUE(test::runUntil([&] { return shots >= 3; }, std::chrono::seconds(90)));
      EXPECT_NE(QColor(refused.snapshot()->pixel(960, 540)), orange);
    }
    EXPECT_TRUE(server.requests().empty());
  }
  struct LoopbackAllowed {
    LoopbackAllowed() {
      WebSlideHost::setAddressRule([](const std::string& a) { return a == "127.0.0.1" || DeckDownloader::isPublic(a); });
    }
    ~LoopbackAllowed() { WebSlideHost::setAddressRule({}); }
  } loopback;

  const std::string url = server.baseUrl() + "slide";
  in.deck->slides[4].url = url;
  in.deck->slides[5].url = url;
  StageImage snapshot;
  ASSERT_TRUE(test::runUntil(
      [&] {
        const auto content = at(4);
        const auto* w = std::get_if<StageSlideContent::Web>(&content.value);
        if (!w) return false;
        snapshot = w->snapshot;
        return snapshot && QColor(snapshot->pixel(960, 540)) == orange;
      },
      std::chrono::seconds(90)))
      << server.requests().size() << " requests";
  EXPECT_EQ(snapshot->size(), QSize(1920, 1080));
  at(5);
  at(0);
  at(4);
  ASSERT_NE(media.web(), nullptr);
  EXPECT_EQ(media.web()->loads(), 1);
  EXPECT_EQ(std::count_if(server.requests().begin(), server.requests().end(),
                          [](const auto& r) { return r.target == "/slide"; }),
            1);

  // Only web addresses load.
  for (const std::string bad : {"file:///etc/hostname", "javascript:alert(1)", ""}) {
    SCOPED_TRACE(bad);
    in.deck->slides[5].url = bad;
    EXPECT_TRUE(at(5).isNone());
  }
  WebSlideHost host;
  host.load("file:///etc/hostname");
  host.load("javascript:alert(1)");
  EXPECT_EQ(host.loads(), 0);
  media.unloadWeb();
  EXPECT_FALSE(media.web()->url());
}

}  // namespace
}  // namespace qv

// The browser source as a streaming tool loads it: Chromium at 1920 × 1080 with a transparent
// page background, on the link of the real program run unattended, and on an in-process talk
// whose presenter makes a new key.

#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>

#include "AppModelFixture.h"
#include "Stage/StageWiring.h"
#include "Shared/Stage/StageStreamKey.h"
#include "Stage/StageBridge.h"
#include "Stage/Stream/StreamModel.h"
#include "support/AppEnvironment.h"

using namespace qv;
using namespace qv::test;
using namespace std::chrono_literals;

namespace {

// One browser source page, driven by the node script.
class BrowserSource {
 public:
  // Output handlers are connected before the start, so nothing node prints is lost. waitFor goes
  // to the script as its third argument, after the page URL and the path for the screenshot.
  BrowserSource(const std::string& url, const QString& png, const QString& waitFor = "caption") {
    QObject::connect(&node, &QProcess::readyReadStandardOutput, [this] { out += node.readAllStandardOutput(); });
    QObject::connect(&node, &QProcess::readyReadStandardError, [this] { out += node.readAllStandardError(); });
    node.start(QStringLiteral(QV_NODE), {QStringLiteral(QV_TEST_SOURCE_DIR) + "/Stage/Stream/stream-browser-source.mjs",
                                         QString::fromStdString(url), png, waitFor});
  }
  // Closing node's standard input gives the script an end of input. If it hasn't ended within 20
  // seconds it is killed, so a hung browser can't hold up the tests.
  ~BrowserSource() {
    node.closeWriteChannel();
    if (!node.waitForFinished(20000)) node.kill();
  }
  // The wait also ends when node stops, so a crashed script fails at once and not after the full
  // 150 seconds. The last check then tells the two endings apart.
  bool says(const QByteArray& text, std::chrono::seconds bound = 150s) {
    return runUntil([&] { return out.contains(text) || node.state() == QProcess::NotRunning; }, bound) &&
           out.contains(text);
  }
  // Every caption the page has shown so far, in order.
  std::vector<std::string> captions() const {
    // The pattern needs the closing newline, so a caption line that has only half arrived is left
    // out until the rest is read. Repeated captions stay in the list.
    std::vector<std::string> all;
    auto it = QRegularExpression("CAPTION ([^\n]+)\n").globalMatch(QString::fromUtf8(out));
    while (it.hasNext()) all.push_back(it.next().captured(1).toStdString());
    return all;
  }
  QProcess node;
  // Standard output and error together, never cleared: says() also finds text that came before it
  // was called.
  QByteArray out;
};

// The highest alpha of four points just inside the corners. 0 therefore means that all four are
// fully transparent, while one opaque corner is enough to give 255.
int cornerAlpha(const QImage& shot) {
  int most = 0;
  for (QPoint p : {QPoint(2, 2), QPoint(shot.width() - 3, 2), QPoint(2, shot.height() - 3),
                   QPoint(shot.width() - 3, shot.height() - 3)})
    most = std::max(most, qAlpha(shot.pixel(p)));
  return most;
}

TEST(StreamBrowserTest, TheUnattendedProgramFeedsFullAndOverlayBrowserSources) {
  TempDir home;
  QProcessEnvironment env = appEnvironment(home);
  env.insert("QT_QPA_PLATFORM", "offscreen");
  env.insert("QUORVELLA_LINK", "local");
  env.insert("QUORVELLA_STREAM", "browser");
  const std::string key = "streamtestkey-0123456789_ABCDEF";
  env.insert("QUORVELLA_STAGE_KEY", QString::fromStdString(key));
  env.insert("QUORVELLA_AUDIO_FILE", QV_SAMPLE_TALK_WAV);
  env.insert("QUORVELLA_TARGETS", "es");
  AppProcess app(env, {"--autolive"});
  ASSERT_TRUE(app.says("quorvella: goLive: room created, join ")) << app.err.toStdString();
  // The newline at the end of the pattern makes sure the room name is complete, as the log may be
  // read while a line is still arriving.
  const auto m = QRegularExpression(R"(join (http://[0-9.]+:[0-9]+/m/[a-z0-9-]+)\n)").match(QString::fromUtf8(app.err));
  ASSERT_TRUE(m.hasMatch()) << app.err.toStdString();
  const std::string join = m.captured(1).toStdString();

  TempDir shots;
  // The URL is empty for a join link without a room after /m/. The match above has already proved
  // there is one, so both values can be dereferenced.
  BrowserSource full(*StageStreamKey::browserSourceURL(join, StreamMode::full, key), shots.file("full.png"));
  BrowserSource overlay(*StageStreamKey::browserSourceURL(join, StreamMode::overlay, key) + "&lang=es",
                        shots.file("overlay.png"));
  // The screenshots may be opened only once both pages have reported SAVED.
  ASSERT_TRUE(full.says("SAVED")) << full.out.toStdString() << app.err.toStdString();
  ASSERT_TRUE(overlay.says("SAVED")) << overlay.out.toStdString();

  const QImage fullShot(shots.file("full.png")), overlayShot(shots.file("overlay.png"));
  ASSERT_EQ(fullShot.size(), QSize(1920, 1080));
  ASSERT_EQ(overlayShot.size(), QSize(1920, 1080));
  EXPECT_EQ(qAlpha(fullShot.pixel(2, 2)), 255);
  EXPECT_EQ(cornerAlpha(overlayShot), 0);

  EXPECT_FALSE(full.captions().empty());
  // A line shows in the source language until its translation is in; on a busy machine that can
  // be the first line the overlay shows, so the talk goes on until a Spanish line shows.
  const auto spanishLine = [&] {
    // An overlay line that the full page has not shown counts as translated. Both lists are read
    // afresh on each poll, because both pages go on receiving captions.
    const std::vector<std::string> english = full.captions();
    for (const std::string& line : overlay.captions())
      if (std::find(english.begin(), english.end(), line) == english.end()) return true;
    return false;
  };
  EXPECT_TRUE(runUntil(spanishLine, 150s)) << "the overlay asked for Spanish; it showed:\n"
                                          << overlay.out.toStdString() << "\nthe full page:\n"
                                          << full.out.toStdString();
}

class StreamKeyPageTest : public AppModelTest {
 protected:
  // The stage factory is shared by the whole process. TearDown empties it again, so no later test
  // inherits this one.
  void SetUp() override { StageWiring::setStageFactory(&StageBridge::make); }
  void TearDown() override { StageWiring::setStageFactory({}); }
};

TEST_F(StreamKeyPageTest, ANewKeyBringsThePagesKeyChangedLine) {
  webAppDir = std::nullopt;
  auto model = makeModel();
  localTalk(*model, "key-talk");
  StreamModel::Options o;
  o.defaults = &defaults;
  StreamModel stream(*model, {{"QUORVELLA_TEST", "1"}}, o);
  StreamModel::Settings on;
  on.browser = true;
  stream.setSettings(on);
  // The browser setting is on before the talk goes live, and one tick is run by hand before the
  // URL is read.
  goLive(*model);
  stream.tick();
  ASSERT_TRUE(stream.browserURL());
  TempDir shots;
  BrowserSource page(*stream.browserURL(), shots.file("page.png"), "documents");
  ASSERT_TRUE(page.says("SAVED")) << page.out.toStdString();
  // The page stays open on the URL with the old key, so the status line has to reach it there,
  // without a reload.
  stream.newKey();
  ASSERT_TRUE(page.says("STATUS The stage key changed. Copy the new URL from Quorvella \u2192 Stream.", 60s))
      << page.out.toStdString();
}

}  // namespace

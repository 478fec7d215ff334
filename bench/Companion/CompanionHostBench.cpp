// The companion host's main-thread cost during a talk: the model live on the in-process relay
// with 40 questions and a 60-slide deck of 1920 x 1080 frame images, and 8 phones in the display
// role on the local link. Measured on the main thread (wall time of the call, all synchronous):
//   - a tick with nothing changed (state compared, no mirror);
//   - a slide change: the tick after a step, which builds the mirror (two pictures), sends it to
//     the 8 phones and broadcasts the state; cold (thumbnail cache empty) and warm (cached);
//   - the peer: ImageMagick's `convert -resize 640x640 -quality 60` making the same thumbnails
//     in the same run (a process per file, as a tool would be used).
// Run: build/release/bench/Companion/companion_host_bench [slides, default 60]

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QProcess>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

#include "App/AppModel.h"
#include "BenchModel.h"
#include "Companion/CompanionHost.h"
#include "Companion/CompanionParity.h"
#include "Companion/CompanionThumbs.h"
#include "Platform/Defaults/UserDefaults.h"
#include "Shared/Companion/CompanionCodec.h"
#include "Shared/Companion/CompanionMessages.h"
#include "Shared/Companion/CompanionTransport.h"
#include "Shared/RelayMessage.h"
#include "Slides/DeckModel.h"
#include "UiBench.h"
#include "support/EventLoop.h"
#include "support/RunTask.h"
#include "support/TempDir.h"

using namespace qv;
using bench::percentile;
using namespace qv::companion;

namespace {

double mean(const std::vector<double>& v) {
  double s = 0;
  for (double x : v) s += x;
  return v.empty() ? 0 : s / double(v.size());
}

void row(const char* what, const std::vector<double>& ms) {
  std::printf("%-34s %8zu %10.3f %10.3f %10.3f\n", what, ms.size(), mean(ms), percentile(ms, 0.5), percentile(ms, 0.95));
}

// A frame image with some detail, so the JPEG coder has real work.
void writeFrame(const QString& path, int n) {
  QImage image(1920, 1080, QImage::Format_RGB32);
  QPainter p(&image);
  QLinearGradient g(0, 0, 1920, 1080);
  g.setColorAt(0, QColor::fromHsv((n * 37) % 360, 160, 220));
  g.setColorAt(1, QColor::fromHsv((n * 37 + 120) % 360, 200, 90));
  p.fillRect(image.rect(), g);
  p.setPen(Qt::white);
  QFont f("DejaVu Sans", 64);
  p.setFont(f);
  p.drawText(QRect(120, 120, 1680, 300), Qt::AlignLeft, QString("Slide %1: results so far").arg(n + 1));
  f.setPointSize(32);
  p.setFont(f);
  for (int i = 0; i < 6; ++i)
    p.drawText(QRect(160, 460 + i * 90, 1600, 80), Qt::AlignLeft, QString("\u2022 Point %1 of slide %2, with a few words").arg(i + 1).arg(n + 1));
  p.end();
  image.save(path);
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const int slides = argc > 1 ? std::max(2, std::atoi(argv[1])) : 60;
  test::TempDir dir;
  bench::useHome(dir.path());
  UserDefaults defaults = UserDefaults::atPath(dir.file("defaults.json"));
  std::map<std::string, std::string> secrets;
  AppModel::Options options = bench::benchModelOptions("quorvella", defaults, secrets);
  options.accountKey = nullptr;
  options.environment->insert({{"QUORVELLA_COMPANION_CODE", "123456"}, {"QUORVELLA_COMPANION_PORT", "0"},
                              {"QUORVELLA_COMPANION_PANEL", "0"}, {"QUORVELLA_COMPANION_RELAY", "0"}});
  AppModel model(std::move(options));
  model.updateConfig([](Config& c) { bench::setBenchTalk(c, {.slug = "bench", .title = "Benchmark talk"}); });
  CompanionPictures::install(model);

  // The deck: frame images in its folder.
  const std::filesystem::path folder = dir.pathStd() + "/deck";
  std::filesystem::create_directories(folder / "frames");
  SlideDeck deck;
  std::vector<QString> files;
  for (int i = 0; i < slides; ++i) {
    const std::string rel = "frames/" + std::to_string(i) + ".png";
    writeFrame(QString::fromStdString((folder / rel).string()), i);
    files.push_back(QString::fromStdString((folder / rel).string()));
    Slide s;
    s.title = "Slide " + std::to_string(i + 1);
    s.notes = "Notes for slide " + std::to_string(i + 1);
    s.frames.push_back(FrameRef{rel, 1920, 1080});
    deck.slides.push_back(s);
  }
  model.deck().set(deck, folder);

  test::runTask(model.goLive());
  CompanionHost& host = model.companions();
  if (!model.isLive() || !host.running()) {
    std::fprintf(stderr, "could not go live: %s\n", model.lastError().value_or("?").c_str());
    return 1;
  }
  for (int i = 0; i < 40; ++i) {
    model.handle(RelayMessage{RelayMessage::QuestionNew{bench::benchQuestion(i, "about the results on the slides?", 7)}});
  }

  // Eight display phones; every message they get is counted.
  std::vector<std::shared_ptr<LocalCompanionChannel>> phones;
  std::size_t received = 0;
  for (int i = 0; i < 8; ++i) {
    auto link = LocalCompanionChannel::connectTo("127.0.0.1", *host.port(), "123456");
    link->onText = [&](const std::string&) { ++received; };
    link->start();
    phones.push_back(link);
  }
  test::runUntil([&] { return std::all_of(phones.begin(), phones.end(), [](auto& l) { return l->isReady(); }); },
                 std::chrono::seconds(60));
  for (int i = 0; i < 8; ++i)
    phones[std::size_t(i)]->send(PhoneMessage{PhoneMessage::Hello{
        "phone-" + std::to_string(i), "Phone " + std::to_string(i), "Bench", {CompanionRole::display, CompanionRole::timer}, 1}});
  test::runUntil([&] { return host.phones().size() == 8; }, std::chrono::seconds(60));
  test::runUntil([&] { return received >= 8 * 3; }, std::chrono::seconds(60));

  QElapsedTimer clock;
  auto timeTick = [&] {
    clock.start();
    host.tick();
    return double(clock.nsecsElapsed()) / 1e6;
  };
  auto settle = [&] { QCoreApplication::processEvents(QEventLoop::AllEvents, 20); };

  // Ticks with nothing changed (the 5 s refresh kept out by ticking well within it).
  std::vector<double> idle;
  for (int i = 0; i < 400; ++i) {
    idle.push_back(timeTick());
    if (i % 20 == 0) settle();
  }

  // Slide changes, cold then warm: each step's tick builds and sends the mirror.
  auto pass = [&](bool cold) {
    std::vector<double> ms;
    if (cold) CompanionThumbs::shared().clear();
    model.deck().go(0);
    host.tick();
    settle();
    for (int i = 1; i < slides; ++i) {
      model.deck().go(i);
      ms.push_back(timeTick());
      settle();
    }
    return ms;
  };
  const std::vector<double> cold = pass(true);
  const std::vector<double> warm = pass(false);

  // Where a warm step goes: building the mirror from cached pictures, and coding it once.
  std::vector<double> build, code;
  for (int i = 0; i + 1 < slides; ++i) {
    model.deck().go(i);
    clock.start();
    const auto mirror = CompanionParity::slideMirror(model, host.slidePicture);
    build.push_back(double(clock.nsecsElapsed()) / 1e6);
    clock.start();
    const std::string text = CompanionCodec::encode(HostMessage{HostMessage::Slides{mirror}});
    code.push_back(double(clock.nsecsElapsed()) / 1e6);
  }

  // The peer, on the same files in the same run.
  std::vector<double> peer;
  const QString convert = QStringLiteral("/usr/bin/convert");
  if (QFile::exists(convert)) {
    for (int i = 0; i < slides; ++i) {
      QProcess p;
      clock.start();
      p.start(convert, {files[std::size_t(i)], "-resize", "640x640", "-quality", "60", dir.file(QString("peer-%1.jpg").arg(i))});
      p.waitForFinished(60'000);
      if (p.exitCode() == 0) peer.push_back(double(clock.nsecsElapsed()) / 1e6);
    }
  }
  // Our own thumbnail alone (what a cold step does twice at most, the next slide's already made).
  std::vector<double> ours;
  for (int i = 0; i < slides; ++i) {
    clock.start();
    CompanionThumbs::make(files[std::size_t(i)].toStdString(), 640, 0.6);
    ours.push_back(double(clock.nsecsElapsed()) / 1e6);
  }

  std::printf("%-34s %8s %10s %10s %10s\n", "main thread, ms", "n", "mean", "p50", "p95");
  row("tick, nothing changed", idle);
  row("slide change, cold cache", cold);
  row("slide change, warm cache", warm);
  row("  of which: mirror built, warm", build);
  row("  of which: mirror coded (once)", code);
  row("one thumbnail (CompanionThumbs)", ours);
  if (peer.empty())
    std::printf("peer: /usr/bin/convert (imagemagick) is not installed\n");
  else
    row("peer: convert -resize 640x640", peer);
  std::size_t connected = 0;
  for (const auto& p : host.phones()) connected += p.connected ? 1 : 0;
  std::printf("messages to phones: %zu; phones connected: %zu\n", received, connected);
  host.stop();
  return 0;
}

// The Control room's cost during a talk. The overlay grid of the page is up (program as overlay
// windows) in one style; the model is live on the in-process relay and gets, each second, ten
// caption partials (every third one final) translated by Apertium into three languages, a like
// on one of 500 questions and a change of the attendee count. Measured over a run:
//   - main-thread CPU time per second of run (the thread's own clock), with the page and, as the
//     peer in the same process, with the model alone (no page);
//   - for each partial, the delay from handing it to the model to the captions monitor's next
//     paint, p50 and p99.
// Run: build/release/bench/ControlRoom/control_room_bench [seconds per run, default 10] [one style]

#include <QApplication>
#include <QBoxLayout>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

#include "App/AppModel.h"
#include "BenchModel.h"
#include "Captions/CaptionPipeline.h"
#include "ControlRoom/CaptionsMonitor.h"
#include "ControlRoom/LivePage.h"
#include "Platform/Translation/ApertiumTranslation.h"
#include "Shared/RelayMessage.h"
#include "Shared/Speech/TranscriptEvent.h"
#include "UI/Style/StyleEnv.h"
#include "UI/ViewModelEnv.h"
#include "support/EventLoop.h"
#include "support/RunTask.h"

using namespace qv;

namespace {

const std::vector<std::string> kWords = {"tonight", "we",      "look",   "at",    "live",   "captions", "that",
                                         "reach",   "every",   "phone",  "in",    "the",    "room",     "and",
                                         "translate", "them",  "on",     "this",  "computer", "quickly"};

// Paints of the captions monitor, timed from the newest partial handed to the model.
class PaintProbe : public QObject {
 public:
  QElapsedTimer clock;
  std::optional<qint64> pendingSince;
  std::vector<double> delaysMs;

 protected:
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Paint && pendingSince) {
      delaysMs.push_back(double(clock.nsecsElapsed() - *pendingSince) / 1e6);
      pendingSince.reset();
    }
    return false;
  }
};

struct Figures {
  double cpuMsPerSecond = 0;
  double p50 = 0, p99 = 0;
  std::size_t paints = 0;
};

Figures run(AppModel& model, QWidget* page, double seconds) {
  PaintProbe probe;
  probe.clock.start();
  if (page) {
    for (QWidget* w : page->findChildren<QWidget*>())
      if (dynamic_cast<control::CaptionsMonitor*>(w)) w->installEventFilter(&probe);
  }
  int tick = 0;
  std::int64_t attendees = 40;
  const auto questions = model.questions();
  QTimer partials;
  partials.setInterval(100);
  QObject::connect(&partials, &QTimer::timeout, [&] {
    ++tick;
    std::string text;
    const int n = 4 + tick % 8;
    for (int i = 0; i < n; ++i) text += (i ? " " : "") + kWords[std::size_t(tick + i) % kWords.size()];
    probe.pendingSince = probe.clock.nsecsElapsed();
    if (tick % 3 == 0)
      model.captions().onTranscript(TranscriptEvent::makeFinal(text));
    else
      model.captions().onTranscript(TranscriptEvent::makeVolatile(text));
    if (tick % 10 == 0) {
      QuestionFull q = questions[std::size_t(tick / 10) % questions.size()];
      q.likes += tick;
      model.handle(RelayMessage{RelayMessage::QuestionState{q}});
      model.handle(RelayMessage{RelayMessage::Stats{++attendees, {{"en", attendees / 2}, {"es", attendees / 4},
                                                                  {"ca", attendees / 8}, {"fr", attendees / 8}}}});
    }
  });
  const double cpu0 = bench::threadCpuMs();
  QElapsedTimer wall;
  wall.start();
  partials.start();
  // The event loop sleeps between events, as the application's does.
  QEventLoop loop;
  QTimer::singleShot(int(seconds * 1000), &loop, &QEventLoop::quit);
  loop.exec();
  partials.stop();
  const double cpuMs = bench::threadCpuMs() - cpu0;
  Figures f;
  f.cpuMsPerSecond = cpuMs / (double(wall.elapsed()) / 1000);
  f.p50 = bench::percentile(probe.delaysMs, 0.5);
  f.p99 = bench::percentile(probe.delaysMs, 0.99);
  f.paints = probe.delaysMs.size();
  return f;
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const double seconds = argc > 1 ? std::atof(argv[1]) : 10;
  bench::BenchHome home;
  AppModel::Options options = home.modelOptions("quorvella");
  options.accountKey = nullptr;
  options.translation = std::make_shared<ApertiumTranslation>();
  AppModel model(std::move(options));
  model.updateConfig([](Config& c) {
    bench::setBenchTalk(c, {.slug = "bench", .title = "Benchmark talk", .presenterName = "Pat",
                            .targetLangs = std::vector<std::string>{"es", "ca", "fr"}});
    c.goLive.overlay = true;
  });
  test::runUntil([&] { return model.appleLangs().count("es") > 0; }, std::chrono::seconds(30));
  test::runTask(model.goLive());
  test::runUntil([&] { return model.relayState() == RelayClient::State::connected; }, std::chrono::seconds(30));
  if (!model.isLive()) {
    std::fprintf(stderr, "could not go live: %s\n", model.lastError().value_or("?").c_str());
    return 1;
  }
  for (int i = 0; i < 500; ++i) {
    model.handle(RelayMessage{RelayMessage::QuestionNew{bench::benchQuestion(i, "about live captions and translation?", 17)}});
  }

  std::printf("%-10s %14s %14s %10s %10s %8s\n", "run", "model ms/s", "page ms/s", "p50 ms", "p99 ms", "paints");
  const std::string only = argc > 2 ? argv[2] : "";
  for (auto id : style::allStyleIDs) {
    if (!only.empty() && only != style::rawValue(id)) continue;
    // The peer: the same load on the model alone, with no page up.
    const Figures peer = run(model, nullptr, seconds);
    QWidget window;
    window.setAttribute(Qt::WA_DontShowOnScreen);
    setViewModel(&window, &model);
    style::setAppStyle(&window, style::AppStyle::forID(id));
    auto* box = new QVBoxLayout(&window);
    box->setContentsMargins(0, 0, 0, 0);
    auto* page = new control::LivePage(true);
    box->addWidget(page);
    window.resize(1280, 800);
    window.show();
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
    const Figures f = run(model, page, seconds);
    std::printf("%-10s %14.1f %14.1f %10.1f %10.1f %8zu\n", std::string(style::rawValue(id)).c_str(),
                peer.cpuMsPerSecond, f.cpuMsPerSecond, f.p50, f.p99, f.paints);
  }
  test::runTask(model.endSession(false));
  return 0;
}

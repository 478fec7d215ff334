// The longest main-thread stall of a whole talk: the application model with the Control room on
// screen (the control desk comes up at go-live), the spoken sample talk as the microphone, the
// sample deck, real Apertium translation into Spanish and Catalan, a Spanish phone on a real
// socket, a poll it votes in, a recording of the program, slides stepped, then End session and the
// recap's presenter export. The program's projector window shows the frames the stage's render
// thread draws for it, as on stage.
// A 1 ms timer on the main thread measures every gap (StallProbe.h), attributed to the step that
// was running, beside the projector window's frames in that step, the longest gap between two
// of them and the control desk's program preview frames. Load: spinning processes on the same
// cores. At the end, the CPU time each of the process's threads (by name, policy and nice) took
// during Go live and from the recording's start to its stop.
//
// Run: live_stall_bench [--cores 3,4] [--load 4] [--talk 20] [--projector display]
//   --cores:     the cores the whole run (and its load) is pinned to; default: as started
//   --load:      spinning processes beside it on those cores; default 4 (two per core)
//   --talk:      seconds of talk between the steps; default 20
//   --projector: display (full screen on a second 1920 x 1080 display, the default), window (the
//                rehearsal window beside the Control room on one display) or none (no window)

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>
#include <QWebSocket>

#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "App/AppModel.h"
#include "BenchModel.h"
#include "ControlRoom/LivePage.h"
#include "Polls/PollWiring.h"
#include "Slides/DeckWiring.h"
#include "Stage/StageWiring.h"
#include "Platform/Defaults/UserDefaults.h"
#include "Platform/Translation/ApertiumTranslation.h"
#include "Slides/DeckIngest.h"
#include "Recap/PresenterExport.h"
#include "Recap/RecapModel.h"
#include "Shared/EventStore.h"
#include "Shared/PollModel.h"
#include "Slides/DeckServices.h"
#include "Slides/PresentationLoader.h"
#include "Slides/SampleDeck.h"
#include "Stage/StageBridge.h"
#include "Stage/StageCanvas.h"
#include "Stage/StageController.h"
#include "StallProbe.h"
#include "StallSteps.h"
#include "ThreadTable.h"
#include "UI/Main/ControlDesk.h"
#include "UI/Main/DeskRegistration.h"
#include "UI/Style/StyleEnv.h"
#include "UI/ViewModelEnv.h"
#include "UiBench.h"

using namespace qv;
using namespace std::chrono_literals;

namespace {

// Runs the event loop until the condition holds or the time is up.
bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  QElapsedTimer t;
  t.start();
  while (!done()) {
    if (t.elapsed() > limit.count()) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
  }
  return true;
}

void runFor(std::chrono::milliseconds d) { runUntil([] { return false; }, d); }

using bench::ProjectorFrames;

template <class T>
void await(QCoro::Task<T> task) {
  bool done = false;
  auto wrap = [&](QCoro::Task<T> t) -> QCoro::Task<void> {
    co_await std::move(t);
    done = true;
  };
  auto w = wrap(std::move(task));
  runUntil([&] { return done; }, 300s);
}

// The gaps of the 1 ms timer, each charged to the step that was running.
struct Steps {
  bench::StallProbe probe;
  std::string current;
  std::vector<std::string> order;
  std::map<std::string, double> worst;
  std::map<std::string, double> worstCpu;
  std::map<std::string, double> seconds;
  std::map<std::string, std::int64_t> paints;
  std::map<std::string, double> paintGap;
  std::map<std::string, std::int64_t> previews;
  std::map<std::string, bench::ThreadSnapshot> threadsAt;  // as each step began
  std::function<std::int64_t()> previewFrames;            // the desk's program preview so far
  std::int64_t previewsBefore = 0;
  QElapsedTimer clock;
  ProjectorFrames watch{probe.clock};
  qint64 since = 0;
  void begin(const std::string& name) {
    // A tick held back by the step that just ended is charged to it.
    QCoreApplication::processEvents();
    close();
    current = name;
    if (std::find(order.begin(), order.end(), name) == order.end()) order.push_back(name);
    probe.worst = 0;
    probe.worstCpu = 0;
    watch.reset();
    threadsAt[name] = bench::threadSnapshot();
    previewsBefore = previewFrames ? previewFrames() : 0;
    since = clock.elapsed();
    std::fprintf(stderr, "live_stall_bench: %s\n", name.c_str());
  }
  void close() {
    QCoreApplication::processEvents();
    if (current.empty()) return;
    if (probe.worst >= worst[current]) {
      worst[current] = probe.worst;
      worstCpu[current] = probe.worstCpu;
      // On the monotonic clock (as perf record -k CLOCK_MONOTONIC stamps samples), to look up
      // what the main thread ran in it.
      const double end = double(probe.clock.msecsSinceReference()) / 1e3 + double(probe.worstEnd) / 1e9;
      std::fprintf(stderr, "live_stall_bench: %s: longest stall %.1f ms, monotonic %.3f to %.3f\n", current.c_str(),
                   probe.worst, end - probe.worst / 1e3, end);
    }
    seconds[current] += double(clock.elapsed() - since) / 1000;
    paints[current] += watch.frames;
    paintGap[current] = std::max(paintGap[current], watch.worstGap);
    // The desk goes at End session: a count that fell is the new desk's (none).
    const std::int64_t now = previewFrames ? previewFrames() : 0;
    previews[current] += now >= previewsBefore ? now - previewsBefore : now;
  }
};

}  // namespace

int main(int argc, char** argv) {
  std::string cores;
  int load = 4;
  int talk = 20;
  std::string projector = "display";
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string a = argv[i];
    if (a == "--cores") cores = argv[i + 1];
    if (a == "--load") load = std::atoi(argv[i + 1]);
    if (a == "--talk") talk = std::max(5, std::atoi(argv[i + 1]));
    if (a == "--projector") projector = argv[i + 1];
  }
  if (projector != "display" && projector != "window" && projector != "none") {
    std::fprintf(stderr, "--projector: display, window or none\n");
    return 2;
  }
  if (!bench::pinToCores(cores)) return 1;
  const std::vector<pid_t> spinners = bench::spinLoad(load);

  QTemporaryDir dir;
  // The presenter's display and, for the program, a projector.
  const QString screens = dir.filePath("screens.json");
  {
    QFile file(screens);
    if (!file.open(QIODevice::WriteOnly)) return 1;
    file.write(projector == "display"
                   ? R"({"screens": [{"name": "Built-in", "x": 0, "y": 0, "width": 1440, "height": 900, "logicalDpi": 96, "dpr": 1},
 {"name": "Projector", "x": 1440, "y": 0, "width": 1920, "height": 1080, "logicalDpi": 96, "dpr": 1}]})"
                   : R"({"screens": [{"name": "Built-in", "x": 0, "y": 0, "width": 1440, "height": 900, "logicalDpi": 96, "dpr": 1}]})");
  }
  qputenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + screens).toUtf8());
  QApplication app(argc, argv);
  bench::useHome(dir);
  qputenv("QUORVELLA_AUDIO_FILE", QV_SAMPLE_TALK_WAV);
  const QString exports = dir.filePath("exports");

  StageCanvas::install();
  // Headless: no projector window. Otherwise it opens on the offscreen platform as on stage.
  StageController::headless = projector == "none";
  RecapModel::setDefaultPresenterExport(
      [](std::shared_ptr<Session> session, std::string folder, bool attendeePages) -> QCoro::Task<> {
        EventStore* store = session ? session->store() : nullptr;
        co_await PresenterExport::write(std::move(session), store, std::move(folder), systemNow(), attendeePages);
      });
  bench::installDeckAndStage();

  UserDefaults defaults = UserDefaults::atPath(dir.filePath("defaults.json"));
  std::map<std::string, std::string> secrets;
  AppModel::Options options = bench::benchModelOptions("live_stall_bench", defaults, secrets);
  options.environment = Environment{{"QUORVELLA_TEST", "1"},
                                    {"QUORVELLA_RECAP_ENGINE", "extractive"},
                                    {"QUORVELLA_EXPORT_DIR", exports.toStdString()}};
  options.translation = std::make_shared<ApertiumTranslation>();
  AppModel model(std::move(options));
  model.updateConfig([](Config& c) {
    bench::setBenchTalk(c, {.slug = "stall-bench", .title = "Cities that keep moving", .presenterName = "Pat",
                            .targetLangs = std::vector<std::string>{"es", "ca"}});
  });
  if (auto made = SampleDeck::make(dir.filePath("deck").toStdString(), &importDeckFile)) {
    model.deck().set(made->deck, made->folder);
  } else {
    std::fprintf(stderr, "the sample deck could not be imported\n");
    return 1;
  }
  runUntil([&] { return model.appleLangs().count("es") > 0; }, 60s);

  // The Control room as the main window shows it: the go-live bar, then the desk.
  QWidget window;
  window.setAttribute(Qt::WA_DontShowOnScreen);
  setViewModel(&window, &model);
  auto* box = new QVBoxLayout(&window);
  box->setContentsMargins(0, 0, 0, 0);
  box->addWidget(new control::LivePage(false));
  window.resize(1320, 880);
  window.show();
  runFor(500ms);

  Steps steps;
  steps.previewFrames = [&window] {
    std::int64_t n = 0;
    // The preview has no meta-object of its own: findChildren would match every styled widget.
    for (QWidget* w : window.findChildren<QWidget*>())
      if (const auto* preview = dynamic_cast<const desk::ProgramPreview*>(w)) n += preview->renders();
    return n;
  };
  steps.clock.start();
  steps.probe.start();
  app.installEventFilter(&steps.watch);
  QElapsedTimer total;
  total.start();

  steps.begin("go live");
  await(model.goLive());
  if (!model.isLive()) {
    std::fprintf(stderr, "could not go live: %s\n", model.lastError().value_or("?").c_str());
    return 1;
  }
  runUntil([&] { return model.relayState() == RelayClient::State::connected && model.isTranscribing(); }, 60s);

  steps.begin("phone joins");
  QWebSocket phone;
  std::vector<QJsonObject> frames;
  QObject::connect(&phone, &QWebSocket::textMessageReceived,
                   [&](const QString& t) { frames.push_back(QJsonDocument::fromJson(t.toUtf8()).object()); });
  phone.open(QUrl(QString("ws://127.0.0.1:%1/ws?v=2&room=%2&uid=maria-0001&secret=secret-of-maria-0001-0123456789")
                      .arg(*model.hostedPort())
                      .arg(QString::fromStdString(model.room()->slug))));
  runUntil([&] { return phone.state() == QAbstractSocket::ConnectedState; }, 30s);
  phone.sendTextMessage(R"({"type":"profile.update","profile":{"name":"María","lang":"es"}})");

  steps.begin("talk");
  runFor(std::chrono::seconds(talk / 2));

  steps.begin("start recording");
  auto* bridge = dynamic_cast<StageBridge*>(model.stage());
  const std::filesystem::path movie = dir.filePath("talk.mp4").toStdString();
  if (bridge) bridge->controller().startRecording(movie);
  steps.begin("talk, recording");
  runFor(std::chrono::seconds(talk / 2));

  steps.begin("open poll");
  model.pollWiring().openPoll(PollDraft::quick("Is the demo clear?", {}));
  runUntil([&] { return model.polls().active().has_value(); }, 60s);
  steps.begin("poll");
  if (model.polls().active())
    phone.sendTextMessage(QString::fromStdString(R"({"type":"poll.vote","id":")" + model.polls().active()->id +
                                                 R"(","choice":["o1"]})"));
  for (int i = 0; i < 4; ++i) {
    if (model.stage()) model.stage()->step(1);
    runFor(std::chrono::milliseconds(talk * 1000 / 8));
  }
  if (model.polls().active())
    model.polls().send(PresenterMessage{PresenterMessage::PollClose{model.polls().active()->id}});
  runFor(std::chrono::seconds(talk / 4));

  steps.begin("stop recording");
  std::int64_t recorded = 0;
  if (bridge) {
    // Nothing waits for the stop: the step lasts while the file is finished beside the talk.
    bool saved = false;
    auto finish = [&]() -> QCoro::Task<void> {
      if (auto r = co_await bridge->controller().stopRecording()) recorded = r->frames;
      saved = true;
    };
    auto task = finish();
    runUntil([&] { return saved; }, 300s);
  }
  steps.begin("talk, after recording");
  runFor(std::chrono::seconds(talk / 4));

  steps.begin("end session");
  await(model.endSession(false));
  steps.begin("recap and export");
  const bool exported = runUntil(
      [&] {
        const QStringList folders = QDir(exports).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        return !folders.isEmpty() && QFile::exists(exports + "/" + folders[0] + "/session.pdf");
      },
      180s);
  steps.close();
  steps.probe.stop();

  int spanish = 0;
  for (const auto& f : frames) {
    const QJsonObject s = f["segment"].toObject();
    if (f["type"] == "segment" && s["final"].toBool() && s["text"] != s["source"]) ++spanish;
  }
  bench::stopLoad(spinners);

  std::printf("cores %s, %d spinning processes beside it, projector %s, %.1f s from Go live to the export\n",
              cores.empty() ? "(as started)" : cores.c_str(), load, projector.c_str(),
              double(total.elapsed()) / 1000);
  std::printf("%-24s %8s %17s %22s %17s %21s %15s\n", "step", "seconds", "longest stall ms", "main-thread CPU in it",
              "projector frames", "longest frame gap ms", "preview frames");
  double worst = 0;
  for (const auto& name : steps.order) {
    std::printf("%-24s %8.1f %17.1f %19.1f ms %17lld %21.1f %15lld\n", name.c_str(), steps.seconds[name],
                steps.worst[name], steps.worstCpu[name], static_cast<long long>(steps.paints[name]),
                steps.paintGap[name], static_cast<long long>(steps.previews[name]));
    worst = std::max(worst, steps.worst[name]);
  }
  double worstMine = 0;
  for (const auto& [name, ms] : steps.worst)
    if (name != "stop recording") worstMine = std::max(worstMine, ms);
  std::printf("longest main-thread stall: %.1f ms (%.1f ms outside Stop recording)\n", worst, worstMine);
  std::printf("spanish finals on the phone: %d; recorded frames: %lld; export written: %s\n", spanish,
              static_cast<long long>(recorded), exported ? "yes" : "no");
  const int mainTid = int(gettid());
  bench::printThreadCpu("go live", steps.threadsAt["go live"], steps.threadsAt["phone joins"], mainTid);
  bench::printThreadCpu("from the recording's start to its stop", steps.threadsAt["start recording"],
                        steps.threadsAt["stop recording"], mainTid);
  return exported ? 0 : 1;
}

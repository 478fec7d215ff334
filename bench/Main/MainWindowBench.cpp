// Page switches in the main window, live with 1,000 questions: the time from Ctrl+1 … Ctrl+4 (and
// back to the Control room) to the new page's first paint, as the window rebuilds a page on each
// switch; the peer, in the same run, keeps the same pages built in a QStackedWidget and only
// raises one. Then a like: from the model taking the new count to the repaint of the inspector
// showing that question.
//
// Run: QT_QPA_PLATFORM=offscreen main_window_bench [rounds, default 20]

#include <QApplication>
#include <QElapsedTimer>
#include <QLayout>
#include <QMainWindow>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <vector>

#include "App/AppModel.h"
#include "App/Workspace.h"
#include "BenchModel.h"
#include "ControlRoom/ControlRoomRegistration.h"
#include "Platform/Defaults/UserDefaults.h"
#include "Shared/RelayMessage.h"
#include "UI/App/AppCommands.h"
#include "UI/App/AppScenes.h"
#include "UI/Main/MainWindowView.h"
#include "UI/Style/AppearanceSettings.h"
#include "UI/ViewModelEnv.h"
#include "UiBench.h"

using namespace qv;
using bench::PaintWatch;
using bench::percentile;
using bench::runUntil;

namespace {

// Matches a widget whose object name starts with the prefix.
std::function<bool(const QObject*)> namePrefix(QString prefix) {
  return [prefix = std::move(prefix)](const QObject* o) { return o->objectName().startsWith(prefix); };
}

QuestionFull question(int i) {
  QuestionFull q;
  q.id = "q" + std::to_string(i);
  q.author = Author{"uid-" + std::to_string(i), "Guest " + std::to_string(i), "fox", "#336699", std::string("en")};
  q.original = "Question number " + std::to_string(i) + ": how does the city keep its buses on time in winter?";
  q.originalLang = "en";
  q.likes = i % 17;
  q.createdAt = 1.7e12 + i * 1000.0;
  return q;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const int rounds = argc > 1 ? std::max(3, std::atoi(argv[1])) : 20;
  QTemporaryDir dir;
  bench::useHome(dir);
  UserDefaults defaults = UserDefaults::atPath(dir.filePath("defaults.json"));
  bench::markOnboarded();

  std::map<std::string, std::string> secrets;
  AppModel::Options options = bench::benchModelOptions("main_window_bench", defaults, secrets);
  AppModel model(std::move(options));
  model.updateConfig([](Config& c) {
    bench::setBenchTalk(c, {.slug = "window-bench", .presenterName = "Pat", .targetLangs = std::vector<std::string>{}});
  });

  Workspace workspace(true);
  AppScenes* scenesSoFar = nullptr;
  control::registerControlRoom(workspace, [&scenesSoFar] {
    return scenesSoFar ? scenesSoFar->commands().hooks() : AppCommandsHooks{};
  });
  AppScenes scenes(model, workspace);
  scenesSoFar = &scenes;
  scenes.presentAtLaunch();
  QWidget* window = scenes.mainWindow();
  window->resize(1600, 1000);
  window->show();

  model.goLive();
  if (!runUntil([&] { return model.relayState() == RelayClient::State::connected; }, std::chrono::seconds(20))) {
    std::fprintf(stderr, "not live: %s\n", model.lastError().value_or("no error").c_str());
    return 1;
  }
  // Each question arrives on its own turn of the loop, as from the socket.
  for (int i = 0; i < 1000; ++i) {
    model.handle(RelayMessage{RelayMessage::QuestionNew{question(i)}});
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  runUntil([] { return false; }, std::chrono::milliseconds(500));

  PaintWatch watch;
  app.installEventFilter(&watch);
  const std::vector<std::pair<Qt::Key, Destination>> keys = {
      {Qt::Key_1, Destination::live}, {Qt::Key_2, Destination::talk}, {Qt::Key_3, Destination::shows},
      {Qt::Key_4, Destination::talks}, {Qt::Key_1, Destination::live}};

  // The window: each shortcut rebuilds the page it routes to.
  std::map<std::string, std::vector<double>> ours;
  for (int r = 0; r < rounds; ++r) {
    for (const auto& [key, destination] : keys) {
      workspace.setSelection(destination == Destination::live ? Destination::talks : Destination::live);
      runUntil([] { return false; }, std::chrono::milliseconds(30));
      watch.arm(namePrefix(QString::fromStdString("page." + std::string(toString(destination)))));
      QTest::keyClick(window, key, Qt::ControlModifier);
      if (!runUntil([&] { return watch.painted(); }, std::chrono::seconds(5))) {
        std::fprintf(stderr, "no paint after Ctrl+%c (page %s)\n", static_cast<char>(key),
                     std::string(toString(destination)).c_str());
        return 1;
      }
      ours[std::string(toString(destination))].push_back(watch.ms());
    }
  }

  // The peer: the same pages, built once, raised in a stack in a window of the same size.
  QWidget peerWindow;
  peerWindow.resize(1600, 1000);
  setViewModel(&peerWindow, &model);
  auto* stack = new QStackedWidget(&peerWindow);
  stack->setGeometry(232, 0, 1600 - 232 - 300, 1000);
  std::map<std::string, int> index;
  for (const auto& [key, destination] : keys) {
    const std::string id(toString(destination));
    if (index.count(id)) continue;
    QWidget* page = mainwin::makePage(destination, model, true);
    page->setObjectName(QString::fromStdString("peer." + id));
    index[id] = stack->addWidget(page);
  }
  peerWindow.show();
  runUntil([] { return false; }, std::chrono::milliseconds(300));
  std::map<std::string, std::vector<double>> peer;
  for (int r = 0; r < rounds; ++r) {
    for (const auto& [key, destination] : keys) {
      const std::string id(toString(destination));
      stack->setCurrentIndex(index[id] == 0 ? 1 : 0);
      runUntil([] { return false; }, std::chrono::milliseconds(30));
      watch.arm(namePrefix(QString::fromStdString("peer." + id)));
      stack->setCurrentIndex(index[id]);
      if (!runUntil([&] { return watch.painted(); }, std::chrono::seconds(5))) {
        std::fprintf(stderr, "the peer painted nothing for %s\n", id.c_str());
        return 1;
      }
      peer[id].push_back(watch.ms());
    }
  }
  peerWindow.hide();

  // A like: the model takes a new count for the question the inspector shows.
  workspace.setSelection(Destination::live);
  workspace.setInspector(InspectorItem::question("q500"));
  workspace.setInspectorShown(true);
  runUntil([] { return false; }, std::chrono::milliseconds(300));
  std::vector<double> likes;
  QuestionFull liked = question(500);
  // Like after like, each timed from its message to the inspector's repaint; false when one
  // never repaints.
  const auto timeLikes = [&](std::vector<double>& into) {
    for (int r = 0; r < rounds * 5; ++r) {
      liked.likes += 1;
      watch.arm(namePrefix("inspector"));
      QElapsedTimer handled;
      handled.start();
      model.handle(RelayMessage{RelayMessage::QuestionState{liked}});
      const double handleMs = static_cast<double>(handled.nsecsElapsed()) / 1e6;
      if (!runUntil([&] { return watch.painted(); }, std::chrono::seconds(5))) {
        std::fprintf(stderr, "the inspector did not repaint after a like\n");
        return false;
      }
      into.push_back(std::max(handleMs, watch.ms()));
      runUntil([] { return false; }, std::chrono::milliseconds(20));
    }
    return true;
  };
  if (!timeLikes(likes)) return 1;

  // The same like with the talk page up and the question still in the inspector: the window's
  // own share, without the control room page's cards.
  workspace.setSelection(Destination::talk);
  workspace.setInspector(InspectorItem::question("q500"));
  workspace.setInspectorShown(true);
  runUntil([] { return false; }, std::chrono::milliseconds(300));
  std::vector<double> likesOwn;
  if (!timeLikes(likesOwn)) return 1;

  // What building each page costs its owner: the page alone, constructed and laid out at the
  // window's page size (part of every switch above).
  std::map<std::string, std::vector<double>> build;
  stack->hide();
  peerWindow.show();
  for (int r = 0; r < rounds; ++r) {
    for (const auto& [key, destination] : keys) {
      QElapsedTimer t;
      t.start();
      QWidget* page = mainwin::makePage(destination, model, true);
      page->setParent(&peerWindow);
      page->resize(1600 - 232 - 300, 1000);
      page->ensurePolished();
      if (page->layout()) page->layout()->activate();
      build[std::string(toString(destination))].push_back(static_cast<double>(t.nsecsElapsed()) / 1e6);
      delete page;
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
  }

  std::printf("%-10s %12s %12s %12s %12s %8s %12s\n", "page", "ours p50", "ours p95", "peer p50", "peer p95", "ratio",
              "page build");
  for (const auto& [key, destination] : keys) {
    const std::string id(toString(destination));
    if (!ours.count(id)) continue;
    const double o50 = percentile(ours[id], 0.5), p50 = percentile(peer[id], 0.5);
    std::printf("%-10s %9.2f ms %9.2f ms %9.2f ms %9.2f ms %8.2f %9.2f ms\n", id.c_str(), o50, percentile(ours[id], 0.95),
                p50, percentile(peer[id], 0.95), p50 > 0 ? o50 / p50 : 0.0, percentile(build[id], 0.5));
    ours.erase(id);
  }
  std::printf("like to inspector repaint: p50 %.2f ms, p95 %.2f ms (%d likes)\n", percentile(likes, 0.5),
              percentile(likes, 0.95), rounds * 5);
  std::printf("the same, talk page up (no control room cards): p50 %.2f ms, p95 %.2f ms\n", percentile(likesOwn, 0.5),
              percentile(likesOwn, 0.95));
  return 0;
}

// Pane switches in the Settings window: the time from a click on each of the eleven sidebar rows
// to the new pane's first paint, as the window builds the pane afresh on each switch; the peer,
// in the same run, keeps the same eleven panes built in a QStackedWidget and only raises one.
//
// Run: QT_QPA_PLATFORM=offscreen settings_bench [rounds, default 20]

#include <QApplication>
#include <QElapsedTimer>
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
#include "Platform/Defaults/UserDefaults.h"
#include "UI/Settings/SettingsRootView.h"
#include "UI/Style/AppearanceSettings.h"
#include "UI/Style/StyleEnv.h"
#include "UiBench.h"

using namespace qv;
using bench::PaintWatch;
using bench::percentile;
using bench::runUntil;

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const int rounds = argc > 1 ? std::max(3, std::atoi(argv[1])) : 20;
  bench::BenchHome home;

  AppModel::Options options = home.modelOptions("settings_bench");
  AppModel model(std::move(options));
  Workspace workspace(true);
  style::AppearanceSettings appearance(home.defaults, false, {});

  settings::SettingsContext context;
  context.model = &model;
  context.workspace = &workspace;
  context.appearance = &appearance;
  context.openWindow = [](const QString&) {};

  // The window, in the signal style (drawn sidebar rows).
  settings::SettingsRootView root(context);
  style::setAppStyle(&root, style::AppStyle::signal());
  root.resize(940, 680);
  root.show();
  runUntil([] { return false; }, std::chrono::milliseconds(300));

  // The first paint of anything inside the pane with that id.
  auto paneIs = [](const std::string& id) {
    return [id = QString::fromStdString(id)](const QObject* o) { return o->property("qv.paneId").toString() == id; };
  };
  PaintWatch watch;
  app.installEventFilter(&watch);
  const std::vector<SettingsPaneEntry> panes = root.panes();
  std::map<std::string, std::vector<double>> ours;
  for (int r = 0; r < rounds; ++r) {
    for (std::size_t i = 0; i < panes.size(); ++i) {
      root.select(panes[(i + 1) % panes.size()].id);
      runUntil([] { return false; }, std::chrono::milliseconds(20));
      settings::SidebarRow* row = root.sidebar()->rows()[i];
      watch.arm(paneIs(panes[i].id));
      QTest::mouseClick(row, Qt::LeftButton, {}, row->rect().center());
      if (!runUntil([&] { return watch.painted(); }, std::chrono::seconds(5))) {
        std::fprintf(stderr, "no paint after a click on %s\n", panes[i].id.c_str());
        return 1;
      }
      ours[panes[i].id].push_back(watch.ms());
    }
  }
  root.hide();

  // The peer: the same panes built once, raised in a stack in a window of the same size.
  QWidget peerWindow;
  style::setAppStyle(&peerWindow, style::AppStyle::signal());
  peerWindow.resize(940, 680);
  auto* stack = new QStackedWidget(&peerWindow);
  stack->setGeometry(210, 0, 730, 680);
  for (const SettingsPaneEntry& p : panes) {
    QWidget* w = settings::SettingsRootView::buildPane(p, context);
    w->setProperty("qv.paneId", QString::fromStdString(p.id));
    stack->addWidget(w);
  }
  peerWindow.show();
  runUntil([] { return false; }, std::chrono::milliseconds(300));
  std::map<std::string, std::vector<double>> peer;
  for (int r = 0; r < rounds; ++r) {
    for (std::size_t i = 0; i < panes.size(); ++i) {
      stack->setCurrentIndex(static_cast<int>((i + 1) % panes.size()));
      runUntil([] { return false; }, std::chrono::milliseconds(20));
      watch.arm(paneIs(panes[i].id));
      stack->setCurrentIndex(static_cast<int>(i));
      if (!runUntil([&] { return watch.painted(); }, std::chrono::seconds(5))) {
        std::fprintf(stderr, "the peer painted nothing for %s\n", panes[i].id.c_str());
        return 1;
      }
      peer[panes[i].id].push_back(watch.ms());
    }
  }

  std::printf("%-14s %10s %10s %10s %10s %8s\n", "pane", "p50 ms", "p95 ms", "peer p50", "peer p95", "ratio");
  double worst = 0, worstRatio = 0;
  for (const SettingsPaneEntry& p : panes) {
    const double a = percentile(ours[p.id], 0.5), b = percentile(ours[p.id], 0.95);
    const double pa = percentile(peer[p.id], 0.5), pb = percentile(peer[p.id], 0.95);
    const double ratio = pa > 0 ? a / pa : 0;
    worst = std::max(worst, b);
    worstRatio = std::max(worstRatio, ratio);
    std::printf("%-14s %10.2f %10.2f %10.2f %10.2f %8.1f\n", p.id.c_str(), a, b, pa, pb, ratio);
  }
  std::printf("worst p95 %.2f ms (goal under 50 ms), worst p50 ratio %.1f (goal within 3)\n", worst, worstRatio);
  return 0;
}

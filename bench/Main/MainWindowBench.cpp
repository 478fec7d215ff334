// Page switches in the main window, live with 1,000 questions: the time from Ctrl+1 … Ctrl+4 (and
// back to the Control room) to the new page's first paint and to the end of the paint pass that
// drew it, with the main thread's CPU time and waits to that end, as the window rebuilds a page on
// each switch; the peer, in the same run, keeps the same pages built in a QStackedWidget and only
// raises one. The floor: the Control room's widget tree as it stands in the window, copied into
// plain Qt widgets (containers, labels with the same texts and fonts, push buttons, the same box
// layouts), built and put in the page's place the same way. Then a like: from the model taking
// the new count to the repaint of the inspector showing that question.
//
// Run: QT_QPA_PLATFORM=offscreen main_window_bench [rounds, default 20]

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QFrame>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QScrollArea>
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
#include "UI/Style/Buttons.h"
#include "UI/Style/StyleEnv.h"
#include "UI/Style/Surfaces.h"
#include "UI/ViewModelEnv.h"
#include "UiBench.h"

using namespace qv;
using bench::PaintWatch;
using bench::percentile;
using bench::runUntil;
using bench::threadCpuMs;
using bench::threadWaits;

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

// Beside the first paint: the end of the paint pass that drew the page (the window's update
// request handled here, so the time is taken once it returns), and the main thread's CPU time and
// waits up to then.
class ShownWatch : public PaintWatch {
 public:
  void arm(std::function<bool(const QObject*)> match) {
    PaintWatch::arm(std::move(match));
    clock_.start();
    shown_ = false;
    cpu0_ = threadCpuMs();
    waits0_ = threadWaits();
  }
  bool shown() const { return shown_; }
  double shownMs() const { return shownMs_; }
  double cpuMs() const { return cpuMs_; }
  double waits() const { return waits_; }

 protected:
  bool eventFilter(QObject* object, QEvent* event) override {
    if (event->type() == QEvent::UpdateRequest && !inside_ && !shown_ && object->isWidgetType() &&
        static_cast<QWidget*>(object)->isWindow()) {
      inside_ = true;
      object->event(event);
      inside_ = false;
      if (painted()) {
        shown_ = true;
        shownMs_ = double(clock_.nsecsElapsed()) / 1e6;
        cpuMs_ = threadCpuMs() - cpu0_;
        waits_ = double(threadWaits() - waits0_);
      }
      return true;
    }
    return PaintWatch::eventFilter(object, event);
  }

 private:
  bool inside_ = false, shown_ = false;
  double shownMs_ = 0, cpuMs_ = 0, waits_ = 0, cpu0_ = 0;
  long waits0_ = 0;
  QElapsedTimer clock_;
};

// One kind of switch, timed: to the first paint, to the end of its paint pass, and the main
// thread's CPU time and waits to then.
struct Timings {
  std::vector<double> first, shown, cpu, waits;
  void add(const ShownWatch& w) {
    first.push_back(w.ms());
    shown.push_back(w.shownMs());
    cpu.push_back(w.cpuMs());
    waits.push_back(w.waits());
  }
};

struct Tally {
  int widgets = 0, texts = 0, buttons = 0;
};

QWidget* plainCopy(const QWidget* from, Tally& tally);

// The same box layout with plain copies of its items; other layouts as a column of their widgets.
void copyLayout(const QLayout* from, QBoxLayout* into, Tally& tally) {
  into->setContentsMargins(from->contentsMargins());
  into->setSpacing(from->spacing());
  const auto* box = qobject_cast<const QBoxLayout*>(from);
  for (int i = 0; i < from->count(); ++i) {
    QLayoutItem* item = from->itemAt(i);
    const int stretch = box ? box->stretch(i) : 0;
    if (QWidget* w = item->widget()) {
      if (w->isHidden()) continue;
      into->addWidget(plainCopy(w, tally), stretch, item->alignment());
    } else if (QLayout* inner = item->layout()) {
      const auto* innerBox = qobject_cast<const QBoxLayout*>(inner);
      auto* copy = new QBoxLayout(innerBox ? innerBox->direction() : QBoxLayout::TopToBottom);
      copyLayout(inner, copy, tally);
      into->addLayout(copy, stretch);
    } else if (QSpacerItem* spacer = item->spacerItem()) {
      into->addSpacerItem(new QSpacerItem(spacer->sizeHint().width(), spacer->sizeHint().height(),
                                          spacer->sizePolicy().horizontalPolicy(), spacer->sizePolicy().verticalPolicy()));
    }
  }
}

// A plain Qt widget standing for `from` and everything shown inside it.
QWidget* plainCopy(const QWidget* from, Tally& tally) {
  ++tally.widgets;
  if (const auto* t = dynamic_cast<const style::TextBlock*>(from)) {
    ++tally.texts;
    auto* label = new QLabel(t->shownText());
    label->setFont(t->qfont());
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, t->currentColor());
    label->setPalette(pal);
    label->setWordWrap(t->hasHeightForWidth());
    return label;
  }
  if (const auto* l = qobject_cast<const QLabel*>(from)) {
    ++tally.texts;
    auto* label = new QLabel(l->text());
    label->setFont(l->font());
    label->setPalette(l->palette());
    label->setWordWrap(l->wordWrap());
    return label;
  }
  if (dynamic_cast<const style::StyledButton*>(from) || qobject_cast<const QAbstractButton*>(from)) {
    ++tally.buttons;
    const auto* b = qobject_cast<const QAbstractButton*>(from);
    return new QPushButton(b ? b->text() : from->accessibleName());
  }
  if (const auto* area = qobject_cast<const QScrollArea*>(from)) {
    auto* copy = new QScrollArea;
    copy->setFrameShape(QFrame::NoFrame);
    copy->setWidgetResizable(true);
    copy->setHorizontalScrollBarPolicy(area->horizontalScrollBarPolicy());
    copy->setVerticalScrollBarPolicy(area->verticalScrollBarPolicy());
    if (area->widget()) copy->setWidget(plainCopy(area->widget(), tally));
    return copy;
  }
  // Card surfaces as framed panels, other containers as plain widgets.
  QWidget* copy = nullptr;
  if (dynamic_cast<const style::SurfaceBackground*>(from) || qobject_cast<const QFrame*>(from)) {
    auto* frame = new QFrame;
    frame->setFrameShape(QFrame::StyledPanel);
    copy = frame;
  } else {
    copy = new QWidget;
  }
  copy->setSizePolicy(from->sizePolicy());
  if (const QLayout* layout = from->layout()) {
    const auto* box = qobject_cast<const QBoxLayout*>(layout);
    auto* into = new QBoxLayout(box ? box->direction() : QBoxLayout::TopToBottom, copy);
    copyLayout(layout, into, tally);
  } else {
    // Children placed by hand keep their place.
    for (const QObject* o : from->children()) {
      const auto* child = qobject_cast<const QWidget*>(o);
      if (!child || child->isWindow() || child->isHidden()) continue;
      QWidget* c = plainCopy(child, tally);
      c->setParent(copy);
      c->setGeometry(child->geometry());
    }
  }
  return copy;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const int rounds = argc > 1 ? std::max(3, std::atoi(argv[1])) : 20;
  bench::BenchHome home;
  bench::markOnboarded();

  AppModel::Options options = home.modelOptions("main_window_bench");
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

  ShownWatch watch;
  app.installEventFilter(&watch);
  const std::vector<std::pair<Qt::Key, Destination>> keys = {
      {Qt::Key_1, Destination::live}, {Qt::Key_2, Destination::talk}, {Qt::Key_3, Destination::shows},
      {Qt::Key_4, Destination::talks}, {Qt::Key_1, Destination::live}};

  // The window: each shortcut rebuilds the page it routes to.
  std::map<std::string, Timings> ours;
  for (int r = 0; r < rounds; ++r) {
    for (const auto& [key, destination] : keys) {
      workspace.setSelection(destination == Destination::live ? Destination::talks : Destination::live);
      runUntil([] { return false; }, std::chrono::milliseconds(30));
      watch.arm(namePrefix(QString::fromStdString("page." + std::string(toString(destination)))));
      QTest::keyClick(window, key, Qt::ControlModifier);
      if (!runUntil([&] { return watch.shown(); }, std::chrono::seconds(5))) {
        std::fprintf(stderr, "no paint after Ctrl+%c (page %s)\n", static_cast<char>(key),
                     std::string(toString(destination)).c_str());
        return 1;
      }
      ours[std::string(toString(destination))].add(watch);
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
  std::map<std::string, Timings> peer;
  for (int r = 0; r < rounds; ++r) {
    for (const auto& [key, destination] : keys) {
      const std::string id(toString(destination));
      stack->setCurrentIndex(index[id] == 0 ? 1 : 0);
      runUntil([] { return false; }, std::chrono::milliseconds(30));
      watch.arm(namePrefix(QString::fromStdString("peer." + id)));
      stack->setCurrentIndex(index[id]);
      if (!runUntil([&] { return watch.shown(); }, std::chrono::seconds(5))) {
        std::fprintf(stderr, "the peer painted nothing for %s\n", id.c_str());
        return 1;
      }
      peer[id].add(watch);
    }
  }
  peerWindow.hide();

  // The floor: the Control room as it stands in the window, in plain Qt widgets, made and put in
  // the page's place from another page, as a switch does.
  workspace.setSelection(Destination::live);
  runUntil([] { return false; }, std::chrono::milliseconds(300));
  QWidget* host = window->findChild<QWidget*>("pageHost");
  QWidget* livePage = window->findChild<QWidget*>("page.live");
  if (!host || !livePage) {
    std::fprintf(stderr, "the window has no Control room page to copy\n");
    return 1;
  }
  // Copied once while the page stands; each round copies that copy, so reading the original
  // is not part of the floor.
  Tally ourTally, floorTally;
  const std::unique_ptr<QWidget> plainPage(plainCopy(livePage, ourTally));
  Timings floor;
  for (int r = 0; r < rounds; ++r) {
    workspace.setSelection(Destination::talks);
    runUntil([] { return false; }, std::chrono::milliseconds(30));
    QWidget* other = window->findChild<QWidget*>("page.talks");
    watch.arm(namePrefix("floor."));
    if (other) other->hide();
    floorTally = {};
    QWidget* copy = plainCopy(plainPage.get(), floorTally);
    copy->setObjectName("floor.live");
    host->layout()->addWidget(copy);
    if (!runUntil([&] { return watch.shown(); }, std::chrono::seconds(5))) {
      std::fprintf(stderr, "the floor painted nothing\n");
      return 1;
    }
    floor.add(watch);
    delete copy;
    if (other) other->show();
  }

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

  // First paint as before; "shown" is the end of the paint pass that drew the page.
  std::printf("%-10s %12s %12s %12s %12s %8s %12s\n", "page", "ours p50", "ours p95", "peer p50", "peer p95", "ratio",
              "page build");
  const Timings liveOurs = ours[std::string(toString(Destination::live))];
  std::vector<std::string> printed;
  const auto once = [&printed](const std::string& id) {
    if (std::find(printed.begin(), printed.end(), id) != printed.end()) return false;
    printed.push_back(id);
    return true;
  };
  for (const auto& [key, destination] : keys) {
    const std::string id(toString(destination));
    if (!once(id)) continue;
    const double o50 = percentile(ours[id].first, 0.5), p50 = percentile(peer[id].first, 0.5);
    std::printf("%-10s %9.2f ms %9.2f ms %9.2f ms %9.2f ms %8.2f %9.2f ms\n", id.c_str(), o50,
                percentile(ours[id].first, 0.95), p50, percentile(peer[id].first, 0.95), p50 > 0 ? o50 / p50 : 0.0,
                percentile(build[id], 0.5));
  }
  std::printf("\nto the end of the paint pass (p50; CPU and waits of the main thread):\n");
  std::printf("%-10s %12s %12s %8s %12s %12s %8s %8s %8s\n", "page", "ours shown", "ours cpu", "waits", "peer shown",
              "peer cpu", "waits", "ratio", "cpu");
  printed.clear();
  for (const auto& [key, destination] : keys) {
    const std::string id(toString(destination));
    if (!once(id)) continue;
    const Timings& o = ours[id];
    const Timings& p = peer[id];
    const double os = percentile(o.shown, 0.5), ps = percentile(p.shown, 0.5);
    const double oc = percentile(o.cpu, 0.5), pc = percentile(p.cpu, 0.5);
    std::printf("%-10s %9.2f ms %9.2f ms %8.0f %9.2f ms %9.2f ms %8.0f %8.2f %8.2f\n", id.c_str(), os, oc,
                percentile(o.waits, 0.5), ps, pc, percentile(p.waits, 0.5), ps > 0 ? os / ps : 0.0,
                pc > 0 ? oc / pc : 0.0);
  }
  std::printf("\nfloor: the Control room in plain Qt widgets (%d widgets, %d texts, %d buttons; the page: %d, %d, %d)\n",
              floorTally.widgets, floorTally.texts, floorTally.buttons, ourTally.widgets, ourTally.texts,
              ourTally.buttons);
  std::printf("floor      first p50 %.2f ms, p95 %.2f ms; shown p50 %.2f ms, cpu %.2f ms, waits %.0f\n",
              percentile(floor.first, 0.5), percentile(floor.first, 0.95), percentile(floor.shown, 0.5),
              percentile(floor.cpu, 0.5), percentile(floor.waits, 0.5));
  const auto against = [](const std::vector<double>& a, const std::vector<double>& b) {
    const double d = percentile(b, 0.5);
    return d > 0 ? percentile(a, 0.5) / d : 0.0;
  };
  std::printf("Control room switch against the floor: first paint %.2f, shown %.2f, cpu %.2f\n",
              against(liveOurs.first, floor.first), against(liveOurs.shown, floor.shown),
              against(liveOurs.cpu, floor.cpu));
  std::printf("like to inspector repaint: p50 %.2f ms, p95 %.2f ms (%d likes)\n", percentile(likes, 0.5),
              percentile(likes, 0.95), rounds * 5);
  std::printf("the same, talk page up (no control room cards): p50 %.2f ms, p95 %.2f ms\n", percentile(likesOwn, 0.5),
              percentile(likesOwn, 0.95));
  return 0;
}
